/*
 * Exercises a lazy viewport controller that turns the top blocks of a Markdown document into node
 * views, and checks what it realises, queues, pins and retains. Each test opens a document through
 * the shared fixture, drives the controller directly or by scrolling, and steps queued frames with
 * pump() or settle(), so the test decides what runs before which frame. An edit reaches the
 * controller when the test passes it on with refreshWith(takeChanges()). The controller's record
 * of realised ids and the fixture's isRealized() are separate answers, and some tests depend on
 * them differing.
 */
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller_test_fixture.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_stepping_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// ---- passes ----

struct PassBudgetCase
{
    // What creating one block's views costs on the fixture's clock. It counts against the time
    // limit of the pass, so a higher value means fewer blocks.
    qint64 nodeViewCost;
    int realizedAfterOnePass;
};

using LazyViewportPassBudgetTest = LazyViewportCaseTest<PassBudgetCase>;

TEST_P(LazyViewportPassBudgetTest, PassStopsAtItsBlockOrTimeBudget)
{
    open(mkLazyParagraphs(60));
    nodeViewCost = GetParam().nodeViewCost;
    // Twenty requests are well over the eight blocks one pass may take, so the pass is stopped by
    // a limit and not by an empty queue.
    for (qsizetype index = 10; index < 30; ++index) {
        controller->requestTopBlockRealization(block(index));
    }
    ASSERT_EQ(controller->normalWorkIds().size(), 20);

    pump();

    // The two counts add up to 20: a realised block leaves the queue, and the rest stays there for
    // a later pass.
    EXPECT_EQ(controller->realizedTopBlockIds().size(), GetParam().realizedAfterOnePass);
    EXPECT_EQ(controller->normalWorkIds().size(), 20 - GetParam().realizedAfterOnePass);
    // The first request is served first, even when its cost alone exceeds the time limit. Without
    // that, a dear block would hold up the queue for good.
    EXPECT_TRUE(isRealized(10));
}

// The cases bracket two limits. Eight blocks at 499 cost 3992 and still fit, so the block limit
// ends that pass. Two blocks at 2000 reach 4000 and end it by time, as a single block at 4000
// does. At 5000 the first block overshoots and nothing follows it.
INSTANTIATE_TEST_SUITE_P(Budgets, LazyViewportPassBudgetTest,
                         testing::Values(PassBudgetCase{100, 8}, PassBudgetCase{499, 8},
                                         PassBudgetCase{5000, 1}, PassBudgetCase{4000, 1},
                                         PassBudgetCase{2000, 2}));

