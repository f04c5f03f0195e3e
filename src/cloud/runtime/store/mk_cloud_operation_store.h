#pragma once

#include "cloud/mk_cloud_sync_status.h"
#include "cloud/runtime/store/mk_cloud_pending_operations.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_time.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

struct MkCloudOperationStoreProbe;

// One lane lease as its holder knows it; owner and generation identify the holder.
struct MkCloudIoLease
{
    QString workspaceId;
    QString laneId;
    QString ownerInstanceId;
    qint64 generation = 0;
    QString operationKind;

    bool operator==(const MkCloudIoLease &) const = default;
};

// A lease that the transaction finishing its work ends too, saving the release its own commit.
struct MkCloudIoLeaseEnding
{
    MkCloudIoLease lease;
    MkDateTime now;
    // Set by the ending transaction: whether the lease was still held, unexpired, when it ended.
    bool wasHeld = false;
};

// One change of a remote change page, as the worker builds it from the provider's change.
struct MkCloudDirectoryDeltaEntry
{
    // May be empty when the provider could not tell it.
    QString itemId;
    std::optional<QString> parentItemId;
    QString name;
    bool isFolder = false;
    bool deleted = false;
    std::optional<QString> eTag;
    std::optional<QString> webUrl;
    std::optional<qint64> size;
    std::optional<MkDateTime> modifiedAt;
};

// A remote entry that the manifest cannot hold, left out with what lies below it.
struct MkCloudSkippedDeltaEntry
{
    QString itemId;
    // Where it would have been placed: the parent's path, when known, and its name.
    QString remotePath;
    QString reason;

    bool operator==(const MkCloudSkippedDeltaEntry &) const = default;
};

struct MkCloudDirectoryDeltaApplyResult
{
    // What changed in the manifest, in the order it happened; oldItemId is never set.
    QList<MkCloudRemoteChange> changes;
    // Parents of entries that could not be placed; empty when the page was applied completely.
    QSet<QString> unresolvedParentItemIds;
    // Entries left out for an invalid name, each reported once: the first page that brings it.
    QList<MkCloudSkippedDeltaEntry> skipped;
};

// The durable state of one cloud workspace's sync worker in its operations.sqlite: the outbox,
// staged review events, the manifest of remote folders and the cached-file index with its
// generation checkpoints. Several processes may open one file at once; every multi-row write is
// one immediate transaction. Used from one thread; every SQLite failure reaches the caller as
// MkSqliteException.
class MkCloudOperationStore
{
public:
    explicit MkCloudOperationStore(const MkClock &clock = MkClock::system());

    // Opens or creates the file and brings its schema up to date; idempotent over the file.
    void open(const QString &path);
    void close();

    // The failure's text form cut to 500 UTF-16 code units, as error texts are stored and sent.
    static QString safeError(std::exception_ptr error);

    // Runs `body` in one immediate transaction; the store's own writers called from it join
    // that transaction. `database` is this store's connection, for rows of the same file that
    // must commit together with the store's (the runtime mailbox's events), so both wait for
    // the disk once.
    void inOneTransaction(const std::function<void(MkSqliteDatabase &database)> &body);
    // As inOneTransaction, but the commit does not wait for the disk: a power loss may undo it,
    // never tear it, and the next commit that waits makes it durable as well. Only for changes
    // whose loss the start-up repair makes good.
    void inOneUnflushedTransaction(const std::function<void(MkSqliteDatabase &database)> &body);

