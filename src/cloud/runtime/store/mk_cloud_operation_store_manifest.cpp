/*
 * Keeps the local manifest of cloud folders, their entries and the cached source files, and brings
 * it in line with full listings, single transfers and pages of remote changes. Full listings are
 * merged with unfinished local operations so that those stay visible. A path change goes through
 * moveRemotePath, which renames the item and its descendants in five tables at once. A delta page
 * is applied in a fixed order: settle ignored items, place parents before children, then handle
 * deletions. Changes that span several rows run inside inTransaction.
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_insertion_ordered_map.h"

#include <QFileInfo>
#include <QHash>

namespace {

// Fixed text joined at compile time, so no name is spliced into SQL at run time.
#define MK_ENTRY_COLUMNS                                                                          \
    "remote_path, item_id, item_name, is_folder, etag, web_url, byte_length, modified_at"

// Gives the same text form that is stored in modified_at, which lets the delta code compare times
// as text.
std::optional<QString> utcTextOrNone(const std::optional<MkDateTime> &time)
{
    return time ? std::optional<QString>(mkCloudUtcText(*time)) : std::nullopt;
}

// Returns 0 for a missing file and for a directory. sourceSnapshot reads a stored length below 1
// as unknown and measures again.
qint64 fileLength(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

// Every value of the one text column of `sql` whose path the root affects.
QStringList affectedPaths(MkSqliteDatabase &database, const QString &sql, const QString &root,
                          bool isFolder)
{
    // The whole list is read before the caller changes anything, so a move cannot feed its own
    // renamed rows back into the scan. The query must return the path as its first column.
    QStringList paths;
    MkSqliteStatement select = database.prepare(sql);
    while (select.step()) {
        const QString path = select.columnText(0);
        if (mkCloudPathIsAffected(path, root, isFolder)) {
            paths.append(path);
        }
    }
    return paths;
}

} // namespace

// Inserts or refreshes the row for this path. The byte length is measured on disk, so the cache
// file should be in place before the call. The generation id columns are not named in the
// statement, so an existing row keeps the values that documentSyncStatus reads.
// hasPendingMutations is not stored either; sourceSnapshot works it out on each read.
void MkCloudOperationStore::saveSourceSnapshot(const MkCloudSourceSnapshot &snapshot)
{
    const QString now = nowText();
    MkSqliteStatement upsert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_source_snapshots (remote_path, item_id, item_name, etag, cache_path, "
        "byte_length, updated_at, accessed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
        "ON CONFLICT(remote_path) DO UPDATE SET item_id = excluded.item_id, "
        "item_name = excluded.item_name, etag = excluded.etag, cache_path = excluded.cache_path, "
        "byte_length = excluded.byte_length, updated_at = excluded.updated_at, "
        "accessed_at = excluded.accessed_at;"));
    upsert.bindText(1, snapshot.remotePath);
    upsert.bindText(2, snapshot.itemId);
    upsert.bindText(3, snapshot.itemName);
    bindOptional(upsert, 4, snapshot.eTag);
    upsert.bindText(5, snapshot.cachePath);
    upsert.bindInt64(6, fileLength(snapshot.cachePath));
    upsert.bindText(7, now);
    upsert.run();
}

// Returns the cached copy recorded for exactly this path, or none. Reading can also write: a row
// with an unknown length is repaired on the way. The callback just copies columns into locals, and
// the repair and the pending check follow once it has returned.
std::optional<MkCloudSourceSnapshot> MkCloudOperationStore::sourceSnapshot(
    const QString &remotePath)
{
    MkCloudSourceSnapshot snapshot;
    bool lengthUnknown = false;
    bool found = false;
    withCachedStatement(CachedStatement::sourceSnapshot,
                        "SELECT remote_path, item_id, item_name, etag, cache_path, byte_length "
                        "FROM cloud_source_snapshots WHERE remote_path = ?1;",
                        [&](MkSqliteStatement &select) {
                            select.bindText(1, remotePath);
                            if (!select.step()) {
                                return;
                            }
                            found = true;
                            snapshot.remotePath = select.columnText(0);
                            snapshot.itemId = select.columnText(1);
                            snapshot.itemName = select.columnText(2);
                            if (!select.isNull(3)) {
                                snapshot.eTag = select.columnText(3);
                            }
                            snapshot.cachePath = select.columnText(4);
                            // NULL and 0 both count as unknown, since saveSourceSnapshot records 0
                            // when the file was not there.
                            lengthUnknown = select.isNull(5) || select.columnInt64(5) < 1;
                        });
    if (!found) {
        return std::nullopt;
    }
    // Rows written before sizes were recorded learn them once the file is there.
    if (lengthUnknown && QFileInfo(snapshot.cachePath).isFile()) {
        MkSqliteStatement repair = m_database.prepare(QStringLiteral(
            "UPDATE cloud_source_snapshots SET byte_length = ?2 WHERE remote_path = ?1;"));
        repair.bindText(1, remotePath);
        repair.bindInt64(2, fileLength(snapshot.cachePath));
        repair.run();
    }
    snapshot.hasPendingMutations = hasPendingMutations(remotePath);
    return snapshot;
}

// Moves accessed_at alone, leaving updated_at as the time the row's content was last written. A
// path without a row is silently ignored.
void MkCloudOperationStore::touchSourceSnapshot(const QString &remotePath)
{
    MkSqliteStatement touch = m_database.prepare(QStringLiteral(
        "UPDATE cloud_source_snapshots SET accessed_at = ?2 WHERE remote_path = ?1;"));
    touch.bindText(1, remotePath);
    touch.bindText(2, nowText());
    touch.run();
}

// The marker row decides whether the folder has been recorded at all. No marker gives no snapshot,
// while a marker without entries gives an empty listing, so callers can tell an unknown folder
// from an empty one.
std::optional<MkCloudDirectorySnapshot> MkCloudOperationStore::directorySnapshot(
    const QString &folderPath)
{
    MkCloudDirectorySnapshot snapshot;
    snapshot.parentRemotePath = folderPath;
    {
        MkSqliteStatement marker = m_database.prepare(QStringLiteral(
            "SELECT recorded_at FROM cloud_directory_snapshots WHERE parent_remote_path = ?1;"));
        marker.bindText(1, folderPath);
        if (!marker.step()) {
            return std::nullopt;
        }
        snapshot.recordedAt = utcTimeFromText(marker.columnText(0));
    }
    // Folders come first because is_folder is 1 for them and sorts descending. Names then sort
    // without regard to ASCII case, and remote_path settles ties so the order is stable.
    MkSqliteStatement entries = m_database.prepare(
        QStringLiteral("SELECT " MK_ENTRY_COLUMNS " FROM cloud_directory_entries "
                       "WHERE parent_remote_path = ?1 "
                       "ORDER BY is_folder DESC, item_name COLLATE NOCASE, remote_path;"));
    entries.bindText(1, folderPath);
    while (entries.step()) {
        snapshot.entries.append(directoryEntryFromRow(entries));
    }
    return snapshot;
}

std::optional<MkCloudDirectoryEntry> MkCloudOperationStore::directoryEntry(
    const QString &remotePath)
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT " MK_ENTRY_COLUMNS " FROM cloud_directory_entries "
                       "WHERE remote_path = ?1;"));
    select.bindText(1, remotePath);
    if (!select.step()) {
        return std::nullopt;
    }
    return directoryEntryFromRow(select);
}

// Several rows with one item id are not ruled out by the query; LIMIT 1 then returns one of them
// in no defined order.
std::optional<MkCloudDirectoryEntry> MkCloudOperationStore::directoryEntryForItemId(
    const QString &itemId)
{
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT " MK_ENTRY_COLUMNS " FROM cloud_directory_entries "
                       "WHERE item_id = ?1 LIMIT 1;"));
    select.bindText(1, itemId);
    if (!select.step()) {
        return std::nullopt;
    }
    return directoryEntryFromRow(select);
}

// A file at this path gives none, just like an unknown path.
std::optional<QString> MkCloudOperationStore::directoryItemId(const QString &folderPath)
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT item_id FROM cloud_directory_entries WHERE remote_path = ?1 AND is_folder = 1;"));
    select.bindText(1, folderPath);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.columnText(0);
}

// None covers two cases: no row for the path, and a row whose parent id is NULL.
std::optional<QString> MkCloudOperationStore::directoryParentItemId(const QString &remotePath)
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT parent_item_id FROM cloud_directory_entries WHERE remote_path = ?1;"));
    select.bindText(1, remotePath);
    if (!select.step() || select.isNull(0)) {
        return std::nullopt;
    }
    return select.columnText(0);
}

// Prepared separately from its use so that a loop can run one statement for many entries. The
// conflict rule looks at remote_path alone: an item stored under an old path is not replaced by
// inserting its new one, so a rename has to go through moveRemotePath first. The parameter order
// must match runDirectoryEntryInsert.
MkSqliteStatement MkCloudOperationStore::prepareDirectoryEntryInsert()
{
    return m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_directory_entries (remote_path, parent_remote_path, parent_item_id, "
        "item_id, item_name, is_folder, etag, web_url, byte_length, modified_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
        "ON CONFLICT(remote_path) DO UPDATE SET parent_remote_path = excluded.parent_remote_path, "
        "parent_item_id = excluded.parent_item_id, item_id = excluded.item_id, "
        "item_name = excluded.item_name, is_folder = excluded.is_folder, etag = excluded.etag, "
        "web_url = excluded.web_url, byte_length = excluded.byte_length, "
        "modified_at = excluded.modified_at;"));
}

// Expects a statement from prepareDirectoryEntryInsert. SQLite keeps bindings across a reset, so
// all ten parameters are bound each time, with NULL for unset values; a skipped one would carry
// over from the previous entry.
void MkCloudOperationStore::runDirectoryEntryInsert(MkSqliteStatement &upsert,
                                                    const MkCloudDirectoryEntry &entry,
                                                    const QString &parentPath,
                                                    const QString &parentItemId)
{
    upsert.reset();
    upsert.bindText(1, entry.remotePath);
    upsert.bindText(2, parentPath);
    upsert.bindText(3, parentItemId);
    upsert.bindText(4, entry.itemId);
    upsert.bindText(5, entry.itemName);
    upsert.bindInt64(6, entry.isFolder ? 1 : 0);
    bindOptional(upsert, 7, entry.eTag);
    bindOptional(upsert, 8, entry.webUrl);
    bindOptional(upsert, 9, entry.size);
    bindOptional(upsert, 10, utcTextOrNone(entry.lastModifiedAt));
    upsert.run();
}

void MkCloudOperationStore::insertDirectoryEntry(const MkCloudDirectoryEntry &entry,
                                                 const QString &parentPath,
                                                 const QString &parentItemId)
{
    MkSqliteStatement upsert = prepareDirectoryEntryInsert();
    runDirectoryEntryInsert(upsert, entry, parentPath, parentItemId);
}

// Replaces the stored children of one folder with a fresh provider listing while keeping the
// effect of local operations that are not finished. If the provider lists "a.md" and "b.md", and a
// pending rename of "a.md" has placed a stored "c.md", the result is "b.md" and "c.md". The merged
// set is computed first and written in one transaction.
void MkCloudOperationStore::replaceDirectorySnapshot(const MkCloudDirectorySnapshot &listing,
                                                     const QString &folderItemId)
{
    const QString folder = listing.parentRemotePath;
    // Operations from all folders are loaded, because an item renamed or placed locally may have
    // its other end outside this folder.
    const QList<MkCloudPendingItemOperation> unresolved = selectItemOperations(QStringLiteral(
        "SELECT * FROM cloud_item_operations "
        "WHERE status IN ('pending', 'syncing', 'retry', 'conflict') ORDER BY created_at, id;"));

    // Items that a local rename or delete takes away from where the provider still lists them.
    const auto locallyMovedAway = [&unresolved](const QString &path) {
        for (const MkCloudPendingItemOperation &operation : unresolved) {
            const bool movesAway = operation.kind == MkCloudItemMutationKind::rename
                                   || operation.kind == MkCloudItemMutationKind::remove;
            // Operations without a source cannot be matched to a listed item and are passed over.
            // A folder source also hides everything below it.
            if (movesAway && operation.source
                && mkCloudPathIsAffected(path, operation.source->remotePath,
                                         operation.source->isFolder)) {
                return true;
            }
        }
        return false;
    };
    // Stored items that a local create, rename or move puts here.
    const auto locallyPlaced = [&unresolved](const QString &path) {
        for (const MkCloudPendingItemOperation &operation : unresolved) {
            // A removal puts nothing in place, so its path must not keep a stored row alive.
            if (operation.kind == MkCloudItemMutationKind::remove) {
                continue;
            }
            // A new folder is recognised by its kind, since it may have no source to ask; for the
            // others the source tells whether paths below count too.
            const bool isFolder = operation.kind == MkCloudItemMutationKind::createFolder
                                  || (operation.source && operation.source->isFolder);
            if (mkCloudPathIsAffected(path, operation.remotePath, isFolder)) {
                return true;
            }
        }
        return false;
    };

    // Keyed by path: provider entries go in first, and a locally placed row then overrides the
    // provider's entry for the same path.
    MkInsertionOrderedMap<MkCloudDirectoryEntry> entries;
    for (const MkCloudDirectoryEntry &entry : listing.entries) {
        if (!locallyMovedAway(entry.remotePath)) {
            entries.insert(entry.remotePath, entry);
        }
    }
    QStringList storedFolders;
    {
        MkSqliteStatement stored = m_database.prepare(
            QStringLiteral("SELECT " MK_ENTRY_COLUMNS " FROM cloud_directory_entries "
                       "WHERE parent_remote_path = ?1 "
                           "ORDER BY remote_path;"));
        stored.bindText(1, folder);
        while (stored.step()) {
            const QString path = stored.columnText(0);
            // Column 3 is is_folder and column 0 remote_path in MK_ENTRY_COLUMNS, so reordering
            // that list would break these two reads. directoryEntryFromRow goes by name and would
            // not notice.
            if (stored.columnInt64(3) != 0) {
                storedFolders.append(path);
            }
            if (locallyPlaced(path)) {
                entries.insertOrAssign(path, directoryEntryFromRow(stored));
            }
        }
    }
    QStringList vanishedFolders;
    // The DELETE further down reaches direct children only. A folder missing from the merged set
    // therefore needs its whole subtree removed, or its descendants would remain without a parent;
    // a folder that is still present keeps its recorded contents.
    for (const QString &path : storedFolders) {
        if (!entries.contains(path)) {
            vanishedFolders.append(path);
        }
    }

    inTransaction([&] {
        for (const QString &path : vanishedFolders) {
            removeDirectorySubtree(path);
        }
        // Old children are cleared before the merged ones are written. The upsert alone would
        // refresh known paths but leave behind entries that are no longer listed.
        MkSqliteStatement clear = m_database.prepare(
            QStringLiteral("DELETE FROM cloud_directory_entries WHERE parent_remote_path = ?1;"));
        clear.bindText(1, folder);
        clear.run();
        MkSqliteStatement upsert = prepareDirectoryEntryInsert();
        for (const auto &[path, entry] : entries) {
            runDirectoryEntryInsert(upsert, entry, folder, folderItemId);
        }
        MkSqliteStatement marker = m_database.prepare(QStringLiteral(
            "INSERT INTO cloud_directory_snapshots (parent_remote_path, recorded_at) VALUES (?1, ?2) "
            "ON CONFLICT(parent_remote_path) DO UPDATE SET recorded_at = excluded.recorded_at;"));
        marker.bindText(1, folder);
        // Stores the time the listing itself carries, not the time of this write.
        marker.bindText(2, mkCloudUtcText(listing.recordedAt));
        marker.run();
    });
}

// Renames an item, and for a folder everything below it, in the snapshot, operation,
// item-operation, entry and marker tables. The affected paths are gathered first and updated in
// one transaction. The given id, name and eTag apply to the moved item; descendants change their
// path and keep their own identity. Returns the cached snapshot at the destination, or none when
// nothing is cached there.
std::optional<MkCloudSourceSnapshot> MkCloudOperationStore::moveRemotePath(
    const QString &sourcePath, const QString &destinationPath, bool isFolder,
    const QString &itemId, const QString &itemName, const std::optional<QString> &eTag)
{
    const QStringList cachedPaths = affectedPaths(
        m_database, QStringLiteral("SELECT remote_path FROM cloud_source_snapshots;"), sourcePath,
        isFolder);
    const QStringList operationPaths = affectedPaths(
        m_database, QStringLiteral("SELECT DISTINCT remote_path FROM cloud_operations;"),
        sourcePath, isFolder);
    const QStringList itemOperationPaths = affectedPaths(
        m_database, QStringLiteral("SELECT DISTINCT remote_path FROM cloud_item_operations;"),
        sourcePath, isFolder);
    // Entries need their parent path as well, because it has to be mapped separately from the
    // entry's own path.
    QList<std::pair<QString, QString>> entryPaths;
    {
        MkSqliteStatement select = m_database.prepare(
            QStringLiteral("SELECT remote_path, parent_remote_path FROM cloud_directory_entries;"));
        while (select.step()) {
            const QString path = select.columnText(0);
            if (mkCloudPathIsAffected(path, sourcePath, isFolder)) {
                entryPaths.append({path, select.columnText(1)});
            }
        }
    }
    const QStringList markerPaths = affectedPaths(
        m_database, QStringLiteral("SELECT parent_remote_path FROM cloud_directory_snapshots;"),
        sourcePath, isFolder);
    const auto mapped = [&](const QString &path) {
        return mkCloudMapAffectedPath(path, sourcePath, destinationPath);
    };

    const QString now = nowText();
    inTransaction([&] {
        // ?1 is the row's old path and ?4 the root of the move, so the CASE branches apply the new
        // id, name and eTag to the root row alone. Without them every file in a moved folder would
        // take on the folder's id.
        MkSqliteStatement cached = m_database.prepare(QStringLiteral(
            "UPDATE cloud_source_snapshots SET remote_path = ?2, updated_at = ?3, "
            "item_id = CASE WHEN ?1 = ?4 THEN ?5 ELSE item_id END, "
            "item_name = CASE WHEN ?1 = ?4 THEN ?6 ELSE item_name END, "
            "etag = CASE WHEN ?1 = ?4 THEN ?7 ELSE etag END WHERE remote_path = ?1;"));
        for (const QString &path : cachedPaths) {
            cached.reset();
            cached.bindText(1, path);
            cached.bindText(2, mapped(path));
            cached.bindText(3, now);
            cached.bindText(4, sourcePath);
            cached.bindText(5, itemId);
            cached.bindText(6, itemName);
            bindOptional(cached, 7, eTag);
            cached.run();
        }
        // Rows of every status are renamed, finished ones included, and base_etag keeps its value.
        MkSqliteStatement operations = m_database.prepare(QStringLiteral(
            "UPDATE cloud_operations SET remote_path = ?2, "
            "item_id = CASE WHEN ?1 = ?3 THEN ?4 ELSE item_id END, "
            "item_name = CASE WHEN ?1 = ?3 THEN ?5 ELSE item_name END WHERE remote_path = ?1;"));
        for (const QString &path : operationPaths) {
            operations.reset();
            operations.bindText(1, path);
            operations.bindText(2, mapped(path));
            operations.bindText(3, sourcePath);
            operations.bindText(4, itemId);
            operations.bindText(5, itemName);
            operations.run();
        }
        // The parent path may be the moved root, lie below it, or lie outside it. When "Notes"
        // moves to "Archive", parent "Notes" becomes "Archive", and "Notes/sub" becomes "Archive"
        // plus the text from position 6, "/sub"; an outside parent stays.
        MkSqliteStatement itemOperations = m_database.prepare(QStringLiteral(
            "UPDATE cloud_item_operations SET remote_path = ?2, parent_remote_path = CASE "
            "WHEN parent_remote_path = ?3 THEN ?4 "
            "WHEN substr(parent_remote_path, 1, length(?3) + 1) = ?3 || '/' "
            "THEN ?4 || substr(parent_remote_path, length(?3) + 1) "
            "ELSE parent_remote_path END WHERE remote_path = ?1;"));
        for (const QString &path : itemOperationPaths) {
            itemOperations.reset();
            itemOperations.bindText(1, path);
            itemOperations.bindText(2, mapped(path));
            itemOperations.bindText(3, sourcePath);
            itemOperations.bindText(4, destinationPath);
            itemOperations.run();
        }
        MkSqliteStatement entries = m_database.prepare(QStringLiteral(
            "UPDATE cloud_directory_entries SET remote_path = ?2, parent_remote_path = ?3, "
            "item_id = CASE WHEN ?1 = ?4 THEN ?5 ELSE item_id END, "
            "item_name = CASE WHEN ?1 = ?4 THEN ?6 ELSE item_name END, "
            "etag = CASE WHEN ?1 = ?4 THEN ?7 ELSE etag END WHERE remote_path = ?1;"));
        for (const auto &[path, parent] : entryPaths) {
            entries.reset();
            entries.bindText(1, path);
            entries.bindText(2, mapped(path));
            // The moved root usually has a parent outside the moved tree, which is kept here.
            // recordTransferredItem and the delta code write the new parent afterwards through the
            // entry upsert. For a descendant, such as "Notes/a.md" with parent "Notes", both paths
            // are mapped.
            entries.bindText(3, mkCloudPathIsAffected(parent, sourcePath, isFolder) ? mapped(parent)
                                                                                   : parent);
            entries.bindText(4, sourcePath);
            entries.bindText(5, itemId);
            entries.bindText(6, itemName);
            bindOptional(entries, 7, eTag);
            entries.run();
        }
        // Renaming the markers keeps already listed folders known under their new path; otherwise
        // directorySnapshot would find none there.
        MkSqliteStatement markers = m_database.prepare(QStringLiteral(
            "UPDATE cloud_directory_snapshots SET parent_remote_path = ?2 "
            "WHERE parent_remote_path = ?1;"));
        for (const QString &path : markerPaths) {
            markers.reset();
            markers.bindText(1, path);
            markers.bindText(2, mapped(path));
            markers.run();
        }
    });
    // Read after the transaction, so it sees the renamed row. It also fills in the pending state
    // for the new path.
    return sourceSnapshot(destinationPath);
}

// Forgets an item together with its cached-source rows, entries and markers. Queued operations are
// untouched, which is why the delta code takes this route only when no path needs protecting.
void MkCloudOperationStore::removeRemotePath(const QString &remotePath, bool isFolder)
{
    const QStringList cachedPaths = affectedPaths(
        m_database, QStringLiteral("SELECT remote_path FROM cloud_source_snapshots;"), remotePath,
        isFolder);
    inTransaction([&] {
        MkSqliteStatement remove = m_database.prepare(
            QStringLiteral("DELETE FROM cloud_source_snapshots WHERE remote_path = ?1;"));
        for (const QString &path : cachedPaths) {
            remove.reset();
            remove.bindText(1, path);
            remove.run();
        }
        removeDirectorySubtree(remotePath);
    });
}

// Records the result of a finished copy or move in the manifest. A move first carries over what is
// known under the old path and returns the moved snapshot; a copy leaves the source alone and
// returns none.
std::optional<MkCloudSourceSnapshot> MkCloudOperationStore::recordTransferredItem(
    MkCloudItemTransferKind kind, const QString &sourcePath, const QString &folderPath,
    const QString &folderItemId, const MkCloudDirectoryEntry &item)
{
    std::optional<MkCloudSourceSnapshot> moved;
    if (kind == MkCloudItemTransferKind::move) {
        // The move has to precede the insert. Paths are unique in the entries table, so a row
        // already inserted at the destination would collide with the one being renamed to it.
        moved = moveRemotePath(sourcePath, item.remotePath, item.isFolder, item.itemId,
                               item.itemName, item.eTag);
    }
    const QString now = nowText();
    inTransaction([&] {
        insertDirectoryEntry(item, folderPath, folderItemId);
        // OR IGNORE keeps the recorded time of a folder that already has a marker, since one added
        // item is no new full listing.
        MkSqliteStatement marker = m_database.prepare(
            QStringLiteral("INSERT OR IGNORE INTO cloud_directory_snapshots "
                           "(parent_remote_path, recorded_at) VALUES (?1, ?2);"));
        marker.bindText(1, folderPath);
        marker.bindText(2, now);
        marker.run();
    });
    return moved;
}

void MkCloudOperationStore::recordCreatedItem(const QString &folderPath,
                                              const QString &folderItemId,
                                              const MkCloudDirectoryEntry &item)
{
    // A created item needs the same entry and marker as a copied one. The empty source path goes
    // unused, as only a move reads it.
    recordTransferredItem(MkCloudItemTransferKind::copy, QString(), folderPath, folderItemId, item);
}

// Condenses the queue and the snapshot row for one document into a single state. Unfinished
// operations decide first; only with none left do the generation ids tell whether the document is
// synchronized. The state starts as unavailable and stays so both without a matching snapshot and
// when the generation ids differ; the message separates the two.
MkCloudDocumentSyncStatus MkCloudOperationStore::documentSyncStatus(const QString &workspaceId,
                                                                    const QString &remotePath,
                                                                    const QString &itemId)
{
    MkCloudDocumentSyncStatus status;
    status.workspaceId = workspaceId;
    status.remotePath = remotePath;
    status.itemId = itemId;
    status.state = MkCloudDocumentSyncState::unavailable;
    {
        MkSqliteStatement cached = m_database.prepare(QStringLiteral(
            "SELECT item_id, local_generation_id, acknowledged_generation_id "
            "FROM cloud_source_snapshots WHERE remote_path = ?1;"));
        cached.bindText(1, remotePath);
        // A snapshot at the same path with another item id belongs to a different document, so it
        // is treated as having none.
        if (!cached.step() || cached.columnText(0) != itemId) {
            status.message = QStringLiteral("No verified local cloud baseline is available.");
            return status;
        }
        if (!cached.isNull(1)) {
            status.localGenerationId = cached.columnText(1);
        }
        if (!cached.isNull(2)) {
            status.acknowledgedGenerationId = cached.columnText(2);
        }
    }
    // Content operations must match the item id and must not be held. Item operations are matched
    // by workspace and path, and folder creation is left out. The newest row comes first, with id
    // breaking ties between equal times.
    MkSqliteStatement rows = m_database.prepare(QStringLiteral(
        "SELECT status, last_error FROM ("
        "SELECT status, last_error, created_at, id FROM cloud_operations "
        "WHERE workspace_id = ?1 AND remote_path = ?2 AND item_id = ?3 AND held = 0 "
        "AND status IN ('pending', 'syncing', 'retry', 'conflict') "
        "UNION ALL SELECT status, last_error, created_at, id FROM cloud_item_operations "
        "WHERE workspace_id = ?1 AND remote_path = ?2 AND kind <> 'createFolder' "
        "AND status IN ('pending', 'syncing', 'retry', 'conflict')) "
        "ORDER BY created_at DESC, id DESC;"));
    rows.bindText(1, workspaceId);
    rows.bindText(2, remotePath);
    rows.bindText(3, itemId);
    // The first row of each status, newest first.
    QHash<QString, std::optional<QString>> firstErrorByStatus;
    // Keeping the first row seen per status keeps its newest error. An older error does not
    // replace it, even if the newest row has none.
    while (rows.step()) {
        const QString rowStatus = rows.columnText(0);
        if (!firstErrorByStatus.contains(rowStatus)) {
            firstErrorByStatus.insert(rowStatus, rows.isNull(1) ? std::nullopt
                                                                : std::optional(rows.columnText(1)));
        }
    }
    // The order here outranks age: with a new 'pending' row and an older 'conflict' row the
    // document is conflicted, and the message comes from the conflict.
    const std::pair<const char *, MkCloudDocumentSyncState> precedence[] = {
        {"conflict", MkCloudDocumentSyncState::conflicted},
        {"syncing", MkCloudDocumentSyncState::syncing},
        {"retry", MkCloudDocumentSyncState::retrying},
        {"pending", MkCloudDocumentSyncState::queued},
    };
    for (const auto &[name, state] : precedence) {
        const auto found = firstErrorByStatus.constFind(QString::fromLatin1(name));
        if (found != firstErrorByStatus.cend()) {
            status.state = state;
            status.message = found.value();
            return status;
        }
    }
    // Both values are optional, and two unset ones compare equal, so a snapshot without any
    // generation ids counts as synchronized.
    if (status.localGenerationId == status.acknowledgedGenerationId) {
        status.state = MkCloudDocumentSyncState::synchronized;
    } else {
        status.message = QStringLiteral("The cloud generation checkpoint is incomplete.");
    }
    return status;
}

#undef MK_ENTRY_COLUMNS

namespace {

// Why the manifest cannot hold an entry of this name, or none when it can.
std::optional<QString> invalidDeltaNameReason(const QString &name)
{
    if (name.isEmpty()) {
        return QStringLiteral("its name is empty");
    }
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
        return QStringLiteral("its name is \"%1\"").arg(name);
    }
    // Paths are built by joining names with '/', so an item named "a/b" would be indistinguishable
    // from an item "b" inside a folder "a". The backslash is refused in the same way.
    for (const QChar separator : {QLatin1Char('/'), QLatin1Char('\\')}) {
        if (name.contains(separator)) {
            return QStringLiteral("its name holds \"%1\"").arg(separator);
        }
    }
    return std::nullopt;
}

} // namespace

// Applies one page of remote changes. Inside it moveRemotePath, removeRemotePath and their like
// call inTransaction again, so that helper has to go on accepting nested calls.
MkCloudDirectoryDeltaApplyResult MkCloudOperationStore::applyDirectoryDelta(
    const QList<MkCloudDirectoryDeltaEntry> &entries, const QSet<QString> &openPaths,
    const QString &rootItemId, const QString &workspaceId)
{
    MkCloudDirectoryDeltaApplyResult result;
    // One transaction: a failure part-way leaves none of the page applied.
    inTransaction([&] { result = applyDirectoryDeltaEntries(entries, openPaths, rootItemId, workspaceId); });
    return result;
}

// Works through the page in phases: keep the last entry per item, bring the ignored set up to
// date, place live entries from the top down, then process deletions. Entries whose parent is
// unknown stay pending, and the ids of those parents are returned. Must run inside
// applyDirectoryDelta's transaction, as it writes from the first phases on.
MkCloudDirectoryDeltaApplyResult MkCloudOperationStore::applyDirectoryDeltaEntries(
    const QList<MkCloudDirectoryDeltaEntry> &entries, const QSet<QString> &openPaths,
    const QString &rootItemId, const QString &workspaceId)
{
    QList<MkCloudRemoteChange> changes;
    QList<MkCloudSkippedDeltaEntry> skipped;

    // Collect: a later entry of an item replaces the earlier one in its place.
    MkInsertionOrderedMap<MkCloudDirectoryDeltaEntry> byItem;
    for (const MkCloudDirectoryDeltaEntry &entry : entries) {
        // The root has no manifest row of its own and is represented by the empty path, so its
        // entry is left out together with entries lacking an id.
        if (!entry.itemId.isEmpty() && entry.itemId != rootItemId) {
            byItem.insertOrAssign(entry.itemId, entry);
        }
    }
    // Mirrors the ignored table in memory; each later change is made to both so that they stay
    // equal.
    QSet<QString> ignored;
    {
        MkSqliteStatement select =
            m_database.prepare(QStringLiteral("SELECT item_id FROM cloud_ignored_remote_items;"));
        while (select.step()) {
            ignored.insert(select.columnText(0));
        }
    }
    MkInsertionOrderedMap<MkCloudDirectoryDeltaEntry> live;
    for (const auto &[itemId, entry] : byItem) {
        if (!entry.deleted) {
            live.insert(itemId, entry);
        }
    }
    // Applies to direct children of the root and ignores case, so ".Mnemark" at the top is
    // reserved while the same name inside a subfolder is an ordinary item.
    const auto isReserved = [&rootItemId](const MkCloudDirectoryDeltaEntry &entry) {
        return entry.parentItemId && *entry.parentItemId == rootItemId
               && entry.name.compare(QLatin1String(".mnemark"), Qt::CaseInsensitive) == 0;
    };
    // Looks one level up only. Deeper descendants are reached because the loops below repeat until
    // a pass changes nothing.
    const auto isBelowIgnored = [&ignored](const MkCloudDirectoryDeltaEntry &entry) {
        return entry.parentItemId && ignored.contains(*entry.parentItemId);
    };

    // An item skipped for its name that now has a valid one, outside anything ignored, counts
    // again, and so do the items that later pages bring below it.
    MkSqliteStatement forgetIgnored = m_database.prepare(
        QStringLiteral("DELETE FROM cloud_ignored_remote_items WHERE item_id = ?1;"));
    // Forgetting a folder can free an ignored child, even one visited earlier in the same pass, so
    // passes repeat. Each successful pass shrinks the ignored set, which ends the loop.
    for (bool forgotAny = true; forgotAny;) {
        forgotAny = false;
        for (const auto &[itemId, entry] : live) {
            if (ignored.contains(itemId) && !isReserved(entry) && !isBelowIgnored(entry)
                && !invalidDeltaNameReason(entry.name)) {
                forgetIgnored.reset();
                forgetIgnored.bindText(1, itemId);
                forgetIgnored.run();
                ignored.remove(itemId);
                forgotAny = true;
            }
        }
    }

    // The reserved metadata folder at the root, entries whose name no path can hold and
    // everything in either stay out of the manifest; ids join the ignored set at once, so the
    // page's order does not matter.
    MkSqliteStatement rememberIgnored = m_database.prepare(
        QStringLiteral("INSERT OR IGNORE INTO cloud_ignored_remote_items (item_id) VALUES (?1);"));
    for (bool ignoredAny = true; ignoredAny;) {
        ignoredAny = false;
        // A child listed before its ignored parent is missed in this pass and caught in the next.
        // Each hit takes an entry out of live, so the passes come to an end.
        for (const QString &itemId : live.keys()) {
            const MkCloudDirectoryDeltaEntry entry = live.value(itemId);
            const bool reservedOrBelow = isReserved(entry) || isBelowIgnored(entry);
            // The name is not examined for reserved entries or those below an ignored item, so
            // they are left out without being reported as skipped for their name.
            const std::optional<QString> invalid =
                reservedOrBelow ? std::nullopt : invalidDeltaNameReason(entry.name);
            if (!reservedOrBelow && !invalid) {
                continue;
            }
            // An id already in the ignored set was dealt with before, so a later page that repeats
            // the item does not report it again.
            if (invalid && !ignored.contains(itemId)) {
                QString parentPath;
                if (entry.parentItemId && *entry.parentItemId != rootItemId) {
                    // The folder path is added when the parent is already stored; otherwise the
                    // report shows the bare name.
                    if (const std::optional<StoredDirectoryRow> parent =
                            storedDirectoryRowForItemId(*entry.parentItemId, true)) {
                        parentPath = parent->entry.remotePath;
                    }
                }
                skipped.append({itemId,
                                parentPath.isEmpty() ? entry.name
                                                     : parentPath + QLatin1Char('/') + entry.name,
                                *invalid});
            }
            // An item that was in the manifest and has now become ignored, for example through a
            // rename, disappears from the user's view, so its rows go and a deletion is reported.
            if (const std::optional<StoredDirectoryRow> row =
                    storedDirectoryRowForItemId(itemId, false)) {
                removeDirectorySubtree(row->entry.remotePath);
                changes.append(deletedChange(*row));
            }
            rememberIgnored.reset();
            rememberIgnored.bindText(1, itemId);
            rememberIgnored.run();
            ignored.insert(itemId);
            live.remove(itemId);
            ignoredAny = true;
        }
    }

    // Place parents before their children, one pass per level of new folders.
    MkInsertionOrderedMap<MkCloudDirectoryDeltaEntry> pending = live;
    MkSqliteStatement upsert = prepareDirectoryEntryInsert();
    MkSqliteStatement marker = m_database.prepare(
        QStringLiteral("INSERT OR IGNORE INTO cloud_directory_snapshots (parent_remote_path, "
                       "recorded_at) VALUES (?1, ?2);"));
    // If a page lists a file before its new folder, the first pass skips the file and places the
    // folder, and the second finds the folder stored and places the file. The loop stops once a
    // pass places nothing, so entries with an unknown parent, or parents that refer to each other,
    // cannot keep it running.
    for (bool placedAny = true; placedAny && !pending.isEmpty();) {
        placedAny = false;
        for (const QString &itemId : pending.keys()) {
            const MkCloudDirectoryDeltaEntry entry = pending.value(itemId);
            // Waiting for a pending parent matters for known folders too: if the parent is moving
            // in this page, its stored path is still the old one and the child would be placed
            // there.
            if (!entry.parentItemId || entry.parentItemId->isEmpty()
                || pending.contains(*entry.parentItemId)) {
                continue;
            }
            QString parentPath;
            if (*entry.parentItemId != rootItemId) {
                const std::optional<StoredDirectoryRow> parent =
                    storedDirectoryRowForItemId(*entry.parentItemId, true);
                // The parent is neither in this page nor stored as a folder. The entry stays
                // pending and its parent id is returned at the end.
                if (!parent) {
                    continue;
                }
                parentPath = parent->entry.remotePath;
            }
            const QString newPath =
                parentPath.isEmpty() ? entry.name : parentPath + QLatin1Char('/') + entry.name;
            const std::optional<QString> modifiedAt = utcTextOrNone(entry.modifiedAt);
            const std::optional<StoredDirectoryRow> stored =
                storedDirectoryRowForItemId(itemId, false);
            // An entry is reported only if some stored field differs. Times are compared in their
            // stored text form, so both sides have the same precision. The row is written either
            // way.
            const bool changed =
                !stored
                || !(stored->entry.remotePath == newPath
                     && stored->parentItemId == entry.parentItemId
                     && stored->entry.itemName == entry.name
                     && stored->entry.isFolder == entry.isFolder
                     && stored->entry.eTag == entry.eTag && stored->entry.webUrl == entry.webUrl
                     && stored->entry.size == entry.size && stored->modifiedAtText == modifiedAt);
            const bool moved = stored && stored->entry.remotePath != newPath;
            // Moving first carries descendants, cached copies and queued operations to the new
            // path. The upsert alone would leave the old row behind as a second entry for the same
            // item.
            if (moved) {
                moveRemotePath(stored->entry.remotePath, newPath, stored->entry.isFolder, itemId,
                               entry.name, entry.eTag);
            }
            MkCloudDirectoryEntry placed;
            placed.remotePath = newPath;
            placed.itemId = itemId;
            placed.itemName = entry.name;
            placed.isFolder = entry.isFolder;
            placed.eTag = entry.eTag;
            placed.webUrl = entry.webUrl;
            placed.size = entry.size;
            placed.lastModifiedAt = entry.modifiedAt;
            // Sets the final parent path and id, which moveRemotePath leaves unchanged for the
            // moved item itself.
            runDirectoryEntryInsert(upsert, placed, parentPath, *entry.parentItemId);
            marker.reset();
            marker.bindText(1, parentPath);
            marker.bindText(2, nowText());
            marker.run();
            if (!entry.isFolder) {
                reconcileChangedSource(entry.eTag, itemId, openPaths.contains(newPath), newPath);
            }
            if (changed) {
                MkCloudRemoteChange change;
                change.remotePath = newPath;
                if (moved) {
                    // stored is a copy taken before the move, so it still holds the old path.
                    change.oldRemotePath = stored->entry.remotePath;
                }
                change.itemId = itemId;
                change.itemName = entry.name;
                change.isFolder = entry.isFolder;
                change.eTag = entry.eTag;
                change.webUrl = entry.webUrl;
                change.size = entry.size;
                change.lastModifiedAt = entry.modifiedAt;
                changes.append(change);
            }
            pending.remove(itemId);
            placedAny = true;
        }
    }

    // Deletions wait until the whole page could be placed, so a retry applies them once.
    if (pending.isEmpty()) {
        for (const auto &[itemId, entry] : byItem) {
            if (!entry.deleted) {
                continue;
            }
            // Ignored items have no manifest row to delete. Forgetting the id is enough, and no
            // change is reported for something that was not shown.
            if (ignored.remove(itemId)) {
                forgetIgnored.reset();
                forgetIgnored.bindText(1, itemId);
                forgetIgnored.run();
                continue;
            }
            const std::optional<StoredDirectoryRow> row = storedDirectoryRowForItemId(itemId, false);
            // The row may already be gone, for instance because its folder was deleted earlier in
            // this loop. Such a child gets no deletion of its own in the result.
            if (!row) {
                continue;
            }
            changes.append(deletedChange(*row));
            const QString &path = row->entry.remotePath;
            const bool isFolder = row->entry.isFolder;
            // Two things protect a path from plain removal: unfinished work on it, and being open,
            // since an open document still uses its cached copy even with nothing queued.
            QSet<QString> protectedPaths = unresolvedMutationPaths(path, isFolder);
            for (const QString &open : openPaths) {
                if (mkCloudPathIsAffected(open, path, isFolder)) {
                    protectedPaths.insert(open);
                }
            }
            if (protectedPaths.isEmpty()) {
                removeRemotePath(path, isFolder);
                continue;
            }
            // If the folder "Notes" is deleted while "Notes/a.md" is open and "Notes/b.md" is
            // merely cached, both leave the listing, the snapshot row of "a.md" stays and that of
            // "b.md" is dropped. A conflict arises only where content operations are queued.
            for (const QString &kept : protectedPaths) {
                preserveRemoteDeletionConflict(kept, workspaceId);
            }
            removeDirectorySubtree(path);
            removeUnprotectedDeletedSources(path, isFolder, protectedPaths);
        }
    }

    MkCloudDirectoryDeltaApplyResult result;
    result.changes = changes;
    result.skipped = skipped;
    // Whatever is left could not be placed. A non-empty set therefore also means that the page's
    // deletions were held back; entries without a parent id add nothing here.
    for (const QString &itemId : pending.keys()) {
        if (const std::optional<QString> parent = pending.value(itemId).parentItemId) {
            result.unresolvedParentItemIds.insert(*parent);
        }
    }
    return result;
}
