/*
 * Checks how the viewport keeps its place when content heights change during layout. A fake
 * content segment reports height changes to the correction controller while it is laid out, and
 * the anchor sliver around it turns what was collected into a scroll offset correction or passes
 * the child's own correction up. The harness lays the pair out at a chosen offset, so tests can
 * compare the correction with numbers worked out by hand. Other tests drive the controller alone,
 * in the order the sliver would use: begin collecting, record changes, end, then mark the
 * correction issued.
 */
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"

#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view/render/mk_render_viewport_anchor_sliver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A content segment of a fixed extent that, during its layout, reports what `onLayout` records
// (the section layouts' height changes) and may ask for a correction of its own.
class FakeContentSliver : public MkRenderSliver
{
public:
    double extent = 5000;
    std::optional<double> ownCorrection;
    std::function<void()> onLayout;

protected:
    void performLayout() override
    {
        // The report runs before any geometry is set, so it reaches the controller while the
        // surrounding anchor sliver is still collecting.
        if (onLayout)
            onLayout();
        // A geometry that carries a correction stands for an abandoned layout, so it is returned
        // alone and the extents below are not worked out.
        if (ownCorrection) {
            setGeometry(MkSliverGeometry::correction(*ownCorrection));
            return;
        }
        const MkSliverConstraints &limits = constraints();
        setGeometry(MkSliverGeometry::forExtents(extent, limits.paintExtentBetween(0, extent),
                                                 limits.cacheExtentBetween(0, extent), extent));
    }
};

// The anchor segment over a fake content segment, laid out by hand at a scroll offset.
class AnchorSliverHarness
{
public:
    AnchorSliverHarness()
    {
        content = std::make_shared<FakeContentSliver>();
        // The callback reads the field when it is called, not when it is made, so a test can set
        // or change `targetCoordinate` after the harness exists. Left empty, it tells the sliver
        // that the target has no known place.
        sliver = MkViewportAnchorSliver{&anchor,
                                        [this](const QString &) { return targetCoordinate; },
                                        content}
                     .createRenderObject();
        sliver->attachAsRoot(owner);
    }

    MkSliverGeometry layOut(double scrollOffset, double viewportHeight = 600)
    {
        // The cache extent equals the viewport height, so nothing beyond the visible part is asked
        // for. The default height of 600 is the one behind most of the sums in these tests.
        MkSliverConstraints constraints;
        constraints.scrollOffset = scrollOffset;
        constraints.remainingPaintExtent = viewportHeight;
        constraints.crossAxisExtent = 400;
        constraints.viewportMainAxisExtent = viewportHeight;
        constraints.remainingCacheExtent = viewportHeight;
        // The content may have changed since; every layout here is a real one.
        content->markNeedsLayout();
        return sliver->layout(constraints);
    }

    // The content reports one block's change in its next layout.
    void recordOnNextLayout(double delta, double previousBottom, double previousTop = 0)
    {
        // The numbers are captured by value because the callback runs after this method has
        // returned. It clears itself as its last step, since that destroys the captures, and so a
        // repeated layout does not report the same change twice.
        content->onLayout = [this, delta, previousBottom, previousTop] {
            anchor.recordGeometryDelta(delta, previousBottom, previousTop);
            content->onLayout = nullptr;
        };
    }

    MkViewportAnchorCorrectionController anchor;
    std::optional<double> targetCoordinate;
    MkTestRenderOwner owner;
    std::shared_ptr<FakeContentSliver> content;
    std::shared_ptr<MkRenderViewportAnchorSliver> sliver;
};

