#pragma once

#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"
#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"
#include "cloud/runtime/protocol/mk_cloud_reply_port.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_event.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "cloud/runtime/protocol/mk_cloud_sync_queue_entry.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_serial_chain.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/review_events/mk_review_event_batch.h"

#include <QFuture>
#include <QObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <QHash>
#include <QPromise>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>

// What a worker runs with besides its start message: the app passes the system's clock and
// timers; tests pass manual ones and drive them on the worker's thread.
struct MkCloudRuntimeWorkerEnvironment
{
    const MkClock *clock = &MkClock::system();
    const MkTimerFactory *timers = &MkTimerFactory::system();
    // None: the coordinator's own.
    std::optional<MkCloudProviderCoordinatorTimings> coordinatorTimings {};
    // The jitter of rate-limit retries; none: QRandomGenerator::global().
    std::function<quint32()> retryJitter {};
};

// A worker's entry, called on its thread by a provider module's entry: builds the coordinator,
// the request policy and the provider, starts the worker under `lifetime` and answers the
// handshake with the command port, or with {"error": text} when any step fails (then no worker
// runs and the thread ends). The worker ends its thread when it has closed.
void startMkCloudRuntimeWorker(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                               const MkCloudProviderFactory &providerFactory,
                               const QString &providerId,
                               const MkCloudRuntimeWorkerEnvironment &environment = {});

struct MkCloudRuntimeWorkerProbe;

// The sync worker of one cloud workspace. Everything runs on the thread that built it, so no
// member needs a lock; other processes are met through the store, the mailbox and the
// coordinator. Its operations are spread over part files by concern: lifecycle (start, dispatch,
// close, IO leases), session (provider session, paths, working sets, reachability), status
// (events, diagnostics, probes, cache files), scheduling (the sync loop and remote-change
// polling), sources (file acquisition, listings, scans, the dictionary), outbox (daily notes
// among it), items, synchronization and document conflicts.
class MkCloudRuntimeWorkerCore
{
public:
    MkCloudRuntimeWorkerCore(const QVariantMap &configuration, MkCloudReplyPort eventPort,
                             std::unique_ptr<MkCloudProviderApi> provider,
                             std::unique_ptr<MkCloudProviderRequestCoordinator> coordinator,
                             MkCloudProviderRequestPolicy policy,
                             const MkCloudRuntimeWorkerEnvironment &environment = {});
    ~MkCloudRuntimeWorkerCore();
    MkCloudRuntimeWorkerCore(const MkCloudRuntimeWorkerCore &) = delete;
    MkCloudRuntimeWorkerCore &operator=(const MkCloudRuntimeWorkerCore &) = delete;

    // Creates the folders, opens the store and the mailbox, repairs what a crash left and
    // publishes the first status event. Raises on failure; called once.
    void start();
    // One command message; never raises.
    void handle(const QVariant &message);
    // Called once, when the close sequence has released everything.
    void setEndedHandler(std::function<void()> handler) { m_endedHandler = std::move(handler); }
    bool isClosed() const { return m_state.closed; }

private:
    friend struct MkCloudRuntimeWorkerProbe;

    // Wraps the provider: records whether it answers and reports changes to the handler.
    class ReachabilityTrackingProviderApi : public MkCloudProviderApi
    {
    public:
        explicit ReachabilityTrackingProviderApi(std::unique_ptr<MkCloudProviderApi> provider)
            : m_provider(std::move(provider))
        {
        }

        bool isReachable() const { return m_reachable; }
        void setReachabilityHandler(std::function<void(bool)> handler)
        {
            m_handler = std::move(handler);
        }
        void markUnreachable() { setReachable(false); }

