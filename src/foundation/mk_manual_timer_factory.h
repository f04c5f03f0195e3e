#pragma once

#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"

#include <QtGlobal>

#include <list>
#include <memory>

// Timers for tests that fire only when the test moves its manual clock forward through this
// factory. Timers due at the same instant fire in the order they were started.
class MkManualTimerFactory : public MkTimerFactory
{
public:
    explicit MkManualTimerFactory(MkManualClock &clock);
    ~MkManualTimerFactory() override;
    MkManualTimerFactory(const MkManualTimerFactory &) = delete;
    MkManualTimerFactory &operator=(const MkManualTimerFactory &) = delete;

    std::unique_ptr<MkSingleShotTimer>
    createSingleShotTimer(std::function<void()> callback) const override;

    // Moves the clock forward by `duration`, stopping at each due timer to run it with the clock
    // at its due time. A timer started by a callback fires in the same call when it falls due
    // within the duration.
    void advance(std::chrono::milliseconds duration);
    // Timers that are started and not yet fired or cancelled.
    int activeTimerCount() const;

    MkManualClock &clock() const { return m_clock; }

private:
    class Timer;
    struct State;

    MkManualClock &m_clock;
    std::shared_ptr<State> m_state;
};
