/*
 * Checks how showing, hiding and restoring the side panels depends on the available width. The
 * panel actions ask for the width through a callback and write to a view model, where the tests
 * read the result. An automatic hide is remembered so that it can be undone later, and a manual
 * toggle ends that memory.
 */
#include "workspace/actions/mk_workspace_panel_actions.h"

#include "workspace/mk_workspace_view_model.h"

#include <gtest/gtest.h>

namespace {

class WorkspacePanelActionsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        viewModel.setLeftPanelVisible(true);
        viewModel.setRightPanelVisible(false);
    }

    MkWorkspaceViewModel viewModel;
    double width = 1000;
    // Reads the field at each call, so a test resizes the page by assigning to width.
    WorkspacePanelActions panels{viewModel, [this] { return width; }};
};

struct WidthCase
{
    double width;
    bool leftStays;
};

class WorkspacePanelWidthTest : public WorkspacePanelActionsTest,
                                public testing::WithParamInterface<WidthCase>
{
};

TEST_P(WorkspacePanelWidthTest, ShowingTheRightPanelKeepsTheLeftOneOnlyWhenBothFit)
{
    width = GetParam().width;
    panels.setRightPanelVisible(true);
    EXPECT_TRUE(viewModel.rightPanelVisible());
    EXPECT_EQ(viewModel.leftPanelVisible(), GetParam().leftStays);
}

// The limit lies at 800: at 799 the left panel gives way, at 800 both stay. A width of 0 counts as
// too narrow.
INSTANTIATE_TEST_SUITE_P(Widths, WorkspacePanelWidthTest,
                         testing::Values(WidthCase{799, false}, WidthCase{800, true},
                                         WidthCase{1000, true}, WidthCase{0, false}));

TEST_F(WorkspacePanelActionsTest, AnAutomaticHideIsUndoneWhenBothFitAgainAndForgotten)
{
    panels.setRightPanelVisible(true);
    width = 700;
    panels.autoHideSidePanel();
    EXPECT_FALSE(viewModel.rightPanelVisible());
    EXPECT_TRUE(viewModel.leftPanelVisible());

    // At 700 there is still no room, so the hide must stay remembered for the next try.
    panels.restoreAutoHiddenSidePanelIfPossible();
    EXPECT_FALSE(viewModel.rightPanelVisible());

    width = 800;
    panels.restoreAutoHiddenSidePanelIfPossible();
    EXPECT_TRUE(viewModel.rightPanelVisible());
    EXPECT_FALSE(panels.autoHiddenSidePanel().has_value());

    // Hidden directly in the view model this time, so restoring must not bring it back.
    viewModel.setRightPanelVisible(false);
    panels.restoreAutoHiddenSidePanelIfPossible();
    EXPECT_FALSE(viewModel.rightPanelVisible());
}

TEST_F(WorkspacePanelActionsTest, TogglingTheHiddenPanelForgetsTheAutomaticHide)
{
    panels.setRightPanelVisible(true);
    width = 700;
    panels.autoHideSidePanel();
    // Toggled twice, the panel is hidden again, but now by choice.
    panels.toggleRightPanel();
    panels.toggleRightPanel();
    EXPECT_FALSE(viewModel.rightPanelVisible());

    width = 900;
    panels.restoreAutoHiddenSidePanelIfPossible();
    EXPECT_FALSE(viewModel.rightPanelVisible());
}

} // namespace
