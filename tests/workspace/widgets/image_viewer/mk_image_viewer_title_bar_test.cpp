/*
 * Checks a title bar with a group of three zoom buttons, a close button and an optional maximise
 * button. The placing rule for the zoom group is tested first as a plain function of the bar's
 * width, then on a real bar in a window. The fixture's inputs turn each button press into a word
 * in a list and each drag into a recorded movement, so the tests click or send mouse events and
 * compare those lists. The maximised state lives in the fixture's controls scope, which the bar is
 * given by pointer and has to follow.
 */
#include "workspace/widgets/image_viewer/mk_image_viewer_title_bar.h"

#include "ui/controls/mk_plain_tool_tip.h"
#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"
#include "workspace/widgets/floating_window/mk_floating_window_title_button.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QMouseEvent>

namespace {

// left is the x at which the group of three 40-wide buttons, 120 in all, has to start.
struct ZoomGroupCase
{
    int barWidth;
    bool hasMaximizeButton;
    int left;
};

class ImageViewerZoomGroupTest : public testing::TestWithParam<ZoomGroupCase>
{
};

TEST_P(ImageViewerZoomGroupTest, TheZoomGroupIsCentredButNeverReachesTheRightButtons)
{
    const ZoomGroupCase &c = GetParam();
    EXPECT_EQ(MkImageViewerTitleBar::zoomGroupLeft(c.barWidth, c.hasMaximizeButton), c.left)
        << c.barWidth << (c.hasMaximizeButton ? " with" : " without") << " the maximise button";
}

// The right side takes 88 with the maximise button (two buttons of 40 and a gap of 8) and 48
// without it. The group starts at the smaller of the centred place and the last place that still
// fits, but never below 0. For 250 with the button, centring gives (250 − 120) / 2 = 65, but 250 −
// 88 − 120 = 42 wins. For 200 without it, 40 gives way to 200 − 48 − 120 = 32. At 150 the result
// would be negative, so it is 0.
INSTANTIATE_TEST_SUITE_P(Widths, ImageViewerZoomGroupTest,
                         testing::Values(ZoomGroupCase{400, true, 140},
                                         ZoomGroupCase{250, true, 42},
                                         ZoomGroupCase{208, true, 0},
                                         ZoomGroupCase{150, true, 0},
                                         ZoomGroupCase{400, false, 140},
                                         ZoomGroupCase{250, false, 65},
                                         ZoomGroupCase{200, false, 32},
                                         ZoomGroupCase{168, false, 0}));

class ImageViewerTitleBarTest : public MkWorkspaceWidgetTest
{
protected:
    // The action refers to the very object it is passed to. That works because it runs on a
    // toggle, when controls is already complete, and not while it is being constructed.
    ImageViewerTitleBarTest() : controls([this] { controls.setMaximized(!controls.isMaximized()); })
    {
        bar = new MkImageViewerTitleBar(&window);
        layout->addWidget(bar);
        layout->addStretch();
    }

    MkImageViewerTitleBar::Inputs inputs(bool zoomEnabled, bool withDrag, bool withControls)
    {
        MkImageViewerTitleBar::Inputs result;
        result.zoomEnabled = zoomEnabled;
        result.onZoomOut = [this] { pressed.append(QStringLiteral("out")); };
        result.onZoomIn = [this] { pressed.append(QStringLiteral("in")); };
        result.onReset = [this] { pressed.append(QStringLiteral("reset")); };
        result.onClose = [this] { pressed.append(QStringLiteral("close")); };
        // Without withDrag the callback stays empty, which is how the bar learns that its window
        // can't be moved.
        if (withDrag) {
            result.onTitleDrag = [this](const QPointF &delta) { drags.append(delta); };
        }
        result.controls = withControls ? &controls : nullptr;
        return result;
    }

