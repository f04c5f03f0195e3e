#include "cloud/providers/s3/s3_cloud_runtime_worker.h"
#include "support/mk_cloud_worker_entry_test.h"

// The S3 worker entry on a worker thread: it starts with its settings, reports a service that
// cannot be built, and starts nothing without a setting.

namespace {

class S3CloudRuntimeWorkerTest : public MkCloudWorkerEntryTest
{
protected:
    S3CloudRuntimeWorkerTest()
        : MkCloudWorkerEntryTest([](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
              s3CloudRuntimeWorkerEntry(bootstrap, lifetime);
          })
    {
    }

    QVariantMap s3WorkerConfiguration(const QString &endpoint) const
    {
        QVariantMap configuration = workerFolders();
        configuration.insert({
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("accountId"), QStringLiteral("account")},
            {QStringLiteral("endpointUrl"), endpoint},
            {QStringLiteral("region"), QStringLiteral("us-east-1")},
            {QStringLiteral("bucket"), QStringLiteral("notes")},
            {QStringLiteral("rootItemId"), QStringLiteral("s3://notes/")},
            {QStringLiteral("rootPath"), QString()},
        });
        return configuration;
    }

    std::unique_ptr<MkCloudWorkerThread> startS3Worker(const QVariantMap &configuration)
    {
        return startWorker(configuration);
    }
};

TEST_F(S3CloudRuntimeWorkerTest, TheEntryStartsAWorkerThatAnswersWithItsPort)
{
    const auto worker = startS3Worker(s3WorkerConfiguration(QStringLiteral("https://s3.example.com")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
    const std::optional<MkCloudReplyPort> commands = mkCloudPortFromValue(m_handshakes.first());
    ASSERT_TRUE(commands.has_value())
        << m_handshakes.first().toMap().value(QStringLiteral("error")).toString().toStdString();
    commands->send(QVariantMap {{QStringLiteral("type"), QStringLiteral("close")}});
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
}

TEST_F(S3CloudRuntimeWorkerTest, AServiceThatCannotBeBuiltIsReportedAsTheStartError)
{
    const auto worker = startS3Worker(s3WorkerConfiguration(QStringLiteral("http://s3.example.com")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
    EXPECT_TRUE(m_handshakes.first()
                    .toMap()
                    .value(QStringLiteral("error"))
                    .toString()
                    .contains(QStringLiteral("S3 requires HTTPS so access credentials are not exposed.")));
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
}

TEST_F(S3CloudRuntimeWorkerTest, AMissingOrNumericSettingStartsNothing)
{
    QVariantMap missing = s3WorkerConfiguration(QStringLiteral("https://s3.example.com"));
    missing.remove(QStringLiteral("bucket"));
    QVariantMap numeric = s3WorkerConfiguration(QStringLiteral("https://s3.example.com"));
    numeric.insert(QStringLiteral("rootPath"), 7);
    for (const QVariantMap &configuration : {missing, numeric}) {
        const auto worker = startS3Worker(configuration);
        QTest::qWait(300);
        EXPECT_TRUE(m_handshakes.isEmpty());
    }
}

} // namespace
