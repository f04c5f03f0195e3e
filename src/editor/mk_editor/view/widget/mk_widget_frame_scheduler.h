#pragma once

#include "platform/window/mk_frame_scheduler.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class MkClock;

// The application's frame scheduler, installed for the whole process: one queued timer serves
// every request, and frames start at least kFrameInterval apart. A frame runs the frame
// callbacks, lays out the views that asked for it (which may correct their scroll offsets and
// lay out again), paints them synchronously, then runs the post-frame callbacks; work added
// during its paint or post-frame phase waits for the next frame.
class MkWidgetFrameScheduler : public QObject, public MkFrameScheduler
{
public:
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    // The clock is not owned and must outlive the scheduler.
    explicit MkWidgetFrameScheduler(const MkClock *clock = nullptr, QObject *parent = nullptr);

    void addFrameCallback(const QObject *context, std::function<void()> callback) override;
    void addPostFrameCallback(const QObject *context, std::function<void()> callback) override;
    void scheduleLayoutAndPaint(const QObject *context, std::function<void()> layout,
                                std::function<void()> paint) override;
    void requestFrame() override;
    bool isFrameInProgress() const override { return m_phase != MkFramePhase::idle; }
    MkFramePhase phase() const override { return m_phase; }
    const MkClock &clock() const override;

    bool isFrameScheduled() const { return m_timer.isActive(); }
    // The wait before the scheduled frame, as the timer was set; none when none is scheduled.
    std::optional<int> scheduledDelayMilliseconds() const
    {
        return m_timer.isActive() ? std::optional<int>(m_timer.interval()) : std::nullopt;
    }
    qint64 framesRun() const { return m_framesRun; }

private:
    void scheduleTimer();
    void runFrame();

    const MkClock *m_clock;
    QTimer m_timer;
    MkFrameCallbackQueue m_queue;
    MkFramePhase m_phase = MkFramePhase::idle;
    bool m_requestedDuringFrame = false;
    std::optional<qint64> m_lastFrameStartMicroseconds;
    qint64 m_framesRun = 0;
};
