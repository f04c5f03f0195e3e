// The cloud workspace actions: the registry of this window, kept current through an observer,
// and the completion of removals that another window committed but did not finish.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/mk_cloud_file_cache.h"
#include "cloud/mk_cloud_workspace_registry_observer.h"
#include "cloud/runtime/store/mk_cloud_operation_store.h"
#include "config/mk_app_config.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "platform/directory_watch/mk_directory_watch_platform.h"
#include "search/index/mk_search_index.h"
#include "workspace/mk_workspace_view_model.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <exception>

namespace {

const QString kRegistryArea = QStringLiteral("cloud workspace registry");
const QString kRegistryRemovalArea = QStringLiteral("cloud workspace removal");

// Both statuses count as committed: removing still has steps to run, while removed has only its
// cleaning left. An empty state gives false, so a database without a workspace state never leads
// to a removal.
bool registryRemovalIsCommitted(const std::optional<MkCloudRuntimeWorkspaceState> &state)
{
    return state
        && (state->status == MkCloudRuntimeWorkspaceStatus::removing
            || state->status == MkCloudRuntimeWorkspaceStatus::removed);
}

// Turns a refused step into an exception, so recoverCommittedWorkspaceRemoval leaves through its
// catch block, returns false and can be tried again.
void requireRecoveryStep(bool changed)
{
    if (!changed) {
        throw MkStateException(MkCloudWorkspaceActions::kRemovalClaimLost);
    }
}

// A window that went away meanwhile ends the attempt; the next window finishes it.
void requireRecoveringWindow(const QPointer<MkCloudWorkspaceActions> &alive)
{
    if (!alive) {
        throw MkStateException(QStringLiteral("The window closed during the cloud workspace removal."));
    }
}

} // namespace

// Callers that overlap share one load: the first creates the promise and starts the loader, the
// others wait on the same future. The shortcut needs the observer as well as the registry, so
// after an observer failed to start, the next call loads again and gives observation another try.
QCoro::Task<MkCloudWorkspaceRegistry> MkCloudWorkspaceActions::ensureCloudWorkspaceRegistryLoaded()
{
    if (m_registry && m_registryObserver) {
        const MkCloudWorkspaceRegistry known = *m_registry;
        co_return known;
    }
    // Held here: a load that ends at once clears the field before this call reads it.
    std::optional<QFuture<MkCloudWorkspaceRegistry>> shared = m_registryLoad;
    if (!shared) {
        auto promise = std::make_shared<QPromise<MkCloudWorkspaceRegistry>>();
        promise->start();
        m_registryLoad = promise->future();
        shared = m_registryLoad;
        const quint64 token = ++m_registryLoadToken;
        // The loader has no captures and takes everything as parameters. Parameters are copied
        // into the coroutine frame, while captures would be gone with the temporary lambda at the
        // end of this statement, before the load resumes.
        [](QPointer<MkCloudWorkspaceActions> actions, quint64 started,
           std::shared_ptr<QPromise<MkCloudWorkspaceRegistry>> finished) -> QCoro::Task<void> {
            try {
                const MkCloudWorkspaceRegistry registry = co_await actions->initializeCloudWorkspaceRegistry();
                finished->addResult(registry);
            } catch (...) {
                // The failure reaches the callers waiting on this future. As the field is cleared
                // after a failure too, a later call starts a new load instead of repeating the old
                // error.
                finished->setException(std::current_exception());
            }
            // Cleared only when it is still this load, so a later one is never forgotten.
            if (actions && actions->m_registryLoadToken == started) {
                actions->m_registryLoad.reset();
            }
            // Finishing comes after the field is cleared, so a waiter that resumes and asks again
            // does not join a load that is already over.
            finished->finish();
        }(QPointer<MkCloudWorkspaceActions>(this), token, promise);
    }
    const QFuture<MkCloudWorkspaceRegistry> load = *shared;
    const MkCloudWorkspaceRegistry registry = co_await load;
    co_return registry;
}

