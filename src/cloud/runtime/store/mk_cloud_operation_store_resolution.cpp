/*
 * Settles queued cloud operations held in SQLite and keeps each path's source snapshot in step
 * with them. The unresolved statuses are pending, syncing, retry and conflict; an operation leaves
 * them by becoming synced or discarded. The mark and resolve methods change operation rows, and
 * those that finish work also rewrite the snapshot row, its pending flag and its generation
 * checkpoints inside one transaction. The queue and conflict readers list what is still
 * unresolved. Pruning and compaction then trim snapshots and completed rows, leaving whatever
 * unresolved work still refers to.
 */
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_exceptions.h"

#include <QHash>

namespace {

// Fixed texts joined at compile time.
#define MK_RESOLUTION_UNRESOLVED "('pending', 'syncing', 'retry', 'conflict')"
// A 24-character created_at has milliseconds; padded to microseconds it sorts among them.
#define MK_RESOLUTION_TIME_KEY                                                                    \
    "CASE WHEN length(created_at) = 24 THEN substr(created_at, 1, 23) || '000Z' "                 \
    "ELSE created_at END"

// Shared by the three operation tables together, not granted to each: 2000 completed content rows
// and 100 completed item rows make 2100, so the 52 oldest become candidates for deletion.
constexpr qint64 kKeptCompletedOperations = 2048;

// Bulk resolving writes the given status into the matching unresolved rows, so a status such as
// retry would leave them unresolved while the checkpoints were already rewritten. Callers check
// before opening their transaction, so a refused status changes nothing.
void requireResolvingStatus(MkCloudOperationStatus status)
{
    if (status != MkCloudOperationStatus::synced && status != MkCloudOperationStatus::discarded) {
        throw MkArgumentException::invalidValue(QStringLiteral("status"),
                                                toCode(status),
                                                QStringLiteral("must resolve the operation"));
    }
}

// Zero is refused along with negative values, before the caller has read or deleted a row.
void requirePositiveLimit(const QString &name, qint64 value)
{
    if (value < 1) {
        throw MkArgumentException::invalidValue(name, QString::number(value),
                                                QStringLiteral("must be positive"));
    }
}

} // namespace

// Values bind by position, so values[0] fills ?1 and an empty list binds nothing. The query must
// return the columns operationFromRow reads, which is why callers select the whole row. Row order
// is kept, and no match gives an empty list.
QList<MkCloudPendingContentMutation> MkCloudOperationStore::selectContentOperations(
    const QString &sql, const QStringList &values)
{
    QList<MkCloudPendingContentMutation> found;
    MkSqliteStatement select = m_database.prepare(sql);
    for (int index = 0; index < values.size(); ++index) {
        select.bindText(index + 1, values.at(index));
    }
    while (select.step()) {
        found.append(operationFromRow(select));
    }
    return found;
}

// The SQL must restrict kind to 'documentReplace': std::get throws std::bad_variant_access when a
// row holds another alternative.
QList<MkCloudPendingDocumentMutation> MkCloudOperationStore::selectDocumentMutations(
    const QString &sql, const QStringList &values)
{
    QList<MkCloudPendingDocumentMutation> saves;
    for (const MkCloudPendingContentMutation &row : selectContentOperations(sql, values)) {
        saves.append(std::get<MkCloudPendingDocumentMutation>(row));
    }
    return saves;
}

