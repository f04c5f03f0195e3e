/*
 * Runs a script engine on its own thread by posting closures to a worker object living there, so
 * they run one at a time. The first call that needs the engine starts the thread and posts the
 * load ahead of other work, which then finds the bundle loaded or failed. Waiting calls block
 * until their closure has run; posted ones return at once and send their notice through a home
 * object left on the starting thread. Stopping is final: the thread is not started again.
 */
#include "editor/mk_editor/view/layout/embedded/mk_script_engine_thread.h"

#include "editor/mk_editor/view/layout/embedded/mk_script_bundle_loader.h"

#include "foundation/mk_exceptions.h"

#include <QJSEngine>
#include <QObject>
#include <QThread>

#include <exception>

// Deletes the engine on its own thread once the event loop has stopped.
class MkScriptEngineThread::Thread : public QThread
{
public:
    // Refers to the owner's pointer, so the owner must outlive the running thread.
    explicit Thread(std::unique_ptr<QJSEngine> &engine) : m_engine(engine) {}

protected:
    void run() override
    {
        exec();
        m_engine.reset();
    }

private:
    std::unique_ptr<QJSEngine> &m_engine;
};

MkScriptEngineThread::MkScriptEngineThread(QString bundlePath, QString apiName, QString feature,
                                           QString logArea, QString threadName)
    : m_bundlePath(std::move(bundlePath)), m_apiName(std::move(apiName)),
      m_feature(std::move(feature)), m_logArea(std::move(logArea)),
      m_threadName(std::move(threadName))
{
}

MkScriptEngineThread::~MkScriptEngineThread()
{
    // The worker belongs to the engine's thread, so it may be deleted here only after that thread
    // has finished.
    stop();
    m_worker.reset();
}

void MkScriptEngineThread::stop()
{
    if (m_thread && !m_stopped) {
        m_stopped = true;
        m_thread->quit();
        m_thread->wait();
    }
    // Set even when no thread was started, so a later startLoading does nothing.
    m_stopped = true;
}

void MkScriptEngineThread::startLoading()
{
    if (m_thread || m_stopped) {
        return;
    }
    m_home = std::make_unique<QObject>();
    m_worker = std::make_unique<QObject>();
    m_thread = std::make_unique<Thread>(m_engine);
    m_thread->setObjectName(m_threadName);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    QMetaObject::invokeMethod(m_worker.get(), [this] { load(); }, Qt::QueuedConnection);
}

void MkScriptEngineThread::load()
{
    m_engine = mkLoadScriptBundle(m_bundlePath, m_apiName, m_feature, m_logArea);
    m_available.store(m_engine != nullptr, std::memory_order_release);
    // Stored after m_available, so a thread that sees the load finished also sees its outcome.
    m_loaded.store(true, std::memory_order_release);
}

bool MkScriptEngineThread::isAvailable()
{
    if (!m_loaded.load(std::memory_order_acquire) && !m_stopped) {
        // The load was posted first, so the engine's thread answers once it is done.
        runOnEngineThread([] {});
    }
    return m_available.load(std::memory_order_acquire);
}

void MkScriptEngineThread::runOnEngineThread(const std::function<void()> &work)
{
    startLoading();
    if (m_stopped) {
        throw MkStateException(m_feature + QStringLiteral(" has stopped."));
    }
    // A blocking post from the engine's own thread would wait for itself forever.
    if (QThread::currentThread() == m_thread.get()) {
        work();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        m_worker.get(),
        [&] {
            try {
                work();
            } catch (...) {
                // An exception must not escape into Qt's event loop, so it is carried back to the
                // waiting caller.
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void MkScriptEngineThread::postToEngineThread(std::function<void()> work,
                                              std::function<void()> done)
{
    startLoading();
    if (m_stopped) {
        return;
    }
    // The raw pointer stays valid while work runs, because the destructor waits for the thread
    // before m_home goes.
    QObject *home = m_home.get();
    QMetaObject::invokeMethod(
        m_worker.get(),
        [home, work = std::move(work), done = std::move(done)]() mutable {
            work();
            if (done) {
                QMetaObject::invokeMethod(home, std::move(done), Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
}

// The worker lives as long as the thread runs: stop() waits for it before it goes.
void MkScriptEngineThread::postAgainFromEngineThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_worker.get(), std::move(work), Qt::QueuedConnection);
}
