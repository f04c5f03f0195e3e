/*
 * Turns TeX into SVG pictures with sizes by calling a MathJax script in up to three engines, each
 * on its own thread. typeset() waits for the first engine; typesetOrRequest() returns at once and
 * queues unknown formulas, which drainOnce() takes in batches on the engines' threads. Each batch
 * is posted back to the interface thread, where deliver() fills the cache and runs the callbacks.
 * The cache and the table of waiting callbacks belong to the interface thread and take no lock,
 * while the queue and its flags are shared and need the mutex.
 */
#include "editor/mk_editor/view/layout/embedded/mk_tex_math_typesetter.h"

#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString kMathLogArea = QStringLiteral("math");

MkTexMathTypesetter *installedTypesetter = nullptr;

QString cacheKey(const QString &tex, double em)
{
    // Seventeen significant digits tell any two different doubles apart, so nearly equal sizes do
    // not share an entry. The number holds no bar, so the first bar ends it whatever the TeX
    // contains: 16 and "a|b" give "16|a|b".
    return QString::number(em, 'g', 17) + QLatin1Char('|') + tex;
}

} // namespace

MkTexMathTypesetter &MkTexMathTypesetter::instance()
{
    return installedTypesetter ? *installedTypesetter : MkMathJaxTypesetter::shared();
}

void MkTexMathTypesetter::install(MkTexMathTypesetter *typesetter)
{
    installedTypesetter = typesetter;
}

const QString &MkMathJaxTypesetter::bundleAssetKey()
{
    static const QString key = QStringLiteral("assets/mathjax/mk_mathjax.js");
    return key;
}

QString MkMathJaxTypesetter::defaultBundlePath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + bundleAssetKey();
}

MkTexMathTypesetter::Lookup MkTexMathTypesetter::typesetOrRequest(const QString &tex, double em,
                                                                   Ready)
{
    // Known even when the typesetting is none, because the answer is final. The callback is not
    // run.
    return Lookup{true, typeset(tex, em)};
}

// What waits for the engines' threads; shared with the work posted there.
struct MkMathJaxTypesetter::Queue
{
    // Guards the jobs and the flags together, so that startEngines() and drainOnce() agree on
    // whether an engine will look at the queue again.
    QMutex mutex;
    QList<Job> jobs;
    // Per engine: whether it is at work on the queue.
    QList<bool> draining;
};

MkMathJaxTypesetter::MkMathJaxTypesetter(QString bundlePath)
    : m_queue(std::make_shared<Queue>()), m_bundlePath(std::move(bundlePath)),
      m_home(std::make_unique<QObject>())
{
    // One core is left free, but there is at least one engine: 8 threads give 7, cut to 3; 2 give
    // 1; 1 gives 0, raised to 1.
    const int engines = std::clamp(QThread::idealThreadCount() - 1, 1, kMostEngines);
    for (int index = 0; index < engines; ++index) {
        m_engineThreads.push_back(makeEngine());
    }
    m_queue->draining = QList<bool>(engines, false);
}

std::unique_ptr<MkScriptEngineThread> MkMathJaxTypesetter::makeEngine() const
{
    return std::make_unique<MkScriptEngineThread>(m_bundlePath, QStringLiteral("mkMathJax"),
                                                  QStringLiteral("Math typesetting"),
                                                  kMathLogArea, QStringLiteral("math"));
}

qsizetype MkMathJaxTypesetter::runningEngineCount() const
{
    return std::count_if(m_engineThreads.cbegin(), m_engineThreads.cend(),
                         [](const auto &engine) { return engine->isStarted() && !engine->isStopped(); });
}

void MkMathJaxTypesetter::retireIdleEngines()
{
    m_retireScheduled = false;
    // A stopped first engine means stop() has run; replacing the others now would bring back
    // engines that could start again.
    if (m_engineThreads.front()->isStopped()) {
        return;
    }
    bool busy = false;
    {
        const QMutexLocker locker(&m_queue->mutex);
        // Counts from 1, so the first engine keeps its loaded bundle for the calls that wait. The
        // lock keeps the flags still while they are read and engines are replaced.
        for (size_t index = 1; index < m_engineThreads.size(); ++index) {
            if (m_queue->draining.at(qsizetype(index))) {
                busy = true;
            } else if (m_engineThreads.at(index)->isStarted()) {
                // Idle, so nothing of it is posted: its thread stops at once.
                m_engineThreads.at(index) = makeEngine();
            }
        }
    }
    // An engine at work cannot be replaced, because its posted work refers to it, so the check is
    // repeated after another interval.
    if (busy) {
        m_retireScheduled = true;
        QTimer::singleShot(m_idleEngineMilliseconds, m_home.get(), [this] { retireIdleEngines(); });
    }
}

