/*
 * Runs the highlight script on an engine thread of its own and turns its answers into trees of
 * text and class nodes. Public calls start that thread on first use and hand it the work; there
 * the script reduces a code to a flat list of numbers, from which the nodes are built. A long
 * code, or several codes together, is shared out among helper engines on further threads, and the
 * engine thread waits for their answers and merges them. While it runs, the engine thread owns the
 * helpers, the list of registered grammars and the class name table.
 */
#include "editor/mk_editor/view/layout/embedded/mk_highlight_js_engine.h"

#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QHash>
#include <QObject>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

const QString kHighlightLogArea = QStringLiteral("highlight");

// Nested form: a string is a text leaf, and a list is a class name followed by its children.
// ["a","x",["b","y"]] becomes a node of class a holding the text x and a node of class b. An empty
// list, or one that starts with anything but a string, is refused.
MkHighlightNode decodeHighlightNode(const QJsonValue &value)
{
    MkHighlightNode node;
    if (value.isString()) {
        node.text = value.toString();
        return node;
    }
    if (!value.isArray()) {
        throw MkFormatException(QStringLiteral("A highlight node is neither text nor a list."));
    }
    const QJsonArray items = value.toArray();
    if (items.isEmpty() || !items.first().isString()) {
        throw MkFormatException(QStringLiteral("A highlight node has no class name."));
    }
    node.className = items.first().toString();
    node.children.reserve(items.size() - 1);
    for (qsizetype index = 1; index < items.size(); ++index) {
        node.children.append(decodeHighlightNode(items.at(index)));
    }
    return node;
}

QString scriptErrorText(const QJSValue &error)
{
    return error.property(QStringLiteral("message")).toString();
}

QJSValue highlightApiOf(QJSEngine &engine)
{
    return engine.globalObject().property(QStringLiteral("mkHighlight"));
}

// Where the pieces of `code` start: the line starts nearest after equal shares of it.
QList<qsizetype> highlightPieceStarts(const QString &code, int pieces)
{
    // The answer begins with 0, rises strictly and may hold fewer starts than pieces asked for.
    // 100 characters in 4 pieces give shares 25, 50 and 75, each moved on to the next line start;
    // a code without line breaks stays one piece.
    QList<qsizetype> starts{0};
    for (int piece = 1; piece < pieces; ++piece) {
        const qsizetype share = code.size() * piece / pieces;
        // The search begins one character early so that a line starting exactly at the share is
        // found: for share 25 a line break at 24 gives the start 25.
        const qsizetype lineEnd = code.indexOf(QLatin1Char('\n'), std::max<qsizetype>(share - 1, 0));
        if (lineEnd < 0) {
            break;
        }
        // One long line can carry two shares to the same line start, and a final line break would
        // give a start at the end of the code; both would make an empty piece.
        if (lineEnd + 1 > starts.last() && lineEnd + 1 < code.size()) {
            starts.append(lineEnd + 1);
        }
    }
    return starts;
}

// On `engine`'s thread: the bundle's `function` answer for `code` in `language`.
QString callHighlightFunction(QJSEngine &engine, const QString &function, const QString &code,
                              const QString &language)
{
    const QJSValue api = highlightApiOf(engine);
    const QJSValue result = api.property(function).callWithInstance(api, {QJSValue(code), QJSValue(language)});
    if (result.isError() || !result.isString()) {
        throw MkStateException(QStringLiteral("Highlighting failed: ") + scriptErrorText(result));
    }
    return result.toString();
}

