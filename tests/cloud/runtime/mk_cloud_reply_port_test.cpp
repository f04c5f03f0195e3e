/*
 * Exercises reply ports, one-shot request channels and worker threads with real threads and event
 * loops. Messages go out through a send port and surface as a signal on the thread its receiving
 * port lives on, so the tests pump events with a bounded wait before checking what arrived. Two
 * helpers supply the far side: one runs a thread's event loop, the other owns a receiver living on
 * it and guards its list of messages with a mutex. Receivers that live on another thread are
 * destroyed there through a blocking call, which needs that thread's loop to be still running.
 */
#include "cloud/runtime/protocol/mk_cloud_reply_port.h"
#include "cloud/runtime/mk_cloud_worker_thread.h"
#include "foundation/mk_exceptions.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// A thread with an event loop, stopped and joined at the end of the test.
class EventThread
{
public:
    // Declare this before anything that lives on the thread. Locals are destroyed in reverse
    // order, so those objects go while the loop can still serve their blocking calls.
    EventThread() { m_thread.start(); }
    ~EventThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
};

// A receiving port on another thread that keeps what it received.
class RemoteReceiver
{
public:
    explicit RemoteReceiver(QThread *thread) : m_port(std::make_unique<MkCloudReceivePort>())
    {
        // The port is also the context object, so once it has moved the handler runs on the port's
        // new thread. That is why the list needs the mutex.
        QObject::connect(m_port.get(), &MkCloudReceivePort::messageReceived, m_port.get(),
                         [this](const QVariant &message) {
                             const QMutexLocker lock(&m_mutex);
                             m_received.append(message);
                         });
        m_port->moveToThread(thread);
    }
    // The blocking call also keeps this object alive until the port is gone, so no handler can
    // touch a destroyed list. It would deadlock if made from the port's own thread.
    ~RemoteReceiver()
    {
        // Destroyed on its own thread, as every receiver must be.
        QMetaObject::invokeMethod(m_port.get(), [this] { m_port.reset(); },
                                  Qt::BlockingQueuedConnection);
    }

    MkCloudReplyPort port() const { return m_port->sendPort(); }
    QVariantList received() const
    {
        // The copy is returned under the lock, so callers can inspect it while further messages
        // arrive.
        const QMutexLocker lock(&m_mutex);
        return m_received;
    }
    // Runs on the receiver's thread and waits for it.
    void onItsThread(const std::function<void(QVariantList &)> &change)
    {
        // The change runs with the mutex held, so it must not call received(): the mutex is not
        // recursive and would deadlock.
        QMetaObject::invokeMethod(
            m_port.get(),
            [this, change] {
                const QMutexLocker lock(&m_mutex);
                change(m_received);
            },
            Qt::BlockingQueuedConnection);
    }

private:
    std::unique_ptr<MkCloudReceivePort> m_port;
    mutable QMutex m_mutex;
    QVariantList m_received;
};

TEST(MkCloudReplyPortTest, AMapArrivesOnAnotherThreadEqualAndIndependent)
{
    EventThread thread;
    RemoteReceiver receiver(thread.thread());
    QVariantMap message {
        {QStringLiteral("type"), QStringLiteral("enqueueDocumentSave")},
        {QStringLiteral("bytes"), QByteArray("# Note\n")},
        {QStringLiteral("paths"), QVariantList {QStringLiteral("a.md"), qlonglong(3)}},
        {QStringLiteral("nested"), QVariantMap {{QStringLiteral("eTag"), QVariant()}}},
    };
    // A second copy for comparison: the edits to message below detach from it and leave it as it
    // was when sent.
    const QVariantMap sent = message;
    receiver.port().send(message);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.received().size() == 1; }, 5000));
    EXPECT_EQ(receiver.received().front().toMap(), sent);

    // Independence is checked both ways: first the sender edits its map after delivery, then the
    // receiver empties "paths" in its own copy.
    message.insert(QStringLiteral("type"), QStringLiteral("changed by the sender"));
    message[QStringLiteral("bytes")] = QByteArray("changed");
    EXPECT_EQ(receiver.received().front().toMap(), sent);

    receiver.onItsThread([](QVariantList &received) {
        QVariantMap map = received.front().toMap();
        map.insert(QStringLiteral("paths"), QVariantList {});
        received.front() = map;
    });
    EXPECT_EQ(message.value(QStringLiteral("paths")), sent.value(QStringLiteral("paths")));
    EXPECT_NE(receiver.received().front().toMap().value(QStringLiteral("paths")),
              sent.value(QStringLiteral("paths")));
}

