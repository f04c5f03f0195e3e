/*
 * Drives a document widget as a user would, by scroll bar, wheel, click, drag and resize, and
 * checks where the viewport lands, what is selected and which blocks are realised. Time moves by
 * hand: pump() lets frames run, while timers.advance() lets timeouts fall due, such as the end of
 * scrolling, and many tests need both in turn. The fixture's helpers turn node ids into viewport
 * positions and block numbers. They give no position for a block that has no laid-out box, so a
 * test has to pump before it reads one.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/layout/mk_layout_test_support.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view_test_support.h"
#include "editor/mk_editor/view/mk_document_viewport_controller.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_lazy_preview_position_resolver.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/document/mk_inline_card_edit_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_inline_math_preview_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_inline_media_controls_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_inline_todo_edit_overlay.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar.h"
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar_overlay.h"
#include "foundation/mk_manual_timer_factory.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Paragraphs of a few lengths, so that the estimates and the measured heights differ.
QString mixedParagraphs(int count)
{
    // The tails take turns by index % 3: block 0 is short, block 1 has one longer line and block 2
    // wraps, so tests can pick a block by the kind of text they need.
    static const QStringList tails = {
        QStringLiteral("short"),
        QStringLiteral("a little longer line of words in the note"),
        QStringLiteral("a paragraph that runs on long enough to wrap over two or three lines of a "
                       "thousand pixels wide viewport, with a few more words for good measure and "
                       "some more after them so that it wraps"),
    };
    QString markdown;
    for (int index = 0; index < count; ++index) {
        markdown += QStringLiteral("Block %1 %2\n\n").arg(index).arg(tails.at(index % 3));
    }
    return markdown;
}

class DocumentWidgetTest : public MkDocumentViewFixture
{
protected:
    // The widget refers to the view and its timers, so it is destroyed before either of them.
    ~DocumentWidgetTest() override { widget.reset(); }

    void show(const QString &markdown, bool editable = true)
    {
        // The manual timers are handed over when the note is opened, so the view's timeouts wait
        // for timers.advance() and no test depends on real time.
        MkDocumentViewCallbacks callbacks;
        callbacks.timers = &timers;
        open(markdown, callbacks);
        view->setEditable(editable);
        widget = mkBuildDocumentWidget(*view);
        widget->resize(1000, 800);
        widget->show();
        QApplication::processEvents();
        pump(4);
        // The first show's window metrics end their scrolling phase.
        timers.advance(std::chrono::milliseconds(200));
        pump(2);
    }

    MkSliverViewport &surface() const { return widget->surface(); }
    QScrollBar &bar() const { return *surface().verticalScrollBar(); }
    MkScrollPosition &position() const { return view->scrollController(); }

    // Empty when the block has no node view, its render state has no key or the key has no
    // rectangle; callers assert on the result to prove that a block is laid out.
    std::optional<double> viewportTopOf(const MkNode &block) const
    {
        const MkNodeView::Ptr nodeView = view->rootNodeView()->maybeGetNodeView(block.id());
        if (!nodeView || !nodeView->renderState().key()) {
            return std::nullopt;
        }
        const std::optional<QRectF> rect = nodeView->renderState().key()->viewportRect();
        return rect ? std::optional<double>(rect->top()) : std::nullopt;
    }

    // The first realised block whose laid-out box reaches into the viewport.
    std::optional<int> firstVisibleBlock() const
    {
        std::optional<int> first;
        double firstTop = 0;
        // The scan covers all the realised ids and keeps the smallest top, so the order in which
        // the keys come does not matter.
        for (const QString &id : view->lazyViewport().realizedTopBlockIds().keys()) {
            const MkNodeView::Ptr nodeView = view->rootNodeView()->maybeGetNodeView(id);
            if (!nodeView || !nodeView->renderState().key()) {
                continue;
            }
            const std::optional<QRectF> rect = nodeView->renderState().key()->viewportRect();
            // Realised blocks can lie outside the viewport; a box that only touches an edge, with
            // its bottom at 0 or its top at 800, is skipped as well.
            if (!rect || rect->bottom() <= 0 || rect->top() >= 800) {
                continue;
            }
            if (!first || rect->top() < firstTop) {
                // The index is looked up only for a box higher than the best so far, and an id
                // that is not a top block leaves the best as it is.
                const int index = indexOf(id);
                if (index >= 0) {
                    first = index;
                    firstTop = rect->top();
                }
            }
        }
        return first;
    }

    int indexOf(const QString &id) const
    {
        // The map is filled on the first lookup and never again, so the fixture's blocks must not
        // change after that. It spares a search through 100000 blocks for each id; an unknown id
        // gives -1.
        if (!m_indexById) {
            m_indexById.emplace();
            for (int index = 0; index < blocks.size(); ++index) {
                m_indexById->insert(blocks.at(index)->id(), index);
            }
        }
        return m_indexById->value(id, -1);
    }

    // The top block that holds a node (a caret may sit in an inline child).
    int blockIndexOf(const MkNode &node) const
    {
        // The walk starts at the node itself, so a top block finds its own index, and it ends with
        // -1 when no ancestor is a top block.
        for (const MkNode *at = &node; at; at = at->parent()) {
            if (const int index = indexOf(at->id()); index >= 0) {
                return index;
            }
        }
        return -1;
    }

    void wheel(int notches)
    {
        QWidget *target = surface().viewport();
        const QPointF point(500, 400);
        // One notch is an angle delta of 120, and a negative one scrolls towards the end, so
        // wheel(1) sends -120. There is no pixel delta and no scroll phase, as with a plain mouse
        // wheel.
        QWheelEvent event(point, target->mapToGlobal(point), QPoint(), QPoint(0, -120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    // A point on the first line of a block's text, `x` pixels into the viewport.
    QPoint pointOn(const MkNode &block, int x) const
    {
        // The position is dereferenced unchecked, so the block must be laid out when this is
        // called.
        return QPoint(x, int(*viewportTopOf(block)) + 8);
    }

    // Shares the fixture's clock, and is declared before the widget so that it outlives it.
    MkManualTimerFactory timers{clock};
    std::unique_ptr<MkDocumentWidget> widget;

private:
    // Mutable because the const lookup fills it on first use.
    mutable std::optional<QHash<QString, int>> m_indexById;
};

TEST_F(DocumentWidgetTest, TheScrollBarFollowsTheEstimatedHeightAndReachesTheLastBlock)
{
    show(mixedParagraphs(100000));
    ASSERT_GT(position().maxScrollExtent(), 1e6) << "the whole note's estimated height";
    EXPECT_NEAR(bar().maximum(), position().maxScrollExtent(), 1);
    EXPECT_EQ(bar().pageStep(), surface().viewport()->height());

    // Reaching the end measures blocks that were only estimated, which can move the end itself.
    // The bar is therefore set to its new maximum again, for up to ten rounds, until less than
    // half a pixel is left.
    for (int round = 0; round < 10 && position().pixels() < position().maxScrollExtent() - 0.5;
         ++round) {
        bar().setValue(bar().maximum());
        pump(4);
        EXPECT_NEAR(bar().maximum(), position().maxScrollExtent(), 1) << "round " << round;
    }
    pump(8);
    const std::optional<double> lastTop = viewportTopOf(*blocks.last());
    ASSERT_TRUE(lastTop) << "the last block is realised and laid out";
    // A top between 0 and 800 means the last block starts inside the viewport, not merely that it
    // is realised.
    EXPECT_LT(*lastTop, 800);
    EXPECT_GT(*lastTop, 0);
}

TEST_F(DocumentWidgetTest, TheWheelReachesTheLastBlock)
{
    show(mixedParagraphs(100000));
    // Starting 3000 pixels above the end leaves the wheel a short way to go, through blocks whose
    // heights may still change as they are measured.
    bar().setValue(bar().maximum() - 3000);
    pump(8);
    // The end is read anew at each step, and 200 notches bound the loop should it never be
    // reached.
    for (int step = 0; step < 200 && position().pixels() < position().maxScrollExtent() - 0.5;
         ++step) {
        wheel(1);
        pump(1);
    }
    pump(8);
    EXPECT_NEAR(position().pixels(), position().maxScrollExtent(), 0.5);
    const std::optional<double> lastTop = viewportTopOf(*blocks.last());
    ASSERT_TRUE(lastTop);
    EXPECT_LT(*lastTop, 800);
}

TEST_F(DocumentWidgetTest, AJumpIntoTheNoteShowsTextSoonAndStaysStillWhileBlocksAboveAreMeasured)
{
    show(mixedParagraphs(100000));
    // The three lengths are spread evenly, so 60 % of the height lies near block 60000; the later
    // check for more than 50000 leaves room for estimates that are off.
    bar().setValue(int(position().maxScrollExtent() * 0.6));
    // Text soon: one-line previews while realisation catches up, or the real blocks.
    bool textShown = false;
    for (int frames = 0; frames < 6 && !textShown; ++frames) {
        pump(1);
        const QList<LazyPreviewRegistration> &previews =
            view->rootNodeView()->lazyPreviewPositions().registrations();
        // Either a realised block or a preview that overlaps the viewport counts as text.
        textShown = firstVisibleBlock()
                    || std::any_of(previews.begin(), previews.end(), [](const auto &preview) {
                           return preview.bounds.bottom() > 0 && preview.bounds.top() < 800;
                       });
    }
    ASSERT_TRUE(textShown) << "text within a few frames";
    // The scroll's idle end brings the real blocks in where the previews stood.
    timers.advance(std::chrono::milliseconds(100));
    std::optional<int> landed;
    for (int frames = 0; frames < 10 && !landed; ++frames) {
        pump(1);
        landed = firstVisibleBlock();
    }
    ASSERT_TRUE(landed) << "realised text once the scroll ended";
    EXPECT_GT(*landed, 50000);
    // This top is the reference for the rest of the test: blocks above may change height when they
    // are measured, and the scroll offset has to make up for it.
    const double topAtLanding = *viewportTopOf(*blocks.at(*landed));
    const qsizetype measuredBefore = view->lazyViewport().realizedTopBlockIds().size();

    // The landing: the idle end of the scroll and the realisation passes after it.
    timers.advance(std::chrono::milliseconds(200));
    pump(30);
    timers.advance(std::chrono::milliseconds(200));
    pump(1);
    EXPECT_FALSE(widget->reportsScrolling());
    pump(10);
    ASSERT_TRUE(viewportTopOf(*blocks.at(*landed)));
    // The block is compared in viewport coordinates, because the scroll offset itself may rightly
    // change when heights above are corrected.
    EXPECT_NEAR(*viewportTopOf(*blocks.at(*landed)), topAtLanding, 0.5);
    // Without more realised blocks than before, the steady position would prove nothing, as no
    // height would have been corrected.
    EXPECT_GT(view->lazyViewport().realizedTopBlockIds().size(), measuredBefore)
        << "blocks around the landing were measured meanwhile";
}

TEST_F(DocumentWidgetTest, AClickPlacesTheCaretAndScrollsNothing)
{
    show(mixedParagraphs(200));
    const double before = position().pixels();
    QTest::mouseClick(surface().viewport(), Qt::LeftButton, Qt::NoModifier,
                      pointOn(*blocks.at(1), 30));
    pump(4);
    const std::optional<DocumentSelection> &selection = viewModel->selection();
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->isCollapsed());
    EXPECT_EQ(blockIndexOf(*selection->extent().node()), 1);
    EXPECT_GT(selection->extent().offset(), 0);
    // The comparison is exact on purpose: a click on a visible block must not move the viewport by
    // even a fraction of a pixel.
    EXPECT_EQ(position().pixels(), before);
}

TEST_F(DocumentWidgetTest, ARealisedBlockBeyondTheNearRangeLetsItsBoxesGoAndIsBuiltAgainOnReturn)
{
    show(mixedParagraphs(2000));
    const MkNode &block = *blocks.at(1);
    // The node view is looked up afresh on each call, so the lambda also gives null once the block
    // has been evicted.
    const auto builtBox = [&] {
        const MkNodeView::Ptr nodeView = view->rootNodeView()->maybeGetNodeView(block.id());
        return nodeView ? nodeView->builtBox() : nullptr;
    };
    ASSERT_TRUE(builtBox());

    // A screen and a quarter below the block: beyond the half screen that sections build, within
    // the two screens that keep a block realised.
    const double viewportHeight = surface().viewport()->height();
    // Offset plus height gives the block's bottom edge in the note. Setting the bar 1.25 viewport
    // heights below it, 1000 pixels for a height of 800, leaves the block above the viewport by
    // that much.
    const double bottom = view->lazyViewport().estimatedScrollOffsetForNode(block).value_or(0)
        + view->lazyViewport().estimatedTopBlockHeight(block);
    bar().setValue(int(bottom + 1.25 * viewportHeight));
    pump(6);
    timers.advance(std::chrono::milliseconds(200));
    pump(6);
    // The two checks belong together: the block keeps its place among the realised ones while its
    // boxes are gone, so building must be able to happen again without a new realisation.
    EXPECT_TRUE(view->lazyViewport().realizedTopBlockIds().contains(block.id()))
        << "still realised, not evicted";
    EXPECT_FALSE(builtBox()) << "no section shows it any more";

    bar().setValue(0);
    pump(6);
    timers.advance(std::chrono::milliseconds(200));
    pump(6);
    ASSERT_TRUE(builtBox());
    // The click shows that the rebuilt box also takes hits and maps them to text, not just that it
    // exists.
    QTest::mouseClick(surface().viewport(), Qt::LeftButton, Qt::NoModifier, pointOn(block, 30));
    pump(4);
    const std::optional<DocumentSelection> &selection = viewModel->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(blockIndexOf(*selection->extent().node()), 1);
    EXPECT_GT(selection->extent().offset(), 0);
}

TEST_F(DocumentWidgetTest, ADoubleClickSelectsAWord)
{
    show(mixedParagraphs(200));
    // "Block 1 a little longer ...": a point well inside the line's later words. The window
    // system sends a press and a release, then the double click's event and a release.
    const QPoint point = pointOn(*blocks.at(1), 150);
    QTest::mouseClick(surface().viewport(), Qt::LeftButton, Qt::NoModifier, point);
    // The event is built by hand so that it follows the first click at the very same point, with
    // the left button both as its cause and as held.
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, point,
                            surface().viewport()->mapToGlobal(point), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(surface().viewport(), &doubleClick);
    QTest::mouseRelease(surface().viewport(), Qt::LeftButton, Qt::NoModifier, point);
    pump(2);
    const std::optional<DocumentSelection> &selection = viewModel->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(blockIndexOf(*selection->base().node()), 1);
    // The range puts the selection's two ends in text order, so the word can be cut out by start
    // and length.
    const std::optional<DocumentTextRange> range = selection->textRange();
    ASSERT_TRUE(range);
    const auto *textNode = dynamic_cast<const MkTextNode *>(selection->base().node().get());
    ASSERT_TRUE(textNode);
    const QString text = textNode->text();
    const QString word = text.mid(range->contentStart(), range->contentEnd() - range->contentStart());
    EXPECT_FALSE(word.isEmpty());
    // A word that is not empty and holds no space rules out both a bare caret and a selection of
    // the whole line.
    EXPECT_FALSE(word.contains(QLatin1Char(' '))) << word.toStdString();
    EXPECT_TRUE(text.contains(word));
}

TEST_F(DocumentWidgetTest, ADragSelectsFromThePressToThePointer)
{
    show(mixedParagraphs(200));
    QWidget *target = surface().viewport();
    const QPoint from = pointOn(*blocks.at(0), 5);
    const QPoint to = pointOn(*blocks.at(2), 60);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, from);
    // A move is caused by no button, so the first argument is NoButton, while the held left button
    // in the second is what makes it a drag.
    QMouseEvent move(QEvent::MouseMove, to, target->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    pump(1);
    // The running drag is held as a transient selection in the root's view model; the release has
    // to clear it and leave the final one in the view model.
    EXPECT_TRUE(viewModel->rootNodeViewModel().transientRenderActiveSelection())
        << "the drag's selection is shown while it runs";
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, to);
    pump(2);
    const std::optional<DocumentSelection> &selection = viewModel->selection();
    ASSERT_TRUE(selection);
    // Base is where the press was and extent where the pointer ended, so a downward drag from
    // block 0 to block 2 keeps that order.
    EXPECT_EQ(blockIndexOf(*selection->base().node()), 0);
    EXPECT_EQ(blockIndexOf(*selection->extent().node()), 2);
    EXPECT_FALSE(viewModel->rootNodeViewModel().transientRenderActiveSelection());
}

TEST_F(DocumentWidgetTest, ScrollingEndsNinetyMillisecondsAfterTheLastChange)
{
    show(mixedParagraphs(2000));
    bar().setValue(4000);
    // Setting the bar reports scrolling at once, before a frame has run.
    EXPECT_TRUE(widget->reportsScrolling());
    // The landing's layouts happen at the same instant of the scheduler's clock.
    pump(4);
    timers.advance(std::chrono::milliseconds(50));
    pump(1);
    EXPECT_TRUE(widget->reportsScrolling()) << "only 50 ms on the stopwatch";
    // 50 ms and 40 ms make the 90 ms after which scrolling ends; the frames pumped in between must
    // not start the wait again.
    timers.advance(std::chrono::milliseconds(40));
    pump(1);
    EXPECT_FALSE(widget->reportsScrolling());
}

TEST_F(DocumentWidgetTest, ScrollingHoldsWhileTheScrollBarIsDragged)
{
    show(mixedParagraphs(2000));
    // The slider is pressed before the value changes, so the change counts as part of a drag.
    bar().setSliderDown(true);
    bar().setValue(4000);
    pump(4);
    // 200 ms is well past the 90 ms idle limit, so only the held slider can keep scrolling alive.
    timers.advance(std::chrono::milliseconds(200));
    pump(2);
    EXPECT_TRUE(widget->reportsScrolling());
    EXPECT_TRUE(widget->isUserScrollActive());
    bar().setSliderDown(false);
    // No time passes and no frame runs after the release, so the drag's end must itself finish the
    // scrolling.
    EXPECT_FALSE(widget->reportsScrolling());
}

TEST_F(DocumentWidgetTest, AResizeKeepsTheOffsetReachableThroughAnExtentTransition)
{
    show(mixedParagraphs(2000));
    bar().setValue(bar().maximum());
    pump(10);
    const double offset = position().pixels();
    ASSERT_GT(offset, 1000);
    // Going from 800 to 500 pixels of height lets the note scroll 300 pixels further if its own
    // height stays the same, so the old offset at the end should stay within reach.
    widget->resize(1000, 500);
    QApplication::processEvents();
    // The depth is above zero while a transition is open. It has to outlast the frames that follow
    // the resize and is back at zero once 140 ms have passed on the timers.
    EXPECT_GT(view->viewportController().extentTransitionDepth(), 0);
    EXPECT_TRUE(widget->reportsScrolling());
    pump(4);
    EXPECT_GT(view->viewportController().extentTransitionDepth(), 0) << "settles after 140 ms";
    timers.advance(std::chrono::milliseconds(140));
    EXPECT_EQ(view->viewportController().extentTransitionDepth(), 0);
    EXPECT_GE(position().pixels(), offset - 0.5);
}

TEST_F(DocumentWidgetTest, AtMostTheRetentionLimitStaysRealisedAfterAWholeScroll)
{
    show(mixedParagraphs(100000));
    for (int step = 1; step <= 40; ++step) {
        // The maximum is read again at each step because measuring changes it; step 40 of 40 lands
        // on the current end.
        bar().setValue(int(bar().maximum() * step / 40.0));
        pump(3);
    }
    timers.advance(std::chrono::milliseconds(200));
    pump(10);
    // The upper bound shows that blocks passed on the way are let go, and the lower one that this
    // does not empty the viewport's surroundings.
    EXPECT_LE(view->lazyViewport().realizedTopBlockIds().size(), 512);
    EXPECT_GT(view->lazyViewport().realizedTopBlockIds().size(), 0);
}

TEST_F(DocumentWidgetTest, AnEditorOpenedAndScrolledBuildsNoneOfItsFloatingBoxes)
{
    // A board stands at both ends of the note, so the scroll starts and finishes near a block that
    // has a floating toolbar to offer.
    const QString board =
        QStringLiteral("```mk-scratch\n{\"width\": 300, \"height\": 120}\n```\n\n");
    show(board + mixedParagraphs(2000) + board);
    for (int step = 1; step <= 20; ++step) {
        bar().setValue(int(bar().maximum() * step / 20.0));
        pump(3);
    }
    timers.advance(std::chrono::milliseconds(200));
    pump(4);
    ASSERT_GT(position().pixels(), 0);

    // The layers are there, empty: their boxes, bars, style sheets and shadows come on first use.
    ASSERT_TRUE(widget->scratchDrawingToolbarOverlay());
    EXPECT_FALSE(widget->scratchDrawingToolbarOverlay()->toolbar());
    // The overlays share a base class, so a single loop can check that each exists and still has
    // no box.
    const std::initializer_list<const MkAnchoredOverlayLayer *> layers = {
        widget->inlineTodoEditOverlay(), widget->inlineCardEditOverlay(),
        widget->inlineMediaControlsOverlay(), widget->inlineMathPreviewOverlay()};
    for (const MkAnchoredOverlayLayer *layer : layers) {
        ASSERT_TRUE(layer);
        EXPECT_FALSE(layer->box()) << layer->metaObject()->className();
    }
    // findChildren searches the whole widget tree, so these counts also catch a toolbar, scroll
    // area or effect built outside the layers checked above.
    EXPECT_EQ(widget->findChildren<ScratchDrawingToolbar *>().size(), 0);
    EXPECT_EQ(widget->findChildren<QScrollArea *>().size(), 0);
    EXPECT_EQ(widget->findChildren<QGraphicsEffect *>().size(), 0);
}

TEST_F(DocumentWidgetTest, DetachingLetsTheViewForgetTheScrollView)
{
    show(mixedParagraphs(50));
    // These checks come first to show that the view is attached, as the same ones after the reset
    // would otherwise pass for a view that never was.
    EXPECT_TRUE(view->scrollViewportKey().laidOutHeight());
    EXPECT_FALSE(view->scrollViewportKey().layoutRoots().empty());
    EXPECT_TRUE(view->openTextInput());
    // Only the widget goes; the view lives on and must hold no height, layout root or open text
    // input that came from it.
    widget.reset();
    EXPECT_FALSE(view->scrollViewportKey().laidOutHeight());
    EXPECT_TRUE(view->scrollViewportKey().layoutRoots().empty());
    EXPECT_FALSE(view->openTextInput());
    // Frames still run after the widget is gone, so work left in the queue must cope without it.
    pump(3);
}

TEST_F(DocumentWidgetTest, ANotificationOfTheViewRebuildsTheSameRootSegment)
{
    show(mixedParagraphs(50));
    // surface() returns the base type, and the cast is needed to reach rootSliver().
    auto *documentSurface = static_cast<MkDocumentSurface *>(&surface());
    const auto root = documentSurface->rootSliver();
    ASSERT_TRUE(root);
    // With a single sliver in the viewport, the front one checked at the end can only be the root
    // segment.
    ASSERT_EQ(surface().slivers().size(), 1u);
    view->refreshDocumentViewModel();
    pump(3);
    // The comparison is by identity: a refresh has to update the existing segment, and an equal
    // but newly made one would fail here.
    EXPECT_EQ(documentSurface->rootSliver(), root);
    EXPECT_EQ(surface().slivers().front(), root);
}

} // namespace
