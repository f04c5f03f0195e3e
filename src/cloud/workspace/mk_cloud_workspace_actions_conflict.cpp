// The cloud workspace actions: the runtime folder and close, the sign-in state shared with other
// windows and the provider account's refresh lease.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "logging/mk_app_logger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QPointer>

#include <exception>

namespace {

const QString kCloudAuthorizationArea = QStringLiteral("cloud authorization");

// Adds the workspace id and the exception's text to the entry, so callers need to pass only a
// fixed message.
void logCloudAuthorizationFailure(const QString &message, const QString &workspaceId,
                                  const std::exception_ptr &failure)
{
    MkAppLogger::error(message, kCloudAuthorizationArea,
                       MkAppLogExtras {QStringLiteral("workspace=") + workspaceId,
                                       mkExceptionText(failure), std::nullopt});
}

} // namespace

// The SHA-256 of the id gives a folder name of 64 hex digits whatever characters the id contains.
// The same id and data root lead to the same folder, which is how separate windows find the same
// mailbox.
QCoro::Task<QString> MkCloudWorkspaceActions::cloudRuntimeDirectory(QString workspaceId)
{
    const QString root = co_await m_dependencies.localDataRoot();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(workspaceId.toUtf8(), QCryptographicHash::Sha256).toHex());
    co_return QDir(root).filePath(QStringLiteral("cloud_runtime/") + hash);
}

// Goes up two levels: "/data/cloud_runtime/ab12" gives "/data/cloud-provider-coordination.sqlite".
// All workspaces under one data root therefore share this database, while each has its own
// operations.sqlite.
QString MkCloudWorkspaceActions::coordinationDatabasePath(const QString &runtimeDirectory) const
{
    // By text: the folders need not exist yet.
    return QDir::cleanPath(runtimeDirectory + QStringLiteral("/../../cloud-provider-coordination.sqlite"));
}

// Clears the shown sync state and detaches the events before the one await, so the interface does
// not wait for the worker to close. A second call finds no runtime and skips the close, but still
// resets the state.
QCoro::Task<void> MkCloudWorkspaceActions::closeCloudRuntime()
{
    // Both fields go first, so an event arriving while the worker closes finds no runtime.
    const QList<QMetaObject::Connection> subscription = std::exchange(m_runtimeEventSubscription, {});
    // The local pointer keeps the handle alive until its close has finished.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = std::exchange(m_cloudRuntime, nullptr);
    resetSyncStatus();
    m_documentSyncStatusKey.reset();
    // A generation number taken before this point no longer matches, which marks a status lookup
    // begun for the old runtime as outdated.
    ++m_documentSyncStatusGeneration;
    m_activeDocumentSyncStatus.setValue(std::nullopt);
    bumpCloudStateRevision();
    for (const QMetaObject::Connection &connection : subscription) {
        disconnect(connection);
    }
    if (runtime) {
        co_await runtime->close();
    }
}

// Everything up to the last line runs without suspending. Raising the activation generation makes
// an activation still waiting in activateWorkspace fail its check when it resumes, so it cannot
// start a new runtime after this one closes.
QCoro::Task<void> MkCloudWorkspaceActions::deactivateCloudRuntime()
{
    ++m_activationGeneration;
    cancelSessionRestoreRetry();
    ++m_reviewStoreGeneration;
    m_activeSession.reset();
    m_activeSessionWorkspaceId.reset();
    m_activeSessionProvider.reset();
    m_activeReviewEventStore.reset();
    co_await closeCloudRuntime();
}

// With process text 4120, identity hash 77 and workspace "w1" the owner is "refresh:4120:77:w1".
// The hash tells apart owners within one process.
QString MkCloudWorkspaceActions::refreshLeaseOwner(const QString &workspaceId) const
{
    return QStringLiteral("refresh:") + processIdText() + QLatin1Char(':')
        + QString::number(m_identityHash) + QLatin1Char(':') + workspaceId;
}

