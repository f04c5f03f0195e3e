/*
 * Exercises the left and right mouse buttons on a shown editing surface: selecting by dragging,
 * moving text, auto-scrolling, clicks in view mode and the caret position behind a context menu.
 * Tests compute viewport points from the current text layout and send press, move and release
 * separately, so they can look at the state in the middle of a drag. Time stands still until a
 * test advances it, which makes scroll distances exact and decides whether two clicks count as a
 * double click.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/layout/mk_drop_caret_painter.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "editor/mk_editor/view/node_view/text_node/mk_recording_view_host.h"
#include "mk_widget_test_host.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace std::chrono_literals;

// The tests address blocks by index, so the order matters: 0 to 2 are plain paragraphs, 3 holds
// the link and the fillers start at 4. The sixty fillers make the note taller than the surface,
// which gives the auto-scroll tests room.
QString pointerNote()
{
    QString markdown = QStringLiteral(
        "First paragraph with words.\n\nMiddle paragraph in between.\n\n"
        "Third paragraph here.\n\nA [link](https://example.com) in text.\n\n");
    for (int index = 1; index <= 60; ++index) {
        markdown += QStringLiteral("Filler paragraph %1 so that the note scrolls.\n\n").arg(index);
    }
    return markdown;
}

// One editor over a note of short paragraphs, shown in a focused 800 x 600 editing surface;
// frames, timers and the stopwatch run on one manual clock.
class DocumentWidgetPointerTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    void SetUp() override
    {
        document = MkDocument::fromMarkdown(pointerNote(), std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView());
        // Set before the widget is shown, so that its timers and click timing run on the manual
        // clock from the start.
        widget->setTimeSources(timers, clock);
        view().setAnimationsEnabled([] { return false; });
        widget->resize(800, 600);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        pump(6);
        mkActivateAndFocus(*widget);
        settle();
    }

    // The widget goes first because it shows the editor's view. The editor needs no null check:
    // SetUp creates it before its only assertion, and gtest runs TearDown after a failed SetUp as
    // well.
    void TearDown() override
    {
        widget.reset();
        editor->dispose();
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    MkScrollPosition &position() const { return view().scrollController(); }
    QWidget *viewport() const { return widget->surface().viewport(); }

    MkNode::Ptr topBlock(int index) const
    {
        return mkTopBlock(*document, index);
    }
    // Gives null for a node without a text view; callers dereference the result directly.
    std::shared_ptr<MkTextNodeView> textView(const MkNode &node) const
    {
        return std::dynamic_pointer_cast<MkTextNodeView>(
            view().rootNodeView()->maybeGetNodeView(node.id()));
    }
    // The viewport point over a layout offset of a block's text (the middle of its line).
    QPoint pointAt(int block, qsizetype offset) const
    {
        const MkTextNodeLayout &layout = *textView(*topBlock(block))->textLayout();
        // The caret rectangle lies on the boundary before the character at the offset. One pixel
        // to the right puts the point just inside that character, so a hit there resolves to the
        // same offset: pointAt(2, 5) ends a selection at offset 5.
        const QRectF caret = *layout.getCaretRect(offset);
        return caret.center().toPoint() + QPoint(1, 0);
    }
    std::optional<DocumentSelection> selection() const
    {
        return viewModel().rootNodeViewModel().selection();
    }
    // Needs a caret, as the optional is dereferenced unchecked.
    DocumentPosition caret() const { return *viewModel().rootNodeViewModel().caretPosition(); }
    QString blockText(int block) const
    {
        return static_cast<const MkTextNode &>(*topBlock(block)).text();
    }

    void press(QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, point);
    }
    // Reports the left button as held, which makes the move part of a drag. The changed button is
    // NoButton, because a move neither presses nor releases one.
    void moveTo(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }
    void release(QPoint point)
    {
        QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    MkEditorServices services;
    // Declared before the editor that refers to it, so it is destroyed after the editor.
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(DocumentWidgetPointerTest, ADragFromTheFirstParagraphIntoTheThirdSelectsAcrossTheMiddle)
{
    press(pointAt(0, 6));
    // A short move within the paragraph comes first, so the drag is under way before the pointer
    // jumps to another block.
    moveTo(pointAt(0, 9));
    moveTo(pointAt(2, 5));
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->base().node()->id(), topBlock(0)->id());
    EXPECT_EQ(selection()->extent().node()->id(), topBlock(2)->id());
    EXPECT_EQ(selection()->extent().offset(), 5);
    // This flag holds while the drag lasts and is gone after the release and a pump.
    EXPECT_TRUE(viewModel().rootNodeViewModel().transientRenderActiveSelection());
    release(pointAt(2, 5));
    pump(2);
    EXPECT_FALSE(viewModel().rootNodeViewModel().transientRenderActiveSelection());
    // The middle paragraph paints its whole text selected.
    const QList<QRectF> middle = textView(*topBlock(1))->selectionRectsForLayout();
    ASSERT_FALSE(middle.isEmpty());
    // Only the first line is measured, so the middle paragraph has to fit on one line of the 800
    // pixel surface. The widths are summed, since the selection may be painted as several
    // rectangles.
    const double width = textView(*topBlock(1))->textLayout()->textPainter().lineMetrics().first().width;
    double covered = 0;
    for (const QRectF &rect : middle) {
        covered += rect.width();
    }
    EXPECT_NEAR(covered, width, 1.0);
}

TEST_F(DocumentWidgetPointerTest, APressInsideTheSelectionDraggedElsewhereMovesTheTextInOneStep)
{
    const MkNode::Ptr first = topBlock(0);
    const QString before = blockText(0);
    // Selects "First ", six characters including the space.
    viewModel().moveSelectionToPosition(DocumentPosition::inlineMarkdown(first, 0),
                                        DocumentPosition::inlineMarkdown(first, 6));
    pump(2);
    // The press lands at offset 2, inside the selection. It must not move the caret yet, because
    // the selected text may be about to be dragged.
    press(pointAt(0, 2));
    EXPECT_EQ(selection()->extent().offset(), 6) << "the caret stays while a drag may follow";
    moveTo(pointAt(0, 12));
    moveTo(pointAt(0, 16));
    EXPECT_EQ(view().pointerHandler()->dragMode(), PointerDragMode::movingText);
    // The drop caret is looked up after one frame has run.
    pump(1);
    const std::optional<QRectF> dropCaret = textView(*first)->decorations().dropCaretRect;
    ASSERT_TRUE(dropCaret);
    EXPECT_DOUBLE_EQ(dropCaret->width(), MkDropCaretPainter::kStrokeWidth);
    EXPECT_EQ(MkDropCaretPainter::kColor, 0xFF2196F3u);
    release(pointAt(0, 16));
    pump(2);
    // Offset 16 is the place before "with". Taking out the six dragged characters makes it 10,
    // right behind "paragraph ", and "First " goes in there.
    EXPECT_EQ(blockText(0), QStringLiteral("paragraph First with words."));
    editor->undo();
    EXPECT_EQ(blockText(0), before) << "one undo step";
}

TEST_F(DocumentWidgetPointerTest, ADropIntoAnotherBlockMovesNothing)
{
    const MkNode::Ptr first = topBlock(0);
    viewModel().moveSelectionToPosition(DocumentPosition::inlineMarkdown(first, 0),
                                        DocumentPosition::inlineMarkdown(first, 6));
    pump(2);
    press(pointAt(0, 2));
    // The drag starts in the selection's own block as in a valid move, so only the place of the
    // release makes the difference.
    moveTo(pointAt(0, 10));
    moveTo(pointAt(2, 4));
    release(pointAt(2, 4));
    pump(2);
    EXPECT_EQ(blockText(0), QStringLiteral("First paragraph with words."));
    // Both ends are checked: text neither leaves the first paragraph nor arrives in the third.
    EXPECT_EQ(blockText(2), QStringLiteral("Third paragraph here."));
}

TEST_F(DocumentWidgetPointerTest, AClickInsideTheSelectionCollapsesTheCaretThereOnRelease)
{
    const MkNode::Ptr first = topBlock(0);
    viewModel().moveSelectionToPosition(DocumentPosition::inlineMarkdown(first, 0),
                                        DocumentPosition::inlineMarkdown(first, 10));
    pump(2);
    press(pointAt(0, 4));
    // Until the release it is open whether this becomes a drag, so the selection of ten characters
    // has to survive the press.
    EXPECT_FALSE(selection()->isCollapsed());
    // A release at the same point with no move between makes it a plain click, and the selection
    // collapses.
    release(pointAt(0, 4));
    ASSERT_TRUE(selection());
    EXPECT_TRUE(selection()->isCollapsed());
}

TEST_F(DocumentWidgetPointerTest, ShiftClickExtendsTheSelectionFromTheCaret)
{
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(0, 3));
    // A second on the manual clock keeps the next click from counting as the second half of a
    // double click.
    clock.advanceMilliseconds(1000);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, pointAt(2, 5));
    ASSERT_TRUE(selection());
    EXPECT_FALSE(selection()->isCollapsed());
    EXPECT_EQ(selection()->extent().node()->id(), topBlock(2)->id());
}

TEST_F(DocumentWidgetPointerTest, ADragHeldBelowTheViewportScrollsAtFourHundredEightyPixelsASecond)
{
    press(pointAt(0, 2));
    moveTo(pointAt(0, 8));
    // Measured before the pointer leaves the viewport, so the distance covers the auto-scroll
    // alone.
    const double start = position().pixels();
    moveTo(QPoint(200, viewport()->height() + 40));
    ASSERT_TRUE(widget->isAutoScrolling());
    // At 480 pixels a second a tick of 16 ms scrolls 7.68 pixels, so ten ticks give 76.8.
    for (int tick = 0; tick < 10; ++tick) {
        timers.advance(16ms);
    }
    EXPECT_NEAR(position().pixels() - start, 76.8, 0.01);
    // A late tick catches up.
    clock.advanceMilliseconds(32);
    timers.advance(0ms);
    EXPECT_NEAR(position().pixels() - start, 76.8 + 2 * 7.68, 0.01);
    // Frames have to run before the selection is read, since the text has scrolled under a pointer
    // that did not move.
    pump(2);
    ASSERT_TRUE(selection());
    EXPECT_NE(selection()->extent().node()->id(), topBlock(0)->id())
        << "the selection keeps extending under the pointer";
    release(QPoint(200, viewport()->height() + 40));
    EXPECT_FALSE(widget->isAutoScrolling());
}

TEST_F(DocumentWidgetPointerTest, TheAutoScrollStopsAtTheEndOfTheNote)
{
    press(pointAt(0, 2));
    moveTo(pointAt(0, 8));
    moveTo(QPoint(200, viewport()->height() + 40));
    // The cap keeps a scroll that does not stop from hanging the test. At 7.68 pixels a tick, 2000
    // ticks leave room for 15,360 pixels.
    for (int tick = 0; tick < 2000 && widget->isAutoScrolling(); ++tick) {
        timers.advance(16ms);
        pump(1);
    }
    EXPECT_FALSE(widget->isAutoScrolling());
    EXPECT_NEAR(position().pixels(), position().maxScrollExtent(), 0.5);
    release(QPoint(200, viewport()->height() + 40));
}

TEST_F(DocumentWidgetPointerTest, APressInTheScrollBarGutterMovesNothing)
{
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, pointAt(0, 3));
    const DocumentPosition before = caret();
    // Ten pixels from the widget's right edge, converted to viewport coordinates because the click
    // is sent to the viewport.
    const QPoint gutter = viewport()->mapFrom(widget.get(), QPoint(widget->width() - 10, 40));
    // Without this pause the click could count as a double click, and an unchanged caret would say
    // less about the gutter.
    clock.advanceMilliseconds(1000);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, gutter);
    EXPECT_EQ(caret().node()->id(), before.node()->id());
    EXPECT_EQ(caret().offset(), before.offset());
}

TEST_F(DocumentWidgetPointerTest, InViewModeAMarginClickCollapsesAndADoubleClickAsksForEditMode)
{
    int editModeRequests = 0;
    view().setEditModeRequestHandler([&] { ++editModeRequests; });
    const MkNode::Ptr first = topBlock(0);
    viewModel().moveSelectionToPosition(DocumentPosition::inlineMarkdown(first, 0),
                                        DocumentPosition::inlineMarkdown(first, 6));
    editor->setEditable(false);
    pump(2);
    // In the gap below the first paragraph's text.
    const QRectF firstText = *textView(*topBlock(0))->textLayout()->globalBounds();
    // Rounding the lower edge up and adding one pixel puts the point outside the text by the
    // smallest whole step. The check after the first click confirms that it is outside.
    const QPoint margin(int(firstText.left()) + 20, int(std::ceil(firstText.bottom())) + 1);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, margin);
    ASSERT_FALSE(view().isInsideTextNodeBounds(margin));
    // Either outcome is accepted, no selection or a collapsed one; the six selected characters
    // just must not stay selected.
    EXPECT_TRUE(!selection() || selection()->isCollapsed());
    // The clock has not moved since the first click, so this one completes a double click.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, margin);
    EXPECT_EQ(editModeRequests, 1);
}

TEST_F(DocumentWidgetPointerTest, InViewModeATapPastTheLineEndMayActivateEditModeAndOnTheTextNot)
{
    int editModeRequests = 0;
    view().setEditModeRequestHandler([&] { ++editModeRequests; });
    editor->setEditable(false);
    pump(2);
    const MkTextNodeLayout &layout = *textView(*topBlock(0))->textLayout();
    const MkLineMetrics line = layout.textPainter().lineMetrics().first();
    // These points are in the layout's own coordinates. With the line's end at x, x - 4 is on the
    // text, x + 2 is still within the slack and x + 3 is past the end.
    const QPointF onText(line.left + line.width - 4, line.baseline - 2);
    const QPointF pastEnd(line.left + line.width + 3, line.baseline - 2);
    EXPECT_FALSE(MkTextNodeView::isAfterVisibleLineEnd(layout, onText));
    EXPECT_TRUE(MkTextNodeView::isAfterVisibleLineEnd(layout, pastEnd));
    EXPECT_FALSE(MkTextNodeView::isAfterVisibleLineEnd(
        layout, QPointF(line.left + line.width + 2, line.baseline - 2)))
        << "two pixels of slack";
    // Two taps past the end: a double tap allowed to activate edit mode.
    const QPoint viewportPastEnd = layout.getCaretRect(0)->topLeft().toPoint()
        + QPoint(int(line.width) + 6, 4);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, viewportPastEnd);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, viewportPastEnd);
    EXPECT_EQ(editModeRequests, 1);
}

TEST_F(DocumentWidgetPointerTest, DraggingAcrossALinkPinsItUntilTheRowChangesOrTheDragEnds)
{
    const int linkBlock = 3;
    const MkNode::Ptr block = topBlock(linkBlock);
    // The link is the block's second child; the text "A " before it is the first.
    const QString link = block->children().at(1)->id();
    press(pointAt(linkBlock, 0));
    // The shown text is "A link in text.", so offset 3 lies inside the link's label and the drag
    // now touches the link.
    moveTo(pointAt(linkBlock, 3));
    pump(2);
    EXPECT_TRUE(viewModel().rootNodeViewModel().dragRenderActivePinnedNodeIds().contains(link));
    EXPECT_TRUE(textView(*block)->textLayout()->text().contains(QStringLiteral("](https")))
        << "the link shows its Markdown";
    // The next block is a filler without a link. Moving onto its row drops the pin while the
    // button is still held.
    moveTo(pointAt(linkBlock + 1, 3));
    pump(2);
    EXPECT_TRUE(viewModel().rootNodeViewModel().dragRenderActivePinnedNodeIds().isEmpty());
    release(pointAt(linkBlock + 1, 3));
    pump(2);
    // The release must not bring the pin back.
    EXPECT_TRUE(viewModel().rootNodeViewModel().dragRenderActivePinnedNodeIds().isEmpty());
}

TEST_F(DocumentWidgetPointerTest, ASecondaryClickKeepsTheSelectionInsideItAndMovesTheCaretOutside)
{
    // Menus are dismissed at once: only where the caret goes is looked at.
    MkRecordingViewHost menus;
    view().setViewHost(&menus);
    const MkNode::Ptr first = topBlock(0);
    viewModel().moveSelectionToPosition(DocumentPosition::inlineMarkdown(first, 0),
                                        DocumentPosition::inlineMarkdown(first, 10));
    pump(2);
    // Offset 4 is inside the selected range 0 to 10, so the menu opens for the selection as it is.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, pointAt(0, 4));
    ASSERT_TRUE(selection());
    EXPECT_FALSE(selection()->isCollapsed()) << "inside the selection it stays";
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, pointAt(2, 4));
    ASSERT_TRUE(selection());
    EXPECT_TRUE(selection()->isCollapsed());
    // The caret names the inline text node inside the paragraph, not the paragraph block, hence
    // the first child.
    EXPECT_EQ(caret().node()->id(), topBlock(2)->children().first()->id());
    // Both clicks opened a menu, so the selection that stayed is not explained by a click that
    // went unnoticed.
    EXPECT_EQ(menus.menus.size(), 2);
}

TEST_F(DocumentWidgetPointerTest, AViewModeSecondaryClickOutsideClearsTheSelection)
{
    MkRecordingViewHost menus;
    view().setViewHost(&menus);
    const MkNode::Ptr first = topBlock(0);
    viewModel().moveSelectionToPosition(DocumentPosition::inlineMarkdown(first, 0),
                                        DocumentPosition::inlineMarkdown(first, 10));
    editor->setEditable(false);
    pump(2);
    // The same click as in edit mode, where it leaves a collapsed selection; in view mode there is
    // no selection at all afterwards.
    QTest::mouseClick(viewport(), Qt::RightButton, Qt::NoModifier, pointAt(2, 4));
    EXPECT_FALSE(selection());
}

TEST_F(DocumentWidgetPointerTest, AContextMenuNeedsALaidOutText)
{
    MkRecordingViewHost menus;
    view().setViewHost(&menus);
    // Built by hand and not part of the shown tree, so this view has no layout to turn the point
    // into a text position, and the call reports false instead of opening a menu.
    const auto unattached = std::make_shared<MkTextNodeView>(topBlock(0));
    EXPECT_FALSE(unattached->showContextMenuAtGlobalPosition(MkNodeBuildContext{}, QPointF(5, 5)));
    // The same call on the view that is on screen succeeds. The recording host answers at once, so
    // no popup is left waiting.
    EXPECT_TRUE(textView(*topBlock(0))
                    ->showContextMenuAtGlobalPosition(MkNodeBuildContext{},
                                                      QPointF(pointAt(0, 3))));
}

} // namespace
