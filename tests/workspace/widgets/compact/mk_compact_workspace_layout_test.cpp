/*
 * Runs the compact layout inside a real shell and window, with fakes for metrics, keyboard and
 * time, and checks how panels, dial, tools panel, scrim and title overlay act on one another. A
 * test edits the snapshot and calls apply to hand it to the shell, or acts through the compact
 * layout, the view model or input events. The results are read from widget geometry, the dial's
 * inputs and the view model's active tabs. Metrics and window size are separate inputs, and show
 * sets both. Positions are read right after an action, except in the last two tests, which switch
 * animations on.
 */
#include "workspace/widgets/compact/mk_compact_workspace_layout.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/input/mk_text_input_service.h"
#include "platform/window/mk_window_metrics.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/mk_scripted_review_session.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/mk_fake_review_answer_editor.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"
#include "workspace/widgets/mobile/mk_mobile_action_button.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_panel_surface.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay_reveal_notification.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>

namespace {

using namespace std::chrono_literals;

// An answer editor that counts how often its selection was cancelled.
class CountingAnswerEditor final : public MkFakeReviewAnswerEditor
{
public:
    int cancelledSelections = 0;
    bool cancelSelection() override
    {
        // Reports success each time, so the number of calls is what the tests look at.
        ++cancelledSelections;
        return true;
    }
};

class MkCompactWorkspaceLayoutTest : public MkWorkspaceWidgetTest
{
protected:
    // Builds the shell but shows nothing yet: a test may still change the snapshot, the tabs or
    // the views before show. The touch callback reads the field when it is called, so touch can be
    // switched even after the shell exists. The three views have no parent until apply hands them
    // over.
    MkCompactWorkspaceLayoutTest()
    {
        window.resize(400, 800);
        metrics.setSize({400, 800});
        shell = new MkWorkspaceShell(&window, {&metrics, &keyboard, &timers, [this] { return touch; }});
        layout->addWidget(shell);
        left = new QWidget;
        centre = new QWidget;
        right = new QWidget;
        snapshot.isCompact = true;
        snapshot.surface = MkWorkspaceSurface::document;
        snapshot.isEditable = true;
        snapshot.hasEditTarget = true;
    }

    // The shell goes before the fakes it was handed.
    ~MkCompactWorkspaceLayoutTest() override { delete shell; }

    // Reaches through the shell, so it must not be used once a test has deleted the shell.
    MkCompactWorkspaceLayout &compact() const { return *shell->compactLayout(); }

    // The snapshot is handed over here, so a change to the field has no effect on the shell until
    // the next call.
    void apply() { shell->setInputs({&bindings, snapshot, left, centre, right}); }

    void show(QSize size = {400, 800})
    {
        // The tools panel takes its heights from the metrics while the widgets take theirs from
        // the window; if the two differ, a strip appears below the panel, as one test below shows
        // on purpose.
        metrics.setSize(size);
        window.resize(size);
        apply();
        showWindow();
    }

    // A swipe of one finger over the editor, as a touch platform reports it.
    void swipe(double dx, double dy = 0)
    {
        // A fresh number for each swipe, so that no claim or commit left on an earlier pointer
        // touches this one. Counting from 100 keeps clear of the small numbers that tests pick by
        // hand.
        const int pointer = nextPointer++;
        compact().pointerDown(pointer, {200, 400});
        compact().pointerMove(pointer, QPointF(200 + dx, 400 + dy));
        // Lifting the finger frees the recognizer for the next swipe.
        compact().pointerEnd(pointer);
    }

