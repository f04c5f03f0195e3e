/*
 * Turns raw connectivity readings into a plain online or offline report and passes on the
 * application's return to the foreground. Readings come from a subscription and from single
 * checks; both meet in handleResults, which reports a connection directly and leaves a loss to a
 * timer. Publishing drops repeats. Disposal sets a flag that the asynchronous steps check when
 * they resume, so nothing is reported after it.
 */
#include "cloud/mk_network_connectivity_monitor.h"

#include "foundation/mk_shared_future.h"
#include "foundation/mk_single_shot_timer.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include <QGuiApplication>

#include <QCoroFuture>
#include <QCoroTimer>

#include <algorithm>

namespace {

const QString kArea = QStringLiteral("cloud connectivity");

} // namespace

// Source and timer factory are plain pointers that the monitor does not own; they must stay valid
// as long as it uses them.
MkNetworkConnectivityMonitor::Platform MkNetworkConnectivityMonitor::Platform::system()
{
    Platform platform;
    platform.source = &MkConnectivitySource::system();
    platform.ensureReady = [] {
        return MkPluginRegistrationController::instance().ensureRegistered(
            MkNativePlugin::networkConnectivity);
    };
    platform.timers = &MkTimerFactory::system();
    platform.log = [](const QString &message, const QString &error) {
        MkAppLogger::error(message, kArea, MkAppLogExtras{std::nullopt, error, std::nullopt});
    };
    return platform;
}

MkNetworkConnectivityMonitor::MkNetworkConnectivityMonitor(AvailabilityCallback onAvailabilityChanged,
                                                           Callback onAppResumed, Platform platform)
    : m_onAvailabilityChanged(std::move(onAvailabilityChanged)),
      m_onAppResumed(std::move(onAppResumed)),
      m_platform(std::move(platform))
{
    // Uses the member because the parameter has been moved from by now.
    m_offlineTimer = m_platform.timers->createSingleShotTimer([this] { publish(false); });
}

MkNetworkConnectivityMonitor::~MkNetworkConnectivityMonitor()
{
    // The connection's lambda holds this object and has no receiver that would end it, so it must
    // be cut by hand. Disconnecting one that was never made or is already cut does no harm.
    QObject::disconnect(m_lifecycleConnection);
}

QCoro::Task<void> MkNetworkConnectivityMonitor::start()
{
    if (m_disposed || m_subscription) {
        co_return;
    }
    // startOnce swallows its errors, so a failed start shows as a finished operation without a
    // subscription, and that lets a new one begin.
    if (!m_startOperation || m_startOperation->isFinished()) {
        m_startOperation = mkStartShared<void>([this] { return startOnce(); });
    }
    // A copy, so the awaited future stays the same if the member is replaced meanwhile.
    QFuture<void> operation = *m_startOperation;
    co_await operation;
}

QCoro::Task<void> MkNetworkConnectivityMonitor::startOnce()
{
    try {
        co_await m_platform.ensureReady();
        if (m_disposed) {
            co_return;
        }
        // Lets the event loop run once before subscribing. Disposal may happen during this wait or
        // the one before, hence a check after each.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (m_disposed) {
            co_return;
        }
        if (m_platform.observeApplicationState) {
            // The cast gives null when the application has no GUI; monitoring then works without
            // the foreground signal.
            if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
                m_lifecycleConnection = QObject::connect(
                    application, &QGuiApplication::applicationStateChanged,
                    [this](Qt::ApplicationState state) { didChangeAppLifecycleState(state); });
            }
        }
        m_subscription = m_platform.source->subscribe(
            [this](const QList<MkConnectivityKind> &kinds) { handleResults(kinds); },
            [this](const QString &error) {
                m_platform.log(QStringLiteral("Network connectivity monitoring failed"), error);
            });
        // Gives a first reading without waiting for a change.
        co_await refresh();
    } catch (...) {
        m_platform.log(QStringLiteral("Could not start network connectivity monitoring"),
                       mkAppLogErrorText(std::current_exception()));
        // The signal is connected before subscribing. If subscribing fails, it must go again, or
        // the next start would connect it twice and report each return twice.
        if (!m_subscription) {
            QObject::disconnect(m_lifecycleConnection);
        }
    }
}

QCoro::Task<void> MkNetworkConnectivityMonitor::refresh()
{
    if (m_disposed) {
        co_return;
    }
    try {
        const QList<MkConnectivityKind> kinds = co_await m_platform.source->check();
        handleResults(kinds);
    } catch (...) {
        m_platform.log(QStringLiteral("Could not read network connectivity"),
                       mkAppLogErrorText(std::current_exception()));
    }
}

// One kind other than none is enough to count as connected, and an empty list counts as no
// connection. Readings without one at 0 and 300 ms report the loss at 800 ms; a connection at 600
// ms stops that, and nothing is reported if online was the last state.
void MkNetworkConnectivityMonitor::handleResults(const QList<MkConnectivityKind> &kinds)
{
    if (m_disposed) {
        return;
    }
    const bool connected = std::any_of(kinds.cbegin(), kinds.cend(), [](MkConnectivityKind kind) {
        return kind != MkConnectivityKind::none;
    });
    if (connected) {
        m_offlineTimer->cancel();
        publish(true);
        return;
    }
    // Restarted by every reading without a connection; a connection within it cancels it.
    m_offlineTimer->start(kOfflineDebounce);
}

// The last state is empty at first, so the first result is reported whether true or false. It is
// stored before the callback runs, so a reading triggered from there does not repeat it.
void MkNetworkConnectivityMonitor::publish(bool available)
{
    if (m_disposed || m_lastPublished == available) {
        return;
    }
    m_lastPublished = available;
    m_onAvailabilityChanged(available);
}

void MkNetworkConnectivityMonitor::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (m_disposed || state != Qt::ApplicationActive) {
        return;
    }
    m_onAppResumed();
    // A signal handler cannot await, so the reading runs detached. If the callback above disposed
    // the monitor, refresh returns at once.
    mkRunDetached(refresh(), QStringLiteral("Could not read network connectivity"), kArea);
}

QCoro::Task<void> MkNetworkConnectivityMonitor::dispose()
{
    if (m_disposed) {
        co_return;
    }
    // Set before anything is awaited, so a start or reading that resumes meanwhile stops at its
    // next check.
    m_disposed = true;
    m_offlineTimer->cancel();
    QObject::disconnect(m_lifecycleConnection);
    // Moved out first, so the member is already empty while the cancellation is awaited.
    if (std::unique_ptr<MkConnectivitySubscription> subscription = std::move(m_subscription)) {
        co_await subscription->cancel();
    }
    // Waits for a start still under way, so that it no longer uses this object once disposal has
    // finished.
    if (m_startOperation && !m_startOperation->isFinished()) {
        QFuture<void> operation = *m_startOperation;
        co_await operation;
    }
}
