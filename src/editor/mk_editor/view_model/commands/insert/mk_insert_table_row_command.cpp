/*
 * Adds an empty table row beside the one holding the caret and moves the caret into it. Without a
 * caret, or with the caret outside a table, the document stays as it is.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_row_command.h"

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"

QString toString(TableRowInsertDirection direction)
{
    return direction == TableRowInsertDirection::above
        ? QStringLiteral("TableRowInsertDirection.above")
        : QStringLiteral("TableRowInsertDirection.below");
}

void InsertTableRowCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret || !caret->node()) {
        return;
    }
    const std::optional<MkTableCellContext> context = tableCellContextOf(*caret->node());
    if (!context) {
        return;
    }
    const MkContents &contents = view.document().processor()->contents();
    const std::shared_ptr<MkTableRowNode> row =
        emptyTableRowNode(context->row->childCount(), contents);
    // Inserting at the row's own index pushes that row down, so above needs no shift. With the
    // caret in row 2, above inserts at 2 and below at 3.
    const qsizetype at =
        context->rowIndex + (m_direction == TableRowInsertDirection::below ? 1 : 0);
    context->table->insertChildAt(at, row);
    // If the new row has no cell at this column, the row still stays and the caret is not moved
    // here.
    if (const std::shared_ptr<MkTableCellNode> cell =
            tableCellAtColumn(*row, context->columnIndex, false)) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            positionAtStartOfTableCell(cell));
    }
}