// Recovery runs between loading and publishing, so a workspace with a committed removal is
// filtered out before the model sees the registry. Without a store the result is an empty registry
// and m_registry stays unset. If the window is disposed or destroyed during a wait, the caller
// still gets the registry but no member is touched.
QCoro::Task<MkCloudWorkspaceRegistry> MkCloudWorkspaceActions::initializeCloudWorkspaceRegistry()
{
    if (m_dependencies.cloudWorkspaceStore == nullptr) {
        co_return MkCloudWorkspaceRegistry {};
    }
    QPointer<MkCloudWorkspaceActions> alive(this);
    const MkCloudWorkspaceRegistry loaded = co_await m_dependencies.cloudWorkspaceStore->load();
    const MkCloudWorkspaceRegistry registry = co_await recoverInterruptedWorkspaceRemovals(loaded);
    if (alive && !m_disposed) {
        m_registry = registry;
        applyCloudWorkspaceRegistry(registry);
        co_await startRegistryObserver(registry);
    }
    co_return registry;
}

// Without a registry this goes through the shared load, which recovers removals and starts the
// observer itself. With one, it publishes that registry directly and starts the observer.
QCoro::Task<void>
MkCloudWorkspaceActions::startCloudWorkspaceRegistryObservation(std::optional<MkCloudWorkspaceRegistry> registry)
{
    if (!registry) {
        co_await ensureCloudWorkspaceRegistryLoaded();
        co_return;
    }
    if (m_disposed) {
        co_return;
    }
    // Start-up already finished the interrupted removals of this registry.
    m_registry = *registry;
    applyCloudWorkspaceRegistry(*registry);
    co_await startRegistryObserver(*registry);
}

// Does nothing when an observer is already stored. A failed start is logged and not thrown: the
// window keeps the registry it has, only without live updates.
QCoro::Task<void> MkCloudWorkspaceActions::startRegistryObserver(MkCloudWorkspaceRegistry registry)
{
    if (m_disposed || m_registryObserver || m_dependencies.cloudWorkspaceStore == nullptr) {
        co_return;
    }
    MkDirectoryWatchPlatform &watch = m_dependencies.registryWatchPlatform != nullptr
        ? *m_dependencies.registryWatchPlatform
        : MkDirectoryWatchPlatform::system();
    // Stored before it starts, so a concurrent start does nothing.
    m_registryObserver = std::make_unique<MkCloudWorkspaceRegistryObserver>(
        *m_dependencies.cloudWorkspaceStore,
        [this](MkCloudWorkspaceRegistry reported) {
            // Reports go through the queue and not straight to the model, so committed removals
            // are recovered first and the reports are handled one after another.
            return enqueueCloudWorkspaceRegistryReconciliation(std::move(reported));
        },
        kRegistryPollInterval, kRegistryDebounce, watch, m_timers);
    // Kept to recognise this observer after the wait, when disposal may already have moved it out
    // of the member.
    MkCloudWorkspaceRegistryObserver *observer = m_registryObserver.get();
    QPointer<MkCloudWorkspaceActions> alive(this);
    bool started = false;
    try {
        co_await observer->start(std::move(registry));
        started = true;
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not start cloud workspace registry observation"),
                           kRegistryArea,
                           MkAppLogExtras {std::nullopt, mkExceptionText(std::current_exception()),
                                           std::nullopt});
    }
    // Only an observer that failed and is still the stored one is torn down here. The window is
    // tested before the member is read, because the member is gone with the window.
    if (started || !alive || m_registryObserver.get() != observer) {
        co_return;
    }
    // The member is emptied before the wait, so nobody uses the failed observer while it closes;
    // the local pointer keeps it alive until then.
    std::unique_ptr<MkCloudWorkspaceRegistryObserver> failed = std::move(m_registryObserver);
    co_await failed->close();
}

QCoro::Task<void> MkCloudWorkspaceActions::refreshCloudWorkspaceRegistryObservation()
{
    if (m_disposed || !m_registryObserver) {
        co_return;
    }
    co_await m_registryObserver->checkForChanges();
}

