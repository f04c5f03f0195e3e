/*
 * Follows the process-wide logger through its states and checks which messages reach the file, and
 * in what order. Errors are dropped at first, buffered once the error hooks are installed or
 * initialization begins, sent to the writer's port while it runs, and dropped again after
 * shutdown. This state is shared by the whole process, so each test has to begin and end with a
 * shutdown. Some tests replace the function that starts the writer, to play one that fails or
 * stays silent.
 */
#include "logging/mk_app_logger.h"

#include "mk_app_log_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class AppLoggerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts from the process's first state: no writer, not buffering.
        MkAppLogger::shutdownSync();
    }
    // Also runs when an assertion has ended the test early, and comes before the temporary folder
    // is deleted, so a session left open is asked to stop while its log still has a place.
    void TearDown() override { MkAppLogger::shutdownSync(); }

    MkAppLoggerOptions options() const
    {
        MkAppLoggerOptions result;
        result.filePath = logPath();
        return result;
    }
    // Neither folder level exists at the start, so logging has to create both.
    QString logPath() const { return m_folder.filePath(QStringLiteral("logs/nested/mnemark.log")); }

    // The log once every session in it has ended: shutdown waits at most two seconds for the
    // writer, which a loaded machine can outlast, and the writer then finishes on its own.
    QList<ParsedLogEntry> entries() const
    {
        QElapsedTimer waited;
        waited.start();
        QByteArray text = readLogFile(logPath());
        // Compares counts because a log can hold several sessions: two starts and one end mean the
        // last writer is still busy. Call this only after a shutdown, or it waits the full thirty
        // seconds for an end that does not come.
        while (text.count("Log session started") > text.count("Log session ended")
               && waited.elapsed() < 30'000) {
            QThread::msleep(20);
            text = readLogFile(logPath());
        }
        QString problem;
        const auto parsed = parseLogEntries(text, &problem);
        EXPECT_TRUE(parsed.has_value()) << problem.toStdString();
        // A log that does not parse has already been reported as a failure; the empty list only
        // lets the caller carry on.
        return parsed.value_or(QList<ParsedLogEntry>{});
    }

    QTemporaryDir m_folder;
};

TEST_F(AppLoggerTest, ErrorsBeforeTheHooksAreInstalledAreDropped)
{
    // Nothing is buffering yet, so this entry is lost, while the same call after the hooks are
    // installed is held until the writer runs.
    MkAppLogger::error(QStringLiteral("too early"), QStringLiteral("app"));
    MkAppLogger::installGlobalErrorHandlers();
    MkAppLogger::error(QStringLiteral("buffered"), QStringLiteral("app"),
                       {.details = QStringLiteral("d"), .error = QStringLiteral("e")});
    MkAppLogger::initializeSync(options());
    EXPECT_EQ(MkAppLogger::logDirectoryPath(), std::optional<QString>(m_folder.filePath(QStringLiteral("logs/nested"))));
    MkAppLogger::error(QStringLiteral("sent"), QStringLiteral("app"));
    MkAppLogger::shutdownSync();

    const QList<ParsedLogEntry> log = entries();
    // The start entry comes before the buffered one although the error was raised earlier, since
    // the buffer is handed over only when the session has begun.
    EXPECT_EQ(logMessages(log), (QStringList{"Log session started", "buffered", "sent",
                                             "Log session ended"}));
    ASSERT_EQ(log.size(), 4);
    EXPECT_EQ(log.at(1).level, QStringLiteral("ERROR"));
    EXPECT_EQ(log.at(1).area, QStringLiteral("app"));
    EXPECT_EQ(log.at(1).details, std::optional<QString>(QStringLiteral("d")));
    EXPECT_EQ(log.at(1).error, std::optional<QString>(QStringLiteral("e")));
    EXPECT_EQ(log.at(0).pid, QCoreApplication::applicationPid());
    EXPECT_TRUE(log.at(0).session.startsWith(QString::number(QCoreApplication::applicationPid(), 16) + u'-'));
    for (const ParsedLogEntry &entry : log) {
        EXPECT_EQ(entry.session, log.at(0).session);
    }
    // The folder is known only while a writer is in use; shutdown clears it.
    EXPECT_EQ(MkAppLogger::logDirectoryPath(), std::nullopt);
}

