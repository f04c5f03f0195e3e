/*
 * Tests a coordinator that limits provider requests, scans and token refreshes through rows in one
 * SQLite file, so that several instances, and several processes, keep to the same limits. A
 * fixture opens coordinators for one scope on a shared temporary file and drives them with a
 * manual clock and manual timers, while raw SQL looks at the rows they leave. Unfinished requests
 * are watched through a small run record, so a test can move time between their steps. The last
 * tests start this same executable again as child processes and compare what the children wrote to
 * files.
 */
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_sqlite_database.h"
#include "cloud/runtime/mk_cloud_operation_store_test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QCoroFuture>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

const QString kCoordinatorScope = QStringLiteral("webdav:scope");

// Leaves out the request count and the window length, so only the number of simultaneous permits
// limits requests. Such a policy also lets a finished request's permit linger for the next one,
// which a policy with a budget does not.
MkCloudProviderRequestPolicy concurrencyPolicy(int maximum)
{
    return MkCloudProviderRequestPolicy {maximum, std::nullopt, std::nullopt};
}

// A coroutine's outcome, watched without blocking so the test can move time between steps.
template <typename T>
struct CoordinatorRun
{
    // Set last, after result or error has been stored, so a test that sees it true can read the
    // outcome. Exactly one of result and error is then filled.
    bool done = false;
    std::optional<T> result;
    std::exception_ptr error;
    QCoro::Task<> running;
};

template <typename T>
void startCoordinatorRun(CoordinatorRun<T> &run, QCoro::Task<T> task)
{
    // The lambda captures nothing and takes its values as parameters, because the closure is gone
    // after this statement while the coroutine frame keeps its parameters. The run itself is held
    // by reference, so it must stay in place until done is true. The task starts running at once,
    // up to its first real suspension.
    run.running = [](CoordinatorRun<T> &into, QCoro::Task<T> inner) -> QCoro::Task<> {
        try {
            into.result.emplace(co_await std::move(inner));
        } catch (...) {
            into.error = std::current_exception();
        }
        into.done = true;
    }(run, std::move(task));
}

class MkCloudProviderRequestCoordinatorTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can use m_coordinator
    // without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(m_directory.isValid());
        m_coordinator = openCoordinator(QStringLiteral("worker:a"));
    }

    // The folder "local" does not exist in the fresh temporary directory; opening the first
    // coordinator has to create it.
    QString path() const
    {
        return m_directory.filePath(QStringLiteral("local/cloud-provider-coordination.sqlite"));
    }

    // Each coordinator opened here uses the same file, scope, clock and timers and differs only by
    // its instance id. Two of them therefore stand for two processes that compete for the same
    // slots.
    std::unique_ptr<MkCloudProviderRequestCoordinator> openCoordinator(const QString &instanceId)
    {
        auto coordinator = std::make_unique<MkCloudProviderRequestCoordinator>(m_clock, m_timers);
        coordinator->open(path(), instanceId, kCoordinatorScope);
        return coordinator;
    }

    // Reads through the file rather than through a coordinator, so it shows what other processes
    // would see. An SQL NULL comes back as the text "NULL".
    QString rawValue(const QString &sql) { return mkSqliteFirstValue(path(), sql); }
    int permitRows()
    {
        return rawValue(QStringLiteral("SELECT COUNT(*) FROM cloud_provider_request_leases;")).toInt();
    }

    // Moves time in steps, letting queued continuations run between them.
    template <typename Done>
    void advanceUntil(Done done, std::chrono::milliseconds step, std::chrono::milliseconds limit)
    {
        // The condition is tested before the first step, so a finished run moves no time. Events
        // are processed three times per step because one continuation can queue another. With
        // steps of 250 ms and a limit of 40 s the loop gives up after 160 steps, and the caller
        // must check the condition itself.
        for (auto passed = 0ms; !done() && passed < limit; passed += step) {
            m_timers.advance(step);
            for (int round = 0; round < 3; ++round) {
                QCoreApplication::processEvents();
            }
        }
    }

    // The order matters: the timers are built on the clock, and members are destroyed in reverse,
    // so the coordinator goes first and can still use timers, clock and file while it deletes its
    // lingering permits. Advancing m_timers moves m_clock too, but advancing m_clock fires no
    // timer.
    QTemporaryDir m_directory;
    MkManualClock m_clock {*MkDateTime::utc(2025, 6, 1, 8, 0, 0)};
    MkManualTimerFactory m_timers {m_clock};
    std::unique_ptr<MkCloudProviderRequestCoordinator> m_coordinator;
};

TEST_F(MkCloudProviderRequestCoordinatorTest, AConcurrencyOfZeroOrLessStillAllowsOneRequest)
{
    // Both values must act as a limit of one: the first permit is granted and the second is
    // refused with a suggested wait of 250 ms. Releasing the first leaves the table empty for the
    // next round.
    for (const int maximum : {0, -3}) {
        const MkCloudProviderPermitDecision first =
            m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(maximum));
        ASSERT_NE(first.permit(), nullptr);
        EXPECT_EQ(first.permit()->scopeId, kCoordinatorScope);
        EXPECT_EQ(first.permit()->ownerInstanceId, QStringLiteral("worker:a"));
        const MkCloudProviderPermitDecision second =
            m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(maximum));
        ASSERT_NE(second.denied(), nullptr);
        EXPECT_EQ(second.denied()->denial, MkCloudProviderPermitDenial::concurrency);
        EXPECT_EQ(second.denied()->blockedUntil, m_clock.now().addMicroseconds(250'000));
        m_coordinator->releasePermit(*first.permit());
        EXPECT_EQ(permitRows(), 0);
    }
}

