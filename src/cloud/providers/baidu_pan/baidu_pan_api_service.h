#pragma once

#include "cloud/providers/baidu_pan/baidu_pan_http_transport.h"
#include "cloud/providers/baidu_pan/baidu_pan_item.h"
#include "cloud/providers/mk_cloud_service_exception.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "foundation/mk_json.h"
#include "foundation/mk_time.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

// A failure of the Baidu Pan API; the code is the errno as decimal text.
class BaiduPanApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};

// One browser sign-in attempt, kept by the caller between its two steps.
struct BaiduPanAuthorizationRequest
{
    QUrl authorizationUri;
    QUrl redirectUri;
    // 32 characters.
    QString state;
};

struct BaiduPanSession
{
    QString accessToken {};
    MkDateTime expiresAt {};
    std::optional<QString> refreshToken {};

    bool operator==(const BaiduPanSession &) const = default;
};

struct BaiduPanIdentity
{
    // The account's "uk" in decimal.
    QString uk;
    QString displayName;

    bool operator==(const BaiduPanIdentity &) const = default;
};

// The three digests that announce an upload, each 32 lower-case hex digits.
struct BaiduPanBlockDigests
{
    // One per 4 MiB block, in order; empty content is one empty block.
    QStringList blockList;
    QString contentMd5;
    // Of the first 256 KiB, or of everything when shorter.
    QString sliceMd5;

    bool operator==(const BaiduPanBlockDigests &) const = default;
};

// Where the service sends its requests; the build's endpoints unless a test names others.
struct BaiduPanApiServiceOptions
{
    QString apiBase = defaultApiBase();
    // Carried for the worker settings; no request uses it.
    QString uploadBase = defaultUploadBase();
    QString authorizationEndpoint = defaultAuthorizationEndpoint();
    QString tokenEndpoint = defaultTokenEndpoint();
    QString uploadLookupEndpoint = defaultUploadLookupEndpoint();
    QString userAgent = defaultUserAgent();
    // A download link or upload server that a reply names gets the access token only on one
    // of these hosts or below them, and is refused otherwise.
    QStringList tokenHostSuffixes = defaultTokenHostSuffixes();
    // Inside a sync worker: every request runs under the worker's provider request permits.
    std::optional<MkCloudProviderRequestRunner> requestRunner {};
    // Tests put a transport of their own in place of the service's HTTP client.
    std::shared_ptr<BaiduPanHttpTransport> transport {};
    // The time that session expiries count from. Must outlive the service.
    const MkClock *clock = &MkClock::system();

    static QString defaultApiBase();
    static QString defaultUploadBase();
    static QString defaultAuthorizationEndpoint();
    static QString defaultTokenEndpoint();
    static QString defaultUploadLookupEndpoint();
    static QString defaultUserAgent();
    static QStringList defaultTokenHostSuffixes();
};

// The protocol client of Baidu Pan's xpan API and its PCS upload servers: OAuth sign-in with the
// app's secret key, the account's identity and the file operations of one application folder.
// Every path is normalised and must lie inside "/apps/<app folder>" before any request goes out.
// Keeps no session: each call after sign-in gets one.
class BaiduPanApiService
{
public:
    static constexpr qint64 kBlockSize = 4'194'304;
    static constexpr qint64 kSliceSize = 262'144;

    BaiduPanApiService(QString appFolderName, QString clientId, QString clientSecret,
                       BaiduPanApiServiceOptions options = {});

    bool isConfigured() const;
    const QString &appFolderName() const { return m_appFolderName; }
    QString appRootPath() const;

    BaiduPanAuthorizationRequest createAuthorizationRequest(const QUrl &redirectUri) const;
    QCoro::Task<BaiduPanSession>
    exchangeAuthorizationCallback(QUrl callbackUri, BaiduPanAuthorizationRequest request) const;
    QCoro::Task<BaiduPanSession> refreshSession(QString refreshToken) const;
    QCoro::Task<BaiduPanIdentity> loadIdentity(BaiduPanSession session) const;

