/*
 * Pins down the phases of a frame: frame callbacks, layout, paint, then post-frame callbacks. Most
 * tests add work to MkManualFrameScheduler and run it with pumpFrame; others let the Qt event loop
 * run the frame of MkQueuedFrameScheduler. Work is tied to a context object and is dropped with
 * it. What is added during a frame joins that frame if its phase is still to come or, for layouts,
 * still running; otherwise it waits for the next one.
 */
#include "platform/window/mk_frame_scheduler.h"

#include "foundation/mk_time.h"
#include "support/mk_qt_message_capture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

TEST(MkFrameSchedulerTest, ManualFrameRunsFrameCallbacksBeforePostFrameCallbacksInOrder)
{
    MkManualFrameScheduler scheduler;
    QObject context;
    QStringList log;
    // Added out of order on purpose, so the log shows the order of the phases and not that of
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
    // The callback added from inside has to wait for the second pump. Were it to join the running
    // phase, one that adds itself each time would never let the frame end.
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
    // Destroyed before the pump, while both callbacks still wait; running them now would use a
    // context that is gone.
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
            // Installs nest like scopes: the end of this block brings back outer, and the end of
            // the enclosing one brings back the original.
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
    // Adding callbacks and asking twice still leads to a single run of each callback once the
    // event loop turns.
    scheduler.requestFrame();
    scheduler.requestFrame();
    EXPECT_TRUE(log.isEmpty());

    QCoreApplication::processEvents(QEventLoop::AllEvents);

    EXPECT_EQ(log, QStringList({"frame", "post"}));
    EXPECT_FALSE(scheduler.isFrameInProgress());
}


QString phaseName(MkFramePhase phase)
{
    switch (phase) {
    case MkFramePhase::idle:
        return QStringLiteral("idle");
    case MkFramePhase::frameCallbacks:
        return QStringLiteral("frame");
    case MkFramePhase::layout:
        return QStringLiteral("layout");
    case MkFramePhase::paint:
        return QStringLiteral("paint");
    case MkFramePhase::postFrameCallbacks:
        return QStringLiteral("post");
    }
    // Reached for a value outside the enumerators; the empty name then fails the comparison with
    // the expected steps.
    return {};
}

// Records, for each step, the phase and whether a frame is in progress.
void recordFrameSteps(MkFrameScheduler &scheduler, const QObject &context, QStringList &log)
{
    // The returned step runs later, during the frame, so it copies the name, which is a temporary
    // at the calls below. It refers to the scheduler and the log, which therefore have to outlive
    // the frame.
    const auto step = [&scheduler, &log](const QString &name) {
        return [&scheduler, &log, name] {
            log << name + QStringLiteral(" in ") + phaseName(scheduler.phase())
                       + (scheduler.isFrameInProgress() ? QStringLiteral(", in progress")
                                                        : QStringLiteral(", idle"));
        };
    };
    // Registered roughly backwards, with the last phase first, so the expected order can come from
    // the scheduler alone.
    scheduler.addPostFrameCallback(&context, step(QStringLiteral("post-frame callback")));
    scheduler.scheduleLayoutAndPaint(&context, step(QStringLiteral("layout")),
                                     step(QStringLiteral("paint")));
    scheduler.addFrameCallback(&context, step(QStringLiteral("frame callback")));
}

// Shared by the manual and the queued scheduler, so both have to give the same phases.
const QStringList kFrameStepsInOrder = {
    "frame callback in frame, in progress",
    "layout in layout, in progress",
    "paint in paint, in progress",
    "post-frame callback in post, in progress",
};

TEST(MkFrameSchedulerTest, AFrameRunsCallbacksLayoutPaintAndPostFrameCallbacksInThatOrder)
{
    MkManualFrameScheduler scheduler;
    QObject context;
    QStringList log;
    recordFrameSteps(scheduler, context, log);
    // Adding work asks for a frame by itself; requestFrame is not called here.
    EXPECT_TRUE(scheduler.isFrameRequested());

    scheduler.pumpFrame();

    EXPECT_EQ(log, kFrameStepsInOrder);
    EXPECT_EQ(scheduler.phase(), MkFramePhase::idle);
    EXPECT_FALSE(scheduler.isFrameRequested());
}

