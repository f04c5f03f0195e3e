/*
 * Turns the caret into a point and asks the view for the position one row away from it. Without a
 * caret, a rectangle for it or an answer from the layout, the selection stays as it is.
 */
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_vertically_command.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/helpers/mk_plain_text_selection_moves.h"

void MoveCaretVerticallyCommand::execute(MkDocumentView &view) const
{
    if (const std::optional<DocumentPosition> position = nextPosition(view)) {
        moveOrExtendSingleTextSelection(view, *position, m_extend);
    }
}

std::optional<DocumentPosition>
MoveCaretVerticallyCommand::nextPosition(const MkDocumentView &view) const
{
    const std::optional<DocumentPosition> &caret =
        view.documentViewModel().rootNodeViewModel().caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    // Measured anew on each step, so a short row that pulls the caret sideways also shifts the
    // steps after it.
    const std::optional<QRectF> rect = view.getCaretRect(*caret);
    if (!rect) {
        return std::nullopt;
    }
    return m_direction == VerticalCaretMovementDirection::down
        ? view.getDocumentPositionBelow(*caret, rect->center())
        : view.getDocumentPositionAbove(*caret, rect->center());
}
