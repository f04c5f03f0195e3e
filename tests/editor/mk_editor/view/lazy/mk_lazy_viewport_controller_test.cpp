#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_test_harness.h"
#include "editor/mk_editor/view/lazy/mk_stepping_clock.h"
#include "editor/mk_editor/view_model/mk_search_match.h"

#include <gtest/gtest.h>

#include <algorithm>

// Reaches the two presentation steps that demand only ever feeds in document order.
class MkLazyViewportControllerTestAccess
{
public:
    static void reportRepresentation(MkLazyViewportController &controller,
                                     const QList<MkNode::Ptr> &blocks)
    {
        controller.notifyViewportRepresentationChanges(blocks);
    }
};

namespace {

constexpr double kControllerParagraph = 39;

// The ways a block is held against eviction.
enum class Protection
{
    caret,
    selectionBase,
    selectionExtent,
    activeSearch,
    pin,
    programmaticTarget,
    viewPin,
    waitingBlock
};

class LazyViewportControllerTest : public testing::Test, public MkLazyViewportHarness
{
protected:
    // Makes `held` a block that the user or the view holds, in the way named.
    void hold(Protection protection, const MkNode::Ptr &held, const DocumentPosition &inside,
              const DocumentPosition &elsewhere)
    {
        switch (protection) {
        case Protection::caret:
            viewModel->setCaretPositionAtPositionSilently(inside);
            break;
        case Protection::selectionBase:
            viewModel->setSelectionSilently(DocumentSelection(inside, elsewhere));
            break;
        case Protection::selectionExtent:
            viewModel->setSelectionSilently(DocumentSelection(elsewhere, inside));
            break;
        case Protection::activeSearch:
            viewModel->rootNodeViewModel().setSearchMatches(
                QStringLiteral("Para"), false, false,
                {MkSearchMatch(held, {}, DocumentTextRange(0, 4))}, 0);
            break;
        case Protection::pin:
            controller->materializeScrollTarget(held, std::nullopt);
            controller->clearProgrammaticScrollTarget();
            break;
        case Protection::programmaticTarget:
            target.setTargetBlockId(held->id());
            break;
        case Protection::viewPin:
            viewPinnedIds.insert(held->id());
            break;
        case Protection::waitingBlock:
            break;
        }
    }

    // The top block `index` with its node views dropped, as the view does when it evicts.
    void dropNodeViews(qsizetype index)
    {
        block(index)->forEachInSubtree([this](const MkNode &each) { nodeViews.remove(each.id()); });
    }

    // Scrolls to `offset` as a user does and runs the frame that evaluates it.
    void scrollTo(double offset, bool allowLazyPreview = true)
    {
        position.jumpTo(offset);
        controller->setViewportScrolling(true, allowLazyPreview);
        pump();
    }

    MkDocumentChanges takeChanges() { return document->root()->takeChanges(); }

    // Jumps to `offset` without a scroll gesture and runs the frame that evaluates the demand.
    void evaluateAt(double offset)
    {
        position.jumpTo(offset);
        controller->requestViewportDemandEvaluation();
        pump();
    }
    // 300 realised paragraphs, the viewport 60 px above the end; the end's offset.
    double openRealizedNearTheEnd()
    {
        open(mkLazyParagraphs(300));
        realizeRange(0, 300);
        attachViewport(0);
        const double end = position.maxScrollExtent();
        evaluateAt(end - 60);
        return end;
    }

    // Applies an edit's change set the way the document view's refresh does: the view models
    // first, then the geometry follows a structural change, then the controller.
    void refreshWith(const MkDocumentChanges &changes)
    {
        viewModel->applyDocumentChanges(changes);
        if (changes.isStructural()) {
            controller->prepareStructuralViewpointCorrection(
                std::nullopt, changes.structurallyChangedParentIds(), std::nullopt);
        }
        controller->applyNodeViewChanges(changes);
    }

