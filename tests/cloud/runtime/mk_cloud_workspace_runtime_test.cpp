/*
 * Runs the client side of a cloud workspace against an in-memory worker on real threads and checks
 * startup, restart, event delivery, closing and the path of edits. A relay stands between the two:
 * it records each command in a log the test reads, then passes it on, and it can refuse, delay or
 * end a worker when told to. Timeouts and retry delays follow a manual clock, while threads and
 * queued messages need real waiting with the event loop running. Two SQLite files are shared on
 * purpose: the tests open the runtime's mailbox as if they were another worker, and seed the
 * provider's state file that the worker reads. A test spawns the runtime before using it, and
 * teardown closes it if the test has not.
 */
#include "cloud/runtime/mk_cloud_workspace_runtime.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "cloud/runtime/worker/mk_in_memory_cloud_runtime_worker_entry.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_sqlite_database.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/scheduling/mk_review_engine.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What the test's worker entry saw and did, shared with the worker threads.
struct MkWorkerLog
{
    // Guards the two lists, which worker threads append to while the test thread reads them. The
    // counters below are atomics and need no lock. It is mutable so that the const readers can
    // take it.
    mutable QMutex mutex;
    // In order of arrival across all workers of one test, so commands sent before and after a
    // restart stand in the same list.
    QList<QVariantMap> commands;
    // One entry per call of the worker entry, refused and silent starts included. Entries stay
    // after their thread has ended, so only the last one may be used as a live thread.
    QList<QThread *> threads;
    // Starts still to refuse, and real time to wait before starting.
    std::atomic<int> failingStarts {0};
    // Slept on the worker's own thread in real time, so advancing the manual clock does not
    // shorten it.
    std::atomic<int> startDelayMilliseconds {0};
    // When false, the entry sends nothing on the handshake port, which leaves a spawn to end by
    // its timeout.
    std::atomic<bool> answerHandshake {true};
    // Workers whose thread has run to its end.
    std::atomic<int> ended {0};
    // Commits still to answer by ending the worker that received them.
    std::atomic<int> commitsThatKill {0};

    // Counts attempts, not successes: a start that is later refused has already been added.
    int starts() const
    {
        QMutexLocker lock(&mutex);
        return int(threads.size());
    }
    QStringList commandTypes() const
    {
        QMutexLocker lock(&mutex);
        QStringList types;
        for (const QVariantMap &command : commands) {
            types.append(command.value(QStringLiteral("type")).toString());
        }
        return types;
    }
    QList<QVariantMap> commandsOf(const QString &type) const
    {
        QMutexLocker lock(&mutex);
        QList<QVariantMap> found;
        for (const QVariantMap &command : commands) {
            if (command.value(QStringLiteral("type")) == type) {
                found.append(command);
            }
        }
        return found;
    }
    // Ends the newest worker's thread, as a crash would end it.
    void killNewest()
    {
        // Needs at least one recorded start, since last() is not valid on an empty list. quit()
        // only asks the event loop to stop, so the thread may still be running when this returns.
        QMutexLocker lock(&mutex);
        threads.last()->quit();
    }
};

// Counts a worker's end when its thread destroys the worker's objects.
class MkWorkerEndMarker : public QObject
{
public:
    MkWorkerEndMarker(std::shared_ptr<MkWorkerLog> log, QObject *parent)
        : QObject(parent), m_log(std::move(log))
    {
    }
    ~MkWorkerEndMarker() override { ++m_log->ended; }

private:
    // Shared ownership keeps the log valid for a worker thread that ends after the fixture has let
    // go of it.
    std::shared_ptr<MkWorkerLog> m_log;
};