TEST(ViewportAnchorCorrection, ABlockAboveTheUserAnchorThatGrowsIsCorrectedAndAnnouncedOnce)
{
    AnchorSliverHarness harness;
    harness.anchor.setUserViewportAnchor();
    harness.recordOnNextLayout(40, 900);

    // The block ended at 900, above the offset of 1000, so its 40 px of growth pushed the visible
    // text down by 40. The correction moves the offset to 1040, where the same text shows again.
    const MkSliverGeometry geometry = harness.layOut(1000);

    ASSERT_TRUE(geometry.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(*geometry.scrollOffsetCorrection, 40);
    EXPECT_FALSE(geometry.visible);
    // The pending mark is used up by the first scroll update that asks for it. The update to 1040
    // is recognised as the controller's own, while the later one to 1100 counts as a scroll by the
    // user.
    EXPECT_TRUE(harness.anchor.consumePendingInternalScrollUpdate(1040, 600));
    EXPECT_FALSE(harness.anchor.consumePendingInternalScrollUpdate(1100, 600));
    // The layout at the corrected offset has nothing left to correct.
    EXPECT_FALSE(harness.layOut(1040).scrollOffsetCorrection);
}

TEST(ViewportAnchorCorrection, OnlyBlocksEndingAtMostHalfAPixelBelowTheAnchorCount)
{
    struct Case
    {
        double previousBottom;
        bool corrected;
    };
    // With the anchor at 1000 the limit is 1000.5, and that value itself still counts. A block
    // ending at 1000.6 or 1400 reaches into the visible part, so its growth happens below the
    // anchor and needs no correction.
    for (const Case &c : {Case{900, true}, Case{1000, true}, Case{1000.5, true},
                          Case{1000.6, false}, Case{1400, false}}) {
        AnchorSliverHarness harness;
        harness.anchor.setUserViewportAnchor();
        harness.recordOnNextLayout(25, c.previousBottom);
        const MkSliverGeometry geometry = harness.layOut(1000);
        EXPECT_EQ(geometry.scrollOffsetCorrection.has_value(), c.corrected) << c.previousBottom;
        if (c.corrected) {
            EXPECT_DOUBLE_EQ(*geometry.scrollOffsetCorrection, 25);
        }
    }
}

TEST(ViewportAnchorCorrection, ChangesBelowHalfAPixelAreDropped)
{
    AnchorSliverHarness harness;
    harness.anchor.setUserViewportAnchor();
    // Both blocks lie far above the anchor, so only the size of the change can rule them out; even
    // added together they come to 0.4, under the threshold of 0.5.
    harness.content->onLayout = [&] {
        harness.anchor.recordGeometryDelta(0.3, 100, 0);
        harness.anchor.recordGeometryDelta(0.1, 200, 100);
    };
    EXPECT_FALSE(harness.layOut(1000).scrollOffsetCorrection);

    harness.content->onLayout = nullptr;
    // The check applies to a queued value as well as to a collected one, and to its magnitude: 0.4
    // and -0.4 both leave the queue at zero, as does the deferred 0.4 further down.
    harness.anchor.queueViewpointCorrection(0.4);
    harness.anchor.queueViewpointCorrection(-0.4);
    EXPECT_EQ(harness.anchor.queuedCorrection(), 0);
    EXPECT_FALSE(harness.layOut(1000).scrollOffsetCorrection);
    harness.anchor.deferLayoutCorrection(0.4);
    EXPECT_EQ(harness.anchor.queuedCorrection(), 0);
}

TEST(ViewportAnchorCorrection, AQueuedCorrectionIsIssuedByTheNextLayout)
{
    AnchorSliverHarness harness;
    // The first request comes before an anchor is set and is dropped rather than kept for later;
    // otherwise the layout below would issue 60 instead of 30.
    harness.anchor.queueViewpointCorrection(30);
    EXPECT_EQ(harness.anchor.queuedCorrection(), 0) << "nothing is queued without an anchor";
    harness.anchor.setUserViewportAnchor();
    harness.anchor.queueViewpointCorrection(30);
    const MkSliverGeometry geometry = harness.layOut(500);
    ASSERT_TRUE(geometry.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(*geometry.scrollOffsetCorrection, 30);
    // The layout took the value out of the queue. Were it still there, the next layout would apply
    // the same 30 px again.
    EXPECT_EQ(harness.anchor.queuedCorrection(), 0);
}

TEST(ViewportAnchorCorrection, TheDocumentEndFollowsTheScrollExtentNotSingleBlocks)
{
    AnchorSliverHarness harness;
    harness.anchor.setProgrammaticDocumentEndAnchor();
    // This change would count under a user anchor, since 100 is far above 4400. A document end
    // anchor compares whole scroll extents from one layout to the next and passes over it.
    harness.recordOnNextLayout(40, 100);
    EXPECT_FALSE(harness.layOut(4400).scrollOffsetCorrection)
        << "the first layout has no previous extent, and block changes do not count";

    // The extent went from 5000 to 5040, so following the end takes 40 px.
    harness.content->extent = 5040;
    const MkSliverGeometry grown = harness.layOut(4400);
    ASSERT_TRUE(grown.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(*grown.scrollOffsetCorrection, 40);

    // A growth of 0.4 is too small to correct, yet 5040.4 still becomes the extent to compare
    // with. That is why the shrink to 5030 gives -10.4 and not -10.
    harness.content->extent = 5040.4;
    EXPECT_FALSE(harness.layOut(4440).scrollOffsetCorrection);
    harness.content->extent = 5030;
    const MkSliverGeometry shrunk = harness.layOut(4440);
    ASSERT_TRUE(shrunk.scrollOffsetCorrection);
    EXPECT_NEAR(*shrunk.scrollOffsetCorrection, -10.4, 1e-9);
}

TEST(ViewportAnchorCorrection, AProgrammaticBlockReturnsToItsInsetWhateverMovedAboveIt)
{
    AnchorSliverHarness harness;
    // A block at 400 with an inset of 16 belongs at offset 384, which is where the layout below is
    // made.
    harness.anchor.setProgrammaticBlockAnchor(QStringLiteral("block"), 400, 16);
    harness.targetCoordinate = 520;
    harness.recordOnNextLayout(75, 100);

    const MkSliverGeometry geometry = harness.layOut(384);

    ASSERT_TRUE(geometry.scrollOffsetCorrection);
    // The target now lies at 520, so the wanted offset is 520 - 16 = 504, which is 120 more than
    // 384. The 75 px reported by another block is not added, because the target's new coordinate
    // already contains whatever moved above it.
    EXPECT_DOUBLE_EQ(*geometry.scrollOffsetCorrection, 120);
    EXPECT_EQ(harness.anchor.programmaticTargetCoordinate(), 520.0)
        << "the issued correction does not move the re-aligned coordinate again";
    EXPECT_FALSE(harness.layOut(504).scrollOffsetCorrection);
}

TEST(ViewportAnchorCorrection, AProgrammaticBlockKeepsItsReachAtTheDocumentEnd)
{
    AnchorSliverHarness harness;
    // An extent of 1000 under a 600 px viewport would let the offset go no further than 400, while
    // the block needs 900 - 16 = 884. The sliver therefore reports 884 + 600 = 1484 as its scroll
    // extent, and the block can stay at its inset.
    harness.content->extent = 1000;
    harness.anchor.setProgrammaticBlockAnchor(QStringLiteral("block"), 900, 16);
    harness.targetCoordinate = 900;
    const MkSliverGeometry geometry = harness.layOut(884);
    EXPECT_FALSE(geometry.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(geometry.scrollExtent, 900 - 16 + 600);
}

TEST(ViewportAnchorCorrection, AChildsOwnCorrectionPassesUpAndTheCollectedOneWaits)
{
    AnchorSliverHarness harness;
    harness.anchor.setUserViewportAnchor();
    // This plain layout stores 5000 as the last extent, so that the checks below can tell whether
    // the interrupted layout overwrote it.
    EXPECT_FALSE(harness.layOut(1000).scrollOffsetCorrection);
    ASSERT_EQ(harness.sliver->lastScrollExtent(), 5000.0);

    harness.content->extent = 7000;
    // The child corrects by 30 in the same layout that collects 40. The child's value goes up
    // alone, and the 40 returns to the queue instead of being lost or marked as issued; the extent
    // of 7000 is not stored, as that layout did not finish.
    harness.content->ownCorrection = 30;
    harness.recordOnNextLayout(40, 900);
    const MkSliverGeometry geometry = harness.layOut(1000);

    ASSERT_TRUE(geometry.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(*geometry.scrollOffsetCorrection, 30);
    EXPECT_FALSE(harness.anchor.isCollecting());
    EXPECT_DOUBLE_EQ(harness.anchor.queuedCorrection(), 40);
    EXPECT_EQ(harness.sliver->lastScrollExtent(), 5000.0);
    EXPECT_FALSE(harness.anchor.correctionIssued());

    harness.content->ownCorrection.reset();
    // The offset is 1000 plus the child's 30. With the child no longer correcting, this layout
    // completes and issues the 40 that waited.
    const MkSliverGeometry next = harness.layOut(1030);
    ASSERT_TRUE(next.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(*next.scrollOffsetCorrection, 40);
}

TEST(ViewportAnchorCorrection, ATransitionBringsTheViewportBackToWhereItBegan)
{
    AnchorSliverHarness harness;
    harness.anchor.beginUserViewportExtentTransition(500, 600);
    // The transition began at 500 and the layout finds the viewport at 460, so 40 px bring it
    // back. The lease of 1100 is the bottom edge at the start, 500 + 600, and keeps that place
    // reachable.
    const MkSliverGeometry geometry = harness.layOut(460);
    ASSERT_TRUE(geometry.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(*geometry.scrollOffsetCorrection, 40);
    EXPECT_EQ(harness.anchor.transitionOffset(), 500.0);
    EXPECT_EQ(harness.anchor.reachabilityLeaseExtent(), 1100.0);
}

TEST(ViewportAnchorCorrection, ScrollingUpLowersTheLeaseAndScrollingPastItReleasesIt)
{
    struct Case
    {
        double bottom;
        std::optional<double> lease;
    };
    // The lease starts at 300 + 600 = 900. A bottom edge at 700 lowers it to 700, edges within
    // half a pixel (899.6 and 900.5) leave it alone, and 900.6 is past it, so the lease is
    // dropped.
    for (const Case &c : {Case{700, 700.0}, Case{899.6, 900.0}, Case{900.5, 900.0},
                          Case{900.6, std::nullopt}}) {
        MkViewportAnchorCorrectionController anchor;
        anchor.beginUserViewportExtentTransition(300, 600);
        anchor.endUserViewportExtentTransition();
        ASSERT_EQ(anchor.reachabilityLeaseExtent(), 900.0);
        EXPECT_FALSE(anchor.consumePendingInternalScrollUpdate(c.bottom - 600, 600));
        EXPECT_EQ(anchor.reachabilityLeaseExtent(), c.lease) << c.bottom;
    }
}

TEST(ViewportAnchorCorrection, TheLeaseKeepsTheUserPositionReachableWhileTheExtentShrinks)
{
    AnchorSliverHarness harness;
    harness.anchor.setProgrammaticBlockAnchor(QStringLiteral("block"), 3000, 16);
    // The block at 3000 with its inset of 16 put the offset at 2984. Handing over to the user
    // anchor takes the lease from that offset, 2984 + 600 = 3584, so the view does not jump when
    // the anchor changes kind.
    harness.anchor.transferProgrammaticToUserViewport(2984, 600);
    ASSERT_EQ(harness.anchor.kind(), MkViewportAnchorKind::userViewport);
    ASSERT_EQ(harness.anchor.reachabilityLeaseExtent(), 3584.0);

    // An extent of 2000 alone would force the offset back to 1400. The lease raises the reported
    // scroll extent to 3584, so 2984 stays valid and no correction is needed.
    harness.content->extent = 2000;
    const MkSliverGeometry geometry = harness.layOut(2984);
    EXPECT_FALSE(geometry.scrollOffsetCorrection);
    EXPECT_DOUBLE_EQ(geometry.scrollExtent, 3584);
}

TEST(ViewportAnchorCorrection, AnIssuedCorrectionMovesTheLeaseByWhatHeightsCaused)
{
    MkViewportAnchorCorrectionController anchor;
    anchor.beginUserViewportExtentTransition(500, 600);
    anchor.beginLayoutCorrectionCollection(460);
    anchor.recordGeometryDelta(25, 100, 0);
    const double correction = anchor.endLayoutCorrectionCollection();
    // The sum has two parts: 40 px to return from 460 to 500, and 25 px for the block that grew
    // above the anchor.
    EXPECT_DOUBLE_EQ(correction, 65);
    anchor.markLayoutCorrectionIssued(correction);
    // Only the 25 px caused by heights moves the lease, from 1100 to 1125, and the transition's
    // start, from 500 to 525. The other 40 px return to a place that has not itself moved.
    EXPECT_EQ(anchor.reachabilityLeaseExtent(), 1125.0);
    EXPECT_EQ(anchor.transitionOffset(), 525.0);
}

TEST(ViewportAnchorCorrection, SettingTheSameProgrammaticAnchorAgainKeepsItsState)
{
    MkViewportAnchorCorrectionController anchor;
    anchor.setProgrammaticBlockAnchor(QStringLiteral("block"), 400, 16);
    // The queued 12 goes into the collection that begins next, and the recorded 8 is added to it,
    // which gives the 20 checked below.
    anchor.queueViewpointCorrection(12);
    anchor.beginLayoutCorrectionCollection(384);
    anchor.recordGeometryDelta(8, 100, 0);

    // Node views may ask for the same anchor repeatedly during a layout, so equal arguments must
    // not throw away what is being collected. A changed inset, 24 in place of 16, is a new anchor
    // and starts from nothing.
    anchor.setProgrammaticBlockAnchor(QStringLiteral("block"), 400, 16);
    EXPECT_TRUE(anchor.isCollecting());
    EXPECT_DOUBLE_EQ(anchor.collectedCorrection(), 20);

    anchor.setProgrammaticBlockAnchor(QStringLiteral("block"), 400, 24);
    EXPECT_FALSE(anchor.isCollecting());
    EXPECT_EQ(anchor.collectedCorrection(), 0);
    EXPECT_EQ(anchor.queuedCorrection(), 0);
}

TEST(ViewportAnchorCorrection, ATransitionLeavesAProgrammaticAnchorAlone)
{
    MkViewportAnchorCorrectionController anchor;
    anchor.setProgrammaticBlockAnchor(QStringLiteral("block"), 400, 16);
    // A transition belongs to the user's viewport, so it neither replaces a programmatic anchor
    // nor records an offset for it.
    anchor.beginUserViewportExtentTransition(100, 600);
    EXPECT_EQ(anchor.kind(), MkViewportAnchorKind::programmaticBlock);
    EXPECT_FALSE(anchor.transitionOffset());

    anchor.clearProgrammaticAnchor();
    EXPECT_FALSE(anchor.isActive());
    // Clearing is limited to programmatic kinds: the block anchor above is removed, while the user
    // anchor set here survives the same call.
    anchor.setUserViewportAnchor();
    anchor.clearProgrammaticAnchor();
    EXPECT_EQ(anchor.kind(), MkViewportAnchorKind::userViewport);
}

TEST(ViewportAnchorCorrection, ValuesThatAreNotFiniteAreIgnored)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MkViewportAnchorCorrectionController anchor;
    anchor.setUserViewportAnchor();
    anchor.queueViewpointCorrection(inf);
    anchor.queueViewpointCorrection(nan);
    anchor.beginLayoutCorrectionCollection(1000);
    // One report has a bad delta and the other a good delta with a bad position. Both must be
    // dropped, since a single NaN or infinity in the sum would spoil the scroll offset.
    anchor.recordGeometryDelta(nan, 100, 0);
    anchor.recordGeometryDelta(40, inf, 0);
    EXPECT_EQ(anchor.endLayoutCorrectionCollection(), 0);
    anchor.preserveUserViewportReachability(inf, 600);
    EXPECT_FALSE(anchor.reachabilityLeaseExtent());
}

TEST(ViewportAnchorSliver, UpdatingTheDescriptionKeepsTheLayoutObject)
{
    AnchorSliverHarness harness;
    // A first layout settles the sliver, so that needsLayout() below can be true only because of
    // the update.
    harness.layOut(0);
    MkViewportAnchorCorrectionController other;
    MkViewportAnchorSliver{&other, [](const QString &) { return std::optional<double>(); },
                           harness.content}
        .updateRenderObject(*harness.sliver);
    EXPECT_EQ(harness.sliver->correctionController(), &other);
    EXPECT_TRUE(harness.sliver->needsLayout()) << "a new callback always asks for a layout";
    EXPECT_EQ(harness.sliver->child(), harness.content.get());

    // Laying out again clears the mark once more. The helper is then given the anchor sliver
    // itself as the starting point, which checks that it includes the object it starts from.
    harness.layOut(0);
    MkRenderViewportAnchorSliver::markAnchorSliversNeedingLayout(*harness.sliver);
    EXPECT_TRUE(harness.sliver->needsLayout());
}

TEST(ViewportAnchorSliver, WithoutAChildItIsEmpty)
{
    MkViewportAnchorCorrectionController anchor;
    anchor.setUserViewportAnchor();
    auto sliver = std::make_shared<MkRenderViewportAnchorSliver>(&anchor, nullptr);
    MkSliverConstraints constraints;
    // The viewport offers 600 px of room, so a zero geometry comes from the missing child and not
    // from a lack of space, even with an anchor active.
    constraints.remainingPaintExtent = 600;
    constraints.viewportMainAxisExtent = 600;
    EXPECT_EQ(sliver->layout(constraints), MkSliverGeometry::zero());
}

} // namespace
