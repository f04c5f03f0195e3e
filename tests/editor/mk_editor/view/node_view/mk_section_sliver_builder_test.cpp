/*
 * Checks how the section builder fills a section: a wanted block gets its content or a preview,
 * and each run of unwanted blocks between them gets one spacer. The fixture ties the builder's
 * callbacks to real metrics and to plain members, which are read at the moment of the call, so a
 * change made between two builds shows in the second. Requests for realisation are only recorded,
 * and a test realises blocks itself. Ids exist only after the note is opened, so tests fill the
 * sets after that and before building. The last test does without the fixture and puts a rule
 * between two sections by hand.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_section_node_views.h"

#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/node_view/document_root/mk_section_node_view.h"
#include "foundation/mk_time.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

QString sliverParagraphs(int count)
{
    QString markdown;
    // The blank line after each keeps them separate paragraphs, so the block at index 5 reads
    // "Paragraph 5".
    for (int index = 0; index < count; ++index)
        markdown += QStringLiteral("Paragraph %1\n\n").arg(index);
    return markdown;
}

// A note of real node views over real metrics, its one section built by the section builder
// with the lazy viewport's decisions played by sets the tests fill.
class SectionSliverBuilderTest : public testing::Test
{
protected:
    void open(int count)
    {
        // Passing false leaves the blocks unrealised, so that each test picks the ones that get
        // views.
        tree.open(sliverParagraphs(count), {}, false);
        // The tree's layOut, which would fill the context, is not used here, so the text style is
        // set by hand.
        tree.context.baseTextStyle = mkPinnedTestStyle();
        // Built before any test asks the metrics for a height, since they read this member through
        // their callback.
        topology = MkScopedDocumentTopology::build(*tree.document->root(), MkDocumentScope());
        MkSectionSliverCallbacks c;
        c.cachedTopBlockHeight = [this](const QString &id) { return metrics.cachedTopBlockHeight(id); };
        c.estimatedTopBlockHeight = [this](const MkNode &block) {
            return metrics.estimatedTopBlockHeight(block);
        };
        c.isGeometryFrozen = [this] { return frozen; };
        c.isSectionRealized = [this](const MkNode &) { return sectionRealized; };
        // Whether a block is realised is read from the root view's registry, so tree.realizeBlock
        // is all a test needs to change the answer.
        c.isTopBlockRealized = [this](const MkNode &block) {
            return tree.rootView->hasNodeView(block.id());
        };
        c.recordTopBlockHeightsDuringLayout = [this](const QList<MkTopBlockHeightMeasurement> &records) {
            return metrics.recordTopBlockHeightsDuringLayout(records);
        };
        c.requestSectionRealization = [this](const MkNode::Ptr &) { ++sectionRequests; };
        c.requestTopBlockRealization = [this](const MkNode::Ptr &block) {
            blockRequests.append(block->id());
        };
        c.topology = [this] { return topology; };
        c.metrics = &metrics;
        // The two numbers are ignored: the set alone decides, so a test picks blocks by id
        // wherever they lie.
        c.shouldBuildTopBlock = [this](const MkNode &block, double, double) {
            return built.contains(block.id());
        };
        c.shouldPresentTopBlockPreview = [this](const MkNode &block) {
            return previews.contains(block.id());
        };
        c.correctionController = &anchor;
        callbacks = c;
    }

    QString id(qsizetype index) const { return tree.blocks.at(index)->id(); }
    QString lastId() const { return id(tree.blocks.size() - 1); }
    QString sectionId() const { return topology->sections().at(0)->id(); }
    // Needs a section whose root child is a section node, as the cast is unchecked. A rule
    // directly under the root would not do.
    MkSectionNodeView &sectionView() const
    {
        return static_cast<MkSectionNodeView &>(
            *tree.rootView->getNodeView(topology->sections().at(0)->rootChild()->id()));
    }
    std::shared_ptr<MkRenderAnchoredSectionLayout> buildMeasured(double width = 400)
    {
        // A fresh copy for each build, so that a callback replaced in the fixture between two
        // builds reaches the second one.
        auto shared = std::make_shared<MkSectionSliverCallbacks>(callbacks);
        auto layout = sectionView().buildMeasured(tree.context, shared, 0, 0,
                                                  *topology->sections().at(0));
        layout->attachAsRoot(tree.owner);
        // Laid out at once because measured heights reach the metrics during layout, and the tests
        // read them right after.
        layout->layout(MkBoxConstraints{0, width, 0, MkBoxConstraints::kInfinity});
        return layout;
    }
    // The whole note's segment, attached, as the document view builds it.
    std::shared_ptr<MkRenderHierarchySectionSliver> buildSegment()
    {
        auto segment = MkDocumentRootSectionNodeViews::buildSectionSliverList(
                           *tree.rootView, tree.context, callbacks)
                           .createRenderObject();
        segment->attachAsRoot(tree.owner);
        return segment;
    }
    // The scroll offset keeps its default and a test sets it when it needs another. With 600 and
    // 850, the cache extent reaches 250 beyond what is painted; with 300 and 300, it adds nothing.
    static MkSliverConstraints viewportConstraints(double extent, double cacheExtent)
    {
        MkSliverConstraints constraints;
        constraints.remainingPaintExtent = extent;
        constraints.crossAxisExtent = 400;
        constraints.viewportMainAxisExtent = extent;
        constraints.remainingCacheExtent = cacheExtent;
        return constraints;
    }
    QStringList keysOf(const MkRenderAnchoredSectionLayout &layout) const
    {
        QStringList keys;
        for (qsizetype index = 0; index < layout.childCount(); ++index)
            keys.append(layout.keyAt(index));
        return keys;
    }

    MkNodeViewTreeFixture tree;
    MkScopedDocumentTopology::Ptr topology;
    MkManualClock clock;
    // Declared after the clock its constructor takes. The topology is fetched at each call
    // instead, so the metrics can exist before a note is open.
    MkLazyViewportMetrics metrics{[] { return false; }, [] {}, [this] { return topology; }, clock};
    MkViewportAnchorCorrectionController anchor;
    MkSectionSliverCallbacks callbacks;
    bool frozen = false;
    bool sectionRealized = true;
    QSet<QString> built;
    QSet<QString> previews;
    int sectionRequests = 0;
    QStringList blockRequests;
};

TEST_F(SectionSliverBuilderTest, WithNothingBuiltOneSpacerCoversTheSection)
{
    open(12);
    const auto layout = buildMeasured();
    // The key names the section and the first and last block covered. With all 12 blocks unwanted,
    // the single run goes from block 0 to block 11.
    EXPECT_EQ(keysOf(*layout), QStringList{QStringLiteral("section-geometry-") + sectionId()
                                           + QLatin1Char('-') + id(0) + QLatin1Char('-') + lastId()});
    EXPECT_DOUBLE_EQ(layout->size().height(), metrics.sectionHeightAt(0));
}

TEST_F(SectionSliverBuilderTest, TwoRunsGiveTwoSpacersAroundABuiltBlock)
{
    open(12);
    built.insert(id(5));
    const auto layout = buildMeasured();
    const QStringList keys = keysOf(*layout);
    // Wanting block 5 alone splits the 12 into a spacer for 0 to 4, the block, and a spacer for 6
    // to 11.
    ASSERT_EQ(keys.size(), 3);
    EXPECT_EQ(keys.at(0), QStringLiteral("section-geometry-%1-%2-%3").arg(sectionId(), id(0), id(4)));
    EXPECT_EQ(keys.at(1), QStringLiteral("content-listener-") + id(5));
    EXPECT_EQ(keys.at(2), QStringLiteral("section-geometry-%1-%2-%3").arg(sectionId(), id(6), lastId()));
    EXPECT_EQ(blockRequests, QStringList{id(5)}) << "an unrealised built block asks to be realised";
    // Being wanted is not enough: block 5 has no view in the registry, so its place is filled
    // without real content.
    EXPECT_FALSE(layout->parentDataAt(1).isRealized);
}

TEST_F(SectionSliverBuilderTest, ARealizedBlockIsMeasuredAndKeepsItsBoxWhenTheBlockAboveIsRealized)
{
    open(12);
    built.insert(id(4));
    built.insert(id(5));
    tree.realizeBlock(tree.blocks.at(5));
    // Read before the build, because layout puts the measured height in the same place.
    const double estimate = metrics.sectionBlockHeightAt(0, 5);
    // Narrow enough that the paragraph wraps onto a second line.
    auto layout = buildMeasured(60);
    // Child 0 is the spacer for blocks 0 to 3, so block 4 is child 1 and block 5 is child 2.
    ASSERT_TRUE(layout->parentDataAt(2).isRealized);
    MkRenderBox *box = static_cast<MkContentListenerBox &>(layout->childAt(2)).content();
    ASSERT_TRUE(box);
    const double measured = box->size().height();
    // Guards the next check: if the two heights were equal, the metrics would match even with
    // nothing recorded.
    EXPECT_NE(measured, estimate);
    EXPECT_DOUBLE_EQ(metrics.sectionBlockHeightAt(0, 5), measured);

    tree.realizeBlock(tree.blocks.at(4));
    // The old layout is still held while this build runs and is released only by the assignment,
    // so the section can update it in place and keep the box of block 5.
    layout = buildMeasured(60);
    EXPECT_TRUE(layout->parentDataAt(1).isRealized);
    EXPECT_EQ(static_cast<MkContentListenerBox &>(layout->childAt(2)).content(), box);
}

// The colour the first text under a box was laid out with.
std::optional<MkArgb> textColorUnder(MkRenderObject &object)
{
    // A text box ends the search on its own branch even when it has no layout or colour; the
    // caller then sees nothing found and tries the next sibling.
    if (auto *text = dynamic_cast<MkTextNodeBox *>(&object))
        return text->textLayout() ? text->textLayout()->textStyle().color : std::nullopt;
    std::optional<MkArgb> found;
    object.visitChildren([&found](MkRenderObject &child) {
        // The visit runs on over the remaining children, so this check is what keeps the first
        // colour from being overwritten.
        if (!found)
            found = textColorUnder(child);
    });
    return found;
}

TEST_F(SectionSliverBuilderTest, ARebuildForRealisationOnlyBuildsTheBlocksWhoseShowingChanged)
{
    open(12);
    built.insert(id(4));
    built.insert(id(5));
    built.insert(id(6));
    tree.realizeBlock(tree.blocks.at(5));
    tree.realizeBlock(tree.blocks.at(6));
    tree.context.baseTextStyle.color = 0xFF112233;
    auto layout = buildMeasured();
    // Holds the layout variable by reference, so after a rebuild it looks into the new result.
    const auto content = [&layout](qsizetype child) {
        return static_cast<MkContentListenerBox &>(layout->childAt(child)).content();
    };
    ASSERT_TRUE(layout->parentDataAt(2).isRealized);
    ASSERT_EQ(textColorUnder(*content(2)), 0xFF112233);

    // A build context differing from the first tells what was built again.
    bool realizationOnly = true;
    callbacks.keepsUnchangedTopBlocks = [&realizationOnly] { return realizationOnly; };
    tree.context.baseTextStyle.color = 0xFF445566;
    // Block 4 goes from unrealised to realised and block 6 from realised to preview, while block 5
    // stays as it was. Only block 5 may therefore keep the first colour.
    tree.realizeBlock(tree.blocks.at(4));
    previews.insert(id(6));
    layout = buildMeasured();
    ASSERT_EQ(keysOf(*layout).mid(1, 3),
              (QStringList{QStringLiteral("content-listener-") + id(4),
                           QStringLiteral("content-listener-") + id(5),
                           QStringLiteral("content-listener-") + id(6)}));
    EXPECT_TRUE(layout->parentDataAt(1).isRealized);
    EXPECT_EQ(textColorUnder(*content(1)), 0xFF445566) << "the newly realised block is built";
    EXPECT_TRUE(layout->parentDataAt(2).isRealized);
    EXPECT_EQ(textColorUnder(*content(2)), 0xFF112233) << "the unchanged block keeps its box";
    EXPECT_FALSE(layout->parentDataAt(3).isRealized) << "a block now wanted as a preview";

    // Any other rebuild builds every shown block.
    realizationOnly = false;
    // Nothing about block 5 has changed since the last build; only the callback's answer differs,
    // and that alone brings in the second colour.
    layout = buildMeasured();
    EXPECT_EQ(textColorUnder(*content(2)), 0xFF445566);
}

TEST_F(SectionSliverBuilderTest, AWantedPreviewReplacesEvenARealizedBlock)
{
    open(6);
    built.insert(id(2));
    previews.insert(id(2));
    tree.realizeBlock(tree.blocks.at(2));
    const auto layout = buildMeasured();
    EXPECT_FALSE(layout->parentDataAt(1).isRealized);
    // The request is made although the block already has a view, since it is showing as a preview.
    EXPECT_EQ(blockRequests, QStringList{id(2)});
    // A preview takes its height from the metrics, so swapping it for the content later starts
    // from the height the section already counts with.
    EXPECT_DOUBLE_EQ(layout->childAt(1).size().height(), metrics.sectionBlockHeightAt(0, 2));
}

TEST_F(SectionSliverBuilderTest, AnUnrealizedSectionShowsPreviewsOnlyWhereBothAreWanted)
{
    open(8);
    built.insert(id(1));
    built.insert(id(2));
    previews.insert(id(2));
    previews.insert(id(3));
    // Blocks 1 and 2 are to be built and 2 and 3 to be previewed, so only 2 is in both sets. The
    // result is a spacer for 0 to 1, the preview, and a spacer for 3 to 7.
    const auto layout = MkDocumentRootSectionNodeViews::buildUnrealizedSectionPreview(
        *tree.rootView, tree.context, callbacks, 0, 0, *topology->sections().at(0));
    const QStringList keys = keysOf(*layout);
    ASSERT_EQ(keys.size(), 3);
    // A preview here is keyed by the bare block id, without the prefix that children of a measured
    // section carry.
    EXPECT_EQ(keys.at(1), id(2));
    EXPECT_TRUE(keys.at(0).endsWith(id(0) + QLatin1Char('-') + id(1)));
    EXPECT_TRUE(keys.at(2).endsWith(id(3) + QLatin1Char('-') + lastId()));
    // An unrealised section asks nothing for its blocks, not even for the one it previews.
    EXPECT_TRUE(blockRequests.isEmpty());
}

TEST_F(SectionSliverBuilderTest, TheSegmentBuildsARealizedSectionMeasuredAndAnotherAsAPreview)
{
    open(8);
    const auto segment = buildSegment();
    const MkSliverConstraints constraints = viewportConstraints(600, 850);
    const MkSliverGeometry geometry = segment->layout(constraints);
    EXPECT_DOUBLE_EQ(geometry.scrollExtent, metrics.estimatedDocumentHeight());
    ASSERT_EQ(segment->childCount(), 1);
    // The kind of child tells the two paths apart: a realised section comes wrapped in a listener
    // box, an unrealised one as the bare section layout.
    EXPECT_TRUE(dynamic_cast<MkContentListenerBox *>(&segment->childAt(0)));
    EXPECT_EQ(sectionRequests, 0);

    sectionRealized = false;
    // The segment and the constraints stay the same; the flag and a fresh builder are what differ
    // from the first layout.
    segment->setBuilder(MkDocumentRootSectionNodeViews::buildSectionSliverList(
                            *tree.rootView, tree.context, callbacks)
                            .builder);
    segment->layout(constraints);
    ASSERT_EQ(segment->childCount(), 1);
    EXPECT_TRUE(dynamic_cast<MkRenderAnchoredSectionLayout *>(&segment->childAt(0)));
    EXPECT_EQ(sectionRequests, 1);
}

TEST_F(SectionSliverBuilderTest, ASectionKeepsItsLayoutOnlyWhileItIsShown)
{
    open(6);
    built.insert(id(2));
    std::shared_ptr<MkRenderAnchoredSectionLayout> layout = buildMeasured();
    const std::weak_ptr<MkRenderAnchoredSectionLayout> shown = layout;
    // The returned pointer dies with this statement, which leaves the variable above as the only
    // owner the test holds.
    EXPECT_EQ(buildMeasured(), layout) << "rebuilt while shown, it is updated in place";
    layout.reset();
    EXPECT_TRUE(shown.expired()) << "a section nobody shows keeps no boxes";
    // Wanting block 2 of 6 gives a spacer for 0 to 1, the block, and a spacer for 3 to 5.
    EXPECT_EQ(keysOf(*buildMeasured()).size(), 3);
}

TEST_F(SectionSliverBuilderTest, SectionsThatLeaveTheCacheAreaFreeTheirPreviews)
{
    open(1200);
    ASSERT_GE(topology->sections().size(), 10);
    sectionRealized = false;
    // With every block both built and previewed, a section in the cache area has no spacers, only
    // one child for each block.
    for (const MkNode::Ptr &block : tree.blocks) {
        built.insert(block->id());
        previews.insert(block->id());
    }
    const auto segment = buildSegment();
    MkSliverConstraints constraints = viewportConstraints(300, 300);
    segment->layout(constraints);
    ASSERT_GT(segment->childCount(), 0);
    // Held weakly so that the test does not keep the section alive itself; the lock in the next
    // check lasts for that statement only.
    const std::weak_ptr<MkRenderObject> first = segment->childAt(0).shared_from_this();
    ASSERT_TRUE(dynamic_cast<MkRenderAnchoredSectionLayout *>(first.lock().get()));

    // The estimated height less the viewport's 300 scrolls to the end of the note, far from the
    // first section.
    constraints.scrollOffset = metrics.estimatedDocumentHeight() - 300;
    segment->layout(constraints);
    ASSERT_GT(segment->childCount(), 0);
    EXPECT_NE(&segment->childAt(0), first.lock().get());
    EXPECT_TRUE(first.expired()) << "the first section's previews outlived its leaving the cache area";

    // Coming back builds it afresh with the same children.
    constraints.scrollOffset = 0;
    segment->layout(constraints);
    auto *again = dynamic_cast<MkRenderAnchoredSectionLayout *>(&segment->childAt(0));
    ASSERT_TRUE(again);
    EXPECT_EQ(keysOf(*again).size(), topology->sections().at(0)->entries().size());
}

} // namespace

#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "support/mk_qt_message_capture.h"

namespace {

TEST(SectionSliverBuilder, ARuleDirectlyUnderTheRootIsLaidOutAtItsMetricsOffset)
{
    const auto paragraph = [](const QString &id) -> MkNode::Ptr {
        return std::make_shared<MkParagraphNode>(
            id, QStringLiteral("word"), MkParagraphNode::Options{.lazyMarkdown = QStringLiteral("word")});
    };
    auto rule = std::make_shared<MkHorizontalRuleNode>(QStringLiteral("rule"));
    auto root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>(QStringLiteral("s0"),
                                         QList<MkNode::Ptr>{paragraph(QStringLiteral("a")),
                                                            paragraph(QStringLiteral("b"))}),
         rule,
         std::make_shared<MkSectionNode>(QStringLiteral("s1"),
                                         QList<MkNode::Ptr>{paragraph(QStringLiteral("c"))})},
        QStringLiteral("root"));
    // The nodes are made whole by hand, so there is nothing to materialise.
    const MkDocument::NodeMaterializer materialize = [](MkNode &) {};
    auto rootViewModel = createNodeViewModels(root, materialize, {}, MkDocumentScope());
    MkNodeViewCallbacks viewCallbacks;
    viewCallbacks.ensureNodeMaterialized = materialize;
    auto rootView = createNodeViews(root, rootViewModel, viewCallbacks);
    MkScopedDocumentTopology::Ptr topology = MkScopedDocumentTopology::build(*root, MkDocumentScope());
    // The rule counts as a section of its own: s0 is at index 0, the rule at 1 and s1 at 2.
    ASSERT_EQ(topology->sections().size(), 3);
    MkManualClock clock;
    MkLazyViewportMetrics metrics{[] { return false; }, [] {}, [&] { return topology; }, clock};
    MkSectionSliverCallbacks callbacks;
    callbacks.estimatedTopBlockHeight = [&](const MkNode &block) {
        return metrics.estimatedTopBlockHeight(block);
    };
    callbacks.isSectionRealized = [](const MkNode &) { return true; };
    // No block is realised explicitly here, so the rule counts as realised only because
    // createNodeViews has already registered a view for it.
    callbacks.isTopBlockRealized = [&](const MkNode &block) { return rootView->hasNodeView(block.id()); };
    callbacks.topology = [&] { return topology; };
    callbacks.metrics = &metrics;
    // Every block is wanted and no preview is asked for, so no section falls back on spacers.
    callbacks.shouldBuildTopBlock = [](const MkNode &, double, double) { return true; };
    MkNodeBuildContext context;
    context.baseTextStyle = mkPinnedTestStyle();
    auto segment = MkDocumentRootSectionNodeViews::buildSectionSliverList(*rootView, context, callbacks)
                       .createRenderObject();
    MkTestRenderOwner owner;
    segment->attachAsRoot(owner);
    MkSliverConstraints constraints;
    constraints.remainingPaintExtent = 600;
    constraints.crossAxisExtent = 400;
    constraints.viewportMainAxisExtent = 600;
    constraints.remainingCacheExtent = 850;

    // Created after the setup and before the layout, so the messages it checks come from the
    // layout alone.
    MkQtMessageCapture capture;
    EXPECT_NO_THROW(segment->layout(constraints));
    EXPECT_TRUE(capture.messages().isEmpty());

    ASSERT_EQ(segment->childCount(), 3);
    const std::shared_ptr<MkRenderBox> ruleSection = segment->childForSection(topology->sections().at(1)->id());
    ASSERT_TRUE(ruleSection);
    // The metrics place the rule below section s0, and the box has to land at the same offset, or
    // the scroll positions worked out from the metrics would miss it.
    EXPECT_DOUBLE_EQ(ruleSection->offset().y(), metrics.sectionTopAt(1));
    // A cast to a reference throws if the box is of another kind, which fails the test here rather
    // than reading through a null pointer.
    auto &layout = dynamic_cast<MkRenderAnchoredSectionLayout &>(*ruleSection);
    ASSERT_EQ(layout.childCount(), 1);
    EXPECT_TRUE(layout.parentDataAt(0).isRealized);
    EXPECT_EQ(layout.parentDataAt(0).topBlock, rule);
}

} // namespace