TEST_F(MkCloudProviderRequestCoordinatorTest, PermitIdsCountUpAndExpiredPermitsOfEveryScopeAreSwept)
{
    const MkCloudProviderPermitDecision first =
        m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(3));
    const MkCloudProviderPermitDecision second =
        m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(3));
    const QString micros = QString::number(m_clock.now().microsecondsSinceEpoch());
    // An id is made of the instance id, the time in microseconds and a counter that starts at 0
    // for each coordinator. The clock stands still between the two calls, so only the counter
    // keeps the ids apart.
    EXPECT_EQ(first.permit()->permitId, QStringLiteral("worker:a:") + micros + QStringLiteral(":0"));
    EXPECT_EQ(second.permit()->permitId, QStringLiteral("worker:a:") + micros + QStringLiteral(":1"));
    EXPECT_EQ(rawValue(QStringLiteral("SELECT request_class FROM cloud_provider_request_leases;")),
              QStringLiteral("transport"));

    // This permit belongs to another instance and another scope, so it does not count against the
    // first scope's limit, yet it must be swept with the others.
    auto other = std::make_unique<MkCloudProviderRequestCoordinator>(m_clock, m_timers);
    other->open(path(), QStringLiteral("worker:b"), QStringLiteral("dropbox:other"));
    ASSERT_NE(other->tryAcquirePermit(m_clock.now(), concurrencyPolicy(1)).permit(), nullptr);
    EXPECT_EQ(permitRows(), 3);
    // Permits live for 120 s, and one whose end is exactly now already counts as lapsed. The
    // following acquisition has a limit of one, so it succeeds only if the two old permits of its
    // scope no longer count; its own row is the one that remains.
    m_clock.advanceMilliseconds(120'000);
    // The renewal of a lapsed permit fails; the next decision sweeps all three.
    EXPECT_FALSE(m_coordinator->renewPermit(*first.permit()));
    ASSERT_NE(m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(1)).permit(), nullptr);
    EXPECT_EQ(permitRows(), 1);
}

TEST_F(MkCloudProviderRequestCoordinatorTest, TheBudgetDeniesThe601stRequestUntilTheWindowEnds)
{
    const MkCloudProviderRequestPolicy policy {3, 600, 1800s};
    const MkDateTime start = m_clock.now();
    // Each permit is released at once, so the limit of three never interferes and only the budget
    // is used up. The loop takes 600 times 2 s, or 1200 s, which leaves it inside the window of
    // 1800 s that began with the first request.
    for (int index = 0; index < 600; ++index) {
        const MkCloudProviderPermitDecision decision = m_coordinator->tryAcquirePermit(m_clock.now(), policy);
        ASSERT_NE(decision.permit(), nullptr) << index;
        m_coordinator->releasePermit(*decision.permit());
        m_clock.advanceMilliseconds(2'000);
    }
    const MkCloudProviderRequestDiagnostics used =
        m_coordinator->diagnostics(m_clock.now(), policy, QStringLiteral("scan"), QStringLiteral("ws"));
    EXPECT_EQ(used.windowRequestCount, 600);
    EXPECT_EQ(used.requestsPerWindow, 600);
    EXPECT_EQ(used.windowEndsAt, start.addSeconds(1800));

    const MkCloudProviderPermitDecision denied = m_coordinator->tryAcquirePermit(m_clock.now(), policy);
    ASSERT_NE(denied.denied(), nullptr);
    EXPECT_EQ(denied.denied()->denial, MkCloudProviderPermitDenial::requestBudget);
    // The refusal lasts until the window ends, counted from the first request and not from the
    // last one.
    EXPECT_EQ(denied.denied()->blockedUntil, start.addSeconds(1800));
    try {
        mkWaitFor(m_coordinator->runRequest<int>(policy, [] { return []() -> QCoro::Task<int> { co_return 1; }(); }));
        FAIL() << "ran";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::rateLimited);
        // The window has 1800 s and 1200 s have passed, so the delay is 600 s. No extra second is
        // added here, unlike after a recorded rate limit.
        EXPECT_EQ(error.retryAfter(), std::chrono::milliseconds(1800'000 - 1'200'000));
    }

    // The end of the window is exclusive: a request at exactly 1800 s opens a new window that
    // starts now with a count of 1, rather than raising the old count to 601.
    m_clock.setNow(start.addSeconds(1800));
    const MkCloudProviderPermitDecision next = m_coordinator->tryAcquirePermit(m_clock.now(), policy);
    ASSERT_NE(next.permit(), nullptr);
    EXPECT_EQ(rawValue(QStringLiteral("SELECT request_count FROM cloud_provider_request_windows "
                                      "WHERE request_class = 'all';")),
              QStringLiteral("1"));
    EXPECT_EQ(rawValue(QStringLiteral("SELECT window_started_at FROM cloud_provider_request_windows;")),
              mkCloudUtcText(m_clock.now()));
    const MkCloudProviderRequestDiagnostics fresh =
        m_coordinator->diagnostics(m_clock.now(), policy, QStringLiteral("scan"), QStringLiteral("ws"));
    EXPECT_EQ(fresh.activePermits, 1);
    EXPECT_EQ(fresh.windowRequestCount, 1);
}

TEST_F(MkCloudProviderRequestCoordinatorTest, DenialsSurfaceAsProviderFailuresWithTheirRetryDelay)
{
    int runs = 0;
    const auto request = [&runs]() -> QCoro::Task<int> {
        ++runs;
        co_return 7;
    };
    // This permit is taken directly and not through runRequest, so it stays in use until it is
    // released below. It fills the only slot, even though the request that is refused comes from
    // the same coordinator.
    const MkCloudProviderPermitDecision held =
        m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(1));
    ASSERT_NE(held.permit(), nullptr);
    try {
        mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(1), request));
        FAIL() << "ran";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::transient);
        EXPECT_EQ(error.message(),
                  QStringLiteral("Another Mnemark instance is using the provider request slots."));
        EXPECT_EQ(error.retryAfter(), 250ms);
    }
    m_coordinator->releasePermit(*held.permit());

    // A recorded delay gets one extra second: 10 s becomes 11 s, and after 4 s have passed 7 s are
    // left. The reported delay is the time remaining, not the one recorded.
    m_coordinator->recordRateLimit(QStringLiteral("provider rate limit"), 10s);
    m_clock.advanceMilliseconds(4'000);
    try {
        mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(1), request));
        FAIL() << "ran";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::rateLimited);
        EXPECT_EQ(error.message(),
                  QStringLiteral("The cloud provider request budget is temporarily paused."));
        EXPECT_EQ(error.retryAfter(), 7s);
    }
    // A refused request must not be started at all, so neither refusal may have called the
    // function.
    EXPECT_EQ(runs, 0);
    m_clock.advanceMilliseconds(7'000);
    EXPECT_EQ(mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(1), request)), 7);
    EXPECT_EQ(runs, 1);
    // The row goes at once instead of lingering, because the refusal for lack of a slot 11 s
    // earlier marked the scope as contended.
    EXPECT_EQ(permitRows(), 0);
}