// Records one successful upload. The operation's status, the rebasing of later saves, the
// snapshot, the end of the lease and the mailbox events share one transaction, so a reader cannot
// see the operation as synced beside a snapshot that still carries the old revision.
MkCloudSourceSnapshot MkCloudOperationStore::markSynchronized(
    const QString &cachePath, const QString &eTag, const MkCloudPendingContentMutation &mutation,
    MkCloudIoLeaseEnding *endingLease,
    const std::function<QStringList(const MkCloudSourceSnapshot &)> &mailboxEvents)
{
    const bool isSave = std::holds_alternative<MkCloudPendingDocumentMutation>(mutation);
    // The explicit reference return type avoids copying the row. The result points into mutation
    // and is valid only as long as that argument is.
    const MkCloudPendingMutation &base =
        std::visit([](const auto &row) -> const MkCloudPendingMutation & { return row; }, mutation);
    MkCloudSourceSnapshot saved;
    inTransaction([&] {
        // Runs before the pending flag is computed further down, so this operation already counts
        // as synced when that is read.
        MkSqliteStatement synced = m_database.prepare(QStringLiteral(
            "UPDATE cloud_operations SET status = 'synced', last_error = NULL WHERE id = ?1;"));
        synced.bindText(1, base.id);
        synced.run();
        if (isSave) {
            // Saves queued on the same base would otherwise be refused as stale.
            MkSqliteStatement rebase = m_database.prepare(QStringLiteral(
                "UPDATE cloud_operations SET base_etag = ?3 WHERE remote_path = ?1 AND id <> ?2 "
                "AND kind = 'documentReplace' AND status IN ('pending', 'retry') "
                "AND base_etag IS ?4;"));
            rebase.bindText(1, base.remotePath);
            rebase.bindText(2, base.id);
            rebase.bindText(3, eTag);
            // IS also matches NULL with NULL, so a finished save that had no base ETag still
            // rebases others without one; with = they would be skipped. For example, saves A and B
            // both start from e1; A uploads and yields e2, and B's base becomes e2. Saves that are
            // syncing or in conflict keep their old base.
            bindOptional(rebase, 4, base.baseEtag);
            rebase.run();
            // The item id must match too, so a snapshot row that now belongs to a different item
            // at the same path keeps its own acknowledged generation.
            MkSqliteStatement acknowledge = m_database.prepare(QStringLiteral(
                "UPDATE cloud_source_snapshots SET acknowledged_generation_id = ?3 "
                "WHERE remote_path = ?1 AND item_id = ?2;"));
            acknowledge.bindText(1, base.remotePath);
            acknowledge.bindText(2, base.itemId);
            acknowledge.bindText(3, base.id);
            acknowledge.run();
        }
        const bool pending = hasPendingMutations(base.remotePath);
        // Read before saveSourceSnapshot below replaces the values it is needed for: the recorded
        // ETag and the cache path.
        const std::optional<MkCloudSourceSnapshot> current = sourceSnapshot(base.remotePath);
        std::optional<QString> recordedEtag = eTag;
        // A rating must not advance the revision under a save still queued on the old one.
        if (!isSave && current && current->eTag && hasUnresolvedDocumentSave(base.remotePath)) {
            // For example, the snapshot is at e1 with a save queued on e1, and a rating upload
            // returns e2: e1 stays recorded. Without an unresolved save, or without a recorded
            // ETag, e2 is stored.
            recordedEtag = current->eTag;
        }
        // An existing snapshot keeps its cache path; the cachePath argument is used only when the
        // path has no snapshot row yet.
        saved = {base.remotePath, base.itemId, base.itemName,
                 current ? current->cachePath : cachePath, recordedEtag, pending};
        saveSourceSnapshot(saved);
        // Ownership must be asked before the release gives the lease up. The answer is only
        // reported through wasHeld: a lease that was no longer held does not stop the result from
        // being recorded.
        if (endingLease) {
            endingLease->wasHeld = ownsIoLease(endingLease->lease, endingLease->now);
            releaseIoLease(endingLease->lease);
        }
        // The callback receives the snapshot as just saved, including its final ETag and pending
        // flag. Inserting the events in this transaction ties them to the change they announce. An
        // empty std::function skips this step.
        if (mailboxEvents) {
            MkCloudRuntimeMailbox::insertEventTexts(m_database, mailboxEvents(saved), nowText());
        }
    });
    return saved;
}

