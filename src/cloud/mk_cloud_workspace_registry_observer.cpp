/*
 * Watches the workspace registry and calls back when its workspaces differ from the last known
 * ones. Poll timer and debounced file events both lead to checkForChanges, which runs one shared
 * check at a time; runPasses then loads the store, compares fingerprints and awaits the callback.
 * start sets the baseline fingerprint and the file to watch, and later passes retry a watch that
 * could not be set up. The closed flag is tested again after waits, because close can run during
 * them.
 */
#include "cloud/mk_cloud_workspace_registry_observer.h"

#include "foundation/mk_paths.h"
#include "foundation/mk_shared_future.h"
#include "foundation/mk_single_shot_timer.h"
#include "logging/mk_detached_task.h"
#include "platform/directory_watch/mk_directory_watch_platform.h"

#include <QFileInfo>

#include <QCoroFuture>

MkCloudWorkspaceRegistryObserver::MkCloudWorkspaceRegistryObserver(
    MkCloudWorkspaceStore &store, OnChanged onChanged, std::chrono::milliseconds pollInterval,
    std::chrono::milliseconds debounce, MkDirectoryWatchPlatform &watchPlatform,
    const MkTimerFactory &timers)
    : m_store(store),
      m_onChanged(std::move(onChanged)),
      m_pollInterval(pollInterval),
      m_debounce(debounce),
      m_watchPlatform(watchPlatform)
{
    m_pollTimer = timers.createSingleShotTimer([this] {
        if (m_closed) {
            return;
        }
        // Rearmed before the check, so a slow or failing check does not stop the polling.
        m_pollTimer->start(m_pollInterval);
        startDetachedCheck();
    });
    m_debounceTimer = timers.createSingleShotTimer([this] { startDetachedCheck(); });
}

// Defined here because the unique_ptr members need the complete types that the header only
// declares.
MkCloudWorkspaceRegistryObserver::~MkCloudWorkspaceRegistryObserver() = default;

MkDirectoryWatchPlatform &MkCloudWorkspaceRegistryObserver::defaultWatchPlatform()
{
    return MkDirectoryWatchPlatform::system();
}

const MkTimerFactory &MkCloudWorkspaceRegistryObserver::defaultTimers()
{
    return MkTimerFactory::system();
}

// Order counts: swapping two workspaces changes the text and is reported as a change.
QString MkCloudWorkspaceRegistryObserver::fingerprint(const MkCloudWorkspaceRegistry &registry)
{
    MkJson workspaces = MkJson::array();
    for (const MkCloudWorkspaceConfig &workspace : registry.workspaces) {
        workspaces.push_back(workspace.toJson());
    }
    return QString::fromUtf8(mkJsonCompact(workspaces));
}

QCoro::Task<MkCloudWorkspaceRegistry>
MkCloudWorkspaceRegistryObserver::start(MkCloudWorkspaceRegistry registry)
{
    if (m_started) {
        co_return co_await m_store.load();
    }
    m_started = true;
    // Must come before ensureDirectoryWatcher, which does nothing without a file.
    m_registryFile = m_store.resolveActiveFile();
    ensureDirectoryWatcher();
    if (!m_closed) {
        // The baseline keeps the first check from reporting what the caller already has.
        m_fingerprint = fingerprint(registry);
        m_pollTimer->start(m_pollInterval);
    }
    co_return registry;
}

void MkCloudWorkspaceRegistryObserver::startDetachedCheck()
{
    mkRunDetached(checkForChanges(), QStringLiteral("Cloud workspace registry check failed"),
                  QStringLiteral("cloud workspace"));
}

void MkCloudWorkspaceRegistryObserver::ensureDirectoryWatcher()
{
    // An existing subscription ends the call here, so each pass can call this without subscribing
    // twice.
    if (m_closed || m_subscription || !m_registryFile) {
        return;
    }
    const MkPathRules &rules = MkPathRules::host();
    const QString file = *m_registryFile;
    const QString folder = rules.parent(file);
    if (!QFileInfo(folder).isDir()) {
        return; // the next pass tries again
    }
    try {
        // The file is watched closely even before it exists, so that its creation is seen; the
        // watch follows the file across the crash-safe replacement's renames.
        m_subscription = m_watchPlatform.subscribe(
            folder, {file}, [this, file](const MkDirectoryEvent &event) {
                const MkPathRules &pathRules = MkPathRules::host();
                if (m_closed || !pathRules.equals(pathRules.absolute(event.path), file)) {
                    return; // the lock file, the replacement's temporary siblings
                }
                m_debounceTimer->start(m_debounce);
            });
    } catch (const std::exception &) {
        // Without a subscription the poll still finds changes, and the next pass tries to
        // subscribe again.
        m_subscription.reset();
    }
}

QCoro::Task<void> MkCloudWorkspaceRegistryObserver::checkForChanges()
{
    if (m_closed) {
        co_return;
    }
    if (m_runningCheck && !m_runningCheck->isFinished()) {
        // The running check sees this flag at the end of its pass and goes round once more,
        // however many callers set it.
        m_rerunRequested = true;
        QFuture<void> running = *m_runningCheck;
        co_await running;
        // Still set only if the request came too late for the loop's last test; this caller then
        // starts a check, or joins one another waiter has started.
        if (!m_closed && m_rerunRequested) {
            co_await checkForChanges();
        }
        co_return;
    }
    QFuture<void> operation = mkStartShared<void>([this] { return runPasses(); });
    m_runningCheck = operation;
    co_await operation;
}

QCoro::Task<void> MkCloudWorkspaceRegistryObserver::runPasses()
{
    do {
        // Cleared before the load, so a request arriving during it leads to another pass instead
        // of being lost.
        m_rerunRequested = false;
        ensureDirectoryWatcher();
        try {
            const MkCloudWorkspaceRegistry registry = co_await m_store.load();
            const QString next = fingerprint(registry);
            if (!m_closed && next != m_fingerprint) {
                // Stored first, so a registry whose callback fails is not reported again.
                m_fingerprint = next;
                // The callback must not await close() or checkForChanges(), since both can wait
                // for the very check that is awaiting it.
                co_await m_onChanged(registry);
            }
        } catch (...) {
            // Unreadable, locked or refused by the callback: the poll tries again.
        }
    } while (m_rerunRequested && !m_closed);
}

QCoro::Task<void> MkCloudWorkspaceRegistryObserver::close()
{
    // A second call returns at once, even while the first still waits, so only the first one's
    // completion allows destruction.
    if (m_closed) {
        co_return;
    }
    m_closed = true;
    m_debounceTimer->cancel();
    m_pollTimer->cancel();
    // Moved into a local, which keeps the subscription alive until its cancellation has finished.
    if (std::unique_ptr<MkDirectoryWatchSubscription> subscription = std::move(m_subscription)) {
        co_await subscription->cancel();
    }
    // A pass still uses this object's members after its waits, so it has to end before the owner
    // may destroy the observer.
    if (m_runningCheck && !m_runningCheck->isFinished()) {
        QFuture<void> running = *m_runningCheck;
        co_await running;
    }
}
