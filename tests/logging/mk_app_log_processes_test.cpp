#include "logging/mk_app_log_writer.h"
#include "logging/mk_app_logger.h"

#include "mk_app_log_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

const char *const kChildLogVariable = "MK_APP_LOG_CHILD_LOG";
const char *const kChildGoVariable = "MK_APP_LOG_CHILD_GO";
const char *const kChildTest = "AppLogChildProcess.DISABLED_AppendsEntries";
const char *const kKilledChildLogVariable = "MK_APP_LOG_KILLED_CHILD_LOG";
const char *const kKilledChildTest = "AppLogChildProcess.DISABLED_AppendsUntilKilled";
constexpr int kEntriesPerProcess = 300;
constexpr qint64 kSmallMaxLogBytes = 16 * 1024;
constexpr qint64 kSmallRetainedLogBytes = 8 * 1024;

// Run only as a child of the test below, which starts this binary again with the log's path.
TEST(AppLogChildProcess, DISABLED_AppendsEntries)
{
    const QString path = qEnvironmentVariable(kChildLogVariable);
    if (path.isEmpty()) {
        GTEST_SKIP() << "only run by SeveralProcessesLeaveWholeEntriesOnly";
    }
    MkAppLoggerOptions options;
    options.filePath = path;
    options.maxLogBytes = kSmallMaxLogBytes;
    options.retainedLogBytes = kSmallRetainedLogBytes;
    MkAppLogger::initializeSync(options);
    // Both children start appending together, so their appends contend for the lock.
    const QString goFile = qEnvironmentVariable(kChildGoVariable);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(goFile) && waited.elapsed() < 30'000) {
        QThread::msleep(1);
    }
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (int index = 0; index < kEntriesPerProcess; ++index) {
        MkAppLogger::error(QStringLiteral("child ") + pid + QStringLiteral(" entry ")
                               + QString::number(index),
                           QStringLiteral("test"),
                           {.details = QStringLiteral("some details to make the entry longer")});
    }
    MkAppLogger::shutdownSync();
}

// Run only as a child of the kill test below: compacts the log every few entries until killed.
TEST(AppLogChildProcess, DISABLED_AppendsUntilKilled)
{
    const QString path = qEnvironmentVariable(kKilledChildLogVariable);
    if (path.isEmpty()) {
        GTEST_SKIP() << "only run by AKilledWriterLeavesTheLogWhole";
    }
    MkAppLogWriterStartRecord record;
    record.path = path;
    record.processId = QCoreApplication::applicationPid();
    record.sessionId = MkAppLogger::makeSessionId(record.processId);
    record.maxLogBytes = 1024;
    record.retainedLogBytes = 512;
    MkAppLogWriter writer(record);
    MkAppLogEntry entry;
    entry.area = QStringLiteral("test");
    for (int index = 0;; ++index) {
        entry.message = QStringLiteral("entry ") + QString::number(index);
        writer.writeEntry(entry, false);
    }
}

// A process may exit while its writer is still busy, which kills the writer wherever it is.
TEST(AppLogProcesses, AKilledWriterLeavesTheLogWhole)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("logs/mnemark.log"));
    for (int run = 0; run < 30; ++run) {
        QProcess child;
        mkStartLogTestChild(child, kKilledChildTest, {{kKilledChildLogVariable, path}});
        ASSERT_TRUE(child.waitForStarted(10'000));
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(path).size() == 0 && waited.elapsed() < 10'000) {
            QThread::msleep(1);
        }
        QThread::msleep(QRandomGenerator::global()->bounded(5, 40));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10'000));

        QString problem;
        const auto entries = parseLogEntries(readLogFile(path), &problem);
        ASSERT_TRUE(entries.has_value()) << "run " << run << ": " << problem.toStdString();
        ASSERT_FALSE(entries->isEmpty()) << "run " << run;
    }
}

TEST(AppLogProcesses, SeveralProcessesLeaveWholeEntriesOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("logs/mnemark.log"));
    const QString goFile = folder.filePath(QStringLiteral("go"));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int child = 0; child < 3; ++child) {
        auto process = std::make_unique<QProcess>();
        mkStartLogTestChild(*process, kChildTest,
                            {{kChildLogVariable, path}, {kChildGoVariable, goFile}});
        children.push_back(std::move(process));
    }
    QSet<qint64> childPids;
    for (const auto &process : children) {
        ASSERT_TRUE(process->waitForStarted(10'000));
        childPids.insert(process->processId());
    }
    QFile go(goFile);
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    for (const auto &process : children) {
        ASSERT_TRUE(process->waitForFinished(120'000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
    }

    QString problem;
    const QByteArray bytes = readLogFile(path);
    const auto entries = parseLogEntries(bytes, &problem);
    ASSERT_TRUE(entries.has_value()) << problem.toStdString();
    ASSERT_FALSE(entries->isEmpty());

    static const QRegularExpression compacted(
        QStringLiteral("\\ApreviousBytes=(\\d+) retainedBytes=(\\d+)\\z"));
    static const QRegularExpression childMessage(QStringLiteral("\\Achild (\\d+) entry (\\d+)\\z"));
    static const QRegularExpression recovered(QStringLiteral("\\AdroppedCount=(\\d+)\\z"));
    int compactions = 0;
    std::map<qint64, int> lastIndexOfProcess;
    std::map<qint64, int> droppedOfProcess;
    for (const ParsedLogEntry &entry : *entries) {
        EXPECT_TRUE(childPids.contains(entry.pid)) << entry.pid;
        if (entry.message == QLatin1String("Older log entries were compacted")) {
            ++compactions;
            const QRegularExpressionMatch match = compacted.match(entry.details.value_or(QString()));
            ASSERT_TRUE(match.hasMatch());
            EXPECT_LE(match.captured(2).toLongLong(), kSmallRetainedLogBytes);
            continue;
        }
        if (entry.message
            == QLatin1String("Recovered after dropping log entries during lock contention")) {
            const QRegularExpressionMatch match = recovered.match(entry.details.value_or(QString()));
            ASSERT_TRUE(match.hasMatch());
            droppedOfProcess[entry.pid] += match.captured(1).toInt();
            continue;
        }
        const QRegularExpressionMatch match = childMessage.match(entry.message);
        if (!match.hasMatch()) {
            continue;
        }
        // From its first entry in the file on, a process's entries follow each other without a
        // gap, but for those it reported as dropped: an append never loses another's entry.
        const qint64 pid = match.captured(1).toLongLong();
        const int index = match.captured(2).toInt();
        EXPECT_EQ(pid, entry.pid);
        if (lastIndexOfProcess.contains(pid)) {
            EXPECT_EQ(index - lastIndexOfProcess[pid] - 1, droppedOfProcess[pid])
                << "process " << pid << " entry " << index;
        }
        lastIndexOfProcess[pid] = index;
        droppedOfProcess[pid] = 0;
    }
    EXPECT_GE(compactions, 1);
    // Compaction keeps the file near its limit.
    EXPECT_LE(bytes.size(), kSmallMaxLogBytes + 2 * 1024);
}

} // namespace