    QStringList realizedIds() const { return controller->realizedTopBlockIds().keys(); }
};

// A table of cases over the fixture.
template <typename Case>
class LazyViewportCaseTest : public LazyViewportControllerTest,
                             public testing::WithParamInterface<Case>
{
};

// ---- passes ----

struct PassBudgetCase
{
    qint64 nodeViewCost;
    int realizedAfterOnePass;
};

using LazyViewportPassBudgetTest = LazyViewportCaseTest<PassBudgetCase>;

TEST_P(LazyViewportPassBudgetTest, PassStopsAtItsBlockOrTimeBudget)
{
    open(mkLazyParagraphs(60));
    nodeViewCost = GetParam().nodeViewCost;
    for (qsizetype index = 10; index < 30; ++index) {
        controller->requestTopBlockRealization(block(index));
    }
    ASSERT_EQ(controller->normalWorkIds().size(), 20);

    pump();

    EXPECT_EQ(controller->realizedTopBlockIds().size(), GetParam().realizedAfterOnePass);
    EXPECT_EQ(controller->normalWorkIds().size(), 20 - GetParam().realizedAfterOnePass);
    EXPECT_TRUE(isRealized(10));
}

INSTANTIATE_TEST_SUITE_P(Budgets, LazyViewportPassBudgetTest,
                         testing::Values(PassBudgetCase{100, 8}, PassBudgetCase{499, 8},
                                         PassBudgetCase{5000, 1}, PassBudgetCase{4000, 1},
                                         PassBudgetCase{2000, 2}));

struct FrameBudgetCase
{
    qint64 layoutMilliseconds;
    qint64 nodeViewCost;
    int realizedAfterTheFrame;
};

using LazyViewportFrameBudgetTest = LazyViewportCaseTest<FrameBudgetCase>;

// The pass after a frame that evaluated the demand gets what the frame's own work left of its
// budget: after a long layout it realises one block and leaves the rest for later frames.
TEST_P(LazyViewportFrameBudgetTest, PassAfterAnEvaluatedFrameSpendsWhatTheFrameLeft)
{
    open(mkLazyParagraphs(1000));
    attachViewport(20000);
    nodeViewCost = GetParam().nodeViewCost;
    QObject view;
    scheduler.scheduleLayoutAndPaint(
        &view, [this] { clock.advanceMilliseconds(GetParam().layoutMilliseconds); }, [] {});
    controller->setViewportScrolling(true);

    pump();

    EXPECT_EQ(controller->realizedTopBlockIds().size(), GetParam().realizedAfterTheFrame);
    EXPECT_FALSE(controller->normalWorkIds().isEmpty());
    // The next frame evaluates nothing, so its pass has its own whole budget again.
    nodeViewCost = 100;
    const qsizetype before = controller->realizedTopBlockIds().size();
    pump();
    EXPECT_EQ(controller->realizedTopBlockIds().size(),
              before + MkLazyViewportController::kRealizationBlocksPerPass);
}

INSTANTIATE_TEST_SUITE_P(Frames, LazyViewportFrameBudgetTest,
                         testing::Values(FrameBudgetCase{0, 100, 8}, FrameBudgetCase{8, 100, 1},
                                         FrameBudgetCase{12, 100, 1},
                                         FrameBudgetCase{6, 500, 4}));

TEST_F(LazyViewportControllerTest, PassOverRealizedBlocksEmptiesWorkAndAsksForEvaluation)
{
    open(mkLazyParagraphs(20));
    controller->requestTopBlockRealization(block(3));
    controller->requestTopBlockRealization(block(4));
    realizeRange(3, 5);
    const QStringList createdBefore = createdSubtrees;

    pump();

    EXPECT_TRUE(controller->normalWorkIds().isEmpty());
    EXPECT_EQ(createdSubtrees, createdBefore);
    // The evaluation it asked for waits for the next frame.
    EXPECT_TRUE(scheduler.hasPendingCallbacks());
}

TEST_F(LazyViewportControllerTest, RecordedBlockWhoseViewsWereDroppedIsRealizedAgain)
{
    open(mkLazyParagraphs(100));
    attachViewport(0);
    realizeRange(0, 30);
    dropNodeViews(5);
    ASSERT_TRUE(controller->realizedTopBlockIds().contains(blockId(5)));
    ASSERT_FALSE(isRealized(5));

    controller->requestViewportDemandEvaluation();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(isRealized(5));
    EXPECT_EQ(createdSubtrees.count(blockId(5)), 2);
}

TEST_F(LazyViewportControllerTest, UnparsedLazyBlockNeverCountsAsRealized)
{
    open(mkLazyParagraphs(10));
    realizeRange(2, 3);
    ASSERT_TRUE(isRealized(2));

    block(2)->lazyMarkdownBlock()->setLazyMarkdown(QStringLiteral("Paragraph 2"));

    EXPECT_TRUE(controller->realizedTopBlockIds().contains(blockId(2)));
    EXPECT_FALSE(isRealized(2));
}

// ---- motion ----

TEST_F(LazyViewportControllerTest, ScrollEndWhileIdleWithoutPreviewsChangesNothing)
{
    open(mkLazyParagraphs(50));
    attachViewport(0);
    ASSERT_FALSE(scheduler.isFrameRequested());

    controller->setViewportScrolling(false);

    EXPECT_FALSE(scheduler.isFrameRequested());
    EXPECT_EQ(controller->realizationPhase(), MkLazyViewportController::RealizationPhase::ordinary);
    EXPECT_EQ(controller->motionPhase(), MkLazyViewportController::MotionPhase::idle);
}

TEST_F(LazyViewportControllerTest, LandingPassFromBeforeANewScrollDoesNothing)
{
    open(mkLazyParagraphs(500));
    attachViewport(0);
    scrollTo(4000);
    controller->setViewportScrolling(false);
    ASSERT_EQ(controller->realizationPhase(), MkLazyViewportController::RealizationPhase::landing);
    position.jumpTo(4100);
    controller->setViewportScrolling(true);

    pump();

    // A landing that ran would have finished the motion.
    EXPECT_EQ(controller->motionPhase(), MkLazyViewportController::MotionPhase::scrolling);
    EXPECT_EQ(controller->realizationPhase(), MkLazyViewportController::RealizationPhase::ordinary);
}

struct FollowEndCase
{
    double scrolledUp;
    bool followsEnd;
};

using LazyViewportFollowEndTest = LazyViewportCaseTest<FollowEndCase>;

TEST_P(LazyViewportFollowEndTest, ScrollingUpNearTheEndStopsFollowingBeyondOnePixel)
{
    open(mkLazyParagraphs(100));
    attachViewport(0);
    const double end = position.maxScrollExtent();
    scrollTo(end);
    ASSERT_TRUE(controller->followsDocumentEnd());

    scrollTo(end - GetParam().scrolledUp);

    EXPECT_EQ(controller->followsDocumentEnd(), GetParam().followsEnd);
}

INSTANTIATE_TEST_SUITE_P(Distances, LazyViewportFollowEndTest,
                         testing::Values(FollowEndCase{1, true}, FollowEndCase{1.5, false}));

struct BuildReachCase
{
    bool previews;
    double distanceBelowViewport;
    bool builds;
};

using LazyViewportBuildReachTest = LazyViewportCaseTest<BuildReachCase>;

TEST_P(LazyViewportBuildReachTest, ShouldBuildTopBlockReachesTwoViewportsWithPreviews)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    if (GetParam().previews) {
        scrollTo(20000);
        ASSERT_TRUE(controller->usesLazyPreview());
    } else {
        position.jumpTo(20000);
    }
    const double top = 20000 + kViewportHeight + GetParam().distanceBelowViewport;

