#include "logging/mk_app_log_session_loop.h"

#include "logging/mk_app_logger.h"
#include "mk_app_log_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

const char *const kLoopChildLogVariable = "MK_APP_LOG_LOOP_CHILD_LOG";
const char *const kLoopChildTest = "AppLogSessionLoopChild.DISABLED_RunsUntilTerminated";
const char *const kReadyLine = "mk-log-loop-ready";

// The messages of the entries that process `pid` wrote.
QStringList messagesOf(const QString &path, qint64 pid)
{
    QStringList messages;
    const auto entries = parseLogEntries(readLogFile(path));
    EXPECT_TRUE(entries.has_value());
    for (const ParsedLogEntry &entry : entries.value_or(QList<ParsedLogEntry>{})) {
        if (entry.pid == pid) {
            messages.append(entry.message);
        }
    }
    return messages;
}

// Run only as a child of the test below, which ends it with a signal.
TEST(AppLogSessionLoopChild, DISABLED_RunsUntilTerminated)
{
    const QString path = qEnvironmentVariable(kLoopChildLogVariable);
    if (path.isEmpty()) {
        GTEST_SKIP() << "only run by SignalsEndTheLoopAndTheLogSession";
    }
    MkAppLoggerOptions options;
    options.filePath = path;
    MkAppLogger::initializeSync(options);
    QTimer::singleShot(0, [] {
        std::printf("%s\n", kReadyLine);
        std::fflush(stdout);
    });
    EXPECT_EQ(mkExecEndingLogSession(), 0);
}

TEST(AppLogSessionLoop, SignalsEndTheLoopAndTheLogSession)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("logs/mnemark.log"));
        QProcess child;
        mkStartLogTestChild(child, kLoopChildTest, {{kLoopChildLogVariable, path}});
        ASSERT_TRUE(child.waitForStarted(10'000));
        QByteArray output;
        while (!output.contains(kReadyLine)) {
            ASSERT_TRUE(child.waitForReadyRead(10'000)) << "the child never got ready";
            output += child.readAllStandardOutput();
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), signalNumber), 0);
        const qint64 pid = child.processId();
        ASSERT_TRUE(child.waitForFinished(10'000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_EQ(messagesOf(path, pid),
                  QStringList({QStringLiteral("Log session started"),
                               QStringLiteral("Log session ended")}));
    }
}

TEST(AppLogSessionLoop, QuittingTheLoopEndsTheLogSession)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("logs/mnemark.log"));
    MkAppLoggerOptions options;
    options.filePath = path;
    MkAppLogger::initializeSync(options);
    // What closing the last window does.
    QTimer::singleShot(0, [] { QCoreApplication::exit(3); });

    EXPECT_EQ(mkExecEndingLogSession(), 3);

    const QStringList messages = messagesOf(path, QCoreApplication::applicationPid());
    EXPECT_EQ(messages, QStringList({QStringLiteral("Log session started"),
                                     QStringLiteral("Log session ended")}));
    EXPECT_FALSE(MkAppLogger::logDirectoryPath().has_value());
}

} // namespace
