#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QJSEngine;
class QObject;

// A script bundle in a script engine of its own on a thread of its own: a script engine is bound
// to the thread that made it, and reading and running a bundle takes longer than a frame. The
// bundle is read once, by the first call that needs it; when it cannot be read or run, the
// engine is none and the owner's feature is off. Every call but startLoading, isLoaded and
// postToEngineThread waits for the engine's thread to answer.
class MkScriptEngineThread
{
public:
    // `apiName`, `feature` and `logArea` as mkLoadScriptBundle takes them; `threadName` names
    // the thread in a debugger.
    MkScriptEngineThread(QString bundlePath, QString apiName, QString feature, QString logArea,
                         QString threadName);
    // Stops the thread.
    ~MkScriptEngineThread();
    MkScriptEngineThread(const MkScriptEngineThread &) = delete;
    MkScriptEngineThread &operator=(const MkScriptEngineThread &) = delete;

    // Starts reading the bundle on the engine's thread, once; does not wait for it.
    void startLoading();
    // Whether the bundle has been read and run (or failed to), without waiting.
    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    // Whether the bundle loaded; waits for the load.
    bool isAvailable();
    bool isStopped() const { return m_stopped; }
    // Whether the thread was started.
    bool isStarted() const { return m_thread != nullptr; }
    // The engine, on its own thread only; none when the bundle did not load.
    QJSEngine *engine() const { return m_engine.get(); }
    // The bundle's API object's name.
    const QString &apiName() const { return m_apiName; }

    // Runs `work` on the engine's thread (at once when called there) and waits for it; an
    // exception it raises is raised here, and a state error when the thread has stopped.
    void runOnEngineThread(const std::function<void()> &work);
    // Runs `work` on the engine's thread after the load and the work posted before it, without
    // waiting; then `done` (when given) on the thread that started the load, through its event
    // loop. `done` is dropped when this goes first. `work` must not raise.
    void postToEngineThread(std::function<void()> work, std::function<void()> done);
    // From the engine's thread: runs `work` there after what is posted already.
    void postAgainFromEngineThread(std::function<void()> work);
    // Stops the thread, deleting the engine there; posted work that has not run is dropped and
    // every later call does nothing (or raises, for the waiting ones).
    void stop();

private:
    class Thread;

    void load();

    QString m_bundlePath;
    QString m_apiName;
    QString m_feature;
    QString m_logArea;
    QString m_threadName;
    // Made, used and deleted on the engine's thread only.
    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<Thread> m_thread;
    // The object work is posted to, living on the engine's thread.
    std::unique_ptr<QObject> m_worker;
    // Receives the posted work's notices on the thread that started the load.
    std::unique_ptr<QObject> m_home;
    bool m_stopped = false;
    std::atomic<bool> m_loaded = false;
    std::atomic<bool> m_available = false;
};
