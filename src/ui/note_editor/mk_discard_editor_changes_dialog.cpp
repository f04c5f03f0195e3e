/*
 * Builds a question whose two buttons end it through reject() or accept(), and lets confirm() turn
 * that result into a bool for the awaiting caller.
 */
#include "ui/note_editor/mk_discard_editor_changes_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QPointer>
#include <QPushButton>

MkDiscardEditorChangesDialog::MkDiscardEditorChangesDialog(QWidget *parent)
    : MkQuestionDialog(MkViewContext::localizationsOf(parent).uiDiscardEditorChanges(),
                       MkViewContext::localizationsOf(parent).uiReloadDiscardBody(), parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    m_cancelButton = addTextButton(texts.uiCancel());
    m_reloadButton = addFilledButton(texts.uiReload());
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reloadButton, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<bool> MkDiscardEditorChangesDialog::confirm(QWidget *parent)
{
    QPointer<MkDiscardEditorChangesDialog> dialog(new MkDiscardEditorChangesDialog(parent));
    // The dialog may be destroyed during the wait, for example along with its parent; the guarded
    // pointer is then null and the answer is no.
    if (!co_await openAndWait(dialog) || !dialog) {
        co_return false;
    }
    const bool reload = dialog->result() == QDialog::Accepted;
    dialog->deleteLater();
    co_return reload;
}
