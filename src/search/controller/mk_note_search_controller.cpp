#include "search/controller/mk_note_search_controller.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_single_shot_timer.h"
#include "logging/mk_app_log_catch.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"
#include "search/queries/mk_file_system_search.h"
#include "todo/mk_todo_reminder_service.h"

#include <QCoroFuture>

namespace {

const QString kSearchArea = QStringLiteral("search");
const QString kCouldNotUpdateIndex = QStringLiteral("Could not update text search index");

// Wraps a plain value in a task, so that the coordinator's callbacks can return the same type
// whether or not the controller still exists.
QCoro::Task<bool> searchControllerReady(bool value)
{
    co_return value;
}

// Turns the sole ownership that SearchIndex::open gives into shared ownership, which queued jobs
// need. A null result stays null and is treated as a failed open by the caller.
QCoro::Task<std::shared_ptr<SearchIndex>> openSearchIndexOfWorkspace(QString workspaceId)
{
    std::unique_ptr<SearchIndex> opened = co_await SearchIndex::open(std::move(workspaceId));
    co_return std::shared_ptr<SearchIndex>(std::move(opened));
}

QString rootDetails(const QString &rootDirectory)
{
    return QStringLiteral("root=") + rootDirectory;
}

QString pathDetails(const QString &path, const QString &rootDirectory)
{
    return QStringLiteral("path=") + path + QStringLiteral(" root=") + rootDirectory;
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Indexes just-saved notes on the job's own index: those still exactly as saved from their text,
// in one bulk write, the others (and excluded ones, which it removes) from disk.
QCoro::Task<void> indexSavedNotes(std::shared_ptr<SearchIndex> index,
                                  QList<NoteSearchSavedNote> notes,
                                  QHash<QString, MkMarkdownSemanticSnapshot> snapshots,
                                  QString rootDirectory,
                                  QList<WorkspaceIndexExcludeRule> excludeRules)
{
    // The status is read when the job runs, not when it was queued, so a change made while the job
    // waited is noticed.
    const std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem =
        WorkspaceIndexFileSystem::host();
    QList<SearchMarkdownFile> records;
    QHash<QString, MkMarkdownSemanticSnapshot> carried;
    for (const NoteSearchSavedNote &note : notes) {
        const WorkspaceEntryStatus status = fileSystem->status(note.path);
        // Size and modification time must both match. A note saved as 120 bytes at 5000 ms and now
        // found with 120 bytes at 5001 ms counts as changed, so its text in memory is not used.
        const bool unchanged = status.type == WorkspaceEntryType::file
                               && status.size == note.expectedStat.size
                               && status.modifiedAtMs == note.expectedStat.modifiedAtMs;
        // Workspace metadata counts as excluded before any rule is asked, and the loop stops at
        // the first rule that matches.
        bool excluded = isMkWorkspaceMetadataPath(note.path, rootDirectory);
        for (const WorkspaceIndexExcludeRule &rule : excludeRules) {
            if (excluded) {
                break;
            }
            excluded = rule.matches(note.path, rootDirectory, false);
        }
        if (!unchanged || excluded) {
            // These notes are handled one after another, ahead of the bulk write below. An
            // exception here ends the whole job, so the notes collected for the bulk write are
            // then not written.
            co_await index->upsertMarkdownFile(note.path, rootDirectory, excludeRules);
            continue;
        }
        // The record takes its size and time from the status just read, which the check above has
        // shown to equal the saved one.
        records.append(SearchMarkdownFile{note.source, status.modifiedAt(), note.path,
                                          rootDirectory, status.size});
        // A semantic snapshot describes the saved text, so it is passed on only for notes indexed
        // from that text. A note without one still gets its record.
        const auto snapshot = snapshots.constFind(note.path);
        if (snapshot != snapshots.constEnd()) {
            carried.insert(note.path, *snapshot);
        }
    }
    if (!records.isEmpty()) {
        index->upsertMarkdownContentBatch(records, carried);
    }
}

// A single-path job that calls one of the index's asynchronous path operations.
std::function<QCoro::Task<void>(std::shared_ptr<SearchIndex>, QString, QString,
                                QList<WorkspaceIndexExcludeRule>)>
callSearchIndex(QCoro::Task<void> (SearchIndex::*operation)(QString, QString,
                                                            QList<WorkspaceIndexExcludeRule>))
{
    // The returned function is not a coroutine itself: it moves its arguments into the index
    // operation's own parameters, so the running task does not depend on this closure. The index
    // pointer is not passed on, so the caller must hold the index until the task ends.
    return [operation](std::shared_ptr<SearchIndex> index, QString path, QString rootDirectory,
                       QList<WorkspaceIndexExcludeRule> rules) {
        return ((*index).*operation)(std::move(path), std::move(rootDirectory), std::move(rules));
    };
}

} // namespace

// Tells apart the two reasons why a rebuild did not run: no index was open (both false), or the
// lease was not granted (hadIndex true, ran false). Only the second gives the user a message.
struct NoteSearchController::RebuildOutcome
{
    bool hadIndex = false;
    bool ran = false;
};

// Members are initialised in the order in which the class declares them. The clock and timers read
// m_options and the write queue reads m_clock, so those declarations must keep their order.
NoteSearchController::NoteSearchController(std::function<bool()> isMounted,
                                           std::function<void(const QString &)> showMessage,
                                           TodoReminderService &todoReminderService,
                                           NoteSearchWorkspaceModel &workspaceViewModel,
                                           NoteSearchControllerOptions options, QObject *parent)
    : QObject(parent),
      m_workspaceViewModel(workspaceViewModel),
      m_isMounted(std::move(isMounted)),
      m_showMessage(std::move(showMessage)),
      m_todoReminderService(todoReminderService),
      m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : MkClock::system()),
      m_timers(m_options.timers ? *m_options.timers : MkTimerFactory::system()),
      m_writeQueue(m_clock)
{
    if (!m_options.openIndex) {
        m_options.openIndex = openSearchIndexOfWorkspace;
    }
    // The timer callback goes through a guard, so a late call does nothing once the controller has
    // been destroyed.
    const QPointer<NoteSearchController> self(this);
    m_localReviewEventMaintenanceTimer = m_timers.createSingleShotTimer([self] {
        if (self) {
            self->onLocalReviewEventMaintenanceTimer();
        }
    });
}