MkMathJaxTypesetter::~MkMathJaxTypesetter()
{
    // Posted work uses this object and its queue, so the threads must end before any member is
    // destroyed.
    stop();
}

void MkMathJaxTypesetter::stop()
{
    // All threads stop before any engine goes.
    for (const std::unique_ptr<MkScriptEngineThread> &engine : m_engineThreads) {
        engine->stop();
    }
}

MkMathJaxTypesetter &MkMathJaxTypesetter::shared()
{
    static MkMathJaxTypesetter typesetter;
    static const bool stopsWithApplication = [] {
        if (QCoreApplication::instance()) {
            // The typesetter outlives the application: its thread stops while what the engine
            // uses is still there.
            qAddPostRoutine([] { MkMathJaxTypesetter::shared().stop(); });
        }
        return true;
    }();
    Q_UNUSED(stopsWithApplication);
    return typesetter;
}

bool MkMathJaxTypesetter::isAvailable()
{
    return m_engineThreads.front()->isAvailable();
}

QString MkMathJaxTypesetter::callTypeset(QJSEngine &engine, const QString &tex, double em)
{
    const QJSValue api = engine.globalObject().property(QStringLiteral("mkMathJax"));
    // The bundle's object is passed as `this`, so the script's function can reach its own members.
    const QJSValue result =
        api.property(QStringLiteral("typeset")).callWithInstance(api, {QJSValue(tex), QJSValue(em)});
    if (engine.hasError()) {
        // Catching also clears the pending error, which would otherwise still be set at the next
        // formula's check.
        const QJSValue error = engine.catchError();
        throw MkStateException(QStringLiteral("Typesetting failed: ") + error.toString());
    }
    // A script exception can also come back as the returned value, and anything but a string
    // cannot be the JSON answer.
    if (result.isError() || !result.isString()) {
        throw MkStateException(QStringLiteral("Typesetting failed: ") + result.toString());
    }
    return result.toString();
}

QString MkMathJaxTypesetter::typesetToJson(const QString &tex, double em)
{
    if (!isAvailable()) {
        throw MkStateException(QStringLiteral("Math typesetting is not available."));
    }
    MkScriptEngineThread &engine = *m_engineThreads.front();
    QString json;
    // Goes past the cache and the queue, so the caller gets the script's text undecoded.
    engine.runOnEngineThread([&] { json = callTypeset(*engine.engine(), tex, em); });
    return json;
}

void MkMathJaxTypesetter::typesetJob(MkScriptEngineThread &engine, Job &job)
{
    // Without an engine the job keeps an empty typesetting and no failure: the formula falls back
    // to its source and remember() logs nothing for it.
    if (!engine.engine()) {
        return;
    }
    // Errors are kept in the job, so one bad formula does not cost the others in its batch their
    // answers.
    try {
        job.typesetting = decodeAnswer(callTypeset(*engine.engine(), job.tex, job.em).toUtf8());
    } catch (const std::exception &error) {
        job.failure = QString::fromUtf8(error.what());
    }
}

MkTexMathTypesetter::Typesetting MkMathJaxTypesetter::typeset(const QString &tex, double em)
{
    const QString key = cacheKey(tex, em);
    if (const Typesetting *cached = m_cache.object(key)) {
        // Returns a copy, since the cache owns the entry and a later insert may delete it.
        return *cached;
    }
    Job job{key, tex, em, std::nullopt, QString()};
    try {
        MkScriptEngineThread &engine = *m_engineThreads.front();
        // The job is captured by reference, which works because this call waits until the engine's
        // thread is done with it.
        engine.runOnEngineThread([&] { typesetJob(engine, job); });
    } catch (const std::exception &error) {
        job.failure = QString::fromUtf8(error.what());
    }
    // The views that wait are told by their own request's answer, never from inside a call that
    // may be part of a layout.
    remember(job);
    return job.typesetting;
}

MkTexMathTypesetter::Lookup MkMathJaxTypesetter::typesetOrRequest(const QString &tex, double em,
                                                                  Ready ready)
{
    const QString key = cacheKey(tex, em);
    if (const Typesetting *cached = m_cache.object(key)) {
        return Lookup{true, *cached};
    }
    // Must be read before the next line, which creates the entry and would make every formula look
    // under way. Two boxes asking for the same formula thus share one job with two callbacks; an
    // empty callback still leaves an entry that prevents a second job.
    const bool underWay = m_waiting.contains(key);
    QList<Ready> &callbacks = m_waiting[key];
    if (ready) {
        callbacks.append(std::move(ready));
    }
    if (!underWay) {
        const QMutexLocker locker(&m_queue->mutex);
        m_queue->jobs.append(Job{key, tex, em, std::nullopt, QString()});
        startEngines();
    }
    return Lookup{false, std::nullopt};
}