    // Cached files, listings, moves and removals, document state.
    void saveSourceSnapshot(const MkCloudSourceSnapshot &snapshot);
    std::optional<MkCloudSourceSnapshot> sourceSnapshot(const QString &remotePath);
    void touchSourceSnapshot(const QString &remotePath);
    void replaceDirectorySnapshot(const MkCloudDirectorySnapshot &listing,
                                  const QString &folderItemId);
    std::optional<MkCloudDirectorySnapshot> directorySnapshot(const QString &folderPath);
    std::optional<MkCloudDirectoryEntry> directoryEntry(const QString &remotePath);
    std::optional<MkCloudDirectoryEntry> directoryEntryForItemId(const QString &itemId);
    std::optional<QString> directoryItemId(const QString &folderPath);
    std::optional<QString> directoryParentItemId(const QString &remotePath);
    std::optional<MkCloudSourceSnapshot> moveRemotePath(const QString &sourcePath,
                                                        const QString &destinationPath,
                                                        bool isFolder, const QString &itemId,
                                                        const QString &itemName,
                                                        const std::optional<QString> &eTag);
    void removeRemotePath(const QString &remotePath, bool isFolder);
    // Records `item` at its path in the folder; its availability is not stored. For a move the
    // result of moveRemotePath, for a copy none; the source path is used by a move only.
    std::optional<MkCloudSourceSnapshot> recordTransferredItem(MkCloudItemTransferKind kind,
                                                               const QString &sourcePath,
                                                               const QString &folderPath,
                                                               const QString &folderItemId,
                                                               const MkCloudDirectoryEntry &item);
    void recordCreatedItem(const QString &folderPath, const QString &folderItemId,
                           const MkCloudDirectoryEntry &item);
    // Brings the manifest and cached files into line with a page of remote changes, keeping
    // open documents and unresolved work as conflicts, in one transaction (or the caller's).
    // An entry whose name is empty, holds a separator or is "." or ".." is skipped, and so is
    // everything below it, now and in later pages: one bad entry never holds up the rest.
    // Applying the same page again is a no-op.
    MkCloudDirectoryDeltaApplyResult applyDirectoryDelta(
        const QList<MkCloudDirectoryDeltaEntry> &entries, const QSet<QString> &openPaths,
        const QString &rootItemId, const QString &workspaceId);
    MkCloudDocumentSyncStatus documentSyncStatus(const QString &workspaceId,
                                                 const QString &remotePath,
                                                 const QString &itemId);

    // Content operations.
    void enqueueDocumentMutation(const MkCloudPendingDocumentMutation &mutation);
    void discardDocumentMutation(const QString &id);
    void enqueueCardMutation(const MkCloudPendingCardMutation &mutation,
                             const std::optional<SrsReviewEvent> &reviewEvent = std::nullopt,
                             const std::optional<QString> &sessionKey = std::nullopt);
    bool hasPendingMutations(const QString &remotePath);
    // Pending or retrying content operations that are not held, oldest first: what a sync pass
    // may claim.
    QList<MkCloudPendingContentMutation> pendingMutations();
    // Claims for one sync attempt: status "syncing" and one more attempt, only while the row is
    // still pending or retrying. False when another instance claimed it first.
    bool tryMarkSyncing(const QString &id);
    bool tryMarkItemOperationSyncing(const QString &id);
    bool tryMarkReviewEventBatchSyncing(const QString &id);

    // Item operations.
    void enqueueItemOperation(const MkCloudPendingItemOperation &operation);
    std::optional<MkCloudPendingItemOperation> itemOperation(const QString &id);
    QList<MkCloudPendingItemOperation> pendingItemOperations();
    QList<MkCloudPendingItemOperation> itemOperationConflicts();
    void markItemOperationRetry(const QString &id, const QString &error);
    void markItemOperationConflict(const QString &id, const QString &error);
    void markItemOperationResolved(const QString &id, MkCloudItemOperationStatus status);
    void retryItemOperationWithSource(const QString &id, const MkCloudDirectoryEntry &source);
    MkCloudPendingItemOperation retargetItemOperation(const QString &destinationName,
                                                      const MkCloudPendingItemOperation &operation,
                                                      const QString &remotePath);
    // After a create, rename or move synchronized: the provider's identity replaces the old one
    // everywhere. The cached-file row now carrying the new id, or none.
    std::optional<MkCloudSourceSnapshot> rebindItemIdentity(
        const QString &operationId, const QString &oldItemId, const QString &newItemId,
        const std::optional<QString> &eTag, const std::optional<qint64> &size,
        const std::optional<MkDateTime> &modifiedAt, const std::optional<QString> &webUrl);
    void resolveDependentItemOperations(const QString &id);