NoteSearchController::~NoteSearchController()
{
    // Harmless after an earlier explicit dispose, which returns at once on the second call.
    dispose();
}

// Opening and closing --------------------------------------------------------------------------

QCoro::Task<void> NoteSearchController::open()
{
    co_await openActiveWorkspaceIndex(true);
}

// Without an active local workspace the index is closed. Otherwise a missing index or one of
// another workspace is opened first, and an index that already fits is kept. The synchronisation
// is started but not awaited, so this task can complete while the walk is still running.
QCoro::Task<void> NoteSearchController::openActiveWorkspaceIndex(bool syncOnOpen)
{
    // The controller can be destroyed while a coroutine waits, so the guard is taken before the
    // first wait and checked before members are used again.
    const QPointer<NoteSearchController> self(this);
    const std::optional<MkWorkspaceConfig> workspace = m_workspaceViewModel.activeLocalWorkspace();
    if (!workspace) {
        closeIndex();
        co_return;
    }
    const QString workspaceId = workspace->id();
    const QString rootDirectory = workspace->rootDirectory();
    if (!m_index || m_indexWorkspaceId != workspaceId) {
        co_await openWorkspaceIndex(workspaceId);
        // While the open was waiting the workspace may have changed or the open may have failed.
        // Synchronising then would pair this root with the wrong index or with none.
        if (!self || !syncOnOpen || !m_index || m_indexWorkspaceId != workspaceId) {
            co_return;
        }
    } else if (!syncOnOpen) {
        co_return;
    }
    // Left to run; it reports its own failures.
    QCoro::Task<void> sync = syncRoot(rootDirectory, WorkspaceSyncReason::startup);
}

