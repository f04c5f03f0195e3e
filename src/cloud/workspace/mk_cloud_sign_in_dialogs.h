#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QPushButton;

// What the S3 credential dialog hands back. The secret is as typed; the rest trimmed.
struct MkS3Credentials
{
    QString accessKeyId;
    QString bucket;
    QString endpointUrl;
    // May be empty: the whole bucket.
    QString prefix;
    QString region;
    QString secretAccessKey;
    std::optional<QString> sessionToken;

    bool operator==(const MkS3Credentials &) const = default;
};

// What the WebDAV credential dialog hands back. The password is as typed; the rest trimmed.
struct MkWebDavCredentials
{
    QString password;
    QString serverUrl;
    QString username;

    bool operator==(const MkWebDavCredentials &) const = default;
};

// The S3 credential dialog. "Connect" closes it only once endpoint, region, bucket and access
// key id are filled in after trimming and the secret is not empty; until then it stays open.
class MkS3CredentialDialog final : public QDialog
{
    Q_OBJECT

public:
    MkS3CredentialDialog(const QString &endpointUrl, const QString &region, const QString &bucket,
                         const QString &prefix, const QString &accessKeyId, QWidget *parent);

    const std::optional<MkS3Credentials> &credentials() const { return m_credentials; }

    QLineEdit *endpointField() const { return m_endpoint; }
    QLineEdit *regionField() const { return m_region; }
    QLineEdit *bucketField() const { return m_bucket; }
    QLineEdit *prefixField() const { return m_prefix; }
    QLineEdit *accessKeyIdField() const { return m_accessKeyId; }
    QLineEdit *secretAccessKeyField() const { return m_secretAccessKey; }
    QLineEdit *sessionTokenField() const { return m_sessionToken; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *connectButton() const { return m_connect; }

private:
    void submit();

    QLineEdit *m_endpoint = nullptr;
    QLineEdit *m_region = nullptr;
    QLineEdit *m_bucket = nullptr;
    QLineEdit *m_prefix = nullptr;
    QLineEdit *m_accessKeyId = nullptr;
    QLineEdit *m_secretAccessKey = nullptr;
    QLineEdit *m_sessionToken = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_connect = nullptr;
    std::optional<MkS3Credentials> m_credentials;
};

// The WebDAV credential dialog. "Connect" closes it only with a folder URL and user name
// (trimmed) and a password.
class MkWebDavCredentialDialog final : public QDialog
{
    Q_OBJECT

public:
    MkWebDavCredentialDialog(const QString &serverUrl, const QString &username, QWidget *parent);

    const std::optional<MkWebDavCredentials> &credentials() const { return m_credentials; }

    QLineEdit *serverUrlField() const { return m_serverUrl; }
    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *connectButton() const { return m_connect; }

private:
    void submit();

    QLineEdit *m_serverUrl = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_connect = nullptr;
    std::optional<MkWebDavCredentials> m_credentials;
};

// The dialogs around an interactive cloud sign-in, modal over the workspace page: the
// confirmation before every sign-in, the credential dialogs of S3 and WebDAV and the help for
// an unconfigured build. Each yields none at once when the page is gone.
class MkCloudSignInDialogs
{
public:
    explicit MkCloudSignInDialogs(QWidget *page);

    static QString defaultS3EndpointUrl();

    // True for "Continue"; none for cancel, Escape or closing the window.
    QCoro::Task<std::optional<bool>> confirmPersistentSignIn(QString providerName);
    QCoro::Task<std::optional<MkS3Credentials>>
    promptS3Credentials(std::optional<QString> endpointUrl = std::nullopt,
                        std::optional<QString> region = std::nullopt,
                        std::optional<QString> bucket = std::nullopt,
                        std::optional<QString> prefix = std::nullopt,
                        std::optional<QString> accessKeyId = std::nullopt);
    QCoro::Task<std::optional<MkWebDavCredentials>>
    promptWebDavCredentials(QString serverUrl = {}, QString username = {});
    // Completes once the dialog is closed.
    QCoro::Task<void> showConfigurationHelp();

private:
    QPointer<QWidget> m_page;
};
