// The cloud workspace actions: starting, attaching and following the active workspace's worker,
// restoring its sign-in with retries, and the network and resume notifications.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_index.h"
#include "search/queries/mk_file_system_search.h"
#include "workspace/mk_workspace_view_model.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

const QString kCloudRuntimeArea = QStringLiteral("cloud runtime");

// The exception is optional: a status read that merely timed out has none, and the entry is then
// logged without an error text.
void logCloudRuntimeFailure(const QString &message, const QString &workspaceId,
                            const std::exception_ptr &failure = nullptr)
{
    MkAppLogExtras extras;
    extras.details = QStringLiteral("workspace=") + workspaceId;
    if (failure) {
        extras.error = mkExceptionText(failure);
    }
    MkAppLogger::error(message, kCloudRuntimeArea, extras);
}

// Later entries replace earlier ones of the same key where those stood.
void putCloudRuntimeSetting(MkCloudWorkerSettings &settings, const QString &key, QVariant value)
{
    // A key therefore occurs once at most, and the last value put for it wins. A linear search is
    // enough for the few settings of one worker.
    for (QPair<QString, QVariant> &entry : settings) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    settings.append({key, std::move(value)});
}

// The status reply, or none when it failed or did not come within the time.
struct CloudStatusRead
{
    // One of the three is set in each outcome: the event on an answer, the failure on an
    // exception, timedOut when the deadline fired first. The reader tests only the event and logs
    // the failure, which is null after a time-out.
    std::optional<MkCloudRuntimeEvent> event;
    std::exception_ptr failure;
    bool timedOut = false;
};

} // namespace

// Returns -1 when no usable choice is saved, otherwise whole seconds, where 0 is a real choice
// that differs from -1. A stored 90.7 gives 90, 0.5 gives 0, and -3 or the text "60" gives -1.
int MkCloudWorkspaceActions::savedSyncIntervalChoice(const MkCloudWorkspaceConfig &workspace) const
{
    const MkJson &metadata = workspace.metadata();
    const auto found = metadata.find("syncIntervalSeconds");
    if (found == metadata.end() || !found->is_number()) {
        return -1;
    }
    const double seconds = found->get<double>();
    if (!std::isfinite(seconds) || seconds < 0) {
        return -1;
    }
    // Limited while still a double, because converting a double beyond the int range is undefined.
    // A stored 1e12 becomes 2147483647.
    return int(std::min(std::trunc(seconds), double(std::numeric_limits<int>::max())));
}

int MkCloudWorkspaceActions::defaultSyncIntervalSeconds(const MkCloudWorkspaceConfig &workspace) const
{
    return providerModule(workspace.provider()).defaultSyncIntervalSeconds(workspace);
}

// Collects the worker's settings as an ordered list in which a later value replaces an earlier one
// of the same key. The order of the blocks therefore decides who has the last word.
QCoro::Task<MkCloudWorkerSettings>
MkCloudWorkspaceActions::cloudRuntimeSettings(MkCloudWorkspaceConfig workspace)
{
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    const QString runtimeDirectory = co_await cloudRuntimeDirectory(workspace.id());
    MkCloudWorkerSettings settings;
    putCloudRuntimeSetting(settings, QStringLiteral("workspaceId"), workspace.id());
    putCloudRuntimeSetting(settings, QStringLiteral("providerId"), workspace.provider());
    putCloudRuntimeSetting(settings, QStringLiteral("rootItemId"), workspace.rootItemId());
    putCloudRuntimeSetting(settings, QStringLiteral("rootPath"), workspace.rootPath());
    // The provider module may replace the workspace entries above, but not the paths and limits
    // below, since those are put after it.
    for (const QPair<QString, QVariant> &entry : module.workerSettings(workspace)) {
        putCloudRuntimeSetting(settings, entry.first, entry.second);
    }
    putCloudRuntimeSetting(settings, QStringLiteral("runtimeDirectory"), runtimeDirectory);
    putCloudRuntimeSetting(settings, QStringLiteral("providerCoordinationDatabasePath"),
                           coordinationDatabasePath(runtimeDirectory));
    putCloudRuntimeSetting(settings, QStringLiteral("maximumCacheBytes"), kMaximumCacheBytes);
    putCloudRuntimeSetting(settings, QStringLiteral("maximumCacheEntries"), kMaximumCacheEntries);
    putCloudRuntimeSetting(settings, QStringLiteral("maximumFileBytes"), kMaximumFileBytes);
    const int choice = savedSyncIntervalChoice(workspace);
    // A choice of 0 leaves the polling interval out altogether. A choice of 30 sends 30, and -1
    // sends the provider's default.
    if (choice != 0) {
        putCloudRuntimeSetting(settings, QStringLiteral("deltaPollingIntervalSeconds"),
                               choice > 0 ? choice : defaultSyncIntervalSeconds(workspace));
    }
    co_return settings;
}

// Gives the client of the active workspace's worker, starting one when needed, or null when the
// workspace is not authorized, not active or could not be started. The pointer belongs to the
// handle in m_cloudRuntime and lasts no longer than that handle, so callers compare it again after
// waiting.
QCoro::Task<MkCloudRuntimeClient *>
MkCloudWorkspaceActions::ensureCloudRuntime(MkCloudWorkspaceConfig workspace)
{
    if (!isWorkspaceAuthorized(workspace.id())) {
        co_return nullptr;
    }
    // An unknown provider throws instead of returning null, so it is not taken for a workspace
    // that is merely signed out or inactive.
    if (findProviderModule(workspace.provider()) == nullptr) {
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("Unsupported cloud provider: ")
                                               + workspace.provider());
    }
    if (activeCloudWorkspaceId() != workspace.id()) {
        co_return nullptr;
    }
    // A worker already running for this workspace is reused, so repeated calls do not restart it.
    if (m_cloudRuntime && m_cloudRuntime->client().workspaceId() == workspace.id()) {
        co_return &m_cloudRuntime->client();
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await closeCloudRuntime();
    // Closing the previous worker takes time, and the user may have switched workspaces meanwhile.
    // A worker started regardless would belong to a workspace that is no longer shown.
    if (!alive || m_disposed || activeCloudWorkspaceId() != workspace.id()) {
        co_return nullptr;
    }
    co_return co_await startCloudRuntime(std::move(workspace));
}