// Gives back the open index when the id is unchanged, without starting a new generation. Otherwise
// the old index is dropped before the wait, so readers see no index instead of one from another
// workspace while the new one opens.
QCoro::Task<std::shared_ptr<SearchIndex>>
NoteSearchController::openWorkspaceIndex(QString workspaceId)
{
    const QPointer<NoteSearchController> self(this);
    if (m_index && m_indexWorkspaceId == workspaceId) {
        // A copy: GCC 12 moves a member named in co_return, which left the controller without
        // its index.
        std::shared_ptr<SearchIndex> open = m_index;
        co_return open;
    }
    // Jobs queued for the old index keep it until they end.
    m_index.reset();
    m_indexWorkspaceId.reset();
    m_workspaceViewModel.setFullTextSearchIndex(nullptr);
    // Each open remembers its own number. If this open gets 4 and a second begins with 5 while it
    // waits, the first finds 4 against 5 on its return and drops its index, whichever of them
    // finishes first.
    const quint64 generation = ++m_openGeneration;

    MkPluginRegistrationController &plugins = m_options.pluginRegistration
                                                  ? *m_options.pluginRegistration
                                                  : MkPluginRegistrationController::instance();
    // The function is copied and the plugin controller looked up before the first wait, because
    // m_options cannot be reached if the controller is destroyed meanwhile.
    const auto openIndex = m_options.openIndex;
    std::shared_ptr<SearchIndex> opened;
    bool failed = false;
    try {
        // The SQLite library has to be registered before the index is opened, so the two waits
        // must keep this order.
        co_await plugins.ensureRegistered(MkNativePlugin::sqliteLibrary);
        opened = co_await openIndex(workspaceId);
        // An opener may report failure by a null pointer as well as by an exception; both end in
        // the same message and an empty result.
        failed = !opened;
    } catch (...) {
        mkLogCurrentException(kSearchArea, QStringLiteral("Could not open text search index"));
        failed = true;
    }
    if (failed) {
        if (self) {
            show(QStringLiteral("Could not open text search index"));
        }
        co_return std::shared_ptr<SearchIndex>();
    }
    // A page that closed meanwhile, or a later open, makes this index unwanted: dropping it
    // closes it.
    if (!self || !isMountedNow() || m_disposed || generation != m_openGeneration) {
        co_return std::shared_ptr<SearchIndex>();
    }
    // The member is set before the reminders are started, because reconcileTodoReminders reads
    // m_index and would stop at once without it.
    m_index = opened;
    m_indexWorkspaceId = workspaceId;
    invalidateSrsCache();
    m_workspaceViewModel.setFullTextSearchIndex(opened);
    startReconcileTodoReminders();
    co_return opened;
}

void NoteSearchController::closeIndex()
{
    // Raising the number also covers an open that is still waiting: its index is discarded on
    // arrival instead of bringing back a workspace that was closed.
    ++m_openGeneration;
    m_index.reset();
    m_indexWorkspaceId.reset();
    invalidateSrsCache();
    m_workspaceViewModel.setFullTextSearchIndex(nullptr);
}

// The disposed flag and the new generation are set first, so an open that is still waiting cannot
// install its index afterwards. Unlike closeIndex, this leaves the view model untouched.
void NoteSearchController::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    ++m_openGeneration;
    m_localReviewEventMaintenanceTimer->cancel();
    syncCoordinator().cancelPendingFullSync();
    m_index.reset();
    m_indexWorkspaceId.reset();
}

// Full synchronisations and rebuilds --------------------------------------------------------

