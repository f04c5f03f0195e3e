#pragma once

#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"

#include <optional>

// Where a table cell sits: its table, row and cell, and the row's and cell's indexes among their
// siblings.
struct MkTableCellContext
{
    std::shared_ptr<MkTableNode> table;
    std::shared_ptr<MkTableRowNode> row;
    std::shared_ptr<MkTableCellNode> cell;
    qsizetype rowIndex = 0;
    qsizetype columnIndex = 0;
};

// The context of the nearest cell at or above `node`; none outside a table cell that stands in a
// row of a table.
std::optional<MkTableCellContext> tableCellContextOf(MkNode &node);
QList<std::shared_ptr<MkTableRowNode>> tableRowsOf(const MkTableNode &table);
QList<std::shared_ptr<MkTableCellNode>> tableCellsOf(const MkTableRowNode &row);
// The largest number of cells in any row; 0 without rows.
qsizetype tableColumnCountOf(const MkTableNode &table);
// The cell at `column`, clamped into the row's cells unless `clamp` is false (then none outside
// them); none for a row without cells.
std::shared_ptr<MkTableCellNode> tableCellAtColumn(const MkTableRowNode &row, qsizetype column,
                                                   bool clamp = true);
// The first cell of the first row that has one.
std::shared_ptr<MkTableCellNode> firstTableCellOf(const MkTableNode &table);