// Spawns the worker, makes it the current one, subscribes to its events, reads a first status and
// then asks for a sync. Failures in those steps end as a message and a null result, so callers
// handle a failed start like any other absent client.
QCoro::Task<MkCloudRuntimeClient *>
MkCloudWorkspaceActions::startCloudRuntime(MkCloudWorkspaceConfig workspace)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    const QString workspaceId = workspace.id();
    std::exception_ptr failure;
    try {
        const MkCloudWorkerSettings ordered = co_await cloudRuntimeSettings(workspace);
        QVariantMap settings;
        for (const QPair<QString, QVariant> &entry : ordered) {
            settings.insert(entry.first, entry.second);
        }
        const MkCloudWorkerEntry entry = providerModule(workspace.provider()).workerEntry;
        std::shared_ptr<MkCloudRuntimeHandle> runtime =
            co_await m_dependencies.spawnRuntime(settings, entry, workspaceId);
        // A filled m_cloudRuntime means that another start finished first. The surplus worker is
        // closed here, because nothing else holds it and two would otherwise serve one window.
        if (!alive || m_disposed || activeCloudWorkspaceId() != workspaceId || m_cloudRuntime) {
            // The window moved on while the worker started.
            co_await runtime->close();
            co_return nullptr;
        }
        m_cloudRuntime = runtime;
        mkRunDetached(m_networkConnectivityMonitor->start(),
                      QStringLiteral("Could not start the network connectivity monitor"),
                      kCloudRuntimeArea);
        // The worker learns the known network state before the first sync is requested below.
        runtime->client().setNetworkAvailable(m_networkAvailable);
        resetSyncStatus();
        bumpCloudStateRevision();
        runtime->client().setOpenFileWorkingSet(openFileWorkingSetWithResources());

        // A raw pointer, because the connection is kept by the handle itself. A shared pointer
        // captured there would make the handle keep itself alive.
        MkCloudRuntimeHandle *const source = runtime.get();
        m_runtimeEventSubscription = {
            connect(source, &MkCloudRuntimeHandle::eventReceived, this,
                    [this, source](const MkCloudRuntimeEvent &event) {
                        // The pointer is only compared, never followed. An event still delivered
                        // from a handle that has since been replaced is dropped here.
                        if (m_cloudRuntime.get() == source) {
                            handleCloudRuntimeEvent(event);
                        }
                    }),
            connect(source, &MkCloudRuntimeHandle::eventErrorReceived, this,
                    [workspaceId](const QString &message) {
                        MkAppLogger::error(QStringLiteral("Cloud runtime event stream failed"),
                                           kCloudRuntimeArea,
                                           MkAppLogExtras {QStringLiteral("workspace=") + workspaceId,
                                                           message, std::nullopt});
                    }),
        };
        // Polled only once the connections exist, so that what the mailbox already holds finds a
        // listener.
        runtime->pollMailboxNow();
        co_await applyInitialStatus(runtime, workspaceId);
        if (!alive || m_disposed) {
            co_return nullptr;
        }
        runtime->client().requestSync();
        co_return &runtime->client();
    } catch (const MkCloudWorkspaceUnavailableException &unavailable) {
        // An unavailable workspace brings its own message for the user and is not logged as a
        // failure, unlike the general handler below.
        if (alive) {
            showMessage(unavailable.message());
        }
        co_return nullptr;
    } catch (...) {
        failure = std::current_exception();
    }
    logCloudRuntimeFailure(QStringLiteral("Could not start cloud runtime"), workspaceId, failure);
    if (alive) {
        showMessage(kCacheUnavailable);
    }
    co_return nullptr;
}

// Lets the worker's answer race against a deadline, so that a worker that does not reply cannot
// hold up the start. Whichever comes first settles the promise; without an answer the status stays
// as it was and the start goes on.
QCoro::Task<void> MkCloudWorkspaceActions::applyInitialStatus(std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                                              QString workspaceId)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    auto promise = std::make_shared<QPromise<CloudStatusRead>>();
    promise->start();
    // Makes the first outcome final. The deadline and the reading both call settle, and the second
    // call finds the flag set and does nothing.
    auto settled = std::make_shared<bool>(false);
    auto settle = [promise, settled](CloudStatusRead read) {
        if (!*settled) {
            *settled = true;
            promise->addResult(std::move(read));
            promise->finish();
        }
    };
    // The read goes on in the background after a time-out; its late answer is dropped.
    std::shared_ptr<MkSingleShotTimer> deadline(
        m_timers.createSingleShotTimer([settle] { settle(CloudStatusRead {std::nullopt, nullptr, true}); }));
    deadline->start(kStatusReadTimeout);
    // The reader gets its values as parameters and captures nothing. Parameters are copied into
    // the coroutine frame, whereas captures would vanish with the temporary lambda while the read
    // is still suspended. Its copy of the handle keeps the worker object alive for a late answer.
    mkRunDetached(
        [](std::shared_ptr<MkCloudRuntimeHandle> reading, auto done) -> QCoro::Task<void> {
            CloudStatusRead read;
            try {
                read.event = co_await reading->client().currentStatus();
            } catch (...) {
                read.failure = std::current_exception();
            }
            done(std::move(read));
        }(runtime, settle),
        QStringLiteral("Could not read the cloud worker status"), kCloudRuntimeArea);
    const QFuture<CloudStatusRead> answered = promise->future();
    const CloudStatusRead read = co_await answered;
    deadline->cancel();
    if (!alive || m_disposed) {
        co_return;
    }
    if (!read.event) {
        logCloudRuntimeFailure(QStringLiteral("Could not read the cloud worker status"), workspaceId,
                               read.failure);
        co_return;
    }
    // The reply counts only while the worker that was asked is still the current one, since the
    // window may have changed workspaces during the wait.
    if (m_cloudRuntime == runtime && activeCloudWorkspaceId() == workspaceId) {
        handleCloudRuntimeEvent(*read.event);
    }
}

