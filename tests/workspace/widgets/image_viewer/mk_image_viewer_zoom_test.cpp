/*
 * Checks the arithmetic behind an image viewer's zoom without making a widget. One part is an
 * immutable-style zoom value whose steps return a new value kept between a smallest and a largest
 * scale; another works out the scroll offset that keeps an image point in place while zooming. The
 * last part decides which scroll bars an image needs and how much room they leave. Most cases come
 * from tables, with the expected numbers written out.
 */
#include "workspace/widgets/image_viewer/mk_image_viewer_viewport.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_zoom.h"

#include "support/mk_test_case_name.h"

#include <QSet>

#include <gtest/gtest.h>

#include <limits>

namespace {

struct FitCase
{
    QSizeF image;
    QSizeF viewport;
    // The expected fit: the smaller of the two side ratios, but at most 1 and at least 0.05.
    double scale;
};

class ImageViewerFitTest : public testing::TestWithParam<FitCase>
{
};

TEST_P(ImageViewerFitTest, TheFitScaleShowsTheWholeImageWithoutEnlargingIt)
{
    const FitCase &c = GetParam();
    EXPECT_DOUBLE_EQ(MkImageViewerZoom::defaultScaleFor(c.image, c.viewport), c.scale)
        << c.image.width() << "x" << c.image.height() << " in " << c.viewport.width() << "x"
        << c.viewport.height();
}

// 1600 by 400 in 800 by 600 has the ratios 0.5 and 1.5, so 0.5 is taken. 100000 wide would need
// 0.008 and is held at 0.05. A side that is zero or negative, in the image or the viewport, gives
// 1 instead of a useless ratio.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ImageViewerFitTest,
    testing::Values(FitCase{{400, 300}, {720, 500}, 1.0},
                    FitCase{{4000, 3000}, {800, 600}, 0.2},
                    FitCase{{100000, 10}, {800, 600}, 0.05},
                    FitCase{{1600, 400}, {800, 600}, 0.5},
                    FitCase{{800, 600}, {800, 600}, 1.0},
                    FitCase{{0, 300}, {800, 600}, 1.0},
                    FitCase{{400, 300}, {0, 600}, 1.0},
                    FitCase{{400, 300}, {800, -1}, 1.0}));

TEST(ImageViewerZoomTest, FourStepsInFromOneGiveTheFourthPowerOfTheStep)
{
    MkImageViewerZoom zoom({400, 300}, {720, 500}, 1.0);
    for (int step = 0; step < 4; ++step) {
        zoom = zoom.zoomedIn();
    }
    // Each step multiplies by 1.25, and 1.25 to the fourth power is 625 / 256. Binary floating
    // point holds that exactly, so plain equality is enough.
    EXPECT_EQ(zoom.scale(), 2.44140625);
    EXPECT_EQ(zoom.displaySize(), QSizeF(976.5625, 732.421875));
}

TEST(ImageViewerZoomTest, ZoomingPastALimitChangesNothing)
{
    const MkImageViewerZoom smallest({400, 300}, {720, 500}, MkImageViewerZoom::kMinScale);
    const MkImageViewerZoom largest({400, 300}, {720, 500}, MkImageViewerZoom::kMaxScale);
    EXPECT_EQ(smallest.zoomedOut(), smallest);
    EXPECT_EQ(largest.zoomedIn(), largest);
    // A step that overshoots stops at the limit.
    EXPECT_EQ(MkImageViewerZoom({1, 1}, {1, 1}, 14.0).zoomedIn().scale(), 16.0);
}

TEST(ImageViewerZoomTest, AScaleThatIsNotFiniteKeepsTheCurrentOne)
{
    const MkImageViewerZoom zoom({400, 300}, {720, 500}, 0.75);
    // Infinity must not be treated as a very large scale: it leaves 0.75 in place, while the
    // finite 100 is cut to 16.
    EXPECT_EQ(zoom.withScale(std::numeric_limits<double>::quiet_NaN()), zoom);
    EXPECT_EQ(zoom.withScale(std::numeric_limits<double>::infinity()), zoom);
    EXPECT_EQ(zoom.withScale(100).scale(), 16.0);
    EXPECT_EQ(zoom.withScale(0).scale(), 0.05);
}

TEST(ImageViewerZoomTest, EqualZoomsHashAlike)
{
    const MkImageViewerZoom a({400, 300}, {720, 500}, 0.5);
    const MkImageViewerZoom b({400, 300}, {720, 500}, 0.5);
    // Differs only in the viewport's height, so equality has to take the viewport into account as
    // well as the image and the scale.
    const MkImageViewerZoom c({400, 300}, {720, 501}, 0.5);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(qHash(a), qHash(b));
    const QSet<MkImageViewerZoom> set{a, b, c};
    EXPECT_EQ(set.size(), 2);
}

