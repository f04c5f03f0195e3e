#pragma once

#include "platform/network_connectivity/mk_connectivity_source.h"

#include <QFuture>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkSingleShotTimer;
class MkTimerFactory;

// Tells whether the computer has a network connection, and when the application comes back to
// the foreground. A connection is reported at once, its loss only once it lasted kOfflineDebounce,
// so a brief drop while the platform switches networks goes unnoticed; each change is reported
// once. Failures are logged in the area "cloud connectivity" and never reach the caller.
// Everything runs on the thread that made it.
class MkNetworkConnectivityMonitor
{
public:
    static constexpr std::chrono::milliseconds kOfflineDebounce{500};

    using AvailabilityCallback = std::function<void(bool)>;
    using Callback = std::function<void()>;
    using Logger = std::function<void(const QString &message, const QString &error)>;

    // What the platform supplies; the system's by default.
    struct Platform
    {
        MkConnectivitySource *source = nullptr;
        // Makes the connectivity service usable (registers its native plug-in).
        std::function<QCoro::Task<void>()> ensureReady;
        const MkTimerFactory *timers = nullptr;
        Logger log;
        // Follows the application's state changes while monitoring.
        bool observeApplicationState = true;

        static Platform system();
    };

    MkNetworkConnectivityMonitor(AvailabilityCallback onAvailabilityChanged, Callback onAppResumed,
                                 Platform platform = Platform::system());
    ~MkNetworkConnectivityMonitor();
    MkNetworkConnectivityMonitor(const MkNetworkConnectivityMonitor &) = delete;
    MkNetworkConnectivityMonitor &operator=(const MkNetworkConnectivityMonitor &) = delete;

    // Begins monitoring; callers during a start share it, and later calls do nothing. A start
    // that failed before subscribing leaves the monitor to be started again.
    QCoro::Task<void> start();
    // Reads the connectivity once and handles it.
    QCoro::Task<void> refresh();
    // On the application's return to the foreground: onAppResumed, then a fresh reading.
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    // Ends monitoring for good.
    QCoro::Task<void> dispose();

private:
    QCoro::Task<void> startOnce();
    void handleResults(const QList<MkConnectivityKind> &kinds);
    void publish(bool available);

    AvailabilityCallback m_onAvailabilityChanged;
    Callback m_onAppResumed;
    Platform m_platform;
    std::unique_ptr<MkConnectivitySubscription> m_subscription;
    std::optional<QFuture<void>> m_startOperation;
    std::unique_ptr<MkSingleShotTimer> m_offlineTimer;
    std::optional<bool> m_lastPublished;
    bool m_disposed = false;
    QMetaObject::Connection m_lifecycleConnection;
};