// Hands a renewed session first to the worker, then to the controller, and finally starts the
// review import and the local index. The activation generation is compared again after the waits,
// because each of them may let a newer activation overtake this one.
QCoro::Task<void> MkCloudWorkspaceActions::attachConnectedWorkspace(
    qint64 activationGeneration, std::shared_ptr<SearchIndex> searchIndex,
    MkCloudProviderSession session, MkCloudWorkspaceConfig workspace)
{
    if (!isCurrentWorkspaceActivation(workspace, activationGeneration)) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    MkCloudRuntimeClient *client = co_await ensureCloudRuntime(workspace);
    // ensureCloudRuntime returned a bare pointer across a wait, so it is checked against the
    // current handle before use. The comparison has to come before the client's workspace id is
    // read.
    if (!alive || !isCurrentWorkspaceActivation(workspace, activationGeneration) || client == nullptr
        || !m_cloudRuntime || &m_cloudRuntime->client() != client
        || client->workspaceId() != workspace.id()) {
        co_return;
    }
    // A shared copy keeps the worker alive over the waits below, even if the member is replaced
    // meanwhile.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
    co_await runtime->client().attachProviderSession(sessionAttachment(session));
    if (!alive) {
        co_return;
    }
    // The activation was overtaken while the session was being attached, so it is taken back from
    // the worker. Nothing has been stored in this object yet.
    if (!isCurrentWorkspaceActivation(workspace, activationGeneration)) {
        co_await runtime->client().detachProviderSession();
        co_return;
    }
    setWorkspaceAuthorized(workspace.id(), true);
    // These three fields describe one session and are set and cleared together.
    // reattachActiveSession relies on the id to tell whose session is held.
    m_activeSession = session;
    m_activeSessionWorkspaceId = workspace.id();
    m_activeSessionProvider = workspace.provider();
    // The store keeps the runtime it reads through alive while an import of it runs.
    std::shared_ptr<MkCloudRuntimeReviewEventStore> store(
        new MkCloudRuntimeReviewEventStore(workspace.id(), runtime->client(), kReviewBatchBytes,
                                           m_clock),
        [runtime](MkCloudRuntimeReviewEventStore *replaced) { delete replaced; });
    m_activeReviewEventStore = store;
    // A new store makes earlier imports outdated. An import started for the old generation sees
    // the difference and stops.
    const qint64 reviewGeneration = ++m_reviewStoreGeneration;
    co_await m_controller->attachSession(session, workspace);
    // Without a search index the session remains attached, and only the review import and the
    // local indexing are left out.
    if (!alive || !isCurrentWorkspaceActivation(workspace, activationGeneration) || !searchIndex) {
        co_return;
    }
    importReviewEventsInBackground(searchIndex->databasePath(), reviewGeneration, store,
                                   workspace.id());
    if (m_localIndexController) {
        m_localIndexController->start(searchIndex, workspace);
    }
}

// Takes no lease itself. restoreSessionUnderLease calls it while holding the provider lease, which
// keeps two windows from renewing the same credential at once.
QCoro::Task<MkCloudProviderSession>
MkCloudWorkspaceActions::refreshProviderSession(MkCloudWorkspaceConfig workspace, QString credential)
{
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    co_return co_await module.restoreSession(workspace, credential);
}

// Also sets the attempt count back, so the next failure begins again with the shortest wait in the
// list's order, its first entry. Dropping the timer matters as well: scheduleSessionRestore
// refuses to plan while one is held.
void MkCloudWorkspaceActions::cancelSessionRestoreRetry()
{
    if (m_sessionRestoreRetryTimer) {
        m_sessionRestoreRetryTimer->cancel();
        m_sessionRestoreRetryTimer.reset();
    }
    m_sessionRestoreRetryAttempt = 0;
}


// Runs at most one restore for each workspace. A call made while one is running gets the same
// future, and its own generation and waiting callback are then not used. The result is always
// delivered through the future, so callers may wait for it or ignore it.
QFuture<MkCloudWorkspaceActions::SessionRestoreOutcome>
MkCloudWorkspaceActions::restoreSession(MkCloudWorkspaceConfig workspace,
                                        std::optional<qint64> activationGeneration,
                                        std::function<void()> onWaitingForPeer)
{
    const QString workspaceId = workspace.id();
    if (const auto found = m_sessionRestores.constFind(workspaceId); found != m_sessionRestores.cend()) {
        return found->second;
    }
    // Without an explicit generation the restore belongs to the activation that is current now,
    // and becomes outdated with the next one.
    const qint64 generation = activationGeneration.value_or(m_activationGeneration);
    const quint64 token = ++m_inFlightToken;
    auto promise = std::make_shared<QPromise<SessionRestoreOutcome>>();
    promise->start();
    QFuture<SessionRestoreOutcome> restore = promise->future();
    // Entered before the coroutine below starts, because that runs at once up to its first wait.
    // If it finished straight away, inserting afterwards would leave a completed restore in the
    // map for good.
    m_sessionRestores.insert(workspaceId, {token, restore});
    // Everything the coroutine needs is passed as a parameter, since the lambda itself is gone
    // after this statement. The guarded pointer lets it go on to finish the promise when this
    // object has been destroyed.
    [](QPointer<MkCloudWorkspaceActions> actions, MkCloudWorkspaceConfig restored, qint64 started,
       std::function<void()> onWaiting, std::shared_ptr<QPromise<SessionRestoreOutcome>> done,
       quint64 madeBy) -> QCoro::Task<void> {
        SessionRestoreOutcome outcome = SessionRestoreOutcome::temporarilyUnavailable;
        if (actions) {
            outcome = co_await actions->restoreSessionOnce(restored, started, std::move(onWaiting));
        }
        if (actions) {
            const auto found = actions->m_sessionRestores.find(restored.id());
            // Only its own entry is removed. The token tells it apart from a newer restore of the
            // same workspace that may stand there by now.
            if (found != actions->m_sessionRestores.end() && found->first == madeBy) {
                actions->m_sessionRestores.erase(found);
            }
        }
        // The entry is gone before the promise finishes, so code that continues from the future
        // and asks for another restore gets a new one. It finishes even when this object is gone,
        // so that no waiter hangs.
        done->addResult(outcome);
        done->finish();
    }(QPointer<MkCloudWorkspaceActions>(this), std::move(workspace), generation,
      std::move(onWaitingForPeer), promise, token);
    return restore;
}