struct FrameBudgetCase
{
    // Time the frame spends in layout before its pass runs, which is taken off what the pass may
    // spend.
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
    // The layout callback only moves the clock, so the frame looks as if its layout had taken the
    // case's milliseconds. The view given with the callbacks stays alive until the pump below has
    // run them.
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

// With no layout time the block limit of 8 applies. Layouts of 8 and 12 ms leave nothing, yet one
// block is still realised. After 6 ms, four blocks at 500 fit: read as microseconds they take 2
// ms, which brings the frame to the same 8 ms at which the second case is down to one block.
INSTANTIATE_TEST_SUITE_P(Frames, LazyViewportFrameBudgetTest,
                         testing::Values(FrameBudgetCase{0, 100, 8}, FrameBudgetCase{8, 100, 1},
                                         FrameBudgetCase{12, 100, 1},
                                         FrameBudgetCase{6, 500, 4}));

TEST_F(LazyViewportControllerTest, PassOverRealizedBlocksEmptiesWorkAndAsksForEvaluation)
{
    open(mkLazyParagraphs(20));
    controller->requestTopBlockRealization(block(3));
    controller->requestTopBlockRealization(block(4));
    // The end of the range is excluded, so this covers exactly the requested blocks 3 and 4 before
    // their pass runs. The pass then has nothing to create and must not build their views a second
    // time.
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
    // Takes the views away but leaves the controller's record alone, so the two assertions below
    // get opposite answers for the same block.
    dropNodeViews(5);
    ASSERT_TRUE(controller->realizedTopBlockIds().contains(blockId(5)));
    ASSERT_FALSE(isRealized(5));

    controller->requestViewportDemandEvaluation();
    ASSERT_TRUE(settle());

    EXPECT_TRUE(isRealized(5));
    // One creation comes from realizeRange and one from the evaluation. A count of 1 would mean
    // that the record alone had been believed.
    EXPECT_EQ(createdSubtrees.count(blockId(5)), 2);
}

TEST_F(LazyViewportControllerTest, UnparsedLazyBlockNeverCountsAsRealized)
{
    open(mkLazyParagraphs(10));
    realizeRange(2, 3);
    ASSERT_TRUE(isRealized(2));

    // Giving the block lazy Markdown again puts it back into the unparsed state. Its id stays in
    // the record, so the record alone doesn't tell whether a block is ready to show.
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

    // No scroll is under way and no preview is up, so there is nothing to land. Starting a landing
    // here would request a frame for no work.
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
    // The new scroll begins before any frame has run, so the landing requested by the scroll end
    // is already outdated when pump() gets to it.
    position.jumpTo(4100);
    controller->setViewportScrolling(true);

    pump();

    // A landing that ran would have finished the motion.
    EXPECT_EQ(controller->motionPhase(), MkLazyViewportController::MotionPhase::scrolling);
    EXPECT_EQ(controller->realizationPhase(), MkLazyViewportController::RealizationPhase::ordinary);
}

struct FollowEndCase
{
    // Pixels moved back up from the maximum scroll extent.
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

// A distance of exactly one pixel is still inside the tolerance, while 1.5 is outside and ends the
// following.
INSTANTIATE_TEST_SUITE_P(Distances, LazyViewportFollowEndTest,
                         testing::Values(FollowEndCase{1, true}, FollowEndCase{1.5, false}));

struct BuildReachCase
{
    bool previews;
    // Gap between the viewport's bottom edge and the block's top edge. The test mirrors the same
    // gap above the viewport.
    double distanceBelowViewport;
    bool builds;
};

using LazyViewportBuildReachTest = LazyViewportCaseTest<BuildReachCase>;

TEST_P(LazyViewportBuildReachTest, ShouldBuildTopBlockReachesTwoViewportsWithPreviews)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    // Both branches end at offset 20000. The first gets there by a scroll that leaves the
    // controller previewing, the second by moving the position alone.
    if (GetParam().previews) {
        scrollTo(20000);
        ASSERT_TRUE(controller->usesLazyPreview());
    } else {
        position.jumpTo(20000);
    }
    const double top = 20000 + kViewportHeight + GetParam().distanceBelowViewport;