// Saves in conflict or being uploaded count as well as waiting ones, and so do held saves, because
// held is not tested.
bool MkCloudOperationStore::hasUnresolvedDocumentSave(const QString &remotePath)
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT 1 FROM cloud_operations WHERE remote_path = ?1 AND kind = 'documentReplace' "
        "AND status IN " MK_RESOLUTION_UNRESOLVED " LIMIT 1;"));
    select.bindText(1, remotePath);
    return select.step();
}

// The row stays among the unresolved ones, so it is still listed by queuedMutations and still
// protects its snapshot from pruning.
void MkCloudOperationStore::markRetry(const QString &id, const QString &error)
{
    runStatusUpdate(m_database.prepare(QStringLiteral(
                        "UPDATE cloud_operations SET status = ?2, last_error = ?3 WHERE id = ?1;")),
                    id, QStringLiteral("retry"), error);
}

// Clears remote_deleted, so that a row once marked as deleted remotely becomes an ordinary
// conflict again.
void MkCloudOperationStore::markConflict(const QString &id, const QString &error)
{
    runStatusUpdate(m_database.prepare(QStringLiteral(
                        "UPDATE cloud_operations SET status = ?2, last_error = ?3, "
                        "remote_deleted = 0 WHERE id = ?1;")),
                    id, QStringLiteral("conflict"), error);
}

// Applies to document saves only; the id of a card rating matches no row and nothing changes.
void MkCloudOperationStore::markRemoteDeletedConflict(const QString &id, const QString &error)
{
    runStatusUpdate(m_database.prepare(QStringLiteral(
                        "UPDATE cloud_operations SET status = ?2, last_error = ?3, "
                        "remote_deleted = 1 WHERE id = ?1 AND kind = 'documentReplace';")),
                    id, QStringLiteral("conflict"), error);
}

// The kind filter leaves document saves untouched. remote_card_missing is stored as 0 or 1 and
// tells a card that is gone from one whose schedule differs; resolveCardMutation resets it.
void MkCloudOperationStore::markCardMutationConflict(const QString &id, bool remoteCardMissing)
{
    MkSqliteStatement update = m_database.prepare(QStringLiteral(
        "UPDATE cloud_operations SET status = 'conflict', last_error = ?2, remote_deleted = 0, "
        "remote_card_missing = ?3 WHERE id = ?1 AND kind = 'cardRating';"));
    update.bindText(1, id);
    update.bindText(2, QStringLiteral("The card schedule changed in another client."));
    update.bindInt64(3, remoteCardMissing ? 1 : 0);
    update.run();
}

bool MkCloudOperationStore::hasSynchronizingOperations()
{
    // A table name cannot be a bound parameter, so it is put into the text; the names come only
    // from this literal list. The first table with a syncing row ends the search.
    for (const char *table :
         {"cloud_operations", "cloud_item_operations", "cloud_review_event_operations"}) {
        MkSqliteStatement select = m_database.prepare(
            QStringLiteral("SELECT 1 FROM %1 WHERE status = 'syncing' LIMIT 1;")
                .arg(QLatin1String(table)));
        if (select.step()) {
            return true;
        }
    }
    return false;
}

// Saves and ratings share one table and come back interleaved by created_at, with id deciding ties
// so the order is repeatable. Conflicts are included, so a caller must look at the status before
// treating a row as ready to send.
QList<MkCloudPendingContentMutation> MkCloudOperationStore::queuedMutations()
{
    return selectContentOperations(
        QStringLiteral("SELECT * FROM cloud_operations WHERE status IN " MK_RESOLUTION_UNRESOLVED
                       " ORDER BY created_at, id;"));
}

QList<MkCloudPendingItemOperation> MkCloudOperationStore::queuedItemOperations()
{
    return selectItemOperations(QStringLiteral(
        "SELECT * FROM cloud_item_operations WHERE status IN " MK_RESOLUTION_UNRESOLVED
        " ORDER BY created_at, id;"));
}