// A positive number is a length of text, a negative one opens a node of class -value - 1, and 0
// closes the node. With class names ["type"], the code "int x" and [-1, 3, 0, 2] give a type node
// holding "int", then the text " x". The recursion shares `next` and `offset` by reference, so a
// nested call leaves both where its parent has to go on.
void appendHighlightNodesFromLengths(const QString &code, const QList<qint64> &lengths,
                                     const QStringList &classNames, qsizetype &next,
                                     qsizetype &offset, QList<MkHighlightNode> &into, int depth)
{
    while (next < lengths.size()) {
        const qint64 value = lengths.at(next++);
        if (value > 0) {
            // Compared with what is left of the code rather than by adding to `offset`, since a
            // huge value could overflow the sum.
            if (value > code.size() - offset) {
                throw MkFormatException(QStringLiteral("The highlight result runs past the code."));
            }
            MkHighlightNode text;
            text.text = code.mid(offset, qsizetype(value));
            into.append(std::move(text));
            offset += qsizetype(value);
        } else if (value < 0) {
            if (-value - 1 >= classNames.size()) {
                throw MkFormatException(QStringLiteral("The highlight result names an unknown class."));
            }
            MkHighlightNode node;
            node.className = classNames.at(qsizetype(-value - 1));
            appendHighlightNodesFromLengths(code, lengths, classNames, next, offset, node.children,
                                            depth + 1);
            into.append(std::move(node));
        } else if (depth == 0) {
            throw MkFormatException(QStringLiteral("The highlight result closes a node it never opened."));
        } else {
            return;
        }
    }
    if (depth > 0) {
        throw MkFormatException(QStringLiteral("The highlight result leaves a node open."));
    }
}

// On `engine`'s thread: the run of `code` from `start` to the first free place at or past
// `stopAfter`.
MkHighlightJsEngine::PieceRun runHighlightPiece(QJSEngine &engine, const QString &code,
                                                const QString &language, qsizetype start,
                                                qsizetype stopAfter)
{
    const QJSValue api = highlightApiOf(engine);
    const QJSValue result = api.property(QStringLiteral("highlightSpanLengths"))
                                .callWithInstance(api, {QJSValue(code), QJSValue(language),
                                                        QJSValue(double(start)),
                                                        QJSValue(double(stopAfter))});
    // An answer that is not a string counts as failed too, even when the script raised nothing.
    if (result.isError() || !result.isString()) {
        throw MkStateException(QStringLiteral("Highlighting failed: ") + scriptErrorText(result));
    }
    MkHighlightJsEngine::PieceRun run = MkHighlightJsEngine::decodePieceRun(result.toString(), code.size());
    // Read after the run, which may have met new classes, and kept with it: script engines number
    // their classes separately, so these numbers mean nothing against another engine's table.
    run.classNames = api.property(QStringLiteral("classNames")).callWithInstance(api).toVariant().toStringList();
    return run;
}

// The count of numbers before the run's free place at `offset`; -1 when it has none there.
qsizetype highlightCountAtPlace(const MkHighlightJsEngine::PieceRun &run, qsizetype offset)
{
    for (const auto &[place, count] : run.places) {
        if (place == offset) {
            return count;
        }
    }
    return -1;
}

// Tells the waiting engine that a piece's work is over, done or dropped.
class HighlightPieceDone
{
public:
    explicit HighlightPieceDone(std::shared_ptr<QSemaphore> ready) : m_ready(std::move(ready)) {}
    // The posted closure holds this object through a shared pointer, so the release comes when the
    // last copy of the closure goes: after a normal end, an early return or an exception, or when
    // the work is dropped unrun. Without that the waiting engine would block for good.
    ~HighlightPieceDone() { m_ready->release(); }
    HighlightPieceDone(const HighlightPieceDone &) = delete;
    HighlightPieceDone &operator=(const HighlightPieceDone &) = delete;

private:
    std::shared_ptr<QSemaphore> m_ready;
};

} // namespace

class MkHighlightJsEngine::PieceEngine
{
public:
    explicit PieceEngine(const QString &bundlePath)
        : thread(bundlePath, QStringLiteral("mkHighlight"), QStringLiteral("Code highlighting"),
                 kHighlightLogArea, QStringLiteral("highlight piece"))
    {
    }

