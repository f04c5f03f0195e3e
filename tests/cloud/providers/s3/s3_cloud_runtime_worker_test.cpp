#include "cloud/providers/s3/s3_cloud_runtime_worker.h"
#include "cloud/runtime/mk_cloud_worker_thread.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The S3 worker entry on a worker thread: it starts with its settings, reports a service that
// cannot be built, and starts nothing without a setting.

namespace {

class S3CloudRuntimeWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        QObject::connect(&m_handshake, &MkCloudReceivePort::messageReceived, &m_handshake,
                         [this](const QVariant &message) { m_handshakes.append(message); });
    }

    QVariantMap s3WorkerConfiguration(const QString &endpoint) const
    {
        return {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("accountId"), QStringLiteral("account")},
            {QStringLiteral("endpointUrl"), endpoint},
            {QStringLiteral("region"), QStringLiteral("us-east-1")},
            {QStringLiteral("bucket"), QStringLiteral("notes")},
            {QStringLiteral("rootItemId"), QStringLiteral("s3://notes/")},
            {QStringLiteral("rootPath"), QString()},
            {QStringLiteral("runtimeDirectory"), m_directory.filePath(QStringLiteral("runtime"))},
            {QStringLiteral("providerCoordinationDatabasePath"),
             m_directory.filePath(QStringLiteral("coordination.sqlite"))},
        };
    }

    std::unique_ptr<MkCloudWorkerThread> startS3Worker(const QVariantMap &configuration)
    {
        auto worker = std::make_unique<MkCloudWorkerThread>(
            [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
                s3CloudRuntimeWorkerEntry(bootstrap, lifetime);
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