        QString providerId() const override { return m_provider->providerId(); }
        QString changeCursorStateKey() const override { return m_provider->changeCursorStateKey(); }
        void attachSession(const MkCloudProviderSession &session) override;
        void detachSession() override;
        QCoro::Task<void> checkReachability() override;
        QCoro::Task<QList<MkCloudProviderItem>> listChildren(QString parentItemId) override;
        QCoro::Task<MkCloudProviderItem> loadItem(QString itemId) override;
        QCoro::Task<MkCloudProviderItem> createFolder(QString name, QString parentItemId) override;
        QCoro::Task<MkCloudProviderItem> createFile(QByteArray bytes, QString contentType,
                                                    QString name, QString parentItemId) override;
        QCoro::Task<MkCloudProviderItem> replaceFileContent(QByteArray bytes,
                                                            std::optional<QString> eTag,
                                                            QString itemId) override;
        QCoro::Task<MkCloudProviderItem> copyItem(QString destinationParentItemId, QString itemId,
                                                  QString name) override;
        QCoro::Task<MkCloudProviderItem> moveItem(QString destinationParentItemId,
                                                  std::optional<QString> eTag, QString itemId,
                                                  QString name) override;
        QCoro::Task<void> deleteItem(std::optional<QString> eTag, QString itemId) override;
        QCoro::Task<QByteArray> downloadFile(QString itemId, qint64 maximumBytes) override;
        QCoro::Task<MkCloudProviderChangeBatch> loadChanges(bool latest, QString rootItemId,
                                                            std::optional<QString> cursor) override;
        QCoro::Task<MkCloudReviewBatchWriteReceipt>
        writeReviewEventBatch(MkReviewEventBatch batch, QString clientId) override;

    private:
        template <typename T>
        QCoro::Task<T> track(QCoro::Task<T> request);
        void setReachable(bool reachable);

        std::unique_ptr<MkCloudProviderApi> m_provider;
        bool m_reachable = false;
        std::function<void(bool)> m_handler;
    };

    // What became of one content upload, for the sync pass.
    enum class ContentSyncOutcome {
        synchronized,
        rateLimited,
        laneBlocked,
        authenticationRequired,
    };
    struct ContentSyncResult
    {
        MkCloudPendingContentMutation operation;
        ContentSyncOutcome outcome = ContentSyncOutcome::synchronized;
    };
    // An upload's lane lease, which the transaction marking the upload synchronized may end.
    struct UploadLease
    {
        MkCloudIoLease lease;
        // Set once ended: whether it was still held then.
        std::optional<bool> endedHeld {};
    };
    // One running sync pass: the lanes it no longer starts uploads on and its running uploads.
    struct SyncPass
    {
        QSet<QString> stoppedLanes;
        QHash<QString, QFuture<void>> running;
        // Uploads that finished and were not recorded yet, with their lane; a failure escaping
        // an upload is kept to end the pass.
        QList<std::pair<QString, ContentSyncResult>> finished;
        std::exception_ptr failure;
        std::shared_ptr<QPromise<void>> wake;
        // When this pass last took back rows of expired leases.
        std::optional<MkDateTime> recoveredAt;
    };

    // Everything the parts share.
    struct State
    {
        QString workspaceId;
        QString instanceId;
        QString reviewEventClientId;
        QString rootItemId;
        QString runtimeDirectory;
        qint64 maximumCacheBytes = 0;
        qint64 maximumCacheEntries = 0;
        qint64 maximumFileBytes = 0;
        std::chrono::milliseconds ioLeaseDuration {0};
        int maximumFileLanes = 1;
        std::optional<std::chrono::milliseconds> deltaPollingInterval;

        std::optional<MkCloudProviderSession> session;

        // Set once by start.
        QString cacheDirectory;
        QString snapshotPublicationLeasePath;
        QString reviewEventImportCacheDirectory;
        std::unique_ptr<MkCloudOperationStore> store;
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox;

        bool closed = false;
        bool networkAvailable = true;
        bool syncLoopRunning = false;
        bool syncRerunRequested = false;

        MkSerialChain serialChain;
        std::optional<QFuture<void>> syncLoop;
        std::optional<QFuture<void>> remoteChangePoll;
        std::optional<QFuture<void>> reachabilityProbe;
        std::optional<QFuture<void>> indexScanChain;
        std::optional<QFuture<void>> reviewEventScanChain;
        // The serial chain's last queued step, awaited by the close.
        QFuture<void> serialTail;

