/*
 * Puts a long note into an offscreen sliver viewport, driven by a manual clock and frame
 * scheduler, and checks that the scroll offset absorbs the growth of blocks above the visible one.
 * The callbacks tie three things together during layout: the set of blocks the test wants built,
 * the node view tree, and the metrics that estimate and record heights. Each change follows one
 * order: add the ids to the set, realise the blocks, hand the segment a new builder, then pump
 * frames. The correction controller is shared by the callbacks and the anchor sliver around the
 * segment.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_section_node_views.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/render/mk_render_viewport_anchor_sliver.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Real node views of a note of 300 paragraphs in the document's chain of segments (anchor
// segment around the hierarchy segment) in an offscreen scroll view; a block is built when the
// test realises it.
TEST(SectionSliversInAScrollView, RealisingBlocksAboveTheViewportLeavesTheVisibleBlockInPlace)
{
    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler install{scheduler};
    QString markdown;
    for (int index = 0; index < 300; ++index)
        markdown += QStringLiteral("Paragraph %1\n\n").arg(index);
    MkNodeViewTreeFixture tree;
    tree.open(markdown, {}, false);
    tree.context.baseTextStyle = mkPinnedTestStyle();
    MkScopedDocumentTopology::Ptr topology =
        MkScopedDocumentTopology::build(*tree.document->root(), MkDocumentScope());
    // The metrics need a way to mark the segment dirty before the segment exists. This slot stays
    // null until the render object is created, so the callback tests both the slot and what it
    // points to.
    std::shared_ptr<MkRenderHierarchySectionSliver> *segmentSlot = nullptr;
    MkLazyViewportMetrics metrics{[] { return false; },
                                  [&] {
                                      if (segmentSlot && *segmentSlot)
                                          (*segmentSlot)->markSectionGeometryNeedsLayout();
                                  },
                                  [&] { return topology; }, clock};
    MkViewportAnchorCorrectionController anchor;
    QSet<QString> built;
    MkSectionSliverCallbacks callbacks;
    callbacks.cachedTopBlockHeight = [&](const QString &id) { return metrics.cachedTopBlockHeight(id); };
    callbacks.estimatedTopBlockHeight = [&](const MkNode &block) {
        return metrics.estimatedTopBlockHeight(block);
    };
    callbacks.isSectionRealized = [](const MkNode &) { return true; };
    callbacks.isTopBlockRealized = [&](const MkNode &block) { return tree.rootView->hasNodeView(block.id()); };
    callbacks.recordTopBlockHeightsDuringLayout = [&](const QList<MkTopBlockHeightMeasurement> &records) {
        return metrics.recordTopBlockHeightsDuringLayout(records);
    };
    callbacks.topology = [&] { return topology; };
    callbacks.metrics = &metrics;
    // The two numbers are ignored: the set alone decides, so scrolling by itself builds no block
    // and the test controls which heights are real.
    callbacks.shouldBuildTopBlock = [&](const MkNode &block, double, double) {
        return built.contains(block.id());
    };
    callbacks.correctionController = &anchor;
    std::shared_ptr<MkRenderHierarchySectionSliver> segment =
        MkDocumentRootSectionNodeViews::buildSectionSliverList(*tree.rootView, tree.context, callbacks)
            .createRenderObject();
    segmentSlot = &segment;
    auto anchorSliver = MkViewportAnchorSliver{&anchor, nullptr, segment}.createRenderObject();
    MkSliverViewport view;
    view.setFrameShape(QFrame::NoFrame);
    // Narrow enough that realised paragraphs wrap and differ from their one-line estimates.
    view.resize(70, 300);
    view.setSlivers({anchorSliver});
    view.show();
    QApplication::processEvents();
    scheduler.pumpFrame();
    MkScrollPosition &position = *view.scrollPosition();
    // The set is still empty here, so the scroll extent must equal the sum the metrics estimate.
    const double extent = metrics.estimatedDocumentHeight();
    EXPECT_DOUBLE_EQ(view.scrollExtent(), extent);

    // The viewport shows block 150 at its top; build and realise it and its neighbours.
    const MkNode::Ptr target = tree.blocks.at(150);
    const double targetTop = *metrics.estimatedScrollOffsetForNode(*target);
    position.jumpTo(targetTop);
    for (int index = 150; index < 160; ++index) {
        built.insert(tree.blocks.at(index)->id());
        tree.realizeBlock(tree.blocks.at(index));
    }
    segment->setBuilder(
        MkDocumentRootSectionNodeViews::buildSectionSliverList(*tree.rootView, tree.context, callbacks)
            .builder);
    // The anchor is set after the jump, so it belongs to the new offset and not to the top of the
    // note.
    anchor.setUserViewportAnchor();
    scheduler.pumpFrame();
    // Looks the view up on each call and needs the block to be realised, which the loop over 150
    // to 159 has done for block 150.
    const auto topOfTarget = [&] {
        return tree.rootView->getNodeView(target->id())->renderState().key()->viewportRect().value().top();
    };
    const double before = topOfTarget();
    EXPECT_NEAR(before, 0, 0.5);
    const double offsetBefore = position.pixels();

    // Blocks above the viewport are realised with heights that differ from their estimates.
    for (int index = 140; index < 150; ++index) {
        built.insert(tree.blocks.at(index)->id());
        tree.realizeBlock(tree.blocks.at(index));
    }
    segment->setBuilder(
        MkDocumentRootSectionNodeViews::buildSectionSliverList(*tree.rootView, tree.context, callbacks)
            .builder);
    for (int frame = 0; frame < 3; ++frame)
        scheduler.pumpFrame();
    // Both checks are needed. If ten blocks grew by 20 px each, the offset should rise by 200 and
    // the target stay at its old top; without the first check, blocks that matched their estimates
    // would pass too.
    EXPECT_GT(position.pixels(), offsetBefore + 0.5) << "the blocks above grew and were corrected";
    EXPECT_NEAR(topOfTarget(), before, 0.5);
}

} // namespace
