/*
 * Exercises slivers, the render objects that show part of a long scrolled extent. The first tests
 * check the arithmetic that turns a content range into painted and cached lengths, and the
 * geometry built from such lengths. The later ones attach a list, alone or inside a proxy, and
 * follow constraints down to the boxes and geometry, hits and layout marks back up. They share one
 * set of constraints, whose viewport covers content 1000 to 1800 and whose cache area covers 750
 * to 2050.
 */
#include "editor/mk_editor/view/render/mk_render_proxy_sliver.h"

#include "editor/mk_editor/view/render/mk_hit_test_result.h"
#include "mk_render_test_objects.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A viewport of 800 px scrolled 1,000 px into a segment, with 250 px of cache either side.
MkSliverConstraints scrolledConstraints()
{
    MkSliverConstraints constraints;
    constraints.scrollOffset = 1000;
    constraints.remainingPaintExtent = 800;
    constraints.crossAxisExtent = 400;
    constraints.viewportMainAxisExtent = 800;
    // Counted from the scroll offset, so the cache area starts at 1000 - 250 = 750. Its length of
    // 1300 is 250 + 800 + 250 and ends it at 2050.
    constraints.cacheOrigin = -250;
    constraints.remainingCacheExtent = 1300;
    return constraints;
}

TEST(MkSliverConstraintsTest, PaintAndCacheExtentsAreTheOverlapWithTheirAreas)
{
    const MkSliverConstraints constraints = scrolledConstraints();
    struct Case
    {
        qreal from;
        qreal to;
        qreal paint;
        qreal cache;
    };
    // Each expected length is the overlap with one area. For 1700 to 2200 that is 1800 - 1700 =
    // 100 painted and 2050 - 1700 = 350 cached.
    for (const Case &range : {
             Case{0, 500, 0, 0},         // wholly above the cache area
             Case{0, 900, 0, 150},       // only in the cache above
             Case{900, 1100, 100, 200},  // across the top edge
             Case{1200, 1300, 100, 100}, // inside the viewport
             Case{1700, 2200, 100, 350}, // across the bottom edge into the cache
             Case{0, 100'000, 800, 1300}, // the whole area
             Case{2050, 2100, 0, 0},     // at the end of the cache area: outside
             Case{1500, 1500, 0, 0},     // empty
         }) {
        EXPECT_EQ(constraints.paintExtentBetween(range.from, range.to), range.paint)
            << range.from << ".." << range.to;
        EXPECT_EQ(constraints.cacheExtentBetween(range.from, range.to), range.cache)
            << range.from << ".." << range.to;
    }
    // A box in a sliver gets exactly the cross-axis width and any height.
    EXPECT_EQ(constraints.asBoxConstraints(),
              (MkBoxConstraints{400, 400, 0, MkBoxConstraints::kInfinity}));
}

TEST(MkSliverGeometryTest, ExtentsFollowThePaintExtentUnlessGiven)
{
    const MkSliverGeometry geometry = MkSliverGeometry::forExtents(6000, 800, 1300, 6000);
    EXPECT_EQ(geometry.layoutExtent, 800);
    EXPECT_EQ(geometry.hitTestExtent, 800);
    EXPECT_TRUE(geometry.visible);
    EXPECT_FALSE(geometry.scrollOffsetCorrection.has_value());
    // Visibility follows the painted length, so 100 px that lie only in the cache don't make a
    // sliver visible.
    EXPECT_FALSE(MkSliverGeometry::forExtents(6000, 0, 100, 6000).visible);

    const MkSliverGeometry widened = geometry.copyWith(9000);
    EXPECT_EQ(widened.scrollExtent, 9000);
    EXPECT_EQ(widened.paintExtent, 800);

    const MkSliverGeometry correction = MkSliverGeometry::correction(40);
    EXPECT_EQ(correction.scrollOffsetCorrection, 40);
    EXPECT_EQ(correction.scrollExtent, 0);
    EXPECT_FALSE(correction.visible);
}

TEST(MkRenderSliverTest, AListBuildsOnlyTheBoxesOfItsCacheAreaAndPlacesThemBelowTheOffset)
{
    auto list = std::make_shared<MkTestListSliver>(100'000, 60);
    MkTestRenderOwner owner;
    list->attachAsRoot(owner);

    const MkSliverGeometry &geometry = list->layout(scrolledConstraints());

    EXPECT_EQ(geometry.scrollExtent, 6'000'000);
    EXPECT_EQ(geometry.paintExtent, 800);
    EXPECT_EQ(geometry.cacheExtent, 1300);
    // The cache area [750, 2050) holds boxes 12 to 34.
    EXPECT_EQ(list->firstBuilt(), 12);
    // 750 / 60 = 12.5 starts the run in box 12 and 2050 / 60 = 34.2 ends it in box 34, which makes
    // 34 - 12 + 1 = 23 boxes.
    EXPECT_EQ(list->builtCount(), 23);
    // Box 20 starts at content y 20 * 60 = 1200, which is 200 below the scroll offset of 1000.
    EXPECT_EQ(list->boxAt(20)->offset(), QPointF(0, 200));
    EXPECT_EQ(list->boxAt(20)->size(), QSizeF(400, 60));
}

TEST(MkRenderSliverTest, AProxyPassesConstraintsInAndGeometryOutAndHitsThroughItsChild)
{
    auto list = std::make_shared<MkTestListSliver>(100, 60);
    auto proxy = std::make_shared<MkRenderProxySliver>(list);
    MkTestRenderOwner owner;
    proxy->attachAsRoot(owner);
    EXPECT_TRUE(list->attached());

    MkSliverConstraints constraints = scrolledConstraints();
    constraints.scrollOffset = 30;
    // Only 30 px of content lie above the offset, so the cache reaches back 30 px and starts at
    // content 0.
    constraints.cacheOrigin = -30;
    const MkSliverGeometry &geometry = proxy->layout(constraints);

    EXPECT_EQ(geometry, list->geometry());
    EXPECT_EQ(list->constraints(), constraints);

    MkHitTestResult result;
    EXPECT_TRUE(proxy->hitTest(result, {10, 45})); // content y 75: box 1
    ASSERT_EQ(result.entries().size(), 3u);
    EXPECT_EQ(result.entries()[0].target.get(), list->boxAt(1).get());
    // Box 1 sits at 60 - 30 = 30 in the sliver, so y 45 is 15 px into it. The entries run from the
    // box through the list to the proxy.
    EXPECT_EQ(result.entries()[0].localPosition, QPointF(10, 15));
    EXPECT_EQ(result.entries()[1].target.get(), list.get());
    EXPECT_EQ(result.entries()[2].target.get(), proxy.get());

    MkHitTestResult outside;
    // The width is 400 and the painted length 800, and both far edges are exclusive.
    EXPECT_FALSE(proxy->hitTest(outside, {400, 45})); // beyond the width
    EXPECT_FALSE(proxy->hitTest(outside, {10, 800})); // beyond the hit-test extent

    // A child that marks itself climbs to the proxy, the root.
    owner.dirty.clear();
    list->boxAt(1)->setHeight(70);
    ASSERT_EQ(owner.dirty.size(), 1u);
    EXPECT_EQ(owner.dirty.front(), proxy.get());

    // Removing the child also detaches it, and a proxy without a child takes up no room.
    proxy->setChild(nullptr);
    EXPECT_FALSE(list->attached());
    EXPECT_EQ(proxy->layout(constraints), MkSliverGeometry::zero());
}

} // namespace
