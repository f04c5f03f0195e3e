#pragma once

#include "pictavia/src/animation/smil/mk_smil_time.h"

#include <QObject>

#include <functional>
#include <optional>

class MkFrameScheduler;

// Runs a value from 0 to 1 over a duration in microseconds, once forward or repeating, on the
// frames of a frame scheduler and the scheduler's monotonic clock. It ticks only while it runs
// and is not muted (a hidden picture mutes it); muting keeps the value where it stands.
// The listener hears every change of the value. Interface thread only.
class SvgAnimationController : public QObject
{
public:
    // The duration is kept between 1 µs and the largest count.
    SvgAnimationController(SmilDuration duration, MkFrameScheduler &frames, QObject *parent = nullptr);

    double value() const { return m_value; }
    // Clamped to 0..1; a running controller goes on from there.
    void setValue(double value);
    SmilDuration duration() const { return m_duration; }
    void setDuration(SmilDuration duration);

    // Runs from `from` (the current value when none) up to 1 and stops there.
    void forward(std::optional<double> from = std::nullopt);
    // Runs from the current value up to 1, then from 0 again, endlessly.
    void repeat();
    void stop();
    bool isAnimating() const { return m_mode != Mode::stopped; }

    void setMuted(bool muted);
    bool isMuted() const { return m_muted; }

    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }
    void removeListener() { m_listener = nullptr; }

private:
    enum class Mode { stopped, forward, repeat };

    void start(Mode mode);
    void scheduleTick();
    void tick(int generation);
    void notify();

    MkFrameScheduler &m_frames;
    SmilDuration m_duration;
    double m_value = 0;
    Mode m_mode = Mode::stopped;
    bool m_muted = false;
    // Where the value stood at the first frame of the run and when that frame came; the
    // frame time is none until the run's first frame.
    double m_runStartValue = 0;
    std::optional<qint64> m_runStartMicroseconds;
    // Raised whenever a run starts, stops or is muted, so a frame asked for earlier does nothing.
    int m_generation = 0;
    bool m_tickScheduled = false;
    std::function<void()> m_listener;
};