void MkMathJaxTypesetter::startEngines()
{
    qsizetype busy = m_queue->draining.count(true);
    for (qsizetype index = 0; index < qsizetype(m_engineThreads.size()); ++index) {
        if (m_queue->draining.at(index)) {
            continue;
        }
        // The first engine starts for any job. With one busy, 4 waiting jobs start no other but a
        // fifth does; with two busy it takes 9.
        if (busy > 0 && m_queue->jobs.size() <= busy * kWaitingPerEngine) {
            return;
        }
        // Set before posting and under the caller's lock, so a request that follows at once does
        // not post the same engine twice.
        m_queue->draining[index] = true;
        ++busy;
        MkScriptEngineThread &engine = *m_engineThreads.at(size_t(index));
        engine.postToEngineThread([this, &engine, index] { drainOnce(engine, index); }, {});
    }
}

// On the engine's thread: a few formulas, answered together, then the next few.
void MkMathJaxTypesetter::drainOnce(MkScriptEngineThread &engine, qsizetype index)
{
    QList<Job> jobs;
    {
        const QMutexLocker locker(&m_queue->mutex);
        if (m_queue->jobs.isEmpty()) {
            // Cleared under the same lock that found the queue empty. If the lock were released
            // between the two, a job added there would see a busy engine and could be left
            // waiting.
            m_queue->draining[index] = false;
            return;
        }
        // A queue of 20 is taken as 8, 8 and 4 by a single engine. The jobs are typeset after the
        // lock is released, so the interface thread can go on adding.
        const qsizetype count = std::min<qsizetype>(kFormulasPerAnswer, m_queue->jobs.size());
        jobs = m_queue->jobs.first(count);
        m_queue->jobs.remove(0, count);
    }
    for (Job &job : jobs) {
        typesetJob(engine, job);
    }
    // Queued to the home object's thread, so the cache and callbacks are touched only there. An
    // answer still in the queue when that object is destroyed is dropped.
    QMetaObject::invokeMethod(m_home.get(), [this, jobs = std::move(jobs)] { deliver(jobs); },
                              Qt::QueuedConnection);
    // The flag stays on between batches, so startEngines() leaves this engine alone until it finds
    // the queue empty.
    engine.postAgainFromEngineThread([this, &engine, index] { drainOnce(engine, index); });
}

void MkMathJaxTypesetter::remember(const Job &job)
{
    if (!job.failure.isEmpty()) {
        MkAppLogger::error(QStringLiteral("A formula could not be typeset."), kMathLogArea,
                           {.error = job.failure});
    }
    // The cache owns the new entry and drops the least recently used one when full; a dropped
    // formula is typeset again when next asked for.
    m_cache.insert(job.key, new Typesetting(job.typesetting));
}

void MkMathJaxTypesetter::deliver(const QList<Job> &jobs)
{
    // One timer at a time is enough, as it looks at all the engines after the first. With a single
    // engine there is none to retire.
    if (!m_retireScheduled && m_engineThreads.size() > 1) {
        m_retireScheduled = true;
        QTimer::singleShot(m_idleEngineMilliseconds, m_home.get(), [this] { retireIdleEngines(); });
    }
    for (const Job &job : jobs) {
        remember(job);
    }
    // After every answer is in: a callback may ask again.
    for (const Job &job : jobs) {
        // Taking the entry out first lets a callback add new requests to the table without
        // disturbing the list being run.
        const QList<Ready> callbacks = m_waiting.take(job.key);
        for (const Ready &callback : callbacks) {
            callback(job.typesetting);
        }
    }
}

MkTexMathTypesetter::Typesetting MkMathJaxTypesetter::decodeAnswer(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw MkFormatException(QStringLiteral("The typesetter's answer is not a JSON object."));
    }
    const QJsonObject answer = document.object();
    // An error answer is a normal result for TeX that does not parse, so it gives none instead of
    // throwing and is not logged as a failure.
    if (answer.contains(QStringLiteral("error"))) {
        return std::nullopt;
    }
    MkTexMathTypesetting typesetting;
    typesetting.svg = answer.value(QStringLiteral("svg")).toString().toUtf8();
    // NAN stands for a missing or non-numeric size and fails the check below, whereas a missing
    // depth counts as 0, a picture resting on the baseline.
    typesetting.widthEx = answer.value(QStringLiteral("width")).toDouble(NAN);
    typesetting.heightEx = answer.value(QStringLiteral("height")).toDouble(NAN);
    typesetting.depthEx = answer.value(QStringLiteral("depth")).toDouble(0);
    if (typesetting.svg.isEmpty() || !std::isfinite(typesetting.widthEx)
        || !std::isfinite(typesetting.heightEx) || !std::isfinite(typesetting.depthEx)) {
        throw MkFormatException(QStringLiteral("The typesetter's answer has no picture or size."));
    }
    return typesetting;
}
