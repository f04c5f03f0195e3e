/*
 * Runs script code in one QJSEngine and puts time and memory limits around each outermost entry.
 * `evaluate` and `installModule` pass through `evaluateGuarded` to `runGuarded`, which arms the
 * watchdog, runs the body, disarms it and stops the runtime for good when a limit was passed.
 * Calls made by scripts come back through the host object into `callChannel`, which decodes the
 * message, runs the registered handler and encodes its result. `m_depth` tells nested entries from
 * outermost ones: promise jobs are drained and a postponed disposal is carried out only when it is
 * zero.
 */
#include "pictavia/src/animation/script/mk_svg_js_runtime.h"

#include "foundation/mk_exceptions.h"
#include "pictavia/src/animation/script/mk_svg_js_engine_memory.h"
#include "pictavia/src/animation/script/mk_svg_js_host.h"
#include "pictavia/src/animation/script/mk_svg_js_log.h"
#include "pictavia/src/animation/script/mk_svg_js_modules.h"
#include "pictavia/src/animation/script/mk_svg_js_watchdog.h"
#include "platform/memory/mk_resident_memory.h"

#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(svgJsLog, "SVG/JS")

namespace {

const QString kSvgJsStoppedText = QStringLiteral("The picture's scripts were stopped.");

// Channel payloads may be scalars, which a JSON document cannot hold on its own.
QJsonValue svgJsDecodePayload(const QString &name, const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson((u'[' + json + u']').toUtf8(), &error);
    // The size test refuses text that is valid only inside the added brackets: `1,2` would give
    // two elements and empty text none.
    if (error.error != QJsonParseError::NoError || !document.isArray()
        || document.array().size() != 1) {
        throw MkFormatException(QStringLiteral("The message of channel \"%1\" is not JSON.")
                                    .arg(name));
    }
    return document.array().first();
}

QString svgJsEncodeResult(const QJsonValue &value)
{
    // The reverse of the decoding: 5 is written as `[5]`, and cutting the first and last byte
    // leaves `5`.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

QString SvgJsHost::call(const QString &name, const QString &json)
{
    return m_runtime.callChannel(name, json);
}

void SvgJsHost::jobsQueued()
{
    m_runtime.noteJobsQueued();
}

QJSValue SvgJsHost::importPart(const QString &name)
{
    return m_runtime.importPart(name);
}

QByteArray SvgJsHost::randomBytes(int count)
{
    // A negative count gives an empty array, and a count above 65536 is cut to that number.
    QByteArray bytes(std::clamp(count, 0, 65536), Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    // Whole 32-bit words are filled first and this loop does the rest: for 10 bytes, two words
    // cover 0 to 7 and the loop sets 8 and 9.
    for (qsizetype at = bytes.size() / 4 * 4; at < bytes.size(); ++at) {
        bytes[at] = char(QRandomGenerator::system()->generate());
    }
    return bytes;
}

// A figure passed in must outlive the runtime, because only a reference to it is kept. Without one
// the reference binds to `m_engineMemory`, which must therefore stay declared before `m_memory`.
SvgJsRuntime::SvgJsRuntime(const SvgJsScriptLimits &limits, const MkResidentMemory *memory)
    : m_limits(limits),
      m_engineMemory(memory ? nullptr : std::make_unique<SvgJsEngineMemory>()),
      m_memory(memory ? *memory : *m_engineMemory)
{
    m_engine = std::make_unique<QJSEngine>();
    m_host = std::make_unique<SvgJsHost>(*this);
    // Must come before `newQObject`, which otherwise gives an object without a parent to the
    // engine's garbage collector.
    QJSEngine::setObjectOwnership(m_host.get(), QJSEngine::CppOwnership);
    QJSEngine *engine = m_engine.get();
    m_watchdog = std::make_unique<SvgJsWatchdog>(
        m_memory, m_limits.memorySampleInterval,
        [engine](bool interrupted) { engine->setInterrupted(interrupted); });

    const QString label = QStringLiteral("preamble");
    const QJSValue internals = runGuarded(label, EntryKind::program, [this] {
        const QJSValue install = m_engine->importModule(svgJsPreambleModulePath())
                                     .property(QStringLiteral("install"));
        if (!install.isCallable()) {
            return install;
        }
        return install.call({m_engine->newQObject(m_host.get()), m_engine->globalObject(),
                             QJSValue(double(m_limits.builtinLength))});
    });
    m_drain = std::make_unique<QJSValue>(internals.property(QStringLiteral("drain")));
    // A module without `install`, an `install` that fails and a result without `drain` all end
    // here, as none of them leaves a callable value.
    if (!m_drain->isCallable()) {
        throw MkStateException(QStringLiteral("The picture's script engine did not start: ")
                               + internals.toString());
    }
    // Bridge growth is counted from this point, so what the preamble took is not charged to the
    // picture.
    m_residentBaseline = m_memory.residentBytes();
}

SvgJsRuntime::~SvgJsRuntime()
{
    dispose();
}

void SvgJsRuntime::registerChannel(const QString &name, ChannelHandler handler)
{
    // Registering a name again replaces its earlier handler.
    m_channels.insert(name, std::move(handler));
}

SvgJsEvaluation SvgJsRuntime::evaluate(const QString &code, const QString &label, EntryKind kind)
{
    return evaluateGuarded(label, kind, [this, &code, &label](bool &threw) {
        QStringList stackTrace;
        QJSValue result = m_engine->evaluate(code, label, 1, &stackTrace);
        // A thrown string is no Error, so the trace rather than the value tells of a throw.
        threw = !stackTrace.isEmpty();
        return result;
    });
}

SvgJsEvaluation SvgJsRuntime::installModule(const QString &path, const QString &label)
{
    return evaluateGuarded(label, EntryKind::program, [this, &path](bool &threw) {
        const QJSValue module = m_engine->importModule(path);
        if (module.isError()) {
            threw = true;
            return module;
        }
        const QJSValue install = module.property(QStringLiteral("install"));
        if (!install.isCallable()) {
            // With `threw` set, the text returned below becomes the evaluation's `errorText`.
            threw = true;
            return QJSValue(QStringLiteral("The module %1 has no install function.").arg(path));
        }
        // The global object comes first here, while the preamble's `install` takes the host first.
        QJSValue result = install.call({m_engine->globalObject(), m_engine->newQObject(m_host.get())});
        threw = result.isError();
        return result;
    });
}

SvgJsEvaluation SvgJsRuntime::evaluateGuarded(const QString &label, EntryKind kind,
                                              const std::function<QJSValue(bool &threw)> &body)
{
    SvgJsEvaluation evaluation;
    if (!m_engine || m_stopped) {
        evaluation.isError = true;
        evaluation.errorText = kSvgJsStoppedText;
        return evaluation;
    }
    bool threw = false;
    const QJSValue result = runGuarded(label, kind, [&body, &threw] { return body(threw); });
    // Tested before `threw`, so that whatever an interrupted entry returned is never passed on as
    // its value or its error.
    if (m_stopped) {
        evaluation.isError = true;
        evaluation.errorText = kSvgJsStoppedText;
    } else if (threw) {
        evaluation.isError = true;
        evaluation.errorText = result.toString();
    } else {
        evaluation.value = result.toString();
    }
    // A nested evaluation leaves queued jobs and a pending disposal to the outermost one;
    // otherwise promise callbacks would run in the middle of the script that is still executing.
    if (m_depth == 0) {
        if (!m_stopped && m_jobsQueued) {
            drainJobs();
        }
        if (m_disposePending) {
            dispose();
        }
    }
    return evaluation;
}

void SvgJsRuntime::dispose()
{
    // A channel handler may ask for disposal while the script that called it is still on the
    // stack. The request is only noted then, and `evaluateGuarded` carries it out once the depth
    // is back at zero.
    if (m_depth > 0) {
        m_disposePending = true;
        return;
    }
    m_disposePending = false;
    // The watchdog goes first: it holds the engine to interrupt it.
    m_watchdog.reset();
    // The drain function is a value of the engine and is released before it; the host goes after
    // the engine, whose wrapper object refers to it.
    m_drain.reset();
    m_engine.reset();
    m_host.reset();
    m_channels.clear();
}

QJSValue SvgJsRuntime::importPart(const QString &name)
{
    // Only the program's own modules, by fixed names: nothing a script passes becomes a path.
    if (name == u"elements") {
        return m_engine->importModule(svgJsShimElementsModulePath());
    }
    if (name == u"extras") {
        return m_engine->importModule(svgJsShimExtrasModulePath());
    }
    m_engine->throwError(QStringLiteral("There is no part \"%1\".").arg(name));
    return {};
}

QString SvgJsRuntime::callChannel(const QString &name, const QString &json)
{
    // A C++ exception must not travel through the engine's own stack frames, so lookup, decoding,
    // handler and encoding all lie inside this block.
    try {
        const auto handler = m_channels.constFind(name);
        if (handler == m_channels.constEnd()) {
            throw MkArgumentException(QStringLiteral("There is no channel \"%1\".").arg(name));
        }
        // The handler runs in place in `m_channels`; a `dispose` called from within it is
        // postponed, so the table is not cleared while it runs.
        return svgJsEncodeResult((*handler)(svgJsDecodePayload(name, json)));
    } catch (const std::exception &error) {
        m_engine->throwError(QString::fromUtf8(error.what()));
    } catch (...) {
        m_engine->throwError(QStringLiteral("The channel \"%1\" failed.").arg(name));
    }
    return {};
}

QJSValue SvgJsRuntime::runGuarded(const QString &label, EntryKind kind,
                                  const std::function<QJSValue()> &body)
{
    // A nested entry runs under the deadline of the one around it.
    if (m_depth > 0) {
        return body();
    }
    const bool program = kind == EntryKind::program;
    const std::chrono::milliseconds limit = entryLimit(kind);
    const auto start = std::chrono::steady_clock::now();
    const auto remaining = program ? limit : remainingBudget(start);
    // Decides which limit a stop message names. With 30 ms of budget left and an entry limit of
    // 100 ms, the entry gets 30 ms and a timeout is reported with the budget's figure.
    const bool boundByBudget = remaining < limit;
    const auto allowed = boundByBudget ? remaining : limit;
    // With the budget used up the body does not run at all; the caller gets an undefined value and
    // has to look at `m_stopped`.
    if (allowed <= std::chrono::milliseconds::zero()) {
        stop(label, StopReason::time, m_limits.budget.count());
        return {};
    }
    const quint64 entry = m_watchdog->arm(allowed, m_limits.entryMemoryGrowth);
    if (m_engineMemory) {
        m_engineMemory->enter();
    }
    ++m_depth;
    // The body must not throw a C++ exception, because the depth, the memory count and the
    // watchdog are put back by plain statements after it.
    QJSValue result = body();
    --m_depth;
    if (m_engineMemory) {
        m_engineMemory->leave();
    }
    const SvgJsWatchdog::Reason reason = m_watchdog->disarm(entry);
    if (!program) {
        recordRun(start, std::chrono::steady_clock::now());
    }
    // The entry's own limits are judged first, so the bridge check, which may force a garbage
    // collection, is made only for an entry that kept them.
    if (reason == SvgJsWatchdog::Reason::time) {
        stop(label, StopReason::time, boundByBudget ? m_limits.budget.count() : limit.count());
    } else if (reason == SvgJsWatchdog::Reason::memory) {
        stop(label, StopReason::memory, m_limits.entryMemoryGrowth);
    } else if (bridgeMemoryExceeded()) {
        stop(label, StopReason::memory, m_limits.bridgeMemoryGrowth);
    }
    return result;
}

std::chrono::milliseconds SvgJsRuntime::entryLimit(EntryKind kind) const
{
    switch (kind) {
    case EntryKind::program:
        return m_limits.programEntry;
    case EntryKind::script:
        return m_limits.scriptEntry;
    case EntryKind::callback:
        break;
    }
    return m_limits.callbackEntry;
}

void SvgJsRuntime::drainJobs()
{
    while (m_jobsQueued && !m_stopped && m_engine) {
        // Cleared before the call, so that jobs queued while draining set it again and get another
        // round. Each round is an entry of its own, with a fresh callback limit but drawing on the
        // shared budget.
        m_jobsQueued = false;
        runGuarded(QStringLiteral("promise jobs"), EntryKind::callback,
                   [this] { return m_drain->call(); });
    }
}

std::chrono::milliseconds SvgJsRuntime::remainingBudget(std::chrono::steady_clock::time_point now)
{
    // An entry that began before the window counts whole: slightly strict, and constant time.
    const auto windowStart = now - m_limits.budgetWindow;
    while (!m_runs.empty() && m_runs.front().second <= windowStart) {
        // Takes off exactly what `recordRun` added, which keeps `m_windowUsed` equal to the summed
        // length of the runs in the queue.
        m_windowUsed -= m_runs.front().second - m_runs.front().first;
        m_runs.pop_front();
    }
    // The cast drops fractions: 0.9 ms left reads as 0, which `runGuarded` treats as used up.
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.budget - m_windowUsed);
}

void SvgJsRuntime::recordRun(std::chrono::steady_clock::time_point start,
                             std::chrono::steady_clock::time_point end)
{
    // Only outermost entries are recorded, each when it ends, so runs do not overlap and the
    // oldest is at the front, where `remainingBudget` removes them.
    m_runs.emplace_back(start, end);
    m_windowUsed += end - start;
}

bool SvgJsRuntime::bridgeMemoryExceeded()
{
    const qint64 resident = m_watchdog->lastResidentBytes();
    // A negative figure means that none is known and skips the check, as during the preamble, when
    // the baseline is still -1. Growth exactly at the limit is allowed.
    if (m_residentBaseline < 0 || resident < 0
        || resident - m_residentBaseline <= m_limits.bridgeMemoryGrowth) {
        return false;
    }
    // Garbage counts only until it is collected.
    m_engine->collectGarbage();
    const qint64 collected = m_memory.residentBytes();
    m_watchdog->noteResidentBytes(collected);
    return collected - m_residentBaseline > m_limits.bridgeMemoryGrowth;
}

void SvgJsRuntime::stop(const QString &label, StopReason reason, qint64 limit)
{
    // The first reason wins, and so only one message is logged.
    if (m_stopped) {
        return;
    }
    // Only the flag is set here; the engine itself stays until `dispose` frees it.
    m_stopped = true;
    // `limit` is in milliseconds for a time stop but in bytes for a memory stop, hence the
    // division.
    const QString why = reason == StopReason::time
                            ? QStringLiteral("ran longer than %1 ms.").arg(limit)
                            : QStringLiteral("grew memory by more than %1 MiB.")
                                  .arg(limit / SvgJsScriptLimits::kMebibyte);
    qCWarning(svgJsLog).noquote() << QStringLiteral("SVG/JS [%1] Script stopped: %2").arg(label, why);
}
