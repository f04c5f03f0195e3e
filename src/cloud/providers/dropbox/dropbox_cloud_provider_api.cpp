/*
 * Maps the sync worker's provider interface onto Dropbox calls. Operations that reach the service
 * run as a coroutine body inside dropboxTranslated, so failures from session checks, path lookups
 * and requests pass through one error translation. Within a body, requireSession is asked anew for
 * each request, which means attachSession must come first and an expiry between two steps is
 * noticed. Targets for new, copied and moved items are built as paths from the parent's id and a
 * name, while existing items are mostly addressed by id. The change feed goes the other way and
 * turns paths back into workspace-relative paths and parent ids.
 */
#include "cloud/providers/dropbox/dropbox_cloud_provider_api.h"

#include "cloud/providers/mk_cloud_provider_checks.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"
#include "foundation/mk_text.h"

#include <QHash>
#include <QStringList>

namespace {

// Serves both as the reported id and in the session check. dropboxCloudRuntimeWorkerEntry spells
// the same text itself, so a change has to be made in both places.
const QString kDropboxProviderId = QStringLiteral("dropbox");

// The bodies are coroutine lambdas, whose captures live in the lambda object and not in the
// coroutine frame. The function object therefore has to stay alive until its task has finished.
// The bodies also capture the provider's `this`, so the provider must outlive its running tasks.
template <typename T>
QCoro::Task<T> dropboxTranslated(std::function<QCoro::Task<T>()> body)
{
    return mkTranslateCloudErrors<T>(mkDropboxErrorTranslation(), std::move(body));
}

// Reports a revision mismatch found on this side, before any change is sent. The message is read
// as Latin-1.
[[noreturn]] void dropboxStale(const char *message)
{
    throw MkCloudProviderException(QString::fromLatin1(message),
                                   MkCloudProviderErrorKind::staleRevision);
}

// Empty parts are dropped, so doubled or outer slashes do not alter the count: "/Team//Docs/"
// gives "Team" and "Docs". Letter case is kept, which relativeWorkspacePath depends on.
QStringList dropboxSegments(const QString &path)
{
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return slashed.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

// The clock is held by reference and must outlive this object.
DropboxCloudProviderApi::DropboxCloudProviderApi(std::shared_ptr<const DropboxApiService> service,
                                                 MkDropboxWorkspaceConfig configuration,
                                                 const MkClock &clock)
    : m_service(std::move(service)), m_configuration(std::move(configuration)), m_clock(clock)
{
}

QString DropboxCloudProviderApi::providerId() const
{
    return kDropboxProviderId;
}

QString DropboxCloudProviderApi::changeCursorStateKey() const
{
    return QStringLiteral("dropbox.list-folder-cursor.v1");
}

void DropboxCloudProviderApi::attachSession(const MkCloudProviderSession &session)
{
    // Replaces the former session as a whole; only the token and its expiry are carried over.
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

void DropboxCloudProviderApi::detachSession() {}

DropboxSession DropboxCloudProviderApi::requireSession() const
{
    // The check has to come first, because the next line dereferences m_session, which is empty
    // until attachSession has run. The session handed to the service carries no refresh token.
    mkRequireCloudProviderSession(m_session, kDropboxProviderId, m_clock.now());
    return DropboxSession {m_session->accessToken, m_session->expiresAt, std::nullopt};
}

MkCloudProviderItem DropboxCloudProviderApi::providerItem(const DropboxItem &item)
{
    MkCloudProviderItem mapped;
    mapped.id = item.id;
    mapped.name = item.name;
    mapped.isFolder = item.isFolder;
    // Folders leave eTag and mimeType unset. An eTag taken from a folder item thus makes
    // verifyRevision skip its check.
    if (!item.isFolder) {
        mapped.eTag = item.rev;
        mapped.mimeType = mkCloudMimeTypeForName(item.name);
    }
    mapped.size = item.size;
    mapped.modifiedAt = item.serverModified;
    return mapped;
}

QString DropboxCloudProviderApi::normalizeDropboxPath(const QString &path)
{
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trimming comes before the slash tests; otherwise outer blanks would hide a leading or
    // trailing slash. " Team\Docs/ " becomes "Team/Docs/", then "/Team/Docs/", then "/Team/Docs"
    // and at last "/team/docs".
    normalized = mkTrim(normalized);
    // The root is the empty string and not "/", so that root + "/" is a correct prefix for the
    // Dropbox root as well as for a folder.
    if (normalized.isEmpty() || normalized == QLatin1String("/")) {
        return QString();
    }
    if (!normalized.startsWith(QLatin1Char('/'))) {
        normalized.prepend(QLatin1Char('/'));
    }
    if (normalized.endsWith(QLatin1Char('/'))) {
        normalized.chop(1);
    }
    return normalized.toLower();
}

std::optional<QString> DropboxCloudProviderApi::relativeWorkspacePath(const QString &path) const
{
    const QString root = normalizeDropboxPath(m_configuration.rootPath);
    const QString normalized = normalizeDropboxPath(path);
    if (normalized == root) {
        return QString();
    }
    // The added slash keeps siblings out: with the root "/team/docs", the path "/team/docs2/a" has
    // the same beginning but is not below it.
    if (!normalized.startsWith(root + QLatin1Char('/'))) {
        return std::nullopt;
    }
    // The comparison above ignores case, but the result is cut from the path as given. With the
    // root "/Team/Docs", "/team/docs/Sub/A.txt" has four segments, of which the first two are
    // dropped, leaving "Sub/A.txt".
    return dropboxSegments(path)
        .mid(dropboxSegments(m_configuration.rootPath).size())
        .join(QLatin1Char('/'));
}

// Lets a listing of the workspace root go by its configured path; other ids pass through
// unchanged.
QString DropboxCloudProviderApi::servicePath(const QString &itemId) const
{
    return itemId == m_configuration.rootItemId ? m_configuration.rootPath : itemId;
}

// A parent other than the root costs one extra request to learn its path. The parent part is then
// lower case, while the name keeps its own case.
QCoro::Task<QString> DropboxCloudProviderApi::destinationPath(QString parentItemId,
                                                              QString name) const
{
    QString parentPath;
    if (parentItemId == m_configuration.rootItemId) {
        parentPath = m_configuration.rootPath;
    } else {
        parentPath = (co_await m_service->loadItem(requireSession(), parentItemId)).pathLower;
    }
    // An empty parent path is the Dropbox root, giving "/a.txt"; the parent "/team/docs" gives
    // "/team/docs/a.txt".
    co_return parentPath.isEmpty() ? QLatin1Char('/') + name : parentPath + QLatin1Char('/') + name;
}

QCoro::Task<void> DropboxCloudProviderApi::verifyRevision(QString itemId,
                                                          std::optional<QString> eTag) const
{
    // Without a revision there is nothing to compare, so the operation goes on and no request is
    // made.
    if (!eTag || eTag->isEmpty()) {
        co_return;
    }
    const DropboxItem loaded = co_await m_service->loadItem(requireSession(), itemId);
    if (loaded.rev != eTag) {
        dropboxStale("The Dropbox item changed before the operation.");
    }
}

QCoro::Task<void> DropboxCloudProviderApi::checkReachability()
{
    return dropboxTranslated<void>([this]() -> QCoro::Task<void> {
        // The identity itself is discarded; only the success of the call counts. A failing session
        // check ends the task with an error just as a failed request does.
        co_await m_service->loadIdentity(requireSession());
    });
}

QCoro::Task<QList<MkCloudProviderItem>> DropboxCloudProviderApi::listChildren(QString parentItemId)
{
    return dropboxTranslated<QList<MkCloudProviderItem>>(
        [this, parentItemId]() -> QCoro::Task<QList<MkCloudProviderItem>> {
            const DropboxListResult listed =
                co_await m_service->listChildren(requireSession(), servicePath(parentItemId));
            QList<MkCloudProviderItem> items;
            items.reserve(listed.entries.size());
            for (const DropboxItem &entry : listed.entries) {
                items.append(providerItem(entry));
            }
            co_return items;
        });
}

QCoro::Task<MkCloudProviderItem> DropboxCloudProviderApi::loadItem(QString itemId)
{
    return dropboxTranslated<MkCloudProviderItem>(
        [this, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            // The root is answered locally, without a request or a session check. Its name, size
            // and time keep their defaults.
            if (itemId == m_configuration.rootItemId) {
                MkCloudProviderItem root;
                root.id = itemId;
                root.isFolder = true;
                co_return root;
            }
            co_return providerItem(co_await m_service->loadItem(requireSession(), itemId));
        });
}

QCoro::Task<MkCloudProviderItem> DropboxCloudProviderApi::createFolder(QString name,
                                                                       QString parentItemId)
{
    return dropboxTranslated<MkCloudProviderItem>(
        [this, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            const QString path = co_await destinationPath(parentItemId, name);
            co_return providerItem(co_await m_service->createFolder(requireSession(), path));
        });
}

// The content type is ignored; the returned item gets its MIME type from the file name in
// providerItem.
QCoro::Task<MkCloudProviderItem> DropboxCloudProviderApi::createFile(QByteArray bytes, QString,
                                                                     QString name,
                                                                     QString parentItemId)
{
    return dropboxTranslated<MkCloudProviderItem>(
        [this, bytes, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            const QString path = co_await destinationPath(parentItemId, name);
            co_return providerItem(
                co_await m_service->uploadFile(requireSession(), bytes, MkJson("add"), path));
        });
}

QCoro::Task<MkCloudProviderItem>
DropboxCloudProviderApi::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                            QString itemId)
{
    return dropboxTranslated<MkCloudProviderItem>(
        [this, bytes, eTag, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            const DropboxItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            const QString expected = eTag.value_or(QString());
            // Stricter than verifyRevision: a missing or empty eTag counts as stale here, so
            // content is not replaced without a known revision. With the eTag "a1" and a loaded
            // revision "a2", nothing is uploaded.
            if (expected.isEmpty() || loaded.rev != expected) {
                dropboxStale("The Dropbox file changed before upload.");
            }
            // The expected revision travels with the upload, so Dropbox compares it again when
            // writing and a change made after the check above is still noticed.
            MkJson mode = MkJson::object();
            mode[".tag"] = "update";
            mode["update"] = expected.toStdString();
            co_return providerItem(co_await m_service->uploadFile(requireSession(), bytes,
                                                                  std::move(mode),
                                                                  loaded.pathLower));
        });
}

QCoro::Task<MkCloudProviderItem> DropboxCloudProviderApi::copyItem(QString destinationParentItemId,
                                                                   QString itemId, QString name)
{
    return dropboxTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            const QString path = co_await destinationPath(destinationParentItemId, name);
            co_return providerItem(co_await m_service->copyItem(requireSession(), itemId, path));
        });
}

