/*
 * Checks how the dial shares pointers with other views through a coordinator. A press on the dial
 * claims the pointer's id and commits it to the dial; lifting, hiding or destroying must give both
 * back. The tests play the document view as a rival owner, whose tryCommit() succeeds only when
 * the dial no longer holds that id. The mouse has one fixed id, while touch points bring their
 * own.
 */
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"

#include "workspace/widgets/mk_workspace_widget_test_fixture.h"
#include "workspace/widgets/mobile/mk_mobile_dial_test_host.h"

#include <QPointingDevice>

namespace {

class MobileActionDialPointerTest : public MkWorkspaceWidgetTest
{
protected:
    // The window belongs to the base class, so it exists before host is built on it. The stretch
    // goes in first and pushes the dial to the bottom edge, and build() comes last so that it sees
    // isEditing.
    MobileActionDialPointerTest() : host(&window)
    {
        window.resize(480, 800);
        layout->addStretch();
        layout->addWidget(host.dial);
        host.inputs.isEditing = true;
        host.build();
    }

    static QPointingDevice *touchScreen()
    {
        // One touch device is made on first use and shared by the tests in this process. A finger
        // left down would carry over, so tests lift each one they press.
        static QPointingDevice *device = QTest::createTouchDevice();
        return device;
    }

    // Touch points are sent in window coordinates, unlike the mouse helpers, whose points are
    // relative to the widget.
    QPoint centreOf(QWidget *widget) const
    {
        return widget->mapTo(&window, widget->rect().center());
    }

