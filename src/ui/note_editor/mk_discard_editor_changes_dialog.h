#pragma once

#include "ui/note_editor/mk_question_dialog.h"

class QPushButton;

// Asks before a reload from disk drops unsaved edits: Cancel as a text button, Reload as the
// filled default. Dismissing it answers no.
class MkDiscardEditorChangesDialog final : public MkQuestionDialog
{
    Q_OBJECT

public:
    explicit MkDiscardEditorChangesDialog(QWidget *parent = nullptr);

    // Shows the dialog window-modal over `parent` without a nested event loop; true only when
    // Reload was chosen.
    static QCoro::Task<bool> confirm(QWidget *parent);

    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *reloadButton() const { return m_reloadButton; }

private:
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_reloadButton = nullptr;
};
