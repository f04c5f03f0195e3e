/*
 * Tests the document scroll controller and the viewport controller that owns it, against a
 * hand-made scroll view and fake collaborators. A test calls open() to build a note and its
 * controllers, sets the heights of the spacer and tail, then calls layOut() to give the position
 * its extents and the blocks their rectangles. From there, scroll calls move the position, the
 * column follows it, and rectangles are read back in viewport coordinates. Nothing advances by
 * itself: frame() runs the waiting layout passes and the manual clock and timers move time. A
 * block realised by a scroll call has no place in the column until the next layOut().
 */
#include "editor/mk_editor/view/mk_document_scroll_controller.h"

#include "editor/mk_editor/view/mk_document_viewport_controller.h"
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// Lets a test run the estimate seek on its own and check its SeekResult, where a scroll through
// the viewport controller shows just the position and the target that follow from it.
class MkDocumentScrollControllerTestAccess
{
public:
    static MkDocumentScrollController::SeekResult seek(MkDocumentScrollController &controller,
                                                       const MkNode &node)
    {
        return controller.seekToEstimatedScrollOffset(node);
    }
};

namespace {

using namespace std::chrono_literals;
using SeekResult = MkDocumentScrollController::SeekResult;

// The blank line after each paragraph ends it, so every paragraph becomes a block of its own and
// block(45) holds "Paragraph 45".
QString paragraphs(int count)
{
    QString markdown;
    for (int index = 0; index < count; ++index)
        markdown += QStringLiteral("Paragraph %1\n\n").arg(index);
    return markdown;
}

// A note under a viewport controller and its scroll controller, with the scroll view played by
// a column laid out by hand: a spacer standing for the unrealised blocks above, the realised
// blocks' boxes, and a tail. The column follows the scroll position, so boxes' global (scroll
// view) rectangles are what a 600 px viewport would show. The lazy viewport is a set of fakes.
class ScrollControllerTest : public testing::Test
{
protected:
    // Most expected offsets derive from this height: a column of 5000 px, for example, can scroll
    // to 5000 - 600 = 4400 at most.
    static constexpr double kViewportHeight = 600;

    // Has to run before layOut(), which reaches the scroll position through the viewport
    // controller made here. With realize false the blocks start without node views, and a block
    // gets one when materializeScrollTarget is called for it. A second call replaces the document
    // and both controllers, so a test can loop over cases.
    void open(int count, bool realize = false)
    {
        tree.open(paragraphs(count), {}, realize);
        tree.context.baseTextStyle = mkPinnedTestStyle();
        MkDocumentViewportController::Callbacks callbacks;
        callbacks.clearLazyTarget = [this] { ++lazyTargetClears; };
        callbacks.requestAnchorLayout = [this] { ++anchorLayoutRequests; };
        callbacks.notifyView = [this] { ++viewNotices; };
        viewport = std::make_unique<MkDocumentViewportController>(
            std::make_unique<MkDocumentScrollController>(tree.document->root(), 0,
                                                         collaborators(), timers),
            anchor, std::move(callbacks));
        // Until layOut() has run, the viewport has no height to report. Tests use this state, and
        // reset laidOut to return to it, to check what the controllers answer while geometry is
        // missing.
        scroll().scrollViewportKey().attach([this]() -> std::optional<double> {
            return laidOut ? std::optional<double>(kViewportHeight) : std::nullopt;
        });
        // Moves the column on every change of the position, so a rectangle read straight after a
        // jump is already the scrolled one.
        QObject::connect(&position(), &MkScrollPosition::changed, [this] { follow(); });
    }

    MkDocumentScrollController &scroll() { return viewport->scrollController(); }
    MkScrollPosition &position() { return scroll().scrollController(); }
    const MkNode::Ptr &block(int index) const { return tree.blocks.at(index); }
    QString idOf(int index) const { return block(index)->id(); }

