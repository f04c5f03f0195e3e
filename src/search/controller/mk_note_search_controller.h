#pragma once

#include "config/mk_workspace_index_exclude_rule.h"
#include "foundation/mk_time.h"
#include "search/cards/mk_srs_card_id_document_update.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "search/content/mk_markdown_semantic_snapshot.h"
#include "search/index/mk_search_index_write_queue.h"
#include "search/review/mk_review_summary_range.h"
#include "search/review/mk_srs_review_summary.h"
#include "search/sync/mk_workspace_index_file_system.h"
#include "search/sync/mk_workspace_sync_coordinator.h"
#include "search/sync/mk_workspace_sync_policy.h"
#include "srs/review_events/mk_local_review_event_import_result.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QPromise>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkLocalReviewEventStore;
class MkPluginRegistrationController;
class MkReviewEventClientIdStore;
class MkSingleShotTimer;
class MkTimerFactory;
class NoteSearchWorkspaceModel;
class SearchIndex;
class SearchIndexMetadataStore;
class TodoReminderService;

// A note that was just saved: its text and the file status read right after writing it.
struct NoteSearchSavedNote
{
    WorkspaceEntryStatus expectedStat;
    QString path;
    QString source;
};

// What deleting old review history would remove.
struct SrsReviewHistoryCleanupPreview
{
    // Events older than the chosen cutoff.
    qint64 olderThanCount = 0;
    // Events whose card id no indexed card has any more.
    qint64 orphanedCount = 0;

    bool operator==(const SrsReviewHistoryCleanupPreview &) const = default;
};

// How the controller reaches the world; the defaults are the program's own.
struct NoteSearchControllerOptions
{
    // Opens the index of a workspace id; none: SearchIndex::open.
    std::function<QCoro::Task<std::shared_ptr<SearchIndex>>(QString workspaceId)> openIndex;
    // None: the program's single registration controller.
    MkPluginRegistrationController *pluginRegistration = nullptr;
    WorkspaceSyncPolicy syncPolicy;
    // The scan count reaches the view model at most this often.
    std::chrono::milliseconds scanCountInterval{100};
    // Review-event maintenance runs this long after the last served full-synchronisation request.
    std::chrono::milliseconds reviewEventMaintenanceDelay{2000};
    // How long card totals and per-file counts are served from the cache.
    std::chrono::milliseconds srsCacheLifetime{30000};
    // Names this installation's review logs; none: the process's store.
    MkReviewEventClientIdStore *reviewClientIds = nullptr;
    // None: the system clock and the event loop's timers; both must outlive the controller.
    const MkClock *clock = nullptr;
    const MkTimerFactory *timers = nullptr;
};

// The one object through which the program uses the search index of the open workspace. It
// opens and closes the index as the active workspace changes, starts full synchronisations
// through the sync coordinator, rebuilds, subtree synchronisations and in-process updates of
// single paths and just-saved notes, runs every index write it issues through one write queue,
// and keeps the workspace view model informed. No index error reaches a caller: each is logged
// and shown as a short fixed text.
//
// The open index is shared: every queued job holds the index it was queued for, so switching
// workspaces or disposing the controller never closes a connection under a running job; the
// connection closes when the last holder lets go. Jobs and timers reach the controller through
// a guard and skip the view model once it is gone.
class NoteSearchController : public QObject
{
    Q_OBJECT

public:
    // The view model, the reminder service and whatever the functions reach must outlive the
    // controller's use (the page disposes the controller first).
    NoteSearchController(std::function<bool()> isMounted,
                         std::function<void(const QString &)> showMessage,
                         TodoReminderService &todoReminderService,
                         NoteSearchWorkspaceModel &workspaceViewModel,
                         NoteSearchControllerOptions options = {}, QObject *parent = nullptr);
    ~NoteSearchController() override;

    // Once the page has restored its workspace: the active workspace's index, synchronised with
    // reason startup.
    QCoro::Task<void> open();
    // Opens or closes the index to match the active local workspace.
    QCoro::Task<void> openActiveWorkspaceIndex(bool syncOnOpen = false);
    // The index of a local or cloud workspace id; none when it could not be opened.
    QCoro::Task<std::shared_ptr<SearchIndex>> openWorkspaceIndex(QString workspaceId);

    // Completes when the request has been served (run, skipped as fresh, or replaced).
    QCoro::Task<void> syncRoot(QString rootDirectory,
                               WorkspaceSyncReason reason = WorkspaceSyncReason::manualRefresh);
    QCoro::Task<void> rebuildRoot(QString rootDirectory);
    // The single-path operations do nothing for a path outside the active root.
    QCoro::Task<void> syncSubtree(QString path);
    QCoro::Task<void> upsertPath(QString path);
    // Only for Markdown notes.
    QCoro::Task<void> upsertMarkdownFile(QString path);
    QCoro::Task<void> removePath(QString path, bool recursive = false);