    // The gap is measured between facing edges. Below the viewport the block's top is the near
    // edge; above it the bottom is, hence the extra 10 for the block's height. With a gap of 1599
    // the upper block runs from 18391 to 18401, which is 1599 px short of 20000.
    EXPECT_EQ(controller->shouldBuildTopBlock(*block(900), top, 10), GetParam().builds);
    // The same reach above the viewport.
    EXPECT_EQ(controller->shouldBuildTopBlock(*block(900), 20000 - GetParam().distanceBelowViewport
                                                                - 10,
                                              10),
              GetParam().builds);
}

// Each pair straddles a limit: 1600 px while previewing and 400 px otherwise, on both sides of the
// viewport.
INSTANTIATE_TEST_SUITE_P(Reach, LazyViewportBuildReachTest,
                         testing::Values(BuildReachCase{true, 1599, true},
                                         BuildReachCase{true, 1601, false},
                                         BuildReachCase{false, 399, true},
                                         BuildReachCase{false, 401, false}));

TEST_F(LazyViewportControllerTest, BeforeAnyProjectionOnlyTheInitialWindowIsBuilt)
{
    open(mkLazyParagraphs(200));
    // No viewport is attached, so there is no scroll offset to judge by, and the initial window is
    // what tells block 10 from block 150.
    controller->realizeInitialViewportWindow();

    EXPECT_TRUE(controller->shouldBuildTopBlock(*block(10), 10 * kControllerParagraph, kControllerParagraph));
    EXPECT_FALSE(controller->shouldBuildTopBlock(*block(150), 150 * kControllerParagraph, kControllerParagraph));
}

TEST_F(LazyViewportControllerTest, LandingAtTheEndAnchorsTheDocumentEnd)
{
    open(mkLazyParagraphs(300));
    attachViewport(0);
    scrollTo(position.maxScrollExtent() - 200);
    // The extent is read again here, because the first scroll may have changed block heights and
    // with them the end of the document.
    scrollTo(position.maxScrollExtent());
    ASSERT_TRUE(controller->followsDocumentEnd());

    controller->setViewportScrolling(false);
    ASSERT_TRUE(settle());

    // Landing uses the follow state up: the end is anchored once, and the flag is off again
    // afterwards.
    EXPECT_EQ(documentEndAnchors, 1);
    EXPECT_FALSE(controller->followsDocumentEnd());
    EXPECT_EQ(controller->realizationPhase(), MkLazyViewportController::RealizationPhase::ordinary);
}

TEST_F(LazyViewportControllerTest, ScrollingUnderAProgrammaticTargetLandsItsViewportAtOnce)
{
    open(mkLazyParagraphs(1000));
    attachViewport(0);
    // The target is still set when scrolling is reported below, and one frame then finishes the
    // motion. A plain scrollTo(20000) in a document of this size leaves previews on instead.
    controller->materializeScrollTarget(block(500), std::nullopt);
    // Puts the top of block 500 at the top of the viewport, which is why the loop below can start
    // counting at 500.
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
    // Five blocks before the one at the viewport's top, so a change in its height moves everything
    // on screen.
    const qsizetype above = 20000 / kControllerParagraph - 5;
    controller->recordTopBlockHeightsDuringLayout(
        {{.estimatedHeight = kControllerParagraph, .height = 100, .topBlock = block(above)}});
    ASSERT_TRUE(controller->metrics().pendingHeights().contains(blockId(above)));
    // Realises what the viewport shows, so that the next scroll finds nothing missing and can end
    // the previews. The extra pixel covers the range that is visible after the move to 20001.
    controller->metrics().visitTopBlocksInRange(
        [this](const MkNode::Ptr &each, double, double) { controller->realizeTopBlockNow(each); },
        20000, 20000 + kViewportHeight + 1);
    corrections.clear();
    const int layoutsBefore = geometryLayouts;

    scrollTo(20001);

    EXPECT_FALSE(controller->usesLazyPreview());
    EXPECT_TRUE(controller->metrics().pendingHeights().isEmpty());
    ASSERT_FALSE(corrections.isEmpty());
    // The block went from its estimate to 100 px while above the viewport, so the offset must
    // shift by exactly that difference to keep the visible text in place.
    EXPECT_DOUBLE_EQ(corrections.constFirst(), 100 - kControllerParagraph);
    EXPECT_GT(geometryLayouts, layoutsBefore);
}

// ---- the initial window and scroll targets ----

TEST_F(LazyViewportControllerTest, TargetNamingNoNodeRealizesOnlyTheCaretsSectionAndBlock)
{
    open(mkLazyParagraphs(300));

    // The steps run in the order section, target, caret block. The unknown id must leave no trace:
    // had it fallen back to some default target, a pin, a window or queued work would show up
    // below.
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
    // The list has to be materialised before the loop can walk down its children. The loop follows
    // the last child at each level, and the assertion after it makes sure that it really left the
    // top block.
    document->ensureNodeMaterialized(*block(listIndex));
    MkNode::Ptr nested = block(listIndex);
    while (nested->hasChildren()) {
        nested = nested->children().constLast();
    }
    ASSERT_NE(nested, block(listIndex));

    controller->realizeInitialScrollTarget(nested->id());

    // The id passed in names an inner node, but target, pin and anchor all carry the id of the top
    // block that contains it.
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
    // Shrinks the estimates before the window is computed. The limit of 48 blocks then ends it
    // after 48 * 6 = 288 px, long before the 900 px of the first screen.
    controller->metrics().handleLayoutContext(tiny, false, std::nullopt, 800);
    ASSERT_DOUBLE_EQ(controller->estimatedTopBlockHeight(*block(1)), 6);

    controller->realizeInitialViewportWindow();

    QStringList first48;
    for (qsizetype index = 0; index < 48; ++index) {
        first48.append(blockId(index));
    }
    EXPECT_EQ(realizedIds(), first48);
    EXPECT_EQ(controller->initialWindowIds().keys(), first48);
    // The blocks realised at once already use up the limit, so nothing remains to be queued.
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
        // A block counts by its top edge, so one that starts at 899 px and runs past 900 still
        // belongs to the first screen.
        firstScreen += top < 900 ? 1 : 0;
        window += top < 1800 ? 1 : 0;
    }
    // Keeps the limit of 48 out of this test. A longer window would be cut short, and the counts
    // below would no longer follow from the offsets.
    ASSERT_LT(window, 48);
    EXPECT_EQ(controller->realizedTopBlockIds().size(), firstScreen);
    EXPECT_EQ(controller->normalWorkIds().size(), window - firstScreen);
    // Blocks are counted in document order from 0, so the number realised at once is also the
    // index of the first one left for the queue.
    EXPECT_EQ(controller->normalWorkIds().constFirst(), blockId(firstScreen));
    EXPECT_EQ(controller->initialWindowIds().size(), window);
}

