/*
 * Runs a sync worker's operations on a Drive folder as short sequences of calls to the protocol
 * client, with checks placed around them. A session has to be attached first: each request takes
 * it through requireSession, which checks it again at that moment. Operation bodies run inside
 * googleDriveTranslated, so failures pass through one shared error mapping. Items that come back
 * are reshaped by providerItem, and the revision it puts in eTag is what callers later hand back
 * to prove that they saw the current state. Change loading also climbs parent folders to decide
 * which entries of the feed belong to the workspace.
 */
#include "cloud/providers/google_drive/google_drive_cloud_provider_api.h"

#include "cloud/providers/mk_cloud_provider_checks.h"
#include "cloud/providers/mk_cloud_provider_error_translation.h"

#include <QStringList>

namespace {

const QString kGoogleDriveProviderId = QStringLiteral("google_drive");

// Takes the operation as a function rather than a started task, so the shared helper starts it and
// can see what it throws. The lambdas passed in are coroutines that read their captures from the
// closure, so the closure has to live until the coroutine ends. That is why the body is moved
// along and not called here.
template <typename T>
QCoro::Task<T> googleDriveTranslated(std::function<QCoro::Task<T>()> body)
{
    return mkTranslateCloudErrors<T>(mkGoogleDriveErrorTranslation(), std::move(body));
}

// Compares a freshly loaded item with the revision the caller last saw. replaceFileContent calls
// this unconditionally, so overwriting without a known revision fails as stale. moveItem and
// deleteItem call it only when a revision was given, and treat a missing one as no precondition.
void googleDriveRequireRevision(const GoogleDriveItem &item, const std::optional<QString> &expected)
{
    // An absent expectation never matches an item, not even one without a revision.
    if (!expected) {
        throw MkCloudProviderException(
            QStringLiteral("The Google Drive item changed before the operation."),
            MkCloudProviderErrorKind::staleRevision);
    }
    mkRequireExpectedCloudRevision(kGoogleDriveProviderId, item.driveRevision(), *expected);
}

} // namespace

// The clock is kept by reference and must outlive this object. Session expiry is checked against
// it.
GoogleDriveCloudProviderApi::GoogleDriveCloudProviderApi(
    std::shared_ptr<const GoogleDriveApiService> service, MkGoogleDriveWorkspaceConfig configuration,
    const MkClock &clock)
    : m_service(std::move(service)), m_configuration(std::move(configuration)), m_clock(clock)
{
}

QString GoogleDriveCloudProviderApi::providerId() const
{
    return kGoogleDriveProviderId;
}

QString GoogleDriveCloudProviderApi::changeCursorStateKey() const
{
    return QStringLiteral("google-drive.changes-token.v1");
}

void GoogleDriveCloudProviderApi::attachSession(const MkCloudProviderSession &session)
{
    // Keeps the access token and its expiry and leaves the last field empty, whatever the caller
    // put there. This object therefore cannot renew a session: after expiry, operations fail until
    // a new one is attached.
    m_session = MkCloudProviderSession {session.accessToken, session.expiresAt, std::nullopt};
}

void GoogleDriveCloudProviderApi::detachSession() {}

// Called again for each request instead of once per operation, because a session can expire or be
// replaced while an earlier request is awaited. The check has to come before m_session is
// dereferenced, since it is empty until the first attachSession. The refresh token is left out of
// the result.
GoogleDriveSession GoogleDriveCloudProviderApi::requireSession() const
{
    mkRequireCloudProviderSession(m_session, kGoogleDriveProviderId, m_clock.now());
    return GoogleDriveSession {m_session->accessToken, m_session->expiresAt, std::nullopt};
}

MkCloudProviderItem GoogleDriveCloudProviderApi::providerItem(const GoogleDriveItem &item)
{
    MkCloudProviderItem mapped;
    mapped.id = item.id;
    mapped.name = item.name;
    mapped.isFolder = item.isFolder();
    // This revision comes back as the eTag argument of replaceFileContent, moveItem and
    // deleteItem, where it is compared with driveRevision of the reloaded item. Both sides must
    // keep using the same source.
    mapped.eTag = item.driveRevision();
    mapped.webUrl = item.webViewLink;
    mapped.size = item.size;
    mapped.modifiedAt = item.modifiedTime;
    // An empty type leaves the field at its default instead of storing an empty string as if it
    // were a type.
    if (!item.mimeType.isEmpty()) {
        mapped.mimeType = item.mimeType;
    }
    return mapped;
}

bool GoogleDriveCloudProviderApi::isSupportedItem(const GoogleDriveItem &item)
{
    // Folders are accepted before the native-file test because Drive gives them a google-apps type
    // too, so that test alone could turn them away.
    return item.isFolder() || (!item.isNativeGoogleFile() && !item.isShortcut());
}