QList<MkCloudPendingReviewEventBatch> MkCloudOperationStore::queuedReviewEventBatches()
{
    QList<MkCloudPendingReviewEventBatch> batches;
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT * FROM cloud_review_event_operations WHERE status IN " MK_RESOLUTION_UNRESOLVED
        " ORDER BY created_at, id;"));
    while (select.step()) {
        batches.append(reviewEventOperationFromRow(select));
    }
    return batches;
}

// Held saves and conflicts are part of the result. Its last element is the save whose id
// newestUnresolvedDocumentSaveId returns, as both order by created_at and then id.
QList<MkCloudPendingDocumentMutation> MkCloudOperationStore::unresolvedDocumentMutations(
    const QString &remotePath)
{
    return selectDocumentMutations(
        QStringLiteral("SELECT * FROM cloud_operations WHERE remote_path = ?1 "
                       "AND kind = 'documentReplace' AND status IN " MK_RESOLUTION_UNRESOLVED
                       " ORDER BY created_at, id;"),
        {remotePath});
}

// A held save that is syncing or in conflict is left out; only those still waiting are listed.
QList<MkCloudPendingDocumentMutation> MkCloudOperationStore::heldDocumentMutations()
{
    return selectDocumentMutations(QStringLiteral(
        "SELECT * FROM cloud_operations WHERE kind = 'documentReplace' AND held = 1 "
        "AND status IN ('pending', 'retry') ORDER BY created_at, id;"));
}

// The kind filter in the query is what makes the std::get below valid for each row.
QList<MkCloudPendingCardMutation> MkCloudOperationStore::cardRatingConflicts()
{
    QList<MkCloudPendingCardMutation> ratings;
    for (const MkCloudPendingContentMutation &row : selectContentOperations(QStringLiteral(
             "SELECT * FROM cloud_operations WHERE kind = 'cardRating' AND status = 'conflict' "
             "ORDER BY created_at, id;"))) {
        ratings.append(std::get<MkCloudPendingCardMutation>(row));
    }
    return ratings;
}

QList<MkCloudPendingDocumentMutation> MkCloudOperationStore::documentConflicts()
{
    // The newest conflict of each path, at the place of the path's oldest.
    QList<MkCloudPendingDocumentMutation> conflicts;
    // Holds list positions rather than pointers, since appending may move the list's storage.
    // Conflicts A1, B1, A2 in time order give A2, B1: A2 overwrites position 0, and B1 stays at 1.
    QHash<QString, qsizetype> placeOfPath;
    for (const MkCloudPendingDocumentMutation &save : selectDocumentMutations(QStringLiteral(
             "SELECT * FROM cloud_operations WHERE kind = 'documentReplace' "
             "AND status = 'conflict' ORDER BY created_at, id;"))) {
        const auto place = placeOfPath.constFind(save.remotePath);
        if (place == placeOfPath.cend()) {
            // The size is taken before the append, so it is the index the new entry is about to
            // get.
            placeOfPath.insert(save.remotePath, conflicts.size());
            conflicts.append(save);
        } else {
            conflicts[*place] = save;
        }
    }
    return conflicts;
}

// Lets a held save go and makes it the snapshot's local generation. The held = 1 condition makes a
// repeated call harmless: the second one changes no row and stops before touching the snapshot.
void MkCloudOperationStore::releaseHeldDocumentMutation(const QString &id)
{
    inTransaction([&] {
        bool released = false;
        withCachedStatement(CachedStatement::releaseHeld,
                            "UPDATE cloud_operations SET held = 0 WHERE id = ?1 AND kind = "
                            "'documentReplace' AND held = 1;",
                            [&](MkSqliteStatement &release) {
                                release.bindText(1, id);
                                release.run();
                                // Must be read straight after the update, because the next write
                                // replaces SQLite's change count.
                                released = m_database.changes() == 1;
                            });
        if (!released) {
            // Leaves only the lambda, so the transaction ends normally with nothing changed.
            return;
        }
        // The path is looked up from the operation id. If that path has no snapshot row, the
        // update matches nothing.
        withCachedStatement(CachedStatement::releaseGeneration,
                            "UPDATE cloud_source_snapshots SET local_generation_id = ?1 WHERE "
                            "remote_path = (SELECT remote_path FROM cloud_operations WHERE id = ?1);",
                            [&](MkSqliteStatement &generation) {
                                generation.bindText(1, id);
                                generation.run();
                            });
    });
}

