/*
 * Checks how a Markdown table is turned into views and boxes: column widths, text shaping, the
 * menu handle, counted rows, borders and the covers over concealed cells. Most tests run on one
 * fixture, where openTable must come first and layOutWith then builds a box for each block and
 * lays the column out. The node views stay in rootView between layouts, so a test changes the
 * caret, text, width or scope, lays out again, and reads what the same views kept or redid.
 * Shaping is measured by differences in a running count of line-break passes. The icon and opacity
 * tests at the end need no document and drive a cover on its own.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"

#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "editor/mk_editor/view/node_view/table/mk_concealed_table_cell_overlay.h"
#include "editor/mk_editor/view/node_view/table/mk_horizontal_table_scroll_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_border_style_scope.h"
#include "editor/mk_editor/view/node_view/table/mk_table_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_content_visibility_scope.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_layout_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_handle.h"
#include "editor/mk_editor/view/render/mk_hit_test_result.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A window host with no menus whose touch claims a test decides.
class FakeClaimHost : public MkEditorViewHost
{
public:
    // Aborts because there are no localizations to return by reference; a test that reaches for
    // them ends the run instead of going on with a dummy.
    const AppLocalizations &localizations() const override { std::abort(); }
    // Viewport and screen coincide here, so no test depends on a window position.
    QPointF mapViewportToScreen(QPointF point) const override { return point; }
    std::optional<MkPointerClaimFunctions> pointerClaims() const override
    {
        // The three functions capture this host by pointer, so the host has to outlive every use
        // of them. They write to one log, which lets a test check the order of calls across claim,
        // commit and release.
        MkPointerClaimFunctions claims;
        claims.claim = [this](int pointer, const void *, MkMobilePointerDomain domain,
                              MkMobilePointerIntent intent) {
            log.append(QStringLiteral("claim %1").arg(pointer));
            // Checked on each claim, so a claim with another domain or intent fails the test even
            // when the log looks right.
            EXPECT_EQ(domain, MkMobilePointerDomain::local);
            EXPECT_EQ(intent, MkMobilePointerIntent::concealedTableCellTap);
        };
        claims.tryCommit = [this](int pointer, const void *, MkMobilePointerDomain, MkMobilePointerIntent) {
            log.append(QStringLiteral("commit %1").arg(pointer));
            // Read when the commit is made, not when the functions are handed out, so a test can
            // switch the answer after the table has been laid out.
            return grantCommits;
        };
        claims.release = [this](int pointer, const void *) {
            log.append(QStringLiteral("release %1").arg(pointer));
        };
        return claims;
    }

    bool grantCommits = true;
    // Mutable because pointerClaims() is const and its lambdas append through a const this.
    mutable QStringList log;
};

// Keeps one open note and its table for a test. The box tree is replaced by each layout, while the
// node views are looked up by node id and carry their state over.
class TableNodeViewTest : public testing::Test, protected MkNodeViewTreeFixture
{
protected:
    void openTable(const QString &markdown)
    {
        // Set before the note is opened, so that the callbacks already hold the handler the tests
        // query when the views come into being.
        callbacks.pointerHandler = pointerHandler;
        open(markdown);
        // The table has to be the first block of the Markdown; text after it, such as "After",
        // becomes block 1 and serves as a place for the caret outside the table.
        table = blocks.first();
        ASSERT_EQ(table->nodeKind(), MkNodeKind::Table);
    }

    // Lays the note out like the fixture, with a visibility scope around the editor when given.
    void layOutWith(double width, std::shared_ptr<const MkTableCellContentVisibilityScope> scope = {})
    {
        // The context is made anew on each call, so nothing set on it by an earlier layout or by a
        // test survives. Leaving out the scope therefore takes a previous one away.
        context = MkNodeBuildContext::fromTheme(buildLightTheme(QLocale::c()), mkPinnedTestStyle());
        context.tableCellContentVisibility = std::move(scope);
        auto column = std::make_shared<MkNodeBox>();
        QList<std::shared_ptr<MkRenderBox>> children;
        for (const MkNode::Ptr &child : document->root()->children()) {
            // A child without a view is skipped, so the column holds boxes only for blocks that
            // rootView knows.
            if (const MkNodeView::Ptr view = rootView->maybeGetNodeView(child->id()))
                children.append(rootView->buildKeyedChild(context, *view));
        }
        column->setChildren(children);
        if (box)
            box->detachRoot();
        // The previous root has been detached by now, so the owner has just one attached column at
        // a time.
        box = column;
        box->attachAsRoot(owner);
        // The height is unbounded, so the column takes the height its blocks ask for and the tests
        // can compare it with the table's own.
        box->layout(MkBoxConstraints{0, width, 0, MkBoxConstraints::kInfinity});
    }

    MkTableNodeView &tableView() const
    {
        // Looked up afresh on each call. The cast is to a reference, so a view of another type
        // throws instead of giving a null to check.
        return dynamic_cast<MkTableNodeView &>(*rootView->getNodeView(table->id()));
    }
    MkNode::Ptr cell(int row, int column) const
    {
        // Row 0 is the header. The indices must exist: after a cell has been removed from a row,
        // its old column index is out of range.
        return table->children().at(row)->children().at(column);
    }
    MkTableCellNodeView &cellView(int row, int column) const
    {
        return dynamic_cast<MkTableCellNodeView &>(*rootView->getNodeView(cell(row, column)->id()));
    }
    void putCaretIn(const MkNode::Ptr &node)
    {
        // Offset 0 is valid in an empty cell too, which the counted-rows test needs.
        rootViewModel->setCaretPosition(DocumentPosition(node, TextNodePosition(0)));
    }

    std::shared_ptr<EditorPointerHandler> pointerHandler = std::make_shared<EditorPointerHandler>();
    MkNode::Ptr table;
};

TEST_F(TableNodeViewTest, TheMenuHandleExistsOnlyWithTheCaretInTheTableOfAnEditableNote)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n\nAfter\n"));
    rootViewModel->setEditable(true);
    // The caret and the editable flag are set before each layout, because the handle is read from
    // what the last build made. The three steps change one condition at a time: caret outside,
    // caret inside, then read-only with the caret still inside.
    putCaretIn(blocks.at(1));
    layOutWith(400);
    EXPECT_EQ(tableView().handle(), nullptr) << "caret outside";
    putCaretIn(cell(1, 0));
    layOutWith(400);
    ASSERT_NE(tableView().handle(), nullptr);
    EXPECT_EQ(tableView().handle()->tableNodeId(), table->id());
    rootViewModel->setEditable(false);
    layOutWith(400);
    EXPECT_EQ(tableView().handle(), nullptr) << "read-only";
}

TEST_F(TableNodeViewTest, TheFirstRowIsMeasuredBold)
{
    // Both rows hold the same words, so a difference in width can come only from how the header
    // row is styled.
    openTable(QStringLiteral("| Same words |\n| --- |\n| Same words |\n"));
    layOutWith(400);
    const double header = cellView(0, 0).contentWidths(context).full;
    const double body = cellView(1, 0).contentWidths(context).full;
    EXPECT_GT(header, body);
    EXPECT_GT(cellView(0, 0).contentWidths(context).word, cellView(1, 0).contentWidths(context).word);
}

TEST_F(TableNodeViewTest, WordsAreMeasuredWithoutTheBlanksBetweenThem)
{
    // The compared cells are both body rows, since the header is measured bold. The long word
    // stands alone in row 2, so its full width is the value that the widest word of row 1 must
    // match.
    openTable(QStringLiteral("| x |\n| --- |\n| tiny enormousword tiny |\n| enormousword |\n"));
    layOutWith(400);
    const MkTableCellMeasurer::ContentWidths line = cellView(1, 0).contentWidths(context);
    const MkTableCellMeasurer::ContentWidths word = cellView(2, 0).contentWidths(context);
    EXPECT_NEAR(line.word, word.full, 0.5) << "the widest word, not the line";
    // The full width also takes in two more words and two blanks, so it must exceed the widest
    // word clearly and not just by rounding.
    EXPECT_GT(line.full, line.word + 40);
    EXPECT_NEAR(word.word, word.full, 0.5);
}

TEST_F(TableNodeViewTest, EachCellIsShapedOnceForTheColumnWidthsAndItsOwnLayout)
{
    openTable(QStringLiteral("| a | bb |\n| --- | --- |\n| ccc *dd* | `e` |\n| f |  |\n"));
    const qint64 before = MkTextPainter::lineBreakPassCount();
    layOutWith(900);
    // The empty cell in the last row counts as well: 3 rows of 2 cells make 6 passes. A second
    // pass for any cell, one to measure and one to lay out, would show up here as a larger
    // difference.
    EXPECT_EQ(MkTextPainter::lineBreakPassCount() - before, 6) << "one pass for each of 6 cells";
    // The cell shows the rows it was measured with.
    const MkTableCellMeasurer::ContentWidths measured = cellView(1, 0).contentWidths(context);
    const std::shared_ptr<MkTextNodeLayout> &layout = cellView(1, 0).textLayout();
    ASSERT_TRUE(layout && layout->holdsLaidOutText());
    // Shapes the same span and style without a width limit, as an independent measure of the cell.
    // Exact equality is expected, both for the measured width and for the first line of the cell's
    // own layout.
    const MkTextPainter fresh(*layout->inlineSpan(), layout->textStyle(), Qt::LeftToRight, {},
                              MkBoxConstraints::kInfinity);
    EXPECT_DOUBLE_EQ(measured.full, fresh.width());
    EXPECT_DOUBLE_EQ(layout->textPainter().lineMetrics().first().width, fresh.width());

    // Another width that the cells fit shapes nothing again, and an edited cell once.
    const qint64 laidOut = MkTextPainter::lineBreakPassCount();
    // The baseline for this step was read after the comparison painter was built, so passes made
    // by that painter are not blamed on the table.
    layOutWith(700);
    EXPECT_EQ(MkTextPainter::lineBreakPassCount(), laidOut);
    std::static_pointer_cast<MkTextNode>(cell(2, 0)->children().first())->setText(QStringLiteral("ff"));
    layOutWith(700);
    // The other five cells keep their shaped text, so the edit costs one pass although the whole
    // table is laid out again.
    EXPECT_EQ(MkTextPainter::lineBreakPassCount() - laidOut, 1);
}

TEST_F(TableNodeViewTest, CellsThatLetTheirTextGoAreNotShapedAgainByARebuildOfTheTable)
{
    openTable(QStringLiteral("| a | bb |\n| --- | --- |\n| ccc *dd* | `e` |\n| many words that wrap | f |\n"));
    layOutWith(300);
    // Kept for two later checks: the height must be the same at 300 with the texts released, and
    // larger once the table is narrowed to 150.
    const double height = tableView().layoutBox()->table().size().height();
    QList<QSizeF> sizes;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            const std::shared_ptr<MkTextNodeLayout> &layout = cellView(row, column).textLayout();
            ASSERT_TRUE(layout && layout->holdsLaidOutText());
            // Sizes are stored row by row, two to a row, so cell (2, 1) is at 2 * 2 + 1 = 5. They
            // must be read before the release, which drops the laid-out text they come from.
            sizes.append(QSizeF(layout->textPainter().width(), layout->textPainter().height()));
            layout->releaseLaidOutText();
        }
    }

    // The same inputs: every cell keeps its size and none is shaped.
    const qint64 before = MkTextPainter::lineBreakPassCount();
    // The width has to be the same 300 as before; the remembered sizes stand in for the text only
    // while the inputs are unchanged.
    layOutWith(300);
    EXPECT_EQ(MkTextPainter::lineBreakPassCount(), before);
    EXPECT_DOUBLE_EQ(tableView().layoutBox()->table().size().height(), height);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            const std::shared_ptr<MkTextNodeLayout> &layout = cellView(row, column).textLayout();
            // The layout must not bring the text back just to learn its size: the cell still holds
            // none, yet reports the size it had.
            EXPECT_FALSE(layout->holdsLaidOutText()) << row << "," << column;
            EXPECT_EQ(layout->releasedTextSize(), sizes.at(row * 2 + column)) << row << "," << column;
        }
    }

    // An edited cell and a narrower table are shaped again, and measure what fresh ones do.
    std::static_pointer_cast<MkTextNode>(cell(2, 1)->children().first())->setText(QStringLiteral("ff ff"));
    layOutWith(300);
    EXPECT_GT(MkTextPainter::lineBreakPassCount(), before);
    // The edit makes the remembered size stale, so it has to be gone instead of being used for the
    // new text.
    EXPECT_FALSE(cellView(2, 1).textLayout()->releasedTextSize()) << "its inputs changed";
    layOutWith(150);
    const MkTextNodeLayout &wrapped = *cellView(2, 0).textLayout();
    // Laid out at the width the cell itself used, so equal heights mean that the cell wrapped its
    // text for the narrow column and did not reuse the rows from 300.
    const MkTextPainter fresh(*wrapped.inlineSpan(), wrapped.textStyle(), Qt::LeftToRight, {},
                              wrapped.layoutWidth());
    EXPECT_DOUBLE_EQ(wrapped.textPainter().height(), fresh.height());
    EXPECT_GT(tableView().layoutBox()->table().size().height(), height);
}

TEST_F(TableNodeViewTest, ACellKeepsItsRowsOnlyWhileItsColumnFitsThem)
{
    openTable(QStringLiteral("| x | y |\n| --- | --- |\n| many words that wrap in a narrow column | z |\n"));
    // Returns the number of rows the long cell shows now; the layout is fetched on each call
    // because the table is laid out again between calls.
    const auto rowsOf = [this] {
        const MkTextNodeLayout &layout = *cellView(1, 0).textLayout();
        return layout.textPainter().lineMetrics().size();
    };
    const auto expectRowsOfAFreshLayout = [this](const char *width) {
        const MkTextNodeLayout &layout = *cellView(1, 0).textLayout();
        // A painter made from nothing at the cell's current width tells which rows are right.
        // Comparing each row's width, not just their number, catches rows that were kept from
        // another width.
        const MkTextPainter fresh(*layout.inlineSpan(), layout.textStyle(), Qt::LeftToRight, {},
                                  layout.layoutWidth());
        const QList<MkLineMetrics> &rows = layout.textPainter().lineMetrics();
        // Stops this lambda before the loop would index past the shorter list; the test itself
        // goes on.
        ASSERT_EQ(rows.size(), fresh.lineMetrics().size()) << width;
        for (qsizetype row = 0; row < rows.size(); ++row)
            EXPECT_DOUBLE_EQ(rows.at(row).width, fresh.lineMetrics().at(row).width) << width;
    };
    layOutWith(900);
    EXPECT_EQ(rowsOf(), 1);
    expectRowsOfAFreshLayout("wide");
    layOutWith(150);
    EXPECT_GT(rowsOf(), 2);
    EXPECT_TRUE(cellView(1, 0).textLayout()->textPainter().hasWrappedRows());
    expectRowsOfAFreshLayout("narrow");
    // Going back to 900 shows that wrapped rows are not kept once the column has room: the text
    // must return to a single row.
    layOutWith(900);
    EXPECT_EQ(rowsOf(), 1);
    expectRowsOfAFreshLayout("wide again");
}

TEST_F(TableNodeViewTest, TheTableFillsTheColumnAndCellsArePadded)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n"));
    layOutWith(500);
    const MkTableLayoutBox &layout = *tableView().layoutBox();
    const QList<double> &widths = layout.laidOutColumnWidths();
    ASSERT_EQ(widths.size(), 2);
    // At 500 the two short columns have room to spare, so the spare width is shared out until they
    // add up to the whole width, and nothing is left to scroll.
    EXPECT_NEAR(widths.at(0) + widths.at(1), 500, 1e-6);
    EXPECT_FALSE(layout.scrollView().isScrollable());
    // The table is the only block of the note, so the column's height is the table's height plus
    // the padding above and below.
    EXPECT_DOUBLE_EQ(box->size().height(), layout.size().height() + 2 * MkTableNodeView::kVerticalPadding);
    // The text of a cell sits 10 px in from its column and 6 px down from its row.
    const QRectF text = boundsOf(*cell(0, 0));
    EXPECT_NEAR(text.left(), 10, 1e-6);
    EXPECT_NEAR(text.top(), MkTableNodeView::kVerticalPadding + 6, 1e-6);
}

TEST_F(TableNodeViewTest, ShortRowsLeaveTheirMissingCellsEmpty)
{
    // Tables as read are rectangular; a deleted cell leaves a short row behind.
    openTable(QStringLiteral("| a | b | c |\n| --- | --- | --- |\n| d | e | f |\n"));
    // Taken from the body row, so the header keeps 3 cells and the grid still has 3 columns while
    // row 1 gives only 2 cells.
    table->children().at(1)->removeChildAt(2);
    layOutWith(500);
    const MkTableBox &grid = tableView().layoutBox()->table();
    ASSERT_EQ(grid.rows().size(), 2);
    EXPECT_EQ(grid.columnWidths().size(), 3);
    EXPECT_EQ(grid.rows().at(1).cells.size(), 2);
    EXPECT_GT(grid.rowRects().at(1).height(), 0);
}

TEST_F(TableNodeViewTest, ATableWithoutRowsOrCellsTakesNoSpace)
{
    openTable(QStringLiteral("| a |\n| --- |\n"));
    auto empty = std::make_shared<MkTableNode>(QStringLiteral("MkNode-empty-table"));
    // This table is not part of the note, so its view is made by hand and given the root view
    // instead of being found through the document.
    auto view = std::dynamic_pointer_cast<MkTableNodeView>(createNodeView(empty));
    ASSERT_TRUE(view);
    view->setRootView(rootView.get());
    std::shared_ptr<MkRenderBox> built = view->build(context);
    built->attachAsRoot(owner);
    EXPECT_EQ(built->layout(MkBoxConstraints{0, 400, 0, MkBoxConstraints::kInfinity}).height(), 0);

    empty->addChild(std::make_shared<MkTableRowNode>(QStringLiteral("MkNode-empty-row")));
    auto rowView = createNodeView(empty->children().first());
    rowView->setRootView(rootView.get());
    // Registered so that the row's view can be found by its node id when the table is built again;
    // the row has no cells, so the height must still be 0.
    rootView->registerNodeView(rowView);
    built = view->build(context);
    EXPECT_EQ(built->layout(MkBoxConstraints{0, 400, 0, MkBoxConstraints::kInfinity}).height(), 0);
    // Undoes the registration, as the row never belonged to the document that rootView shows.
    rootView->removeNodeView(rowView->nodeId());
}

TEST_F(TableNodeViewTest, RowsThatGainContentWhileTheCaretStaysKeepTheWeights)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n|  |  |\n\nAfter\n"));
    rootViewModel->setEditable(true);
    // The nodes are held so that their ids can be checked after each layout. The last row starts
    // out empty and the first has content, which is what sets them apart in the counted rows.
    const MkNode::Ptr lastRow = table->children().at(2);
    const MkNode::Ptr firstRow = table->children().at(0);
    putCaretIn(cell(2, 0));
    layOutWith(400);
    EXPECT_FALSE(tableView().countedRowIds().contains(lastRow->id()));
    EXPECT_TRUE(tableView().countedRowIds().contains(firstRow->id()));

    // The empty row gains a word while the caret stays: the counted rows do not change.
    static_cast<MkTextNode &>(*cell(2, 0)).setText(QStringLiteral("typed"));
    // Makes sure the row now really has content; otherwise the next check would pass simply
    // because the row was still empty.
    ASSERT_TRUE(cellView(2, 0).hasVisibleContent());
    layOutWith(400);
    EXPECT_FALSE(tableView().countedRowIds().contains(lastRow->id()));

    // Leaving the table is what lets the rows be counted again, so widths do not jump while
    // somebody types in a row.
    putCaretIn(blocks.at(1));
    layOutWith(400);
    EXPECT_TRUE(tableView().countedRowIds().contains(lastRow->id())) << "after the caret left";
}

// Every cell concealed by the scope; taps recorded.
std::shared_ptr<MkTableCellContentVisibilityScope> concealingScope(bool visible, QStringList &taps)
{
    // The visible flag is copied, but taps is held by reference, so the caller's list has to live
    // as long as the scope may report taps. With visible set to true the cells can still be
    // concealed in principle, and so they still get a cover.
    auto scope = std::make_shared<MkTableCellContentVisibilityScope>();
    scope->isCellContentVisible = [visible](const MkTableNode &, const MkTableCellNode &, int, int) {
        return visible;
    };
    scope->onCellTap = [&taps](const MkTableNode &, const MkTableCellNode &, int row, int column) {
        taps.append(QStringLiteral("%1,%2").arg(row).arg(column));
    };
    return scope;
}

TEST_F(TableNodeViewTest, TheFirstColumnNeverConceals)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n"));
    QStringList taps;
    layOutWith(400, concealingScope(false, taps));
    for (int row = 0; row < 2; ++row) {
        // The scope answers "not visible" for every cell, so the missing cover in column 0 comes
        // from the table's own rule and not from the scope.
        EXPECT_EQ(tableView().overlayForCell(cell(row, 0)->id()), nullptr) << row;
        MkConcealedTableCellOverlay *cover = tableView().overlayForCell(cell(row, 1)->id());
        ASSERT_NE(cover, nullptr) << row;
        EXPECT_FALSE(cover->isContentVisible());
        EXPECT_EQ(cover->isHeaderCell(), row == 0);
        EXPECT_DOUBLE_EQ(cover->size().height(), tableView().layoutBox()->table().rowRects().at(row).height())
            << "the cover fills its row";
        const auto *content = dynamic_cast<const MkTableCellContentBox *>(cover->child());
        ASSERT_NE(content, nullptr);
        EXPECT_FALSE(content->isContentVisible()) << "hidden but laid out";
        // A hidden cell keeps its height, so concealing or showing content does not move the rows.
        EXPECT_GT(content->size().height(), 0);
    }
}

TEST_F(TableNodeViewTest, ATapOnAVisibleConcealableCellRunsOnTapAndPlacesNoCaret)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n"));
    QStringList taps;
    layOutWith(400, concealingScope(true, taps));
    MkConcealedTableCellOverlay *cover = tableView().overlayForCell(cell(1, 1)->id());
    ASSERT_NE(cover, nullptr);
    // Pressing at the cover's centre in viewport coordinates sends the press through the whole
    // tree, so the hit test decides who gets it.
    const QPointF centre = cover->viewportRect()->center();
    MkHitTestResult hit;
    ASSERT_TRUE(box->hitTest(hit, centre));
    ASSERT_EQ(hit.entries().front().target.get(), cover) << "the cover takes the press, not the text";
    MkPointerEvent press;
    press.type = QEvent::MouseButtonPress;
    press.button = Qt::LeftButton;
    press.localPosition = cover->viewportToLocal(centre);
    // Each entry on the hit path gets the event, as with a real press. The text below must stay
    // untouched although the event goes to more than the cover, which is why the consumed pointer
    // is checked next.
    for (const auto &entry : hit.entries())
        entry.target->handlePointerEvent(press);
    EXPECT_TRUE(pointerHandler->isPointerConsumed(0));
    EXPECT_TRUE(cover->isPressed());
    // Copied from the press, so the release has the same button and position and the two make up a
    // tap.
    MkPointerEvent release = press;
    release.type = QEvent::MouseButtonRelease;
    for (const auto &entry : hit.entries())
        entry.target->handlePointerEvent(release);
    EXPECT_EQ(taps, QStringList{QStringLiteral("1,1")});
    EXPECT_FALSE(rootViewModel->caretPosition());
}

TEST_F(TableNodeViewTest, ARefusedTouchCommitDoesNothing)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n"));
    FakeClaimHost host;
    // Given before the layout, so the cover that is built there can reach the fake host's claims.
    tableView().setViewHostProvider([&host]() -> MkEditorViewHost * { return &host; });
    QStringList taps;
    layOutWith(400, concealingScope(false, taps));
    MkConcealedTableCellOverlay *cover = tableView().overlayForCell(cell(1, 1)->id());
    ASSERT_NE(cover, nullptr);
    host.grantCommits = false;
    cover->handlePointerDown(7);
    cover->handleTap();
    EXPECT_TRUE(taps.isEmpty());
    // The claim is released even when the commit is refused, so a refusal leaves no pointer
    // claimed. The order is checked in full: claim, commit, release.
    EXPECT_EQ(host.log, (QStringList{QStringLiteral("claim 7"), QStringLiteral("commit 7"),
                                     QStringLiteral("release 7")}));
    // Cleared so that the second gesture, with pointer 8, is judged by its own entries.
    host.log.clear();
    host.grantCommits = true;
    cover->handlePointerDown(8);
    cover->handleTap();
    EXPECT_EQ(taps, QStringList{QStringLiteral("1,1")});
    EXPECT_EQ(host.log.last(), QStringLiteral("release 8")) << "released after the tap";
}

TEST_F(TableNodeViewTest, ARevisionOfTheScopeRebuildsTheTable)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n"));
    QStringList taps;
    auto scope = concealingScope(false, taps);
    MkContentChangeNotifier revision;
    scope->revision = &revision;
    layOutWith(400, scope);
    // Drops whatever the layout itself reported, so the one id expected below can only come from
    // the revision.
    notified.clear();
    revision.notifyListeners();
    EXPECT_EQ(notified, QStringList{table->id()});
    // Lays out without a scope, which has to end the listening to the old revision; the next
    // notification must then leave the list empty.
    layOutWith(400);
    notified.clear();
    revision.notifyListeners();
    EXPECT_TRUE(notified.isEmpty()) << "a table without the scope stops listening";
}

TEST_F(TableNodeViewTest, LinesTakeTheBorderScopesSideElseTheThemesBorderColour)
{
    openTable(QStringLiteral("| a | b |\n| --- | --- |\n| c | d |\n"));
    layOutWith(400);
    const MkTableBox &grid = tableView().layoutBox()->table();
    // Without a border scope the line is 1 wide, solid and in the theme's colour.
    EXPECT_EQ(grid.borderSide(), (MkTableBorderSide{context.colors.blockBorder, 1, Qt::SolidLine}));
    auto border = std::make_shared<MkTableBorderStyleScope>();
    border->borderSide = MkTableBorderSide{0xFF112233, 2, Qt::DashLine};
    context.tableBorderStyle = border;
    // Builds with the changed context directly, since layOutWith would replace the context and
    // lose the border. The grid reference from before must show the new side, so the build has to
    // update the existing box.
    rootView->buildKeyedChild(context, tableView());
    EXPECT_EQ(grid.borderSide(), border->borderSide);
}

// A cell size and the icon size expected for it; no value means that only the scrim is drawn.
struct IconCase
{
    QSizeF cell;
    std::optional<double> icon;
};

class ConcealedCellIconTest : public testing::TestWithParam<IconCase>
{
};

TEST_P(ConcealedCellIconTest, SmallCellsShowTheScrimWithoutAnIcon)
{
    const IconCase &icon = GetParam();
    MkTestRenderOwner owner;
    auto cover = std::make_shared<MkConcealedTableCellOverlay>();
    cover->setContentVisible(false);
    cover->setColor(0xFF000000);
    cover->attachAsRoot(owner);
    // Tight constraints force the cover to exactly the size of the case, so the icon is chosen
    // from that size alone.
    cover->layout(MkBoxConstraints::tight(icon.cell));
    EXPECT_EQ(cover->iconSize(), icon.icon);
    QImage image(icon.cell.toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    cover->paint(painter, {});
    painter.end();
    const QColor corner(image.pixel(1, 1));
    // Black at 9 % over white leaves about 255 * 0.91 = 232, which lies between the two bounds; no
    // scrim would give 255 and a heavy one would fall below 200.
    EXPECT_LT(corner.red(), 255) << "the scrim covers the cell";
    EXPECT_GT(corner.red(), 200) << "lightly: 9 % of the colour";
}

// The sizes sit on both sides of each limit: 27 wide or 21 high shows no icon, while 28 by 22
// shows one of 14. At a width of 60, going from 31 to 32 high raises it from 14 to 16.
INSTANTIATE_TEST_SUITE_P(Sizes, ConcealedCellIconTest,
                         testing::Values(IconCase{{27, 40}, std::nullopt},
                                         IconCase{{60, 21}, std::nullopt},
                                         IconCase{{28, 22}, 14.0}, IconCase{{60, 31}, 14.0},
                                         IconCase{{60, 32}, 16.0}));

TEST(ConcealedCellTest, OpacitiesFollowHoverAndPress)
{
    MkConcealedTableCellOverlay cover;
    EXPECT_DOUBLE_EQ(cover.opacities().scrim, 0.09);
    MkPointerEvent hover;
    hover.type = QEvent::HoverMove;
    cover.handleHoverEvent(hover);
    EXPECT_DOUBLE_EQ(cover.opacities().icon, 0.48);
    // Pressed while still hovered: the scrim doubles from 0.09 to 0.18, so the press wins over the
    // hover.
    cover.handlePointerDown(0);
    EXPECT_DOUBLE_EQ(cover.opacities().scrim, 0.18);
    hover.type = QEvent::HoverLeave;
    // Leaving ends the press as well as the hover, although no release was sent, so a cover cannot
    // stay drawn as pressed after the pointer has gone.
    cover.handleHoverEvent(hover);
    EXPECT_FALSE(cover.isHovered());
    EXPECT_FALSE(cover.isPressed());
    EXPECT_EQ(cover.cursorAt({}), Qt::PointingHandCursor);
}

} // namespace
