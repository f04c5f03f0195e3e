/*
 * Turns provider calls on item ids into path-based calls on m_service and maps the replies back to
 * provider items. A session must be attached before any request, and requireSession checks it
 * again each time one is made. Requests run in lambdas passed to baiduPanTranslated, which puts
 * service errors through one translation. Changes to existing items load the item first, and
 * whatever needs a free name lists the destination folder before acting. isInWorkspace filters
 * both listings and change batches. The adapter stores no listing: the state needed to detect
 * changes is encoded in the cursor it returns.
 */
#include "cloud/providers/baidu_pan/baidu_pan_cloud_provider_api.h"

#include "cloud/providers/mk_cloud_provider_checks.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "cloud/providers/mk_cloud_snapshot_cursor.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace {

const QString kBaiduPanProviderId = QStringLiteral("baidu_pan");

// A coroutine lambda reads its captures from the closure object, not from its own frame, so the
// closure has to live until the task ends; that is why `body` is moved on. The lambdas also
// capture `this`, so the adapter must outlive every task it hands out.
template <typename T>
QCoro::Task<T> baiduPanTranslated(std::function<QCoro::Task<T>()> body)
{
    return mkTranslateCloudErrors<T>(mkBaiduPanErrorTranslation(), std::move(body));
}

// Wraps a value that is already known in a task, which lets loadItem return one without being a
// coroutine.
QCoro::Task<MkCloudProviderItem> baiduPanReady(MkCloudProviderItem item)
{
    co_return item;
}

// loadChanges encodes and decodes with this one format, so the two sides cannot drift apart. A
// change here affects cursors that were stored earlier.
const MkCloudSnapshotFormat &baiduPanSnapshotFormat()
{
    static const MkCloudSnapshotFormat format {
        QStringLiteral("bpan1:"), QStringLiteral("The Baidu Pan change cursor is invalid.")};
    return format;
}

// Compares the revision just loaded with the one the caller last saw. Callers for which the
// expectation is optional test it first and skip this call when it is absent.
void baiduPanRequireRevision(const BaiduPanItem &item, const std::optional<QString> &expected)
{
    // An absent expectation never matches: a replacement needs the revision it read.
    if (!expected) {
        throw MkCloudProviderException(
            QStringLiteral("The Baidu Pan item changed before the operation."),
            MkCloudProviderErrorKind::staleRevision);
    }
    mkRequireExpectedCloudRevision(kBaiduPanProviderId, item.revisionToken(), *expected);
}

} // namespace

BaiduPanCloudProviderApi::BaiduPanCloudProviderApi(
    std::shared_ptr<const BaiduPanApiService> service, MkBaiduPanWorkspaceConfig configuration,
    const MkClock &clock)
    : m_service(std::move(service)), m_configuration(std::move(configuration)), m_clock(clock)
{
}

QString BaiduPanCloudProviderApi::providerId() const
{
    return kBaiduPanProviderId;
}

// A constant that does not depend on the configured folder.
QString BaiduPanCloudProviderApi::changeCursorStateKey() const
{
    return QStringLiteral("baidu-pan.recursive-snapshot.v1");
}

void BaiduPanCloudProviderApi::attachSession(const MkCloudProviderSession &session)
{
    // Copies only the access token and its expiry; the third field is deliberately left empty here
    // and in requireSession.
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

BaiduPanSession BaiduPanCloudProviderApi::requireSession() const
{
    // Must come before the dereferences below, since m_session is empty until a session is
    // attached. Operations call this anew for each request, so a session that expires between two
    // steps is noticed before the next one.
    mkRequireCloudProviderSession(m_session, kBaiduPanProviderId, m_clock.now());
    return BaiduPanSession {m_session->accessToken, m_session->expiresAt, std::nullopt};
}

MkCloudProviderItem BaiduPanCloudProviderApi::providerItem(const BaiduPanItem &item)
{
    MkCloudProviderItem mapped;
    // The path is the id, so moving or renaming an item gives it a new id.
    mapped.id = item.path;
    mapped.name = item.name;
    mapped.isFolder = item.isFolder;
    mapped.eTag = item.revisionToken();
    mapped.size = item.size;
    mapped.modifiedAt = item.modifiedAt;
    // The type is derived from the name alone; folders get none.
    if (!item.isFolder) {
        mapped.mimeType = mkCloudMimeTypeForName(item.name);
    }
    return mapped;
}

QString BaiduPanCloudProviderApi::pathOf(const QString &itemId) const
{
    // Any id other than the root id is taken to be a path already and is returned unchanged.
    return itemId == m_configuration.rootItemId ? m_configuration.rootPath : itemId;
}

QString BaiduPanCloudProviderApi::destinationPath(const QString &parentItemId,
                                                  const QString &name) const
{
    QString parent = pathOf(parentItemId);
    // Keeps the separator single: a parent of "/" becomes empty and "a.txt" gives "/a.txt", while
    // "/apps/mk" gives "/apps/mk/a.txt".
    if (parent.endsWith(QLatin1Char('/'))) {
        parent.chop(1);
    }
    return parent + QLatin1Char('/') + name;
}

QString BaiduPanCloudProviderApi::parentItemId(const QString &path) const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0, or none at all, means the parent is "/": "/a.txt" gives "/", and
    // "/apps/mk/a.txt" gives "/apps/mk".
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    return parent == m_configuration.rootPath ? m_configuration.rootItemId : parent;
}