    // Review events.
    QList<MkCloudStagedReviewEvent> stagedReviewEvents();
    // Pending or retrying batches, oldest first.
    QList<MkCloudPendingReviewEventBatch> pendingReviewEventBatches();
    // False when the batch is already queued with the same path. Used directly by the worker's
    // batch enqueue, outside the staging path.
    bool insertReviewEventBatch(const MkCloudPendingReviewEventBatch &batch);
    bool commitStagedReviewEventBatch(const MkCloudPendingReviewEventBatch &batch,
                                      const QStringList &stagedEventIds);
    void markReviewEventBatchRetry(const QString &id, const QString &error);
    void markReviewEventBatchConflict(const QString &id, const QString &error);
    void markReviewEventBatchSynchronized(const QString &id);

    // Lane leases: the only cross-process exclusion of remote work. Times may be in any zone.
    // With `claimedContentOperationId` the lease is taken only together with tryMarkSyncing of
    // that content operation, in the same transaction.
    std::optional<MkCloudIoLease>
    tryAcquireIoLease(std::chrono::milliseconds duration, const QString &laneId,
                      const MkDateTime &now, const QString &operationKind,
                      const QString &ownerInstanceId, const QString &workspaceId,
                      const std::optional<QString> &claimedContentOperationId = std::nullopt);
    std::optional<MkCloudIoLease> renewIoLease(std::chrono::milliseconds duration,
                                               const MkCloudIoLease &lease, const MkDateTime &now);
    bool ownsIoLease(const MkCloudIoLease &lease, const MkDateTime &now);
    void releaseIoLease(const MkCloudIoLease &lease);
    // Deletes expired leases of every workspace and returns this workspace's syncing operations
    // whose lane has no lease to retry.
    void recoverExpiredIoOperations(const MkDateTime &now, const QString &workspaceId);

    // The worker's key/value state; the store reads no key itself.
    std::optional<QString> runtimeState(const QString &key);
    void setRuntimeState(const QString &key, const QString &value);
    void removeRuntimeState(const QString &key);

    // Ending, parking and settling content operations.
    // The cached-file row after a save or rating was accepted with the item's new eTag. With
    // `endingLease`, that lease is released in the same transaction; with `mailboxEvents`, the
    // event texts it gives for the new row join the runtime mailbox's log in it too.
    MkCloudSourceSnapshot markSynchronized(
        const QString &cachePath, const QString &eTag, const MkCloudPendingContentMutation &mutation,
        MkCloudIoLeaseEnding *endingLease = nullptr,
        const std::function<QStringList(const MkCloudSourceSnapshot &)> &mailboxEvents = {});
    void markRetry(const QString &id, const QString &error);
    void markConflict(const QString &id, const QString &error);
    // A save whose cloud file is gone: a conflict of the remote-deletion kind, which the user
    // settles by restoring the file, dropping the save or keeping a copy.
    void markRemoteDeletedConflict(const QString &id, const QString &error);
    void markCardMutationConflict(const QString &id, bool remoteCardMissing);
    bool hasSynchronizingOperations();

    // Queries, oldest first.
    QList<MkCloudPendingContentMutation> queuedMutations();
    QList<MkCloudPendingItemOperation> queuedItemOperations();
    QList<MkCloudPendingReviewEventBatch> queuedReviewEventBatches();
    QList<MkCloudPendingDocumentMutation> unresolvedDocumentMutations(const QString &remotePath);
    QList<MkCloudPendingDocumentMutation> heldDocumentMutations();
    QList<MkCloudPendingCardMutation> cardRatingConflicts();
    // One per path, the newest, at the place of the path's oldest conflict.
    QList<MkCloudPendingDocumentMutation> documentConflicts();

    // The second step of a save: released it becomes ordinary pending work.
    void releaseHeldDocumentMutation(const QString &id);
    void discardHeldDocumentMutation(const QString &id);