// The in-memory worker behind a relay that records every command it receives.
MkCloudWorkerEntry recordingEntry(std::shared_ptr<MkWorkerLog> log)
{
    return [log](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
        {
            QMutexLocker lock(&log->mutex);
            // Recorded before the delay and the refusals below, so a test waiting on starts()
            // wakes while a slow start is still in progress.
            log->threads.append(QThread::currentThread());
        }
        // Owned by the worker's lifetime object and created before the early returns, so refused
        // starts are counted in the ended total too.
        new MkWorkerEndMarker(log, &lifetime);
        if (const int delay = log->startDelayMilliseconds.load(); delay > 0) {
            QThread::msleep(delay);
        }
        if (!log->answerHandshake.load()) {
            return;
        }
        // fetch_sub returns the value before the subtraction. With a count of 1, this start sees 1
        // and is refused, and the next sees 0 and goes on.
        if (log->failingStarts.fetch_sub(1) > 0) {
            bootstrap.handshakePort.send(QVariantMap {{QStringLiteral("error"), QStringLiteral("scripted")}});
            QThread::currentThread()->quit();
            return;
        }
        // The passing start has just taken the counter to -1, so it is put back to 0. This happens
        // before the handshake is answered, so a count that a test sets after spawnRuntime returns
        // is not overwritten by that first start.
        log->failingStarts.store(0);
        auto *handshake = new MkCloudReceivePort(&lifetime);
        auto *relay = new MkCloudReceivePort(&lifetime);
        // Filled in by the handshake handler and read by the relay handler. Both lambdas hold the
        // same pointer, so the relay sees the port once it arrives.
        auto worker = std::make_shared<MkCloudReplyPort>();
        QObject::connect(handshake, &MkCloudReceivePort::messageReceived, handshake,
                         [bootstrap, relay, worker](const QVariant &message) {
                             // A port means the inner worker is ready. The runtime is given the
                             // relay's port in its place, which is what makes later commands pass
                             // through the recorder. Anything else, such as an error, goes on
                             // unchanged.
                             if (const std::optional<MkCloudReplyPort> port = mkCloudPortFromValue(message)) {
                                 *worker = *port;
                                 bootstrap.handshakePort.send(mkCloudPortValue(relay->sendPort()));
                             } else {
                                 bootstrap.handshakePort.send(message);
                             }
                         });
        QObject::connect(relay, &MkCloudReceivePort::messageReceived, relay,
                         [log, worker](const QVariant &message) {
                             QVariantMap recorded = message.toMap();
                             // Only the recorded copy loses its reply port. The original message
                             // is forwarded below with the port still in it, so the inner worker
                             // answers the runtime directly and replies are not recorded.
                             recorded.remove(QStringLiteral("replyPort"));
                             {
                                 QMutexLocker lock(&log->mutex);
                                 log->commands.append(recorded);
                             }
                             // The command is already in the log at this point, but the inner
                             // worker does not get it, so a killed commit counts as sent yet has
                             // no effect. The type is tested first, so other commands leave the
                             // counter alone.
                             if (recorded.value(QStringLiteral("type")) == QLatin1String("commitDocumentSave")
                                 && log->commitsThatKill.fetch_sub(1) > 0) {
                                 QThread::currentThread()->quit();
                                 return;
                             }
                             worker->send(message);
                         });
        // The inner worker gets the same bootstrap except for the handshake port, which now leads
        // to the handler above instead of to the runtime.
        MkCloudWorkerBootstrap inner = bootstrap;
        inner.handshakePort = handshake->sendPort();
        inMemoryCloudRuntimeWorkerEntry(inner, lifetime);
    };
}

// A task run to its end with the event loop going; the outcome or the failure's message.
template <typename T>
struct MkTaskOutcome
{
    // Set last, after the value or the failure, so a waiter that sees true can read either one.
    bool done = false;
    // An optional lets the outcome exist before there is a result. For a void task this is a plain
    // bool that is not written to.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    std::exception_ptr failure;

    // Empty both for a success and for a task still running, so check done first where the
    // difference matters.
    QString error() const { return failure ? mkExceptionText(failure) : QString(); }
};

// Starts the task and returns at once with an outcome that fills in later. The coroutine and the
// caller share the outcome, so it stays valid whichever of them finishes first.
template <typename T>
std::shared_ptr<MkTaskOutcome<T>> startTask(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<MkTaskOutcome<T>>();
    // The lambda captures nothing and takes the task and outcome as parameters. Parameters are
    // moved into the coroutine's frame, whereas captures would live in the lambda object, which is
    // gone once this function returns.
    auto runner = [](QCoro::Task<T> task, std::shared_ptr<MkTaskOutcome<T>> outcome) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                outcome->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            // The runner's own task is dropped by startTask, so an exception that escaped here
            // would reach no one. Storing it lets a test check both its text and its type.
            outcome->failure = std::current_exception();
        }
        outcome->done = true;
    };
    // QCoro runs a task eagerly up to its first suspension and lets it continue after the Task
    // object is destroyed, so dropping this handle does not cancel the work.
    QCoro::Task<void> running = runner(std::move(task), outcome);
    return outcome;
}