// The order of the inserts matters, because a later insert replaces an equal key. The module's
// settings can override workspaceId, but not the two paths added after them.
QCoro::Task<std::unique_ptr<MkCloudProviderRequestCoordinator>>
MkCloudWorkspaceActions::openRefreshLeaseCoordinator(MkCloudWorkspaceConfig workspace)
{
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    const QString runtimeDirectory = co_await cloudRuntimeDirectory(workspace.id());
    QVariantMap configuration;
    configuration.insert(QStringLiteral("workspaceId"), workspace.id());
    for (const QPair<QString, QVariant> &entry : module.workerSettings(workspace)) {
        configuration.insert(entry.first, entry.second);
    }
    configuration.insert(QStringLiteral("runtimeDirectory"), runtimeDirectory);
    configuration.insert(QStringLiteral("providerCoordinationDatabasePath"),
                         coordinationDatabasePath(runtimeDirectory));
    co_return MkCloudProviderRequestCoordinator::fromConfiguration(
        configuration, refreshLeaseOwner(workspace.id()), workspace.provider(), m_clock, m_timers);
}

// Creates the runtime folder first, since SQLite makes a missing database file but not its missing
// folder. The caller owns the mailbox and closes it.
QCoro::Task<std::unique_ptr<MkCloudRuntimeMailbox>>
MkCloudWorkspaceActions::openAuthorizationMailbox(QString workspaceId)
{
    const QString runtimeDirectory = co_await cloudRuntimeDirectory(workspaceId);
    if (!QDir().mkpath(runtimeDirectory)) {
        throw MkFileSystemException(QStringLiteral("Could not create folder"), runtimeDirectory);
    }
    // Not a "client:" id, so this connection registers no shared client.
    co_return MkCloudRuntimeMailbox::open(
        authorizationEventSourceInstanceId(),
        QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")), m_clock);
}

// None comes from the mailbox itself; a failure is logged and thrown, so callers can tell the two
// apart. Even this read creates the runtime folder if it is absent.
QCoro::Task<std::optional<MkCloudRuntimeAuthorizationState>>
MkCloudWorkspaceActions::readSharedAuthorizationState(MkCloudWorkspaceConfig workspace)
{
    std::exception_ptr failure;
    std::optional<MkCloudRuntimeAuthorizationState> state;
    try {
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
            co_await openAuthorizationMailbox(workspace.id());
        try {
            state = mailbox->authorizationState();
        } catch (...) {
            // Closes the mailbox on the failing path too, before the error leaves for the outer
            // handler.
            mailbox->close();
            throw;
        }
        mailbox->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logCloudAuthorizationFailure(QStringLiteral("Could not read shared cloud authorization state"),
                                     workspace.id(), failure);
        std::rethrow_exception(failure);
    }
    co_return state;
}

// Stores the status and returns the resulting state with its generation. Failing to open the
// mailbox or to record the status is logged and thrown; failing to append the revocation event is
// logged only.
QCoro::Task<MkCloudRuntimeAuthorizationState>
MkCloudWorkspaceActions::recordSharedAuthorizationState(MkCloudWorkspaceConfig workspace,
                                                        MkCloudRuntimeAuthorizationStatus status,
                                                        bool notifyRevocation)
{
    std::exception_ptr failure;
    MkCloudRuntimeAuthorizationState state;
    try {
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
            co_await openAuthorizationMailbox(workspace.id());
        try {
            state = mailbox->recordAuthorizationState(authorizationEventSourceInstanceId(), status);
        } catch (...) {
            mailbox->close();
            throw;
        }
        // Must follow the recording, because the event id is built from the new generation:
        // generation 7 gives "authorization-state:7".
        if (notifyRevocation) {
            MkJson event = MkJson::object();
            event["kind"] = "authorizationRevoked";
            event["workspaceId"] = mkJsonFromString(workspace.id());
            event["sourceInstanceId"] = mkJsonFromString(authorizationEventSourceInstanceId());
            event["eventId"] = mkJsonFromString(QStringLiteral("authorization-state:")
                                                + QString::number(state.generation));
            event["isConnected"] = false;
            event["message"] = "authorization revoked";
            // The state is already stored by now, so a lost event does not turn the call into a
            // failure.
            try {
                mailbox->appendOrderedEvent(event);
            } catch (...) {
                logCloudAuthorizationFailure(
                    QStringLiteral("Could not append the cloud authorization revocation event"),
                    workspace.id(), std::current_exception());
            }
        }
        mailbox->close();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logCloudAuthorizationFailure(QStringLiteral("Could not update shared cloud authorization state"),
                                     workspace.id(), failure);
        std::rethrow_exception(failure);
    }
    co_return state;
}

// Takes no lease itself, so the caller must hold it. The credential is deleted between the two
// states: if the deletion throws, the shared state stays at revoking and does not claim a finished
// revocation. The event goes out with the first step only.
QCoro::Task<void>
MkCloudWorkspaceActions::revokeStoredAuthorizationUnderLease(MkCloudWorkspaceConfig workspace)
{
    co_await recordSharedAuthorizationState(workspace, MkCloudRuntimeAuthorizationStatus::revoking,
                                            true);
    co_await deleteStoredAuthorization(workspace);
    co_await recordSharedAuthorizationState(workspace, MkCloudRuntimeAuthorizationStatus::revoked);
}

// A failed deletion is passed on to the caller, which revokeStoredAuthorizationUnderLease relies
// on to stop before recording revoked.
QCoro::Task<void> MkCloudWorkspaceActions::deleteStoredAuthorization(MkCloudWorkspaceConfig workspace)
{
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    co_await module.deleteCredential(workspace);
}

// Returns whether the refresh token was stored. A missing or empty token gives false without a
// message, even with showFailure set; an exception from the module also becomes false.
QCoro::Task<bool> MkCloudWorkspaceActions::persistSession(MkCloudWorkspaceConfig workspace,
                                                          MkCloudProviderSession session,
                                                          bool showFailure)
{
    if (!session.refreshToken || session.refreshToken->isEmpty()) {
        co_return false;
    }
    // This object may be destroyed while the write is awaited. The workspace and session are the
    // coroutine's own copies, so the message is the one later step that needs the guard.
    QPointer<MkCloudWorkspaceActions> alive(this);
    bool stored = false;
    try {
        const MkCloudProviderModule &module = providerModule(workspace.provider());
        co_await module.writeCredential(workspace, *session.refreshToken);
        stored = true;
    } catch (...) {
        // The store's own error may carry the secret's key but never the secret; it is not shown.
    }
    if (!stored && showFailure && alive) {
        showMessage(kSignInNotSaved);
    }
    co_return stored;
}

// Records a completed sign-in for the other windows: authorizing first, then authorized if the
// token was stored, or revoked if not. If any recording throws, the exception leaves before this
// window is marked as authorized.
QCoro::Task<void>
MkCloudWorkspaceActions::applyInteractiveAuthorization(MkCloudWorkspaceConfig workspace,
                                                       MkCloudProviderSession session)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    // Workspace and session are captured by value, so the closure holds its own copies after being
    // moved into the lease call.
    std::function<QCoro::Task<void>()> record = [this, workspace, session]() -> QCoro::Task<void> {
            co_await recordSharedAuthorizationState(workspace,
                                                    MkCloudRuntimeAuthorizationStatus::authorizing);
            const bool stored = co_await persistSession(workspace, session, true);
            if (stored) {
                co_await recordSharedAuthorizationState(
                    workspace, MkCloudRuntimeAuthorizationStatus::authorized);
            } else {
                // With no stored token the other windows have nothing to restore a session from,
                // so they are sent the revocation event as well.
                co_await recordSharedAuthorizationState(
                    workspace, MkCloudRuntimeAuthorizationStatus::revoked, true);
            }
        };
    // The whole sequence runs under one lease, so that a refresh or revocation that also takes the
    // lease cannot come between the token write and its recorded state.
    co_await withProviderRefreshLease<void>(workspace, std::move(record));
    if (alive) {
        // The session stays usable here until it expires, stored or not.
        setWorkspaceAuthorized(workspace.id(), true);
    }
}

void MkCloudWorkspaceActions::handleCloudConflict(const MkCloudRuntimeEvent &)
{
    // The conflict dialogs come with the conflict resolution; until then the folder panel shows
    // the conflict count.
}

// Completes at once and shows nothing.
QCoro::Task<void> MkCloudWorkspaceActions::showPendingDocumentConflicts()
{
    co_return;
}