    // Just-saved notes: one still exactly as saved is indexed from its text in memory, all such
    // notes of a call in one bulk write; one touched since is read from disk again.
    QCoro::Task<void> upsertMarkdownSnapshot(
        QString path, QString source, WorkspaceEntryStatus expectedStat,
        std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot = std::nullopt);
    QCoro::Task<void>
    upsertMarkdownSnapshots(QList<NoteSearchSavedNote> items,
                            QHash<QString, MkMarkdownSemanticSnapshot> semanticSnapshots = {});
    // Indexes the note as above, then tells whether one of its card ids is used elsewhere too.
    QCoro::Task<bool> upsertMarkdownSnapshotAndCheckSrsCardIdCollision(
        QString path, QString source, WorkspaceEntryStatus expectedStat,
        std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot = std::nullopt);

    // Used by later operations only.
    void setWorkspaceIndexExcludeRules(QList<WorkspaceIndexExcludeRule> rules);
    const QList<WorkspaceIndexExcludeRule> &excludeRules() const { return m_excludeRules; }
    // The active local workspace's root folder.
    std::optional<QString> searchRootDirectory() const;
    const std::shared_ptr<SearchIndex> &index() const { return m_index; }
    const std::optional<QString> &indexWorkspaceId() const { return m_indexWorkspaceId; }

    // Hands every indexed todo to the reminder service.
    QCoro::Task<void> reconcileTodoReminders();
    // Drops the cached card totals and per-file counts.
    void invalidateSrsCache();

    // Stops the pending full synchronisation and lets go of the index; queued jobs still run.
    void dispose();

    // Cards and review history -------------------------------------------------------------
    // Reads run at once, never queued; without an index each gives its empty value. Every card
    // query first queues the removal of cards whose notes the exclusion rules now exclude.
    // Cached for a short while; both values expire together.
    SrsCardCacheStats loadSrsCardStats();
    QList<SrsCardFileStat> loadSrsCardFiles();
    QList<SrsCard> loadAllSrsCards();
    QList<SrsCard> loadDueSrsCards();
    QList<SrsCardIdCollision> loadSrsCardIdCollisions();
    QStringList loadSrsReviewEventCardIds();
    QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &cardIds);
    SrsReviewSummary loadSrsReviewSummary(ReviewSummaryRange range, const QSet<QString> &filePaths);
    SrsReviewHistoryCleanupPreview previewSrsReviewHistoryCleanup(const MkDateTime &cutoff);

    // After a note inside the active root was saved: its card ids are claimed from other notes.
    QCoro::Task<SrsCardEditIdResult> claimSrsCardIdsForEditedFile(QString path);
    QCoro::Task<SrsCardIdResolutionResult>
    resolveSrsCardIdCollisions(QHash<QString, SrsCard> chosenOwners);
    // Queued; returns at once.
    void recordSrsReviewEvent(SrsReviewEvent event);
    // Appends the events to this installation's daily review log of the root (the active one
    // when none is given). True once they are safely written, or when there are none.
    QCoro::Task<bool>
    writeLocalReviewEventBatch(QList<SrsReviewEvent> events,
                               std::optional<QString> rootDirectory = std::nullopt);
    // Their errors reach the caller.
    QCoro::Task<qint64> deleteOrphanedSrsReviewEvents();
    QCoro::Task<qint64> deleteSrsReviewEventsOlderThan(MkDateTime cutoff);
    // Imports every review-event file of the active workspace.
    QCoro::Task<void> syncAllLocalReviewEvents();

    // Review-event import, exposed for the maintenance dialog and tests --------------------
    static inline const QString kImportedContentKey =
        QStringLiteral("local.review-events.imported-content.v1");
    using ContentIdsBySource = QMap<QString, QSet<QString>>;
    // The root first, then the local workspaces nested in it that exist, fewest segments first.
    QStringList localReviewEventImportRoots(const QString &rootDirectory) const;
    // The event with its path made relative to the active root; none for one that leaves its
    // own workspace.
    static std::optional<SrsReviewEvent> rebaseLocalReviewEvent(const SrsReviewEvent &event,
                                                                const QString &sourceRoot,
                                                                const QString &rootDirectory);
    static ContentIdsBySource
    loadLocalReviewEventContentIdsBySource(SearchIndexMetadataStore &index);
    static void saveLocalReviewEventContentIdsBySource(SearchIndexMetadataStore &index,
                                                       const ContentIdsBySource &contentIds);

