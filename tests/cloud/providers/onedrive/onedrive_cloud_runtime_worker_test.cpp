/*
 * Checks how a plain settings map becomes a running OneDrive worker, from the parsing helpers up
 * to the thread that runs the entry. The base fixture starts the entry and collects what it sends
 * back in m_handshakes, while m_finished records the end of the thread. A handshake is either a
 * port for commands or a map with an error text, and the tests tell the two apart. The factory is
 * tested without a thread, against the Graph fake, with a runner that counts the requests passing
 * through it.
 */
#include "cloud/providers/onedrive/onedrive_cloud_runtime_worker.h"
#include "foundation/mk_async.h"
#include "onedrive_test_support.h"
#include "support/mk_cloud_worker_entry_test.h"

// The OneDrive worker entry on a worker thread, and its factory.

namespace {

class OneDriveCloudRuntimeWorkerTest : public MkCloudWorkerEntryTest
{
protected:
    OneDriveCloudRuntimeWorkerTest()
        : MkCloudWorkerEntryTest([](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
              oneDriveCloudRuntimeWorkerEntry(bootstrap, lifetime);
          })
    {
    }

    // Builds a complete configuration on top of the base fixture's folders. Tests take a copy and
    // then remove or replace one key, so a failure can be traced to that key alone.
    QVariantMap oneDriveWorkerConfiguration() const
    {
        QVariantMap configuration = workerFolders();
        configuration.insert({
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("driveId"), QStringLiteral("drive-1")},
            {QStringLiteral("rootItemId"), QStringLiteral("root-1")},
            {QStringLiteral("clientId"), QStringLiteral("client-1")},
        });
        return configuration;
    }
};

TEST_F(OneDriveCloudRuntimeWorkerTest, TheSettingsGiveTheWorkspaceRecordAndTheService)
{
    const MkCloudWorkspaceConfig withRoot = mkOneDriveWorkspaceConfig(
        {{QStringLiteral("workspaceId"), QStringLiteral("w1")},
         {QStringLiteral("driveId"), QStringLiteral("drive-1")},
         {QStringLiteral("rootItemId"), QStringLiteral("root-1")}});
    EXPECT_EQ(withRoot.id(), QStringLiteral("w1"));
    EXPECT_EQ(withRoot.provider(), QStringLiteral("onedrive"));
    EXPECT_EQ(withRoot.providerAccountId(), QStringLiteral("drive-1"));
    EXPECT_EQ(withRoot.rootItemId(), QStringLiteral("root-1"));
    // The root item is optional. Leaving it out gives an empty id and no exception, and the worker
    // start test below relies on the same rule.
    const MkCloudWorkspaceConfig withoutRoot = mkOneDriveWorkspaceConfig(
        {{QStringLiteral("workspaceId"), QStringLiteral("w1")},
         {QStringLiteral("driveId"), QStringLiteral("drive-1")}});
    EXPECT_TRUE(withoutRoot.rootItemId().isEmpty());

    // Without a graphBase setting the service falls back to the default address, while the client
    // id has no default and throws when it is missing.
    EXPECT_EQ(mkOneDriveServiceSettings({{QStringLiteral("clientId"), QStringLiteral("c")}}),
              (MkOneDriveServiceSettings {QStringLiteral("c"), OneDriveGraphServiceOptions::defaultGraphBase()}));
    EXPECT_TRUE(OneDriveGraphServiceOptions::defaultGraphBase().endsWith(QLatin1String("/v1.0")));
    EXPECT_EQ(mkOneDriveServiceSettings({{QStringLiteral("clientId"), QStringLiteral("c")},
                                         {QStringLiteral("graphBase"), QStringLiteral("http://127.0.0.1:9/v1.0")}})
                  .graphBase,
              QStringLiteral("http://127.0.0.1:9/v1.0"));
    EXPECT_THROW(mkOneDriveServiceSettings({}), MkArgumentException);
    // A graphBase of the wrong type is an error and does not fall back to the default, so a
    // damaged setting cannot silently point the worker at another address.
    EXPECT_THROW(mkOneDriveServiceSettings({{QStringLiteral("clientId"), QStringLiteral("c")},
                                            {QStringLiteral("graphBase"), 4}}),
                 MkArgumentException);
}

