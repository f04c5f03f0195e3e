#pragma once

#include "cloud/mk_cloud_workspace_store.h"

#include <QFuture>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkDirectoryWatchPlatform;
class MkDirectoryWatchSubscription;
class MkSingleShotTimer;
class MkTimerFactory;

// Notices when the registry's workspaces change, whichever window changed them: a watch on the
// registry file's folder, debounced, and a periodic re-read, both leading to a check that reports
// the registry read only when the fingerprint of its workspaces changed. Checks never overlap;
// requests that come while one runs fold into one more pass of it. Never reports a failure: an
// unreadable file, a busy lock or a failing callback end the pass, and the poll tries again.
// Everything runs on the thread that made it; `close` must have completed before it is destroyed.
class MkCloudWorkspaceRegistryObserver
{
public:
    using OnChanged = std::function<QCoro::Task<void>(MkCloudWorkspaceRegistry)>;

    MkCloudWorkspaceRegistryObserver(MkCloudWorkspaceStore &store, OnChanged onChanged,
                                     std::chrono::milliseconds pollInterval,
                                     std::chrono::milliseconds debounce,
                                     MkDirectoryWatchPlatform &watchPlatform = defaultWatchPlatform(),
                                     const MkTimerFactory &timers = defaultTimers());
    ~MkCloudWorkspaceRegistryObserver();
    MkCloudWorkspaceRegistryObserver(const MkCloudWorkspaceRegistryObserver &) = delete;
    MkCloudWorkspaceRegistryObserver &operator=(const MkCloudWorkspaceRegistryObserver &) = delete;

    // The first call observes with `registry` as what is already known and gives it back; any
    // later one starts nothing and gives a fresh load of the store.
    QCoro::Task<MkCloudWorkspaceRegistry> start(MkCloudWorkspaceRegistry registry);
    // Stops for good; completes when a running check has ended.
    QCoro::Task<void> close();
    // Checks now; completes when this check, and any rerun it absorbed, has ended.
    QCoro::Task<void> checkForChanges();

    // The compact JSON of the workspaces' objects, in order; the last active id is left out.
    static QString fingerprint(const MkCloudWorkspaceRegistry &registry);

private:
    static MkDirectoryWatchPlatform &defaultWatchPlatform();
    static const MkTimerFactory &defaultTimers();

    void ensureDirectoryWatcher();
    QCoro::Task<void> runPasses();
    void startDetachedCheck();

    MkCloudWorkspaceStore &m_store;
    OnChanged m_onChanged;
    std::chrono::milliseconds m_pollInterval;
    std::chrono::milliseconds m_debounce;
    MkDirectoryWatchPlatform &m_watchPlatform;
    std::unique_ptr<MkDirectoryWatchSubscription> m_subscription;
    std::unique_ptr<MkSingleShotTimer> m_pollTimer;
    std::unique_ptr<MkSingleShotTimer> m_debounceTimer;
    std::optional<QString> m_registryFile;
    std::optional<QString> m_fingerprint;
    bool m_started = false;
    bool m_closed = false;
    std::optional<QFuture<void>> m_runningCheck;
    bool m_rerunRequested = false;
};
