/*
 * Checks how the window manager turns Qt window events into signals. With closing prevented, a
 * user's close becomes a request, and the window goes away once the program calls close on the
 * manager. Events are processed before signals are counted, so queued deliveries are included.
 */
#include "ui/mk_qt_window_manager.h"

#include "foundation/mk_async.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(MkQtWindowManagerTest, APreventedCloseOnlyAsksAndTheProgramsCloseCloses)
{
    QWidget window;
    window.show();
    MkQtWindowManager manager(window);
    QSignalSpy requests(&manager, &MkWindowManager::closeRequested);

    manager.setPreventClose(true);
    // QWidget::close returns false when the close event was ignored.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count(), 1);

    manager.close();
    EXPECT_FALSE(window.isVisible());
    // Still one request: the program's own close must not ask again, or it could never finish.
    EXPECT_EQ(requests.count(), 1);
}

TEST(MkQtWindowManagerTest, ARequestAnsweredAtOnceStillClosesTheWindow)
{
    QWidget window;
    window.show();
    MkQtWindowManager manager(window);
    manager.setPreventClose(true);
    // Answers from within the signal itself, the case where the close and its request could get in
    // each other's way.
    QObject::connect(&manager, &MkWindowManager::closeRequested, [&manager] { manager.close(); });

    window.close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
}

TEST(MkQtWindowManagerTest, MinimisingAndRestoringAreReportedOnce)
{
    QWidget window;
    window.show();
    MkQtWindowManager manager(window);
    QSignalSpy minimized(&manager, &MkWindowManager::minimized);
    QSignalSpy restored(&manager, &MkWindowManager::restored);

    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    // Setting the same state again must not produce a second report.
    window.setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_EQ(minimized.count(), 1);
    EXPECT_TRUE(mkWaitFor(manager.isMinimized()));

    // Clearing the state is what counts as restoring.
    window.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(restored.count(), 1);
    EXPECT_FALSE(mkWaitFor(manager.isMinimized()));
}

} // namespace