        bool reachabilityProbeRunning = false;
        // What the armed poll timer passes to its poll.
        bool pollBypassesSharedSchedule = false;
        // Made once with the worker, then only started and cancelled.
        std::unique_ptr<MkSingleShotTimer> retryTimer;
        std::unique_ptr<MkSingleShotTimer> remoteChangePollTimer;
        std::unique_ptr<MkSingleShotTimer> reachabilityRetryTimer;

        qint64 scanGeneration = 0;
        int reachabilityAttemptCount = 0;
        std::optional<MkDateTime> lastReviewEventMaintenanceAt;
        std::optional<QString> metadataFolderItemId;
        QSet<QString> reviewEventFolderItemIds;
        QSet<QString> heldBackDocumentSaveIds;
        // Seedable so that tests can fix the jitter.
        std::function<quint32()> retryJitter;
        QString coordinatorGeneration;
        qint64 eventSequence = 0;
        // While set, published events reach the mailbox together when it is flushed.
        std::optional<QList<QVariantMap>> heldMailboxEvents;
        // While set, published events wait here, for the port and the mailbox alike, until the
        // transaction that records them with their change has committed.
        std::optional<QList<QVariantMap>> capturedEvents;
        QList<QVariantMap> activeContentLanes;
        QSet<QString> reviewWorkingSet;
        QSet<QString> openFileWorkingSet;
    };

    // Lifecycle: dispatch, close, IO leases.
    void runAtOnce(const QString &type, const QVariantMap &message);
    void appendSerialStep(const QString &type, const QVariantMap &message,
                          const std::optional<MkCloudReplyPort> &replyPort);
    QCoro::Task<QVariantMap> runSerialCommand(QString type, QVariantMap message);
    // The commands of the serial chain that wait for nothing; none for the others.
    std::optional<QVariantMap> runImmediateCommand(const QString &type, const QVariantMap &message);
    // The serial commands of the source part that wait on the provider; none for the others.
    QCoro::Task<std::optional<QVariantMap>> runSourceCommand(QString type, QVariantMap message);
    // The first background task still running, if any.
    std::optional<QFuture<void>> runningTask() const;
    void runScanCommand(const QString &type, const QVariantMap &message,
                        const std::optional<MkCloudReplyPort> &replyPort);
    QCoro::Task<void> awaitSyncLoop();
    QCoro::Task<void> awaitRemoteChangePoll();
    QCoro::Task<void> close(std::optional<MkCloudReplyPort> replyPort);
    QCoro::Task<void> detachProviderSession();
    QVariantMap syncQueueMessage();
    QVariantMap conflictListMessage(const QString &type);
    // With `claimedContentOperationId`: the lease only together with that operation's claim.
    std::optional<MkCloudIoLease>
    tryAcquireIoLease(const QString &laneId, const QString &operationKind,
                      const std::optional<QString> &claimedContentOperationId = std::nullopt);
    QCoro::Task<void> waitForIoLease(std::function<QCoro::Task<void>()> action,
                                     QString laneId, QString operationKind);
    // With `upload`, the action may end the lease itself; it is then not released again.
    QCoro::Task<void> runWithIoLease(MkCloudIoLease lease,
                                     std::function<QCoro::Task<void>()> action,
                                     std::shared_ptr<UploadLease> upload = {});
    QCoro::Task<void> delay(std::chrono::milliseconds duration);
    // Starts a sync pass or a poll. A failure escaping it is logged and ends the worker in
    // order (the client restarts it), since no exception may reach the event loop.
    QFuture<void> startBackgroundTask(const QString &name, std::function<QCoro::Task<void>()> work);
    static QString contentTypeForCloudFileName(const QString &fileName);