TEST(MkCloudReplyPortTest, MessagesArriveInOrderAndNothingArrivesAfterClose)
{
    MkCloudReceivePort port;
    QVariantList received;
    QObject::connect(&port, &MkCloudReceivePort::messageReceived, &port,
                     [&](const QVariant &message) { received.append(message); });
    const MkCloudReplyPort sender = port.sendPort();
    for (qlonglong index = 0; index < 5; ++index) {
        sender.send(index);
    }
    // The port lives on the test's own thread, so the wait is also what runs the event loop that
    // delivers the messages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 5; }, 5000));
    EXPECT_EQ(received, QVariantList({qlonglong(0), qlonglong(1), qlonglong(2), qlonglong(3),
                                      qlonglong(4)}));

    // Sent before close() but not yet delivered, as no events run in between. The count staying at
    // 5 shows that closing drops queued messages as well as later ones.
    sender.send(QStringLiteral("on its way"));
    port.close();
    sender.send(QStringLiteral("after close"));
    QTest::qWait(50);
    EXPECT_EQ(received.size(), 5);
    EXPECT_TRUE(sender.isClosed());
    // A default-constructed port has no receiver; sending on it must be harmless.
    MkCloudReplyPort nobody;
    nobody.send(QStringLiteral("dropped"));
    EXPECT_FALSE(nobody.isValid());
}

TEST(MkCloudReplyPortTest, PortsTravelInsideMessages)
{
    MkCloudReceivePort port;
    const QVariantMap message {{QStringLiteral("replyPort"), mkCloudPortValue(port.sendPort())}};
    const std::optional<MkCloudReplyPort> travelled =
        mkCloudPortFromValue(message.value(QStringLiteral("replyPort")));
    ASSERT_TRUE(travelled.has_value());
    EXPECT_EQ(*travelled, port.sendPort());
    // A value that holds no port, here a plain string, gives an empty optional.
    EXPECT_FALSE(mkCloudPortFromValue(QStringLiteral("port")).has_value());
}

TEST(MkCloudReplyPortTest, EachRequestsReplyComesOnItsOwnPort)
{
    EventThread thread;
    // An echo worker: answers every request on the port that came with it.
    auto worker = std::make_unique<MkCloudReceivePort>();
    QObject::connect(worker.get(), &MkCloudReceivePort::messageReceived, worker.get(),
                     [](const QVariant &message) {
                         const QVariantMap request = message.toMap();
                         const std::optional<MkCloudReplyPort> reply =
                             mkCloudPortFromValue(request.value(QStringLiteral("replyPort")));
                         reply->send(QVariantMap {{QStringLiteral("value"),
                                                   request.value(QStringLiteral("value"))}});
                         // A second answer on the same port is never seen.
                         reply->send(QVariantMap {{QStringLiteral("value"), QStringLiteral("again")}});
                     });
    worker->moveToThread(thread.thread());
    const MkCloudReplyPort commands = worker->sendPort();

    // Owns the request channels, so it has to outlive the replies: destroying the owner cancels a
    // request still waiting.
    QObject owner;
    QList<QFuture<QVariant>> replies;
    for (qlonglong value = 0; value < 3; ++value) {
        const MkCloudRequestChannel request = MkCloudReceivePort::openRequest(&owner);
        commands.send(QVariantMap {{QStringLiteral("value"), value},
                                   {QStringLiteral("replyPort"), mkCloudPortValue(request.port)}});
        replies.append(request.reply);
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(replies.cbegin(), replies.cend(),
                               [](const QFuture<QVariant> &reply) { return reply.isFinished(); });
        },
        5000));
    for (qlonglong value = 0; value < 3; ++value) {
        // The worker answers each request twice, yet one result is stored: the first answer
        // completes the future. Request 2, for example, yields 2 and never "again".
        EXPECT_EQ(replies[value].resultCount(), 1);
        EXPECT_EQ(replies[value].result().toMap().value(QStringLiteral("value")), QVariant(value));
    }
    // Must happen while the worker's loop still runs, so before the thread helper is destroyed at
    // the end of the test.
    QMetaObject::invokeMethod(worker.get(), [&worker] { worker.reset(); },
                              Qt::BlockingQueuedConnection);
}