WorkspaceSyncCoordinator &NoteSearchController::syncCoordinator()
{
    // Built on first use and then kept. The queue is captured by value and so needs no controller,
    // while the other two callbacks go through the guard and answer false once the controller is
    // gone.
    if (!m_syncCoordinator) {
        const QPointer<NoteSearchController> self(this);
        SearchIndexWriteQueue queue = m_writeQueue;
        m_syncCoordinator = std::make_unique<WorkspaceSyncCoordinator>(
            m_options.syncPolicy,
            [queue](WorkspaceSyncCoordinator::Action action) mutable {
                return queue.run(std::move(action), QStringLiteral("fullSyncExclusive"));
            },
            [self](WorkspaceSyncCoordinator::Action action) {
                return self ? self->tryRunFullSyncLease(std::move(action))
                            : searchControllerReady(false);
            },
            [self](QString rootDirectory) {
                return self ? self->syncRootNow(std::move(rootDirectory), false)
                            : searchControllerReady(false);
            },
            m_clock, m_timers);
    }
    return *m_syncCoordinator;
}

// The lease is named after the database, so processes that use the same index compete for the same
// name: for "/data/a.db" it is "/data/a.db.full-sync". The result is false without an index, and
// otherwise whatever the lease service returns.
QCoro::Task<bool> NoteSearchController::tryRunFullSyncLease(WorkspaceSyncCoordinator::Action action)
{
    const std::shared_ptr<SearchIndex> index = m_index;
    if (!index) {
        co_return false;
    }
    const QStringList paths{index->databasePath() + QStringLiteral(".full-sync")};
    co_return co_await MkCrossProcessLeaseService::instance().tryWithPathLeases(paths,
                                                                                std::move(action));
}

QCoro::Task<void> NoteSearchController::syncRoot(QString rootDirectory, WorkspaceSyncReason reason)
{
    const QPointer<NoteSearchController> self(this);
    if (m_disposed) {
        co_return;
    }
    if (!m_index && m_workspaceViewModel.activeLocalWorkspace()) {
        // Opened without a synchronisation of its own, since the request below already asks for
        // one; passing true would start a second syncRoot for the same workspace.
        co_await openActiveWorkspaceIndex(false);
        if (!self) {
            co_return;
        }
    }
    // Read after the possible open above, and held by this coroutine until the request has been
    // served.
    const std::shared_ptr<SearchIndex> index = m_index;
    if (!index) {
        co_return;
    }
    bool failed = false;
    try {
        const QFuture<void> served =
            syncCoordinator().requestFullSync(index, reason, rootDirectory);
        co_await served;
    } catch (...) {
        // Logging needs only local values, so a failure is recorded even if the controller is
        // gone; just the message to the user depends on the guard.
        mkLogCurrentException(kSearchArea, kCouldNotUpdateIndex,
                              rootDetails(rootDirectory) + QStringLiteral(" reason=")
                                  + toCode(reason));
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        showIndexingFailed(kCouldNotUpdateIndex);
        co_return;
    }
    scheduleLocalReviewEventMaintenance(rootDirectory);
}

// Limits how often a running walk updates the view model. With an interval of 100 ms, counts
// arriving 40, 100, 150 and 200 ms after the start are published at 100 and 200 only. Counts in
// between are dropped, not saved up, so the last count of a walk may not appear.
std::function<void(qint64)> NoteSearchController::scanCountPublisher()
{
    const QPointer<NoteSearchController> self(this);
    const MkClock *clock = &m_clock;
    const qint64 interval =
        std::chrono::duration_cast<std::chrono::microseconds>(m_options.scanCountInterval).count();
    // Held through a shared pointer so that copies of the returned function keep one common time
    // of last publication. It starts at the present moment, which holds back the first count for a
    // full interval as well.
    auto lastProgressAt = std::make_shared<qint64>(clock->monotonicMicroseconds());
    return [self, clock, interval, lastProgressAt](qint64 count) {
        if (!self) {
            return;
        }
        const qint64 now = clock->monotonicMicroseconds();
        if (now - *lastProgressAt < interval) {
            return;
        }
        *lastProgressAt = now;
        self->m_workspaceViewModel.setFullTextIndexScanCount(count);
    };
}

