/*
 * Passes the stored target offset to the helper that moves a plain text selection.
 */
#include "editor/mk_editor/view_model/commands/move/mk_move_selected_text_command.h"

#include "editor/mk_editor/view_model/helpers/mk_plain_text_selection_moves.h"

void MoveSelectedTextCommand::execute(MkDocumentView &view) const
{
    movePlainTextSelection(view, m_targetOffset);
}