    // On its thread: makes the registrations it has not made yet, and has `language` parsed a
    // few times, so that the script engine compiles the parser before a piece runs.
    void catchUp(QJSEngine &engine, const QList<std::pair<QString, QString>> &registrations,
                 const QString &language)
    {
        const QJSValue api = highlightApiOf(engine);
        // The list only grows and its order is fixed, so the count of grammars already made tells
        // where to go on; a helper started late replays them from the first.
        for (; m_registered < registrations.size(); ++m_registered) {
            const auto &[name, grammar] = registrations.at(m_registered);
            api.property(QStringLiteral("registerLanguage")).callWithInstance(api, {QJSValue(name), QJSValue(grammar)});
        }
        if (!m_warmed.contains(language)) {
            // Marked before the runs: if one of them throws, the next call for this language does
            // not warm it up again.
            m_warmed.insert(language);
            constexpr int kWarmUpRuns = 3;
            for (int run = 0; run < kWarmUpRuns; ++run) {
                callHighlightFunction(engine, QStringLiteral("highlightLengths"), QStringLiteral("x\n"), language);
            }
        }
    }

    MkScriptEngineThread thread;

private:
    // On its thread only.
    qsizetype m_registered = 0;
    QSet<QString> m_warmed;
};

const QString &MkHighlightJsEngine::bundleAssetKey()
{
    static const QString key = QStringLiteral("assets/highlight/mk_highlight.js");
    return key;
}

QString MkHighlightJsEngine::defaultBundlePath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + bundleAssetKey();
}

// One core is left to the rest of the program: 4 ideal threads give 3 pieces, this engine's own
// and two for helpers. With 1 or 2 ideal threads the count is 1, which turns pieces off. The path
// is kept as well because helpers are made later from it.
MkHighlightJsEngine::MkHighlightJsEngine(QString bundlePath)
    : m_bundlePath(bundlePath),
      m_engineThread(std::move(bundlePath), QStringLiteral("mkHighlight"),
                     QStringLiteral("Code highlighting"), kHighlightLogArea,
                     QStringLiteral("highlight")),
      m_pieces(std::clamp(QThread::idealThreadCount() - 1, 1, kMostPieceEngines + 1))
{
}

// For the process's engine the routine added in startLoading may have called stop already, so this
// can be the second call.
MkHighlightJsEngine::~MkHighlightJsEngine()
{
    stop();
}

void MkHighlightJsEngine::stop()
{
    // This engine's work may wait for the piece engines, so it stops first.
    m_engineThread.stop();
    for (const std::unique_ptr<PieceEngine> &piece : m_pieceEngines) {
        piece->thread.stop();
    }
}

qsizetype MkHighlightJsEngine::runningPieceEngineCount()
{
    qsizetype count = 0;
    // The list of helpers changes on the engine thread, so it is counted there too.
    runOnEngineThread([&] { count = qsizetype(m_pieceEngines.size()); });
    return count;
}

void MkHighlightJsEngine::retireIdlePieceEngines()
{
    // The timer that led here is spent; clearing the flag lets startPieceEngines or the end of
    // this method set the next one.
    m_retireScheduled = false;
    if (m_pieceEngines.empty()) {
        return;
    }
    const qint64 idle = m_sincePiecesUsed.elapsed();
    if (idle >= m_idlePieceMilliseconds) {
        // Nothing is posted to them now: this thread posts their work and waits for it.
        for (const std::unique_ptr<PieceEngine> &piece : m_pieceEngines) {
            piece->thread.stop();
        }
        // The stopped helpers are dropped, so the next shared work makes new ones, which register
        // and warm up their languages afresh.
        m_pieceEngines.clear();
        return;
    }
    // Helpers were used since the timer was set, so it is set again for the rest of the idle time:
    // with a limit of 1000 ms and 400 ms gone by, it fires in 600 ms.
    m_retireScheduled = true;
    QTimer::singleShot(int(m_idlePieceMilliseconds - idle), m_pieceTimerHome.get(),
                       [this] { retireIdlePieceEngines(); });
}

void MkHighlightJsEngine::setPieces(int pieces, qsizetype fromLength)
{
    // A count of 1 keeps all the work on this engine. Lowering the count does not stop helpers
    // that already run; they go when they have been idle long enough.
    m_pieces = std::clamp(pieces, 1, kMostPieceEngines + 1);
    m_piecesFromLength = fromLength;
}

