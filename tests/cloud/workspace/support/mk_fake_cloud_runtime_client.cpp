/*
 * Plays the cloud worker for tests, with a list of remote entries and their bytes in memory and
 * the cached copies as real files on disk. A request normally starts with begin, which counts the
 * call and throws an error scripted for it before the tree changes. Saves, ratings and item
 * mutations are recorded for the test to inspect. Saves and ratings also mark their path as
 * pending, which makes acquireFile keep the cached copy. Promise gates let a test hold some
 * requests midway and release them later. Setup calls such as putFolder and putFile change the
 * tree directly and are not counted.
 */
#include "mk_fake_cloud_runtime_client.h"

#include "srs/cards/mk_card_parser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <QCoroFuture>

#include <algorithm>
#include <utility>

MkFakeCloudRuntimeClient::MkFakeCloudRuntimeClient(QString workspaceId, QString cacheFolder)
    : m_workspaceId(std::move(workspaceId)), m_cacheFolder(std::move(cacheFolder))
{
}

// Finds an entry by exact, case-sensitive path and gives -1 when there is none. The position holds
// only until m_entries next changes.
qsizetype MkFakeCloudRuntimeClient::indexOf(const QString &remotePath) const
{
    for (qsizetype position = 0; position < m_entries.size(); ++position) {
        if (m_entries[position].remotePath == remotePath) {
            return position;
        }
    }
    return -1;
}

// Replaces the entry at this path or appends a new one, so a path is listed once. The name is the
// last path segment: "a/b" gives "b". The whole entry is swapped, so a web URL set earlier is not
// carried over.
void MkFakeCloudRuntimeClient::putFolder(const QString &remotePath, const QString &itemId,
                                         std::optional<QString> eTag,
                                         std::optional<MkDateTime> modifiedAt)
{
    MkCloudDirectoryEntry entry;
    entry.remotePath = remotePath;
    entry.itemId = itemId;
    entry.itemName = remotePath.section(u'/', -1);
    entry.isFolder = true;
    entry.eTag = std::move(eTag);
    entry.lastModifiedAt = modifiedAt;
    const qsizetype existing = indexOf(remotePath);
    if (existing >= 0) {
        m_entries[existing] = entry;
    } else {
        m_entries.append(entry);
    }
}

void MkFakeCloudRuntimeClient::putFile(const QString &remotePath, const QString &itemId,
                                       const QByteArray &bytes, std::optional<QString> eTag,
                                       std::optional<MkDateTime> modifiedAt,
                                       std::optional<std::optional<qint64>> reportedSize)
{
    MkCloudDirectoryEntry entry;
    entry.remotePath = remotePath;
    entry.itemId = itemId;
    entry.itemName = remotePath.section(u'/', -1);
    entry.eTag = std::move(eTag);
    entry.lastModifiedAt = modifiedAt;
    // The outer optional says whether the test overrides the size, the inner one what is reported.
    // For 5 bytes, no override reports 5, while an override holding nullopt reports no size.
    entry.size = reportedSize ? *reportedSize : std::optional<qint64>(bytes.size());
    const qsizetype existing = indexOf(remotePath);
    if (existing >= 0) {
        m_entries[existing] = entry;
    } else {
        m_entries.append(entry);
    }
    // Only the remote side changes. A cached copy on disk keeps its old bytes until acquireFile
    // downloads again.
    m_remoteBytes.insert(remotePath, bytes);
}

// Drops this one entry and its remote bytes; entries below a folder stay, so deleteItem walks them
// itself. The cached file also stays, and an unknown path does nothing.
void MkFakeCloudRuntimeClient::removeItem(const QString &remotePath)
{
    const qsizetype existing = indexOf(remotePath);
    if (existing >= 0) {
        m_entries.removeAt(existing);
    }
    m_remoteBytes.remove(remotePath);
}

std::optional<MkCloudDirectoryEntry> MkFakeCloudRuntimeClient::entry(const QString &remotePath) const
{
    const qsizetype existing = indexOf(remotePath);
    return existing >= 0 ? std::optional(m_entries[existing]) : std::nullopt;
}

QString MkFakeCloudRuntimeClient::cachePathFor(const QString &remotePath) const
{
    // The file name is the first 24 hex digits, or 12 bytes, of the path's hash. Slashes in the
    // remote path therefore never reach the file system, and the same path gives the same file
    // each time. A new remote path means a new cache file, which is why relocate moves the copy.
    const QByteArray digest =
        QCryptographicHash::hash(remotePath.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(m_cacheFolder).filePath(QString::fromLatin1(digest.left(24)) + QStringLiteral(".md"));
}

void MkFakeCloudRuntimeClient::writeCachedCopy(const QString &remotePath, const QByteArray &bytes)
{
    QFile file(cachePathFor(remotePath));
    // Truncating keeps a shorter text from leaving the tail of the older one behind, and a partial
    // write counts as a failure. The cache folder has to exist, since opening a QFile does not
    // create it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("The fake cache could not be written."));
    }
}

