/*
 * Runs the widget frame scheduler on the real event loop and checks the order of work in a frame,
 * the merging of requests, the handling of dead contexts, hidden views and exceptions, and the
 * spacing of frames. The fixture's list writes each layout and paint into a log together with the
 * scheduler's state at that moment. Tests register work, wait with a time limit for its effect,
 * then compare the log or the frame count.
 */
#include "editor/mk_editor/view/widget/mk_widget_frame_scheduler.h"

#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "foundation/mk_time.h"
#include "support/mk_qt_message_capture.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// The real scheduler, installed for the test, with a shown scroll view over a short list.
class WidgetFrameSchedulerTest : public testing::Test
{
protected:
    WidgetFrameSchedulerTest()
    {
        // The hooks are in place before setSlivers hands the list to the view, so the very first
        // layout is logged too.
        list->onLayout = [this] {
            log << QStringLiteral("layout") + (scheduler.isFrameInProgress()
                                                   ? QStringLiteral(", in progress")
                                                   : QStringLiteral(", outside a frame"));
        };
        // Tells a paint made in the scheduler's paint phase from one that the window system asked
        // for at another time.
        list->onPaint = [this] {
            log << (scheduler.phase() == MkFramePhase::paint ? QStringLiteral("paint")
                                                             : QStringLiteral("system paint"));
        };
        // With the bar always there, the viewport keeps its width when the content outgrows it,
        // which could otherwise bring a second layout into the log.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.resize(300, 200);
        view.setSlivers({list});
    }

    // Shows the view and lets its first frames pass.
    void showAndSettle()
    {
        view.show();
        settle();
        log.clear();
    }
    void settle()
    {
        // Expose and update events of the window system come on their own time.
        for (int round = 0; round < 3; ++round) {
            // An idle scheduler alone is not enough: the 30 ms wait lets late events in, and these
            // may schedule a frame that the next round waits for. A failed ASSERT here leaves only
            // settle, not the calling test.
            ASSERT_TRUE(QTest::qWaitFor([this] { return !scheduler.isFrameScheduled(); }, 2000));
            QTest::qWait(30);
        }
    }
    bool waitFor(const std::function<bool()> &condition)
    {
        return QTest::qWaitFor(condition, 2000);
    }

    MkWidgetFrameScheduler scheduler;
    // Declared before view, so the scheduler is installed when the view is built and still there
    // when it is destroyed.
    MkScopedFrameScheduler install{scheduler};
    MkSliverViewport view;
    std::shared_ptr<MkTestListSliver> list = std::make_shared<MkTestListSliver>(50, 60);
    QStringList log;
};

TEST_F(WidgetFrameSchedulerTest, AFrameRunsCallbacksLayoutPaintThenPostFrameCallbacks)
{
    showAndSettle();
    QObject context;
    // The work is registered in another order than it must run, so the log shows the order of the
    // phases and not that of the calls.
    scheduler.addPostFrameCallback(&context, [this] { log << "post-frame callback"; });
    list->markNeedsLayout();
    scheduler.addFrameCallback(&context, [this] { log << "frame callback"; });

    ASSERT_TRUE(waitFor([this] { return log.contains("post-frame callback"); }));

    EXPECT_EQ(log, QStringList({"frame callback", "layout, in progress", "paint",
                                "post-frame callback"}));
    EXPECT_EQ(scheduler.phase(), MkFramePhase::idle);
}

TEST_F(WidgetFrameSchedulerTest, TwoRequestsGiveOneFrame)
{
    showAndSettle();
    const qint64 before = scheduler.framesRun();

    scheduler.requestFrame();
    scheduler.requestFrame();
    EXPECT_TRUE(scheduler.isFrameScheduled());
    ASSERT_TRUE(waitFor([&] { return scheduler.framesRun() > before; }));
    // Longer than three frame intervals of 16 ms, so a second frame would have had time to run and
    // be counted.
    QTest::qWait(50);

    EXPECT_EQ(scheduler.framesRun(), before + 1);
}

