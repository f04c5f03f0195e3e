/*
 * Runs callbacks in frames of two phases, frame callbacks first and post-frame callbacks second.
 * The queued scheduler turns requests into a call on the event loop, while the manual one waits to
 * be pumped; each keeps its own callback queue. A process-wide pointer decides which scheduler
 * callers get, and a scope guard swaps it for a while and then puts the old one back.
 */
#include "platform/mk_frame_scheduler.h"

#include <QMetaObject>

namespace {

// Not owned: an installed scheduler must outlive its time here. Null selects the default.
MkFrameScheduler *installedScheduler = nullptr;

MkFrameScheduler &defaultScheduler()
{
    // As a QObject it belongs to the thread that first asks for it, and its frames run on that
    // thread's event loop.
    static MkQueuedFrameScheduler scheduler;
    return scheduler;
}

} // namespace

MkFrameScheduler &MkFrameScheduler::instance()
{
    return installedScheduler ? *installedScheduler : defaultScheduler();
}

void MkFrameScheduler::install(MkFrameScheduler *scheduler)
{
    installedScheduler = scheduler;
}

void MkFrameCallbackQueue::addFrameCallback(const QObject *context, std::function<void()> callback)
{
    m_frameCallbacks.push_back({QPointer<const QObject>(context), std::move(callback)});
}

void MkFrameCallbackQueue::addPostFrameCallback(const QObject *context,
                                                std::function<void()> callback)
{
    m_postFrameCallbacks.push_back({QPointer<const QObject>(context), std::move(callback)});
}

void MkFrameCallbackQueue::runFrameCallbacks()
{
    run(m_frameCallbacks);
}

void MkFrameCallbackQueue::runPostFrameCallbacks()
{
    run(m_postFrameCallbacks);
}

void MkFrameCallbackQueue::run(std::vector<Entry> &entries)
{
    std::vector<Entry> due;
    // Emptying the list before the loop lets callbacks add entries without disturbing the
    // iteration. With A and B queued, a C that A adds lands in the emptied list and waits for the
    // next run.
    due.swap(entries);
    for (Entry &entry : due) {
        // The context is tested just before its call, because an earlier callback in the same
        // batch may have destroyed it.
        if (entry.context && entry.callback)
            entry.callback();
    }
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

void MkQueuedFrameScheduler::requestFrame()
{
    // Several requests before the frame runs share one queued call.
    if (m_frameQueued)
        return;
    m_frameQueued = true;
    QMetaObject::invokeMethod(this, [this] { runFrame(); }, Qt::QueuedConnection);
}

void MkQueuedFrameScheduler::runFrame()
{
    // Cleared before the callbacks, so a request made by one of them queues another frame instead
    // of being lost.
    m_frameQueued = false;
    m_inFrame = true;
    m_queue.runFrameCallbacks();
    // This list is taken only now, so a post-frame callback added by a frame callback still runs
    // in this frame.
    m_queue.runPostFrameCallbacks();
    m_inFrame = false;
}

void MkManualFrameScheduler::addFrameCallback(const QObject *context, std::function<void()> callback)
{
    m_queue.addFrameCallback(context, std::move(callback));
}

void MkManualFrameScheduler::addPostFrameCallback(const QObject *context,
                                                  std::function<void()> callback)
{
    m_queue.addPostFrameCallback(context, std::move(callback));
}

void MkManualFrameScheduler::pumpFrame()
{
    m_inFrame = true;
    m_queue.runFrameCallbacks();
    m_queue.runPostFrameCallbacks();
    m_inFrame = false;
}

// The previous pointer, possibly null, is saved before the new one replaces it. Nested guards must
// end in reverse order, or a stale scheduler is put back.
MkScopedFrameScheduler::MkScopedFrameScheduler(MkFrameScheduler &scheduler)
    : m_previous(installedScheduler)
{
    MkFrameScheduler::install(&scheduler);
}

MkScopedFrameScheduler::~MkScopedFrameScheduler()
{
    MkFrameScheduler::install(m_previous);
}
