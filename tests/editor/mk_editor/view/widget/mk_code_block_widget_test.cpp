/*
 * Drives code blocks in a Markdown document through real mouse and key events and checks what
 * comes out: the exported source, the overlay's geometry and button states. The window tests load
 * a note with showInWindow, reach a block's view through codeBlock, act on the overlay row above
 * it, then pump or settle before reading anything, since the results are checked only after those
 * frames. Two further tests need no document: they check a pure placement function with fixed
 * rectangles and read single pixels of the toolbar's painted samples.
 */
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_block_overlay_row.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_language_overlay.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mk_code_block_node_view.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_preview.h"
#include "editor/mk_editor/view/widget/document/mk_overlay_line_edit.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar.h"
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar_overlay.h"
#include "mk_editor_window_fixture.h"

#include <QApplication>
#include <QImage>

namespace {

class CodeBlockWidgetTest : public MkEditorWindowFixture
{
protected:
    // Walks the top-level blocks in document order and counts only code blocks, so paragraphs do
    // not shift the zero-based index. The view is looked up through the block's id on every call.
    // An index past the last code block throws, and so does the reference cast if the view has
    // another type, which fails the test instead of returning null.
    MkCodeBlockNodeView &codeBlock(int index)
    {
        int seen = 0;
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            if (block->nodeKind() != MkNodeKind::CodeBlock)
                continue;
            // The old count is compared and then raised: for index 1 the first code block compares
            // 0 and is passed over, the second compares 1 and is returned.
            if (seen++ == index)
                return dynamic_cast<MkCodeBlockNodeView &>(
                    *editor->documentView().rootNodeView()->getNodeView(block->id()));
        }
        throw std::runtime_error("no such code block");
    }

    QWidget *viewport() const { return widget->surface().viewport(); }

    // Opens the field as a user would, by clicking the middle of the language label. Returns null
    // when the label has no rectangle or when no field appeared under the viewport, so callers
    // assert the result before typing into it.
    MkOverlayLineEdit *openLanguageField(int block)
    {
        const std::optional<QRectF> label =
            codeBlock(block).overlayRow().languageOverlay().viewportRect();
        if (!label)
            return nullptr;
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, label->center().toPoint());
        pump(2);
        return viewport()->findChild<MkOverlayLineEdit *>();
    }

    // Takes the first line of the whole exported source, so it gives the fence only for notes that
    // begin with their code block.
    QString fenceLine() const { return document->exportSource().section(QLatin1Char('\n'), 0, 0); }
};

} // namespace