// A frame's time is told per phase, so a long frame shows which of its phases was long.
TEST(MkFrameSchedulerTest, AFrameTellsTheTimeOfEachPhase)
{
    MkManualFrameScheduler scheduler;
    QObject context;
    constexpr qint64 kMillisecond = 1'000'000;
    scheduler.addFrameCallback(&context, [] {});
    // The sleeps differ (3, 6 and 9 ms), so a time stored under the wrong phase is likely to miss
    // its lower bound.
    scheduler.scheduleLayoutAndPaint(
        &context, [] { QThread::msleep(3); }, [] { QThread::msleep(6); });
    scheduler.addPostFrameCallback(&context, [] { QThread::msleep(9); });

    // Measured around the whole pump, so it is an upper limit for the sum of the phases. Times
    // that ran on from the frame's start would be about 3, 9 and 18 ms, a sum of 30 ms against a
    // frame of about 18 ms.
    QElapsedTimer frame;
    frame.start();
    scheduler.pumpFrame();
    const qint64 whole = frame.nsecsElapsed();

    const MkFramePhaseTimes &times = scheduler.lastFrameTimes();
    EXPECT_GE(times.frameCallbacks, 0);
    EXPECT_GE(times.layout, 3 * kMillisecond);
    EXPECT_GE(times.paint, 6 * kMillisecond);
    EXPECT_GE(times.postFrameCallbacks, 9 * kMillisecond);
    // Each phase is told alone, not with the ones before it.
    EXPECT_LE(times.frameCallbacks + times.layout + times.paint + times.postFrameCallbacks, whole);
}

TEST(MkFrameSchedulerTest, DefaultSchedulerRunsTheSamePhases)
{
    MkQueuedFrameScheduler scheduler;
    QObject context;
    QStringList log;
    recordFrameSteps(scheduler, context, log);

    // No frame was requested by hand; the added work alone has to have queued one on the event
    // loop.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    EXPECT_EQ(log, kFrameStepsInOrder);
}

TEST(MkFrameSchedulerTest, AViewLaysOutOncePerFrameAndAViewDirtiedByALayoutStillLaysOutInIt)
{
    MkManualFrameScheduler scheduler;
    QObject first;
    QObject second;
    QStringList log;
    // Must not appear in the log: the next request for the same context replaces it, its paint
    // included.
    scheduler.scheduleLayoutAndPaint(&first, [&] { log << "first layout (old)"; }, [] {});
    // The latest request of a view replaces its waiting one.
    scheduler.scheduleLayoutAndPaint(
        &first,
        [&] {
            log << "first layout";
            // Added during the layout phase for another view. It still joins this phase, so the
            // second view is painted in the same frame and not one frame late with an old layout.
            scheduler.scheduleLayoutAndPaint(&second, [&] { log << "second layout"; },
                                             [&] { log << "second paint"; });
        },
        [&] { log << "first paint"; });

    scheduler.pumpFrame();

    // All layouts come before the first paint, even the one added late.
    EXPECT_EQ(log, QStringList({"first layout", "second layout", "first paint", "second paint"}));
    EXPECT_FALSE(scheduler.hasPendingWork());
}