// Only a save that is still held can be dropped this way; once released, it no longer matches.
// Clearing held as well keeps the discarded row from looking like one that still awaits release.
// The snapshot row is not touched.
void MkCloudOperationStore::discardHeldDocumentMutation(const QString &id)
{
    MkSqliteStatement discard = m_database.prepare(QStringLiteral(
        "UPDATE cloud_operations SET status = 'discarded', held = 0 WHERE id = ?1 "
        "AND kind = 'documentReplace' AND held = 1;"));
    discard.bindText(1, id);
    discard.run();
}

// Must be called before the operations are resolved, since afterwards the status filter no longer
// finds them. Returns nullopt when the path has no unresolved save.
std::optional<QString> MkCloudOperationStore::newestUnresolvedDocumentSaveId(
    const QString &remotePath)
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT id FROM cloud_operations WHERE remote_path = ?1 AND kind = 'documentReplace' "
        "AND status IN " MK_RESOLUTION_UNRESOLVED " ORDER BY created_at DESC, id DESC LIMIT 1;"));
    select.bindText(1, remotePath);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.columnText(0);
}

// Gives both checkpoints the same value, so no local generation is left unacknowledged; nullopt
// clears both. It updates an existing row only, which is why callers save the snapshot first.
void MkCloudOperationStore::setGenerationCheckpoints(const QString &remotePath,
                                                     const std::optional<QString> &id)
{
    MkSqliteStatement update = m_database.prepare(QStringLiteral(
        "UPDATE cloud_source_snapshots SET local_generation_id = ?2, "
        "acknowledged_generation_id = ?2 WHERE remote_path = ?1;"));
    update.bindText(1, remotePath);
    bindOptional(update, 2, id);
    update.run();
}

// Moves the path's unresolved rows to one final status, held saves included. With
// documentSavesOnly, ratings keep their state; otherwise they are resolved too. The status is not
// checked here, so callers run requireResolvingStatus beforehand.
void MkCloudOperationStore::resolveUnresolvedOperations(const QString &remotePath,
                                                        MkCloudOperationStatus status,
                                                        bool documentSavesOnly)
{
    MkSqliteStatement resolve = m_database.prepare(
        documentSavesOnly
            ? QStringLiteral("UPDATE cloud_operations SET status = ?2, last_error = NULL, "
                             "remote_deleted = 0 WHERE remote_path = ?1 "
                             "AND kind = 'documentReplace' AND status IN " MK_RESOLUTION_UNRESOLVED
                             ";")
            : QStringLiteral("UPDATE cloud_operations SET status = ?2, last_error = NULL, "
                             "remote_deleted = 0 WHERE remote_path = ?1 "
                             "AND status IN " MK_RESOLUTION_UNRESOLVED ";"));
    resolve.bindText(1, remotePath);
    resolve.bindText(2, toCode(status));
    resolve.run();
}

