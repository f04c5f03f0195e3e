/*
 * Lets a test drive the cloud worker core on its own thread and look into its private state.
 * Starting the fixture wires an event port, a provider and a request coordinator into a new core,
 * all on the same manual clock and timers. Commands then go straight into the core, and the event
 * loop has to be run for replies and events to come back. Code that waits on a timer moves on when
 * the manual timers are advanced. The core must be closed and destroyed before the port and the
 * clock it was given.
 */
#pragma once

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// Reaches the worker's private parts.
struct MkCloudRuntimeWorkerProbe
{
    using Core = MkCloudRuntimeWorkerCore;
    using Decorator = MkCloudRuntimeWorkerCore::ReachabilityTrackingProviderApi;

    // Hands out the live state by reference, so a test that writes to it changes what the running
    // core sees.
    static Core::State &state(Core &core) { return core.m_state; }
    static Decorator &provider(Core &core) { return *core.m_provider; }
    static QString validRemotePath(const QString &path) { return Core::validRemotePath(path); }
    static QString validDirectoryPath(const QString &path) { return Core::validDirectoryPath(path); }
    static QString parentRemotePath(const QString &path) { return Core::parentRemotePath(path); }
    static QString operationId(Core &core, const QString &path, const MkDateTime &time)
    {
        // The first argument is fixed to no value, so the result is built from the path and the
        // time alone.
        return core.operationId(std::nullopt, path, time);
    }
    static bool samePersistedState(const SrsCard &a, const SrsCard &b)
    {
        return Core::samePersistedState(a, b);
    }
    static std::optional<SrsCard> matchingCard(const QList<SrsCard> &cards, const SrsCard &card)
    {
        return Core::matchingCard(cards, card);
    }
    static QString contentType(const QString &name) { return Core::contentTypeForCloudFileName(name); }
    static QString cacheFileName(const QString &itemId, const QString &itemName,
                                 const QString &revision)
    {
        return Core::cacheFileName(itemId, itemName, revision);
    }
    static QCoro::Task<void> waitForIoLease(Core &core, std::function<QCoro::Task<void>()> action,
                                            const QString &laneId)
    {
        // The last argument is the same for each call, so tests can vary the lane but not that
        // name.
        return core.waitForIoLease(std::move(action), laneId, QStringLiteral("contentSync"));
    }
    static QCoro::Task<QString> writeSnapshot(Core &core, const QByteArray &bytes,
                                              const QString &itemId, const QString &itemName,
                                              std::function<QCoro::Task<void>(QString)> step)
    {
        // The revision is fixed at r1, so two snapshots written through here differ only by item
        // id, name or bytes.
        return core.writeSnapshot(bytes, itemId, itemName, std::move(step), QStringLiteral("r1"));
    }
    static QCoro::Task<void> delay(Core &core, std::chrono::milliseconds duration)
    {
        return core.delay(duration);
    }
    static QFuture<void> startBackgroundTask(Core &core, std::function<QCoro::Task<void>()> work)
    {
        return core.startBackgroundTask(QStringLiteral("A test task"), std::move(work));
    }
    static void pruneSnapshots(Core &core) { core.pruneSnapshots(); }
    static void setNetworkAvailable(Core &core, bool available)
    {
        core.setNetworkAvailable(available);
    }
    static MkCloudProviderSession requireSession(Core &core) { return core.requireSession(); }
    static bool isConnected(Core &core) { return core.isProviderConnected(); }
    static QVariantMap diagnostics(Core &core) { return core.diagnosticsMessage(); }
    static QVariantMap syncQueue(Core &core) { return core.syncQueueMessage(); }
    static void scheduleRetryWake(Core &core, qint64 attempts, std::exception_ptr error)
    {
        core.scheduleRetryWake(attempts, std::move(error));
    }
    static QCoro::Task<void> compactReviewEventDailyLogs(Core &core, const MkDateTime &now)
    {
        return core.compactReviewEventDailyLogs(now);
    }
    static QString reviewEventClientId(Core &core) { return core.m_state.reviewEventClientId; }
    static bool retryTimerArmed(Core &core) { return core.m_state.retryTimer->isActive(); }
    static bool isSynchronizing(Core &core) { return core.m_state.syncLoopRunning; }
    static bool pollTimerArmed(Core &core) { return core.m_state.remoteChangePollTimer->isActive(); }
    static bool isReviewHistoryChange(Core &core, const MkCloudProviderChange &change)
    {
        return core.isReviewHistoryProviderChange(change);
    }
};

// A worker core on the test's own thread, over an in-memory provider, with a manual clock and
// manual timers; its events are collected as they arrive.
class MkCloudRuntimeWorkerTestBase : public ::testing::Test
{
protected:
    // The optional is dereferenced unchecked, which holds because the date is a fixed, valid one.
    // The manual clock starts here and session expiry is counted from here.
    static MkDateTime startTime() { return *MkDateTime::utc(2026, 3, 1, 9); }