// An active workspace that the registry no longer lists stays visible, so the model's active id
// still has an entry. With C active and a registry of A and B, the model gets C, A, B; with A
// active it gets A, B unchanged.
void MkCloudWorkspaceActions::applyCloudWorkspaceRegistry(const MkCloudWorkspaceRegistry &registry)
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    if (model == nullptr) {
        return;
    }
    const std::optional<QString> active = model->activeCloudWorkspaceId();
    QList<MkCloudWorkspaceConfig> workspaces = registry.workspaces;
    const bool listed = active
        && std::any_of(workspaces.cbegin(), workspaces.cend(),
                       [&](const MkCloudWorkspaceConfig &workspace) { return workspace.id() == *active; });
    if (active && !listed) {
        if (const std::optional<MkCloudWorkspaceConfig> open = model->activeCloudWorkspace()) {
            workspaces.prepend(*open);
        }
    }
    model->setCloudWorkspaces(active, workspaces);
}

QCoro::Task<void>
MkCloudWorkspaceActions::enqueueCloudWorkspaceRegistryReconciliation(MkCloudWorkspaceRegistry registry)
{
    // Marks the newest report. If reports 4 and 5 are both queued, step 4 still finishes
    // interrupted removals, but its registry is dropped because the counter already stands at 5;
    // only step 5 publishes.
    const qint64 generation = ++m_registryReconciliationGeneration;
    QPointer<MkCloudWorkspaceActions> alive(this);
    // The step catches its own failures, so the queue goes on after one.
    std::function<QCoro::Task<void>()> step = [this, alive, generation, registry]() -> QCoro::Task<void> {
        // The step may run long after it was queued, so the window is checked before any member is
        // read, and again after the recovery has waited.
        if (!alive || m_disposed) {
            co_return;
        }
        try {
            const MkCloudWorkspaceRegistry recovered = co_await recoverInterruptedWorkspaceRemovals(registry);
            if (alive && !m_disposed && generation == m_registryReconciliationGeneration) {
                m_registry = recovered;
                applyCloudWorkspaceRegistry(recovered);
            }
        } catch (...) {
            MkAppLogger::error(QStringLiteral("Could not reconcile cloud workspace registry changes"),
                               kRegistryArea,
                               MkAppLogExtras {std::nullopt, mkExceptionText(std::current_exception()),
                                               std::nullopt});
        }
    };
    co_await m_registryReconciliation.append(std::move(step));
}

// Recovers without storing or showing anything. The result can be handed to
// startCloudWorkspaceRegistryObservation, which does no recovery on a registry it is given.
QCoro::Task<MkCloudWorkspaceRegistry>
MkCloudWorkspaceActions::prepareLoadedCloudWorkspaceRegistry(MkCloudWorkspaceRegistry registry)
{
    const MkCloudWorkspaceRegistry recovered = co_await recoverInterruptedWorkspaceRemovals(std::move(registry));
    co_return recovered;
}