private:
    friend class NoteSearchControllerTestAccess;
    struct RebuildOutcome;

    WorkspaceSyncCoordinator &syncCoordinator();
    void closeIndex();
    bool isMountedNow() const;
    bool isActiveRoot(const QString &rootDirectory) const;
    void show(const QString &message);
    void showIndexingFailed(const QString &message);
    void refreshDerivedIndexViews();
    // After a write that can change cards or todos but not the listed search results.
    void refreshTodoViews();
    void startReconcileTodoReminders();

    QCoro::Task<bool> tryRunFullSyncLease(WorkspaceSyncCoordinator::Action action);
    QCoro::Task<bool> syncRootNow(QString rootDirectory, bool rebuild);
    static QCoro::Task<RebuildOutcome> runRebuildJob(QPointer<NoteSearchController> self,
                                                     QString rootDirectory);
    static QCoro::Task<void> rebuildRootNow(QPointer<NoteSearchController> self,
                                            QString rootDirectory);
    std::function<void(qint64)> scanCountPublisher();
    QCoro::Task<bool>
    upsertMarkdownSnapshotsCore(QList<NoteSearchSavedNote> items,
                                QHash<QString, MkMarkdownSemanticSnapshot> snapshots);
    using PathWork = std::function<QCoro::Task<void>(std::shared_ptr<SearchIndex> index,
                                                     QString path, QString rootDirectory,
                                                     QList<WorkspaceIndexExcludeRule> rules)>;
    // Queues `work` for a path inside the active root (a Markdown note when `markdownFile`);
    // does nothing for any other path.
    QCoro::Task<void> runPathJob(QString path, QString label, PathWork work, QString failureMessage,
                                 QString extraDetails, bool markdownFile);

    // The review-event maintenance that follows every served full-synchronisation request.
    void scheduleLocalReviewEventMaintenance(const QString &rootDirectory);
    void onLocalReviewEventMaintenanceTimer();
    QFuture<void> runLocalReviewEventMaintenance(QString rootDirectory);
    static QCoro::Task<void>
    runLocalReviewEventMaintenanceNow(QPointer<NoteSearchController> self, QString rootDirectory,
                                      std::shared_ptr<QPromise<void>> done);
    QCoro::Task<void> runLocalReviewEventImport(QString rootDirectory,
                                                MkReviewEventScanScope scope);
    QCoro::Task<void> updateLocalReviewEventContentIds(QString rootDirectory,
                                                       QSet<QString> removedContentIds);
    QString localReviewEventSourceKey(const QString &sourceRoot,
                                      const QString &rootDirectory) const;
    MkLocalReviewEventStore localReviewEventStore(const QString &rootPath) const;

    bool isSrsCacheFresh() const;
    // Clears a stale cache and starts the window at the first load after a clear.
    void prepareSrsCache();
    void removeExcludedSrsEntries();
    QCoro::Task<void> runExcludedSrsEntryRemoval(QStringList relativePaths);
    QCoro::Task<void> runRecordSrsReviewEvent(SrsReviewEvent event);

    NoteSearchWorkspaceModel &m_workspaceViewModel;
    std::function<bool()> m_isMounted;
    std::function<void(const QString &)> m_showMessage;
    TodoReminderService &m_todoReminderService;
    NoteSearchControllerOptions m_options;
    const MkClock &m_clock;
    const MkTimerFactory &m_timers;

    std::shared_ptr<SearchIndex> m_index;
    QList<WorkspaceIndexExcludeRule> m_excludeRules;
    SearchIndexWriteQueue m_writeQueue;
    std::unique_ptr<WorkspaceSyncCoordinator> m_syncCoordinator;
    std::optional<SrsCardCacheStats> m_srsCardStats;
    std::optional<QList<SrsCardFileStat>> m_srsCardFiles;
    std::optional<MkDateTime> m_srsCacheExpiresAt;
    std::optional<QString> m_indexWorkspaceId;
    // Counts the opens begun, so that an open overtaken by a later one does not win.
    quint64 m_openGeneration = 0;
    // One timer for the controller's life; its callback must not destroy it.
    std::unique_ptr<MkSingleShotTimer> m_localReviewEventMaintenanceTimer;
    QString m_localReviewEventMaintenanceRoot;
    std::optional<QFuture<void>> m_localReviewEventMaintenance;
    // The promise behind that run, so that a run clears the field only while it is its own.
    std::shared_ptr<QPromise<void>> m_localReviewEventMaintenanceRun;
    bool m_disposed = false;
};
