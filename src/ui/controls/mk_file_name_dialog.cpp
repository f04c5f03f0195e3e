/*
 * Asks for a name in a modal dialog with one labelled field and two buttons. Return in the field
 * and the confirm button both lead to submit(), which stores the name and accepts; cancelling
 * leaves the name unset. Callers get the result from ask(), which blocks in a nested event loop,
 * or from prompt(), a coroutine that goes on once the dialog has finished.
 */
#include "ui/controls/mk_file_name_dialog.h"

#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

FileNameDialog::FileNameDialog(const QString &title, const QString &initialName,
                               const QString &confirmLabel, QWidget *parent)
    : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setWindowTitle(title);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);

    auto *label = new QLabel(texts.uiName(), this);
    label->setTextFormat(Qt::PlainText);
    m_field = new QLineEdit(initialName, this);
    label->setBuddy(m_field);
    layout->addWidget(label);
    layout->addWidget(m_field);

    const MkDialogButtons buttons =
        mkAddCancelConfirmButtons(*this, *layout, texts.uiCancel(), confirmLabel, theme);
    m_cancelButton = buttons.cancel;
    m_confirmButton = buttons.confirm;
    connect(m_confirmButton, &QPushButton::clicked, this, &FileNameDialog::submit);
    connect(m_field, &QLineEdit::returnPressed, this, &FileNameDialog::submit);
    m_field->setFocus(Qt::OtherFocusReason);
}

std::optional<QString> FileNameDialog::ask(QWidget *parent, const QString &title,
                                           const QString &initialName, const QString &confirmLabel)
{
    FileNameDialog dialog(title, initialName, confirmLabel, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.name();
}

// The strings are taken by value, so the coroutine frame holds its own copies and callers may pass
// temporaries.
QCoro::Task<std::optional<QString>> FileNameDialog::prompt(QWidget *parent, QString title,
                                                           QString initialName,
                                                           QString confirmLabel)
{
    // The parent can be destroyed during the wait and takes its child dialog with it, so both are
    // held by guarded pointers and checked again afterwards.
    const QPointer<QWidget> owner(parent);
    QPointer<FileNameDialog> dialog(new FileNameDialog(title, initialName, confirmLabel, parent));
    // The result and the name are read after the dialog has closed, so closing must not delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog) {
        co_return std::nullopt;
    }
    const std::optional<QString> name =
        dialog->result() == QDialog::Accepted ? dialog->name() : std::nullopt;
    // Deletion is deferred because the coroutine may be running inside the dialog's own finished
    // signal.
    dialog->deleteLater();
    // The window that asked takes the keyboard back, also where no window manager hands it over:
    // the note that the name opens is typed into next.
    if (owner) {
        owner->window()->activateWindow();
    }
    co_return name;
}

void FileNameDialog::submit()
{
    // The name has to be stored before accept(), which ends the wait in ask() or prompt() and so
    // lets them read it.
    m_name = mkTrim(m_field->text());
    accept();
}
