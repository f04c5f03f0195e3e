/*
 * Builds the undo and redo commands for a page that can show both an answer editor and document
 * panes. Each command looks up its targets when it runs, so it follows whatever is active then.
 */
#include "workspace/mk_workspace_page_bindings.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "srs/review_session/mk_review_card_back_editor_state.h"

namespace {

// The answer editor takes the command first; a pane is asked only when there is none or it
// leaves the command alone.
WorkspacePageBindings::Command
historyCommand(std::function<ReviewCardBackEditorState *()> answerEditor,
               std::function<MkDocumentPaneController *()> interactionPane,
               std::optional<bool> (ReviewCardBackEditorState::*editorStep)(),
               bool (MkDocumentPaneController::*paneStep)())
{
    return [answerEditor = std::move(answerEditor), interactionPane = std::move(interactionPane),
            editorStep, paneStep] {
        if (ReviewCardBackEditorState *editor = answerEditor ? answerEditor() : nullptr) {
            // Having a value means the editor took the command, whatever that value is: an
            // optional holding false still stops here, while nullopt passes the command on to the
            // pane.
            if ((editor->*editorStep)().has_value()) {
                return;
            }
        }
        // A missing getter counts as a missing pane, and the command then does nothing. The pane's
        // own bool result is ignored.
        if (MkDocumentPaneController *pane = interactionPane ? interactionPane() : nullptr) {
            (pane->*paneStep)();
        }
    };
}

} // namespace

WorkspacePageBindings::Command
WorkspacePageBindings::undoCommand(std::function<ReviewCardBackEditorState *()> answerEditor,
                                   std::function<MkDocumentPaneController *()> interactionPane)
{
    return historyCommand(std::move(answerEditor), std::move(interactionPane),
                          &ReviewCardBackEditorState::undo, &MkDocumentPaneController::undo);
}

WorkspacePageBindings::Command
WorkspacePageBindings::redoCommand(std::function<ReviewCardBackEditorState *()> answerEditor,
                                   std::function<MkDocumentPaneController *()> interactionPane)
{
    return historyCommand(std::move(answerEditor), std::move(interactionPane),
                          &ReviewCardBackEditorState::redo, &MkDocumentPaneController::redo);
}
