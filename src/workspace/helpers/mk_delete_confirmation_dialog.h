#pragma once

#include "ui/note_editor/mk_question_dialog.h"

class QPushButton;

// Asks before a file or folder goes to the trash: `Delete "<name>"?` under the title Delete,
// Cancel as a text button and Delete as the filled one. Dismissing it answers no.
class MkDeleteConfirmationDialog final : public MkQuestionDialog
{
    Q_OBJECT

public:
    MkDeleteConfirmationDialog(const QString &name, QWidget *parent = nullptr);

    // The question for the name, as the dialog shows it.
    static QString question(const QString &name);
    // Shows the dialog window-modal over `parent` without a nested event loop; true only when
    // Delete was chosen.
    static QCoro::Task<bool> confirm(QWidget *parent, QString name);

    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }

private:
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
};