    EXPECT_EQ(controller->shouldBuildTopBlock(*block(900), top, 10), GetParam().builds);
    // The same reach above the viewport.
    EXPECT_EQ(controller->shouldBuildTopBlock(*block(900), 20000 - GetParam().distanceBelowViewport
                                                                - 10,
                                              10),
              GetParam().builds);
}

INSTANTIATE_TEST_SUITE_P(Reach, LazyViewportBuildReachTest,
                         testing::Values(BuildReachCase{true, 1599, true},
                                         BuildReachCase{true, 1601, false},
                                         BuildReachCase{false, 399, true},
                                         BuildReachCase{false, 401, false}));

TEST_F(LazyViewportControllerTest, BeforeAnyProjectionOnlyTheInitialWindowIsBuilt)
{
    open(mkLazyParagraphs(200));
    controller->realizeInitialViewportWindow();

    EXPECT_TRUE(controller->shouldBuildTopBlock(*block(10), 10 * kControllerParagraph, kControllerParagraph));
    EXPECT_FALSE(controller->shouldBuildTopBlock(*block(150), 150 * kControllerParagraph, kControllerParagraph));
}

TEST_F(LazyViewportControllerTest, LandingAtTheEndAnchorsTheDocumentEnd)
{
    open(mkLazyParagraphs(300));
    attachViewport(0);
    scrollTo(position.maxScrollExtent() - 200);
    scrollTo(position.maxScrollExtent());
    ASSERT_TRUE(controller->followsDocumentEnd());

    controller->setViewportScrolling(false);
    ASSERT_TRUE(settle());

    EXPECT_EQ(documentEndAnchors, 1);
    EXPECT_FALSE(controller->followsDocumentEnd());
    EXPECT_EQ(controller->realizationPhase(), MkLazyViewportController::RealizationPhase::ordinary);
}

TEST_F(LazyViewportControllerTest, ScrollingUnderAProgrammaticTargetLandsItsViewportAtOnce)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    controller->materializeScrollTarget(block(500), std::nullopt);
    const double top = *controller->estimatedScrollOffsetForNode(*block(500));
    position.jumpTo(top);

    controller->setViewportScrolling(true);
    pump();

    EXPECT_EQ(controller->motionPhase(), MkLazyViewportController::MotionPhase::idle);
    EXPECT_FALSE(controller->usesLazyPreview());
    // The evaluation realised the viewport as one batch, before the frame's layout.
    for (qsizetype index = 500; index < 500 + kViewportHeight / kControllerParagraph; ++index) {
        EXPECT_TRUE(isRealized(index)) << index;
    }
}

TEST_F(LazyViewportControllerTest, MeasurementsHeldBackWhilePreviewingAreCommittedWhenTheyEnd)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    scrollTo(20000);
    ASSERT_TRUE(controller->usesLazyPreview());
    const qsizetype above = 20000 / kControllerParagraph - 5;
    controller->recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kControllerParagraph, .height = 100, .topBlock = block(above)}});
    ASSERT_TRUE(controller->metrics().pendingHeights().contains(blockId(above)));
    controller->metrics().visitTopBlocksInRange(
        [this](const MkNode::Ptr &each, double, double) { controller->realizeTopBlockNow(each); },
        20000, 20000 + kViewportHeight + 1);
    corrections.clear();
    const int layoutsBefore = geometryLayouts;

    scrollTo(20001);

    EXPECT_FALSE(controller->usesLazyPreview());
    EXPECT_TRUE(controller->metrics().pendingHeights().isEmpty());
    ASSERT_FALSE(corrections.isEmpty());
    EXPECT_DOUBLE_EQ(corrections.constFirst(), 100 - kControllerParagraph);
    EXPECT_GT(geometryLayouts, layoutsBefore);
}

// ---- the initial window and scroll targets ----

TEST_F(LazyViewportControllerTest, TargetNamingNoNodeRealizesOnlyTheCaretsSectionAndBlock)
{
    open(mkLazyParagraphs(300));

    controller->realizeInitialCaretSection();
    controller->realizeInitialScrollTarget(QStringLiteral("no-such-node"));
    controller->realizeInitialCaretTopBlock();

    const MkNode::Ptr caretBlock = viewModel->rootNodeViewModel().caretPosition()->node();
    EXPECT_EQ(realizedIds(), QStringList{caretBlock->containingTopBlock()->id()});
    EXPECT_EQ(controller->realizedSectionIds().keys(),
              QStringList{caretBlock->containingTopBlock()->parent()->id()});
    EXPECT_FALSE(target.hasTarget());
    EXPECT_TRUE(controller->scrollTargetPins().isEmpty());
    EXPECT_TRUE(controller->initialWindowIds().isEmpty());
    EXPECT_TRUE(controller->normalWorkIds().isEmpty());
}

