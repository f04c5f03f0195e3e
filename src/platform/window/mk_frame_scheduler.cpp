/*
 * Collects work for the next frame and runs it in fixed phases: frame callbacks, layout, paint,
 * post-frame callbacks. The queue holds the lists and runs the phases; the two schedulers wrap it
 * and differ in what starts a frame, a queued event-loop call or an explicit pump. Each list is
 * swapped out before it runs, so callbacks may add work without disturbing the loop. The phase is
 * written through a reference to the scheduler's own field, so code running inside a frame can ask
 * which phase it is in.
 */
#include "platform/window/mk_frame_scheduler.h"

#include "foundation/mk_time.h"
#include "logging/mk_app_log_catch.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>

namespace {

// Null means the default scheduler. The pointer is not owned, so an installed scheduler must be
// replaced here before it is destroyed.
MkFrameScheduler *installedScheduler = nullptr;

MkFrameScheduler &defaultScheduler()
{
    static MkQueuedFrameScheduler scheduler;
    return scheduler;
}

const QString kFrameArea = QStringLiteral("frame");

} // namespace

MkFrameScheduler &MkFrameScheduler::instance()
{
    return installedScheduler ? *installedScheduler : defaultScheduler();
}

void MkFrameScheduler::install(MkFrameScheduler *scheduler)
{
    installedScheduler = scheduler;
}

// A null context is accepted, but run() drops its callback without calling it, just as for a
// destroyed one.
void MkFrameCallbackQueue::addFrameCallback(const QObject *context, std::function<void()> callback)
{
    m_frameCallbacks.push_back({QPointer<const QObject>(context), std::move(callback)});
}

void MkFrameCallbackQueue::addPostFrameCallback(const QObject *context,
                                                std::function<void()> callback)
{
    m_postFrameCallbacks.push_back({QPointer<const QObject>(context), std::move(callback)});
}

void MkFrameCallbackQueue::scheduleLayoutAndPaint(const QObject *context,
                                                  std::function<void()> layout,
                                                  std::function<void()> paint)
{
    // A repeated request keeps its place in the order and takes the newest functions. The pointer
    // of a destroyed view reads null, so a new view at the same address does not match the old
    // entry.
    const auto waiting = std::find_if(m_layouts.begin(), m_layouts.end(),
                                      [context](const ViewEntry &entry) {
                                          return entry.context == context;
                                      });
    if (waiting != m_layouts.end()) {
        waiting->layout = std::move(layout);
        waiting->paint = std::move(paint);
        return;
    }
    m_layouts.push_back({QPointer<const QObject>(context), std::move(layout), std::move(paint)});
}

void MkFrameCallbackQueue::runFrame(MkFramePhase &phase)
{
    QElapsedTimer timer;
    timer.start();
    phase = MkFramePhase::frameCallbacks;
    run(m_frameCallbacks, QStringLiteral("A frame callback failed"));
    m_lastFrameTimes.frameCallbacks = timer.nsecsElapsed();

    phase = MkFramePhase::layout;
    std::vector<ViewEntry> laidOut;
    // Each round lays out what the previous one asked for. If A's layout requests B, round one
    // lays out A, round two B, and both are painted afterwards. Requests left after the last round
    // stay in m_layouts for the next frame.
    for (int round = 0; round < kMaxLayoutRounds && !m_layouts.empty(); ++round) {
        std::vector<ViewEntry> due;
        due.swap(m_layouts);
        for (ViewEntry &entry : due) {
            // Checked at each view's turn, because an earlier layout in the same round may have
            // destroyed it.
            if (!entry.context)
                continue;
            if (entry.layout)
                mkCatchAndLog(kFrameArea, QStringLiteral("A view's layout failed"), entry.layout);
            // A view laid out again in a later round replaces its earlier entry, so it is painted
            // once, with its newest paint function. A view whose layout failed is still kept for
            // painting.
            const auto painted = std::find_if(laidOut.begin(), laidOut.end(),
                                              [&entry](const ViewEntry &other) {
                                                  return other.context == entry.context;
                                              });
            if (painted == laidOut.end())
                laidOut.push_back(std::move(entry));
            else
                *painted = std::move(entry);
        }
    }

    // The timer is never restarted, so earlier phases are subtracted. Readings of 2, 5, 9 and 10
    // ms at the phase ends give 2, 3, 4 and 1 ms.
    m_lastFrameTimes.layout = timer.nsecsElapsed() - m_lastFrameTimes.frameCallbacks;

    phase = MkFramePhase::paint;
    for (ViewEntry &entry : laidOut) {
        if (entry.context && entry.paint)
            mkCatchAndLog(kFrameArea, QStringLiteral("A view's paint failed"), entry.paint);
    }

    const qint64 painted = timer.nsecsElapsed();
    m_lastFrameTimes.paint = painted - m_lastFrameTimes.frameCallbacks - m_lastFrameTimes.layout;

    phase = MkFramePhase::postFrameCallbacks;
    // The list is taken only now, so post-frame callbacks added in any earlier phase of this frame
    // still run in it.
    run(m_postFrameCallbacks, QStringLiteral("A post-frame callback failed"));
    m_lastFrameTimes.postFrameCallbacks = timer.nsecsElapsed() - painted;
    phase = MkFramePhase::idle;
}