TEST_F(MkCloudProviderRequestCoordinatorTest, AShorterSecondRateLimitKeepsTheLaterEndAndAPassedOneIsCleared)
{
    const MkDateTime start = m_clock.now();
    m_coordinator->recordRateLimit(QStringLiteral("provider rate limit"), 60s);
    m_clock.advanceMilliseconds(1'000);
    // This block would end at 1 + 5 + 1 = 7 s after the start, before the 61 s already stored. The
    // later end stays, but the stored reason still changes to the newest one.
    m_coordinator->recordRateLimit(QStringLiteral("second"), 5s);
    EXPECT_EQ(m_coordinator->blockedUntil(), start.addSeconds(61));
    EXPECT_EQ(rawValue(QStringLiteral("SELECT block_reason FROM cloud_provider_scopes;")),
              QStringLiteral("second"));
    // A negative delay counts as none.
    m_coordinator->recordRateLimit(QStringLiteral("negative"), -30s);
    // With the delay taken as zero the new end would be 2 s after the start, so 61 s stands again.
    EXPECT_EQ(m_coordinator->blockedUntil(), start.addSeconds(61));
    EXPECT_EQ(m_coordinator->blockedUntil(start.addSeconds(60)), start.addSeconds(61));

    // The argument is the moment to judge by. A block that ends exactly then is over, and this
    // read also deletes the end and the reason from the row.
    EXPECT_FALSE(m_coordinator->blockedUntil(start.addSeconds(61)).has_value());
    EXPECT_EQ(rawValue(QStringLiteral("SELECT blocked_until FROM cloud_provider_scopes;")),
              QStringLiteral("NULL"));
    EXPECT_EQ(rawValue(QStringLiteral("SELECT block_reason FROM cloud_provider_scopes;")),
              QStringLiteral("NULL"));
    // The clock stands only 1 s after the start, before the old end of 61 s. Nothing is reported
    // because the previous read cleared the stored block, not because time has passed.
    EXPECT_FALSE(m_coordinator->blockedUntil().has_value());

    m_clock.advanceMilliseconds(100'000);
    // With no block left to keep, a delay of -1 s counts as zero and only the extra second
    // remains.
    m_coordinator->recordRateLimit(QStringLiteral("again"), -1s);
    EXPECT_EQ(m_coordinator->blockedUntil(), m_clock.now().addSeconds(1));
}

TEST_F(MkCloudProviderRequestCoordinatorTest, AScanIsReservedOncePerIntervalAndWorkspace)
{
    const QString kind = QStringLiteral("webdav.recursive-snapshot.v1");
    EXPECT_TRUE(m_coordinator->tryReserveScan(60s, kind, QStringLiteral("scope:ws1")));
    auto second = openCoordinator(QStringLiteral("worker:b"));
    m_clock.advanceMilliseconds(59'999);
    // One millisecond before the interval ends the scan is still refused, although another
    // instance made the reservation. Kind and workspace together form the key, so changing either
    // one gives a separate reservation.
    EXPECT_FALSE(second->tryReserveScan(60s, kind, QStringLiteral("scope:ws1")));
    EXPECT_TRUE(second->tryReserveScan(60s, kind, QStringLiteral("scope:ws2")));
    EXPECT_TRUE(second->tryReserveScan(60s, QStringLiteral("other"), QStringLiteral("scope:ws1")));
    m_clock.advanceMilliseconds(1);
    // The interval counts from the successful reservation: the refused attempt at 59,999 ms did
    // not prolong it, and at exactly 60,000 ms the scan is free again. This call starts the next
    // interval, which the diagnostics then report.
    EXPECT_TRUE(second->tryReserveScan(60s, kind, QStringLiteral("scope:ws1")));
    EXPECT_EQ(m_coordinator->diagnostics(m_clock.now(), concurrencyPolicy(2), kind,
                                         QStringLiteral("scope:ws1"))
                  .nextScanAllowedAt,
              m_clock.now().addSeconds(60));
}

TEST_F(MkCloudProviderRequestCoordinatorTest, DiagnosticsWithoutABudgetCountOnlyLivePermits)
{
    m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(3));
    m_clock.advanceMilliseconds(60'000);
    m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(3));
    // The permits end at 120 s and 180 s after the start, and the question is asked for 121 s, so
    // one is still live. The maximum of 0 is reported as 1, the value that is really applied, and
    // the budget and scan fields stay empty.
    const MkCloudProviderRequestDiagnostics diagnostics = m_coordinator->diagnostics(
        m_clock.now().addSeconds(61), concurrencyPolicy(0), QStringLiteral("scan"), QStringLiteral("ws"));
    EXPECT_EQ(diagnostics, (MkCloudProviderRequestDiagnostics {1, 1, std::nullopt, std::nullopt,
                                                               std::nullopt, std::nullopt}));
}

TEST_F(MkCloudProviderRequestCoordinatorTest, ALongRequestKeepsItsPermitThroughRenewalsAndReleasesIt)
{
    auto other = openCoordinator(QStringLiteral("worker:b"));
    // The second round lets the request fail, because its permit and renewal timer must go away on
    // that path too. The contention mark from the first round may still be set, which changes
    // nothing here since worker:b is refused again in each step.
    for (const bool fails : {false, true}) {
        QPromise<int> answer;
        answer.start();
        const QFuture<int> future = answer.future();
        CoordinatorRun<int> run;
        // The request waits on a future that the test completes later, so its permit stays in use
        // while time moves.
        startCoordinatorRun(run, m_coordinator->runRequest<int>(
                                     concurrencyPolicy(1),
                                     [future]() -> QCoro::Task<int> { co_return co_await future; }));
        ASSERT_FALSE(run.done);
        EXPECT_EQ(permitRows(), 1);
        for (int step = 0; step < 6; ++step) {
            // Each 30 s step must renew the permit to 120 s from the new time. Without renewal it
            // would lapse at 120 s, and worker:b would then get the slot in the fourth step of
            // six.
            m_timers.advance(30s);
            // Three minutes in, the permit is still the request's and live.
            EXPECT_EQ(rawValue(QStringLiteral("SELECT expires_at FROM cloud_provider_request_leases;")),
                      mkCloudUtcText(m_clock.now().addSeconds(120)));
            EXPECT_NE(other->tryAcquirePermit(m_clock.now(), concurrencyPolicy(1)).denied(), nullptr);
        }
        if (fails) {
            answer.setException(std::make_exception_ptr(MkCloudProviderException(
                QStringLiteral("gone"), MkCloudProviderErrorKind::notFound)));
        } else {
            answer.addResult(42);
        }
        answer.finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return run.done; }, 5000));
        // worker:b was refused meanwhile, so the permit does not linger.
        EXPECT_EQ(permitRows(), 0);
        // The renewal timer has to stop with the request; otherwise it would go on trying to renew
        // a permit that is gone.
        EXPECT_EQ(m_timers.activeTimerCount(), 0);
        if (fails) {
            ASSERT_TRUE(run.error);
            try {
                std::rethrow_exception(run.error);
            } catch (const MkCloudProviderException &error) {
                EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::notFound);
                EXPECT_EQ(error.message(), QStringLiteral("gone"));
            }
        } else {
            EXPECT_EQ(run.result, 42);
        }
    }
}