    // Outbox: queued saves, ratings and review-event batches.
    QCoro::Task<QVariantMap> enqueueDocumentSave(QVariantMap message);
    QCoro::Task<QVariantMap> enqueueDocumentSaveOf(QString remotePath, QString itemId,
                                                  QString itemName,
                                                  std::optional<QString> baseETag,
                                                  QByteArray bytes);
    QCoro::Task<QVariantMap> enqueueBackgroundDocumentSave(QVariantMap message);
    void discardHeldBackgroundDocumentSave(const QString &operationId);
    QCoro::Task<QVariantMap> enqueueCardRating(QVariantMap message);
    static void validateReviewEvent(const SrsReviewEvent &event, const SrsCard &expected,
                                    SrsRating rating, const MkDateTime &reviewedAt,
                                    const SrsCard &updated);
    QCoro::Task<void> enqueueReviewEventBatch(QVariantMap message);
    QCoro::Task<void> flushStagedReviewEventBatches();
    QString reviewEventRemotePath(const MkReviewEventBatch &batch) const;
    void commitDocumentSave(const QString &operationId);
    void discardDocumentSave(const QString &operationId);

    // Scheduling: the sync loop and its lanes.
    void scheduleSync();
    // After the current step has answered: a zero-delay event of the worker's own loop.
    void scheduleSyncOnNextTurn();
    QCoro::Task<void> syncPending();
    static QString fileSynchronizationLane(const MkCloudPendingContentMutation &operation);
    static QString itemSynchronizationLane(const MkCloudPendingItemOperation &operation);
    // True when the pass must end.
    static bool recordContentSyncResults(const QList<ContentSyncResult> &results,
                                         QSet<QString> &stoppedLanes);
    void startContentUpload(const std::shared_ptr<SyncPass> &pass, const QString &laneId,
                            const MkCloudPendingContentMutation &operation, MkCloudIoLease lease);
    QCoro::Task<std::pair<QString, ContentSyncResult>>
    awaitFirstUpload(std::shared_ptr<SyncPass> pass);
    // Waits for every running upload; true when their results end the pass.
    QCoro::Task<bool> finishRunningUploads(std::shared_ptr<SyncPass> pass);
    // True when the pass goes on.
    QCoro::Task<bool> serveItemOperation(MkCloudPendingItemOperation operation);
    QCoro::Task<bool> serveReviewEventBatch(MkCloudPendingReviewEventBatch batch);

    // Remote-change polling.
    // Arms the poll timer for `delay`, or the polling interval without one.
    void scheduleDeltaPoll(std::optional<std::chrono::milliseconds> delay = std::nullopt,
                           bool bypassSharedSchedule = false);
    void startDeltaPoll(bool bypassSharedSchedule);
    QCoro::Task<void> pollDelta(bool bypassSharedSchedule);
    MkCloudDirectoryDeltaEntry directoryDeltaEntry(const MkCloudProviderChange &change);
    bool isReviewHistoryProviderChange(const MkCloudProviderChange &change) const;
    QCoro::Task<void> runReviewEventMaintenanceIfDue();
    void restoreReviewEventDetectionState();
    void saveReviewEventDetectionState();
    // "retrying" with the network flag set, else "offline".
    QString networkStatusMessage() const;
    // One log line for a remote change left out of the manifest, its path reduced to its shape.
    void logSkippedRemoteChange(const QString &remotePath, const QString &reason) const;