// The walk itself, used by full synchronisations and rebuilds alike; callers have already arranged
// the queue and the lease. It catches errors of the walk and reports them here, so its callers
// learn of them through the result, not an exception.
QCoro::Task<bool> NoteSearchController::syncRootNow(QString rootDirectory, bool rebuild)
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    // A request that waited while another workspace was opened must not walk its old root into
    // the index that is open now.
    if (!index || !isActiveRoot(rootDirectory)) {
        co_return false;
    }
    m_workspaceViewModel.setFullTextIndexing(true);
    m_workspaceViewModel.setFullTextIndexScanCount(0);
    const std::function<void(qint64)> onProgress = scanCountPublisher();
    // A copy, so that rules set while the walk is waiting do not change the walk halfway through.
    const QList<WorkspaceIndexExcludeRule> excludeRules = m_excludeRules;
    bool completed = true;
    try {
        if (rebuild) {
            co_await index->rebuildDirectory(rootDirectory, excludeRules, onProgress);
        } else {
            co_await index->syncDirectory(rootDirectory, excludeRules, onProgress);
        }
    } catch (...) {
        completed = false;
        if (rebuild) {
            mkLogCurrentException(kSearchArea, QStringLiteral("Could not rebuild search database"),
                                  rootDetails(rootDirectory));
        } else {
            mkLogCurrentException(
                kSearchArea, QStringLiteral("Could not update text search index during full sync"),
                rootDetails(rootDirectory));
        }
    }
    if (!self) {
        // The result is still passed back when the controller is gone, because it tells the caller
        // how the walk ended, not whether the views were updated.
        co_return completed;
    }
    if (!completed) {
        show(rebuild ? QStringLiteral("Could not rebuild search database") : kCouldNotUpdateIndex);
    } else if (rebuild) {
        show(QStringLiteral("Search database rebuilt"));
    }
    // Runs after a failed walk too, otherwise the indexing flag would stay set. An empty scan
    // count means that no walk is running, unlike the 0 set at the start of one.
    if (isMountedNow()) {
        m_workspaceViewModel.setFullTextIndexing(false);
        m_workspaceViewModel.setFullTextIndexScanCount(std::nullopt);
        refreshTodoViews();
    }
    co_return completed;
}

// A rebuild skips the coordinator and queues its own job, which takes the lease inside the queue.
// Errors of the rebuild walk are caught and shown by syncRootNow, so the handler here deals with
// failures around it, such as those of the queue or the lease.
QCoro::Task<void> NoteSearchController::rebuildRoot(QString rootDirectory)
{
    const QPointer<NoteSearchController> self(this);
    // The lambda only calls a static coroutine and passes the captured values as parameters. They
    // are copied into that coroutine's frame and stay valid even if the closure is destroyed
    // during a wait.
    auto job = [self, rootDirectory]() -> QCoro::Task<RebuildOutcome> {
        return runRebuildJob(self, rootDirectory);
    };
    RebuildOutcome outcome;
    bool failed = false;
    try {
        const QString label = QStringLiteral("rebuildRoot root=") + rootDirectory;
        outcome = co_await m_writeQueue.run(std::move(job), label);
    } catch (...) {
        mkLogCurrentException(kSearchArea, QStringLiteral("Could not rebuild search database"),
                              rootDetails(rootDirectory));
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        showIndexingFailed(QStringLiteral("Could not rebuild search database"));
        co_return;
    }
    if (outcome.hadIndex && !outcome.ran) {
        show(QStringLiteral("Another instance is updating the search index"));
    }
}

QCoro::Task<NoteSearchController::RebuildOutcome>
NoteSearchController::runRebuildJob(QPointer<NoteSearchController> self, QString rootDirectory)
{
    RebuildOutcome outcome;
    // Checked when the job gets its turn, since the index may have been closed while it waited in
    // the queue.
    if (!self || !self->m_index) {
        co_return outcome;
    }
    outcome.hadIndex = true;
    WorkspaceSyncCoordinator::Action action = [self, rootDirectory] {
        return rebuildRootNow(self, rootDirectory);
    };
    outcome.ran = co_await self->tryRunFullSyncLease(std::move(action));
    co_return outcome;
}

