// The cloud workspace actions: the runtime folder and close, the sign-in state shared with other
// windows and the provider account's refresh lease; the conflict dialogs and their resolutions.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/dialogs/mk_cloud_conflict_dialogs.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_cached_file_builder.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "logging/mk_app_logger.h"
#include "workspace/mk_workspace_view_model.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <memory>

namespace {

const QString kCloudAuthorizationArea = QStringLiteral("cloud authorization");
const QString kConflictRuntimeArea = QStringLiteral("cloud runtime");
// This stands in for the event's own text in handleCloudConflict when that text is null or empty,
// whatever kind of conflict raised the event.
const QString kConflictFallbackMessage =
    QStringLiteral("A pending recall rating conflicts with a newer cloud version.");

QString conflictQuoted(const QString &text)
{
    return u'"' + text + u'"';
}

// Shows the conflict's dialog on the page; the choice, or none when it was cancelled or went.
template <typename Dialog, typename Conflict>
QCoro::Task<std::optional<typename Dialog::ChoiceType>>
askConflictChoice(Conflict conflict, QString providerName, QPointer<QWidget> page)
{
    // The dialog has two possible owners here: this unique_ptr, and the page it is opened on. The
    // guard below tells them apart after the wait, because a QPointer turns null once the dialog
    // is destroyed, while the raw pointer inside the unique_ptr would not.
    auto dialog = std::make_unique<Dialog>(conflict, providerName, page.get());
    const QPointer<Dialog> guard(dialog.get());
    const bool closed = co_await dialog->openAndWait(page.get());
    // Releasing gives up ownership without deleting. If the page has already destroyed the dialog,
    // letting the unique_ptr run its destructor would delete it a second time.
    if (!closed || !guard) {
        // The page took it along.
        static_cast<void>(dialog.release());
        co_return std::nullopt;
    }
    // The choice is copied out while the dialog still exists, since the unique_ptr destroys the
    // dialog when this coroutine ends. A dialog closed without a choice gives an empty optional,
    // which callers treat the same as a lost page.
    const std::optional<typename Dialog::ChoiceType> choice = dialog->chosen();
    co_return choice;
}

void logCloudAuthorizationFailure(const QString &message, const QString &workspaceId,
                                  const std::exception_ptr &failure)
{
    MkAppLogger::error(message, kCloudAuthorizationArea,
                       MkAppLogExtras {QStringLiteral("workspace=") + workspaceId,
                                       mkExceptionText(failure), std::nullopt});
}

} // namespace

// Builds the path only and creates nothing on disk; openAuthorizationMailbox makes the folder when
// it needs it. The workspace id is hashed with SHA-256 and written as 64 hex digits, so an id with
// slashes or of any length still gives one valid folder name, and the same id gives the same
// folder each time: root/cloud_runtime/<64 digits>.
QCoro::Task<QString> MkCloudWorkspaceActions::cloudRuntimeDirectory(QString workspaceId)
{
    const QString root = co_await m_dependencies.localDataRoot();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(workspaceId.toUtf8(), QCryptographicHash::Sha256).toHex());
    co_return QDir(root).filePath(QStringLiteral("cloud_runtime/") + hash);
}

// Climbs two levels from the runtime folder, past the hash and past cloud_runtime, to the data
// root. For example, /data/cloud_runtime/ab12 gives /data/cloud-provider-coordination.sqlite.
// Workspaces under one root therefore share a single coordination database, and changing the depth
// of the folder in cloudRuntimeDirectory would silently move it.
QString MkCloudWorkspaceActions::coordinationDatabasePath(const QString &runtimeDirectory) const
{
    // By text: the folders need not exist yet.
    return QDir::cleanPath(runtimeDirectory + QStringLiteral("/../../cloud-provider-coordination.sqlite"));
}

QCoro::Task<void> MkCloudWorkspaceActions::closeCloudRuntime()
{
    // Both fields go first, so an event arriving while the worker closes finds no runtime.
    const QList<QMetaObject::Connection> subscription = std::exchange(m_runtimeEventSubscription, {});
    // The local shared_ptr keeps the handle alive through the await below, although the member is
    // already null. A second call made meanwhile finds no runtime and has nothing to close.
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = std::exchange(m_cloudRuntime, nullptr);
    resetSyncStatus();
    m_documentSyncStatusKey.reset();
    ++m_documentSyncStatusGeneration;
    m_activeDocumentSyncStatus.setValue(std::nullopt);
    bumpCloudStateRevision();
    // The connections are cut before the close is awaited, so events sent during the shutdown no
    // longer arrive through them.
    for (const QMetaObject::Connection &connection : subscription) {
        disconnect(connection);
    }
    // No member is touched after this await, so the coroutine needs no check that the object still
    // exists.
    if (runtime) {
        co_await runtime->close();
    }
}

