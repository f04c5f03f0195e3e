#pragma once

#include "cloud/mk_cloud_sync_status.h"
#include "cloud/runtime/protocol/mk_cloud_conflict_records.h"
#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"
#include "cloud/runtime/protocol/mk_cloud_reply_port.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_diagnostics.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_event.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "cloud/runtime/protocol/mk_cloud_sync_queue_entry.h"
#include "cloud/runtime/mk_cloud_worker_thread.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/review_events/mk_srs_review_event.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkCloudRuntimeMailbox;

// A failure of the cloud workspace runtime as the interface shows it.
class MkCloudWorkspaceRuntimeException : public MkException
{
public:
    using MkException::MkException;
};

// The workspace is being removed, or has been, so no runtime may join it.
class MkCloudWorkspaceUnavailableException : public MkCloudWorkspaceRuntimeException
{
public:
    using MkCloudWorkspaceRuntimeException::MkCloudWorkspaceRuntimeException;
};

// The card changed in the cached note after the review showed it.
class MkCloudStaleCardException : public MkCloudWorkspaceRuntimeException
{
public:
    MkCloudStaleCardException()
        : MkCloudWorkspaceRuntimeException(
              QStringLiteral("The locally cached card changed before rating."))
    {
    }
};

// What the interface asks of a cloud workspace's sync worker. Requests fail with
// MkCloudWorkspaceRuntimeException (or the decoder's format error); they have no timeout of
// their own. One-way operations return at once.
class MkCloudRuntimeClient
{
public:
    virtual ~MkCloudRuntimeClient() = default;

    // The cloud workspace whose worker this addresses.
    virtual const QString &workspaceId() const = 0;
    virtual QCoro::Task<MkCloudRuntimeEvent> currentStatus() = 0;
    virtual QCoro::Task<MkCloudDocumentSyncStatus> documentSyncStatus(QString remotePath,
                                                                      QString itemId) = 0;
    virtual QCoro::Task<MkCloudSourceSnapshot>
    acquireFile(QString remotePath, QString itemId, QString itemName, std::optional<QString> eTag,
                std::optional<qint64> size, bool allowStaleCache = false,
                bool validateRemote = false) = 0;
    virtual QCoro::Task<void> attachProviderSession(QVariantMap configuration) = 0;
    virtual QCoro::Task<void> detachProviderSession() = 0;
    virtual QCoro::Task<std::optional<MkCloudDirectorySnapshot>>
    cachedDirectorySnapshot(QString parentRemotePath) = 0;
    virtual QCoro::Task<std::optional<MkCloudDirectoryEntry>> directoryEntryForItemId(QString itemId) = 0;
    virtual QCoro::Task<MkCloudDirectorySnapshot> refreshDirectory(QString parentRemotePath,
                                                                   QString parentItemId) = 0;
    virtual QCoro::Task<MkCloudItemMutationReceipt> createItem(bool isFolder, QString parentRemotePath,
                                                               QString parentItemId, QString name,
                                                               QByteArray bytes = {}) = 0;
    virtual QCoro::Task<MkCloudItemMutationReceipt> deleteItem(MkCloudDirectoryEntry source) = 0;
    virtual QCoro::Task<MkCloudItemTransferReceipt>
    transferItem(MkCloudDirectoryEntry source, MkCloudItemTransferKind kind,
                 QString destinationParentRemotePath, QString destinationParentItemId,
                 QString destinationName) = 0;
    virtual QCoro::Task<MkCloudItemTransferReceipt>
    renameItem(MkCloudDirectoryEntry source, QString destinationParentRemotePath,
               QString destinationParentItemId, QString destinationName) = 0;
    virtual QCoro::Task<MkCloudDailyNoteCombineReceipt>
    combineDailyNotes(QString parentRemotePath, QString parentItemId, MkDateTime today) = 0;
    virtual QCoro::Task<QList<MkCloudItemMutationConflict>> itemMutationConflicts() = 0;
    virtual QCoro::Task<MkCloudItemConflictResolutionReceipt>
    resolveItemMutationConflict(QString operationId,
                                MkCloudItemMutationConflictResolution resolution) = 0;
    virtual QCoro::Task<QList<MkCloudCardRatingConflict>> cardRatingConflicts() = 0;
    virtual QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
    resolveCardRatingConflict(QString operationId, MkCloudCardRatingConflictResolution resolution) = 0;
    virtual QCoro::Task<QList<MkCloudDocumentConflict>> documentConflicts() = 0;
    virtual QCoro::Task<MkCloudConflictResolutionReceipt>
    resolveDocumentConflict(QString operationId, MkCloudDocumentConflictResolution resolution) = 0;
    virtual QCoro::Task<QList<MkCloudSyncQueueEntry>> syncQueue() = 0;
    virtual QCoro::Task<MkCloudCardMutationReceipt>
    enqueueCardRating(MkCloudSourceSnapshot snapshot, SrsCard expected, SrsCard updated,
                      MkDateTime reviewedAt, SrsRating rating,
                      std::optional<SrsReviewEvent> reviewEvent,
                      std::optional<QString> reviewSessionKey) = 0;
    virtual QCoro::Task<MkCloudDocumentMutationReceipt>
    enqueueDocumentSave(QString remotePath, QString itemId, QString itemName,
                        std::optional<QString> baseETag, QByteArray bytes) = 0;
    virtual QCoro::Task<MkCloudDocumentMutationReceipt>
    enqueueBackgroundDocumentSave(MkCloudSourceSnapshot snapshot, QByteArray expectedBytes,
                                  QByteArray bytes) = 0;
    // Releases a held save for upload. When it fails the runtime still owes the release and
    // sends it again, with the worker's back-off, until a worker takes it.
    virtual QCoro::Task<void> commitDocumentSave(QString operationId) = 0;
    virtual QCoro::Task<void> discardDocumentSave(QString operationId) = 0;
    virtual QCoro::Task<void> flushStagedReviewEventBatches() = 0;
    // The cloud workspace's dictionary words.
    virtual QCoro::Task<QSet<QString>> loadCustomDictionary() = 0;
    // Adds a normalised word (an invalid one fails with "This word cannot be added to the
    // dictionary." without reaching the worker) and gives the workspace's word set afterwards.
    virtual QCoro::Task<QSet<QString>> addCustomDictionaryWord(QString word) = 0;
    virtual QCoro::Task<MkCloudIndexScanResult> scanIndex() = 0;
    virtual QCoro::Task<MkCloudReviewEventScanResult> scanReviewEventFiles(bool full) = 0;