MkHighlightJsEngine &MkHighlightJsEngine::instance()
{
    static MkHighlightJsEngine engine;
    return engine;
}

void MkHighlightJsEngine::startLoading()
{
    if (m_startedLoading) {
        return;
    }
    // Set before loading starts, so later calls return at once and the routine below is added once
    // for this engine.
    m_startedLoading = true;
    m_engineThread.startLoading();
    if (this == &instance() && QCoreApplication::instance()) {
        // The process's engine outlives the application: its thread stops while the
        // application and what the engine uses are still there.
        qAddPostRoutine([] { instance().stop(); });
    }
}

bool MkHighlightJsEngine::isAvailable()
{
    startLoading();
    return m_engineThread.isAvailable();
}

void MkHighlightJsEngine::runOnEngineThread(const std::function<void()> &work)
{
    startLoading();
    m_engineThread.runOnEngineThread(work);
}

void MkHighlightJsEngine::postToEngineThread(std::function<void()> work, std::function<void()> done)
{
    startLoading();
    m_engineThread.postToEngineThread(std::move(work), std::move(done));
}

QJSValue MkHighlightJsEngine::api() const
{
    // A script value belongs to its engine, so this is called, and its result used, on the engine
    // thread.
    return m_engineThread.engine()->globalObject().property(QStringLiteral("mkHighlight"));
}

QStringList MkHighlightJsEngine::grammarNames()
{
    if (!isAvailable()) {
        return {};
    }
    QStringList names;
    runOnEngineThread([&] {
        const QJSValue api = this->api();
        // Turned into plain strings before the work ends, so that no script value leaves the
        // engine thread.
        names = api.property(QStringLiteral("grammarNames"))
                    .callWithInstance(api)
                    .toVariant()
                    .toStringList();
    });
    return names;
}

void MkHighlightJsEngine::registerLanguage(const QString &name, const QString &grammar)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    runOnEngineThread([&] {
        const QJSValue api = this->api();
        const QJSValue result = api.property(QStringLiteral("registerLanguage"))
                                    .callWithInstance(api, {QJSValue(name), QJSValue(grammar)});
        if (result.isError()) {
            throw MkStateException(QStringLiteral("Could not register the grammar: ")
                                   + scriptErrorText(result));
        }
        // Kept only once the script has accepted the grammar. Helpers get a copy of this list with
        // their work and make the same registrations in the same order.
        m_registered.append({name, grammar});
    });
}

// On the engine's thread.
QString MkHighlightJsEngine::callHighlighter(const QString &function, const QString &code,
                                             const QString &language)
{
    return callHighlightFunction(*m_engineThread.engine(), function, code, language);
}

QString MkHighlightJsEngine::parseToJson(const QString &code, const QString &language)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    QString json;
    runOnEngineThread([&] { json = callHighlighter(QStringLiteral("highlight"), code, language); });
    return json;
}

QList<MkHighlightNode> MkHighlightJsEngine::parse(const QString &code, const QString &language)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Code highlighting is not available."));
    }
    QList<MkHighlightNode> nodes;
    // Pieces are allowed here because this is the one code being worked on, so the helpers are
    // free for it.
    runOnEngineThread([&] { nodes = parseHere(code, language, true); });
    return nodes;
}

QList<MkHighlightNode> MkHighlightJsEngine::parseHere(const QString &code, const QString &language,
                                                     bool inPieces)
{
    // Splitting costs registrations, warm-up and merging, so a short code stays on this engine.
    if (inPieces && m_pieces > 1 && code.size() >= m_piecesFromLength) {
        QStringList classNames;
        // The merged numbers count into the `classNames` filled here, not into this engine's own
        // table, so the two must be passed on together.
        const QList<qint64> lengths = lengthsInPieces(code, language, classNames);
        return nodesFromLengths(code, lengths, classNames);
    }
    const QList<qint64> lengths =
        decodeHighlightLengths(callHighlighter(QStringLiteral("highlightLengths"), code, language));
    // These numbers come from this engine's script, so they go with its own table, brought up to
    // date after the run.
    return nodesFromLengths(code, lengths, classNamesFor(lengths));
}

