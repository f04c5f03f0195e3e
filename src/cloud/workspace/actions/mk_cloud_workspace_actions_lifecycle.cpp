// The cloud workspace actions: the open-file working set, the active document's sync status,
// cloud search refresh and rebuild, review-history imports and disposal.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/mk_network_connectivity_monitor.h"
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_index.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

#include <algorithm>
#include <exception>

namespace {

const QString kCloudReviewEventsLogArea = QStringLiteral("cloud review events");
const QString kCloudDocumentLogArea = QStringLiteral("cloud document");

// Runs `work` on a connection of its own to the index file, closed however the work ends.
QCoro::Task<MkCloudReviewEventImportResult>
importOnOwnConnection(QString indexPath, std::shared_ptr<MkCloudReviewEventStore> store, bool full)
{
    // Opened outside the try block: if opening throws, there is no connection to dispose and the
    // error goes straight to the caller.
    std::unique_ptr<SearchIndex> connection = SearchIndex::openAtPath(indexPath);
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
        // The error is kept rather than rethrown here, so that the one dispose call below runs
        // after success and failure alike.
        failure = std::current_exception();
    }
    connection->dispose();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

} // namespace

// Replaces the whole set of open files, then drops the resource paths of panes that no longer
// count. The order matters: pruning comes first, so the set sent to the runtime no longer holds
// paths of closed panes.
void MkCloudWorkspaceActions::setOpenFileWorkingSet(QSet<QString> remotePaths)
{
    m_openFileRemotePaths = std::move(remotePaths);
    MkCloudDocumentOpenController *documents = m_dependencies.documentOpenController;
    // An entry goes when its pane was destroyed, when there is no document controller, or when the
    // controller has no resource reference for the pane. The null test comes first because the
    // last test dereferences the pane.
    std::erase_if(m_resourceRemotePathsByPane, [documents](const auto &entry) {
        return !entry.first || documents == nullptr
            || !documents->resourceReferenceForController(*entry.first);
    });
    applyOpenFileWorkingSet();
    // Forced, so the status is read again even if the active document is still the one last asked
    // about.
    mkRunDetached(refreshActiveDocumentSyncStatus(true),
                  QStringLiteral("Could not read the document cloud status"),
                  kCloudDocumentLogArea);
}

// Each pane has one entry, and a new set replaces the earlier one instead of adding to it. An
// empty set keeps its entry, which setOpenFileWorkingSet removes later.
void MkCloudWorkspaceActions::setResourceRemotePaths(MkDocumentPaneController &pane,
                                                     QSet<QString> remotePaths)
{
    // The QPointer of a destroyed pane compares as null, so its leftover entry cannot match a new
    // pane that was given the same address.
    const auto found = std::find_if(m_resourceRemotePathsByPane.begin(), m_resourceRemotePathsByPane.end(),
                                    [&pane](const auto &entry) { return entry.first == &pane; });
    if (found != m_resourceRemotePathsByPane.end()) {
        found->second = std::move(remotePaths);
    } else {
        m_resourceRemotePathsByPane.emplace_back(QPointer<MkDocumentPaneController>(&pane),
                                                 std::move(remotePaths));
    }
    applyOpenFileWorkingSet();
}

// The union of the open files and the resources of each live pane. A path used by two panes
// appears once, and entries of destroyed panes that wait for pruning are skipped.
QSet<QString> MkCloudWorkspaceActions::openFileWorkingSetWithResources() const
{
    QSet<QString> paths = m_openFileRemotePaths;
    for (const auto &[pane, resources] : m_resourceRemotePathsByPane) {
        if (pane) {
            paths.unite(resources);
        }
    }
    return paths;
}

void MkCloudWorkspaceActions::applyOpenFileWorkingSet()
{
    // Without an active runtime nothing is sent. The paths stay in the members, so a later call
    // sends the full set.
    if (MkCloudRuntimeClient *runtime = activeCloudRuntime()) {
        runtime->setOpenFileWorkingSet(openFileWorkingSetWithResources());
    }
}

