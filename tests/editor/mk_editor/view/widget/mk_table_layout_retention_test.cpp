#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_document_view_test_support.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_cell_node_view.h"
#include "editor/mk_editor/view/node_view/table/mk_table_layout_box.h"
#include "editor/mk_editor/view/node_view/table/mk_table_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "foundation/mk_manual_timer_factory.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kViewportHeight = 800;

// A table of the given rows of five cells, each row like the ones of a long note of tables.
QString tableOf(int rows, int number)
{
    QString markdown = QStringLiteral("| name | count | text | date | done |\n"
                                      "| --- | ---: | :--- | :---: | --- |\n");
    for (int row = 0; row < rows; ++row)
        markdown += QStringLiteral("| item %1-%2 | %3 | some *text* `code` | 2026-01-08 | [x] |\n")
                        .arg(number)
                        .arg(row)
                        .arg(row * 7);
    return markdown + QLatin1Char('\n');
}

// Tables in the editing widget, 1000 x 800, driven by the scroll bar and the mouse as a user's
// would be; laid-out text is counted per cell.
class TableLayoutRetentionTest : public MkDocumentViewFixture
{
protected:
    ~TableLayoutRetentionTest() override { widget.reset(); }

    void show(const QString &markdown)
    {
        MkDocumentViewCallbacks callbacks;
        callbacks.timers = &timers;
        open(markdown, callbacks);
        view->setEditable(true);
        widget = mkBuildDocumentWidget(*view);
        widget->resize(1000, kViewportHeight);
        widget->show();
        QApplication::processEvents();
        settle();
    }

    // Two tables of 60 rows between paragraphs: the first is blocks.at(1).
    void showTwoTallTables()
    {
        show(QStringLiteral("Intro\n\n") + tableOf(60, 1) + QStringLiteral("Between\n\n")
             + tableOf(60, 2) + QStringLiteral("After\n"));
    }

    // Frames enough for realisation, layout, paint and the passes after them.
    void settle()
    {
        pump(6);
        timers.advance(std::chrono::milliseconds(200));
        pump(4 + MkLazyViewportController::kHiddenFramesBeforeLayoutRelease
             + MkLazyViewportController::kHiddenFramesWaitedForLayout);
        widget->surface().viewport()->repaint();
    }

    void scrollTo(double offset)
    {
        widget->surface().verticalScrollBar()->setValue(int(offset));
        settle();
    }

    std::shared_ptr<MkTableNodeView> tableViewOf(const MkNode &table) const
    {
        return std::dynamic_pointer_cast<MkTableNodeView>(
            view->rootNodeView()->maybeGetNodeView(table));
    }
    std::shared_ptr<MkTableCellNodeView> cellViewOf(const MkNode &table, int row, int column) const
    {
        return std::dynamic_pointer_cast<MkTableCellNodeView>(view->rootNodeView()->maybeGetNodeView(
            *table.children().at(row)->children().at(column)));
    }
    bool cellHoldsLaidOutText(const MkNode &table, int row, int column) const
    {
        const std::shared_ptr<MkTableCellNodeView> cell = cellViewOf(table, row, column);
        return cell && cell->textLayout() && cell->textLayout()->holdsLaidOutText();
    }
    // The rows of a table whose cells hold laid-out text (any of them).
    QList<int> rowsHoldingLaidOutText(const MkNode &table) const
    {
        QList<int> rows;
        for (int row = 0; row < table.children().size(); ++row) {
            for (int column = 0; column < table.children().at(row)->children().size(); ++column) {
                if (cellHoldsLaidOutText(table, row, column)) {
                    rows.append(row);
                    break;
                }
            }
        }
        return rows;
    }
    // The row's box in the viewport.
    QRectF rowInViewport(const MkNode &table, int row) const
    {
        const MkTableBox &box = tableViewOf(table)->layoutBox()->table();
        const QRectF local = box.rowRects().at(row);
        return QRectF(box.localToViewport(local.topLeft()), local.size());
    }
    std::optional<double> documentTopOf(const MkNode &table) const
    {
        return view->lazyViewport().estimatedScrollOffsetForNode(table);
    }

    MkManualTimerFactory timers{clock};
    std::unique_ptr<MkDocumentWidget> widget;
};