// No value means that the copy could not be opened. An empty cached file gives an empty array
// instead, and callers tell the two apart.
std::optional<QByteArray> MkFakeCloudRuntimeClient::cachedCopy(const QString &remotePath) const
{
    QFile file(cachePathFor(remotePath));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

void MkFakeCloudRuntimeClient::failCall(const QString &request, int callNumber,
                                        const QString &message)
{
    // The call number counts from now and is stored as a total. After 2 counted calls, callNumber
    // 1 fails the third call.
    m_scriptedErrors[request].insert(m_requestCounts.value(request) + callNumber, message);
}

// Counting comes first, because raiseScripted looks for an error under the total that includes the
// current call.
void MkFakeCloudRuntimeClient::begin(const QString &request)
{
    count(request);
    raiseScripted(request);
}

void MkFakeCloudRuntimeClient::raiseScripted(const QString &request)
{
    const auto scripted = m_scriptedErrors.find(request);
    if (scripted != m_scriptedErrors.end()) {
        const int call = m_requestCounts.value(request);
        if (scripted->contains(call)) {
            // Taking the message out makes the error fire once; a repeated request has a higher
            // number and goes through.
            throw MkCloudWorkspaceRuntimeException(scripted->take(call));
        }
    }
}

// Throws without exception, so callers can use it as a guard in front of an answer function that
// the test has not set.
void MkFakeCloudRuntimeClient::notOffered(const QString &request)
{
    throw MkCloudWorkspaceRuntimeException(QStringLiteral("The fake cloud runtime does not offer ")
                                           + request + u'.');
}

MkCloudSourceSnapshot MkFakeCloudRuntimeClient::snapshotOf(const MkCloudDirectoryEntry &entry) const
{
    MkCloudSourceSnapshot snapshot;
    snapshot.remotePath = entry.remotePath;
    snapshot.itemId = entry.itemId;
    snapshot.itemName = entry.itemName;
    snapshot.cachePath = cachePathFor(entry.remotePath);
    snapshot.eTag = entry.eTag;
    // The pending flag is read at this moment, so the save and rating requests insert their path
    // before they take the snapshot for the receipt. The cache path above is filled in whether or
    // not a file exists there.
    snapshot.hasPendingMutations = m_pendingPaths.contains(entry.remotePath);
    return snapshot;
}

QCoro::Task<MkCloudIndexScanResult> MkFakeCloudRuntimeClient::scanIndex()
{
    begin(QStringLiteral("scanIndex"));
    co_return MkCloudIndexScanResult {m_entries, m_scanComplete};
}

QCoro::Task<MkCloudSourceSnapshot>
MkFakeCloudRuntimeClient::acquireFile(QString remotePath, QString itemId, QString, std::optional<QString> eTag,
                                      std::optional<qint64>, bool allowStaleCache,
                                      bool validateRemote)
{
    // The hook runs before the request is counted, so it can still change the tree or script an
    // error for this very call. It also runs for calls that fail afterwards.
    if (m_onAcquire) {
        m_onAcquire(remotePath);
    }
    begin(QStringLiteral("acquireFile"));
    if (validateRemote) {
        // A validating acquire is counted a second time under its own name, which is the flag's
        // only effect here.
        count(QStringLiteral("validateRemote"));
    }
    const std::optional<MkCloudDirectoryEntry> found = entry(remotePath);
    if (!found || found->isFolder || found->itemId != itemId) {
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("The cloud item was not found."));
    }
    const std::optional<QByteArray> cached = cachedCopy(remotePath);
    // A pending path keeps its copy, since a download would overwrite edits that exist only there.
    // Otherwise the caller must accept a stale copy or pass the tag that is now listed. A copy
    // known as "e1" while the entry says "e2" is downloaded again, and a caller without a tag
    // never matches, even if the entry has none either.
    const bool useCache = cached
                          && (m_pendingPaths.contains(remotePath) || allowStaleCache
                              || (eTag && eTag == found->eTag));
    if (!useCache) {
        ++m_downloads;
        writeCachedCopy(remotePath, m_remoteBytes.value(remotePath));
    }
    co_return snapshotOf(*found);
}

