#pragma once

#include "editor/note_editor/mk_opened_note_actions.h"

#include "ui/note_editor/mk_question_dialog.h"

#include <optional>

class QPushButton;

// Asks whether to save a note before it is closed or replaced: Cancel and Don't Save as text
// buttons, Save as the filled default. Dismissing it cancels.
class MkUnsavedChangesDialog final : public MkQuestionDialog
{
    Q_OBJECT

public:
    // Without a message, the question about closing a note.
    explicit MkUnsavedChangesDialog(QWidget *parent = nullptr,
                                    const std::optional<QString> &message = std::nullopt);

    // Shows the dialog window-modal over `parent` without a nested event loop and gives the
    // choice once it closes.
    static QCoro::Task<NoteCloseDecision> confirm(QWidget *parent);
    // The same question with another message; none when the dialog was dismissed.
    static QCoro::Task<std::optional<NoteCloseDecision>> confirmWithMessage(QWidget *parent,
                                                                            QString message);

    // The button that closed the dialog; none while open or when it was dismissed otherwise.
    std::optional<NoteCloseDecision> decision() const { return m_decision; }
    NoteCloseDecision chosen() const { return m_decision.value_or(NoteCloseDecision::cancel); }

    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *discardButton() const { return m_discardButton; }
    QPushButton *saveButton() const { return m_saveButton; }

private:
    static QCoro::Task<std::optional<NoteCloseDecision>> ask(QWidget *parent,
                                                             std::optional<QString> message);
    void choose(NoteCloseDecision decision);

    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_discardButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    std::optional<NoteCloseDecision> m_decision;
};