    // Creates the application folder when the drive has none; the folder's item either way.
    QCoro::Task<BaiduPanItem> ensureAppRoot(BaiduPanSession session) const;
    QCoro::Task<QList<BaiduPanItem>> listChildren(BaiduPanSession session, QString path) const;
    // Everything below `path`, `path` itself excluded, over the recursive listing.
    QCoro::Task<QList<BaiduPanItem>> listDescendants(BaiduPanSession session, QString path) const;
    QCoro::Task<BaiduPanItem> loadItem(BaiduPanSession session, QString path) const;
    QCoro::Task<BaiduPanItem> copyItem(BaiduPanSession session, QString destinationPath,
                                       QString sourcePath) const;
    QCoro::Task<BaiduPanItem> moveItem(BaiduPanSession session, QString destinationPath,
                                       QString sourcePath) const;
    QCoro::Task<void> deleteItem(BaiduPanSession session, QString path) const;
    QCoro::Task<BaiduPanItem> createFolder(BaiduPanSession session, QString path) const;
    // The block upload: precreate, upload-server lookup, the blocks the drive asks for, create.
    QCoro::Task<BaiduPanItem> uploadFile(BaiduPanSession session, QByteArray bytes,
                                         bool overwrite, QString path) const;
    QCoro::Task<QByteArray> downloadFile(BaiduPanSession session, QString path,
                                         qint64 maximumBytes) const;

    // The normalised path when it lies inside the application folder; BaiduPanApiException with
    // code "31064" otherwise, also for a "." or ".." piece, which the drive would resolve.
    QString requireAppPath(const QString &path) const;
    // Whether an address that a reply names may carry the access token: https on one of the
    // token hosts.
    bool isTokenHost(const QUrl &address) const;

    // Public for the tests and the digest benchmark.
    static BaiduPanBlockDigests blockDigests(const QByteArray &bytes);
    static QByteArray multipartFileBody(const QString &boundary, QByteArrayView block,
                                        const QString &fileName);
    // Letters, digits and "-._~" stay, a space becomes "+", every other UTF-8 byte is "%XX"
    // with upper-case hex.
    static QByteArray encodeQueryValue(const QString &text);

private:
    using Fields = QList<std::pair<QString, QString>>;

    BaiduPanItem appRootItem() const;
    QCoro::Task<BaiduPanHttpResponse> send(QUrl uri, QByteArray method,
                                           QMap<QString, QString> headers,
                                           qint64 maximumResponseBytes,
                                           std::optional<QByteArray> body = {}) const;
    QCoro::Task<BaiduPanSession> tokenRequest(Fields parameters) const;
    QCoro::Task<MkJson> getJson(BaiduPanSession session, QString endpointPath, Fields query) const;
    QCoro::Task<MkJson> postForm(BaiduPanSession session, Fields form, Fields query) const;
    QCoro::Task<void> fileManager(BaiduPanSession session, MkJson fileList,
                                  QString operation) const;
    QCoro::Task<QUrl> locateUploadServer(BaiduPanSession session, QString path,
                                         QString uploadId) const;
    static MkJson decodeJsonResponse(const BaiduPanHttpResponse &reply, const QString &fallback);
    static void throwForHttp(const BaiduPanHttpResponse &reply, const QString &message);
    static void throwForApiError(const MkJson &object, int status);
    static QList<BaiduPanItem> items(const MkJson *value);
    QMap<QString, QString> headers(bool json) const;

    QString m_appFolderName;
    QString m_clientId;
    QString m_clientSecret;
    BaiduPanApiServiceOptions m_options;
    std::shared_ptr<BaiduPanHttpTransport> m_transport;
};

// Query and form text: `fields` in order as "key=value" joined by "&", each encoded with
// BaiduPanApiService::encodeQueryValue.
QByteArray mkBaiduPanFormText(const QList<std::pair<QString, QString>> &fields);