// The trash test comes first and decides the error kind: a shortcut in the trash is reported as
// notFound, not as unsupported.
void GoogleDriveCloudProviderApi::requireSupportedItem(const GoogleDriveItem &item)
{
    // A save must never land in the trash, where the user no longer finds it.
    if (item.trashed) {
        throw MkCloudProviderException(QStringLiteral("The Google Drive item is in the trash."),
                                       MkCloudProviderErrorKind::notFound);
    }
    if (!isSupportedItem(item)) {
        throw MkCloudProviderException(
            QStringLiteral(
                "Google-native files and shortcuts are not supported in a Mnemark workspace."),
            MkCloudProviderErrorKind::unsupported);
    }
}

// Lists the parent and throws nameConflict when a child already has the name, ignoring case: with
// "Report.TXT" present, "report.txt" is refused. Callers run it before the request that creates,
// copies or moves, so a conflict leaves Drive unchanged.
QCoro::Task<void> GoogleDriveCloudProviderApi::requireAvailableName(
    QString parentItemId, QString name, std::optional<QString> excludingItemId) const
{
    const QList<GoogleDriveItem> children =
        co_await m_service->listChildren(requireSession(), parentItemId, m_configuration.driveId);
    const QString folded = name.toLower();
    for (const GoogleDriveItem &child : children) {
        // The excluded id lets an item keep its own name. Without it, renaming "notes.md" to
        // "Notes.md" in the same folder would collide with the item itself.
        if (child.name.toLower() == folded && (!excludingItemId || child.id != *excludingItemId)) {
            throw MkCloudProviderException(
                QStringLiteral("Google Drive already contains an item named \"%1\".").arg(name),
                MkCloudProviderErrorKind::nameConflict);
        }
    }
}

QCoro::Task<void> GoogleDriveCloudProviderApi::checkReachability()
{
    return googleDriveTranslated<void>([this]() -> QCoro::Task<void> {
        // The identity is discarded; what matters is that the request succeeds. It names no
        // folder, so success says nothing about access to the workspace root.
        co_await m_service->loadIdentity(requireSession());
    });
}

QCoro::Task<QList<MkCloudProviderItem>>
GoogleDriveCloudProviderApi::listChildren(QString parentItemId)
{
    return googleDriveTranslated<QList<MkCloudProviderItem>>(
        [this, parentItemId]() -> QCoro::Task<QList<MkCloudProviderItem>> {
            const QList<GoogleDriveItem> children = co_await m_service->listChildren(
                requireSession(), parentItemId, m_configuration.driveId);
            QStringList names;
            QList<MkCloudProviderItem> items;
            for (const GoogleDriveItem &child : children) {
                // Names are collected from the supported children alone, so two Docs with equal
                // names do not make the listing fail. requireAvailableName is stricter and counts
                // hidden children as well.
                if (isSupportedItem(child)) {
                    names.append(child.name);
                    items.append(providerItem(child));
                }
            }
            mkRejectAmbiguousCloudNames(QStringLiteral("Google Drive"), names);
            co_return items;
        });
}

QCoro::Task<MkCloudProviderItem> GoogleDriveCloudProviderApi::loadItem(QString itemId)
{
    return googleDriveTranslated<MkCloudProviderItem>(
        [this, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            // The configured resource key belongs to the root folder, so it is sent with that id
            // and with no other.
            const std::optional<QString> resourceKey = itemId == m_configuration.rootItemId
                ? m_configuration.resourceKey
                : std::nullopt;
            const GoogleDriveItem item =
                co_await m_service->loadItem(requireSession(), itemId, resourceKey);
            requireSupportedItem(item);
            co_return providerItem(item);
        });
}

QCoro::Task<QByteArray> GoogleDriveCloudProviderApi::downloadFile(QString itemId,
                                                                  qint64 maximumBytes)
{
    return googleDriveTranslated<QByteArray>(
        [this, itemId, maximumBytes]() -> QCoro::Task<QByteArray> {
            // The metadata is read first because Drive has no plain bytes to download for Docs and
            // similar files. This gives a clear unsupported error, and refuses trashed files,
            // before content is requested.
            requireSupportedItem(co_await m_service->loadItem(requireSession(), itemId));
            co_return co_await m_service->downloadFile(requireSession(), itemId, maximumBytes);
        });
}

QCoro::Task<MkCloudProviderItem> GoogleDriveCloudProviderApi::createFolder(QString name,
                                                                           QString parentItemId)
{
    return googleDriveTranslated<MkCloudProviderItem>(
        [this, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_await requireAvailableName(parentItemId, name);
            co_return providerItem(
                co_await m_service->createFolder(requireSession(), name, parentItemId));
        });
}