    // A failed assertion here makes the test framework skip the test body but still run TearDown,
    // which therefore has to cope with a missing core.
    void SetUp() override { ASSERT_TRUE(m_directory.isValid()); }

    // The order matters: the core is closed while its event port still exists, then destroyed, and
    // the port goes last because the core was built with a send port to it.
    void TearDown() override
    {
        closeCore();
        m_core.reset();
        m_events.reset();
    }

    // Closes the worker as the client would, so that no upload or pass outlives it.
    void closeCore()
    {
        // A test may close the core itself; the later call from TearDown then does nothing.
        if (!m_core || m_core->isClosed()) {
            return;
        }
        bool ended = false;
        // Set before the close command is handled, so that an end reached at once is noticed too.
        m_core->setEndedHandler([&ended] { ended = true; });
        m_core->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("close")}});
        // Each round that has not ended sleeps 1 ms of real time, for provider latency, and moves
        // manual time on by 100 ms, for timers. The limit is thus 200 seconds of manual time,
        // after which the test fails rather than hangs.
        for (int round = 0; round < 2000 && !ended; ++round) {
            settle();
            if (!ended) {
                QThread::msleep(1);
                m_timers.advance(std::chrono::milliseconds(100));
            }
        }
        EXPECT_TRUE(ended);
    }

    QString runtimeDirectory() const { return m_directory.filePath(QStringLiteral("runtime")); }
    QString databasePath() const
    {
        return QDir(runtimeDirectory()).filePath(QStringLiteral("operations.sqlite"));
    }

    // Holds no access token; withSession() adds one. The coordination database lies beside the
    // runtime directory, not in it.
    QVariantMap configuration(const QString &providerId = QStringLiteral("onedrive")) const
    {
        return {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("instanceId"), QStringLiteral("instance:1:1")},
            {QStringLiteral("runtimeDirectory"), runtimeDirectory()},
            {QStringLiteral("rootItemId"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)},
            {QStringLiteral("providerCoordinationDatabasePath"),
             m_directory.filePath(QStringLiteral("coordination.sqlite"))},
            {QStringLiteral("inMemoryProviderId"), providerId},
        };
    }

    // The expiry counts from startTime(), not from the current manual time: 3600 gives 10:00 even
    // if the clock has moved on to 09:30, which leaves half an hour. Zero or a negative number
    // gives a session that is expired from the start.
    QVariantMap withSession(QVariantMap values, qint64 secondsValid = 3600) const
    {
        values.insert(QStringLiteral("accessToken"), QStringLiteral("token-1"));
        values.insert(QStringLiteral("expiresAt"),
                      startTime().addSeconds(secondsValid).toIso8601String());
        return values;
    }

    // Builds and starts the worker; false when start raised (the failure is recorded).
    void startCore(const QVariantMap &values)
    {
        const QString providerId = values.value(QStringLiteral("inMemoryProviderId")).toString();
        // The cloud fields of the fixture are read here, so changing them later has no effect on a
        // provider already built.
        auto provider = std::make_unique<MkInMemoryCloudProvider>(
            MkInMemoryCloudProviderOptions {.providerId = providerId,
                                            .statePath = m_cloudStatePath,
                                            .pathAddressed = m_cloudPathAddressed,
                                            .clock = &m_clock,
                                            .latency = m_cloudLatency});
        // Taken before the move below, which leaves the local pointer empty. The core receives the
        // ownership, so this pointer must not be used once the core is gone.
        m_cloud = provider.get();
        startCoreWith(values, std::move(provider), providerId);
    }
    // The same over another provider.
    void startCoreWith(const QVariantMap &values, std::unique_ptr<MkCloudProviderApi> provider,
                       const QString &providerId)
    {
        // The port is connected before the core exists, so events sent during start() are
        // collected as well. The list of received events is not cleared, so after a restart it
        // still begins with those of the earlier core.
        m_events = std::make_unique<MkCloudReceivePort>();
        QObject::connect(m_events.get(), &MkCloudReceivePort::messageReceived, m_events.get(),
                         [this](const QVariant &event) { m_received.append(event.toMap()); });
        auto coordinator = MkCloudProviderRequestCoordinator::fromConfiguration(
            values, values.value(QStringLiteral("instanceId")).toString(), providerId, m_clock,
            m_timers);
        // Provider, coordinator and core must share one clock; otherwise expiry times and timers
        // would disagree about the current time.
        m_core = std::make_unique<MkCloudRuntimeWorkerCore>(
            values, m_events->sendPort(), std::move(provider), std::move(coordinator),
            MkCloudProviderRequestPolicy::fromConfiguration(values, providerId),
            MkCloudRuntimeWorkerEnvironment {.clock = &m_clock, .timers = &m_timers});
        m_core->start();
        settle();
    }

    void settle()
    {
        // Handling one event can post another, so a single pass may not be enough. Manual time
        // stands still here, and work that waits for a timer stays waiting.
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }
    }

    // Moves time on in steps, letting the event loop run between them.
    void advance(std::chrono::milliseconds duration,
                 std::chrono::milliseconds step = std::chrono::milliseconds(250))
    {
        // The last step is cut to what remains: 600 ms in steps of 250 runs as 250, 250 and 100.
        // Small steps let work started by one timer set the next before time moves on. The step
        // must be above zero or the loop would not end.
        for (std::chrono::milliseconds done {0}; done < duration; done += step) {
            m_timers.advance(std::min(step, duration - done));
            settle();
        }
    }

    // Runs a task that waits on timers to its end, moving time on in steps.
    template <typename Task>
    std::exception_ptr drive(Task task, std::chrono::milliseconds step = std::chrono::milliseconds(75),
                             int maximumSteps = 2000)
    {
        // Returns the exception the task ended with, or null on success, so a test can check the
        // failure itself. The defaults allow 2000 steps of 75 ms, which is 150 seconds of manual
        // time.
        bool done = false;
        std::exception_ptr failure;
        // The coroutine reaches the locals through this closure, so the closure needs a name that
        // lives as long as the coroutine; calling a temporary lambda would leave it with dangling
        // captures.
        auto runner = [&]() -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        };
        QCoro::Task<void> running = runner();
        for (int index = 0; !done && index < maximumSteps; ++index) {
            // Events run before time moves, so a task that needs no timer finishes without
            // changing the clock.
            settle();
            if (!done) {
                m_timers.advance(step);
            }
        }
        EXPECT_TRUE(done);
        return failure;
    }

    // Sends the command with a fresh reply channel; the future completes with its reply.
    QFuture<QVariant> request(QVariantMap command)
    {
        // The command is a copy, so the caller's map does not gain the reply port. The core is
        // called directly and not through a port, so part of the work may be done before this
        // returns.
        const MkCloudRequestChannel channel = MkCloudReceivePort::openRequest(&m_replyOwner);
        command.insert(QStringLiteral("replyPort"), mkCloudPortValue(channel.port));
        m_core->handle(command);
        return channel.reply;
    }
    QVariant replyOf(const QFuture<QVariant> &reply, int rounds = 50)
    {
        // Runs events but never moves manual time. For a reply that depends on a timer, call
        // advance() between request() and this.
        for (int round = 0; round < rounds && !reply.isFinished(); ++round) {
            settle();
        }
        EXPECT_TRUE(reply.isFinished());
        // result() would block on an unfinished future, so an unfinished or cancelled reply
        // becomes an invalid value instead.
        return reply.isFinished() && !reply.isCanceled() ? reply.result() : QVariant();
    }
    // A reply that is not a map comes back as an empty map.
    QVariantMap ask(QVariantMap command) { return replyOf(request(std::move(command))).toMap(); }

    QList<QVariantMap> eventsOfKind(const QString &kind) const
    {
        QList<QVariantMap> events;
        for (const QVariantMap &event : m_received) {
            if (event.value(QStringLiteral("kind")) == kind) {
                events.append(event);
            }
        }
        return events;
    }

    QList<QVariantMap> statusEvents() const
    {
        QList<QVariantMap> events;
        for (const QVariantMap &event : m_received) {
            if (event.value(QStringLiteral("kind")) == QLatin1String("status")) {
                events.append(event);
            }
        }
        return events;
    }
    QStringList statusMessages() const
    {
        QStringList messages;
        for (const QVariantMap &event : statusEvents()) {
            const QVariant message = event.value(QStringLiteral("message"));
            // A missing or null message keeps its place in the list as the text "null", so the
            // order of statuses can be compared in one go.
            messages.append(message.isNull() ? QStringLiteral("null") : message.toString());
        }
        return messages;
    }
    // Needs a core started through startCore(), since startCoreWith() alone does not set the cloud
    // pointer.
    int callCount(const QString &member) const
    {
        return int(m_cloud->calledMembers().count(member));
    }

    QString cacheDirectory() const { return QDir(runtimeDirectory()).filePath(QStringLiteral("snapshots")); }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        // Missing parent directories are created first, and an existing file is replaced. A failed
        // open ends only this helper, not the calling test.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readBytes(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file gives the same empty result as an empty one; check for
        // existence where that matters.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first and so destroyed last, after the members that may still have files open in
    // it.
    QTemporaryDir m_directory;
    // Must stay above the timer factory, which is built from it, and above the core, which keeps
    // using both.
    MkManualClock m_clock {startTime()};
    MkManualTimerFactory m_timers {m_clock};
    std::unique_ptr<MkCloudReceivePort> m_events;
    MkInMemoryCloudProvider *m_cloud = nullptr;
    std::unique_ptr<MkCloudRuntimeWorkerCore> m_core;
    QList<QVariantMap> m_received;
    QObject m_replyOwner;
    // Set before starting: a cloud that outlives a worker's restart.
    QString m_cloudStatePath;
    // Real time waited before every provider call.
    std::chrono::milliseconds m_cloudLatency {0};
    // Changes carry paths.
    bool m_cloudPathAddressed = false;
};
