/*
 * Shows a card with concealed answer tables in a real window and clicks on its cells, checking
 * both the overlays' state and the painted pixels. Test coordinates count tables from 1 and rows
 * and columns from 0, and are resolved from document node to node view to overlay on each call, so
 * nothing stale is kept across a repaint or reload. Clicks go to the viewport of the document
 * surface and are followed by pumped frames before the next check.
 */
#include "srs/review_session/answer_editor/mk_review_answer_editor_fixture.h"

#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_concealed_table_cell_overlay.h"
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"

#include "foundation/mk_exceptions.h"

#include <QImage>
#include <QMouseEvent>

namespace {

// Two tables in the answer of a card whose link asks for concealed tables. The cells of the
// second column differ in their text but not in their size.
const QByteArray kHidden = "[Words](mk:card:table=hide)\n\n"
                           "| Word | Meaning |\n| --- | --- |\n| chien | dogdog |\n| chat | catcat |\n\n"
                           "| Word | Meaning |\n| --- | --- |\n| vache | cowcow |\n";

class ReviewAnswerTableRevealWidgetTest : public ReviewAnswerEditorTest
{
protected:
    void SetUp() override
    {
        ReviewAnswerEditorTest::SetUp();
        start(kHidden);
        // Guards the whole suite: if the link option were not parsed, the tables would be plain
        // and the tests would fail for the wrong reason.
        ASSERT_TRUE(configuration().card.hideAnswerTables());
    }

    // Table 1 or 2 of the answer: the blocks after the verbatim block before the slice and the
    // card line.
    MkNode::Ptr tableNode(int table) const { return block(table + 1); }
    // Answers null when the table, the document view or the table's own view is missing, so
    // callers can assert on it.
    MkTableNodeView *tableView(int table) const
    {
        const MkNode::Ptr node = tableNode(table);
        if (!node || !pane().documentView()) {
            return nullptr;
        }
        // The lookup throws when the node has no view yet; that is turned into the same null
        // answer.
        try {
            return dynamic_cast<MkTableNodeView *>(pane().documentView()->getNodeView(node->id()).get());
        } catch (const MkException &) {
            return nullptr; // not built
        }
    }
    // Row 0 is the header. The table has to exist and have that row and column, since nothing is
    // checked here; block() has already realised its children.
    MkNode::Ptr cell(int table, int row, int column) const
    {
        return tableNode(table)->children().at(row)->children().at(column);
    }
    // Null means either that the table has no view or that the cell has no overlay, which is why
    // tests that rely on shown() also check the view or the overlay where it matters.
    MkConcealedTableCellOverlay *overlay(int table, int row, int column) const
    {
        MkTableNodeView *view = tableView(table);
        return view ? view->overlayForCell(cell(table, row, column)->id()) : nullptr;
    }
    // Whether the cell shows its content now: a cell without an overlay always does.
    bool shown(int table, int row, int column) const
    {
        const MkConcealedTableCellOverlay *cover = overlay(table, row, column);
        return !cover || cover->isContentVisible();
    }
    QWidget *viewport() const { return editor->paneEditor()->documentWidget()->surface().viewport(); }
    // Clicks the centre of the cell through the normal mouse path. A failed assertion leaves only
    // this helper, and the calling test goes on to its own checks.
    void tap(int table, int row, int column)
    {
        MkConcealedTableCellOverlay *cover = overlay(table, row, column);
        ASSERT_NE(cover, nullptr);
        ASSERT_TRUE(cover->viewportRect());
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier,
                          cover->viewportRect()->center().toPoint());
        settle();
    }
    // Cuts the cell out of a grab of the viewport; the cell must have an overlay, as its rectangle
    // comes from there.
    QImage pixelsOf(int table, int row, int column) const
    {
        const MkConcealedTableCellOverlay *cover = overlay(table, row, column);
        const QImage whole = viewport()->grab().toImage();
        // The grab is in device pixels and the rectangle in logical ones. At a ratio of 2, a cell
        // at (10, 20) sized 100 by 30 is cut at (20, 40) with size 200 by 60.
        const qreal ratio = whole.devicePixelRatio();
        const QRectF rect = cover->viewportRect().value_or(QRectF());
        return whole.copy(QRectF(rect.topLeft() * ratio, rect.size() * ratio).toAlignedRect());
    }
    // The distinct colours of the cell's left third, inside its borders.
    int textAreaColours(int table, int row, int column) const
    {
        const QImage pixels = pixelsOf(table, row, column);
        QSet<QRgb> colours;
        // Leaves out three pixels at the top, bottom and left for the borders, and stops at a
        // third of the width to stay clear of the icon: in a cell 300 pixels wide, x runs from 3
        // to 99.
        for (int y = 3; y < pixels.height() - 3; ++y) {
            for (int x = 3; x < pixels.width() / 3; ++x) {
                colours.insert(pixels.pixel(x, y));
            }
        }
        return int(colours.size());
    }
};

