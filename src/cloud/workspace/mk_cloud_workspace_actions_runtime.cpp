// The cloud workspace actions: starting, attaching and following the active workspace's worker.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "search/index/mk_search_index.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

#include <cmath>
#include <exception>
#include <limits>

namespace {

// Starts the worker of the active cloud workspace, attaches the provider session to it and follows
// its events. attachConnectedWorkspace goes through ensureCloudRuntime, which reuses a matching
// runtime or closes the old one and has startCloudRuntime spawn another. The first status reply
// and the later signals both end in handleCloudRuntimeEvent. Network state and the open-file set
// are kept in members, so a worker started later receives the current values. Waits are followed
// by new checks, because the window may have closed or moved to another workspace.
const QString kCloudRuntimeArea = QStringLiteral("cloud runtime");

void logCloudRuntimeFailure(const QString &message, const QString &workspaceId,
                            const std::exception_ptr &failure = nullptr)
{
    MkAppLogExtras extras;
    extras.details = QStringLiteral("workspace=") + workspaceId;
    // No exception is passed when the status read merely timed out; the log entry then has no
    // error text.
    if (failure) {
        extras.error = mkExceptionText(failure);
    }
    MkAppLogger::error(message, kCloudRuntimeArea, extras);
}

// Later entries replace earlier ones of the same key where those stood.
void putCloudRuntimeSetting(MkCloudWorkerSettings &settings, const QString &key, QVariant value)
{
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
    std::optional<MkCloudRuntimeEvent> event;
    std::exception_ptr failure;
    bool timedOut = false;
};

} // namespace

// Returns -1 when no usable value is saved, 0 when zero is saved, and otherwise whole seconds.
// cloudRuntimeSettings treats the three cases differently.
int MkCloudWorkspaceActions::savedSyncIntervalChoice(const MkCloudWorkspaceConfig &workspace) const
{
    const MkJson &metadata = workspace.metadata();
    const auto found = metadata.find("syncIntervalSeconds");
    if (found == metadata.end() || !found->is_number()) {
        return -1;
    }
    const double seconds = found->get<double>();
    // Infinite, NaN and negative values count as not saved, so -0.5 gives -1 and not 0.
    if (!std::isfinite(seconds) || seconds < 0) {
        return -1;
    }
    // Fractions are cut off: 90.7 gives 90 and 0.5 gives 0. The limit is applied while the value
    // is still a double, because converting one outside the int range is undefined; 1e12 becomes
    // 2147483647.
    return int(std::min(std::trunc(seconds), double(std::numeric_limits<int>::max())));
}

int MkCloudWorkspaceActions::defaultSyncIntervalSeconds(const MkCloudWorkspaceConfig &workspace) const
{
    return providerModule(workspace.provider()).defaultSyncIntervalSeconds(workspace);
}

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
    // The position matters, as a later entry replaces an earlier one with the same key. A provider
    // module can override the four values above, but not the paths and limits set below.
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
    // A choice of 0 leaves the polling key out altogether. With -1 the provider's default is sent,
    // and with 300 the value 300.
    if (choice != 0) {
        putCloudRuntimeSetting(settings, QStringLiteral("deltaPollingIntervalSeconds"),
                               choice > 0 ? choice : defaultSyncIntervalSeconds(workspace));
    }
    co_return settings;
}

QCoro::Task<MkCloudRuntimeClient *>
MkCloudWorkspaceActions::ensureCloudRuntime(MkCloudWorkspaceConfig workspace)
{
    // Returns null for a workspace that is not authorized or not active, but throws for an unknown
    // provider, so callers must expect both.
    if (!isWorkspaceAuthorized(workspace.id())) {
        co_return nullptr;
    }
    if (findProviderModule(workspace.provider()) == nullptr) {
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("Unsupported cloud provider: ")
                                               + workspace.provider());
    }
    if (activeCloudWorkspaceId() != workspace.id()) {
        co_return nullptr;
    }
    // The returned client belongs to the runtime handle and is usable only as long as that handle
    // lives.
    if (m_cloudRuntime && m_cloudRuntime->client().workspaceId() == workspace.id()) {
        co_return &m_cloudRuntime->client();
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await closeCloudRuntime();
    // The active workspace may have changed while the old runtime was closing; starting a worker
    // for the earlier one would be pointless.
    if (!alive || m_disposed || activeCloudWorkspaceId() != workspace.id()) {
        co_return nullptr;
    }
    co_return co_await startCloudRuntime(std::move(workspace));
}

