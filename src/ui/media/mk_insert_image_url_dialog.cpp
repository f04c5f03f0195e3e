/*
 * Asks for an image address in a modal dialog and offers the answer as an awaitable result. The
 * button and the Enter key both lead to submit, which stores the text and accepts; ask turns the
 * dialog's end into a finished promise, whichever way it ends.
 */
#include "ui/media/mk_insert_image_url_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

#include <memory>

InsertImageUrlDialog::InsertImageUrlDialog(QWidget *parent) : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    const QString title = texts.uiInsertImageFromURL();
    setWindowTitle(title);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("https://example.com/image.png"));
    m_field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    layout->addWidget(m_field);

    const MkDialogButtons buttons =
        mkAddCancelConfirmButtons(*this, *layout, texts.uiCancel(), texts.menuInsert(), theme);
    m_cancelButton = buttons.cancel;
    m_insertButton = buttons.confirm;
    connect(m_insertButton, &QPushButton::clicked, this, &InsertImageUrlDialog::submit);
    connect(m_field, &QLineEdit::returnPressed, this, &InsertImageUrlDialog::submit);
    m_field->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<QString>> InsertImageUrlDialog::ask(QWidget *parent)
{
    auto *dialog = new InsertImageUrlDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Both handlers below share the promise, and the first to run settles it; the isFinished tests
    // keep the other from adding a second result.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> result = promise->future();
    // Completes also when the dialog goes with its window before it was answered.
    connect(dialog, &QObject::destroyed, dialog, [promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    });
    // Reads url() while the dialog still exists. Only submit sets it, so cancelling gives no
    // value.
    connect(dialog, &QDialog::finished, dialog, [dialog, promise] {
        if (!promise->future().isFinished()) {
            promise->addResult(dialog->url());
            promise->finish();
        }
    });
    dialog->open();
    co_await result;
    co_return result.result();
}

void InsertImageUrlDialog::submit()
{
    // Stored before accept(), because accept() emits finished and the handler in ask reads the
    // address right then.
    m_url = m_field->text();
    accept();
}