TEST(ImageViewerZoomTest, ThePreservedOffsetKeepsTheImagePointUnderTheFocalPoint)
{
    // At scale 1 with offset 100, the focal point 200 shows image x = 300. At scale 2 that point
    // is at 600 in the content, so the offset must be 600 − 200 = 400.
    const double offset = MkImageViewerZoom::preservedOffset(200, 10000, 2.0, 100, 1.0);
    EXPECT_DOUBLE_EQ(offset, 400);
    // The invariant itself: offset plus focal point, divided by the scale, is image x = 300 before
    // and after.
    EXPECT_DOUBLE_EQ((offset + 200) / 2.0, (100 + 200) / 1.0);
}

struct OffsetCase
{
    const char *name;
    double focal;
    double maxExtent;
    double newScale;
    double oldOffset;
    double oldScale;
    double offset;
};

class ImageViewerOffsetTest : public testing::TestWithParam<OffsetCase>
{
};

TEST_P(ImageViewerOffsetTest, TheOffsetStaysWithinTheScrollLimits)
{
    const OffsetCase &c = GetParam();
    EXPECT_DOUBLE_EQ(MkImageViewerZoom::preservedOffset(c.focal, c.maxExtent, c.newScale,
                                                        c.oldOffset, c.oldScale),
                     c.offset)
        << c.name;
}

// The first case works out to 300 × 2 − 200 = 400 and is cut to the maximum of 250. The second
// gives 300 × 0.5 − 300 = −150 and is raised to 0. An old scale of 0 has no image point to keep,
// so the offset goes back to 0 without dividing.
INSTANTIATE_TEST_SUITE_P(
    Limits, ImageViewerOffsetTest,
    testing::Values(OffsetCase{"beyond the maximum", 200, 250, 2.0, 100, 1.0, 250},
                    OffsetCase{"below zero when zooming out", 300, 1000, 0.5, 0, 1.0, 0},
                    OffsetCase{"no extent", 200, 0, 2.0, 100, 1.0, 0},
                    OffsetCase{"no old scale", 200, 1000, 2.0, 100, 0.0, 0}),
    MkTestCaseName());

struct ViewportCase
{
    const char *name;
    QSizeF available;
    QSizeF image;
    std::optional<double> fixedScale;
    // The size left for the image, then whether the horizontal and the vertical bar are shown.
    MkImageViewerViewport viewport;
};

class ImageViewerViewportTest : public testing::TestWithParam<ViewportCase>
{
};

TEST_P(ImageViewerViewportTest, ScrollBarsTakeTheirRoomOnlyWhereTheImageNeedsThem)
{
    const ViewportCase &c = GetParam();
    EXPECT_EQ(MkImageViewerViewport::calculate(c.available, c.image, c.fixedScale), c.viewport)
        << c.name;
}

// A bar takes 10 from the other direction, so a horizontal one lowers 500 to 490. An image exactly
// as large as the room needs none: 4000 by 3000 fits at 0.2 as 800 by 600. The thin image is held
// at scale 0.05 and is still 5000 wide, hence its bar. With no room at all, the size stays at 0
// and doesn't become negative.
INSTANTIATE_TEST_SUITE_P(
    Passes, ImageViewerViewportTest,
    testing::Values(
        ViewportCase{"a small image needs no bar", {720, 500}, {400, 300}, std::nullopt,
                     {{720, 500}, false, false}},
        ViewportCase{"a fitted image needs no bar", {800, 600}, {4000, 3000}, std::nullopt,
                     {{800, 600}, false, false}},
        ViewportCase{"wider but not taller", {720, 500}, {1000, 400}, 1.0,
                     {{720, 490}, true, false}},
        // The horizontal bar makes the 495-high image taller than the 490 left over.
        ViewportCase{"the horizontal bar brings the vertical one", {720, 500}, {1000, 495}, 1.0,
                     {{710, 490}, true, true}},
        ViewportCase{"taller but not wider", {720, 500}, {300, 800}, 1.0,
                     {{710, 500}, false, true}},
        ViewportCase{"both from the start", {720, 500}, {2000, 2000}, 1.0,
                     {{710, 490}, true, true}},
        ViewportCase{"a thin image at the smallest fit scrolls sideways", {800, 600},
                     {100000, 10}, std::nullopt, {{800, 590}, true, false}},
        ViewportCase{"no room", {0, 0}, {100, 100}, 1.0, {{0, 0}, true, true}}),
    MkTestCaseName());

} // namespace
