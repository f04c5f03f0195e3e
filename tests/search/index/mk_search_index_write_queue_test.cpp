/*
 * Checks how SearchIndexWriteQueue schedules its jobs and reports their failures. Each test hands
 * lambdas to run(), which gives back a QCoro task for the job, and then drives the event loop with
 * mkWaitFor or pumpSearchEventsFor, since no job may start inside run() itself. Plain and
 * coroutine lambdas go through the same queue, so a job that is suspended must still hold back the
 * ones behind it. A job that throws passes its exception to whoever waits on its own task, and the
 * jobs behind it still run.
 */
#include "search/index/mk_search_index_write_queue.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "search/mk_search_log_capture.h"
#include "search/mk_search_test_events.h"

#include <QPromise>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

QCoro::Task<void> awaitFuture(QFuture<void> future)
{
    co_await future;
}

} // namespace

TEST(SearchIndexWriteQueueTest, AJobNeverStartsInsideRunEvenWhenTheQueueIsIdle)
{
    SearchIndexWriteQueue queue;
    bool ran = false;

    QCoro::Task<int> job = queue.run(
        [&ran] {
            ran = true;
            return 7;
        },
        QStringLiteral("idle"));

    // This check has to come before mkWaitFor, which is what lets the job run.
    EXPECT_FALSE(ran);
    EXPECT_EQ(mkWaitFor(std::move(job)), 7);
    EXPECT_TRUE(ran);
}

TEST(SearchIndexWriteQueueTest, AnAsynchronousJobHoldsBackLaterJobsWhichRunInOrder)
{
    SearchIndexWriteQueue queue;
    QStringList order;
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    const QFuture<void> opened = gate->future();

    QCoro::Task<void> first = queue.run(
        [&order, opened]() -> QCoro::Task<void> {
            order.append(QStringLiteral("first started"));
            co_await awaitFuture(opened);
            order.append(QStringLiteral("first ended"));
        },
        QStringLiteral("first"));
    QCoro::Task<void> second =
        queue.run([&order] { order.append(QStringLiteral("second")); }, QStringLiteral("second"));
    QCoro::Task<void> third =
        queue.run([&order] { order.append(QStringLiteral("third")); }, QStringLiteral("third"));

    // The wait gives the second and third job time to start wrongly while the gate is shut. The
    // count of 3 shows that a started but suspended job is still pending.
    pumpSearchEventsFor(30);
    EXPECT_EQ(order, QStringList{QStringLiteral("first started")});
    EXPECT_EQ(queue.pendingJobCount(), 3);

    gate->finish();
    // Waiting for the last job is enough, because in a queue that keeps its order the first two
    // have ended by then.
    mkWaitFor(std::move(third));
    EXPECT_EQ(order, (QStringList{QStringLiteral("first started"), QStringLiteral("first ended"),
                                  QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(queue.pendingJobCount(), 0);
}

TEST(SearchIndexWriteQueueTest, AFailedJobIsLoggedOnceAndGoesToItsCallerWhileLaterJobsRun)
{
    SearchLogCapture log;
    SearchIndexWriteQueue queue;
    bool laterRan = false;

    QCoro::Task<void> failing = queue.run(
        []() -> QCoro::Task<void> {
            throw MkStateException(QStringLiteral("disk full"));
            // Never reached, but it makes the lambda a coroutine, so the exception is held in the
            // returned task rather than thrown by the call. The plain lambda in the next test
            // covers the other way to fail.
            co_return;
        },
        QStringLiteral("upsertPath path=/w/a.md"));
    // Queued before the failure is waited for, so it is already behind the failing job.
    QCoro::Task<void> later = queue.run([&laterRan] { laterRan = true; }, QStringLiteral("later"));

    EXPECT_THROW(mkWaitFor(std::move(failing)), MkStateException);
    mkWaitFor(std::move(later));
    EXPECT_TRUE(laterRan);

    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Search write queue failed"));
    EXPECT_EQ(errors[0].area, QStringLiteral("search db"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^operation=upsertPath path=/w/a\\.md elapsedMs=\\d+$"))
            .match(errors[0].details.value_or(QString()))
            .hasMatch())
        << errors[0].details.value_or(QString()).toStdString();
    EXPECT_TRUE(errors[0].error.value_or(QString()).contains(QStringLiteral("disk full")));
}

TEST(SearchIndexWriteQueueTest, ASynchronousFailureAlsoReachesTheCaller)
{
    SearchIndexWriteQueue queue;
    QCoro::Task<int> failing =
        queue.run([]() -> int { throw MkArgumentException(QStringLiteral("bad path")); },
                  QStringLiteral("sync"));
    QCoro::Task<int> later = queue.run([] { return 2; }, QStringLiteral("later"));

    EXPECT_THROW(mkWaitFor(std::move(failing)), MkArgumentException);
    EXPECT_EQ(mkWaitFor(std::move(later)), 2);
}