QCoro::Task<void> NoteSearchController::rebuildRootNow(QPointer<NoteSearchController> self,
                                                       QString rootDirectory)
{
    if (self) {
        // The result is dropped because syncRootNow has already shown success or failure. The job
        // therefore counts as run even when the walk failed.
        co_await self->syncRootNow(std::move(rootDirectory), true);
    }
}

// Single paths ------------------------------------------------------------------------------

QCoro::Task<void> NoteSearchController::runPathJob(QString path, QString label, PathWork work,
                                                   QString failureMessage, QString extraDetails,
                                                   bool markdownFile)
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    const std::optional<QString> root = searchRootDirectory();
    // Anything that does not qualify is dropped silently, before a job is queued: no index or
    // workspace, an empty path, a path outside the root, or a name that is not Markdown where one
    // is required.
    if (!index || !root || path.isEmpty() || !isMkPathWithinRoot(path, *root)
        || (markdownFile && !isMarkdownFileName(path))) {
        co_return;
    }
    // The index, root and rules are fixed when the job is queued. A later change of workspace or
    // rules does not redirect it, and this coroutine holds the index until the job has ended.
    const QList<WorkspaceIndexExcludeRule> rules = m_excludeRules;
    std::function<QCoro::Task<void>()> job = [work, index, path, root = *root, rules] {
        return work(index, path, root, rules);
    };
    bool failed = false;
    try {
        co_await m_writeQueue.run(std::move(job), label);
    } catch (...) {
        mkLogCurrentException(kSearchArea, failureMessage, pathDetails(path, *root) + extraDetails);
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        show(kCouldNotUpdateIndex);
        co_return;
    }
    if (!isMountedNow()) {
        co_return;
    }
    if (markdownFile) {
        refreshTodoViews();
    } else {
        refreshDerivedIndexViews();
    }
}

QCoro::Task<void> NoteSearchController::syncSubtree(QString path)
{
    const QString label = QStringLiteral("syncSubtree path=") + path;
    const QString failure = QStringLiteral("Could not update text search index subtree");
    // Passing false lets paths through that do not have a Markdown name, which a folder needs.
    co_await runPathJob(path, label, callSearchIndex(&SearchIndex::syncSubtree), failure, QString(),
                        false);
}

QCoro::Task<void> NoteSearchController::upsertPath(QString path)
{
    const QString label = QStringLiteral("upsertPath path=") + path;
    const QString failure = QStringLiteral("Could not update text search index for path");
    co_await runPathJob(path, label, callSearchIndex(&SearchIndex::upsertPath), failure, QString(),
                        false);
}

QCoro::Task<void> NoteSearchController::upsertMarkdownFile(QString path)
{
    const QString label = QStringLiteral("upsertMarkdownFile path=") + path;
    const QString failure = QStringLiteral("Could not update text search index for Markdown file");
    co_await runPathJob(path, label, callSearchIndex(&SearchIndex::upsertMarkdownFile), failure,
                        QString(), true);
}

QCoro::Task<void> NoteSearchController::removePath(QString path, bool recursive)
{
    // The exclusion rules are ignored here, so an entry can be removed from the index even if it
    // is excluded by now. The removal itself is synchronous, and the coroutine only gives it the
    // type the queue expects.
    PathWork work = [recursive](std::shared_ptr<SearchIndex> index, QString entry, QString root,
                                QList<WorkspaceIndexExcludeRule>) -> QCoro::Task<void> {
        index->removePath(entry, root, recursive);
        co_return;
    };
    const QString flag = QStringLiteral(" recursive=") + flagText(recursive);
    const QString label = QStringLiteral("removePath path=") + path + flag;
    const QString failure = QStringLiteral("Could not remove path from text search index");
    co_await runPathJob(path, label, std::move(work), failure, flag, false);
}

// Saved notes -------------------------------------------------------------------------------

