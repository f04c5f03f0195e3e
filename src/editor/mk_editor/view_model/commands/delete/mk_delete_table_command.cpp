/*
 * Takes a table out of the document by id, then settles the caret. The neighbouring text nodes are
 * looked up while the table still stands in the tree, since the lookup starts from it. The place
 * reported by the removal serves as the fallback for the caret.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_table_command.h"

#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_document_view_positions.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"

void DeleteTableCommand::execute(MkDocumentView &view) const
{
    const std::shared_ptr<MkTableNode> table = nodeById<MkTableNode>(view, m_tableId);
    if (!table) {
        return;
    }
    const std::shared_ptr<MkTextNode> previous = view.previousScopedTextNode(*table);
    const std::shared_ptr<MkTextNode> next = previous ? nullptr : view.nextScopedTextNode(*table);
    const std::optional<DeleteParagraphCommand::RemovedPlace> place =
        DeleteParagraphCommand::removeBlockNode(*table);
    // Without a place the command ends here and leaves the caret alone.
    if (!place) {
        return;
    }
    if (previous) {
        DeleteParagraphCommand::setCaretAt(
            view, DocumentPosition(previous, TextNodePosition(previous->text().size())));
    } else if (next) {
        DeleteParagraphCommand::setCaretAt(view, DocumentPosition(next, TextNodePosition(0)));
    } else {
        // With no text on either side, the new paragraph gives the caret a node to stand in.
        DeleteParagraphCommand::insertEmptyParagraphAt(view, *place);
    }
    view.beginUserViewportAnchor();
}