TEST_F(LazyViewportControllerTest, WindowWithUnknownEstimateRealizesTheBlockAlone)
{
    open(mkLazyParagraphs(200));
    // Builds the geometry before the insertion, so that the new block is missing from it.
    controller->metrics().estimatedDocumentHeight();
    // A block the geometry has never seen.
    const auto fresh =
        std::make_shared<MkParagraphNode>(QStringLiteral("fresh"), QStringLiteral("fresh text"));
    block(0)->parent()->insertChildAt(0, fresh);
    // Takes the change set without handing it to the controller. Passing it on would tell the
    // controller about the new block and defeat the assertion that follows.
    static_cast<void>(takeChanges());
    ASSERT_FALSE(controller->estimatedScrollOffsetForNode(*fresh));

    // Without an offset for its first block the window's extent can't be measured, so it shrinks
    // to that block and queues nothing behind it.
    controller->realizeInitialViewportWindow();

    EXPECT_EQ(realizedIds(), QStringList{QStringLiteral("fresh")});
    EXPECT_EQ(controller->initialWindowIds().keys(), QStringList{QStringLiteral("fresh")});
    EXPECT_TRUE(controller->normalWorkIds().isEmpty());
}

TEST_F(LazyViewportControllerTest, ScopeHiddenBlocksAreNeverRealized)
{
    // The second argument hides block 3 from the scope. Four ways to realise it are then tried:
    // the queue, a direct call, the initial window and the whole scope.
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
    // Its neighbour shows that realisation did run, so the absence of block 3 isn't just the
    // result of an idle controller.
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
    // Shares ownership of the node, because the test still asks about it after the document has
    // let go of it.
    const MkNode::Ptr removed = block(visible);
    // The first landing pass takes the viewport's missing blocks as its work.
    pump();
    ASSERT_FALSE(isRealized(visible));
    // The removal comes after the landing has collected its work, so the passes run by settle()
    // must skip a block that is no longer in the document.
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

    // Here false means that no views were created, not that something failed. The call still
    // counts as a use: the retained order, coldest first, goes from 1, 2, 3 to 2, 3, 1.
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

    // The expectations follow without a pump, so previews must have ended and the target must be
    // realised by the time this call returns.
    controller->materializeScrollTarget(block(250), 24.0);

    EXPECT_FALSE(controller->usesLazyPreview());
    EXPECT_EQ(target.targetBlockId(), blockId(250));
    EXPECT_TRUE(isRealized(250));
    EXPECT_EQ(viewNotices, 1);

    // Clearing the target and releasing its pin are separate steps. The block stays pinned in
    // between, so a caller that leaves out the release keeps it pinned.
    controller->clearProgrammaticScrollTarget();
    EXPECT_FALSE(target.hasTarget());
    EXPECT_TRUE(controller->scrollTargetPins().contains(blockId(250)));
    controller->releaseScrollTarget(*block(250));
    EXPECT_TRUE(controller->scrollTargetPins().isEmpty());
    EXPECT_EQ(scheduledViewNotices, 2);
}

