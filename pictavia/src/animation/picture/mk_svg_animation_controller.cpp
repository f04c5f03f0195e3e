/*
 * Moves a value between 0 and 1 on frame callbacks. A run is anchored by a start value and a start
 * time; each tick derives the value from the time since that anchor, notifies and asks for one
 * more frame. Clearing the start time makes the next tick the new zero point, so a jump, a new
 * duration or an unmute goes on from the current value. Raising the generation makes callbacks
 * already queued do nothing, which is why the scheduled flag is cleared along with it.
 */
#include "pictavia/src/animation/picture/mk_svg_animation_controller.h"

#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <algorithm>
#include <cmath>
#include <limits>

SvgAnimationController::SvgAnimationController(SmilDuration duration, MkFrameScheduler &frames,
                                               QObject *parent)
    : QObject(parent), m_frames(frames), m_duration(std::max<SmilDuration>(1, duration))
{
}

void SvgAnimationController::setValue(double value)
{
    // NaN is tested first because std::clamp would let it through.
    m_value = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    if (isAnimating()) {
        // The run goes on from the new value at the next frame.
        m_runStartValue = m_value;
        m_runStartMicroseconds.reset();
    }
    notify();
}

void SvgAnimationController::setDuration(SmilDuration duration)
{
    m_duration = std::max<SmilDuration>(1, duration);
    if (isAnimating()) {
        m_runStartValue = m_value;
        m_runStartMicroseconds.reset();
    }
}

void SvgAnimationController::forward(std::optional<double> from)
{
    if (from) {
        m_value = std::isnan(*from) ? 0.0 : std::clamp(*from, 0.0, 1.0);
        notify();
    }
    start(Mode::forward);
}

void SvgAnimationController::repeat()
{
    start(Mode::repeat);
}

void SvgAnimationController::stop()
{
    m_mode = Mode::stopped;
    ++m_generation;
    m_tickScheduled = false;
}

void SvgAnimationController::setMuted(bool muted)
{
    if (m_muted == muted) {
        return;
    }
    m_muted = muted;
    ++m_generation;
    m_tickScheduled = false;
    if (isAnimating()) {
        // The time spent hidden does not count: the run resumes from where it stood.
        m_runStartValue = m_value;
        m_runStartMicroseconds.reset();
        scheduleTick();
    }
}

void SvgAnimationController::start(Mode mode)
{
    m_mode = mode;
    ++m_generation;
    m_tickScheduled = false;
    m_runStartValue = m_value;
    m_runStartMicroseconds.reset();
    scheduleTick();
}

void SvgAnimationController::scheduleTick()
{
    if (m_muted || !isAnimating() || m_tickScheduled) {
        return;
    }
    m_tickScheduled = true;
    const int generation = m_generation;
    m_frames.addFrameCallback(this, [this, generation] { tick(generation); });
    m_frames.requestFrame();
}

void SvgAnimationController::tick(int generation)
{
    if (generation != m_generation) {
        return;
    }
    m_tickScheduled = false;
    const qint64 now = m_frames.clock().monotonicMicroseconds();
    if (!m_runStartMicroseconds) {
        m_runStartMicroseconds = now;
    }
    // From a start value of 0.25 with a duration of 2000000, a tick 1000000 µs after the first
    // adds 0.5 and gives 0.75.
    const double elapsed = double(std::max<qint64>(0, now - *m_runStartMicroseconds)) / double(m_duration);
    double value = m_runStartValue + elapsed;
    if (m_mode == Mode::forward) {
        if (value >= 1) {
            value = 1;
            // The mode changes before notify(), so the listener sees a stopped controller and may
            // start a new run from inside the callback.
            m_mode = Mode::stopped;
            ++m_generation;
        }
    } else if (value >= 1) {
        // A late frame may skip whole rounds: 2.3 goes on as 0.3.
        value = std::fmod(value, 1.0);
    }
    m_value = value;
    notify();
    scheduleTick();
}

void SvgAnimationController::notify()
{
    if (m_listener) {
        // The listener may drop this controller's listener; it runs from a copy.
        const std::function<void()> listener = m_listener;
        listener();
    }
}
