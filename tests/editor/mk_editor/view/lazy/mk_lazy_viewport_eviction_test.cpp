/*
 * Realises chosen blocks through the harness, runs frames by hand and checks what the controller
 * then keeps, evicts, releases or previews. Order of realisation is the main lever: the retained
 * list runs from the oldest block to the latest, and eviction starts at the old end. A surplus of
 * blocks or nodes, distance from the viewport and the heap cost of cold views can each start it,
 * so the sizes in a test are picked to exceed one limit at a time. The harness logs evictions,
 * releases and notices in lists, which are cleared before a step that is measured on its own.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller_test_fixture.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_section_node.h"

#include <gtest/gtest.h>

namespace {

// ---- eviction ----

TEST_F(LazyViewportControllerTest, OneBlockOverTheBlockBudgetGivesOneEviction)
{
    // Blocks 1 to 513 are realised, one more than the 512 that may stay. Block 0 is left out
    // because it holds the caret, which would protect it.
    open(mkLazyParagraphs(600));
    realizeRange(1, 514);
    ASSERT_EQ(controller->retainedTopBlocks().size(), 513);

    pump();

    EXPECT_EQ(evictedSubtrees, QStringList{blockId(1)});
    EXPECT_FALSE(controller->realizedTopBlockIds().contains(blockId(1)));
    EXPECT_EQ(controller->retainedTopBlocks().size(), 512);
    EXPECT_FALSE(viewModel->topBlocksWithViewModels().contains(blockId(1)));
    EXPECT_FALSE(scheduler.hasPendingCallbacks());
}

// 600 blocks stand 88 over the limit of 512, so the first frame drops 64 and the second the
// remaining 24. The cap keeps one frame from paying for the whole surplus.
TEST_F(LazyViewportControllerTest, AnEvictionPassDropsAtMost64Blocks)
{
    open(mkLazyParagraphs(700));
    realizeRange(1, 601);

    pump();
    EXPECT_EQ(evictedSubtrees.size(), MkLazyViewportController::kEvictionBlocksPerPass);
    pump();

    EXPECT_EQ(evictedSubtrees.size(), 600 - MkLazyViewportController::kRetainedTopBlockLimit);
    EXPECT_EQ(evictedSubtrees.constFirst(), blockId(1));
    EXPECT_EQ(controller->retainedTopBlocks().size(),
              MkLazyViewportController::kRetainedTopBlockLimit);
}

// 600 paragraphs of 39 px need a viewport of 23,400 px, and the represented set alone then exceeds
// the limit of 512. Representation wins over the budget, and a pass that finds nothing to drop
// must not ask for another, or it would repeat in every frame.
TEST_F(LazyViewportControllerTest, RepresentedBlocksAreNeverEvictedAndNoFurtherPassFollows)
{
    open(mkLazyParagraphs(600));
    // A viewport tall enough to represent every block.
    attachViewport(0, 600 * kControllerParagraph);
    realizeRange(0, blocks.size());
    controller->requestViewportDemandEvaluation();
    pump(2);
    ASSERT_EQ(controller->representedTopBlockIds().size(), blocks.size());

    pump(3);

    EXPECT_TRUE(evictedSubtrees.isEmpty());
    EXPECT_EQ(controller->realizedTopBlockIds().size(), blocks.size());
    EXPECT_FALSE(scheduler.hasPendingCallbacks());
}

TEST_F(LazyViewportControllerTest, EvictionContinuesUntilTheNodeBudgetHolds)
{
    // 100 lists of 100 items: at least 10,100 nodes.
    QString markdown;
    // The paragraph after each list ends it. Without it the items would run together into one
    // list, and the test needs 100 separate blocks that can be evicted one by one.
    for (int list = 0; list < 100; ++list) {
        for (int item = 0; item < 100; ++item) {
            markdown += QStringLiteral("- item\n");
        }
        markdown += QStringLiteral("\nParagraph\n\n");
    }
    open(markdown);
    QList<qsizetype> lists;
    for (qsizetype index = 0; index < blocks.size(); ++index) {
        if (block(index)->nodeKind() == MkNodeKind::List) {
            lists.append(index);
        }
    }
    ASSERT_EQ(lists.size(), 100);
    // Only the lists are realised here, about 100 blocks against a limit of 512, so the node
    // budget alone can start the eviction.
    for (qsizetype index : lists) {
        controller->realizeTopBlockNow(block(index));
    }
    const qsizetype perList = controller->retainedTopBlocks().find(blockId(lists.first()))->nodes;
    ASSERT_GE(perList * 100, 10000);
    const QString caretBlock =
        viewModel->rootNodeViewModel().caretPosition()->node()->containingTopBlock()->id();
    ASSERT_EQ(caretBlock, blockId(lists.first()));
    // Each eviction takes 1,000 µs, so a pass of 2,000 µs drops two blocks.
    nodeViewEvictionCost = 1000;

    pump();
    EXPECT_EQ(evictedSubtrees.size(), 2);
    ASSERT_TRUE(settle());

    // Together the two bounds say that eviction stops at the first count that fits. Had one list
    // more gone than needed, the count would lie at least `perList` below the limit.
    EXPECT_LE(controller->retainedNodeCount(), MkLazyViewportController::kRetainedNodeLimit);
    EXPECT_GT(controller->retainedNodeCount(),
              MkLazyViewportController::kRetainedNodeLimit - perList);
    // Coldest first, past the caret's list.
    EXPECT_EQ(evictedSubtrees.constFirst(), blockId(lists.at(1)));
    EXPECT_FALSE(evictedSubtrees.contains(caretBlock));
}

// With all the content in scope built, 600 blocks are realised against a limit of 512 and yet none
// may go. The pass has to give up rather than wait for a candidate, so that the frames come to
// rest.
TEST_F(LazyViewportControllerTest, WhenEveryBlockIsProtectedAPassStopsAndSchedulesNoOther)
{
    open(mkLazyParagraphs(600));
    realizeRange(0, 513);
    controller->realizeScopedContentNow();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(evictedSubtrees.isEmpty());
    EXPECT_EQ(controller->realizedTopBlockIds().size(), blocks.size());
}

using LazyViewportProtectionTest = LazyViewportCaseTest<Protection>;

// The coldest block is held in one of the ways of `Protection`, and the pass has to skip it and
// take the next coldest. Realisation order sets the ages: block 10 first, block 580 second, then
// 20 to 530, which makes 1 + 1 + 511 = 513 blocks and a surplus of one.
TEST_P(LazyViewportProtectionTest, ProtectedColdestBlockSurvivesAndTheNextIsEvicted)
{
    open(mkLazyParagraphs(600));
    const MkNode::Ptr protectedBlock = block(10);
    const DocumentPosition inside(protectedBlock, TextNodePosition(2));
    const DocumentPosition elsewhere(block(560), TextNodePosition(0));
    realizeRange(10, 11);
    // Held before the others are realised, so that a hold which touches block 10 itself still
    // leaves it older than they are.
    hold(GetParam(), protectedBlock, inside, elsewhere);
    realizeRange(580, 581);
    realizeRange(20, 531);
    if (GetParam() == Protection::waitingBlock) {
        // Queued after the eviction pass, so it still waits when that pass runs.
        dropNodeViews(10);
        controller->requestTopBlockRealization(protectedBlock);
    }
    // Without these two conditions the test would prove nothing: a block that is not the oldest,
    // or a list within its limit, would let it survive unprotected.
    ASSERT_EQ(controller->retainedTopBlocks().oldest().first, protectedBlock->id());
    ASSERT_EQ(controller->retainedTopBlocks().size(), 513);

    pump();

    EXPECT_TRUE(controller->realizedTopBlockIds().contains(protectedBlock->id()));
    EXPECT_FALSE(evictedSubtrees.contains(protectedBlock->id()));
    ASSERT_FALSE(evictedSubtrees.isEmpty());
    EXPECT_EQ(evictedSubtrees.constFirst(), blockId(580));
}

INSTANTIATE_TEST_SUITE_P(Protections, LazyViewportProtectionTest,
                         testing::Values(Protection::caret, Protection::selectionBase,
                                         Protection::selectionExtent, Protection::activeSearch,
                                         Protection::pin, Protection::programmaticTarget,
                                         Protection::viewPin, Protection::waitingBlock));

using LazyViewportReachProtectionTest = LazyViewportCaseTest<Protection>;

// Far beyond the viewport's reach, a block that is held stays realised while the cold blocks
// around it go.
TEST_P(LazyViewportReachProtectionTest, AHeldBlockOutOfReachStaysWhileColdOnesGo)
{
    // Some eleven blocks are far below the block budget, so distance alone sends the cold ones
    // away. The viewport starts at 400 * 39 = 15,600 px, while block 10 lies near 390 px and
    // blocks 100 to 109 from 3,900 to 4,290 px.
    open(mkLazyParagraphs(600));
    const MkNode::Ptr held = block(10);
    realizeRange(10, 11);
    hold(GetParam(), held, DocumentPosition(held, TextNodePosition(2)),
         DocumentPosition(block(560), TextNodePosition(0)));
    realizeRange(100, 110);
    attachViewport(400 * kControllerParagraph);

    controller->requestViewportDemandEvaluation();
    ASSERT_TRUE(settle());

    ASSERT_FALSE(controller->retentionReachIds().contains(held->id()));
    EXPECT_TRUE(isRealized(10));
    EXPECT_FALSE(evictedSubtrees.contains(held->id()));
    for (qsizetype index = 100; index < 110; ++index) {
        EXPECT_FALSE(controller->realizedTopBlockIds().contains(blockId(index))) << index;
        EXPECT_TRUE(evictedSubtrees.contains(blockId(index))) << index;
    }
}

// A block waiting for realisation is dropped from the work by the demand itself.
INSTANTIATE_TEST_SUITE_P(Protections, LazyViewportReachProtectionTest,
                         testing::Values(Protection::caret, Protection::selectionBase,
                                         Protection::selectionExtent, Protection::activeSearch,
                                         Protection::pin, Protection::programmaticTarget,
                                         Protection::viewPin));

// Eviction has to keep pace with realisation during the motion, not only after it. 1,200 frames of
// 80 px cover 96,000 of about 117,000 px, so the fling ends well short of the document's end and
// has blocks within reach on both sides.
TEST_F(LazyViewportControllerTest, AfterALongFlingOnlyTheReachAndTheHeldBlocksStayRealized)
{
    open(mkLazyParagraphs(3000));
    controller->realizeInitialCaretSection();
    controller->realizeInitialViewportWindow();
    controller->realizeInitialCaretTopBlock();
    attachViewport(0);
    // The selection runs from the first block to one that the fling passes.
    const MkNode::Ptr held = block(1000);
    // Block 1000 lies at 39,000 px, which the fling reaches near frame 488 and then leaves far
    // behind, so that only the selection's extent can keep it.
    viewModel->setSelectionSilently(DocumentSelection(DocumentPosition(block(0), TextNodePosition(0)),
                                                      DocumentPosition(held, TextNodePosition(3))));
    // 5,000 px/s in 16 ms frames, over about 2,460 blocks.
    constexpr double kStep = 5000.0 * 16 / 1000;
    qsizetype mostRealized = 0;
    for (int frame = 0; frame < 1200; ++frame) {
        flingFrame(kStep);
        // The peak is taken in each frame, because a set that swells in motion and shrinks on
        // settling would pass a check made only at the end.
        mostRealized = std::max(mostRealized, controller->realizedTopBlockIds().size());
    }
    controller->setViewportScrolling(false);
    ASSERT_TRUE(settle());
    ASSERT_GT(position.pixels(), 1200 * kStep - 1);

    // The scan range holds about 4,000 px of 39 px blocks.
    EXPECT_LE(mostRealized, 130);
    const QSet<QString> &reach = controller->retentionReachIds();
    ASSERT_FALSE(reach.isEmpty());
    // Blocks 0 and 1000 are the two ends of the selection; a realised block outside the reach has
    // to be one of them.
    for (const auto &[id, unused] : controller->realizedTopBlockIds()) {
        EXPECT_TRUE(reach.contains(id) || id == blockId(0) || id == held->id())
            << indexOf(id);
    }
    EXPECT_TRUE(isRealized(0));
    EXPECT_TRUE(isRealized(1000));
    EXPECT_LE(controller->coldRetainedViewBytes(), MkLazyViewportController::kColdRetentionBytes);

    // Back up a screen: everything it shows, and its near range, is still built.
    const qsizetype built = createdSubtrees.size();
    const double back = position.pixels() - kViewportHeight;
    qsizetype near = 0;
    // The range runs from half a viewport above the new position to half a viewport below its
    // lower edge, two viewport heights in all. It is checked before the scroll, so the blocks must
    // be left over from the fling, and the unchanged count of created subtrees confirms it
    // afterwards.
    controller->metrics().visitTopBlocksInRange(
        [&](const MkNode::Ptr &each, double, double) {
            ++near;
            EXPECT_TRUE(controller->isTopBlockRealized(*each)) << indexOf(each->id());
        },
        back - kViewportHeight / 2, back + kViewportHeight * 1.5);
    EXPECT_GE(near, 40);
    scrollTo(back);
    controller->setViewportScrolling(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(createdSubtrees.size(), built);
}

// Being within reach keeps a cold block only while the views of such blocks fit the heap budget.
// Eleven heavy paragraphs exceed it, and the oldest have to go until the rest fit.
TEST_F(LazyViewportControllerTest, ColdBlocksWithinReachGoOnceTheirViewsPassTheHeapBudget)
{
    QString heavy;
    for (int run = 0; run < 40; ++run) {
        heavy += QStringLiteral("**a** *b* ");
    }
    QString markdown;
    for (int index = 0; index < 12; ++index) {
        markdown += heavy + QStringLiteral("\n\n");
    }
    open(markdown + mkLazyParagraphs(400));
    // A viewport as tall as the heavy paragraphs, just below them: they lie beyond its near
    // range and within its reach.
    const double heavyBottom = controller->estimatedScrollOffsetForNode(*block(12)).value_or(0);
    ASSERT_GT(heavyBottom, 0);
    // If the heavy paragraphs end at 1,200 px, for example, the viewport starts at 1,810 px and is
    // 1,200 px tall. Its near range begins half a viewport higher, at 1,210 px, which leaves them
    // 10 px outside.
    attachViewport(heavyBottom * 1.5 + 10, heavyBottom);
    // The first paragraph holds the caret.
    realizeRange(1, 12);
    const qsizetype perBlock = controller->retainedTopBlocks().find(blockId(1))->viewBytes;
    ASSERT_GT(11 * perBlock,
              MkLazyViewportController::kColdRetentionBytes);

    controller->requestViewportDemandEvaluation();
    ASSERT_TRUE(settle());

    for (qsizetype index = 1; index < 12; ++index) {
        ASSERT_TRUE(controller->retentionReachIds().contains(blockId(index))) << index;
        ASSERT_FALSE(controller->representedTopBlockIds().contains(blockId(index))) << index;
    }
    EXPECT_LE(controller->coldRetainedViewBytes(), MkLazyViewportController::kColdRetentionBytes);
    // The coldest went first; the last realised stay.
    qsizetype kept = 0;
    // Blocks 1 to 11 were realised in that order, so the survivors must be the tail. If 1 to 4
    // went and 5 to 11 stayed, `kept` is still 0 at each missing block; a gap behind a survivor
    // would find it at 1 or more.
    for (qsizetype index = 1; index < 12; ++index) {
        if (isRealized(index)) {
            ++kept;
        } else {
            EXPECT_EQ(kept, 0) << "block " << index << " went after a warmer one stayed";
        }
    }
    EXPECT_GE(kept, 1);
    EXPECT_LT(kept, 11);
    EXPECT_TRUE(isRealized(11));
}

// A cell costs extra on top of its node, and here that extra decides: the nodes alone fit the
// budget, the nodes and cells together do not. The table is a single top block, so it goes whole.
TEST_F(LazyViewportControllerTest, AColdTableIsReckonedByItsCellsAndGoesOnceTheyPassTheHeapBudget)
{
    // 60 rows of 6 cells: few enough nodes to fit the budget at a plain node's cost, too many
    // cells to fit it at a cell's.
    QString table = QStringLiteral("| a | b | c | d | e | f |\n|---|---|---|---|---|---|\n");
    // The header and 59 rows give 60 * 6 = 360 cells; the delimiter row adds none.
    for (int row = 0; row < 59; ++row) {
        table += QStringLiteral("| 1 | 2 | 3 | 4 | 5 | 6 |\n");
    }
    open(QStringLiteral("Paragraph\n\n") + table + QStringLiteral("\n") + mkLazyParagraphs(400));
    ASSERT_EQ(block(1)->nodeKind(), MkNodeKind::Table);
    const double tableBottom = controller->estimatedScrollOffsetForNode(*block(2)).value_or(0);
    ASSERT_GT(tableBottom, 0);
    // The caret's paragraph and the table above a viewport within their reach.
    attachViewport(tableBottom * 1.5 + 10, tableBottom);
    realizeRange(1, 2);
    const MkLazyViewportController::RetainedTopBlock cost =
        *controller->retainedTopBlocks().find(blockId(1));
    qsizetype cells = 0;
    block(1)->forEachInSubtree([&cells](const MkNode &node) {
        cells += node.nodeKind() == MkNodeKind::TableCell ? 1 : 0;
    });
    ASSERT_EQ(cells, 360);
    EXPECT_EQ(cost.viewBytes,
              cost.nodes * MkLazyViewportController::kRetainedViewBytesPerNode
                  + cells * MkLazyViewportController::kRetainedViewBytesPerTableCell);
    ASSERT_LE(cost.nodes * MkLazyViewportController::kRetainedViewBytesPerNode,
              MkLazyViewportController::kColdRetentionBytes);
    ASSERT_GT(cost.viewBytes, MkLazyViewportController::kColdRetentionBytes);

    controller->requestViewportDemandEvaluation();
    ASSERT_TRUE(settle());

    ASSERT_TRUE(controller->retentionReachIds().contains(blockId(1)));
    ASSERT_FALSE(controller->representedTopBlockIds().contains(blockId(1)));
    EXPECT_FALSE(isRealized(1));
    EXPECT_TRUE(evictedSubtrees.contains(blockId(1)));
    EXPECT_LE(controller->coldRetainedViewBytes(), MkLazyViewportController::kColdRetentionBytes);
}

// A block can leave the document while the retained list still names it. Such an entry goes from
// the books alone, without a call to evict views, and still counts towards the limit that the pass
// restores.
TEST_F(LazyViewportControllerTest, DetachedEntryIsDroppedWithoutTouchingViews)
{
    open(mkLazyParagraphs(600));
    realizeRange(1, 514);
    const QString gone = blockId(1);
    removeTopBlockNode(*block(1));
    // The change set is taken and dropped, not handed to the controller, which therefore meets the
    // stale entry in its own eviction pass.
    static_cast<void>(takeChanges());

    pump();

    EXPECT_TRUE(evictedSubtrees.isEmpty());
    EXPECT_FALSE(controller->realizedTopBlockIds().contains(gone));
    EXPECT_EQ(controller->retainedTopBlocks().size(), 512);
}

// The 512 younger blocks, 488 to 999, push out block 5. The next demand has to list it as work
// again; if it still passed for built, a gap would stay near the viewport.
TEST_F(LazyViewportControllerTest, EvictedNearBlockShowsAsMissingInTheNextSnapshot)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    // Block 5 is near the viewport but was never represented, so it is the coldest, unguarded.
    realizeRange(5, 6);
    realizeRange(488, 1000);
    pump();
    ASSERT_EQ(evictedSubtrees, QStringList{blockId(5)});

    controller->realizeViewportDemandNow();

    EXPECT_TRUE(controller->normalWorkIds().contains(blockId(5)));
}

// ---- presentation notices ----

TEST_F(LazyViewportControllerTest, SameRepresentationInAnotherOrderSendsNoNotice)
{
    open(mkLazyParagraphs(300));
    // The first report sets the representation that the second is compared with. Its notices are
    // cleared, so the counts below belong to the reordering alone.
    MkLazyViewportControllerTestAccess::reportRepresentation(*controller,
                                                             {block(150), block(151), block(152)});
    realizedNodeNotices.clear();
    viewNotices = 0;

    MkLazyViewportControllerTestAccess::reportRepresentation(*controller,
                                                             {block(152), block(150), block(151)});

    EXPECT_TRUE(realizedNodeNotices.isEmpty());
    EXPECT_EQ(viewNotices, 0);
}

// Scrolling down by 60 px pushes out at least one paragraph of 39 px at the top. The section that
// lost blocks is told once, however many it lost, and the view as a whole is not.
TEST_F(LazyViewportControllerTest, RemovalFromTheRepresentationNotifiesOnlyItsSection)
{
    const double end = openRealizedNearTheEnd();
    realizedNodeNotices.clear();
    viewNotices = 0;
    const QStringList before = controller->representedTopBlockIds().keys();

    // At the end nothing new comes in below; only the top leaves the near range.
    evaluateAt(end);

    const QStringList after = controller->representedTopBlockIds().keys();
    ASSERT_LT(after.size(), before.size());
    QStringList sectionsOfRemoved;
    // Lists a section once, at its first lost block, because the notices are compared in order.
    for (const QString &id : before) {
        const QString section = block(indexOf(id))->parent()->id();
        if (!after.contains(id) && !sectionsOfRemoved.contains(section)) {
            sectionsOfRemoved.append(section);
        }
    }
    EXPECT_EQ(realizedNodeNotices, sectionsOfRemoved);
    EXPECT_EQ(viewNotices, 0);
}

// Release and eviction are two stages: a realised block that is no longer represented gives up its
// layout but keeps its node views. Release hangs on the change, so evaluating the same offset
// again finds no block that has just left.
TEST_F(LazyViewportControllerTest, RealizedBlocksThatLeaveTheRepresentationReleaseTheirLayoutsOnce)
{
    const double end = openRealizedNearTheEnd();
    const QStringList before = controller->representedTopBlockIds().keys();
    releasedLayouts.clear();

    evaluateAt(end);
    const QStringList after = controller->representedTopBlockIds().keys();
    QStringList left;
    for (const QString &id : before) {
        if (!after.contains(id))
            left.append(id);
    }
    ASSERT_FALSE(left.isEmpty());
    EXPECT_EQ(releasedLayouts, left);
    for (const QString &id : left)
        EXPECT_TRUE(nodeViews.contains(id)) << "released, not evicted: " << id.toStdString();

    releasedLayouts.clear();
    evaluateAt(end);
    EXPECT_TRUE(releasedLayouts.isEmpty()) << "an unchanged representation releases nothing";
}

// A box goes only when its block is out of the representation, no section shows it and the view
// does not pin it. A block held back by a section or a pin has to be remembered, so that a later
// change can still release it.
TEST_F(LazyViewportControllerTest, BlocksThatLeftTheRepresentationLetTheirBoxesGoOnceNoSectionShowsThem)
{
    open(mkLazyParagraphs(300));
    realizeRange(0, 300);
    attachViewport(0);
    const auto leftBetween = [](const QStringList &before, const QStringList &after) {
        QStringList left;
        for (const QString &id : before) {
            if (!after.contains(id))
                left.append(id);
        }
        return left;
    };
    evaluateAt(2000);
    const QStringList before = controller->representedTopBlockIds().keys();
    ASSERT_GE(before.size(), 4);
    // The first to leave is still shown by its section, the second pinned by the view.
    shownBoxIds.insert(before.at(0));
    viewPinnedIds.insert(before.at(1));
    releasedBoxes.clear();

    evaluateAt(2300);
    const QStringList left = leftBetween(before, controller->representedTopBlockIds().keys());
    ASSERT_GE(left.size(), 3);
    // 300 px is more than seven paragraphs, and they leave from the top. The two guarded blocks
    // are therefore the first two to leave, and `mid(2)` is the rest.
    ASSERT_EQ(left.mid(0, 2), before.mid(0, 2));
    EXPECT_EQ(releasedBoxes, left.mid(2)) << "after the frame, the others let their boxes go";
    for (const QString &id : left)
        EXPECT_TRUE(nodeViews.contains(id)) << "released, not evicted: " << id.toStdString();

    // Once the section let go, the next change of the representation releases the first; the
    // pinned one waits for its pin.
    shownBoxIds.clear();
    releasedBoxes.clear();
    evaluateAt(2600);
    ASSERT_FALSE(controller->representedTopBlockIds().contains(before.at(0)));
    EXPECT_TRUE(releasedBoxes.contains(before.at(0)));
    EXPECT_FALSE(releasedBoxes.contains(before.at(1)));
    viewPinnedIds.clear();
    releasedBoxes.clear();
    evaluateAt(2900);
    EXPECT_TRUE(releasedBoxes.contains(before.at(1)));
    EXPECT_FALSE(releasedBoxes.contains(before.at(0))) << "released once";
}

// Realising a block in mid scroll does not end its preview; what is presented for it stays the
// same while it is in the scan range.
TEST_F(LazyViewportControllerTest, RealizedPreviewStaysWhileInTheScanRange)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    scrollTo(20000);
    ASSERT_TRUE(controller->usesLazyPreview());
    // 20,000 / 39 + 2 is 514.8, cut to 514, a paragraph whose top lies at 20,046 px. It is inside
    // the viewport both at 20,000 and at 20,010 px.
    const qsizetype visible = 20000 / kControllerParagraph + 2;
    ASSERT_TRUE(controller->previewTopBlockIds().contains(blockId(visible)));

    controller->realizeTopBlockNow(block(visible));
    scrollTo(20010);

    ASSERT_TRUE(controller->usesLazyPreview());
    EXPECT_TRUE(controller->previewTopBlockIds().contains(blockId(visible)));
    EXPECT_TRUE(controller->shouldPresentTopBlockPreview(*block(visible)));
}

TEST_F(LazyViewportControllerTest, SettlingLandsEveryVisibleBlockAndSwitchesPreviewsOff)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    scrollTo(20000);
    ASSERT_TRUE(controller->usesLazyPreview());

    controller->setViewportScrolling(false);
    ASSERT_TRUE(settle());

    EXPECT_FALSE(controller->usesLazyPreview());
    EXPECT_TRUE(controller->previewTopBlockIds().isEmpty());
    // The quotient 512.8 is cut to 512, so the paragraph that the top edge cuts through, from
    // 19,968 to 20,007 px, has to be built too.
    for (qsizetype index = 20000 / kControllerParagraph; index <= (20000 + kViewportHeight) / kControllerParagraph;
         ++index) {
        EXPECT_TRUE(isRealized(index)) << index;
    }
}

// No frame runs between the cancel and the checks, so the state has to be gone when the call
// returns. The waiting work is dropped, whereas settling finishes it.
TEST_F(LazyViewportControllerTest, CancellingDropsMotionWorkAndPreviews)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    scrollTo(20000);
    ASSERT_FALSE(controller->previewTopBlockIds().isEmpty());

    controller->cancelViewportActivity();

    EXPECT_FALSE(controller->usesLazyPreview());
    EXPECT_TRUE(controller->previewTopBlockIds().isEmpty());
    EXPECT_TRUE(controller->normalWorkIds().isEmpty());
    EXPECT_EQ(controller->motionPhase(), MkLazyViewportController::MotionPhase::idle);
}

// ---- a fling over a huge note ----

TEST_F(LazyViewportControllerTest, FlingKeepsRetentionWithinBudgetFrameByFrameAndLandsComplete)
{
    // At 320 px a frame, about eight paragraphs come into range each time, and 200 frames pass
    // some 1,640 of them, over three times what may be retained.
    open(mkLazyParagraphs(100000));
    controller->realizeInitialCaretSection();
    controller->realizeInitialViewportWindow();
    controller->realizeInitialCaretTopBlock();
    attachViewport(0);
    // 20,000 px/s in 16 ms frames.
    constexpr double kStep = 20000.0 * 16 / 1000;
    bool evictedDuringFling = false;
    for (int frame = 0; frame < 200; ++frame) {
        const FlingFrame result = flingFrame(kStep);
        ASSERT_LE(result.blocksRealized, MkLazyViewportController::kRealizationBlocksPerPass);
        // A frame may exceed a limit by no more than it realised itself, so no surplus builds up
        // from frame to frame. With 10 blocks realised, up to 522 may be retained.
        EXPECT_LE(result.retainedBlocks,
                  MkLazyViewportController::kRetainedTopBlockLimit + result.blocksRealized)
            << frame;
        EXPECT_LE(result.retainedNodes,
                  MkLazyViewportController::kRetainedNodeLimit + result.nodesRealized)
            << frame;
        evictedDuringFling = evictedDuringFling || !evictedSubtrees.isEmpty();
    }
    // Had nothing been evicted, the bounds in the loop could have held without being put to the
    // test.
    ASSERT_TRUE(evictedDuringFling);
    ASSERT_TRUE(controller->usesLazyPreview());

    controller->setViewportScrolling(false);
    ASSERT_TRUE(settle());

    EXPECT_LE(controller->retainedTopBlocks().size(),
              MkLazyViewportController::kRetainedTopBlockLimit);
    EXPECT_LE(controller->retainedNodeCount(), MkLazyViewportController::kRetainedNodeLimit);
    EXPECT_FALSE(controller->usesLazyPreview());
    const double top = position.pixels();
    qsizetype visible = 0;
    controller->metrics().visitTopBlocksInRange(
        [&](const MkNode::Ptr &each, double, double) {
            ++visible;
            EXPECT_TRUE(controller->isTopBlockRealized(*each)) << each->id().toStdString();
        },
        top, top + kViewportHeight);
    EXPECT_GE(visible, 20);
}

} // namespace