QCoro::Task<bool> NoteSearchController::upsertMarkdownSnapshotsCore(
    QList<NoteSearchSavedNote> items, QHash<QString, MkMarkdownSemanticSnapshot> snapshots)
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    const std::optional<QString> root = searchRootDirectory();
    if (!index || !root || items.isEmpty()) {
        co_return false;
    }
    QList<NoteSearchSavedNote> kept;
    // Unsuitable notes are left out one by one and do not reject the call: of three notes with one
    // outside the root, two are queued and the log count is 2.
    for (const NoteSearchSavedNote &item : items) {
        if (isMkPathWithinRoot(item.path, *root) && isMarkdownFileName(item.path)) {
            kept.append(item);
        }
    }
    if (kept.isEmpty()) {
        co_return false;
    }
    const QString count = QString::number(kept.size());
    const QList<WorkspaceIndexExcludeRule> rules = m_excludeRules;
    std::function<QCoro::Task<void>()> work = [index, kept, snapshots, root = *root, rules] {
        return indexSavedNotes(index, kept, snapshots, root, rules);
    };
    bool failed = false;
    try {
        const QString label = QStringLiteral("upsertMarkdownSnapshots count=") + count;
        co_await m_writeQueue.run(std::move(work), label);
    } catch (...) {
        mkLogCurrentException(kSearchArea,
                              QStringLiteral("Could not update text search index from saved "
                                             "Markdown snapshot"),
                              QStringLiteral("count=") + count + QStringLiteral(" root=") + *root);
        failed = true;
    }
    if (!self) {
        // With the controller gone there is nothing to refresh, but the outcome of the write is
        // still reported.
        co_return !failed;
    }
    if (failed) {
        show(kCouldNotUpdateIndex);
        co_return false;
    }
    if (isMountedNow()) {
        refreshTodoViews();
    }
    co_return true;
}

QCoro::Task<void> NoteSearchController::upsertMarkdownSnapshot(
    QString path, QString source, WorkspaceEntryStatus expectedStat,
    std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot)
{
    QHash<QString, MkMarkdownSemanticSnapshot> snapshots;
    // Snapshots are looked up by path, so the key must be the same string as the path in the saved
    // note.
    if (semanticSnapshot) {
        snapshots.insert(path, *semanticSnapshot);
    }
    QList<NoteSearchSavedNote> items{NoteSearchSavedNote{expectedStat, path, source}};
    co_await upsertMarkdownSnapshotsCore(std::move(items), std::move(snapshots));
}

QCoro::Task<void> NoteSearchController::upsertMarkdownSnapshots(
    QList<NoteSearchSavedNote> items, QHash<QString, MkMarkdownSemanticSnapshot> semanticSnapshots)
{
    co_await upsertMarkdownSnapshotsCore(std::move(items), std::move(semanticSnapshots));
}

// The note is written first, because the check reads the index and would otherwise judge the card
// ids from before the save. False means either that no collision was found or that the check could
// not be made.
QCoro::Task<bool> NoteSearchController::upsertMarkdownSnapshotAndCheckSrsCardIdCollision(
    QString path, QString source, WorkspaceEntryStatus expectedStat,
    std::optional<MkMarkdownSemanticSnapshot> semanticSnapshot)
{
    const QPointer<NoteSearchController> self(this);
    QHash<QString, MkMarkdownSemanticSnapshot> snapshots;
    if (semanticSnapshot) {
        snapshots.insert(path, *semanticSnapshot);
    }
    QList<NoteSearchSavedNote> items{NoteSearchSavedNote{expectedStat, path, source}};
    const bool indexed =
        co_await upsertMarkdownSnapshotsCore(std::move(items), std::move(snapshots));
    if (!indexed || !self) {
        co_return false;
    }
    // Read again after the wait, during which the index may have been closed or the workspace
    // left.
    const std::shared_ptr<SearchIndex> index = m_index;
    const std::optional<QString> root = searchRootDirectory();
    if (!index || !root) {
        co_return false;
    }
    try {
        // A direct read outside the write queue; the awaited update above has already finished by
        // now.
        co_return index->hasSrsCardIdCollisionForFile(path, *root);
    } catch (...) {
        mkLogCurrentException(kSearchArea, QStringLiteral("Could not check duplicate SRS card ids"),
                              pathDetails(path, *root));
    }
    co_return false;
}