// Settles the path's unresolved saves together and stores the given snapshot. With saves s1 and s2
// queued, synced sets both checkpoints to s2, while discarded clears them. The snapshot must
// belong to remotePath, because it is saved under its own path but the checkpoints are written
// under the argument.
MkCloudSourceSnapshot MkCloudOperationStore::resolveDocumentMutations(
    const QString &remotePath, const MkCloudSourceSnapshot &snapshot,
    MkCloudOperationStatus status)
{
    requireResolvingStatus(status);
    MkCloudSourceSnapshot saved = snapshot;
    inTransaction([&] {
        // Fetched first, because the next call takes these saves out of the unresolved set.
        const std::optional<QString> newest = newestUnresolvedDocumentSaveId(remotePath);
        resolveUnresolvedOperations(remotePath, status, true);
        // Recomputed after resolving and replacing the caller's value, since ratings for the path
        // may still be waiting.
        saved.hasPendingMutations = hasPendingMutations(remotePath);
        saveSourceSnapshot(saved);
        setGenerationCheckpoints(remotePath,
                                 status == MkCloudOperationStatus::synced ? newest : std::nullopt);
    });
    return saved;
}

// Differs from resolveDocumentMutations in resolving ratings as well as saves. A snapshot means
// the path lives on with that content; nullopt means its snapshot row is removed, and nullopt is
// returned.
std::optional<MkCloudSourceSnapshot> MkCloudOperationStore::resolveRemoteDeletedMutations(
    const QString &remotePath, MkCloudOperationStatus status,
    const std::optional<MkCloudSourceSnapshot> &snapshot)
{
    requireResolvingStatus(status);
    std::optional<MkCloudSourceSnapshot> saved = snapshot;
    inTransaction([&] {
        const std::optional<QString> newest = newestUnresolvedDocumentSaveId(remotePath);
        resolveUnresolvedOperations(remotePath, status, false);
        if (!saved) {
            MkSqliteStatement remove = m_database.prepare(
                QStringLiteral("DELETE FROM cloud_source_snapshots WHERE remote_path = ?1;"));
            remove.bindText(1, remotePath);
            remove.run();
            // Skips the save and checkpoint steps below, which have no row to work on once it is
            // deleted.
            return;
        }
        // Set without a query, because the call above left no unresolved content operation for
        // this path.
        saved->hasPendingMutations = false;
        saveSourceSnapshot(*saved);
        setGenerationCheckpoints(remotePath,
                                 status == MkCloudOperationStatus::synced ? newest : std::nullopt);
    });
    return saved;
}

// Drops one conflicting rating and adopts the given snapshot. If the id is not a rating in
// conflict, no operation changes, but the snapshot is still saved.
MkCloudSourceSnapshot MkCloudOperationStore::resolveCardMutation(
    const QString &id, const MkCloudSourceSnapshot &snapshot)
{
    MkCloudSourceSnapshot saved = snapshot;
    inTransaction([&] {
        MkSqliteStatement discard = m_database.prepare(QStringLiteral(
            "UPDATE cloud_operations SET status = 'discarded', last_error = NULL, "
            "remote_deleted = 0, remote_card_missing = 0 WHERE id = ?1 AND kind = 'cardRating' "
            "AND status = 'conflict';"));
        discard.bindText(1, id);
        discard.run();
        const std::optional<MkCloudSourceSnapshot> current = sourceSnapshot(snapshot.remotePath);
        // Follows the rule markSynchronized applies to ratings: with a save unresolved on e3 and a
        // given snapshot at e5, the recorded e3 is kept so the save's base still matches it.
        if (hasUnresolvedDocumentSave(snapshot.remotePath) && current && current->eTag) {
            saved.eTag = current->eTag;
        }
        saved.hasPendingMutations = hasPendingMutations(snapshot.remotePath);
        saveSourceSnapshot(saved);
    });
    return saved;
}

// Collects the cache files still in use: one for each snapshot row, whether or not work is
// pending, plus those of unresolved operations. Files named only by completed operations are
// absent. Item operations may have no local file, hence the NULL filter on that table.
QSet<QString> MkCloudOperationStore::retainedCachePaths()
{
    QSet<QString> paths;
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT cache_path FROM cloud_source_snapshots "
        "UNION SELECT local_snapshot_path FROM cloud_operations WHERE status IN "
        MK_RESOLUTION_UNRESOLVED
        " UNION SELECT local_snapshot_path FROM cloud_item_operations WHERE status IN "
        MK_RESOLUTION_UNRESOLVED " AND local_snapshot_path IS NOT NULL "
        "UNION SELECT local_snapshot_path FROM cloud_review_event_operations WHERE status IN "
        MK_RESOLUTION_UNRESOLVED ";"));
    while (select.step()) {
        paths.insert(select.columnText(0));
    }
    return paths;
}