QString BaiduPanCloudProviderApi::relativeWorkspacePath(const QString &path) const
{
    const QString &root = m_configuration.rootPath;
    if (path == root) {
        return QString();
    }
    // The added slash keeps a sibling with the same prefix from matching: under "/apps/mk",
    // "/apps/mk/a/b.txt" becomes "a/b.txt", but "/apps/mk2/b.txt" stays whole.
    if (path.startsWith(root + QLatin1Char('/'))) {
        return path.mid(root.size() + 1);
    }
    return path;
}

bool BaiduPanCloudProviderApi::isInWorkspace(const QString &path) const
{
    QString root = m_configuration.rootPath;
    if (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    try {
        // Refuses "." and ".." pieces, which the drive would resolve elsewhere.
        m_service->requireAppPath(path);
    } catch (const BaiduPanApiException &) {
        return false;
    }
    // The slash keeps "/apps/mk2/x" out of "/apps/mk", and the length test refuses "/apps/mk/",
    // which has nothing below the root.
    return path.startsWith(root + QLatin1Char('/')) && path.size() > root.size() + 1;
}

QCoro::Task<void> BaiduPanCloudProviderApi::requireAvailableName(
    QString parentItemId, QString name, std::optional<QString> excludingItemId)
{
    // Reads the folder afresh on each call and ignores case, so "Report.txt" conflicts with
    // "report.txt". The ambiguity check in listChildren can also throw here, before the name is
    // compared.
    const QList<MkCloudProviderItem> children = co_await listChildren(parentItemId);
    const QString folded = name.toLower();
    for (const MkCloudProviderItem &child : children) {
        // The exclusion goes by id, not by name, so an item being renamed does not conflict with
        // itself.
        if (child.name.toLower() == folded && (!excludingItemId || child.id != *excludingItemId)) {
            throw MkCloudProviderException(
                QStringLiteral("Baidu Pan already contains an item named \"%1\".").arg(name),
                MkCloudProviderErrorKind::nameConflict);
        }
    }
}

QCoro::Task<void> BaiduPanCloudProviderApi::checkReachability()
{
    return baiduPanTranslated<void>([this]() -> QCoro::Task<void> {
        // The loaded identity is discarded; only success or an exception matters.
        co_await m_service->loadIdentity(requireSession());
    });
}

QCoro::Task<QList<MkCloudProviderItem>>
BaiduPanCloudProviderApi::listChildren(QString parentItemId)
{
    return baiduPanTranslated<QList<MkCloudProviderItem>>(
        [this, parentItemId]() -> QCoro::Task<QList<MkCloudProviderItem>> {
            const QList<BaiduPanItem> children =
                co_await m_service->listChildren(requireSession(), pathOf(parentItemId));
            QStringList names;
            names.reserve(children.size());
            QList<MkCloudProviderItem> items;
            items.reserve(children.size());
            for (const BaiduPanItem &child : children) {
                // A reply never places anything outside the workspace's folder.
                if (!isInWorkspace(child.path)) {
                    continue;
                }
                names.append(child.name);
                items.append(providerItem(child));
            }
            // Refuses the whole listing rather than dropping one of the clashing items, so callers
            // never act on a partial one.
            mkRejectAmbiguousCloudNames(QStringLiteral("Baidu Pan"), names);
            co_return items;
        });
}

// Not a coroutine itself: GCC 12 destroyed the argument twice in one that returns early and
// then awaits the translated body.
QCoro::Task<MkCloudProviderItem> BaiduPanCloudProviderApi::loadItem(QString itemId)
{
    if (itemId == m_configuration.rootItemId) {
        // Known without asking: the root needs neither a session nor a request.
        MkCloudProviderItem root;
        root.id = m_configuration.rootItemId;
        root.isFolder = true;
        // Built from the configured path, so it stays the same whatever happens inside the folder.
        // The name is left empty.
        root.eTag = QStringLiteral("folder:") + m_configuration.rootPath;
        return baiduPanReady(std::move(root));
    }
    return baiduPanTranslated<MkCloudProviderItem>(
        [this, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_return providerItem(co_await m_service->loadItem(requireSession(), itemId));
        });
}

QCoro::Task<QByteArray> BaiduPanCloudProviderApi::downloadFile(QString itemId, qint64 maximumBytes)
{
    return baiduPanTranslated<QByteArray>(
        [this, itemId, maximumBytes]() -> QCoro::Task<QByteArray> {
            co_return co_await m_service->downloadFile(requireSession(), pathOf(itemId),
                                                       maximumBytes);
        });
}

QCoro::Task<MkCloudProviderItem> BaiduPanCloudProviderApi::createFolder(QString name,
                                                                        QString parentItemId)
{
    return baiduPanTranslated<MkCloudProviderItem>(
        [this, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            // The name check has to finish before the create request is sent; a conflict throws
            // and nothing is created.
            co_await requireAvailableName(parentItemId, name);
            co_return providerItem(co_await m_service->createFolder(
                requireSession(), destinationPath(parentItemId, name)));
        });
}

QCoro::Task<MkCloudProviderItem> BaiduPanCloudProviderApi::createFile(QByteArray bytes,
                                                                      QString contentType,
                                                                      QString name,
                                                                      QString parentItemId)
{
    Q_UNUSED(contentType);
    return baiduPanTranslated<MkCloudProviderItem>(
        [this, bytes, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_await requireAvailableName(parentItemId, name);
            // `false` asks uploadFile not to overwrite, in addition to the name check above.
            co_return providerItem(co_await m_service->uploadFile(
                requireSession(), bytes, false, destinationPath(parentItemId, name)));
        });
}

QCoro::Task<MkCloudProviderItem>
BaiduPanCloudProviderApi::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                             QString itemId)
{
    return baiduPanTranslated<MkCloudProviderItem>(
        [this, bytes, eTag, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            const BaiduPanItem loaded = co_await m_service->loadItem(requireSession(), pathOf(itemId));
            // Checked before anything is uploaded. An absent eTag fails here too, unlike in
            // moveItem and deleteItem, where it skips the check.
            baiduPanRequireRevision(loaded, eTag);
            if (loaded.isFolder) {
                throw MkCloudProviderException(
                    QStringLiteral("A Baidu Pan folder cannot be replaced with file content."),
                    MkCloudProviderErrorKind::unsupported);
            }
            // Writes to the path of the item just loaded, so the content lands on the item whose
            // revision was compared.
            co_return providerItem(
                co_await m_service->uploadFile(requireSession(), bytes, true, loaded.path));
        });
}