// Views of the index ------------------------------------------------------------------------

QCoro::Task<void> NoteSearchController::reconcileTodoReminders()
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    if (!index) {
        co_return;
    }
    bool failed = false;
    try {
        QList<TodoItem> todos = index->loadAllTodos();
        std::optional<TodoReminderCloudWorkspace> cloudWorkspace;
        if (const std::optional<MkCloudWorkspaceConfig> cloud =
                m_workspaceViewModel.activeCloudWorkspace()) {
            cloudWorkspace = TodoReminderCloudWorkspace{cloud->provider(), cloud->id()};
        }
        co_await m_todoReminderService.reconcileTodos(std::move(todos), std::move(cloudWorkspace));
    } catch (...) {
        mkLogCurrentException(QStringLiteral("todo reminders"),
                              QStringLiteral("Could not update todo reminders"));
        failed = true;
    }
    // Only the message needs the controller; the error has been logged either way.
    if (failed && self) {
        show(QStringLiteral("Could not update todo reminders"));
    }
}

void NoteSearchController::startReconcileTodoReminders()
{
    // Left to run; it reports its own failures.
    QCoro::Task<void> reconcile = reconcileTodoReminders();
}

void NoteSearchController::refreshDerivedIndexViews()
{
    m_workspaceViewModel.refreshSearchResults();
    refreshTodoViews();
}

void NoteSearchController::refreshTodoViews()
{
    // The cache is cleared before the views are told to refresh, so that a card query made during
    // the refresh does not get figures from before the write.
    invalidateSrsCache();
    m_workspaceViewModel.refreshTodoData();
    startReconcileTodoReminders();
}

// The three fields belong to one time window and are cleared together; keeping the expiry time
// alone would give newly loaded figures the rest of the old window.
void NoteSearchController::invalidateSrsCache()
{
    m_srsCardStats.reset();
    m_srsCardFiles.reset();
    m_srsCacheExpiresAt.reset();
}

void NoteSearchController::setWorkspaceIndexExcludeRules(QList<WorkspaceIndexExcludeRule> rules)
{
    // This starts no synchronisation. Jobs already queued keep their own copies of the earlier
    // rules.
    m_excludeRules = std::move(rules);
}

std::optional<QString> NoteSearchController::searchRootDirectory() const
{
    // Asked of the view model on each call and not stored, so the answer follows a change of
    // workspace even before the matching index has been opened.
    const std::optional<MkWorkspaceConfig> workspace = m_workspaceViewModel.activeLocalWorkspace();
    if (!workspace) {
        return std::nullopt;
    }
    return workspace->rootDirectory();
}

bool NoteSearchController::isMountedNow() const
{
    // Without a function to ask, the page counts as mounted.
    return !m_isMounted || m_isMounted();
}

bool NoteSearchController::isActiveRoot(const QString &rootDirectory) const
{
    const std::optional<QString> root = searchRootDirectory();
    // Uses the host's path rules instead of plain string equality, so two spellings that the
    // platform treats as the same path can match. Without an active workspace no root is active.
    return root && MkPathRules::host().equals(*root, rootDirectory);
}

void NoteSearchController::showIndexingFailed(const QString &message)
{
    // The flag must not stay set when the attempt that would have cleared it never ran.
    if (isMountedNow()) {
        m_workspaceViewModel.setFullTextIndexing(false);
        m_workspaceViewModel.setFullTextIndexScanCount(std::nullopt);
    }
    show(message);
}

void NoteSearchController::show(const QString &message)
{
    // The message function is optional; without one the text is dropped.
    if (m_showMessage) {
        m_showMessage(message);
    }
}