    // Sources: file acquisition, cache and listings.
    QCoro::Task<MkCloudSourceSnapshot> acquireFile(QString remotePath, QString itemId,
                                                   QString itemName, std::optional<QString> eTag,
                                                   qint64 size, bool allowStaleCache,
                                                   bool validateRemote);
    QCoro::Task<MkCloudSourceSnapshot> acquireReviewSource(QString remotePath, QString itemId,
                                                           QString itemName);
    // Publishes downloaded bytes in the cache, in place over the row's file when it has one
    // (checked against `expectedDigest`), and saves the row.
    QCoro::Task<MkCloudSourceSnapshot> publishDownload(QByteArray bytes,
                                                       std::optional<MkCloudSourceSnapshot> row,
                                                       std::optional<QString> expectedDigest,
                                                       QString remotePath, QString itemId,
                                                       QString itemName,
                                                       std::optional<QString> revision);
    static std::optional<QString> cacheFileDigest(const std::optional<MkCloudSourceSnapshot> &row);
    MkCloudSourceSnapshot touchedRow(const MkCloudSourceSnapshot &row);
    // The root's id for the root, else the manifest's id of the folder, else empty.
    QString folderItemId(const QString &folderPath);
    static QList<MkCloudDirectoryEntry> directoryEntriesOf(const QString &folderPath,
                                                           const QList<MkCloudProviderItem> &children);
    // The provider's item as a manifest entry at `remotePath` (availability cloudOnly), and an
    // entry as the change the folder views apply.
    static MkCloudDirectoryEntry directoryEntryOf(const QString &remotePath,
                                                  const MkCloudProviderItem &item);
    static MkCloudRemoteChange remoteChangeOf(MkCloudRemoteChangeKind kind, const QString &remotePath,
                                              const MkCloudDirectoryEntry &entry);
    QCoro::Task<MkCloudDirectorySnapshot> refreshDirectory(QString parentRemotePath,
                                                           QString parentItemId);
    void recordDirectorySnapshot(const QVariantMap &message);
    QCoro::Task<MkCloudIndexScanResult> scanIndex(qint64 generation);
    QCoro::Task<MkCloudReviewEventScanResult> scanReviewEventFiles(bool full);
    void cleanReviewEventImportCache();
    QCoro::Task<MkCloudReviewEventFileSnapshot> importReviewEventFile(MkCloudProviderItem candidate,
                                                                      bool isClientLog);
    QCoro::Task<std::optional<MkCloudProviderItem>> reviewEventImportFolder(QStringList segments);
    static bool includeReviewEventClientLog(const QString &name, bool full, const MkDateTime &now);
    QCoro::Task<QSet<QString>> loadCustomDictionary();
    QCoro::Task<QSet<QString>> addCustomDictionaryWord(QString word);
    QCoro::Task<MkCloudProviderItem> findOrCreateMetadataFolder(QString name, QString parentItemId);

    // Daily notes: past days combined into month notes, queued as outbox work.
    QCoro::Task<MkCloudDailyNoteCombineReceipt> combineDailyNotes(QVariantMap message);
    QCoro::Task<MkCloudDailyNoteCombineReceipt> combineDailyNotesCore(QVariantMap message);
    // False when the month failed as a whole.
    QCoro::Task<bool> combineDailyMonth(QString monthKey, QList<MkCloudDirectoryEntry> notes,
                                        QList<MkCloudDirectoryEntry> listing,
                                        QString dailyFolderPath, QString dailyFolderItemId,
                                        std::shared_ptr<MkCloudDailyNoteCombineReceipt> receipt);
    static QString availableDailyArchiveName(const QString &name, QSet<QString> &taken);
    void enqueueDependentArchiveMove(const MkCloudDirectoryEntry &entry,
                                     const QString &archiveFolderItemId,
                                     const QString &archiveFolderPath, const QString &archiveName,
                                     const QString &dependencyId);