TEST_F(OneDriveCloudRuntimeWorkerTest, TheEntryStartsAWorkerWithoutARootItem)
{
    QVariantMap configuration = oneDriveWorkerConfiguration();
    configuration.remove(QStringLiteral("rootItemId"));
    const auto worker = startWorker(configuration);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
    // The first handshake decides the outcome. If it does not convert to a port, it is read as an
    // error map, and its text is added to the assertion output to show why the start failed.
    const std::optional<MkCloudReplyPort> commands = mkCloudPortFromValue(m_handshakes.first());
    ASSERT_TRUE(commands.has_value())
        << m_handshakes.first().toMap().value(QStringLiteral("error")).toString().toStdString();
    commands->send(QVariantMap {{QStringLiteral("type"), QStringLiteral("close")}});
    // Closing through the port must end the thread by itself. The loop waits up to 10 seconds but
    // returns as soon as the finish is seen.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
}

TEST_F(OneDriveCloudRuntimeWorkerTest, AMissingClientIdIsTheStartErrorAndAMissingDriveStartsNothing)
{
    QVariantMap withoutClient = oneDriveWorkerConfiguration();
    withoutClient.remove(QStringLiteral("clientId"));
    {
        // The block ends this worker's lifetime before the next one is started.
        const auto worker = startWorker(withoutClient);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
        EXPECT_EQ(m_handshakes.first().toMap().value(QStringLiteral("error")).toString(),
                  QStringLiteral("The cloud worker setting \"clientId\" is missing."));
        // A failed start must still let the thread finish after reporting its error.
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
    }
    // The error from the first worker is still in the list and would make the empty checks below
    // fail.
    m_handshakes.clear();
    QVariantMap withoutDrive = oneDriveWorkerConfiguration();
    withoutDrive.remove(QStringLiteral("driveId"));
    QVariantMap numericRoot = oneDriveWorkerConfiguration();
    numericRoot.insert(QStringLiteral("rootItemId"), 3);
    // Both maps break the workspace record, one by a missing drive and one by a number where a
    // string belongs. In these cases not even an error handshake is expected.
    for (const QVariantMap &configuration : {withoutDrive, numericRoot}) {
        const auto worker = startWorker(configuration);
        // Silence cannot be waited for with a condition, so the test watches for a fixed 300 ms.
        QTest::qWait(300);
        EXPECT_TRUE(m_handshakes.isEmpty());
    }
}

TEST_F(OneDriveCloudRuntimeWorkerTest, TheFactorysAdapterRunsEveryRequestThroughTheRunner)
{
    int requestsRun = 0;
    const MkCloudProviderRequestRunner runner(
        [&requestsRun](MkCloudProviderRequestRunner::Request request) -> QCoro::Task<void> {
            // Counted before the request is awaited, so one that fails would be counted as well.
            ++requestsRun;
            co_await request();
        });
    MkManualClock clock(oneDriveTestStart());
    MkManualTimerFactory timers(clock);
    OneDriveGraphFake fake(clock);
    const QVariantMap configuration {{QStringLiteral("clientId"), QStringLiteral("client-1")},
                                     {QStringLiteral("graphBase"), QString::fromLatin1(OneDriveGraphFake::kGraphBase)}};
    // The first call binds the settings, workspace, clock and timers, and the second passes the
    // runner and yields the provider. The clock, timers and fake are declared earlier and so
    // outlive it.
    const std::unique_ptr<MkCloudProviderApi> provider =
        oneDriveCloudProviderFactory(configuration, OneDriveGraphFake::workspace(), clock, timers)(runner);
    EXPECT_EQ(provider->providerId(), QStringLiteral("onedrive"));
    provider->attachSession(fake.session());
    mkWaitFor(provider->checkReachability());
    // One reachability check is one GET of the root item. Together with the runner's count of 1 it
    // shows that the request went through the runner exactly once.
    ASSERT_EQ(fake.requests().size(), 1);
    EXPECT_TRUE(fake.requests()[0].path.startsWith("/v1.0/drives/drive-1/items/root-1?$select="));
    EXPECT_EQ(requestsRun, 1);
}

} // namespace
