/*
 * Checks how the shell divides its width between two side panels, their dividers and the editor
 * column, and how it responds to drags, toggles and the compact layout. Panel widths and
 * visibility live in the view model; the shell lays them out, and divider drags and status bar
 * buttons write back to it. Tests therefore change the view model or drag a divider, then compare
 * widget geometry with the stored values. Documents and the compact flag arrive through
 * setInputs() instead, which replaces the whole shell state on each call.
 */
#include "workspace/widgets/mk_workspace_shell.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_panel_resize_divider.h"
#include "workspace/widgets/mk_workspace_status_bar.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QGuiApplication>
#include <QToolButton>

namespace {

class MkWorkspaceShellTest : public MkWorkspaceWidgetTest
{
protected:
    MkWorkspaceShellTest()
    {
        shell = new MkWorkspaceShell(&window);
        layout->addWidget(shell);
        // Plain widgets stand in for the panels and the editor, since only their placement
        // matters. They have no parent until setInputs() hands them to the shell.
        left = new QWidget;
        centre = new QWidget;
        right = new QWidget;
    }

    // Starts from a fresh state each time, so leaving out the documents clears those of an earlier
    // call.
    void setInputs(QList<MkOpenDocumentStatus> documents = {}, bool compact = false)
    {
        WorkspaceShellState state;
        state.isCompact = compact;
        state.statusDocuments = std::move(documents);
        shell->setInputs({&bindings, std::move(state), left, centre, right});
    }

    // Shows the window at the width with both panels chosen as given.
    void showAt(int width, bool leftVisible, bool rightVisible, double leftWidth = 240,
                double rightWidth = 280)
    {
        // Widths and visibility are stored before the inputs are set and the window is shown, so
        // the first layout already uses them.
        viewModel.setLeftPanelWidth(leftWidth);
        viewModel.setRightPanelWidth(rightWidth);
        viewModel.setLeftPanelVisible(leftVisible);
        viewModel.setRightPanelVisible(rightVisible);
        setInputs();
        window.resize(width, 400);
        showWindow();
    }

    // Presses at the divider's centre, moves by dx and releases there. Positions are in the
    // divider's own coordinates, and a positive dx goes right for both dividers.
    void drag(PanelResizeDivider *divider, int dx)
    {
        const QPoint start = divider->rect().center();
        QTest::mousePress(divider, Qt::LeftButton, {}, start);
        QTest::mouseMove(divider, start + QPoint(dx, 0));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(dx, 0));
    }

    MkWorkspaceViewModel viewModel;
    // Separate from the real window width: showAt() resizes the window but leaves this at 1000.
    double pageWidth = 1000;
    WorkspacePanelActions panelActions{viewModel, [this] { return pageWidth; }};
    MkCloudWorkspaceActions cloudActions;
    WorkspaceCoreBindings core{viewModel};
    WorkspacePageBindings bindings{.coreBindings = core,
                                   .panelActions = &panelActions,
                                   .cloudWorkspaceActions = &cloudActions};
    MkWorkspaceShell *shell = nullptr;
    QWidget *left = nullptr;
    QWidget *centre = nullptr;
    QWidget *right = nullptr;
};

TEST_F(MkWorkspaceShellTest, PlacesThePanelsDividersAndEditorColumnSideBySide)
{
    showAt(1000, true, true, 240, 280);
    EXPECT_EQ(left->geometry(), QRect(0, 0, 240, 400));
    EXPECT_EQ(shell->leftDivider()->geometry(), QRect(240, 0, 6, 400));
    // The column starts after the left panel and its divider, 240 + 6 = 246, and is 1000 - 240 -
    // 280 - 12 = 468 wide. It ends at 714, where the right divider begins.
    EXPECT_EQ(shell->editorColumn()->geometry(), QRect(246, 0, 1000 - 240 - 280 - 12, 400));
    EXPECT_EQ(shell->rightDivider()->geometry(), QRect(1000 - 286, 0, 6, 400));
    EXPECT_EQ(right->geometry(), QRect(1000 - 280, 0, 280, 400));
    // The status bar lies at the bottom of the editor column, under the centre view.
    EXPECT_EQ(centre->parentWidget(), shell->editorColumn());
    EXPECT_EQ(shell->statusBar()->geometry().bottom(), 399);
    EXPECT_EQ(centre->geometry().bottom() + 1, shell->statusBar()->y());
}