TEST_F(AppLoggerTest, BufferKeepsTheNewest256EntriesInOrder)
{
    MkAppLogger::installGlobalErrorHandlers();
    // Raises 44 entries more than the buffer holds, so e0 to e43 are pushed out and e44 to e299
    // remain.
    for (int index = 0; index < 300; ++index) {
        MkAppLogger::error(QStringLiteral("e%1").arg(index), QStringLiteral("test"));
    }
    MkAppLogger::initializeSync(options());
    MkAppLogger::shutdownSync();

    QStringList expected{QStringLiteral("Log session started")};
    for (int index = 300 - 256; index < 300; ++index) {
        expected.append(QStringLiteral("e%1").arg(index));
    }
    expected.append(QStringLiteral("Log session ended"));
    // Joined, so that a failure shows the messages rather than their bytes.
    EXPECT_EQ(logMessages(entries()).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(AppLoggerTest, AfterShutdownErrorsAreDropped)
{
    // The first session is opened and closed just to reach the state after shutdown, which must
    // drop errors just as the state before the hooks does.
    MkAppLogger::initializeSync(options());
    MkAppLogger::shutdownSync();
    MkAppLogger::error(QStringLiteral("after shutdown"), QStringLiteral("test"));
    MkAppLogger::installGlobalErrorHandlers();
    MkAppLogger::shutdownSync(); // Stops buffering again and clears the buffer.
    MkAppLogger::error(QStringLiteral("after second shutdown"), QStringLiteral("test"));
    // The new session is appended to the same file, which is why both pairs of start and end
    // entries are expected.
    MkAppLogger::initializeSync(options());
    MkAppLogger::shutdownSync();
    EXPECT_EQ(logMessages(entries()), (QStringList{"Log session started", "Log session ended",
                                                   "Log session started", "Log session ended"}));
}

TEST_F(AppLoggerTest, AWriterThatCannotStartLeavesLoggingOff)
{
    MkAppLogger::installGlobalErrorHandlers();
    MkAppLogger::error(QStringLiteral("buffered"), QStringLiteral("test"));
    MkAppLoggerOptions failing = options();
    // Answers the start request with a text where a port is expected, which has to count as a
    // failed start.
    failing.startWriter = [](MkAppLogWriterStartRecord record) {
        record.readyPort->send(QStringLiteral("no port"));
    };
    MkAppLogger::initializeSync(failing);
    EXPECT_EQ(MkAppLogger::logDirectoryPath(), std::nullopt);
    EXPECT_EQ(MkAppLogger::writerPort(), nullptr);
    MkAppLogger::error(QStringLiteral("dropped"), QStringLiteral("test"));

    MkAppLoggerOptions throwing = options();
    // An exception from the start function must not get out of initialization; it ends in the same
    // state as a wrong answer.
    throwing.startWriter = [](MkAppLogWriterStartRecord) { throw std::runtime_error("no thread"); };
    MkAppLogger::initializeSync(throwing);
    EXPECT_EQ(MkAppLogger::writerPort(), nullptr);

    // A failed start does not stand in the way of a later one. The log then holds neither
    // "buffered" nor "dropped", so the failure emptied the buffer and ended the buffering.
    MkAppLogger::initializeSync(options());
    MkAppLogger::shutdownSync();
    EXPECT_EQ(logMessages(entries()), (QStringList{"Log session started", "Log session ended"}));
}

TEST_F(AppLoggerTest, ALogThatCannotBeCreatedLeavesLoggingOff)
{
    // A plain file where a folder is needed makes creating the log's folder fail even for a
    // privileged user, which a read-only folder would not.
    QFile blocker(m_folder.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MkAppLoggerOptions blocked;
    blocked.filePath = m_folder.filePath(QStringLiteral("file/logs/mnemark.log"));
    MkAppLogger::installGlobalErrorHandlers();
    MkAppLogger::initializeSync(blocked);
    EXPECT_EQ(MkAppLogger::logDirectoryPath(), std::nullopt);
    EXPECT_EQ(MkAppLogger::writerPort(), nullptr);
}

TEST_F(AppLoggerTest, ShutdownGivesUpOnAWriterThatNeverAnswers)
{
    MkAppLoggerOptions silent = options();
    EXPECT_EQ(silent.shutdownTimeout, std::chrono::seconds(2));
    // A shorter wait than the product's, so the test does not sit through two seconds.
    silent.shutdownTimeout = std::chrono::milliseconds(300);
    // The start succeeds because a real port comes back, but nobody reads from it, so the stop
    // request gets no reply.
    const MkAppLogPortHandle unanswered = MkAppLogPort::create();
    silent.startWriter = [unanswered](MkAppLogWriterStartRecord record) {
        record.readyPort->send(QVariant::fromValue(unanswered));
    };
    MkAppLogger::initializeSync(silent);
    ASSERT_EQ(MkAppLogger::writerPort(), unanswered);

    QElapsedTimer timer;
    timer.start();
    MkAppLogger::shutdownSync();
    const qint64 elapsed = timer.elapsed();
    // It waited for the answer, then went on.
    EXPECT_GE(elapsed, 250);
    EXPECT_LT(elapsed, 10'000);
    EXPECT_EQ(MkAppLogger::writerPort(), nullptr);
    // The request is still waiting in the port, which proves that shutdown did ask before it gave
    // up.
    const std::optional<QVariant> stop = unanswered->receive(std::chrono::milliseconds(0));
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->toMap().value(QStringLiteral("type")).toString(), QStringLiteral("shutdown"));
}

TEST_F(AppLoggerTest, ASecondInitializationEndsTheFirstSessionAndStartsANewOne)
{
    MkAppLogger::initializeSync(options());
    MkAppLogger::error(QStringLiteral("first"), QStringLiteral("test"));
    // No shutdown is called in between: starting again has to close the running session first, so
    // its end entry precedes the new start.
    MkAppLogger::initializeSync(options());
    MkAppLogger::error(QStringLiteral("second"), QStringLiteral("test"));
    MkAppLogger::shutdownSync();

    const QList<ParsedLogEntry> log = entries();
    EXPECT_EQ(logMessages(log), (QStringList{"Log session started", "first", "Log session ended",
                                             "Log session started", "second", "Log session ended"}));
    ASSERT_EQ(log.size(), 6);
    // Entries 0 to 2 share one session id and 3 to 5 another, although process and file stay the
    // same.
    EXPECT_EQ(log.at(2).session, log.at(0).session);
    EXPECT_NE(log.at(3).session, log.at(0).session);
    EXPECT_EQ(log.at(5).session, log.at(3).session);
}

TEST_F(AppLoggerTest, AsyncInitializeBuffersAtOnceAndShutdownCompletes)
{
    // A QCoro task runs at once up to its first suspension, so buffering is already on when the
    // call returns. The hooks are not installed here, so the entry below depends on that.
    QCoro::Task<void> starting = MkAppLogger::initialize(options());
    // Buffering is on from the call, before the writer has answered.
    MkAppLogger::error(QStringLiteral("right after initialize"), QStringLiteral("test"));
    QCoro::waitFor(std::move(starting));
    EXPECT_NE(MkAppLogger::writerPort(), nullptr);
    QCoro::waitFor(MkAppLogger::shutdown());
    EXPECT_EQ(MkAppLogger::writerPort(), nullptr);
    EXPECT_EQ(logMessages(entries()), (QStringList{"Log session started", "right after initialize",
                                                   "Log session ended"}));
}

TEST_F(AppLoggerTest, WorkerThreadsReachTheOneWriterAndAttachingDropsNothing)
{
    MkAppLogger::installGlobalErrorHandlers();
    // Attaching an empty port must leave the thread buffering, so that its error still reaches the
    // log later. Joining the thread before the next error fixes the order of the two.
    std::thread early([] {
        // Handed no port because the writer is not running yet.
        MkAppLogger::attachWriter(MkAppLogger::writerPort());
        MkAppLogger::error(QStringLiteral("worker before writer"), QStringLiteral("search sync"));
    });
    early.join();
    MkAppLogger::error(QStringLiteral("interface before writer"), QStringLiteral("app"));
    MkAppLogger::initializeSync(options());

    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        // The port is fetched on the main thread while the capture is built, so each worker starts
        // with a port that is already running.
        workers.emplace_back([port = MkAppLogger::writerPort(), worker] {
            MkAppLogger::attachWriter(port);
            for (int index = 0; index < 25; ++index) {
                MkAppLogger::error(QStringLiteral("w%1").arg(worker), QStringLiteral("search sync"));
            }
        });
    }
    // All workers must finish before the shutdown, or some of their entries could come after the
    // writer has stopped.
    for (std::thread &worker : workers) {
        worker.join();
    }
    MkAppLogger::shutdownSync();

    const QStringList messages = logMessages(entries());
    EXPECT_EQ(messages.mid(0, 3), (QStringList{"Log session started", "worker before writer",
                                               "interface before writer"}));
    // The threads may interleave in any order, so only the count for each worker is checked, and
    // the total of 104 rules out extra entries.
    for (int worker = 0; worker < 4; ++worker) {
        EXPECT_EQ(messages.count(QStringLiteral("w%1").arg(worker)), 25);
    }
    EXPECT_EQ(messages.size(), 3 + 100 + 1);
}

TEST_F(AppLoggerTest, SessionIdIsTheProcessIdInHexAndTwelveRandomDigits)
{
    // 255 is ff in hexadecimal. Two ids for the same process differ because twelve random
    // hexadecimal digits, 48 bits, practically never repeat.
    const QString first = MkAppLogger::makeSessionId(255);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\Aff-[0-9a-f]{12}\\z")).match(first).hasMatch())
        << first.toStdString();
    EXPECT_NE(first, MkAppLogger::makeSessionId(255));
}

TEST_F(AppLoggerTest, DefaultLogIsUnderTheLocalDataRoot)
{
    // Only the end is compared, since the part before it depends on the user's environment.
    EXPECT_TRUE(MkAppLogger::defaultLogFilePath().endsWith(QStringLiteral("/logs/mnemark.log")));
}

} // namespace
