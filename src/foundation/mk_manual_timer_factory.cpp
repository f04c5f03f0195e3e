/*
 * Runs single-shot timers against a manual clock, with no event loop. Timers add themselves to a
 * list shared with the factory; starting one only records a due time and a sequence number.
 * `advance` repeatedly picks the earliest due timer, moves the clock to it and fires it, then
 * moves the clock to the end of the span.
 */
#include "foundation/mk_manual_timer_factory.h"

#include "logging/mk_app_log_catch.h"

#include <algorithm>
#include <optional>

// Owned jointly by the factory and its timers, so a timer that outlives the factory can still
// remove itself from the list.
struct MkManualTimerFactory::State
{
    // Not owning: each timer enters in its constructor and leaves in its destructor.
    std::list<Timer *> timers;
    quint64 nextStartOrder = 0;
};

class MkManualTimerFactory::Timer : public MkSingleShotTimer
{
public:
    Timer(const MkManualClock &clock, std::shared_ptr<State> state, std::function<void()> callback)
        : m_clock(clock), m_state(std::move(state)), m_callback(std::move(callback))
    {
        m_state->timers.push_back(this);
    }

    ~Timer() override { m_state->timers.remove(this); }

    void start(std::chrono::milliseconds delay) override
    {
        // Starting an active timer again replaces its due time and moves it behind others due at
        // the same instant.
        m_dueMicroseconds = m_clock.monotonicMicroseconds()
                            + std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
        m_startOrder = m_state->nextStartOrder++;
    }
    void cancel() override { m_dueMicroseconds.reset(); }
    bool isActive() const override { return m_dueMicroseconds.has_value(); }

    std::optional<qint64> dueMicroseconds() const { return m_dueMicroseconds; }
    quint64 startOrder() const { return m_startOrder; }

    void fire()
    {
        // Cleared before the callback, which may start this timer again; clearing afterwards would
        // undo that.
        m_dueMicroseconds.reset();
        // A copy, so a callback that destroys its own timer does not run from a freed object.
        const std::function<void()> callback = m_callback;
        // The callback may have destroyed this timer, so no member may be used after this call.
        mkCatchAndLog(QStringLiteral("app"), QStringLiteral("Timer callback failed"), callback);
    }

private:
    // Held by reference, so the clock must outlive the timers.
    const MkManualClock &m_clock;
    std::shared_ptr<State> m_state;
    std::function<void()> m_callback;
    std::optional<qint64> m_dueMicroseconds;
    quint64 m_startOrder = 0;
};

MkManualTimerFactory::MkManualTimerFactory(MkManualClock &clock)
    : m_clock(clock), m_state(std::make_shared<State>())
{
}

MkManualTimerFactory::~MkManualTimerFactory() = default;

std::unique_ptr<MkSingleShotTimer>
MkManualTimerFactory::createSingleShotTimer(std::function<void()> callback) const
{
    return std::make_unique<Timer>(m_clock, m_state, std::move(callback));
}

void MkManualTimerFactory::advance(std::chrono::milliseconds duration)
{
    const qint64 end = m_clock.monotonicMicroseconds()
                       + std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    // The list is searched afresh after each firing, because a callback may start, cancel or
    // destroy timers. With timers due at 10 and 20 ms, advancing 15 ms from 0 fires the first at
    // 10 and leaves the clock at 15.
    while (true) {
        Timer *next = nullptr;
        for (Timer *timer : m_state->timers) {
            const std::optional<qint64> due = timer->dueMicroseconds();
            if (!due || *due > end) {
                continue;
            }
            if (!next || *due < *next->dueMicroseconds()
                || (*due == *next->dueMicroseconds() && timer->startOrder() < next->startOrder())) {
                next = timer;
            }
        }
        if (!next) {
            break;
        }
        const qint64 due = *next->dueMicroseconds();
        // A due time may already be past, for instance after the clock was moved directly; the
        // timer then fires without turning the clock back.
        if (due > m_clock.monotonicMicroseconds()) {
            m_clock.advanceMicroseconds(due - m_clock.monotonicMicroseconds());
        }
        next->fire();
    }
    // A callback may itself have moved the clock to `end` or beyond.
    if (end > m_clock.monotonicMicroseconds()) {
        m_clock.advanceMicroseconds(end - m_clock.monotonicMicroseconds());
    }
}

int MkManualTimerFactory::activeTimerCount() const
{
    // A timer whose callback is running is not counted unless it was started again.
    return static_cast<int>(std::count_if(m_state->timers.begin(), m_state->timers.end(),
                                          [](const Timer *timer) { return timer->isActive(); }));
}