TEST_F(MkWorkspaceShellTest, ATooNarrowWindowShrinksBothPanelsToTheirMinimum)
{
    showAt(700, true, true, 300, 400);
    // The stored 300 and 400 do not fit. At 220 each plus two dividers of 6, the panels take 452
    // and leave 700 - 452 = 248 for the editor.
    EXPECT_EQ(left->width(), 220);
    EXPECT_EQ(right->width(), 220);
    EXPECT_EQ(shell->editorColumn()->width(), 248);
}

TEST_F(MkWorkspaceShellTest, HiddenPanelsLeaveTheirDividersOutAndTheEditorTakesTheRow)
{
    showAt(700, true, false, 480);
    // The stored 480 is cut so that the editor keeps 700 - 354 - 6 = 340.
    EXPECT_EQ(left->width(), 354);
    EXPECT_FALSE(right->isVisible());
    EXPECT_FALSE(shell->rightDivider()->isVisible());

    // Only the view model changes here; the shell has to follow without a new setInputs() call.
    viewModel.setLeftPanelVisible(false);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(shell->leftDivider()->isVisible());
    EXPECT_EQ(shell->editorColumn()->geometry(), QRect(0, 0, 700, 400));
}

TEST_F(MkWorkspaceShellTest, DraggingTheLeftDividerStoresTheClampedWidth)
{
    showAt(1200, true, false, 460);
    drag(shell->leftDivider(), 50);
    // 460 + 50 would be 510, but the stored width stops at 480.
    EXPECT_EQ(viewModel.leftPanelWidth(), 480);
    EXPECT_EQ(left->width(), 480);
    drag(shell->leftDivider(), -100);
    // The next drag starts from the clamped width, 480 - 100 = 380. Counting from the unclamped
    // 510 would give 410.
    EXPECT_EQ(viewModel.leftPanelWidth(), 380);
}

TEST_F(MkWorkspaceShellTest, DraggingTheRightDividerToTheRightNarrowsTheRightPanel)
{
    showAt(1200, false, true, 240, 300);
    // The right panel lies on the far side of its divider, so the sign is reversed: 300 - 40 =
    // 260, while its right edge stays at the window's last pixel, 1199.
    drag(shell->rightDivider(), 40);
    EXPECT_EQ(viewModel.rightPanelWidth(), 260);
    EXPECT_EQ(right->width(), 260);
    EXPECT_EQ(right->geometry().right(), 1199);
}

