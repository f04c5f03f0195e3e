/*
 * Adapts the S3 service to the interface the sync worker calls. An operation that reaches S3 is a
 * plain public method that hands a private coroutine to translatedS3, so failures leave through
 * one error translation. That coroutine takes a fresh session from requireSession, awaits the
 * service and, where it returns an item, maps it with providerItem. A session therefore has to be
 * attached before such a call. Change detection keeps no state here: changesBody lists the whole
 * workspace, and the encoded listing goes out as the cursor and comes back on the next call.
 */
#include "cloud/providers/s3/s3_cloud_provider_api.h"

#include "cloud/providers/mk_cloud_provider_checks.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/mk_cloud_snapshot_cursor.h"

#include <QHash>
#include <QStringList>

namespace {

// Shared by providerId(), the session check and the revision check, so the three name the same
// provider.
QString s3ProviderId()
{
    return QStringLiteral("s3");
}

// changesBody encodes and decodes with this one object, so a cursor it wrote is read back under
// the same prefix. Changing the prefix changes the form of cursors that are already stored.
const MkCloudSnapshotFormat &s3SnapshotFormat()
{
    static const MkCloudSnapshotFormat format {QStringLiteral("s3snapshot1:"),
                                               QStringLiteral("The S3 change cursor is invalid.")};
    return format;
}

// Takes a callable rather than a running task, so that the body starts inside the translation.
// Callers capture their arguments by value: the public methods are not coroutines, so their
// parameters are gone once the task is returned, while the body may still be suspended.
template <typename T>
QCoro::Task<T> translatedS3(std::function<QCoro::Task<T>()> body)
{
    return mkTranslateCloudErrors<T>(mkS3ErrorTranslation(), std::move(body));
}

// The key without one trailing "/", then its text after the last "/".
QString goneItemName(const QString &key)
{
    const QString trimmed = key.endsWith(u'/') ? key.chopped(1) : key;
    // "docs/a/" is trimmed to "docs/a" and gives "a". Without a "/" lastIndexOf returns -1, so
    // mid(0) keeps the whole text.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

} // namespace

S3CloudProviderApi::S3CloudProviderApi(std::unique_ptr<S3ApiService> service,
                                       MkS3WorkspaceConfig configuration, const MkClock &clock)
    : m_service(std::move(service)), m_configuration(std::move(configuration)), m_clock(&clock)
{
}

QString S3CloudProviderApi::providerId() const
{
    return s3ProviderId();
}

QString S3CloudProviderApi::changeCursorStateKey() const
{
    return QStringLiteral("s3.recursive-snapshot.v1");
}

void S3CloudProviderApi::attachSession(const MkCloudProviderSession &session)
{
    // Keeps the access token and the expiry; the third field is left empty whatever the caller
    // passed.
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

// Gives the session for one service call. Bodies call it right before they use the service, so
// expiry is judged at that moment and not when the session was attached.
S3Session S3CloudProviderApi::requireSession() const
{
    // Has to throw when no session is attached, because the next line dereferences the optional.
    mkRequireCloudProviderSession(m_session, s3ProviderId(), m_clock->now());
    return S3Session {m_session->accessToken, m_session->expiresAt, QString()};
}

MkCloudProviderItem S3CloudProviderApi::providerItem(const S3Item &item) const
{
    MkCloudProviderItem mapped;
    mapped.id = item.key;
    mapped.name = item.name;
    mapped.isFolder = item.isFolder;
    // Carries the revision token and not the raw ETag, so an item without an ETag still has a
    // value to compare. replaceBody expects this same token back.
    mapped.eTag = item.revisionToken();
    mapped.size = item.size;
    mapped.modifiedAt = item.modifiedAt;
    if (!item.isFolder) {
        // A listed item has no content type of its own, so its type is guessed from the name; a
        // folder gets none.
        mapped.mimeType = item.contentType ? *item.contentType : mkCloudMimeTypeForName(item.name);
    }
    return mapped;
}

// With the prefix "team/", "team/a/b.txt" gives "team/a/", and the folder key "team/a/" is trimmed
// first, so it gives "team/", which is the prefix and becomes the root id.
QString S3CloudProviderApi::parentItemId(const QString &key) const
{
    const QString trimmed = key.endsWith(u'/') ? key.chopped(1) : key;
    const QString parent = trimmed.left(trimmed.lastIndexOf(u'/') + 1);
    const QString &prefix = m_service->prefix();
    // A parent shorter than the prefix lies above the root and also maps to the root id. With an
    // empty prefix, a key without "/" has an empty parent, which equals the prefix.
    if (parent.size() >= prefix.size() && parent != prefix) {
        return parent;
    }
    return m_configuration.rootItemId;
}

// With the prefix "team/", "team/a/b/" becomes "a/b" and the key "team/" becomes an empty path. A
// key that does not start with the prefix keeps its full text.
QString S3CloudProviderApi::relativeWorkspacePath(const QString &key) const
{
    const QString &prefix = m_service->prefix();
    QString path = key.startsWith(prefix) ? key.mid(prefix.size()) : key;
    if (path.endsWith(u'/')) {
        path.chop(1);
    }
    return path;
}

QCoro::Task<void> S3CloudProviderApi::checkReachability()
{
    return translatedS3<void>([this] { return reachabilityBody(); });
}

QCoro::Task<void> S3CloudProviderApi::reachabilityBody()
{
    const S3Session session = requireSession();
    co_await m_service->checkReachability(session);
}

QCoro::Task<QList<MkCloudProviderItem>> S3CloudProviderApi::listChildren(QString parentItemId)
{
    return translatedS3<QList<MkCloudProviderItem>>(
        [this, parentItemId] { return listChildrenBody(parentItemId); });
}

// Checks the names of the complete listing before mapping an item, so one ambiguous pair fails the
// whole call and the caller never gets a partial list.
QCoro::Task<QList<MkCloudProviderItem>> S3CloudProviderApi::listChildrenBody(QString parentItemId)
{
    const S3Session session = requireSession();
    const QList<S3Item> children = co_await m_service->listChildren(session, parentItemId);
    QStringList names;
    names.reserve(children.size());
    for (const S3Item &child : children) {
        names.append(child.name);
    }
    mkRejectAmbiguousCloudNames(QStringLiteral("S3"), names);
    QList<MkCloudProviderItem> items;
    items.reserve(children.size());
    for (const S3Item &child : children) {
        items.append(providerItem(child));
    }
    co_return items;
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::loadItem(QString itemId)
{
    return translatedS3<MkCloudProviderItem>([this, itemId] { return loadItemBody(itemId); });
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::loadItemBody(QString itemId)
{
    const S3Session session = requireSession();
    const S3Item item = co_await m_service->loadItem(session, itemId);
    co_return providerItem(item);
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::createFolder(QString name,
                                                                  QString parentItemId)
{
    return translatedS3<MkCloudProviderItem>(
        [this, name, parentItemId] { return createFolderBody(name, parentItemId); });
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::createFolderBody(QString name,
                                                                      QString parentItemId)
{
    const S3Session session = requireSession();
    const S3Item folder = co_await m_service->createFolder(session, name, parentItemId);
    co_return providerItem(folder);
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::createFile(QByteArray bytes,
                                                                QString contentType, QString name,
                                                                QString parentItemId)
{
    // Copying `bytes` into the closure and again into the body is cheap, since QByteArray shares
    // its data until one copy is changed.
    return translatedS3<MkCloudProviderItem>([this, bytes, contentType, name, parentItemId] {
        return createFileBody(bytes, contentType, name, parentItemId);
    });
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::createFileBody(QByteArray bytes,
                                                                    QString contentType,
                                                                    QString name,
                                                                    QString parentItemId)
{
    const S3Session session = requireSession();
    const S3Item file = co_await m_service->createFile(session, std::move(bytes), contentType,
                                                       name, parentItemId);
    co_return providerItem(file);
}

QCoro::Task<MkCloudProviderItem>
S3CloudProviderApi::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                       QString itemId)
{
    return translatedS3<MkCloudProviderItem>(
        [this, bytes, eTag, itemId] { return replaceBody(bytes, eTag, itemId); });
}

// Replaces content in a fixed order: load the object, compare its token with the caller's, insist
// on a real ETag, write, then confirm that the token changed. A failure before the write leaves
// the object as it was.
QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::replaceBody(QByteArray bytes,
                                                                 std::optional<QString> eTag,
                                                                 QString itemId)
{
    const S3Session loadSession = requireSession();
    const S3Item loaded = co_await m_service->loadItem(loadSession, itemId);
    // The expected revision is required: none matches nothing.
    mkRequireExpectedCloudRevision(
        s3ProviderId(), eTag ? std::optional<QString>(loaded.revisionToken()) : std::nullopt,
        eTag.value_or(QString()));
    // The token comparison alone is not enough: an object without an ETag can match on a fallback
    // such as "s3-object:42", which is no ETag to send with the write. This check also makes the
    // dereference of loaded.eTag below valid.
    if (loaded.isFolder || !loaded.eTag) {
        throw MkCloudProviderException(
            QStringLiteral("The S3 object does not provide a revision for safe replacement."),
            MkCloudProviderErrorKind::unsupported);
    }
    // The new content keeps the object's existing content type; the name decides when none was
    // reported.
    const QString contentType =
        loaded.contentType ? *loaded.contentType : mkCloudMimeTypeForName(loaded.name);
    // Asked for again because the session may have expired while the load was awaited.
    const S3Session writeSession = requireSession();
    const S3Item replaced = co_await m_service->replaceFileContent(
        writeSession, std::move(bytes), contentType, *loaded.eTag, itemId);
    // The write has already been answered here. A reply with the old token gives no proof of a new
    // revision, so it is reported as a transient failure and not as success.
    if (replaced.revisionToken() == loaded.revisionToken()) {
        throw MkCloudProviderException(
            QStringLiteral("The S3 service did not confirm a new object revision."),
            MkCloudProviderErrorKind::transient);
    }
    co_return providerItem(replaced);
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::copyItem(QString destinationParentItemId,
                                                              QString itemId, QString name)
{
    return translatedS3<MkCloudProviderItem>([this, destinationParentItemId, itemId, name] {
        return copyBody(destinationParentItemId, itemId, name);
    });
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::copyBody(QString destinationParentItemId,
                                                              QString itemId, QString name)
{
    const S3Session session = requireSession();
    const S3Item copy =
        co_await m_service->copyItem(session, destinationParentItemId, itemId, name);
    co_return providerItem(copy);
}

QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::moveItem(QString destinationParentItemId,
                                                              std::optional<QString> eTag,
                                                              QString itemId, QString name)
{
    return translatedS3<MkCloudProviderItem>([this, destinationParentItemId, eTag, itemId, name] {
        return moveBody(destinationParentItemId, eTag, itemId, name);
    });
}

// Passes the expected eTag on as given, even when there is none. Unlike replaceBody, it does not
// load the object or compare revisions itself.
QCoro::Task<MkCloudProviderItem> S3CloudProviderApi::moveBody(QString destinationParentItemId,
                                                              std::optional<QString> eTag,
                                                              QString itemId, QString name)
{
    const S3Session session = requireSession();
    const S3Item moved =
        co_await m_service->moveItem(session, destinationParentItemId, eTag, itemId, name);
    co_return providerItem(moved);
}

QCoro::Task<void> S3CloudProviderApi::deleteItem(std::optional<QString> eTag, QString itemId)
{
    return translatedS3<void>([this, eTag, itemId] { return deleteBody(eTag, itemId); });
}

// As in moveBody, the eTag reaches the service without a comparison here.
QCoro::Task<void> S3CloudProviderApi::deleteBody(std::optional<QString> eTag, QString itemId)
{
    const S3Session session = requireSession();
    co_await m_service->deleteItem(session, eTag, itemId);
}

QCoro::Task<QByteArray> S3CloudProviderApi::downloadFile(QString itemId, qint64 maximumBytes)
{
    return translatedS3<QByteArray>(
        [this, itemId, maximumBytes] { return downloadBody(itemId, maximumBytes); });
}

QCoro::Task<QByteArray> S3CloudProviderApi::downloadBody(QString itemId, qint64 maximumBytes)
{
    const S3Session session = requireSession();
    co_return co_await m_service->downloadFile(session, itemId, maximumBytes);
}

// The root item id is left unnamed because it is not used: the listing covers the service's own
// prefix.
QCoro::Task<MkCloudProviderChangeBatch>
S3CloudProviderApi::loadChanges(bool latest, QString, std::optional<QString> cursor)
{
    return translatedS3<MkCloudProviderChangeBatch>(
        [this, latest, cursor] { return changesBody(latest, cursor); });
}

// Suppose the cursor holds a.txt at revision 1 and b.txt, and the listing now has a.txt at
// revision 2 and c.txt. The batch then reports a.txt and c.txt with their current details and
// b.txt as deleted.
QCoro::Task<MkCloudProviderChangeBatch>
S3CloudProviderApi::changesBody(bool latest, std::optional<QString> cursor)
{
    const S3Session session = requireSession();
    const QList<S3Item> listed = co_await m_service->listDescendants(session);

    MkCloudSnapshot snapshot;
    QHash<QString, qsizetype> listedAt;
    listedAt.reserve(listed.size());
    for (qsizetype index = 0; index < listed.size(); ++index) {
        const S3Item &item = listed.at(index);
        // If a key were listed twice, the last one would win both here and in listedAt, so the
        // snapshot entry and the index stay on the same item.
        snapshot.insertOrAssign(item.key, MkCloudSnapshotEntry {item.revisionToken(), item.isFolder});
        listedAt.insert(item.key, index);
    }
    MkCloudProviderChangeBatch batch;
    // Set before the early return, so a first call also hands back a cursor to compare with next
    // time.
    batch.cursor = mkEncodeCloudSnapshot(s3SnapshotFormat(), snapshot);
    // Without an earlier listing there is nothing to compare, so the batch has a cursor and no
    // changes.
    if (latest || !cursor || cursor->isEmpty()) {
        co_return batch;
    }
    // The listing ran first, so a failed listing never touches the stored cursor.
    const MkCloudSnapshot before = mkDecodeCloudSnapshot(s3SnapshotFormat(), *cursor);
    for (const MkCloudSnapshotChange &change : mkCompareCloudSnapshots(before, snapshot)) {
        MkCloudProviderChange mapped;
        mapped.itemId = change.itemId;
        mapped.isFolder = change.entry.isFolder;
        mapped.path = relativeWorkspacePath(change.itemId);
        // A gone key is not in the new listing, so its name is cut from the key, and parent, eTag,
        // size and time stay unset.
        if (change.gone) {
            mapped.deleted = true;
            mapped.name = goneItemName(change.itemId);
        } else {
            // Valid just for keys in the new listing: value() returns 0 for an unknown key, which
            // would silently pick the first item.
            const S3Item &item = listed.at(listedAt.value(change.itemId));
            mapped.parentItemId = parentItemId(item.key);
            mapped.name = item.name;
            mapped.eTag = change.entry.revisionToken;
            mapped.size = item.size;
            mapped.modifiedAt = item.modifiedAt;
        }
        batch.changes.append(std::move(mapped));
    }
    co_return batch;
}

// The helper receives this adapter, so the provider operations it calls check the session and
// translate errors themselves. The batch is written relative to the configured root item.
QCoro::Task<MkCloudReviewBatchWriteReceipt>
S3CloudProviderApi::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    return translatedS3<MkCloudReviewBatchWriteReceipt>([this, batch, clientId] {
        return mkWriteCloudReviewEventBatch(*this, batch, clientId, m_configuration.rootItemId);
    });
}
