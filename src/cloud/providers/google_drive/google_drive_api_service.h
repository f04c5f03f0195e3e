#pragma once

#include "cloud/providers/google_drive/google_drive_http_transport.h"
#include "cloud/providers/google_drive/google_drive_item.h"
#include "cloud/providers/mk_cloud_service_exception.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_json.h"
#include "foundation/mk_time.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

// A failure of the Google Drive API; the code is the first error's reason, text or status.
class GoogleDriveApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;

    const std::optional<QString> &reason() const { return code(); }
};

// One browser sign-in attempt, kept by the caller between its two steps.
struct GoogleDriveAuthorizationRequest
{
    QUrl authorizationUri;
    QUrl redirectUri;
    // 64 characters.
    QString codeVerifier;
    // 32 characters.
    QString state;
};

struct GoogleDriveSession
{
    QString accessToken {};
    MkDateTime expiresAt {};
    std::optional<QString> refreshToken {};

    bool operator==(const GoogleDriveSession &) const = default;
};

struct GoogleDriveIdentity
{
    // The OpenID subject.
    QString sub;
    QString displayName;

    bool operator==(const GoogleDriveIdentity &) const = default;
};

struct GoogleDriveSignIn
{
    // The files the user picked on the consent page, if any.
    QStringList pickedFileIds;
    GoogleDriveSession session;
};

struct GoogleDriveChange
{
    QString fileId {};
    bool removed = false;
    std::optional<GoogleDriveItem> file {};
};

struct GoogleDriveChangeResult
{
    QList<GoogleDriveChange> changes;
    QString cursor;
};

// Where the service sends its requests; the public endpoints unless a test names others.
struct GoogleDriveApiServiceOptions
{
    QString apiBase = defaultApiBase();
    QString uploadBase = defaultUploadBase();
    QString authorizationEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    QString tokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
    QString userInfoEndpoint = QStringLiteral("https://openidconnect.googleapis.com/v1/userinfo");
    // The host of the full-drive scope.
    QString scopeHost = QStringLiteral("www.googleapis.com");
    // Inside a sync worker: every request runs under the worker's provider request permits.
    std::optional<MkCloudProviderRequestRunner> requestRunner {};
    // Tests put a transport of their own in place of the service's HTTP client.
    std::shared_ptr<GoogleDriveHttpTransport> transport {};
    // The time that session expiries count from. Must outlive the service.
    const MkClock *clock = &MkClock::system();

    static QString defaultApiBase();
    static QString defaultUploadBase();
};

// The protocol client of Google Drive: OAuth sign-in with PKCE, the OpenID identity and the
// Drive v3 file operations. Keeps no session: each call after sign-in gets one.
class GoogleDriveApiService
{
public:
    GoogleDriveApiService(QString clientId, QString clientSecret,
                          GoogleDriveApiServiceOptions options = {});

    bool isConfigured() const;
    GoogleDriveAuthorizationRequest createAuthorizationRequest(const QUrl &redirectUri) const;
    QCoro::Task<GoogleDriveSignIn>
    exchangeAuthorizationCallback(QUrl callbackUri, GoogleDriveAuthorizationRequest request) const;
    QCoro::Task<GoogleDriveSession> refreshSession(QString refreshToken) const;
    QCoro::Task<GoogleDriveIdentity> loadIdentity(GoogleDriveSession session) const;

    QCoro::Task<QList<GoogleDriveItem>> listChildren(GoogleDriveSession session, QString parentId,
                                                     std::optional<QString> driveId = {}) const;
    QCoro::Task<GoogleDriveItem> loadItem(GoogleDriveSession session, QString fileId,
                                          std::optional<QString> resourceKey = {}) const;
    QCoro::Task<GoogleDriveItem> copyItem(GoogleDriveSession session, QString destinationParentId,
                                          QString fileId, QString name) const;
    QCoro::Task<GoogleDriveItem> moveItem(GoogleDriveSession session, GoogleDriveItem item,
                                          QString destinationParentId, QString name) const;
    QCoro::Task<void> deleteItem(GoogleDriveSession session, QString fileId) const;
    QCoro::Task<GoogleDriveItem> createFolder(GoogleDriveSession session, QString name,
                                              QString parentId) const;
    QCoro::Task<GoogleDriveItem> createFile(GoogleDriveSession session, QByteArray bytes,
                                            QString contentType, QString name,
                                            QString parentId) const;
    QCoro::Task<GoogleDriveItem> replaceFileContent(GoogleDriveSession session, QByteArray bytes,
                                                    QString contentType, QString fileId) const;
    QCoro::Task<QByteArray> downloadFile(GoogleDriveSession session, QString fileId,
                                         qint64 maximumBytes) const;

    // The change feed: the current start token, and every page from `pageToken` to its end.
    QCoro::Task<QString> latestChangeCursor(GoogleDriveSession session,
                                            std::optional<QString> driveId) const;
    QCoro::Task<GoogleDriveChangeResult> loadChanges(GoogleDriveSession session, QString pageToken,
                                                     std::optional<QString> driveId) const;

    // The multipart body of a new file between `boundary` lines. Public for its test.
    static QByteArray multipartBody(const QString &boundary, const QByteArray &metadata,
                                    const QString &contentType, const QByteArray &bytes);
    // "q" of a folder listing; "\" and "'" in the id are escaped.
    static QString childrenQuery(const QString &parentId);

private:
    QCoro::Task<GoogleDriveHttpResponse>
    authorized(GoogleDriveSession session, QUrl uri, QByteArray method,
               std::optional<QByteArray> body = {}, QMap<QString, QString> headers = {},
               qint64 maximumResponseBytes = 16'777'216) const;
    QCoro::Task<GoogleDriveSession> tokenRequest(QList<std::pair<QString, QString>> fields) const;
    static void throwForResponse(const GoogleDriveHttpResponse &reply, const QString &fallback);
    static MkJson decodeObject(const GoogleDriveHttpResponse &reply);
    static GoogleDriveItem requiredItem(const GoogleDriveHttpResponse &reply);
    QUrl apiUrl(const QString &path, const QList<std::pair<QString, QString>> &query) const;
    QUrl uploadUrl(const QString &path, const QList<std::pair<QString, QString>> &query) const;

    QString m_clientId;
    QString m_clientSecret;
    GoogleDriveApiServiceOptions m_options;
    std::shared_ptr<GoogleDriveHttpTransport> m_transport;
};