TEST_F(MkCloudProviderRequestCoordinatorTest, AGivenBackPermitServesTheNextRequestAndCountsForOthersUntilItLapses)
{
    // This permit is held for the whole test and takes one of the two slots, so the requests below
    // have just one slot to share. Its id is left out of the SQL to find the other row.
    const MkCloudProviderPermitDecision kept =
        m_coordinator->tryAcquirePermit(m_clock.now(), concurrencyPolicy(3));
    ASSERT_NE(kept.permit(), nullptr);
    int runs = 0;
    const auto request = [&runs]() -> QCoro::Task<int> { co_return ++runs; };
    EXPECT_EQ(mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(2), request)), 1);
    const QString permitSql = QStringLiteral(
        "SELECT permit_id FROM cloud_provider_request_leases WHERE permit_id <> '%1';")
                                  .arg(kept.permit()->permitId);
    const QString given = rawValue(permitSql);
    ASSERT_FALSE(given.isEmpty());
    // Every process counts it as in use.
    auto other = openCoordinator(QStringLiteral("worker:b"));
    EXPECT_EQ(other->diagnostics(m_clock.now(), concurrencyPolicy(2), QStringLiteral("scan"),
                                 QStringLiteral("ws"))
                  .activePermits,
              2);

    // The next request takes the same row: no second permit, and within the limit of two.
    m_timers.advance(50ms);
    EXPECT_EQ(mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(2), request)), 2);
    EXPECT_EQ(permitRows(), 2);
    EXPECT_EQ(rawValue(permitSql), given);

    // The linger counts from the last give-back.
    m_timers.advance(99ms);
    EXPECT_EQ(permitRows(), 2);
    m_timers.advance(1ms);
    EXPECT_EQ(permitRows(), 1);
    EXPECT_EQ(m_timers.activeTimerCount(), 0);
    // With the lingering row gone only the kept permit counts, so worker:b gets the second slot.
    EXPECT_NE(other->tryAcquirePermit(m_clock.now(), concurrencyPolicy(2)).permit(), nullptr);
}

TEST_F(MkCloudProviderRequestCoordinatorTest, APermitIsNotHandedOnUnderACooldownOrABudgetOrWithoutALinger)
{
    const auto request = []() -> QCoro::Task<int> { co_return 1; };
    mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(3), request));
    ASSERT_EQ(permitRows(), 1);
    // The cooldown must stop the next request even though this coordinator has just finished one
    // whose permit lingers. The retry delay is the 10 s plus the extra second, as the clock has
    // not moved.
    m_coordinator->recordRateLimit(QStringLiteral("provider rate limit"), 10s);
    try {
        mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(3), request));
        FAIL() << "ran under the cooldown";
    } catch (const MkCloudProviderException &error) {
        EXPECT_EQ(error.kind(), MkCloudProviderErrorKind::rateLimited);
        EXPECT_EQ(error.retryAfter(), 11s);
    }
    // The linger timer goes on under the cooldown and removes the row after 100 ms. The clock then
    // passes the 11 s block, so that the budget part below starts unblocked.
    m_timers.advance(100ms);
    EXPECT_EQ(permitRows(), 0);
    m_clock.advanceMilliseconds(11'000);

    // A budget counts each request, so each takes and deletes its own row.
    const MkCloudProviderRequestPolicy budget {3, 600, 1800s};
    for (int index = 0; index < 2; ++index) {
        mkWaitFor(m_coordinator->runRequest<int>(budget, request));
        EXPECT_EQ(permitRows(), 0) << index;
    }
    // The earlier request ran under a policy without a budget and is not in this count; only the
    // two budgeted ones are.
    EXPECT_EQ(rawValue(QStringLiteral("SELECT request_count FROM cloud_provider_request_windows;")),
              QStringLiteral("2"));

    // A linger of zero must delete the row as the request ends and leave no timer behind.
    MkCloudProviderRequestCoordinator immediate(m_clock, m_timers,
                                                {.idlePermitLinger = std::chrono::milliseconds(0)});
    immediate.open(path(), QStringLiteral("worker:c"), kCoordinatorScope);
    mkWaitFor(immediate.runRequest<int>(concurrencyPolicy(3), request));
    EXPECT_EQ(permitRows(), 0);
    EXPECT_EQ(m_timers.activeTimerCount(), 0);
}