    virtual void requestSync() = 0;
    virtual void cancelIndexScan() = 0;
    virtual void setNetworkAvailable(bool available) = 0;
    virtual void setReviewWorkingSet(QStringList remotePaths) = 0;
    virtual void setOpenFileWorkingSet(QSet<QString> remotePaths) = 0;
};

class MkCloudRuntimeDiagnosticsClient
{
public:
    virtual ~MkCloudRuntimeDiagnosticsClient() = default;

    virtual QCoro::Task<MkCloudRuntimeDiagnostics> runtimeDiagnostics() = 0;
};

// What a runtime runs with besides its configuration: the app passes the system's clock and
// timers and this installation's shared review client id; tests pass manual ones.
struct MkCloudWorkspaceRuntimeEnvironment
{
    const MkClock *clock = &MkClock::system();
    const MkTimerFactory *timers = &MkTimerFactory::system();
    // None: the process's shared client-id store.
    std::function<QCoro::Task<QString>()> reviewEventClientId {};
};

// The interface's handle on the sync worker of one cloud workspace, one per process for its
// active cloud workspace. It starts the worker on its own thread, turns operations into worker
// commands and replies into records, restarts a worker that ended unasked, and joins the
// workspace's mailbox as a shared client so that events of other processes' workers reach it.
// Lives on the interface thread; the worker shares nothing with it but messages.
class MkCloudWorkspaceRuntime : public QObject,
                                public MkCloudRuntimeClient,
                                public MkCloudRuntimeDiagnosticsClient
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kStartupTimeout {10};
    static constexpr std::chrono::seconds kCloseTimeout {2};
    static constexpr std::chrono::milliseconds kMailboxPollPeriod {100};
    static constexpr std::chrono::seconds kHeartbeatPeriod {2};
    static constexpr qsizetype kRememberedEventIds = 4096;

    // Starts the worker through `entry` with `configuration` (without instanceId and
    // reviewEventClientId, which the runtime sets) and joins the mailbox.
    static QCoro::Task<std::unique_ptr<MkCloudWorkspaceRuntime>>
    spawn(QVariantMap configuration, MkCloudWorkerEntry entry, QString workspaceId,
          MkCloudWorkspaceRuntimeEnvironment environment = {});
    // Stops a worker still running without waiting for its close; prefer close().
    ~MkCloudWorkspaceRuntime() override;

    const QString &instanceId() const { return m_instanceId; }
    const QString &workspaceId() const override { return m_workspaceId; }
    bool isClosed() const { return m_closed; }

    QCoro::Task<MkCloudRuntimeEvent> currentStatus() override;
    QCoro::Task<MkCloudRuntimeDiagnostics> runtimeDiagnostics() override;
    QCoro::Task<MkCloudDocumentSyncStatus> documentSyncStatus(QString remotePath,
                                                              QString itemId) override;
    QCoro::Task<MkCloudSourceSnapshot> acquireFile(QString remotePath, QString itemId,
                                                   QString itemName, std::optional<QString> eTag,
                                                   std::optional<qint64> size,
                                                   bool allowStaleCache = false,
                                                   bool validateRemote = false) override;
    QCoro::Task<void> attachProviderSession(QVariantMap configuration) override;
    QCoro::Task<void> detachProviderSession() override;
    QCoro::Task<std::optional<MkCloudDirectorySnapshot>>
    cachedDirectorySnapshot(QString parentRemotePath) override;
    QCoro::Task<std::optional<MkCloudDirectoryEntry>> directoryEntryForItemId(QString itemId) override;
    QCoro::Task<MkCloudDirectorySnapshot> refreshDirectory(QString parentRemotePath,
                                                           QString parentItemId) override;
    QCoro::Task<MkCloudItemMutationReceipt> createItem(bool isFolder, QString parentRemotePath,
                                                       QString parentItemId, QString name,
                                                       QByteArray bytes = {}) override;
    QCoro::Task<MkCloudItemMutationReceipt> deleteItem(MkCloudDirectoryEntry source) override;
    QCoro::Task<MkCloudItemTransferReceipt>
    transferItem(MkCloudDirectoryEntry source, MkCloudItemTransferKind kind,
                 QString destinationParentRemotePath, QString destinationParentItemId,
                 QString destinationName) override;
    QCoro::Task<MkCloudItemTransferReceipt>
    renameItem(MkCloudDirectoryEntry source, QString destinationParentRemotePath,
               QString destinationParentItemId, QString destinationName) override;
    QCoro::Task<MkCloudDailyNoteCombineReceipt>
    combineDailyNotes(QString parentRemotePath, QString parentItemId, MkDateTime today) override;
    QCoro::Task<QList<MkCloudItemMutationConflict>> itemMutationConflicts() override;
    QCoro::Task<MkCloudItemConflictResolutionReceipt>
    resolveItemMutationConflict(QString operationId,
                                MkCloudItemMutationConflictResolution resolution) override;
    QCoro::Task<QList<MkCloudCardRatingConflict>> cardRatingConflicts() override;
    QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
    resolveCardRatingConflict(QString operationId,
                              MkCloudCardRatingConflictResolution resolution) override;
    QCoro::Task<QList<MkCloudDocumentConflict>> documentConflicts() override;
    QCoro::Task<MkCloudConflictResolutionReceipt>
    resolveDocumentConflict(QString operationId,
                            MkCloudDocumentConflictResolution resolution) override;
    QCoro::Task<QList<MkCloudSyncQueueEntry>> syncQueue() override;
    QCoro::Task<MkCloudCardMutationReceipt>
    enqueueCardRating(MkCloudSourceSnapshot snapshot, SrsCard expected, SrsCard updated,
                      MkDateTime reviewedAt, SrsRating rating,
                      std::optional<SrsReviewEvent> reviewEvent,
                      std::optional<QString> reviewSessionKey) override;
    QCoro::Task<MkCloudDocumentMutationReceipt>
    enqueueDocumentSave(QString remotePath, QString itemId, QString itemName,
                        std::optional<QString> baseETag, QByteArray bytes) override;
    QCoro::Task<MkCloudDocumentMutationReceipt>
    enqueueBackgroundDocumentSave(MkCloudSourceSnapshot snapshot, QByteArray expectedBytes,
                                  QByteArray bytes) override;
    QCoro::Task<void> commitDocumentSave(QString operationId) override;
    QCoro::Task<void> discardDocumentSave(QString operationId) override;
    QCoro::Task<void> flushStagedReviewEventBatches() override;
    QCoro::Task<QSet<QString>> loadCustomDictionary() override;
    QCoro::Task<QSet<QString>> addCustomDictionaryWord(QString word) override;
    QCoro::Task<MkCloudIndexScanResult> scanIndex() override;
    QCoro::Task<MkCloudReviewEventScanResult> scanReviewEventFiles(bool full) override;

    void requestSync() override;
    void cancelIndexScan() override;
    void setNetworkAvailable(bool available) override;
    void setReviewWorkingSet(QStringList remotePaths) override;
    void setOpenFileWorkingSet(QSet<QString> remotePaths) override;

    // Reads the mailbox now, beside the 100 ms timer: right after spawn and on resume.
    void pollMailboxNow();
    // Stops the worker and releases everything; the event stream ends. Again: nothing.
    QCoro::Task<void> close();