TEST_F(TableLayoutRetentionTest, OnlyTheRowsOfATallTableNearTheWindowHoldLaidOutText)
{
    show(QStringLiteral("Intro\n\n") + tableOf(150, 1) + QStringLiteral("After\n"));
    const MkNode::Ptr table = blocks.at(1);
    ASSERT_TRUE(tableViewOf(*table) && tableViewOf(*table)->layoutBox());
    const int rows = int(table->children().size());
    const double height = tableViewOf(*table)->layoutBox()->table().size().height();
    ASSERT_GT(height, 3 * kViewportHeight) << "the table reaches well below the window";

    const auto expectRowsNearTheWindowOnly = [&](const char *where) {
        const QList<int> holding = rowsHoldingLaidOutText(*table);
        ASSERT_FALSE(holding.isEmpty()) << where;
        EXPECT_LT(holding.size(), rows / 2) << where;
        for (int row = 0; row < rows; ++row) {
            const QRectF rect = rowInViewport(*table, row);
            const bool shown = rect.bottom() > 0 && rect.top() < kViewportHeight;
            const bool far = rect.bottom() < -MkTableBox::kLaidOutReach - 1
                || rect.top() > kViewportHeight + MkTableBox::kLaidOutReach + 1;
            if (shown) {
                EXPECT_TRUE(holding.contains(row)) << where << ": shown row " << row;
            }
            if (far) {
                EXPECT_FALSE(holding.contains(row)) << where << ": far row " << row;
            }
        }
    };
    expectRowsNearTheWindowOnly("at the top");
    EXPECT_TRUE(cellHoldsLaidOutText(*table, 0, 0)) << "the header is on screen";

    // Down to the table's last rows: they are laid out again, the first ones let theirs go,
    // and the table keeps the height it measured.
    scrollTo(*documentTopOf(*table) + height - kViewportHeight / 2.0);
    expectRowsNearTheWindowOnly("at the end");
    EXPECT_FALSE(cellHoldsLaidOutText(*table, 0, 0));
    EXPECT_TRUE(cellHoldsLaidOutText(*table, rows - 1, 0));
    EXPECT_DOUBLE_EQ(tableViewOf(*table)->layoutBox()->table().size().height(), height);

    // A click in a row whose text was released lands in its cell, at the clicked word.
    scrollTo(*documentTopOf(*table) + height / 2);
    int released = -1;
    for (int row = 0; row < rows && released < 0; ++row) {
        const QRectF rect = rowInViewport(*table, row);
        if (rect.top() > 200 && rect.bottom() < kViewportHeight - 200 && !cellHoldsLaidOutText(*table, row, 2))
            released = row;
    }
    if (released < 0) {
        // Every shown row holds its text again after the paint; release one to click into it.
        for (int row = 0; row < rows && released < 0; ++row) {
            const QRectF rect = rowInViewport(*table, row);
            if (rect.top() > 200 && rect.bottom() < kViewportHeight - 200)
                released = row;
        }
        ASSERT_GE(released, 0);
        cellViewOf(*table, released, 2)->textLayout()->releaseLaidOutText();
    }
    const MkNode::Ptr cell = table->children().at(released)->children().at(2);
    const QRectF rect = rowInViewport(*table, released);
    const double cellLeft = tableViewOf(*table)->layoutBox()->laidOutColumnWidths().at(0)
        + tableViewOf(*table)->layoutBox()->laidOutColumnWidths().at(1);
    QTest::mouseClick(widget->surface().viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(rowInViewport(*table, released).left() + cellLeft + 14),
                             int(rect.center().y())));
    pump(4);
    const std::optional<DocumentSelection> &selection = viewModel->selection();
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->extent().containsNode(cell->id()))
        << "the caret went into the clicked cell";
}