// Looks into the runtime database of each listed workspace and completes the removals found
// committed there. A committed workspace is left out of the result even when its completion fails;
// a timer then tries again. If nothing was committed, the registry comes back as it was, without a
// second load.
QCoro::Task<MkCloudWorkspaceRegistry>
MkCloudWorkspaceActions::recoverInterruptedWorkspaceRemovals(MkCloudWorkspaceRegistry registry)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    QSet<QString> removedIds;
    for (const MkCloudWorkspaceConfig &config : registry.workspaces) {
        const QString directory = co_await cloudRuntimeDirectory(config.id());
        if (!alive) {
            co_return registry;
        }
        const QString databasePath = QDir(directory).filePath(QStringLiteral("operations.sqlite"));
        // Without a database there is no recorded removal, so the workspace stays listed.
        if (!QFileInfo::exists(databasePath)) {
            continue;
        }
        bool committed = false;
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox;
        // This mailbox only reads the state and is closed before the recovery opens its own. If
        // reading fails, the workspace stays listed, since nothing shows that its removal was
        // committed.
        try {
            mailbox = MkCloudRuntimeMailbox::open(workspaceRemovalRecoverySourceId(config.id()),
                                                  databasePath, m_clock);
            committed = registryRemovalIsCommitted(mailbox->workspaceState());
            mailbox->close();
        } catch (...) {
            if (mailbox) {
                mailbox->close();
            }
            MkAppLogger::error(QStringLiteral("Could not inspect interrupted cloud workspace removal"),
                               kRegistryRemovalArea,
                               MkAppLogExtras {QStringLiteral("workspace=") + config.id(),
                                               mkExceptionText(std::current_exception()), std::nullopt});
            continue;
        }
        if (!committed) {
            continue;
        }
        removedIds.insert(config.id());
        const bool completed = co_await recoverCommittedWorkspaceRemoval(config);
        if (!alive) {
            // The registry returned here is unfiltered. Callers that publish check the window
            // first, so it is not shown.
            co_return registry;
        }
        if (!completed) {
            scheduleCommittedWorkspaceRemovalRecovery(config);
        }
    }
    if (removedIds.isEmpty()) {
        co_return registry;
    }
    // The completions may have changed the file; an unreadable version is never swallowed.
    MkCloudWorkspaceRegistry reloaded = registry;
    std::exception_ptr unsupported;
    try {
        reloaded = co_await m_dependencies.cloudWorkspaceStore->load();
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        unsupported = std::current_exception();
    } catch (...) {
    }
    if (unsupported) {
        std::rethrow_exception(unsupported);
    }
    const MkAppConfig appConfig = co_await loadLocalConfigForRemovalRecovery();
    // A fresh load still needs the filter, because a removal that did not complete may have left
    // its entry in the store.
    co_return registryWithoutCloudWorkspaces(reloaded, removedIds, appConfig);
}