// The limit is real time, not manual time. On false the task is not cancelled and may still finish
// later.
template <typename T>
bool finish(const std::shared_ptr<MkTaskOutcome<T>> &outcome, int milliseconds = 10'000)
{
    return QTest::qWaitFor([&outcome] { return outcome->done; }, milliseconds);
}

// Gives each test its own temporary directory, worker log and runtime. The directory holds the
// mailbox, coordination and provider databases, so no state passes from one test to the next.
class MkCloudWorkspaceRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_log = std::make_shared<MkWorkerLog>();
    }

    void TearDown() override
    {
        // There is no runtime when a test only tried failing spawns, and it is already closed when
        // the test closed it itself.
        if (m_runtime && !m_runtime->isClosed()) {
            const auto closing = startTask(m_runtime->close());
            EXPECT_TRUE(finish(closing));
        }
        // Destroyed here and not left to the members' own destruction: its signal handlers write
        // to the event and error lists, which are declared after it and would be destroyed before
        // it.
        m_runtime.reset();
        QTest::qWait(10);
    }

    QString runtimeDirectory() const { return m_directory.filePath(QStringLiteral("runtime")); }
    // Must name the same file the runtime uses for its mailbox, because the tests talk to the
    // runtime by opening this database beside it.
    QString databasePath() const
    {
        return QDir(runtimeDirectory()).filePath(QStringLiteral("operations.sqlite"));
    }

    // A valid set of values that tests copy and then change. The token expires 86,400 seconds, one
    // day, after the present system time, so it stays valid for the length of a test.
    QVariantMap configuration() const
    {
        return {
            {QStringLiteral("workspaceId"), QStringLiteral("w1")},
            {QStringLiteral("runtimeDirectory"), runtimeDirectory()},
            {QStringLiteral("rootItemId"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)},
            {QStringLiteral("providerId"), QStringLiteral("onedrive")},
            {QStringLiteral("maximumConcurrentFileSynchronizations"), 3},
            {QStringLiteral("providerCoordinationDatabasePath"),
             m_directory.filePath(QStringLiteral("coordination.sqlite"))},
            {QStringLiteral("inMemoryProviderStatePath"), cloudPath()},
            {QStringLiteral("accessToken"), QStringLiteral("token-1")},
            {QStringLiteral("expiresAt"),
             MkClock::system().now().toUtc().addSeconds(86'400).toIso8601String()},
        };
    }
    QString cloudPath() const { return m_directory.filePath(QStringLiteral("cloud.sqlite")); }

    MkCloudWorkspaceRuntimeEnvironment environment()
    {
        // The runtime is handed plain pointers to the fixture's clock and timers, so both must
        // outlive it.
        return {.clock = &m_clock,
                .timers = &m_timers,
                .reviewEventClientId = []() -> QCoro::Task<QString> {
                    co_return QStringLiteral("c1_0123456789abcdef0123456789abcdef");
                }};
    }

    // Leaves the outcome to the caller, for tests that expect a failure or need to act while the
    // spawn is still waiting. spawnRuntime builds on it for the successful case.
    std::shared_ptr<MkTaskOutcome<std::unique_ptr<MkCloudWorkspaceRuntime>>>
    startSpawn(const QVariantMap &values)
    {
        return startTask(MkCloudWorkspaceRuntime::spawn(values, recordingEntry(m_log),
                                                        QStringLiteral("w1"), environment()));
    }

    // Returns void because the ASSERT macros leave the function with a bare return. The signals
    // are connected once the spawn is done, so the lists hold what is emitted from then on.
    void spawnRuntime(const QVariantMap &values)
    {
        const auto spawned = startSpawn(values);
        ASSERT_TRUE(finish(spawned));
        ASSERT_FALSE(spawned->failure) << spawned->error().toStdString();
        m_runtime = std::move(*spawned->value);
        QObject::connect(m_runtime.get(), &MkCloudWorkspaceRuntime::eventReceived, m_runtime.get(),
                         [this](const MkCloudRuntimeEvent &event) { m_events.append(event); });
        QObject::connect(m_runtime.get(), &MkCloudWorkspaceRuntime::eventErrorReceived,
                         m_runtime.get(), [this](const QString &error) { m_errors.append(error); });
        QObject::connect(m_runtime.get(), &MkCloudWorkspaceRuntime::eventsEnded, m_runtime.get(),
                         [this] { ++m_ended; });
    }

    // For steps expected to succeed. On a failure or timeout it records a test failure and returns
    // a default T, so the test goes on and T must be default constructible.
    template <typename T>
    T value(QCoro::Task<T> task)
    {
        const auto outcome = startTask(std::move(task));
        EXPECT_TRUE(finish(outcome));
        EXPECT_FALSE(outcome->failure) << outcome->error().toStdString();
        return outcome->value ? std::move(*outcome->value) : T();
    }
    // For steps expected to fail. A task that succeeds gives an empty string, which then differs
    // from the expected message.
    template <typename T>
    QString failure(QCoro::Task<T> task)
    {
        const auto outcome = startTask(std::move(task));
        EXPECT_TRUE(finish(outcome));
        return outcome->error();
    }

    // Opens the runtime's own database under a different instance name, so what is written through
    // it looks like the work of another worker. It also serves to read rows the runtime has
    // written.
    std::unique_ptr<MkCloudRuntimeMailbox> otherWorkerMailbox()
    {
        return MkCloudRuntimeMailbox::open(QStringLiteral("worker:instance:999:1"), databasePath(),
                                           m_clock);
    }
    static QVariantMap eventMessage(MkCloudRuntimeEventKind kind, const QString &eventId,
                                    const QString &source = QStringLiteral("instance:999:1"))
    {
        MkCloudRuntimeEvent event;
        event.kind = kind;
        event.workspaceId = QStringLiteral("w1");
        event.eventId = eventId;
        event.sourceInstanceId = source;
        return event.toMessage();
    }
    // Returns a count and not a yes or no, because the tests must tell a single delivery from a
    // repeated one.
    int eventsWithId(const QString &eventId) const
    {
        return int(std::count_if(m_events.cbegin(), m_events.cend(),
                                 [&eventId](const MkCloudRuntimeEvent &event) {
                                     return event.eventId == eventId;
                                 }));
    }
    int eventsOfKind(MkCloudRuntimeEventKind kind) const
    {
        return int(std::count_if(m_events.cbegin(), m_events.cend(),
                                 [kind](const MkCloudRuntimeEvent &event) { return event.kind == kind; }));
    }
    // Lets queued deliveries and the worker's messages arrive.
    static void settle(int milliseconds = 50) { QTest::qWait(milliseconds); }

    // Ends the worker and waits for the restart's start to have happened.
    void killWorker()
    {
        // Read before the kill, so a fast restart cannot be missed. The wait ends when the next
        // worker thread has registered itself, which may be before it is ready or before it
        // refuses. The clock is not moved here, so this relies on the first restart having no
        // delay.
        const int starts = m_log->starts();
        m_log->killNewest();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_log->starts() > starts; }, 5000));
    }

    QTemporaryDir m_directory;
    // Near real time: the worker judges the client's liveness by the system's clock.
    MkManualClock m_clock {MkClock::system().now().toUtc()};
    // Built on the clock, so it must be declared after it. Advancing the timers is how the tests
    // let timeouts and retries fall due.
    MkManualTimerFactory m_timers {m_clock};
    std::shared_ptr<MkWorkerLog> m_log;
    std::unique_ptr<MkCloudWorkspaceRuntime> m_runtime;
    QList<MkCloudRuntimeEvent> m_events;
    QStringList m_errors;
    int m_ended = 0;
};

