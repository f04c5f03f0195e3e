/*
 * Runs a focused 800 x 600 editor over a paragraph of 30,000 words and checks that the text
 * painter cuts it into segments and lays out only those near the viewport. The fixture builds
 * document, editor and widget in that order, each on top of the one before, and takes them down in
 * reverse. Tests act through scroll jumps, caret moves and key events, let the frames run with
 * settle() or pump(), and then read segment counts, caret rectangles and the exported source. The
 * last test builds its own editor, because it has to look at the state between the first paint and
 * the next frame.
 */
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include "mk_widget_test_host.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Plain words on one line (no markup, so content and shown offsets agree), long enough that
// the paragraph is cut into many segments.
QString longParagraph(int words)
{
    QString text;
    for (int index = 0; index < words; ++index) {
        if (index > 0) {
            text += QLatin1Char(' ');
        }
        // The numbers run from 0 to 88 and start again, so longParagraph(3) is "word0 word1
        // word2". No word holds the letter q, which lets the typing test find its typed letter in
        // the source.
        text += QStringLiteral("word") + QString::number(index % 89);
    }
    return text;
}

// A note of a heading, one huge paragraph and a closing line, in a focused 800 x 600 editor.
class LongTextBlockTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    void SetUp() override
    {
        // 30,000 such words make about 206,600 characters, far more than a screen shows.
        paragraph = longParagraph(30000);
        document = MkDocument::fromMarkdown(
            QStringLiteral("# Long\n\n") + paragraph + QStringLiteral("\n\nAfter.\n"), std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView(),
                                                    [this](const MkViewCommand &command) {
                                                        editor->execute(command);
                                                    });
        // The host's timers and clock go in before show(), so that the first frame already runs on
        // them. With animations off, a scroll jump does not have to be waited out over several
        // frames.
        widget->setTimeSources(timers, clock);
        editor->documentView().setAnimationsEnabled([] { return false; });
        widget->resize(800, 600);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        pump(6);
        mkActivateAndFocus(*widget);
        QApplication::processEvents();
        settle();
    }

    void TearDown() override
    {
        // The widget goes first: it was built on the editor's view and its callback calls the
        // editor. The document is a member and is still alive while the editor is disposed.
        widget.reset();
        editor->dispose();
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    MkScrollPosition &position() const { return view().scrollController(); }
    MkNode::Ptr block() const { return mkTopBlock(*document, 1, /*materialize=*/true); }

    MkTextNodeLayout *layout() const
    {
        // Null when the block has no text view, as may happen once it is scrolled far away. The
        // pointer owns nothing, so a caller that scrolls must compare it with a new layout()
        // before using it again.
        const auto textView = std::dynamic_pointer_cast<MkTextNodeView>(
            view().rootNodeView()->maybeGetNodeView(block()->id()));
        return textView ? textView->textLayout().get() : nullptr;
    }

    void placeCaret(qsizetype offset)
    {
        viewModel().moveCaretToPosition(DocumentPosition(block(), TextNodePosition(offset)));
        settle();
    }

    qsizetype caretOffset() const
    {
        // Needs a caret to be set: the optional is read without a check.
        return viewModel().rootNodeViewModel().caretPosition()->offset();
    }

    // The first segment edge that the caret can stand at, in the middle of the paragraph.
    qsizetype edge() const
    {
        const QList<qsizetype> starts = layout()->textPainter().segmentStarts();
        // With 41 starts this is the one at index 20. An empty list gives -1 and a single segment
        // gives 0, and the tests rule out both with ASSERT_GT(at, 0).
        return starts.value(starts.size() / 2, -1);
    }

    MkEditorServices services;
    QString paragraph;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(LongTextBlockTest, AHugeParagraphMostlyOffScreenHoldsLayoutsOnlyNearTheViewport)
{
    MkTextNodeLayout *text = layout();
    ASSERT_TRUE(text);
    // A reference into the layout, so it may be read after a scroll only while layout() still
    // returns the same object. That is why the second part asserts this and the third part asks
    // first.
    const MkTextPainter &painter = text->textPainter();
    ASSERT_GT(painter.segmentCount(), 30);
    EXPECT_GE(painter.laidOutSegmentCount(), 1);
    EXPECT_LE(painter.laidOutSegmentCount(), 3) << "a screen at the top of the note";
    EXPECT_FALSE(painter.isPartlyLaidOut()) << "the frame after the first paint broke the rest";

    view().jumpUserViewportTo(position().maxScrollExtent() / 2);
    settle();
    ASSERT_EQ(layout(), text) << "the paragraph stays realised";
    EXPECT_GE(painter.laidOutSegmentCount(), 1);
    EXPECT_LE(painter.laidOutSegmentCount(), 7) << "the middle screen and a few around it";

    view().jumpUserViewportTo(position().maxScrollExtent());
    settle();
    if (layout() == text) {
        EXPECT_LE(painter.laidOutSegmentCount(), 7) << "the middle's layouts were let go";
    }
}

TEST_F(LongTextBlockTest, ArrowsAndShiftArrowsCrossASegmentsEdge)
{
    const qsizetype at = edge();
    ASSERT_GT(at, 0);
    // With an edge at 5000 the caret goes 4999, 5000, 5001, so the edge is one stop and not two.
    // The two Shift+Left presses then select back from 5001 to 4999.
    placeCaret(at - 1);
    QTest::keyClick(widget.get(), Qt::Key_Right);
    pump(2);
    EXPECT_EQ(caretOffset(), at);
    QTest::keyClick(widget.get(), Qt::Key_Right);
    pump(2);
    EXPECT_EQ(caretOffset(), at + 1);

    QTest::keyClick(widget.get(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(widget.get(), Qt::Key_Left, Qt::ShiftModifier);
    pump(2);
    const std::optional<DocumentSelection> &selection = viewModel().rootNodeViewModel().selection();
    ASSERT_TRUE(selection);
    ASSERT_TRUE(selection->textRange());
    // The selection was made backwards, yet the text range gives its lower offset as the start.
    EXPECT_EQ(selection->textRange()->contentStart(), at - 1);
    EXPECT_EQ(selection->textRange()->contentEnd(), at + 1);
    // One box on each side of the edge, on neighbouring rows.
    const QList<QRectF> boxes = layout()->getLocalSelectionRects(at - 1, at + 1);
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_LT(boxes.at(0).top(), boxes.at(1).top());
    // Equal values mean that the rows of the two segments meet with neither a gap nor an overlap.
    EXPECT_DOUBLE_EQ(boxes.at(0).bottom(), boxes.at(1).top());
}

TEST_F(LongTextBlockTest, TypingAtASegmentsEdgeLandsThereAndTheCaretFollows)
{
    const qsizetype at = edge();
    ASSERT_GT(at, 0);
    placeCaret(at);
    const std::optional<QRectF> before = view().getCaretRect(
        *viewModel().rootNodeViewModel().caretPosition());
    ASSERT_TRUE(before);
    EXPECT_GE(before->top(), 0) << "the caret was revealed";

    QTest::keyClick(widget.get(), Qt::Key_Q);
    pump(2);
    const QString source = document->exportSource();
    EXPECT_EQ(source.count(QLatin1Char('q')), 1);
    // "# Long\n\n" is 8 characters and the paragraph has no markup, so content offset 5000 is
    // source offset 5008.
    EXPECT_EQ(source.indexOf(QLatin1Char('q')), QStringLiteral("# Long\n\n").size() + at);
    EXPECT_EQ(caretOffset(), at + 1);

    // The caret stands right after the typed letter.
    settle();
    const std::optional<QRectF> letter = layout()->getGlobalSelectionBounds(at, at + 1);
    const std::optional<QRectF> caret = view().getCaretRect(
        *viewModel().rootNodeViewModel().caretPosition());
    ASSERT_TRUE(letter && caret);
    EXPECT_NEAR(caret->left(), letter->right(), 1.5);
    // Half the letter's height lets the caret be taller or shorter than the letter, but does not
    // let it stand on another row.
    EXPECT_NEAR(caret->center().y(), letter->center().y(), letter->height() / 2);
}

TEST_F(LongTextBlockTest, TypingKeepsTheRowsMeasuredBeforeTheCaretInPlace)
{
    const QList<qsizetype> starts = layout()->textPainter().segmentStarts();
    ASSERT_GT(starts.size(), 6);
    // The fifth segment, so that four whole segments lie above the caret and their heights can go
    // wrong.
    const qsizetype at = starts.at(4);
    placeCaret(at + 100);
    // Scrolled down to the caret a screen at a time, so the segments above it were measured
    // (and let go again), then the caret's row in the middle of the viewport, so that no
    // reveal scrolls.
    const auto caretTop = [this] {
        return view().getCaretRect(*viewModel().rootNodeViewModel().caretPosition());
    };
    ASSERT_TRUE(caretTop());
    // Caret rectangles are measured from the top of the viewport. With the scroll at 1000 and the
    // caret at 100, the target is 800, where the caret shows at 300, half of the 600 high
    // viewport.
    const double target = position().pixels() + caretTop()->top() - 300;
    // Steps of 400 are shorter than the viewport, so each view overlaps the last and no row is
    // skipped.
    for (double y = 0; y < target; y += 400) {
        view().jumpUserViewportTo(y);
        settle();
    }
    ASSERT_TRUE(caretTop());
    // Heights measured on the way down can move the caret's row, so the distance is worked out
    // again instead of using `target`.
    view().jumpUserViewportTo(position().pixels() + caretTop()->top() - 300);
    settle();
    // This position stands before the caret at + 100, so the typed letter changes no text in front
    // of it and its place must hold.
    const DocumentPosition earlier(block(), TextNodePosition(at + 5));
    const std::optional<QRectF> before = view().getCaretRect(earlier);
    ASSERT_TRUE(before);
    ASSERT_GE(before->top(), 0) << "shown";
    const double scrollBefore = position().pixels();

    QTest::keyClick(widget.get(), Qt::Key_Q);
    pump(2);
    settle();
    ASSERT_EQ(caretOffset(), at + 101);
    const std::optional<QRectF> after = view().getCaretRect(earlier);
    ASSERT_TRUE(after);
    // The rectangles are relative to the viewport, so they prove the row stayed in place only if
    // the scroll offset stayed too.
    EXPECT_DOUBLE_EQ(position().pixels(), scrollBefore);
    EXPECT_NEAR(after->top(), before->top(), 0.01);
    EXPECT_NEAR(after->left(), before->left(), 0.01);
}

// Counts the paints a widget is sent.
struct ViewportPaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // False lets the event go on to the widget, so counting does not stop the paint.
        return false;
    }
};

// A note that is one huge line shows its first rows at the first paint and the rest of the
// screen in the next frame; the heights that frame measures are taken in before it paints, so
// no later frame paints the same screen again.
TEST(LongTextOpenTest, AfterTheFirstPaintOnlyTheNextFramePaints)
{
    MkWidgetTestHost host;
    MkEditorServices services;
    const std::unique_ptr<MkDocument> document =
        MkDocument::fromMarkdown(longParagraph(30000), std::nullopt);
    MkDocumentEditor editor(*document, services);
    {
        // The inner scope destroys the widget before editor.dispose() runs, the same order as in
        // the fixture's TearDown().
        MkDocumentWidget widget(editor.documentView(), [&editor](const MkViewCommand &command) {
            editor.execute(command);
        });
        widget.setTimeSources(host.timers, host.clock);
        editor.documentView().setAnimationsEnabled([] { return false; });
        widget.resize(800, 600);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        // repaint() paints at once, so the first paint is certain to be done here, while the host
        // has not been pumped for the next frame.
        widget.repaint();
        const auto textView = std::dynamic_pointer_cast<MkTextNodeView>(
            editor.documentView().rootNodeView()->maybeGetNodeView(
                mkTopBlock(*document, 0)->id()));
        ASSERT_TRUE(textView);
        const MkTextPainter &painter = textView->textLayout()->textPainter();
        ASSERT_TRUE(painter.isPartlyLaidOut()) << "the first paint showed the first rows only";

        ViewportPaintCounter counter;
        widget.surface().viewport()->installEventFilter(&counter);
        // Ten pumps give late paints time to show up; a count of 1 then means that one frame
        // finished the screen and the others painted nothing.
        host.pump(10);
        widget.surface().viewport()->removeEventFilter(&counter);
        EXPECT_FALSE(painter.isPartlyLaidOut());
        EXPECT_EQ(counter.paints, 1);
    }
    editor.dispose();
}

} // namespace
