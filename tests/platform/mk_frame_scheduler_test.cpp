/*
 * Pins down the order in which a frame runs its callbacks and when a callback added during a frame
 * gets its turn. Most tests drive MkManualFrameScheduler, where callbacks wait until pumpFrame.
 * The last one lets the Qt event loop run the frame of MkQueuedFrameScheduler. Callbacks are tied
 * to a context object and are dropped with it.
 */
#include "platform/mk_frame_scheduler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(MkFrameSchedulerTest, ManualFrameRunsFrameCallbacksBeforePostFrameCallbacksInOrder)
{
    MkManualFrameScheduler scheduler;
    QObject context;
    QStringList log;
    // The two kinds are added alternately, so the expected log can't come from plain order of
    // adding.
    scheduler.addPostFrameCallback(&context, [&] { log << "post 1"; });
    scheduler.addFrameCallback(&context, [&] { log << "frame 1"; });
    scheduler.addPostFrameCallback(&context, [&] { log << "post 2"; });
    scheduler.addFrameCallback(&context, [&] {
        log << "frame 2";
        // Added while the frame is built: still runs after this frame's layout.
        scheduler.addPostFrameCallback(&context, [&] { log << "post 3"; });
        EXPECT_TRUE(scheduler.isFrameInProgress());
    });
    EXPECT_TRUE(log.isEmpty());

    scheduler.pumpFrame();

    EXPECT_EQ(log, QStringList({"frame 1", "frame 2", "post 1", "post 2", "post 3"}));
    EXPECT_FALSE(scheduler.isFrameInProgress());
    EXPECT_FALSE(scheduler.hasPendingCallbacks());
}

TEST(MkFrameSchedulerTest, CallbacksAddedByAPostFrameCallbackWaitForTheNextFrame)
{
    MkManualFrameScheduler scheduler;
    QObject context;
    int runs = 0;
    // The outer callback adds one more while the post-frame callbacks run. If that one joined the
    // same frame, a callback that adds itself again would keep the frame from ending.
    scheduler.addPostFrameCallback(&context, [&] {
        ++runs;
        scheduler.addPostFrameCallback(&context, [&] { ++runs; });
    });

    scheduler.pumpFrame();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(scheduler.hasPendingCallbacks());
    scheduler.pumpFrame();
    EXPECT_EQ(runs, 2);
}

TEST(MkFrameSchedulerTest, CallbacksOfADestroyedContextNeverRun)
{
    MkManualFrameScheduler scheduler;
    auto context = std::make_unique<QObject>();
    bool ran = false;
    scheduler.addFrameCallback(context.get(), [&] { ran = true; });
    scheduler.addPostFrameCallback(context.get(), [&] { ran = true; });
    // The context dies between adding and pumping; the callbacks capture locals by reference, as
    // real ones capture members of their context.
    context.reset();

    scheduler.pumpFrame();

    EXPECT_FALSE(ran);
}

TEST(MkFrameSchedulerTest, ScopedInstallRestoresThePreviousScheduler)
{
    MkFrameScheduler &original = MkFrameScheduler::instance();
    MkManualFrameScheduler outer;
    {
        MkScopedFrameScheduler installOuter(outer);
        EXPECT_EQ(&MkFrameScheduler::instance(), &outer);
        MkManualFrameScheduler inner;
        {
            // Nested installs have to unwind in reverse order: leaving this block brings back
            // outer, not the original scheduler.
            MkScopedFrameScheduler installInner(inner);
            EXPECT_EQ(&MkFrameScheduler::instance(), &inner);
        }
        EXPECT_EQ(&MkFrameScheduler::instance(), &outer);
    }
    EXPECT_EQ(&MkFrameScheduler::instance(), &original);
}

TEST(MkFrameSchedulerTest, DefaultSchedulerRunsOneQueuedFrameForManyRequests)
{
    MkQueuedFrameScheduler scheduler;
    QObject context;
    QStringList log;
    scheduler.addPostFrameCallback(&context, [&] { log << "post"; });
    scheduler.addFrameCallback(&context, [&] { log << "frame"; });
    scheduler.requestFrame();
    scheduler.requestFrame();
    EXPECT_TRUE(log.isEmpty());

    // The frame is queued on the event loop, so nothing runs before this call, and both requests
    // end in one pass over the callbacks.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    EXPECT_EQ(log, QStringList({"frame", "post"}));
    EXPECT_FALSE(scheduler.isFrameInProgress());
}

} // namespace
