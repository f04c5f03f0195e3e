/*
 * Exercises the scroll position: jumps held to the extents, corrections that move at once but are
 * announced later, and animations driven by frames. Time stands still until a test advances the
 * manual clock, and an animation moves only when the test then pumps a frame. Tasks returned by
 * animateTo() are checked after settleEvents(), which gives the event loop a chance to complete
 * them. The fixture notes the pixels at each change signal, so tests can check both how often and
 * in what order moves are heard.
 */
#include "editor/mk_editor/view/render/mk_scroll_position.h"

#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A position with an 800 px viewport over 10,000 px of content (maximum 9,200), a fake clock
// and a manual frame scheduler.
class ScrollPositionTest : public testing::Test
{
protected:
    ScrollPositionTest()
    {
        position.applyViewportDimension(800);
        position.applyContentDimensions(10'000);
        // Connected after the extents are set, so the setup isn't counted.
        QObject::connect(&position, &MkScrollPosition::changed, [this] {
            ++changes;
            heard.push_back(position.pixels());
        });
    }

    void settleEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    // Installed before the position is built and removed after it is destroyed, because members
    // are destroyed in reverse order.
    MkScopedFrameScheduler install{scheduler};
    MkScrollPosition position;
    int changes = 0;
    std::vector<qreal> heard;
};

TEST_F(ScrollPositionTest, ExtentsFollowTheContentAndTheViewport)
{
    EXPECT_TRUE(position.hasDimensions());
    EXPECT_EQ(position.minScrollExtent(), 0);
    EXPECT_EQ(position.maxScrollExtent(), 9'200);
    position.applyContentDimensions(500);
    // 500 - 800 would be negative, so the maximum is held at 0.
    EXPECT_EQ(position.maxScrollExtent(), 0); // shorter than the viewport

    // The starting offset is kept as given, although the maximum is still 0 without dimensions.
    MkScrollPosition fresh(40);
    EXPECT_FALSE(fresh.hasDimensions());
    EXPECT_EQ(fresh.pixels(), 40);
    EXPECT_EQ(fresh.maxScrollExtent(), 0);
}

TEST_F(ScrollPositionTest, JumpToClampsToTheExtents)
{
    struct Case
    {
        qreal target;
        qreal landing;
    };
    // From 0, the jump to -50 stays at 0 and the one to 20,000 stays at 9,200, so five jumps are
    // heard three times.
    for (const Case &jump : {Case{-50, 0}, Case{1234.5, 1234.5}, Case{9'200, 9'200},
                             Case{20'000, 9'200}, Case{0, 0}}) {
        position.jumpTo(jump.target);
        EXPECT_EQ(position.pixels(), jump.landing) << jump.target;
    }
    // Jumps that land where the position already is are not heard.
    EXPECT_EQ(heard, std::vector<qreal>({1234.5, 9'200, 0}));
}

TEST_F(ScrollPositionTest, AJumpBeforeTheContentIsKnownIsOnlyHeldAboveZero)
{
    MkScrollPosition early;
    early.jumpTo(-5);
    EXPECT_EQ(early.pixels(), 0);
    early.jumpTo(50'000);
    EXPECT_EQ(early.pixels(), 50'000);
    early.applyViewportDimension(800);
    EXPECT_FALSE(early.applyContentDimensions(10'000)); // clamped: lay out again
    EXPECT_EQ(early.pixels(), 9'200);
    // The clamp moved the position without a signal, so the change still waits to be announced.
    EXPECT_TRUE(early.hasPendingChange());
}

TEST_F(ScrollPositionTest, TwoCorrectionsInOneFrameAreHeardOnceAfterIt)
{
    position.jumpTo(1000);
    changes = 0;
    position.correctBy(40);
    // 1000 + 40 - 15.5 = 1024.5, and both corrections share one waiting change.
    position.correctBy(-15.5);
    EXPECT_EQ(position.pixels(), 1024.5);
    EXPECT_EQ(changes, 0);

    scheduler.pumpFrame();

    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(position.hasPendingChange());
    scheduler.pumpFrame();
    EXPECT_EQ(changes, 1);
}

TEST_F(ScrollPositionTest, ACorrectionIsNotClampedAndIsHeardBeforeTheNextMove)
{
    position.jumpTo(10);
    changes = 0;
    heard.clear();
    position.correctBy(-30);
    EXPECT_EQ(position.pixels(), -20);

    // A wheel step before the frame: the correction's change comes first, so the move is
    // never taken for the correction's own.
    position.jumpTo(100);

    EXPECT_EQ(heard, std::vector<qreal>({-20, 100}));
    // The jump has already delivered the waiting change, so this frame adds no third one.
    scheduler.pumpFrame();
    EXPECT_EQ(changes, 2);
}

TEST_F(ScrollPositionTest, AnEaseOutAnimationReachesItsTargetAtItsEndAndCompletes)
{
    position.jumpTo(1000);
    QCoro::Task<void> animation = position.animateTo(3000, 220ms, QEasingCurve(QEasingCurve::OutCubic));
    EXPECT_TRUE(position.isAnimating());
    EXPECT_EQ(position.pixels(), 1000);

    clock.advanceMilliseconds(110);
    scheduler.pumpFrame();
    // OutCubic at half time gives 1 - 0.5³ = 0.875, which is about 1000 + 0.875 * 2000 = 2750.
    const qreal halfway = position.pixels();
    // Ease-out covers more than half the way in half the time.
    EXPECT_GT(halfway, 2000);
    EXPECT_LT(halfway, 3000);
    // Without this the task could look unfinished merely because its events had not run yet.
    settleEvents();
    EXPECT_FALSE(animation.isReady());

    clock.advanceMilliseconds(110);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 3000);
    EXPECT_FALSE(position.isAnimating());
    settleEvents();
    EXPECT_TRUE(animation.isReady());
    // A finished animation must stop asking for frames.
    EXPECT_FALSE(scheduler.hasPendingCallbacks());
}

TEST_F(ScrollPositionTest, AJumpEndsARunningAnimation)
{
    QCoro::Task<void> animation = position.animateTo(3000, 220ms);
    clock.advanceMilliseconds(50);
    scheduler.pumpFrame();
    ASSERT_GT(position.pixels(), 0);

    position.jumpTo(500);
    settleEvents();

    EXPECT_TRUE(animation.isReady());
    EXPECT_FALSE(position.isAnimating());
    // 250 ms have now passed, so an animation still running would have moved the position to 3000.
    clock.advanceMilliseconds(200);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 500);
}

TEST_F(ScrollPositionTest, ANewAnimationTakesOverAndAnEmptyOneJumps)
{
    QCoro::Task<void> first = position.animateTo(3000, 220ms);
    QCoro::Task<void> second = position.animateTo(100, 220ms);
    settleEvents();
    // The task of a replaced animation completes although its target was not reached, so whoever
    // awaits it isn't left hanging.
    EXPECT_TRUE(first.isReady());
    EXPECT_FALSE(second.isReady());

    // A zero duration moves within the call itself and also ends the animation that was running.
    QCoro::Task<void> immediate = position.animateTo(700, 0ms);
    EXPECT_EQ(position.pixels(), 700);
    settleEvents();
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(immediate.isReady());
}

TEST_F(ScrollPositionTest, AnAnimationFollowsACorrectionAndStopsAtAnEdge)
{
    QCoro::Task<void> animation = position.animateTo(2000, 100ms, QEasingCurve(QEasingCurve::Linear));
    clock.advanceMilliseconds(50);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 1000);
    // Half of the way to 2000 is 1000. The correction shifts the rest of the path too, so the end
    // is 2000 + 40.
    position.correctBy(40); // content above grew: the target moved with it
    clock.advanceMilliseconds(50);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 2040);

    QCoro::Task<void> past = position.animateTo(50'000, 100ms, QEasingCurve(QEasingCurve::Linear));
    // At 99 of 100 ms the path from 2040 to 50,000 is near 49,520, far past the maximum. The
    // animation ends at the edge without waiting for its last millisecond.
    clock.advanceMilliseconds(99);
    scheduler.pumpFrame();
    EXPECT_EQ(position.pixels(), 9'200);
    EXPECT_FALSE(position.isAnimating());
    settleEvents();
    EXPECT_TRUE(past.isReady());
}

TEST_F(ScrollPositionTest, DisposeEndsTheAnimationAndEveryLaterMove)
{
    QCoro::Task<void> animation = position.animateTo(3000, 220ms);
    position.dispose();
    // A second call must do no harm.
    position.dispose();
    settleEvents();
    EXPECT_TRUE(animation.isReady());
    changes = 0;

    position.jumpTo(400);
    position.correctBy(10);
    scheduler.pumpFrame();

    EXPECT_TRUE(position.isDisposed());
    EXPECT_EQ(position.pixels(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(ScrollPositionTest, AnAnimationOutlivingItsPositionCompletes)
{
    auto shortLived = std::make_unique<MkScrollPosition>();
    shortLived->applyViewportDimension(800);
    shortLived->applyContentDimensions(10'000);
    QCoro::Task<void> animation = shortLived->animateTo(3000, 220ms);
    shortLived.reset();
    clock.advanceMilliseconds(220);
    // A frame after the position is gone shows that no callback still reaches it.
    scheduler.pumpFrame();
    settleEvents();
    EXPECT_TRUE(animation.isReady());
}

} // namespace