QList<std::optional<QList<MkHighlightNode>>> MkHighlightJsEngine::parseEach(const QStringList &codes,
                                                                           const QString &language)
{
    // One entry per code, in the same order. A code that fails keeps an empty entry and does not
    // stop the others; when the engine is not available all entries are empty, where parse throws.
    QList<std::optional<QList<MkHighlightNode>>> results(codes.size());
    if (!isAvailable()) {
        return results;
    }
    runOnEngineThread([&] {
        qsizetype total = 0;
        for (const QString &code : codes) {
            total += code.size();
        }
        const bool shared = m_pieces > 1 && codes.size() > 1 && total >= m_piecesFromLength;
        // The helpers are started only when the work is shared; otherwise this engine takes the
        // whole list as one group.
        const qsizetype groups = shared ? qsizetype(startPieceEngines()) + 1 : 1;
        // Groups of codes of about equal length; the first is this engine's.
        QList<qsizetype> firsts{0};
        qsizetype sum = 0;
        for (qsizetype index = 0; index < codes.size(); ++index) {
            // `sum` is the length of the codes before `index`. Four codes of 10 in 2 groups: at
            // index 2 the sum is 20, which reaches 40 * 1 / 2, so the second group starts there.
            // The last condition keeps a group from being empty.
            if (firsts.size() < groups && sum >= total * firsts.size() / groups && index > firsts.last()) {
                firsts.append(index);
            }
            sum += codes.at(index).size();
        }
        // An end mark, so that group g runs from firsts[g] up to but not including firsts[g + 1].
        firsts.append(codes.size());
        auto answers = std::make_shared<QList<std::optional<QList<MkHighlightNode>>>>(codes.size());
        // Taken once on this thread, because the non-const data() may detach the list. The helpers
        // write to separate entries through it, while the closures' copies of `answers` keep the
        // storage alive.
        std::optional<QList<MkHighlightNode>> *answered = answers->data();
        auto ready = std::make_shared<QSemaphore>();
        for (qsizetype group = 1; group + 1 < firsts.size(); ++group) {
            PieceEngine *engine = m_pieceEngines.at(size_t(group - 1)).get();
            auto done = std::make_shared<HighlightPieceDone>(ready);
            engine->thread.postToEngineThread(
                [engine, done, answers, answered, codes, language, first = firsts.at(group),
                 last = firsts.at(group + 1), registrations = m_registered] {
                    QJSEngine *script = engine->thread.engine();
                    // Without a script engine the helper has nothing to run; leaving the closure
                    // still releases the semaphore through `done`.
                    if (!script) {
                        return;
                    }
                    try {
                        engine->catchUp(*script, registrations, language);
                        // Two passes: all the codes of the group are run first, so that the class
                        // names, read once afterwards, cover whatever classes those runs met.
                        QList<std::optional<QList<qint64>>> lengths(last - first);
                        for (qsizetype index = first; index < last; ++index) {
                            try {
                                lengths[index - first] = decodeHighlightLengths(callHighlightFunction(
                                    *script, QStringLiteral("highlightLengths"), codes.at(index), language));
                            } catch (const std::exception &) {
                                // This code stays without an answer.
                            }
                        }
                        const QJSValue api = highlightApiOf(*script);
                        const QStringList classNames = api.property(QStringLiteral("classNames"))
                                                           .callWithInstance(api)
                                                           .toVariant()
                                                           .toStringList();
                        for (qsizetype index = first; index < last; ++index) {
                            if (lengths.at(index - first)) {
                                try {
                                    answered[index] = nodesFromLengths(codes.at(index), *lengths.at(index - first), classNames);
                                } catch (const std::exception &) {
                                }
                            }
                        }
                    } catch (const std::exception &) {
                        // The codes stay without answers.
                    }
                },
                {});
        }
        for (qsizetype index = 0; index < firsts.at(1); ++index) {
            try {
                // The piece engines are busy with the other groups.
                results[index] = parseHere(codes.at(index), language, false);
            } catch (const std::exception &) {
            }
        }
        // One release per posted group: `firsts` counts this engine's group and the end mark as
        // well, so 4 entries mean 3 groups, 2 of them posted.
        ready->acquire(int(firsts.size() - 2));
        for (qsizetype index = firsts.at(1); index < codes.size(); ++index) {
            // Read only after the wait, when no helper writes here any more; a code its helper
            // could not highlight stays empty.
            results[index] = std::move(answered[index]);
        }
        // The idle time counts from the end of the work, not from its start in startPieceEngines.
        m_sincePiecesUsed.start();
    });
    return results;
}

