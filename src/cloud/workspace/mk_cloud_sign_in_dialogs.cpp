/*
 * Builds the modal dialogs for signing in to a cloud provider and turns each one into an awaitable
 * answer. The credential dialogs lay their fields out in a scrolling column, and their submit
 * stores the credentials and accepts only when the required fields are filled. The prompt
 * coroutines open a dialog over the page, wait for it to end and read the result, giving no value
 * when it was cancelled or the page is gone. Each coroutine owns its dialog through a deferred
 * deleter and also watches it with a QPointer, because the parent page can destroy it during the
 * wait.
 */
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"

#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

constexpr int kSignInDialogFieldGap = 12;
constexpr int kS3DialogContentWidth = 500;
constexpr int kWebDavDialogContentWidth = 480;
// Past this the fields scroll; below it the column shows whole.
constexpr int kSignInDialogMaxColumnHeight = 520;

// Deletes a dialog however the wait for it ends, so its fields never outlive it.
struct SignInDialogDeleter
{
    // Uses deleteLater, not delete: the wait may resume from within one of the dialog's own
    // signals, where destroying it at once would pull the object from under its running code.
    void operator()(QDialog *dialog) const
    {
        if (dialog != nullptr) {
            dialog->deleteLater();
        }
    }
};

QLabel *signInDialogText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps QLabel from detecting markup in the string and rendering it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLineEdit *signInDialogField(QVBoxLayout &layout, QWidget *parent, const QString &label,
                             const QString &text, const QString &hint)
{
    auto *caption = new QLabel(label, parent);
    caption->setTextFormat(Qt::PlainText);
    auto *field = new QLineEdit(text, parent);
    field->setPlaceholderText(hint);
    // The buddy link lets a shortcut in the caption focus the field and gives accessibility tools
    // the field's name.
    caption->setBuddy(field);
    // Caption and field get a layout of their own, 4 pixels apart, so the column's gap of 12 falls
    // between pairs and not inside them.
    auto *pair = new QVBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(caption);
    pair->addWidget(field);
    layout.addLayout(pair);
    return field;
}

// Hidden behind "•", and kept out of the input method's predictions and history.
void makeSignInDialogSecret(QLineEdit &field)
{
    field.setEchoMode(QLineEdit::Password);
    field.setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                              | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText);
}

void makeSignInDialogUrlField(QLineEdit &field)
{
    field.setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase
                              | Qt::ImhNoPredictiveText);
}

// The fields in a scrolling column of the given width; the layout to add them to.
QVBoxLayout *signInDialogFieldColumn(QDialog &dialog, QVBoxLayout &outer, int width)
{
    auto *scroll = new QScrollArea(&dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With no horizontal bar, anything wider than the viewport would be out of reach, so the
    // content's fixed width is also made the scroll area's minimum width below.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("signInDialogContent"));
    content->setFixedWidth(width);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSignInDialogFieldGap);
    scroll->setWidget(content);
    scroll->setMinimumWidth(width);
    outer.addWidget(scroll);
    return column;
}

// Once the fields are in: the column opens showing all of them where they fit.
void fitSignInDialogColumn(QVBoxLayout &column)
{
    QWidget *content = column.parentWidget();
    // setWidget moved the content into the scroll area's viewport, so the area itself is two
    // parents up. A different nesting makes the cast give null, and the height is then left alone.
    auto *scroll = qobject_cast<QScrollArea *>(content->parentWidget()->parentWidget());
    if (scroll != nullptr) {
        // A column that wants 430 pixels gets a minimum of 430 and shows whole; one that wants 700
        // gets 520 and scrolls.
        scroll->setMinimumHeight(std::min(content->sizeHint().height(), kSignInDialogMaxColumnHeight));
    }
}

} // namespace

// The arguments prefill everything but the secret key and the session token, which start empty
// each time the dialog is built.
MkS3CredentialDialog::MkS3CredentialDialog(const QString &endpointUrl, const QString &region,
                                           const QString &bucket, const QString &prefix,
                                           const QString &accessKeyId, QWidget *parent)
    : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const QString title = QStringLiteral("Connect to S3-compatible storage");
    setWindowTitle(title);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);
    QVBoxLayout *column = signInDialogFieldColumn(*this, *layout, kS3DialogContentWidth);
    QWidget *content = column->parentWidget();
    m_endpoint = signInDialogField(*column, content, QStringLiteral("S3 endpoint"), endpointUrl,
                                   QStringLiteral("https://s3.us-east-1.amazonaws.com"));
    makeSignInDialogUrlField(*m_endpoint);
    m_region = signInDialogField(*column, content, QStringLiteral("Signing region"), region,
                                 QStringLiteral("us-east-1"));
    m_bucket = signInDialogField(*column, content, QStringLiteral("Bucket"), bucket, {});
    m_prefix = signInDialogField(*column, content, QStringLiteral("Prefix (optional)"), prefix,
                                 QStringLiteral("notes/"));
    m_accessKeyId = signInDialogField(*column, content, QStringLiteral("Access key ID"),
                                      accessKeyId, {});
    m_secretAccessKey =
        signInDialogField(*column, content, QStringLiteral("Secret access key"), {}, {});
    makeSignInDialogSecret(*m_secretAccessKey);
    m_sessionToken =
        signInDialogField(*column, content, QStringLiteral("Session token (optional)"), {}, {});
    makeSignInDialogSecret(*m_sessionToken);
    column->addWidget(signInDialogText(
        QStringLiteral("Uses path-style bucket URLs for AWS S3, MinIO, and compatible services. "
                       "HTTPS is required except for a loopback development server."),
        content));
    // Has to come after the last widget of the column, since the height is taken from the
    // content's size hint at this moment.
    fitSignInDialogColumn(*column);
    const MkDialogButtons buttons = mkAddCancelConfirmButtons(
        *this, *layout, texts.uiCancel(), QStringLiteral("Connect"), MkViewContext::themeOf(parent));
    m_cancel = buttons.cancel;
    m_connect = buttons.confirm;
    // Connect leads to submit and not straight to accept, so the dialog cannot be accepted through
    // it with a required field empty.
    connect(m_connect, &QPushButton::clicked, this, &MkS3CredentialDialog::submit);
    m_endpoint->setFocus(Qt::OtherFocusReason);
}