TEST_F(MkCloudProviderRequestCoordinatorTest, WhileARefusedRequestWaitsPermitsAreGivenBackAtOnce)
{
    const auto request = []() -> QCoro::Task<int> { co_return 1; };
    const QString permitSql = QStringLiteral("SELECT permit_id FROM cloud_provider_request_leases;");
    mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(1), request));
    const QString lingering = rawValue(permitSql);
    ASSERT_FALSE(lingering.isEmpty());
    auto other = openCoordinator(QStringLiteral("worker:b"));
    // The lingering row still fills the only slot for worker:b. This refusal also leaves a mark in
    // the file, by which the holder learns that someone is waiting.
    EXPECT_THROW(mkWaitFor(other->runRequest<int>(concurrencyPolicy(1), request)),
                 MkCloudProviderException);

    // The next request deletes the lingering row and takes a fresh one, which goes at its end.
    mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(1), request));
    EXPECT_EQ(permitRows(), 0);
    // This works without moving the time only because the holder gave its slot back at once; with
    // a lingering row worker:b would be refused again.
    EXPECT_EQ(mkWaitFor(other->runRequest<int>(concurrencyPolicy(1), request)), 1);
    EXPECT_EQ(permitRows(), 0);

    // Once the mark has passed, permits linger again.
    m_clock.advanceMilliseconds(60'000);
    mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(1), request));
    EXPECT_EQ(permitRows(), 1);
    EXPECT_NE(rawValue(permitSql), lingering);
}

TEST(MkCloudProviderRequestFileTest, AFileFromBeforeTheContentionMarkGetsItsColumn)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = directory.filePath(QStringLiteral("coordination.sqlite"));
    {
        // The table has the older form, without contended_until, and already holds a row for the
        // scope. The block ends this connection before the coordinators open the file.
        MkSqliteDatabase old(path);
        old.exec(QStringLiteral(
            "CREATE TABLE cloud_provider_scopes (scope_id TEXT PRIMARY KEY, blocked_until TEXT, "
            "block_reason TEXT, updated_at TEXT NOT NULL);"
            "INSERT INTO cloud_provider_scopes VALUES ('webdav:scope', NULL, NULL, 'then');"));
    }
    MkCloudProviderRequestCoordinator first;
    first.open(path, QStringLiteral("worker:a"), kCoordinatorScope);
    MkCloudProviderRequestCoordinator second;
    // The first open has already added the column, so the second has to cope with finding it
    // there.
    second.open(path, QStringLiteral("worker:b"), kCoordinatorScope);
    ASSERT_NE(first.tryAcquirePermit(MkClock::system().now(), concurrencyPolicy(1)).permit(), nullptr);
    // This refusal has to write the contention mark into the upgraded row, so it depends on the
    // new column.
    ASSERT_NE(second.tryAcquirePermit(MkClock::system().now(), concurrencyPolicy(1)).denied(), nullptr);
    EXPECT_FALSE(mkSqliteFirstValue(path, QStringLiteral("SELECT contended_until FROM cloud_provider_scopes;"))
                     .isEmpty());
}

TEST_F(MkCloudProviderRequestCoordinatorTest, AHandedOnPermitIsRenewedPastItsRenewalAndALapsedOneIsReplaced)
{
    const auto request = []() -> QCoro::Task<int> { co_return 1; };
    // Permit id and expiry are read as one text, so both come from the same row. An id contains no
    // space, so the part before the first space is the whole id.
    const QString expirySql =
        QStringLiteral("SELECT permit_id || ' ' || expires_at FROM cloud_provider_request_leases;");
    mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(3), request));
    const QString first = rawValue(expirySql).section(QLatin1Char(' '), 0, 0);
    // Past the renewal period, without the linger having run out (the clock moves alone).
    m_clock.advanceMilliseconds(95'000);
    // The same permit id comes back with a full 120 s from now. Handed on unrenewed, it would have
    // only 25 s left of its original 120 s.
    mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(3), request));
    EXPECT_EQ(rawValue(expirySql), first + QLatin1Char(' ') + mkCloudUtcText(m_clock.now().addSeconds(120)));

    // At 121 s the renewed permit has lapsed by one second, so it may not be handed on even though
    // its linger timer has not fired. The next request gets a new id, and the old row is gone.
    m_clock.advanceMilliseconds(121'000);
    mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(3), request));
    EXPECT_EQ(permitRows(), 1);
    EXPECT_NE(rawValue(expirySql).section(QLatin1Char(' '), 0, 0), first);
}

TEST_F(MkCloudProviderRequestCoordinatorTest, ClosingOrDroppingTheCoordinatorDeletesLingeringPermits)
{
    const auto request = []() -> QCoro::Task<int> { co_return 1; };
    // Closing explicitly and merely destroying the coordinator must both delete the row, since no
    // timer would be left to do it. Other processes would otherwise see the slot as used until the
    // permit lapsed.
    for (const bool closes : {true, false}) {
        mkWaitFor(m_coordinator->runRequest<int>(concurrencyPolicy(3), request));
        ASSERT_EQ(permitRows(), 1);
        if (closes) {
            m_coordinator->close();
        } else {
            m_coordinator.reset();
        }
        EXPECT_EQ(permitRows(), 0) << closes;
        m_coordinator = openCoordinator(QStringLiteral("worker:a"));
    }
}

TEST_F(MkCloudProviderRequestCoordinatorTest, RenewalStopsAfterTheFirstFailure)
{
    QPromise<void> answer;
    answer.start();
    const QFuture<void> future = answer.future();
    CoordinatorRun<bool> run;
    startCoordinatorRun(run, m_coordinator->runRequest<bool>(concurrencyPolicy(1),
                                                             [future]() -> QCoro::Task<bool> {
                                                                 co_await future;
                                                                 co_return true;
                                                             }));
    m_timers.advance(30s);
    ASSERT_EQ(m_timers.activeTimerCount(), 1);
    // The row is deleted behind the coordinator's back, so the renewal at 60 s finds nothing to
    // renew. The timer must then stop rather than try again each 30 s.
    MkSqliteDatabase(path()).exec(QStringLiteral("DELETE FROM cloud_provider_request_leases;"));
    m_timers.advance(30s);
    EXPECT_EQ(m_timers.activeTimerCount(), 0);
    answer.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.done; }, 5000));
    // Losing the permit does not cancel a request that is already running; it still delivers its
    // result.
    EXPECT_EQ(run.result, true);
}