QCoro::Task<MkCloudProviderItem>
BaiduPanCloudProviderApi::copyItem(QString destinationParentItemId, QString itemId, QString name)
{
    return baiduPanTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            const BaiduPanItem loaded = co_await m_service->loadItem(requireSession(), pathOf(itemId));
            // Nothing is excluded here, so copying an item into its own folder under its own name
            // is a conflict.
            co_await requireAvailableName(destinationParentItemId, name);
            co_return providerItem(co_await m_service->copyItem(
                requireSession(), destinationPath(destinationParentItemId, name), loaded.path));
        });
}

QCoro::Task<MkCloudProviderItem>
BaiduPanCloudProviderApi::moveItem(QString destinationParentItemId, std::optional<QString> eTag,
                                   QString itemId, QString name)
{
    return baiduPanTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, eTag, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            const BaiduPanItem loaded = co_await m_service->loadItem(requireSession(), pathOf(itemId));
            if (eTag) {
                baiduPanRequireRevision(loaded, eTag);
            }
            // Passing itemId lets an item change only the case of its name: "/apps/mk/a.txt" may
            // become "A.txt", although the two match when folded.
            co_await requireAvailableName(destinationParentItemId, name, itemId);
            co_return providerItem(co_await m_service->moveItem(
                requireSession(), destinationPath(destinationParentItemId, name), loaded.path));
        });
}