QCoro::Task<MkCloudDocumentMutationReceipt>
MkFakeCloudRuntimeClient::enqueueBackgroundDocumentSave(MkCloudSourceSnapshot snapshot,
                                                        QByteArray expectedBytes, QByteArray bytes)
{
    begin(QStringLiteral("enqueueBackgroundDocumentSave"));
    const std::optional<MkCloudDirectoryEntry> found = entry(snapshot.remotePath);
    // The snapshot must still describe the same item in the same cache file. An item recreated at
    // this path with another id is refused.
    if (!found || found->itemId != snapshot.itemId
        || snapshot.cachePath != cachePathFor(snapshot.remotePath)) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cached cloud document identity changed."));
    }
    // The save replaces exactly the text that the caller last saw. A missing copy is an empty
    // optional, which equals no byte array, so it is refused even when expectedBytes is empty.
    if (cachedCopy(snapshot.remotePath) != expectedBytes) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cached cloud document changed before updating."));
    }
    // Both kinds of save draw on this counter, so an operation id names one save only.
    const QString operationId = QStringLiteral("operation-%1").arg(m_nextOperation++);
    m_saves.append(Save {operationId, snapshot.remotePath, bytes, expectedBytes,
                         SaveState::background});
    // The new text goes to the cached copy, while the remote bytes stay as they were. Marking the
    // path as pending then keeps acquireFile from downloading those older bytes over it.
    writeCachedCopy(snapshot.remotePath, bytes);
    m_pendingPaths.insert(snapshot.remotePath);
    co_return MkCloudDocumentMutationReceipt {operationId, snapshotOf(*found)};
}

QCoro::Task<MkCloudDocumentMutationReceipt>
MkFakeCloudRuntimeClient::enqueueDocumentSave(QString remotePath, QString itemId, QString itemName,
                                              std::optional<QString>, QByteArray bytes)
{
    begin(QStringLiteral("enqueueDocumentSave"));
    // Saving to an unlisted path creates the entry without a tag and with these bytes as its
    // remote content. A listed entry is left alone, and its id is not compared. The entry must
    // exist by the end, where it is dereferenced for the receipt.
    if (!entry(remotePath)) {
        putFile(remotePath, itemId, bytes, std::nullopt);
    }
    Q_UNUSED(itemName);
    const QString operationId = QStringLiteral("operation-%1").arg(m_nextOperation++);
    // Like the worker, a held save keeps its bytes in the outbox: the editor writes the copy it
    // opened itself.
    m_saves.append(Save {operationId, remotePath, bytes, {}, SaveState::held});
    m_pendingPaths.insert(remotePath);
    co_return MkCloudDocumentMutationReceipt {operationId, snapshotOf(*entry(remotePath))};
}

QCoro::Task<void> MkFakeCloudRuntimeClient::commitDocumentSave(QString operationId)
{
    begin(QStringLiteral("commitDocumentSave"));
    for (Save &save : m_saves) {
        // Only a held save can be committed. A second commit, a discarded save or the id of a
        // background save ends in the exception below.
        if (save.operationId == operationId && save.state == SaveState::held) {
            save.state = SaveState::committed;
            co_return;
        }
    }
    throw MkCloudWorkspaceRuntimeException(QStringLiteral("The document save is not held."));
}

QCoro::Task<void> MkFakeCloudRuntimeClient::discardDocumentSave(QString operationId)
{
    begin(QStringLiteral("discardDocumentSave"));
    for (Save &save : m_saves) {
        // As with a commit, the save must still be held. Only its state changes: the pending mark
        // stays, and so does an entry that enqueueDocumentSave added.
        if (save.operationId == operationId && save.state == SaveState::held) {
            save.state = SaveState::discarded;
            co_return;
        }
    }
    throw MkCloudWorkspaceRuntimeException(QStringLiteral("The document save is not held."));
}

void MkFakeCloudRuntimeClient::holdCurrentStatus()
{
    // A second hold keeps the gate it finds. A new one would leave requests already waiting on a
    // promise that no release can reach.
    if (!m_currentStatusGate) {
        m_currentStatusGate = std::make_shared<QPromise<void>>();
        m_currentStatusGate->start();
    }
}

void MkFakeCloudRuntimeClient::releaseCurrentStatus()
{
    // The member is cleared before the promise finishes, so a request or a new hold that follows
    // from the wake-up does not meet the old gate. Without a gate this does nothing.
    if (std::shared_ptr<QPromise<void>> gate = std::exchange(m_currentStatusGate, nullptr)) {
        gate->finish();
    }
}

QCoro::Task<MkCloudRuntimeEvent> MkFakeCloudRuntimeClient::currentStatus()
{
    begin(QStringLiteral("currentStatus"));
    // The local pointer keeps the promise alive while the coroutine is suspended, although the
    // release empties the member.
    if (std::shared_ptr<QPromise<void>> gate = m_currentStatusGate) {
        const QFuture<void> released = gate->future();
        co_await released;
    }
    // Read after the wait, so a status that the test sets during the hold is the one delivered.
    // The workspace id is overwritten with this client's own in either case.
    MkCloudRuntimeEvent event = m_currentStatus.value_or(MkCloudRuntimeEvent());
    event.workspaceId = m_workspaceId;
    co_return event;
}

QCoro::Task<MkCloudDocumentSyncStatus> MkFakeCloudRuntimeClient::documentSyncStatus(QString remotePath,
                                                                                    QString itemId)
{
    begin(QStringLiteral("documentSyncStatus"));
    if (!m_documentSyncStatus) {
        notOffered(QStringLiteral("documentSyncStatus"));
    }
    // The coroutine holds its own copy of the function. If the test sets another answer while this
    // one is awaited, the captures in use stay alive.
    const DocumentSyncStatusAnswer answer = m_documentSyncStatus;
    co_return co_await answer(std::move(remotePath), std::move(itemId));
}