TEST_F(MkCloudProviderRequestCoordinatorTest, ARefreshWaitsForAFreshLeaseOnceAndThenGivesUp)
{
    auto holder = openCoordinator(QStringLiteral("refresh:2:holder:ws"));
    QPromise<int> held;
    held.start();
    const QFuture<int> heldFuture = held.future();
    CoordinatorRun<int> holding;
    // The holder's refresh hangs on a future, so its lease stays taken, and is renewed, while the
    // second coordinator waits.
    startCoordinatorRun(holding, holder->runRefresh<int>(
                                     [heldFuture]() -> QCoro::Task<int> { co_return co_await heldFuture; }));
    ASSERT_FALSE(holding.done);

    int waits = 0;
    int refreshes = 0;
    const MkDateTime start = m_clock.now();
    CoordinatorRun<int> waiting;
    startCoordinatorRun(waiting, m_coordinator->runRefresh<int>(
                                     [&refreshes]() -> QCoro::Task<int> {
                                         ++refreshes;
                                         co_return 1;
                                     },
                                     [&waits] { ++waits; }));
    // The callback has run before any time passes and is not repeated for later attempts, as the
    // same count after 30 s shows.
    EXPECT_EQ(waits, 1);
    // The limit of 40 s only keeps a broken wait from looping forever. The wait must end by itself
    // at exactly 30 s, which is 120 steps of 250 ms, and without having called the refresh
    // function.
    advanceUntil([&] { return waiting.done; }, 250ms, 40s);
    ASSERT_TRUE(waiting.done);
    EXPECT_EQ(m_clock.now(), start.addSeconds(30));
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(refreshes, 0);
    ASSERT_TRUE(waiting.error);
    try {
        std::rethrow_exception(waiting.error);
    } catch (const MkCloudProviderRefreshLeaseUnavailable &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Another Mnemark instance is refreshing this cloud account."));
    }

    // The holder renewed its lease all along; it gives it up when its refresh ends.
    EXPECT_EQ(rawValue(QStringLiteral("SELECT expires_at FROM cloud_provider_refresh_leases;")),
              mkCloudUtcText(m_clock.now().addSeconds(120)));
    held.addResult(5);
    held.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding.done; }, 5000));
    EXPECT_EQ(holding.result, 5);
    EXPECT_EQ(rawValue(QStringLiteral("SELECT COUNT(*) FROM cloud_provider_refresh_leases;")),
              QStringLiteral("0"));
}

TEST_F(MkCloudProviderRequestCoordinatorTest, AnExpiredRefreshLeaseOfACrashedProcessIsTakenOver)
{
    MkSqliteDatabase raw(path());
    // Builds the lease a dead process would leave: taken 115 s ago with 5 s left of its 120 s. It
    // is still live when the refresh begins, so the coordinator has to wait first, and nobody
    // renews it, so it then lapses.
    MkSqliteStatement insert = raw.prepare(QStringLiteral(
        "INSERT INTO cloud_provider_refresh_leases VALUES (?1, 'crashed:refresh:1:0', 'crashed', ?2, ?3);"));
    insert.bindText(1, kCoordinatorScope);
    insert.bindText(2, mkCloudUtcText(m_clock.now().addSeconds(5)));
    insert.bindText(3, mkCloudUtcText(m_clock.now().addSeconds(-115)));
    insert.run();
    // Replacing the statement releases it before the connection closes, as SQLite cannot fully
    // close a connection that still has an open statement.
    insert = MkSqliteStatement();
    raw.close();

    int waits = 0;
    QString leaseOwner;
    CoordinatorRun<QString> run;
    startCoordinatorRun(run, m_coordinator->runRefresh<QString>(
                                 [this, &leaseOwner]() -> QCoro::Task<QString> {
                                     // The owner is read inside the refresh, the one moment when
                                     // the new lease exists: it is taken before the function runs
                                     // and deleted after it.
                                     leaseOwner = rawValue(QStringLiteral(
                                         "SELECT owner_instance_id FROM cloud_provider_refresh_leases;"));
                                     co_return QString::fromLatin1("token");
                                 },
                                 [&waits] { ++waits; }));
    advanceUntil([&] { return run.done; }, 250ms, 40s);
    ASSERT_TRUE(run.done);
    ASSERT_FALSE(run.error);
    EXPECT_EQ(run.result, QStringLiteral("token"));
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(leaseOwner, QStringLiteral("worker:a"));
    EXPECT_EQ(rawValue(QStringLiteral("SELECT COUNT(*) FROM cloud_provider_refresh_leases;")),
              QStringLiteral("0"));

    // A failed refresh releases the lease too and passes its error on.
    CoordinatorRun<int> failing;
    startCoordinatorRun(failing, m_coordinator->runRefresh<int>([]() -> QCoro::Task<int> {
        throw MkStateException(QStringLiteral("refresh failed"));
        // Never reached, but its co_return makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of being carried by the task.
        co_return 0;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.done; }, 5000));
    EXPECT_TRUE(failing.error);
    EXPECT_EQ(rawValue(QStringLiteral("SELECT COUNT(*) FROM cloud_provider_refresh_leases;")),
              QStringLiteral("0"));
}

TEST(MkCloudProviderRequestScopeTest, TheScopeHashesProviderAccountAndEndpoint)
{
    const QVariantMap webdav {{QStringLiteral("workspaceId"), QStringLiteral("ws")},
                              {QStringLiteral("accountId"), QStringLiteral("me")},
                              {QStringLiteral("serverUrl"), QStringLiteral("https://dav.example/")},
                              {QStringLiteral("apiBase"), QStringLiteral("ignored")}};
    // The parts are joined with zero bytes, so that "ab" + "c" and "a" + "bc" give different keys.
    // They are added one by one because a C string literal would be cut at its first zero byte.
    // The account is used before the workspace, and serverUrl before apiBase.
    const QByteArray key = QByteArray("webdav") + '\0' + "me" + '\0' + "https://dav.example/";
    EXPECT_EQ(MkCloudProviderRequestCoordinator::scopeId(webdav, QStringLiteral("webdav")),
              QStringLiteral("webdav:")
                  + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()));
    // Without an account the workspace names it, and the endpoint may be empty.
    const QVariantMap plain {{QStringLiteral("workspaceId"), QStringLiteral("ws")}};
    // The separator stays in the key even though the endpoint after it is empty.
    const QByteArray plainKey = QByteArray("dropbox") + '\0' + "ws" + '\0';
    EXPECT_EQ(MkCloudProviderRequestCoordinator::scopeId(plain, QStringLiteral("dropbox")),
              QStringLiteral("dropbox:")
                  + QString::fromLatin1(
                      QCryptographicHash::hash(plainKey, QCryptographicHash::Sha256).toHex()));
    // With neither an account nor a workspace there is nothing to name the scope by, so the call
    // must fail rather than give unrelated accounts one shared scope.
    EXPECT_THROW(MkCloudProviderRequestCoordinator::scopeId({}, QStringLiteral("dropbox")),
                 MkArgumentException);
}

