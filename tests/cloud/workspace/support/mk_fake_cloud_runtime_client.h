#pragma once

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "foundation/mk_time.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The sync worker as the interface sees it, in memory, for the cloud workspace tests and
// benchmarks: a remote tree listed in insertion order, a cache folder holding the downloaded
// copies, an outbox of held, committed, discarded and background saves, scripted errors and a
// count of every request.
class MkFakeCloudRuntimeClient : public MkCloudRuntimeClient
{
public:
    enum class SaveState { held, committed, discarded, background };
    struct Save
    {
        QString operationId;
        QString remotePath;
        QByteArray bytes;
        // Background saves only.
        QByteArray expectedBytes;
        SaveState state = SaveState::held;
    };

    // `cacheFolder` must exist and outlive the client.
    MkFakeCloudRuntimeClient(QString workspaceId, QString cacheFolder);

    const QString &workspaceId() const override { return m_workspaceId; }

    // The remote tree. Files report their byte count as size unless given one (none allowed).
    void putFolder(const QString &remotePath, const QString &itemId,
                   std::optional<QString> eTag = std::nullopt,
                   std::optional<MkDateTime> modifiedAt = std::nullopt);
    void putFile(const QString &remotePath, const QString &itemId, const QByteArray &bytes,
                 std::optional<QString> eTag, std::optional<MkDateTime> modifiedAt = std::nullopt,
                 std::optional<std::optional<qint64>> reportedSize = std::nullopt);
    void removeItem(const QString &remotePath);
    void setWebUrl(const QString &remotePath, const QString &webUrl);
    std::optional<MkCloudDirectoryEntry> entry(const QString &remotePath) const;
    QList<MkCloudDirectoryEntry> entries() const { return m_entries; }

    // The cache.
    QString cachePathFor(const QString &remotePath) const;
    void writeCachedCopy(const QString &remotePath, const QByteArray &bytes);
    std::optional<QByteArray> cachedCopy(const QString &remotePath) const;

    // Listings end incomplete while false.
    void setScanComplete(bool complete) { m_scanComplete = complete; }
    // The `callNumber`-th call (from 1) of `request` from now on fails with `message`.
    void failCall(const QString &request, int callNumber, const QString &message);
    // Runs at the start of every acquireFile, with its remote path.
    void setOnAcquire(std::function<void(const QString &remotePath)> onAcquire)
    {
        m_onAcquire = std::move(onAcquire);
    }
    // Runs at the start of every createItem, with the new item's name: another window changing
    // the tree while a creation is on its way.
    void setOnCreate(std::function<void(const QString &name)> onCreate) { m_onCreate = std::move(onCreate); }
    int requestCount(const QString &request) const { return m_requestCounts.value(request); }
    // What scanReviewEventFiles answers; the `full` flag of every scan, in order.
    void setReviewEventScan(MkCloudReviewEventScanResult scan) { m_reviewEventScan = std::move(scan); }
    const QList<bool> &reviewEventScanScopes() const { return m_reviewEventScanScopes; }
    // While held, every scan waits until the scans are released.
    void holdReviewEventScans();
    void releaseReviewEventScans();
    // What currentStatus answers (its workspace id is this client's); while held, status reads
    // wait until released.
    void setCurrentStatus(MkCloudRuntimeEvent status) { m_currentStatus = std::move(status); }
    void holdCurrentStatus();
    void releaseCurrentStatus();
    // While held, session attachments wait until released.
    void holdAttachments();
    void releaseAttachments();
    // Every attached session's map, in order.
    const QList<QVariantMap> &attachedSessions() const { return m_attachedSessions; }
    // What documentSyncStatus answers (none: it is not offered) and documentConflicts lists.
    using DocumentSyncStatusAnswer =
        std::function<QCoro::Task<MkCloudDocumentSyncStatus>(QString remotePath, QString itemId)>;
    void setDocumentSyncStatus(DocumentSyncStatusAnswer answer) { m_documentSyncStatus = std::move(answer); }
    void setDocumentConflicts(QList<MkCloudDocumentConflict> conflicts)
    {
        m_documentConflicts = std::move(conflicts);
    }
    int downloadCount() const { return m_downloads; }
    // The other conflicts listed. A resolution goes to the test's resolver of its kind (none: not
    // offered) and is recorded as "<operation id>:<resolution>"; once answered, the conflict
    // leaves its list, while a resolver that throws leaves it there.
    void setItemMutationConflicts(QList<MkCloudItemMutationConflict> conflicts)
    {
        m_itemMutationConflicts = std::move(conflicts);
    }
    void setCardRatingConflicts(QList<MkCloudCardRatingConflict> conflicts)
    {
        m_cardRatingConflicts = std::move(conflicts);
    }
    std::function<MkCloudConflictResolutionReceipt(const MkCloudDocumentConflict &,
                                                   MkCloudDocumentConflictResolution)>
        documentConflictResolver;
    std::function<MkCloudCardRatingConflictResolutionReceipt(const MkCloudCardRatingConflict &,
                                                             MkCloudCardRatingConflictResolution)>
        cardRatingConflictResolver;
    std::function<MkCloudItemConflictResolutionReceipt(const MkCloudItemMutationConflict &,
                                                       MkCloudItemMutationConflictResolution)>
        itemMutationConflictResolver;
    const QStringList &conflictResolutions() const { return m_conflictResolutions; }