void MkFakeCloudRuntimeClient::holdAttachments()
{
    // Works like the status gate: repeated holds share one promise, and one release wakes every
    // waiting attach.
    if (!m_attachGate) {
        m_attachGate = std::make_shared<QPromise<void>>();
        m_attachGate->start();
    }
}

void MkFakeCloudRuntimeClient::releaseAttachments()
{
    if (std::shared_ptr<QPromise<void>> gate = std::exchange(m_attachGate, nullptr)) {
        gate->finish();
    }
}

QCoro::Task<void> MkFakeCloudRuntimeClient::attachProviderSession(QVariantMap configuration)
{
    begin(QStringLiteral("attachProviderSession"));
    // Recorded before the wait, so a test can see the configuration while the attach is still
    // held.
    m_attachedSessions.append(configuration);
    if (std::shared_ptr<QPromise<void>> gate = m_attachGate) {
        const QFuture<void> released = gate->future();
        co_await released;
    }
}

QCoro::Task<void> MkFakeCloudRuntimeClient::detachProviderSession()
{
    begin(QStringLiteral("detachProviderSession"));
    co_return;
}

QCoro::Task<std::optional<MkCloudDirectorySnapshot>>
MkFakeCloudRuntimeClient::cachedDirectorySnapshot(QString parentRemotePath)
{
    begin(QStringLiteral("cachedDirectorySnapshot"));
    MkCloudDirectorySnapshot snapshot;
    snapshot.parentRemotePath = parentRemotePath;
    // With a listing clock, a folder counts as cached only after refreshDirectory has recorded a
    // time for it. That time dates the snapshot, but the entries come from the current tree, not
    // from the state at that refresh.
    if (m_listingClock != nullptr) {
        if (!m_listedAt.contains(parentRemotePath)) {
            co_return std::nullopt;
        }
        snapshot.recordedAt = m_listedAt.value(parentRemotePath);
    } else {
        // Without recorded listings every folder is listed and never goes stale.
        snapshot.recordedAt = *MkDateTime::utc(9999);
    }
    for (const MkCloudDirectoryEntry &candidate : m_entries) {
        // Only direct children match. "a/b.md" has the parent "a", "a/x/c.md" has "a/x" and is
        // left out of "a", and "b.md" has no slash and belongs to the root, the empty path.
        const qsizetype slash = candidate.remotePath.lastIndexOf(u'/');
        const QString parent = slash < 0 ? QString() : candidate.remotePath.left(slash);
        if (parent == parentRemotePath) {
            snapshot.entries.append(candidate);
        }
    }
    co_return snapshot;
}