TEST(MkCloudProviderRequestScopeTest, TheWorkersPolicyFollowsItsProviderAndTheCappedHost)
{
    const QString capped = QStringLiteral("capped.test");
    // The rows cover the defaults, the configured maximum and the host rule. A configured 0 is
    // raised to 1. The budget of 600 requests in 1800 s applies when the provider is webdav and
    // the whole host matches regardless of letter case: "capped.test.evil" only begins with the
    // name, and the dropbox row has the right host but the wrong provider.
    const struct
    {
        const char *provider;
        QVariantMap configuration;
        MkCloudProviderRequestPolicy expected;
    } cases[] = {
        {"webdav", {}, {2, std::nullopt, std::nullopt}},
        {"baidu_pan", {}, {2, std::nullopt, std::nullopt}},
        {"onedrive", {}, {3, std::nullopt, std::nullopt}},
        {"s3", {{QStringLiteral("maximumConcurrentProviderRequests"), 0}}, {1, std::nullopt, std::nullopt}},
        {"s3", {{QStringLiteral("maximumConcurrentProviderRequests"), 5}}, {5, std::nullopt, std::nullopt}},
        {"webdav", {{QStringLiteral("serverUrl"), QStringLiteral("https://Capped.Test/dav/")}}, {2, 600, 1800s}},
        {"webdav", {{QStringLiteral("serverUrl"), QStringLiteral("https://capped.test.evil/")}},
         {2, std::nullopt, std::nullopt}},
        {"dropbox", {{QStringLiteral("serverUrl"), QStringLiteral("https://capped.test/")}},
         {3, std::nullopt, std::nullopt}},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(MkCloudProviderRequestPolicy::fromConfiguration(
                      row.configuration, QString::fromLatin1(row.provider), capped),
                  row.expected)
            << row.provider;
    }
    EXPECT_EQ(mkCloudCappedWebDavHost(), mkCloudCappedWebDavHost().toLower());
    EXPECT_FALSE(mkCloudCappedWebDavHost().isEmpty());
}

TEST(MkCloudProviderRequestScopeTest, TheFileIsTheConfiguredOneOrInTheRuntimeFolder)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QVariantMap inRuntime {{QStringLiteral("workspaceId"), QStringLiteral("ws")},
                                 {QStringLiteral("runtimeDirectory"), directory.filePath(QStringLiteral("rt"))}};
    // The folder "rt" does not exist yet, so opening must create it along with the file.
    auto first = MkCloudProviderRequestCoordinator::fromConfiguration(inRuntime, QStringLiteral("w:1"),
                                                                      QStringLiteral("s3"));
    EXPECT_TRUE(QFile::exists(directory.filePath(QStringLiteral("rt/provider-coordination.sqlite"))));
    EXPECT_EQ(first->instanceId(), QStringLiteral("w:1"));
    EXPECT_EQ(first->scopeId(), MkCloudProviderRequestCoordinator::scopeId(inRuntime, QStringLiteral("s3")));

    // Still contains the runtime folder, so the explicit database path has to win over it. Both of
    // its missing folder levels must be created.
    QVariantMap shared = inRuntime;
    shared.insert(QStringLiteral("providerCoordinationDatabasePath"),
                  directory.filePath(QStringLiteral("local/deeper/cloud-provider-coordination.sqlite")));
    auto second = MkCloudProviderRequestCoordinator::fromConfiguration(shared, QStringLiteral("w:2"),
                                                                       QStringLiteral("s3"));
    EXPECT_TRUE(QFile::exists(
        directory.filePath(QStringLiteral("local/deeper/cloud-provider-coordination.sqlite"))));
}

// Children of the cross-process tests, run by the parents below.
QString coordinatorChildDirectory()
{
    return qEnvironmentVariable("MK_COORDINATOR_DIRECTORY");
}

// Runs this test program again with a filter for a single test. The child tests are named
// DISABLED_ so that a normal run skips them, hence the extra flag. Directory and tag travel in the
// environment, and the child's error output is passed through to the parent's.
void startCoordinatorChild(QProcess &child, const QString &test, const QString &directory,
                           const QString &tag)
{
    QProcessEnvironment values = QProcessEnvironment::systemEnvironment();
    values.insert(QStringLiteral("MK_COORDINATOR_DIRECTORY"), directory);
    values.insert(QStringLiteral("MK_COORDINATOR_TAG"), tag);
    child.setProcessEnvironment(values);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + test});
}

