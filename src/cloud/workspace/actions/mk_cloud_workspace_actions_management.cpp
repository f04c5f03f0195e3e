// The cloud workspace actions: reconnecting, logging out, the synchronization interval and the
// sync queue dialog of the active cloud workspace.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/providers/dropbox/dropbox_api_service.h"
#include "cloud/providers/google_drive/google_drive_api_service.h"
#include "cloud/providers/onedrive/onedrive_graph_service.h"
#include "cloud/providers/webdav/webdav_api_service.h"
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/dialogs/mk_cloud_sync_queue_dialog.h"
#include "cloud/workspace/mk_cloud_built_in_provider_modules.h"
#include "cloud/workspace/mk_cloud_interactive_sign_in.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_detached_task.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "workspace/mk_workspace_view_model.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QWidget>

#include <exception>
#include <memory>

namespace {

const QString kManagementRuntimeArea = QStringLiteral("cloud runtime");
const QString kManagementAuthorizationArea = QStringLiteral("cloud authorization");

QString managementWorkspaceDetails(const QString &workspaceId)
{
    return QStringLiteral("workspace=") + workspaceId;
}

// The message of a provider service's own error, else none.
std::optional<QString> managementServiceMessage(const std::exception_ptr &failure)
{
    // Rethrowing is how the stored exception's type is found. `failure` must not be null, since
    // rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const OneDriveGraphException &error) {
        return error.message();
    } catch (const DropboxApiException &error) {
        return error.message();
    } catch (const GoogleDriveApiException &error) {
        return error.message();
    } catch (const WebDavApiException &error) {
        return error.message();
    } catch (...) {
        return std::nullopt;
    }
}

// A read of the worker that gives up after `limit`: its result, or none after logging why. A
// late answer is dropped; the runtime handle stays alive until it arrives.
template <typename T>
QFuture<std::optional<T>> managementReadWithin(const MkTimerFactory &timers, std::chrono::milliseconds limit,
                                               std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                               std::function<QCoro::Task<T>()> read, QString failureMessage)
{
    auto promise = std::make_shared<QPromise<std::optional<T>>>();
    promise->start();
    // The deadline and the read both end in `settle`, and this shared flag lets the first of them
    // decide the result. It is a plain bool, so both must call back on the same thread.
    auto settled = std::make_shared<bool>(false);
    const QString details = managementWorkspaceDetails(runtime->client().workspaceId());
    auto settle = [promise, settled, failureMessage, details](std::optional<T> value,
                                                              std::exception_ptr failure) {
        if (*settled) {
            return;
        }
        *settled = true;
        // An empty value comes either from the deadline or from a read that threw, and both pass
        // the exception to log.
        if (!value) {
            mkLogCloudWorkspaceFailure(failureMessage, kManagementRuntimeArea, details, failure);
        }
        promise->addResult(std::move(value));
        promise->finish();
    };
    // The callback holds `settle` but not the timer, so the two do not keep each other alive. The
    // coroutine below owns the timer once this function has returned.
    std::shared_ptr<MkSingleShotTimer> deadline(timers.createSingleShotTimer(
        [settle] { settle(std::nullopt, std::make_exception_ptr(MkStateException(QStringLiteral("Timed out."))));
        }));
    // Started before the read, so that a read which finishes at once cancels a timer that is
    // already running.
    deadline->start(limit);
    // The state is passed as parameters, which the coroutine frame keeps, and not as captures of a
    // temporary lambda. `reading` may hold a bare client pointer, and `kept` is what keeps that
    // client valid until the read ends.
    mkRunDetached(
        [](std::shared_ptr<MkCloudRuntimeHandle> kept, std::function<QCoro::Task<T>()> reading,
           std::shared_ptr<MkSingleShotTimer> timer, auto done) -> QCoro::Task<void> {
            std::optional<T> value;
            std::exception_ptr failure;
            try {
                value.emplace(co_await reading());
            } catch (...) {
                failure = std::current_exception();
            }
            // Stops the deadline once the read has ended. If it had already fired, `done` finds
            // the flag set and drops the late value.
            timer->cancel();
            done(std::move(value), failure);
            kept.reset();
        }(std::move(runtime), std::move(read), deadline, settle),
        failureMessage, kManagementRuntimeArea);
    return promise->future();
}