// Publishes the status of the active document. The key names the document last asked about and the
// generation numbers the request, so of several overlapping reads just the latest may publish its
// answer.
QCoro::Task<void> MkCloudWorkspaceActions::refreshActiveDocumentSyncStatus(bool force)
{
    const std::optional<MkCloudWorkspaceConfig> workspace =
        m_dependencies.workspaceViewModel != nullptr
            ? m_dependencies.workspaceViewModel->activeCloudWorkspace()
            : std::nullopt;
    MkCloudDocumentOpenController *documents = m_dependencies.documentOpenController;
    const std::optional<MkCloudDocumentReference> reference =
        documents != nullptr ? documents->activeReference() : std::nullopt;
    // Nothing to show: disposed, no cloud workspace, no cloud document, or a document of another
    // workspace. Raising the generation makes a read still under way drop its answer, and clearing
    // the key lets the same document be read again later.
    if (m_disposed || !workspace || !reference || reference->workspaceId != workspace->id()) {
        m_documentSyncStatusKey.reset();
        ++m_documentSyncStatusGeneration;
        if (m_activeDocumentSyncStatus.value()) {
            m_activeDocumentSyncStatus.setValue(std::nullopt);
        }
        co_return;
    }
    // The null characters keep the parts apart. Without them, item "ab" with path "c" and item "a"
    // with path "bc" would give the same key.
    const QString key = workspace->id() + QChar(u'\0') + reference->itemId + QChar(u'\0')
        + reference->remotePath;
    // The key stays set after a failed read too, so an unforced call for the same document leaves
    // the unavailable status as it is until a forced one asks again.
    if (!force && m_documentSyncStatusKey == key) {
        co_return;
    }
    m_documentSyncStatusKey = key;
    // A forced call can repeat the same key, so the key alone could not tell an older read from
    // this one.
    const qint64 generation = ++m_documentSyncStatusGeneration;
    const auto showsDocument = [workspaceId = workspace->id(),
                                reference](const MkCloudDocumentSyncStatus &status) {
        return status.workspaceId == workspaceId && status.itemId == reference->itemId
            && status.remotePath == reference->remotePath;
    };
    // A status that already belongs to this document stays visible during the new read, which
    // avoids a blank in between.
    const std::optional<MkCloudDocumentSyncStatus> &shown = m_activeDocumentSyncStatus.value();
    if (shown && !showsDocument(*shown)) {
        // A stale status is never shown for the new document.
        m_activeDocumentSyncStatus.setValue(std::nullopt);
    }
    const auto unavailable = [&](const QString &message) {
        MkCloudDocumentSyncStatus status;
        status.workspaceId = workspace->id();
        status.remotePath = reference->remotePath;
        status.itemId = reference->itemId;
        status.state = MkCloudDocumentSyncState::unavailable;
        status.message = message;
        return status;
    };
    // This copy of the handle keeps the client alive while the read is awaited, even if the member
    // is replaced meanwhile.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
    if (!runtime || activeCloudRuntime() != &runtime->client()) {
        m_activeDocumentSyncStatus.setValue(unavailable(kRuntimeNotAvailable));
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    std::optional<MkCloudDocumentSyncStatus> answer;
    try {
        // An error while reading is turned into an empty answer, which is shown below as an
        // unreadable status.
        answer = co_await runtime->client().documentSyncStatus(reference->remotePath,
                                                               reference->itemId);
    } catch (...) {
        answer.reset();
    }
    // `alive` has to be tested first, since the other conditions read members of an object that
    // may be gone after the await.
    if (!alive || m_disposed || generation != m_documentSyncStatusGeneration
        || m_documentSyncStatusKey != key) {
        co_return;
    }
    if (!answer) {
        m_activeDocumentSyncStatus.setValue(unavailable(kDocumentStatusUnreadable));
        co_return;
    }
    // The active document can change without this method having run again. The generation would
    // still match then, so the reference is compared once more before the answer is published.
    const std::optional<MkCloudDocumentReference> now = documents->activeReference();
    if (now && now->workspaceId == workspace->id() && now->itemId == reference->itemId
        && now->remotePath == reference->remotePath) {
        m_activeDocumentSyncStatus.setValue(std::move(answer));
    }
}

// Activates the workspace and returns it just when it is still the active one, is ready and has a
// local index controller. In the other cases the result is empty, and a message appears only if
// the workspace is not ready or lacks the controller. `action` completes that message, as in
// "before refreshing cloud search."
QCoro::Task<std::optional<MkCloudWorkspaceConfig>>
MkCloudWorkspaceActions::activateForCloudSearch(QString action)
{
    const std::optional<MkCloudWorkspaceConfig> workspace =
        m_dependencies.workspaceViewModel != nullptr
            ? m_dependencies.workspaceViewModel->activeCloudWorkspace()
            : std::nullopt;
    if (!workspace || m_disposed) {
        co_return std::nullopt;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    // Also renews a lost session.
    const QFuture<void> activation = activateWorkspace(*workspace);
    co_await activation;
    // The user may have switched workspaces during the activation. An empty active id also differs
    // from the workspace id and ends here.
    if (!alive || m_disposed || activeCloudWorkspaceId() != workspace->id()) {
        co_return std::nullopt;
    }
    if (m_controller->status() != MkCloudWorkspaceStatus::ready || !m_localIndexController) {
        showMessage(QStringLiteral("Reconnect ") + providerDisplayName(workspace->provider())
                    + QStringLiteral(" before ") + action + QStringLiteral(" cloud search."));
        co_return std::nullopt;
    }
    co_return workspace;
}

QCoro::Task<void> MkCloudWorkspaceActions::refreshSearchIndex()
{
    const QString action = QStringLiteral("refreshing");
    const std::optional<MkCloudWorkspaceConfig> workspace = co_await activateForCloudSearch(action);
    // A returned workspace means the helper has checked that this object lives and that the index
    // controller exists. Errors of the refresh itself go to the caller.
    if (workspace) {
        const QFuture<void> refresh = m_localIndexController->refresh();
        co_await refresh;
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::rebuildSearchIndex()
{
    const QString action = QStringLiteral("rebuilding");
    const std::optional<MkCloudWorkspaceConfig> workspace = co_await activateForCloudSearch(action);
    if (!workspace) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    try {
        const QFuture<void> rebuild = m_localIndexController->rebuild();
        co_await rebuild;
    } catch (...) {
        // Logging needs no member of this object, so the failure is recorded even if the object is
        // gone. The message to the user does need it.
        MkAppLogger::error(QStringLiteral("Could not rebuild cloud search index"),
                           MkCloudIndexController::kLogArea,
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace->id(),
                                           mkExceptionText(std::current_exception()),
                                           std::nullopt});
        if (alive) {
            showMessage(kCloudSearchNotRebuilt);
        }
    }
}

// Runs one import at a time. If A is running when B and then C arrive, C replaces B, and C starts
// once A has finished. A request is checked against the current state when it is about to start,
// not when it is queued.
void MkCloudWorkspaceActions::importReviewEventsInBackground(
    QString indexPath, qint64 reviewStoreGeneration, std::shared_ptr<MkCloudReviewEventStore> store,
    QString workspaceId)
{
    PendingReviewImport request {std::move(indexPath), reviewStoreGeneration, std::move(store),
                                 std::move(workspaceId)};
    if (m_reviewImport.isValid() && !m_reviewImport.isFinished()) {
        // Only the latest request waits; an older one is replaced.
        m_pendingReviewImport = std::move(request);
        return;
    }
    // The request is dropped without a message if the workspace, the store or the store generation
    // changed since it was made.
    if (m_disposed || request.reviewStoreGeneration != m_reviewStoreGeneration
        || activeCloudWorkspaceId() != request.workspaceId || !request.store
        || request.store != std::static_pointer_cast<MkCloudReviewEventStore>(m_activeReviewEventStore)) {
        return;
    }
    // The future stands for the whole import and is stored before the task starts, so a call made
    // while the task begins already sees an import under way.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_reviewImport = promise->future();
    const quint64 importId = ++m_reviewImportId;
    // The lambda captures nothing and takes its state as parameters. The coroutine frame copies
    // parameters, whereas captures would vanish with the temporary lambda at its first suspension.
    mkRunDetached(
        [](QPointer<MkCloudWorkspaceActions> actions, PendingReviewImport started,
           std::shared_ptr<QPromise<void>> done, quint64 finishedId) -> QCoro::Task<void> {
            if (actions) {
                co_await actions->runReviewImport(std::move(started));
            }
            // Finished before finishReviewImport is called, because a queued request could not
            // start while this future still counts as running. It is also finished when the object
            // is gone, so waiters are released.
            done->finish();
            if (actions) {
                actions->finishReviewImport(finishedId);
            }
        }(QPointer<MkCloudWorkspaceActions>(this), std::move(request), promise, importId),
        QStringLiteral("Could not import cloud review-event batches"), kCloudReviewEventsLogArea);
}

// Errors are logged and not passed on, so the caller gets to the line that finishes the promise.
QCoro::Task<void> MkCloudWorkspaceActions::runReviewImport(PendingReviewImport request)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    try {
        const MkCloudReviewEventImportResult result =
            co_await importOnOwnConnection(request.indexPath, request.store, false);
        // Listeners are told only if files were imported and the request still matches the active
        // workspace and store generation.
        if (alive && !m_disposed && request.reviewStoreGeneration == m_reviewStoreGeneration
            && activeCloudWorkspaceId() == request.workspaceId && result.importedFileCount > 0
            && m_dependencies.onIndexContentChanged) {
            m_dependencies.onIndexContentChanged();
        }
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not import cloud review-event batches"),
                           kCloudReviewEventsLogArea,
                           MkAppLogExtras {QStringLiteral("workspace=") + request.workspaceId,
                                           mkExceptionText(std::current_exception()),
                                           std::nullopt});
    }
}

void MkCloudWorkspaceActions::finishReviewImport(quint64 importId)
{
    // A newer import may already have stored its own future, which must not be cleared by the end
    // of an older one.
    if (m_reviewImportId == importId) {
        m_reviewImport = QFuture<void>();
    }
    // The slot is emptied before the restart, which checks the request again and may drop it.
    std::optional<PendingReviewImport> pending = std::exchange(m_pendingReviewImport, std::nullopt);
    if (pending && !m_disposed) {
        importReviewEventsInBackground(std::move(pending->indexPath), pending->reviewStoreGeneration,
                                       std::move(pending->store), std::move(pending->workspaceId));
    }
}

// Imports the whole review history again, after any background import has ended. Unlike
// runReviewImport it lets errors reach the caller.
QCoro::Task<void> MkCloudWorkspaceActions::syncAllReviewEvents()
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    while (alive && m_reviewImport.isValid() && !m_reviewImport.isFinished()) {
        // A request queued behind it starts the next import, which is waited for as well.
        const QFuture<void> running = m_reviewImport;
        co_await running;
    }
    if (!alive || m_disposed) {
        co_return;
    }
    const std::optional<QString> workspaceId = activeCloudWorkspaceId();
    const std::shared_ptr<MkCloudReviewEventStore> store = activeReviewEventStore();
    if (!workspaceId || !store || !m_dependencies.openWorkspaceIndex) {
        co_return;
    }
    // The opened index serves to find the database path. The import then works on a separate
    // connection to that file.
    const std::shared_ptr<SearchIndex> index = co_await m_dependencies.openWorkspaceIndex(*workspaceId);
    // Opening the index takes time, so workspace and store are compared with the values read
    // before the wait.
    if (!alive || m_disposed || !index || activeCloudWorkspaceId() != workspaceId
        || activeReviewEventStore() != store) {
        co_return;
    }
    const MkCloudReviewEventImportResult result =
        co_await importOnOwnConnection(index->databasePath(), store, true);
    if (alive && !m_disposed && activeCloudWorkspaceId() == workspaceId
        && result.importedFileCount > 0 && m_dependencies.onIndexContentChanged) {
        m_dependencies.onIndexContentChanged();
    }
}

// Shuts down in steps and checks after each await whether the object still exists. A second call
// returns at once, even if the first has not finished.
QCoro::Task<void> MkCloudWorkspaceActions::dispose()
{
    if (m_disposed) {
        co_return;
    }
    // Every activation, restore, status read and import started earlier ends at its next check.
    m_disposed = true;
    // Without this, the end of a running import would find a request still waiting.
    m_pendingReviewImport.reset();
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await disposeRegistryObservation();
    if (!alive) {
        co_return;
    }
    cancelSessionRestoreRetry();
    if (m_localIndexController) {
        m_localIndexController->stop();
    }
    if (m_networkConnectivityMonitor) {
        co_await m_networkConnectivityMonitor->dispose();
        if (!alive) {
            co_return;
        }
    }
    co_await deactivateCloudRuntime();
    // The notifiers are disposed last, once the monitor and the runtime have been shut down.
    if (alive) {
        disposeNotifiers();
    }
}

void MkCloudWorkspaceActions::disposeNotifiers()
{
    m_cloudStateRevision.dispose();
    m_syncStatus.dispose();
    m_activeDocumentSyncStatus.dispose();
    m_folderClipboard.dispose();
    m_authorizedWorkspaceIds.dispose();
    m_openingItems.dispose();
}