    // Stacks the spacer, the blocks that have a view now, and the tail. Unrealised blocks take no
    // room, so a lone realised block 40 under a 3000 px spacer has its top at 3000. Call it again
    // after changing a height or realising a block: the child list and the scroll extents are
    // brought up to date here.
    void layOut()
    {
        QList<std::shared_ptr<MkRenderBox>> children{spacerBox};
        for (const MkNode::Ptr &child : tree.document->root()->children()) {
            if (const MkNodeView::Ptr view = tree.rootView->maybeGetNodeView(child->id()))
                children.append(tree.rootView->buildKeyedChild(tree.context, *view));
        }
        children.append(tailBox);
        content->setChildren(children);
        content->attachAsRoot(tree.owner);
        const QSizeF size = content->layout(MkBoxConstraints{0, 400, 0, MkBoxConstraints::kInfinity});
        // The viewport height goes in first, then the content height; together they set the
        // greatest offset. The column is shifted last, because applying the extents may have
        // changed the position.
        position().applyViewportDimension(kViewportHeight);
        position().applyContentDimensions(size.height());
        laidOut = true;
        follow();
    }
    // Scrolling down moves the content up: at offset 2984 a box at 3000 in the column shows at 16
    // in the viewport.
    void follow() { content->setOffset({0, -position().pixels()}); }

    // The key box of a block in the viewport, and the bounds of its text.
    QRectF boxOf(int index) const
    {
        return tree.rootView->getNodeView(idOf(index))->renderState().key()->viewportRect().value();
    }
    // The text may start lower than the top of the block's box, so a test that needs the exact
    // landing place measures this and not boxOf().
    QRectF textOf(int index) const { return tree.boundsOf(*block(index)); }
    void frame(int count = 1)
    {
        for (int index = 0; index < count; ++index)
            scheduler.pumpFrame();
    }

    // The order of these members matters: the timers and the scheduler are constructed on the
    // clock, and the viewport controller, which gets the timers, is declared after them and so
    // destroyed before them.
    MkManualClock clock;
    MkManualTimerFactory timers{clock};
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler install{scheduler};
    MkNodeViewTreeFixture tree;
    MkViewportAnchorCorrectionController anchor;
    std::unique_ptr<MkDocumentViewportController> viewport;
    std::shared_ptr<MkTestBox> spacerBox = std::make_shared<MkTestBox>(0);
    std::shared_ptr<MkTestBox> tailBox = std::make_shared<MkTestBox>(0);
    std::shared_ptr<MkNodeBox> content = std::make_shared<MkNodeBox>();
    bool laidOut = false;