// ---- layout width, padding and geometry ----

TEST_F(LazyViewportControllerTest, SubPixelWidthJitterGivesOneCommit)
{
    open(mkLazyParagraphs(50));
    const auto typography = std::make_shared<const AppMarkdownTypography>();

    controller->handleTopBlockLayoutWidth(typography, 800);
    // A difference of 0.3 px from the pending width is taken as jitter and must not replace it, so
    // 800 is what gets committed.
    controller->handleTopBlockLayoutWidth(typography, 800.3);
    EXPECT_EQ(controller->pendingLayoutWidth(), 800);
    pump(2);
    EXPECT_EQ(controller->committedLayoutWidth(), 800);
    EXPECT_EQ(controller->metrics().layoutWidth(), 800);

    // The same tolerance holds against the committed width: 0.3 px opens no new pending width,
    // while a whole pixel does.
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
    // The width stays uncommitted through moves from 8000 to 8200, so no new estimates shift the
    // blocks while the user scrolls.
    for (int frame = 0; frame < 5; ++frame) {
        scrollTo(8000 + 50 * frame);
        EXPECT_FALSE(controller->committedLayoutWidth()) << frame;
    }

    controller->setViewportScrolling(false);
    int frames = 0;
    // Steps one frame at a time to catch the very frame of the commit, when previews must be over
    // and the motion idle. The bound of 100 turns a commit that never comes into a failed check
    // instead of an endless loop.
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
    // Makes the metrics set up their sections first, so that the width change has more than ten of
    // them to estimate again and can't finish in one slice.
    controller->metrics().estimatedDocumentHeight();
    ASSERT_GT(controller->metrics().sectionCount(), 10);
    const auto typography = std::make_shared<const AppMarkdownTypography>();

    controller->handleTopBlockLayoutWidth(typography, 300);
    pump(2);

    // The width counts as committed once the first slice has run, while the pending value stays
    // until the last one. Equal committed and pending widths therefore mean work still in
    // progress, not a finished change.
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
    // Typography is compared by pointer and not by content. A caller that builds an equal object
    // for every layout would start a new commit each time, so one instance has to be shared for as
    // long as nothing changes.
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
    // Runs the callbacks of the first change, so that one pending at the end can only come from
    // the second.
    pump();
    ASSERT_FALSE(scheduler.isFrameRequested());

    controller->handleViewportBottomScrollSpace(GetParam().bottom);

    EXPECT_EQ(controller->bottomScrollSpace(), GetParam().changes ? GetParam().bottom : 100);
    EXPECT_EQ(scheduler.hasPendingCallbacks(), GetParam().changes);
}

// The differences from 100 are 0.4, 1 and 0.5. Half a pixel itself already counts, a decrease as
// much as an increase; below that the stored value stays at 100 and no callback is scheduled.
INSTANTIATE_TEST_SUITE_P(Paddings, LazyViewportBottomSpaceTest,
                         testing::Values(BottomSpaceCase{100.4, false},
                                         BottomSpaceCase{101, true},
                                         BottomSpaceCase{99.5, true}));

TEST_F(LazyViewportControllerTest, GeometryNoticeRealignsAPinnedTarget)
{
    open(mkLazyParagraphs(300));
    controller->materializeScrollTarget(block(200), std::nullopt);
    const int layoutsBefore = geometryLayouts;

    // The call carries no viewpoint of its own, so the one alignment expected below is owed to the
    // pinned target.
    controller->prepareStructuralViewpointCorrection(std::nullopt, {}, std::nullopt);

    EXPECT_EQ(geometryLayouts, layoutsBefore + 1);
    EXPECT_EQ(alignments, 1);
    EXPECT_TRUE(scheduler.hasPendingCallbacks());
}

