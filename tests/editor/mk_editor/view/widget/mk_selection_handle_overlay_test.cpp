/*
 * Exercises the two drag handles of a text selection: where they sit and what they paint, how a
 * drag moves one end, when they vanish, and how a finger near an edge scrolls the document. The
 * first fixture places its own overlay in the widget's handle slot and feeds it the current
 * selection on every view change; tests then send mouse or touch events straight to the handle
 * widgets and read the selection, the geometry and captured pixels. Ticks run on the fixture's
 * timers, so tests advance time by hand. Selections must be laid out before an anchor is read,
 * which is why frames are pumped first. A last fixture checks the editor's own overlay, which
 * stays switched off.
 */
#include "editor/mk_editor/view/widget/document/mk_selection_handle_overlay.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view_model/commands/move/mk_document_layout_oracle.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"
#include "mk_editor_window_fixture.h"
#include "support/mk_window_system_capture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Records the claims of the overlay and grants or refuses its commits.
class FakeHandleClaimScope final : public MkMobileTouchCoordinator
{
public:
    // The checks on domain and intent sit in the fake, so a claim of the wrong kind fails
    // whichever test uses it.
    void claimPointer(int pointer, const void *, MkMobilePointerDomain domain,
                      MkMobilePointerIntent intent) override
    {
        EXPECT_EQ(domain, MkMobilePointerDomain::local);
        EXPECT_EQ(intent, MkMobilePointerIntent::selectionHandleDrag);
        calls << QStringLiteral("claim %1").arg(pointer);
    }
    void releasePointer(int pointer, const void *) override
    {
        calls << QStringLiteral("release %1").arg(pointer);
    }
    // The call is recorded before the answer is given, so a refused commit shows in the list just
    // like a granted one.
    bool tryCommit(int pointer, const void *, MkMobilePointerDomain domain,
                   MkMobilePointerIntent intent) override
    {
        EXPECT_EQ(domain, MkMobilePointerDomain::local);
        EXPECT_EQ(intent, MkMobilePointerIntent::selectionHandleDrag);
        calls << QStringLiteral("commit %1").arg(pointer);
        return grantCommits;
    }

    bool grantCommits = true;
    QStringList calls;
};

// The view's own caret rectangles, except that one block has none (it is not laid out).
class BlockHidingLayoutOracle final : public MkDocumentLayoutOracle
{
public:
    // Climbs from the position's node through its parents, so a position deep inside the hidden
    // block has no rectangle either. Blocks are matched by address.
    std::optional<QRectF> getCaretRect(const DocumentPosition &position) const override
    {
        for (const MkNode *node = position.node().get(); node; node = node->parent()) {
            if (node == hidden) {
                return std::nullopt;
            }
        }
        return root->getCaretRect(position);
    }
    // This query and the two below find nothing, so only caret rectangles work while this oracle
    // is installed.
    std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &,
                                                             QPointF) const override
    {
        return std::nullopt;
    }
    std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &,
                                                             QPointF) const override
    {
        return std::nullopt;
    }
    std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &,
                                                        CaretLineBoundary) const override
    {
        return std::nullopt;
    }

    // Null hides nothing, since the climb compares only nodes that exist.
    const MkNode *hidden = nullptr;
    // Must be set before the first query, which dereferences it.
    std::shared_ptr<MkDocumentRootNodeView> root;
};

QString handleNote()
{
    QString markdown;
    for (int index = 1; index <= 80; ++index) {
        markdown += QStringLiteral("Paragraph %1 with a few words in it.\n\n").arg(index);
    }
    return markdown;
}

// Takes a logical point, while the image is stored in device pixels: at a ratio of 2, the point
// (10, 4) reads pixel (20, 8).
QColor colorAt(const QImage &image, QPoint at)
{
    const qreal scale = image.devicePixelRatio();
    return QColor(image.pixel(int(at.x() * scale), int(at.y() * scale)));
}