// Takes the provider lease around the attempt and then decides about another one. A temporary
// failure marks the status as retrying and plans the next attempt; a lacking credential ends the
// retries; the other two outcomes were dealt with under the lease.
QCoro::Task<MkCloudWorkspaceActions::SessionRestoreOutcome>
MkCloudWorkspaceActions::restoreSessionOnce(MkCloudWorkspaceConfig workspace, qint64 generation,
                                            std::function<void()> onWaitingForPeer)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    SessionRestoreOutcome outcome = SessionRestoreOutcome::temporarilyUnavailable;
    try {
        std::function<QCoro::Task<SessionRestoreOutcome>()> underLease = [this, workspace, generation] {
            return restoreSessionUnderLease(workspace, generation);
        };
        outcome = co_await withProviderRefreshLease<SessionRestoreOutcome>(
            workspace, std::move(underLease), std::move(onWaitingForPeer));
    } catch (...) {
        // The lease could not be had, or a step failed: the restore is tried again.
        outcome = SessionRestoreOutcome::temporarilyUnavailable;
    }
    // An outdated attempt reports its outcome but must not change the status or the retry timer,
    // which now belong to a newer activation.
    if (!alive || !isCurrentWorkspaceActivation(workspace, generation)) {
        co_return outcome;
    }
    if (outcome == SessionRestoreOutcome::temporarilyUnavailable) {
        markSessionRestoreOffline(true);
        scheduleSessionRestore(workspace);
    } else if (outcome == SessionRestoreOutcome::noCredential) {
        cancelSessionRestoreRetry();
        markSessionRestoreOffline(false);
    }
    co_return outcome;
}

// Decides by the authorization state shared between windows. A sign-out left unfinished is
// completed, a revoked state ends without a credential, and in the other states, or with none
// recorded, the stored credential is tried. Runs only with the provider lease held, because it
// writes both the credential and the shared state.
QCoro::Task<MkCloudWorkspaceActions::SessionRestoreOutcome>
MkCloudWorkspaceActions::restoreSessionUnderLease(MkCloudWorkspaceConfig workspace, qint64 generation)
{
    constexpr SessionRestoreOutcome unavailable = SessionRestoreOutcome::temporarilyUnavailable;
    if (!isCurrentWorkspaceActivation(workspace, generation)) {
        co_return unavailable;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    std::optional<MkCloudRuntimeAuthorizationStatus> status;
    try {
        const std::optional<MkCloudRuntimeAuthorizationState> state =
            co_await readSharedAuthorizationState(workspace);
        if (state) {
            status = state->status;
        }
    } catch (...) {
        // An unreadable state counts as temporary. Treating it as no state could bring back a
        // workspace that another window has signed out.
        co_return unavailable;
    }
    if (!alive || !isCurrentWorkspaceActivation(workspace, generation)) {
        co_return unavailable;
    }
    if (status == MkCloudRuntimeAuthorizationStatus::revoking) {
        // Another window was signing out and did not finish: finish it.
        try {
            // Deleted first and recorded second. If the deletion fails, the state stays at
            // revoking and the next attempt finishes the job.
            co_await deleteStoredAuthorization(workspace);
            co_await recordSharedAuthorizationState(workspace,
                                                    MkCloudRuntimeAuthorizationStatus::revoked);
        } catch (...) {
            co_return unavailable;
        }
    } else if (status != MkCloudRuntimeAuthorizationStatus::revoked) {
        std::optional<QString> credential;
        try {
            credential = co_await module.readCredential(workspace);
        } catch (...) {
            // Failing to read the credential is not the same as having none: this outcome is
            // retried, whereas noCredential ends the retries.
            co_return unavailable;
        }
        if (!alive) {
            co_return unavailable;
        }
        // An empty credential is treated like an absent one.
        if (credential && !credential->isEmpty()) {
            // Has to come before ensureCloudRuntime, which returns null for a workspace that is
            // not authorized.
            setWorkspaceAuthorized(workspace.id(), true);
            std::shared_ptr<SearchIndex> index;
            if (m_dependencies.openWorkspaceIndex) {
                index = co_await m_dependencies.openWorkspaceIndex(workspace.id());
            }
            if (!alive || !isCurrentWorkspaceActivation(workspace, generation)) {
                co_return unavailable;
            }
            // The worker runs offline while the session is renewed.
            co_await ensureCloudRuntime(workspace);
            if (!alive) {
                co_return unavailable;
            }
            std::exception_ptr failure;
            try {
                const MkCloudProviderSession session =
                    co_await refreshProviderSession(workspace, *credential);
                if (!alive || !isCurrentWorkspaceActivation(workspace, generation)) {
                    co_return unavailable;
                }
                // The renewed session is stored before it is handed out, so a failure while
                // attaching does not lose what the provider has just issued.
                co_await persistSession(workspace, session, false);
                // An absent or still authorizing state is raised to authorized now that the
                // credential has proved to work. A state that already says authorized is not
                // written again.
                if (!status || status == MkCloudRuntimeAuthorizationStatus::authorizing) {
                    co_await recordSharedAuthorizationState(
                        workspace, MkCloudRuntimeAuthorizationStatus::authorized);
                }
                co_await attachConnectedWorkspace(generation, index, session, workspace);
                if (alive) {
                    // Success resets the waiting times, so a later failure starts over with the
                    // first delay.
                    cancelSessionRestoreRetry();
                }
                co_return SessionRestoreOutcome::restored;
            } catch (...) {
                // Only kept here, because a coroutine may not await inside a handler and
                // discarding the authorization has to be awaited.
                failure = std::current_exception();
            }
            // The module decides whether the provider has rejected the credential for good. A
            // module without that test has each failure treated as temporary, which keeps the
            // credential.
            if (alive && module.isRevoked && module.isRevoked(failure)) {
                co_await discardInvalidAuthorization(workspace);
                co_return SessionRestoreOutcome::invalidCredential;
            }
            co_return unavailable;
        }
        if (status == MkCloudRuntimeAuthorizationStatus::authorizing) {
            // A sign-in that never stored its credential: tell the other windows it is over.
            try {
                co_await recordSharedAuthorizationState(
                    workspace, MkCloudRuntimeAuthorizationStatus::revoked, true);
            } catch (...) {
                co_return unavailable;
            }
        }
    }
    // Reached after a completed sign-out, with a revoked state, or when no credential was stored.
    // All three leave the workspace locked.
    if (alive) {
        setWorkspaceAuthorized(workspace.id(), false);
    }
    co_return SessionRestoreOutcome::noCredential;
}

// The window is locked first and the stored authorization is revoked second, so the workspace
// stays locked even when the revocation fails. The caller must already hold the provider lease,
// because the revocation does not take it.
QCoro::Task<void> MkCloudWorkspaceActions::discardInvalidAuthorization(MkCloudWorkspaceConfig workspace)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await lockWorkspaceAuthorization(workspace);
    if (!alive) {
        co_return;
    }
    try {
        co_await revokeStoredAuthorizationUnderLease(workspace);
    } catch (...) {
        // Logged where it failed; the workspace is locked either way.
    }
}

