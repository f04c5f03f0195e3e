#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class MkClock;

// Where a frame is: its callbacks before layout, the layout and paint of the views that asked
// for it, then its post-frame callbacks.
enum class MkFramePhase { idle, frameCallbacks, layout, paint, postFrameCallbacks };

// How long each phase of one frame took, in nanoseconds.
struct MkFramePhaseTimes
{
    qint64 frameCallbacks = 0;
    qint64 layout = 0;
    qint64 paint = 0;
    qint64 postFrameCallbacks = 0;
};

// The toolkit's frame clock as the editor sees it: work before the next frame's layout, work
// after its layout and paint, a request for a frame, and whether a frame is being built now.
// Every callback is bound to a context object and never runs once that object is destroyed.
// A callback that throws is logged, and the frame goes on with the next one.
class MkFrameScheduler
{
public:
    virtual ~MkFrameScheduler() = default;

    // Runs once, before the layout of the next frame.
    virtual void addFrameCallback(const QObject *context, std::function<void()> callback) = 0;
    // Runs once, after the layout and paint of the current or next frame.
    virtual void addPostFrameCallback(const QObject *context, std::function<void()> callback) = 0;
    // Lays out the view `context` in the next frame after its frame callbacks, and paints it
    // after every layout of that frame. Requests of one context before its layout give one layout
    // and one paint; a request made by another view's layout is still laid out in that frame.
    virtual void scheduleLayoutAndPaint(const QObject *context, std::function<void()> layout,
                                        std::function<void()> paint) = 0;
    // Asks for a frame even when nothing else has changed.
    virtual void requestFrame() = 0;
    // True while a frame's callbacks, layout or paint are running.
    virtual bool isFrameInProgress() const = 0;
    virtual MkFramePhase phase() const = 0;
    // The clock that frames and animations read.
    virtual const MkClock &clock() const = 0;

    // The process-wide scheduler: the one installed last, or a default that runs a frame as
    // one queued call on the event loop.
    static MkFrameScheduler &instance();
    // Installs a scheduler for the process (not owned); nullptr restores the default.
    static void install(MkFrameScheduler *scheduler);
};

// Keeps the callback lists and the views waiting for layout, and runs one frame over them in
// the order they were added; a callback added while its list runs waits for the next frame.
class MkFrameCallbackQueue
{
public:
    // Layout rounds of one frame: a view whose layout keeps asking another to lay out again
    // waits for the next frame after this many.
    static constexpr int kMaxLayoutRounds = 8;

    void addFrameCallback(const QObject *context, std::function<void()> callback);
    void addPostFrameCallback(const QObject *context, std::function<void()> callback);
    void scheduleLayoutAndPaint(const QObject *context, std::function<void()> layout,
                                std::function<void()> paint);

    bool hasCallbacks() const { return !m_frameCallbacks.empty() || !m_postFrameCallbacks.empty(); }
    bool hasWork() const { return hasCallbacks() || !m_layouts.empty(); }

    // Runs one frame, keeping `phase` up to date.
    void runFrame(MkFramePhase &phase);
    const MkFramePhaseTimes &lastFrameTimes() const { return m_lastFrameTimes; }

private:
    struct Entry
    {
        QPointer<const QObject> context;
        std::function<void()> callback;
    };
    struct ViewEntry
    {
        QPointer<const QObject> context;
        std::function<void()> layout;
        std::function<void()> paint;
    };

    static void run(std::vector<Entry> &entries, const QString &message);

    std::vector<Entry> m_frameCallbacks;
    std::vector<Entry> m_postFrameCallbacks;
    std::vector<ViewEntry> m_layouts;
    MkFramePhaseTimes m_lastFrameTimes;
};

// Default scheduler: a request or a callback posts one queued call that runs a frame.
class MkQueuedFrameScheduler : public QObject, public MkFrameScheduler
{
public:
    explicit MkQueuedFrameScheduler(QObject *parent = nullptr);

    void addFrameCallback(const QObject *context, std::function<void()> callback) override;
    void addPostFrameCallback(const QObject *context, std::function<void()> callback) override;
    void scheduleLayoutAndPaint(const QObject *context, std::function<void()> layout,
                                std::function<void()> paint) override;
    void requestFrame() override;
    bool isFrameInProgress() const override { return m_phase != MkFramePhase::idle; }
    MkFramePhase phase() const override { return m_phase; }
    const MkClock &clock() const override;

private:
    void runFrame();

    MkFrameCallbackQueue m_queue;
    bool m_frameQueued = false;
    MkFramePhase m_phase = MkFramePhase::idle;
};

// For tests: nothing runs until pumpFrame().
class MkManualFrameScheduler : public MkFrameScheduler
{
public:
    // The clock is not owned and must outlive the scheduler.
    explicit MkManualFrameScheduler(const MkClock *clock = nullptr);

    void addFrameCallback(const QObject *context, std::function<void()> callback) override;
    void addPostFrameCallback(const QObject *context, std::function<void()> callback) override;
    void scheduleLayoutAndPaint(const QObject *context, std::function<void()> layout,
                                std::function<void()> paint) override;
    void requestFrame() override
    {
        ++m_frameRequests;
        m_frameRequested = true;
    }
    bool isFrameInProgress() const override { return m_phase != MkFramePhase::idle; }
    MkFramePhase phase() const override { return m_phase; }
    const MkClock &clock() const override;

    // Runs one frame: the frame callbacks, the layout and paint of the views, then the
    // post-frame callbacks that were added before the call or during the frame's layout.
    void pumpFrame();
    bool hasPendingCallbacks() const { return m_queue.hasCallbacks(); }
    bool hasPendingWork() const { return m_queue.hasWork(); }
    int frameRequests() const { return m_frameRequests; }
    // Whether a frame was requested (or work added) since the last pump.
    bool isFrameRequested() const { return m_frameRequested || m_queue.hasWork(); }
    int framesRun() const { return m_framesRun; }
    // The phases of the last pumped frame, for benchmarks that look into a long frame.
    const MkFramePhaseTimes &lastFrameTimes() const { return m_queue.lastFrameTimes(); }

private:
    const MkClock *m_clock;
    MkFrameCallbackQueue m_queue;
    int m_frameRequests = 0;
    int m_framesRun = 0;
    bool m_frameRequested = false;
    MkFramePhase m_phase = MkFramePhase::idle;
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
