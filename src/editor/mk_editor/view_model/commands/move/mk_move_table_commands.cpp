/*
 * Reorders a table's rows or columns by taking a child node out of its parent and putting it back
 * at another index. The two one-step commands find their table through the caret's cell, while the
 * two drag commands look it up by id and turn a gap index into a target index. Bounds are checked
 * before the first removal, so a refused move leaves the tree as it was. A column exists only as
 * the cells at one index, so a column move repeats the same child move row by row.
 */
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_to_insertion_index_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_to_insertion_index_command.h"

#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"

#include <algorithm>

namespace {

std::optional<MkTableCellContext> tableMoveCaretContext(const MkDocumentView &view)
{
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    return caret ? tableCellContextOf(*caret->node()) : std::nullopt;
}

// Removing the node first keeps the move two recorded steps, which undo replays exactly.
void moveTableChild(MkNode &parent, qsizetype from, qsizetype to)
{
    // The local pointer keeps the node alive while it has no parent. `to` counts positions after
    // the removal: with A B C, moving 0 to 2 leaves B C and then gives B C A.
    const MkNode::Ptr moved = parent.removeChildAt(from);
    parent.insertChildAt(to, moved);
}

// The gap index of a drag made into the target index, counted once the dragged item is gone.
qsizetype tableDragTarget(qsizetype from, qsizetype insertionIndex)
{
    // With A B C D, dragging A (0) to gap 3 gives 2, hence B C A D; dragging D (3) to gap 1 stays
    // 1, hence A D B C. Both gaps beside the item, `from` and `from + 1`, give `from` itself.
    return from < insertionIndex ? insertionIndex - 1 : insertionIndex;
}

} // namespace

const MoveTableRowCommand &MoveTableRowCommand::shared(TableRowMoveDirection direction)
{
    static const MoveTableRowCommand up(TableRowMoveDirection::up);
    static const MoveTableRowCommand down(TableRowMoveDirection::down);
    return direction == TableRowMoveDirection::up ? up : down;
}

void MoveTableRowCommand::execute(MkDocumentView &view) const
{
    const std::optional<MkTableCellContext> context = tableMoveCaretContext(view);
    if (!context) {
        return;
    }
    const qsizetype target =
        context->rowIndex + (m_direction == TableRowMoveDirection::up ? -1 : 1);
    // The first row cannot go up nor the last one down.
    if (target < 0 || target >= context->table->childCount()) {
        return;
    }
    moveTableChild(*context->table, context->rowIndex, target);
}

const MoveTableColumnCommand &MoveTableColumnCommand::shared(TableColumnMoveDirection direction)
{
    static const MoveTableColumnCommand left(TableColumnMoveDirection::left);
    static const MoveTableColumnCommand right(TableColumnMoveDirection::right);
    return direction == TableColumnMoveDirection::left ? left : right;
}

void MoveTableColumnCommand::execute(MkDocumentView &view) const
{
    const std::optional<MkTableCellContext> context = tableMoveCaretContext(view);
    if (!context) {
        return;
    }
    const qsizetype column = context->columnIndex;
    const qsizetype target = column + (m_direction == TableColumnMoveDirection::left ? -1 : 1);
    const QList<std::shared_ptr<MkTableRowNode>> rows = tableRowsOf(*context->table);
    // One row without a cell at the target refuses the whole move, before any row has changed.
    if (target < 0 || std::any_of(rows.cbegin(), rows.cend(), [target](const auto &row) {
            return row->childCount() <= target;
        })) {
        return;
    }
    for (const std::shared_ptr<MkTableRowNode> &row : rows) {
        // A move to the left can still meet a row that ends just before the column: for column 2
        // and target 1, a row of two cells passes the check above but has no cell 2 to move.
        if (row->childCount() > column) {
            moveTableChild(*row, column, target);
        }
    }
}

void MoveTableRowToInsertionIndexCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkTableNode> table = nodeById<MkTableNode>(view, m_tableId);
    // The row indexes are used as child indexes of the table, which holds only if its children are
    // all rows.
    if (!table || tableRowsOf(*table).size() != table->childCount()) {
        return;
    }
    const qsizetype rows = table->childCount();
    if (m_rowIndex < 0 || m_rowIndex >= rows || m_insertionIndex < 0 || m_insertionIndex > rows) {
        return;
    }
    const qsizetype target = tableDragTarget(m_rowIndex, m_insertionIndex);
    if (target != m_rowIndex) {
        moveTableChild(*table, m_rowIndex, target);
    }
}

void MoveTableColumnToInsertionIndexCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkTableNode> table = nodeById<MkTableNode>(view, m_tableId);
    const QList<std::shared_ptr<MkTableRowNode>> rows =
        table ? tableRowsOf(*table) : QList<std::shared_ptr<MkTableRowNode>>();
    // Covers a missing table as well as one without rows; `rows.first()` below needs at least one.
    if (rows.isEmpty()) {
        return;
    }
    const qsizetype count = rows.first()->childCount();
    if (m_columnIndex < 0 || m_columnIndex >= count || m_insertionIndex < 0
        || m_insertionIndex > count
        || std::any_of(rows.cbegin(), rows.cend(),
                       [count](const auto &row) { return row->childCount() != count; })) {
        return;
    }
    const qsizetype target = tableDragTarget(m_columnIndex, m_insertionIndex);
    // Dropped into a gap beside itself, the column keeps its place, and no row is taken apart for
    // nothing.
    if (target == m_columnIndex) {
        return;
    }
    for (const std::shared_ptr<MkTableRowNode> &row : rows) {
        moveTableChild(*row, m_columnIndex, target);
    }
}