TEST(MkFrameSchedulerTest, ALayoutRequestedAfterTheLayoutPhaseWaitsForTheNextFrame)
{
    MkManualFrameScheduler scheduler;
    QObject view;
    int layouts = 0;
    const auto layout = [&] { ++layouts; };
    // Both this callback and the paint below ask for a new layout once the layout phase is over.
    // The two requests have the same context, so they merge into one layout in the second frame.
    scheduler.addPostFrameCallback(&view, [&] { scheduler.scheduleLayoutAndPaint(&view, layout, {}); });
    scheduler.scheduleLayoutAndPaint(&view, layout, [&] {
        scheduler.scheduleLayoutAndPaint(&view, layout, {});
    });

    scheduler.pumpFrame();
    EXPECT_EQ(layouts, 1);
    // The late request must also ask for a frame, or the layout would wait until something else
    // did.
    EXPECT_TRUE(scheduler.isFrameRequested());
    scheduler.pumpFrame();
    EXPECT_EQ(layouts, 2);
    // The second layout came with an empty paint and nothing asks again, so the chain ends here.
    EXPECT_FALSE(scheduler.isFrameRequested());
}

TEST(MkFrameSchedulerTest, TwoRequestsGiveOneFrame)
{
    MkManualFrameScheduler scheduler;
    scheduler.requestFrame();
    scheduler.requestFrame();
    EXPECT_TRUE(scheduler.isFrameRequested());
    // Counts the calls, while framesRun below counts the frames: two requests, one frame.
    EXPECT_EQ(scheduler.frameRequests(), 2);

    scheduler.pumpFrame();

    EXPECT_FALSE(scheduler.isFrameRequested());
    EXPECT_EQ(scheduler.framesRun(), 1);
}

TEST(MkFrameSchedulerTest, AViewOfADestroyedContextIsNeitherLaidOutNorPainted)
{
    MkManualFrameScheduler scheduler;
    auto view = std::make_unique<QObject>();
    bool ran = false;
    scheduler.scheduleLayoutAndPaint(view.get(), [&] { ran = true; }, [&] { ran = true; });
    // The waiting layout and paint are dropped together with the view, just as callbacks are with
    // their context.
    view.reset();

    scheduler.pumpFrame();

    EXPECT_FALSE(ran);
}

TEST(MkFrameSchedulerTest, AThrowingCallbackIsLoggedAndTheFrameGoesOn)
{
    MkManualFrameScheduler scheduler;
    QObject context;
    QStringList log;
    // In place before the pump, so it catches the messages logged while the frame runs.
    MkQtMessageCapture messages;
    scheduler.addFrameCallback(&context, [] { throw std::runtime_error("frame broke"); });
    scheduler.addFrameCallback(&context, [&] { log << "frame"; });
    // The paint throws its own error, which shows that it still runs after the layout of the same
    // view has failed.
    scheduler.scheduleLayoutAndPaint(
        &context, [] { throw std::runtime_error("layout broke"); },
        [] { throw std::runtime_error("paint broke"); });
    scheduler.addPostFrameCallback(&context, [] { throw std::runtime_error("post broke"); });
    scheduler.addPostFrameCallback(&context, [&] { log << "post"; });

    scheduler.pumpFrame();

    EXPECT_EQ(log, QStringList({"frame", "post"}));
    // Exactly one message for each failure: none is swallowed and none is logged twice.
    for (const char *failure : {"frame broke", "layout broke", "paint broke", "post broke"})
        EXPECT_EQ(messages.countContaining(QString::fromLatin1(failure)), 1) << failure;
    // A phase left standing after an exception would make later work look as if a frame were still
    // running.
    EXPECT_EQ(scheduler.phase(), MkFramePhase::idle);
}

TEST(MkFrameSchedulerTest, TheManualSchedulerReadsTheClockItWasGiven)
{
    MkManualClock clock;
    clock.advanceMilliseconds(220);
    MkManualFrameScheduler scheduler(&clock);
    // 220 ms on the manual clock read as 220000 microseconds through the scheduler, so tests can
    // set the time a frame sees.
    EXPECT_EQ(scheduler.clock().monotonicMicroseconds(), 220'000);
    // Compares addresses: without a clock of its own, the scheduler refers to the shared system
    // clock. The temporary scheduler lives until the end of this statement.
    EXPECT_EQ(&MkManualFrameScheduler().clock(), &MkClock::system());
}

} // namespace