// Failures to start are not thrown to the caller: the user sees a message and the result is null.
// If the window has moved on, null is returned without a message.
QCoro::Task<MkCloudRuntimeClient *>
MkCloudWorkspaceActions::startCloudRuntime(MkCloudWorkspaceConfig workspace)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    const QString workspaceId = workspace.id();
    std::exception_ptr failure;
    try {
        const MkCloudWorkerSettings ordered = co_await cloudRuntimeSettings(workspace);
        // The map sorts by key, so the order of the list is lost here. It has done its work by
        // now, as repeated keys were merged when the list was built.
        QVariantMap settings;
        for (const QPair<QString, QVariant> &entry : ordered) {
            settings.insert(entry.first, entry.second);
        }
        const MkCloudWorkerEntry entry = providerModule(workspace.provider()).workerEntry;
        std::shared_ptr<MkCloudRuntimeHandle> runtime =
            co_await m_dependencies.spawnRuntime(settings, entry, workspaceId);
        // A runtime already in m_cloudRuntime means that another start finished during this wait.
        // The new worker has not been stored anywhere, so it is closed here.
        if (!alive || m_disposed || activeCloudWorkspaceId() != workspaceId || m_cloudRuntime) {
            // The window moved on while the worker started.
            co_await runtime->close();
            co_return nullptr;
        }
        // Stored before the signals are connected, because the event handlers ignore events unless
        // this member holds their source.
        m_cloudRuntime = runtime;
        mkRunDetached(m_networkConnectivityMonitor->start(),
                      QStringLiteral("Could not start the network connectivity monitor"),
                      kCloudRuntimeArea);
        // handleNetworkAvailabilityChanged forwards only changes, so a new worker has to be told
        // the present state.
        runtime->client().setNetworkAvailable(m_networkAvailable);
        resetSyncStatus();
        bumpCloudStateRevision();
        runtime->client().setOpenFileWorkingSet(m_openFileRemotePaths);

        // A raw pointer, since a shared one captured by a connection on the handle itself would
        // keep that handle alive.
        MkCloudRuntimeHandle *const source = runtime.get();
        m_runtimeEventSubscription = {
            connect(source, &MkCloudRuntimeHandle::eventReceived, this,
                    [this, source](const MkCloudRuntimeEvent &event) {
                        // Drops events from a runtime that has since been replaced.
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
        // Polled only after the signals are connected, so that events found by this poll reach the
        // handlers.
        runtime->pollMailboxNow();
        co_await applyInitialStatus(runtime, workspaceId);
        if (!alive || m_disposed) {
            co_return nullptr;
        }
        // Requested even if the status could not be read, as applyInitialStatus only logs that
        // failure.
        runtime->client().requestSync();
        co_return &runtime->client();
    } catch (const MkCloudWorkspaceUnavailableException &unavailable) {
        // An unavailable workspace is reported with its own message and is not logged as an error.
        if (alive) {
            showMessage(unavailable.message());
        }
        co_return nullptr;
    } catch (...) {
        failure = std::current_exception();
    }
    // Needs only local values, so the failure is logged even if the object has gone; the message
    // below needs the object.
    logCloudRuntimeFailure(QStringLiteral("Could not start cloud runtime"), workspaceId, failure);
    if (alive) {
        showMessage(kCacheUnavailable);
    }
    co_return nullptr;
}

// Lets the status read race against a timer and waits for whichever settles first, so a silent
// worker cannot hold up the start for longer than kStatusReadTimeout.
QCoro::Task<void> MkCloudWorkspaceActions::applyInitialStatus(std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                                              QString workspaceId)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    auto promise = std::make_shared<QPromise<CloudStatusRead>>();
    promise->start();
    auto settled = std::make_shared<bool>(false);
    // Timer and read both call this, and only the first call counts. Promise and flag are shared,
    // so a reply that comes after this method has returned still finds them alive.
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
    // The runtime is passed as a parameter and so is held by the coroutine, which may outlast both
    // this method and the window's own use of it.
    mkRunDetached(
        [](std::shared_ptr<MkCloudRuntimeHandle> reading, auto done) -> QCoro::Task<void> {
            CloudStatusRead read;
            try {
                // An exception becomes part of the result, so that a failed read settles the
                // promise at once and does not wait for the deadline.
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
    // Covers failure and time-out alike; after a time-out the logged exception is null.
    if (!read.event) {
        logCloudRuntimeFailure(QStringLiteral("Could not read the cloud worker status"), workspaceId,
                               read.failure);
        co_return;
    }
    // The status is applied only if this very runtime is still the current one and its workspace
    // is still active.
    if (m_cloudRuntime == runtime && activeCloudWorkspaceId() == workspaceId) {
        handleCloudRuntimeEvent(*read.event);
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::attachConnectedWorkspace(
    qint64 activationGeneration, std::shared_ptr<SearchIndex> searchIndex,
    MkCloudProviderSession session, MkCloudWorkspaceConfig workspace)
{
    if (!isCurrentWorkspaceActivation(workspace, activationGeneration)) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    MkCloudRuntimeClient *client = co_await ensureCloudRuntime(workspace);
    // The order of these tests matters. The client is compared with that of the current runtime
    // before it is dereferenced, because a runtime replaced during the wait would leave the
    // pointer dangling.
    if (!alive || !isCurrentWorkspaceActivation(workspace, activationGeneration) || client == nullptr
        || !m_cloudRuntime || &m_cloudRuntime->client() != client
        || client->workspaceId() != workspace.id()) {
        co_return;
    }
    // A copy of its own keeps the handle alive through the waits below, even if the member is
    // reset.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
    QVariantMap attachment;
    attachment.insert(QStringLiteral("accessToken"), session.accessToken);
    // Sent as UTC text, so 12:00 at offset +02:00 goes out as 10:00 with a trailing Z.
    attachment.insert(QStringLiteral("expiresAt"), session.expiresAt.toUtc().toIso8601String());
    co_await runtime->client().attachProviderSession(attachment);
    if (!alive) {
        co_return;
    }
    // The worker already holds the session at this point, so it is withdrawn again when the
    // activation is no longer current.
    if (!isCurrentWorkspaceActivation(workspace, activationGeneration)) {
        co_await runtime->client().detachProviderSession();
        co_return;
    }
    setWorkspaceAuthorized(workspace.id(), true);
    m_activeSession = session;
    m_activeSessionWorkspaceId = workspace.id();
    m_activeSessionProvider = workspace.provider();
    // The store keeps the runtime it reads through alive while an import of it runs.
    std::shared_ptr<MkCloudRuntimeReviewEventStore> store(
        new MkCloudRuntimeReviewEventStore(workspace.id(), runtime->client(), kReviewBatchBytes,
                                           m_clock),
        [runtime](MkCloudRuntimeReviewEventStore *replaced) { delete replaced; });
    m_activeReviewEventStore = store;
    // Raising the generation makes import requests queued for an earlier store stale;
    // importReviewEventsInBackground then drops them.
    const qint64 reviewGeneration = ++m_reviewStoreGeneration;
    co_await m_controller->attachSession(session, workspace);
    // Without a search index the session stays attached, but neither the review import nor the
    // local indexing starts.
    if (!alive || !isCurrentWorkspaceActivation(workspace, activationGeneration) || !searchIndex) {
        co_return;
    }
    // Only the path is passed, because the import opens its own connection to the index.
    importReviewEventsInBackground(searchIndex->databasePath(), reviewGeneration, store,
                                   workspace.id());
    if (m_localIndexController) {
        m_localIndexController->start(searchIndex, workspace);
    }
}

QCoro::Task<MkCloudProviderSession>
MkCloudWorkspaceActions::refreshProviderSession(MkCloudWorkspaceConfig workspace, QString credential)
{
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    // Awaited here and not returned as a bare task, so that the by-value parameters stay alive in
    // this frame until the module has finished.
    co_return co_await module.restoreSession(workspace, credential);
}

void MkCloudWorkspaceActions::cancelSessionRestoreRetry()
{
    if (m_sessionRestoreRetryTimer) {
        m_sessionRestoreRetryTimer->cancel();
        m_sessionRestoreRetryTimer.reset();
    }
    // Reset even when no timer is pending, so that a later series of retries counts from zero.
    m_sessionRestoreRetryAttempt = 0;
}

void MkCloudWorkspaceActions::handleCloudRuntimeEvent(const MkCloudRuntimeEvent &event)
{
    // What each kind of event changes comes with the activation's event handling; the panel is
    // told to re-read for the kinds that change what it shows.
    if (m_disposed || !m_cloudRuntime || activeCloudWorkspaceId() != event.workspaceId) {
        // An event is ignored after disposal, without a runtime, or when it names a workspace
        // other than the active one.
        return;
    }
    // The status kind is included, so the first reply read by applyInitialStatus also raises the
    // revision.
    switch (event.kind) {
    case MkCloudRuntimeEventKind::synchronized:
    case MkCloudRuntimeEventKind::conflict:
    case MkCloudRuntimeEventKind::remoteChanges:
    case MkCloudRuntimeEventKind::status:
        bumpCloudStateRevision();
        break;
    default:
        break;
    }
}

void MkCloudWorkspaceActions::handleNetworkAvailabilityChanged(bool available)
{
    // Repeated reports of the same state are not sent to the worker.
    if (available == m_networkAvailable) {
        return;
    }
    // Remembered even without a running worker; startCloudRuntime passes it on later.
    m_networkAvailable = available;
    if (MkCloudRuntimeClient *runtime = activeCloudRuntime()) {
        runtime->setNetworkAvailable(available);
    }
}

void MkCloudWorkspaceActions::handleAppResumed()
{
    // Has the mailbox read at once on resume; without a runtime there is nothing to poll.
    if (m_cloudRuntime) {
        m_cloudRuntime->pollMailboxNow();
    }
}
