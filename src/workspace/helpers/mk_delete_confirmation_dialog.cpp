/*
 * Puts a yes-or-no question before a deletion and returns the answer from a coroutine. The two
 * buttons map straight to reject and accept, so the dialog's result code is the whole answer and
 * no extra state is kept. confirm() creates the dialog, waits, reads that code and then schedules
 * the deletion.
 */
#include "workspace/helpers/mk_delete_confirmation_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QPointer>
#include <QPushButton>

MkDeleteConfirmationDialog::MkDeleteConfirmationDialog(const QString &name, QWidget *parent)
    : MkQuestionDialog(MkViewContext::localizationsOf(parent).actionDelete(), question(name),
                       parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    m_cancelButton = addTextButton(texts.uiCancel());
    m_deleteButton = addFilledButton(texts.actionDelete());
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_deleteButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString MkDeleteConfirmationDialog::question(const QString &name)
{
    return QStringLiteral("Delete \"") + name + QStringLiteral("\"?");
}

QCoro::Task<bool> MkDeleteConfirmationDialog::confirm(QWidget *parent, QString name)
{
    QPointer<MkDeleteConfirmationDialog> dialog(new MkDeleteConfirmationDialog(name, parent));
    // A failed wait, or a dialog destroyed meanwhile, counts as no, so nothing is confirmed
    // without a click on Delete.
    if (!co_await openAndWait(dialog) || !dialog) {
        co_return false;
    }
    const bool confirmed = dialog->result() == QDialog::Accepted;
    dialog->deleteLater();
    co_return confirmed;
}
