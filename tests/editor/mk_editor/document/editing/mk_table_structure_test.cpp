/*
 * Checks lookups in table trees built by hand: from a node inside a cell up to its row and table,
 * from a column number to a cell, and from a table to its first cell. Two small helpers build
 * cells and rows whose ids identify the results.
 */
#include "editor/mk_editor/document/editing/mk_table_structure.h"

#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/mk_document_test_nodes.h"

#include <gtest/gtest.h>

namespace {

// The cell gets one inline run as its child, so a lookup can also start from below the cell.
std::shared_ptr<MkTableCellNode> cell(const QString &id)
{
    return std::make_shared<MkTableCellNode>(
        QList<MkNode::Ptr>{std::make_shared<MkInlineTextNode>(id + QStringLiteral("-run"), id)},
        id, id);
}

std::shared_ptr<MkTableRowNode> row(const QString &id, QList<MkNode::Ptr> cells)
{
    return std::make_shared<MkTableRowNode>(id, std::move(cells));
}

TEST(MkTableStructureTest, CellContextFromAnInlineRun)
{
    auto b1 = cell(QStringLiteral("b1"));
    auto table = std::make_shared<MkTableNode>(
        QStringLiteral("table"),
        QList<MkNode::Ptr>{row(QStringLiteral("r0"), {cell(QStringLiteral("a0"))}),
                           row(QStringLiteral("r1"), {cell(QStringLiteral("b0")), b1})});

    // The lookup starts at the run and has to climb through cell and row to the table. Indices
    // count from zero, so the second cell of the second row is 1, 1.
    const auto context = tableCellContextOf(*b1->childAt(0));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->table, table);
    EXPECT_EQ(context->row->id(), QStringLiteral("r1"));
    EXPECT_EQ(context->cell, b1);
    EXPECT_EQ(context->rowIndex, 1);
    EXPECT_EQ(context->columnIndex, 1);
    // The rows hold one and two cells. The result is 2, so a short first row does not decide the
    // column count.
    EXPECT_EQ(tableColumnCountOf(*table), 2);
}

TEST(MkTableStructureTest, CellOutsideARowOfATableHasNoContext)
{
    auto loose = cell(QStringLiteral("loose"));
    // A context needs the whole chain of cell, row and table. A cell without a parent, a cell in a
    // row without a table, and an unrelated node each break it.
    EXPECT_FALSE(tableCellContextOf(*loose));
    auto inRowOnly = cell(QStringLiteral("c"));
    auto orphanRow = row(QStringLiteral("r"), {inRowOnly});
    EXPECT_FALSE(tableCellContextOf(*inRowOnly));
    EXPECT_FALSE(tableCellContextOf(*mkTestNode(QStringLiteral("n"))));
}

TEST(MkTableStructureTest, CellAtColumnClampsUnlessTold)
{
    auto r = row(QStringLiteral("r"), {cell(QStringLiteral("c0")), cell(QStringLiteral("c1")),
                                       cell(QStringLiteral("c2"))});
    // With three cells, column 7 is clamped to index 2 and -1 to index 0. Passing false turns
    // clamping off, and a row without cells gives null even with clamping on.
    EXPECT_EQ(tableCellAtColumn(*r, 7)->id(), QStringLiteral("c2"));
    EXPECT_EQ(tableCellAtColumn(*r, -1)->id(), QStringLiteral("c0"));
    EXPECT_EQ(tableCellAtColumn(*r, 7, false), nullptr);
    EXPECT_EQ(tableCellAtColumn(*r, 1, false)->id(), QStringLiteral("c1"));
    EXPECT_EQ(tableCellAtColumn(*row(QStringLiteral("empty"), {}), 0), nullptr);
}

TEST(MkTableStructureTest, FirstCellSkipsRowsWithoutCellsAndOtherChildren)
{
    auto table = std::make_shared<MkTableNode>(
        QStringLiteral("table"),
        QList<MkNode::Ptr>{mkTestNode(QStringLiteral("other")), row(QStringLiteral("r0"), {}),
                           row(QStringLiteral("r1"), {cell(QStringLiteral("x"))})});
    // The unrelated child is not counted as a row, while the empty row is. The search for the
    // first cell passes over both and finds "x".
    EXPECT_EQ(tableRowsOf(*table).size(), 2);
    EXPECT_EQ(firstTableCellOf(*table)->id(), QStringLiteral("x"));
    EXPECT_EQ(firstTableCellOf(MkTableNode(QStringLiteral("t"))), nullptr);
    EXPECT_EQ(tableColumnCountOf(MkTableNode(QStringLiteral("t"))), 0);
}

} // namespace
