/*
 * Exercises a completion that fires once and a callback that runs after a widget has painted. Both
 * are tied to an object whose destruction cancels the call. A completion remembers that it has
 * fired, so a listener added afterwards runs inside whenCompleted itself, while the frame callback
 * waits for the event loop.
 */
#include "ui/app/mk_completion.h"
#include "ui/mk_frame_callback.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

TEST(MkCompletion, CompletesOnceAndLateListenersStillHearOfIt)
{
    MkCompletion completion;
    QObject context;
    int early = 0;
    completion.whenCompleted(&context, [&] { ++early; });
    EXPECT_EQ(early, 0);
    completion.complete();
    completion.complete();
    EXPECT_EQ(early, 1);
    int late = 0;
    completion.whenCompleted(&context, [&] { ++late; });
    EXPECT_EQ(late, 1);
}

TEST(MkCompletion, AListenerWhoseContextIsGoneIsNotCalled)
{
    MkCompletion completion;
    int calls = 0;
    {
        // The inner scope destroys the context before complete() runs, so the listener has to go
        // with it.
        QObject context;
        completion.whenCompleted(&context, [&] { ++calls; });
    }
    completion.complete();
    EXPECT_EQ(calls, 0);
}

TEST(MkFrameCallback, RunsOnceAfterAPaintInsideTheWidget)
{
    QWidget window;
    auto *container = new QWidget(&window); // paints nothing itself
    auto *child = new QWidget(container);
    child->setAutoFillBackground(true);
    child->resize(50, 50);
    container->resize(100, 100);
    window.resize(200, 200);
    int calls = 0;
    mkAfterNextFrame(container, [&] { ++calls; });
    EXPECT_EQ(calls, 0); // never synchronously
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
    // Forces another paint after the callback has fired; the count staying at 1 shows that the
    // registration was used up.
    child->repaint();
    QTest::qWait(20);
    EXPECT_EQ(calls, 1);
}

TEST(MkFrameCallback, NothingRunsWhenTheWidgetGoesFirst)
{
    int calls = 0;
    auto *widget = new QWidget;
    mkAfterNextFrame(widget, [&] { ++calls; });
    delete widget;
    QTest::qWait(20);
    EXPECT_EQ(calls, 0);
}