TEST_F(LazyViewportControllerTest, NestedScrollTargetPinsItsTopBlock)
{
    open(mkLazyParagraphs(100) + QStringLiteral("- one\n- two\n  - nested\n\n")
         + mkLazyParagraphs(100));
    const qsizetype listIndex = 100;
    ASSERT_EQ(block(listIndex)->nodeKind(), MkNodeKind::List);
    document->ensureNodeMaterialized(*block(listIndex));
    MkNode::Ptr nested = block(listIndex);
    while (nested->hasChildren()) {
        nested = nested->children().constLast();
    }
    ASSERT_NE(nested, block(listIndex));

    controller->realizeInitialScrollTarget(nested->id());

    EXPECT_EQ(target.targetBlockId(), blockId(listIndex));
    EXPECT_EQ(controller->scrollTargetPins().keys(), QStringList{blockId(listIndex)});
    EXPECT_EQ(blockAnchors, QStringList{blockId(listIndex)});
    EXPECT_TRUE(isRealized(listIndex));
    // Atomic: the whole first screen at once, the rest of the window queued.
    EXPECT_TRUE(controller->initialWindowIds().contains(blockId(listIndex)));
    EXPECT_FALSE(controller->normalWorkIds().isEmpty());
}

TEST_F(LazyViewportControllerTest, NonAtomicWindowRealizesAtMost48BlocksAndQueuesNone)
{
    open(mkLazyParagraphs(400));
    // Blocks of 6 px put 150 of them into the first 900 px.
    AppMarkdownTypography tiny;
    tiny.bodyFontSize = 4;
    tiny.paragraphPadding = MkEdgeInsets{0, 0, 0, 0};
    controller->metrics().handleLayoutContext(tiny, false, std::nullopt, 800);
    ASSERT_DOUBLE_EQ(controller->estimatedTopBlockHeight(*block(1)), 6);

    controller->realizeInitialViewportWindow();

    QStringList first48;
    for (qsizetype index = 0; index < 48; ++index) {
        first48.append(blockId(index));
    }
    EXPECT_EQ(realizedIds(), first48);
    EXPECT_EQ(controller->initialWindowIds().keys(), first48);
    EXPECT_TRUE(controller->normalWorkIds().isEmpty());
}

TEST_F(LazyViewportControllerTest, NonAtomicWindowQueuesTheRestUpToTheLimit)
{
    open(mkLazyParagraphs(400));

    controller->realizeInitialViewportWindow();

    // The blocks of the first 900 px at once, then the rest of the 1,800 px window.
    qsizetype firstScreen = 0;
    qsizetype window = 0;
    for (const MkNode::Ptr &each : blocks) {
        const double top = *controller->estimatedScrollOffsetForNode(*each);
        firstScreen += top < 900 ? 1 : 0;
        window += top < 1800 ? 1 : 0;
    }
    ASSERT_LT(window, 48);
    EXPECT_EQ(controller->realizedTopBlockIds().size(), firstScreen);
    EXPECT_EQ(controller->normalWorkIds().size(), window - firstScreen);
    EXPECT_EQ(controller->normalWorkIds().constFirst(), blockId(firstScreen));
    EXPECT_EQ(controller->initialWindowIds().size(), window);
}

TEST_F(LazyViewportControllerTest, WindowWithUnknownEstimateRealizesTheBlockAlone)
{
    open(mkLazyParagraphs(200));
    controller->metrics().estimatedDocumentHeight();
    // A block the geometry has never seen.
    const auto fresh =
        std::make_shared<MkParagraphNode>(QStringLiteral("fresh"), QStringLiteral("fresh text"));
    block(0)->parent()->insertChildAt(0, fresh);
    static_cast<void>(takeChanges());
    ASSERT_FALSE(controller->estimatedScrollOffsetForNode(*fresh));

    controller->realizeInitialViewportWindow();

    EXPECT_EQ(realizedIds(), QStringList{QStringLiteral("fresh")});
    EXPECT_EQ(controller->initialWindowIds().keys(), QStringList{QStringLiteral("fresh")});
    EXPECT_TRUE(controller->normalWorkIds().isEmpty());
}

TEST_F(LazyViewportControllerTest, ScopeHiddenBlocksAreNeverRealized)
{
    open(mkLazyParagraphs(40), {3});
    const QString hidden = blockId(3);

    controller->requestTopBlockRealization(block(3));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(controller->realizeTopBlockNow(block(3)));
    controller->realizeInitialViewportWindow();
    controller->realizeScopedContentNow();
    ASSERT_TRUE(settle());

    EXPECT_FALSE(controller->realizedTopBlockIds().contains(hidden));
    EXPECT_FALSE(createdSubtrees.contains(hidden));
    EXPECT_TRUE(isRealized(4));
}

