/*
 * Checks the geometry of a floating window as worked out from the overlay size, the minimum size,
 * the remembered size and corner, and the maximized flag. Each test computes a layout and reads
 * its rectangle, or asks it where a drag or resize would end. The remembered values are inputs
 * that may not fit the overlay, while the laid out ones are the result of clamping them. Most
 * expectations follow from a margin of 24 on every side.
 */
#include "workspace/widgets/floating_window/mk_floating_window_layout.h"

#include "support/mk_test_case_name.h"

#include <gtest/gtest.h>


namespace {

const QSizeF kViewerMinSize(280, 200);
const QSizeF kViewerInitialSize(720, 560);
const QPointF kInitialPosition(64, 56);

MkFloatingWindowLayout viewerLayout(const QSizeF &overlay, const QSizeF &size = kViewerInitialSize,
                                    const QPointF &position = kInitialPosition,
                                    bool maximized = false)
{
    return MkFloatingWindowLayout::compute(overlay, kViewerMinSize, size, position, maximized);
}

TEST(FloatingWindowLayoutTest, TheViewerOpensAtItsInitialSizeAndCornerWithTheRoomAroundIt)
{
    const MkFloatingWindowLayout layout = viewerLayout({1000, 700});
    // The margin is taken off both sides: 1000 − 48 = 952 and 700 − 48 = 652. The largest corner
    // leaves one margin beyond the window: 1000 − 720 − 24 = 256 and 700 − 560 − 24 = 116.
    EXPECT_EQ(layout.availableWidth, 952);
    EXPECT_EQ(layout.availableHeight, 652);
    EXPECT_EQ(layout.maxLeft, 256);
    EXPECT_EQ(layout.maxTop, 116);
    EXPECT_EQ(layout.windowRect, QRectF(64, 56, 720, 560));
}

struct ShrinkCase
{
    const char *name;
    QSizeF overlay;
    QRectF window;
};

class FloatingWindowShrinkTest : public testing::TestWithParam<ShrinkCase>
{
};

// The remembered 720 by 560 at (64, 56) in overlays of several sizes.
TEST_P(FloatingWindowShrinkTest, TheWindowIsClampedIntoTheRoomButNotBelowItsMinimum)
{
    const ShrinkCase &c = GetParam();
    EXPECT_EQ(viewerLayout(c.overlay).windowRect, c.window) << c.name;
}

// Each axis is clamped by itself. At 600 wide the room is 552, the window fills it and its left
// edge goes to 0, while the top stays at 56. At 800 wide the window fits, but the largest left is
// 800 − 720 − 24 = 56, which pulls 64 back. At 40 by 30 subtracting the margins would go below
// zero, so the window takes the whole overlay.
INSTANTIATE_TEST_SUITE_P(
    Overlays, FloatingWindowShrinkTest,
    testing::Values(
        ShrinkCase{"narrower than the window", {600, 700}, QRectF(0, 56, 552, 560)},
        ShrinkCase{"shorter than the window", {1000, 400}, QRectF(64, 0, 720, 352)},
        ShrinkCase{"a little larger than the window", {800, 640}, QRectF(56, 56, 720, 560)},
        ShrinkCase{"room below the minimum", {200, 150}, QRectF(0, 0, 152, 102)},
        ShrinkCase{"no room for the margin", {40, 30}, QRectF(0, 0, 40, 30)},
        ShrinkCase{"room exactly the minimum", {328, 248}, QRectF(0, 0, 280, 200)}),
    MkTestCaseName());

TEST(FloatingWindowLayoutTest, GrowingTheOverlayAgainRestoresTheRememberedSize)
{
    // A room of 452 by 352 is smaller than the minimum in neither axis: the window fills it.
    EXPECT_EQ(viewerLayout({500, 400}).laidOutSize(), QSizeF(452, 352));
    // The remembered size is passed in again, so the smaller layout before it leaves no trace.
    EXPECT_EQ(viewerLayout({1200, 900}).windowRect, QRectF(64, 56, 720, 560));
}

TEST(FloatingWindowLayoutTest, AMinimumLargerThanTheRoomIsClampedToTheRoom)
{
    const MkFloatingWindowLayout layout =
        MkFloatingWindowLayout::compute({400, 300}, {520, 360}, {100, 100}, kInitialPosition,
                                        false);
    // The minimum yields to the room, 400 − 48 = 352 and 300 − 48 = 252, and the remembered 100 by
    // 100 is then raised to that reduced minimum.
    EXPECT_EQ(layout.minWidth, 352);
    EXPECT_EQ(layout.minHeight, 252);
    EXPECT_EQ(layout.laidOutSize(), QSizeF(352, 252));
}

TEST(FloatingWindowLayoutTest, ASmallRememberedSizeGrowsToTheMinimum)
{
    EXPECT_EQ(viewerLayout({1000, 700}, {100, 50}).laidOutSize(), QSizeF(280, 200));
}

struct DragCase
{
    const char *name;
    QPointF delta;
    QPointF position;
};

class FloatingWindowDragTest : public testing::TestWithParam<DragCase>
{
};

TEST_P(FloatingWindowDragTest, ATitleDragMovesTheCornerWithinTheMargins)
{
    const DragCase &c = GetParam();
    const MkFloatingWindowLayout layout = viewerLayout({1000, 700});
    EXPECT_EQ(layout.draggedPosition(kInitialPosition, c.delta), c.position) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Deltas, FloatingWindowDragTest,
    testing::Values(DragCase{"by a little", {10, -6}, {74, 50}},
                    DragCase{"far left and up", {-5000, -5000}, {24, 24}},
                    // W − width − 24 and H − height − 24.
                    DragCase{"far right and down", {5000, 5000}, {256, 116}}),
    MkTestCaseName());

TEST(FloatingWindowLayoutTest, ADragStartsFromTheLaidOutCornerNotTheRememberedOne)
{
    // The remembered corner lies far outside; the window shows at the right edge, so a drag to
    // the left moves it from there at once.
    const MkFloatingWindowLayout layout = viewerLayout({1000, 700}, kViewerInitialSize, {900, 600});
    EXPECT_EQ(layout.laidOutCorner(), QPointF(256, 116));
    // Starting from the remembered corner would give (890, 590), which clamps back to (256, 116),
    // and the window would seem stuck.
    EXPECT_EQ(layout.draggedPosition({900, 600}, {-10, -10}), QPointF(246, 106));
}

TEST(FloatingWindowLayoutTest, WhereTheFreeSpaceIsExactlyTheMarginTheWindowSitsAtTheEdge)
{
    // The window takes the whole room: maxLeft and maxTop are exactly 24.
    const MkFloatingWindowLayout layout = viewerLayout({768, 608});
    // 768 − 720 − 24 and 608 − 560 − 24 both give 24, so the lowest and highest allowed corner
    // coincide. The window is still drawn at 0, and a drag can only end at 24.
    EXPECT_EQ(layout.maxLeft, 24);
    EXPECT_EQ(layout.maxTop, 24);
    EXPECT_EQ(layout.windowRect, QRectF(0, 0, 720, 560));
    // A drag still keeps the remembered corner within the margins.
    EXPECT_EQ(layout.draggedPosition(kInitialPosition, {7, 7}), QPointF(24, 24));
}

TEST(FloatingWindowLayoutTest, AnAxisWithoutRoomForTheMarginKeepsItsPositionOnADrag)
{
    const MkFloatingWindowLayout layout = viewerLayout({40, 700});
    EXPECT_LT(layout.maxLeft, MkFloatingWindowLayout::kMargin);
    // The window is as wide as the overlay, so the largest left is 40 − 40 − 24 = −24, below the
    // margin, and no valid range exists. The remembered 64 is kept for x, while y moves normally
    // from 56 to 86.
    EXPECT_EQ(layout.draggedPosition(kInitialPosition, {30, 30}), QPointF(64, 86));
}

TEST(FloatingWindowLayoutTest, AResizeStaysBetweenTheMinimumAndTheRoom)
{
    const MkFloatingWindowLayout layout = viewerLayout({1000, 700});
    // The delta is added to the laid out size, 720 + 30 and 560 − 40, and the sum is then limited
    // on each axis.
    EXPECT_EQ(layout.resizedSize({30, -40}), QSizeF(750, 520));
    EXPECT_EQ(layout.resizedSize({-5000, -5000}), QSizeF(280, 200));
    EXPECT_EQ(layout.resizedSize({5000, 5000}), QSizeF(952, 652));
}

TEST(FloatingWindowLayoutTest, AMaximizedWindowCoversTheWholeOverlay)
{
    const MkFloatingWindowLayout layout =
        viewerLayout({1000, 700}, kViewerInitialSize, kInitialPosition, true);
    // Maximizing ignores the margins and replaces only the rectangle.
    EXPECT_EQ(layout.windowRect, QRectF(0, 0, 1000, 700));
    // The corner and size it would have restored are still laid out.
    EXPECT_EQ(layout.laidOutCorner(), kInitialPosition);
    EXPECT_EQ(layout.laidOutSize(), kViewerInitialSize);
}

} // namespace