// Both refusals must come before any worker is started, which the final count of zero starts
// confirms.
TEST_F(MkCloudWorkspaceRuntimeTest, SpawnFailsWithoutARuntimeDirectoryOrOnARemovalRow)
{
    QVariantMap values = configuration();
    values.remove(QStringLiteral("runtimeDirectory"));
    const auto missing = startSpawn(values);
    ASSERT_TRUE(finish(missing));
    EXPECT_EQ(missing->error(), "The cloud workspace runtime directory is missing.");

    // SQLite creates a missing file but not a missing directory, and the spawn above was given no
    // directory at all.
    QDir().mkpath(runtimeDirectory());
    {
        const auto removing = MkCloudRuntimeMailbox::open(QStringLiteral("removal:1"), databasePath());
        // The commit names the generation and owner that the begin step used. The mailbox is
        // closed at the end of the block, so the later spawn is refused because of the stored row
        // and not an open connection.
        const qint64 generation =
            removing->beginWorkspaceRemoval(QStringLiteral("1"), QStringLiteral("ui:1")).state->generation;
        ASSERT_TRUE(removing->commitWorkspaceRemoval(generation, QStringLiteral("ui:1")));
    }
    const auto refused = startSpawn(configuration());
    ASSERT_TRUE(finish(refused));
    EXPECT_EQ(refused->error(), "This cloud workspace is currently being removed.");
    try {
        // The outcome holds only an exception pointer, so rethrowing is the way to check the type
        // as well as the text.
        std::rethrow_exception(refused->failure);
    } catch (const MkCloudWorkspaceUnavailableException &) {
    } catch (...) {
        ADD_FAILURE() << "not an unavailable workspace";
    }
    EXPECT_EQ(m_log->starts(), 0);
}

TEST_F(MkCloudWorkspaceRuntimeTest, AWorkerThatNeverAnswersFailsAfterTenSecondsAndLeavesNoClient)
{
    m_log->answerHandshake = false;
    const auto spawned = startSpawn(configuration());
    // Time is moved only after the worker thread has begun. The two advances then add up to
    // exactly 10,000 milliseconds, with the spawn still pending at 9,999.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_log->starts() == 1; }, 5000));
    m_timers.advance(milliseconds(9'999));
    settle();
    EXPECT_FALSE(spawned->done);
    m_timers.advance(milliseconds(1));
    ASSERT_TRUE(finish(spawned));
    EXPECT_EQ(spawned->error(), "The cloud workspace worker timed out during startup.");
    // A failed spawn must take its client row with it, or other instances would go on counting it
    // as alive.
    EXPECT_TRUE(otherWorkerMailbox()->liveClientIds().isEmpty());
}

TEST_F(MkCloudWorkspaceRuntimeTest, AWorkerEndingWhileARequestWaitsFailsItAtOnceAndIsRestarted)
{
    QVariantMap values = configuration();
    // Three seconds of provider latency keep the request open while the worker is ended. The wait
    // for the failure is limited to one second, so it cannot be the provider's late answer that
    // ends the request.
    values.insert(QStringLiteral("inMemoryProviderLatencyMilliseconds"), 3000);
    spawnRuntime(values);
    const auto waiting = startTask(m_runtime->refreshDirectory(QString(), QString()));
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_log->commandsOf("refreshDirectory").size() == 1; }, 5000));
    killWorker();
    ASSERT_TRUE(finish(waiting, 1000));
    EXPECT_EQ(waiting->error(),
              "This instance cloud worker stopped before confirming the operation. Its durable "
              "synchronization state will be retried.");
    // The restarted worker answers the next request.
    const MkCloudRuntimeEvent status = value(m_runtime->currentStatus());
    EXPECT_EQ(status.workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(m_log->starts(), 2);
}

