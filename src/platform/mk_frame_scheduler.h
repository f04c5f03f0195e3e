#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// The toolkit's frame clock as the editor sees it: work before the next frame's layout, work
// after its layout and paint, a request for a frame, and whether a frame is being built now.
// Every callback is bound to a context object and never runs once that object is destroyed.
class MkFrameScheduler
{
public:
    virtual ~MkFrameScheduler() = default;

    // Runs once, before the layout of the next frame.
    virtual void addFrameCallback(const QObject *context, std::function<void()> callback) = 0;
    // Runs once, after the layout and paint of the current or next frame.
    virtual void addPostFrameCallback(const QObject *context, std::function<void()> callback) = 0;
    // Asks for a frame even when nothing else has changed.
    virtual void requestFrame() = 0;
    // True while a frame's callbacks, layout or paint are running.
    virtual bool isFrameInProgress() const = 0;

    // The process-wide scheduler: the one installed last, or a default that runs a frame as
    // one queued call on the event loop.
    static MkFrameScheduler &instance();
    // Installs a scheduler for the process (not owned); nullptr restores the default.
    static void install(MkFrameScheduler *scheduler);
};

// Keeps the two callback lists and runs them in the order they were added; a callback added
// while its list runs waits for the next frame.
class MkFrameCallbackQueue
{
public:
    void addFrameCallback(const QObject *context, std::function<void()> callback);
    void addPostFrameCallback(const QObject *context, std::function<void()> callback);

    bool hasCallbacks() const { return !m_frameCallbacks.empty() || !m_postFrameCallbacks.empty(); }
    void runFrameCallbacks();
    void runPostFrameCallbacks();

private:
    struct Entry
    {
        QPointer<const QObject> context;
        std::function<void()> callback;
    };

    static void run(std::vector<Entry> &entries);

    std::vector<Entry> m_frameCallbacks;
    std::vector<Entry> m_postFrameCallbacks;
};

// Default scheduler: a request or a callback posts one queued call that runs the frame
// callbacks and then the post-frame callbacks.
class MkQueuedFrameScheduler : public QObject, public MkFrameScheduler
{
public:
    void addFrameCallback(const QObject *context, std::function<void()> callback) override;
    void addPostFrameCallback(const QObject *context, std::function<void()> callback) override;
    void requestFrame() override;
    bool isFrameInProgress() const override { return m_inFrame; }

private:
    void runFrame();

    MkFrameCallbackQueue m_queue;
    bool m_frameQueued = false;
    bool m_inFrame = false;
};

// For tests: nothing runs until pumpFrame().
class MkManualFrameScheduler : public MkFrameScheduler
{
public:
    void addFrameCallback(const QObject *context, std::function<void()> callback) override;
    void addPostFrameCallback(const QObject *context, std::function<void()> callback) override;
    void requestFrame() override { ++m_frameRequests; }
    bool isFrameInProgress() const override { return m_inFrame; }

    // Runs the frame callbacks, then the post-frame callbacks, that were added before the call.
    void pumpFrame();
    bool hasPendingCallbacks() const { return m_queue.hasCallbacks(); }
    int frameRequests() const { return m_frameRequests; }

private:
    MkFrameCallbackQueue m_queue;
    int m_frameRequests = 0;
    bool m_inFrame = false;
};

// Installs a scheduler for the lifetime of the guard and restores the previous one.
class MkScopedFrameScheduler
{
public:
    explicit MkScopedFrameScheduler(MkFrameScheduler &scheduler);
    ~MkScopedFrameScheduler();
    MkScopedFrameScheduler(const MkScopedFrameScheduler &) = delete;
    MkScopedFrameScheduler &operator=(const MkScopedFrameScheduler &) = delete;

private:
    MkFrameScheduler *m_previous;
};