    MkFakeWindowMetrics metrics;
    MkFakeTextInputService keyboard;
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    bool touch = false;
    int nextPointer = 100;
    MkWorkspaceViewModel viewModel;
    // The same width as the default window.
    WorkspacePanelActions panelActions{viewModel, [] { return 400.0; }};
    MkCloudWorkspaceActions cloudActions;
    CountingAnswerEditor answerEditor;
    // The lambda hands out the counting editor, through which a committed swipe shows that it
    // cancelled the selection.
    ActiveEditorActions editorActions{{[this] { return &answerEditor; }, {}, {}, {}, nullptr}};
    WorkspaceCoreBindings core{viewModel};
    WorkspacePageBindings bindings{.coreBindings = core,
                                   .activeEditorActions = &editorActions,
                                   .panelActions = &panelActions,
                                   .cloudWorkspaceActions = &cloudActions};
    WorkspaceShellState snapshot;
    MkWorkspaceShell *shell = nullptr;
    // Plain widgets in place of the real panels and editor. After apply they belong to the shell's
    // widget tree, and deleting the shell takes them with it.
    QWidget *left = nullptr;
    QWidget *centre = nullptr;
    QWidget *right = nullptr;
};

// ---- widths and heights ----

struct WidthCase
{
    int window;
    int panel;
};

class MkCompactPanelPlacementTest : public MkCompactWorkspaceLayoutTest,
                                    public testing::WithParamInterface<WidthCase>
{
};

// A closed panel is parked just outside its edge. At a width of 500 the left one waits at x -340
// and the right one at x 500; opened, they stand at 0 and at 160.
TEST_P(MkCompactPanelPlacementTest, PanelsSlideInSeventyPercentWideAtMost340)
{
    show({GetParam().window, 800});
    const int width = GetParam().window;
    const int panel = GetParam().panel;
    EXPECT_EQ(compact().leftSurface()->geometry(), QRect(-panel, 0, panel, 800));
    EXPECT_EQ(compact().rightSurface()->geometry(), QRect(width, 0, panel, 800));
    compact().openMobileLeftPanel(MkLeftPanelTab::todo);
    EXPECT_EQ(compact().leftSurface()->geometry(), QRect(0, 0, panel, 800));
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::todo);
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(compact().leftSurface()->isAncestorOf(left));
    // Opening one side closes the other, with no close call in between.
    compact().openMobileRightPanel(MkRightPanelTab::search);
    EXPECT_EQ(compact().leftSurface()->x(), -panel);
    EXPECT_EQ(compact().rightSurface()->geometry(), QRect(width - panel, 0, panel, 800));
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::search);
}

INSTANTIATE_TEST_SUITE_P(Windows, MkCompactPanelPlacementTest,
                         testing::Values(WidthCase{400, 280}, WidthCase{500, 340},
                                         WidthCase{480, 336}));

TEST_F(MkCompactWorkspaceLayoutTest, TheToolsPanelOverTheKeyboardKeepsTheEditorAboveIt)
{
    show();
    metrics.setKeyboardInset(300);
    EXPECT_EQ(shell->editorColumn()->geometry(), QRect(0, 0, 400, 500));
    // Measured while the tools panel is closed, to compare with the height when it is open.
    const int dialHeight = compact().dial()->height();
    EXPECT_EQ(compact().dial()->geometry().bottom() + 1, 500) << "the dial rides on the keyboard";

    compact().toggleMobileToolsPanel();
    EXPECT_EQ(keyboard.hideCount, 1);
    EXPECT_TRUE(compact().dial()->inputs().isToolsPanelOpen);
    EXPECT_DOUBLE_EQ(compact().dial()->inputs().toolsPanelHeight, 300);
    // From here the recorded 300 and no longer the inset holds the space below the editor. The
    // dial moves down to the window's edge because the panel is now part of it.
    metrics.setKeyboardInset(0);
    EXPECT_EQ(shell->editorColumn()->geometry(), QRect(0, 0, 400, 500))
        << "the visible height stays when the panel replaces the keyboard";
    EXPECT_EQ(compact().dial()->geometry().bottom() + 1, 800);
    EXPECT_GT(compact().dial()->height(), dialHeight) << "the tools panel hangs below the dial";
    // Shell and recorded window are equally high, so nothing is left to fill under the panel.
    EXPECT_FALSE(compact().toolsBackdrop()->isVisible());

    compact().toggleMobileToolsPanel();
    EXPECT_EQ(keyboard.showCount, 1);
    EXPECT_TRUE(compact().dial()->inputs().isKeyboardRestorePending);
    // Within half a pixel of the recorded 300, which ends the restore.
    metrics.setKeyboardInset(299.5);
    EXPECT_FALSE(compact().toolsPanel().isToolsPanelOpen());
    EXPECT_FALSE(compact().dial()->inputs().isToolsPanelOpen);
}

