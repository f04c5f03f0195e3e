/*
 * Builds an empty code block, places it by the top block around the chosen position, and then
 * moves the caret into it; a position whose node has no parent leaves the document unchanged.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_insert_code_block_command.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/insert/mk_top_block_insertion.h"

void InsertCodeBlockCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> position =
        m_position ? m_position : rootNodeViewModelOf(view).caretPosition();
    if (!position || !position->node() || !position->node()->parent()) {
        return;
    }
    auto block = std::make_shared<MkCodeBlockNode>(createNodeId(), std::nullopt, QString());
    placeAtTopBlock(*position->node(), block);
    // Child 1 of the new block is its body, so the block must have its children from construction
    // on.
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(block->childAt(1), TextNodePosition(0)));
}
