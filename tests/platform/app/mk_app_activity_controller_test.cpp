/*
 * Checks how one active flag follows from the lifecycle state, the window's focus and whether it
 * is minimised. Each input is pushed in through its own setter, and a signal spy counts how often
 * the controller reports a change. The flag is true only while no input speaks against it, so the
 * tests set and clear reasons in different orders and compare the count after each stage.
 */
#include "platform/app/mk_app_activity_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(MkAppActivityControllerTest, StartsActiveUnlessTheLifecycleIsNotResumed)
{
    // With no lifecycle state known the controller starts as active, just as it does for resumed.
    EXPECT_TRUE(MkAppActivityController(std::nullopt).isActive());
    EXPECT_TRUE(MkAppActivityController(MkAppLifecycleState::resumed).isActive());
    EXPECT_FALSE(MkAppActivityController(MkAppLifecycleState::paused).isActive());
    EXPECT_FALSE(MkAppActivityController(MkAppLifecycleState::inactive).isActive());
}

TEST(MkAppActivityControllerTest, MinimisingAFocusedWindowDeactivatesAndRestoringNotifiesOnce)
{
    MkAppActivityController controller(MkAppLifecycleState::resumed);
    QSignalSpy changes(&controller, &MkAppActivityController::changed);
    controller.setWindowMinimized(true);
    EXPECT_FALSE(controller.isActive());
    EXPECT_EQ(changes.count(), 1);
    controller.setWindowMinimized(false);
    // The repeated restore brings the value already held, so the count stops at 2: one for
    // minimising, one for the first restore.
    controller.setWindowMinimized(false);
    EXPECT_TRUE(controller.isActive());
    EXPECT_EQ(changes.count(), 2);
}

TEST(MkAppActivityControllerTest, NotifiesOnlyWhenTheActiveFlagFlips)
{
    MkAppActivityController controller(MkAppLifecycleState::resumed);
    QSignalSpy changes(&controller, &MkAppActivityController::changed);
    controller.setWindowFocused(true);
    EXPECT_EQ(changes.count(), 0);

    controller.setWindowFocused(false);
    EXPECT_EQ(changes.count(), 1);
    // Already inactive: more reasons to be inactive change nothing.
    controller.setWindowMinimized(true);
    controller.handleLifecycleState(MkAppLifecycleState::hidden);
    EXPECT_EQ(changes.count(), 1);

    // Focus and minimising are cleared here, but the hidden lifecycle state still holds the flag
    // down. Only resumed removes the last reason and sends the second signal.
    controller.setWindowFocused(true);
    controller.setWindowMinimized(false);
    EXPECT_EQ(changes.count(), 1);
    controller.handleLifecycleState(MkAppLifecycleState::resumed);
    EXPECT_TRUE(controller.isActive());
    EXPECT_EQ(changes.count(), 2);
}

TEST(MkAppActivityControllerTest, DisposedControllerNoLongerNotifies)
{
    MkAppActivityController controller(std::nullopt);
    QSignalSpy changes(&controller, &MkAppActivityController::changed);
    controller.dispose();
    // A second dispose must do no harm. Later input sends no signal, yet isActive can still be
    // asked and answers false.
    controller.dispose();
    controller.setWindowFocused(false);
    EXPECT_FALSE(controller.isActive());
    EXPECT_EQ(changes.count(), 0);
}

TEST(MkAppActivityControllerTest, QtApplicationStatesMapToLifecycleStates)
{
    EXPECT_EQ(mkAppLifecycleStateFrom(Qt::ApplicationActive), MkAppLifecycleState::resumed);
    EXPECT_EQ(mkAppLifecycleStateFrom(Qt::ApplicationInactive), MkAppLifecycleState::inactive);
    EXPECT_EQ(mkAppLifecycleStateFrom(Qt::ApplicationHidden), MkAppLifecycleState::hidden);
    EXPECT_EQ(mkAppLifecycleStateFrom(Qt::ApplicationSuspended), MkAppLifecycleState::paused);
}

} // namespace