TEST_F(LazyViewportControllerTest, ALandingOutlivingAnEditSkipsTheRemovedBlock)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    scrollTo(20000);
    controller->setViewportScrolling(false);
    // Near the viewport's bottom, beyond what the first landing pass realises.
    const qsizetype visible = (20000 + kViewportHeight) / kControllerParagraph - 1;
    const MkNode::Ptr removed = block(visible);
    // The first landing pass takes the viewport's missing blocks as its work.
    pump();
    ASSERT_FALSE(isRealized(visible));
    removeTopBlockNode(*removed);
    refreshWith(takeChanges());

    ASSERT_TRUE(settle());

    EXPECT_FALSE(controller->realizeTopBlockNow(removed));
    EXPECT_FALSE(createdSubtrees.contains(removed->id()));
    EXPECT_FALSE(controller->realizedTopBlockIds().contains(removed->id()));
}

TEST_F(LazyViewportControllerTest, RealizingARealizedBlockAnswersFalseSilentlyAndWarmsIt)
{
    open(mkLazyParagraphs(20));
    realizeRange(1, 4);
    realizedNodeNotices.clear();

    EXPECT_FALSE(controller->realizeTopBlockNow(block(1)));

    EXPECT_TRUE(realizedNodeNotices.isEmpty());
    EXPECT_EQ(controller->retainedTopBlocks().keys(),
              (QStringList{blockId(2), blockId(3), blockId(1)}));
}

TEST_F(LazyViewportControllerTest, MaterializingATargetPinsLandsAndReleases)
{
    open(mkLazyParagraphs(300));
    attachViewport(0);
    scrollTo(3000);
    ASSERT_TRUE(controller->usesLazyPreview());
    viewNotices = 0;

    controller->materializeScrollTarget(block(250), 24.0);

    EXPECT_FALSE(controller->usesLazyPreview());
    EXPECT_EQ(target.targetBlockId(), blockId(250));
    EXPECT_TRUE(isRealized(250));
    EXPECT_EQ(viewNotices, 1);

    controller->clearProgrammaticScrollTarget();
    EXPECT_FALSE(target.hasTarget());
    EXPECT_TRUE(controller->scrollTargetPins().contains(blockId(250)));
    controller->releaseScrollTarget(*block(250));
    EXPECT_TRUE(controller->scrollTargetPins().isEmpty());
    EXPECT_EQ(scheduledViewNotices, 2);
}

// ---- eviction ----

TEST_F(LazyViewportControllerTest, OneBlockOverTheBlockBudgetGivesOneEviction)
{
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

    EXPECT_LE(controller->retainedNodeCount(), MkLazyViewportController::kRetainedNodeLimit);
    EXPECT_GT(controller->retainedNodeCount(),
              MkLazyViewportController::kRetainedNodeLimit - perList);
    // Coldest first, past the caret's list.
    EXPECT_EQ(evictedSubtrees.constFirst(), blockId(lists.at(1)));
    EXPECT_FALSE(evictedSubtrees.contains(caretBlock));
}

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

TEST_P(LazyViewportProtectionTest, ProtectedColdestBlockSurvivesAndTheNextIsEvicted)
{
    open(mkLazyParagraphs(600));
    const MkNode::Ptr protectedBlock = block(10);
    const DocumentPosition inside(protectedBlock, TextNodePosition(2));
    const DocumentPosition elsewhere(block(560), TextNodePosition(0));
    realizeRange(10, 11);
    hold(GetParam(), protectedBlock, inside, elsewhere);
    realizeRange(580, 581);
    realizeRange(20, 531);
    if (GetParam() == Protection::waitingBlock) {
        // Queued after the eviction pass, so it still waits when that pass runs.
        dropNodeViews(10);
        controller->requestTopBlockRealization(protectedBlock);
    }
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

TEST_F(LazyViewportControllerTest, AfterALongFlingOnlyTheReachAndTheHeldBlocksStayRealized)
{
    open(mkLazyParagraphs(3000));
    controller->realizeInitialCaretSection();
    controller->realizeInitialViewportWindow();
    controller->realizeInitialCaretTopBlock();
    attachViewport(0);
    // The selection runs from the first block to one that the fling passes.
    const MkNode::Ptr held = block(1000);
    viewModel->setSelectionSilently(DocumentSelection(DocumentPosition(block(0), TextNodePosition(0)),
                                                      DocumentPosition(held, TextNodePosition(3))));
    // 5,000 px/s in 16 ms frames, over about 2,460 blocks.
    constexpr double kStep = 5000.0 * 16 / 1000;
    qsizetype mostRealized = 0;
    for (int frame = 0; frame < 1200; ++frame) {
        flingFrame(kStep);
        mostRealized = std::max(mostRealized, controller->realizedTopBlockIds().size());
    }
    controller->setViewportScrolling(false);
    ASSERT_TRUE(settle());
    ASSERT_GT(position.pixels(), 1200 * kStep - 1);

    // The scan range holds about 4,000 px of 39 px blocks.
    EXPECT_LE(mostRealized, 130);
    const QSet<QString> &reach = controller->retentionReachIds();
    ASSERT_FALSE(reach.isEmpty());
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

TEST_F(LazyViewportControllerTest, AColdTableIsReckonedByItsCellsAndGoesOnceTheyPassTheHeapBudget)
{
    // 60 rows of 6 cells: few enough nodes to fit the budget at a plain node's cost, too many
    // cells to fit it at a cell's.
    QString table = QStringLiteral("| a | b | c | d | e | f |\n|---|---|---|---|---|---|\n");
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

TEST_F(LazyViewportControllerTest, DetachedEntryIsDroppedWithoutTouchingViews)
{
    open(mkLazyParagraphs(600));
    realizeRange(1, 514);
    const QString gone = blockId(1);
    removeTopBlockNode(*block(1));
    static_cast<void>(takeChanges());

    pump();

    EXPECT_TRUE(evictedSubtrees.isEmpty());
    EXPECT_FALSE(controller->realizedTopBlockIds().contains(gone));
    EXPECT_EQ(controller->retainedTopBlocks().size(), 512);
}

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
    MkLazyViewportControllerTestAccess::reportRepresentation(*controller,
                                                             {block(150), block(151), block(152)});
    realizedNodeNotices.clear();
    viewNotices = 0;

    MkLazyViewportControllerTestAccess::reportRepresentation(*controller,
                                                             {block(152), block(150), block(151)});

    EXPECT_TRUE(realizedNodeNotices.isEmpty());
    EXPECT_EQ(viewNotices, 0);
}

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
    for (const QString &id : before) {
        const QString section = block(indexOf(id))->parent()->id();
        if (!after.contains(id) && !sectionsOfRemoved.contains(section)) {
            sectionsOfRemoved.append(section);
        }
    }
    EXPECT_EQ(realizedNodeNotices, sectionsOfRemoved);
    EXPECT_EQ(viewNotices, 0);
}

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

TEST_F(LazyViewportControllerTest, RealizedPreviewStaysWhileInTheScanRange)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    scrollTo(20000);
    ASSERT_TRUE(controller->usesLazyPreview());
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
    for (qsizetype index = 20000 / kControllerParagraph; index <= (20000 + kViewportHeight) / kControllerParagraph;
         ++index) {
        EXPECT_TRUE(isRealized(index)) << index;
    }
}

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