// Keeps the most recently accessed snapshots within both limits and deletes the rest. Protected
// paths and paths with unresolved content or item operations are skipped and use up neither limit,
// so the total left may exceed them. protectedPaths holds remote paths, not the cache paths that
// retainedCachePaths returns.
void MkCloudOperationStore::pruneIdleSourceSnapshots(qint64 maximumBytes, qint64 maximumEntries,
                                                     const QSet<QString> &protectedPaths)
{
    requirePositiveLimit(QStringLiteral("maximumEntries"), maximumEntries);
    requirePositiveLimit(QStringLiteral("maximumBytes"), maximumBytes);
    QSet<QString> busy;
    {
        MkSqliteStatement select = m_database.prepare(QStringLiteral(
            "SELECT remote_path FROM cloud_operations WHERE status IN " MK_RESOLUTION_UNRESOLVED
            " UNION SELECT remote_path FROM cloud_item_operations WHERE status IN "
            MK_RESOLUTION_UNRESOLVED ";"));
        while (select.step()) {
            busy.insert(select.columnText(0));
        }
    }
    QStringList doomed;
    {
        MkSqliteStatement rows = m_database.prepare(QStringLiteral(
            "SELECT remote_path, byte_length FROM cloud_source_snapshots "
            "ORDER BY accessed_at DESC, updated_at DESC, remote_path ASC;"));
        qint64 keptEntries = 0;
        qint64 keptBytes = 0;
        while (rows.step()) {
            const QString path = rows.columnText(0);
            if (protectedPaths.contains(path) || busy.contains(path)) {
                continue;
            }
            // An unknown length counts as zero bytes, yet the row still takes one entry.
            const qint64 bytes = rows.isNull(1) ? 0 : rows.columnInt64(1);
            // A row that does not fit is dropped, but the walk goes on, so a smaller, older one
            // may still be kept. With a limit of 100 bytes and sizes 60, 50 and 30, the 50 is
            // dropped at 110 and the 30 is kept at 90. Once the entry limit is reached, every
            // further candidate is dropped.
            if (keptEntries >= maximumEntries || keptBytes + bytes > maximumBytes) {
                doomed.append(path);
                continue;
            }
            ++keptEntries;
            keptBytes += bytes;
        }
    }
    // Deleting waits until both queries are finished, so the table does not change under the walk
    // above.
    deleteSourceSnapshots(doomed);
}

