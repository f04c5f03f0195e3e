/*
 * Chooses the target afresh for each request: the answer editor if its getter gives one, else the
 * pane open to interaction, else nothing. View commands pass through executeCommand, and those
 * that need an editing target first pass the isEditing test in executeEditingCommand. Paste, save,
 * mode toggle and scrolling call their target directly. Document actions are looked up in the
 * target's action set and bound to this object as their context. No target is stored between
 * calls.
 */
#include "workspace/actions/mk_active_editor_actions.h"

#include "editor/doc_type/mk_doc_action_set.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/mk_doc_action_handle.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_selection_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_all_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_word_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/pane/mk_document_pane_lifecycle_state.h"
#include "srs/review_session/mk_review_card_back_editor_state.h"


ActiveEditorActions::ActiveEditorActions(ActiveEditorActionsDependencies dependencies,
                                         QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

ReviewCardBackEditorState *ActiveEditorActions::answerEditor() const
{
    return m_dependencies.activeAnswerEditor ? m_dependencies.activeAnswerEditor() : nullptr;
}

MkDocumentPaneController *ActiveEditorActions::pane() const
{
    // An empty visibility getter counts as hidden, so the pane getter is not asked at all.
    if (!m_dependencies.isDocumentInteractionVisible
        || !m_dependencies.isDocumentInteractionVisible()) {
        return nullptr;
    }
    return m_dependencies.activeInteractionPane ? m_dependencies.activeInteractionPane() : nullptr;
}

const MkClock &ActiveEditorActions::clock() const
{
    return m_dependencies.clock ? *m_dependencies.clock : MkClock::system();
}

bool ActiveEditorActions::isEditing() const
{
    // The answer editor decides alone: while it is only being read the result is false, even if
    // the pane behind it is in edit mode.
    if (ReviewCardBackEditorState *answer = answerEditor()) {
        return answer->isEditing();
    }
    // A pane edits while it is responsive and in edit mode.
    const MkDocumentPaneController *target = pane();
    return target && target->isEditing();
}

void ActiveEditorActions::executeCommand(const MkViewCommand &command)
{
    // Callers here pass temporaries, which die when the call ends, so a target must not keep a
    // reference to the command.
    if (ReviewCardBackEditorState *answer = answerEditor()) {
        answer->executeCommand(command);
    } else if (MkDocumentPaneController *target = pane()) {
        target->executeCommand(command);
    }
}

void ActiveEditorActions::executeEditingCommand(const MkViewCommand &command)
{
    // isEditing and executeCommand choose the target in the same order, so the mode tested belongs
    // to the editor that receives the command.
    if (isEditing()) {
        executeCommand(command);
    }
}

bool ActiveEditorActions::cancelSelection()
{
    if (ReviewCardBackEditorState *answer = answerEditor()) {
        return answer->cancelSelection();
    }
    MkDocumentPaneController *target = pane();
    return target && target->cancelSelection();
}

void ActiveEditorActions::copySelection()
{
    executeCommand(CopySelectionCommand());
}

void ActiveEditorActions::selectWord()
{
    executeCommand(SelectWordCommand());
}

void ActiveEditorActions::selectAll()
{
    executeCommand(SelectAllCommand());
}

void ActiveEditorActions::cutSelection()
{
    executeEditingCommand(CutSelectionCommand());
}

void ActiveEditorActions::deleteSelection()
{
    executeEditingCommand(DeleteSelectionCommand());
}

void ActiveEditorActions::moveCaretLeft()
{
    // Takes the editing route although it changes no text, so outside edit mode this request does
    // not move the caret.
    executeEditingCommand(MoveCaretCommand(CaretMovementDirection::left, false));
}

void ActiveEditorActions::moveCaretRight()
{
    executeEditingCommand(MoveCaretCommand(CaretMovementDirection::right, false));
}

void ActiveEditorActions::insertSymbol(const QString &text)
{
    executeEditingCommand(InsertTextCommand(text));
}

void ActiveEditorActions::insertDate()
{
    // The clock is read once, so year, month and day belong to the same instant even around
    // midnight.
    const MkDateTime now = clock().now().toLocal();
    // Each number is padded with zeros to its width, so 5 March 2024 gives 2024-03-05. Going
    // through insertSymbol brings the editing test with it.
    insertSymbol(QStringLiteral("%1-%2-%3")
                     .arg(now.year(), 4, 10, QLatin1Char('0'))
                     .arg(now.month(), 2, 10, QLatin1Char('0'))
                     .arg(now.day(), 2, 10, QLatin1Char('0')));
}

void ActiveEditorActions::insertTime()
{
    const MkDateTime now = clock().now().toLocal();
    // Five past nine in the morning gives 09:05; seconds are dropped, not rounded.
    insertSymbol(QStringLiteral("%1:%2")
                     .arg(now.hour(), 2, 10, QLatin1Char('0'))
                     .arg(now.minute(), 2, 10, QLatin1Char('0')));
}

bool ActiveEditorActions::insertTable()
{
    // Goes through the action set instead of a command, so the result is false when the active
    // document's type has no such action.
    return invokeDocAction(MkDocActionId::insertTable);
}

QCoro::Task<void> ActiveEditorActions::paste(MkPasteMode mode)
{
    if (ReviewCardBackEditorState *answer = answerEditor()) {
        co_await answer->paste();
        co_return;
    }
    // Nothing is awaited between this test and the paste, so the pane fetched again below is the
    // one tested here.
    if (!pane() || !isEditing()) {
        co_return;
    }
    // The pane reads the clipboard (rich selection, image, text) and stores pasted media.
    co_await pane()->paste(std::nullopt, mode);
}

QCoro::Task<void> ActiveEditorActions::pastePlainText()
{
    co_await paste(MkPasteMode::plainText);
}

QCoro::Task<void> ActiveEditorActions::save()
{
    if (ReviewCardBackEditorState *answer = answerEditor()) {
        if (answer->isDirty()) {
            co_await answer->saveIfDirty();
        }
        // Returns even when the answer has no changes, so the document behind it is not saved in
        // its place.
        co_return;
    }
    // The pane only decides whether to save; the callback gets no argument and finds the document
    // itself.
    if (pane() && m_dependencies.saveActiveDocument) {
        co_await m_dependencies.saveActiveDocument();
    }
}

void ActiveEditorActions::toggleInteractionMode()
{
    if (ReviewCardBackEditorState *answer = answerEditor()) {
        answer->toggleInteractionMode();
    } else if (MkDocumentPaneController *target = pane()) {
        target->toggleInteractionMode();
    }
}

void ActiveEditorActions::scrollPage(double direction)
{
    if (answerEditor()) {
        return;
    }
    if (MkDocumentPaneController *target = pane()) {
        target->scrollEditorPage(direction);
    }
}

const MkDocActionSet *ActiveEditorActions::activeDocActions() const
{
    if (answerEditor()) {
        return &MkDocTypes::markdown()->actions();
    }
    const MkDocumentPaneController *target = pane();
    // A pane without a document type has no set, which makes resolveDocAction return null and
    // invokeDocAction false.
    return target && target->docType() ? &target->docType()->actions() : nullptr;
}

std::shared_ptr<MkDocActionHandle>
ActiveEditorActions::resolveDocAction(MkDocActionId id,
                                      const std::optional<DocumentPosition> &position)
{
    const MkDocActionSet *actions = activeDocActions();
    if (!actions) {
        return nullptr;
    }
    const std::optional<MkDocAction> action = actions->action(id);
    if (!action) {
        return nullptr;
    }
    // A position from the caller is used as it is; only without one is the current target's caret
    // looked up.
    std::optional<DocumentPosition> at = position;
    if (!at) {
        if (ReviewCardBackEditorState *answer = answerEditor()) {
            at = answer->caretPosition();
        } else if (MkDocumentPaneController *target = pane()) {
            at = target->captureCaretAnchor();
        }
    }
    // The context is this object, not the target found above, so a command the action sends back
    // goes to whichever editor is active at that moment.
    return action->bind(*this, at);
}

bool ActiveEditorActions::invokeDocAction(MkDocActionId id)
{
    const std::shared_ptr<MkDocActionHandle> handle = resolveDocAction(id);
    // False covers a missing target, a type without the action and an invoke that itself answers
    // false.
    return handle && handle->invoke();
}
