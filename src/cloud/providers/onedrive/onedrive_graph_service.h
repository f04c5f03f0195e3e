#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"
#include "cloud/providers/onedrive/onedrive_http_transport.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_json.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

// A failure of the Microsoft Graph service or of the Microsoft sign-in; the code is the Graph
// error's code or the OAuth "error".
class OneDriveGraphException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};

// The signed-in account: its name, its drive and the drive's root folder.
struct OneDriveIdentity
{
    // "userPrincipalName", else "displayName"; may be empty.
    QString accountName {};
    QString driveId {};
    // "OneDrive" when the drive has no name.
    QString driveName {};
    MkCloudProviderItem root {};

    bool operator==(const OneDriveIdentity &) const = default;
};

// One browser sign-in attempt, kept by the caller until its callback has been exchanged.
struct OneDriveAuthorizationRequest
{
    QUrl authorizationUri {};
    QUrl redirectUri {};
    // 86 characters: 64 random bytes.
    QString codeVerifier {};
    // 43 characters: 32 random bytes; the callback must bring it back unchanged.
    QString state {};
};

// One entry of a Graph delta page.
struct OneDriveDeltaEntry
{
    QString id {};
    std::optional<QString> parentId {};
    QString name {};
    bool isFolder = false;
    bool isDeleted = false;
    std::optional<QString> eTag {};
    std::optional<QString> webUrl {};
    std::optional<qint64> size {};
    std::optional<MkDateTime> lastModifiedDateTime {};
    std::optional<QString> mimeType {};

    // MkTypeException for a member of another JSON type than expected.
    static OneDriveDeltaEntry fromJson(const MkJson &object);

    bool operator==(const OneDriveDeltaEntry &) const = default;
};

struct OneDriveDeltaResult
{
    QList<OneDriveDeltaEntry> entries {};
    // The absolute delta link to resume from.
    QString deltaLink {};
};

// Where the service sends its requests and how it tells time; the build's public hosts unless
// a test names others.
struct OneDriveGraphServiceOptions
{
    QString graphBase = defaultGraphBase();
    QString authorityBase = defaultAuthorityBase();
    std::optional<MkCloudProviderRequestRunner> requestRunner {};
    const MkClock *clock = &MkClock::system();
    // The copy monitor's waits between polls.
    const MkTimerFactory *timers = &MkTimerFactory::system();

    // The Microsoft Graph v1.0 base, path "/v1.0".
    static QString defaultGraphBase();
    // The identity platform's OAuth 2.0 v2.0 base of the common tenant.
    static QString defaultAuthorityBase();
};

// The Microsoft Graph v1.0 client for OneDrive: PKCE sign-in on the identity platform, the
// account's identity, item operations, a copy that waits for its monitor, and the delta feed.
// Keeps no session and may be called concurrently; every Graph request carries the session's
// access token as a bearer token.
class OneDriveGraphService
{
public:
    static constexpr qint64 kCopyTimeoutSeconds = 120;
    static constexpr qint64 kCopyPollMilliseconds = 500;

    explicit OneDriveGraphService(QString clientId, OneDriveGraphServiceOptions options = {});

    // The client id is not empty after trimming.
    bool isConfigured() const;
    const QString &clientId() const { return m_clientId; }
    const QString &graphBase() const { return m_options.graphBase; }
    const QString &authorityBase() const { return m_options.authorityBase; }

    // Sign-in. The request fails with "OneDrive sign-in is not configured for this build." when
    // the client id is blank.
    OneDriveAuthorizationRequest createAuthorizationRequest(const QUrl &redirectUri) const;
    QCoro::Task<MkCloudProviderSession>
    exchangeAuthorizationCallback(QUrl callbackUri, OneDriveAuthorizationRequest request) const;
    // Keeps the given refresh token when the reply brings none.
    QCoro::Task<MkCloudProviderSession> refreshSession(QString refreshToken) const;