// Both generation counters and the session fields change before the first suspension, so code that
// runs while the worker closes already sees no active session. The session goes before the
// runtime; in the other order it would still look active during the wait.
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

// Joins the process text, the identity hash and the workspace id, for example
// "refresh:4120:77:ws1" for process 4120, hash 77 and workspace ws1. The same object gets the same
// owner name for a workspace on every call, while another process or another hash gets a different
// one.
QString MkCloudWorkspaceActions::refreshLeaseOwner(const QString &workspaceId) const
{
    return QStringLiteral("refresh:") + processIdText() + QLatin1Char(':')
        + QString::number(m_identityHash) + QLatin1Char(':') + workspaceId;
}

QCoro::Task<std::unique_ptr<MkCloudProviderRequestCoordinator>>
MkCloudWorkspaceActions::openRefreshLeaseCoordinator(MkCloudWorkspaceConfig workspace)
{
    // The module is held by reference across the await that follows, so the object returned by
    // providerModule has to outlive this coroutine.
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    const QString runtimeDirectory = co_await cloudRuntimeDirectory(workspace.id());
    QVariantMap configuration;
    configuration.insert(QStringLiteral("workspaceId"), workspace.id());
    // Inserting into a QVariantMap replaces an existing key, so order decides who wins. A module
    // setting named "workspaceId" would override the entry above, while the two path entries below
    // override whatever the module supplied under those names.
    for (const QPair<QString, QVariant> &entry : module.workerSettings(workspace)) {
        configuration.insert(entry.first, entry.second);
    }
    configuration.insert(QStringLiteral("runtimeDirectory"), runtimeDirectory);
    configuration.insert(QStringLiteral("providerCoordinationDatabasePath"),
                         coordinationDatabasePath(runtimeDirectory));
    // The lease is meant to be seen beyond this object: the database path is common to the
    // workspaces of one data root, and the owner string tells the holders apart.
    co_return MkCloudProviderRequestCoordinator::fromConfiguration(
        configuration, refreshLeaseOwner(workspace.id()), workspace.provider(), m_clock, m_timers);
}