    // Item changes as the worker queues them: applied to the tree at once, recorded in order.
    // New items get the ids "created-1", "created-2", ...; created files are cached.
    struct Mutation
    {
        QString request;
        MkCloudDirectoryEntry source;
        QString parentRemotePath;
        QString parentItemId;
        QString name;
        QByteArray bytes;
        MkCloudItemTransferKind kind = MkCloudItemTransferKind::move;
    };
    const QList<Mutation> &mutations() const { return m_mutations; }
    // What combineDailyNotes answers.
    void setCombineReceipt(MkCloudDailyNoteCombineReceipt receipt) { m_combineReceipt = receipt; }
    // Off: created files come back without a cached copy.
    void setCacheCreatedFiles(bool cache) { m_cacheCreatedFiles = cache; }
    std::optional<QByteArray> remoteBytes(const QString &remotePath) const
    {
        return m_remoteBytes.contains(remotePath) ? std::optional(m_remoteBytes.value(remotePath))
                                                  : std::nullopt;
    }

    // Listings as the worker caches them: from here on a folder has a cached snapshot only once
    // it was listed, by a refresh (at the clock's time) or by `setListedAt`.
    void recordListings(const MkClock &clock) { m_listingClock = &clock; }
    void setListedAt(const QString &folder, MkDateTime at) { m_listedAt.insert(folder, at); }
    // While held, directory refreshes wait until released.
    void holdDirectoryRefreshes();
    void releaseDirectoryRefreshes();
    const QList<Save> &saves() const { return m_saves; }

    // Card ratings: each one queued, as asked; a rating whose expected card (same id, line and
    // front) is no longer in the cached copy is stale.
    struct CardRating
    {
        MkCloudSourceSnapshot snapshot;
        SrsCard expected;
        SrsCard updated;
        MkDateTime reviewedAt;
        SrsRating rating = SrsRating::good;
        std::optional<SrsReviewEvent> reviewEvent;
        std::optional<QString> reviewSessionKey;
    };
    const QList<CardRating> &cardRatings() const { return m_cardRatings; }
    // Events staged with ratings and not yet flushed into batches.
    int stagedReviewEventCount() const { return m_stagedReviewEvents; }
    // While held, review-event flushes wait until released.
    void holdReviewEventFlushes();
    void releaseReviewEventFlushes();
    // Every review working set, in order.
    const QList<QStringList> &reviewWorkingSets() const { return m_reviewWorkingSets; }

    QCoro::Task<MkCloudRuntimeEvent> currentStatus() override;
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