int MkHighlightJsEngine::startPieceEngines()
{
    // This engine takes a piece itself, so 4 pieces need 3 helpers. Those already running are
    // kept, and the count returned can exceed m_pieces - 1 after the setting was lowered.
    while (m_pieceEngines.size() + 1 < size_t(m_pieces)) {
        m_pieceEngines.push_back(std::make_unique<PieceEngine>(m_bundlePath));
        m_pieceEngines.back()->thread.startLoading();
    }
    if (!m_pieceTimerHome) {
        // Made on the engine thread, so the timers that use it as their context run
        // retireIdlePieceEngines on that thread, where the helpers may be touched.
        m_pieceTimerHome = std::make_unique<QObject>();
    }
    m_sincePiecesUsed.start();
    // At most one timer is pending; when it fires early, it sets itself again for the time left.
    if (!m_retireScheduled) {
        m_retireScheduled = true;
        QTimer::singleShot(m_idlePieceMilliseconds, m_pieceTimerHome.get(),
                           [this] { retireIdlePieceEngines(); });
    }
    return int(m_pieceEngines.size());
}

// Pieces are run at the same time from line starts, as if nothing were open there. Where that
// guess was right, the run before and the piece's run share a free place and can be joined; where
// it was wrong, as inside a long comment, the piece is run again from the true place. Helpers thus
// change the time taken, while a failed helper costs only a run here.
QList<qint64> MkHighlightJsEngine::lengthsInPieces(const QString &code, const QString &language,
                                                   QStringList &classNames)
{
    const QList<qsizetype> starts = highlightPieceStarts(code, startPieceEngines() + 1);
    const auto stopAfterPiece = [&starts, &code](qsizetype piece) {
        // The last piece gets a stop one past the end, which no offset reaches, so it runs to the
        // end of the code and is not skipped in the loop below.
        return piece + 1 < starts.size() ? starts.at(piece + 1) : code.size() + 1;
    };
    // The other pieces on the piece engines while this engine runs the first.
    auto answers = std::make_shared<QList<std::optional<PieceRun>>>(starts.size());
    // Each engine writes its own entry, through a pointer taken before any of them runs.
    std::optional<PieceRun> *answered = answers->data();
    auto ready = std::make_shared<QSemaphore>();
    for (qsizetype piece = 1; piece < starts.size(); ++piece) {
        PieceEngine *engine = m_pieceEngines.at(size_t(piece - 1)).get();
        auto done = std::make_shared<HighlightPieceDone>(ready);
        engine->thread.postToEngineThread(
            [engine, done, answers, answered, piece, code, language, start = starts.at(piece),
             stopAfter = stopAfterPiece(piece), registrations = m_registered] {
                QJSEngine *script = engine->thread.engine();
                if (!script) {
                    return;
                }
                try {
                    engine->catchUp(*script, registrations, language);
                    answered[piece] = runHighlightPiece(*script, code, language, start, stopAfter);
                } catch (const std::exception &) {
                    // Left to the waiting engine, which runs the piece itself.
                }
            },
            {});
    }
    QJSEngine &own = *m_engineThread.engine();
    // If this throws, the method leaves without waiting for the helpers. Their closures own copies
    // of what they read and share ownership of the answers and the semaphore, so they can still
    // finish.
    answered[0] = runHighlightPiece(own, code, language, 0, stopAfterPiece(0));
    // The answers of the helpers may be read only after this wait, with one release for each piece
    // but the first.
    ready->acquire(int(starts.size() - 1));
    m_sincePiecesUsed.start();

    // A piece's run is taken from the place where the run before it stopped, when it passed
    // that place too; otherwise the piece is run again from there.
    QList<qint64> lengths;
    QHash<QString, qint64> numbers;
    qsizetype position = 0;
    for (qsizetype piece = 0; piece < starts.size() && position < code.size(); ++piece) {
        const qsizetype stopAfter = stopAfterPiece(piece);
        // An earlier run can pass a whole piece. With starts 0, 50 and 90, a first run that finds
        // its free place only at 95 covers the second piece, which ends at 90; the third is then
        // joined at 95.
        if (stopAfter <= position) {
            continue;
        }
        std::optional<PieceRun> &answer = answered[piece];
        // The index of the first number to take: those before it describe code that earlier runs
        // have covered. -1 means that the helper gave no answer or had no free place at
        // `position`.
        qsizetype from = answer ? highlightCountAtPlace(*answer, position) : -1;
        const PieceRun run = from >= 0 ? std::move(*answer)
                                       : runHighlightPiece(own, code, language, position, stopAfter);
        if (from < 0) {
            from = highlightCountAtPlace(run, position);
        }
        // A run made from `position` must name that place as free and must not end before it;
        // otherwise the joined numbers would repeat or skip code.
        if (from < 0 || run.end < position) {
            throw MkFormatException(QStringLiteral("A piece of the highlight result is out of place."));
        }
        // Illegal code found in any piece used drops what was joined so far: the whole code
        // becomes one text without classes.
        if (run.illegal) {
            classNames.clear();
            return {code.size()};
        }
        for (qsizetype index = from; index < run.lengths.size(); ++index) {
            qint64 value = run.lengths.at(index);
            if (value < 0) {
                if (-value - 1 >= run.classNames.size()) {
                    throw MkFormatException(QStringLiteral("The highlight result names an unknown class."));
                }
                const QString &name = run.classNames.at(qsizetype(-value - 1));
                // Class numbers differ between engines, so names are matched and numbered anew in
                // the order they turn up. If the first class met is number 4 in its run, written
                // -5, it becomes number 0 here, written -1.
                auto found = numbers.constFind(name);
                if (found == numbers.cend()) {
                    found = numbers.insert(name, classNames.size());
                    classNames.append(name);
                }
                value = -*found - 1;
            }
            lengths.append(value);
        }
        position = run.end;
    }
    if (position != code.size()) {
        throw MkFormatException(QStringLiteral("The highlight result does not cover the code."));
    }
    return lengths;
}