TEST_F(MkCloudWorkspaceRuntimeTest, FailingRestartsAreRetriedAfterGrowingDelaysAndASuccessResets)
{
    spawnRuntime(configuration());
    // Five refusals cover the immediate restart and the retries after 1, 5, 15 and 30 seconds. The
    // retry after the second 30 seconds is the sixth attempt and passes.
    m_log->failingStarts = 5;
    killWorker();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_errors.size() == 1; }, 5000));
    EXPECT_EQ(m_errors.first(), "Cloud worker restart failed: scripted");
    // The first spawn and the refused immediate restart. Five retries bring it to 7 by the end of
    // the loop.
    int starts = 2;
    for (const int delay : {1, 5, 15, 30, 30}) {
        // Stops one millisecond short of the delay to show that nothing starts early. The single
        // millisecond added below must then bring the start.
        m_timers.advance(seconds(delay) - milliseconds(1));
        settle();
        EXPECT_EQ(m_log->starts(), starts) << delay;
        m_timers.advance(milliseconds(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_log->starts() == starts + 1; }, 5000)) << delay;
        ++starts;
        // The refusal has to travel back and the next retry be scheduled before the clock moves
        // again, or the next delay would be measured from the wrong moment.
        settle();
    }
    // The fifth retry succeeded; the next exit restarts at once.
    EXPECT_EQ(value(m_runtime->currentStatus()).workspaceId, QStringLiteral("w1"));
    // The clock is not advanced, so a start here shows that the earlier success cleared the delay.
    // That is the eighth start, and the error count stays at five.
    killWorker();
    EXPECT_EQ(value(m_runtime->currentStatus()).workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(m_log->starts(), starts + 1);
    EXPECT_EQ(m_errors.size(), 5);
}

TEST_F(MkCloudWorkspaceRuntimeTest, OwnEventsArriveOnceAndOtherWorkersStatusIsDropped)
{
    spawnRuntime(configuration());
    m_runtime->setNetworkAvailable(false);
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return std::any_of(m_events.cbegin(), m_events.cend(), [](const MkCloudRuntimeEvent &event) {
            return event.message == QStringLiteral("offline");
        });
    }, 5000));
    // The offline event has already arrived by now. Polling the mailbox again must not deliver it,
    // or any other event, a second time.
    m_runtime->pollMailboxNow();
    settle();
    for (const MkCloudRuntimeEvent &event : m_events) {
        ASSERT_TRUE(event.eventId.has_value());
        EXPECT_EQ(eventsWithId(*event.eventId), 1);
    }

    const auto other = otherWorkerMailbox();
    other->appendEvent(eventMessage(MkCloudRuntimeEventKind::status, QStringLiteral("other-status")));
    other->appendEvent(eventMessage(MkCloudRuntimeEventKind::authenticationRequired,
                                    QStringLiteral("other-auth")));
    // The one kind of the three that must get through when it comes from another worker. It also
    // shows that the poll did read the new rows, so the two zero counts are not just a missed
    // read.
    other->appendEvent(eventMessage(MkCloudRuntimeEventKind::remoteChanges, QStringLiteral("other-remote")));
    m_runtime->pollMailboxNow();
    settle();
    EXPECT_EQ(eventsWithId(QStringLiteral("other-status")), 0);
    EXPECT_EQ(eventsWithId(QStringLiteral("other-auth")), 0);
    EXPECT_EQ(eventsWithId(QStringLiteral("other-remote")), 1);
}

TEST_F(MkCloudWorkspaceRuntimeTest, AfterFourThousandNinetySevenIdsTheFirstIsForgotten)
{
    spawnRuntime(configuration());
    settle();
    // Events from the runtime's own start are of no interest here, and their ids are older than
    // the ones added below, so they are forgotten first.
    m_events.clear();
    const auto other = otherWorkerMailbox();
    // In rounds of one transaction each, as the log keeps its newest 2,048 events.
    MkSqliteDatabase database(databasePath());
    // The runtime and its worker use the same file, so a write here may find it locked and should
    // wait instead of failing.
    database.setBusyTimeout(milliseconds(5000));
    // The rounds start at 0, 1000, 2000, 3000 and 4000, and the last one adds 97 rows. Each is
    // polled before the next is written, so no round is trimmed from the log unread.
    for (int first = 0; first < 4097; first += 1000) {
        database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
        MkSqliteStatement insert = database.prepare(QStringLiteral(
            "INSERT INTO cloud_runtime_events (event_json, created_at) VALUES (?1, ?2);"));
        for (int index = first; index < std::min(first + 1000, 4097); ++index) {
            insert.bindText(1, mkCloudMessageJsonText(eventMessage(
                                   MkCloudRuntimeEventKind::remoteChanges, QStringLiteral("id-%1").arg(index))));
            insert.bindText(2, mkCloudUtcText(m_clock.now()));
            insert.run();
            insert.reset();
        }
        // Other connections see the rows only once they are committed, so the poll has to come
        // after this.
        database.exec(QStringLiteral("COMMIT;"));
        m_runtime->pollMailboxNow();
    }
    // The ids 0 to 4096 are 4,097 in number, one more than is remembered, so id-0 has dropped out
    // and is delivered again. The newest, id-4096, is still known and is not.
    other->appendEvent(eventMessage(MkCloudRuntimeEventKind::remoteChanges, QStringLiteral("id-0")));
    other->appendEvent(eventMessage(MkCloudRuntimeEventKind::remoteChanges, QStringLiteral("id-4096")));
    m_runtime->pollMailboxNow();
    settle();
    EXPECT_EQ(eventsWithId(QStringLiteral("id-0")), 2);
    EXPECT_EQ(eventsWithId(QStringLiteral("id-1")), 1);
    EXPECT_EQ(eventsWithId(QStringLiteral("id-4096")), 1);
}