QCoro::Task<MkCloudProviderItem> GoogleDriveCloudProviderApi::createFile(QByteArray bytes,
                                                                         QString contentType,
                                                                         QString name,
                                                                         QString parentItemId)
{
    // The arguments are captured by copy because the coroutine can run on after this function
    // returns. Copying the QByteArray shares its data and does not duplicate the content.
    return googleDriveTranslated<MkCloudProviderItem>(
        [this, bytes, contentType, name, parentItemId]() -> QCoro::Task<MkCloudProviderItem> {
            co_await requireAvailableName(parentItemId, name);
            co_return providerItem(co_await m_service->createFile(requireSession(), bytes,
                                                                  contentType, name,
                                                                  parentItemId));
        });
}

QCoro::Task<MkCloudProviderItem>
GoogleDriveCloudProviderApi::replaceFileContent(QByteArray bytes, std::optional<QString> eTag,
                                                QString itemId)
{
    return googleDriveTranslated<MkCloudProviderItem>(
        [this, bytes, eTag, itemId]() -> QCoro::Task<MkCloudProviderItem> {
            const GoogleDriveItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            requireSupportedItem(loaded);
            googleDriveRequireRevision(loaded, eTag);
            // The upload reuses the type Drive already holds for the file, so replacing the
            // content does not change its type.
            const GoogleDriveItem written = co_await m_service->replaceFileContent(
                requireSession(), bytes, loaded.mimeType, itemId);
            const std::optional<QString> revision = written.driveRevision();
            // A successful reply is not enough: the revision must be present and differ from the
            // one loaded before. If it was "12" before and is still "12" after, the write counts
            // as unconfirmed and fails as transient. Throwing here does not undo the upload.
            if (!revision || revision == loaded.driveRevision()) {
                throw MkCloudProviderException(
                    QStringLiteral("Google Drive did not confirm a new file version after upload."),
                    MkCloudProviderErrorKind::transient);
            }
            co_return providerItem(written);
        });
}

QCoro::Task<MkCloudProviderItem>
GoogleDriveCloudProviderApi::copyItem(QString destinationParentItemId, QString itemId, QString name)
{
    return googleDriveTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            requireSupportedItem(co_await m_service->loadItem(requireSession(), itemId));
            // Nothing is excluded from the name check, so copying a file into its own folder under
            // the same name conflicts with the source.
            co_await requireAvailableName(destinationParentItemId, name);
            co_return providerItem(co_await m_service->copyItem(
                requireSession(), destinationParentItemId, itemId, name));
        });
}

QCoro::Task<MkCloudProviderItem>
GoogleDriveCloudProviderApi::moveItem(QString destinationParentItemId, std::optional<QString> eTag,
                                      QString itemId, QString name)
{
    return googleDriveTranslated<MkCloudProviderItem>(
        [this, destinationParentItemId, eTag, itemId, name]() -> QCoro::Task<MkCloudProviderItem> {
            const GoogleDriveItem loaded = co_await m_service->loadItem(requireSession(), itemId);
            requireSupportedItem(loaded);
            if (eTag) {
                googleDriveRequireRevision(loaded, eTag);
            }
            co_await requireAvailableName(destinationParentItemId, name, itemId);
            // The service gets the item as just loaded, not merely its id, and with it the parents
            // the item has now.
            co_return providerItem(co_await m_service->moveItem(requireSession(), loaded,
                                                                destinationParentItemId, name));
        });
}

QCoro::Task<void> GoogleDriveCloudProviderApi::deleteItem(std::optional<QString> eTag,
                                                          QString itemId)
{
    return googleDriveTranslated<void>([this, eTag, itemId]() -> QCoro::Task<void> {
        // Unsupported items may go: deleting them loses nothing the workspace shows.
        const GoogleDriveItem loaded = co_await m_service->loadItem(requireSession(), itemId);
        // requireSupportedItem is not called, so trashed items can be deleted too. The load above
        // runs even without a revision, so an item that cannot be loaded fails before the delete
        // request.
        if (eTag) {
            googleDriveRequireRevision(loaded, eTag);
        }
        co_await m_service->deleteItem(requireSession(), itemId);
    });
}

