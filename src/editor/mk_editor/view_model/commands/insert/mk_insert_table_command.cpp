/*
 * Builds a small starter table, places it at the caret's top block and moves the caret to where
 * the first entry is typed. The table is complete with rows, cells and text runs before it enters
 * the note. Without a caret on a node that has a parent, nothing is built or changed.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"

#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/insert/mk_top_block_insertion.h"

#include "editor/mk_editor/document/content/mk_contents.h"

const InsertTableCommand &InsertTableCommand::instance()
{
    static const InsertTableCommand command;
    return command;
}

std::shared_ptr<MkTableNode> InsertTableCommand::createTable(const MkContents &contents)
{
    static const QStringList header{QStringLiteral("name"), QStringLiteral("note"),
                                    QStringLiteral("note")};
    // Counts the header: index 0 takes the titles and indexes 1 to 3 stay empty, with three cells
    // each.
    constexpr int kRows = 4;
    auto table = std::make_shared<MkTableNode>(createNodeId());
    for (int rowIndex = 0; rowIndex < kRows; ++rowIndex) {
        auto row = std::make_shared<MkTableRowNode>(createNodeId());
        for (const QString &title : header) {
            const QString text = rowIndex == 0 ? title : QString();
            const QString cellId = createNodeId();
            // Empty cells get a text run too, so each cell starts with exactly one inline child,
            // and its text matches the text stored in the cell.
            auto run = std::make_shared<MkInlineTextNode>(
                createNodeId(), text, MkInlineTextNode::Options{.nodeContent = contents.text()});
            row->addChild(std::make_shared<MkTableCellNode>(QList<MkNode::Ptr>{run}, cellId, text));
        }
        table->addChild(row);
    }
    return table;
}

void InsertTableCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret = rootNodeViewModelOf(view).caretPosition();
    if (!caret || !caret->node() || !caret->node()->parent()) {
        return;
    }
    const std::shared_ptr<MkTableNode> table = createTable(view.document().processor()->contents());
    placeAtTopBlock(*caret->node(), table);
    const QList<std::shared_ptr<MkTableRowNode>> rows = tableRowsOf(*table);
    // Row 1, column 0 is the target, because row 0 holds the titles; the first cell of the table
    // serves only when there is no second row.
    const std::shared_ptr<MkTableCellNode> cell =
        rows.size() >= 2 ? tableCellAtColumn(*rows.at(1), 0) : firstTableCellOf(*table);
    if (cell) {
        view.documentViewModel().setCaretPositionAtPositionSilently(
            positionAtStartOfTableCell(cell));
    }
}
