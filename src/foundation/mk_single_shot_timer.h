#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A timer that runs its callback once, some time after it was started: the debounces and delays
// of the program. Logic that waits takes an MkTimerFactory, so tests drive time by hand with an
// MkManualTimerFactory instead of sleeping.
class MkSingleShotTimer
{
public:
    virtual ~MkSingleShotTimer() = default;

    // Starts the timer, or starts it again from now when it is running.
    virtual void start(std::chrono::milliseconds delay) = 0;
    // The callback will not run until the next start; nothing happens when the timer is idle.
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Makes single-shot timers. The callback runs on the thread that made the timer and never after
// the timer is destroyed; an exception it raises is logged, never passed to the event loop.
class MkTimerFactory
{
public:
    virtual ~MkTimerFactory() = default;

    virtual std::unique_ptr<MkSingleShotTimer>
    createSingleShotTimer(std::function<void()> callback) const = 0;

    // Timers of the event loop (QTimer).
    static const MkTimerFactory &system();
};