QCoro::Task<MkCloudProviderItem> DropboxCloudProviderApi::moveItem(QString destinationParentItemId,
                                                                   std::optional<QString> eTag,
                                                                   QString itemId, QString name)
{
    return dropboxTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, eTag, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            // The move call takes no revision, so the comparison has to be made before it. Doing
            // it first also spares the destination lookup when the item is stale.
            co_await verifyRevision(itemId, eTag);
            const QString path = co_await destinationPath(destinationParentItemId, name);
            co_return providerItem(co_await m_service->moveItem(requireSession(), itemId, path));
        });
}

QCoro::Task<void> DropboxCloudProviderApi::deleteItem(std::optional<QString> eTag, QString itemId)
{
    return dropboxTranslated<void>([this, eTag, itemId]() -> QCoro::Task<void> {
        // Compares once here, which gives the stale error before the delete is sent; the revision
        // then goes along with the delete as well.
        co_await verifyRevision(itemId, eTag);
        // An empty eTag names no revision: Dropbox would refuse it as a parent_rev.
        const std::optional<QString> expected =
            eTag && !eTag->isEmpty() ? eTag : std::optional<QString>();
        co_await m_service->deleteItem(requireSession(), expected, itemId);
    });
}

QCoro::Task<QByteArray> DropboxCloudProviderApi::downloadFile(QString itemId, qint64 maximumBytes)
{
    return dropboxTranslated<QByteArray>([this, itemId, maximumBytes]() -> QCoro::Task<QByteArray> {
        co_return co_await m_service->downloadFile(requireSession(), itemId, maximumBytes);
    });
}

