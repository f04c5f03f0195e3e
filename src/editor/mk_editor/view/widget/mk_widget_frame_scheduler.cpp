/*
 * Collects callbacks, layouts and paints in a queue and runs them as frames from a single-shot
 * timer. The timer is started by a request only while no frame runs. Work added inside a frame is
 * picked up at its end, where runFrame() starts the timer again if something is left.
 */
#include "editor/mk_editor/view/widget/mk_widget_frame_scheduler.h"

#include "foundation/mk_time.h"
#include "logging/mk_app_log_catch.h"

#include <algorithm>

MkWidgetFrameScheduler::MkWidgetFrameScheduler(const MkClock *clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this,
            mkCatchingAndLogging(QStringLiteral("frame"), QStringLiteral("A frame failed"),
                                 [this] { runFrame(); }));
}

void MkWidgetFrameScheduler::addFrameCallback(const QObject *context, std::function<void()> callback)
{
    m_queue.addFrameCallback(context, std::move(callback));
    // During a frame no timer is started here; runFrame() checks the queue afterwards.
    if (m_phase == MkFramePhase::idle)
        scheduleTimer();
}

void MkWidgetFrameScheduler::addPostFrameCallback(const QObject *context,
                                                  std::function<void()> callback)
{
    m_queue.addPostFrameCallback(context, std::move(callback));
    if (m_phase == MkFramePhase::idle)
        scheduleTimer();
}

void MkWidgetFrameScheduler::scheduleLayoutAndPaint(const QObject *context,
                                                    std::function<void()> layout,
                                                    std::function<void()> paint)
{
    m_queue.scheduleLayoutAndPaint(context, std::move(layout), std::move(paint));
    if (m_phase == MkFramePhase::idle)
        scheduleTimer();
}

void MkWidgetFrameScheduler::requestFrame()
{
    if (m_phase == MkFramePhase::idle)
        scheduleTimer();
    else
        m_requestedDuringFrame = true;
}

const MkClock &MkWidgetFrameScheduler::clock() const
{
    return m_clock ? *m_clock : MkClock::system();
}

void MkWidgetFrameScheduler::scheduleTimer()
{
    // A running timer covers later requests too; restarting it would push the frame back.
    if (m_timer.isActive())
        return;
    qint64 waitMicroseconds = 0;
    if (m_lastFrameStartMicroseconds) {
        // With the last start at 100000 and the clock at 105500, the wait is 10500 microseconds,
        // which becomes 11 ms; after 16 ms it is 0.
        const qint64 nextStart = *m_lastFrameStartMicroseconds
                                 + std::chrono::microseconds(kFrameInterval).count();
        waitMicroseconds = std::max<qint64>(0, nextStart - clock().monotonicMicroseconds());
    }
    // Rounded up, so a frame never starts early.
    m_timer.start(int((waitMicroseconds + 999) / 1000));
}

void MkWidgetFrameScheduler::runFrame()
{
    m_requestedDuringFrame = false;
    // Taken before the work runs, so a frame's own duration counts towards the interval.
    m_lastFrameStartMicroseconds = clock().monotonicMicroseconds();
    ++m_framesRun;
    m_queue.runFrame(m_phase);
    if (m_requestedDuringFrame || m_queue.hasWork())
        scheduleTimer();
    m_requestedDuringFrame = false;
}
