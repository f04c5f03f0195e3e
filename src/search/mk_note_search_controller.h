#pragma once

#include "config/mk_workspace_index_exclude_rule.h"
#include "foundation/mk_time.h"
#include "search/mk_markdown_semantic_snapshot.h"
#include "search/mk_search_index_write_queue.h"
#include "search/mk_srs_card_index_store.h"
#include "search/mk_workspace_index_file_system.h"
#include "search/mk_workspace_sync_coordinator.h"
#include "search/mk_workspace_sync_policy.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkPluginRegistrationController;
class MkSingleShotTimer;
class MkTimerFactory;
class NoteSearchWorkspaceModel;
class SearchIndex;
class TodoReminderService;

// A note that was just saved: its text and the file status read right after writing it.
struct NoteSearchSavedNote
{
    WorkspaceEntryStatus expectedStat;
    QString path;
    QString source;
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
    QCoro::Task<void> upsertMarkdownSnapshots(
        QList<NoteSearchSavedNote> items,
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

private:
    struct RebuildOutcome;

    WorkspaceSyncCoordinator &syncCoordinator();
    void closeIndex();
    bool isMountedNow() const;
    bool isActiveRoot(const QString &rootDirectory) const;
    void show(const QString &message);
    void refreshDerivedIndexViews();
    void startReconcileTodoReminders();

    QCoro::Task<bool> tryRunFullSyncLease(WorkspaceSyncCoordinator::Action action);
    QCoro::Task<bool> syncRootNow(QString rootDirectory, bool rebuild);
    static QCoro::Task<RebuildOutcome> runRebuildJob(QPointer<NoteSearchController> self,
                                                     QString rootDirectory);
    static QCoro::Task<void> rebuildRootNow(QPointer<NoteSearchController> self,
                                            QString rootDirectory);
    std::function<void(qint64)> scanCountPublisher();
    QCoro::Task<bool> upsertMarkdownSnapshotsCore(
        QList<NoteSearchSavedNote> items, QHash<QString, MkMarkdownSemanticSnapshot> snapshots);
    // Runs `work` as a queued job for a path inside the active root; the caller checked that.
    QCoro::Task<void> runPathJob(QString label, std::function<QCoro::Task<void>()> work,
                                 QString failureMessage, QString details, bool markdownFile);

    // The review-event maintenance that follows every served full-synchronisation request.
    void scheduleLocalReviewEventMaintenance(const QString &rootDirectory);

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
    bool m_disposed = false;
};
