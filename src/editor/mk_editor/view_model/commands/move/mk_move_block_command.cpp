/*
 * Reorders document nodes by taking the caret's block out of the tree and putting it back one
 * place away. The caret's surroundings are tried as a table cell, then a list item, then a
 * paragraph; table rows go to MoveTableRowCommand, the other two to the helpers here. Both helpers
 * find the target place before they remove anything, so a move with nowhere to go leaves the
 * document as it was.
 */
#include "editor/mk_editor/view_model/commands/move/mk_move_block_command.h"

#include "editor/mk_editor/document/editing/mk_list_structure.h"
#include "editor/mk_editor/document/editing/mk_table_structure.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_node_traversal.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_row_command.h"

const MoveBlockCommand &MoveBlockCommand::shared(BlockMoveDirection direction)
{
    static const MoveBlockCommand up(BlockMoveDirection::up);
    static const MoveBlockCommand down(BlockMoveDirection::down);
    return direction == BlockMoveDirection::up ? up : down;
}

void MoveBlockCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentPosition> caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return;
    }
    MkNode &node = *caret->node();
    // The order settles nested cases: a caret with both a list item and a paragraph around it
    // moves the item.
    if (tableCellContextOf(node)) {
        MoveTableRowCommand::shared(m_direction == BlockMoveDirection::up
                                        ? TableRowMoveDirection::up
                                        : TableRowMoveDirection::down)
            .execute(view);
    } else if (const std::shared_ptr<MkListItemNode> item = ancestorOfType<MkListItemNode>(node)) {
        moveListItem(*item);
    } else if (const std::shared_ptr<MkParagraphNode> paragraph =
                   ancestorOfType<MkParagraphNode>(node)) {
        moveParagraph(view, *paragraph);
    }
}

void MoveBlockCommand::moveParagraph(MkDocumentView &view, MkParagraphNode &paragraph) const
{
    // A paragraph inside a quote stays where it is.
    if (paragraph.containingTopBlock() != &paragraph) {
        return;
    }
    const bool up = m_direction == BlockMoveDirection::up;
    const MkNode::Ptr neighbour = up ? previousTopBlockNode(paragraph) : nextTopBlockNode(paragraph);
    // A neighbour outside the scope blocks the move just as a missing one does, so the paragraph
    // can't leave what the scope shows.
    if (!neighbour || !view.documentViewModel().rootNodeViewModel().isNodeInScope(*neighbour)) {
        return;
    }
    // The neighbour is looked up from the paragraph's old place, so this must come after it. The
    // returned pointer holds the node until it is inserted.
    const MkNode::Ptr moved = removeTopBlockNode(paragraph);
    if (up) {
        insertTopBlockNodeBefore(*neighbour, moved);
    } else {
        insertTopBlockNodeAfter(*neighbour, moved);
    }
}

void MoveBlockCommand::moveListItem(MkListItemNode &item) const
{
    auto *list = dynamic_cast<MkListNode *>(item.parent());
    if (!list) {
        return;
    }
    const qsizetype index = list->indexOfChild(item);
    const qsizetype target = m_direction == BlockMoveDirection::up ? index - 1 : index + 1;
    if (target < 0 || target >= list->childCount()) {
        return;
    }
    // Read before the reorder, so that renumbering starts from the number the list had, whichever
    // item ends up first.
    const std::optional<int> start = orderedListStart(*list);
    const MkNode::Ptr moved = list->removeChildAt(index);
    // The target needs no adjustment for the removal. With A, B, C, moving B down gives target 2;
    // the list is then A, C, and inserting at 2 appends B.
    list->insertChildAt(target, moved);
    normalizeOrderedListNumbersFrom(*list, start);
}