// ---- layout width, padding and geometry ----

TEST_F(LazyViewportControllerTest, SubPixelWidthJitterGivesOneCommit)
{
    open(mkLazyParagraphs(50));
    const auto typography = std::make_shared<const AppMarkdownTypography>();

    controller->handleTopBlockLayoutWidth(typography, 800);
    controller->handleTopBlockLayoutWidth(typography, 800.3);
    EXPECT_EQ(controller->pendingLayoutWidth(), 800);
    pump(2);
    EXPECT_EQ(controller->committedLayoutWidth(), 800);
    EXPECT_EQ(controller->metrics().layoutWidth(), 800);

    controller->handleTopBlockLayoutWidth(typography, 800.3);
    EXPECT_FALSE(controller->pendingLayoutWidth());
    controller->handleTopBlockLayoutWidth(typography, 801);
    pump(2);
    EXPECT_EQ(controller->committedLayoutWidth(), 801);
    EXPECT_EQ(controller->metrics().layoutWidth(), 801);
}

TEST_F(LazyViewportControllerTest, WidthReportedWhileScrollingWaitsForTwoQuietFrames)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    const auto typography = std::make_shared<const AppMarkdownTypography>();
    scrollTo(8000);
    controller->handleTopBlockLayoutWidth(typography, 640);
    for (int frame = 0; frame < 5; ++frame) {
        scrollTo(8000 + 50 * frame);
        EXPECT_FALSE(controller->committedLayoutWidth()) << frame;
    }

    controller->setViewportScrolling(false);
    int frames = 0;
    while (!controller->committedLayoutWidth() && frames < 100) {
        pump();
        ++frames;
        if (!controller->committedLayoutWidth()) {
            continue;
        }
        EXPECT_FALSE(controller->usesLazyPreview());
        EXPECT_EQ(controller->motionPhase(), MkLazyViewportController::MotionPhase::idle);
    }
    EXPECT_EQ(controller->committedLayoutWidth(), 640);

    // A report while idle commits at the second frame after it, not the first.
    controller->handleTopBlockLayoutWidth(typography, 700);
    pump();
    EXPECT_EQ(controller->committedLayoutWidth(), 640);
    pump();
    EXPECT_EQ(controller->committedLayoutWidth(), 700);
}

TEST_F(LazyViewportControllerTest, AnUnfinishedReestimationGoesOnOneSliceAFrame)
{
    // Every reading of the stopwatch takes 1,000 µs: a slice covers a couple of sections.
    MkSteppingClock stopwatch(1000);
    controllerClock = &stopwatch;
    open(mkLazyParagraphs(3000));
    attachViewport(0);
    controller->metrics().estimatedDocumentHeight();
    ASSERT_GT(controller->metrics().sectionCount(), 10);
    const auto typography = std::make_shared<const AppMarkdownTypography>();

    controller->handleTopBlockLayoutWidth(typography, 300);
    pump(2);

    EXPECT_EQ(controller->committedLayoutWidth(), 300);
    EXPECT_EQ(controller->pendingLayoutWidth(), 300);
    EXPECT_TRUE(controller->metrics().isReestimating());
    int frames = 0;
    while (controller->pendingLayoutWidth() && frames < 100) {
        pump();
        ++frames;
    }
    EXPECT_GT(frames, 3);
    EXPECT_FALSE(controller->metrics().isReestimating());
    EXPECT_FALSE(controller->pendingLayoutWidth());
}

