/*
 * Deletes a non-empty selection by replacing it with an empty string, leaving the joining of
 * blocks and the caret to replaceSelection.
 */
#include "editor/mk_editor/view_model/commands/delete/mk_delete_selection_command.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"

void DeleteSelectionCommand::execute(MkDocumentView &view) const
{
    const std::optional<DocumentSelection> &selection = view.documentViewModel().selection();
    if (!selection || selection->isCollapsed()) {
        return;
    }
    replaceSelection(view, QString());
}
