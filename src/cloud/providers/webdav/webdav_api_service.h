#pragma once

#include "cloud/providers/mk_cloud_service_exception.h"
#include "cloud/providers/webdav/webdav_http_transport.h"
#include "cloud/providers/webdav/webdav_item.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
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

// A failure of the WebDAV service; the code is the service's own code.
class WebDavApiException : public MkCloudServiceException
{
public:
    using MkCloudServiceException::MkCloudServiceException;
};

// What every request of a signed-in account carries. The session never expires by itself.
struct WebDavSession
{
    // "Basic " + base64 of "user:password".
    QString authorization {};
    MkDateTime expiresAt {};
    // The "webdav1:" text kept in the credential store; empty in sessions built by the adapter.
    QString credential {};

    bool operator==(const WebDavSession &) const = default;
};

struct WebDavIdentity
{
    // 43 characters: base64url of a SHA-256 over the folder URL and the user name.
    QString id;
    QString displayName;

    bool operator==(const WebDavIdentity &) const = default;
};

// The client of one WebDAV folder, the server root: every request target and every resource the
// server reports must lie at or below it. Keeps no session and may be called concurrently.
class WebDavApiService
{
public:
    // Fails with the errors of normalizeServerUri. `cappedHost` is the host of the hosted service
    // whose listings stop at 750 entries; the build setting unless a test names another.
    explicit WebDavApiService(const QString &serverUrl,
                              std::optional<MkCloudProviderRequestRunner> requestRunner = {},
                              QString cappedHost = defaultCappedHost());
    // Over a transport of the caller's; for tests and benchmarks.
    WebDavApiService(const QString &serverUrl, std::shared_ptr<WebDavHttpTransport> transport,
                     QString cappedHost = defaultCappedHost());

    static QString defaultCappedHost();
    // https anywhere, http on a loopback host only; the path always ends with "/".
    static QUrl normalizeServerUri(const QString &text);

    const QUrl &serverUri() const { return m_serverUri; }

    QCoro::Task<WebDavSession> connect(QString username, QString password) const;
    QCoro::Task<WebDavSession> restoreSession(QString credential) const;
    QCoro::Task<WebDavItem> loadRoot(WebDavSession session) const;
    QCoro::Task<WebDavIdentity> loadIdentity(WebDavSession session) const;
    QCoro::Task<QList<WebDavItem>> listChildren(WebDavSession session, QString folderId) const;
    // Every item below the folder, depth first over collections, the folder itself excluded.
    QCoro::Task<QList<WebDavItem>> listDescendants(WebDavSession session, QString rootId) const;
    QCoro::Task<WebDavItem> loadItem(WebDavSession session, QString itemId) const;
    QCoro::Task<WebDavItem> copyItem(WebDavSession session, QString destinationFolderId,
                                     bool sourceIsFolder, QString sourceId, QString name) const;
    QCoro::Task<WebDavItem> moveItem(WebDavSession session, QString destinationFolderId,
                                     std::optional<QString> expectedETag, bool sourceIsFolder,
                                     QString sourceId, QString name) const;
    QCoro::Task<void> deleteItem(WebDavSession session, std::optional<QString> expectedETag,
                                 QString itemId) const;
    QCoro::Task<WebDavItem> createFolder(WebDavSession session, QString name,
                                         QString parentId) const;
    QCoro::Task<WebDavItem> createFile(WebDavSession session, QByteArray bytes,
                                       QString contentType, QString name, QString parentId) const;
    QCoro::Task<WebDavItem> replaceFileContent(WebDavSession session, QByteArray bytes,
                                               QString contentType, QString expectedETag,
                                               QString itemId) const;
    QCoro::Task<QByteArray> downloadFile(WebDavSession session, QString itemId,
                                         qint64 maximumBytes) const;
    // An unconditional PUT at `itemId`, for staging an upload under a name of the client's own.
    QCoro::Task<WebDavItem> putFile(WebDavSession session, QByteArray bytes, QString contentType,
                                    QString itemId) const;
    // MOVE of a file onto `destinationId`, replacing what is there. The server renames in place,
    // so the destination holds either its old or the whole new content.
    QCoro::Task<WebDavItem> moveFileOver(WebDavSession session, QString sourceId,
                                         QString destinationId) const;
    // MKCOL that also accepts a folder that is already there.
    QCoro::Task<void> ensureFolder(WebDavSession session, QString folderId) const;
    // Whether the server refuses a PUT whose If-Match names no current version (412), which
    // servers that ignore conditional headers (nginx, rclone) never do. Probed with a PUT at
    // `probeId`, which must not exist; what such a server creates there is deleted again.
    QCoro::Task<bool> enforcesWritePreconditions(WebDavSession session, QString probeId) const;

    // The multistatus of a PROPFIND at `requestUri`, its items in document order. Public for the
    // parser's tests and benchmark.
    QList<WebDavItem> parseMultiStatus(const QUrl &requestUri, const QByteArray &body) const;

    // The stored credential and its reading; "invalid_grant" for anything unreadable.
    static QString encodeCredential(const QString &username, const QString &password);
    static std::pair<QString, QString> decodeCredential(const QString &credential);
    static QString basicAuthorization(const QString &username, const QString &password);
    // "invalid_credentials" for a value that is not Basic authorization.
    static std::pair<QString, QString> decodeAuthorization(const QString &authorization);
    // Scheme, host and port in lower case with the decoded path, one final "/" removed.
    static QString resourceKey(const QUrl &uri);
    static bool sameResource(const QUrl &a, const QUrl &b);

private:
    QCoro::Task<WebDavHttpResponse> send(WebDavSession session, QUrl uri, QByteArray method,
                                         QMap<QString, QString> headers,
                                         std::optional<QByteArray> body,
                                         qint64 maximumResponseBytes) const;
    QCoro::Task<QList<WebDavItem>> propfind(WebDavSession session, QUrl uri,
                                            QByteArray depth) const;
    // Some servers (rclone) ignore "If-None-Match: *" and would replace what is there, so a new
    // name is looked up first: name_conflict when taken.
    QCoro::Task<void> requireFreeName(WebDavSession session, QUrl target, QString name) const;
    void requireWithinServerRoot(const QUrl &uri) const;
    QUrl destinationUri(const QString &parentId, const QString &name) const;

    QUrl m_serverUri;
    // Its decoded path segments, which every URL the server names is checked against; none for a
    // root whose own path has dot segments, under which nothing counts as inside.
    std::optional<QStringList> m_rootSegments;
    std::shared_ptr<WebDavHttpTransport> m_transport;
    QString m_cappedHost;
};
