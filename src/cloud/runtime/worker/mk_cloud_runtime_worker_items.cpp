/*
 * Creates, deletes, moves and copies single cloud items for the worker, online against the
 * provider or offline as queued operations. With a session, createItem, deleteItem and
 * transferItem wait for an I/O lease under a lane key and then run their core; without one they
 * call the core at once. Each core validates the message with change polling paused, then either
 * calls the provider and records the result, or hands over to an enqueueOffline method that queues
 * the operation and updates the store straight away. Store, working sets and cached snapshots are
 * changed together, so later lookups see the new layout.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_exceptions.h"

#include <QByteArray>
#include <QVariantList>

namespace {

const QString kItemDestinationInvalid = QStringLiteral("The cloud item destination is invalid.");
// This text and the next are each thrown both by the lane wrapper and by the core, so a caller
// gets the same message whichever check fails first.
const QString kDeleteSourceInvalid = QStringLiteral("The cloud delete source is invalid.");
const QString kTransferSourceInvalid = QStringLiteral("The cloud transfer source is invalid.");

// Only the first non-empty segment counts, in any letter case: "/.Mnemark/a" is reserved,
// "docs/.mnemark" is not.
bool itemsIsReservedPath(const QString &path)
{
    const QString first = path.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
    return first.toLower() == QLatin1String(".mnemark");
}

// Strict about the type: a missing key, the number 1 or the text "true" all read as false, so only
// a real boolean can set a flag.
bool itemsFlag(const QVariantMap &message, const QString &key)
{
    const QVariant value = message.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// The name alone at the root, else below the folder.
QString itemsChildPath(const QString &folderPath, const QString &name)
{
    return folderPath.isEmpty() ? name : folderPath + QLatin1Char('/') + name;
}

// Gives the whole text when there is no slash, and an empty text when the path ends in one.
QString itemsLastSegment(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// A byte string as it is, or every integer element of a list taken as one byte (other elements
// are left out).
QByteArray itemsContentBytes(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    QByteArray bytes;
    if (value.typeId() != QMetaType::QVariantList) {
        return bytes;
    }
    // Only the low eight bits are kept, so -1 becomes 255 and 256 becomes 0. An element of another
    // type, such as a double, is dropped and the result is shorter than the list.
    for (const QVariant &element : value.toList()) {
        const int type = element.typeId();
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
            || type == QMetaType::ULongLong) {
            bytes.append(char(element.toLongLong() & 0xff));
        }
    }
    return bytes;
}

// Gives no entry when "source" is missing or is not a map; callers must test for that before they
// use the id or the path.
std::optional<MkCloudDirectoryEntry> itemsSourceEntry(const QVariantMap &message)
{
    const QVariant value = message.value(QStringLiteral("source"));
    if (value.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return MkCloudDirectoryEntry::fromMessage(value.toMap());
}

} // namespace

// Runs an action while no change poll is pending or running, then polls again at once. The action
// is taken by value so that the closure, and with it the captures its coroutine reads, lives in
// this frame until the awaited work has ended.
QCoro::Task<void> MkCloudRuntimeWorkerCore::runWithDeltaPaused(std::function<QCoro::Task<void>()> action)
{
    State &state = m_state;
    // The timer is cancelled first so that no new poll starts while the running one is awaited.
    state.remoteChangePollTimer->cancel();
    co_await awaitRemoteChangePoll();
    // The poll that just finished may have armed the timer again.
    state.remoteChangePollTimer->cancel();
    // The failure is kept rather than passed on directly, so that polling resumes after a failed
    // action as well as after a successful one.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The state is read again here because the worker may have closed or lost its session while
    // the action was suspended; in that case no poll is armed.
    if (!state.closed && state.session) {
        scheduleDeltaPoll(std::chrono::milliseconds(0));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Ends the queued content mutations at a path or, for a folder, those affected below it, by
// marking them discarded.
void MkCloudRuntimeWorkerCore::discardContentOperationsBelow(const QString &remotePath, bool isFolder)
{
    // Paths are gathered before the store is changed, so the queue is not altered while it is
    // being walked. The set also means that three queued mutations of one file lead to a single
    // resolve call for its path.
    QSet<QString> paths;
    for (const MkCloudPendingContentMutation &operation : m_state.store->queuedMutations()) {
        const QString &path = mkCloudContentRow(operation).remotePath;
        if (mkCloudPathIsAffected(path, remotePath, isFolder)) {
            paths.insert(path);
        }
    }
    for (const QString &path : paths) {
        m_state.store->resolveRemoteDeletedMutations(path, MkCloudOperationStatus::discarded,
                                                     std::nullopt);
    }
}

// Picks the lane from the destination path, because a new item has no id yet. The core repeats the
// whole validation, so what is worked out here serves only the lane key.
QCoro::Task<MkCloudItemMutationReceipt> MkCloudRuntimeWorkerCore::createItem(QVariantMap message)
{
    if (!m_state.session) {
        co_return co_await createItemCore(message);
    }
    const MkCloudMessageFields fields(message, "cloud worker command");
    QString path;
    // A failure here is swallowed on purpose: an empty path sends the message to the core, whose
    // own checks decide which error the caller sees.
    try {
        const QString parent =
            validDirectoryPath(fields.textOrEmpty(QStringLiteral("parentRemotePath")));
        path = validRemotePath(itemsChildPath(parent, fields.requiredText(QStringLiteral("name"))));
    } catch (const MkException &) {
        path.clear();
    }
    if (path.isEmpty()) {
        // A destination without a path is refused by the core before it touches anything.
        co_return co_await createItemCore(message);
    }
    // The leased action returns nothing, so the receipt travels through shared storage that both
    // the closure and this frame hold. It is read only after the lease wait has returned without
    // throwing.
    auto receipt = std::make_shared<MkCloudItemMutationReceipt>();
    std::function<QCoro::Task<void>()> action = [this, message, receipt]() -> QCoro::Task<void> {
        *receipt = co_await createItemCore(message);
    };
    // Parent "docs" and name "a.txt" give the lane "path:docs/a.txt"; the prefix keeps it apart
    // from the "item:" lanes used for deletes and transfers.
    const QString lane = QStringLiteral("path:") + path;
    const QString kind = QStringLiteral("createItem");
    co_await waitForIoLease(std::move(action), lane, kind);
    co_return *receipt;
}

// Unlike createItem, this refuses a missing source itself, since the lane key needs the item id.
// An empty id still passes here and is refused by the core.
QCoro::Task<MkCloudItemMutationReceipt> MkCloudRuntimeWorkerCore::deleteItem(QVariantMap message)
{
    if (!m_state.session) {
        co_return co_await deleteItemCore(message);
    }
    const std::optional<MkCloudDirectoryEntry> source = itemsSourceEntry(message);
    if (!source) {
        throw MkStateException(kDeleteSourceInvalid);
    }
    auto receipt = std::make_shared<MkCloudItemMutationReceipt>();
    std::function<QCoro::Task<void>()> action = [this, message, receipt]() -> QCoro::Task<void> {
        *receipt = co_await deleteItemCore(message);
    };
    // Deletes and transfers build the same key from the item id, so work on one item shares a lane
    // even if the messages name different paths for it.
    const QString lane = QStringLiteral("item:") + source->itemId;
    const QString kind = QStringLiteral("deleteItem");
    co_await waitForIoLease(std::move(action), lane, kind);
    co_return *receipt;
}

// Follows the same pattern as deleteItem, with a lane taken from the source item and not from the
// destination.
QCoro::Task<MkCloudItemTransferReceipt> MkCloudRuntimeWorkerCore::transferItem(QVariantMap message)
{
    if (!m_state.session) {
        co_return co_await transferItemCore(message);
    }
    const std::optional<MkCloudDirectoryEntry> source = itemsSourceEntry(message);
    if (!source) {
        throw MkStateException(kTransferSourceInvalid);
    }
    auto receipt = std::make_shared<MkCloudItemTransferReceipt>();
    std::function<QCoro::Task<void>()> action = [this, message, receipt]() -> QCoro::Task<void> {
        *receipt = co_await transferItemCore(message);
    };
    const QString lane = QStringLiteral("item:") + source->itemId;
    const QString kind = QStringLiteral("transferItem");
    co_await waitForIoLease(std::move(action), lane, kind);
    co_return *receipt;
}

// Validates, then creates the item on the provider or queues it. The session is tested inside the
// body, after the lease and the poll have been waited for, so a session that ended meanwhile leads
// to the offline branch.
QCoro::Task<MkCloudItemMutationReceipt> MkCloudRuntimeWorkerCore::createItemCore(QVariantMap message)
{
    auto receipt = std::make_shared<MkCloudItemMutationReceipt>();
    std::function<QCoro::Task<void>()> body = [this, message, receipt]() -> QCoro::Task<void> {
        State &state = m_state;
        const MkCloudMessageFields fields(message, "cloud worker command");
        const bool isFolder = itemsFlag(message, QStringLiteral("isFolder"));
        const QString parent =
            validDirectoryPath(fields.textOrEmpty(QStringLiteral("parentRemotePath")));
        const QString parentItemId = fields.textOrEmpty(QStringLiteral("parentItemId"));
        const QString name = fields.textOrEmpty(QStringLiteral("name"));
        if (parentItemId.isEmpty() || name.isEmpty()) {
            throw MkStateException(kItemDestinationInvalid);
        }
        QString path;
        // Only argument errors from the path check are turned into the destination message; other
        // exceptions leave unchanged.
        try {
            path = validRemotePath(itemsChildPath(parent, name));
        } catch (const MkArgumentException &) {
            throw MkStateException(kItemDestinationInvalid);
        }
        // Catches names that are not a single segment or that validation altered. With parent
        // "docs" and name "a/b" the path ends in "b", which differs from the name, so the item
        // cannot land in a deeper folder than the one given by the parent id.
        if (itemsLastSegment(path) != name) {
            throw MkStateException(kItemDestinationInvalid);
        }
        if (itemsIsReservedPath(path)) {
            throw MkStateException(QStringLiteral("Reserved workspace metadata cannot be created."));
        }
        // Content sent along with a folder is ignored, and missing content for a file gives an
        // empty file.
        const QByteArray bytes = isFolder ? QByteArray()
                                          : itemsContentBytes(message.value(QStringLiteral("bytes")));
        // A file of exactly the maximum size is accepted. The test comes before the session
        // branch, so it holds for queued files too.
        if (!isFolder && bytes.size() > state.maximumFileBytes) {
            throw MkStateException(QStringLiteral("The cloud file exceeds the cache size limit."));
        }
        if (!state.session) {
            *receipt = co_await enqueueOfflineCreate(bytes, isFolder, name, parentItemId, parent, path);
            co_return;
        }
        (void)requireSession();
        MkCloudProviderItem created;
        if (isFolder) {
            created = co_await m_provider->createFolder(name, parentItemId);
        } else {
            const QString contentType = contentTypeForCloudFileName(name);
            created = co_await m_provider->createFile(bytes, contentType, name, parentItemId);
        }
        // The path is built from the name the provider returned, which may differ from the
        // requested one; store, snapshot and receipt all have to use this path.
        const QString createdPath = validRemotePath(itemsChildPath(parent, created.name));
        // The item exists remotely by now, so it is recorded before the snapshot is written; a
        // failing write then still leaves the entry known to the store.
        state.store->recordCreatedItem(parent, parentItemId, directoryEntryOf(createdPath, created));
        receipt->kind = isFolder ? MkCloudItemMutationKind::createFolder
                                 : MkCloudItemMutationKind::createFile;
        receipt->change = remoteChangeOf(MkCloudRemoteChangeKind::upserted, createdPath,
                                         directoryEntryOf(createdPath, created));
        if (!isFolder) {
            // Takes the first value that is present: a non-empty eTag, then the modification time
            // as text, then the item id. An eTag that is present but empty counts as missing.
            const QString revision = created.eTag && !created.eTag->isEmpty()
                                         ? *created.eTag
                                         : (created.modifiedAt ? mkCloudUtcText(*created.modifiedAt)
                                                               : created.id);
            // Filled by the publication step and read after writeSnapshot returns. Shared storage
            // is needed because the step is moved away and this frame could not see a value
            // captured by copy.
            auto row = std::make_shared<std::optional<MkCloudSourceSnapshot>>();
            // The source row is saved from within this step because the cache path is known only
            // when writeSnapshot hands it over.
            PublicationStep step = [this, createdPath, created, row](QString cachePath) -> QCoro::Task<void> {
                const MkCloudSourceSnapshot snapshot {createdPath, created.id, created.name,
                                                      cachePath, created.eTag, false};
                m_state.store->saveSourceSnapshot(snapshot);
                *row = snapshot;
                co_return;
            };
            co_await writeSnapshot(bytes, created.id, created.name, std::move(step), revision);
            receipt->cachedSource = *row;
        }
        pruneSnapshots();
    };
    co_await runWithDeltaPaused(std::move(body));
    co_return *receipt;
}

// Queues a create and makes the item visible locally under a temporary id. For a file, the queue
// entry is written only once its content has a cache path; a folder has no content and is queued
// directly.
QCoro::Task<MkCloudItemMutationReceipt>
MkCloudRuntimeWorkerCore::enqueueOfflineCreate(QByteArray bytes, bool isFolder, QString name,
                                               QString parentItemId, QString parentRemotePath,
                                               QString remotePath, std::optional<QString> dependencyId)
{
    State &state = m_state;
    // One timestamp serves the operation id, the entry's modification time and the operation's
    // creation time, so the three agree.
    const MkDateTime now = m_clock.now().toUtc();
    const QString id = operationId(isFolder ? QStringLiteral("createFolder") : QStringLiteral("createFile"),
                                   remotePath, now);
    // The provider has given no id yet, so the operation id with the prefix "local:" stands in.
    // The entry, the directory record and the snapshot all carry it, which ties them to this
    // operation.
    const QString localId = QStringLiteral("local:") + id;
    MkCloudDirectoryEntry entry;
    entry.remotePath = remotePath;
    entry.itemId = localId;
    entry.itemName = name;
    entry.isFolder = isFolder;
    if (!isFolder) {
        entry.size = bytes.size();
    }
    entry.lastModifiedAt = now;
    entry.availability = MkCloudFileAvailability::pending;
    // The persist closure is copied into the step below; this shared holder lets whichever copy
    // runs pass the snapshot back for the receipt.
    auto cached = std::make_shared<std::optional<MkCloudSourceSnapshot>>();
    // Writes everything the store needs for this create: the queue entry first, then the directory
    // record, then the source row if there is content. It captures values and not references, as
    // it may run from a coroutine step.
    auto persist = [this, id, entry, parentItemId, parentRemotePath, name, isFolder, dependencyId,
                    now, cached](const std::optional<QString> &cachePath) {
        State &state = m_state;
        MkCloudPendingItemOperation operation;
        operation.id = id;
        operation.workspaceId = state.workspaceId;
        operation.kind = isFolder ? MkCloudItemMutationKind::createFolder
                                  : MkCloudItemMutationKind::createFile;
        operation.remotePath = entry.remotePath;
        operation.source = entry;
        operation.parentRemotePath = parentRemotePath;
        operation.parentItemId = parentItemId;
        operation.destinationName = name;
        operation.localSnapshotPath = cachePath;
        operation.createdAt = now;
        operation.dependencyId = dependencyId;
        operation.originInstanceId = state.instanceId;
        state.store->enqueueItemOperation(operation);
        // The directory record is stored as cloudOnly, while the queued operation and the receipt
        // keep the entry marked pending.
        MkCloudDirectoryEntry recorded = entry;
        recorded.availability = MkCloudFileAvailability::cloudOnly;
        state.store->recordCreatedItem(parentRemotePath, parentItemId, recorded);
        if (cachePath) {
            // There is no eTag before the upload, and the last field is true here where
            // createItemCore writes false for a file the provider already holds.
            const MkCloudSourceSnapshot snapshot {entry.remotePath, entry.itemId, name, *cachePath,
                                                  std::nullopt, true};
            state.store->saveSourceSnapshot(snapshot);
            *cached = snapshot;
        }
    };
    if (isFolder) {
        persist(std::nullopt);
    } else {
        PublicationStep step = [persist](QString cachePath) -> QCoro::Task<void> {
            persist(cachePath);
            co_return;
        };
        // The operation id doubles as the snapshot revision, since neither an eTag nor a remote
        // time exists.
        co_await writeSnapshot(bytes, localId, name, std::move(step), id);
    }
    emitStatus(QStringLiteral("offline"));
    pruneSnapshots();
    MkCloudItemMutationReceipt receipt;
    receipt.kind = isFolder ? MkCloudItemMutationKind::createFolder : MkCloudItemMutationKind::createFile;
    receipt.change = remoteChangeOf(MkCloudRemoteChangeKind::upserted, remotePath, entry);
    receipt.cachedSource = *cached;
    receipt.operationId = id;
    receipt.isPending = true;
    Q_UNUSED(state);
    co_return receipt;
}

// Deletes remotely first and cleans up locally afterwards. If loading, checking or deleting fails,
// the exception leaves the body before the queue, the store or the working sets have been touched.
QCoro::Task<MkCloudItemMutationReceipt> MkCloudRuntimeWorkerCore::deleteItemCore(QVariantMap message)
{
    auto receipt = std::make_shared<MkCloudItemMutationReceipt>();
    std::function<QCoro::Task<void>()> body = [this, message, receipt]() -> QCoro::Task<void> {
        State &state = m_state;
        std::optional<MkCloudDirectoryEntry> source = itemsSourceEntry(message);
        if (!source || source->itemId.isEmpty()) {
            throw MkStateException(kDeleteSourceInvalid);
        }
        const QString path = validRemotePath(source->remotePath);
        source->remotePath = path;
        if (itemsIsReservedPath(path)) {
            throw MkStateException(QStringLiteral("Reserved workspace metadata cannot be deleted."));
        }
        if (!state.session) {
            *receipt = enqueueOfflineDelete(*source);
            co_return;
        }
        (void)requireSession();
        // The item is loaded afresh so that its type and eTag can be compared with what the caller
        // saw.
        const MkCloudProviderItem item = co_await m_provider->loadItem(source->itemId);
        if (item.isFolder != source->isFolder) {
            throw MkStateException(QStringLiteral("The cloud delete source changed type."));
        }
        // The cached row's eTag takes precedence when the row belongs to the same item; otherwise
        // the eTag from the message is used. A matching row without an eTag does not fall back to
        // the message.
        const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(path);
        const std::optional<QString> expected =
            row && row->itemId == source->itemId ? row->eTag : source->eTag;
        // With "v1" expected and "v2" loaded the delete is refused. If either side has no eTag,
        // nothing can be compared and the delete goes on.
        if (expected && item.eTag && *expected != *item.eTag) {
            throw MkStateException(QStringLiteral("The cloud item changed before deletion."));
        }
        // Passes the eTag just loaded, not the expected one, which may be absent.
        co_await m_provider->deleteItem(item.eTag, item.id);
        // The user deleted these files: their queued saves and ratings end with them.
        discardContentOperationsBelow(path, source->isFolder);
        state.store->removeRemotePath(path, source->isFolder);
        state.reviewWorkingSet = removeFromWorkingSet(state.reviewWorkingSet, path, source->isFolder);
        state.openFileWorkingSet =
            removeFromWorkingSet(state.openFileWorkingSet, path, source->isFolder);
        pruneSnapshots();
        receipt->kind = MkCloudItemMutationKind::remove;
        receipt->change =
            remoteChangeOf(MkCloudRemoteChangeKind::deleted, path, directoryEntryOf(path, item));
    };
    co_await runWithDeltaPaused(std::move(body));
    co_return *receipt;
}

// Queues the delete and removes the item locally at once, so it disappears before the provider has
// been told. It does not suspend, so no other coroutine on this thread runs between its steps.
MkCloudItemMutationReceipt MkCloudRuntimeWorkerCore::enqueueOfflineDelete(const MkCloudDirectoryEntry &entry)
{
    State &state = m_state;
    const MkDateTime now = m_clock.now().toUtc();
    const QString id = operationId(QStringLiteral("delete"), entry.remotePath, now);
    const QString parent = parentRemotePath(entry.remotePath);
    // Looked up before removeRemotePath below takes the path out of the store. When no parent is
    // recorded, the workspace root's id is used.
    const QString parentItemId = state.store->directoryParentItemId(entry.remotePath).value_or(state.rootItemId);
    MkCloudPendingItemOperation operation;
    operation.id = id;
    operation.workspaceId = state.workspaceId;
    operation.kind = MkCloudItemMutationKind::remove;
    operation.remotePath = entry.remotePath;
    // The full entry goes into the operation, because the store's own record of the item is
    // removed a few steps later.
    operation.source = entry;
    operation.parentRemotePath = parent;
    operation.parentItemId = parentItemId;
    operation.destinationName = entry.itemName;
    operation.createdAt = now;
    operation.originInstanceId = state.instanceId;
    state.store->enqueueItemOperation(operation);
    // Nothing would upload them once the item is gone: the user deleted those files.
    discardContentOperationsBelow(entry.remotePath, entry.isFolder);
    state.store->removeRemotePath(entry.remotePath, entry.isFolder);
    state.reviewWorkingSet = removeFromWorkingSet(state.reviewWorkingSet, entry.remotePath, entry.isFolder);
    state.openFileWorkingSet =
        removeFromWorkingSet(state.openFileWorkingSet, entry.remotePath, entry.isFolder);
    emitStatus(QStringLiteral("offline"));
    pruneSnapshots();
    MkCloudItemMutationReceipt receipt;
    receipt.kind = MkCloudItemMutationKind::remove;
    receipt.change = remoteChangeOf(MkCloudRemoteChangeKind::deleted, entry.remotePath, entry);
    receipt.operationId = id;
    receipt.isPending = true;
    return receipt;
}

// Moves or copies one item. All path rules are checked before the session is looked at, so an
// offline move meets the same limits as an online one.
QCoro::Task<MkCloudItemTransferReceipt> MkCloudRuntimeWorkerCore::transferItemCore(QVariantMap message)
{
    auto receipt = std::make_shared<MkCloudItemTransferReceipt>();
    std::function<QCoro::Task<void>()> body = [this, message, receipt]() -> QCoro::Task<void> {
        State &state = m_state;
        const QString kindName = message.value(QStringLiteral("kind")).toString();
        MkCloudItemTransferKind kind;
        // The match is exact and case-sensitive; "Move" or a missing kind is refused instead of
        // falling back to a default.
        if (kindName == QLatin1String("move")) {
            kind = MkCloudItemTransferKind::move;
        } else if (kindName == QLatin1String("copy")) {
            kind = MkCloudItemTransferKind::copy;
        } else {
            throw MkStateException(QStringLiteral("Unknown cloud transfer kind."));
        }
        std::optional<MkCloudDirectoryEntry> source = itemsSourceEntry(message);
        if (!source) {
            throw MkStateException(kTransferSourceInvalid);
        }
        const QString sourcePath = validRemotePath(source->remotePath);
        source->remotePath = sourcePath;
        const MkCloudMessageFields fields(message, "cloud worker command");
        const QString parent =
            validDirectoryPath(fields.textOrEmpty(QStringLiteral("destinationParentRemotePath")));
        const QString parentItemId = fields.textOrEmpty(QStringLiteral("destinationParentItemId"));
        const QString name = fields.textOrEmpty(QStringLiteral("destinationName"));
        const QString invalid = QStringLiteral("The cloud transfer destination is invalid.");
        if (source->itemId.isEmpty() || parentItemId.isEmpty() || name.isEmpty()) {
            throw MkStateException(invalid);
        }
        QString destination;
        try {
            destination = validRemotePath(itemsChildPath(parent, name));
        } catch (const MkArgumentException &) {
            throw MkStateException(invalid);
        }
        // Same rule as in createItemCore: the name must survive as the last segment, so a name
        // containing a slash cannot choose another folder.
        if (itemsLastSegment(destination) != name) {
            throw MkStateException(invalid);
        }
        if (itemsIsReservedPath(sourcePath) || itemsIsReservedPath(destination)) {
            throw MkStateException(QStringLiteral("Reserved workspace metadata cannot be transferred."));
        }
        // The added slash keeps siblings apart: moving "docs" into "docs/sub" is refused, but into
        // "docs2" is allowed. Files need no such test as they hold no children.
        if (source->isFolder
            && (parent == sourcePath || parent.startsWith(sourcePath + QLatin1Char('/')))) {
            throw MkStateException(QStringLiteral("A folder cannot be transferred into itself."));
        }
        // Applies to moves only; a copy whose destination equals its source goes on to the
        // provider.
        if (kind == MkCloudItemTransferKind::move && destination == sourcePath) {
            throw MkStateException(QStringLiteral("The item is already in this folder."));
        }
        if (!state.session) {
            if (kind == MkCloudItemTransferKind::copy) {
                throw MkStateException(
                    QStringLiteral("A cloud item cannot be copied while the workspace is offline."));
            }
            *receipt = enqueueOfflineRename(name, parentItemId, parent, destination, *source);
            co_return;
        }
        (void)requireSession();
        const MkCloudProviderItem item = co_await m_provider->loadItem(source->itemId);
        if (item.isFolder != source->isFolder) {
            throw MkStateException(QStringLiteral("The cloud transfer source changed type."));
        }
        // Same choice of expected eTag as in deleteItemCore: the cached row wins if it describes
        // this item, else the message's entry counts.
        const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(sourcePath);
        const std::optional<QString> expected =
            row && row->itemId == source->itemId ? row->eTag : source->eTag;
        if (expected && item.eTag && *expected != *item.eTag) {
            throw MkStateException(QStringLiteral("The cloud transfer source changed before paste."));
        }
        MkCloudProviderItem result;
        // Only the move passes the eTag, as it changes the source item; a copy leaves the source
        // in place.
        if (kind == MkCloudItemTransferKind::copy) {
            result = co_await m_provider->copyItem(parentItemId, item.id, name);
        } else {
            result = co_await m_provider->moveItem(parentItemId, item.eTag, item.id, name);
        }
        // Uses the name the provider returned, so a copy that was given another name is recorded
        // under that name.
        const QString resultPath = validRemotePath(itemsChildPath(parent, result.name));
        receipt->cachedSource = state.store->recordTransferredItem(
            kind, sourcePath, parent, parentItemId, directoryEntryOf(resultPath, result));
        // After a copy the source is still at its path, so the working sets stay as they are.
        // After a move, entries at the old path, or below it for a folder, have to follow to the
        // new one.
        if (kind == MkCloudItemTransferKind::move) {
            state.reviewWorkingSet =
                moveWorkingSet(state.reviewWorkingSet, sourcePath, resultPath, source->isFolder);
            state.openFileWorkingSet =
                moveWorkingSet(state.openFileWorkingSet, sourcePath, resultPath, source->isFolder);
        }
        pruneSnapshots();
        receipt->kind = kind;
        receipt->change = remoteChangeOf(MkCloudRemoteChangeKind::upserted, resultPath,
                                         directoryEntryOf(resultPath, result));
        // The old path marks the change as a move; for a copy it stays unset, since nothing left
        // the source path.
        if (kind == MkCloudItemTransferKind::move) {
            receipt->change.oldRemotePath = sourcePath;
        }
    };
    co_await runWithDeltaPaused(std::move(body));
    co_return *receipt;
}

// Queues a move or rename and applies it locally in the same call. The item keeps its id, and the
// change is reported as a move from the old path to the new one.
MkCloudItemTransferReceipt MkCloudRuntimeWorkerCore::enqueueOfflineRename(
    const QString &name, const QString &parentItemId, const QString &parentRemotePath,
    const QString &remotePath, const MkCloudDirectoryEntry &entry)
{
    State &state = m_state;
    const MkDateTime now = m_clock.now().toUtc();
    const QString id = operationId(QStringLiteral("rename"), remotePath, now);
    MkCloudPendingItemOperation operation;
    operation.id = id;
    operation.workspaceId = state.workspaceId;
    operation.kind = MkCloudItemMutationKind::rename;
    // The operation's own path is the destination; the old path remains available through the
    // source entry stored next to it.
    operation.remotePath = remotePath;
    operation.source = entry;
    operation.parentRemotePath = parentRemotePath;
    operation.parentItemId = parentItemId;
    operation.destinationName = name;
    operation.createdAt = now;
    operation.originInstanceId = state.instanceId;
    state.store->enqueueItemOperation(operation);
    // Only the path and name change in this copy; id, size, eTag and the rest are carried over
    // from the source entry.
    MkCloudDirectoryEntry moved = entry;
    moved.remotePath = remotePath;
    moved.itemName = name;
    MkCloudItemTransferReceipt receipt;
    receipt.cachedSource = state.store->recordTransferredItem(
        MkCloudItemTransferKind::move, entry.remotePath, parentRemotePath, parentItemId, moved);
    state.reviewWorkingSet =
        moveWorkingSet(state.reviewWorkingSet, entry.remotePath, remotePath, entry.isFolder);
    state.openFileWorkingSet =
        moveWorkingSet(state.openFileWorkingSet, entry.remotePath, remotePath, entry.isFolder);
    emitStatus(QStringLiteral("offline"));
    pruneSnapshots();
    receipt.kind = MkCloudItemTransferKind::move;
    receipt.change = remoteChangeOf(MkCloudRemoteChangeKind::upserted, remotePath, moved);
    receipt.change.oldRemotePath = entry.remotePath;
    receipt.operationId = id;
    receipt.isPending = true;
    return receipt;
}

// Forgets a path locally: it calls no provider method and queues no operation, so the remote item
// is not affected. A missing or non-boolean "isFolder" is treated as a file, so a folder must be
// flagged explicitly.
void MkCloudRuntimeWorkerCore::removeCachedPath(const QVariantMap &message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString path = validRemotePath(fields.requiredText(QStringLiteral("remotePath")));
    const bool isFolder = itemsFlag(message, QStringLiteral("isFolder"));
    // The store and both working sets get the same path and flag, so none of them keeps an entry
    // the others have dropped; snapshots are pruned last, when those references are gone.
    state.store->removeRemotePath(path, isFolder);
    state.reviewWorkingSet = removeFromWorkingSet(state.reviewWorkingSet, path, isFolder);
    state.openFileWorkingSet = removeFromWorkingSet(state.openFileWorkingSet, path, isFolder);
    pruneSnapshots();
}
