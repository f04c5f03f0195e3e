/*
 * Settles conflicts between locally saved edits and the cloud's copy, for whole documents and for
 * single card ratings, and updates stored rows when a file is uploaded or moved. A resolve request
 * finds the operation in the store, then runs the real work through waitForIoLease on a lane named
 * after the file. There the operation is looked up again, since it may have been settled during
 * the wait. Provider calls come before the conflict is closed in the store, so a failed transfer
 * leaves it open for another try. Publication steps receive the cache path and save the row that
 * points to it.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "srs/cards/mk_card_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

// Saves a row for a file whose bytes already lie in the cache. The path comes from the message, so
// it is checked against the cache folder before it reaches the store.
MkCloudSourceSnapshot MkCloudRuntimeWorkerCore::recordUploadedFile(const QVariantMap &message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString remotePath = validRemotePath(fields.requiredText(QStringLiteral("remotePath")));
    // cleanPath folds ".." segments, so a path such as "cache/../other.md" is compared as
    // "other.md" beside the cache and fails the prefix test below.
    const QString cachePath =
        QDir::cleanPath(QFileInfo(fields.requiredText(QStringLiteral("cachePath"))).absoluteFilePath());
    // The folder and a separator as prefix: a sibling such as "snapshots-x" is outside.
    const QString cacheFolder =
        QDir::cleanPath(QFileInfo(state.cacheDirectory).absoluteFilePath()) + QLatin1Char('/');
    const QFileInfo file(cachePath);
    // isFile is false for a folder and for a missing file as well, so those cases end in the same
    // exception.
    if (!cachePath.startsWith(cacheFolder) || !file.isFile()) {
        throw MkStateException(QStringLiteral("The uploaded file is outside the cloud cache."));
    }
    // The last field is the pending flag. It is saved as false, and the returned copy gets the
    // store's real answer afterwards.
    MkCloudSourceSnapshot snapshot {
        remotePath,
        fields.requiredText(QStringLiteral("itemId")),
        fields.requiredText(QStringLiteral("itemName")),
        cachePath,
        fields.optionalText(QStringLiteral("eTag")),
        false,
    };
    state.store->saveSourceSnapshot(snapshot);
    snapshot.hasPendingMutations = state.store->hasPendingMutations(remotePath);
    pruneSnapshots();
    return snapshot;
}

// Moves the stored rows first, then applies the same rename to both working sets held in memory,
// so rows and sets agree on the path. The reply holds a null "snapshot" when the store returns no
// moved row.
QVariantMap MkCloudRuntimeWorkerCore::moveCachedPath(const QVariantMap &message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString oldPath = validRemotePath(fields.requiredText(QStringLiteral("oldRemotePath")));
    const QString newPath = validRemotePath(fields.requiredText(QStringLiteral("newRemotePath")));
    const QVariant folderValue = message.value(QStringLiteral("isFolder"));
    // Only a real boolean true means a folder. A missing value, the text "true" or the number 1 is
    // taken as a file move.
    const bool isFolder = folderValue.typeId() == QMetaType::Bool && folderValue.toBool();
    const std::optional<MkCloudSourceSnapshot> moved = state.store->moveRemotePath(
        oldPath, newPath, isFolder, fields.requiredText(QStringLiteral("itemId")),
        fields.requiredText(QStringLiteral("itemName")), fields.optionalText(QStringLiteral("eTag")));
    state.reviewWorkingSet = moveWorkingSet(state.reviewWorkingSet, oldPath, newPath, isFolder);
    state.openFileWorkingSet = moveWorkingSet(state.openFileWorkingSet, oldPath, newPath, isFolder);
    pruneSnapshots();
    QVariantMap reply;
    reply.insert(QStringLiteral("snapshot"), moved ? QVariant(moved->toMessage()) : QVariant());
    return reply;
}

namespace {

// Thrown both before the lease and under it, so the caller gets the same text whenever the
// conflict turns out to be settled.
const QString kConflictAlreadyResolved = QStringLiteral("This cloud conflict has already been resolved.");
const QString kCardConflictAlreadyResolved = QStringLiteral("This card conflict has already been resolved.");
const QString kWorkspaceRootUnavailable = QStringLiteral("The cloud workspace root is unavailable.");

// Searches the store's current conflicts and returns a copy of the row, which stays usable after
// the store changes. Callers take an empty result to mean that the conflict is already resolved.
std::optional<MkCloudPendingDocumentMutation>
conflictsFindDocumentConflict(MkCloudOperationStore &store, const QString &operationId)
{
    for (const MkCloudPendingDocumentMutation &save : store.documentConflicts()) {
        if (save.id == operationId) {
            return save;
        }
    }
    return std::nullopt;
}

std::optional<MkCloudPendingCardMutation> conflictsFindCardConflict(MkCloudOperationStore &store,
                                                                    const QString &operationId)
{
    for (const MkCloudPendingCardMutation &rating : store.cardRatingConflicts()) {
        if (rating.id == operationId) {
            return rating;
        }
    }
    return std::nullopt;
}

// Names the lane by item id where there is one, so rows of one item share a lane even if their
// paths differ. Without an id, "Notes/Plan.md" gives "path:Notes/Plan.md". The prefixes keep an id
// from matching an equal path.
QString conflictsFileLane(const MkCloudPendingMutation &row)
{
    return row.itemId.isEmpty() ? QStringLiteral("path:") + row.remotePath
                                : QStringLiteral("item:") + row.itemId;
}

// A failed open throws instead of giving empty bytes, which a caller would go on to upload as the
// user's text. An empty file that opens normally is valid and gives an empty array.
QByteArray conflictsReadLocalBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read file"), path, file.errorString());
    }
    return file.readAll();
}

// "Plan (local conflict 3fa94c0b).md": the stem, eight letters or digits of the operation id,
// the extension.
QString conflictsCopyName(const QString &itemName, const QString &operationId)
{
    const qsizetype dot = itemName.lastIndexOf(QLatin1Char('.'));
    // With no dot (-1) or a leading dot (0) the whole name is the stem: ".notes" has no extension,
    // while "a.tar.gz" splits into "a.tar" and ".gz".
    const QString extension = dot <= 0 ? QString() : itemName.mid(dot);
    const QString stem = itemName.left(itemName.size() - extension.size());
    // Dashes and non-ASCII characters are dropped, so "3fa9-4c0b-77" gives "3fa94c0b"; a shorter
    // id is used whole. The name depends only on the file name and the id, so a repeated attempt
    // asks for the same name and can find its earlier copy.
    QString letters;
    for (const QChar character : operationId) {
        if (character.unicode() < 128 && character.isLetterOrNumber()) {
            letters.append(character);
        }
    }
    return stem + QStringLiteral(" (local conflict ") + letters.left(8) + QLatin1Char(')') + extension;
}

// An empty eTag counts as missing. The digest of the content then stands in, so the revision still
// changes with the bytes.
QString conflictsRevision(const std::optional<QString> &eTag, const QString &digest)
{
    return eTag && !eTag->isEmpty() ? *eTag : digest;
}

} // namespace

// Gives the name used in messages to the user. An unlisted id falls back to "cloud", which still
// reads well in "A different cloud file now exists at the original path."
QString MkCloudRuntimeWorkerCore::providerDisplayName() const
{
    const QString id = m_provider->providerId();
    if (id == QLatin1String("onedrive")) {
        return QStringLiteral("OneDrive");
    }
    if (id == QLatin1String("google_drive")) {
        return QStringLiteral("Google Drive");
    }
    if (id == QLatin1String("dropbox")) {
        return QStringLiteral("Dropbox");
    }
    if (id == QLatin1String("baidu_pan")) {
        return QStringLiteral("Baidu Pan");
    }
    if (id == QLatin1String("webdav")) {
        return QStringLiteral("WebDAV");
    }
    return QStringLiteral("cloud");
}

// This first lookup serves to refuse a settled conflict early and to learn the file's lane.
// Nothing is changed until the leased action runs.
QCoro::Task<MkCloudConflictResolutionReceipt>
MkCloudRuntimeWorkerCore::resolveDocumentConflict(QVariantMap message)
{
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString id = fields.requiredText(QStringLiteral("operationId"));
    const QString resolution = fields.textOrEmpty(QStringLiteral("resolution"));
    const std::optional<MkCloudPendingDocumentMutation> conflict =
        conflictsFindDocumentConflict(*m_state.store, id);
    if (!conflict) {
        throw MkStateException(kConflictAlreadyResolved);
    }
    // The leased action returns nothing, so its result travels back through this shared receipt.
    // Both sides hold a reference, which keeps it alive across suspension.
    auto receipt = std::make_shared<MkCloudConflictResolutionReceipt>();
    std::function<QCoro::Task<void>()> action = [this, id, resolution, receipt]() -> QCoro::Task<void> {
        *receipt = co_await resolveDocumentConflictUnderLease(id, resolution);
    };
    const QString lane = conflictsFileLane(*conflict);
    const QString kind = QStringLiteral("resolveDocumentConflict");
    co_await waitForIoLease(std::move(action), lane, kind);
    co_return *receipt;
}

// Used when the local saves will not become the content of the original file, so operations that
// depend on them are settled too. Callers pass the list they read before closing the saves,
// because the ids come from it.
void MkCloudRuntimeWorkerCore::discardDependentItemOperations(
    const QList<MkCloudPendingDocumentMutation> &saves)
{
    for (const MkCloudPendingDocumentMutation &save : saves) {
        m_state.store->resolveDependentItemOperations(save.id);
    }
}

// Settles every unresolved save of the path, not just the one named by the id. The last unresolved
// save supplies the local text, even when the id belongs to another save in the list.
QCoro::Task<MkCloudConflictResolutionReceipt>
MkCloudRuntimeWorkerCore::resolveDocumentConflictUnderLease(QString operationId, QString resolutionName)
{
    State &state = m_state;
    // The name is checked first, so an unknown resolution stops before a file is read or the
    // provider is called.
    const std::optional<MkCloudDocumentConflictResolution> named =
        mkCloudEnumFromCode<MkCloudDocumentConflictResolution>(resolutionName);
    if (!named) {
        throw MkStateException(QStringLiteral("Unknown conflict resolution."));
    }
    const MkCloudDocumentConflictResolution resolution = *named;
    const std::optional<MkCloudPendingDocumentMutation> conflict =
        conflictsFindDocumentConflict(*state.store, operationId);
    if (!conflict) {
        throw MkStateException(kConflictAlreadyResolved);
    }
    if (conflict->remoteDeleted) {
        co_return co_await resolveRemoteDeletedConflict(*conflict, resolution);
    }
    const QList<MkCloudPendingDocumentMutation> unresolved =
        state.store->unresolvedDocumentMutations(conflict->remotePath);
    if (unresolved.isEmpty()) {
        throw MkStateException(kConflictAlreadyResolved);
    }
    const MkCloudPendingDocumentMutation newest = unresolved.last();
    // Reading the local snapshot ahead of the provider calls means that an unreadable file stops
    // the work while the cloud is still untouched.
    const QByteArray local = conflictsReadLocalBytes(newest.localSnapshotPath);
    (void)requireSession();
    // The cloud file can be deleted after the conflict was recorded: the conflict is then one
    // with a deleted file, or it could never be resolved.
    std::optional<MkCloudProviderItem> loaded;
    // Only notFound is taken as a deletion. Other provider errors are rethrown, since treating a
    // network failure as a deleted file could discard the user's edits.
    try {
        loaded = co_await m_provider->loadItem(newest.itemId);
    } catch (const MkCloudProviderException &error) {
        if (error.kind() != MkCloudProviderErrorKind::notFound) {
            throw;
        }
    }
    if (!loaded) {
        co_return co_await resolveRemoteDeletedConflict(*conflict, resolution);
    }
    const MkCloudProviderItem item = *loaded;
    if (item.isFolder) {
        throw MkStateException(QStringLiteral("The conflicted cloud item is no longer a file."));
    }
    MkCloudConflictResolutionReceipt receipt;
    if (resolution == MkCloudDocumentConflictResolution::keepLocal) {
        // The eTag names the cloud version that the upload is meant to replace. Without it, an
        // edit made elsewhere after the load could be overwritten unnoticed.
        if (!item.eTag || item.eTag->isEmpty()) {
            throw MkStateException(
                QStringLiteral("The cloud provider did not provide a writable file version."));
        }
        // The upload comes before the store update. If it throws, the saves stay unresolved and
        // the local snapshot is still there to retry with.
        const MkCloudProviderItem written =
            co_await m_provider->replaceFileContent(local, item.eTag, item.id);
        // The step returns no value, so the resolved row comes back through this shared slot.
        auto original = std::make_shared<std::optional<MkCloudSourceSnapshot>>();
        const QString path = newest.remotePath;
        const QString itemId = item.id;
        const QString itemName = newest.itemName;
        // Take the version made by the upload, not item.eTag, which names the content just
        // replaced and would leave the row out of date at once.
        const std::optional<QString> eTag = written.eTag;
        // Closes the saves and stores the new row in one store call, once the cache path is known.
        PublicationStep step = [this, path, itemId, itemName, eTag, original](QString cachePath) -> QCoro::Task<void> {
            *original = m_state.store->resolveDocumentMutations(
                path, {path, itemId, itemName, cachePath, eTag, false}, MkCloudOperationStatus::synced);
            co_return;
        };
        co_await writeWorkingCopy(local, state.store->sourceSnapshot(path), itemId, itemName,
                                  std::move(step), conflictsRevision(eTag, digest(local)));
        receipt.original = *original;
        // Dependent operations are not discarded in this branch: the local text did reach the
        // cloud file, so what builds on it can still run.
        scheduleSync();
    } else {
        // The download precedes the conflict copy, so if it fails no extra file has been left in
        // the cloud.
        const QByteArray remote = co_await m_provider->downloadFile(item.id, state.maximumFileBytes);
        // The copy must exist before the cloud version is accepted, because accepting marks the
        // local saves as discarded. If the copy fails, the conflict remains open with its text.
        if (resolution == MkCloudDocumentConflictResolution::saveBoth) {
            receipt.localCopy = co_await createConflictCopy(local, newest);
        }
        receipt.original = co_await acceptRemoteConflictVersion(newest, remote, item);
        discardDependentItemOperations(unresolved);
    }
    publishTogether([&] {
        emitEvent(MkCloudRuntimeEventKind::synchronized, newest, std::nullopt, receipt.original);
        emitStatus();
    });
    pruneSnapshots();
    co_return receipt;
}

// Handles a conflict whose cloud file is gone, whether that was recorded earlier or found while
// resolving. The unresolved saves are read afresh here, since the caller may have awaited the
// provider in between. With useCloud the receipt carries neither an original nor a copy.
QCoro::Task<MkCloudConflictResolutionReceipt>
MkCloudRuntimeWorkerCore::resolveRemoteDeletedConflict(MkCloudPendingDocumentMutation conflict,
                                                       MkCloudDocumentConflictResolution resolution)
{
    State &state = m_state;
    const QList<MkCloudPendingDocumentMutation> unresolved =
        state.store->unresolvedDocumentMutations(conflict.remotePath);
    if (unresolved.isEmpty()) {
        throw MkStateException(kConflictAlreadyResolved);
    }
    const MkCloudPendingDocumentMutation newest = unresolved.last();
    const QByteArray local = conflictsReadLocalBytes(newest.localSnapshotPath);
    (void)requireSession();
    MkCloudConflictResolutionReceipt receipt;
    receipt.remoteDeleted = true;
    switch (resolution) {
    // The file is created again and gets a row with its new item id. The saves are closed only
    // after that has succeeded.
    case MkCloudDocumentConflictResolution::keepLocal: {
        const MkCloudSourceSnapshot restored = co_await restoreDeletedFile(local, newest);
        receipt.original = state.store->resolveRemoteDeletedMutations(
            newest.remotePath, MkCloudOperationStatus::synced, restored);
        emitEvent(MkCloudRuntimeEventKind::synchronized, newest, std::nullopt, receipt.original);
        scheduleSync();
        break;
    }
    // Accepts the deletion. No replacement row is passed, and the provider is not called in this
    // case.
    case MkCloudDocumentConflictResolution::useCloud:
        state.store->resolveRemoteDeletedMutations(newest.remotePath,
                                                   MkCloudOperationStatus::discarded, std::nullopt);
        discardDependentItemOperations(unresolved);
        break;
    // Keeps the local text under the conflict-copy name and leaves the original path deleted. The
    // saves are closed as synced, not discarded, and only after the copy has been made.
    case MkCloudDocumentConflictResolution::saveBoth:
        receipt.localCopy = co_await createConflictCopy(local, newest);
        state.store->resolveRemoteDeletedMutations(newest.remotePath, MkCloudOperationStatus::synced,
                                                   std::nullopt);
        discardDependentItemOperations(unresolved);
        break;
    }
    emitStatus();
    pruneSnapshots();
    co_return receipt;
}

// Lets a repeated create succeed: an earlier attempt may have made the file and then stopped
// before its row was stored. Exactly one file with the name and the same content is adopted.
// Different content throws differentText, and an empty result tells the caller to raise its own
// name conflict.
QCoro::Task<std::optional<MkCloudProviderItem>>
MkCloudRuntimeWorkerCore::existingFileWithBytes(QString folderItemId, QString name, QByteArray bytes,
                                                QString differentText)
{
    const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(folderItemId);
    QList<MkCloudProviderItem> named;
    for (const MkCloudProviderItem &child : children) {
        // A folder with the same name is skipped, so a name taken by a folder ends in the empty
        // result.
        if (!child.isFolder && child.name == name) {
            named.append(child);
        }
    }
    // Some providers, such as Google Drive, allow several files with one name. With two matches
    // there is no telling which one to adopt.
    if (named.size() != 1) {
        co_return std::nullopt;
    }
    const QByteArray remote = co_await m_provider->downloadFile(named.first().id, m_state.maximumFileBytes);
    if (digest(remote) != digest(bytes)) {
        throw MkStateException(differentText);
    }
    co_return named.first();
}

// Uploads the local text beside the original file under a name built from the save's id, then
// stores a row for it. The conflict itself is left open for the caller to close.
QCoro::Task<MkCloudSourceSnapshot>
MkCloudRuntimeWorkerCore::createConflictCopy(QByteArray localBytes, MkCloudPendingDocumentMutation save)
{
    if (m_state.rootItemId.isEmpty()) {
        throw MkStateException(kWorkspaceRootUnavailable);
    }
    // Empty parts are skipped, so "/Notes/Plan.md" gives "Notes" and "Plan.md". takeLast also
    // removes the file name, leaving just the folders for the parent lookup.
    QStringList segments = save.remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString fileName = segments.isEmpty() ? save.itemName : segments.takeLast();
    const QString folderId = co_await ensureRemoteParentFolder(segments);
    const QString name = conflictsCopyName(fileName, save.id);
    const QString contentType = contentTypeForCloudFileName(name);
    std::optional<MkCloudProviderItem> copy;
    // C++ does not allow co_await inside a catch handler. The exception is kept here so that the
    // lookup can run after the handler and the original error can still be rethrown.
    std::exception_ptr nameTaken;
    try {
        copy = co_await m_provider->createFile(localBytes, contentType, name, folderId);
    } catch (const MkCloudProviderException &error) {
        if (error.kind() != MkCloudProviderErrorKind::nameConflict) {
            throw;
        }
        nameTaken = std::current_exception();
    }
    if (!copy) {
        const QString inUse = QStringLiteral("The conflict-copy name is already in use.");
        copy = co_await existingFileWithBytes(folderId, name, localBytes, inUse);
        if (!copy) {
            std::rethrow_exception(nameTaken);
        }
    }
    const QString folderPath = segments.join(QLatin1Char('/'));
    // Uses the name the provider returned, which may differ from the one requested. In the root
    // folder the path is the bare name, without a leading slash.
    const QString path = folderPath.isEmpty() ? copy->name : folderPath + QLatin1Char('/') + copy->name;
    auto descriptor = std::make_shared<MkCloudSourceSnapshot>();
    const MkCloudProviderItem item = *copy;
    PublicationStep step = [this, path, item, descriptor](QString cachePath) -> QCoro::Task<void> {
        *descriptor = {path, item.id, item.name, cachePath, item.eTag, false};
        m_state.store->saveSourceSnapshot(*descriptor);
        co_return;
    };
    // The copy is a new file with no earlier row, so it is written as a snapshot and not over an
    // existing working copy.
    co_await writeSnapshot(localBytes, item.id, item.name, std::move(step),
                           conflictsRevision(item.eTag, digest(localBytes)));
    co_return *descriptor;
}

// Walks down from the workspace root, listing one folder per segment and creating those that are
// missing. For "Notes/Math" it finds or creates "Notes", then looks for "Math" inside it. No
// segments gives the root id. Folders made before a later failure remain and are found on the next
// attempt.
QCoro::Task<QString> MkCloudRuntimeWorkerCore::ensureRemoteParentFolder(QStringList segments)
{
    if (m_state.rootItemId.isEmpty()) {
        throw MkStateException(kWorkspaceRootUnavailable);
    }
    QString current = m_state.rootItemId;
    for (const QString &segment : segments) {
        const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(current);
        QList<MkCloudProviderItem> folders;
        for (const MkCloudProviderItem &child : children) {
            if (child.isFolder && child.name == segment) {
                folders.append(child);
            }
        }
        // Picking one of two folders with the same name could put the file in the wrong place, so
        // the walk stops.
        if (folders.size() > 1) {
            throw MkStateException(QStringLiteral("The cloud folder path is ambiguous."));
        }
        if (folders.isEmpty()) {
            const MkCloudProviderItem created = co_await m_provider->createFolder(segment, current);
            current = created.id;
        } else {
            current = folders.first().id;
        }
    }
    co_return current;
}

// Makes the downloaded cloud bytes the working copy and closes the path's saves as discarded. The
// local text is dropped from this path, so a caller that wants to keep it must copy it first.
QCoro::Task<MkCloudSourceSnapshot>
MkCloudRuntimeWorkerCore::acceptRemoteConflictVersion(MkCloudPendingDocumentMutation save,
                                                      QByteArray remoteBytes,
                                                      MkCloudProviderItem remote)
{
    auto descriptor = std::make_shared<MkCloudSourceSnapshot>();
    const QString path = save.remotePath;
    const QString itemName = save.itemName;
    PublicationStep step = [this, path, itemName, remote, descriptor](QString cachePath) -> QCoro::Task<void> {
        *descriptor = m_state.store->resolveDocumentMutations(
            path, {path, remote.id, itemName, cachePath, remote.eTag, false},
            MkCloudOperationStatus::discarded);
        co_return;
    };
    co_await writeWorkingCopy(remoteBytes, m_state.store->sourceSnapshot(path), remote.id, itemName,
                              std::move(step), conflictsRevision(remote.eTag, digest(remoteBytes)));
    co_return *descriptor;
}

// Creates the deleted file again at its old path, with missing parent folders, and stores a row
// for it. It does not close the saves; the caller does that with the returned row.
QCoro::Task<MkCloudSourceSnapshot>
MkCloudRuntimeWorkerCore::restoreDeletedFile(QByteArray localBytes, MkCloudPendingDocumentMutation save)
{
    QStringList segments = save.remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // removeLast must not be called on an empty list, which a path without any named part would
    // give.
    if (!segments.isEmpty()) {
        segments.removeLast();
    }
    const QString folderId = co_await ensureRemoteParentFolder(segments);
    const QString contentType = contentTypeForCloudFileName(save.itemName);
    std::optional<MkCloudProviderItem> restored;
    std::exception_ptr nameTaken;
    try {
        restored = co_await m_provider->createFile(localBytes, contentType, save.itemName, folderId);
    } catch (const MkCloudProviderException &error) {
        if (error.kind() != MkCloudProviderErrorKind::nameConflict) {
            throw;
        }
        nameTaken = std::current_exception();
    }
    // The name may be taken because an earlier attempt already restored the file. Equal content is
    // adopted; different content is someone else's file and must not be replaced.
    if (!restored) {
        const QString different = QStringLiteral("A different ") + providerDisplayName()
                                  + QStringLiteral(" file now exists at the original path.");
        restored = co_await existingFileWithBytes(folderId, save.itemName, localBytes, different);
        if (!restored) {
            std::rethrow_exception(nameTaken);
        }
    }
    auto descriptor = std::make_shared<MkCloudSourceSnapshot>();
    const QString path = save.remotePath;
    const MkCloudProviderItem item = *restored;
    PublicationStep step = [this, path, item, descriptor](QString cachePath) -> QCoro::Task<void> {
        *descriptor = {path, item.id, item.name, cachePath, item.eTag, false};
        m_state.store->saveSourceSnapshot(*descriptor);
        co_return;
    };
    co_await writeWorkingCopy(localBytes, m_state.store->sourceSnapshot(path), item.id, item.name,
                              std::move(step), conflictsRevision(item.eTag, digest(localBytes)));
    co_return *descriptor;
}

// Works like resolveDocumentConflict. The lane is built by the same function, so ratings and
// document saves with the same item id share a lane.
QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
MkCloudRuntimeWorkerCore::resolveCardRatingConflict(QVariantMap message)
{
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString id = fields.requiredText(QStringLiteral("operationId"));
    const QString resolution = fields.textOrEmpty(QStringLiteral("resolution"));
    const std::optional<MkCloudPendingCardMutation> rating = conflictsFindCardConflict(*m_state.store, id);
    if (!rating) {
        throw MkStateException(kCardConflictAlreadyResolved);
    }
    auto receipt = std::make_shared<MkCloudCardRatingConflictResolutionReceipt>();
    std::function<QCoro::Task<void>()> action = [this, id, resolution, receipt]() -> QCoro::Task<void> {
        *receipt = co_await resolveCardRatingConflictUnderLease(id, resolution);
    };
    const QString lane = conflictsFileLane(*rating);
    const QString kind = QStringLiteral("resolveCardConflict");
    co_await waitForIoLease(std::move(action), lane, kind);
    co_return *receipt;
}

// Compares the rated card with the cloud's present text. keepCloud brings the cloud's schedule
// into the working copy; otherwise the rating is written into the cloud text, leaving the rest of
// that note as the cloud has it.
QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
MkCloudRuntimeWorkerCore::resolveCardRatingConflictUnderLease(QString operationId, QString resolutionName)
{
    State &state = m_state;
    const std::optional<MkCloudCardRatingConflictResolution> resolution =
        mkCloudEnumFromCode<MkCloudCardRatingConflictResolution>(resolutionName);
    if (!resolution) {
        throw MkStateException(QStringLiteral("Unknown card conflict resolution."));
    }
    const std::optional<MkCloudPendingCardMutation> found =
        conflictsFindCardConflict(*state.store, operationId);
    if (!found) {
        throw MkStateException(kCardConflictAlreadyResolved);
    }
    const MkCloudPendingCardMutation rating = *found;
    (void)requireSession();
    // A missing file is not handled as a deletion here: the provider's exception goes on to the
    // caller and the rating stays in conflict.
    const MkCloudProviderItem item = co_await m_provider->loadItem(rating.itemId);
    if (item.isFolder || !item.eTag || item.eTag->isEmpty()) {
        throw MkStateException(QStringLiteral("The conflicted cloud card file is unavailable."));
    }
    const QByteArray remote = co_await m_provider->downloadFile(item.id, state.maximumFileBytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString cloudText = decoder.decode(remote);
    // Invalid bytes decode to replacement characters. Uploading text built from them would damage
    // the note, so decoding errors stop the work.
    if (decoder.hasError()) {
        throw MkFormatException(QStringLiteral("The cloud note is not valid UTF-8 text."));
    }
    const std::optional<SrsCard> cloudCard =
        matchingCard(CardParser::parseMarkdown(cloudText, rating.remotePath), rating.updatedCard);
    // True when another queued operation touches the same path. The working copy may then hold
    // changes that are not in the cloud, and must not be replaced by the cloud's full text.
    bool otherQueued = false;
    for (const MkCloudPendingContentMutation &operation : state.store->queuedMutations()) {
        const MkCloudPendingMutation &row = mkCloudContentRow(operation);
        if (row.id != rating.id && row.remotePath == rating.remotePath) {
            otherQueued = true;
        }
    }
    MkCloudCardRatingConflictResolutionReceipt receipt;
    if (resolution == MkCloudCardRatingConflictResolution::keepCloud) {
        const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(rating.remotePath);
        if (!row || !QFileInfo::exists(row->cachePath)) {
            throw MkStateException(QStringLiteral("The local cloud working copy is unavailable."));
        }
        std::optional<QByteArray> write;
        // Three cases follow. With nothing else queued, the whole cloud text is written. With
        // other work queued and the card gone from the cloud, the working copy is left alone and
        // no refresh is asked for. Otherwise only this card's schedule is carried over.
        bool refresh = true;
        if (!otherQueued) {
            write = remote;
        } else if (!cloudCard) {
            refresh = false;
        } else {
            const QString changed =
                QStringLiteral("The locally cached card changed before conflict resolution.");
            QStringDecoder localDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString workingText = localDecoder.decode(conflictsReadLocalBytes(row->cachePath));
            const std::optional<SrsCard> localCard =
                matchingCard(CardParser::parseMarkdown(workingText, rating.remotePath), rating.updatedCard);
            // The card must still be found in readable local text, or there is no place to put the
            // cloud's schedule.
            if (localDecoder.hasError() || !localCard) {
                throw MkStateException(changed);
            }
            // When both sides already hold the same schedule, write stays empty and the file is
            // not touched.
            if (!samePersistedState(*localCard, *cloudCard)) {
                const std::optional<SrsCardMarkdownUpdate> update =
                    CardParser::updateCardInMarkdown(workingText, *cloudCard, *localCard, m_clock);
                if (!update) {
                    throw MkStateException(changed);
                }
                write = update->markdown.toUtf8();
            }
        }
        // The file is written before the rating is closed in the store, so a failed write leaves
        // the conflict open.
        if (write) {
            co_await replaceWorkingCopy(*write, row->cachePath);
        }
        // Only the eTag changes in the row; its path, item and cache file stay as stored.
        MkCloudSourceSnapshot descriptor = *row;
        descriptor.eTag = item.eTag;
        receipt.snapshot = state.store->resolveCardMutation(rating.id, descriptor);
        receipt.card = cloudCard;
        receipt.refreshLocalIndex = refresh;
        publishTogether([&] {
            // Without a refresh the event carries no snapshot, in line with refreshLocalIndex in
            // the receipt.
            emitEvent(MkCloudRuntimeEventKind::synchronized, rating, std::nullopt,
                      refresh ? std::optional<MkCloudSourceSnapshot>(receipt.snapshot) : std::nullopt);
            emitStatus();
        });
        pruneSnapshots();
        scheduleSync();
        co_return receipt;
    }
    // From here the rating replaces the cloud's schedule, which needs a card to write to.
    if (!cloudCard) {
        throw MkStateException(QStringLiteral(
            "The card no longer exists in the cloud, so this rating cannot replace its schedule."));
    }
    // The cloud can already hold this schedule, for example when an earlier upload arrived but its
    // reply was lost. The rating is then finished without another upload.
    const bool cloudHoldsRating = samePersistedState(*cloudCard, rating.updatedCard);
    std::optional<SrsCardMarkdownUpdate> update =
        CardParser::updateCardInMarkdown(cloudText, rating.updatedCard, *cloudCard, m_clock);
    if (cloudHoldsRating) {
        // Writing the same schedule again would only make a new revision for other devices.
        update.reset();
    }
    // No update now has two meanings: nothing to do, which is fine, or a card that could not be
    // changed, which must not be reported as success.
    if (!update && !cloudHoldsRating) {
        throw MkStateException(QStringLiteral("The card changed again before the rating could be applied."));
    }
    // These defaults serve the case without an upload, where the loaded item and downloaded bytes
    // are already the final state.
    MkCloudProviderItem current = item;
    QByteArray bytes = remote;
    if (update) {
        bytes = update->markdown.toUtf8();
        current = co_await m_provider->replaceFileContent(bytes, item.eTag, item.id);
    }
    const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(rating.remotePath);
    // Other queued changes would be lost if the cloud text replaced the working copy, so it is
    // skipped then. A missing working copy is no error here, unlike in the keepCloud branch.
    if (!otherQueued && row && QFileInfo::exists(row->cachePath)) {
        co_await replaceWorkingCopy(bytes, row->cachePath);
    }
    // Must run before the receipt is filled, because the receipt reads the path's row from the
    // store afterwards.
    co_await finishSynchronized(rating, current, bytes);
    scheduleSync();
    // If the store has no row for the path, the receipt gets an empty snapshot instead of failing
    // after the cloud work is done.
    receipt.snapshot = state.store->sourceSnapshot(rating.remotePath).value_or(MkCloudSourceSnapshot {});
    receipt.card = update ? update->card : *cloudCard;
    receipt.refreshLocalIndex = true;
    co_return receipt;
}