    // Resolutions take synced or discarded (MkArgumentException otherwise).
    MkCloudSourceSnapshot resolveDocumentMutations(const QString &remotePath,
                                                   const MkCloudSourceSnapshot &snapshot,
                                                   MkCloudOperationStatus status);
    std::optional<MkCloudSourceSnapshot> resolveRemoteDeletedMutations(
        const QString &remotePath, MkCloudOperationStatus status,
        const std::optional<MkCloudSourceSnapshot> &snapshot);
    MkCloudSourceSnapshot resolveCardMutation(const QString &id,
                                              const MkCloudSourceSnapshot &snapshot);

    // Cache housekeeping.
    QSet<QString> retainedCachePaths();
    // Forgets the least recently used cached-file rows beyond the limits; protected paths and
    // paths with unresolved work stay and count toward no limit.
    void pruneIdleSourceSnapshots(qint64 maximumBytes, qint64 maximumEntries,
                                  const QSet<QString> &protectedPaths);
    // Trims completed rows to the newest 2,048; the number deleted.
    qint64 compactCompletedOperations();
    // Empties every table, keeping them; for removing a workspace.
    void purgeWorkspaceData();

    // Counts of every status report.
    struct Counts
    {
        qint64 pending = 0;
        qint64 conflicts = 0;
    };
    // Both counts in one statement.
    Counts unresolvedCounts();
    qint64 pendingCount();
    qint64 conflictCount();
    qint64 unresolvedOperationCount();

private:
    friend struct MkCloudOperationStoreProbe;

    // Schema.
    void ensureColumn(const QString &table, const QString &column, const QString &definition);
    void backfillDocumentGenerationCheckpoints();

    // Row decoders; columns are read by name.
    static MkCloudPendingContentMutation operationFromRow(const MkSqliteStatement &row);
    static MkCloudPendingItemOperation itemOperationFromRow(const MkSqliteStatement &row);
    static MkCloudPendingReviewEventBatch reviewEventOperationFromRow(const MkSqliteStatement &row);
    static MkCloudStagedReviewEvent stagedReviewEventFromRow(const MkSqliteStatement &row);

    // JSON text of a message map, and back (MkFormatException for text that is no JSON object).
    static QString messageJsonText(const QVariantMap &message);
    static QVariantMap messageFromJsonText(const QString &text, const QString &what);
    // NULL for none.
    static void bindOptional(MkSqliteStatement &statement, int index,
                             const std::optional<QString> &value);
    static void bindOptional(MkSqliteStatement &statement, int index,
                             const std::optional<qint64> &value);
    // Stored time text in UTC; MkFormatException when it does not parse.
    static MkDateTime utcTimeFromText(const QString &text);

    // Manifest helpers.
    MkCloudDirectoryEntry directoryEntryFromRow(const MkSqliteStatement &row);
    MkCloudFileAvailability fileAvailability(const QString &remotePath);
    void removeDirectorySubtree(const QString &remotePath);
    std::optional<MkCloudSourceSnapshot> sourceSnapshotForItemId(const QString &itemId);
    void insertDirectoryEntry(const MkCloudDirectoryEntry &entry, const QString &parentPath,
                              const QString &parentItemId);
    // The same upsert prepared once for many entries.
    MkSqliteStatement prepareDirectoryEntryInsert();
    void runDirectoryEntryInsert(MkSqliteStatement &upsert, const MkCloudDirectoryEntry &entry,
                                 const QString &parentPath, const QString &parentItemId);
    void saveSourceSnapshotIfMissing(const QString &remotePath, const QString &itemId,
                                     const QString &itemName, const QString &cachePath,
                                     const std::optional<QString> &eTag);