TEST_F(WidgetFrameSchedulerTest, APostFrameCallbackAddedDuringPostFrameRunsInTheNextFrame)
{
    QObject context;
    std::vector<qint64> frames;
    scheduler.addPostFrameCallback(&context, [&] {
        frames.push_back(scheduler.framesRun());
        scheduler.addPostFrameCallback(&context, [&] { frames.push_back(scheduler.framesRun()); });
    });

    ASSERT_TRUE(waitFor([&] { return frames.size() == 2; }));

    // Had the inner callback run in the same post-frame pass, both entries would hold the same
    // frame number.
    EXPECT_EQ(frames[1], frames[0] + 1);
}

TEST_F(WidgetFrameSchedulerTest, CallbacksOfADestroyedContextAreSkipped)
{
    auto context = std::make_unique<QObject>();
    QObject survivor;
    bool deadRan = false;
    bool survivorRan = false;
    scheduler.addFrameCallback(context.get(), [&] { deadRan = true; });
    scheduler.addPostFrameCallback(context.get(), [&] { deadRan = true; });
    // Its run proves that a frame has passed; without it, deadRan could be false merely because no
    // frame had come yet.
    scheduler.addPostFrameCallback(&survivor, [&] { survivorRan = true; });
    context.reset();

    ASSERT_TRUE(waitFor([&] { return survivorRan; }));
    EXPECT_FALSE(deadRan);
}

TEST_F(WidgetFrameSchedulerTest, AHiddenViewGetsLayoutAndPostFrameWorkButNoPaint)
{
    QObject context;
    bool postFrame = false;
    scheduler.addPostFrameCallback(&context, [&] { postFrame = true; });

    ASSERT_TRUE(waitFor([&] { return postFrame; }));
    settle();

    EXPECT_EQ(log, QStringList({"layout, in progress"}));
    EXPECT_EQ(list->paints, 0);
    // The list is 50 boxes of 60, so 3000 shows that the layout took effect although the view was
    // never shown.
    EXPECT_EQ(view.scrollExtent(), 3000);
}

TEST_F(WidgetFrameSchedulerTest, AThrowingCallbackIsLoggedAndTheNextOneRuns)
{
    MkQtMessageCapture messages;
    QObject context;
    bool nextRan = false;
    scheduler.addFrameCallback(&context, [] { throw std::runtime_error("callback broke"); });
    scheduler.addFrameCallback(&context, [&] { nextRan = true; });
    list->onLayout = [] { throw std::runtime_error("layout broke"); };
    list->markNeedsLayout();

    ASSERT_TRUE(waitFor([&] { return nextRan; }));
    settle();

    EXPECT_EQ(messages.countContaining("callback broke"), 1);
    // The callback was registered once and throws once, but a failed layout may be tried again, so
    // its count is only a lower bound.
    EXPECT_GE(messages.countContaining("layout broke"), 1);
    EXPECT_EQ(scheduler.phase(), MkFramePhase::idle);

    // Once the fault is gone, the next layout succeeds.
    list->onLayout = nullptr;
    list->markNeedsLayout();
    ASSERT_TRUE(waitFor([&] { return !view.needsLayout(); }));
}

// The manual clock stands still while the real event loop waits, so the delays are exact numbers.
// An empty optional means that no frame is scheduled, which differs from a delay of 0.
TEST(WidgetFrameSchedulerSpacingTest, FramesStartAtLeastSixteenMillisecondsApart)
{
    MkManualClock clock;
    MkWidgetFrameScheduler scheduler(&clock);
    EXPECT_EQ(&scheduler.clock(), &clock);
    EXPECT_FALSE(scheduler.scheduledDelayMilliseconds().has_value());

    scheduler.requestFrame();
    EXPECT_EQ(scheduler.scheduledDelayMilliseconds(), 0); // the first frame comes at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.framesRun() == 1; }, 2000));

    clock.advanceMilliseconds(10);
    scheduler.requestFrame();
    // 10 of the 16 milliseconds have passed since the last frame, which leaves 6.
    EXPECT_EQ(scheduler.scheduledDelayMilliseconds(), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler.framesRun() == 2; }, 2000));

    clock.advanceMilliseconds(40);
    scheduler.requestFrame();
    // 40 milliseconds are more than the interval, so the delay stops at 0 and does not go
    // negative.
    EXPECT_EQ(scheduler.scheduledDelayMilliseconds(), 0);
}

} // namespace