    // Sends a whole press, move and release to the bar itself. The move names no button of its own
    // but reports the left one as held, as Qt does for a real drag.
    void drag(QPoint from, QPoint to)
    {
        const auto send = [this](QEvent::Type type, QPoint local, Qt::MouseButton button,
                                 Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(local), QPointF(bar->mapToGlobal(local)), button,
                              buttons, Qt::NoModifier);
            QApplication::sendEvent(bar, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    MkFloatingWindowControlsScope controls;
    MkImageViewerTitleBar *bar = nullptr;
    QStringList pressed;
    QList<QPointF> drags;
};

TEST_F(ImageViewerTitleBarTest, InA400WideBarTheButtonsSitWhereTheyCount)
{
    window.resize(400, 200);
    bar->setInputs(inputs(true, true, true));
    showWindow();
    // Every x below follows from this width, so a wrong width ends the test here.
    ASSERT_EQ(bar->width(), 400);
    EXPECT_EQ(bar->height(), 44);
    // The buttons are centred in the height, (44 − 40) / 2 = 2, and the zoom group spans 140 to
    // 260.
    EXPECT_EQ(bar->zoomOutButton()->geometry(), QRect(140, 2, 40, 40));
    EXPECT_EQ(bar->zoomInButton()->geometry(), QRect(180, 2, 40, 40));
    EXPECT_EQ(bar->resetButton()->geometry(), QRect(220, 2, 40, 40));
    // Counted from the right: 400 − 8 − 40 = 352 for closing, and 40 less for the maximise button.
    EXPECT_EQ(bar->closeButton()->geometry(), QRect(352, 2, 40, 40));
    EXPECT_TRUE(bar->maximizeButton()->isVisible());
    EXPECT_EQ(bar->maximizeButton()->geometry(), QRect(312, 2, 40, 40));
    EXPECT_EQ(bar->zoomOutButton()->iconSize(), QSize(20, 20));
    EXPECT_EQ(bar->closeButton()->iconSize(), QSize(18, 18));
    EXPECT_EQ(bar->maximizeButton()->iconSize(), QSize(18, 18));
    EXPECT_EQ(bar->zoomOutButton()->toolTip(), mkPlainToolTip(QStringLiteral("Zoom out")));
    EXPECT_EQ(bar->zoomInButton()->toolTip(), mkPlainToolTip(QStringLiteral("Zoom in")));
    EXPECT_EQ(bar->resetButton()->toolTip(), mkPlainToolTip(QStringLiteral("Reset zoom")));
    EXPECT_EQ(bar->closeButton()->toolTip(), mkPlainToolTip(QStringLiteral("Close")));

    bar->zoomOutButton()->click();
    bar->zoomInButton()->click();
    bar->resetButton()->click();
    bar->closeButton()->click();
    EXPECT_EQ(pressed, (QStringList{QStringLiteral("out"), QStringLiteral("in"),
                                    QStringLiteral("reset"), QStringLiteral("close")}));
}

TEST_F(ImageViewerTitleBarTest, ANarrowBarMovesTheZoomGroupLeftOfTheRightButtons)
{
    window.resize(250, 200);
    bar->setInputs(inputs(true, true, true));
    showWindow();
    EXPECT_EQ(bar->zoomOutButton()->x(), 42);
    // QRect::right() is the last pixel inside: 42 + 120 − 1 = 161, and the maximise button starts
    // at 250 − 88 = 162. The two touch without overlapping.
    EXPECT_LE(bar->resetButton()->geometry().right(), bar->maximizeButton()->x());
}

TEST_F(ImageViewerTitleBarTest, WithoutWindowControlsOnlyTheCloseButtonSitsOnTheRight)
{
    window.resize(250, 200);
    bar->setInputs(inputs(true, true, false));
    showWindow();
    EXPECT_FALSE(bar->maximizeButton()->isVisible());
    // With only 48 taken on the right, the centred place fits again, where the same width with a
    // maximise button gives 42.
    EXPECT_EQ(bar->zoomOutButton()->x(), 65);
    EXPECT_EQ(bar->closeButton()->geometry(), QRect(202, 2, 40, 40));
}

TEST_F(ImageViewerTitleBarTest, TheZoomButtonsWorkOnlyWhenZoomIsEnabled)
{
    bar->setInputs(inputs(false, true, true));
    showWindow();
    EXPECT_FALSE(bar->zoomOutButton()->isEnabled());
    EXPECT_FALSE(bar->zoomInButton()->isEnabled());
    EXPECT_FALSE(bar->resetButton()->isEnabled());
    EXPECT_TRUE(bar->closeButton()->isEnabled());
    EXPECT_TRUE(bar->maximizeButton()->isEnabled());
    // click() does nothing on a disabled button, so the callback must not run even though it is
    // set.
    bar->zoomInButton()->click();
    EXPECT_TRUE(pressed.isEmpty());
}

TEST_F(ImageViewerTitleBarTest, TheMaximizeButtonFollowsTheWindowControls)
{
    bar->setInputs(inputs(true, true, true));
    showWindow();
    EXPECT_EQ(bar->maximizeButton()->toolTip(), mkPlainToolTip(QStringLiteral("Maximize")));
    // The click reaches the fixture's action through the scope, and the bar then takes its icon
    // state and tooltip from the scope, with no new setInputs().
    bar->maximizeButton()->click();
    EXPECT_TRUE(controls.isMaximized());
    EXPECT_TRUE(bar->maximizeButton()->isMaximized());
    EXPECT_EQ(bar->maximizeButton()->toolTip(), mkPlainToolTip(QStringLiteral("Restore")));
    bar->maximizeButton()->click();
    EXPECT_FALSE(controls.isMaximized());
    EXPECT_EQ(bar->maximizeButton()->toolTip(), mkPlainToolTip(QStringLiteral("Maximize")));
}

TEST_F(ImageViewerTitleBarTest, DraggingTheBarPassesEachMovementToTheWindow)
{
    bar->setInputs(inputs(true, true, true));
    showWindow();
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeAllCursor);
    drag({20, 20}, {35, 12});
    // The movement is the end less the start: 35 − 20 = 15 and 12 − 20 = −8.
    EXPECT_EQ(drags, (QList<QPointF>{QPointF(15, -8)}));

    // Maximised: no drag action, no move cursor.
    bar->setInputs(inputs(true, false, true));
    drag({20, 20}, {35, 12});
    // Still the one entry from the first drag.
    EXPECT_EQ(drags.size(), 1);
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