TEST_F(MkCompactWorkspaceLayoutTest, ATallerShellFillsTheRestBelowTheToolsPanelWithABackdrop)
{
    show();
    metrics.setKeyboardInset(300);
    compact().toggleMobileToolsPanel();
    // The window grows while the panel is open (a bar went away): the editor keeps its 500.
    metrics.setMetrics({400, 800}, 0);
    // The metrics keep saying 800, so the 500 above the panel still holds. The shell has 860, and
    // 860 - 500 - 300 leaves the strip of 60 that starts at y 800.
    window.resize(400, 860);
    // Lets the resize reach the shell before its geometry is read.
    settleEvents();
    EXPECT_EQ(shell->height(), 860);
    EXPECT_EQ(shell->editorColumn()->geometry(), QRect(0, 0, 400, 500));
    EXPECT_TRUE(compact().toolsBackdrop()->isVisible());
    EXPECT_EQ(compact().toolsBackdrop()->geometry(), QRect(0, 800, 400, 60));
    EXPECT_EQ(compact().dial()->geometry().bottom() + 1, 800);
}

TEST_F(MkCompactWorkspaceLayoutTest, TheRestoreFallsBackAfterOneSecond)
{
    show();
    metrics.setKeyboardInset(300);
    compact().toggleMobileToolsPanel();
    metrics.setKeyboardInset(0);
    compact().toggleMobileToolsPanel();
    timers.advance(999ms);
    EXPECT_TRUE(compact().toolsPanel().isToolsPanelOpen());
    timers.advance(1ms);
    EXPECT_FALSE(compact().toolsPanel().isToolsPanelOpen());
    // The keyboard never came up, so with the panel gone the editor gets the full height back.
    EXPECT_EQ(shell->editorColumn()->geometry(), QRect(0, 0, 400, 800));
}

// ---- swipes ----

struct SwipeCase
{
    double dx;
    double dy;
    MobileWorkspacePanel panel;
};

class MkCompactSwipeOpensTest : public MkCompactWorkspaceLayoutTest,
                                public testing::WithParamInterface<SwipeCase>
{
};

// A move to the right opens the left panel and a move to the left the right one, as if the finger
// pulled the panel in.
TEST_P(MkCompactSwipeOpensTest, ASwipeOverTheEditorOpensTheSideItComesFrom)
{
    touch = true;
    show();
    swipe(GetParam().dx, GetParam().dy);
    EXPECT_EQ(compact().mobilePanel(), GetParam().panel);
}

INSTANTIATE_TEST_SUITE_P(
    Swipes, MkCompactSwipeOpensTest,
    testing::Values(SwipeCase{79, 0, MobileWorkspacePanel::none},
                    SwipeCase{100, 70, MobileWorkspacePanel::none}, // 100 < 112
                    SwipeCase{120, 10, MobileWorkspacePanel::left},
                    SwipeCase{-120, 10, MobileWorkspacePanel::right}));

TEST_F(MkCompactWorkspaceLayoutTest, WithOneRightTabAnySwipeOnTheRightPanelClosesIt)
{
    touch = true;
    // With these two off, search is the one tab left on the right, so there is no neighbour to go
    // to in either direction.
    viewModel.setRightPanelTabEnabled(MkRightPanelTab::files, false);
    viewModel.setRightPanelTabEnabled(MkRightPanelTab::fullTextSearch, false);
    show();
    for (const double dx : {-120.0, 120.0}) {
        compact().openMobileRightPanel(MkRightPanelTab::search);
        swipe(dx);
        EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none) << dx;
        // The swipe closes the panel but leaves the tab as it was, so the panel opens on it next
        // time.
        EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::search);
    }
}

TEST_F(MkCompactWorkspaceLayoutTest, SwipingLeftWalksTheTabsToTheLastThenClosesAndRightWalksBack)
{
    touch = true;
    show();
    compact().openMobileLeftPanel(MkLeftPanelTab::outline);
    swipe(-120);
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::review);
    swipe(-120);
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::todo);
    swipe(-120);
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::notes);
    // Reaching the last tab does not close the panel yet; that takes one more swipe.
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::left);
    swipe(-120);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);

    compact().openMobileLeftPanel(MkLeftPanelTab::notes);
    swipe(120);
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::todo);
    swipe(120);
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::review);
    swipe(120);
    EXPECT_EQ(viewModel.activeLeftPanelTab(), MkLeftPanelTab::outline);
    swipe(120);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);
}