// Climbs from the item through its parents until it meets the root or an id already decided. With
// root R, folder A in R and file F in A, F is marked false, A is loaded and finds R, then A and F
// become true; a second file in A needs no request. An item without parents that is not the root
// is outside. The memo is held by reference, so the caller must keep it alive until the task ends.
QCoro::Task<bool> GoogleDriveCloudProviderApi::isInWorkspace(GoogleDriveItem item,
                                                             QHash<QString, bool> &memo) const
{
    if (item.id == m_configuration.rootItemId) {
        co_return true;
    }
    // Held as outside while its ancestors are decided, so that a cycle of parents ends.
    memo.insert(item.id, false);
    for (const QString &parentId : item.parents) {
        // The iterator is read before the memo is changed, as an insert into a QHash can
        // invalidate it.
        const auto known = memo.constFind(parentId);
        if (known != memo.cend()) {
            if (known.value()) {
                memo.insert(item.id, true);
                co_return true;
            }
            continue;
        }
        std::optional<GoogleDriveItem> parent;
        try {
            parent = co_await m_service->loadItem(requireSession(), parentId);
        } catch (const GoogleDriveApiException &error) {
            // A parent that answers 404 cannot lead to the root for this account, so it counts as
            // outside. Other failures must go on to the caller: swallowing them would make
            // loadChanges report existing files as deleted after a brief outage.
            if (error.statusCode() != 404) {
                throw;
            }
        }
        if (!parent) {
            memo.insert(parentId, false);
            continue;
        }
        if (co_await isInWorkspace(*parent, memo)) {
            memo.insert(parentId, true);
            memo.insert(item.id, true);
            co_return true;
        }
        memo.insert(parentId, false);
    }
    memo.insert(item.id, false);
    co_return false;
}

QCoro::Task<MkCloudProviderChangeBatch>
GoogleDriveCloudProviderApi::loadChanges(bool latest, QString rootItemId,
                                         std::optional<QString> cursor)
{
    // Membership is judged by the configured root, so the argument has no effect.
    Q_UNUSED(rootItemId);
    return googleDriveTranslated<MkCloudProviderChangeBatch>(
        [this, latest, cursor]() -> QCoro::Task<MkCloudProviderChangeBatch> {
            MkCloudProviderChangeBatch batch;
            // Without a usable cursor the batch holds the current token and no changes. It marks
            // where to start following the feed; items that already exist have to be found by
            // listing.
            if (latest || !cursor || cursor->isEmpty()) {
                batch.cursor = co_await m_service->latestChangeCursor(requireSession(),
                                                                      m_configuration.driveId);
                co_return batch;
            }
            const GoogleDriveChangeResult result =
                co_await m_service->loadChanges(requireSession(), *cursor, m_configuration.driveId);
            batch.cursor = result.cursor;
            // Seeding the root as inside ends a climb there without loading it. The memo lasts for
            // one call because folders may move between loads.
            QHash<QString, bool> memo {{m_configuration.rootItemId, true}};
            for (const GoogleDriveChange &entry : result.changes) {
                MkCloudProviderChange change;
                // If the entry carries no id of its own, the id of the embedded file is used.
                change.itemId = entry.fileId.isEmpty() && entry.file ? entry.file->id : entry.fileId;
                if (entry.file) {
                    change.name = entry.file->name;
                    change.isFolder = entry.file->isFolder();
                }
                // Deleted is the starting assumption, cleared only when the file is present,
                // untrashed, inside the workspace and supported. A file moved out of the folder is
                // thus reported as deleted. So is a changed file elsewhere in the drive, which
                // means a receiver must expect deletions of ids it does not know.
                change.deleted = true;
                // Trashed on another device counts as removed from the workspace.
                if (!entry.removed && entry.file && !entry.file->trashed) {
                    const GoogleDriveItem &file = *entry.file;
                    if (co_await isInWorkspace(file, memo) && isSupportedItem(file)) {
                        change.deleted = false;
                        // The root is accepted by its id even when it lists no parents;
                        // parentItemId then stays unset.
                        if (!file.parents.isEmpty()) {
                            change.parentItemId = file.parents.first();
                        }
                        change.eTag = file.driveRevision();
                        change.webUrl = file.webViewLink;
                        change.size = file.size;
                        change.modifiedAt = file.modifiedTime;
                    }
                }
                batch.changes.append(std::move(change));
            }
            co_return batch;
        });
}

QCoro::Task<MkCloudReviewBatchWriteReceipt>
GoogleDriveCloudProviderApi::writeReviewEventBatch(MkReviewEventBatch batch, QString clientId)
{
    return googleDriveTranslated<MkCloudReviewBatchWriteReceipt>(
        [this, batch, clientId]() -> QCoro::Task<MkCloudReviewBatchWriteReceipt> {
            // The shared routine receives this object and works through its public operations, so
            // their name and revision checks apply to review events too.
            co_return co_await mkWriteCloudReviewEventBatch(*this, batch, clientId,
                                                            m_configuration.rootItemId);
        });
}