    // Document conflicts: the cache index after the interface's own uploads and moves.
    MkCloudSourceSnapshot recordUploadedFile(const QVariantMap &message);
    QVariantMap moveCachedPath(const QVariantMap &message);
    // The user's choice for a save or rating left in conflict.
    QCoro::Task<MkCloudConflictResolutionReceipt> resolveDocumentConflict(QVariantMap message);
    QCoro::Task<MkCloudConflictResolutionReceipt>
    resolveDocumentConflictUnderLease(QString operationId, QString resolutionName);
    QCoro::Task<MkCloudConflictResolutionReceipt>
    resolveRemoteDeletedConflict(MkCloudPendingDocumentMutation conflict,
                                 MkCloudDocumentConflictResolution resolution);
    QCoro::Task<MkCloudSourceSnapshot> createConflictCopy(QByteArray localBytes,
                                                          MkCloudPendingDocumentMutation save);
    QCoro::Task<QString> ensureRemoteParentFolder(QStringList segments);
    QCoro::Task<MkCloudSourceSnapshot> acceptRemoteConflictVersion(MkCloudPendingDocumentMutation save,
                                                                   QByteArray remoteBytes,
                                                                   MkCloudProviderItem remote);
    QCoro::Task<MkCloudSourceSnapshot> restoreDeletedFile(QByteArray localBytes,
                                                          MkCloudPendingDocumentMutation save);
    // An existing file of that exact name in the folder holding `bytes`, none when no file has
    // the name; raises `differentText` when one holds other bytes.
    QCoro::Task<std::optional<MkCloudProviderItem>>
    existingFileWithBytes(QString folderItemId, QString name, QByteArray bytes,
                          QString differentText);
    void discardDependentItemOperations(const QList<MkCloudPendingDocumentMutation> &saves);
    QString providerDisplayName() const;
    QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
    resolveCardRatingConflict(QVariantMap message);
    QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
    resolveCardRatingConflictUnderLease(QString operationId, QString resolutionName);

    // Items: create, delete, copy and move, online at once or queued offline.
    QCoro::Task<MkCloudItemMutationReceipt> createItem(QVariantMap message);
    QCoro::Task<MkCloudItemMutationReceipt> deleteItem(QVariantMap message);
    QCoro::Task<MkCloudItemTransferReceipt> transferItem(QVariantMap message);
    QCoro::Task<MkCloudItemMutationReceipt> createItemCore(QVariantMap message);
    QCoro::Task<MkCloudItemMutationReceipt> deleteItemCore(QVariantMap message);
    QCoro::Task<MkCloudItemTransferReceipt> transferItemCore(QVariantMap message);
    QCoro::Task<MkCloudItemMutationReceipt>
    enqueueOfflineCreate(QByteArray bytes, bool isFolder, QString name, QString parentItemId,
                         QString parentRemotePath, QString remotePath,
                         std::optional<QString> dependencyId = std::nullopt);
    MkCloudItemMutationReceipt enqueueOfflineDelete(const MkCloudDirectoryEntry &entry);
    MkCloudItemTransferReceipt enqueueOfflineRename(const QString &name, const QString &parentItemId,
                                                    const QString &parentRemotePath,
                                                    const QString &remotePath,
                                                    const MkCloudDirectoryEntry &entry);
    void removeCachedPath(const QVariantMap &message);
    // Runs `action` with remote-change polling stopped, and polls at once afterwards.
    QCoro::Task<void> runWithDeltaPaused(std::function<QCoro::Task<void>()> action);
    // Settles the unresolved saves and ratings of a deleted path and of everything below it.
    void discardContentOperationsBelow(const QString &remotePath, bool isFolder);