MkHighlightJsEngine::PieceRun MkHighlightJsEngine::decodePieceRun(const QString &json,
                                                                  qsizetype codeSize)
{
    const QList<qint64> values = decodeHighlightLengths(json);
    const auto invalid = [] {
        return MkFormatException(QStringLiteral("The highlight result is not a piece's run."));
    };
    // Layout: end, illegal flag, number of places, an offset and a count for each place, then the
    // lengths. [20,0,1,10,2,5,5,10] ends at 20, is legal and has one place: offset 10, after 2 of
    // the lengths 5, 5, 10. The number of places is checked against the list's size before it is
    // used to index.
    if (values.size() < 3 || values.at(0) < 0 || values.at(0) > codeSize || values.at(1) < 0
        || values.at(1) > 1 || values.at(2) < 0 || values.at(2) > (values.size() - 3) / 2) {
        throw invalid();
    }
    PieceRun run;
    run.end = qsizetype(values.at(0));
    run.illegal = values.at(1) == 1;
    const qsizetype places = qsizetype(values.at(2));
    const qsizetype numbersStart = 3 + 2 * places;
    run.lengths = values.mid(numbersStart);
    for (qsizetype place = 0; place < places; ++place) {
        const qint64 offset = values.at(3 + 2 * place);
        const qint64 count = values.at(4 + 2 * place);
        // The count may equal the size of the lengths, for a free place at the very end of the
        // run; a larger one would let the joining start past the list.
        if (offset < 0 || offset > codeSize || count < 0 || count > run.lengths.size()) {
            throw invalid();
        }
        run.places.append({qsizetype(offset), qsizetype(count)});
    }
    return run;
}