TEST_F(CodeBlockWidgetTest, TheLanguageFieldRewritesTheFenceWithTheTrimmedName)
{
    showInWindow(QStringLiteral("```js\nlet x = 1;\n```\n\nAfter.\n"));
    MkOverlayLineEdit *field = openLanguageField(0);
    ASSERT_TRUE(field);
    EXPECT_TRUE(codeBlock(0).overlayRow().languageOverlay().isEditing());
    EXPECT_EQ(field->text(), QStringLiteral("js"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("js"));
    // The old name is fully selected, so typing replaces it; the spaces on both sides must be gone
    // from the fence afterwards.
    QTest::keyClicks(field, QStringLiteral("  Rust  "));
    QTest::keyClick(field, Qt::Key_Return);
    pump(3);
    EXPECT_EQ(fenceLine(), QStringLiteral("```Rust"));
    EXPECT_FALSE(codeBlock(0).overlayRow().languageOverlay().isEditing());
    // Submitting and the lost focus commit twice; one undo restores the fence.
    ASSERT_TRUE(editor->undo());
    pump(2);
    EXPECT_EQ(fenceLine(), QStringLiteral("```js"));
}

TEST_F(CodeBlockWidgetTest, AnEmptyLanguageFieldLeavesThreeBackquotes)
{
    showInWindow(QStringLiteral("```js\nlet x = 1;\n```\n\nAfter.\n"));
    MkOverlayLineEdit *field = openLanguageField(0);
    ASSERT_TRUE(field);
    // One Backspace empties the field because opening it selects the whole name.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    pump(3);
    EXPECT_EQ(fenceLine(), QStringLiteral("```"));
    // The node must have lost its language too, not just the exported text.
    EXPECT_FALSE(codeBlock(0).node().language());
}

TEST(ScratchDrawingToolbarGeometryTest, TheBarStaysInsideTheViewport)
{
    const QSize overlay(800, 600);
    // In the first case the left edge is 20 + 656 - 396 = 280 and the top is 100 - 44 = 56. In the
    // last, 300 - 2 * 8 leaves a width of 284. QRect::right() is left + width - 1, hence the + 1
    // wherever a right edge is compared.
    const QSize bar(396, 44);
    // Room above the board's box: directly on top of it, right-aligned with it.
    EXPECT_EQ(mkScratchDrawingToolbarGeometry(QRectF(20, 100, 656, 376), overlay, bar),
              QRect(280, 56, 396, 44));
    // Less than 44 px above: over the board's top edge instead.
    EXPECT_EQ(mkScratchDrawingToolbarGeometry(QRectF(20, 30, 656, 376), overlay, bar).top(), 30);
    // A board that starts above the viewport: the bar is held at its top.
    EXPECT_EQ(mkScratchDrawingToolbarGeometry(QRectF(20, -200, 656, 376), overlay, bar).top(), 0);
    // A board wider than the viewport: 8 px inside its right edge.
    EXPECT_EQ(mkScratchDrawingToolbarGeometry(QRectF(20, 100, 1500, 376), overlay, bar).right() + 1,
              800 - 8);
    // Wider than the viewport itself: as wide as it leaves, 8 px from each side.
    EXPECT_EQ(mkScratchDrawingToolbarGeometry(QRectF(0, 100, 300, 376), QSize(300, 600), bar),
              QRect(8, 56, 284, 44));
}

TEST(ScratchDrawingToolbarTest, WhiteHasAGreyBorderAndGreySamples)
{
    const QColor primary(0x33, 0x66, 0xCC);
    const auto picture = [](const QPixmap &pixmap) {
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    // The ring's colour, where the antialiased edge covers a pixel only partly.
    const auto near = [](QRgb pixel, const QColor &colour) {
        // Each channel may differ by up to 12, so a grey of 0xB8 (184) accepts 172 to 196.
        return std::abs(qRed(pixel) - colour.red()) <= 12
               && std::abs(qGreen(pixel) - colour.green()) <= 12
               && std::abs(qBlue(pixel) - colour.blue()) <= 12;
    };
    const QImage white = picture(ScratchDrawingToolbar::colorSwatch(Qt::white, false, primary));
    EXPECT_TRUE(near(white.pixel(11, 0), QColor(0xB8, 0xB8, 0xB8))) << std::hex << white.pixel(11, 0);
    EXPECT_EQ(white.pixel(11, 11), qRgb(255, 255, 255));
    // With the flag set, the ring is expected in the primary colour instead of grey, while the
    // fill stays exact.
    const QImage red =
        picture(ScratchDrawingToolbar::colorSwatch(QColor(0xDC, 0x26, 0x26), true, primary));
    EXPECT_TRUE(near(red.pixel(11, 0), primary)) << std::hex << red.pixel(11, 0);
    EXPECT_EQ(red.pixel(11, 11), qRgb(0xDC, 0x26, 0x26));
    // A white stroke sample is expected in grey, and its corner must stay fully transparent.
    const QImage sample = picture(ScratchDrawingToolbar::widthSample(8, Qt::white, false, primary));
    EXPECT_EQ(sample.pixel(15, 11), qRgb(0x6B, 0x72, 0x80));
    EXPECT_EQ(qAlpha(sample.pixel(1, 1)), 0);
}

TEST_F(CodeBlockWidgetTest, TheToolbarFollowsTheBoardAndItsState)
{
    // The three paragraphs push the first board down, which gives the bar room to sit directly on
    // top of it, as checked below.
    showInWindow(QStringLiteral("Top.\n\nMore.\n\nText.\n\n"
                                "```mk-scratch\n{\"width\": 300, \"height\": 120}\n```\n\n"
                                "```mk-scratch\n{\"width\": 300, \"height\": 120}\n```\n"),
                 QSize(720, 700));
    MkScratchDrawingToolbarOverlay *overlay = widget->scratchDrawingToolbarOverlay();
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->toolbar()) << "built before any board draws";
    MkCodeBlockNodeView &first = codeBlock(0);
    ASSERT_TRUE(first.isBoardShown());
    ASSERT_TRUE(first.overlayRow().drawButton());
    first.overlayRow().drawButton()->press();
    settle();
    ASSERT_TRUE(overlay->toolbar() && overlay->toolbar()->isVisible());
    // This reference is used to the end of the test, so the overlay must keep the same toolbar
    // object when it moves to another board and when it is rebuilt.
    ScratchDrawingToolbar &bar = *overlay->toolbar();
    EXPECT_FALSE(bar.button(0)->isEnabled()) << "undo";
    EXPECT_FALSE(bar.button(1)->isEnabled()) << "redo";
    EXPECT_FALSE(bar.button(7)->isEnabled()) << "clear";
    EXPECT_EQ(bar.button(0)->toolTip(), QStringLiteral("Undo stroke"));
    EXPECT_EQ(bar.button(8)->toolTip(), QStringLiteral("Done drawing"));
    EXPECT_EQ(bar.button(3)->size(), QSize(44, 44));
    // Despite the name, these bounds serve as viewport coordinates: the stroke's start point is
    // derived from them and sent to the viewport unmapped.
    const QRectF board = *first.scratchBoardController()->globalBounds();
    EXPECT_EQ(overlay->toolbarGeometry().right() + 1,
              std::min(qRound(board.right()), overlay->width() - 8));
    EXPECT_EQ(overlay->toolbarGeometry().bottom() + 1, qRound(board.top()));

    // One stroke by mouse on the board, then undo.
    const QPoint start = (board.topLeft() + QPointF(40, 40)).toPoint();
    QTest::mousePress(viewport(), Qt::LeftButton, Qt::NoModifier, start);
    // A move during a drag has no changed button but reports the left one as held, so the event is
    // built with NoButton followed by LeftButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(60, 20)),
                     viewport()->mapToGlobal(QPointF(start + QPoint(60, 20))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns and does not take ownership, so an event on the stack
    // is fine here.
    QApplication::sendEvent(viewport(), &move);
    QTest::mouseRelease(viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(60, 20));
    settle();
    ASSERT_EQ(first.scratchBoardPreview()->document().strokes().size(), 1);
    EXPECT_TRUE(document->exportSource().contains(QLatin1String("\"asset\": \"mk:scratch_")));
    EXPECT_TRUE(bar.button(0)->isEnabled());
    EXPECT_TRUE(bar.button(7)->isEnabled());
    // Undoing the only stroke empties the undo history and fills redo, so the two buttons swap
    // states.
    bar.button(0)->click();
    settle();
    EXPECT_FALSE(bar.button(0)->isEnabled());
    EXPECT_TRUE(bar.button(1)->isEnabled());

    // Draw on the second board moves the bar there; the first stays in drawing mode.
    MkCodeBlockNodeView &second = codeBlock(1);
    ASSERT_TRUE(second.overlayRow().drawButton());
    // Read before the second press, because the same overlay then reports its new place.
    const int firstTop = overlay->toolbarGeometry().top();
    second.overlayRow().drawButton()->press();
    settle();
    EXPECT_EQ(overlay->controller(), second.scratchBoardController());
    EXPECT_GT(overlay->toolbarGeometry().top(), firstTop);
    EXPECT_TRUE(first.scratchBoardController()->isDrawingMode());

    // A viewport narrower than the bar: it scrolls sideways inside its 8-px margins.
    widget->resize(300, 700);
    settle();
    overlay->rebuild();
    // The bar gets all the width but 8 px on each side; an overlay 300 px wide would leave it 284.
    EXPECT_EQ(overlay->toolbarGeometry().width(), overlay->width() - 16);
    EXPECT_TRUE(overlay->toolbarScrollsSideways());

    // Done ends drawing on the board the bar is attached to, here the second, and hides the bar
    // instead of returning it to the first.
    bar.button(8)->click();
    settle();
    EXPECT_FALSE(second.scratchBoardController()->isDrawingMode());
    EXPECT_FALSE(bar.isVisible());
}