QCoro::Task<std::optional<MkCloudDirectoryEntry>>
MkFakeCloudRuntimeClient::directoryEntryForItemId(QString itemId)
{
    begin(QStringLiteral("directoryEntryForItemId"));
    // Ids are matched in list order and the first hit wins; an unknown id gives an empty result
    // rather than an error.
    for (const MkCloudDirectoryEntry &candidate : m_entries) {
        if (candidate.itemId == itemId) {
            co_return candidate;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<MkCloudDirectorySnapshot> MkFakeCloudRuntimeClient::refreshDirectory(QString parentRemotePath,
                                                                                 QString)
{
    // Without a clock this is just a cached listing: it is counted as cachedDirectorySnapshot, not
    // as refreshDirectory, and the refresh gate does not hold it. The result can be dereferenced
    // because that branch always returns a snapshot.
    if (m_listingClock == nullptr) {
        const std::optional<MkCloudDirectorySnapshot> snapshot =
            co_await cachedDirectorySnapshot(parentRemotePath);
        co_return *snapshot;
    }
    // The two halves of begin are split around the gate. A held refresh is already visible in the
    // count, while a scripted failure is raised only after the release, under the count of that
    // moment.
    count(QStringLiteral("refreshDirectory"));
    if (std::shared_ptr<QPromise<void>> gate = m_refreshGate) {
        const QFuture<void> released = gate->future();
        co_await released;
    }
    raiseScripted(QStringLiteral("refreshDirectory"));
    // The time has to be recorded before the listing is read, or a first refresh would get an
    // empty optional and dereference it. The nested call is counted too, and an error scripted for
    // cachedDirectorySnapshot surfaces here.
    m_listedAt.insert(parentRemotePath, m_listingClock->now());
    const std::optional<MkCloudDirectorySnapshot> snapshot =
        co_await cachedDirectorySnapshot(parentRemotePath);
    co_return *snapshot;
}

void MkFakeCloudRuntimeClient::setWebUrl(const QString &remotePath, const QString &webUrl)
{
    // The item must already be listed; an unknown path is ignored. Call this after putFile or
    // putFolder, as those replace the whole entry.
    const qsizetype at = indexOf(remotePath);
    if (at >= 0) {
        m_entries[at].webUrl = webUrl;
    }
}

void MkFakeCloudRuntimeClient::holdDirectoryRefreshes()
{
    // This gate matters only when a listing clock is set, since refreshDirectory returns earlier
    // without one.
    if (!m_refreshGate) {
        m_refreshGate = std::make_shared<QPromise<void>>();
        m_refreshGate->start();
    }
}

void MkFakeCloudRuntimeClient::releaseDirectoryRefreshes()
{
    if (std::shared_ptr<QPromise<void>> gate = std::exchange(m_refreshGate, nullptr)) {
        gate->finish();
    }
}

namespace {

// Copies the entry's fields but leaves the change's kind and old path at their defaults;
// deleteItem and relocate fill those in where they apply.
MkCloudRemoteChange fakeRuntimeChangeOf(const MkCloudDirectoryEntry &entry)
{
    MkCloudRemoteChange change;
    change.remotePath = entry.remotePath;
    change.itemId = entry.itemId;
    change.itemName = entry.itemName;
    change.isFolder = entry.isFolder;
    change.eTag = entry.eTag;
    change.webUrl = entry.webUrl;
    change.size = entry.size;
    change.lastModifiedAt = entry.lastModifiedAt;
    return change;
}

// The root is the empty path, so "a.md" in it stays "a.md" with no leading slash, while in "dir"
// it becomes "dir/a.md".
QString fakeRuntimeChildPath(const QString &parent, const QString &name)
{
    return parent.isEmpty() ? name : parent + u'/' + name;
}

} // namespace

QCoro::Task<MkCloudItemMutationReceipt> MkFakeCloudRuntimeClient::createItem(bool isFolder,
                                                                             QString parentRemotePath,
                                                                             QString parentItemId,
                                                                             QString name,
                                                                             QByteArray bytes)
{
    // Runs before the call is counted or can fail, so the hook also sees creations that end in a
    // scripted error.
    if (m_onCreate) {
        m_onCreate(name);
    }
    begin(QStringLiteral("createItem"));
    // Recording follows begin, so a call that fails by script leaves no mutation behind. The other
    // item requests keep the same order.
    record(QStringLiteral("createItem"), {}, parentRemotePath, parentItemId, name, bytes);
    const QString path = fakeRuntimeChildPath(parentRemotePath, name);
    // Copies made by relocate use the same counter, so a created item and a copied one never share
    // an id. The tag is built from the id: "created-3" gets "e-created-3".
    const QString id = QStringLiteral("created-") + QString::number(m_nextCreated++);
    MkCloudItemMutationReceipt receipt;
    receipt.kind = isFolder ? MkCloudItemMutationKind::createFolder : MkCloudItemMutationKind::createFile;
    if (isFolder) {
        putFolder(path, id, QStringLiteral("e-") + id);
    } else {
        putFile(path, id, bytes, QStringLiteral("e-") + id);
        // The receipt names a cached source only when the test asked for created files to be
        // cached. The copy is written first, so the path in the snapshot leads to a real file.
        if (m_cacheCreatedFiles) {
            writeCachedCopy(path, bytes);
            receipt.cachedSource = snapshotOf(*entry(path));
        }
    }
    receipt.change = fakeRuntimeChangeOf(*entry(path));
    receipt.operationId = QStringLiteral("op-") + id;
    receipt.isPending = true;
    co_return receipt;
}

QCoro::Task<MkCloudItemMutationReceipt> MkFakeCloudRuntimeClient::deleteItem(MkCloudDirectoryEntry source)
{
    begin(QStringLiteral("deleteItem"));
    record(QStringLiteral("deleteItem"), source);
    // The trailing slash limits the match to the folder's contents: deleting "a" removes "a/b.md"
    // but not "ab.md".
    const QString below = source.remotePath + u'/';
    // Iterates over a copy because removeItem shrinks m_entries during the loop.
    for (const MkCloudDirectoryEntry &listed : QList<MkCloudDirectoryEntry>(m_entries)) {
        if (listed.remotePath == source.remotePath || listed.remotePath.startsWith(below)) {
            removeItem(listed.remotePath);
        }
    }
    MkCloudItemMutationReceipt receipt;
    receipt.kind = MkCloudItemMutationKind::remove;
    // Built from the caller's entry, since the listed one is gone by now.
    receipt.change = fakeRuntimeChangeOf(source);
    receipt.change.kind = MkCloudRemoteChangeKind::deleted;
    receipt.isPending = true;
    co_return receipt;
}

void MkFakeCloudRuntimeClient::record(const QString &request, const MkCloudDirectoryEntry &source,
                                      const QString &parentRemotePath, const QString &parentItemId,
                                      const QString &name, const QByteArray &bytes,
                                      MkCloudItemTransferKind kind)
{
    Mutation mutation;
    mutation.request = request;
    mutation.source = source;
    mutation.parentRemotePath = parentRemotePath;
    mutation.parentItemId = parentItemId;
    mutation.name = name;
    mutation.bytes = bytes;
    mutation.kind = kind;
    m_mutations.append(mutation);
}

// Moves or copies an item with everything below it by swapping the front of each path, and returns
// the change for the top item. The item at `from` must be listed, because the entry at `to` is
// dereferenced at the end.
MkCloudRemoteChange MkFakeCloudRuntimeClient::relocate(const QString &from, const QString &to,
                                                       const QString &name, bool copy)
{
    const QString below = from + u'/';
    // The copied list holds the entries from before the loop. Copying "a" to "a/b" appends paths
    // that again start with "a/", and a loop over the live list would keep finding them.
    for (const MkCloudDirectoryEntry &listed : QList<MkCloudDirectoryEntry>(m_entries)) {
        if (listed.remotePath != from && !listed.remotePath.startsWith(below)) {
            continue;
        }
        MkCloudDirectoryEntry moved = listed;
        // Keeps what follows the old prefix: from "a" to "b/c", "a/x.md" leaves "/x.md" and
        // becomes "b/c/x.md". Only the top item takes the new name.
        moved.remotePath = to + listed.remotePath.mid(from.size());
        if (listed.remotePath == from) {
            moved.itemName = name;
        }
        // A copy is a new item with its own id and tag. A moved item keeps its id but changes its
        // tag, "e1" to "e1-moved", so a caller still holding "e1" no longer matches in
        // acquireFile.
        if (copy) {
            moved.itemId = QStringLiteral("created-") + QString::number(m_nextCreated++);
            moved.eTag = QStringLiteral("e-") + moved.itemId;
            m_entries.append(moved);
        } else {
            moved.eTag = moved.eTag.value_or(QString()) + QStringLiteral("-moved");
            m_entries[indexOf(listed.remotePath)] = moved;
        }
        if (m_remoteBytes.contains(listed.remotePath)) {
            // The bytes are read out before the old key is removed, and a copy leaves them under
            // both paths.
            const QByteArray bytes = m_remoteBytes.value(listed.remotePath);
            if (!copy) {
                m_remoteBytes.remove(listed.remotePath);
            }
            m_remoteBytes.insert(moved.remotePath, bytes);
        }
    }
    MkCloudRemoteChange change = fakeRuntimeChangeOf(*entry(to));
    if (!copy) {
        change.oldRemotePath = from;
        // The cached copy moves along, as the worker's does.
        if (const std::optional<QByteArray> cached = cachedCopy(from); cached && !change.isFolder) {
            // Cache files are named after the path, so a copy left under the old name would not be
            // found again. This covers a moved file itself, not the files inside a moved folder.
            writeCachedCopy(to, *cached);
            QFile::remove(cachePathFor(from));
        }
    }
    return change;
}

// Gives a snapshot only for a listed file whose cached copy can be read; a folder, an unknown path
// or an uncached file gives none.
std::optional<MkCloudSourceSnapshot> MkFakeCloudRuntimeClient::cachedSnapshotAt(const QString &remotePath) const
{
    const std::optional<MkCloudDirectoryEntry> listed = entry(remotePath);
    if (!listed || listed->isFolder || !cachedCopy(remotePath)) {
        return std::nullopt;
    }
    return snapshotOf(*listed);
}

QCoro::Task<MkCloudItemTransferReceipt>
MkFakeCloudRuntimeClient::transferItem(MkCloudDirectoryEntry source, MkCloudItemTransferKind kind,
                                       QString destinationParentRemotePath,
                                       QString destinationParentItemId, QString destinationName)
{
    begin(QStringLiteral("transferItem"));
    record(QStringLiteral("transferItem"), source, destinationParentRemotePath, destinationParentItemId,
           destinationName, {}, kind);
    MkCloudItemTransferReceipt receipt;
    receipt.kind = kind;
    receipt.change = relocate(source.remotePath,
                              fakeRuntimeChildPath(destinationParentRemotePath, destinationName),
                              destinationName, kind == MkCloudItemTransferKind::copy);
    // relocate carries the cached copy along only for a move, so a copied item has no source to
    // report.
    if (kind == MkCloudItemTransferKind::move) {
        receipt.cachedSource = cachedSnapshotAt(receipt.change.remotePath);
    }
    receipt.isPending = true;
    co_return receipt;
}

QCoro::Task<MkCloudItemTransferReceipt>
MkFakeCloudRuntimeClient::renameItem(MkCloudDirectoryEntry source, QString destinationParentRemotePath,
                                     QString destinationParentItemId, QString destinationName)
{
    begin(QStringLiteral("renameItem"));
    record(QStringLiteral("renameItem"), source, destinationParentRemotePath, destinationParentItemId,
           destinationName);
    MkCloudItemTransferReceipt receipt;
    // A rename is reported as a move and takes the same path through relocate, so it may change
    // the parent as well as the name. In the record it differs by its request name.
    receipt.kind = MkCloudItemTransferKind::move;
    receipt.change = relocate(source.remotePath,
                              fakeRuntimeChildPath(destinationParentRemotePath, destinationName),
                              destinationName, false);
    receipt.cachedSource = cachedSnapshotAt(receipt.change.remotePath);
    receipt.isPending = true;
    co_return receipt;
}

QCoro::Task<MkCloudDailyNoteCombineReceipt>
MkFakeCloudRuntimeClient::combineDailyNotes(QString parentRemotePath, QString parentItemId, MkDateTime)
{
    begin(QStringLiteral("combineDailyNotes"));
    record(QStringLiteral("combineDailyNotes"), {}, parentRemotePath, parentItemId);
    // Returns the receipt that the test prepared; no entry or file in the tree is combined or
    // changed.
    co_return m_combineReceipt;
}

namespace {

// Answers a conflict of `conflicts` with `resolver`, removes it and records the resolution.
template <typename Conflict, typename Resolution, typename Resolver>
auto fakeResolveConflict(QList<Conflict> &conflicts, const Resolver &resolver,
                         QStringList &resolutions, const QString &operationId, Resolution resolution)
{
    const auto found = std::find_if(conflicts.begin(), conflicts.end(), [&](const Conflict &conflict) {
        return conflict.operationId == operationId;
    });
    if (found == conflicts.end()) {
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("This cloud conflict has already been resolved."));
    }
    // The resolver runs while the conflict is still in the list, because it receives the element
    // itself. If it throws, nothing is recorded and the conflict remains for another attempt.
    auto receipt = resolver(*found, resolution);
    resolutions.append(operationId + u':' + toCode(resolution));
    conflicts.erase(found);
    return receipt;
}

} // namespace

QCoro::Task<QList<MkCloudItemMutationConflict>> MkFakeCloudRuntimeClient::itemMutationConflicts()
{
    begin(QStringLiteral("itemMutationConflicts"));
    // The named local copy keeps co_return from moving the list out of the member, which later
    // calls still need.
    const QList<MkCloudItemMutationConflict> conflicts = m_itemMutationConflicts;
    co_return conflicts;
}

QCoro::Task<MkCloudItemConflictResolutionReceipt>
MkFakeCloudRuntimeClient::resolveItemMutationConflict(QString operationId,
                                                      MkCloudItemMutationConflictResolution resolution)
{
    begin(QStringLiteral("resolveItemMutationConflict"));
    // Checked first, since calling an empty function would throw a different exception than the
    // runtime's own.
    if (!itemMutationConflictResolver) {
        notOffered(QStringLiteral("resolveItemMutationConflict"));
    }
    const MkCloudItemConflictResolutionReceipt receipt =
        fakeResolveConflict(m_itemMutationConflicts, itemMutationConflictResolver,
                            m_conflictResolutions, operationId, resolution);
    co_return receipt;
}

QCoro::Task<QList<MkCloudCardRatingConflict>> MkFakeCloudRuntimeClient::cardRatingConflicts()
{
    begin(QStringLiteral("cardRatingConflicts"));
    const QList<MkCloudCardRatingConflict> conflicts = m_cardRatingConflicts;
    co_return conflicts;
}

QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
MkFakeCloudRuntimeClient::resolveCardRatingConflict(QString operationId,
                                                    MkCloudCardRatingConflictResolution resolution)
{
    begin(QStringLiteral("resolveCardRatingConflict"));
    if (!cardRatingConflictResolver) {
        notOffered(QStringLiteral("resolveCardRatingConflict"));
    }
    const MkCloudCardRatingConflictResolutionReceipt receipt =
        fakeResolveConflict(m_cardRatingConflicts, cardRatingConflictResolver,
                            m_conflictResolutions, operationId, resolution);
    co_return receipt;
}

QCoro::Task<QList<MkCloudDocumentConflict>> MkFakeCloudRuntimeClient::documentConflicts()
{
    begin(QStringLiteral("documentConflicts"));
    // A copy: GCC 12 moves from a member named in co_return.
    const QList<MkCloudDocumentConflict> conflicts = m_documentConflicts;
    co_return conflicts;
}

QCoro::Task<MkCloudConflictResolutionReceipt>
MkFakeCloudRuntimeClient::resolveDocumentConflict(QString operationId,
                                                  MkCloudDocumentConflictResolution resolution)
{
    begin(QStringLiteral("resolveDocumentConflict"));
    if (!documentConflictResolver) {
        notOffered(QStringLiteral("resolveDocumentConflict"));
    }
    const MkCloudConflictResolutionReceipt receipt =
        fakeResolveConflict(m_documentConflicts, documentConflictResolver, m_conflictResolutions,
                            operationId, resolution);
    co_return receipt;
}

QCoro::Task<QList<MkCloudSyncQueueEntry>> MkFakeCloudRuntimeClient::syncQueue()
{
    begin(QStringLiteral("syncQueue"));
    // The queue is reported as empty even while saves or ratings are recorded; tests read those
    // from their own lists.
    co_return QList<MkCloudSyncQueueEntry>();
}

QCoro::Task<MkCloudCardMutationReceipt>
MkFakeCloudRuntimeClient::enqueueCardRating(MkCloudSourceSnapshot snapshot, SrsCard expected,
                                            SrsCard updated, MkDateTime reviewedAt,
                                            SrsRating rating,
                                            std::optional<SrsReviewEvent> reviewEvent,
                                            std::optional<QString> reviewSessionKey)
{
    begin(QStringLiteral("enqueueCardRating"));
    const std::optional<MkCloudDirectoryEntry> found = entry(snapshot.remotePath);
    const std::optional<QByteArray> cached = cachedCopy(snapshot.remotePath);
    // A rating needs the same item id and a cached copy, because the card is looked up in that
    // text and not in the remote bytes.
    if (!found || found->itemId != snapshot.itemId || !cached) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cached cloud document identity changed."));
    }
    // Refused before anything is recorded, so a rejected rating changes neither the event count
    // nor the pending paths.
    if (reviewEvent && !reviewSessionKey) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("A staged review event needs a session key."));
    }
    const QList<SrsCard> cards =
        CardParser::parseMarkdown(QString::fromUtf8(*cached), expected.filePath());
    // Id, line and front text must all match the cached text. A line inserted above the card
    // shifts its index and is enough to make the expected card stale.
    const bool holdsExpected = std::any_of(cards.cbegin(), cards.cend(), [&](const SrsCard &card) {
        return card.id() == expected.id() && card.lineIndex() == expected.lineIndex()
               && card.front() == expected.front();
    });
    if (!holdsExpected) {
        throw MkCloudStaleCardException();
    }
    // The rating is only recorded; the cached text is not rewritten with the updated card. A
    // second rating with the same expected card therefore still finds it.
    m_cardRatings.append(CardRating {snapshot, expected, updated, reviewedAt, rating, reviewEvent,
                                     reviewSessionKey});
    if (reviewEvent) {
        ++m_stagedReviewEvents;
    }
    m_pendingPaths.insert(snapshot.remotePath);
    co_return MkCloudCardMutationReceipt {snapshotOf(*found), updated};
}

