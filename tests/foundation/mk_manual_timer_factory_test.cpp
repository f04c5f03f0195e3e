/*
 * Runs single-shot timers on a clock that moves when a test calls advance(), then checks the
 * system factory against the real Qt event loop. In the manual tests advance() steps the clock to
 * each due time, runs the callback there on the calling thread and finally leaves the clock at the
 * end of the interval, so exact times can be compared without sleeping. A timer belongs to the
 * pointer that createSingleShotTimer returns, and destroying it cancels a pending run.
 */
#include "foundation/mk_manual_timer_factory.h"

#include <gtest/gtest.h>

#include <QList>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

class MkManualTimerFactoryTest : public testing::Test
{
protected:
    // Declared before m_timers, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    MkManualClock m_clock;
    MkManualTimerFactory m_timers {m_clock};
};

TEST_F(MkManualTimerFactoryTest, FiresOnceWhenItsDelayHasPassed)
{
    int fired = 0;
    qint64 firedAt = -1;
    const auto timer = m_timers.createSingleShotTimer([&] {
        ++fired;
        firedAt = m_clock.monotonicMicroseconds();
    });
    timer->start(150ms);
    EXPECT_TRUE(timer->isActive());

    // Stops 1 ms short of the due time. The next step of 10 ms fires at 150 ms and still ends at
    // 159 ms.
    m_timers.advance(149ms);
    EXPECT_EQ(fired, 0);
    m_timers.advance(10ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedAt, 150'000); // the clock stands at the due time while the callback runs
    EXPECT_EQ(m_clock.monotonicMicroseconds(), 159'000);
    EXPECT_FALSE(timer->isActive());

    m_timers.advance(1000ms);
    EXPECT_EQ(fired, 1);
}

TEST_F(MkManualTimerFactoryTest, StartingAgainRestartsFromNowAndCancelStopsIt)
{
    int fired = 0;
    const auto timer = m_timers.createSingleShotTimer([&] { ++fired; });
    timer->start(100ms);
    m_timers.advance(80ms);
    timer->start(100ms);
    m_timers.advance(80ms);
    // The clock is at 160 ms, past the first due time of 100 ms. The second start, made at 80 ms,
    // moved it to 180 ms.
    EXPECT_EQ(fired, 0);
    m_timers.advance(20ms);
    EXPECT_EQ(fired, 1);

    timer->start(100ms);
    timer->cancel();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(m_timers.activeTimerCount(), 0);
    m_timers.advance(500ms);
    EXPECT_EQ(fired, 1);
}

TEST_F(MkManualTimerFactoryTest, DueTimersFireInOrderOfDueTimeThenOfStart)
{
    // The timers are created in the order c, a, b but started c, b, a, which shows that a tie is
    // settled by the start and not by the creation.
    QList<char> order;
    const auto late = m_timers.createSingleShotTimer([&] { order.append('c'); });
    const auto first = m_timers.createSingleShotTimer([&] { order.append('a'); });
    const auto second = m_timers.createSingleShotTimer([&] { order.append('b'); });
    late->start(30ms);
    second->start(10ms);
    first->start(10ms); // started after `second`, due at the same instant
    m_timers.advance(100ms);
    EXPECT_EQ(order, (QList<char> {'b', 'a', 'c'}));
}

TEST_F(MkManualTimerFactoryTest, TimerStartedByACallbackFiresWithinTheSameAdvance)
{
    int chained = 0;
    std::unique_ptr<MkSingleShotTimer> next;
    next = m_timers.createSingleShotTimer([&] { ++chained; });
    const auto timer = m_timers.createSingleShotTimer([&] { next->start(50ms); });
    timer->start(50ms);
    // The first callback runs at 50 ms and makes `next` due at 100 ms. Had its delay been counted
    // from the end of this advance, it would be due at 149 ms and the last check would fail.
    m_timers.advance(99ms);
    EXPECT_EQ(chained, 0);
    m_timers.advance(1ms);
    EXPECT_EQ(chained, 1);
}

TEST_F(MkManualTimerFactoryTest, DestroyedTimerNeverFiresAndCallbackMayDestroyItsTimer)
{
    int fired = 0;
    auto destroyed = m_timers.createSingleShotTimer([&] { ++fired; });
    destroyed->start(10ms);
    destroyed.reset();
    m_timers.advance(20ms);
    EXPECT_EQ(fired, 0);

    std::unique_ptr<MkSingleShotTimer> self;
    // The callback destroys the timer that is running it, so it touches no capture after the
    // reset: the closure may be gone with the timer.
    self = m_timers.createSingleShotTimer([&] {
        ++fired;
        self.reset();
    });
    self->start(10ms);
    m_timers.advance(20ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(self, nullptr);
}

TEST_F(MkManualTimerFactoryTest, ThrowingCallbackIsContainedAndLaterTimersStillFire)
{
    int fired = 0;
    const auto throwing = m_timers.createSingleShotTimer([] { throw std::runtime_error("boom"); });
    const auto after = m_timers.createSingleShotTimer([&] { ++fired; });
    throwing->start(10ms);
    after->start(20ms);
    // The exception at 10 ms must neither leave advance() nor keep the timer due at 20 ms from
    // running.
    EXPECT_NO_THROW(m_timers.advance(30ms));
    EXPECT_EQ(fired, 1);
}

} // namespace

namespace {

TEST(MkSystemTimerFactoryTest, FiresFromTheEventLoopAndNeverAfterCancel)
{
    int fired = 0;
    int cancelledFired = 0;
    const auto timer = MkTimerFactory::system().createSingleShotTimer([&] { ++fired; });
    const auto cancelled = MkTimerFactory::system().createSingleShotTimer([&] { ++cancelledFired; });
    timer->start(std::chrono::milliseconds(1));
    cancelled->start(std::chrono::milliseconds(1));
    cancelled->cancel();
    EXPECT_EQ(fired, 0); // never from inside start()
    EXPECT_TRUE(timer->isActive());
    // Spins the event loop until the callback has run, for 5 seconds at most.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));
    EXPECT_FALSE(timer->isActive());
    // The cancelled timer was due after 1 ms, so 20 ms more of event loop would show a late
    // callback.
    QTest::qWait(20);
    EXPECT_EQ(cancelledFired, 0);
    EXPECT_EQ(fired, 1);
}

} // namespace