// Plans one further attempt for the active workspace. A timer already held means an attempt is
// pending, so further failures do not pile up more of them.
void MkCloudWorkspaceActions::scheduleSessionRestore(const MkCloudWorkspaceConfig &workspace)
{
    if (m_disposed || m_sessionRestoreRetryTimer || activeCloudWorkspaceId() != workspace.id()) {
        return;
    }
    // The attempt number picks the delay and stops at the last entry. With four delays, attempts 0
    // to 3 use their own and attempt 9 still uses the fourth.
    const std::chrono::seconds delay =
        kSessionRestoreRetryDelays[std::min<std::size_t>(std::size_t(m_sessionRestoreRetryAttempt),
                                                         kSessionRestoreRetryDelays.size() - 1)];
    ++m_sessionRestoreRetryAttempt;
    m_sessionRestoreRetryTimer = m_timers.createSingleShotTimer([this, workspaceId = workspace.id()] {
        // The fired timer is released after its callback returns, never inside it.
        std::shared_ptr<MkSingleShotTimer> fired(std::move(m_sessionRestoreRetryTimer));
        // Keeps the moved timer alive until the event loop runs again. Moving it also empties the
        // member, so a restore that fails from here can plan the next attempt.
        QTimer::singleShot(0, this, [fired] {});
        if (m_disposed || m_dependencies.workspaceViewModel == nullptr) {
            return;
        }
        const std::optional<MkCloudWorkspaceConfig> active =
            m_dependencies.workspaceViewModel->activeCloudWorkspace();
        // The window may have changed workspaces during the delay, in which case this timer has
        // nothing left to restore.
        if (active && active->id() == workspaceId) {
            restoreSession(*active);
        }
    });
    m_sessionRestoreRetryTimer->start(delay);
}

// Changes only the connection side of the status. With 4 pending and 1 conflict before, the result
// is disconnected, still 4 and 1, with the given retry mark.
void MkCloudWorkspaceActions::markSessionRestoreOffline(bool retrying)
{
    const MkCloudSyncStatus &previous = m_syncStatus.value();
    m_syncStatus.setValue(
        MkCloudSyncStatus(false, previous.pendingCount(), previous.conflictCount(), retrying));
}

// Works in two passes: first the event is folded into the sync status, then its kind starts the
// follow-up work. Most of that work is detached, so the event handler returns without waiting for
// it.
void MkCloudWorkspaceActions::handleCloudRuntimeEvent(const MkCloudRuntimeEvent &event)
{
    if (m_disposed || activeCloudWorkspaceId() != event.workspaceId) {
        return;
    }
    using Kind = MkCloudRuntimeEventKind;
    // This window announced the sign-in itself and must not restore its session again because of
    // its own notice. The return comes before the status is touched.
    if (event.kind == Kind::authorizationAvailable
        && event.sourceInstanceId == authorizationEventSourceInstanceId()) {
        return;
    }
    const MkCloudSyncStatus &previous = m_syncStatus.value();
    const bool retryingMessage = event.message == QStringLiteral("retrying");
    bool connected = previous.isConnected();
    // An explicit flag wins over the kind and the message. Without one, an authorization loss or
    // "offline" disconnects, "connected" connects, and other events keep the previous value.
    if (event.isConnected) {
        connected = *event.isConnected;
    } else if (event.kind == Kind::authenticationRequired || event.kind == Kind::authorizationRevoked
               || event.message == QStringLiteral("offline")) {
        connected = false;
    } else if (event.message == QStringLiteral("connected")) {
        connected = true;
    }
    bool retrying = previous.isRetrying();
    switch (event.kind) {
    case Kind::retryScheduled:
    case Kind::authorizationAvailable:
        retrying = true;
        break;
    case Kind::synchronized:
    case Kind::remoteChanges:
    case Kind::authorizationRevoked:
    case Kind::status:
        // For these kinds the message decides, so a synchronized event without "retrying" ends the
        // retry mark, while the kinds below leave it as it was.
        retrying = retryingMessage;
        break;
    case Kind::conflict:
    case Kind::authenticationRequired:
    case Kind::reviewHistoryChanged:
        break;
    }
    // An event without counts keeps the previous ones, so a pure connection message does not reset
    // pending changes or conflicts to zero.
    m_syncStatus.setValue(MkCloudSyncStatus(
        connected, event.pendingCount ? int(*event.pendingCount) : previous.pendingCount(),
        event.conflictCount ? int(*event.conflictCount) : previous.conflictCount(), retrying));
    mkRunDetached(refreshActiveDocumentSyncStatus(true),
                  QStringLiteral("Could not read the document cloud status"), kCloudRuntimeArea);

    const std::optional<MkCloudWorkspaceConfig> workspace =
        m_dependencies.workspaceViewModel->activeCloudWorkspace();
    switch (event.kind) {
    case Kind::synchronized:
        bumpCloudStateRevision();
        if (event.snapshot) {
            mkRunDetached(recordSynchronizedSnapshot(*event.snapshot),
                          QStringLiteral("Could not record a synchronized cloud snapshot"),
                          kCloudRuntimeArea);
        }
        break;
    case Kind::conflict: {
        bumpCloudStateRevision();
        const MkCloudRuntimeClient *runtime = activeCloudRuntime();
        // An event that names no origin is handled here, since no other window can be held
        // responsible for it.
        if (event.operationOriginInstanceId && runtime != nullptr && m_cloudRuntime
            && *event.operationOriginInstanceId != m_cloudRuntime->instanceId()) {
            // Another window's edit: that window resolves it.
            break;
        }
        mkRunDetached(handleCloudConflict(event), QStringLiteral("Could not show the cloud conflicts"),
                      kCloudRuntimeArea);
        break;
    }
    case Kind::retryScheduled:
        break;
    case Kind::authenticationRequired:
        if (workspace) {
            // Called directly and not queued. If a restore is already running for the workspace,
            // restoreSession just joins it.
            restoreSession(*workspace);
        }
        break;
    case Kind::authorizationRevoked:
        // Unlike the availability notice, a revocation of its own still updates the status above;
        // only the follow-up is skipped.
        if (workspace && event.sourceInstanceId != authorizationEventSourceInstanceId()) {
            enqueueWhileActive(workspace->id(), [this](MkCloudWorkspaceConfig active) {
                return applyPeerAuthorizationRevocation(std::move(active));
            });
        }
        break;
    case Kind::authorizationAvailable:
        if (workspace) {
            // Waits for the restore to end, so that the next authorization event in the chain is
            // applied to its result and not in the middle of it.
            enqueueWhileActive(workspace->id(), [this](MkCloudWorkspaceConfig active) -> QCoro::Task<void> {
                const QFuture<SessionRestoreOutcome> restore = restoreSession(std::move(active));
                co_await restore;
            });
        }
        break;
    case Kind::remoteChanges:
        bumpCloudStateRevision();
        mkRunDetached(applyRemoteChanges(event.remoteChanges),
                      QStringLiteral("Could not apply cloud remote changes"),
                      QStringLiteral("cloud delta"));
        break;
    case Kind::reviewHistoryChanged:
        mkRunDetached(importReviewHistoryOfActiveWorkspace(),
                      QStringLiteral("Could not import cloud review-event batches"),
                      QStringLiteral("cloud review events"));
        break;
    case Kind::status:
        bumpCloudStateRevision();
        break;
    }
}