// Returns a copy of the workspace in which just the interval differs; other metadata is carried
// over. For example, 300 stores 300 and 0 stores 0, which means manual, while -1 removes the entry
// so that the provider default applies.
MkCloudWorkspaceConfig managementWithSyncInterval(const MkCloudWorkspaceConfig &workspace, int value)
{
    MkJson metadata = workspace.metadata();
    if (value >= 0) {
        metadata["syncIntervalSeconds"] = value;
    } else {
        metadata.erase("syncIntervalSeconds");
    }
    return MkCloudWorkspaceConfig(workspace.id(), workspace.provider(), workspace.name(),
                                  workspace.accountName(), workspace.providerAccountId(),
                                  workspace.rootItemId(), workspace.rootPath(),
                                  workspace.recentDocuments(), std::move(metadata));
}

} // namespace

// Reconnect -------------------------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::reconnectActiveWorkspace()
{
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    if (!active || m_disposed) {
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    QPointer<MkCloudWorkspaceActions> alive(this);
    // The sign-in helper can report after an await, when this object may be gone, so its callback
    // holds a guarded pointer.
    MkCloudInteractiveSignIn signIn(*m_providerRegistry, [alive](const QString &message) {
        if (alive) {
            alive->showMessage(message);
        }
    });
    // Without a configured provider no sign-in could succeed, so the help dialog is shown instead.
    if (!signIn.isProviderConfigured(workspace.provider())) {
        co_await signInDialogs().showConfigurationHelp();
        co_return;
    }
    // Shared between the callback and this coroutine. It limits the waiting message to one,
    // however often the callback runs, and tells the code below that the user has already been
    // informed.
    auto waitedForPeer = std::make_shared<bool>(false);
    std::function<void()> onWaitingForPeer = [alive, waitedForPeer] {
        if (*waitedForPeer || !alive) {
            return;
        }
        *waitedForPeer = true;
        alive->markSessionRestoreOffline(true);
        alive->showMessage(kWaitingForPeerReconnect);
    };
    const QFuture<SessionRestoreOutcome> restore =
        restoreSession(workspace, std::nullopt, std::move(onWaitingForPeer));
    const SessionRestoreOutcome outcome = co_await restore;
    if (!alive || m_disposed || outcome == SessionRestoreOutcome::restored) {
        co_return;
    }
    // A passing failure is no reason to ask for a new sign-in. If the waiting message was shown, a
    // second one is left out.
    if (outcome == SessionRestoreOutcome::temporarilyUnavailable) {
        if (!*waitedForPeer) {
            showMessage(kTemporarilyUnavailable);
        }
        co_return;
    }
    const std::optional<bool> confirmed =
        co_await signInDialogs().confirmPersistentSignIn(providerDisplayName(workspace.provider()));
    // A dialog that ends without an answer counts as a refusal.
    if (!alive || m_disposed || !confirmed.value_or(false)) {
        co_return;
    }
    const std::optional<MkCloudProviderSession> signedIn = co_await signIn.signInForWorkspace(workspace);
    if (!alive || m_disposed || !signedIn) {
        co_return;
    }
    const MkCloudProviderSession session = *signedIn;
    std::exception_ptr failure;
    bool foreignAccount = false;
    try {
        // The identity is checked before anything is stored, so signing in with another account
        // leaves the saved authorization of this workspace untouched.
        const bool matches = co_await sessionMatchesWorkspace(workspace, session);
        if (!matches) {
            foreignAccount = true;
        } else {
            co_await applyInteractiveAuthorization(workspace, session);
            std::shared_ptr<SearchIndex> index;
            // The index stays null if no opener was supplied, and the workspace is then attached
            // without one.
            if (alive && m_dependencies.openWorkspaceIndex) {
                index = co_await m_dependencies.openWorkspaceIndex(workspace.id());
            }
            if (alive) {
                // The activation generation is read here, after the awaits, so the attachment runs
                // under the value valid now and not the one from the start of the reconnect.
                co_await attachConnectedWorkspace(m_activationGeneration, index, session, workspace);
            }
            if (alive) {
                // Reached only after the attachment succeeded. If an earlier step throws, a
                // scheduled retry stays in place.
                cancelSessionRestoreRetry();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (foreignAccount) {
        showMessage(QStringLiteral("This workspace belongs to ") + workspace.accountName()
                    + QStringLiteral(". Sign in with that cloud account."));
        co_return;
    }
    // An error from one of the provider services brings its own text for the user and is not
    // logged here. Other errors are logged and shown as a general message.
    if (failure) {
        if (const std::optional<QString> own = managementServiceMessage(failure)) {
            showMessage(*own);
            co_return;
        }
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not reconnect the cloud workspace"),
                                   kManagementAuthorizationArea,
                                   managementWorkspaceDetails(workspace.id()), failure);
        showMessage(kReconnectFailed);
    }
}

// A provider module without an identity check counts as no match, so reconnectActiveWorkspace does
// not apply such a session.
QCoro::Task<bool> MkCloudWorkspaceActions::sessionMatchesWorkspace(MkCloudWorkspaceConfig workspace,
                                                                   MkCloudProviderSession session)
{
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    if (!module.verifyIdentity) {
        co_return false;
    }
    const bool matches = co_await module.verifyIdentity(std::move(workspace), std::move(session));
    co_return matches;
}

// Log out ---------------------------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::logOutActiveWorkspace()
{
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    if (!active || m_disposed || !isWorkspaceAuthorized(active->id())) {
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    QPointer<MkCloudWorkspaceActions> alive(this);
    if (m_dependencies.closeAllDocumentsForWorkspaceSwitch) {
        const bool closed = co_await m_dependencies.closeAllDocumentsForWorkspaceSwitch();
        // If the documents were not all closed, the logout ends before the authorization has been
        // touched.
        if (!alive || !closed) {
            co_return;
        }
    }
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<void>()> revoke = [this, workspace] {
            return revokeStoredAuthorizationUnderLease(workspace);
        };
        co_await withProviderRefreshLease<void>(workspace, std::move(revoke));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    // The workspace is not locked when clearing failed, so the user is not told of a logout while
    // the saved authorization may still exist.
    if (failure) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not clear the saved cloud authorization"),
                                   kManagementAuthorizationArea,
                                   managementWorkspaceDetails(workspace.id()), failure);
        showMessage(kAuthorizationNotCleared);
        co_return;
    }
    co_await lockWorkspaceAuthorization(workspace);
    if (alive) {
        showMessage(QStringLiteral("Logged out of ") + providerDisplayName(workspace.provider())
                    + QLatin1Char('.'));
    }
}

// Sync interval ---------------------------------------------------------------------------------

QString MkCloudWorkspaceActions::syncIntervalDurationLabel(int seconds)
{
    if (seconds < 60) {
        return QStringLiteral("Every %1 seconds").arg(seconds);
    }
    const int minutes = seconds / 60;
    return minutes == 1 ? QStringLiteral("Every minute") : QStringLiteral("Every %1 minutes").arg(minutes);
}

// One number carries three meanings: 0 is manual, a negative value is the provider default, and a
// positive value is an interval in seconds. With a provider default of 120, the value -1 gives
// "Default (Every 2 minutes)".
QString MkCloudWorkspaceActions::syncIntervalChoiceLabel(const MkCloudWorkspaceConfig &workspace,
                                                         int value) const
{
    if (value == 0) {
        return QStringLiteral("Manual");
    }
    if (value < 0) {
        return QStringLiteral("Default (") + syncIntervalDurationLabel(defaultSyncIntervalSeconds(workspace))
            + QLatin1Char(')');
    }
    return syncIntervalDurationLabel(value);
}

// Builds the list in a fixed order: the default, a saved value outside the presets, the presets,
// and manual last.
QList<MkCloudSyncIntervalChoice>
MkCloudWorkspaceActions::syncIntervalChoices(const MkCloudWorkspaceConfig &workspace, int saved) const
{
    const int providerDefault = defaultSyncIntervalSeconds(workspace);
    QList<MkCloudSyncIntervalChoice> choices {{syncIntervalChoiceLabel(workspace, -1), -1}};
    QList<int> presets;
    for (const int preset : kSyncIntervalPresets) {
        // Presets no longer than the provider default are left out. With a default of 60, a preset
        // of 60 would repeat the default entry and one of 30 would be shorter than it.
        if (preset > providerDefault) {
            presets.append(preset);
        }
    }
    // A saved interval that is not among the remaining presets gets its own entry, so the dialog
    // can show it as the current choice. With a default of 60, a saved 45 is added here. Saved
    // values of 0 and -1 already have entries.
    if (saved > 0 && saved != providerDefault && !presets.contains(saved)) {
        choices.append({syncIntervalDurationLabel(saved), saved});
    }
    for (const int preset : std::as_const(presets)) {
        choices.append({syncIntervalDurationLabel(preset), preset});
    }
    choices.append({syncIntervalChoiceLabel(workspace, 0), 0});
    return choices;
}

// Asks for an interval, writes it to the registry, updates the view model and restarts the runtime
// with the changed workspace. Nothing is written if the choice equals the saved one.
QCoro::Task<void> MkCloudWorkspaceActions::configureActiveWorkspaceSyncInterval()
{
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    const QPointer<QWidget> page = dialogParent();
    if (!active || m_disposed || !isWorkspaceAuthorized(active->id()) || !page) {
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    QPointer<MkCloudWorkspaceActions> alive(this);
    const int saved = savedSyncIntervalChoice(workspace);
    auto dialog = std::make_unique<MkCloudSyncIntervalDialog>(syncIntervalChoices(workspace, saved),
                                                              saved, page.get());
    // The dialog has the page as its parent widget and can be destroyed with it while it is open.
    // The guard becomes null in that case.
    const QPointer<MkCloudSyncIntervalDialog> guard(dialog.get());
    if (!co_await mkOpenSrsDialogAndWait(dialog.get(), page.get()) || !guard) {
        // Gives up ownership without deleting. When the guard is null the dialog is already gone,
        // and the unique pointer would delete it a second time.
        static_cast<void>(dialog.release());
        co_return;
    }
    // Read before the dialog is handed over for deletion.
    const std::optional<int> chosen = dialog->chosenValue();
    // Deleted later: the dialog may still be inside the click that closed it.
    dialog.release()->deleteLater();
    if (!alive || m_disposed || !chosen || *chosen == saved) {
        co_return;
    }
    const int value = *chosen;
    const QString workspaceId = workspace.id();
    // Carries the new registry out of the transform. It is shared, so the transform does not
    // depend on this coroutine's frame.
    auto written = std::make_shared<std::optional<MkCloudWorkspaceRegistry>>();
    // A missing store is treated like a failed write. `failure` stays null in that case, and the
    // log call receives it as such.
    bool failed = m_dependencies.cloudWorkspaceStore == nullptr;
    std::exception_ptr failure;
    if (!failed) {
        try {
            const MkCloudWorkspaceStore::Transform withInterval =
                [workspaceId, value, written](const MkCloudWorkspaceRegistry &registry) {
                    QList<MkCloudWorkspaceConfig> workspaces = registry.workspaces;
                    bool found = false;
                    for (MkCloudWorkspaceConfig &listed : workspaces) {
                        if (listed.id() == workspaceId) {
                            // The change is made to the entry in the registry given to the
                            // transform, not to the copy taken before the dialog opened. Other
                            // changes stored meanwhile are thus kept.
                            listed = managementWithSyncInterval(listed, value);
                            found = true;
                        }
                    }
                    if (!found) {
                        // Covers a workspace that was removed while the dialog was open. The
                        // exception leaves the transform, and the user is told that the interval
                        // was not saved.
                        throw MkStateException(QStringLiteral("The cloud workspace is no longer registered."));
                    }
                    written->emplace(registry.copyWith(std::move(workspaces)));
                    return **written;
                };
            co_await m_dependencies.cloudWorkspaceStore->update(withInterval);
        } catch (...) {
            failed = true;
            failure = std::current_exception();
        }
    }
    if (!alive) {
        co_return;
    }
    // `written` is also empty if the update returned without having run the transform.
    if (failed || !*written) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not save cloud synchronization interval"),
                                   kManagementRuntimeArea, managementWorkspaceDetails(workspaceId),
                                   failure);
        showMessage(kSyncIntervalNotSaved);
        co_return;
    }
    // This will hold a value after the loop, because the transform throws when the id is not in
    // the registry. The dereference below relies on that.
    std::optional<MkCloudWorkspaceConfig> updated;
    for (const MkCloudWorkspaceConfig &listed : (*written)->workspaces) {
        if (listed.id() == workspaceId) {
            updated = listed;
        }
    }
    if (m_dependencies.workspaceViewModel != nullptr) {
        // The view model gets the list that was written, before the restart, so both work with the
        // same workspace data.
        m_dependencies.workspaceViewModel->setCloudWorkspaces(workspaceId, (*written)->workspaces);
    }
    co_await restartCloudRuntimeWithSession(*updated);
    if (alive) {
        showMessage(QStringLiteral("Synchronization interval set to ")
                    + syncIntervalChoiceLabel(*updated, value) + QLatin1Char('.'));
    }
}

// Closes the runtime, starts one for the given workspace, attaches the current session to it and
// moves the review store over. After each await it checks that this object and the runtime it
// works on are still current.
QCoro::Task<void> MkCloudWorkspaceActions::restartCloudRuntimeWithSession(MkCloudWorkspaceConfig workspace)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    // Copied before the runtime is closed, so the session to attach does not depend on what
    // closing leaves behind.
    const std::optional<MkCloudProviderSession> session = activeSession();
    co_await closeCloudRuntime();
    if (!alive || m_disposed) {
        co_return;
    }
    MkCloudRuntimeClient *client = co_await ensureCloudRuntime(workspace);
    // Another activation may have run during the wait, so the client must belong to this workspace
    // and be the one held by the current handle. Without a session the new runtime is left running
    // with none attached.
    if (!alive || !session || client == nullptr || client->workspaceId() != workspace.id()
        || !m_cloudRuntime || &m_cloudRuntime->client() != client) {
        co_return;
    }
    // This copy keeps the client alive during the attachment. It is also captured by the deleter
    // of the review store below.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
    try {
        co_await runtime->client().attachProviderSession(sessionAttachment(*session));
    } catch (...) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not attach the cloud session to the restarted worker"),
                                   kManagementRuntimeArea, managementWorkspaceDetails(workspace.id()),
                                   std::current_exception());
        co_return;
    }
    // A runtime replaced during the attachment ends the work here. If there was no review store
    // before, none is created.
    if (!alive || m_cloudRuntime != runtime || !m_activeReviewEventStore) {
        co_return;
    }
    // Review history goes through the new worker; the old store read through the closed one.
    m_activeReviewEventStore.reset(
        new MkCloudRuntimeReviewEventStore(workspace.id(), runtime->client(), kReviewBatchBytes, m_clock),
        [runtime](MkCloudRuntimeReviewEventStore *replaced) { delete replaced; });
    // Import requests made for the old store carry the earlier number.
    // importReviewEventsInBackground drops them, and an import already running no longer reports a
    // content change.
    ++m_reviewStoreGeneration;
}