TEST_F(MkWorkspaceShellTest, TheRowKeepsTheResizeCursorForTheWholeDrag)
{
    showAt(1000, true, true);
    PanelResizeDivider *divider = shell->leftDivider();
    const QPoint start = divider->rect().center();
    // The override cursor belongs to the whole application, so this makes sure that nothing is
    // left over before the drag begins.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    QTest::mousePress(divider, Qt::LeftButton, {}, start);
    EXPECT_TRUE(shell->isResizingLeftPanel());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SplitHCursor);
    // Over the editor, far from the divider.
    QTest::mouseMove(divider, start + QPoint(200, 0));
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SplitHCursor);
    EXPECT_TRUE(divider->isHighlighted());
    QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(200, 0));

    EXPECT_FALSE(shell->isResizingLeftPanel());
    // Null again means that every cursor set during the drag was also taken back.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MkWorkspaceShellTest, ADragCancelledByHidingThePanelRestoresTheCursor)
{
    showAt(1000, false, true);
    // No release event follows, so hiding the panel is the only thing that can end this drag and
    // give the cursor back.
    QTest::mousePress(shell->rightDivider(), Qt::LeftButton, {},
                      shell->rightDivider()->rect().center());
    ASSERT_TRUE(shell->isResizingRightPanel());
    viewModel.setRightPanelVisible(false);
    EXPECT_FALSE(shell->isResizingRightPanel());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(MkWorkspaceShellTest, TheStatusBarShowsTheActiveDocumentsLabelAndTogglesThePanels)
{
    showAt(1000, true, false);
    EXPECT_EQ(shell->statusBar()->documentLabel()->text(), QString());

    setInputs({{nullptr, QStringLiteral("/w/first.md"), false},
               {nullptr, QStringLiteral("/w/second.md"), true}});
    EXPECT_EQ(shell->statusBar()->documentLabel()->text(), QStringLiteral("/w/second.md"));
    // With no entry marked active, the label falls back to the first one.
    setInputs({{nullptr, QStringLiteral("/w/first.md"), false},
               {nullptr, QStringLiteral("/w/second.md"), false}});
    EXPECT_EQ(shell->statusBar()->documentLabel()->text(), QStringLiteral("/w/first.md"));

    // The right panel starts hidden and the left one visible, so one click on each button covers
    // both showing and hiding.
    shell->statusBar()->rightPanelButton()->click();
    EXPECT_TRUE(viewModel.rightPanelVisible());
    EXPECT_TRUE(right->isVisible());
    shell->statusBar()->leftPanelButton()->click();
    EXPECT_FALSE(viewModel.leftPanelVisible());
    EXPECT_FALSE(left->isVisible());
    // A local document has no sync status, so no indicator.
    EXPECT_FALSE(shell->statusBar()->syncIndicator()->isVisible());
}

TEST_F(MkWorkspaceShellTest, TheCompactLayoutShowsTheCentreAloneWithThePanelsOutOfView)
{
    showAt(1000, true, true);
    // The window stays 1000 wide: the compact layout follows the state flag here, not the width.
    setInputs({}, true);
    // The panels wait beside the window for the compact layout to slide them in.
    EXPECT_LE(left->mapTo(shell, left->rect().topRight()).x(), 0);
    EXPECT_GE(right->mapTo(shell, QPoint(0, 0)).x(), shell->width());
    EXPECT_FALSE(shell->leftDivider()->isVisible());
    EXPECT_FALSE(shell->rightDivider()->isVisible());
    EXPECT_FALSE(shell->statusBar()->isVisible());
    // With no side panels, dividers or status bar in the row, the editor column fills the entire
    // shell.
    EXPECT_EQ(shell->editorColumn()->geometry(), shell->rect());
    EXPECT_TRUE(centre->isVisible());

    // Back on the desktop layout the panels stand beside the editor again.
    setInputs({}, false);
    // Geometry is relative to the parent, so the next check means shell coordinates only if the
    // panel is a direct child of the shell again.
    EXPECT_EQ(left->parentWidget(), shell);
    EXPECT_EQ(left->geometry(), QRect(0, 0, 240, 400));
    EXPECT_TRUE(right->isVisible());
}

// The label function is static, so it is checked without a window or fixture.
TEST(MkWorkspaceShellLabelTest, TheLabelIsTheActiveEntrysElseTheFirstElseEmpty)
{
    EXPECT_EQ(MkWorkspaceShell::currentDocumentLabel({}), QString());
    // Two entries are active, and the earlier one wins: "b", not "c".
    EXPECT_EQ(MkWorkspaceShell::currentDocumentLabel(
                  {{nullptr, QStringLiteral("a"), false}, {nullptr, QStringLiteral("b"), true},
                   {nullptr, QStringLiteral("c"), true}}),
              QStringLiteral("b"));
    EXPECT_EQ(MkWorkspaceShell::currentDocumentLabel({{nullptr, QStringLiteral("a"), false}}),
              QStringLiteral("a"));
}

} // namespace