// Brings in review batches through the current store. Opening the index takes a wait, so store,
// generation and workspace are noted beforehand and compared afterwards; a difference means that
// the batches would go to the wrong place.
QCoro::Task<void> MkCloudWorkspaceActions::importReviewHistoryOfActiveWorkspace()
{
    const std::optional<QString> workspaceId = activeCloudWorkspaceId();
    const std::shared_ptr<MkCloudReviewEventStore> store = activeReviewEventStore();
    const qint64 generation = m_reviewStoreGeneration;
    if (!workspaceId || !store || !m_dependencies.openWorkspaceIndex) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    const std::shared_ptr<SearchIndex> index = co_await m_dependencies.openWorkspaceIndex(*workspaceId);
    if (!alive || !index || generation != m_reviewStoreGeneration
        || activeCloudWorkspaceId() != workspaceId || activeReviewEventStore() != store) {
        co_return;
    }
    importReviewEventsInBackground(index->databasePath(), generation, store, *workspaceId);
}

// Appends to one chain, so sign-in and sign-out notices are applied one after another in the order
// they arrived.
void MkCloudWorkspaceActions::enqueueAuthorizationEvent(std::function<QCoro::Task<void>()> handler)
{
    mkRunDetached(m_authorizationEventChain.append(std::move(handler)),
                  QStringLiteral("Could not apply shared cloud authorization state"),
                  QStringLiteral("cloud authorization"));
}

// Looks up the active workspace when the handler's turn comes and not when it is queued. Earlier
// entries in the chain may have taken long enough for the user to switch, and the handler is then
// skipped.
void MkCloudWorkspaceActions::enqueueWhileActive(
    QString workspaceId, std::function<QCoro::Task<void>(MkCloudWorkspaceConfig active)> handler)
{
    enqueueAuthorizationEvent([this, alive = QPointer<MkCloudWorkspaceActions>(this), workspaceId,
                               handler]() -> QCoro::Task<void> {
        if (!alive || m_disposed) {
            co_return;
        }
        const std::optional<MkCloudWorkspaceConfig> active =
            m_dependencies.workspaceViewModel->activeCloudWorkspace();
        if (active && active->id() == workspaceId) {
            co_await handler(*active);
        }
    });
}

// Applies a sign-out made in another window. The authorization and the retries are withdrawn even
// if the workspace is no longer active; session, store and view are touched only if it is.
QCoro::Task<void> MkCloudWorkspaceActions::applyPeerAuthorizationRevocation(MkCloudWorkspaceConfig workspace)
{
    setWorkspaceAuthorized(workspace.id(), false);
    cancelSessionRestoreRetry();
    if (activeCloudWorkspaceId() != workspace.id()) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    // Makes review imports that are still waiting for their index recognize that they are
    // outdated.
    ++m_reviewStoreGeneration;
    m_activeSession.reset();
    m_activeSessionWorkspaceId.reset();
    m_activeSessionProvider.reset();
    m_activeReviewEventStore.reset();
    // The worker keeps running, without a session.
    if (const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
        runtime && activeCloudRuntime() == &runtime->client()) {
        co_await runtime->client().detachProviderSession();
        if (!alive) {
            co_return;
        }
    }
    co_await showWorkspaceSignedOut(workspace);
}

MkCloudProviderItem MkCloudWorkspaceActions::itemForRemoteChange(const MkCloudRemoteChange &change)
{
    return MkCloudProviderItem {change.itemId, change.itemName, change.isFolder, change.eTag,
                                change.webUrl, change.size, change.lastModifiedAt, std::nullopt};
}

MkCloudProviderItem MkCloudWorkspaceActions::itemForDirectoryEntry(const MkCloudDirectoryEntry &entry)
{
    return MkCloudProviderItem {entry.itemId, entry.itemName, entry.isFolder, entry.eTag,
                                entry.webUrl, entry.size, entry.lastModifiedAt, std::nullopt};
}