TEST_F(MkCompactWorkspaceLayoutTest, AnotherViewsPointerTheLabelScrollOrAHorizontalScrollStopASwipe)
{
    touch = true;
    show();
    // Stands for another view; its address is the owner's identity in the claim.
    int dial = 0;
    compact().pointerDown(1, {200, 400});
    // The claim comes after the finger went down, so the swipe already being followed has to be
    // given up at the next move.
    viewModel.touchCoordinator().claimPointer(1, &dial, MkMobilePointerDomain::local,
                                              MkMobilePointerIntent::workspaceControl);
    compact().pointerMove(1, {400, 400});
    compact().pointerEnd(1);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);

    viewModel.locationLabelScrolling = true;
    swipe(150);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);
    viewModel.locationLabelScrolling = false;

    // A table scrolled sideways inside the editor tells its ancestors.
    auto *table = new QWidget(centre);
    // The finger goes down first, as in a real drag, and is then told of the scroll.
    compact().pointerDown(2, {200, 400});
    MkScrollNotification scroll;
    scroll.kind = MkScrollNotification::Kind::start;
    scroll.byDrag = true;
    // Sent from a child of the centre, so the notification has to climb the parents to reach the
    // layout.
    MkScrollNotificationEvent::dispatch(table, scroll);
    EXPECT_TRUE(compact().swipes().isSwipeBlocked());
    compact().pointerMove(2, {400, 400});
    compact().pointerEnd(2);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);
    // Lifting the finger removed the block, without any notification that the scroll had ended.
    EXPECT_FALSE(compact().swipes().isSwipeBlocked());
    swipe(150);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::left);
}

TEST_F(MkCompactWorkspaceLayoutTest, AFocusedPlainTextFieldStopsASwipe)
{
    touch = true;
    // Created before show so that it becomes visible with its parent and can take the focus.
    auto *field = new QLineEdit(centre);
    show();
    field->setFocus();
    settleEvents();
    // Asserted because a window that did not get the focus would make the next check fail for a
    // reason of its own.
    ASSERT_EQ(QApplication::focusWidget(), field);
    swipe(150);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);
    // The field keeps the focus, but nothing can be typed into it, so it no longer stands in the
    // way of a swipe.
    field->setReadOnly(true);
    swipe(150);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::left);
}

TEST_F(MkCompactWorkspaceLayoutTest, TheCommittedSwipeCancelsTheEditorsSelection)
{
    touch = true;
    show();
    // Too short to commit, so the selection must be left alone.
    swipe(60);
    EXPECT_EQ(answerEditor.cancelledSelections, 0);
    swipe(-150);
    EXPECT_EQ(answerEditor.cancelledSelections, 1);
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::right);
}

TEST_F(MkCompactWorkspaceLayoutTest, APointerDraggedOverTheCentreSwipesOnATouchPlatformOnly)
{
    show();
    // Real mouse events on the centre view, which test that the layout picks up pointers by
    // itself; swipe() calls the layout directly.
    const auto drag = [this] {
        const QPoint start(100, 400);
        QTest::mousePress(centre, Qt::LeftButton, {}, start);
        QTest::mouseMove(centre, start + QPoint(150, 0));
        QTest::mouseRelease(centre, Qt::LeftButton, {}, start + QPoint(150, 0));
    };
    drag();
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);
    // Without a touch platform the press is not even tracked.
    EXPECT_TRUE(compact().swipes().pointersDown().isEmpty());
    // Starts the second drag without anything the first one may have left in the coordinator.
    viewModel.touchCoordinator().clear();
    touch = true;
    drag();
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::left);
    EXPECT_TRUE(compact().swipes().pointersDown().isEmpty());
}

// A view of the editor that takes touches itself, as a document view does.
class TouchTarget final : public QWidget
{
public:
    explicit TouchTarget(QWidget *parent) : QWidget(parent)
    {
        // Without this attribute Qt does not deliver touch events to the widget as such.
        setAttribute(Qt::WA_AcceptTouchEvents);
    }

protected:
    // Accepting a touch keeps Qt from passing it on to the parent widgets, which is the case the
    // layout must cope with.
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

TEST_F(MkCompactWorkspaceLayoutTest, ATouchSwipeOnAViewThatTakesTouchesStillOpensAPanel)
{
    touch = true;
    auto *target = new TouchTarget(centre);
    target->setGeometry(0, 0, 400, 600);
    show();
    // Each touchEvent statement below sends its event when the temporary object is destroyed at
    // the end of the statement, so they arrive as separate steps. The points are in window
    // coordinates because the window is the target.
    QPointingDevice *device = QTest::createTouchDevice();
    QTest::touchEvent(&window, device).press(7, target->mapTo(&window, QPoint(300, 300)));
    // Only 50 to the left, too little for a swipe; the next move makes it 150, with 10 down.
    QTest::touchEvent(&window, device).move(7, target->mapTo(&window, QPoint(250, 305)));
    QTest::touchEvent(&window, device).move(7, target->mapTo(&window, QPoint(150, 310)));
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::right);
    QTest::touchEvent(&window, device).release(7, target->mapTo(&window, QPoint(150, 310)));
    // The release has to reach the recognizer too, or the finger would count as still down.
    EXPECT_TRUE(compact().swipes().pointersDown().isEmpty());
}