// An editing widget whose handle slot holds an overlay of the test's, switched on and fed the
// view model's selection whenever the widget would rebuild its overlays.
class SelectionHandleOverlayTest : public MkEditorWindowFixture
{
protected:
    void SetUp() override
    {
        showInWindow(handleNote(), QSize(800, 600));
        context = MkViewContext::install(widget.get(), buildLightTheme(QLocale(QStringLiteral("en"))),
                                         false);
        // Without animations a jump takes effect at once, so tests can compare offsets right after
        // it.
        view().setAnimationsEnabled([] { return false; });
        overlay = new MkSelectionHandleOverlay(widget.get(), &timers);
        widget->setOverlay(MkDocumentOverlaySlot::selectionHandles, overlay);
        // The overlay is the context object of both connections, so they end with it and no lambda
        // runs for a destroyed overlay.
        QObject::connect(&view().interactionChanges(), &MkContentChangeNotifier::changed,
                         overlay, [this] { refresh(); });
        QObject::connect(&view(), &MkDocumentView::changed, overlay, [this] { refresh(); });
        settle();
        primary = QColor::fromRgba(MkViewContext::themeOf(widget.get()).colorScheme.primary);
    }

    void TearDown() override
    {
        // A test may have installed a claim scope that lives on its own stack and is gone by now.
        // Clearing the pointers first keeps the teardown of the widget from reaching it.
        context->setMobileTouchScopes(nullptr, nullptr);
        MkEditorWindowFixture::TearDown();
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    MkScrollPosition &position() const { return view().scrollController(); }
    QWidget *viewport() const { return widget->surface().viewport(); }
    MkNode::Ptr topBlock(int index) const { return mkTopBlock(*document, index); }
    // Gives null when the block has no view yet or its view is not a text view, so code that
    // searches for a block on the screen must test the result.
    std::shared_ptr<MkTextNodeView> textView(const MkNode &node) const
    {
        return std::dynamic_pointer_cast<MkTextNodeView>(
            view().rootNodeView()->maybeGetNodeView(node.id()));
    }
    // The block must be laid out. The extra pixel to the right keeps rounding from putting the
    // point on the character before the offset.
    QPoint pointAt(int block, qsizetype offset) const
    {
        const QRectF caret = *textView(*topBlock(block))->textLayout()->getCaretRect(offset);
        return caret.center().toPoint() + QPoint(1, 0);
    }
    std::optional<DocumentSelection> selection() const
    {
        return viewModel().rootNodeViewModel().selection();
    }
    // The top block that holds a position.
    QString blockOf(const DocumentPosition &position) const
    {
        // Runs until topBlock gives null past the last block; a position under no top block yields
        // an empty id.
        for (int index = 0; MkNode::Ptr block = topBlock(index); ++index) {
            for (const MkNode *node = position.node().get(); node; node = node->parent()) {
                if (node == block.get()) {
                    return block->id();
                }
            }
        }
        return QString();
    }

    // Builds the inputs afresh from the current state, so a test that changes the enabled flag
    // must call this for the overlay to notice.
    void refresh()
    {
        MkSelectionHandleOverlayInputs inputs;
        inputs.selection = selection();
        inputs.enabled = enabled;
        inputs.view = &view();
        inputs.scrollController = &position();
        overlay->setInputs(inputs);
    }
    // The base may lie after the extent; the order is passed on as given. Frames are pumped before
    // the refresh so that the overlay reads carets of the finished layout.
    void select(int baseBlock, qsizetype base, int extentBlock, qsizetype extent)
    {
        viewModel().moveSelectionToPosition(
            DocumentPosition::inlineMarkdown(topBlock(baseBlock), base),
            DocumentPosition::inlineMarkdown(topBlock(extentBlock), extent));
        pump(2);
        refresh();
    }
    // The bottom-left corner of the caret rectangle at an end: where its handle hangs.
    QPointF anchorOf(const DocumentPosition &end) const { return view().getCaretRect(end)->bottomLeft(); }
    QWidget *handleWidget(const char *name) const
    {
        return overlay->findChild<QWidget *>(QString::fromLatin1(name));
    }
    QWidget *endHandle() const { return handleWidget("selectionEndHandle"); }

    // Mouse events straight to a handle at points of the layer, as its grab would send them.
    void mouseOn(QWidget *handle, QEvent::Type type, QPointF layerPoint)
    {
        // The handle's position is read for each event, because a handle moves along with its end
        // during a drag and an older position would shift the point.
        const QPointF local = layerPoint - QPointF(handle->pos());
        // On a release the button that went up no longer counts as held, so the held set is empty
        // while the event still names the left button.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, handle->mapToGlobal(local), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    }
    // Grabs the end handle 10 px right of and 12 px below its anchor.
    QPointF grabEndHandle()
    {
        // Right only while the extent comes after the base, because the end handle sits at the
        // later of the two. With the box starting 20 px left of and 2 px above the anchor, the
        // press lands at (30, 14) inside the 40 px box.
        const QPointF at = anchorOf(selection()->extent()) + QPointF(10, 12);
        mouseOn(endHandle(), QEvent::MouseButtonPress, at);
        return at;
    }

    bool enabled = true;
    MkViewContext *context = nullptr;
    MkSelectionHandleOverlay *overlay = nullptr;
    QColor primary;
};

TEST_F(SelectionHandleOverlayTest, HandlesSitAtBothEndsInTheirBoxesAndPaintStemAndKnob)
{
    select(1, 4, 2, 9);
    const QPointF start = anchorOf(selection()->base());
    const QPointF end = anchorOf(selection()->extent());
    // The box is placed so that the anchor falls at (20, 2) inside it: a caret whose bottom-left
    // corner is (100, 50) gives a box at (80, 48).
    const QRect expectedStart(qRound(start.x() - 20), qRound(start.y() - 2), 40, 40);
    const QRect expectedEnd(qRound(end.x() - 20), qRound(end.y() - 2), 40, 40);
    EXPECT_EQ(overlay->startHandleGeometry(), expectedStart);
    EXPECT_EQ(overlay->endHandleGeometry(), expectedEnd);
    EXPECT_EQ(overlay->handleColor(), primary);

    const MkCapturedWidget captured(*widget, QStringLiteral("selection_handles.png"));
    // Handle boxes are in the overlay's coordinates and the capture is in the widget's, so this
    // offset is added to every probe.
    const QPoint origin = overlay->pos();
    struct Probe
    {
        QPoint inBox;
        bool painted;
        const char *what;
    };
    // The points bracket both shapes. The stem covers x 20 but neither 16 nor 24. The knob,
    // centred near (20, 17), reaches 5 px to the right and below but not 9 px, so its radius lies
    // between those.
    const QList<Probe> probes = {
        {{20, 1}, true, "stem top"},       {{20, 8}, true, "stem bottom"},
        {{16, 4}, false, "left of stem"},  {{24, 4}, false, "right of stem"},
        {{20, 17}, true, "knob centre"},   {{25, 17}, true, "inside the knob"},
        {{20, 22}, true, "knob bottom"},   {{29, 17}, false, "right of the knob"},
        {{20, 26}, false, "below the knob"}, {{11, 17}, false, "left of the knob"},
    };
    for (const QRect &box : {expectedStart, expectedEnd}) {
        for (const Probe &probe : probes) {
            SCOPED_TRACE(probe.what);
            const QColor color = captured.pixel(origin.x() + box.x() + probe.inBox.x(),
                                                origin.y() + box.y() + probe.inBox.y());
            // One comparison serves both kinds of probe: an unpainted one passes with any colour
            // other than the handle's.
            EXPECT_EQ(color == primary, probe.painted) << color.name().toStdString();
        }
    }
}

TEST_F(SelectionHandleOverlayTest, WithTheBaseAfterTheExtentTheStartHandleSitsAtTheExtent)
{
    select(2, 9, 1, 4);
    const QPointF extent = anchorOf(selection()->extent());
    const QPointF base = anchorOf(selection()->base());
    // Handles go by document order and not by the roles of the ends: the extent in block 1 gets
    // the start handle, the base in block 2 the end handle.
    EXPECT_EQ(overlay->startHandleGeometry().topLeft(),
              QPoint(qRound(extent.x() - 20), qRound(extent.y() - 2)));
    EXPECT_EQ(overlay->endHandleGeometry().topLeft(),
              QPoint(qRound(base.x() - 20), qRound(base.y() - 2)));
}

TEST_F(SelectionHandleOverlayTest, NothingIsDrawnWhenOffCollapsedOrWithoutSelectionAndADragEnds)
{
    struct Case
    {
        const char *name;
        std::function<void()> run;
    };
    const QList<Case> cases = {
        {"disabled",
         [this] {
             enabled = false;
             refresh();
         }},
        {"collapsed", [this] { select(1, 4, 1, 4); }},
        {"no selection",
         [this] {
             // The selection is cleared directly on the root view model, so the listeners are told
             // by hand before the overlay gets the empty selection.
             viewModel().rootNodeViewModel().setSelection(std::nullopt);
             viewModel().notifyListeners();
             refresh();
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case leaves the overlay blank, so the next one starts again from an enabled
        // overlay, a fresh selection and a running drag.
        enabled = true;
        select(1, 4, 2, 9);
        // Kept from before the change, since the overlay reports an empty box afterwards and the
        // pixel check below still needs the old place of the knob, at (20, 17) in the box.
        const QRect end = overlay->endHandleGeometry();
        ASSERT_FALSE(end.isEmpty());
        grabEndHandle();
        ASSERT_EQ(overlay->dragPointer(), MkSelectionHandleOverlay::kMousePointerId);
        test.run();
        EXPECT_TRUE(overlay->startHandleGeometry().isEmpty());
        EXPECT_TRUE(overlay->endHandleGeometry().isEmpty());
        EXPECT_FALSE(overlay->dragPointer()) << "the drag ended";
        // With no handle to grab, the layer has to let the mouse through to the text under it.
        EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        const MkCapturedWidget captured(*widget, QStringLiteral("selection_handles_off.png"));
        EXPECT_NE(captured.pixel(overlay->x() + end.x() + 20, overlay->y() + end.y() + 17), primary);
        EXPECT_FALSE(view().pointerHandler()->isPointerConsumed(MkSelectionHandleOverlay::kMousePointerId))
            << "the document takes the mouse again";
    }
}

TEST_F(SelectionHandleOverlayTest, AGrabbedHandleMovesItsEndToThePointAtTheGrabOffset)
{
    select(1, 4, 2, 9);
    const QPointF grabbed = grabEndHandle();
    ASSERT_EQ(overlay->dragPointer(), MkSelectionHandleOverlay::kMousePointerId);
    // While the drag runs the pointer is marked as consumed, so the document does not also treat
    // the same movement as its own gesture.
    EXPECT_TRUE(view().pointerHandler()->isPointerConsumed(MkSelectionHandleOverlay::kMousePointerId));
    EXPECT_EQ(selection()->extent().offset(), 9) << "a press alone moves nothing";
    // The finger 10 px right of and 12 px below the point whose text the end should reach.
    const QPointF target = QPointF(pointAt(4, 6)) + (grabbed - anchorOf(selection()->extent()));
    // The overlay takes the grab offset of (10, 12) off again, so the end goes to the text at the
    // target and not to the text under the finger.
    mouseOn(endHandle(), QEvent::MouseMove, target);
    ASSERT_TRUE(selection());
    EXPECT_EQ(blockOf(selection()->base()), topBlock(1)->id());
    EXPECT_EQ(selection()->base().offset(), 4);
    // The view is asked which position lies nearest to the same point, instead of assuming offset
    // 6, because the point is a pixel off the caret.
    const std::optional<DocumentPosition> expected =
        view().getSelectionTextLayoutPositionNearestToGlobalOffset(QPointF(pointAt(4, 6)));
    ASSERT_TRUE(expected);
    EXPECT_EQ(selection()->extent().node()->id(), expected->node()->id());
    EXPECT_EQ(selection()->extent().offset(), expected->offset());
    // Dragging the start handle moves the base and keeps the end.
    mouseOn(endHandle(), QEvent::MouseButtonRelease, target);
    EXPECT_FALSE(overlay->dragPointer());
    QWidget *startHandle = handleWidget("selectionStartHandle");
    const QPointF startGrab = anchorOf(selection()->base()) + QPointF(-5, 10);
    mouseOn(startHandle, QEvent::MouseButtonPress, startGrab);
    mouseOn(startHandle, QEvent::MouseMove, QPointF(pointAt(0, 3)) + QPointF(-5, 10));
    EXPECT_EQ(blockOf(selection()->base()), topBlock(0)->id());
    // The end must stay exactly where the first drag left it, in node and offset, while the base
    // moves to block 0.
    EXPECT_EQ(selection()->extent().node()->id(), expected->node()->id());
    EXPECT_EQ(selection()->extent().offset(), expected->offset());
    mouseOn(startHandle, QEvent::MouseButtonRelease, QPointF(pointAt(0, 3)));
}

TEST_F(SelectionHandleOverlayTest, AnEndDraggedPastTheStartKeepsTheStartAsItsAnchor)
{
    select(2, 4, 3, 9);
    const QPointF grabbed = grabEndHandle();
    const QPointF grabOffset = grabbed - anchorOf(selection()->extent());
    // Above the start, then a little farther, then resting there.
    for (const QPoint &at : {pointAt(1, 10), pointAt(0, 8), pointAt(0, 6), pointAt(0, 6)}) {
        mouseOn(endHandle(), QEvent::MouseMove, QPointF(at) + grabOffset);
        ASSERT_TRUE(selection());
        // Crossing the start must not collapse the selection at any step, and a repeated point
        // must leave it as it is.
        EXPECT_FALSE(selection()->isCollapsed());
        // The base keeps its node and offset although the extent is now in front of it. The roles
        // do not swap when the ends cross; only the places of the two handles do.
        EXPECT_EQ(blockOf(selection()->base()), topBlock(2)->id());
        EXPECT_EQ(selection()->base().offset(), 4) << "the start stays where it was";
    }
    EXPECT_EQ(blockOf(selection()->extent()), topBlock(0)->id());
    EXPECT_EQ(overlay->dragPointer(), MkSelectionHandleOverlay::kMousePointerId);
    // Now ordered the other way: the start handle at the finger, the end one at the anchor.
    pump(2);
    const QPointF base = anchorOf(selection()->base());
    // The base in block 2 is now the later end, so the end handle's box is found there.
    EXPECT_EQ(overlay->endHandleGeometry().topLeft(),
              QPoint(qRound(base.x() - 20), qRound(base.y() - 2)));
    mouseOn(endHandle(), QEvent::MouseButtonRelease, QPointF(pointAt(0, 6)));
}

TEST_F(SelectionHandleOverlayTest, AnEndScrolledOutOfTheTextHidesTheHandlesButKeepsTheDrag)
{
    select(1, 4, 2, 9);
    grabEndHandle();
    // Lives on the test's stack while the view holds its address, so it is taken out again on the
    // last line of the test, before it is destroyed.
    BlockHidingLayoutOracle oracle;
    oracle.root = view().rootNodeView();
    oracle.hidden = topBlock(1).get();
    view().setLayoutOracle(&oracle);
    // Makes the overlay ask for both carets again, now through the oracle. One missing rectangle
    // is enough to blank both handles, even though the extent in block 2 still has one.
    refresh();
    ASSERT_FALSE(view().getCaretRect(selection()->base())) << "the start has no rectangle";
    EXPECT_TRUE(overlay->startHandleGeometry().isEmpty());
    EXPECT_TRUE(overlay->endHandleGeometry().isEmpty());
    const MkCapturedWidget captured(*widget, QStringLiteral("selection_handles_blank.png"));
    // This is the geometry of the handle widget, which stays in place for the drag; the overlay's
    // own endHandleGeometry is already empty.
    const QRect box = endHandle()->geometry().translated(overlay->pos());
    EXPECT_NE(captured.pixel(box.x() + 20, box.y() + 17), primary) << "nothing drawn";
    ASSERT_EQ(overlay->dragPointer(), MkSelectionHandleOverlay::kMousePointerId);
    EXPECT_TRUE(endHandle()->isVisible()) << "a hidden handle would lose the drag's pointer";
    // The finger still carries the end, now into the text on the screen.
    int block = 0;
    // Finds the first block with a view, a layout and bounds whose top is at 300 or lower, which
    // lies well away from the hidden block. Each test guards the dereference in the next, so their
    // order matters.
    while (!textView(*topBlock(block)) || !textView(*topBlock(block))->textLayout()
           || !textView(*topBlock(block))->textLayout()->globalBounds()
           || textView(*topBlock(block))->textLayout()->globalBounds()->top() < 300) {
        ++block;
    }
    mouseOn(endHandle(), QEvent::MouseMove, QPointF(pointAt(block, 5)) + QPointF(10, 12));
    // The drag works without a drawn handle: the extent follows the finger and the base stays in
    // the block that has no rectangle.
    EXPECT_EQ(blockOf(selection()->extent()), topBlock(block)->id());
    EXPECT_EQ(blockOf(selection()->base()), topBlock(1)->id());
    mouseOn(endHandle(), QEvent::MouseButtonRelease, QPointF(pointAt(block, 5)));
    EXPECT_FALSE(overlay->dragPointer());
    EXPECT_TRUE(endHandle()->isHidden()) << "without the drag the blank handles go";
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    view().setLayoutOracle(nullptr);
}

TEST_F(SelectionHandleOverlayTest, TheHandlesFollowTheTextWhenTheDocumentScrolls)
{
    select(3, 4, 4, 9);
    const QRect before = overlay->endHandleGeometry();
    position().jumpTo(position().pixels() + 30);
    pump(3);
    // Scrolling down by 30 lifts the box by 30 and leaves its size alone: a top of 200 becomes
    // 170.
    EXPECT_EQ(overlay->endHandleGeometry(), before.translated(0, -30));
    // The anchor is read again after the scroll, so this also catches a box that moved by the
    // right amount but no longer fits the caret.
    const QPointF end = anchorOf(selection()->extent());
    EXPECT_EQ(overlay->endHandleGeometry().topLeft(),
              QPoint(qRound(end.x() - 20), qRound(end.y() - 2)));
}

TEST_F(SelectionHandleOverlayTest, NearTheViewportEdgesTheDocumentScrollsFasterTheDeeperTheFinger)
{
    // Leaves room to scroll up. The four upward cases together move by about 53 px, so none of
    // them is cut short at the top of the note.
    view().jumpUserViewportTo(600);
    pump(4);
    // A selection on the screen at that offset.
    int block = 0;
    // A top of at least 120 keeps the selection below the upper 56 px band, so the grab itself
    // starts no scrolling.
    while (!textView(*topBlock(block)) || !textView(*topBlock(block))->textLayout()
           || textView(*topBlock(block))->textLayout()->globalBounds()->top() < 120) {
        ++block;
    }
    select(block, 2, block + 1, 6);
    grabEndHandle();
    const double height = viewport()->height();
    // The height of the finger in the viewport, and the signed distance per tick, negative towards
    // the top of the note.
    struct Case
    {
        double y;
        double speed;
    };
    // 2 + depth / 56 x 16 px per 16 ms tick, depth measured into the 56-px band.
    const QList<Case> cases = {{10, -(2 + 46.0 / 56 * 16)}, {-30, -18}, {0, -18}, {55.5, -(2 + 0.5 / 56 * 16)},
                               {height - 10, 2 + 46.0 / 56 * 16}, {height + 40, 18}};
    // At y 10 the finger is 56 - 10 = 46 px deep, so the speed is 2 + 46 / 56 x 16, about 15.1 px
    // upwards. At 0 and at -30 the depth is held at 56, which gives 18 for both. At 55.5 only half
    // a pixel counts, about 2.1 px. The lower band mirrors this, measured from the viewport's
    // height.
    for (const Case &test : cases) {
        SCOPED_TRACE(test.y);
        mouseOn(endHandle(), QEvent::MouseMove, QPointF(300, test.y));
        const std::optional<double> delta = overlay->autoScrollDelta();
        ASSERT_TRUE(delta);
        EXPECT_NEAR(*delta, test.speed, 1e-9);
        EXPECT_TRUE(overlay->isAutoScrolling());
        // Read anew for each case, as the ticks before it have already moved the document.
        const double before = position().pixels();
        timers.advance(16ms);
        EXPECT_NEAR(position().pixels(), before + test.speed, 1e-6) << "one tick";
        // Lets the view settle at the new offset before the finger moves to the next height.
        pump(2);
    }
    // Leaving the band stops the scrolling with the move itself; no further tick has to pass.
    mouseOn(endHandle(), QEvent::MouseMove, QPointF(300, height / 2));
    EXPECT_FALSE(overlay->autoScrollDelta()) << "outside both bands";
    EXPECT_FALSE(overlay->isAutoScrolling());
    mouseOn(endHandle(), QEvent::MouseButtonRelease, QPointF(300, height / 2));
    EXPECT_FALSE(overlay->isAutoScrolling());
}

TEST_F(SelectionHandleOverlayTest, AtTheTopOfTheNoteTheTickMakesNoJump)
{
    ASSERT_EQ(position().pixels(), 0);
    select(1, 4, 2, 9);
    grabEndHandle();
    mouseOn(endHandle(), QEvent::MouseMove, QPointF(300, 5));
    // Shows that the ticks really run: at y 5 they ask for about 16.6 px upwards each. Without
    // this check the test could pass with no scrolling active at all.
    ASSERT_TRUE(overlay->isAutoScrolling());
    // Watches from after the move onwards, so it counts only changes that the ticks cause.
    QSignalSpy moved(&position(), &MkScrollPosition::changed);
    // Time for three ticks of 16 ms, each asking for an offset below zero.
    timers.advance(48ms);
    EXPECT_EQ(position().pixels(), 0);
    EXPECT_EQ(moved.count(), 0) << "no jump";
    mouseOn(endHandle(), QEvent::MouseButtonRelease, QPointF(300, 5));
}

TEST_F(SelectionHandleOverlayTest, AnotherFingersEventsAreIgnoredByTheDraggingHandle)
{
    QPointingDevice *device = QTest::createTouchDevice();
    select(1, 4, 2, 9);
    QWidget *handle = endHandle();
    // Touch points are given relative to the handle. 15 px below the anchor is (20, 17) in the
    // box, the centre of the knob.
    const QPoint grab = (anchorOf(selection()->extent()) + QPointF(0, 15)).toPoint() - handle->pos();
    // The sequence is a temporary that sends its points when it is destroyed at the end of the
    // statement, so each line here is one touch event.
    QTest::touchEvent(handle, device).press(5, grab, handle);
    ASSERT_EQ(overlay->dragPointer(), 5);
    // Node and offset joined in one string, so a single comparison shows whether the extent moved
    // at all.
    const QString extentBefore = QStringLiteral("%1@%2")
                                     .arg(selection()->extent().node()->id())
                                     .arg(selection()->extent().offset());
    // A second finger lands on the same handle, moves far and lifts: none of it counts.
    QTest::touchEvent(handle, device).stationary(5).press(6, grab + QPoint(4, 0), handle);
    // The resting first finger is listed too, so the event carries both points and the handle must
    // pick its own by id.
    QTest::touchEvent(handle, device).stationary(5).move(6, grab + QPoint(-200, 120), handle);
    EXPECT_EQ(QStringLiteral("%1@%2").arg(selection()->extent().node()->id()).arg(selection()->extent().offset()),
              extentBefore);
    QTest::touchEvent(handle, device).stationary(5).release(6, grab + QPoint(-200, 120), handle);
    EXPECT_EQ(overlay->dragPointer(), 5) << "still the first finger's drag";
    // The first finger does move the end, and its lifting ends the drag.
    const QPointF target = QPointF(pointAt(4, 6)) + QPointF(0, 15);
    // The target includes the same 15 px offset as the grab and is converted with the handle's
    // present position, so the extent should reach the text in block 4.
    QTest::touchEvent(handle, device).move(5, (target - QPointF(handle->pos())).toPoint(), handle);
    EXPECT_EQ(blockOf(selection()->extent()), topBlock(4)->id());
    // The release is far from the target on purpose of no check: what counts here is that the
    // dragging finger's id goes up.
    QTest::touchEvent(endHandle(), device).release(5, QPoint(5, 5), endHandle());
    EXPECT_FALSE(overlay->dragPointer());
}

TEST_F(SelectionHandleOverlayTest, ARefusedCommitStartsNoDragAndReleasesTheClaim)
{
    FakeHandleClaimScope claims;
    context->setMobileTouchScopes(&claims, nullptr);
    select(1, 4, 2, 9);
    claims.grantCommits = false;
    const QPointF grabbed = grabEndHandle();
    EXPECT_FALSE(overlay->dragPointer());
    // The claim comes before the commit, and a refusal gives the claim back at once, without
    // waiting for the mouse to be released. The mouse appears as pointer 0.
    EXPECT_EQ(claims.calls, QStringList({"claim 0", "commit 0", "release 0"}));
    mouseOn(endHandle(), QEvent::MouseMove, QPointF(pointAt(4, 6)));
    EXPECT_EQ(selection()->extent().offset(), 9) << "the handle does not react";
    mouseOn(endHandle(), QEvent::MouseButtonRelease, grabbed);
    // The refused press must not leave the mouse marked as consumed, or the document would go on
    // ignoring it.
    EXPECT_FALSE(view().pointerHandler()->isPointerConsumed(0));
    // Granted, the drag runs and its end releases the claim.
    claims.calls.clear();
    claims.grantCommits = true;
    grabEndHandle();
    EXPECT_EQ(overlay->dragPointer(), 0);
    mouseOn(endHandle(), QEvent::MouseButtonRelease, grabbed);
    // The list equals that of the refused press, but here the release comes from the end of the
    // drag. The check on the drag pointer just above tells the two apart.
    EXPECT_EQ(claims.calls, QStringList({"claim 0", "commit 0", "release 0"}));
}

// The editing widget's own handles, as it builds them.
class EditorSelectionHandlesTest : public MkEditorWindowFixture
{
protected:
    void SetUp() override
    {
        showInWindow(handleNote(), QSize(800, 600));
        settle();
    }
};

TEST_F(EditorSelectionHandlesTest, ASelectionInTheEditorNeverShowsHandles)
{
    MkDocumentView &view = editor->documentView();
    editor->documentViewModel().moveSelectionToPosition(
        DocumentPosition::inlineMarkdown(mkTopBlock(*document, 1), 4),
        DocumentPosition::inlineMarkdown(mkTopBlock(*document, 2), 9));
    pump(4);
    // This is the overlay the widget made itself; nothing has been put in its slot here.
    MkSelectionHandleOverlay *handles = widget->selectionHandleOverlay();
    ASSERT_TRUE(handles);
    // The overlay is kept blank by this flag and not by a missing selection, as the next two
    // checks confirm.
    EXPECT_FALSE(handles->inputs().enabled);
    ASSERT_TRUE(handles->inputs().selection);
    EXPECT_FALSE(handles->inputs().selection->isCollapsed()) << "it does know the selection";
    const std::optional<DocumentSelection> selection =
        editor->documentViewModel().rootNodeViewModel().selection();
    const QColor primary = QColor::fromRgba(MkViewContext::themeOf(widget.get()).colorScheme.primary);
    const QPoint origin = handles->pos();
    // Where a knob and a stem would be drawn at each end.
    QList<QPoint> probes;
    for (const DocumentPosition &end : {selection->base(), selection->extent()}) {
        const QPoint anchor = view.getCaretRect(end)->bottomLeft().toPoint() + origin;
        // In box coordinates these are (20, 17), the centre of the knob, and (20, 6), on the stem.
        // Two ends give four probes.
        probes << anchor + QPoint(0, 15) << anchor + QPoint(0, 4);
    }
    const auto countPrimary = [&](const QImage &image) {
        int painted = 0;
        for (const QPoint &probe : std::as_const(probes)) {
            painted += colorAt(image, probe) == primary ? 1 : 0;
        }
        return painted;
    };
    const QImage shown = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(countPrimary(shown), 0);
    EXPECT_TRUE(handles->startHandleGeometry().isEmpty());
    EXPECT_TRUE(handles->endHandleGeometry().isEmpty());
    // The same probes find the handles once the layer is switched on by hand.
    MkSelectionHandleOverlayInputs on = handles->inputs();
    on.enabled = true;
    handles->setInputs(on);
    const QImage forced = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // All four probes must hit. This proves that they point at the right places and that the count
    // of zero above was not a matter of looking elsewhere.
    EXPECT_EQ(countPrimary(forced), probes.size());
}

} // namespace