// Carries one batch of changes through in order: recent documents and renamed panes for each
// change, the stored recent list once, then the local index, the open documents and the folder
// view. The worker noted at the start serves the whole batch and is compared again before the
// state is announced.
QCoro::Task<void> MkCloudWorkspaceActions::applyRemoteChanges(QList<MkCloudRemoteChange> changes)
{
    const std::optional<MkCloudWorkspaceConfig> active =
        m_dependencies.workspaceViewModel != nullptr
            ? m_dependencies.workspaceViewModel->activeCloudWorkspace()
            : std::nullopt;
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
    if (!active || !runtime || activeCloudRuntime() != &runtime->client() || changes.isEmpty()) {
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    const std::optional<QString> accountId(workspace.providerAccountId());
    MkCloudDocumentOpenController *documents = m_dependencies.documentOpenController;
    QPointer<MkCloudWorkspaceActions> alive(this);
    bool recentChanged = false;
    for (const MkCloudRemoteChange &change : std::as_const(changes)) {
        const bool removed = change.kind == MkCloudRemoteChangeKind::deleted;
        // Recent entries are found under the id they were stored with. If the id changed from a to
        // b, the entry is looked up as a and then given b.
        const QString entryId = change.oldItemId.value_or(change.itemId);
        if (removed) {
            // The compound assignment always evaluates its right side. A short-circuiting "or"
            // would skip the later entries once one of them had changed.
            recentChanged |= m_dependencies.workspaceViewModel->reconcileCloudRecentDocument(
                entryId, std::nullopt, std::nullopt, true, std::nullopt);
            continue;
        }
        recentChanged |= m_dependencies.workspaceViewModel->reconcileCloudRecentDocument(
            entryId, change.itemName, change.remotePath, false, change.itemId);
        if (documents == nullptr) {
            continue;
        }
        // A changed id is recorded before the rename below, which looks for open documents by the
        // new id.
        if (change.oldItemId) {
            documents->recordSynchronizedVersion(change.eTag, change.itemId, change.itemName,
                                                 accountId, change.remotePath, workspace.id(),
                                                 change.oldItemId);
        }
        if (change.oldRemotePath) {
            // Reported by the worker: a dirty pane below a renamed folder keeps its edits.
            const std::optional<MkCloudCachedFile> noRenamedFile;
            co_await documents->reconcileItemRename(change.isFolder, change.itemId, change.eTag,
                                                    change.itemName, change.remotePath,
                                                    *change.oldRemotePath, accountId, workspace.id(),
                                                    noRenamedFile, true);
            if (!alive) {
                co_return;
            }
        }
    }
    // Stored once for the whole batch instead of once for each change.
    if (recentChanged) {
        co_await persistRecentDocuments(workspace.id());
        if (!alive) {
            co_return;
        }
    }
    // From here on a failure is logged with the size of the batch and ends the rest of the steps.
    // The recent list has already been stored by then.
    try {
        if (m_localIndexController) {
            co_await m_localIndexController->applyRemoteChanges(changes, workspace.id());
            if (!alive) {
                co_return;
            }
        }
        co_await reconcileOpenRemoteChanges(changes, runtime, workspace);
        if (!alive) {
            co_return;
        }
        // Only a controller that is ready and still shows this workspace is refreshed, so a
        // running connection or a different workspace is not disturbed.
        if (activeCloudWorkspaceId() == workspace.id()
            && m_controller->status() == MkCloudWorkspaceStatus::ready) {
            mkRunDetached(m_controller->refresh(false),
                          QStringLiteral("Could not refresh the cloud folder"), kCloudRuntimeArea);
        }
        if (m_cloudRuntime == runtime && activeCloudRuntime() == &runtime->client()) {
            bumpCloudStateRevision();
        }
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not project cloud delta changes into the local index"),
                           QStringLiteral("cloud delta"),
                           MkAppLogExtras {QStringLiteral("workspace=") + workspace.id()
                                               + QStringLiteral(" changes=")
                                               + QString::number(changes.size()),
                                           mkExceptionText(std::current_exception()), std::nullopt});
    }
}

// Replaces the content of open documents that carry no local edits with the changed remote
// version. Edited ones and those with a pending conflict are left alone, and the conflicts are
// shown once at the end.
QCoro::Task<void>
MkCloudWorkspaceActions::reconcileOpenRemoteChanges(QList<MkCloudRemoteChange> changes,
                                                    std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                                    MkCloudWorkspaceConfig workspace)
{
    MkCloudDocumentOpenController *documents = m_dependencies.documentOpenController;
    if (documents == nullptr || !runtime || activeCloudRuntime() != &runtime->client()) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    const std::optional<QString> accountId(workspace.providerAccountId());
    // Read once before the loop, so that all changes of the batch are judged by the same list.
    const QList<MkCloudDocumentConflict> conflicts = co_await runtime->client().documentConflicts();
    if (!alive) {
        co_return;
    }
    for (const MkCloudRemoteChange &change : std::as_const(changes)) {
        if (change.kind != MkCloudRemoteChangeKind::upserted || change.isFolder) {
            continue;
        }
        // Skips a version the pane already holds, for example tracked "e5" against a reported
        // "e5", and documents whose tracked state is not clean. A change without an eTag cannot be
        // compared and goes on to the state test.
        if ((change.eTag && change.eTag == documents->trackedItemETag(change.itemId, accountId,
                                                                      workspace.id()))
            || documents->trackedDocumentState(change.itemId, accountId, workspace.id())
                   != MkCloudTrackedDocumentState::clean) {
            continue;
        }
        const bool pendingConflict =
            std::any_of(conflicts.cbegin(), conflicts.cend(), [&](const MkCloudDocumentConflict &conflict) {
                // Compared by path. A conflict about a remote deletion does not hold the refresh
                // back.
                return !conflict.remoteDeleted && conflict.remotePath == change.remotePath;
            });
        if (pendingConflict) {
            // Its saved local version never reached the cloud: the conflict dialogs decide,
            // and the pane keeps showing it until then.
            continue;
        }
        const MkCloudSourceSnapshot file = co_await runtime->client().acquireFile(
            change.remotePath, change.itemId, change.itemName, change.eTag, change.size);
        // The file was fetched through a worker that may have been replaced since. Its snapshot
        // must not be recorded for another workspace.
        if (!alive || activeCloudRuntime() != &runtime->client()) {
            co_return;
        }
        // Version and index are updated before the pane reloads, so the pane shows content that is
        // already tracked.
        co_await recordSynchronizedSnapshot(file);
        if (!alive) {
            co_return;
        }
        const MkCloudCachedFile refreshed {file.cachePath, workspace.id(), accountId, file.itemId,
                                           file.itemName, file.remotePath, file.eTag, std::nullopt};
        co_await documents->refreshRemoteFile(refreshed);
        if (!alive) {
            co_return;
        }
    }
    if (!conflicts.isEmpty() && activeCloudRuntime() == &runtime->client()) {
        co_await showPendingDocumentConflicts();
    }
}