TEST_F(TableLayoutRetentionTest, ATableBesideTheRestingWindowHoldsNoViewsUntilItIsNeared)
{
    showTwoTallTables();
    const MkNode::Ptr first = blocks.at(1);
    ASSERT_TRUE(tableViewOf(*first) && tableViewOf(*first)->layoutBox());
    const double firstHeight = tableViewOf(*first)->layoutBox()->table().size().height();
    const double firstTop = *documentTopOf(*first);
    const int lastRow = int(first->children().size()) - 1;
    const auto viewsOfFirst = [&] {
        qsizetype count = 0;
        for (const MkNodeView::Ptr &nodeView : view->rootNodeView()->nodeViews())
            count += nodeView->node().containingTopBlock() == first.get() ? 1 : 0;
        return count;
    };
    // The table, its rows and their cells.
    ASSERT_GE(viewsOfFirst(), 1 + (lastRow + 1) * 6);
    // The caret away from it: a caret's neighbours keep their boxes for moves into them.
    placeCaret(DocumentPosition(blocks.last(), TextNodePosition(0)));

    // Just past the first table: the viewport still represents it for the near range above
    // the window, but shows no row of it, so once it rests the table is a space of the height
    // it measured and holds no views, boxes or text layouts.
    const double pastFirst = firstTop + firstHeight + 100;
    scrollTo(pastFirst);
    const MkLazyViewportController &lazy = view->lazyViewport();
    ASSERT_TRUE(lazy.representedTopBlockIds().contains(first->id()));
    EXPECT_TRUE(lazy.stowedTopBlockIds().contains(first->id()));
    EXPECT_FALSE(lazy.realizedTopBlockIds().contains(first->id()));
    EXPECT_FALSE(tableViewOf(*first));
    EXPECT_EQ(viewsOfFirst(), 0);
    EXPECT_EQ(widget->surface().verticalScrollBar()->value(), int(pastFirst));
    EXPECT_DOUBLE_EQ(*documentTopOf(*first), firstTop);
    // Resting, it is neither realised nor stowed again: no frame is asked for.
    pump(8);
    EXPECT_FALSE(scheduler.isFrameRequested());
    EXPECT_FALSE(lazy.realizedTopBlockIds().contains(first->id()));

    // A move that keeps it out of the window realises it before it is shown; resting again
    // lets its views go again.
    widget->surface().verticalScrollBar()->setValue(int(pastFirst) + 40);
    pump(6);
    EXPECT_TRUE(lazy.realizedTopBlockIds().contains(first->id()));
    EXPECT_FALSE(lazy.stowedTopBlockIds().contains(first->id()));
    EXPECT_GE(viewsOfFirst(), 1 + (lastRow + 1) * 6);
    settle();
    EXPECT_TRUE(lazy.stowedTopBlockIds().contains(first->id()));
    EXPECT_EQ(viewsOfFirst(), 0);

    // Back into its last rows: it is built again at the height it had, and nothing moved.
    const double intoFirst = firstTop + firstHeight - kViewportHeight / 2.0;
    scrollTo(intoFirst);
    EXPECT_FALSE(lazy.stowedTopBlockIds().contains(first->id()));
    ASSERT_TRUE(tableViewOf(*first) && tableViewOf(*first)->builtBox());
    EXPECT_DOUBLE_EQ(tableViewOf(*first)->layoutBox()->table().size().height(), firstHeight);
    EXPECT_DOUBLE_EQ(*documentTopOf(*first), firstTop);
    EXPECT_EQ(widget->surface().verticalScrollBar()->value(), int(intoFirst));
    EXPECT_NEAR(rowInViewport(*first, lastRow).bottom(),
                firstTop + MkTableNodeView::kVerticalPadding + firstHeight - int(intoFirst), 1);
    EXPECT_TRUE(cellHoldsLaidOutText(*first, lastRow, 0));
}

TEST_F(TableLayoutRetentionTest, ATableBesideTheWindowKeepsItsBoxesWhileTheCaretIsInIt)
{
    showTwoTallTables();
    const MkNode::Ptr first = blocks.at(1);
    ASSERT_TRUE(tableViewOf(*first) && tableViewOf(*first)->layoutBox());
    const double firstHeight = tableViewOf(*first)->layoutBox()->table().size().height();
    const MkNode::Ptr cell = first->children().at(3)->children().at(0);
    viewModel->moveCaretToPosition(DocumentPosition(cell, TextNodePosition(1)));
    pump(2);

    scrollTo(*documentTopOf(*first) + firstHeight + 100);
    ASSERT_TRUE(view->lazyViewport().representedTopBlockIds().contains(first->id()));
    EXPECT_FALSE(view->lazyViewport().stowedTopBlockIds().contains(first->id()));
    EXPECT_TRUE(tableViewOf(*first)->builtBox()) << "the caret's table keeps its boxes";
    EXPECT_TRUE(cellViewOf(*first, 3, 0)->textLayout());

    // Stowed with the caret far away; the caret coming into the paragraph just below it, from
    // where it can move up into its last row, builds it again.
    placeCaret(DocumentPosition(blocks.last(), TextNodePosition(0)));
    scrollTo(*documentTopOf(*first) + firstHeight + 101);
    ASSERT_TRUE(view->lazyViewport().stowedTopBlockIds().contains(first->id()));
    placeCaret(DocumentPosition(blocks.at(2), TextNodePosition(0)));
    settle();
    EXPECT_FALSE(view->lazyViewport().stowedTopBlockIds().contains(first->id()));
    EXPECT_TRUE(tableViewOf(*first)->builtBox()) << "the caret's neighbour keeps its boxes";
}

