#pragma once

#include "cloud/providers/s3/s3_api_exception.h"
#include "cloud/providers/s3/s3_credential.h"
#include "cloud/providers/s3/s3_http_transport.h"
#include "cloud/providers/s3/s3_item.h"
#include "cloud/providers/s3/s3_list_page.h"
#include "cloud/providers/s3/s3_request_signing.h"
#include "foundation/mk_time.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

struct S3ApiServiceOptions
{
    // Inside a sync worker: every request runs under the worker's provider request permits.
    std::optional<MkCloudProviderRequestRunner> requestRunner {};
    // The request time that is signed. Must outlive the service.
    const MkClock *clock = &MkClock::system();
    // Tests put a transport of their own in place of the service's HTTP client.
    std::shared_ptr<S3HttpTransport> transport {};
};

// The protocol client of S3-compatible object storage: path-style bucket URLs, requests signed
// with Signature Version 4, ListObjectsV2 listings, conditional writes, server-side copies. A
// workspace lives under one key prefix of one bucket, and every key the service sends or
// accepts must lie under it. The service keeps no session: the credential travels in each
// S3Session and is decoded again for every request.
class S3ApiService
{
public:
    // Raises S3ApiException for an invalid endpoint, region, bucket or prefix.
    S3ApiService(QString bucket, QString endpointUrl, QString region, QString prefix,
                 S3ApiServiceOptions options = {});

    // The trimmed endpoint with one trailing "/" removed ("/" becomes empty); only https, or
    // http to a loopback host.
    static QUrl normalizeEndpointUri(const QString &endpoint);

    const QString &bucket() const { return m_bucket; }
    const QString &region() const { return m_region; }
    // "" for the whole bucket, else "a/b/".
    const QString &prefix() const { return m_prefix; }
    // The prefix, or "s3://<bucket>/" when it is empty.
    QString rootItemId() const;
    // Scheme and host in lower case, no default port, the normalised path.
    QString endpointText() const;

    QCoro::Task<S3Session> connect(QString accessKeyId, QString secretAccessKey,
                                   std::optional<QString> sessionToken);
    QCoro::Task<S3Session> restoreSession(QString credentialText);
    QCoro::Task<S3Identity> loadIdentity(S3Session session);
    QCoro::Task<S3Item> loadRoot(S3Session session);
    // Files first, then folders; a folder's own marker is not listed.
    QCoro::Task<QList<S3Item>> listChildren(S3Session session, QString folderItemId);
    QCoro::Task<S3Item> loadItem(S3Session session, QString itemId);
    QCoro::Task<S3Item> createFolder(S3Session session, QString name, QString parentItemId);
    QCoro::Task<S3Item> createFile(S3Session session, QByteArray bytes, QString contentType,
                                   QString name, QString parentItemId);
    QCoro::Task<S3Item> replaceFileContent(S3Session session, QByteArray bytes,
                                           QString contentType, QString expectedETag,
                                           QString itemId);
    QCoro::Task<S3Item> copyItem(S3Session session, QString destinationParentItemId,
                                 QString itemId, QString name);
    QCoro::Task<S3Item> moveItem(S3Session session, QString destinationParentItemId,
                                 std::optional<QString> expectedRevision, QString itemId,
                                 QString name);
    QCoro::Task<void> deleteItem(S3Session session, std::optional<QString> expectedRevision,
                                 QString itemId);
    QCoro::Task<QByteArray> downloadFile(S3Session session, QString itemId, qint64 maximumBytes);
    QCoro::Task<void> checkReachability(S3Session session);

    // Every object under `prefix` at any depth, folder markers included, in listing order; with
    // `maximumKeys` only the first page.
    QCoro::Task<QList<S3Item>> listObjects(S3Session session, QString prefix,
                                           std::optional<int> maximumKeys = std::nullopt);
    // Everything below the root prefix, the root itself excluded: each object, preceded by a
    // synthetic folder for each level of its key that was not listed yet.
    QCoro::Task<QList<S3Item>> listDescendants(S3Session session);

    // "outside_root" for a key that leaves the prefix or has a "." or ".." segment.
    void requireWithinRoot(const QString &key) const;
    // The object URI of a key, each segment strictly encoded.
    QUrl objectUri(const QString &key, const QList<std::pair<QString, QString>> &query = {}) const;
    QUrl bucketUri(const QList<std::pair<QString, QString>> &query = {}) const;

private:
    QCoro::Task<S3HttpResponse> send(S3Session session, QByteArray method, QUrl uri,
                                     QList<std::pair<QString, QString>> headers,
                                     std::optional<QByteArray> body,
                                     qint64 maximumResponseBytes = kReplyCap);
    QCoro::Task<S3ListPage> listPage(S3Session session, QString prefix, bool delimited,
                                     std::optional<int> maximumKeys,
                                     std::optional<QString> continuationToken);
    QCoro::Task<std::optional<S3Item>> head(S3Session session, QString key, bool allowNotFound);
    QCoro::Task<S3HttpResponse> putObject(S3Session session, QString key, QByteArray bytes,
                                          QString contentType,
                                          QList<std::pair<QString, QString>> headers,
                                          std::optional<QString> conflictCode);
    QCoro::Task<void> copyObject(S3Session session, QString targetKey, S3Item source);
    QCoro::Task<void> deleteObject(S3Session session, std::optional<QString> eTag, QString key);
    QCoro::Task<void> deleteObjects(S3Session session, QList<S3Item> objects);
    QCoro::Task<QList<S3Item>> copyTree(S3Session session, S3Item source, QString targetKey);

    QString keyForItemId(const QString &itemId) const;
    QString destinationKey(const QString &parentItemId, const QString &name, bool folder) const;
    QUrl uriForSegments(const QStringList &segments,
                        const QList<std::pair<QString, QString>> &query) const;
    static void expectStatus(const S3HttpResponse &reply, const QSet<int> &accepted,
                             const QString &label,
                             const std::optional<QString> &conflictCode = std::nullopt);

    static constexpr qint64 kReplyCap = 16LL * 1024 * 1024;
    static constexpr qint64 kErrorReplyAllowance = 64LL * 1024;

    QString m_bucket;
    QUrl m_endpoint;
    QString m_region;
    QString m_prefix;
    S3RequestSigner m_signer;
    std::shared_ptr<S3HttpTransport> m_transport;
};

// The folder key of a key: "" stays "", a key ending in "/" stays, any other gets "/".
QString s3FolderKey(const QString &key);