// Notes the synchronized version for an open document and, for Markdown files, projects the cached
// content into the local index. It belongs to the active workspace only; errors are logged here,
// so callers carry on with their next step.
QCoro::Task<void> MkCloudWorkspaceActions::recordSynchronizedSnapshot(MkCloudSourceSnapshot snapshot)
{
    const std::optional<MkCloudWorkspaceConfig> active =
        m_dependencies.workspaceViewModel != nullptr
            ? m_dependencies.workspaceViewModel->activeCloudWorkspace()
            : std::nullopt;
    if (!active || !m_cloudRuntime || m_cloudRuntime->client().workspaceId() != active->id()) {
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    const std::optional<QString> accountId(workspace.providerAccountId());
    try {
        if (m_dependencies.documentOpenController != nullptr) {
            m_dependencies.documentOpenController->recordSynchronizedVersion(
                snapshot.eTag, snapshot.itemId, snapshot.itemName, accountId, snapshot.remotePath,
                workspace.id());
        }
        // Other file types stop here: their version is recorded, but they do not enter the local
        // index.
        if (!isMarkdownFileName(snapshot.itemName) || !m_localIndexController) {
            co_return;
        }
        QFile cached(snapshot.cachePath);
        if (!cached.open(QIODevice::ReadOnly)) {
            throw MkFileSystemException(QStringLiteral("Could not read file"), snapshot.cachePath);
        }
        const QByteArray bytes = cached.readAll();
        // Size and time do not come from the snapshot: the size is that of the bytes just read,
        // and the time is the clock's current time in UTC.
        const MkCloudProviderItem item {snapshot.itemId, snapshot.itemName, false, snapshot.eTag,
                                  std::nullopt, qint64(bytes.size()), m_clock.now().toUtc(),
                                  std::nullopt};
        const MkCloudDocumentReference reference {workspace.id(), accountId, snapshot.itemId,
                                            snapshot.itemName, snapshot.remotePath, snapshot.eTag,
                                            snapshot.cachePath, std::nullopt};
        // Locals only: GCC 12 miscompiles temporaries inside an await.
        const QString text = QString::fromUtf8(bytes);
        const MkCloudUploadIndexing indexing;
        co_await m_localIndexController->recordUploadedMarkdown(item, text, reference, indexing);
    } catch (...) {
        // The worker may have been closed during the wait, so the log falls back to "inactive"
        // instead of reading through a null handle.
        const QString runningId = m_cloudRuntime ? m_cloudRuntime->client().workspaceId()
                                                 : QStringLiteral("inactive");
        MkAppLogger::error(
            QStringLiteral("Could not project a synchronized cloud snapshot into the local index"),
            kCloudRuntimeArea,
            MkAppLogExtras {QStringLiteral("workspace=") + runningId + QStringLiteral(" file=")
                                + snapshot.remotePath,
                            mkExceptionText(std::current_exception()), std::nullopt});
    }
}

// Acts only on a real change. Repeated reports of the same state would otherwise attach the
// session again each time.
void MkCloudWorkspaceActions::handleNetworkAvailabilityChanged(bool available)
{
    if (available == m_networkAvailable) {
        return;
    }
    m_networkAvailable = available;
    if (MkCloudRuntimeClient *runtime = activeCloudRuntime()) {
        runtime->setNetworkAvailable(available);
    }
    if (activeCloudWorkspaceId()) {
        // The status stays disconnected even when the network returns, now marked as retrying. It
        // shows connected only once the worker reports that.
        markSessionRestoreOffline(available);
    }
    const std::optional<MkCloudWorkspaceConfig> workspace = activeCloudWorkspace();
    if (available && workspace && m_cloudRuntime && activeCloudRuntime() != nullptr) {
        mkRunDetached(reattachActiveSession(m_cloudRuntime, *workspace),
                      QStringLiteral("Could not hand the cloud session back to the worker"), kCloudRuntimeArea);
    }
}

// A worker asked for the provider while offline forgets its session and waits for a new one, so
// the network coming back would otherwise leave it offline for good.
QCoro::Task<void> MkCloudWorkspaceActions::reattachActiveSession(std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                                                 MkCloudWorkspaceConfig workspace)
{
    const std::optional<MkCloudProviderSession> session = activeSession();
    // Nothing is attached when no usable session is held or when it belongs to another workspace.
    // The id is compared once more inside to tell the two cases apart, as only the first calls for
    // a restore.
    if (!session || m_activeSessionWorkspaceId != workspace.id()) {
        if (m_activeSessionWorkspaceId == workspace.id()) {
            // Held but expired: renewed as after any other loss of the session.
            restoreSession(workspace);
        }
        co_return;
    }
    co_await runtime->client().attachProviderSession(sessionAttachment(*session));
}

// Reduces the session to what the worker needs, with the expiry as text in UTC so that both sides
// read the same moment. An expiry of 14:00 at an offset of two hours is sent as 12:00:00Z.
QVariantMap MkCloudWorkspaceActions::sessionAttachment(const MkCloudProviderSession &session)
{
    return {{QStringLiteral("accessToken"), session.accessToken},
            {QStringLiteral("expiresAt"), session.expiresAt.toUtc().toIso8601String()}};
}

// Reads the mailbox at once and checks the registry, since other windows may have changed both
// while this one was suspended. The registry check runs even without a worker.
void MkCloudWorkspaceActions::handleAppResumed()
{
    if (m_cloudRuntime) {
        m_cloudRuntime->pollMailboxNow();
    }
    mkRunDetached(refreshCloudWorkspaceRegistryObservation(),
                  QStringLiteral("Could not check the cloud workspace registry"),
                  QStringLiteral("cloud workspace"));
}