TEST_F(TableLayoutRetentionTest, ATableBesideTheWindowKeepsItsViewsWhileASelectionStartsInIt)
{
    showTwoTallTables();
    const MkNode::Ptr first = blocks.at(1);
    ASSERT_TRUE(tableViewOf(*first) && tableViewOf(*first)->layoutBox());
    const double firstHeight = tableViewOf(*first)->layoutBox()->table().size().height();
    // From a cell of the first table to the last paragraph, far from the table.
    const MkNode::Ptr cell = first->children().at(3)->children().at(0);
    viewModel->setSelectionSilently(
        DocumentSelection(DocumentPosition(cell, TextNodePosition(1)),
                          DocumentPosition(blocks.last(), TextNodePosition(0))));
    viewModel->notifyListeners();
    pump(2);

    scrollTo(*documentTopOf(*first) + firstHeight + 100);
    const MkLazyViewportController &lazy = view->lazyViewport();
    ASSERT_TRUE(lazy.representedTopBlockIds().contains(first->id()));
    EXPECT_FALSE(lazy.stowedTopBlockIds().contains(first->id()));
    EXPECT_TRUE(lazy.realizedTopBlockIds().contains(first->id()));
    EXPECT_TRUE(cellViewOf(*first, 3, 0)) << "the selection's start keeps its view";
}

TEST_F(TableLayoutRetentionTest, TablesThatAreNotRealisedHoldNoCellViewsOrLayouts)
{
    QString markdown = QStringLiteral("Intro\n\n");
    for (int table = 0; table < 40; ++table)
        markdown += tableOf(40, table);
    show(markdown);

    qsizetype cellViews = 0;
    qsizetype laidOutCells = 0;
    for (const MkNodeView::Ptr &nodeView : view->rootNodeView()->nodeViews()) {
        const auto *cell = dynamic_cast<const MkTableCellNodeView *>(nodeView.get());
        if (!cell)
            continue;
        ++cellViews;
        const MkNode *table = cell->node().containingTopBlock();
        ASSERT_TRUE(table);
        EXPECT_TRUE(view->lazyViewport().isTopBlockRealized(*table))
            << "a cell view of a table that is not realised";
        laidOutCells += cell->textLayout() && cell->textLayout()->holdsLaidOutText() ? 1 : 0;
    }
    const qsizetype realizedTables = view->lazyViewport().realizedTopBlockIds().size();
    ASSERT_LT(realizedTables, 10) << "only the tables near the window are realised";
    EXPECT_LE(cellViews, realizedTables * 41 * 5);
    // The shown table still holds its cells, and the rows on screen their laid-out text.
    const MkNode::Ptr shown = blocks.at(1);
    ASSERT_TRUE(view->lazyViewport().isTopBlockRealized(*shown));
    EXPECT_TRUE(cellViewOf(*shown, 0, 0));
    EXPECT_TRUE(cellHoldsLaidOutText(*shown, 0, 0));
    EXPECT_GT(laidOutCells, 0);
    EXPECT_LT(laidOutCells, 41 * 5) << "less than one table's cells hold laid-out text";

    // Far down, the first tables went back to being unrealised with no cell views at all.
    scrollTo(widget->surface().verticalScrollBar()->maximum());
    EXPECT_FALSE(view->lazyViewport().isTopBlockRealized(*shown));
    for (const MkNodeView::Ptr &nodeView : view->rootNodeView()->nodeViews()) {
        if (const auto *cell = dynamic_cast<const MkTableCellNodeView *>(nodeView.get())) {
            EXPECT_NE(cell->node().containingTopBlock(), shown.get());
        }
    }
}