    // Synchronization: uploads with revision conditions, back-off, review-event logs.
    QCoro::Task<ContentSyncResult> synchronizeContentOperation(MkCloudPendingContentMutation operation,
                                                               MkCloudIoLease lease);
    QCoro::Task<bool> synchronizeDocumentMutation(MkCloudPendingDocumentMutation operation,
                                                  std::shared_ptr<UploadLease> lease);
    QCoro::Task<bool> synchronizeCardMutation(MkCloudPendingCardMutation operation,
                                              std::shared_ptr<UploadLease> lease);
    QCoro::Task<MkCloudProviderItem> writableItem(QString itemId);
    // With `lease`, the lease ends in the same transaction.
    QCoro::Task<void> finishSynchronized(MkCloudPendingContentMutation operation,
                                         MkCloudProviderItem item, QByteArray bytes,
                                         std::shared_ptr<UploadLease> lease = {});
    void markDocumentConflict(const MkCloudPendingContentMutation &operation, const QString &error,
                              bool remoteDeleted = false);
    void scheduleRetry(const MkCloudPendingContentMutation &operation, std::exception_ptr error);
    void scheduleRetryWake(qint64 attempts, std::exception_ptr error);
    // Nothing, "retrying" or "offline", as the provider and the network stand.
    std::optional<QString> retryStatusMessage() const;
    QCoro::Task<void> synchronizeItemOperation(MkCloudPendingItemOperation operation);
    void completeDeletedItemOperation(const MkCloudPendingItemOperation &operation,
                                      const MkCloudDirectoryEntry &entry);
    QCoro::Task<bool> adoptMatchingCreatedItem(MkCloudPendingItemOperation operation);
    QCoro::Task<void> retargetConflictingCreate(MkCloudPendingItemOperation operation);
    QCoro::Task<void> retargetConflictingDailyArchiveMove(MkCloudPendingItemOperation operation);
    void markItemOperationConflict(const MkCloudPendingItemOperation &operation,
                                   std::exception_ptr error);
    void scheduleItemOperationRetry(const MkCloudPendingItemOperation &operation,
                                    std::exception_ptr error);
    // None when the provider no longer has the item.
    QCoro::Task<std::optional<MkCloudProviderItem>> loadItemIfPresent(QString itemId);
    // Rebinds a created item's provisional id onto `created` and reports it.
    void finishCreatedItem(const MkCloudPendingItemOperation &operation,
                           const MkCloudProviderItem &created, const QString &itemName);
    QCoro::Task<MkCloudItemConflictResolutionReceipt> resolveItemMutationConflict(QVariantMap message);
    QCoro::Task<MkCloudItemConflictResolutionReceipt>
    resolveItemMutationConflictUnderLease(QString operationId, QString resolutionName);
    QCoro::Task<void> synchronizeReviewEventBatch(MkCloudPendingReviewEventBatch batch);
    void scheduleReviewEventBatchRetry(const MkCloudPendingReviewEventBatch &batch,
                                       std::exception_ptr error);
    void markReviewEventBatchConflict(const MkCloudPendingReviewEventBatch &batch,
                                      std::exception_ptr error);
    QCoro::Task<void> compactReviewEventDailyLogs(MkDateTime now);
    QCoro::Task<void> compactReviewEventMonth(QList<MkCloudProviderItem> dailyLogs,
                                              QString folderItemId, QString monthlyName);
    QCoro::Task<std::optional<MkCloudProviderItem>> reviewEventFolder(QStringList segments);
    QCoro::Task<std::optional<MkCloudProviderItem>> reviewEventChild(QString parentItemId,
                                                                     QString name);

    // Session.
    QCoro::Task<void> attachProviderSession(QVariantMap message);
    static MkCloudProviderSession sessionFromAttachMessage(const QVariantMap &message);
    MkCloudProviderSession requireSession();
    void dropSession(bool detachFromProvider);
    void onReachabilityChanged(bool reachable);
    static QString validRemotePath(const QString &path);
    static QString validDirectoryPath(const QString &path);
    static QString parentRemotePath(const QString &path);
    QString operationId(const std::optional<QString> &discriminator, const QString &remotePath,
                        const MkDateTime &time) const;
    static QString digest(const QByteArray &bytes);
    static std::optional<SrsCard> matchingCard(const QList<SrsCard> &cards, const SrsCard &card);
    static bool samePersistedState(const SrsCard &a, const SrsCard &b);
    static QSet<QString> moveWorkingSet(const QSet<QString> &set, const QString &oldPath,
                                        const QString &newPath, bool isFolder);
    static QSet<QString> removeFromWorkingSet(const QSet<QString> &set, const QString &path,
                                              bool isFolder);
    QSet<QString> allReviewWorkingSet();
    QSet<QString> allOpenFileWorkingSet();
    void setWorkingSet(const QVariantMap &message, bool review);