    // Keyed by node id. A node without an entry has no estimate, which the collaborators report as
    // an empty optional and not as 0.
    QHash<QString, double> estimates;
    QHash<QString, double> remaining;
    // When false, a target is pinned but never gets a view, so its geometry stays missing however
    // many passes run.
    bool realizeOnMaterialize = true;
    // The blocks the controller currently asks to keep. A release removes one and is logged in
    // released, while a clear empties the set and is merely counted, so tests can tell the two
    // apart.
    QSet<QString> pins;
    QStringList released;
    int pinClears = 0;
    int landings = 0;
    // Handed out unchanged for any position asked about. It does not follow the scroll, so it
    // describes the caret correctly for the offset at which the test set it.
    std::optional<QRectF> caretRect;
    // Set: a position's caret stands at the top left of its laid-out text, if it has one.
    bool caretAtTextTop = false;
    bool animations = true;
    int lazyTargetClears = 0;
    int anchorLayoutRequests = 0;
    int viewNotices = 0;

private:
    // The callbacks read the fixture's fields at each call, so a test can set estimates, switches
    // or the caret after open().
    MkDocumentScrollCollaborators collaborators()
    {
        MkDocumentScrollCollaborators c;
        c.isDisposed = [] { return false; };
        c.maybeGetNodeView = [this](const QString &id) { return tree.rootView->maybeGetNodeView(id); };
        c.getCaretRect = [this](const DocumentPosition &place) -> std::optional<QRectF> {
            if (!caretAtTextTop)
                return caretRect;
            // Looks for the view first, so a block that is not realised gives no caret instead of
            // a request for a missing layout.
            const auto layout =
                tree.rootView->hasNodeView(place.node()->id()) ? tree.layoutOf(*place.node()) : nullptr;
            // These bounds are global and move with the column, so a later pass measures the caret
            // where it stands after the seek.
            const std::optional<QRectF> bounds = layout ? layout->globalBounds() : std::nullopt;
            return bounds ? std::optional<QRectF>(QRectF(bounds->topLeft(), QSizeF(2, 18)))
                          : std::nullopt;
        };
        c.caretPosition = [this]() -> std::optional<DocumentPosition> {
            return DocumentPosition(block(0), TextNodePosition(0));
        };
        // Creates the view but does not lay it out. The test's next layOut() does that, which
        // leaves room to check the state between the seek and the precise landing.
        c.materializeScrollTarget = [this](const MkNode::Ptr &node, std::optional<double>) {
            pins.insert(node->id());
            if (realizeOnMaterialize && !tree.rootView->hasNodeView(node->id()))
                tree.realizeBlock(node);
        };
        c.releaseScrollTarget = [this](const MkNode &node) {
            pins.remove(node.id());
            released.append(node.id());
        };
        c.clearScrollTargetPins = [this] {
            ++pinClears;
            pins.clear();
        };
        c.prepareProgrammaticLandingNow = [this] { ++landings; };
        c.estimatedScrollOffsetForNode = [this](const MkNode &node) -> std::optional<double> {
            if (!estimates.contains(node.id()))
                return std::nullopt;
            return estimates.value(node.id());
        };
        c.estimatedRemainingScrollExtentForNode =
            [this](const MkNode &node) -> std::optional<double> {
            if (!remaining.contains(node.id()))
                return std::nullopt;
            return remaining.value(node.id());
        };
        c.animationsEnabled = [this] { return animations; };
        return c;
    }
};

TEST_F(ScrollControllerTest, ANodeInAnUnrealisedRegionIsSoughtAtOnceAndLandsOnceLaidOut)
{
    open(60);
    spacerBox->setHeight(3000);
    tailBox->setHeight(5000);
    layOut();
    // The seek aims 16 px above the estimate, 3000 - 16 = 2984, well short of the greatest offset
    // of 8000 - 600 = 7400, so no clamping takes part.
    estimates.insert(idOf(40), 3000);

    viewport->scrollToNode(idOf(40));

    EXPECT_EQ(position().pixels(), 2984) << "the viewport jumps to the estimate at once";
    EXPECT_TRUE(pins.contains(idOf(40)));
    ASSERT_TRUE(scroll().pendingTarget());
    EXPECT_EQ(scroll().pendingTarget()->nodeId, idOf(40));
    EXPECT_TRUE(scroll().hasActiveLayoutAlignedBlockTarget());

    // Block 40 now stands in the column at 3000, and the waiting pass can align its box: 3000 -
    // 2984 = 16.
    layOut();
    frame();
    EXPECT_EQ(boxOf(40).top(), 16);
    // The document view re-aligns once the geometry settled: the node itself stands at 16 px.
    scroll().realignProgrammaticScrollTarget();
    EXPECT_EQ(textOf(40).top(), 16);
    // The pin outlives the landing and is dropped by a timer that has fired by this time.
    timers.advance(1500ms);
    EXPECT_EQ(released, QStringList{idOf(40)});
}

TEST_F(ScrollControllerTest, ASeekThatWouldNotMoveReportsUnavailableAndTheNextPassIsPrecise)
{
    open(60);
    spacerBox->setHeight(3100);
    tailBox->setHeight(5000);
    layOut();
    // The estimate leads to 2984, just 0.2 px from here, so the seek leaves the position alone.
    // The block really lies at 3100, below the 3100 px spacer, and the pass after the layout has
    // to correct for that.
    position().jumpTo(2984.2);
    estimates.insert(idOf(40), 3000);

    viewport->scrollToNode(idOf(40));
    EXPECT_EQ(position().pixels(), 2984.2);
    EXPECT_EQ(MkDocumentScrollControllerTestAccess::seek(scroll(), *block(40)),
              SeekResult::unavailable);

    layOut();
    frame();
    EXPECT_DOUBLE_EQ(textOf(40).top(), 16);
}

// A seek past the greatest offset counts as provisionally clamped if the content below the
// target's top is at most 616 px, one viewport plus the 16 px margin. With 617 px below, the
// target could stand at its margin once the extents are right, so the result is positioned
// although the offset stops at 4400 too. An estimate of 4416.4 asks for 4400.4, and that 0.4 px
// overshoot does not count as clamped.
TEST_F(ScrollControllerTest, ATargetNearTheEndIsProvisionallyClampedToIt)
{
    struct Case
    {
        double estimate;
        double remainingBelow;
        SeekResult result;
    };
    // Extent 5000 in a 600 px viewport: the maximum offset is 4400.
    for (const Case &c : {Case{4500, 500, SeekResult::provisionallyEndClamped},
                          Case{4500, 616, SeekResult::provisionallyEndClamped},
                          Case{4500, 617, SeekResult::positioned},
                          Case{4416.4, 500, SeekResult::positioned},
                          Case{4000, 1000, SeekResult::positioned}}) {
        // A new document and new controllers for each case, so no target or offset of the previous
        // case affects the seek.
        open(10);
        spacerBox->setHeight(4000);
        tailBox->setHeight(1000);
        layOut();
        estimates.insert(idOf(5), c.estimate);
        remaining.insert(idOf(5), c.remainingBelow);
        EXPECT_EQ(MkDocumentScrollControllerTestAccess::seek(scroll(), *block(5)), c.result)
            << c.estimate << " " << c.remainingBelow;
        EXPECT_EQ(position().pixels(), std::min(4400.0, c.estimate - 16));
        position().jumpTo(0);
    }
}

TEST_F(ScrollControllerTest, ANewTargetUnpinsTheOldBlockAndCancelsItsRelease)
{
    open(40, true);
    tailBox->setHeight(3000);
    layOut();

    viewport->scrollToNode(idOf(5));
    EXPECT_EQ(textOf(5).top(), 16) << "a laid-out target is scrolled to at once";
    // Short of the release delay, so block 5 is still pinned when the new target arrives.
    timers.advance(1000ms);
    const int clearsBefore = pinClears;
    viewport->scrollToNode(idOf(30));
    EXPECT_EQ(pinClears, clearsBefore + 1);
    EXPECT_FALSE(pins.contains(idOf(5)));
    EXPECT_EQ(textOf(30).top(), 16);

    // 1600 ms after the first scroll, the release of block 5 would have fired had it not been
    // cancelled. The release of block 30 is counted from its own scroll and is due by 1500 ms
    // after that.
    timers.advance(600ms);
    EXPECT_TRUE(released.isEmpty());
    timers.advance(900ms);
    EXPECT_EQ(released, QStringList{idOf(30)});
}

TEST_F(ScrollControllerTest, ATargetThatNeverGetsGeometryIsGivenUpAfterItsLastPass)
{
    open(60);
    tailBox->setHeight(8000);
    layOut();
    // Has to be set before the scroll, which would otherwise realise the block at once.
    realizeOnMaterialize = false;
    estimates.insert(idOf(40), 3000);

    viewport->scrollToNode(idOf(40));
    EXPECT_EQ(pinClears, 1);
    frame(4);
    EXPECT_EQ(pinClears, 1) << "the passes with 4, 3, 2 and 1 attempts left keep trying";
    EXPECT_TRUE(pins.contains(idOf(40)));
    frame();
    EXPECT_EQ(pinClears, 2);
    EXPECT_TRUE(pins.isEmpty());
    EXPECT_TRUE(scroll().pendingTarget()) << "the target stays recorded";
    frame(3);
    EXPECT_EQ(pinClears, 2);
    // Giving up ends the retries: no further frame is asked for, and the viewport stays where the
    // estimate put it.
    EXPECT_FALSE(scheduler.hasPendingWork());
    EXPECT_EQ(position().pixels(), 2984);
}

TEST_F(ScrollControllerTest, ATargetWhoseNodeIsGoneIsIgnored)
{
    open(5, true);
    layOut();
    viewport->scrollToNode(QStringLiteral("no such node"));
    EXPECT_FALSE(scroll().pendingTarget());
    // The unknown id is turned down before anything changes, so the pins of an earlier target
    // would survive such a call.
    EXPECT_EQ(pinClears, 0);
}

TEST_F(ScrollControllerTest, ATextRangeWithoutInsetIsRevealedAndKeepsItsScreenPosition)
{
    open(60, true);
    tailBox->setHeight(3000);
    layOut();
    auto text = std::dynamic_pointer_cast<MkTextNode>(block(45));
    ASSERT_TRUE(text);
    // Covers the nine characters of "Paragraph".
    const DocumentTextRange range(0, 9);
    const auto rangeRect = [&] {
        return tree.layoutOf(*text)->getGlobalSelectionBounds(0, 9).value();
    };
    ASSERT_GT(rangeRect().bottom(), kViewportHeight);

    EXPECT_TRUE(viewport->scrollToTextRange(*text, range, std::nullopt));
    // The range lies below the viewport, so it is moved up just far enough for its bottom to stand
    // 24 px above the lower edge, at 576.
    EXPECT_NEAR(rangeRect().bottom(), kViewportHeight - 24, 1e-9);
    // Without a given inset, the place where the range ended up is recorded as the inset, and
    // later realignments aim at it.
    ASSERT_TRUE(scroll().pendingTarget()->targetViewportInset);
    const double inset = *scroll().pendingTarget()->targetViewportInset;
    EXPECT_NEAR(inset, rangeRect().top(), 1e-9);

    // Pushes all blocks down by 50 px. The realignment has to scroll by the same amount for the
    // range to keep its place on the screen.
    spacerBox->setHeight(50);
    layOut();
    scroll().realignProgrammaticScrollTarget();
    EXPECT_NEAR(rangeRect().top(), inset, 1e-9);
}

// layOut() is left out on purpose: the blocks have views, but the position has no dimensions yet.
// The calls must answer false and leave no target behind that a later pass could act on.
TEST_F(ScrollControllerTest, TargetsThatNeedAScrollPositionAnswerFalseWithoutOne)
{
    open(5, true);
    auto text = std::dynamic_pointer_cast<MkTextNode>(block(1));
    EXPECT_FALSE(viewport->scrollToTextRange(*text, DocumentTextRange(0, 1), 8.0));
    EXPECT_FALSE(viewport->restoreDocumentPosition(DocumentPosition(block(1), TextNodePosition(0)), 8));
    EXPECT_FALSE(viewport->restoreFallbackOffset(100));
    EXPECT_FALSE(scroll().pendingTarget());
}

TEST_F(ScrollControllerTest, APositionTargetStandsAtItsInset)
{
    open(60, true);
    tailBox->setHeight(3000);
    layOut();
    // Measured at offset 0, so an inset of 40 gives an offset of 1500 - 40 = 1460.
    caretRect = QRectF(20, 1500, 2, 18);
    EXPECT_TRUE(viewport->restoreDocumentPosition(DocumentPosition(block(30), TextNodePosition(0)), 40));
    EXPECT_EQ(position().pixels(), 1460);
}

TEST_F(ScrollControllerTest, APositionInAnUnrealisedRegionLandsAtItsInsetNotAtTheBlockTop)
{
    open(60);
    spacerBox->setHeight(3000);
    tailBox->setHeight(5000);
    layOut();
    estimates.insert(idOf(40), 3000);
    // The caret has to come from the real layout here: there is none during the seek, and one that
    // moves with the column once the block is laid out.
    caretAtTextTop = true;

    // A viewpoint whose line stood partly above the viewport's top.
    EXPECT_TRUE(viewport->restoreDocumentPosition(DocumentPosition(block(40), TextNodePosition(0)),
                                                  -15.5));
    EXPECT_EQ(position().pixels(), 2984) << "the seek aims at the block's top";
    layOut();
    frame();
    EXPECT_DOUBLE_EQ(textOf(40).top(), -15.5);
}

TEST_F(ScrollControllerTest, RevealingARectangleKeepsItBetweenTheMargins)
{
    open(20, true);
    tailBox->setHeight(2000);
    struct Case
    {
        const char *name;
        QRectF rect;
        bool startAtEnd;
        double startOffset;
        MkCaretRevealResult result;
        // Relative to the start offset.
        double expectedMove;
    };
    // The margins leave the band from 16 to 576. A bottom at 720 moves the view by 720 - 576 =
    // 144, and a top at 10 by 10 - 16 = -6, which is why that case starts at 300, with room to
    // scroll up. A rectangle 900 px tall cannot fit, so its top is aligned and the result stays
    // pending. At the document's end there is no extent left, so nothing moves and the reveal is
    // pending as well.
    const std::vector<Case> cases{
        {"within the margins", QRectF(0, 100, 2, 20), false, 0, MkCaretRevealResult::resolved, 0},
        {"below the bottom margin", QRectF(0, 700, 2, 20), false, 0,
         MkCaretRevealResult::resolved, 144},
        {"above the top margin", QRectF(0, 10, 2, 20), false, 300, MkCaretRevealResult::resolved,
         -6},
        {"taller than the viewport", QRectF(0, 10, 2, 900), false, 300,
         MkCaretRevealResult::scrollExtentPending, -6},
        {"past the document end", QRectF(0, 900, 2, 20), true, 0,
         MkCaretRevealResult::scrollExtentPending, 0},
    };
    for (const Case &c : cases) {
        // Takes the viewport height away again, so the first call finds no geometry although the
        // caret has a rectangle.
        laidOut = false;
        caretRect = c.rect;
        EXPECT_EQ(scroll().resolveCaretReveal(), MkCaretRevealResult::geometryPending) << c.name;
        layOut();
        position().jumpTo(c.startAtEnd ? position().maxScrollExtent() : c.startOffset);
        const double start = position().pixels();
        EXPECT_EQ(scroll().resolveCaretReveal(), c.result) << c.name;
        EXPECT_EQ(position().pixels() - start, c.expectedMove) << c.name;
    }
}

TEST_F(ScrollControllerTest, WithAnimationsOffAnAnimatedRevealJumps)
{
    open(20, true);
    tailBox->setHeight(2000);
    layOut();
    animations = false;
    EXPECT_TRUE(scroll().scrollGlobalRectIntoView(QRectF(0, 700, 2, 20)));
    // The bottom at 720 goes to 576, as in the table of the test above, but without an animation.
    EXPECT_EQ(position().pixels(), 144);
    EXPECT_FALSE(position().isAnimating());

    position().jumpTo(0);
    animations = true;
    EXPECT_TRUE(scroll().scrollGlobalRectIntoView(QRectF(0, 700, 2, 20)));
    EXPECT_TRUE(position().isAnimating());
    // An animation takes its progress from the clock but applies it in a frame, so time is moved
    // first and frames are pumped afterwards.
    clock.advanceMilliseconds(200);
    frame(3);
    EXPECT_EQ(position().pixels(), 144);
}

// ---- the viewport controller ----------------------------------------------------------------

TEST_F(ScrollControllerTest, OnlyTheLastEndOfNestedTransitionsFinishesThem)
{
    open(20, true);
    tailBox->setHeight(2000);
    layOut();
    position().jumpTo(300);
    // An unmatched end leaves the depth at 0 and not below, so the next begin still counts as the
    // outermost one.
    EXPECT_FALSE(viewport->endViewportExtentTransition()) << "an end without a begin";
    EXPECT_EQ(viewport->extentTransitionDepth(), 0);
    EXPECT_FALSE(anchor.isActive());

    viewport->beginViewportExtentTransition();
    // The first begin records the offset, and the inner one leaves it as it is.
    EXPECT_EQ(anchor.transitionOffset(), 300.0);
    viewport->beginViewportExtentTransition();
    EXPECT_EQ(viewport->extentTransitionDepth(), 2);
    EXPECT_FALSE(viewport->endViewportExtentTransition());
    EXPECT_EQ(anchor.transitionOffset(), 300.0) << "the first end does not finish";
    // Returns false here too, so the result does not tell that the transition finished. The depth
    // and the cleared offset show it.
    EXPECT_FALSE(viewport->endViewportExtentTransition());
    EXPECT_EQ(viewport->extentTransitionDepth(), 0);
    EXPECT_FALSE(anchor.transitionOffset());
}

TEST_F(ScrollControllerTest, ATransitionKeepsAProgrammaticBlockAnchorAndItsTarget)
{
    open(40, true);
    tailBox->setHeight(3000);
    layOut();
    viewport->scrollToNode(idOf(20));
    anchor.setProgrammaticBlockAnchor(idOf(20), 800, 16);
    // Leaves a caret reveal waiting, so that the begin below has one to cancel. The higher
    // generation and the cleared request show that it did, while the anchor and the scroll target
    // stay.
    viewport->onCaretPositionChanged();
    const qint64 generation = viewport->caretEffectGeneration();
    const int clearsBefore = lazyTargetClears;

    viewport->beginViewportExtentTransition();

    EXPECT_GT(viewport->caretEffectGeneration(), generation);
    EXPECT_FALSE(viewport->caretRevealRequested());
    EXPECT_EQ(viewport->extentTransitionDepth(), 1);
    EXPECT_EQ(anchor.kind(), MkViewportAnchorKind::programmaticBlock);
    EXPECT_EQ(anchor.anchorNodeId(), idOf(20));
    EXPECT_TRUE(scroll().pendingTarget());
    EXPECT_EQ(lazyTargetClears, clearsBefore);
}

TEST_F(ScrollControllerTest, UserJumpsAreClampedAndTakeTheViewportFromAProgrammaticTarget)
{
    open(40, true);
    tailBox->setHeight(3000);
    viewport->userJumpTo(500);
    EXPECT_EQ(position().pixels(), 0) << "nothing happens without an attached position";
    layOut();
    viewport->scrollToNode(idOf(20));
    // Set by hand, so the jump below has to take over both a block anchor and a pending target.
    anchor.setProgrammaticBlockAnchor(idOf(20), 800, 16);

    viewport->userJumpTo(-50);
    EXPECT_EQ(position().pixels(), position().minScrollExtent());
    EXPECT_EQ(anchor.kind(), MkViewportAnchorKind::userViewport);
    EXPECT_FALSE(scroll().pendingTarget());
    // Checked as lower bounds, since the earlier calls in this test may reach the callbacks as
    // well.
    EXPECT_GE(lazyTargetClears, 1);
    EXPECT_GE(anchorLayoutRequests, 1);

    viewport->userJumpTo(1e9);
    EXPECT_EQ(position().pixels(), position().maxScrollExtent());
    EXPECT_TRUE(viewport->restoreFallbackOffset(120));
    EXPECT_EQ(position().pixels(), 120);
}

TEST_F(ScrollControllerTest, AUserAnimationEndsAtTheClampedOffset)
{
    open(20, true);
    tailBox->setHeight(2000);
    layOut();
    QCoro::Task<void> animation = viewport->userAnimateTo(1e9);
    EXPECT_TRUE(position().isAnimating());
    clock.advanceMilliseconds(300);
    frame(3);
    EXPECT_EQ(position().pixels(), position().maxScrollExtent());
    // The coroutine may be resumed through the event loop, so events are processed before the task
    // is asked whether it has finished.
    QCoreApplication::processEvents();
    EXPECT_TRUE(animation.isReady());
}

TEST_F(ScrollControllerTest, CaretChangesInsideACaretActionRequestNoReveal)
{
    open(5, true);
    const qint64 before = viewport->caretEffectGeneration();
    const int result = viewport->runCaretAction([&] {
        viewport->onCaretPositionChanged();
        return 7;
    });
    EXPECT_EQ(result, 7);
    // The action and the caret change inside it raise the generation by one together, not by one
    // each.
    EXPECT_EQ(viewport->caretEffectGeneration(), before + 1);
    EXPECT_FALSE(viewport->caretRevealRequested());
    EXPECT_EQ(viewport->caretViewportEffect(), MkCaretViewportEffect::ensureCaretVisible);

    viewport->onCaretPositionChanged();
    EXPECT_TRUE(viewport->caretRevealRequested());
    // Reading the request uses it up, so one caret change leads to one reveal.
    EXPECT_TRUE(viewport->consumeCaretRevealRequest());
    EXPECT_FALSE(viewport->consumeCaretRevealRequest());

    EXPECT_THROW(viewport->runCaretAction([]() -> int { throw std::runtime_error("failed"); }),
                 std::runtime_error);
    // The effect in force outside an action is restored when the action throws, too.
    EXPECT_EQ(viewport->caretViewportEffect(), MkCaretViewportEffect::ensureCaretVisible);

    viewport->requestCaretReveal();
    EXPECT_TRUE(viewport->caretRevealRequested());
    // Counted over the whole test: the caret changes and actions above did not notify the view,
    // and the explicit request did.
    EXPECT_EQ(viewNotices, 1);
}

TEST_F(ScrollControllerTest, TheScrollChangeOfAnIssuedCorrectionIsReportedAsInternal)
{
    open(5, true);
    layOut();
    anchor.setUserViewportAnchor();
    anchor.markLayoutCorrectionIssued(40);
    // The first update after an issued correction takes the change as the correction's own and
    // uses up the mark. The second finds no mark and counts as a scroll by the user.
    EXPECT_TRUE(viewport->updateUserViewportAnchor());
    EXPECT_FALSE(viewport->updateUserViewportAnchor());
    // With the anchor cleared nobody owns the viewport, which is the condition for the capture to
    // set a user anchor.
    anchor.clear();
    viewport->captureViewportAnchorIfUnowned();
    EXPECT_EQ(anchor.kind(), MkViewportAnchorKind::userViewport);
}

} // namespace