TEST_F(TableLayoutRetentionTest, CellsOfOneKindShareTheStylesOfTheirSpans)
{
    show(QStringLiteral("Intro\n\n") + tableOf(6, 1) + QStringLiteral("After\n"));
    const MkNode::Ptr table = blocks.at(1);
    const auto spanOf = [&](int row, int column) -> MkInlineSpan::Ptr {
        const std::shared_ptr<MkTableCellNodeView> cell = cellViewOf(*table, row, column);
        return cell && cell->textLayout() ? cell->textLayout()->inlineSpan() : nullptr;
    };
    // Rows 1 to 5 of the third column are each "some *text* `code`": the same spans in the
    // same styles, which should be one object for all of them rather than a copy per cell.
    const MkInlineSpan::Ptr first = spanOf(1, 2);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->children().size(), 4);
    ASSERT_TRUE(first->sharedStyle());
    ASSERT_TRUE(first->children().at(1)->sharedStyle()) << "the italic run";
    ASSERT_TRUE(first->children().at(3)->sharedStyle()) << "the code run";
    for (int row = 2; row < 6; ++row) {
        const MkInlineSpan::Ptr other = spanOf(row, 2);
        ASSERT_TRUE(other);
        ASSERT_EQ(other->children().size(), first->children().size());
        EXPECT_EQ(other->sharedStyle().get(), first->sharedStyle().get()) << "row " << row;
        for (qsizetype at = 0; at < first->children().size(); ++at) {
            EXPECT_EQ(other->children().at(at)->sharedStyle().get(),
                      first->children().at(at)->sharedStyle().get())
                << "row " << row << ", span " << at;
        }
    }
    // Cells of another column in the same row style share the row's style too; the header's
    // bold one is another.
    const MkInlineSpan::Ptr date = spanOf(1, 3);
    ASSERT_TRUE(date && spanOf(0, 2));
    EXPECT_EQ(date->sharedStyle().get(), first->sharedStyle().get());
    EXPECT_NE(spanOf(0, 2)->sharedStyle().get(), first->sharedStyle().get());
    // So do the cells' layouts, which keep the style they lay their text out in.
    EXPECT_EQ(&cellViewOf(*table, 1, 3)->textLayout()->textStyle(),
              &cellViewOf(*table, 2, 0)->textLayout()->textStyle());
    EXPECT_EQ(&cellViewOf(*table, 1, 3)->textLayout()->textStyle(), first->sharedStyle().get());
    EXPECT_EQ(*MkInlineSpan::sharedStyleFor(*first->sharedStyle()), *first->sharedStyle());
    EXPECT_EQ(MkInlineSpan::sharedStyleFor(*first->sharedStyle()).get(), first->sharedStyle().get())
        << "a live style is handed out again, not copied";
}