QCoro::Task<MkCloudProviderChangeBatch>
DropboxCloudProviderApi::loadChanges(bool latest, QString rootItemId, std::optional<QString> cursor)
{
    return dropboxTranslated<MkCloudProviderChangeBatch>(
        [this, latest, rootItemId, cursor]() -> QCoro::Task<MkCloudProviderChangeBatch> {
            const DropboxListResult listed = co_await m_service->loadChanges(
                requireSession(), cursor, latest, m_configuration.rootPath);
            // Maps normalized folder paths to ids so that parents can be named without a request
            // each. It is filled from the whole listing before changes are built, so a child may
            // come before its folder in the feed.
            QHash<QString, QString> folders;
            folders.insert(normalizeDropboxPath(m_configuration.rootPath), rootItemId);
            for (const DropboxItem &entry : listed.entries) {
                if (entry.isFolder && !entry.isDeleted && !entry.pathLower.isEmpty()) {
                    folders.insert(normalizeDropboxPath(entry.pathLower), entry.id);
                }
            }
            MkCloudProviderChangeBatch batch;
            batch.cursor = listed.cursor;
            for (const DropboxItem &entry : listed.entries) {
                const std::optional<QString> relative = relativeWorkspacePath(
                    entry.pathDisplay.isEmpty() ? entry.pathLower : entry.pathDisplay);
                // Entries outside the workspace and the root folder itself are not reported as
                // changes.
                if (!relative || relative->isEmpty()) {
                    continue;
                }
                MkCloudProviderChange change;
                change.name = entry.name;
                change.isFolder = entry.isFolder;
                change.deleted = entry.isDeleted;
                change.path = *relative;
                // A deleted entry is reported by name, kind and path only, without ids, revision
                // or parent.
                if (!entry.isDeleted) {
                    change.itemId = entry.id;
                    change.eTag = entry.rev;
                    change.size = entry.size;
                    change.modifiedAt = entry.serverModified;
                    const QString lower = normalizeDropboxPath(entry.pathLower);
                    const qsizetype slash = lower.lastIndexOf(QLatin1Char('/'));
                    // "/team/docs/a.txt" has its parent at "/team/docs". For "/a.txt" the slash is
                    // at 0 and the parent is empty, which is the key of the root when the
                    // workspace is the whole Dropbox.
                    const QString parentPath = slash > 0 ? lower.left(slash) : QString();
                    const auto known = folders.constFind(parentPath);
                    if (known != folders.constEnd()) {
                        change.parentItemId = *known;
                    } else if (!parentPath.isEmpty()) {
                        try {
                            const DropboxItem parent =
                                co_await m_service->loadItem(requireSession(), parentPath);
                            folders.insert(parentPath, parent.id);
                            change.parentItemId = parent.id;
                        } catch (const DropboxApiException &) {
                            // Left without a parent; the next sibling asks again.
                        }
                    }
                }
                batch.changes.append(std::move(change));
            }
            co_return batch;
        });
}

QCoro::Task<MkCloudReviewBatchWriteReceipt>
DropboxCloudProviderApi::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    return dropboxTranslated<MkCloudReviewBatchWriteReceipt>(
        [this, batch, clientId]() -> QCoro::Task<MkCloudReviewBatchWriteReceipt> {
            // The shared writer receives this object as its provider, together with the workspace
            // root's id.
            co_return co_await mkWriteCloudReviewEventBatch(*this, batch, clientId,
                                                            m_configuration.rootItemId);
        });
}
