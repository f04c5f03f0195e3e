/*
 * Checks how the Dropbox worker entry starts, reports and ends, and how the provider factory reads
 * its settings. The worker tests pass a configuration map to startWorker() and wait for the
 * handshake, which is either a port for commands or a map with an "error" text. Some faulty
 * configurations give no handshake. The factory test needs no worker: it calls the factory
 * directly and sends one request to the HTTP fake.
 */
#include "cloud/providers/dropbox/dropbox_cloud_runtime_worker.h"
#include "dropbox_fake_server.h"
#include "foundation/mk_async.h"
#include "support/mk_cloud_worker_entry_test.h"

// The Dropbox worker entry on a worker thread, and its factory.

namespace {

class DropboxCloudRuntimeWorkerTest : public MkCloudWorkerEntryTest
{
protected:
    DropboxCloudRuntimeWorkerTest()
        : MkCloudWorkerEntryTest([](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
              dropboxCloudRuntimeWorkerEntry(bootstrap, lifetime);
          })
    {
    }

    // A complete configuration on top of the base fixture's folders. The failure tests each spoil
    // one key of it, so the result can be traced to that key.
    QVariantMap dropboxWorkerConfiguration() const
    {
        QVariantMap configuration = workerFolders();
        configuration.insert({
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("accountId"), QStringLiteral("dbid:a")},
            {QStringLiteral("rootItemId"), QStringLiteral("id:root")},
            {QStringLiteral("rootPath"), QStringLiteral("/Work")},
            {QStringLiteral("clientId"), QStringLiteral("app-key")},
        });
        return configuration;
    }
};

TEST_F(DropboxCloudRuntimeWorkerTest, TheSettingsGiveTheWorkspaceRecord)
{
    const QHash<QString, QString> settings {{QStringLiteral("rootItemId"), QStringLiteral("id:root")},
                                            {QStringLiteral("rootPath"), QStringLiteral("/Work")},
                                            {QStringLiteral("namespaceId"), QStringLiteral("12")}};
    // The expected record holds root id and path alone, although a namespaceId is among the
    // settings.
    EXPECT_EQ(mkDropboxWorkspaceConfig(settings),
              (MkDropboxWorkspaceConfig {QStringLiteral("id:root"), QStringLiteral("/Work")}));
}

TEST_F(DropboxCloudRuntimeWorkerTest, TheEntryStartsAWorkerThatAnswersWithItsPort)
{
    const auto worker = startWorker(dropboxWorkerConfiguration());
    // An assertion that stops the test, because first() below needs a non-empty list.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
    const std::optional<MkCloudReplyPort> commands = mkCloudPortFromValue(m_handshakes.first());
    // If no port arrived, the handshake holds the start error, which is printed as the reason.
    ASSERT_TRUE(commands.has_value())
        << m_handshakes.first().toMap().value(QStringLiteral("error")).toString().toStdString();
    // The worker runs until it is told to close, and the test then waits for its end so that it
    // does not outlive the fixture unnoticed.
    commands->send(QVariantMap {{QStringLiteral("type"), QStringLiteral("close")}});
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
}

TEST_F(DropboxCloudRuntimeWorkerTest, AMissingAppKeyIsReportedAsTheStartError)
{
    QVariantMap configuration = dropboxWorkerConfiguration();
    configuration.remove(QStringLiteral("clientId"));
    const auto worker = startWorker(configuration);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
    EXPECT_EQ(m_handshakes.first().toMap().value(QStringLiteral("error")).toString(),
              QStringLiteral("The cloud worker setting \"clientId\" is missing."));
    // No close is sent here: after reporting the start error the worker has to finish by itself.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
}

TEST_F(DropboxCloudRuntimeWorkerTest, ANumericNamespaceOrAMissingRootStartsNothing)
{
    QVariantMap numeric = dropboxWorkerConfiguration();
    // The namespace is valid as the string "12" but not as the number 12. Unlike a missing
    // clientId, these two faults lead to no handshake, not even an error.
    numeric.insert(QStringLiteral("namespaceId"), 12);
    QVariantMap withoutRoot = dropboxWorkerConfiguration();
    withoutRoot.remove(QStringLiteral("rootItemId"));
    for (const QVariantMap &configuration : {numeric, withoutRoot}) {
        const auto worker = startWorker(configuration);
        // Silence gives no signal to wait for, so the test allows a fixed 300 ms before it looks.
        QTest::qWait(300);
        EXPECT_TRUE(m_handshakes.isEmpty());
    }
}

TEST_F(DropboxCloudRuntimeWorkerTest, TheFactoryReadsTheServiceSettingsWhenItRuns)
{
    int requestsRun = 0;
    // The runner counts the requests that pass through it. The request is taken by value because a
    // coroutine keeps its parameters in its frame, whereas a reference could dangle once it
    // suspends.
    const MkCloudProviderRequestRunner runner(
        [&requestsRun](MkCloudProviderRequestRunner::Request request) -> QCoro::Task<void> {
            ++requestsRun;
            co_await request();
        });
    const MkDropboxWorkspaceConfig workspace {QStringLiteral("id:root"), QStringLiteral("/Work")};
    // Building the factory reads nothing; calling it without an app key fails.
    const MkCloudProviderFactory unconfigured =
        dropboxCloudProviderFactory(QVariantMap(), workspace, MkClock::system());
    EXPECT_THROW(unconfigured(runner), MkArgumentException);

    DropboxFakeServer fake;
    // apiBase points the service at the local fake, so the reachability check stays on this
    // machine.
    QVariantMap configuration {{QStringLiteral("clientId"), QStringLiteral("app-key")},
                               {QStringLiteral("apiBase"), fake.apiBase()}};
    const std::unique_ptr<MkCloudProviderApi> provider =
        dropboxCloudProviderFactory(configuration, workspace, MkClock::system())(runner);
    EXPECT_EQ(provider->providerId(), QStringLiteral("dropbox"));
    EXPECT_EQ(provider->changeCursorStateKey(), QStringLiteral("dropbox.list-folder-cursor.v1"));
    // The fake refuses calls without a bearer token, so a session has to be attached first.
    provider->attachSession({QStringLiteral("token-1"), MkClock::system().now().addSeconds(60), std::nullopt});
    mkWaitFor(provider->checkReachability());
    EXPECT_EQ(fake.requests().size(), 1);
    // One request at the fake and one at the runner: the provider sent it through the runner it
    // was given and not around it.
    EXPECT_EQ(requestsRun, 1);

    // A setting of the wrong type, a number in place of text, fails like a missing one.
    configuration.insert(QStringLiteral("contentBase"), 3);
    EXPECT_THROW(dropboxCloudProviderFactory(configuration, workspace, MkClock::system())(runner),
                 MkArgumentException);
}

} // namespace