    MobileDialTestHost host;
    const int documentView = 0; // another owner: its address is all that counts
};

TEST_F(MobileActionDialPointerTest, AMousePressClaimsAndCommitsThePointerUntilItIsReleased)
{
    showWindow();
    MobileDialTestHost::sendMouse(host.dialButton(), QEvent::MouseButtonPress, QPointF(20, 20),
                                  Qt::LeftButton);
    EXPECT_TRUE(host.coordinator.isPointerClaimed(MobileActionDial::kMousePointerId));
    EXPECT_EQ(host.dial->claimedPointers(), QSet<int>{MobileActionDial::kMousePointerId});
    // The dial holds it: the document view cannot take the pointer over.
    EXPECT_FALSE(host.coordinator.tryCommit(MobileActionDial::kMousePointerId, &documentView,
                                            MkMobilePointerDomain::document,
                                            MkMobilePointerIntent::documentTap));
    // The owner that already holds the pointer may commit again, so success here shows that the
    // holder is the dial and not just somebody.
    EXPECT_TRUE(host.coordinator.tryCommit(MobileActionDial::kMousePointerId, host.dial,
                                           MkMobilePointerDomain::local,
                                           MkMobilePointerIntent::workspaceControl));

    MobileDialTestHost::sendMouse(host.dialButton(), QEvent::MouseButtonRelease, QPointF(20, 20),
                                  Qt::NoButton);
    EXPECT_FALSE(host.coordinator.isPointerClaimed(MobileActionDial::kMousePointerId));
    EXPECT_TRUE(host.dial->claimedPointers().isEmpty());
    // The mouse's next press elsewhere is free for the document view again.
    EXPECT_TRUE(host.coordinator.tryCommit(MobileActionDial::kMousePointerId, &documentView,
                                           MkMobilePointerDomain::document,
                                           MkMobilePointerIntent::documentTap));
}

TEST_F(MobileActionDialPointerTest, ARefusedCommitReleasesTheClaimAtOnce)
{
    showWindow();
    // The document view commits first, so the dial's press below finds the pointer taken. The dial
    // must then drop its claim during the press and not wait for the release.
    ASSERT_TRUE(host.coordinator.tryCommit(MobileActionDial::kMousePointerId, &documentView,
                                           MkMobilePointerDomain::document,
                                           MkMobilePointerIntent::documentSelection));
    QTest::mousePress(host.dialButton(), Qt::LeftButton);
    EXPECT_FALSE(host.coordinator.isPointerClaimed(MobileActionDial::kMousePointerId));
    EXPECT_TRUE(host.dial->claimedPointers().isEmpty());
    // Sent before the last check, since a dial that cleaned up a pointer it does not hold would
    // remove the document view's commit here.
    QTest::mouseRelease(host.dialButton(), Qt::LeftButton);
    // The other owner's commit stays.
    EXPECT_FALSE(host.coordinator.tryCommit(MobileActionDial::kMousePointerId, host.dial,
                                            MkMobilePointerDomain::local,
                                            MkMobilePointerIntent::workspaceControl));
}

TEST_F(MobileActionDialPointerTest, TouchPointsAreClaimedByTheirIdsAndReleasedWhenLifted)
{
    host.expanded = true;
    // Built again so that the dial takes on the changed flag; the undo button is fetched only
    // afterwards, from the expanded main row.
    host.build();
    showWindow();
    MobileActionButton *undo = host.dial->mainRow()->leadingButtons().first();
    QTest::touchEvent(&window, touchScreen()).press(7, centreOf(host.dialButton()), &window);
    // A touch event lists the fingers still down, so 7 is repeated as stationary while 9 is added.
    // Each sequence is sent when its temporary object ends, at the semicolon.
    QTest::touchEvent(&window, touchScreen())
        .stationary(7)
        .press(9, centreOf(undo), &window);
    EXPECT_EQ(host.dial->claimedPointers(), (QSet<int>{7, 9}));
    EXPECT_TRUE(host.coordinator.isPointerClaimed(7));
    EXPECT_TRUE(host.coordinator.isPointerClaimed(9));

    // Lifting one finger must free only its own id: 9 goes and 7 stays claimed.
    QTest::touchEvent(&window, touchScreen()).stationary(7).release(9, centreOf(undo), &window);
    EXPECT_FALSE(host.coordinator.isPointerClaimed(9));
    EXPECT_TRUE(host.coordinator.isPointerClaimed(7));
    QTest::touchEvent(&window, touchScreen()).release(7, centreOf(host.dialButton()), &window);
    EXPECT_FALSE(host.coordinator.isPointerClaimed(7));
    EXPECT_TRUE(host.dial->claimedPointers().isEmpty());
}

TEST_F(MobileActionDialPointerTest, DestroyingTheDialWithAFingerDownLeavesNoClaim)
{
    showWindow();
    QTest::touchEvent(&window, touchScreen()).press(3, centreOf(host.dialButton()), &window);
    ASSERT_TRUE(host.coordinator.isPointerClaimed(3));
    // A deleted dial will never see the finger lift, so its destruction has to give the pointer
    // back.
    delete host.dial;
    EXPECT_FALSE(host.coordinator.isPointerClaimed(3));
    // Nor a commit: another owner may take the pointer.
    EXPECT_TRUE(host.coordinator.tryCommit(3, &documentView, MkMobilePointerDomain::document,
                                           MkMobilePointerIntent::documentTap));
    // The button is gone, so the finger is lifted at a fixed point near the bottom of the window,
    // which leaves the shared device with nothing pressed.
    QTest::touchEvent(&window, touchScreen()).release(3, QPoint(240, 790), &window);
}

TEST_F(MobileActionDialPointerTest, HidingTheDialWithAPointerDownReleasesIt)
{
    showWindow();
    QTest::mousePress(host.dialButton(), Qt::LeftButton);
    // Mouse and finger are down together, so hiding has to release the whole set and not just one
    // pointer.
    QTest::touchEvent(&window, touchScreen()).press(4, centreOf(host.dialButton()), &window);
    ASSERT_EQ(host.dial->claimedPointers(), (QSet<int>{MobileActionDial::kMousePointerId, 4}));
    // The layout hides the dial while a side panel shows.
    host.dial->hide();
    // No events run after hide(), so the release has to happen within that call.
    EXPECT_TRUE(host.dial->claimedPointers().isEmpty());
    EXPECT_FALSE(host.coordinator.isPointerClaimed(MobileActionDial::kMousePointerId));
    EXPECT_FALSE(host.coordinator.isPointerClaimed(4));
    // Both are lifted on the window because the dial is hidden; this leaves no button or finger
    // down for the next test.
    QTest::touchEvent(&window, touchScreen()).release(4, QPoint(240, 790), &window);
    QTest::mouseRelease(&window, Qt::LeftButton);
}

TEST_F(MobileActionDialPointerTest, AFingerTapsButtonsAndSwipesOnTheDialButton)
{
    showWindow();
    // This point is used again for the swipe, after the dial has expanded, so it relies on the
    // dial button keeping its place at the bottom.
    const QPoint dial = centreOf(host.dialButton());
    QTest::touchEvent(&window, touchScreen()).press(1, dial, &window);
    QTest::touchEvent(&window, touchScreen()).release(1, dial, &window);
    ASSERT_TRUE(host.expanded);
    EXPECT_EQ(host.calls, QStringList{"toggleExpanded"});
    // Expanding brings in new buttons; the layout must place them before the position of "Caret
    // left" is read.
    QApplication::processEvents();

    MobileActionButton *caretLeft = host.dial->buttonWithTooltip(QStringLiteral("Caret left"));
    ASSERT_NE(caretLeft, nullptr);
    const QPoint caret = centreOf(caretLeft);
    QTest::touchEvent(&window, touchScreen()).press(2, caret, &window);
    QTest::touchEvent(&window, touchScreen()).release(2, caret, &window);
    EXPECT_EQ(host.calls.last(), QStringLiteral("caretLeft"));

    // A finger that slides off a button before it lifts does not tap it.
    QTest::touchEvent(&window, touchScreen()).press(3, caret, &window);
    // 120 px up is well outside the button, so the count stays at 1, from the tap before.
    QTest::touchEvent(&window, touchScreen()).move(3, caret + QPoint(0, -120), &window);
    QTest::touchEvent(&window, touchScreen()).release(3, caret + QPoint(0, -120), &window);
    EXPECT_EQ(host.calls.count(QStringLiteral("caretLeft")), 1);

    // Swiping up 60 px with a finger reveals the edit row.
    QTest::touchEvent(&window, touchScreen()).press(4, dial, &window);
    // The finger moves in six steps of 10 px, as a real swipe would, and ends 60 px up. That
    // brings out the edit row alone.
    for (int step = 1; step <= 6; ++step) {
        QTest::touchEvent(&window, touchScreen()).move(4, dial - QPoint(0, 10 * step), &window);
    }
    QTest::touchEvent(&window, touchScreen()).release(4, dial - QPoint(0, 60), &window);
    EXPECT_EQ(host.dial->upperRows(),
              QList<MobileActionDial::UpperRow>{MobileActionDial::UpperRow::edit});
    EXPECT_TRUE(host.dial->claimedPointers().isEmpty());
}

} // namespace
