/*
 * Turns rows of the local cloud tables into the store's in-memory objects, and holds the path and
 * conflict helpers that remote changes pass through. The row readers fetch columns by name through
 * small accessors, so a query may order its columns freely as long as each needed name is present.
 * Directory entries get their availability computed from the operation and snapshot tables while
 * the row is read. The conflict helpers mark queued local work when its remote item changed or
 * disappeared. Several helpers run more than one statement and open no transaction themselves, so
 * atomicity depends on the caller.
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "cloud/runtime/mk_cloud_shared_database.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <QFileInfo>
#include <QVariantList>

namespace {

// Scans the result columns on each call and compares whole names, so a query that omits or renames
// a needed column fails here with an exception instead of yielding an empty value. A NULL in a
// column that is present is a separate case, left to the accessors below.
int columnNamed(const MkSqliteStatement &row, const char *name)
{
    for (int index = 0; index < row.columnCount(); ++index) {
        if (row.columnName(index) == QLatin1String(name)) {
            return index;
        }
    }
    throw MkStateException(QStringLiteral("The stored row has no column %1.")
                               .arg(QString::fromLatin1(name)));
}

// Makes no null check, so nullable columns go through optionalText instead.
QString text(const MkSqliteStatement &row, const char *name)
{
    return row.columnText(columnNamed(row, name));
}

// Keeps NULL and the empty string apart: NULL gives no value, while '' gives a present but empty
// string.
std::optional<QString> optionalText(const MkSqliteStatement &row, const char *name)
{
    const int column = columnNamed(row, name);
    if (row.isNull(column)) {
        return std::nullopt;
    }
    return row.columnText(column);
}

qint64 integer(const MkSqliteStatement &row, const char *name)
{
    return row.columnInt64(columnNamed(row, name));
}

// Any non-zero value is true, NULL is false.
bool flag(const MkSqliteStatement &row, const char *name)
{
    const int column = columnNamed(row, name);
    return !row.isNull(column) && row.columnInt64(column) != 0;
}

// The rating column holds an integer, or text that names one in rows written elsewhere.
QVariant storedRating(const MkSqliteStatement &row)
{
    const int column = columnNamed(row, "rating");
    // Switches on the type of the value in this row, because SQLite types each stored value and
    // not just the column. Text "3" becomes the integer 3, while text that is no whole number is
    // handed on unchanged for mkCloudRatingFromMessage to interpret.
    switch (row.columnType(column)) {
    case MkSqliteColumnType::integer:
        return QVariant::fromValue(qint64(row.columnInt64(column)));
    case MkSqliteColumnType::real:
        return row.columnDouble(column);
    case MkSqliteColumnType::null:
        return {};
    default: {
        const QString stored = row.columnText(column);
        bool isInteger = false;
        const qint64 value = stored.toLongLong(&isInteger);
        return isInteger ? QVariant::fromValue(value) : QVariant(stored);
    }
    }
}

} // namespace

// Writes an unset value as NULL, the form optionalText reads back as unset, so the difference from
// an empty string survives storage.
void MkCloudOperationStore::bindOptional(MkSqliteStatement &statement, int index,
                                         const std::optional<QString> &value)
{
    if (value) {
        statement.bindText(index, *value);
    } else {
        statement.bindNull(index);
    }
}

void MkCloudOperationStore::bindOptional(MkSqliteStatement &statement, int index,
                                         const std::optional<qint64> &value)
{
    if (value) {
        statement.bindInt64(index, *value);
    } else {
        statement.bindNull(index);
    }
}

QString MkCloudOperationStore::safeError(std::exception_ptr error)
{
    return mkCloudShortenedErrorText(mkShownExceptionText(error));
}

QString MkCloudOperationStore::messageJsonText(const QVariantMap &message)
{
    return mkCloudMessageJsonText(message);
}

QVariantMap MkCloudOperationStore::messageFromJsonText(const QString &text, const QString &what)
{
    return mkCloudMessageFromJsonText(text, what);
}

MkDateTime MkCloudOperationStore::utcTimeFromText(const QString &text)
{
    return mkCloudUtcTimeFromText(text);
}

// Fills the fields both kinds share, then lets the kind column pick the result: "documentReplace"
// gives a document mutation, and any other text is read as a card mutation. The row must carry the
// columns of its branch, since a missing name throws.
MkCloudPendingContentMutation MkCloudOperationStore::operationFromRow(const MkSqliteStatement &row)
{
    MkCloudPendingMutation base;
    base.status = mkCloudStoredEnum<MkCloudOperationStatus>(text(row, "status"), "operation status");
    base.id = text(row, "id");
    base.workspaceId = text(row, "workspace_id");
    base.remotePath = text(row, "remote_path");
    base.itemId = text(row, "item_id");
    base.itemName = text(row, "item_name");
    base.originInstanceId = optionalText(row, "origin_instance_id");
    base.baseEtag = optionalText(row, "base_etag");
    base.localSnapshotPath = text(row, "local_snapshot_path");
    base.attemptCount = integer(row, "attempt_count");
    // The document branch has to return before the card columns are parsed. Conflict rows written
    // by ensureSyntheticDocumentConflict hold '{}' for both cards and an empty rating, which
    // describe no card.
    if (text(row, "kind") == QLatin1String("documentReplace")) {
        MkCloudPendingDocumentMutation document {base};
        document.remoteDeleted = flag(row, "remote_deleted");
        return document;
    }
    MkCloudPendingCardMutation card {base};
    card.expectedCard = mkSrsCardFromMessage(
        messageFromJsonText(text(row, "expected_json"), QStringLiteral("Expected card")));
    card.updatedCard = mkSrsCardFromMessage(
        messageFromJsonText(text(row, "updated_json"), QStringLiteral("Updated card")));
    card.rating = mkCloudRatingFromMessage(storedRating(row));
    card.reviewedAt = utcTimeFromText(text(row, "reviewed_at"));
    card.remoteCardMissing = flag(row, "remote_card_missing");
    return card;
}

MkCloudPendingItemOperation MkCloudOperationStore::itemOperationFromRow(
    const MkSqliteStatement &row)
{
    MkCloudPendingItemOperation operation;
    operation.id = text(row, "id");
    operation.workspaceId = text(row, "workspace_id");
    operation.kind = mkCloudStoredEnum<MkCloudItemMutationKind>(text(row, "kind"), "item operation kind");
    operation.remotePath = text(row, "remote_path");
    // A NULL source leaves operation.source unset, so code that needs the source path has to test
    // it first, as replaceDirectorySnapshot does.
    if (const std::optional<QString> source = optionalText(row, "source_json")) {
        operation.source = MkCloudDirectoryEntry::fromMessage(
            messageFromJsonText(*source, QStringLiteral("Item operation source")));
    }
    operation.parentRemotePath = text(row, "parent_remote_path");
    operation.parentItemId = text(row, "parent_item_id");
    operation.destinationName = text(row, "destination_name");
    operation.localSnapshotPath = optionalText(row, "local_snapshot_path");
    operation.status =
        mkCloudStoredEnum<MkCloudItemOperationStatus>(text(row, "status"), "item operation status");
    operation.attemptCount = integer(row, "attempt_count");
    operation.lastError = optionalText(row, "last_error");
    operation.createdAt = utcTimeFromText(text(row, "created_at"));
    operation.dependencyId = optionalText(row, "dependency_id");
    operation.originInstanceId = optionalText(row, "origin_instance_id");
    return operation;
}

MkCloudPendingReviewEventBatch MkCloudOperationStore::reviewEventOperationFromRow(
    const MkSqliteStatement &row)
{
    MkCloudPendingReviewEventBatch batch;
    batch.id = text(row, "id");
    batch.workspaceId = text(row, "workspace_id");
    batch.remotePath = text(row, "remote_path");
    batch.itemName = text(row, "item_name");
    batch.localSnapshotPath = text(row, "local_snapshot_path");
    batch.status = mkCloudStoredEnum<MkCloudReviewEventOperationStatus>(text(row, "status"),
                                                                 "review-event batch status");
    batch.attemptCount = integer(row, "attempt_count");
    batch.lastError = optionalText(row, "last_error");
    batch.createdAt = utcTimeFromText(text(row, "created_at"));
    return batch;
}

MkCloudStagedReviewEvent MkCloudOperationStore::stagedReviewEventFromRow(
    const MkSqliteStatement &row)
{
    // Valid JSON may also be an array, a number or a string. The object check turns those into a
    // format error that names the staged event before the codec reads any field.
    const MkJson event = mkJsonParse(text(row, "event_json"), QStringLiteral("Staged review event"));
    if (!event.is_object()) {
        throw MkFormatException(QStringLiteral("Staged review event must be a JSON object."));
    }
    return {text(row, "id"), text(row, "session_key"), MkReviewEventCodec::eventFromJson(event)};
}

// Needs the eight columns that the manifest queries select, by name. It is not a plain conversion:
// the availability at the end costs up to two further queries per row, which counts when a long
// folder is read.
MkCloudDirectoryEntry MkCloudOperationStore::directoryEntryFromRow(const MkSqliteStatement &row)
{
    MkCloudDirectoryEntry entry;
    entry.remotePath = text(row, "remote_path");
    entry.itemId = text(row, "item_id");
    entry.itemName = text(row, "item_name");
    entry.isFolder = flag(row, "is_folder");
    entry.eTag = optionalText(row, "etag");
    entry.webUrl = optionalText(row, "web_url");
    // The size stays unset when the length is NULL, so an unknown size is not mistaken for an
    // empty file of 0 bytes.
    const int size = columnNamed(row, "byte_length");
    if (!row.isNull(size)) {
        entry.size = row.columnInt64(size);
    }
    if (const std::optional<QString> modified = optionalText(row, "modified_at")) {
        entry.lastModifiedAt = MkDateTime::parseIso8601(*modified);
    }
    // Availability has no column of its own; it is worked out at read time, so it follows the
    // operation queue and the cached file without any row being rewritten.
    entry.availability = fileAvailability(entry.remotePath);
    return entry;
}

// Ranks the states as conflict, pending, cached, cloudOnly and returns the first that applies.
// Only operations on exactly this path count, so a queued save of "Notes/a.md" leaves the folder
// "Notes" unaffected. Held operations are not filtered out here, unlike in documentSyncStatus.
MkCloudFileAvailability MkCloudOperationStore::fileAvailability(const QString &remotePath)
{
    MkSqliteStatement statuses = m_database.prepare(QStringLiteral(
        "SELECT status FROM cloud_operations WHERE remote_path = ?1 "
        "AND status IN ('pending', 'syncing', 'retry', 'conflict') "
        "UNION ALL SELECT status FROM cloud_item_operations WHERE remote_path = ?1 "
        "AND status IN ('pending', 'syncing', 'retry', 'conflict');"));
    statuses.bindText(1, remotePath);
    bool anyUnresolved = false;
    // A conflict ends the search at once, but another status can only be noted, because a later
    // row may still be a conflict: rows 'pending', 'conflict' give conflict, not pending.
    while (statuses.step()) {
        if (statuses.columnText(0) == QLatin1String("conflict")) {
            return MkCloudFileAvailability::conflict;
        }
        anyUnresolved = true;
    }
    if (anyUnresolved) {
        return MkCloudFileAvailability::pending;
    }
    MkSqliteStatement cached = m_database.prepare(
        QStringLiteral("SELECT cache_path FROM cloud_source_snapshots WHERE remote_path = ?1;"));
    cached.bindText(1, remotePath);
    // The row alone is not enough. If the cached file has gone from disk, the item counts as
    // cloudOnly.
    if (cached.step() && QFileInfo::exists(cached.columnText(0))) {
        return MkCloudFileAvailability::cached;
    }
    return MkCloudFileAvailability::cloudOnly;
}

// An exact, case-sensitive prefix test: "_" and "%" in a path are ordinary characters.
void MkCloudOperationStore::removeDirectorySubtree(const QString &remotePath)
{
    // Comparing one character more than the root's length makes the separator part of the test:
    // for "Notes" the first six characters must be "Notes/", so "Notes/a.md" goes and
    // "Notes2/a.md" stays. Source snapshots and queued operations are left alone; callers decide
    // about those.
    MkSqliteStatement entries = m_database.prepare(QStringLiteral(
        "DELETE FROM cloud_directory_entries WHERE remote_path = ?1 "
        "OR substr(remote_path, 1, length(?1) + 1) = ?1 || '/';"));
    entries.bindText(1, remotePath);
    entries.run();
    // The markers have to go with the entries. directorySnapshot takes a marker without entries as
    // a folder known to be empty, so a leftover marker would present a removed folder as a listed
    // one.
    MkSqliteStatement markers = m_database.prepare(QStringLiteral(
        "DELETE FROM cloud_directory_snapshots WHERE parent_remote_path = ?1 "
        "OR substr(parent_remote_path, 1, length(?1) + 1) = ?1 || '/';"));
    markers.bindText(1, remotePath);
    markers.run();
}

// Tells whether an operation on root also touches path: the item itself, or, for a folder,
// anything below it. With root "Notes", "Notes/a.md" qualifies because the character at index 5 is
// '/', while "Notes2/a.md" has '2' there. The size test comes first so that index is valid.
bool mkCloudPathIsAffected(const QString &path, const QString &root, bool isFolder)
{
    if (path == root) {
        return true;
    }
    return isFolder && path.size() > root.size() && path.startsWith(root)
           && path.at(root.size()) == QLatin1Char('/');
}

// Expects a path that mkCloudPathIsAffected accepted for sourceRoot; the prefix is cut by length
// and not checked again. Moving "Notes" to "Archive/Notes" maps "Notes/a.md" to "Archive/Notes"
// plus "/a.md".
QString mkCloudMapAffectedPath(const QString &path, const QString &sourceRoot,
                               const QString &destinationRoot)
{
    return path == sourceRoot ? destinationRoot : destinationRoot + path.mid(sourceRoot.size());
}

// Finds a row by item id, which lets the delta code recognise an item whose path has changed. It
// skips the availability lookup and keeps the modification time also as stored text, so that a
// delta can be compared with exactly what was written. With foldersOnly a file of that id is
// treated as absent, as needed when looking for a parent.
std::optional<MkCloudOperationStore::StoredDirectoryRow>
MkCloudOperationStore::storedDirectoryRowForItemId(const QString &itemId, bool foldersOnly)
{
    MkSqliteStatement select = m_database.prepare(
        foldersOnly ? QStringLiteral("SELECT * FROM cloud_directory_entries WHERE item_id = ?1 "
                                     "AND is_folder = 1 LIMIT 1;")
                    : QStringLiteral(
                          "SELECT * FROM cloud_directory_entries WHERE item_id = ?1 LIMIT 1;"));
    select.bindText(1, itemId);
    if (!select.step()) {
        return std::nullopt;
    }
    StoredDirectoryRow row;
    row.entry.remotePath = text(select, "remote_path");
    row.entry.itemId = text(select, "item_id");
    row.entry.itemName = text(select, "item_name");
    row.entry.isFolder = flag(select, "is_folder");
    row.entry.eTag = optionalText(select, "etag");
    row.entry.webUrl = optionalText(select, "web_url");
    const int size = columnNamed(select, "byte_length");
    if (!select.isNull(size)) {
        row.entry.size = select.columnInt64(size);
    }
    row.modifiedAtText = optionalText(select, "modified_at");
    if (row.modifiedAtText) {
        row.entry.lastModifiedAt = MkDateTime::parseIso8601(*row.modifiedAtText);
    }
    row.parentItemId = optionalText(select, "parent_item_id");
    return row;
}

// Describes the deleted item from its last stored row. The row is a copy, so this also works after
// the table row has been removed.
MkCloudRemoteChange MkCloudOperationStore::deletedChange(const StoredDirectoryRow &row)
{
    MkCloudRemoteChange change;
    change.kind = MkCloudRemoteChangeKind::deleted;
    change.remotePath = row.entry.remotePath;
    change.itemId = row.entry.itemId;
    change.itemName = row.entry.itemName;
    change.isFolder = row.entry.isFolder;
    change.eTag = row.entry.eTag;
    change.webUrl = row.entry.webUrl;
    change.size = row.entry.size;
    change.lastModifiedAt = row.entry.lastModifiedAt;
    return change;
}

// Returns the paths at or below remotePath that still have unfinished work in either operation
// table. The filtering happens here and not in SQL so that it uses the same path rule as the rest
// of the store; the set absorbs repeats.
QSet<QString> MkCloudOperationStore::unresolvedMutationPaths(const QString &remotePath,
                                                             bool isFolder)
{
    QSet<QString> paths;
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT DISTINCT remote_path FROM cloud_operations "
        "WHERE status IN ('pending', 'syncing', 'retry', 'conflict') "
        "UNION SELECT DISTINCT remote_path FROM cloud_item_operations "
        "WHERE status IN ('pending', 'syncing', 'retry', 'conflict');"));
    while (select.step()) {
        const QString path = select.columnText(0);
        if (mkCloudPathIsAffected(path, remotePath, isFolder)) {
            paths.insert(path);
        }
    }
    return paths;
}

// Reacts to a new remote revision of a cached file. Nothing happens when no copy is cached, the
// copy belongs to another item id, the provider sent no eTag, or the eTags match. A copy cached
// without an eTag differs from any eTag that arrives, so it counts as changed. With queued work
// the document saves become conflicts; without it the snapshot row is dropped unless the document
// is open.
void MkCloudOperationStore::reconcileChangedSource(const std::optional<QString> &eTag,
                                                   const QString &itemId, bool isOpen,
                                                   const QString &remotePath)
{
    const std::optional<MkCloudSourceSnapshot> cached = sourceSnapshot(remotePath);
    if (!cached || cached->itemId != itemId || !eTag || cached->eTag == eTag) {
        return;
    }
    if (cached->hasPendingMutations) {
        // Rows already in conflict keep their message, and queued card operations keep their
        // status. remote_deleted is cleared because the item has just been reported as present.
        MkSqliteStatement conflict = m_database.prepare(QStringLiteral(
            "UPDATE cloud_operations SET status = 'conflict', last_error = ?2, remote_deleted = 0 "
            "WHERE remote_path = ?1 AND kind = 'documentReplace' "
            "AND status IN ('pending', 'syncing', 'retry');"));
        conflict.bindText(1, remotePath);
        conflict.bindText(
            2, QStringLiteral(
                   "The document changed in cloud storage before the local save was uploaded."));
        conflict.run();
    } else if (!isOpen) {
        // The next use downloads the new revision.
        MkSqliteStatement remove = m_database.prepare(
            QStringLiteral("DELETE FROM cloud_source_snapshots WHERE remote_path = ?1;"));
        remove.bindText(1, remotePath);
        remove.run();
    }
    // An open document with nothing queued holds no local version: its cached copy is the
    // revision it was opened at. The window takes the new revision while its pane is unedited,
    // and edits made there meet the change as a conflict when their save is uploaded. A conflict
    // here would offer to upload the old copy over the other device's edit.
}

// Makes sure one document conflict exists for the snapshot: it first updates the unresolved
// document saves and inserts a row only when there were none. Since 'conflict' is among the
// statuses matched, a repeated call refreshes the existing row instead of adding another.
void MkCloudOperationStore::ensureSyntheticDocumentConflict(const QString &message,
                                                            bool remoteDeleted,
                                                            const MkCloudSourceSnapshot &snapshot,
                                                            const QString &workspaceId)
{
    MkSqliteStatement conflict = m_database.prepare(QStringLiteral(
        "UPDATE cloud_operations SET status = 'conflict', remote_deleted = ?2, last_error = ?3 "
        "WHERE remote_path = ?1 AND kind = 'documentReplace' "
        "AND status IN ('pending', 'syncing', 'retry', 'conflict');"));
    conflict.bindText(1, snapshot.remotePath);
    conflict.bindInt64(2, remoteDeleted ? 1 : 0);
    conflict.bindText(3, message);
    conflict.run();
    // SQLite counts each row the UPDATE matched, even if its values stayed the same. The count
    // belongs to the latest write, so no other statement may come between.
    if (m_database.changes() > 0) {
        return;
    }
    // The user meets one conflict whose local side is the cached copy.
    const MkDateTime now = m_clock.now();
    // One clock reading serves the id, reviewed_at and created_at. The id joins the item id with
    // the microseconds of that reading, which separates conflicts of the same item made at
    // different times.
    const QString nowUtc = mkCloudUtcText(now);
    MkSqliteStatement insert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_operations (id, workspace_id, kind, remote_path, item_id, item_name, "
        "origin_instance_id, base_etag, expected_json, updated_json, reviewed_at, rating, "
        "local_snapshot_path, status, held, remote_deleted, remote_card_missing, attempt_count, "
        "last_error, created_at) VALUES (?1, ?2, 'documentReplace', ?3, ?4, ?5, NULL, ?6, '{}', "
        "'{}', ?7, '', ?8, 'conflict', 0, ?9, 0, 0, ?10, ?7);"));
    // One arg call: an item id holding "%1" stays as it is.
    insert.bindText(1, QStringLiteral("remote-conflict:%1:%2")
                           .arg(snapshot.itemId, QString::number(now.microsecondsSinceEpoch())));
    insert.bindText(2, workspaceId);
    insert.bindText(3, snapshot.remotePath);
    insert.bindText(4, snapshot.itemId);
    insert.bindText(5, snapshot.itemName);
    bindOptional(insert, 6, snapshot.eTag);
    insert.bindText(7, nowUtc);
    insert.bindText(8, snapshot.cachePath);
    insert.bindInt64(9, remoteDeleted ? 1 : 0);
    insert.bindText(10, message);
    insert.run();
}

// Turns unfinished local work on a remotely deleted document into a conflict. Without a cached
// file there is no local version to offer, so it returns and leaves the rows as they are.
void MkCloudOperationStore::preserveRemoteDeletionConflict(const QString &remotePath,
                                                           const QString &workspaceId)
{
    const std::optional<MkCloudSourceSnapshot> cached = sourceSnapshot(remotePath);
    if (!cached || !QFileInfo::exists(cached->cachePath)) {
        return;
    }
    const QString message =
        QStringLiteral("The cloud document was deleted while this device retained a local version.");
    // No kind is named here, so queued card operations become conflicts as well as document saves.
    MkSqliteStatement conflict = m_database.prepare(QStringLiteral(
        "UPDATE cloud_operations SET status = 'conflict', remote_deleted = 1, last_error = ?2 "
        "WHERE remote_path = ?1 AND status IN ('pending', 'syncing', 'retry', 'conflict');"));
    conflict.bindText(1, remotePath);
    conflict.bindText(2, message);
    conflict.run();
    // Only what this device saved or queued is a local version; an open document that was only
    // read keeps its cached copy for the window, and a later save of it meets the deletion.
    if (m_database.changes() > 0) {
        // If only card rows were updated, this adds the document conflict that carries the cached
        // copy; if a document row was among them, it just receives the same values again.
        ensureSyntheticDocumentConflict(message, true, *cached, workspaceId);
    }
}

// Drops the cached-source rows of a deleted item or folder, except the paths in protectedPaths,
// which must be full paths and not folder prefixes.
void MkCloudOperationStore::removeUnprotectedDeletedSources(const QString &remotePath,
                                                            bool isFolder,
                                                            const QSet<QString> &protectedPaths)
{
    QStringList doomed;
    {
        // The inner block ends the select before deleteSourceSnapshots runs, so no row is deleted
        // from the table while it is still being read.
        MkSqliteStatement select =
            m_database.prepare(QStringLiteral("SELECT remote_path FROM cloud_source_snapshots;"));
        while (select.step()) {
            const QString path = select.columnText(0);
            if (mkCloudPathIsAffected(path, remotePath, isFolder) && !protectedPaths.contains(path)) {
                doomed.append(path);
            }
        }
    }
    deleteSourceSnapshots(doomed);
}

// Removes the rows only; the cached files stay on disk.
void MkCloudOperationStore::deleteSourceSnapshots(const QStringList &remotePaths)
{
    MkSqliteStatement remove = m_database.prepare(
        QStringLiteral("DELETE FROM cloud_source_snapshots WHERE remote_path = ?1;"));
    for (const QString &path : remotePaths) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the bind.
        remove.reset();
        remove.bindText(1, path);
        remove.run();
    }
}