TEST_F(LazyViewportControllerTest, EqualButNewTypographyCountsAsAChange)
{
    open(mkLazyParagraphs(50));
    const auto typography = std::make_shared<const AppMarkdownTypography>();
    controller->handleTopBlockLayoutWidth(typography, 800);
    pump(2);
    ASSERT_FALSE(controller->pendingLayoutWidth());

    controller->handleTopBlockLayoutWidth(typography, 800);
    EXPECT_FALSE(controller->pendingLayoutWidth());
    const auto equalCopy = std::make_shared<const AppMarkdownTypography>(*typography);
    controller->handleTopBlockLayoutWidth(equalCopy, 800);
    EXPECT_EQ(controller->pendingLayoutWidth(), 800);
}

struct BottomSpaceCase
{
    double bottom;
    bool changes;
};

using LazyViewportBottomSpaceTest = LazyViewportCaseTest<BottomSpaceCase>;

TEST_P(LazyViewportBottomSpaceTest, BottomSpaceChangesCountFromHalfAPixel)
{
    open(mkLazyParagraphs(50));
    controller->handleViewportBottomScrollSpace(100);
    pump();
    ASSERT_FALSE(scheduler.isFrameRequested());

    controller->handleViewportBottomScrollSpace(GetParam().bottom);

    EXPECT_EQ(controller->bottomScrollSpace(), GetParam().changes ? GetParam().bottom : 100);
    EXPECT_EQ(scheduler.hasPendingCallbacks(), GetParam().changes);
}

INSTANTIATE_TEST_SUITE_P(Paddings, LazyViewportBottomSpaceTest,
                         testing::Values(BottomSpaceCase{100.4, false},
                                         BottomSpaceCase{101, true},
                                         BottomSpaceCase{99.5, true}));

TEST_F(LazyViewportControllerTest, GeometryNoticeRealignsAPinnedTarget)
{
    open(mkLazyParagraphs(300));
    controller->materializeScrollTarget(block(200), std::nullopt);
    const int layoutsBefore = geometryLayouts;

    controller->prepareStructuralViewpointCorrection(std::nullopt, {}, std::nullopt);

    EXPECT_EQ(geometryLayouts, layoutsBefore + 1);
    EXPECT_EQ(alignments, 1);
    EXPECT_TRUE(scheduler.hasPendingCallbacks());
}

TEST_F(LazyViewportControllerTest, GeometryNoticeDuringLayoutWaitsForTheEndOfTheFrame)
{
    open(mkLazyParagraphs(100));
    attachViewport(0);
    realizeRange(3, 4);
    QObject view;
    int layoutsSeenInLayout = -1;
    scheduler.scheduleLayoutAndPaint(
        &view,
        [&] {
            const QHash<QString, double> changes = controller->recordTopBlockHeightsDuringLayout(
                {{.estimatedHeight = kControllerParagraph, .height = 100, .topBlock = block(3)}});
            ASSERT_EQ(changes.value(blockId(3)), 100 - kControllerParagraph);
            layoutsSeenInLayout = geometryLayouts;
        },
        [] {});

    pump();

    EXPECT_EQ(layoutsSeenInLayout, 0);
    EXPECT_EQ(geometryLayouts, 1);
    // Outside a frame the notice is given at once.
    controller->recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kControllerParagraph, .height = 120, .topBlock = block(3)}});
    EXPECT_EQ(geometryLayouts, 2);
}

// ---- change sets and rebuilds ----

TEST_F(LazyViewportControllerTest, DetachingTheTargetsBlockClearsTargetAndAnchorButKeepsPins)
{
    open(mkLazyParagraphs(300));
    controller->materializeScrollTarget(block(100), std::nullopt);
    controller->materializeScrollTarget(block(200), std::nullopt);
    ASSERT_EQ(target.targetBlockId(), blockId(200));
    const QString gone = blockId(200);
    const int clearsBefore = anchorClears;

    removeTopBlockNode(*block(200));
    refreshWith(takeChanges());

    EXPECT_FALSE(target.hasTarget());
    EXPECT_EQ(anchorClears, clearsBefore + 1);
    EXPECT_EQ(controller->scrollTargetPins().keys(), QStringList{blockId(100)});
    EXPECT_FALSE(controller->realizedTopBlockIds().contains(gone));
    EXPECT_FALSE(controller->retainedTopBlocks().contains(gone));
}

TEST_F(LazyViewportControllerTest, ParagraphPastedIntoARealizedSectionCountsAsRealizedAtOnce)
{
    open(mkLazyParagraphs(200));
    realizeRange(10, 11);
    const int revisionBefore = controller->realizationRevision();
    const auto pasted =
        std::make_shared<MkParagraphNode>(QStringLiteral("pasted"), QStringLiteral("pasted text"));

    insertTopBlockNodeAfter(*block(10), pasted);
    refreshWith(takeChanges());

    EXPECT_TRUE(controller->realizedTopBlockIds().contains(QStringLiteral("pasted")));
    EXPECT_TRUE(controller->retainedTopBlocks().contains(QStringLiteral("pasted")));
    EXPECT_GT(controller->realizationRevision(), revisionBefore);
}