// Checks the entries and ends the dialog only when endpoint, region, bucket, key id and secret are
// all present; otherwise it returns and the dialog stays open with its text intact. Prefix and
// session token may be empty. A region of two blanks trims to nothing and so counts as missing.
void MkS3CredentialDialog::submit()
{
    // Filled by position, so the values must follow the member order of MkS3Credentials; two
    // swapped strings would still compile.
    MkS3Credentials entered {
        mkTrim(m_accessKeyId->text()), mkTrim(m_bucket->text()),   mkTrim(m_endpoint->text()),
        mkTrim(m_prefix->text()),      mkTrim(m_region->text()),
        // Taken as typed: blanks may be part of a secret.
        m_secretAccessKey->text(),     std::nullopt};
    const QString sessionToken = mkTrim(m_sessionToken->text());
    if (entered.endpointUrl.isEmpty() || entered.region.isEmpty() || entered.bucket.isEmpty()
        || entered.accessKeyId.isEmpty() || entered.secretAccessKey.isEmpty()) {
        return;
    }
    // An empty or blank token leaves the member unset, so "no token" is never passed on as an
    // empty string.
    if (!sessionToken.isEmpty()) {
        entered.sessionToken = sessionToken;
    }
    // Stored before accept, because the waiting coroutine reads the credentials once the dialog
    // has ended as accepted.
    m_credentials = std::move(entered);
    accept();
}

// Same build order as the S3 dialog: fields, note, height fit, then buttons. The password is never
// prefilled.
MkWebDavCredentialDialog::MkWebDavCredentialDialog(const QString &serverUrl,
                                                   const QString &username, QWidget *parent)
    : QDialog(parent)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const QString title = QStringLiteral("Connect to WebDAV");
    setWindowTitle(title);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);
    QVBoxLayout *column = signInDialogFieldColumn(*this, *layout, kWebDavDialogContentWidth);
    QWidget *content = column->parentWidget();
    m_serverUrl = signInDialogField(*column, content, QStringLiteral("WebDAV folder URL"), serverUrl,
                                    QStringLiteral("https://cloud.example.com/remote.php/dav/files/name/"));
    makeSignInDialogUrlField(*m_serverUrl);
    m_username = signInDialogField(*column, content, QStringLiteral("Username"), username, {});
    m_password = signInDialogField(*column, content, QStringLiteral("App password"), {}, {});
    makeSignInDialogSecret(*m_password);
    column->addWidget(signInDialogText(
        QStringLiteral("Use the full HTTPS folder URL. For Nextcloud and ownCloud, an app "
                       "password is recommended."),
        content));
    fitSignInDialogColumn(*column);
    const MkDialogButtons buttons = mkAddCancelConfirmButtons(
        *this, *layout, texts.uiCancel(), QStringLiteral("Connect"), MkViewContext::themeOf(parent));
    m_cancel = buttons.cancel;
    m_connect = buttons.confirm;
    connect(m_connect, &QPushButton::clicked, this, &MkWebDavCredentialDialog::submit);
    m_serverUrl->setFocus(Qt::OtherFocusReason);
}

// All three entries are required, and a missing one leaves the dialog open. The password is not
// trimmed, so one made of blanks alone counts as entered, while a blank URL or username does not.
void MkWebDavCredentialDialog::submit()
{
    MkWebDavCredentials entered {m_password->text(), mkTrim(m_serverUrl->text()),
                                 mkTrim(m_username->text())};
    if (entered.serverUrl.isEmpty() || entered.username.isEmpty() || entered.password.isEmpty()) {
        return;
    }
    m_credentials = std::move(entered);
    accept();
}

MkCloudSignInDialogs::MkCloudSignInDialogs(QWidget *page) : m_page(page) {}

QString MkCloudSignInDialogs::defaultS3EndpointUrl()
{
    return QStringLiteral("https://s3.amazonaws.com");
}