// The notice waits for the frame's next layout round, so what it lays out again is painted by
// the frame that measured.
TEST_F(LazyViewportControllerTest, GeometryNoticeDuringLayoutRunsBeforeTheFramesPaint)
{
    open(mkLazyParagraphs(100));
    attachViewport(0);
    realizeRange(3, 4);
    QObject view;
    // Starting at -1 tells a callback that never ran from one that ran and saw no geometry layout.
    int layoutsSeenInLayout = -1;
    int layoutsSeenInPaint = -1;
    scheduler.scheduleLayoutAndPaint(
        &view,
        [&] {
            // The height change is returned at once, but the notice about it is held back until
            // the layout callback is done. That is why the count read inside is still 0 and the
            // one read in paint is 1.
            const QHash<QString, double> changes = controller->recordTopBlockHeightsDuringLayout(
                {{.estimatedHeight = kControllerParagraph, .height = 100, .topBlock = block(3)}});
            ASSERT_EQ(changes.value(blockId(3)), 100 - kControllerParagraph);
            layoutsSeenInLayout = geometryLayouts;
        },
        [&] { layoutsSeenInPaint = geometryLayouts; });

    pump();

    EXPECT_EQ(layoutsSeenInLayout, 0);
    EXPECT_EQ(layoutsSeenInPaint, 1);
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
    // The second target replaces the first without releasing its pin. Both blocks are now pinned
    // and only 200 is the target, so removing 200 must take away its own pin and leave that of
    // 100.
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

    // The section of block 10 is already realised, so its new neighbour joins the record and the
    // retained blocks with the change set itself, with no request and no frame in between.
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
    // Only text changed, so the queue is left as it stands. Gathering the demand again on each
    // keystroke would also throw away work requested from elsewhere.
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
    // Realised after the list, the caret's block becomes the warmer one, which leaves the retained
    // order as 1, 2, 0.
    realizeRange(0, 1);
    ASSERT_EQ(block(1)->nodeKind(), MkNodeKind::List);
    ASSERT_EQ(controller->retainedTopBlocks().keys().constFirst(), blockId(1));
    const qsizetype before = controller->retainedNodeCount();
    const qsizetype listBefore = controller->retainedTopBlocks().find(blockId(1))->nodes;

    // Removes the second list item while the list stays realised. Its stored node count has to be
    // taken again, or the total would drift further from the document with every edit.
    block(1)->removeChildAt(1);
    refreshWith(takeChanges());

    const qsizetype listAfter = controller->retainedTopBlocks().find(blockId(1))->nodes;
    qsizetype counted = 0;
    block(1)->forEachInSubtree([&counted](const MkNode &) { ++counted; });
    EXPECT_LT(listAfter, listBefore);
    EXPECT_EQ(listAfter, counted);
    // The total falls by exactly what the list lost. The list also remains the coldest block, so a
    // recount doesn't count as a use and leaves the order alone.
    EXPECT_EQ(controller->retainedNodeCount(), before - (listBefore - listAfter));
    EXPECT_EQ(controller->retainedTopBlocks().keys().constFirst(), blockId(1));
}

TEST_F(LazyViewportControllerTest, FullRefreshRealizesMandatoryAndRepresentedBlocksAgain)
{
    open(mkLazyParagraphs(1000));
    attachViewport(4000);
    controller->materializeScrollTarget(block(700), std::nullopt);
    // The target goes but its pin stays, and the pin is what brings block 700 back after the
    // refresh.
    controller->clearProgrammaticScrollTarget();
    controller->requestViewportDemandEvaluation();
    ASSERT_TRUE(settle());
    // Block 300 is realised by hand alone: no pin, caret or viewport asks for it, so the refresh
    // is expected to drop it.
    realizeRange(300, 301);
    const QStringList represented = controller->representedTopBlockIds().keys();
    ASSERT_FALSE(represented.isEmpty());

    // The order matters: caches are cleared, view models rebuilt and old views dropped before the
    // last call creates views again, since those have to be built on the new view models.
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
    // Realises the whole scope with no viewport attached. The refresh has to bring all of it back,
    // and not only the blocks that a viewport or the caret would ask for.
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
    // Set only after both requests, so work is already waiting when the view goes away. The queue
    // must end up empty, not merely unserved.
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

    // Destroys the controller while its requests are still outstanding in the scheduler, which
    // lives on. The frames pumped next must not call back into the destroyed object.
    controller.reset();
    pump(2);

    EXPECT_TRUE(realizedNodeNotices.isEmpty());
}

} // namespace
