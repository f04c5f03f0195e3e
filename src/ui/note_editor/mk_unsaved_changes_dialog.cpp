/*
 * Turns a click on one of three buttons into a NoteCloseDecision and hands it to a waiting
 * coroutine. A click stores its decision and closes the dialog; ask then reads the decision and
 * disposes of the dialog. Closing it without a button leaves the decision empty, which confirm
 * turns into cancel and confirmWithMessage passes on as none.
 */
#include "ui/note_editor/mk_unsaved_changes_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QPointer>
#include <QPushButton>

MkUnsavedChangesDialog::MkUnsavedChangesDialog(QWidget *parent,
                                               const std::optional<QString> &message)
    : MkQuestionDialog(MkViewContext::localizationsOf(parent).uiUnsavedChanges(),
                       message.value_or(MkViewContext::localizationsOf(parent).uiCloseNoteUnsaved()),
                       parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    m_cancelButton = addTextButton(texts.uiCancel());
    m_discardButton = addTextButton(texts.uiDontSave());
    m_saveButton = addFilledButton(texts.menuSave());

    connect(m_cancelButton, &QPushButton::clicked, this,
            [this] { choose(NoteCloseDecision::cancel); });
    connect(m_discardButton, &QPushButton::clicked, this,
            [this] { choose(NoteCloseDecision::discard); });
    connect(m_saveButton, &QPushButton::clicked, this,
            [this] { choose(NoteCloseDecision::save); });
}

void MkUnsavedChangesDialog::choose(NoteCloseDecision decision)
{
    // Stored before accept or reject, because both emit the finished signal that ask is waiting
    // for.
    m_decision = decision;
    if (decision == NoteCloseDecision::cancel) {
        reject();
    } else {
        accept();
    }
}

QCoro::Task<NoteCloseDecision> MkUnsavedChangesDialog::confirm(QWidget *parent)
{
    const std::optional<NoteCloseDecision> decision = co_await ask(parent, std::nullopt);
    co_return decision.value_or(NoteCloseDecision::cancel);
}

QCoro::Task<std::optional<NoteCloseDecision>>
MkUnsavedChangesDialog::confirmWithMessage(QWidget *parent, QString message)
{
    co_return co_await ask(parent, std::move(message));
}

QCoro::Task<std::optional<NoteCloseDecision>>
MkUnsavedChangesDialog::ask(QWidget *parent, std::optional<QString> message)
{
    // Guarded, since a parent deletes its child dialogs with itself, possibly during the wait.
    QPointer<MkUnsavedChangesDialog> dialog(new MkUnsavedChangesDialog(parent, message));
    if (!co_await openAndWait(dialog) || !dialog) {
        co_return std::nullopt;
    }
    const std::optional<NoteCloseDecision> decision = dialog->decision();
    // Deferred deletion, as this may still run inside the dialog's own finished signal.
    dialog->deleteLater();
    co_return decision;
}