    QCoro::Task<OneDriveIdentity> loadIdentity(MkCloudProviderSession session) const;
    QCoro::Task<MkCloudProviderItem> loadItem(MkCloudProviderSession session, QString driveId,
                                              QString itemId) const;
    // Every page; folders first, then by lower-cased name.
    QCoro::Task<QList<MkCloudProviderItem>> listChildren(MkCloudProviderSession session,
                                                         QString driveId,
                                                         QString parentItemId) const;
    // Starts the copy and polls its monitor until it completes, fails or 120 s have passed.
    QCoro::Task<MkCloudProviderItem> copyItem(MkCloudProviderSession session,
                                              QString destinationParentItemId, QString driveId,
                                              QString itemId, QString name) const;
    // `eTag` goes as "if-match".
    QCoro::Task<MkCloudProviderItem> moveItem(MkCloudProviderSession session,
                                              QString destinationParentItemId, QString driveId,
                                              QString eTag, QString itemId, QString name) const;
    QCoro::Task<void> deleteItem(MkCloudProviderSession session, QString driveId, QString eTag,
                                 QString itemId) const;
    QCoro::Task<MkCloudProviderItem> createFolder(MkCloudProviderSession session, QString driveId,
                                                  QString name, QString parentItemId) const;
    // Never replaces: the conflict behaviour is "fail".
    QCoro::Task<MkCloudProviderItem> createFile(MkCloudProviderSession session, QByteArray bytes,
                                                QString contentType, QString driveId, QString name,
                                                QString parentItemId) const;
    QCoro::Task<MkCloudProviderItem> replaceFileContent(MkCloudProviderSession session,
                                                        QByteArray bytes, QString driveId,
                                                        QString eTag, QString itemId) const;
    QCoro::Task<QByteArray> downloadFile(MkCloudProviderSession session, QString driveId,
                                         QString itemId, qint64 maximumBytes) const;
    // The delta feed of the folder's subtree: from `deltaLink`, or from now on with `latest`
    // (only the delta link comes back), or every item without either.
    QCoro::Task<OneDriveDeltaResult> loadDelta(MkCloudProviderSession session, QString driveId,
                                               QString itemId, std::optional<QString> deltaLink,
                                               bool latest) const;

    // Whether a continuation or delta link may be followed with the bearer token: it has the
    // Graph base's scheme, host and effective port.
    bool isTrustedGraphContinuation(const QString &link) const;

    // The Graph driveItem members that listings and item reads ask for.
    static const QString &itemSelect();

private:
    QCoro::Task<MkJson> getJson(QUrl uri, MkCloudProviderSession session) const;
    QCoro::Task<OneDriveHttpResponse> sendJson(QUrl uri, QByteArray method,
                                               MkCloudProviderSession session,
                                               std::optional<MkJson> body,
                                               QMap<QString, QString> extraHeaders = {}) const;
    MkJson decodeObject(const OneDriveHttpResponse &reply) const;
    // Raises the reply's Graph error unless its status is 2xx.
    void throwForStatus(const MkJson &object, const OneDriveHttpResponse &reply,
                        const QString &failedPrefix) const;
    [[noreturn]] void raiseGraphError(const MkJson &object, const OneDriveHttpResponse &reply,
                                      const QString &failedPrefix) const;
    QCoro::Task<OneDriveHttpResponse> postForm(QUrl uri,
                                               QList<std::pair<QString, QString>> fields) const;
    MkCloudProviderSession sessionFromTokenResponse(const OneDriveHttpResponse &reply) const;
    static void throwForOAuthError(qint64 status, const MkJson &object);
    static bool matchesRedirectTarget(const QUrl &expected, const QUrl &actual);
    QUrl trustedGraphContinuationUri(const QString &link) const;
    // graphBase followed by `path`, which is already encoded.
    QUrl graphUri(const QString &path) const;
    // "/drives/<drive>/items/<item>" with both encoded, then `rest`, which is already encoded.
    QUrl itemUri(const QString &driveId, const QString &itemId, const QString &rest) const;
    QUrl copyMonitorUri(const OneDriveHttpResponse &reply) const;
    QCoro::Task<void> waitBeforeNextPoll() const;

    QString m_clientId;
    OneDriveGraphServiceOptions m_options;
    std::shared_ptr<OneDriveHttpTransport> m_httpTransport;
    std::shared_ptr<OneDriveBinaryHttpTransport> m_downloadTransport;
};
