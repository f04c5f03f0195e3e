/*
 * Checks the pure arithmetic of the compact layout: panel widths, window orientation, and how the
 * keyboard and the tools panel share the bottom edge. Inputs go in as plain numbers and the result
 * is a value, so no widget is needed.
 */
#include "workspace/widgets/compact/mk_compact_workspace_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct PanelWidthCase
{
    double window;
    double panel;
};

class MkCompactPanelWidthTest : public testing::TestWithParam<PanelWidthCase>
{
};

// Seventy percent of 500 would be 350, so the cap applies; 480 gives 336 and stays below it.
TEST_P(MkCompactPanelWidthTest, PanelsTakeSeventyPercentUpTo340)
{
    EXPECT_DOUBLE_EQ(MkCompactWorkspaceGeometry::panelWidthFor(GetParam().window),
                     GetParam().panel);
}

// A width that is not a number gives 0 instead of passing NaN on to the layout.
INSTANTIATE_TEST_SUITE_P(Windows, MkCompactPanelWidthTest,
                         testing::Values(PanelWidthCase{400, 280}, PanelWidthCase{500, 340},
                                         PanelWidthCase{480, 336}, PanelWidthCase{0, 0},
                                         PanelWidthCase{std::numeric_limits<double>::quiet_NaN(),
                                                        0}));

// A square window counts as portrait.
TEST(MkCompactWorkspaceGeometryTest, OrientationIsLandscapeOnlyWhenWiderThanHigh)
{
    EXPECT_EQ(mkWindowOrientationOf({800, 400}), MkWindowOrientation::landscape);
    EXPECT_EQ(mkWindowOrientationOf({400, 800}), MkWindowOrientation::portrait);
    EXPECT_EQ(mkWindowOrientationOf({500, 500}), MkWindowOrientation::portrait);
}

TEST(MkCompactWorkspaceGeometryTest, WithTheToolsPanelClosedTheKeyboardDecides)
{
    MkCompactWorkspaceGeometry::Inputs inputs;
    inputs.windowWidth = 400;
    inputs.height = 800;
    inputs.viewBottomInset = 24;
    MkCompactWorkspaceGeometry geometry = MkCompactWorkspaceGeometry::of(inputs);
    EXPECT_DOUBLE_EQ(geometry.contentBottom, 0);
    EXPECT_DOUBLE_EQ(geometry.dialBottom, 24) << "the system's padding without a keyboard";
    // The keyboard's inset replaces the padding of 24 and is not added to it.
    inputs.keyboardInset = 300;
    geometry = MkCompactWorkspaceGeometry::of(inputs);
    EXPECT_DOUBLE_EQ(geometry.contentBottom, 300);
    EXPECT_DOUBLE_EQ(geometry.dialBottom, 300);
    EXPECT_DOUBLE_EQ(geometry.toolsHeight, 0);
    EXPECT_DOUBLE_EQ(geometry.restHeight, 0);
}

TEST(MkCompactWorkspaceGeometryTest, TheToolsPanelKeepsTheVisibleHeightOfTheKeyboard)
{
    MkCompactWorkspaceGeometry::Inputs inputs;
    inputs.windowWidth = 400;
    inputs.height = 760; // the shell is lower than the window the record was taken in
    inputs.toolsPanelOpen = true;
    inputs.toolsPanelHeight = 300;
    inputs.toolsVisibleHeight = 400;
    const MkCompactWorkspaceGeometry geometry = MkCompactWorkspaceGeometry::of(inputs);
    EXPECT_DOUBLE_EQ(geometry.toolsHeight, 300);
    // What remains under the panel: 760 - 400 - 300. The editor gives up panel and strip together,
    // 360, while the dial stands on the strip.
    EXPECT_DOUBLE_EQ(geometry.restHeight, 60);
    EXPECT_DOUBLE_EQ(geometry.contentBottom, 360);
    EXPECT_DOUBLE_EQ(geometry.dialBottom, 60);

    // 760 - 600 - 300 is negative, and the strip is held at 0.
    inputs.toolsVisibleHeight = 600; // more than is left: no strip
    EXPECT_DOUBLE_EQ(MkCompactWorkspaceGeometry::of(inputs).restHeight, 0);
    // Without a measured visible height there is no strip, and the editor gives up just the
    // panel's 300.
    inputs.toolsVisibleHeight.reset();
    EXPECT_DOUBLE_EQ(MkCompactWorkspaceGeometry::of(inputs).contentBottom, 300);
}

} // namespace