TEST_F(MkCloudWorkspaceRuntimeTest, TheAuthorizationRowYieldsOneEventPerChangeOfMeaning)
{
    spawnRuntime(configuration());
    const auto other = otherWorkerMailbox();
    using Status = MkCloudRuntimeAuthorizationStatus;
    const QString source = QStringLiteral("instance:999:1");
    // Writes the row as another instance would, then moves manual time so the runtime's timers can
    // notice it, and lets the resulting event arrive.
    const auto record = [&](Status status) {
        other->recordAuthorizationState(source, status);
        m_timers.advance(milliseconds(100));
        settle();
    };
    record(Status::authorized);
    EXPECT_EQ(eventsOfKind(MkCloudRuntimeEventKind::authorizationRevoked), 0);
    // A worker's own revocation event is not delivered while the row exists.
    other->appendEvent(eventMessage(MkCloudRuntimeEventKind::authorizationRevoked, QStringLiteral("w-revoked")));
    // Revoking gives the one event, and revoked adds none because it means the same to the client.
    // The count of 1 also shows that the worker's event appended above was not passed on.
    record(Status::revoking);
    EXPECT_EQ(eventsOfKind(MkCloudRuntimeEventKind::authorizationRevoked), 1);
    record(Status::revoked);
    EXPECT_EQ(eventsOfKind(MkCloudRuntimeEventKind::authorizationRevoked), 1);
    record(Status::authorizing);
    // The return to authorized is reported once. The first authorized record, at the start of the
    // test, gave no event, as nothing had been revoked before it.
    record(Status::authorized);
    EXPECT_EQ(eventsOfKind(MkCloudRuntimeEventKind::authorizationRevoked), 1);
    EXPECT_EQ(eventsOfKind(MkCloudRuntimeEventKind::authorizationAvailable), 1);
    for (const MkCloudRuntimeEvent &event : m_events) {
        if (event.kind == MkCloudRuntimeEventKind::authorizationRevoked) {
            EXPECT_EQ(event.message, QStringLiteral("authorization revoked"));
            EXPECT_EQ(event.sourceInstanceId, source);
            EXPECT_EQ(event.isConnected, false);
            EXPECT_TRUE(event.eventId->startsWith(QStringLiteral("authorization-state:")));
        }
    }
}

TEST_F(MkCloudWorkspaceRuntimeTest, DuringARestartDiagnosticsAreLocalAndWorkingSetsReachTheNewWorker)
{
    spawnRuntime(configuration());
    // The immediate restart is refused, so the runtime stays without a worker until manual time
    // reaches the one second retry. This gives a steady state to test in.
    m_log->failingStarts = 1;
    killWorker();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_errors.size() == 1; }, 5000));
    // Taken before the diagnostics request, so an unchanged count afterwards shows that the answer
    // was put together without a worker.
    const qsizetype commandsBefore = m_log->commandTypes().size();

    const MkCloudRuntimeDiagnostics diagnostics = value(m_runtime->runtimeDiagnostics());
    EXPECT_EQ(diagnostics.coordinationState, MkCloudRuntimeCoordinationState::restartingWorker);
    EXPECT_EQ(diagnostics.providerId, QStringLiteral("onedrive"));
    EXPECT_EQ(diagnostics.maximumFileLanes, 3);
    EXPECT_EQ(diagnostics.processId, QString::number(QCoreApplication::applicationPid()));
    EXPECT_FALSE(diagnostics.isSynchronizing);
    EXPECT_EQ(m_log->commandTypes().size(), commandsBefore);

    m_runtime->setOpenFileWorkingSet({QStringLiteral("open.md")});
    EXPECT_EQ(otherWorkerMailbox()->activeOpenFileWorkingPaths(), QSet<QString> {QStringLiteral("open.md")});
    // The mailbox row is written at once although no worker can take the command. The set reaches
    // the worker that starts after the one second below.
    EXPECT_TRUE(m_log->commandsOf(QStringLiteral("setOpenFileWorkingSet")).isEmpty());
    m_timers.advance(seconds(1));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !m_log->commandsOf(QStringLiteral("setOpenFileWorkingSet")).isEmpty(); }, 5000));
    EXPECT_EQ(m_log->commandsOf(QStringLiteral("setOpenFileWorkingSet"))
                  .first()
                  .value(QStringLiteral("remotePaths"))
                  .toStringList(),
              QStringList {QStringLiteral("open.md")});
    EXPECT_EQ(value(m_runtime->runtimeDiagnostics()).coordinationState,
              MkCloudRuntimeCoordinationState::active);
}

