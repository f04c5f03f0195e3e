/*
 * Checks how window width decides the workspace layout: a table of cases runs through the panel
 * width calculation, and plain tests pin the compact breakpoint and the fixed widths behind both.
 * All of them query one shared controller.
 */
#include "workspace/controller/mk_workspace_layout_controller.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct PanelWidthCase
{
    double windowWidth;
    bool leftVisible;
    bool rightVisible;
    double chosenLeft;
    double chosenRight;
    double shownLeft;
    double shownRight;
};

class MkWorkspacePanelWidthsTest : public testing::TestWithParam<PanelWidthCase>
{
};

TEST_P(MkWorkspacePanelWidthsTest, NarrowWindowsShrinkPanelsTowardsTheMinimum)
{
    const PanelWidthCase &c = GetParam();
    const MkWorkspacePanelWidths widths =
        MkWorkspaceLayoutController::instance().panelWidthsForNormalLayout(
            c.leftVisible, c.rightVisible, c.windowWidth, c.chosenLeft, c.chosenRight);
    // The table holds results rounded to two decimals, so the tolerance is half of the last digit.
    EXPECT_NEAR(widths.left, c.shownLeft, 0.005);
    EXPECT_NEAR(widths.right, c.shownRight, 0.005);
}

// In the 900 case the editor takes 340 and each visible panel another 6, leaving 548 for panels
// that want 700. The missing 152 is split by how far each stands above 220: 180 and 80, so left
// loses 105.23 and right 46.77.
INSTANTIATE_TEST_SUITE_P(
    Examples, MkWorkspacePanelWidthsTest,
    testing::Values(PanelWidthCase{1000, true, true, 240, 280, 240, 280},
                    PanelWidthCase{900, true, true, 400, 300, 294.77, 253.23},
                    PanelWidthCase{1052, true, true, 240, 480, 238.57, 461.43},
                    PanelWidthCase{700, true, false, 480, 300, 354, 300},
                    PanelWidthCase{700, true, true, 300, 400, 220, 220},
                    // A hidden panel keeps its chosen width; both at the minimum stay there.
                    PanelWidthCase{500, false, true, 460, 220, 460, 220},
                    PanelWidthCase{300, false, false, 300, 400, 300, 400}));

TEST(MkWorkspaceLayoutControllerTest, CompactBelowTheBreakpointOnly)
{
    const MkWorkspaceLayoutController &layout = MkWorkspaceLayoutController::instance();
    EXPECT_TRUE(layout.isCompactForWidth(599.9));
    EXPECT_TRUE(layout.isCompactForWidth(0));
    EXPECT_FALSE(layout.isCompactForWidth(600));
    // Comparisons with NaN are false, so an unknown width counts as normal.
    EXPECT_FALSE(layout.isCompactForWidth(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(layout.modeForWidth(1200), MkWorkspaceLayoutMode::normal);
}

TEST(MkWorkspaceLayoutControllerTest, TheSharedInstanceHoldsTheThreeWidths)
{
    const MkWorkspaceLayoutController &layout = MkWorkspaceLayoutController::instance();
    EXPECT_EQ(layout.minimumEditorWidth(), 340);
    EXPECT_EQ(layout.compactBreakpoint(), 600);
    EXPECT_EQ(layout.bothPanelsWidth(), 800);
    EXPECT_EQ(&layout, &MkWorkspaceLayoutController::instance());
}

} // namespace