    // Delta helpers.
    // The body of applyDirectoryDelta, inside its transaction.
    MkCloudDirectoryDeltaApplyResult applyDirectoryDeltaEntries(
        const QList<MkCloudDirectoryDeltaEntry> &entries, const QSet<QString> &openPaths,
        const QString &rootItemId, const QString &workspaceId);
    struct StoredDirectoryRow
    {
        MkCloudDirectoryEntry entry;
        std::optional<QString> parentItemId;
        std::optional<QString> modifiedAtText;
    };
    // The first manifest row of the item, without availability.
    std::optional<StoredDirectoryRow> storedDirectoryRowForItemId(const QString &itemId,
                                                                  bool foldersOnly);
    static MkCloudRemoteChange deletedChange(const StoredDirectoryRow &row);
    QSet<QString> unresolvedMutationPaths(const QString &remotePath, bool isFolder);
    void reconcileChangedSource(const std::optional<QString> &eTag, const QString &itemId,
                                bool isOpen, const QString &remotePath);
    void ensureSyntheticDocumentConflict(const QString &message, bool remoteDeleted,
                                         const MkCloudSourceSnapshot &snapshot,
                                         const QString &workspaceId);
    void preserveRemoteDeletionConflict(const QString &remotePath, const QString &workspaceId);
    // Each path's cached-file row, one statement each.
    void deleteSourceSnapshots(const QStringList &remotePaths);
    void removeUnprotectedDeletedSources(const QString &remotePath, bool isFolder,
                                         const QSet<QString> &protectedPaths);

    // Resolution helpers.
    QList<MkCloudPendingContentMutation> selectContentOperations(const QString &sql,
                                                                 const QStringList &values = {});
    QList<MkCloudPendingDocumentMutation> selectDocumentMutations(const QString &sql,
                                                                  const QStringList &values = {});
    bool hasUnresolvedDocumentSave(const QString &remotePath);
    std::optional<QString> newestUnresolvedDocumentSaveId(const QString &remotePath);
    void setGenerationCheckpoints(const QString &remotePath, const std::optional<QString> &id);
    void resolveUnresolvedOperations(const QString &remotePath, MkCloudOperationStatus status,
                                     bool documentSavesOnly);

    // Outbox helpers.
    void insertContentOperation(const MkCloudPendingMutation &mutation, const QString &kind,
                                const QString &expectedJson, const QString &updatedJson,
                                const QString &reviewedAt, const std::optional<qint64> &rating,
                                bool held);
    void insertStagedReviewEvent(const SrsReviewEvent &event, const QString &sessionKey);
    // Runs an update of "?1" id, "?2" status and "?3" error text (shortened).
    static void runStatusUpdate(MkSqliteStatement update, const QString &id, const QString &status,
                                const std::optional<QString> &error);
    void setItemOperationStatus(const QString &id, const QString &status,
                                const std::optional<QString> &error);
    QList<MkCloudPendingItemOperation> selectItemOperations(const QString &sql,
                                                            const QStringList &values = {});
    qint64 countRows(const QString &sql);
    bool tryClaim(const char *table, const QString &id);

    // "BEGIN IMMEDIATE;", the body, then commit; any failure rolls back and is raised again.
    // Inside inOneTransaction the body runs in the open transaction.
    void inTransaction(const std::function<void()> &body);
    QString nowText() const;

    // A statement of fixed text that every status report or save runs, prepared once for the
    // connection; `use` gets it reset and unbound, and it is reset again after, so it never
    // keeps a read open between uses. A cancelled connection prepares afresh, and so refuses.
    enum class CachedStatement {
        unresolvedCounts,
        sourceSnapshot,
        pendingMutations,
        sourceSnapshotExists,
        contentInsert,
        releaseHeld,
        releaseGeneration,
        count
    };
    void withCachedStatement(CachedStatement which, const char *sql,
                             const std::function<void(MkSqliteStatement &statement)> &use);

    const MkClock &m_clock;
    MkSqliteDatabase m_database;
    bool m_inTransaction = false;
    // After the connection, so they are finalised before it closes.
    std::array<std::optional<MkSqliteStatement>, static_cast<size_t>(CachedStatement::count)>
        m_cachedStatements;
};

// True when `path` is `root`, or lies below it when `isFolder`; "ab" is never below "a".
bool mkCloudPathIsAffected(const QString &path, const QString &root, bool isFolder);
// The path affected by `sourceRoot` mapped onto `destinationRoot`.
QString mkCloudMapAffectedPath(const QString &path, const QString &sourceRoot,
                               const QString &destinationRoot);
