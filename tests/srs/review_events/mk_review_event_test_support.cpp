/*
 * Starts copies of the running test executable as child processes and, when asked, releases them
 * at the same moment through files in a shared directory. A child writes a "ready-" file named by
 * its index and polls for "go"; a second thread in the parent counts the ready files and writes
 * "go", while the calling thread starts the children and collects their output.
 */
#include "srs/review_events/mk_review_event_test_support.h"

#include "filesystem/mk_file_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

QList<QByteArray> runReviewEventChildren(const char *testName, int count,
                                         const QList<std::pair<QString, QString>> &environment)
{
    std::vector<std::unique_ptr<QProcess>> children;
    for (int index = 0; index < count; ++index) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : environment) {
            variables.insert(name, value);
        }
        // Inserted after the caller's variables, so the index holds even if they contain the same
        // name. The children need distinct indexes, as equal ones would share a ready file.
        variables.insert(QStringLiteral("MK_REVIEW_EVENT_CHILD_INDEX"), QString::number(index));
        child->setProcessEnvironment(variables);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=") + QLatin1String(testName)});
        EXPECT_TRUE(child->waitForStarted(10'000));
        children.push_back(std::move(child));
    }
    QList<QByteArray> outputs;
    for (const auto &child : children) {
        EXPECT_TRUE(child->waitForFinished(60'000)) << testName;
        EXPECT_EQ(child->exitCode(), 0) << testName;
        outputs.append(child->readAllStandardOutput());
    }
    return outputs;
}

void awaitReviewEventChildrenStart(const QString &root)
{
    mkWriteBytes(root + QStringLiteral("/ready-") + qEnvironmentVariable("MK_REVIEW_EVENT_CHILD_INDEX"),
                 "ready");
    const QDeadlineTimer deadline(std::chrono::minutes(3));
    while (!QFileInfo::exists(root + QStringLiteral("/go"))) {
        if (deadline.hasExpired()) {
            // The non-zero code would fail the parent's check of the exit code.
            std::_Exit(3);
        }
        QThread::usleep(500);
    }
}

QList<QByteArray> runReviewEventChildrenTogether(
    const char *testName, int count, const QString &root,
    const QList<std::pair<QString, QString>> &environment)
{
    // This needs its own thread: runReviewEventChildren returns once the children have ended, and
    // they wait for the go before they work.
    std::thread signaller([root, count] {
        const QDeadlineTimer deadline(std::chrono::minutes(1));
        while (QDir(root).entryList({QStringLiteral("ready-*")}).size() < count
               && !deadline.hasExpired()) {
            QThread::msleep(1);
        }
        mkWriteBytes(root + QStringLiteral("/go"), "go");
    });
    QList<QByteArray> outputs = runReviewEventChildren(testName, count, environment);
    signaller.join();
    return outputs;
}