// A tall table shown by a resting viewport, with the caret elsewhere: its rows out of the
// window hold no boxes or layouts, and the table keeps its height; scrolled to, they are built
// again where they were, and a caret that comes into the table builds every row.
TEST_F(TableLayoutRetentionTest, TheRowsOfAShownTableOutOfTheRestingWindowHoldNoBoxes)
{
    show(QStringLiteral("Intro\n\n") + tableOf(150, 1)
         + QStringLiteral("After\n\nMore\n\nEnd\n"));
    const MkNode::Ptr table = blocks.at(1);
    // What a far row's cell holds now must be freed once the row is stowed, not kept elsewhere.
    ASSERT_TRUE(cellViewOf(*table, 120, 2) && cellViewOf(*table, 120, 2)->textLayout());
    const std::weak_ptr<MkTextNodeLayout> farLayout = cellViewOf(*table, 120, 2)->textLayout();
    const std::weak_ptr<MkRenderBox> farBox = cellViewOf(*table, 120, 2)->builtBox();
    // The caret away from the table; a scroll of a few pixels lets the viewport rest again.
    placeCaret(DocumentPosition(blocks.last(), TextNodePosition(0)));
    scrollTo(4);
    EXPECT_TRUE(farLayout.expired());
    EXPECT_TRUE(farBox.expired());
    ASSERT_TRUE(tableViewOf(*table) && tableViewOf(*table)->layoutBox());
    const MkTableBox &box = tableViewOf(*table)->layoutBox()->table();
    const int rows = int(table->children().size());
    const double height = box.size().height();
    const double top = *documentTopOf(*table);
    const QList<QRectF> rects = box.rowRects();
    ASSERT_GT(height, 3 * kViewportHeight);

    const auto rowHoldsBoxes = [&](int row) {
        const std::shared_ptr<MkTableCellNodeView> cell = cellViewOf(*table, row, 2);
        return cell && cell->builtBox() && cell->textLayout();
    };
    const auto expectOnlyRowsNearTheWindowHoldBoxes = [&](const char *where) {
        int stowed = 0;
        for (int row = 0; row < rows; ++row) {
            const QRectF rect = rowInViewport(*table, row);
            const bool shown = rect.bottom() > 0 && rect.top() < kViewportHeight;
            const bool far = rect.bottom() < -MkTableBox::kLaidOutReach - 1
                || rect.top() > kViewportHeight + MkTableBox::kLaidOutReach + 1;
            if (shown) {
                EXPECT_TRUE(rowHoldsBoxes(row)) << where << ": shown row " << row;
            }
            if (far) {
                EXPECT_FALSE(rowHoldsBoxes(row)) << where << ": far row " << row;
                stowed += box.rows().at(row).cells.isEmpty() ? 1 : 0;
                EXPECT_TRUE(cellViewOf(*table, row, 2)) << "row " << row << " keeps its views";
            }
        }
        EXPECT_GT(stowed, rows / 2) << where;
        EXPECT_EQ(box.rowRects(), rects) << where << ": every row kept its place";
        EXPECT_DOUBLE_EQ(box.size().height(), height) << where;
        EXPECT_DOUBLE_EQ(*documentTopOf(*table), top) << where;
    };
    expectOnlyRowsNearTheWindowHoldBoxes("at the top");
    EXPECT_FALSE(tableViewOf(*table)->stowedRowIds().isEmpty());
    // Resting, the table neither stows nor builds again: no frame is asked for.
    pump(8);
    EXPECT_FALSE(scheduler.isFrameRequested());

    // Down to the middle of the table: the rows there are built again, at their places.
    const double middle = top + height / 2;
    scrollTo(middle);
    EXPECT_EQ(widget->surface().verticalScrollBar()->value(), int(middle));
    expectOnlyRowsNearTheWindowHoldBoxes("in the middle");
    int shownRow = -1;
    for (int row = 0; row < rows && shownRow < 0; ++row) {
        const QRectF rect = rowInViewport(*table, row);
        if (rect.top() > 300 && rect.bottom() < kViewportHeight - 300)
            shownRow = row;
    }
    ASSERT_GE(shownRow, 0);
    EXPECT_TRUE(cellHoldsLaidOutText(*table, shownRow, 2));
    // A click on a row built again lands in its cell.
    const QList<double> &widths = tableViewOf(*table)->layoutBox()->laidOutColumnWidths();
    const QRectF shownRect = rowInViewport(*table, shownRow);
    QTest::mouseClick(widget->surface().viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(shownRect.left() + widths.at(0) + widths.at(1) + 14),
                             int(shownRect.center().y())));
    pump(4);
    ASSERT_TRUE(viewModel->selection());
    EXPECT_TRUE(viewModel->selection()->extent().containsNode(
        table->children().at(shownRow)->children().at(2)->id()));
    // The caret back out of the table, and the viewport at rest again.
    placeCaret(DocumentPosition(blocks.last(), TextNodePosition(0)));
    scrollTo(middle + 4);
    expectOnlyRowsNearTheWindowHoldBoxes("at rest again");

    // The caret into a far row's cell: the table is built whole, and the caret's geometry
    // answers in that row.
    int farRow = -1;
    for (int row = rows - 1; row >= 0 && farRow < 0; --row) {
        if (!rowHoldsBoxes(row))
            farRow = row;
    }
    ASSERT_GE(farRow, 0);
    const MkNode::Ptr cell = table->children().at(farRow)->children().at(2);
    viewModel->moveCaretToPosition(DocumentPosition(cell, TextNodePosition(2)));
    settle();
    EXPECT_TRUE(tableViewOf(*table)->stowedRowIds().isEmpty());
    for (int row = 0; row < rows; ++row) {
        EXPECT_FALSE(box.rows().at(row).cells.isEmpty()) << "row " << row;
    }
    EXPECT_TRUE(rowHoldsBoxes(farRow));
    EXPECT_EQ(box.rowRects(), rects);
    EXPECT_TRUE(view->rootNodeView()->getCaretRect(DocumentPosition(cell, TextNodePosition(2))));
}

} // namespace