// Answers true or nothing, never false: cancelling, closing and a vanished page all give nullopt.
QCoro::Task<std::optional<bool>>
MkCloudSignInDialogs::confirmPersistentSignIn(QString providerName)
{
    // A local guarded copy, so that nothing after the wait has to read this object's members.
    const QPointer<QWidget> page = m_page;
    if (!page) {
        co_return std::nullopt;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    std::unique_ptr<QDialog, SignInDialogDeleter> dialog(new QDialog(page));
    dialog->setObjectName(QStringLiteral("cloudSignInConfirmation"));
    const QString title = QStringLiteral("Connect to ") + providerName;
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog.get());
    mkAddDialogHeading(*dialog, *layout, title);
    layout->addWidget(signInDialogText(
        QStringLiteral("Mnemark will securely remember this sign-in and reconnect automatically "
                       "when the app starts. Use Log out to stop automatic reconnection on this "
                       "device."),
        dialog.get()));
    const MkDialogButtons buttons = mkAddCancelConfirmButtons(
        *dialog, *layout, texts.uiCancel(), QStringLiteral("Continue"), MkViewContext::themeOf(page));
    QObject::connect(buttons.confirm, &QPushButton::clicked, dialog.get(), &QDialog::accept);
    // The page is the dialog's parent and deletes it when it is destroyed itself; the guard turns
    // null then, while the unique_ptr would keep a dangling address.
    QPointer<QDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page) || !guard) {
        // Gives up ownership without running the deleter, which would otherwise call deleteLater
        // on a dialog that may already be destroyed.
        static_cast<void>(dialog.release());
        co_return std::nullopt;
    }
    if (dialog->result() != QDialog::Accepted) {
        co_return std::nullopt;
    }
    co_return true;
}

QCoro::Task<std::optional<MkS3Credentials>> MkCloudSignInDialogs::promptS3Credentials(
    std::optional<QString> endpointUrl, std::optional<QString> region,
    std::optional<QString> bucket, std::optional<QString> prefix,
    std::optional<QString> accessKeyId)
{
    const QPointer<QWidget> page = m_page;
    if (!page) {
        co_return std::nullopt;
    }
    // Defaults replace only values that are unset. An unset region opens as "us-east-1", whereas a
    // region given as an empty string stays empty and shows just the placeholder.
    std::unique_ptr<MkS3CredentialDialog, SignInDialogDeleter> dialog(new MkS3CredentialDialog(
        endpointUrl.value_or(defaultS3EndpointUrl()), region.value_or(QStringLiteral("us-east-1")),
        bucket.value_or(QString()), prefix.value_or(QString()), accessKeyId.value_or(QString()),
        page));
    QPointer<QDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page) || !guard) {
        static_cast<void>(dialog.release());
        co_return std::nullopt;
    }
    // The result is taken while the dialog still exists; its deleter runs afterwards, when the
    // coroutine's locals are destroyed.
    co_return dialog->result() == QDialog::Accepted ? dialog->credentials() : std::nullopt;
}

QCoro::Task<std::optional<MkWebDavCredentials>>
MkCloudSignInDialogs::promptWebDavCredentials(QString serverUrl, QString username)
{
    const QPointer<QWidget> page = m_page;
    if (!page) {
        co_return std::nullopt;
    }
    std::unique_ptr<MkWebDavCredentialDialog, SignInDialogDeleter> dialog(
        new MkWebDavCredentialDialog(serverUrl, username, page));
    // Same guard as in the other prompts: the dialog may be read after the wait only if this
    // pointer is still set.
    QPointer<QDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page) || !guard) {
        static_cast<void>(dialog.release());
        co_return std::nullopt;
    }
    co_return dialog->result() == QDialog::Accepted ? dialog->credentials() : std::nullopt;
}

// Purely informative: it completes when the help is closed, in whatever way, and at once when
// there is no page.
QCoro::Task<void> MkCloudSignInDialogs::showConfigurationHelp()
{
    const QPointer<QWidget> page = m_page;
    if (!page) {
        co_return;
    }
    const AppLocalizations &texts = MkViewContext::localizationsOf(page);
    std::unique_ptr<QDialog, SignInDialogDeleter> dialog(new QDialog(page));
    dialog->setObjectName(QStringLiteral("cloudConfigurationHelp"));
    dialog->setWindowTitle(texts.uiOneDriveIsNotConfigured());
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog.get());
    mkAddDialogHeading(*dialog, *layout, texts.uiOneDriveIsNotConfigured());
    QLabel *help = signInDialogText(texts.uiOneDriveConfigurationHelp(), dialog.get());
    // Lets the user select and copy the help text by mouse or keyboard, which a label does not
    // allow by default.
    help->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(help);
    // The platform's own, localized close label.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog.get());
    // A Close button has the reject role, so the box reports it through rejected; without this
    // connection pressing it would not end the dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    QPointer<QDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page) || !guard) {
        // Only the cleanup differs here, as there is no answer to return: a dialog that may be
        // gone must not reach the deleter.
        static_cast<void>(dialog.release());
    }
}
