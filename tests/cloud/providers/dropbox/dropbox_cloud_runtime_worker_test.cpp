#include "cloud/providers/dropbox/dropbox_cloud_runtime_worker.h"
#include "cloud/runtime/mk_cloud_worker_thread.h"
#include "dropbox_fake_server.h"
#include "foundation/mk_async.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The Dropbox worker entry on a worker thread, and its factory.

namespace {

class DropboxCloudRuntimeWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        QObject::connect(&m_handshake, &MkCloudReceivePort::messageReceived, &m_handshake,
                         [this](const QVariant &message) { m_handshakes.append(message); });
    }

    QVariantMap dropboxWorkerConfiguration() const
    {
        return {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("accountId"), QStringLiteral("dbid:a")},
            {QStringLiteral("rootItemId"), QStringLiteral("id:root")},
            {QStringLiteral("rootPath"), QStringLiteral("/Work")},
            {QStringLiteral("clientId"), QStringLiteral("app-key")},
            {QStringLiteral("runtimeDirectory"), m_directory.filePath(QStringLiteral("runtime"))},
            {QStringLiteral("providerCoordinationDatabasePath"),
             m_directory.filePath(QStringLiteral("coordination.sqlite"))},
        };
    }

    std::unique_ptr<MkCloudWorkerThread> startDropboxWorker(const QVariantMap &configuration)
    {
        auto worker = std::make_unique<MkCloudWorkerThread>(
            [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
                dropboxCloudRuntimeWorkerEntry(bootstrap, lifetime);
            },
            MkCloudWorkerBootstrap {m_handshake.sendPort(), m_events.sendPort(), configuration});
        m_finished = std::make_unique<QSignalSpy>(worker.get(), &QThread::finished);
        worker->start();
        return worker;
    }

    QTemporaryDir m_directory;
    MkCloudReceivePort m_handshake;
    MkCloudReceivePort m_events;
    QVariantList m_handshakes;
    std::unique_ptr<QSignalSpy> m_finished;
};

TEST_F(DropboxCloudRuntimeWorkerTest, TheSettingsGiveTheWorkspaceRecord)
{
    const QHash<QString, QString> settings {{QStringLiteral("rootItemId"), QStringLiteral("id:root")},
                                            {QStringLiteral("rootPath"), QStringLiteral("/Work")},
                                            {QStringLiteral("namespaceId"), QStringLiteral("12")}};
    EXPECT_EQ(mkDropboxWorkspaceConfig(settings),
              (MkDropboxWorkspaceConfig {QStringLiteral("id:root"), QStringLiteral("/Work")}));
}

TEST_F(DropboxCloudRuntimeWorkerTest, TheEntryStartsAWorkerThatAnswersWithItsPort)
{
    const auto worker = startDropboxWorker(dropboxWorkerConfiguration());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
    const std::optional<MkCloudReplyPort> commands = mkCloudPortFromValue(m_handshakes.first());
    ASSERT_TRUE(commands.has_value())
        << m_handshakes.first().toMap().value(QStringLiteral("error")).toString().toStdString();
    commands->send(QVariantMap {{QStringLiteral("type"), QStringLiteral("close")}});
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
}

TEST_F(DropboxCloudRuntimeWorkerTest, AMissingAppKeyIsReportedAsTheStartError)
{
    QVariantMap configuration = dropboxWorkerConfiguration();
    configuration.remove(QStringLiteral("clientId"));
    const auto worker = startDropboxWorker(configuration);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
    EXPECT_EQ(m_handshakes.first().toMap().value(QStringLiteral("error")).toString(),
              QStringLiteral("The cloud worker setting \"clientId\" is missing."));
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
}

TEST_F(DropboxCloudRuntimeWorkerTest, ANumericNamespaceOrAMissingRootStartsNothing)
{
    QVariantMap numeric = dropboxWorkerConfiguration();
    numeric.insert(QStringLiteral("namespaceId"), 12);
    QVariantMap withoutRoot = dropboxWorkerConfiguration();
    withoutRoot.remove(QStringLiteral("rootItemId"));
    for (const QVariantMap &configuration : {numeric, withoutRoot}) {
        const auto worker = startDropboxWorker(configuration);
        QTest::qWait(300);
        EXPECT_TRUE(m_handshakes.isEmpty());
    }
}

TEST_F(DropboxCloudRuntimeWorkerTest, TheFactoryReadsTheServiceSettingsWhenItRuns)
{
    int requestsRun = 0;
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
    QVariantMap configuration {{QStringLiteral("clientId"), QStringLiteral("app-key")},
                               {QStringLiteral("apiBase"), fake.apiBase()}};
    const std::unique_ptr<MkCloudProviderApi> provider =
        dropboxCloudProviderFactory(configuration, workspace, MkClock::system())(runner);
    EXPECT_EQ(provider->providerId(), QStringLiteral("dropbox"));
    EXPECT_EQ(provider->changeCursorStateKey(), QStringLiteral("dropbox.list-folder-cursor.v1"));
    provider->attachSession({QStringLiteral("token-1"), MkClock::system().now().addSeconds(60), std::nullopt});
    mkWaitFor(provider->checkReachability());
    EXPECT_EQ(fake.requests().size(), 1);
    EXPECT_EQ(requestsRun, 1);

    configuration.insert(QStringLiteral("contentBase"), 3);
    EXPECT_THROW(dropboxCloudProviderFactory(configuration, workspace, MkClock::system())(runner),
                 MkArgumentException);
}

} // namespace