void MkFrameCallbackQueue::run(std::vector<Entry> &entries, const QString &message)
{
    std::vector<Entry> due;
    // Whatever a callback adds goes into the emptied list and waits for the next run.
    due.swap(entries);
    for (Entry &entry : due) {
        if (entry.context && entry.callback)
            mkCatchAndLog(kFrameArea, message, entry.callback);
    }
}

MkQueuedFrameScheduler::MkQueuedFrameScheduler(QObject *parent)
    : QObject(parent)
{
}

void MkQueuedFrameScheduler::addFrameCallback(const QObject *context, std::function<void()> callback)
{
    m_queue.addFrameCallback(context, std::move(callback));
    requestFrame();
}

void MkQueuedFrameScheduler::addPostFrameCallback(const QObject *context,
                                                  std::function<void()> callback)
{
    m_queue.addPostFrameCallback(context, std::move(callback));
    requestFrame();
}

void MkQueuedFrameScheduler::scheduleLayoutAndPaint(const QObject *context,
                                                    std::function<void()> layout,
                                                    std::function<void()> paint)
{
    m_queue.scheduleLayoutAndPaint(context, std::move(layout), std::move(paint));
    requestFrame();
}

void MkQueuedFrameScheduler::requestFrame()
{
    // Many requests before the frame runs share one queued call. The frame never runs inside the
    // caller, but once control is back in the event loop.
    if (m_frameQueued)
        return;
    m_frameQueued = true;
    QMetaObject::invokeMethod(this, [this] { runFrame(); }, Qt::QueuedConnection);
}

const MkClock &MkQueuedFrameScheduler::clock() const
{
    return MkClock::system();
}

void MkQueuedFrameScheduler::runFrame()
{
    // Cleared before the frame so that requests made during it can post the next one; left set, it
    // would block every later frame.
    m_frameQueued = false;
    m_queue.runFrame(m_phase);
    // Work added during the frame's paint or post-frame phase belongs to the next frame.
    if (m_queue.hasWork())
        requestFrame();
}

MkManualFrameScheduler::MkManualFrameScheduler(const MkClock *clock)
    : m_clock(clock)
{
}

// Adding work does not count in frameRequests(), which counts explicit requests;
// isFrameRequested() sees the work through the queue.
void MkManualFrameScheduler::addFrameCallback(const QObject *context, std::function<void()> callback)
{
    m_queue.addFrameCallback(context, std::move(callback));
}

void MkManualFrameScheduler::addPostFrameCallback(const QObject *context,
                                                  std::function<void()> callback)
{
    m_queue.addPostFrameCallback(context, std::move(callback));
}

void MkManualFrameScheduler::scheduleLayoutAndPaint(const QObject *context,
                                                    std::function<void()> layout,
                                                    std::function<void()> paint)
{
    m_queue.scheduleLayoutAndPaint(context, std::move(layout), std::move(paint));
}

const MkClock &MkManualFrameScheduler::clock() const
{
    // Without a clock of its own, a test reads the system time.
    return m_clock ? *m_clock : MkClock::system();
}

void MkManualFrameScheduler::pumpFrame()
{
    // Cleared first, so a request made during this frame remains pending for the next pump. Work
    // left over also waits, since nothing pumps again by itself.
    m_frameRequested = false;
    ++m_framesRun;
    m_queue.runFrame(m_phase);
}

// Saves the raw pointer rather than instance(), so a null is restored as null and the default
// comes back without being installed.
MkScopedFrameScheduler::MkScopedFrameScheduler(MkFrameScheduler &scheduler)
    : m_previous(installedScheduler)
{
    MkFrameScheduler::install(&scheduler);
}

// Guards must end in the reverse order of their creation, or an older pointer would replace a
// newer scheduler still in use.
MkScopedFrameScheduler::~MkScopedFrameScheduler()
{
    MkFrameScheduler::install(m_previous);
}