Q_SIGNALS:
    // The event stream: each is delivered queued, in order, after the call that added it.
    void eventReceived(const MkCloudRuntimeEvent &event);
    // A failed restart, with the MkCloudWorkspaceRuntimeException's message.
    void eventErrorReceived(const QString &message);
    void eventsEnded();

private:
    struct Worker;
    struct ExitSignal;

    MkCloudWorkspaceRuntime(QVariantMap configuration, MkCloudWorkerEntry entry, QString workspaceId,
                            QString instanceId, MkCloudWorkspaceRuntimeEnvironment environment);

    // Starts a worker with a copy of the configuration and waits for its handshake; the worker
    // runs but is not adopted yet. Raises the handshake's failure (`fallback` without a text).
    QCoro::Task<std::unique_ptr<Worker>> startWorker(QString fallbackFailure);
    void adopt(std::unique_ptr<Worker> worker);
    void stopWorker(std::unique_ptr<Worker> worker);
    QCoro::Task<void> closeWorker(std::unique_ptr<Worker> worker);
    void joinMailbox();

    QCoro::Task<QVariantMap> request(QVariantMap message);
    QCoro::Task<void> requestOk(QVariantMap message);
    QCoro::Task<QVariantMap> requestResolution(const char *type, QString operationId,
                                               QString resolution);
    // The reply's list under `key`; else fails with `invalidMessage`, or gives none without one.
    QCoro::Task<QVariant> requestList(const char *type, QString key, QString invalidMessage);
    void sendOneWay(QVariantMap message);

    void onWorkerEvent(const QVariant &message);
    void filterEvent(const MkCloudRuntimeEvent &event);
    void deliver(const MkCloudRuntimeEvent &event);
    void deliverError(const QString &message);
    void pollMailbox();
    void onWorkerExit(quint64 generation);
    void scheduleRestart();
    QCoro::Task<void> restart();
    // A commit that failed is sent again after the back-off until the worker takes it.
    void oweCommit(const QString &operationId);
    void retryOwedCommits();

    MkCloudRuntimeDiagnostics restartingDiagnostics() const;
    bool isRestarting() const;
    static QSet<QString> dictionaryWords(const QVariantMap &reply);

    MkCloudWorkerEntry m_entry;
    QVariantMap m_configuration;
    QString m_workspaceId;
    QString m_instanceId;
    MkCloudWorkspaceRuntimeEnvironment m_environment;
    std::unique_ptr<Worker> m_worker;
    // Grows with every adopted worker, so a late exit notice of an earlier one is ignored.
    quint64 m_workerGeneration = 0;
    std::unique_ptr<MkCloudRuntimeMailbox> m_mailbox;
    std::unique_ptr<MkSingleShotTimer> m_pollTimer;
    std::unique_ptr<MkSingleShotTimer> m_heartbeatTimer;
    std::unique_ptr<MkSingleShotTimer> m_retryTimer;
    std::unique_ptr<MkSingleShotTimer> m_commitRetryTimer;
    QStringList m_owedCommits;
    int m_commitRetryAttempts = 0;
    bool m_retryingCommits = false;
    std::optional<QFuture<void>> m_pendingRestart;
    quint64 m_restartCount = 0;
    int m_restartFailureCount = 0;
    qint64 m_lastEventSequence = 0;
    qint64 m_lastAuthorizationGeneration = 0;
    bool m_authorizationRevoked = false;
    QSet<QString> m_seenEventIds;
    QList<QString> m_seenEventOrder;
    std::shared_ptr<ExitSignal> m_workerExited;
    QStringList m_reviewWorkingPaths;
    QStringList m_openFileWorkingPaths;
    bool m_networkAvailable = true;
    bool m_closed = false;
    bool m_closing = false;
};