// True means no retry is needed: the database or window is gone, the removal is not committed, or
// all steps succeeded. False means another owner holds the claim or a step failed. The registry
// entry is dropped near the end on purpose: recoverInterruptedWorkspaceRemovals finds removals by
// walking the entries, so dropping it earlier would hide unfinished work from the next window.
QCoro::Task<bool> MkCloudWorkspaceActions::recoverCommittedWorkspaceRemoval(MkCloudWorkspaceConfig config)
{
    QPointer<MkCloudWorkspaceActions> alive(this);
    const QString workspaceId = config.id();
    const QString directory = co_await cloudRuntimeDirectory(workspaceId);
    const QString databasePath = QDir(directory).filePath(QStringLiteral("operations.sqlite"));
    if (!alive || !QFileInfo::exists(databasePath)) {
        co_return true;
    }
    const QString source = workspaceRemovalRecoverySourceId(workspaceId);
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox;
    std::shared_ptr<MkSingleShotTimer> heartbeat;
    auto claimLost = std::make_shared<bool>(false);
    std::optional<qint64> generation;
    bool done = false;
    try {
        mailbox = MkCloudRuntimeMailbox::open(source, databasePath, m_clock);
        bool claimed = false;
        bool alreadyRemoved = false;
        if (!registryRemovalIsCommitted(mailbox->workspaceState())) {
            done = true;
        } else {
            const MkCloudWorkspaceRemovalClaim claim = mailbox->beginWorkspaceRemoval(processIdText(), source);
            if (claim.status == MkCloudWorkspaceRemovalClaimStatus::inUse
                || claim.status == MkCloudWorkspaceRemovalClaimStatus::removalInProgress) {
                // Each retry comes through here while another owner works, so the set keeps the
                // message from being shown again for the same workspace.
                if (!m_removalRecoveriesInProgress.contains(workspaceId)) {
                    m_removalRecoveriesInProgress.insert(workspaceId);
                    showMessage(kRemovalFinishingElsewhere);
                }
            } else if (claim.state) {
                claimed = true;
                alreadyRemoved = claim.status == MkCloudWorkspaceRemovalClaimStatus::alreadyRemoved;
                generation = claim.state->generation;
            }
        }
        if (claimed) {
            // Renewal starts before the first long wait, so the claim is kept up while the
            // provider, cache, index and registry steps run.
            heartbeat = startRemovalClaimRenewal(*mailbox, *generation, source, claimLost);
            if (!alreadyRemoved) {
                // A row in removed was revoked before it got there.
                std::function<QCoro::Task<void>()> revoke = [this, config]() {
                    return revokeStoredAuthorizationUnderLease(config);
                };
                // Revocation must succeed before completeWorkspaceRemoval, because an attempt that
                // finds the removed status skips it. If it throws, the status is not advanced and
                // the next attempt revokes again.
                co_await withProviderRefreshLease<void>(config, std::move(revoke));
                requireRecoveringWindow(alive);
                purgeWorkspaceRuntimeData(directory);
                // A claim known to be lost stops here before the mailbox is asked. Otherwise the
                // generation and source tie the step to the claim taken above.
                requireRecoveryStep(!*claimLost && mailbox->completeWorkspaceRemoval(*generation, source));
            } else {
                purgeWorkspaceRuntimeData(directory);
            }
            requireRecoveryStep(!*claimLost
                                && mailbox->purgeRemovedWorkspaceCoordinationData(*generation, source));
            co_await m_fileCache->removeWorkspace(workspaceId);
            requireRecoveringWindow(alive);
            co_await deleteWorkspaceIndex(workspaceId);
            requireRecoveringWindow(alive);
            const MkAppConfig appConfig = co_await loadLocalConfigForRemovalRecovery();
            requireRecoveringWindow(alive);
            if (m_dependencies.cloudWorkspaceStore != nullptr) {
                // The filter is applied to the registry the store passes in, not to the config
                // list this recovery began with, so other stored entries are kept. Its data is
                // captured by value because the update is asynchronous.
                MkCloudWorkspaceStore::Transform without =
                    [workspaceId, appConfig](const MkCloudWorkspaceRegistry &stored) {
                        return registryWithoutCloudWorkspaces(stored, {workspaceId}, appConfig);
                    };
                co_await m_dependencies.cloudWorkspaceStore->update(std::move(without));
                requireRecoveringWindow(alive);
            }
            // Comes last, so a failure in any earlier step leaves the removal unfinished and the
            // attempt returns false.
            requireRecoveryStep(!*claimLost && mailbox->finishWorkspaceRemoval(*generation, source));
            setWorkspaceAuthorized(workspaceId, false);
            m_removalRecoveriesInProgress.remove(workspaceId);
            done = true;
        }
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Could not finish interrupted cloud workspace removal"),
                           kRegistryRemovalArea,
                           MkAppLogExtras {QStringLiteral("workspace=") + workspaceId
                                               + QStringLiteral(" generation=")
                                               + (generation ? QString::number(*generation)
                                                             : QStringLiteral("null")),
                                           mkExceptionText(std::current_exception()), std::nullopt});
        done = false;
    }
    // The renewal callback holds a plain pointer to the mailbox, so it must be cancelled before
    // the mailbox is closed and destroyed.
    if (heartbeat) {
        heartbeat->cancel();
    }
    if (mailbox) {
        mailbox->close();
    }
    co_return done;
}

// Keeps at most one waiting timer per workspace. Each firing makes one attempt and schedules the
// next until an attempt returns true or the window is disposed.
void MkCloudWorkspaceActions::scheduleCommittedWorkspaceRemovalRecovery(MkCloudWorkspaceConfig config)
{
    const QString workspaceId = config.id();
    if (m_disposed || m_removalRecoveryTimers.count(workspaceId) > 0) {
        return;
    }
    std::unique_ptr<MkSingleShotTimer> timer = m_timers.createSingleShotTimer([this, config] {
        const auto found = m_removalRecoveryTimers.find(config.id());
        if (found == m_removalRecoveryTimers.end()) {
            return;
        }
        // The fired timer is released after its callback returns, never inside it.
        std::shared_ptr<MkSingleShotTimer> fired(std::move(found->second));
        // Erased before the attempt, since a failed attempt schedules again and would be turned
        // away if the old entry were still there.
        m_removalRecoveryTimers.erase(found);
        QTimer::singleShot(0, this, [fired] {});
        if (m_disposed) {
            return;
        }
        [](QPointer<MkCloudWorkspaceActions> actions, MkCloudWorkspaceConfig retried) -> QCoro::Task<void> {
            const bool completed = co_await actions->recoverCommittedWorkspaceRemoval(retried);
            if (actions && !completed) {
                actions->scheduleCommittedWorkspaceRemovalRecovery(retried);
            }
        }(QPointer<MkCloudWorkspaceActions>(this), config);
    });
    timer->start(kRemovalRecoveryRetry);
    m_removalRecoveryTimers.emplace(workspaceId, std::move(timer));
}