TEST_F(ReviewAnswerTableRevealWidgetTest, AFreshAnswerShowsOnlyTheFirstColumnAndTapsRevealCells)
{
    open(configuration(), QSize(640, 500));
    ASSERT_TRUE(editor->isTableRevealActive());
    ASSERT_NE(tableView(1), nullptr);
    EXPECT_TRUE(shown(1, 0, 0));
    EXPECT_TRUE(shown(1, 2, 0));
    EXPECT_FALSE(shown(1, 0, 1)) << "the header gets no exception";
    EXPECT_FALSE(shown(1, 1, 1));
    EXPECT_FALSE(shown(1, 2, 1));

    // A concealed cell keeps its size and paints none of its text: where the text would start
    // there is one even colour (the overlay's icon sits in the middle).
    const QRectF before = *overlay(1, 1, 1)->viewportRect();
    // Counting colours instead of naming one keeps the check independent of the theme.
    EXPECT_EQ(textAreaColours(1, 1, 1), 1);
    EXPECT_EQ(textAreaColours(1, 2, 1), 1);

    tap(1, 1, 1);
    keepScreenshot(QStringLiteral("review_answer_editor_tables"));
    EXPECT_TRUE(shown(1, 1, 1));
    EXPECT_FALSE(shown(1, 2, 1));
    EXPECT_EQ(*overlay(1, 1, 1)->viewportRect(), before) << "revealing does not move the cell";
    EXPECT_GT(textAreaColours(1, 1, 1), 1) << "its text shows now";
    EXPECT_EQ(textAreaColours(1, 2, 1), 1);
    tap(1, 1, 1);
    EXPECT_FALSE(shown(1, 1, 1));
    // The tables must come back exactly as written, so the reveals live outside the document.
    EXPECT_EQ(editor->pane()->exportSource(), QString::fromUtf8(kHidden)) << "taps edit nothing";
}

TEST_F(ReviewAnswerTableRevealWidgetTest, AHeaderTapShowsItsColumnAndTablesStayApart)
{
    open(configuration(), QSize(640, 500));
    tap(1, 0, 1);
    EXPECT_TRUE(shown(1, 0, 1));
    EXPECT_TRUE(shown(1, 1, 1));
    EXPECT_TRUE(shown(1, 2, 1));
    EXPECT_FALSE(shown(2, 0, 1)) << "the other table keeps its cells concealed";
    EXPECT_FALSE(shown(2, 1, 1));

    // With the column revealed, a cell tap works the other way round and conceals.
    tap(1, 2, 1);
    EXPECT_FALSE(shown(1, 2, 1)) << "one cell concealed again inside the column";
    EXPECT_TRUE(shown(1, 1, 1));
    tap(1, 0, 1);
    EXPECT_FALSE(shown(1, 1, 1));
    tap(1, 0, 1);
    EXPECT_TRUE(shown(1, 2, 1)) << "single choices were forgotten with the column";
}

TEST_F(ReviewAnswerTableRevealWidgetTest, EditModeShowsEveryCellAndLeavingItRestoresTheReveals)
{
    open(configuration(), QSize(640, 500));
    tap(1, 1, 1);
    // Read after the tap, so the rise checked below comes from entering edit mode.
    const int revision = editor->revealRevision();
    editor->enterEditMode();
    settle();
    EXPECT_GT(editor->revealRevision(), revision);
    EXPECT_FALSE(editor->isTableRevealActive());
    EXPECT_FALSE(pane().documentView()->tableCellContentVisibility());
    EXPECT_EQ(overlay(1, 2, 1), nullptr) << "no tap layer over cells being edited";
    EXPECT_TRUE(shown(1, 2, 1));

    editor->discardChanges(); // clean: back to view mode without a reload
    settle();
    ASSERT_TRUE(editor->isTableRevealActive());
    EXPECT_TRUE(shown(1, 1, 1)) << "the earlier reveal is back";
    EXPECT_FALSE(shown(1, 2, 1));

    // A reload (a dirty discard) conceals everything again.
    editor->enterEditMode();
    // Block 1 is the card line, so the tables themselves stay untouched; the edit serves only to
    // make the discard a dirty one.
    typeAtBlockStart(1, QStringLiteral("x"));
    ASSERT_TRUE(editor->isDirty());
    editor->discardChanges();
    settle();
    // The reveal of cell (1, 1) had survived the clean discard above, so it is this reload that
    // clears it.
    EXPECT_TRUE(editor->tableReveal().revealedCells().isEmpty());
    EXPECT_FALSE(shown(1, 1, 1));
}

TEST_F(ReviewAnswerTableRevealWidgetTest, APlainCardAndThePreviewConcealNothing)
{
    // The note still asks for concealed tables here; it is the hidden answer that switches
    // concealment off.
    ReviewCardBackEditor preview = configuration(false);
    open(preview, QSize(640, 500));
    EXPECT_FALSE(editor->isTableRevealActive());
    EXPECT_FALSE(pane().documentView()->tableCellContentVisibility());

    QByteArray plain = kHidden;
    // Removes only the option from the link, leaving the same tables in a card that does not ask
    // for concealment.
    plain.replace("mk:card:table=hide", "mk:card");
    start(plain);
    ASSERT_FALSE(configuration().card.hideAnswerTables());
    // Replaces the preview's window, so editor and pane() refer to the new widget from here on.
    open(configuration(), QSize(640, 500));
    EXPECT_FALSE(editor->isTableRevealActive());
    EXPECT_FALSE(pane().documentView()->tableCellContentVisibility());
    EXPECT_TRUE(shown(1, 1, 1));
    EXPECT_EQ(overlay(1, 1, 1), nullptr);
}

} // namespace