// Sync queue ------------------------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::showCloudSyncQueue()
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    // The handle is taken only while its runtime counts as active. The copy then keeps the client
    // alive for both reads.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime =
        activeCloudRuntime() != nullptr ? m_cloudRuntime : nullptr;
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kSyncQueueReadTimeout);
    // The diagnostics read is started first and awaited last, so it runs alongside the queue read.
    // If both hit the limit, the wait is about one limit long and not two.
    std::optional<QFuture<std::optional<MkCloudRuntimeDiagnostics>>> diagnosticsRead;
    bool offersDiagnostics = false;
    if (runtime) {
        // Not every client has to offer diagnostics. If the cast fails, no read is started and the
        // dialog does not report them as unavailable.
        if (auto *diagnosticsClient = dynamic_cast<MkCloudRuntimeDiagnosticsClient *>(&runtime->client())) {
            offersDiagnostics = true;
            std::function<QCoro::Task<MkCloudRuntimeDiagnostics>()> read = [diagnosticsClient] {
                return diagnosticsClient->runtimeDiagnostics();
            };
            diagnosticsRead = managementReadWithin<MkCloudRuntimeDiagnostics>(
                m_timers, limit, runtime, std::move(read),
                QStringLiteral("Could not load cloud runtime diagnostics"));
        }
    }
    QList<MkCloudSyncQueueEntry> entries;
    if (runtime) {
        MkCloudRuntimeClient *client = &runtime->client();
        std::function<QCoro::Task<QList<MkCloudSyncQueueEntry>>()> read = [client] {
            return client->syncQueue();
        };
        const QFuture<std::optional<QList<MkCloudSyncQueueEntry>>> queueRead =
            managementReadWithin<QList<MkCloudSyncQueueEntry>>(
                m_timers, limit, runtime, std::move(read),
                QStringLiteral("Could not load the cloud synchronization queue"));
        const std::optional<QList<MkCloudSyncQueueEntry>> queue = co_await queueRead;
        // After an error or a timeout the list stays empty; managementReadWithin has logged the
        // reason.
        if (queue) {
            entries = *queue;
        }
    }
    std::optional<MkCloudRuntimeDiagnostics> diagnostics;
    if (diagnosticsRead) {
        const QFuture<std::optional<MkCloudRuntimeDiagnostics>> pending = *diagnosticsRead;
        diagnostics = co_await pending;
    }
    // dialogParent is a member call, so it is made only if this object survived the reads.
    const QPointer<QWidget> page = alive ? dialogParent() : nullptr;
    if (!alive || m_disposed || !page) {
        co_return;
    }
    // Both callbacks hold a guarded pointer because the dialog may still be open when this object
    // is gone. The work runs detached, so the click handler returns without waiting for it.
    std::function<void()> reconnect = [alive] {
        if (alive) {
            mkRunDetached(alive->reconnectActiveWorkspace(),
                          QStringLiteral("Could not reconnect the cloud workspace"),
                          kManagementAuthorizationArea);
        }
    };
    std::function<void()> resolve = [alive] {
        if (alive) {
            mkRunDetached(alive->showPendingCloudConflicts(),
                          QStringLiteral("Could not show the cloud conflicts"), kManagementRuntimeArea);
        }
    };
    // True only if the client offers diagnostics and the read brought none. It is computed before
    // `diagnostics` is moved into the dialog.
    const bool diagnosticsUnavailable = offersDiagnostics && !diagnostics;
    auto dialog = std::make_unique<MkCloudSyncQueueDialog>(
        m_syncStatus.value(), std::move(entries), std::move(diagnostics), diagnosticsUnavailable,
        std::move(reconnect), std::move(resolve), page.get(), m_clock);
    const QPointer<MkCloudSyncQueueDialog> guard(dialog.get());
    if (!co_await dialog->openAndWait(page.get()) || !guard) {
        // As in the interval dialog, ownership is dropped without deleting, since the dialog may
        // have been destroyed along with the page.
        static_cast<void>(dialog.release());
        co_return;
    }
    // Deleted later: a callback may still be running inside the click that closed it.
    dialog.release()->deleteLater();
}