TEST_F(MkCloudWorkspaceRuntimeTest, AWorkingSetSentWhileARestartRunsReachesTheNewWorker)
{
    spawnRuntime(configuration());
    // killWorker returns when the new thread has registered, which is before it sleeps, so the
    // calls below are made while the restart is still under way.
    m_log->startDelayMilliseconds = 300;
    killWorker();
    // The restart waits for the slow start; the mailbox row changes at once.
    m_runtime->setOpenFileWorkingSet({QStringLiteral("a.md"), QStringLiteral("b.md")});
    EXPECT_EQ(otherWorkerMailbox()->activeOpenFileWorkingPaths(),
              (QSet<QString> {QStringLiteral("a.md"), QStringLiteral("b.md")}));
    // Serves as an end mark: once sync has been recorded, the commands sent ahead of it are in the
    // log too.
    m_runtime->requestSync();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_log->commandsOf(QStringLiteral("sync")).isEmpty(); }, 5000));
    // The list begins with the first worker, which this test sends nothing, so the first three
    // entries belong to the restarted one.
    const QStringList types = m_log->commandTypes();
    // The restart's own re-sends come first, then what waited for it.
    EXPECT_EQ(types.mid(0, 3), (QStringList {QStringLiteral("setReviewWorkingSet"),
                                             QStringLiteral("setOpenFileWorkingSet"),
                                             QStringLiteral("setNetworkAvailable")}));
    // The set may arrive both as the restart's re-send and as the call that waited. Each copy must
    // carry the new paths, so a late one cannot bring back an old set.
    for (const QVariantMap &command : m_log->commandsOf(QStringLiteral("setOpenFileWorkingSet"))) {
        EXPECT_EQ(command.value(QStringLiteral("remotePaths")).toStringList(),
                  (QStringList {QStringLiteral("a.md"), QStringLiteral("b.md")}));
    }
}

TEST_F(MkCloudWorkspaceRuntimeTest, CloseDuringARestartWaitsAndClosesTheWorkerStartedMeanwhile)
{
    spawnRuntime(configuration());
    m_log->startDelayMilliseconds = 300;
    killWorker();
    const auto closing = startTask(m_runtime->close());
    // Ten real milliseconds are well inside the 300 of the slow start, so close must still be
    // waiting for the restart here.
    settle(10);
    EXPECT_FALSE(closing->done);
    ASSERT_TRUE(finish(closing));
    EXPECT_EQ(m_log->starts(), 2);
    // The worker started after close was told to close, and its thread has ended.
    EXPECT_EQ(m_log->commandsOf(QStringLiteral("close")).size(), 1);
    // One is the killed worker and the other is the one started while close waited. The start
    // count above shows that closing did not lead to a third.
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_log->ended.load() == 2; }, 5000));
    EXPECT_EQ(failure(m_runtime->currentStatus()), "The cloud workspace worker is not running.");
    settle();
    // The end of events is signalled once in total, although two workers came to an end.
    EXPECT_EQ(m_ended, 1);
    EXPECT_TRUE(otherWorkerMailbox()->liveClientIds().isEmpty());
}

TEST_F(MkCloudWorkspaceRuntimeTest, AnInvalidWordIsRefusedLocallyAndAStaleCardFailsTheRating)
{
    spawnRuntime(configuration());
    EXPECT_EQ(failure(m_runtime->addCustomDictionaryWord(QString(65, QLatin1Char('a')))),
              "This word cannot be added to the dictionary.");
    EXPECT_TRUE(m_log->commandsOf(QStringLiteral("addCustomDictionaryWord")).isEmpty());
    // The word comes back in lower case, and loading the dictionary afterwards gives the same
    // stored form.
    EXPECT_EQ(value(m_runtime->addCustomDictionaryWord(QStringLiteral("Mnemark"))),
              QSet<QString> {QStringLiteral("mnemark")});
    EXPECT_EQ(value(m_runtime->loadCustomDictionary()), QSet<QString> {QStringLiteral("mnemark")});

    const QByteArray note("[Q](mk:card:id=lqu5m2o0,table=hide)\nAnswer\n");
    // A second provider on the same state file, so items the test seeds are there for the worker's
    // provider to find.
    MkInMemoryCloudProvider cloud({.statePath = cloudPath()});
    const MkCloudProviderItem item = cloud.seedItem(
        {.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId),
         .name = QStringLiteral("cards.md"),
         .bytes = note});
    const MkCloudSourceSnapshot snapshot =
        value(m_runtime->acquireFile(QStringLiteral("cards.md"), item.id, item.name, item.eTag, note.size()));
    const SrsCard card = CardParser::parseMarkdown(QString::fromUtf8(note), QStringLiteral("cards.md")).first();
    const MkDateTime now = MkClock::system().now().toUtc();
    // A card with a changed schedule. It is passed below both as the expected and as the new
    // state, so the expected one cannot match the unrated card in the cached note.
    const SrsCard rated = card.copyWith(
        std::nullopt, ReviewEngine::builtIn().rate(card.schedule(), SrsRating::good, now).schedule);
    // Expecting the rated state, which the cached note does not hold.
    const auto stale = startTask(
        m_runtime->enqueueCardRating(snapshot, rated, rated, now, SrsRating::good, std::nullopt, std::nullopt));
    ASSERT_TRUE(finish(stale));
    EXPECT_EQ(stale->error(), "The locally cached card changed before rating.");
    try {
        std::rethrow_exception(stale->failure);
    } catch (const MkCloudStaleCardException &) {
    } catch (...) {
        ADD_FAILURE() << "not a stale card";
    }
}

