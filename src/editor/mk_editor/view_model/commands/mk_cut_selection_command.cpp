/*
 * Takes the selection's clipboard text, starts the write and then replaces the selection with
 * nothing; the text must be read first, because the replacement removes its source.
 */
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_selection_clipboard.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_replacement.h"

void CutSelectionCommand::execute(MkDocumentView &view) const
{
    const std::optional<QString> text = selectionClipboardText(view);
    if (!text) {
        return;
    }
    startSelectionClipboardWrite(view, *text);
    replaceSelection(view, QString());
}