TEST_F(LazyViewportControllerTest, OnlyAnEditThatAddsOrRemovesNodesCollectsTheDemandAgain)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    settle();
    realizeRange(3, 4);
    // Work for a far block that the demand around the viewport would not ask for.
    controller->requestTopBlockRealization(block(700));
    ASSERT_EQ(controller->normalWorkIds(), QStringList{blockId(700)});

    auto typedInto = std::static_pointer_cast<MkParagraphNode>(block(3));
    typedInto->setText(typedInto->text() + QStringLiteral("a"));
    refreshWith(takeChanges());
    EXPECT_EQ(controller->normalWorkIds(), QStringList{blockId(700)});

    removeTopBlockNode(*block(4));
    refreshWith(takeChanges());
    EXPECT_FALSE(controller->normalWorkIds().contains(blockId(700)));
}

TEST_F(LazyViewportControllerTest, ChangeSetRecountsRealizedBlocksInPlace)
{
    // The caret sits in the first paragraph; the list after it is the coldest block.
    open(QStringLiteral("Paragraph\n\n- one\n- two\n\n") + mkLazyParagraphs(50));
    realizeRange(1, 3);
    realizeRange(0, 1);
    ASSERT_EQ(block(1)->nodeKind(), MkNodeKind::List);
    ASSERT_EQ(controller->retainedTopBlocks().keys().constFirst(), blockId(1));
    const qsizetype before = controller->retainedNodeCount();
    const qsizetype listBefore = controller->retainedTopBlocks().find(blockId(1))->nodes;

    block(1)->removeChildAt(1);
    refreshWith(takeChanges());

    const qsizetype listAfter = controller->retainedTopBlocks().find(blockId(1))->nodes;
    qsizetype counted = 0;
    block(1)->forEachInSubtree([&counted](const MkNode &) { ++counted; });
    EXPECT_LT(listAfter, listBefore);
    EXPECT_EQ(listAfter, counted);
    EXPECT_EQ(controller->retainedNodeCount(), before - (listBefore - listAfter));
    EXPECT_EQ(controller->retainedTopBlocks().keys().constFirst(), blockId(1));
}

TEST_F(LazyViewportControllerTest, FullRefreshRealizesMandatoryAndRepresentedBlocksAgain)
{
    open(mkLazyParagraphs(1000));
    attachViewport(4000);
    controller->materializeScrollTarget(block(700), std::nullopt);
    controller->clearProgrammaticScrollTarget();
    controller->requestViewportDemandEvaluation();
    ASSERT_TRUE(settle());
    realizeRange(300, 301);
    const QStringList represented = controller->representedTopBlockIds().keys();
    ASSERT_FALSE(represented.isEmpty());

    controller->clearMeasurementCaches();
    viewModel->rebuildNodeViewModelsWithRealizedSections();
    nodeViews.clear();
    controller->recreateRealizedTopBlockViews();

    for (const QString &id : represented) {
        EXPECT_TRUE(controller->isTopBlockRealized(*block(indexOf(id)))) << id.toStdString();
    }
    EXPECT_TRUE(isRealized(700));
    EXPECT_TRUE(isRealized(0)); // the caret's
    EXPECT_FALSE(controller->realizedTopBlockIds().contains(blockId(300)));
}

TEST_F(LazyViewportControllerTest, EagerFullRefreshRealizesEveryInScopeBlock)
{
    open(mkLazyParagraphs(300));
    controller->realizeScopedContentNow();

    controller->clearMeasurementCaches();
    viewModel->rebuildNodeViewModelsWithRealizedSections();
    nodeViews.clear();
    controller->recreateRealizedTopBlockViews();

    for (qsizetype index = 0; index < blocks.size(); ++index) {
        EXPECT_TRUE(isRealized(index)) << index;
    }
}

TEST_F(LazyViewportControllerTest, NothingRunsOnceTheViewIsDisposed)
{
    open(mkLazyParagraphs(100));
    attachViewport(0);
    controller->requestViewportDemandEvaluation();
    controller->requestTopBlockRealization(block(50));
    disposed = true;

    ASSERT_TRUE(settle());

    EXPECT_TRUE(controller->realizedTopBlockIds().isEmpty());
    EXPECT_TRUE(controller->normalWorkIds().isEmpty());
}

TEST_F(LazyViewportControllerTest, CallbacksDieWithTheController)
{
    open(mkLazyParagraphs(100));
    attachViewport(0);
    controller->requestViewportDemandEvaluation();
    controller->requestSectionRealization(
        std::static_pointer_cast<MkSectionNode>(block(0)->parent()->shared_from_this()));

    controller.reset();
    pump(2);

    EXPECT_TRUE(realizedNodeNotices.isEmpty());
}

} // namespace

namespace {

// ---- a fling over a huge note ----

TEST_F(LazyViewportControllerTest, FlingKeepsRetentionWithinBudgetFrameByFrameAndLandsComplete)
{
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
        EXPECT_LE(result.retainedBlocks,
                  MkLazyViewportController::kRetainedTopBlockLimit + result.blocksRealized)
            << frame;
        EXPECT_LE(result.retainedNodes,
                  MkLazyViewportController::kRetainedNodeLimit + result.nodesRealized)
            << frame;
        evictedDuringFling = evictedDuringFling || !evictedSubtrees.isEmpty();
    }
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
