/*
 * Cuts the caret's row or column out of a table found by id. Both commands read the caret's cell
 * before they change the tree, and leave the table alone when the caret stands elsewhere or just
 * one row or column remains. The row and column read at that point then steer the caret once the
 * cut is made.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_column_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_row_command.h"

#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"

namespace {

// The caret's cell when it stands in the table with the given id.
std::optional<MkTableCellContext> caretCellContextIn(const MkDocumentView &view,
                                                     const MkTableNode &table)
{
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    std::optional<MkTableCellContext> context = tableCellContextOf(*caret->node());
    // Compares identity, so a caret in another table counts as no caret here.
    if (!context || context->table.get() != &table) {
        return std::nullopt;
    }
    return context;
}

// The start of the cell at `column` of `row`, clamped to its last cell; a row left without cells
// sends the caret to the table's first cell.
void placeCaretInTableCell(MkDocumentView &view, const MkTableNode &table,
                           const MkTableRowNode &row, qsizetype column)
{
    std::shared_ptr<MkTableCellNode> cell = tableCellAtColumn(row, column);
    if (!cell) {
        cell = firstTableCellOf(table);
    }
    if (cell) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            positionAtStartOfTableCell(cell));
    }
}

} // namespace

void DeleteTableRowCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkTableNode> table = nodeById<MkTableNode>(view, m_tableId);
    if (!table) {
        return;
    }
    const QList<std::shared_ptr<MkTableRowNode>> rows = tableRowsOf(*table);
    if (rows.size() <= 1) {
        return;
    }
    const std::optional<MkTableCellContext> context = caretCellContextIn(view, *table);
    if (!context) {
        return;
    }
    const qsizetype row = rows.indexOf(context->row);
    if (row < 0) {
        return;
    }
    // The size check above guarantees a neighbour. With three rows, a caret in row 2 fails 3 < 3
    // and gets row 1, while a caret in row 0 also gets row 1. The reference points into the local
    // list, which the removal below does not change.
    const std::shared_ptr<MkTableRowNode> &neighbour = rows.at(row + 1 < rows.size() ? row + 1
                                                                                     : row - 1);
    // The index in the row list is not assumed to be the child index, so the table is asked for
    // it.
    table->removeChildAt(table->indexOfChild(*context->row));
    placeCaretInTableCell(view, *table, *neighbour, context->columnIndex);
}

void DeleteTableColumnCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkTableNode> table = nodeById<MkTableNode>(view, m_tableId);
    if (!table) {
        return;
    }
    const QList<std::shared_ptr<MkTableRowNode>> rows = tableRowsOf(*table);
    if (rows.isEmpty()) {
        return;
    }
    const std::optional<MkTableCellContext> context = caretCellContextIn(view, *table);
    if (!context || tableColumnCountOf(*table) <= 1) {
        return;
    }
    const qsizetype column = context->columnIndex;
    for (const std::shared_ptr<MkTableRowNode> &row : rows) {
        // A row for which no cell is found at this column stays as it is.
        if (const std::shared_ptr<MkTableCellNode> cell = tableCellAtColumn(*row, column, false)) {
            row->removeChildAt(row->indexOfChild(*cell));
        }
    }
    // The same index now names the cell that stood to the right. Cutting column 1 of three puts
    // the caret in the former column 2; cutting column 2 clamps it to column 1.
    placeCaretInTableCell(view, *table, *context->row, column);
}
