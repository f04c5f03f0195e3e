/*
 * Widens a table by one column, working row by row with a single index taken from the caret's
 * cell. The table is found by its id and must be the one around the caret, so a command made for
 * another table changes nothing.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_column_command.h"

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"

#include <algorithm>

QString toString(TableColumnInsertDirection direction)
{
    return direction == TableColumnInsertDirection::left
        ? QStringLiteral("TableColumnInsertDirection.left")
        : QStringLiteral("TableColumnInsertDirection.right");
}

void InsertTableColumnCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret || !caret->node()) {
        return;
    }
    const auto table =
        std::dynamic_pointer_cast<MkTableNode>(view.document().root()->nodeById(m_tableId));
    const std::optional<MkTableCellContext> context = tableCellContextOf(*caret->node());
    if (!table || !context || context->table != table) {
        return;
    }
    // Inserting at the caret's own index pushes its cell right, so from column 1 left gives 1 and
    // right gives 2.
    const qsizetype at =
        context->columnIndex + (m_direction == TableColumnInsertDirection::right ? 1 : 0);
    const MkContents &contents = view.document().processor()->contents();
    std::shared_ptr<MkTableCellNode> caretCell;
    for (const std::shared_ptr<MkTableRowNode> &row : tableRowsOf(*table)) {
        const std::shared_ptr<MkTableCellNode> cell = emptyTableCellNode(contents);
        // The cap keeps the index valid in uneven tables: index 2 in a row with one cell becomes
        // 1, which appends.
        row->insertChildAt(std::min(at, row->childCount()), cell);
        // The row is compared with the one recorded before the change, which picks the caret's new
        // cell.
        if (row == context->row) {
            caretCell = cell;
        }
    }
    if (caretCell) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            positionAtStartOfTableCell(caretCell));
    }
}