void waitForCoordinatorChild(QProcess &child)
{
    // The time limit is two minutes. A failed ASSERT leaves only this helper, so the calling test
    // carries on with its own checks. A failed check inside the child shows up here as an exit
    // code other than 0.
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(MkCloudProviderRequestProcessTest, DISABLED_ChildRunsRequests)
{
    const QString directory = coordinatorChildDirectory();
    ASSERT_FALSE(directory.isEmpty());
    const QString tag = qEnvironmentVariable("MK_COORDINATOR_TAG");
    MkCloudProviderRequestCoordinator coordinator;
    coordinator.open(directory + QStringLiteral("/coordination.sqlite"), QStringLiteral("child:") + tag,
                     kCoordinatorScope);
    // Each child writes a file of its own, named by its tag, so the logs need no locking between
    // processes.
    QFile log(directory + QStringLiteral("/intervals-") + tag);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // The tag is the seed, so each child repeats its own series of durations from run to run.
    QRandomGenerator random(tag.toUInt());
    int completed = 0;
    while (completed < 100) {
        // Gives 5 to 20 ms, since bounded(16) yields 0 to 15.
        const int duration = 5 + int(random.bounded(16));
        try {
            mkWaitFor(coordinator.runRequest<void>(concurrencyPolicy(2), [&log, duration]() -> QCoro::Task<void> {
                // Both times are taken inside the request, so the logged interval lies within the
                // time the permit is held. They come from the system clock, which the processes
                // share, so the parent can compare them.
                const qint64 begin = MkClock::system().now().microsecondsSinceEpoch();
                co_await QCoro::sleepFor(std::chrono::milliseconds(duration));
                const qint64 end = MkClock::system().now().microsecondsSinceEpoch();
                log.write(QByteArray::number(begin) + ' ' + QByteArray::number(end) + '\n');
            }));
            // Only granted requests count. A refusal must be for lack of a slot; the child then
            // sleeps for a short random time and tries again until 100 have run.
            ++completed;
        } catch (const MkCloudProviderException &error) {
            ASSERT_EQ(error.kind(), MkCloudProviderErrorKind::transient);
            // Shorter than the suggested delay, so the three children contend often.
            QThread::usleep(500 + random.bounded(2000));
        }
    }
}

TEST(MkCloudProviderRequestProcessTest, ThreeProcessesNeverRunMoreThanTwoRequestsAtOnce)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    {
        // Creates the file and its tables and closes them before the children start, so the
        // children compete for permits and not over setting up the database.
        MkCloudProviderRequestCoordinator creator;
        creator.open(directory.filePath(QStringLiteral("coordination.sqlite")), QStringLiteral("creator"),
                     kCoordinatorScope);
    }
    QProcess children[3];
    for (int index = 0; index < 3; ++index) {
        startCoordinatorChild(children[index],
                              QStringLiteral("MkCloudProviderRequestProcessTest.DISABLED_ChildRunsRequests"),
                              directory.path(), QString::number(index + 1));
    }
    for (QProcess &child : children) {
        waitForCoordinatorChild(child);
    }

    // +1 at each start, -1 at each end; ends sort before starts at one instant.
    QList<std::pair<qint64, int>> edges;
    for (int index = 1; index <= 3; ++index) {
        QFile log(directory.filePath(QStringLiteral("intervals-%1").arg(index)));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        int lines = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            // The log ends with a line break, so the last piece of the split is empty and is
            // skipped here.
            if (fields.size() == 2) {
                edges.append({fields[0].toLongLong(), 1});
                edges.append({fields[1].toLongLong(), -1});
                ++lines;
            }
        }
        EXPECT_EQ(lines, 100);
    }
    // Pairs sort by time and then by change, so -1 comes before +1. Requests from 10 to 20 and
    // from 20 to 30 give the running counts 1, 0, 1, 0 and a peak of 1; with the start first, the
    // peak would wrongly be 2.
    std::sort(edges.begin(), edges.end());
    int running = 0;
    int most = 0;
    for (const auto &[time, change] : edges) {
        running += change;
        most = std::max(most, running);
    }
    // Both slots were used, so the limit was what kept the third process out.
    EXPECT_EQ(most, 2);
    MkSqliteDatabase database(directory.filePath(QStringLiteral("coordination.sqlite")));
    MkSqliteStatement rows =
        database.prepare(QStringLiteral("SELECT COUNT(*) FROM cloud_provider_request_leases;"));
    ASSERT_TRUE(rows.step());
    // The children have ended normally, so neither an active nor a lingering permit may be left in
    // the file.
    EXPECT_EQ(rows.columnInt64(0), 0);
}

TEST(MkCloudProviderRequestProcessTest, DISABLED_ChildReservesAScan)
{
    const QString directory = coordinatorChildDirectory();
    ASSERT_FALSE(directory.isEmpty());
    MkCloudProviderRequestCoordinator coordinator;
    coordinator.open(directory + QStringLiteral("/coordination.sqlite"), QStringLiteral("child"),
                     kCoordinatorScope);
    // The tag serves both as the workspace key and as the end of the file name. The child writes
    // down its answer instead of checking it, because the parent expects a different one for each
    // key.
    const QString key = qEnvironmentVariable("MK_COORDINATOR_TAG");
    QFile answer(directory + QStringLiteral("/scan-") + key);
    ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
    answer.write(coordinator.tryReserveScan(1h, QStringLiteral("scan"), key) ? "true" : "false");
}

TEST(MkCloudProviderRequestProcessTest, AScanReservedInOneProcessIsRefusedInAnother)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    MkCloudProviderRequestCoordinator parent;
    parent.open(directory.filePath(QStringLiteral("coordination.sqlite")), QStringLiteral("parent"),
                kCoordinatorScope);
    // The interval of one hour cannot run out during the test. The second call shows that the
    // instance that made a reservation is refused as well.
    ASSERT_TRUE(parent.tryReserveScan(1h, QStringLiteral("scan"), QStringLiteral("reserved")));
    ASSERT_FALSE(parent.tryReserveScan(1h, QStringLiteral("scan"), QStringLiteral("reserved")));
    for (const char *key : {"reserved", "free"}) {
        QProcess child;
        startCoordinatorChild(child, QStringLiteral("MkCloudProviderRequestProcessTest.DISABLED_ChildReservesAScan"),
                              directory.path(), QString::fromLatin1(key));
        waitForCoordinatorChild(child);
    }
    const auto answerOf = [&](const char *key) {
        QFile answer(directory.filePath(QStringLiteral("scan-") + QString::fromLatin1(key)));
        // The text "missing" differs from both possible answers, so a child that wrote no file
        // fails the comparison clearly.
        return answer.open(QIODevice::ReadOnly) ? answer.readAll() : QByteArray("missing");
    };
    EXPECT_EQ(answerOf("reserved"), QByteArray("false"));
    EXPECT_EQ(answerOf("free"), QByteArray("true"));
    // Checks the other direction: the reservation made by the child, whose process has already
    // ended, still holds in the parent.
    EXPECT_FALSE(parent.tryReserveScan(1h, QStringLiteral("scan"), QStringLiteral("free")));
}

} // namespace