const QStringList &MkHighlightJsEngine::classNamesFor(const QList<qint64> &lengths)
{
    const qint64 lowest = lengths.isEmpty() ? 0 : *std::min_element(lengths.cbegin(), lengths.cend());
    // The most negative number names the highest class: -5 is class 4 and needs a table of 5
    // names. Without any class the left side is at most -1 and the table is left as it is, which
    // saves a script call for most results once the common classes are known.
    if (-lowest - 1 >= m_classNames.size()) {
        // The bundle numbers a class when it first meets it; read the grown table.
        const QJSValue api = this->api();
        m_classNames = api.property(QStringLiteral("classNames")).callWithInstance(api).toVariant().toStringList();
    }
    return m_classNames;
}

QList<MkHighlightNode> MkHighlightJsEngine::nodesFromLengths(const QString &code,
                                                             const QList<qint64> &lengths,
                                                             const QStringList &classNames)
{
    QList<MkHighlightNode> nodes;
    qsizetype next = 0;
    qsizetype offset = 0;
    appendHighlightNodesFromLengths(code, lengths, classNames, next, offset, nodes, 0);
    // Text running past the code was refused while building; this catches a result that stops
    // short, which would lose the end of the code on screen.
    if (offset != code.size()) {
        throw MkFormatException(QStringLiteral("The highlight result does not cover the code."));
    }
    return nodes;
}

QList<qint64> MkHighlightJsEngine::decodeHighlightLengths(const QString &json)
{
    // A flat list of integers, read directly: QJsonDocument would build a value per number.
    const auto invalid = [] {
        return MkFormatException(QStringLiteral("The highlight result is not a list of lengths."));
    };
    const qsizetype size = json.size();
    if (size < 2 || json.front() != QLatin1Char('[') || json.back() != QLatin1Char(']')) {
        throw invalid();
    }
    QList<qint64> lengths;
    qsizetype index = 1;
    // "[]" is a valid empty list, but the loop below expects at least one number.
    if (size == 2) {
        return lengths;
    }
    while (index < size) {
        bool negative = false;
        if (json.at(index) == QLatin1Char('-')) {
            negative = true;
            ++index;
        }
        const qsizetype digitsStart = index;
        qint64 value = 0;
        // isDigit also accepts the digits of other scripts, for which subtracting '0' gives a
        // wrong value, hence the limit to ASCII.
        while (index < size && json.at(index).isDigit() && json.at(index).unicode() < 128) {
            // Checked before the digit is added: up to this bound value * 10 + 9 still fits, so
            // neither the value nor its negation can overflow.
            if (value > (std::numeric_limits<qint64>::max() - 9) / 10) {
                throw invalid();
            }
            value = value * 10 + (json.at(index).unicode() - '0');
            ++index;
        }
        // No digits were read, as in "[,1]", "[1,]" or "[-]". A space is refused here as well,
        // since none is skipped.
        if (index == digitsStart || index >= size) {
            throw invalid();
        }
        lengths.append(negative ? -value : value);
        const QChar separator = json.at(index++);
        if (separator == QLatin1Char(']')) {
            // A closing bracket before the end, as in "[1]2]", is refused rather than dropping
            // what follows.
            if (index != size) {
                throw invalid();
            }
            return lengths;
        }
        if (separator != QLatin1Char(',')) {
            throw invalid();
        }
    }
    throw invalid();
}

// The outer list holds nodes directly and has no class name of its own, unlike the lists inside
// it, which decodeHighlightNode reads. One malformed node fails the whole result.
QList<MkHighlightNode> MkHighlightJsEngine::decodeNodes(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        throw MkFormatException(QStringLiteral("The highlight result is not a JSON list."));
    }
    const QJsonArray items = document.array();
    QList<MkHighlightNode> nodes;
    nodes.reserve(items.size());
    for (const QJsonValue &item : items) {
        nodes.append(decodeHighlightNode(item));
    }
    return nodes;
}