// Deletes the oldest completed rows beyond the shared allowance and returns how many went. Rows an
// unresolved item operation depends on stay, so more than the allowance may remain: of 2050
// completed rows, if one of the two oldest is a dependency, one is deleted and 2049 remain.
qint64 MkCloudOperationStore::compactCompletedOperations()
{
    const qint64 completed = countRows(QStringLiteral(
        "SELECT (SELECT count(*) FROM cloud_operations WHERE status IN ('synced', 'discarded')) "
        "+ (SELECT count(*) FROM cloud_item_operations WHERE status IN ('synced', 'discarded')) "
        "+ (SELECT count(*) FROM cloud_review_event_operations WHERE status = 'synced');"));
    // Returns before opening a transaction, so a call with nothing to trim costs only the count.
    if (completed <= kKeptCompletedOperations) {
        return 0;
    }
    qint64 deleted = 0;
    inTransaction([&] {
        // Ids that waiting item operations name as their dependency. Removing such a row would
        // leave the waiting operation pointing at nothing.
        QSet<QString> dependencies;
        {
            MkSqliteStatement select = m_database.prepare(QStringLiteral(
                "SELECT dependency_id FROM cloud_item_operations WHERE status IN "
                MK_RESOLUTION_UNRESOLVED " AND dependency_id IS NOT NULL;"));
            while (select.step()) {
                dependencies.insert(select.columnText(0));
            }
        }
        QList<std::pair<QString, QString>> old;
        {
            // The tables are merged to rank them by age as one list, with the tag recording where
            // each id came from. The time key makes a value ending in .123Z compare as .123000Z.
            // In SQLite LIMIT -1 means no limit, so the offset skips the newest 2048 rows and
            // returns all the others.
            MkSqliteStatement select = m_database.prepare(QStringLiteral(
                "SELECT tag, id FROM ("
                "SELECT 'content' AS tag, id, " MK_RESOLUTION_TIME_KEY " AS at FROM "
                "cloud_operations WHERE status IN ('synced', 'discarded') "
                "UNION ALL SELECT 'item', id, " MK_RESOLUTION_TIME_KEY " FROM "
                "cloud_item_operations WHERE status IN ('synced', 'discarded') "
                "UNION ALL SELECT 'review', id, " MK_RESOLUTION_TIME_KEY " FROM "
                "cloud_review_event_operations WHERE status = 'synced') "
                "ORDER BY at DESC, tag ASC, id DESC LIMIT -1 OFFSET ?1;"));
            select.bindInt64(1, kKeptCompletedOperations);
            while (select.step()) {
                old.append({select.columnText(0), select.columnText(1)});
            }
        }
        // The three deletes are prepared once and reused for each row. They repeat the status
        // condition, so a row that is not completed cannot be removed even if its id matches.
        MkSqliteStatement removeContent = m_database.prepare(QStringLiteral(
            "DELETE FROM cloud_operations WHERE id = ?1 AND status IN ('synced', 'discarded');"));
        MkSqliteStatement removeItem = m_database.prepare(QStringLiteral(
            "DELETE FROM cloud_item_operations WHERE id = ?1 "
            "AND status IN ('synced', 'discarded');"));
        MkSqliteStatement removeReview = m_database.prepare(QStringLiteral(
            "DELETE FROM cloud_review_event_operations WHERE id = ?1 AND status = 'synced';"));
        for (const auto &[tag, id] : old) {
            if (dependencies.contains(id)) {
                continue;
            }
            MkSqliteStatement *remove = tag == QLatin1String("content") ? &removeContent
                                        : tag == QLatin1String("item")  ? &removeItem
                                        : tag == QLatin1String("review")
                                            ? &removeReview
                                            : nullptr;
            // A tag without a matching delete means the query above and this choice have drifted
            // apart; throwing is preferred to skipping the rows silently.
            if (!remove) {
                throw MkStateException(QStringLiteral("Unknown completed cloud operation table."));
            }
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this has to come before bindText.
            remove->reset();
            remove->bindText(1, id);
            remove->run();
            // Adds what was really removed, which is zero if the row did not match.
            deleted += m_database.changes();
        }
    });
    return deleted;
}

// Empties the listed tables but keeps the schema. The single transaction prevents a half-cleared
// workspace, such as operations left behind without their snapshots. Only rows are deleted here,
// not the cached files they name.
void MkCloudOperationStore::purgeWorkspaceData()
{
    inTransaction([&] {
        for (const char *table :
             {"cloud_review_event_staging", "cloud_review_event_operations",
              "cloud_item_operations", "cloud_operations", "cloud_ignored_remote_items",
              "cloud_io_leases", "cloud_runtime_state", "cloud_directory_entries",
              "cloud_directory_snapshots", "cloud_source_snapshots"}) {
            m_database.exec(QStringLiteral("DELETE FROM %1;").arg(QLatin1String(table)));
        }
    });
}

#undef MK_RESOLUTION_TIME_KEY
#undef MK_RESOLUTION_UNRESOLVED
