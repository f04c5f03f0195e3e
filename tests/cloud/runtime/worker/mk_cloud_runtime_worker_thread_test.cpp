/*
 * Runs the in-memory worker on a real thread and talks to it only through ports, in real time. The
 * worker first answers on the handshake port, either with a port for commands or with a map that
 * holds an error. Events arrive on a second port, and replies on a channel opened for each
 * command. Waits run the test's event loop, since messages from the worker are delivered there,
 * and give up after ten seconds.
 */
#include "cloud/runtime/mk_cloud_worker_thread.h"
#include "cloud/runtime/worker/mk_in_memory_cloud_runtime_worker_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One in-memory worker on its own thread, seen from the test's side of the ports.
class MkCloudRuntimeWorkerThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        // Connected before a worker starts, so its first messages are not lost. The receivers live
        // on the test's thread and the handlers run there, so the lists need no lock.
        QObject::connect(&m_handshake, &MkCloudReceivePort::messageReceived, &m_handshake,
                         [this](const QVariant &message) { m_handshakes.append(message); });
        QObject::connect(&m_events, &MkCloudReceivePort::messageReceived, &m_events,
                         [this](const QVariant &message) { m_received.append(message.toMap()); });
    }

    QString runtimeDirectory() const { return m_directory.filePath(QStringLiteral("runtime")); }

    // Leaves out the instance id, root item and provider id; the first test shows that the worker
    // starts without them.
    QVariantMap threadTestConfiguration() const
    {
        return {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("runtimeDirectory"), runtimeDirectory()},
            {QStringLiteral("providerCoordinationDatabasePath"),
             m_directory.filePath(QStringLiteral("coordination.sqlite"))},
        };
    }

    std::unique_ptr<MkCloudWorkerThread> startWorker(const QVariantMap &configuration)
    {
        auto worker = std::make_unique<MkCloudWorkerThread>(
            [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
                inMemoryCloudRuntimeWorkerEntry(bootstrap, lifetime);
            },
            MkCloudWorkerBootstrap {m_handshake.sendPort(), m_events.sendPort(), configuration});
        // The spy is attached before the thread starts, because a worker that fails at once could
        // finish before a later spy was listening.
        m_finished = std::make_unique<QSignalSpy>(worker.get(), &QThread::finished);
        worker->start();
        // Any earlier handshake would satisfy this wait, so clear the list before starting a
        // second worker.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !m_handshakes.isEmpty(); }, 10'000));
        return worker;
    }

    QVariant ask(const MkCloudReplyPort &commands, QVariantMap command)
    {
        const MkCloudRequestChannel channel = MkCloudReceivePort::openRequest(&m_events);
        command.insert(QStringLiteral("replyPort"), mkCloudPortValue(channel.port));
        commands.send(command);
        // The wait must run events rather than block on the future, as the reply is delivered
        // through this thread's event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return channel.reply.isFinished(); }, 10'000));
        return channel.reply.isFinished() && !channel.reply.isCanceled() ? channel.reply.result()
                                                                         : QVariant();
    }

    QTemporaryDir m_directory;
    MkCloudReceivePort m_handshake;
    MkCloudReceivePort m_events;
    QVariantList m_handshakes;
    QList<QVariantMap> m_received;
    // Replaced on each start, so its count belongs to the latest worker alone.
    std::unique_ptr<QSignalSpy> m_finished;
};

TEST_F(MkCloudRuntimeWorkerThreadTest, TheWorkerAnswersTheHandshakeAndClosesItsThread)
{
    const auto worker = startWorker(threadTestConfiguration());
    ASSERT_EQ(m_handshakes.size(), 1);
    const std::optional<MkCloudReplyPort> commands = mkCloudPortFromValue(m_handshakes.first());
    ASSERT_TRUE(commands.has_value()) << m_handshakes.first().toMap().value("error").toString().toStdString();
    const QDir runtime(runtimeDirectory());
    // These must exist by the time the handshake is answered, with no further waiting.
    for (const QString &name : {QStringLiteral("snapshots"), QStringLiteral("review-event-import"),
                               QStringLiteral("operations.sqlite")}) {
        EXPECT_TRUE(QFileInfo::exists(runtime.filePath(name))) << name.toStdString();
    }
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_received.isEmpty(); }, 10'000));
    // Event ids have the form process id, number, counter, with the counter starting at 0. For
    // process 4711 the first could be 4711:3:0 and the second 4711:3:1.
    const QRegularExpression firstId(QStringLiteral("^%1:\\d+:0$").arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(firstId.match(m_received.first().value(QStringLiteral("eventId")).toString()).hasMatch());
    commands->send(QVariantMap {{QStringLiteral("type"), QStringLiteral("setNetworkAvailable")},
                                {QStringLiteral("available"), false}});
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_received.last().value(QStringLiteral("message")) == QLatin1String("offline"); },
        10'000));
    const QString second = m_received.at(1).value(QStringLiteral("eventId")).toString();
    EXPECT_TRUE(second.endsWith(QStringLiteral(":1")));
    // Cutting the last two characters removes ":0" and ":1", so what is left must be equal for two
    // events of one worker.
    EXPECT_EQ(second.chopped(2), m_received.first().value(QStringLiteral("eventId")).toString().chopped(2));

    EXPECT_EQ(ask(*commands, {{QStringLiteral("type"), QStringLiteral("close")}}).toMap(),
              (QVariantMap {{QStringLiteral("ok"), true}}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
    // Waits a little longer after the first finish, so that a second signal would be counted and
    // fail the check below.
    QTest::qWait(20);
    EXPECT_EQ(m_finished->count(), 1);
    EXPECT_TRUE(commands->isClosed());
}

TEST_F(MkCloudRuntimeWorkerThreadTest, AWorkerWithoutRequiredKeysAnswersAnErrorAndEnds)
{
    // Each round drops one required key and leaves the other in place, so the error can be tied to
    // that key.
    for (const QString &key : {QStringLiteral("workspaceId"), QStringLiteral("runtimeDirectory")}) {
        m_handshakes.clear();
        QVariantMap configuration = threadTestConfiguration();
        configuration.remove(key);
        configuration.insert(QStringLiteral("accessToken"), QStringLiteral("secret-token-77"));
        const auto worker = startWorker(configuration);
        ASSERT_EQ(m_handshakes.size(), 1);
        const QVariantMap answer = m_handshakes.first().toMap();
        // Comparing the whole text, such as "Invalid argument (workspaceId): must be text", also
        // proves that the access token in the configuration does not appear in it.
        EXPECT_EQ(answer.value(QStringLiteral("error")),
                  QStringLiteral("Invalid argument (") + key + QStringLiteral("): must be text"));
        // No close command is sent: the thread has to end by itself after the error.
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_finished->count() > 0; }, 10'000));
        EXPECT_EQ(m_finished->count(), 1);
    }
    // The round without a workspace id did name a runtime directory, so this shows that the keys
    // are checked before anything is created on disk.
    EXPECT_FALSE(QFileInfo::exists(runtimeDirectory()));
}

} // namespace