// ---- state rules ----

TEST_F(MkCompactWorkspaceLayoutTest, OpeningAPanelCollapsesTheDialHidesTheKeyboardAndTheToolsPanel)
{
    show();
    compact().toggleMobileFab();
    // The inset is up before the toggle, so the tools panel opens over a keyboard with a measured
    // height.
    metrics.setKeyboardInset(300);
    compact().toggleMobileToolsPanel();
    ASSERT_TRUE(compact().isDialOpen());
    ASSERT_TRUE(compact().dial()->inputs().isExpanded);
    // Opening the tools panel has already asked for a hide, so the panel's own request is counted
    // from here.
    const int hides = keyboard.hideCount;

    compact().openMobileLeftPanel(MkLeftPanelTab::outline);
    EXPECT_FALSE(compact().isDialOpen());
    EXPECT_FALSE(compact().toolsPanel().isToolsPanelOpen());
    EXPECT_EQ(keyboard.hideCount, hides + 1);
    EXPECT_FALSE(compact().dial()->isVisible()) << "no dial while a panel is shown";
    EXPECT_TRUE(compact().scrim()->isVisible());
    compact().closeMobilePanel();
    EXPECT_TRUE(compact().dial()->isVisible());
    // The dial comes back collapsed; it does not return to the expanded state it had before the
    // panel opened.
    EXPECT_FALSE(compact().dial()->inputs().isExpanded);
    EXPECT_FALSE(compact().scrim()->isVisible());
}

TEST_F(MkCompactWorkspaceLayoutTest, ClosingTheDialBringsTheKeyboardBack)
{
    show();
    compact().toggleMobileFab();
    // No keyboard has been seen, so the panel stands at an estimated height.
    compact().toggleMobileToolsPanel();
    compact().toggleMobileFab();
    EXPECT_FALSE(compact().isDialOpen());
    // Closing the dial does not drop the tools panel at once: it goes through the same restore as
    // toggling the panel, and the panel waits for the keyboard.
    EXPECT_TRUE(compact().toolsPanel().isKeyboardRestorePending());
    EXPECT_EQ(keyboard.showCount, 1);
}

TEST_F(MkCompactWorkspaceLayoutTest, ASnapshotChangeClosesTheDialAndTheToolsPanel)
{
    ReviewSessionViewModel session;
    // Each entry changes one field the dial depends on; the name appears in the failure message.
    const std::vector<std::pair<const char *, std::function<void(WorkspaceShellState &)>>> changes = {
        {"surface", [](WorkspaceShellState &s) { s.surface = MkWorkspaceSurface::start; }},
        {"editability", [](WorkspaceShellState &s) { s.isEditable = false; }},
        {"edit target", [](WorkspaceShellState &s) { s.hasEditTarget = false; }},
        {"review card", [&](WorkspaceShellState &s) { s.reviewSession = &session; }},
    };
    show();
    const WorkspaceShellState base = snapshot;
    for (const auto &[name, change] : changes) {
        // Back to the same start each round, so that one change is tested at a time. The dial is
        // closed at this point, which matters because the calls below toggle.
        snapshot = base;
        apply();
        compact().toggleMobileFab();
        compact().toggleMobileToolsPanel();
        // Asserted, since a panel that never opened would let the checks after the change pass for
        // nothing.
        ASSERT_TRUE(compact().toolsPanel().isToolsPanelOpen()) << name;
        change(snapshot);
        apply();
        EXPECT_FALSE(compact().isDialOpen()) << name;
        EXPECT_FALSE(compact().dial()->inputs().isExpanded) << name;
        EXPECT_FALSE(compact().toolsPanel().isToolsPanelOpen()) << name;
    }

    // Typing changes nothing the dial acts on.
    snapshot = base;
    // Applies the base again, which also takes the review session out of the shell's state before
    // the local object goes away.
    apply();
    compact().toggleMobileFab();
    compact().toggleMobileToolsPanel();
    snapshot.isDirty = true;
    apply();
    EXPECT_TRUE(compact().isDialOpen());
    EXPECT_TRUE(compact().toolsPanel().isToolsPanelOpen());

    // The desktop layout clears the tools panel, and leaves the records.
    snapshot.isCompact = false;
    apply();
    EXPECT_FALSE(compact().toolsPanel().isToolsPanelOpen());
    EXPECT_FALSE(compact().dial()->isVisible());
    // Outside the compact layout the left view is a direct child of the shell again and no longer
    // sits in its sliding surface.
    EXPECT_TRUE(left->parentWidget() == shell);
}