    // Status and events.
    void emitEvent(MkCloudRuntimeEventKind kind, const MkCloudPendingContentMutation &operation,
                   const std::optional<QString> &message = {},
                   const std::optional<MkCloudSourceSnapshot> &snapshot = {});
    void emitGeneral(MkCloudRuntimeEventKind kind, const std::optional<QString> &message = {},
                     const std::optional<QString> &operationOriginInstanceId = {},
                     const QList<MkCloudRemoteChange> &remoteChanges = {});
    void emitStatus(const std::optional<QString> &message = {});
    QVariantMap statusMessage(const std::optional<QString> &message = {});
    void publishEvent(QVariantMap event);
    // The event with its connection state, source and id filled in.
    QVariantMap completedEvent(QVariantMap event);
    // Runs `change` (writes of the store) and publishes the status after it, the store's rows
    // and the mailbox's event in one commit.
    // A change whose loss in a power failure the start-up repair makes good may leave its
    // commit's flush to the next commit that waits for the disk.
    enum class StoreFlush { awaited, leftToNextCommit };
    void changeAndEmitStatus(const std::function<void()> &change,
                             StoreFlush flush = StoreFlush::awaited);
    // Runs `publish`, whose events reach the mailbox in one transaction.
    void publishTogether(const std::function<void()> &publish);
    // Runs `publish` and gives its events, ready but not yet sent nor stored.
    QList<QVariantMap> captureEvents(const std::function<void()> &publish);
    bool isProviderConnected() const;
    QVariantMap diagnosticsMessage();
    static MkCloudSyncQueueEntry itemQueueEntry(const MkCloudPendingItemOperation &operation);
    static MkCloudSyncQueueEntry reviewEventQueueEntry(const MkCloudPendingReviewEventBatch &batch);
    static MkCloudSyncQueueEntry contentQueueEntry(const MkCloudPendingContentMutation &operation);
    QList<MkCloudSyncQueueEntry> stagedReviewSessionQueueEntries();
    void setNetworkAvailable(bool available);
    void scheduleReachabilityProbe();
    void startReachabilityProbe();
    void cancelReachabilityRetry();
    QCoro::Task<void> probeProviderReachability();
    void extendProviderCooldown(std::chrono::milliseconds duration);
    bool deferForProviderCooldown();
    void restoreProviderCooldown();
    void scheduleRetryTimer(std::chrono::milliseconds delay);
    void cancelRetryTimer();

    // Cache files.
    static QString cacheFileName(const QString &itemId, const QString &itemName,
                                 const QString &revision);
    using PublicationStep = std::function<QCoro::Task<void>(QString path)>;
    QCoro::Task<QString> writeSnapshot(QByteArray bytes, QString itemId, QString itemName,
                                       PublicationStep step, QString revision);
    QCoro::Task<QString> writeWorkingCopy(QByteArray bytes,
                                          std::optional<MkCloudSourceSnapshot> row, QString itemId,
                                          QString itemName, PublicationStep step, QString revision,
                                          std::optional<QString> expectedExistingDigest = {});
    QCoro::Task<void> replaceWorkingCopy(QByteArray bytes, QString path);
    void pruneSnapshots();
    // None when the file is missing; MkFileSystemException when it cannot be read.
    static std::optional<QByteArray> readFileBytes(const QString &path);
    void cleanupUnreferencedSnapshots();
    void restorePendingDocumentWorkingCopies();
    // Whether another running instance holds the save: its worker's process has a live client.
    bool heldByLiveInstance(const MkCloudPendingDocumentMutation &save,
                            const QSet<QString> &liveProcessIds) const;
    // The one cross-process lease of the cache folder, on its lock file inside it.
    QList<MkCrossProcessLeaseResource> publicationLeases() const;

    // Coordinator scope keys.
    QString scanKey() const;

    QVariantMap m_configuration;
    MkCloudReplyPort m_eventPort;
    std::unique_ptr<ReachabilityTrackingProviderApi> m_provider;
    std::unique_ptr<MkCloudProviderRequestCoordinator> m_coordinator;
    MkCloudProviderRequestPolicy m_policy;
    const MkClock &m_clock;
    const MkTimerFactory &m_timers;
    State m_state;
    std::function<void()> m_endedHandler;
    // Context of the worker's zero-delay events; gone with the worker, so none fires late.
    std::unique_ptr<QObject> m_turnContext = std::make_unique<QObject>();
};