QCoro::Task<void> BaiduPanCloudProviderApi::deleteItem(std::optional<QString> eTag, QString itemId)
{
    return baiduPanTranslated<void>([this, eTag, itemId]() -> QCoro::Task<void> {
        // Loaded even without an eTag, because the delete uses the loaded path.
        const BaiduPanItem loaded = co_await m_service->loadItem(requireSession(), pathOf(itemId));
        if (eTag) {
            baiduPanRequireRevision(loaded, eTag);
        }
        co_await m_service->deleteItem(requireSession(), loaded.path);
    });
}

QCoro::Task<MkCloudProviderChangeBatch>
BaiduPanCloudProviderApi::loadChanges(bool latest, QString rootItemId,
                                      std::optional<QString> cursor)
{
    Q_UNUSED(rootItemId);
    return baiduPanTranslated<MkCloudProviderChangeBatch>(
        [this, latest, cursor]() -> QCoro::Task<MkCloudProviderChangeBatch> {
            // Lists the whole tree on every call, even when only a new cursor is wanted, since the
            // cursor is made from this listing.
            const QList<BaiduPanItem> listed =
                co_await m_service->listDescendants(requireSession(), m_configuration.rootPath);
            MkCloudSnapshot snapshot;
            QHash<QString, qsizetype> positions;
            positions.reserve(listed.size());
            for (qsizetype index = 0; index < listed.size(); ++index) {
                const BaiduPanItem &item = listed.at(index);
                if (!isInWorkspace(item.path)) {
                    continue;
                }
                // A position is stored only when the snapshot accepts the entry, so both hold the
                // same paths and each index points to the item whose revision was recorded.
                if (snapshot.insert(item.path,
                                    MkCloudSnapshotEntry {item.revisionToken(), item.isFolder})) {
                    positions.insert(item.path, index);
                }
            }
            MkCloudProviderChangeBatch batch;
            // Encodes the new state before comparing, so every returned batch carries the cursor
            // for the next call.
            batch.cursor = mkEncodeCloudSnapshot(baiduPanSnapshotFormat(), snapshot);
            // With nothing to compare against, the batch holds a cursor and no changes; existing
            // items are not reported as new. `latest` also returns before the old cursor is
            // decoded, so an unreadable one does not matter then.
            if (latest || !cursor || cursor->isEmpty()) {
                co_return batch;
            }
            const MkCloudSnapshot before = mkDecodeCloudSnapshot(baiduPanSnapshotFormat(), *cursor);
            for (const MkCloudSnapshotChange &change : mkCompareCloudSnapshots(before, snapshot)) {
                // A cursor from before listings were confined may still name such a path.
                if (!isInWorkspace(change.itemId)) {
                    continue;
                }
                MkCloudProviderChange mapped;
                mapped.itemId = change.itemId;
                mapped.isFolder = change.entry.isFolder;
                mapped.deleted = change.gone;
                mapped.path = relativeWorkspacePath(change.itemId);
                if (change.gone) {
                    // A removed item is not in the listing, so its name is cut from its path:
                    // "/apps/mk/a.txt" gives "a.txt". Parent, eTag, size and time stay unset.
                    mapped.name = change.itemId.mid(change.itemId.lastIndexOf(QLatin1Char('/')) + 1);
                } else {
                    // A change that is not gone must be in the current snapshot, and so in
                    // `positions`; for an unknown key, value() would return 0 and pick the first
                    // listed item.
                    const BaiduPanItem &item = listed.at(positions.value(change.itemId));
                    mapped.parentItemId = parentItemId(item.path);
                    mapped.name = item.name;
                    mapped.eTag = change.entry.revisionToken;
                    mapped.size = item.size;
                    mapped.modifiedAt = item.modifiedAt;
                }
                batch.changes.append(std::move(mapped));
            }
            co_return batch;
        });
}

QCoro::Task<MkCloudReviewBatchWriteReceipt>
BaiduPanCloudProviderApi::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    return baiduPanTranslated<MkCloudReviewBatchWriteReceipt>(
        [this, batch, clientId]() -> QCoro::Task<MkCloudReviewBatchWriteReceipt> {
            // Passes the adapter itself, so the shared writer works through the provider
            // interface, with the configured root as its folder.
            co_return co_await mkWriteCloudReviewEventBatch(*this, batch, clientId,
                                                            m_configuration.rootItemId);
        });
}