void MkFakeCloudRuntimeClient::holdReviewEventFlushes()
{
    if (!m_reviewEventFlushGate) {
        m_reviewEventFlushGate = std::make_shared<QPromise<void>>();
        m_reviewEventFlushGate->start();
    }
}

void MkFakeCloudRuntimeClient::releaseReviewEventFlushes()
{
    // Emptying the member first lets a test hold the next flush right after this release.
    if (std::shared_ptr<QPromise<void>> gate = std::exchange(m_reviewEventFlushGate, nullptr)) {
        gate->finish();
    }
}

QCoro::Task<void> MkFakeCloudRuntimeClient::flushStagedReviewEventBatches()
{
    begin(QStringLiteral("flushStagedReviewEventBatches"));
    if (std::shared_ptr<QPromise<void>> gate = m_reviewEventFlushGate) {
        const QFuture<void> released = gate->future();
        co_await released;
    }
    // Reset after the wait, so events staged during the hold are cleared as well. A scripted
    // failure leaves the count as it was.
    m_stagedReviewEvents = 0;
}

QCoro::Task<QSet<QString>> MkFakeCloudRuntimeClient::loadCustomDictionary()
{
    begin(QStringLiteral("loadCustomDictionary"));
    co_return QSet<QString>();
}

QCoro::Task<QSet<QString>> MkFakeCloudRuntimeClient::addCustomDictionaryWord(QString word)
{
    begin(QStringLiteral("addCustomDictionaryWord"));
    // Answers with the given word alone and stores nothing, so loadCustomDictionary stays empty
    // afterwards.
    co_return QSet<QString> {word};
}

void MkFakeCloudRuntimeClient::holdReviewEventScans()
{
    // One gate serves all scans that arrive during a hold, whether full or not.
    if (!m_reviewEventScanGate) {
        m_reviewEventScanGate = std::make_shared<QPromise<void>>();
        m_reviewEventScanGate->start();
    }
}

void MkFakeCloudRuntimeClient::releaseReviewEventScans()
{
    if (std::shared_ptr<QPromise<void>> gate = std::exchange(m_reviewEventScanGate, nullptr)) {
        gate->finish();
    }
}

QCoro::Task<MkCloudReviewEventScanResult> MkFakeCloudRuntimeClient::scanReviewEventFiles(bool full)
{
    begin(QStringLiteral("scanReviewEventFiles"));
    // The scope is noted on arrival, so a test can check which scan was requested while it is
    // still held. The result is read after the wait and can be replaced until the release.
    m_reviewEventScanScopes.append(full);
    if (std::shared_ptr<QPromise<void>> gate = m_reviewEventScanGate) {
        const QFuture<void> released = gate->future();
        co_await released;
    }
    // A copy: GCC 12 moves from a member named in co_return.
    MkCloudReviewEventScanResult scan = m_reviewEventScan;
    co_return scan;
}
