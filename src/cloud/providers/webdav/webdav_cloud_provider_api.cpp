#include "cloud/providers/webdav/webdav_cloud_provider_api.h"

#include "cloud/providers/mk_cloud_provider_checks.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/mk_cloud_snapshot_cursor.h"
#include "cloud/providers/webdav/webdav_paths.h"

#include <QHash>
#include <QStringList>

namespace {

const QString kProviderId = QStringLiteral("webdav");

const MkCloudSnapshotFormat &snapshotFormat()
{
    static const MkCloudSnapshotFormat format {QStringLiteral("webdav1:"),
                                               QStringLiteral("The WebDAV change cursor is invalid.")};
    return format;
}

QString withoutWeakPrefix(const QString &token)
{
    return token.startsWith(QLatin1String("W/")) ? token.mid(2) : token;
}

// The item's revision never holds a weak prefix; an expected one may (weak comparison, RFC 9110).
// The write itself is guarded by the strong ETag alone.
void requireExpectedRevision(const WebDavItem &item, const QString &expected)
{
    const QString token = item.revisionToken();
    if (token == withoutWeakPrefix(expected)) {
        return;
    }
    mkRequireExpectedCloudRevision(kProviderId, token, expected);
}

void rejectAmbiguousNames(const QList<WebDavItem> &children)
{
    QStringList names;
    names.reserve(children.size());
    for (const WebDavItem &child : children) {
        names.append(child.name);
    }
    mkRejectAmbiguousCloudNames(QStringLiteral("WebDAV"), names);
}

template <typename T>
QCoro::Task<T> translated(std::function<QCoro::Task<T>()> body)
{
    return mkTranslateCloudErrors<T>(mkWebDavErrorTranslation(), std::move(body));
}

} // namespace

WebDavCloudProviderApi::WebDavCloudProviderApi(std::shared_ptr<const WebDavApiService> service,
                                               MkWebDavWorkspaceConfig configuration,
                                               const MkClock &clock)
    : m_service(std::move(service)), m_configuration(std::move(configuration)), m_clock(clock)
{
}

QString WebDavCloudProviderApi::providerId() const
{
    return kProviderId;
}

QString WebDavCloudProviderApi::changeCursorStateKey() const
{
    return QStringLiteral("webdav.recursive-snapshot.v1");
}