TEST_F(MkCompactWorkspaceLayoutTest, TheScrimsTapAndTheViewModelSlotCloseThePanel)
{
    show();
    // The layout fills this slot so that code knowing just the view model can close a panel; the
    // result tells whether one was open.
    ASSERT_TRUE(viewModel.closeMobilePanel);
    EXPECT_FALSE(viewModel.closeMobilePanel()) << "no panel was open";
    compact().openMobileRightPanel(MkRightPanelTab::files);
    EXPECT_TRUE(viewModel.closeMobilePanel());
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);

    compact().openMobileLeftPanel(MkLeftPanelTab::outline);
    // A tap beside the 280-wide panel lands on the scrim.
    QTest::mouseClick(compact().scrim(), Qt::LeftButton, {}, QPoint(350, 400));
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);
}

TEST_F(MkCompactWorkspaceLayoutTest, AHiddenPanelTakesNoPointer)
{
    show();
    // A parked surface lets the mouse through, and opening one side changes the attribute for that
    // side alone.
    EXPECT_TRUE(compact().leftSurface()->testAttribute(Qt::WA_TransparentForMouseEvents));
    compact().openMobileLeftPanel(MkLeftPanelTab::outline);
    EXPECT_FALSE(compact().leftSurface()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(compact().rightSurface()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Checks first that the test window is the topmost one at this point, then that the hit lies
    // inside the panel.
    EXPECT_EQ(QApplication::widgetAt(shell->mapToGlobal(QPoint(100, 400)))->window(), &window);
    EXPECT_TRUE(compact().leftSurface()->isAncestorOf(
        QApplication::widgetAt(shell->mapToGlobal(QPoint(100, 400)))));
}

TEST_F(MkCompactWorkspaceLayoutTest, BesideTheCollapsedDialAPressReachesTheEditor)
{
    show();
    settleEvents();
    MobileActionDial *dial = compact().dial();
    ASSERT_TRUE(dial->isVisible());
    // The row of buttons is the lowest part of the dial while the tools panel is closed, so half a
    // row up from its bottom edge meets the buttons.
    const int rowMiddle = dial->geometry().bottom() - MobileActionDial::kRowHeight / 2;
    const auto widgetAt = [this](QPoint inShell) {
        return QApplication::widgetAt(shell->mapToGlobal(inShell));
    };
    // Inside the dial's row but far left of its button, which sits in the middle of the 400 px
    // window, at 200.
    QWidget *beside = widgetAt({30, rowMiddle});
    // The hit may be a child of the centre view, so both cases count.
    EXPECT_TRUE(beside == centre || centre->isAncestorOf(beside));
    QWidget *button = widgetAt({200, rowMiddle});
    EXPECT_TRUE(dial->isAncestorOf(button));

    // Open, its row of buttons takes the presses across the width.
    compact().toggleMobileFab();
    // The expanded row has to be laid out before the positions of its buttons are read.
    settleEvents();
    int buttons = 0;
    for (MobileActionButton *action : dial->findChildren<MobileActionButton *>()) {
        // A scrolling row may hold some of its buttons out of view.
        if (!action->isVisibleTo(dial) || !action->visibleRegion().contains(action->rect().center())) {
            continue;
        }
        ++buttons;
        const QPoint middle = action->mapTo(shell, action->rect().center());
        QWidget *hit = widgetAt(middle);
        EXPECT_TRUE(hit == action || action->isAncestorOf(hit)) << middle.x();
    }
    // Keeps the loop from passing without having tested anything, should the buttons all be
    // skipped as out of view.
    EXPECT_GE(buttons, 4);
}

TEST_F(MkCompactWorkspaceLayoutTest, RevealingTheRightPanelActsOnlyWhileCompact)
{
    snapshot.isCompact = false;
    show();
    // The slot is filled in the desktop layout as well; calling it there just has no effect.
    ASSERT_TRUE(viewModel.revealMobileRightPanel);
    viewModel.revealMobileRightPanel();
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::none);
    snapshot.isCompact = true;
    apply();
    // Sets the tab and brings the panel into view in one call, now that the layout is compact.
    viewModel.revealFullTextSearch();
    EXPECT_EQ(compact().mobilePanel(), MobileWorkspacePanel::right);
    EXPECT_EQ(viewModel.activeRightPanelTab(), MkRightPanelTab::fullTextSearch);
}

TEST_F(MkCompactWorkspaceLayoutTest, TheSlotsAreClearedOnlyWhileTheyStillHoldThisShellsOperations)
{
    show();
    ASSERT_TRUE(viewModel.closeMobilePanel);
    // Leaves a dangling pointer, which is fine because a new shell is stored in it before it is
    // used again.
    delete shell;
    EXPECT_FALSE(viewModel.closeMobilePanel);
    EXPECT_FALSE(viewModel.revealMobileRightPanel);

    // The views went with the old shell.
    left = new QWidget;
    centre = new QWidget;
    right = new QWidget;
    shell = new MkWorkspaceShell(&window, {&metrics, &keyboard, &timers, {}});
    layout->addWidget(shell);
    apply();
    int replaced = 0;
    // Takes the place of the second shell's operation, as a newer owner of the slot would. The
    // shell's destructor must then leave this slot alone but still clear closeMobilePanel, which
    // it does hold.
    viewModel.revealMobileRightPanel = [&] { ++replaced; };
    delete shell;
    // The fixture's destructor deletes the shell as well; with null that does nothing.
    shell = nullptr;
    ASSERT_TRUE(viewModel.revealMobileRightPanel) << "another's operation stays";
    viewModel.revealMobileRightPanel();
    EXPECT_EQ(replaced, 1);
    EXPECT_FALSE(viewModel.closeMobilePanel);
}

TEST_F(MkCompactWorkspaceLayoutTest, TheTouchScopesAreTheCoordinatorsWhileCompact)
{
    show();
    // The lookup starts at the centre view and finds the scope above it, so views inside the
    // editor share the coordinator that the dial and the swipes use.
    EXPECT_EQ(MkMobilePointerClaimScope::maybeOf(centre), &viewModel.touchCoordinator());
    EXPECT_EQ(MkMobileContextMenuGestureScope::maybeOf(centre), &viewModel.touchCoordinator());
    EXPECT_EQ(compact().dial()->inputs().touchCoordinator, &viewModel.touchCoordinator());
    snapshot.isCompact = false;
    apply();
    // The desktop layout offers no such scope, and the lookup answers null.
    EXPECT_EQ(MkMobilePointerClaimScope::maybeOf(centre), nullptr);
}

// ---- title overlay ----

TEST_F(MkCompactWorkspaceLayoutTest, OnThisPlatformTheTitleOverlayStaysHidden)
{
    snapshot.statusDocuments = {{nullptr, QStringLiteral("plan.md"), true}};
    show();
    auto *sender = new QWidget(centre);
    // The request counts as handled even though the overlay stays hidden.
    EXPECT_TRUE(MobileTitleOverlayRevealNotification::dispatch(sender,
                                                               MobileTitleOverlayIntent::toggle));
    EXPECT_TRUE(MobileTitleOverlayRevealNotification::dispatch(sender,
                                                               MobileTitleOverlayIntent::show));
    EXPECT_FALSE(compact().isTitleOverlayRevealed());
    EXPECT_FALSE(compact().titleOverlay()->isVisible());
    // The title is kept up to date while the overlay is hidden.
    EXPECT_EQ(compact().titleOverlay()->inputs().title, QStringLiteral("plan.md"));
}

TEST_F(MkCompactWorkspaceLayoutTest, OnATouchPlatformTheOverlayTogglesAndAPanelHidesIt)
{
    touch = true;
    snapshot.statusDocuments = {{nullptr, QStringLiteral("plan.md"), true}};
    show();
    auto *sender = new QWidget(centre);
    MobileTitleOverlayRevealNotification::dispatch(sender, MobileTitleOverlayIntent::toggle);
    EXPECT_TRUE(compact().isTitleOverlayRevealed());
    EXPECT_TRUE(compact().titleOverlay()->isVisible());
    // Across the full width at the top, 40 high.
    EXPECT_EQ(compact().titleOverlay()->geometry(), QRect(0, 0, 400, 40));
    compact().openMobileLeftPanel(MkLeftPanelTab::outline);
    EXPECT_FALSE(compact().isTitleOverlayRevealed());
    EXPECT_FALSE(compact().titleOverlay()->isVisible());
    compact().closeMobilePanel();
    // The overlay is asked for anew after the panel has closed; opening the panel had reset the
    // revealed state and not just covered the overlay.
    MobileTitleOverlayRevealNotification::dispatch(sender, MobileTitleOverlayIntent::show);
    EXPECT_TRUE(compact().isTitleOverlayRevealed());
    MobileTitleOverlayRevealNotification::dispatch(sender, MobileTitleOverlayIntent::hide);
    EXPECT_FALSE(compact().isTitleOverlayRevealed());

    // With a tab bar (two documents) the overlay's requests do nothing.
    snapshot.statusDocuments.append({nullptr, QStringLiteral("b.md"), false});
    apply();
    MobileTitleOverlayRevealNotification::dispatch(sender, MobileTitleOverlayIntent::toggle);
    EXPECT_FALSE(compact().isTitleOverlayRevealed());
}

TEST_F(MkCompactWorkspaceLayoutTest, TheTitleIsEmptyWhileAReviewCardShows)
{
    ReviewSessionViewModel session;
    // The title comes from the document whose last field is true, so b.md although it is second.
    snapshot.statusDocuments = {{nullptr, QStringLiteral("a.md"), false},
                                {nullptr, QStringLiteral("b.md"), true}};
    snapshot.reviewSession = &session;
    show();
    // The session is set but shows no card yet, so the document's title and the tab bar remain.
    EXPECT_EQ(compact().mobileTitle(), QStringLiteral("b.md"));
    EXPECT_TRUE(compact().hasMobileDocumentTabBar());
    // No apply follows: title and tab bar are worked out from the session's present state when
    // asked.
    MkScriptedReviewSession(session).moveTo(ReviewSessionState::showingBack);
    EXPECT_EQ(compact().mobileTitle(), QString());
    EXPECT_FALSE(compact().hasMobileDocumentTabBar());
}

// ---- animation ----

TEST_F(MkCompactWorkspaceLayoutTest, PanelsSlideOverTimeWhenAnimationsAreOn)
{
    // Set before the window is shown. The tests above read end positions straight after an action
    // and so depend on animations being off.
    context->setAnimationsEnabled(true);
    show();
    compact().openMobileLeftPanel(MkLeftPanelTab::outline);
    EXPECT_LT(compact().leftSurface()->x(), 0) << "the slide has only begun";
    // Polls while events run, for two seconds at most, until the panel has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(compact().leftSurface()->x(), 0, 2000);
    compact().closeMobilePanel();
    // Parked again at minus its width, 0.7 × 400.
    QTRY_COMPARE_WITH_TIMEOUT(compact().leftSurface()->x(), -280, 2000);
}

TEST_F(MkCompactWorkspaceLayoutTest, TheTitleOverlayFadesInAndOutWhenAnimationsAreOn)
{
    touch = true;
    context->setAnimationsEnabled(true);
    show();
    auto *sender = new QWidget(centre);
    MobileTitleOverlayRevealNotification::dispatch(sender, MobileTitleOverlayIntent::toggle);
    EXPECT_TRUE(compact().titleOverlay()->isVisible());
    // The cast relies on the overlay carrying an opacity effect, which is what the fade drives.
    const auto *effect =
        static_cast<const QGraphicsOpacityEffect *>(compact().titleOverlay()->graphicsEffect());
    EXPECT_LT(effect->opacity(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(effect->opacity(), 1.0, 2000);
    MobileTitleOverlayRevealNotification::dispatch(sender, MobileTitleOverlayIntent::toggle);
    EXPECT_TRUE(compact().titleOverlay()->isVisible()) << "still fading out";
    // While it fades out the overlay is still drawn but no longer takes the mouse, so a press goes
    // to the editor below. It is hidden once the fade has ended.
    EXPECT_TRUE(compact().titleOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTRY_VERIFY_WITH_TIMEOUT(!compact().titleOverlay()->isVisible(), 2000);
}

} // namespace