TEST(MkCloudReplyPortTest, ARequestWhoseOwnerGoesIsCancelled)
{
    QFuture<QVariant> reply;
    MkCloudReplyPort port;
    {
        QObject owner;
        const MkCloudRequestChannel request = MkCloudReceivePort::openRequest(&owner);
        reply = request.reply;
        port = request.port;
    }
    // No events are processed after the owner is destroyed, so the cancellation has to happen
    // within its destruction.
    EXPECT_TRUE(reply.isFinished());
    EXPECT_TRUE(reply.isCanceled());
    port.send(QStringLiteral("late"));
    EXPECT_TRUE(port.isClosed());
}

struct ExitNoticeCase
{
    // Printed when an expectation fails, to tell which way of ending broke.
    const char *name;
    MkCloudWorkerEntry entry;
};

TEST(MkCloudWorkerThreadTest, TheExitNoticeFiresOnceHoweverTheWorkerEnds)
{
    // Incremented on the worker threads and read on the test thread, hence atomic.
    std::atomic<int> entered = 0;
    const QList<ExitNoticeCase> cases = {
        {"entry raises",
         [&](const MkCloudWorkerBootstrap &, QObject &) {
             ++entered;
             throw MkStateException(QStringLiteral("start failed"));
         }},
        {"worker ends itself after the handshake",
         [&](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
             ++entered;
             auto *commands = new MkCloudReceivePort(&lifetime);
             // Whatever message arrives ends the loop; its content is not looked at. The test
             // sends one as soon as the handshake delivers this port.
             QObject::connect(commands, &MkCloudReceivePort::messageReceived, commands,
                              [](const QVariant &) { QThread::currentThread()->quit(); });
             bootstrap.handshakePort.send(mkCloudPortValue(commands->sendPort()));
         }},
    };
    for (const ExitNoticeCase &testCase : cases) {
        MkCloudReceivePort handshake;
        QVariantList handshakes;
        QObject::connect(&handshake, &MkCloudReceivePort::messageReceived, &handshake,
                         [&](const QVariant &message) {
                             handshakes.append(message);
                             if (const auto commands = mkCloudPortFromValue(message)) {
                                 commands->send(QVariantMap {{QStringLiteral("type"),
                                                              QStringLiteral("close")}});
                             }
                         });
        MkCloudWorkerThread worker(testCase.entry,
                                   MkCloudWorkerBootstrap {handshake.sendPort(), {}, {}});
        QSignalSpy finished(&worker, &QThread::finished);
        worker.start();
        // Waits for at least one notice, not exactly one, so that a duplicate fails the count
        // check below and not this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 5000)) << testCase.name;
        // Gives a second notice time to show up before the count is checked.
        QTest::qWait(20);
        EXPECT_EQ(finished.count(), 1) << testCase.name;
        EXPECT_TRUE(worker.isFinished()) << testCase.name;
    }
    // Two cases, each entry run once.
    EXPECT_EQ(entered.load(), 2);
}

TEST(MkCloudWorkerThreadTest, StoppingEndsTheWorkerAndDestroysItsObjectsOnItsThread)
{
    // Both atomics sit outside the block because the destroyed handler still uses them while the
    // worker shuts down.
    std::atomic<bool> destroyedOnWorkerThread = false;
    std::atomic<QThread *> workerThread = nullptr;
    {
        MkCloudWorkerThread worker(
            [&](const MkCloudWorkerBootstrap &, QObject &lifetime) {
                workerThread = QThread::currentThread();
                auto *part = new QObject(&lifetime);
                // Connected without a context object, so the handler runs directly on whichever
                // thread destroys the part. That makes the thread comparison meaningful.
                QObject::connect(part, &QObject::destroyed, [&] {
                    destroyedOnWorkerThread = QThread::currentThread() == workerThread.load();
                });
            },
            MkCloudWorkerBootstrap {});
        QSignalSpy finished(&worker, &QThread::finished);
        worker.start();
        // Stopping only after the entry has begun makes sure there is a part to destroy.
        ASSERT_TRUE(QTest::qWaitFor([&] { return workerThread.load() != nullptr; }, 5000));
        worker.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
    }
    EXPECT_TRUE(destroyedOnWorkerThread.load());
}

} // namespace