void WebDavCloudProviderApi::attachSession(const MkCloudProviderSession &session)
{
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

void WebDavCloudProviderApi::detachSession()
{
    m_session.reset();
}

WebDavSession WebDavCloudProviderApi::requireSession() const
{
    mkRequireCloudProviderSession(m_session, kProviderId, m_clock.now());
    return WebDavSession {m_session->accessToken, m_session->expiresAt, QString()};
}

MkCloudProviderItem WebDavCloudProviderApi::providerItem(const WebDavItem &item)
{
    MkCloudProviderItem mapped;
    mapped.id = item.id();
    mapped.name = item.name;
    mapped.isFolder = item.isCollection;
    mapped.eTag = item.revisionToken();
    mapped.size = item.contentLength;
    mapped.modifiedAt = item.modifiedAt;
    if (!item.isCollection) {
        mapped.mimeType = item.contentType ? *item.contentType : mkCloudMimeTypeForName(item.name);
    }
    return mapped;
}

QString WebDavCloudProviderApi::requiredStrongETag(const WebDavItem &item)
{
    if (const std::optional<QString> strong = item.strongETag()) {
        return *strong;
    }
    throw MkCloudProviderException(
        QStringLiteral("This WebDAV server does not provide a strong ETag for safe writes."),
        MkCloudProviderErrorKind::unsupported);
}

bool WebDavCloudProviderApi::sameResource(const QUrl &a, const QUrl &b)
{
    return mkWebDavResourceKey(a) == mkWebDavResourceKey(b);
}

QString WebDavCloudProviderApi::parentItemId(const QUrl &item) const
{
    QString path = item.path(QUrl::FullyEncoded);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString parentPath = slash > 0 ? path.left(slash) + QLatin1Char('/') : QStringLiteral("/");
    QUrl parent = item;
    parent.setPath(parentPath, QUrl::StrictMode);
    if (sameResource(parent, QUrl(m_configuration.rootItemId))) {
        return m_configuration.rootItemId;
    }
    return parent.toString(QUrl::FullyEncoded);
}

QString WebDavCloudProviderApi::relativeWorkspacePath(const QUrl &item) const
{
    const auto segments = [](const QUrl &uri) {
        QStringList parts;
        for (const QString &segment : uri.path(QUrl::FullyEncoded).split(QLatin1Char('/'))) {
            if (!segment.isEmpty()) {
                parts.append(QUrl::fromPercentEncoding(segment.toUtf8()));
            }
        }
        return parts;
    };
    const QStringList itemSegments = segments(item);
    const qsizetype rootCount = segments(QUrl(m_configuration.rootItemId)).size();
    if (itemSegments.size() < rootCount) {
        return itemSegments.join(QLatin1Char('/'));
    }
    return itemSegments.mid(rootCount).join(QLatin1Char('/'));
}

QCoro::Task<void> WebDavCloudProviderApi::checkReachability()
{
    return translated<void>([this]() -> QCoro::Task<void> {
        co_await m_service->loadIdentity(requireSession());
    });
}

QCoro::Task<QList<MkCloudProviderItem>> WebDavCloudProviderApi::listChildren(QString parentItemId)
{
    return translated<QList<MkCloudProviderItem>>(
        [this, parentItemId]() -> QCoro::Task<QList<MkCloudProviderItem>> {
            const QList<WebDavItem> children =
                co_await m_service->listChildren(requireSession(), parentItemId);
            rejectAmbiguousNames(children);
            QList<MkCloudProviderItem> items;
            items.reserve(children.size());
            for (const WebDavItem &child : children) {
                items.append(providerItem(child));
            }
            co_return items;
        });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::loadItem(QString itemId)
{
    return translated<MkCloudProviderItem>([this, itemId]() -> QCoro::Task<MkCloudProviderItem> {
        co_return providerItem(co_await m_service->loadItem(requireSession(), itemId));
    });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::createFolder(QString name,
                                                                      QString parentItemId)
{
    return translated<MkCloudProviderItem>(
        [this, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_return providerItem(
                co_await m_service->createFolder(requireSession(), name, parentItemId));
        });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::createFile(QByteArray bytes,
                                                                    QString contentType,
                                                                    QString name,
                                                                    QString parentItemId)
{
    return translated<MkCloudProviderItem>(
        [this, bytes, contentType, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_return providerItem(co_await m_service->createFile(requireSession(), bytes,
                                                                  contentType, name,
                                                                  parentItemId));
        });
}

QCoro::Task<MkCloudProviderItem>
WebDavCloudProviderApi::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                           QString itemId)
{
    return translated<MkCloudProviderItem>(
        [this, bytes, eTag, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            // The expected revision is required here: none never matches.
            if (!eTag) {
                mkRequireExpectedCloudRevision(kProviderId, loaded.revisionToken(), QString());
            }
            requireExpectedRevision(loaded, eTag.value_or(QString()));
            if (loaded.isCollection) {
                throw MkCloudProviderException(
                    QStringLiteral("A WebDAV folder cannot be replaced with file content."),
                    MkCloudProviderErrorKind::unsupported);
            }
            const QString precondition = requiredStrongETag(loaded);
            const QString contentType =
                loaded.contentType ? *loaded.contentType : mkCloudMimeTypeForName(loaded.name);
            const WebDavItem written = co_await m_service->replaceFileContent(
                requireSession(), bytes, contentType, precondition, itemId);
            if (written.revisionToken() == loaded.revisionToken()) {
                throw MkCloudProviderException(
                    QStringLiteral(
                        "The WebDAV server did not confirm a new file revision after upload."),
                    MkCloudProviderErrorKind::transient);
            }
            co_return providerItem(written);
        });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::copyItem(QString destinationParentItemId,
                                                                  QString itemId, QString name)
{
    return translated<MkCloudProviderItem>(
        [this, destinationParentItemId, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            co_return providerItem(co_await m_service->copyItem(
                requireSession(), destinationParentItemId, loaded.isCollection, itemId, name));
        });
}

QCoro::Task<MkCloudProviderItem> WebDavCloudProviderApi::moveItem(QString destinationParentItemId,
                                                                  std::optional<QString> eTag,
                                                                  QString itemId, QString name)
{
    return translated<MkCloudProviderItem>(
        [this, destinationParentItemId, eTag, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            if (eTag) {
                requireExpectedRevision(loaded, *eTag);
            }
            const std::optional<QString> precondition =
                loaded.isCollection ? loaded.strongETag()
                                    : std::optional<QString>(requiredStrongETag(loaded));
            co_return providerItem(co_await m_service->moveItem(requireSession(),
                                                                destinationParentItemId,
                                                                precondition, loaded.isCollection,
                                                                itemId, name));
        });
}

QCoro::Task<void> WebDavCloudProviderApi::deleteItem(std::optional<QString> eTag, QString itemId)
{
    return translated<void>([this, eTag, itemId]() -> QCoro::Task<void> {
        const WebDavItem loaded = co_await m_service->loadItem(requireSession(), itemId);
        if (eTag) {
            requireExpectedRevision(loaded, *eTag);
        }
        const std::optional<QString> precondition =
            loaded.isCollection ? loaded.strongETag()
                                : std::optional<QString>(requiredStrongETag(loaded));
        co_await m_service->deleteItem(requireSession(), precondition, itemId);
    });
}

QCoro::Task<QByteArray> WebDavCloudProviderApi::downloadFile(QString itemId, qint64 maximumBytes)
{
    return translated<QByteArray>([this, itemId, maximumBytes]() -> QCoro::Task<QByteArray> {
        co_return co_await m_service->downloadFile(requireSession(), itemId, maximumBytes);
    });
}

QCoro::Task<MkCloudProviderChangeBatch>
WebDavCloudProviderApi::loadChanges(bool latest, QString, std::optional<QString> cursor)
{
    return translated<MkCloudProviderChangeBatch>(
        [this, latest, cursor]() -> QCoro::Task<MkCloudProviderChangeBatch> {
            const QList<WebDavItem> listed = co_await m_service->listDescendants(
                requireSession(), m_configuration.rootItemId);
            MkCloudSnapshot snapshot;
            QHash<QString, qsizetype> positions;
            positions.reserve(listed.size());
            for (qsizetype index = 0; index < listed.size(); ++index) {
                const WebDavItem &item = listed.at(index);
                const QString id = item.id();
                if (snapshot.insert(id, MkCloudSnapshotEntry {item.revisionToken(),
                                                              item.isCollection})) {
                    positions.insert(id, index);
                }
            }
            MkCloudProviderChangeBatch batch;
            batch.cursor = mkEncodeCloudSnapshot(snapshotFormat(), snapshot);
            if (latest || !cursor || cursor->isEmpty()) {
                co_return batch;
            }
            const MkCloudSnapshot before = mkDecodeCloudSnapshot(snapshotFormat(), *cursor);
            for (const MkCloudSnapshotChange &change : mkCompareCloudSnapshots(before, snapshot)) {
                MkCloudProviderChange mapped;
                const QUrl uri(change.itemId);
                mapped.itemId = change.itemId;
                mapped.isFolder = change.entry.isFolder;
                mapped.deleted = change.gone;
                mapped.path = relativeWorkspacePath(uri);
                if (change.gone) {
                    mapped.name = mkWebDavNameFromUri(uri);
                } else {
                    const WebDavItem &item = listed.at(positions.value(change.itemId));
                    mapped.parentItemId = parentItemId(item.uri);
                    mapped.name = item.name;
                    mapped.eTag = change.entry.revisionToken;
                    mapped.size = item.contentLength;
                    mapped.modifiedAt = item.modifiedAt;
                }
                batch.changes.append(std::move(mapped));
            }
            co_return batch;
        });
}

QCoro::Task<MkCloudReviewBatchWriteReceipt>
WebDavCloudProviderApi::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    return translated<MkCloudReviewBatchWriteReceipt>(
        [this, batch, clientId]() -> QCoro::Task<MkCloudReviewBatchWriteReceipt> {
            co_return co_await mkWriteCloudReviewEventBatch(*this, batch, clientId,
                                                            m_configuration.rootItemId);
        });
}
