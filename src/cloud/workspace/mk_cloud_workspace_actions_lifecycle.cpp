// The cloud workspace actions: the open-file working set, review-history imports and disposal.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

#include "cloud/mk_network_connectivity_monitor.h"
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_index.h"

#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

#include <exception>

namespace {

// Holds the open-file set of the active cloud workspace, imports its review events into the search
// index, and winds everything down on disposal. Background imports run one at a time: a request
// starts at once or waits in a single slot, and the end of an import starts the waiting one. A
// full import first waits until no background import is running. The object may be destroyed or
// switched to another workspace during a co_await, so the guard pointer, the disposed flag and the
// workspace id are checked again before a result is announced.
const QString kCloudReviewEventsLogArea = QStringLiteral("cloud review events");

// Runs `work` on a connection of its own to the index file, closed however the work ends.
QCoro::Task<MkCloudReviewEventImportResult>
importOnOwnConnection(QString indexPath, std::shared_ptr<MkCloudReviewEventStore> store, bool full)
{
    std::unique_ptr<SearchIndex> connection = SearchIndex::openAtPath(indexPath);
    // The exception is kept here rather than left to propagate, so that one dispose() call below
    // serves both success and failure.
    std::exception_ptr failure;
    MkCloudReviewEventImportResult result;
    try {
        // Not one conditional expression: GCC 12 runs both of its awaits.
        if (full) {
            result = co_await store->importAll(*connection);
        } else {
            result = co_await store->importUnseen(*connection);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    connection->dispose();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

} // namespace

void MkCloudWorkspaceActions::setOpenFileWorkingSet(QSet<QString> remotePaths)
{
    // The set is stored even when no worker runs; startCloudRuntime hands the stored set to the
    // next worker.
    m_openFileRemotePaths = std::move(remotePaths);
    if (MkCloudRuntimeClient *runtime = activeCloudRuntime()) {
        runtime->setOpenFileWorkingSet(m_openFileRemotePaths);
    }
}

void MkCloudWorkspaceActions::importReviewEventsInBackground(
    QString indexPath, qint64 reviewStoreGeneration, std::shared_ptr<MkCloudReviewEventStore> store,
    QString workspaceId)
{
    PendingReviewImport request {std::move(indexPath), reviewStoreGeneration, std::move(store),
                                 std::move(workspaceId)};
    // A default-constructed future is not valid, which is how "no import so far" is told from "one
    // is running".
    if (m_reviewImport.isValid() && !m_reviewImport.isFinished()) {
        // Only the latest request waits; an older one is replaced.
        m_pendingReviewImport = std::move(request);
        return;
    }
    // A queued request passes through here again when its turn comes, so it may be stale by then.
    // A request made under generation 4 is dropped once the current generation is 5, and so is one
    // whose store is no longer the active one.
    if (m_disposed || request.reviewStoreGeneration != m_reviewStoreGeneration
        || activeCloudWorkspaceId() != request.workspaceId || !request.store
        || request.store != std::static_pointer_cast<MkCloudReviewEventStore>(m_activeReviewEventStore)) {
        return;
    }
    // The promise carries no value. Its future only marks the import as running, for the test
    // above and for syncAllReviewEvents, which awaits it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_reviewImport = promise->future();
    const quint64 importId = ++m_reviewImportId;
    // The lambda takes its data as parameters, not captures. The closure is destroyed at the end
    // of this statement, while parameters live in the coroutine frame until the import ends.
    mkRunDetached(
        [](QPointer<MkCloudWorkspaceActions> actions, PendingReviewImport started,
           std::shared_ptr<QPromise<void>> done, quint64 finishedId) -> QCoro::Task<void> {
            if (actions) {
                co_await actions->runReviewImport(std::move(started));
            }
            // Finished even if the actions object has gone, so that a coroutine awaiting the
            // future is released.
            done->finish();
            if (actions) {
                actions->finishReviewImport(finishedId);
            }
        }(QPointer<MkCloudWorkspaceActions>(this), std::move(request), promise, importId),
        QStringLiteral("Could not import cloud review-event batches"), kCloudReviewEventsLogArea);
}

QCoro::Task<void> MkCloudWorkspaceActions::runReviewImport(PendingReviewImport request)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    try {
        const MkCloudReviewEventImportResult result =
            co_await importOnOwnConnection(request.indexPath, request.store, false);
        // The guard pointer is tested first because the members after it can be read only while
        // the object exists. An import that brought in 0 files announces nothing.
        if (alive && !m_disposed && request.reviewStoreGeneration == m_reviewStoreGeneration
            && activeCloudWorkspaceId() == request.workspaceId && result.importedFileCount > 0
            && m_dependencies.onIndexContentChanged) {
            m_dependencies.onIndexContentChanged();
        }
    } catch (...) {
        // Uses only the request held in this coroutine's frame, so it also works after the object
        // was destroyed.
        MkAppLogger::error(QStringLiteral("Could not import cloud review-event batches"),
                           kCloudReviewEventsLogArea,
                           MkAppLogExtras {QStringLiteral("workspace=") + request.workspaceId,
                                           mkExceptionText(std::current_exception()),
                                           std::nullopt});
    }
}

void MkCloudWorkspaceActions::finishReviewImport(quint64 importId)
{
    // The future is cleared only if it still belongs to this import; with a newer id it describes
    // another import.
    if (m_reviewImportId == importId) {
        m_reviewImport = QFuture<void>();
    }
    // A moved-from optional still counts as filled, so the slot is emptied explicitly before the
    // request is started again.
    std::optional<PendingReviewImport> pending = std::exchange(m_pendingReviewImport, std::nullopt);
    if (pending && !m_disposed) {
        importReviewEventsInBackground(std::move(pending->indexPath), pending->reviewStoreGeneration,
                                       std::move(pending->store), std::move(pending->workspaceId));
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::syncAllReviewEvents()
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    while (alive && m_reviewImport.isValid() && !m_reviewImport.isFinished()) {
        // A request queued behind it starts the next import, which is waited for as well.
        const QFuture<void> running = m_reviewImport;
        // Awaits a local copy, since the member may be reset or replaced by the next import
        // meanwhile.
        co_await running;
    }
    if (!alive || m_disposed) {
        co_return;
    }
    // Workspace and store are noted before the index is opened and compared afterwards; a switch
    // during that wait ends the sync.
    const std::optional<QString> workspaceId = activeCloudWorkspaceId();
    const std::shared_ptr<MkCloudReviewEventStore> store = activeReviewEventStore();
    if (!workspaceId || !store || !m_dependencies.openWorkspaceIndex) {
        co_return;
    }
    const std::shared_ptr<SearchIndex> index = co_await m_dependencies.openWorkspaceIndex(*workspaceId);
    if (!alive || m_disposed || !index || activeCloudWorkspaceId() != workspaceId
        || activeReviewEventStore() != store) {
        co_return;
    }
    // Only the path of the opened index is used, as the import works on its own connection; true
    // selects importAll.
    const MkCloudReviewEventImportResult result =
        co_await importOnOwnConnection(index->databasePath(), store, true);
    if (alive && !m_disposed && activeCloudWorkspaceId() == workspaceId
        && result.importedFileCount > 0 && m_dependencies.onIndexContentChanged) {
        m_dependencies.onIndexContentChanged();
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::dispose()
{
    if (m_disposed) {
        co_return;
    }
    // Set before the first co_await, so that coroutines resuming during the teardown see it and
    // stop.
    m_disposed = true;
    // Drops only the waiting request. A running import is not cancelled, but it no longer reports
    // changed content.
    m_pendingReviewImport.reset();
    cancelSessionRestoreRetry();
    if (m_localIndexController) {
        m_localIndexController->stop();
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await deactivateCloudRuntime();
    // The object may have been destroyed while the runtime was shut down, so the guard is tested
    // before the member.
    if (alive && m_networkConnectivityMonitor) {
        co_await m_networkConnectivityMonitor->dispose();
    }
}