TEST_F(MkCloudWorkspaceRuntimeTest, SourcesTravelThroughTheClient)
{
    spawnRuntime(configuration());
    MkInMemoryCloudProvider cloud({.statePath = cloudPath()});
    const QString root = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);
    const MkCloudProviderItem folder =
        cloud.seedItem({.parentItemId = root, .name = QStringLiteral("Notes"), .isFolder = true});
    const MkCloudProviderItem file =
        cloud.seedItem({.parentItemId = folder.id, .name = QStringLiteral("a.md"), .bytes = "alpha"});
    // A folder the client must not show: the listing below has one entry, and the scan finds two,
    // which are Notes and the file inside it.
    cloud.seedItem({.parentItemId = root, .name = QStringLiteral(".mnemark"), .isFolder = true});

    const MkCloudDirectorySnapshot listing = value(m_runtime->refreshDirectory(QString(), QString()));
    ASSERT_EQ(listing.entries.size(), 1);
    EXPECT_EQ(listing.entries.first().remotePath, QStringLiteral("Notes"));
    const MkCloudIndexScanResult scan = value(m_runtime->scanIndex());
    EXPECT_TRUE(scan.isComplete);
    EXPECT_EQ(scan.entries.size(), 2);
    const MkCloudSourceSnapshot acquired = value(m_runtime->acquireFile(
        QStringLiteral("Notes/a.md"), file.id, file.name, file.eTag, std::nullopt));
    // The snapshot names a local file, so the content is checked by reading that copy and not
    // through the runtime.
    QFile cached(acquired.cachePath);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), "alpha");
    EXPECT_EQ(failure(m_runtime->refreshDirectory(QStringLiteral("Elsewhere"), QStringLiteral("local:op1"))),
              "Bad state: The cloud folder is waiting to synchronize.");
    // Notes itself is never refreshed in this test, so its cached entry must come from the other
    // calls. A folder that was never seen gives an empty optional, not an empty listing.
    EXPECT_EQ(value(m_runtime->cachedDirectorySnapshot(QStringLiteral("Notes")))->entries.size(), 1);
    EXPECT_FALSE(value(m_runtime->cachedDirectorySnapshot(QStringLiteral("Never"))).has_value());
}

TEST_F(MkCloudWorkspaceRuntimeTest, ACommitWhoseWorkerDiedIsSentAgainAndTheEditUploadsWithoutARestart)
{
    spawnRuntime(configuration());
    MkInMemoryCloudProvider cloud({.statePath = cloudPath()});
    const MkCloudProviderItem file = cloud.seedItem(
        {.parentItemId = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId),
         .name = QStringLiteral("a.md"),
         .bytes = "before"});
    const MkCloudSourceSnapshot acquired = value(m_runtime->acquireFile(
        QStringLiteral("a.md"), file.id, file.name, file.eTag, std::nullopt));
    // The save is only held at this point. The receipt's operation id is what the later commit
    // refers to.
    const MkCloudDocumentMutationReceipt receipt = value(m_runtime->enqueueDocumentSave(
        QStringLiteral("a.md"), file.id, file.name, acquired.eTag, QByteArray("after")));
    // The interface has written its working copy, as the save controller does before it commits.
    QFile working(acquired.cachePath);
    ASSERT_TRUE(working.open(QIODevice::WriteOnly | QIODevice::Truncate));
    working.write("after");
    working.close();

    // Only the first commit ends its worker. The counter is then 0, so a second commit is passed
    // on as usual.
    m_log->commitsThatKill = 1;
    const int starts = m_log->starts();
    EXPECT_EQ(failure(m_runtime->commitDocumentSave(receipt.operationId)),
              "This instance cloud worker stopped before confirming the operation. Its durable "
              "synchronization state will be retried.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_log->starts() > starts; }, 5000));
    // The restarted worker leaves this live instance's held save alone.
    settle(200);
    // Real time has passed but manual time has not, so the held save must still be waiting and the
    // provider must still have the old bytes.
    EXPECT_EQ(cloud.contentOf(file.id), "before");
    // The test commits once, and that call failed. Moving the clock lets the runtime send the
    // commit again by itself, which the count of two recorded commits confirms.
    m_timers.advance(seconds(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cloud.contentOf(file.id) == "after"; }, 5000));
    EXPECT_EQ(m_log->commandsOf(QStringLiteral("commitDocumentSave")).size(), 2);
    // The upload came from the worker that was already restarted, so no further start was needed.
    EXPECT_EQ(m_log->starts(), starts + 1);
}

} // namespace
