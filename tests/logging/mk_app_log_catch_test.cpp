#include "logging/mk_app_log_catch.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "mk_app_log_test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class AppLogCatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        MkAppLoggerOptions options;
        options.filePath = m_folder.filePath(QStringLiteral("mnemark.log"));
        MkAppLogger::initializeSync(options);
    }
    void TearDown() override { MkAppLogger::shutdownSync(); }

    // The entries between the session's start and end.
    QList<ParsedLogEntry> loggedErrors()
    {
        MkAppLogger::shutdownSync();
        QString problem;
        const auto parsed =
            parseLogEntries(readLogFile(m_folder.filePath(QStringLiteral("mnemark.log"))), &problem);
        EXPECT_TRUE(parsed.has_value()) << problem.toStdString();
        QList<ParsedLogEntry> errors;
        for (const ParsedLogEntry &entry : parsed.value_or(QList<ParsedLogEntry>{})) {
            if (entry.level == QLatin1String("ERROR")) {
                errors.append(entry);
            }
        }
        return errors;
    }

    QTemporaryDir m_folder;
};

QCoro::Task<int> failingLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw MkStateException(QStringLiteral("Index is closed"));
}

QCoro::Task<int> succeedingLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return 1;
}

TEST_F(AppLogCatchTest, CatchAndLogReportsTheErrorWithItsPathAndCauses)
{
    EXPECT_TRUE(mkCatchAndLog(QStringLiteral("test"), QStringLiteral("not logged"), [] {}));
    const bool ran = mkCatchAndLog(QStringLiteral("documents"), QStringLiteral("Could not save"), [] {
        std::exception_ptr cause;
        try {
            throw std::runtime_error("disk unplugged");
        } catch (...) {
            cause = std::current_exception();
        }
        MkFileSystemException error = MkFileSystemException::fromErrno(
            QStringLiteral("Cannot write file"), QStringLiteral("/w/a.md"), ENOENT);
        throw MkFileSystemException(error.message(), error.path(), error.osError(), cause);
    });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(mkCatchAndLog(QStringLiteral("test"), QStringLiteral("odd"), [] { throw 42; }));

    const QList<ParsedLogEntry> errors = loggedErrors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0).area, QStringLiteral("documents"));
    EXPECT_EQ(errors.at(0).message, QStringLiteral("Could not save"));
    EXPECT_EQ(errors.at(0).error,
              std::optional<QString>(QStringLiteral("Cannot write file, path = '/w/a.md' (OS error: ")
                                     + QString::fromLocal8Bit(std::strerror(ENOENT))
                                     + QStringLiteral("); caused by: disk unplugged")));
    EXPECT_EQ(errors.at(1).error, std::optional<QString>(QStringLiteral("Unknown error")));
}

TEST_F(AppLogCatchTest, WrappedSlotsNeverLetExceptionsReachTheEventLoop)
{
    int calls = 0;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout,
                     mkCatchingAndLogging(QStringLiteral("timer"), QStringLiteral("Tick failed"), [&] {
                         ++calls;
                         throw std::logic_error("tick");
                     }));
    timer.start(0);
    while (calls == 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    auto withArguments = mkCatchingAndLogging(QStringLiteral("panel"), QStringLiteral("Row failed"),
                                              [&](int row, const QString &name) {
                                                  calls += row;
                                                  throw MkArgumentException(name);
                                              });
    withArguments(10, QStringLiteral("bad row"));
    EXPECT_EQ(calls, 11);

    const QList<ParsedLogEntry> errors = loggedErrors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0).message, QStringLiteral("Tick failed"));
    EXPECT_EQ(errors.at(0).error, std::optional<QString>(QStringLiteral("tick")));
    EXPECT_EQ(errors.at(1).area, QStringLiteral("panel"));
    EXPECT_EQ(errors.at(1).error, std::optional<QString>(QStringLiteral("bad row")));
}

TEST_F(AppLogCatchTest, AwaitAndLogCatchesAtTheCoroutineBoundary)
{
    EXPECT_FALSE(QCoro::waitFor(
        mkAwaitAndLog(QStringLiteral("search sync"), QStringLiteral("Sync failed"), failingLater())));
    EXPECT_TRUE(QCoro::waitFor(
        mkAwaitAndLog(QStringLiteral("search sync"), QStringLiteral("not logged"), succeedingLater())));

    const QList<ParsedLogEntry> errors = loggedErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).area, QStringLiteral("search sync"));
    EXPECT_EQ(errors.at(0).message, QStringLiteral("Sync failed"));
    EXPECT_EQ(errors.at(0).error, std::optional<QString>(QStringLiteral("Index is closed")));
}

TEST_F(AppLogCatchTest, UncaughtEventErrorsNameTheReceiverAndTheEvent)
{
    QObject receiver;
    receiver.setObjectName(QStringLiteral("saveButton"));
    QEvent event(QEvent::MouseButtonPress);
    try {
        throw std::runtime_error("paint failed");
    } catch (...) {
        mkLogUncaughtEventException(&receiver, &event);
    }
    try {
        throw std::runtime_error("no context");
    } catch (...) {
        mkLogUncaughtEventException(nullptr, nullptr);
    }

    const QList<ParsedLogEntry> errors = loggedErrors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0).message, kMkUncaughtInterfaceErrorMessage);
    EXPECT_EQ(errors.at(0).area, QStringLiteral("event delivery"));
    EXPECT_EQ(errors.at(0).details,
              std::optional<QString>(QStringLiteral("receiver: QObject 'saveButton', event: MouseButtonPress")));
    EXPECT_EQ(errors.at(0).error, std::optional<QString>(QStringLiteral("paint failed")));
    EXPECT_EQ(errors.at(1).details, std::nullopt);
}

} // namespace