    void requestSync() override { count(QStringLiteral("requestSync")); }
    void cancelIndexScan() override { count(QStringLiteral("cancelIndexScan")); }
    void setNetworkAvailable(bool available) override
    {
        count(QStringLiteral("setNetworkAvailable"));
        m_networkAvailability.append(available);
    }
    const QList<bool> &networkAvailability() const { return m_networkAvailability; }
    void setReviewWorkingSet(QStringList remotePaths) override
    {
        count(QStringLiteral("setReviewWorkingSet"));
        m_reviewWorkingSets.append(remotePaths);
    }
    void setOpenFileWorkingSet(QSet<QString> remotePaths) override
    {
        count(QStringLiteral("setOpenFileWorkingSet"));
        m_openFileWorkingSets.append(std::move(remotePaths));
    }
    // Every working set sent, in order.
    const QList<QSet<QString>> &openFileWorkingSets() const { return m_openFileWorkingSets; }

private:
    struct RemoteFile
    {
        QByteArray bytes;
    };
    void count(const QString &request) { m_requestCounts[request] += 1; }
    // Counts the request and raises its scripted error, if this call has one.
    void begin(const QString &request);
    // Raises the scripted error of the request's latest counted call, if it has one.
    void raiseScripted(const QString &request);
    [[noreturn]] static void notOffered(const QString &request);
    qsizetype indexOf(const QString &remotePath) const;
    MkCloudSourceSnapshot snapshotOf(const MkCloudDirectoryEntry &entry) const;

    QString m_workspaceId;
    QString m_cacheFolder;
    QList<MkCloudDirectoryEntry> m_entries;
    QHash<QString, QByteArray> m_remoteBytes;
    QSet<QString> m_pendingPaths;
    bool m_scanComplete = true;
    QHash<QString, int> m_requestCounts;
    // request -> call number (counted from the script) -> message
    QHash<QString, QHash<int, QString>> m_scriptedErrors;
    std::function<void(const QString &)> m_onAcquire;
    std::function<void(const QString &)> m_onCreate;
    MkCloudReviewEventScanResult m_reviewEventScan;
    QList<bool> m_reviewEventScanScopes;
    std::shared_ptr<QPromise<void>> m_reviewEventScanGate;
    std::optional<MkCloudRuntimeEvent> m_currentStatus;
    std::shared_ptr<QPromise<void>> m_currentStatusGate;
    std::shared_ptr<QPromise<void>> m_attachGate;
    QList<QVariantMap> m_attachedSessions;
    QList<bool> m_networkAvailability;
    QList<QSet<QString>> m_openFileWorkingSets;
    QList<Save> m_saves;
    const MkClock *m_listingClock = nullptr;
    QHash<QString, MkDateTime> m_listedAt;
    std::shared_ptr<QPromise<void>> m_refreshGate;
    QList<CardRating> m_cardRatings;
    int m_stagedReviewEvents = 0;
    std::shared_ptr<QPromise<void>> m_reviewEventFlushGate;
    QList<QStringList> m_reviewWorkingSets;
    DocumentSyncStatusAnswer m_documentSyncStatus;
    QList<MkCloudDocumentConflict> m_documentConflicts;
    QList<MkCloudItemMutationConflict> m_itemMutationConflicts;
    QList<MkCloudCardRatingConflict> m_cardRatingConflicts;
    QStringList m_conflictResolutions;
    int m_downloads = 0;
    QList<Mutation> m_mutations;
    MkCloudDailyNoteCombineReceipt m_combineReceipt;
    int m_nextCreated = 1;
    bool m_cacheCreatedFiles = true;
    // Moves or copies the item at `from` (and all below it) to `to`.
    MkCloudRemoteChange relocate(const QString &from, const QString &to, const QString &name, bool copy);
    std::optional<MkCloudSourceSnapshot> cachedSnapshotAt(const QString &remotePath) const;
    void record(const QString &request, const MkCloudDirectoryEntry &source,
                const QString &parentRemotePath = {}, const QString &parentItemId = {},
                const QString &name = {}, const QByteArray &bytes = {},
                MkCloudItemTransferKind kind = MkCloudItemTransferKind::move);
    int m_nextOperation = 1;
};
