/*
 * Keeps a durable queue of local changes in SQLite until they have been sent to the cloud. Content
 * edits, item operations such as creates and renames, and review-event batches have a table each,
 * while single review events wait in a staging table until a batch takes them over. A row is
 * normally queued as pending, listed by a pending query, claimed as syncing by a conditional
 * update, and then marked synced, retry, conflict or discarded. Enqueue methods also maintain the
 * cached-file rows in cloud_source_snapshots, so related writes share a transaction. When an item
 * gets a new id, the queued rows that refer to it are rewritten before its dependents are
 * released.
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <algorithm>

namespace {

// The states in which an operation still needs work; synced and discarded are the finished ones.
// It is a plain literal so that the compiler can join it to the SQL text on either side, which a
// QString constant would not allow.
#define MK_UNRESOLVED "('pending', 'syncing', 'retry', 'conflict')"

// Start of the item ids that resolveDependentItemOperations treats as local. A discarded create
// whose source id has this prefix also has its path removed from the store.
const QString kLocalItemPrefix = QStringLiteral("local:");

} // namespace

// An existing row for the path wins: neither its etag nor its cache path is replaced, whatever the
// arguments say. The check and the save are separate statements, so they rely on the transaction
// opened by the enqueue methods to stay consistent.
void MkCloudOperationStore::saveSourceSnapshotIfMissing(const QString &remotePath,
                                                        const QString &itemId,
                                                        const QString &itemName,
                                                        const QString &cachePath,
                                                        const std::optional<QString> &eTag)
{
    bool exists = false;
    withCachedStatement(CachedStatement::sourceSnapshotExists,
                        "SELECT 1 FROM cloud_source_snapshots WHERE remote_path = ?1;",
                        [&](MkSqliteStatement &existing) {
                            existing.bindText(1, remotePath);
                            exists = existing.step();
                        });
    if (exists) {
        return;
    }
    saveSourceSnapshot({remotePath, itemId, itemName, cachePath, eTag, true});
}

// Both kinds of content operation share the row and the cached-file row of a new path; a
// document save stores the empty text as its rating.
void MkCloudOperationStore::insertContentOperation(const MkCloudPendingMutation &mutation,
                                                   const QString &kind,
                                                   const QString &expectedJson,
                                                   const QString &updatedJson,
                                                   const QString &reviewedAt,
                                                   const std::optional<qint64> &rating, bool held)
{
    withCachedStatement(CachedStatement::contentInsert,
                        "INSERT INTO cloud_operations (id, workspace_id, kind, remote_path, "
                        "item_id, item_name, origin_instance_id, base_etag, expected_json, "
                        "updated_json, reviewed_at, rating, local_snapshot_path, status, held, "
                        "attempt_count, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                        "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17);",
                        [&](MkSqliteStatement &insert) {
                            insert.bindText(1, mutation.id);
                            insert.bindText(2, mutation.workspaceId);
                            insert.bindText(3, kind);
                            insert.bindText(4, mutation.remotePath);
                            insert.bindText(5, mutation.itemId);
                            insert.bindText(6, mutation.itemName);
                            bindOptional(insert, 7, mutation.originInstanceId);
                            bindOptional(insert, 8, mutation.baseEtag);
                            insert.bindText(9, expectedJson);
                            insert.bindText(10, updatedJson);
                            insert.bindText(11, reviewedAt);
                            // The column holds either an integer or text, so code that reads it
                            // has to allow for both kinds of value.
                            if (rating) {
                                insert.bindInt64(12, *rating);
                            } else {
                                insert.bindText(12, QString(QLatin1String("")));
                            }
                            insert.bindText(13, mutation.localSnapshotPath);
                            insert.bindText(14, toCode(mutation.status));
                            // A held row is left out of pendingMutations(), yet
                            // hasPendingMutations() and unresolvedCounts() still include it.
                            insert.bindInt64(15, held ? 1 : 0);
                            insert.bindInt64(16, mutation.attemptCount);
                            insert.bindText(17, nowText());
                            insert.run();
                        });
    saveSourceSnapshotIfMissing(mutation.remotePath, mutation.itemId, mutation.itemName,
                                mutation.localSnapshotPath, mutation.baseEtag);
}

// Queues the save as held, so pendingMutations() does not list it while that flag is set. A
// document has no card states, so both JSON columns get an empty object, and the current time
// fills reviewed_at.
void MkCloudOperationStore::enqueueDocumentMutation(const MkCloudPendingDocumentMutation &mutation)
{
    const QString emptyObject = QStringLiteral("{}");
    inTransaction([&] {
        insertContentOperation(mutation, QStringLiteral("documentReplace"), emptyObject,
                               emptyObject, nowText(), std::nullopt, true);
    });
}

// The status condition limits this to a save that is still pending. One that has been claimed, or
// that is in retry or conflict, stays as it is, and the caller is not told whether a row matched.
void MkCloudOperationStore::discardDocumentMutation(const QString &id)
{
    MkSqliteStatement discard = m_database.prepare(QStringLiteral(
        "UPDATE cloud_operations SET status = 'discarded', last_error = NULL, remote_deleted = 0 "
        "WHERE id = ?1 AND kind = 'documentReplace' AND status = 'pending';"));
    discard.bindText(1, id);
    discard.run();
}

// The card change and its review event are written in one transaction, so that a rating is not
// queued without its event or the other way round. A session key passed without an event is
// ignored.
void MkCloudOperationStore::enqueueCardMutation(const MkCloudPendingCardMutation &mutation,
                                                const std::optional<SrsReviewEvent> &reviewEvent,
                                                const std::optional<QString> &sessionKey)
{
    inTransaction([&] {
        insertContentOperation(mutation, QStringLiteral("cardRating"),
                               messageJsonText(mkSrsCardToMessage(mutation.expectedCard)),
                               messageJsonText(mkSrsCardToMessage(mutation.updatedCard)),
                               mkCloudUtcText(mutation.reviewedAt), srsRatingCode(mutation.rating),
                               false);
        if (reviewEvent) {
            // This check comes after the card row has been inserted, so it depends on the
            // surrounding transaction to undo that row when it throws.
            if (!sessionKey || sessionKey->isEmpty()) {
                throw MkStateException(QStringLiteral("A staged review event needs a session key."));
            }
            insertStagedReviewEvent(*reviewEvent, *sessionKey);
        }
    });
}

// Tells whether a path still has unfinished content or item operations. A conflict counts as
// unfinished, because the local change has not been settled yet. Review-event batches are not
// looked at.
bool MkCloudOperationStore::hasPendingMutations(const QString &remotePath)
{
    bool pending = false;
    withCachedStatement(CachedStatement::pendingMutations,
                        "SELECT EXISTS (SELECT 1 FROM cloud_operations WHERE remote_path = ?1 "
                        "AND status IN " MK_UNRESOLVED ") OR EXISTS (SELECT 1 FROM "
                        "cloud_item_operations WHERE remote_path = ?1 AND status IN " MK_UNRESOLVED
                        ");",
                        [&](MkSqliteStatement &select) {
                            select.bindText(1, remotePath);
                            // The two EXISTS terms joined by OR give a single row holding 0 or 1,
                            // so one step is enough.
                            pending = select.step() && select.columnInt64(0) != 0;
                        });
    return pending;
}

// Stores the operation and, for a new file with both a source and a local snapshot, also records
// the cached file it will be uploaded from. Both happen in one transaction, so the queue does not
// name a created file whose cache row is absent.
void MkCloudOperationStore::enqueueItemOperation(const MkCloudPendingItemOperation &operation)
{
    inTransaction([&] {
        MkSqliteStatement insert = m_database.prepare(QStringLiteral(
            "INSERT INTO cloud_item_operations (id, workspace_id, kind, remote_path, source_json, "
            "parent_remote_path, parent_item_id, destination_name, local_snapshot_path, "
            "dependency_id, origin_instance_id, status, attempt_count, last_error, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15);"));
        insert.bindText(1, operation.id);
        insert.bindText(2, operation.workspaceId);
        insert.bindText(3, toCode(operation.kind));
        insert.bindText(4, operation.remotePath);
        // An operation without a source stores NULL here, which rebindItemIdentity() relies on to
        // skip such rows.
        bindOptional(insert, 5,
                         operation.source ? std::optional(messageJsonText(operation.source->toMessage()))
                                          : std::nullopt);
        insert.bindText(6, operation.parentRemotePath);
        insert.bindText(7, operation.parentItemId);
        insert.bindText(8, operation.destinationName);
        bindOptional(insert, 9, operation.localSnapshotPath);
        bindOptional(insert, 10, operation.dependencyId);
        bindOptional(insert, 11, operation.originInstanceId);
        insert.bindText(12, toCode(operation.status));
        insert.bindInt64(13, operation.attemptCount);
        bindOptional(insert, 14, operation.lastError);
        insert.bindText(15, mkCloudUtcText(operation.createdAt));
        insert.run();
        // Leaves the lambda only, not the transaction: the operation row inserted above is still
        // kept for folders, renames and the other cases that need no cache row.
        if (operation.kind != MkCloudItemMutationKind::createFile || !operation.source
            || !operation.localSnapshotPath) {
            return;
        }
        const MkCloudDirectoryEntry &source = *operation.source;
        // Unlike saveSourceSnapshotIfMissing(), this saves without first looking for an existing
        // row. It must come before the update below, which finds the row by path and item id.
        saveSourceSnapshot({operation.remotePath, source.itemId, source.itemName,
                            *operation.localSnapshotPath, source.eTag, true});
        // Marks the cached content with the id of the operation that uploads it. If operation
        // "op1" creates the file, local_generation_id becomes "op1"; when rebindItemIdentity() is
        // called for "op1", it writes the same id to acknowledged_generation_id, and the two
        // columns then agree.
        MkSqliteStatement generation = m_database.prepare(QStringLiteral(
            "UPDATE cloud_source_snapshots SET local_generation_id = ?3 "
            "WHERE remote_path = ?1 AND item_id = ?2;"));
        generation.bindText(1, operation.remotePath);
        generation.bindText(2, source.itemId);
        generation.bindText(3, operation.id);
        generation.run();
    });
}

// Values are bound in list order, so values[0] fills ?1, values[1] fills ?2 and so on. The SQL
// must select whole rows, as itemOperationFromRow() reads them. The result is read to its end
// before returning, which lets callers update the same table while they walk the list.
QList<MkCloudPendingItemOperation> MkCloudOperationStore::selectItemOperations(
    const QString &sql, const QStringList &values)
{
    MkSqliteStatement select = m_database.prepare(sql);
    for (int index = 0; index < values.size(); ++index) {
        select.bindText(index + 1, values.at(index));
    }
    QList<MkCloudPendingItemOperation> operations;
    while (select.step()) {
        operations.append(itemOperationFromRow(select));
    }
    return operations;
}

// Finds the operation whatever its status, so finished ones are returned too. An unknown id gives
// nullopt.
std::optional<MkCloudPendingItemOperation> MkCloudOperationStore::itemOperation(const QString &id)
{
    const QList<MkCloudPendingItemOperation> found = selectItemOperations(
        QStringLiteral("SELECT * FROM cloud_item_operations WHERE id = ?1;"), {id});
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

// Lists the operations that may be sent now, oldest first, with the id deciding between equal
// times. A dependency can be in either the content or the item table, and must be synced there.
// For example, with a folder create F and a file create that depends on it, the first call returns
// F alone; the file follows once F is synced. A dependency id that matches no row also keeps the
// operation back.
QList<MkCloudPendingItemOperation> MkCloudOperationStore::pendingItemOperations()
{
    // A dependency that is unresolved or was discarded keeps its dependents back.
    return selectItemOperations(QStringLiteral(
        "SELECT * FROM cloud_item_operations AS operation "
        "WHERE operation.status IN ('pending', 'retry') AND (operation.dependency_id IS NULL "
        "OR EXISTS (SELECT 1 FROM cloud_operations WHERE id = operation.dependency_id "
        "AND status = 'synced') "
        "OR EXISTS (SELECT 1 FROM cloud_item_operations AS dependency "
        "WHERE dependency.id = operation.dependency_id AND dependency.status = 'synced')) "
        "ORDER BY operation.created_at, operation.id;"));
}

// Conflicts are missing from pendingItemOperations(), so they stay here until they are reopened,
// retargeted or resolved.
QList<MkCloudPendingItemOperation> MkCloudOperationStore::itemOperationConflicts()
{
    return selectItemOperations(QStringLiteral(
        "SELECT * FROM cloud_item_operations WHERE status = 'conflict' ORDER BY created_at, id;"));
}

// Shared by the item and batch status changes. The statement passed in must use ?1 for the id, ?2
// for the status and ?3 for the error. A missing error writes NULL and so clears an earlier
// message; a present one is shortened before it is stored. An id without a row is not reported.
void MkCloudOperationStore::runStatusUpdate(MkSqliteStatement update, const QString &id,
                                            const QString &status,
                                            const std::optional<QString> &error)
{
    update.bindText(1, id);
    update.bindText(2, status);
    bindOptional(update, 3, error ? std::optional(mkCloudShortenedErrorText(*error)) : error);
    update.run();
}

// Sets the status regardless of the previous one, in contrast to tryClaim(). The attempt count is
// left alone.
void MkCloudOperationStore::setItemOperationStatus(const QString &id, const QString &status,
                                                   const std::optional<QString> &error)
{
    runStatusUpdate(m_database.prepare(QStringLiteral(
                        "UPDATE cloud_item_operations SET status = ?2, last_error = ?3 WHERE id = ?1;")),
                    id, status, error);
}

// Puts the operation back among those that pendingItemOperations() can return, with the error kept
// for display or diagnosis.
void MkCloudOperationStore::markItemOperationRetry(const QString &id, const QString &error)
{
    setItemOperationStatus(id, QStringLiteral("retry"), error);
}

// Takes the operation out of the work list, but it still counts as unresolved and still blocks the
// operations that depend on it.
void MkCloudOperationStore::markItemOperationConflict(const QString &id, const QString &error)
{
    setItemOperationStatus(id, QStringLiteral("conflict"), error);
}

// Accepts synced and discarded as final states, and pending as a way to reopen an operation. Other
// states are refused before the row is touched, since they would need an error text or a claim.
// The stored error is cleared in each accepted case.
void MkCloudOperationStore::markItemOperationResolved(const QString &id,
                                                      MkCloudItemOperationStatus status)
{
    if (status != MkCloudItemOperationStatus::synced
        && status != MkCloudItemOperationStatus::discarded
        && status != MkCloudItemOperationStatus::pending) {
        throw MkArgumentException::invalidValue(QStringLiteral("status"), toCode(status),
                                                QStringLiteral("must resolve the operation"));
    }
    setItemOperationStatus(id, toCode(status), std::nullopt);
}

// Reopens an operation against a newer description of the item, replacing the stored source in the
// same update that makes it pending. The attempt count carries on from its old value.
void MkCloudOperationStore::retryItemOperationWithSource(const QString &id,
                                                         const MkCloudDirectoryEntry &source)
{
    MkSqliteStatement update = m_database.prepare(QStringLiteral(
        "UPDATE cloud_item_operations SET source_json = ?2, status = 'pending', last_error = NULL "
        "WHERE id = ?1;"));
    update.bindText(1, id);
    update.bindText(2, messageJsonText(source.toMessage()));
    update.run();
}

// Gives a queued operation a new target path and name and makes it pending again. The stored paths
// are moved first, then the operation row is rewritten, and the result is read back from the
// database.
MkCloudPendingItemOperation MkCloudOperationStore::retargetItemOperation(
    const QString &destinationName, const MkCloudPendingItemOperation &operation,
    const QString &remotePath)
{
    if (!operation.source) {
        throw MkStateException(QStringLiteral("The pending cloud item identity is missing."));
    }
    const MkCloudDirectoryEntry &source = *operation.source;
    // A create-folder operation is treated as a folder even if its source entry is not flagged as
    // one.
    const bool isFolder =
        operation.kind == MkCloudItemMutationKind::createFolder || source.isFolder;
    // Its own transaction, so it runs before this operation's update, never inside it.
    moveRemotePath(operation.remotePath, remotePath, isFolder, source.itemId, destinationName,
                   source.eTag);
    MkCloudDirectoryEntry retargeted = source;
    // For a rename the source must go on describing the item before the change. Retargeting a
    // rename of "a.md" to "c.md" leaves "a.md" in source_json and puts "c.md" in destination_name;
    // for the other kinds the source takes the new path and name as well.
    if (operation.kind != MkCloudItemMutationKind::rename) {
        retargeted.remotePath = remotePath;
        retargeted.itemName = destinationName;
    }
    MkSqliteStatement update = m_database.prepare(QStringLiteral(
        "UPDATE cloud_item_operations SET remote_path = ?2, destination_name = ?3, "
        "source_json = ?4, status = 'pending', last_error = NULL WHERE id = ?1;"));
    update.bindText(1, operation.id);
    update.bindText(2, remotePath);
    update.bindText(3, destinationName);
    update.bindText(4, messageJsonText(retargeted.toMessage()));
    update.run();
    // The update does not say whether it matched a row, so reading the operation again is what
    // reveals that it no longer exists.
    const std::optional<MkCloudPendingItemOperation> reread = itemOperation(operation.id);
    if (!reread) {
        throw MkStateException(QStringLiteral("The pending cloud item operation is gone."));
    }
    return *reread;
}

// Looks up the path for an item id and then loads the snapshot through the usual lookup by path.
// Returns nullopt if no cached file has that id.
std::optional<MkCloudSourceSnapshot> MkCloudOperationStore::sourceSnapshotForItemId(
    const QString &itemId)
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT remote_path FROM cloud_source_snapshots WHERE item_id = ?1 LIMIT 1;"));
    select.bindText(1, itemId);
    if (!select.step()) {
        return std::nullopt;
    }
    const QString path = select.columnText(0);
    // The select was stepped to a row and is still open. Replacing it closes it before
    // sourceSnapshot() runs its own query; the path has already been read out.
    select = MkSqliteStatement();
    return sourceSnapshot(path);
}

// Moves local references from an old item id to a new one, typically after a create has been
// accepted, and marks the operation synced. It all happens in one transaction, because a mixture
// of old and new ids would leave queued work pointing at an item that cannot be found. Returns the
// cached file now stored under the new id, if there is one.
std::optional<MkCloudSourceSnapshot> MkCloudOperationStore::rebindItemIdentity(
    const QString &operationId, const QString &oldItemId, const QString &newItemId,
    const std::optional<QString> &eTag, const std::optional<qint64> &size,
    const std::optional<MkDateTime> &modifiedAt, const std::optional<QString> &webUrl)
{
    const QString now = nowText();
    const std::optional<QString> modifiedText =
        modifiedAt ? std::optional(mkCloudUtcText(*modifiedAt)) : std::nullopt;
    inTransaction([&] {
        // Etag, address, size and time are overwritten as given, so a missing value replaces the
        // stored one with NULL.
        MkSqliteStatement entries = m_database.prepare(QStringLiteral(
            "UPDATE cloud_directory_entries SET item_id = ?2, etag = ?3, web_url = ?4, "
            "byte_length = ?5, modified_at = ?6 WHERE item_id = ?1;"));
        entries.bindText(1, oldItemId);
        entries.bindText(2, newItemId);
        bindOptional(entries, 3, eTag);
        bindOptional(entries, 4, webUrl);
        bindOptional(entries, 5, size);
        bindOptional(entries, 6, modifiedText);
        entries.run();

        // Besides the new id and etag, this records which operation was acknowledged, for
        // comparison with the local_generation_id set when the file was queued.
        MkSqliteStatement cached = m_database.prepare(QStringLiteral(
            "UPDATE cloud_source_snapshots SET item_id = ?2, etag = ?3, "
            "acknowledged_generation_id = ?4, updated_at = ?5 WHERE item_id = ?1;"));
        cached.bindText(1, oldItemId);
        cached.bindText(2, newItemId);
        bindOptional(cached, 3, eTag);
        cached.bindText(4, operationId);
        cached.bindText(5, now);
        cached.run();

        // A queued save keeps the revision it was made against; only a missing one is filled.
        MkSqliteStatement operations = m_database.prepare(QStringLiteral(
            "UPDATE cloud_operations SET item_id = ?2, base_etag = COALESCE(base_etag, ?3) "
            "WHERE item_id = ?1 AND status IN ('pending', 'retry', 'conflict');"));
        operations.bindText(1, oldItemId);
        operations.bindText(2, newItemId);
        // With an incoming etag "v2", a row whose base_etag is NULL gets "v2", while one that
        // already holds "v1" keeps "v1" and can still detect a change made since.
        bindOptional(operations, 3, eTag);
        operations.run();

        // Operations queued inside a new folder name it by its old id. They need the new one
        // before they can be sent.
        MkSqliteStatement parents = m_database.prepare(QStringLiteral(
            "UPDATE cloud_item_operations SET parent_item_id = ?2 "
            "WHERE parent_item_id = ?1 AND status IN ('pending', 'retry', 'conflict');"));
        parents.bindText(1, oldItemId);
        parents.bindText(2, newItemId);
        parents.run();

        // The item id sits inside the JSON text, so the rows are loaded and compared in code
        // rather than matched in SQL. The NOT NULL condition is what allows source to be used
        // below without a check.
        const QList<MkCloudPendingItemOperation> withSources = selectItemOperations(QStringLiteral(
            "SELECT * FROM cloud_item_operations WHERE source_json IS NOT NULL "
            "AND status IN ('pending', 'retry', 'conflict');"));
        MkSqliteStatement source = m_database.prepare(
            QStringLiteral("UPDATE cloud_item_operations SET source_json = ?2 WHERE id = ?1;"));
        for (const MkCloudPendingItemOperation &operation : withSources) {
            if (operation.source->itemId != oldItemId) {
                continue;
            }
            MkCloudDirectoryEntry entry = *operation.source;
            entry.itemId = newItemId;
            entry.eTag = eTag;
            entry.webUrl = webUrl;
            entry.size = size;
            entry.lastModifiedAt = modifiedAt;
            // SQLite refuses new bindings on a statement that has been run and not reset, so this
            // is needed from the second matching row on.
            source.reset();
            source.bindText(1, operation.id);
            source.bindText(2, messageJsonText(entry.toMessage()));
            source.run();
        }

        // Kept inside the transaction and after the rewrites: synced status releases the
        // dependents in pendingItemOperations(), and by then they must carry the new ids.
        setItemOperationStatus(operationId, QStringLiteral("synced"), std::nullopt);
    });
    return sourceSnapshotForItemId(newItemId);
}

// Discards the unfinished item operations that depend on the given one, directly or through
// others. With B depending on A and C on B, a call for A discards B and then C. The given
// operation is just the starting point, and its own status is for the caller to set.
void MkCloudOperationStore::resolveDependentItemOperations(const QString &id)
{
    QStringList stack {id};
    QList<MkCloudPendingItemOperation> localCreates;
    while (!stack.isEmpty()) {
        const QString dependency = stack.takeLast();
        const QList<MkCloudPendingItemOperation> dependents = selectItemOperations(
            QStringLiteral("SELECT * FROM cloud_item_operations WHERE dependency_id = ?1 "
                           "AND status IN " MK_UNRESOLVED " ORDER BY created_at, id;"),
            {dependency});
        for (const MkCloudPendingItemOperation &dependent : dependents) {
            // Discarding before pushing the id means the row no longer matches the query, so it is
            // not visited twice and the walk ends even if dependencies form a loop.
            markItemOperationResolved(dependent.id, MkCloudItemOperationStatus::discarded);
            stack.append(dependent.id);
            const bool isCreate = dependent.kind == MkCloudItemMutationKind::createFile
                                  || dependent.kind == MkCloudItemMutationKind::createFolder;
            // Creates with a local id are collected for removal of their paths, as the operation
            // that would have put them in the cloud is now discarded. Other dependents, such as
            // renames, are discarded without touching their paths.
            if (isCreate && dependent.source
                && dependent.source->itemId.startsWith(kLocalItemPrefix)) {
                localCreates.append(dependent);
            }
        }
    }
    // Children before their folders.
    std::stable_sort(localCreates.begin(), localCreates.end(),
                     [](const MkCloudPendingItemOperation &a, const MkCloudPendingItemOperation &b) {
                         // A path inside a folder is longer than the folder's own path, so sorting
                         // by length is enough: "notes/a.md" with 10 characters is removed before
                         // "notes" with 5. Unrelated paths may mix, which does no harm to this
                         // order.
                         return a.remotePath.size() > b.remotePath.size();
                     });
    for (const MkCloudPendingItemOperation &create : localCreates) {
        const bool isFolder = create.kind == MkCloudItemMutationKind::createFolder
                              || (create.source && create.source->isFolder);
        removeRemotePath(create.remotePath, isFolder);
    }
}

// Staging the same event twice is harmless: the id comes from the event itself, and a row with
// equal JSON is left as it is. Different JSON under the same id throws instead of overwriting. The
// session key of a repeated event is not compared.
void MkCloudOperationStore::insertStagedReviewEvent(const SrsReviewEvent &event,
                                                    const QString &sessionKey)
{
    const QString id = MkReviewEventCodec::eventIdentity(event);
    // The comparison below is on text, so it depends on the codec giving the same compact JSON for
    // the same event. A change to that format would make an event that is already staged look
    // different.
    const QString eventJson = QString::fromUtf8(mkJsonCompact(MkReviewEventCodec::eventToJson(event)));
    {
        // The inner block closes this select before the insert is prepared.
        MkSqliteStatement existing = m_database.prepare(
            QStringLiteral("SELECT event_json FROM cloud_review_event_staging WHERE id = ?1;"));
        existing.bindText(1, id);
        if (existing.step()) {
            if (existing.columnText(0) != eventJson) {
                throw MkStateException(
                    QStringLiteral("A different staged review event uses this identity."));
            }
            return;
        }
    }
    MkSqliteStatement insert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_review_event_staging (id, session_key, event_json, created_at) "
        "VALUES (?1, ?2, ?3, ?4);"));
    insert.bindText(1, id);
    insert.bindText(2, sessionKey);
    insert.bindText(3, eventJson);
    insert.bindText(4, nowText());
    insert.run();
}

// Sorting by session key first keeps the events of one session together, in time order, so a
// caller can form batches in a single pass.
QList<MkCloudStagedReviewEvent> MkCloudOperationStore::stagedReviewEvents()
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT * FROM cloud_review_event_staging ORDER BY session_key, created_at, id;"));
    QList<MkCloudStagedReviewEvent> events;
    while (select.step()) {
        events.append(stagedReviewEventFromRow(select));
    }
    return events;
}

// Returns true for a new row and false if the batch id is already stored. The remote path is the
// one field compared: a different path throws, while other differences are ignored and the stored
// row stays.
bool MkCloudOperationStore::insertReviewEventBatch(const MkCloudPendingReviewEventBatch &batch)
{
    {
        MkSqliteStatement existing = m_database.prepare(QStringLiteral(
            "SELECT remote_path FROM cloud_review_event_operations WHERE id = ?1;"));
        existing.bindText(1, batch.id);
        if (existing.step()) {
            if (existing.columnText(0) != batch.remotePath) {
                throw MkStateException(
                    QStringLiteral("A different cloud review-event batch uses this identity."));
            }
            return false;
        }
    }
    MkSqliteStatement insert = m_database.prepare(QStringLiteral(
        "INSERT INTO cloud_review_event_operations (id, workspace_id, remote_path, item_name, "
        "local_snapshot_path, status, attempt_count, last_error, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);"));
    insert.bindText(1, batch.id);
    insert.bindText(2, batch.workspaceId);
    insert.bindText(3, batch.remotePath);
    insert.bindText(4, batch.itemName);
    insert.bindText(5, batch.localSnapshotPath);
    insert.bindText(6, toCode(batch.status));
    insert.bindInt64(7, batch.attemptCount);
    bindOptional(insert, 8, batch.lastError);
    insert.bindText(9, mkCloudUtcText(batch.createdAt));
    insert.run();
    return true;
}

// Hands staged events over to a batch. Inserting the batch and deleting its events share a
// transaction, so an event is not lost between the tables or left to enter a second batch. Returns
// whether the batch was new.
bool MkCloudOperationStore::commitStagedReviewEventBatch(const MkCloudPendingReviewEventBatch &batch,
                                                         const QStringList &stagedEventIds)
{
    // An empty list would queue a batch without removing anything from staging, so it is refused
    // before the transaction starts.
    if (stagedEventIds.isEmpty()) {
        throw MkArgumentException::invalidValue(QStringLiteral("stagedEventIds"),
                                                QStringLiteral("[]"),
                                                QStringLiteral("must not be empty"));
    }
    bool inserted = false;
    inTransaction([&] {
        inserted = insertReviewEventBatch(batch);
        MkSqliteStatement remove = m_database.prepare(
            QStringLiteral("DELETE FROM cloud_review_event_staging WHERE id = ?1;"));
        // Runs even when the batch was already stored, so repeating the call clears events that
        // are still staged. An id with no staged row deletes nothing and raises no error.
        for (const QString &id : stagedEventIds) {
            remove.reset();
            remove.bindText(1, id);
            remove.run();
        }
    });
    return inserted;
}

namespace {

// The parameter order is the one runStatusUpdate() binds: id, status, error.
const QString kUpdateReviewEventBatchStatus = QStringLiteral(
    "UPDATE cloud_review_event_operations SET status = ?2, last_error = ?3 WHERE id = ?1;");

} // namespace

// The batch becomes eligible for pendingReviewEventBatches() again and keeps its place, as
// created_at does not change.
void MkCloudOperationStore::markReviewEventBatchRetry(const QString &id, const QString &error)
{
    runStatusUpdate(m_database.prepare(kUpdateReviewEventBatchStatus), id, QStringLiteral("retry"),
                    error);
}

// A batch in conflict is no longer offered for sending, but it still adds to the conflict count.
void MkCloudOperationStore::markReviewEventBatchConflict(const QString &id, const QString &error)
{
    runStatusUpdate(m_database.prepare(kUpdateReviewEventBatchStatus), id,
                    QStringLiteral("conflict"), error);
}

// The row is kept rather than deleted, so insertReviewEventBatch() can still recognise the id if
// the same batch is offered again.
void MkCloudOperationStore::markReviewEventBatchSynchronized(const QString &id)
{
    runStatusUpdate(m_database.prepare(kUpdateReviewEventBatchStatus), id,
                    QStringLiteral("synced"), std::nullopt);
}

// Reads the first column of the first row, so the SQL should give a single number. No row counts
// as 0.
qint64 MkCloudOperationStore::countRows(const QString &sql)
{
    MkSqliteStatement count = m_database.prepare(sql);
    return count.step() ? count.columnInt64(0) : 0;
}

// Both counts in one statement, stepped once for every status report.
#define MK_PENDING_AND_CONFLICT_COUNTS \
    "SELECT (SELECT COUNT(*) FROM cloud_operations WHERE status IN ('pending', 'syncing', 'retry')) " \
    "+ (SELECT COUNT(*) FROM cloud_item_operations WHERE status IN ('pending', 'syncing', 'retry')) " \
    "+ (SELECT COUNT(*) FROM cloud_review_event_operations " \
    "WHERE status IN ('pending', 'syncing', 'retry')) " \
    "+ (SELECT COUNT(DISTINCT session_key) FROM cloud_review_event_staging), " \
    "(SELECT COUNT(*) FROM cloud_operations WHERE status = 'conflict') " \
    "+ (SELECT COUNT(*) FROM cloud_item_operations WHERE status = 'conflict') " \
    "+ (SELECT COUNT(*) FROM cloud_review_event_operations WHERE status = 'conflict');"

// The first column is the pending total and the second the conflicts. Staged events are counted
// per session, since they are not batches yet: one pending edit, one item operation in retry and
// five staged events from two sessions give 1 + 1 + 2 = 4 pending. Held document saves are
// included.
MkCloudOperationStore::Counts MkCloudOperationStore::unresolvedCounts()
{
    Counts counts;
    withCachedStatement(CachedStatement::unresolvedCounts, MK_PENDING_AND_CONFLICT_COUNTS,
                        [&counts](MkSqliteStatement &count) {
                            if (count.step()) {
                                counts = {count.columnInt64(0), count.columnInt64(1)};
                            }
                        });
    return counts;
}

#undef MK_PENDING_AND_CONFLICT_COUNTS

// Runs the combined statement and drops the conflict half. Code that needs both numbers should
// call unresolvedCounts() once, so that they come from the same moment.
qint64 MkCloudOperationStore::pendingCount()
{
    return unresolvedCounts().pending;
}

qint64 MkCloudOperationStore::conflictCount()
{
    return unresolvedCounts().conflicts;
}

// Adds two numbers from one read. Calling pendingCount() and conflictCount() separately could
// count an operation twice, or miss it, if its status changed in between.
qint64 MkCloudOperationStore::unresolvedOperationCount()
{
    const Counts counts = unresolvedCounts();
    return counts.pending + counts.conflicts;
}

#undef MK_UNRESOLVED

// Lists document saves and card ratings ready to send, oldest first. Held rows are skipped, and so
// are conflicts and rows already claimed as syncing. A retried row keeps its created_at and
// therefore its place ahead of later edits.
QList<MkCloudPendingContentMutation> MkCloudOperationStore::pendingMutations()
{
    return selectContentOperations(
        QStringLiteral("SELECT * FROM cloud_operations WHERE status IN ('pending', 'retry') "
                       "AND held = 0 ORDER BY created_at, id;"));
}

// Batches have no held flag or dependency condition here; status alone decides whether one is
// listed.
QList<MkCloudPendingReviewEventBatch> MkCloudOperationStore::pendingReviewEventBatches()
{
    QList<MkCloudPendingReviewEventBatch> batches;
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT * FROM cloud_review_event_operations WHERE status IN ('pending', 'retry') "
        "ORDER BY created_at, id;"));
    while (select.step()) {
        batches.append(reviewEventOperationFromRow(select));
    }
    return batches;
}

// Takes a waiting operation for sending. If two instances try the same row, the first changes it
// to syncing and the second then matches nothing, so just one gets true. The attempt count rises
// with the claim, so an attempt that fails later is counted too. A table name cannot be bound as a
// parameter, hence the text substitution: pass fixed names, as the three wrappers do.
bool MkCloudOperationStore::tryClaim(const char *table, const QString &id)
{
    // One statement: the status condition decides between instances that claim at once.
    MkSqliteStatement claim = m_database.prepare(
        QStringLiteral("UPDATE %1 SET status = 'syncing', attempt_count = attempt_count + 1 "
                       "WHERE id = ?1 AND status IN ('pending', 'retry');")
            .arg(QLatin1String(table)));
    claim.bindText(1, id);
    claim.run();
    // Must directly follow the update, because changes() reports on the latest statement that
    // modified rows.
    return m_database.changes() == 1;
}

// False means the row is missing, already claimed, in conflict or finished, and the caller should
// leave it alone. The held flag is not checked here; pendingMutations() is what filters on it.
bool MkCloudOperationStore::tryMarkSyncing(const QString &id)
{
    return tryClaim("cloud_operations", id);
}

// Dependencies are not checked by the claim, so ids should come from pendingItemOperations(),
// which leaves out blocked ones.
bool MkCloudOperationStore::tryMarkItemOperationSyncing(const QString &id)
{
    return tryClaim("cloud_item_operations", id);
}

bool MkCloudOperationStore::tryMarkReviewEventBatchSyncing(const QString &id)
{
    return tryClaim("cloud_review_event_operations", id);
}