// Opens a new mailbox connection on the workspace's operations.sqlite at each call. The caller
// owns it and closes it explicitly on both the normal and the failing path, as the two functions
// below do.
QCoro::Task<std::unique_ptr<MkCloudRuntimeMailbox>>
MkCloudWorkspaceActions::openAuthorizationMailbox(QString workspaceId)
{
    const QString runtimeDirectory = co_await cloudRuntimeDirectory(workspaceId);
    // SQLite can create a missing database file but not its missing folder, so the folder must
    // come first. mkpath also succeeds when the folder already exists, which makes repeated calls
    // harmless.
    if (!QDir().mkpath(runtimeDirectory)) {
        throw MkFileSystemException(QStringLiteral("Could not create folder"), runtimeDirectory);
    }
    // Not a "client:" id, so this connection registers no shared client.
    co_return MkCloudRuntimeMailbox::open(
        authorizationEventSourceInstanceId(),
        QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")), m_clock);
}

QCoro::Task<std::optional<MkCloudRuntimeAuthorizationState>>
MkCloudWorkspaceActions::readSharedAuthorizationState(MkCloudWorkspaceConfig workspace)
{
    // The failure is carried out of the handler, logged with the workspace id and then thrown
    // again, so a caller can tell an unreadable state from an empty optional, which is returned
    // without any log entry.
    std::exception_ptr failure;
    std::optional<MkCloudRuntimeAuthorizationState> state;
    try {
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox =
            co_await openAuthorizationMailbox(workspace.id());
        try {
            state = mailbox->authorizationState();
        } catch (...) {
            // The mailbox is closed before the error travels on, so the database connection does
            // not stay open while the failure is logged and handled further up.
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

// Writes the new status to the workspace's mailbox and returns the recorded state with its
// generation. With notifyRevocation set it also appends an event for other readers of the mailbox.
// A failure to open the mailbox or record the status is logged and rethrown; a failure to append
// the event is only logged.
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
        // The event has to follow the recording because its id is built from the generation that
        // the recording returned: generation 7 gives "authorization-state:7". Each recorded
        // generation can so be matched to its own event.
        if (notifyRevocation) {
            MkJson event = MkJson::object();
            event["kind"] = "authorizationRevoked";
            event["workspaceId"] = mkJsonFromString(workspace.id());
            event["sourceInstanceId"] = mkJsonFromString(authorizationEventSourceInstanceId());
            event["eventId"] = mkJsonFromString(QStringLiteral("authorization-state:")
                                                + QString::number(state.generation));
            event["isConnected"] = false;
            event["message"] = "authorization revoked";
            // The status is already stored at this point, so a failed append must not make the
            // whole call look failed. Letting it escape would stop
            // revokeStoredAuthorizationUnderLease before it deletes the credential.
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

// Takes no lease itself, so the caller must already hold the provider's refresh lease. Without it,
// a refresh running at the same time could store a new credential between the deletion and the
// final status.
QCoro::Task<void>
MkCloudWorkspaceActions::revokeStoredAuthorizationUnderLease(MkCloudWorkspaceConfig workspace)
{
    // The order is revoking, delete, revoked. If the deletion throws, the shared state stays at
    // revoking and does not claim a removal that did not happen. The event goes out with the first
    // step, so the last step leaves the notify argument at its default.
    co_await recordSharedAuthorizationState(workspace, MkCloudRuntimeAuthorizationStatus::revoking,
                                            true);
    co_await deleteStoredAuthorization(workspace);
    co_await recordSharedAuthorizationState(workspace, MkCloudRuntimeAuthorizationStatus::revoked);
}

QCoro::Task<void> MkCloudWorkspaceActions::deleteStoredAuthorization(MkCloudWorkspaceConfig workspace)
{
    const MkCloudProviderModule &module = providerModule(workspace.provider());
    co_await module.deleteCredential(workspace);
}

// Returns true only when the refresh token was written to the credential store. A store error is
// caught, logged and turned into false, so callers branch on the result and need no handler for
// it.
QCoro::Task<bool> MkCloudWorkspaceActions::persistSession(MkCloudWorkspaceConfig workspace,
                                                          MkCloudProviderSession session,
                                                          bool showFailure)
{
    // A session without a refresh token has nothing to keep for the next start. This counts as not
    // stored, but with no log entry and no message, even when showFailure is true.
    if (!session.refreshToken || session.refreshToken->isEmpty()) {
        co_return false;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    bool stored = false;
    std::exception_ptr failure;
    try {
        // The module lookup sits inside the try, so an error from it is handled like a failed
        // write.
        const MkCloudProviderModule &module = providerModule(workspace.provider());
        co_await module.writeCredential(workspace, *session.refreshToken);
        stored = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The object may have been destroyed during the write. The result of the write still holds,
    // but the members and the message can no longer be used.
    if (!alive) {
        co_return stored;
    }
    const QString workspaceId = workspace.id();
    if (stored) {
        // A successful write clears the mark, so a later failure is reported afresh. With
        // showFailure false: the first failure shows the message, the second is silent, then a
        // success, and the next failure shows it again.
        m_unsavedRenewalShown.remove(workspaceId);
        co_return true;
    }
    // The store's own error may carry the secret's key but never the secret; it is not shown.
    logCloudAuthorizationFailure(QStringLiteral("Could not store the cloud sign-in"), workspaceId,
                                 failure);
    // A renewal fails again at every renewal: the user hears of it once, since the next start
    // will ask for a sign-in.
    if (showFailure || !m_unsavedRenewalShown.contains(workspaceId)) {
        // An interactive failure shows the message each time and does not set the mark, so the
        // first failed renewal after it is still reported once.
        if (!showFailure) {
            m_unsavedRenewalShown.insert(workspaceId);
        }
        showMessage(kSignInNotSaved);
    }
    co_return false;
}

QCoro::Task<void>
MkCloudWorkspaceActions::applyInteractiveAuthorization(MkCloudWorkspaceConfig workspace,
                                                       MkCloudProviderSession session)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    // The steps run as one unit under the lease. Captures of a coroutine lambda live in the
    // closure, not in the coroutine frame, so the std::function moved into
    // withProviderRefreshLease has to stay alive until the task it returned has finished.
    std::function<QCoro::Task<void>()> record = [this, workspace, session]() -> QCoro::Task<void> {
            co_await recordSharedAuthorizationState(workspace,
                                                    MkCloudRuntimeAuthorizationStatus::authorizing);
            const bool stored = co_await persistSession(workspace, session, true);
            // When the token was not stored, other readers must not see an authorized workspace
            // whose credential they cannot load, so the shared status becomes revoked and the
            // event is sent. A session with no refresh token takes this path as well.
            if (stored) {
                co_await recordSharedAuthorizationState(
                    workspace, MkCloudRuntimeAuthorizationStatus::authorized);
            } else {
                co_await recordSharedAuthorizationState(
                    workspace, MkCloudRuntimeAuthorizationStatus::revoked, true);
            }
        };
    // An exception from the lease or from one of the status writes leaves this function here, so
    // the workspace is not marked as authorized below.
    co_await withProviderRefreshLease<void>(workspace, std::move(record));
    if (alive) {
        // The session stays usable here until it expires, stored or not.
        setWorkspaceAuthorized(workspace.id(), true);
    }
}

// Conflicts ----------------------------------------------------------------------------------

bool MkCloudWorkspaceActions::isActiveConflictRuntime(
    const std::shared_ptr<MkCloudRuntimeHandle> &runtime) const
{
    // All three conditions must hold: a handle exists, it is still the current one, and the active
    // runtime is this handle's client. The conflict methods ask again after their waits, because
    // the workspace can be closed or switched while a query runs or a dialog is open.
    return runtime && m_cloudRuntime == runtime && activeCloudRuntime() == &runtime->client();
}

QString MkCloudWorkspaceActions::activeProviderDisplayName() const
{
    const std::optional<MkCloudWorkspaceConfig> workspace = activeCloudWorkspace();
    return workspace ? providerDisplayName(workspace->provider()) : QStringLiteral("Cloud");
}

// Looks for pending conflicts in a fixed order, item mutations, then card ratings, then documents,
// and runs the dialogs of the first kind that has any. If none is pending, or a query or a dialog
// sequence throws, the event's message is shown instead.
QCoro::Task<void> MkCloudWorkspaceActions::handleCloudConflict(MkCloudRuntimeEvent event)
{
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
    if (!isActiveConflictRuntime(runtime)) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    bool shown = false;
    try {
        const QList<MkCloudItemMutationConflict> items = co_await runtime->client().itemMutationConflicts();
        if (!alive) {
            co_return;
        }
        if (!items.isEmpty()) {
            co_await showPendingItemMutationConflicts();
            // Returning from the sequence counts as shown, also when it returned at once because
            // another sequence was already running. The message therefore does not appear on top
            // of an open conflict dialog.
            shown = true;
        } else {
            const QList<MkCloudCardRatingConflict> ratings =
                co_await runtime->client().cardRatingConflicts();
            if (!alive) {
                co_return;
            }
            if (!ratings.isEmpty()) {
                co_await showPendingCardRatingConflicts();
                shown = true;
            } else {
                const QList<MkCloudDocumentConflict> documents =
                    co_await runtime->client().documentConflicts();
                if (!alive) {
                    co_return;
                }
                if (!documents.isEmpty()) {
                    co_await showPendingDocumentConflicts();
                    shown = true;
                }
            }
        }
    } catch (...) {
        // The event's own message stands in for the dialogs that could not be shown.
        shown = false;
    }
    // The liveness check covers the exception path too, since the object may be gone by the time
    // an awaited call fails.
    if (!alive || shown) {
        co_return;
    }
    showMessage(event.message && !event.message->isEmpty() ? *event.message : kConflictFallbackMessage);
}

// Unlike handleCloudConflict, this goes through all three kinds in turn. Cancelling a dialog ends
// only the sequence of its own kind, and the next kind still starts; an exception from one
// sequence skips the kinds after it.
QCoro::Task<void> MkCloudWorkspaceActions::showPendingCloudConflicts()
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    co_await showPendingItemMutationConflicts();
    if (!alive) {
        co_return;
    }
    co_await showPendingCardRatingConflicts();
    if (!alive) {
        co_return;
    }
    co_await showPendingDocumentConflicts();
}

QCoro::Task<void> MkCloudWorkspaceActions::showPendingDocumentConflicts()
{
    co_await runConflictSequence(ConflictKind::document);
}

QCoro::Task<void> MkCloudWorkspaceActions::showPendingCardRatingConflicts()
{
    co_await runConflictSequence(ConflictKind::cardRating);
}

QCoro::Task<void> MkCloudWorkspaceActions::showPendingItemMutationConflicts()
{
    co_await runConflictSequence(ConflictKind::itemMutation);
}

// Settles the conflicts of one kind one after another. Each resolver reads the list again and
// takes its first entry, so a settled conflict has to leave the list or it would be asked about
// again. With three pending, settling the first and cancelling the second ends the loop with two
// left.
QCoro::Task<void> MkCloudWorkspaceActions::runConflictSequence(ConflictKind kind)
{
    const std::shared_ptr<MkCloudRuntimeHandle> runtime = m_cloudRuntime;
    // The flag is shared by the three kinds, so only one conflict sequence runs in this object at
    // a time. A call made during another sequence returns without waiting for it and without
    // queuing its own kind.
    if (m_showingConflicts || !isActiveConflictRuntime(runtime)) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    m_showingConflicts = true;
    std::exception_ptr failure;
    try {
        while (isActiveConflictRuntime(runtime)) {
            bool next = false;
            switch (kind) {
            case ConflictKind::document:
                next = co_await resolveNextDocumentConflict(runtime);
                break;
            case ConflictKind::cardRating:
                next = co_await resolveNextCardRatingConflict(runtime);
                break;
            case ConflictKind::itemMutation:
                next = co_await resolveNextItemMutationConflict(runtime);
                break;
            }
            // A resolver returns false when the list is empty, the user cancels, the page or
            // runtime has gone, or it has already reported a failure. Going on after a cancel
            // would bring the same dialog straight back.
            if (!alive || !next) {
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    // The flag is cleared before the failure is thrown again. Otherwise a single error would leave
    // it set and block later conflict dialogs for the life of this object.
    m_showingConflicts = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Returns true only after the resolution was accepted by the runtime and applied here. Errors from
// the flush, the deletion check, the resolution and the applying are logged and shown in this
// method, then become false, so they end the sequence without reaching its caller.
QCoro::Task<bool>
MkCloudWorkspaceActions::resolveNextDocumentConflict(std::shared_ptr<MkCloudRuntimeHandle> runtime)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    const QList<MkCloudDocumentConflict> conflicts = co_await runtime->client().documentConflicts();
    if (!alive || conflicts.isEmpty()) {
        co_return false;
    }
    const MkCloudDocumentConflict conflict = conflicts.first();
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return false;
    }
    const QString providerName = activeProviderDisplayName();
    const std::optional<MkCloudConflictChoice> choice =
        co_await askConflictChoice<MkCloudConflictDialog>(conflict, providerName, page);
    // The dialog can stay open for a long time. A choice made for a runtime that has since been
    // replaced is dropped, and the conflict is left unresolved by this call.
    if (!alive || !choice || !isActiveConflictRuntime(runtime)) {
        co_return false;
    }
    const QString workspaceId = runtime->client().workspaceId();
    std::exception_ptr failure;
    try {
        // Waiting autosaves are flushed before the deletion check and the resolution, so both
        // start after edits that were still queued have been handled.
        if (m_dependencies.flushAutosaves) {
            co_await m_dependencies.flushAutosaves();
            if (!alive) {
                co_return false;
            }
        }
        // Accepting the deletion closes the note's panes: a pane still holding edits asks to
        // save or discard them first, as a delete from this window does.
        MkCloudDocumentOpenController *open = documentOpenController();
        const std::optional<MkCloudWorkspaceConfig> workspace = activeCloudWorkspace();
        // This asks only when the cloud file was deleted and the choice lets that deletion stand,
        // which means useCloud or saveBoth. With keepLocal the file is restored and its pane
        // stays, so no question is needed.
        if (conflict.remoteDeleted && *choice != MkCloudConflictChoice::keepLocal && open != nullptr
            && workspace) {
            const bool allowed =
                co_await open->confirmItemDelete(false, conflict.itemId, workspace->providerAccountId(),
                                                 conflict.remotePath, workspace->id());
            if (!alive || !allowed || !isActiveConflictRuntime(runtime)) {
                co_return false;
            }
        }
        const MkCloudConflictResolutionReceipt receipt =
            co_await runtime->client().resolveDocumentConflict(conflict.operationId,
                                                               toResolution(*choice));
        // applyConflictResolution works on whichever workspace is active, so a receipt arriving
        // after a switch must not be applied: it would write one workspace's snapshot into
        // another.
        if (!alive || !isActiveConflictRuntime(runtime)) {
            co_return false;
        }
        co_await applyConflictResolution(*choice, conflict, receipt);
        if (!alive) {
            co_return false;
        }
    } catch (...) {
        // C++ does not allow co_await inside a handler, and the object must be checked before it
        // is used, so the exception is kept and dealt with below.
        failure = std::current_exception();
    }
    if (failure) {
        if (alive) {
            mkLogCloudWorkspaceFailure(QStringLiteral("Could not resolve cloud document conflict"),
                                       kConflictRuntimeArea,
                                       QStringLiteral("workspace=") + workspaceId
                                           + QStringLiteral(" file=") + conflict.remotePath,
                                       failure);
            showMessage(QStringLiteral("Could not resolve ") + conflictQuoted(conflict.itemName)
                        + QStringLiteral(". The local conflict copy was preserved."));
        }
        co_return false;
    }
    co_return true;
}

// Brings the index and the open panes in line with the runtime's receipt. Missing parts of the
// receipt raise an exception before anything is changed, and resolveNextDocumentConflict turns it
// into a log entry and a message. The arguments are taken by value because references could dangle
// across the awaits.
QCoro::Task<void> MkCloudWorkspaceActions::applyConflictResolution(MkCloudConflictChoice choice,
                                                                   MkCloudDocumentConflict conflict,
                                                                   MkCloudConflictResolutionReceipt receipt)
{
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    if (!active) {
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    // The branch follows the receipt and not the conflict, so it reflects what the runtime
    // reported after resolving.
    if (receipt.remoteDeleted) {
        co_await applyRemoteDeletionResolution(choice, std::move(conflict), std::move(receipt),
                                               workspace);
        co_return;
    }
    const QString provider = providerDisplayName(workspace.provider());
    if (!receipt.original) {
        throw MkStateException(provider + QStringLiteral(" did not return the resolved document."));
    }
    if (choice == MkCloudConflictChoice::saveBoth && !receipt.localCopy) {
        throw MkStateException(provider + QStringLiteral(" did not create the local conflict copy."));
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    const MkCloudSourceSnapshot original = *receipt.original;
    // The original is recorded for all three choices, before any pane is refreshed from it.
    co_await recordSynchronizedSnapshot(original);
    if (!alive) {
        co_return;
    }
    const MkCloudCachedFile originalFile =
        MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, original);
    MkCloudDocumentOpenController *open = documentOpenController();
    bool refreshed = false;
    if (open != nullptr) {
        // The result is kept because useCloud needs it: if the refresh reported true, the file is
        // not opened a second time; if it reported false or there is no open controller, the
        // cached file is opened below.
        refreshed = co_await open->refreshRemoteFile(originalFile);
        if (!alive) {
            co_return;
        }
    }
    switch (choice) {
    case MkCloudConflictChoice::keepLocal:
        showMessage(conflictQuoted(original.itemName) + QStringLiteral(" was uploaded to ") + provider
                    + u'.');
        break;
    case MkCloudConflictChoice::useCloud:
        if (!refreshed && m_dependencies.openCachedMarkdownFile) {
            co_await m_dependencies.openCachedMarkdownFile(originalFile);
            if (!alive) {
                co_return;
            }
        }
        showMessage(QStringLiteral("The ") + provider + QStringLiteral(" version is now open."));
        break;
    // The original has been recorded and refreshed by now, so only the copy is left. It is
    // recorded before it is opened, and the controller refresh comes last; the other two choices
    // do without that refresh because they add no file.
    case MkCloudConflictChoice::saveBoth: {
        const MkCloudSourceSnapshot copy = *receipt.localCopy;
        co_await recordSynchronizedSnapshot(copy);
        if (!alive) {
            co_return;
        }
        if (m_dependencies.openCreatedMarkdownFile) {
            const MkCloudCachedFile copyFile = MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, copy);
            co_await m_dependencies.openCreatedMarkdownFile(copyFile);
            if (!alive) {
                co_return;
            }
        }
        co_await m_controller->refresh(false);
        if (!alive) {
            co_return;
        }
        showMessage(QStringLiteral("Both versions were kept. The local copy is now open."));
        break;
    }
    }
}

// Handles the three choices for a file deleted in the cloud. keepLocal needs receipt.original, the
// recreated file; saveBoth needs receipt.localCopy, the new file; useCloud needs neither. Both
// requirements are checked before the index or a pane is touched.
QCoro::Task<void> MkCloudWorkspaceActions::applyRemoteDeletionResolution(
    MkCloudConflictChoice choice, MkCloudDocumentConflict conflict,
    MkCloudConflictResolutionReceipt receipt, MkCloudWorkspaceConfig workspace)
{
    const QString provider = providerDisplayName(workspace.provider());
    if (choice == MkCloudConflictChoice::keepLocal && !receipt.original) {
        throw MkStateException(provider + QStringLiteral(" did not restore the local document."));
    }
    if (choice == MkCloudConflictChoice::saveBoth && !receipt.localCopy) {
        throw MkStateException(provider + QStringLiteral(" did not create the local copy."));
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    MkCloudDocumentOpenController *open = documentOpenController();
    QString message;
    if (choice == MkCloudConflictChoice::keepLocal) {
        const MkCloudSourceSnapshot original = *receipt.original;
        co_await recordSynchronizedSnapshot(original);
        if (!alive) {
            co_return;
        }
        if (open != nullptr) {
            // The recreated file has an item id of its own; the pane still knows the old one.
            const MkCloudCachedFile restored =
                MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, original);
            // Passing the old id lets the refresh find the pane under the identity it still has
            // and move it to the restored file. With the new id alone, no open pane would match.
            const std::optional<QString> previousItemId(conflict.itemId);
            co_await open->refreshRemoteFile(restored, previousItemId);
            if (!alive) {
                co_return;
            }
        }
        message = conflictQuoted(original.itemName) + QStringLiteral(" was restored to ") + provider
            + u'.';
    } else {
        if (open != nullptr) {
            open->reconcileItemDelete(false, conflict.itemId, workspace.providerAccountId(),
                                      conflict.remotePath, workspace.id());
        }
        // The deleted path leaves the index before a copy is recorded further down. In the reverse
        // order, a copy saved at the same path would lose its fresh entry.
        co_await m_localIndexController->recordDeletedItem(conflict.remotePath, workspace.id());
        if (!alive) {
            co_return;
        }
        if (choice == MkCloudConflictChoice::useCloud) {
            message = QStringLiteral("The ") + provider + QStringLiteral(" deletion was accepted.");
        } else {
            const MkCloudSourceSnapshot copy = *receipt.localCopy;
            co_await recordSynchronizedSnapshot(copy);
            if (!alive) {
                co_return;
            }
            if (m_dependencies.openCreatedMarkdownFile) {
                const MkCloudCachedFile copyFile =
                    MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, copy);
                co_await m_dependencies.openCreatedMarkdownFile(copyFile);
                if (!alive) {
                    co_return;
                }
            }
            message = QStringLiteral("The local version was saved as a new ") + provider
                + QStringLiteral(" file.");
        }
    }
    showMessage(message);
    co_await m_controller->refresh(false);
}

// Settles the first pending rating conflict and returns true when the next one may be shown. A
// failed resolution is logged and shown here and gives false, while errors from the list query,
// the autosave flush or the later index and pane updates pass through to runConflictSequence.
QCoro::Task<bool>
MkCloudWorkspaceActions::resolveNextCardRatingConflict(std::shared_ptr<MkCloudRuntimeHandle> runtime)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    const QList<MkCloudCardRatingConflict> conflicts = co_await runtime->client().cardRatingConflicts();
    if (!alive || conflicts.isEmpty()) {
        co_return false;
    }
    const MkCloudCardRatingConflict conflict = conflicts.first();
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return false;
    }
    const QString providerName = activeProviderDisplayName();
    const std::optional<MkCloudCardRatingConflictChoice> choice =
        co_await askConflictChoice<MkCloudCardRatingConflictDialog>(conflict, providerName, page);
    if (!alive || !choice || !isActiveConflictRuntime(runtime)) {
        co_return false;
    }
    if (m_dependencies.flushAutosaves) {
        co_await m_dependencies.flushAutosaves();
        if (!alive) {
            co_return false;
        }
    }
    const std::optional<MkCloudWorkspaceConfig> active = activeCloudWorkspace();
    // The flush is another wait during which the workspace can change. Comparing ids makes sure
    // the account used below belongs to the runtime that reported the conflict.
    if (!active || active->id() != runtime->client().workspaceId()) {
        co_return false;
    }
    const MkCloudWorkspaceConfig workspace = *active;
    MkCloudDocumentOpenController *open = documentOpenController();
    // This check comes after the flush, so edits that autosave has just written no longer count as
    // dirty. If the note is still dirty, nothing is sent to the runtime and the conflict stays
    // pending until the user has saved.
    if (open != nullptr
        && open->trackedDocumentState(conflict.itemId, workspace.providerAccountId(), workspace.id())
            == MkCloudTrackedDocumentState::dirty) {
        showMessage(QStringLiteral("Save ") + conflictQuoted(conflict.itemName)
                    + QStringLiteral(" before resolving its review conflict."));
        co_return false;
    }
    std::optional<MkCloudCardRatingConflictResolutionReceipt> receipt;
    std::exception_ptr failure;
    try {
        receipt = co_await runtime->client().resolveCardRatingConflict(conflict.operationId,
                                                                      toResolution(*choice));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return false;
    }
    if (failure) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not resolve cloud card rating conflict"),
                                   kConflictRuntimeArea,
                                   QStringLiteral("workspace=") + workspace.id()
                                       + QStringLiteral(" file=") + conflict.remotePath
                                       + QStringLiteral(" card=") + conflict.cardId.value_or(QString()),
                                   failure);
        showMessage(QStringLiteral("Could not resolve the review conflict for ")
                    + conflictQuoted(conflict.itemName) + u'.');
        co_return false;
    }
    if (!isActiveConflictRuntime(runtime)) {
        co_return false;
    }
    // The snapshot is used only when the receipt asks for it. Otherwise the index and the open
    // pane stay as they are, and only the message below is shown.
    if (receipt->refreshLocalIndex) {
        const MkCloudSourceSnapshot snapshot = receipt->snapshot;
        co_await recordSynchronizedSnapshot(snapshot);
        if (!alive) {
            co_return false;
        }
        if (open != nullptr) {
            const MkCloudCachedFile refreshed =
                MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, snapshot);
            co_await open->refreshRemoteFile(refreshed);
            if (!alive) {
                co_return false;
            }
        }
    }
    const QString provider = providerDisplayName(workspace.provider());
    showMessage(*choice == MkCloudCardRatingConflictChoice::keepRating
                    ? QStringLiteral("Your rating was applied to the current ") + provider
                        + QStringLiteral(" card.")
                    : QStringLiteral("The ") + provider + QStringLiteral(" card schedule was kept."));
    co_return true;
}

// Settles the first pending item mutation conflict. It treats errors in two ways: a runtime
// exception carries text for the user and is shown, while any other exception is rethrown to the
// sequence and on to its caller.
QCoro::Task<bool>
MkCloudWorkspaceActions::resolveNextItemMutationConflict(std::shared_ptr<MkCloudRuntimeHandle> runtime)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    const QList<MkCloudItemMutationConflict> conflicts = co_await runtime->client().itemMutationConflicts();
    if (!alive || conflicts.isEmpty()) {
        co_return false;
    }
    const MkCloudItemMutationConflict conflict = conflicts.first();
    const QPointer<QWidget> page = dialogParent();
    if (!page) {
        co_return false;
    }
    const QString providerName = activeProviderDisplayName();
    const std::optional<MkCloudItemConflictChoice> choice =
        co_await askConflictChoice<MkCloudItemConflictDialog>(conflict, providerName, page);
    if (!alive || !choice || !isActiveConflictRuntime(runtime)) {
        co_return false;
    }
    std::optional<MkCloudItemConflictResolutionReceipt> receipt;
    std::exception_ptr failure;
    std::optional<QString> runtimeError;
    try {
        receipt = co_await runtime->client().resolveItemMutationConflict(conflict.operationId,
                                                                        toResolution(*choice));
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        // The text is copied out because the caught exception may be gone once the handler ends,
        // and the message can be shown only after the liveness check.
        runtimeError = error.message();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (runtimeError) {
        showMessage(*runtimeError);
        co_return false;
    }
    if (!receipt->changes.isEmpty()) {
        co_await applyRemoteChanges(receipt->changes);
        if (!alive) {
            co_return false;
        }
    }
    // The revision moves on even when the receipt lists no changes, because the pending conflict
    // itself has been settled.
    bumpCloudStateRevision();
    co_return true;
}