// True only while a retry is waiting; during the attempt itself the entry is already gone.
bool MkCloudWorkspaceActions::hasRemovalRecoveryScheduled(const QString &workspaceId) const
{
    return m_removalRecoveryTimers.count(workspaceId) > 0;
}

// Empties the database first and deletes the snapshots after it. The database file stays, because
// the mailbox still records the progress of the removal in it. Repeating the purge is expected: a
// retry runs it again, and a missing snapshots folder is skipped.
void MkCloudWorkspaceActions::purgeWorkspaceRuntimeData(const QString &runtimeDirectory)
{
    // Links resolved: a "snapshots" that is a link passes a check of the spelled path, and
    // deleting through it would empty its target. Checked first, so a refusal deletes nothing.
    const QString root = QFileInfo(runtimeDirectory).canonicalFilePath();
    const QFileInfo snapshots(QDir(runtimeDirectory).filePath(QStringLiteral("snapshots")));
    std::optional<QString> snapshotFolder;
    // A link whose target is missing does not count as existing, so it is asked for separately. It
    // resolves to an empty path and is refused below.
    if (snapshots.exists() || snapshots.isSymLink()) {
        const QString resolved = snapshots.canonicalFilePath();
        // The slash makes the prefix a whole folder: with root /r/ws, the path /r/ws-old/snapshots
        // fails. An empty root is refused first, as the prefix would shrink to "/" and match every
        // absolute path. The name check refuses a link to another folder inside the root, such as
        // /r/ws/other.
        if (root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/'))
            || QFileInfo(resolved).fileName() != u"snapshots") {
            throw MkStateException(kInvalidSnapshotDirectory);
        }
        snapshotFolder = resolved;
    }
    MkCloudOperationStore store(m_clock);
    store.open(QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")));
    // Held back so the store is closed before the failure leaves; the snapshots are then not
    // touched.
    std::exception_ptr failure;
    try {
        store.purgeWorkspaceData();
    } catch (...) {
        failure = std::current_exception();
    }
    store.close();
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (snapshotFolder && !QDir(*snapshotFolder).removeRecursively()) {
        throw MkFileSystemException(QStringLiteral("Could not delete the cloud runtime snapshots"),
                                    *snapshotFolder);
    }
}

// Prefers the last active local workspace if it is still listed, then the first one. Empty means
// there are no local workspaces at all.
std::optional<MkWorkspaceConfig> MkCloudWorkspaceActions::preferredLocalWorkspace(const MkAppConfig &config)
{
    const QList<MkWorkspaceConfig> &local = config.localWorkspaces();
    if (const std::optional<QString> &lastActive = config.lastActiveLocalWorkspaceId()) {
        for (const MkWorkspaceConfig &workspace : local) {
            if (workspace.id() == *lastActive) {
                return workspace;
            }
        }
    }
    if (!local.isEmpty()) {
        return local.first();
    }
    return std::nullopt;
}

// Changes the last active id only if it was removed. With A removed and B, C kept, it becomes B
// when there is no local workspace, and empty when there is one, so a local workspace goes before
// another cloud one.
MkCloudWorkspaceRegistry
MkCloudWorkspaceActions::registryWithoutCloudWorkspaces(const MkCloudWorkspaceRegistry &registry,
                                                        const QSet<QString> &removedIds,
                                                        const MkAppConfig &config)
{
    QList<MkCloudWorkspaceConfig> kept;
    for (const MkCloudWorkspaceConfig &workspace : registry.workspaces) {
        if (!removedIds.contains(workspace.id())) {
            kept.append(workspace);
        }
    }
    std::optional<QString> lastActive = registry.lastActiveWorkspaceId;
    if (lastActive && removedIds.contains(*lastActive)) {
        lastActive.reset();
        if (!preferredLocalWorkspace(config) && !kept.isEmpty()) {
            lastActive = kept.first().id();
        }
    }
    // Wrapped in a second optional, so that an empty last active id is passed as a value of its
    // own and not as a missing argument.
    return registry.copyWith(kept, std::make_optional(lastActive));
}

// The config only helps to choose the next last active workspace, so a missing store or a failed
// load gives a default config instead of stopping the removal.
QCoro::Task<MkAppConfig> MkCloudWorkspaceActions::loadLocalConfigForRemovalRecovery()
{
    if (m_dependencies.appConfigStore == nullptr) {
        co_return MkAppConfig();
    }
    try {
        const MkAppConfig loaded = co_await m_dependencies.appConfigStore->load();
        co_return loaded;
    } catch (...) {
    }
    co_return MkAppConfig();
}

// The same object builds the same id for a workspace each time, so inspection, claim and retries
// share one source, while another process gets a different one.
QString MkCloudWorkspaceActions::workspaceRemovalRecoverySourceId(const QString &workspaceId) const
{
    return QStringLiteral("workspace-removal-recovery:") + processIdText() + QLatin1Char(':')
        + QString::number(m_identityHash) + QLatin1Char(':') + workspaceId;
}

// A supplied delete function replaces the default, which removes the index storage under the local
// data root.
QCoro::Task<void> MkCloudWorkspaceActions::deleteWorkspaceIndex(QString workspaceId)
{
    if (m_dependencies.deleteWorkspaceIndex) {
        co_await m_dependencies.deleteWorkspaceIndex(std::move(workspaceId));
        co_return;
    }
    const QString localDataRoot = co_await m_dependencies.localDataRoot();
    SearchIndex::deleteWorkspaceStorageInLocalDataRoot(localDataRoot, workspaceId);
}

std::shared_ptr<MkSingleShotTimer>
MkCloudWorkspaceActions::startRemovalClaimRenewal(MkCloudRuntimeMailbox &mailbox, qint64 generation,
                                                  QString source, std::shared_ptr<bool> claimLost)
{
    MkCloudRuntimeMailbox *claimMailbox = &mailbox;
    // Filled after the timer exists, so the callback can restart its own timer. It is weak because
    // a strong pointer inside the callback would keep the timer alive forever.
    auto self = std::make_shared<std::weak_ptr<MkSingleShotTimer>>();
    std::shared_ptr<MkSingleShotTimer> renewal =
        m_timers.createSingleShotTimer([claimMailbox, self, claimLost, generation, source] {
            // Restarted before renewing, so a refused or failed renewal does not end the series;
            // cancelling or releasing the timer does.
            if (const std::shared_ptr<MkSingleShotTimer> timer = self->lock()) {
                timer->start(kRemovalClaimRenewal);
            }
            // A renewal that fails for a moment is tried again; past the lease, the claim's
            // next step finds it taken.
            try {
                // A refusal sets the flag for good. The recovery reads it before each mailbox step
                // that follows, so it stops at the next one rather than in the middle of a wait.
                if (!claimMailbox->renewWorkspaceRemoval(generation, source)) {
                    *claimLost = true;
                }
            } catch (...) {
            }
        });
    *self = renewal;
    renewal->start(kRemovalClaimRenewal);
    return renewal;
}

// The order matters: retry timers go first, then the observer is closed so it stops reporting, and
// last the queue is drained. The window is checked before the queue is touched, as it may be
// destroyed while the observer closes.
QCoro::Task<void> MkCloudWorkspaceActions::disposeRegistryObservation()
{
    // Called once the disposed flag is set: nothing new starts.
    m_removalRecoveryTimers.clear();
    QPointer<MkCloudWorkspaceActions> alive(this);
    if (m_registryObserver) {
        std::unique_ptr<MkCloudWorkspaceRegistryObserver> observer = std::move(m_registryObserver);
        co_await observer->close();
        if (!alive) {
            co_return;
        }
    }
    // An empty step at the end of the queue: once it has run, the reconciliations queued before it
    // are over.
    std::function<QCoro::Task<void>()> tail = []() -> QCoro::Task<void> { co_return; };
    co_await m_registryReconciliation.append(std::move(tail));
}
