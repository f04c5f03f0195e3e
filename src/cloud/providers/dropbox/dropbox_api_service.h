#pragma once

#include "cloud/providers/dropbox/dropbox_http_transport.h"
#include "cloud/providers/dropbox/dropbox_item.h"
#include "cloud/providers/mk_cloud_service_exception.h"
#include "foundation/mk_json.h"
#include "foundation/mk_time.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

// A failure of the Dropbox API; the code is the error tag (the nested tag of path errors).
class DropboxApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};

// One browser sign-in attempt, kept by the caller until the callback arrives.
struct DropboxAuthorizationRequest
{
    QUrl authorizationUri {};
    QUrl redirectUri {};
    // 64 characters.
    QString codeVerifier {};
    // 32 characters.
    QString state {};
};

struct DropboxSession
{
    QString accessToken {};
    MkDateTime expiresAt {};
    std::optional<QString> refreshToken {};

    bool operator==(const DropboxSession &) const = default;
};

struct DropboxIdentity
{
    QString accountId {};
    QString displayName {};
    QString rootNamespaceId {};

    bool operator==(const DropboxIdentity &) const = default;
};

// Where the service sends its requests; the build's public hosts unless a test names others.
struct DropboxApiServiceOptions
{
    QString apiBase = defaultApiBase();
    QString contentBase = defaultContentBase();
    QString authorizationUrl = defaultAuthorizationUrl();
    QString tokenUrl = defaultTokenUrl();
    std::optional<MkCloudProviderRequestRunner> requestRunner {};
    // Replaces the HTTP client; for tests.
    std::shared_ptr<DropboxHttpTransport> transport {};
    const MkClock *clock = &MkClock::system();

    static QString defaultApiBase();
    static QString defaultContentBase();
    static QString defaultAuthorizationUrl();
    static QString defaultTokenUrl();
};

// The Dropbox API v2 client: PKCE sign-in, identity and file operations. Keeps no session and
// may be called concurrently; paths and ids go to the service as given.
class DropboxApiService
{
public:
    explicit DropboxApiService(QString clientId, DropboxApiServiceOptions options = {});

    bool isConfigured() const;
    DropboxAuthorizationRequest createAuthorizationRequest(const QUrl &redirectUri) const;
    QCoro::Task<DropboxSession> exchangeAuthorizationCallback(QUrl callbackUri,
                                                             DropboxAuthorizationRequest request) const;
    QCoro::Task<DropboxSession> refreshSession(QString refreshToken) const;
    QCoro::Task<DropboxIdentity> loadIdentity(DropboxSession session) const;
    // Direct children; deleted entries left out.
    QCoro::Task<DropboxListResult> listChildren(DropboxSession session, QString path) const;
    QCoro::Task<DropboxItem> loadItem(DropboxSession session, QString path) const;
    QCoro::Task<DropboxItem> copyItem(DropboxSession session, QString fromPath, QString toPath) const;
    QCoro::Task<DropboxItem> moveItem(DropboxSession session, QString fromPath, QString toPath) const;
    QCoro::Task<void> deleteItem(DropboxSession session, std::optional<QString> expectedRevision,
                                 QString path) const;
    QCoro::Task<DropboxItem> createFolder(DropboxSession session, QString path) const;
    // `mode` is "add" or {".tag": "update", "update": <rev>}.
    QCoro::Task<DropboxItem> uploadFile(DropboxSession session, QByteArray bytes, MkJson mode,
                                        QString path) const;
    QCoro::Task<QByteArray> downloadFile(DropboxSession session, QString path,
                                         qint64 maximumBytes) const;
    // The change feed below `rootPath`: the latest cursor alone, the pages after `cursor`, or,
    // without either, every entry below the root.
    QCoro::Task<DropboxListResult> loadChanges(DropboxSession session, std::optional<QString> cursor,
                                               bool latest, QString rootPath) const;

    // The header form of a JSON argument: compact, every UTF-16 unit above 0x7E as \uXXXX.
    static QByteArray apiArgument(const MkJson &value);
    // Form encoding: unreserved characters stay, a space becomes "+", the rest is percent-encoded.
    static QString formEncode(const QString &text);

private:
    QCoro::Task<DropboxListResult> listFolder(DropboxSession session, bool includeDeleted,
                                              QString path, bool recursive) const;
    QCoro::Task<DropboxListResult> collectListFolder(DropboxSession session, MkJson first,
                                                     QString followed = {}) const;
    QCoro::Task<DropboxListResult> continueListFolder(DropboxSession session, QString cursor) const;
    QCoro::Task<MkJson> postJson(DropboxSession session, QString endpoint, MkJson body) const;
    QCoro::Task<DropboxSession> tokenRequest(QList<std::pair<QString, QString>> fields) const;
    QCoro::Task<DropboxItem> relocate(DropboxSession session, QString endpoint, QString fromPath,
                                      QString toPath) const;

    QString m_clientId;
    DropboxApiServiceOptions m_options;
    std::shared_ptr<DropboxHttpTransport> m_transport;
};
