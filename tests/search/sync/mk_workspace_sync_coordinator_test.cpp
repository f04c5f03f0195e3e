/*
 * Exercises the workspace sync policy and coordinator on a manual clock, so a delay elapses only
 * when a test advances it. The fixture gives the coordinator a real write queue, a real
 * cross-process lease over a temporary path, in-memory metadata and a sync callback that records
 * its calls. A request is decided from its reason and the stored completion time, waits if it has
 * a delay, runs the sync, and stores a new time if the sync completes. Tests follow that path
 * through the returned future, the recorded roots and the stored time.
 */
#include "search/sync/mk_workspace_sync_coordinator.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_manual_timer_factory.h"
#include "search/index/mk_search_index_metadata_store.h"
#include "search/index/mk_search_index_write_queue.h"
#include "search/mk_search_log_capture.h"
#include "search/mk_search_test_events.h"
#include "search/sync/mk_workspace_sync_metadata.h"

#include <QHash>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

const QString kSyncRoot = QStringLiteral("/notes/workspace");

// The result is dereferenced unchecked, so the arguments must form a valid local time. The fixed
// day makes ages and delays independent of the real date.
MkDateTime localTime(int hour, int minute)
{
    return *MkDateTime::local(2024, 5, 10, hour, minute);
}

// Keeps values in a hash and can fail reads and writes separately, so a test can let the freshness
// check succeed and break only the later save.
class MemoryMetadata : public SearchIndexMetadataStore
{
public:
    std::optional<QString> metadataValue(const QString &key) override
    {
        if (failReads) {
            throw MkStateException(QStringLiteral("metadata unreadable"));
        }
        const auto found = values.constFind(key);
        // A missing key gives nullopt, which stays distinct from a stored empty string.
        return found == values.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    void setMetadataValue(const QString &key, const QString &value) override
    {
        if (failWrites) {
            throw MkStateException(QStringLiteral("metadata read-only"));
        }
        values.insert(key, value);
    }

    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
};

// Member order matters: the coordinator is declared last because it is built from the clock,
// timers and callbacks over the other members, and so it is also destroyed before them.
class WorkspaceSyncCoordinatorTest : public ::testing::Test
{
protected:
    // The lease path lies in this test's own temporary folder, so tests do not contend for one
    // lease. The callbacks capture the fixture and read its fields when called, which lets a test
    // change the sync outcome after construction.
    WorkspaceSyncCoordinatorTest()
        : clock(localTime(12, 0)),
          timers(clock),
          queue(clock),
          metadata(std::make_shared<MemoryMetadata>()),
          leasePath(folder.filePath(QStringLiteral("notes_fts.sqlite.full-sync"))),
          coordinator(
              WorkspaceSyncPolicy{},
              [this](WorkspaceSyncCoordinator::Action action) {
                  return queue.run(std::move(action), QStringLiteral("fullSyncExclusive"));
              },
              [this](WorkspaceSyncCoordinator::Action action) {
                  return MkCrossProcessLeaseService::instance().tryWithPathLeases(
                      {leasePath}, std::move(action));
              },
              [this](QString rootDirectory) { return syncNow(rootDirectory); }, clock, timers)
    {
    }

    // A test that stops at a failed assertion can leave syncNow awaiting the held promise, so it
    // is finished here. A test that finishes the promise itself must also reset it, or it would be
    // finished twice.
    ~WorkspaceSyncCoordinatorTest() override
    {
        if (held) {
            held->addResult(true);
            held->finish();
        }
    }

    // The root is recorded before any outcome is chosen, so failed and held syncs count as calls
    // too. An error takes precedence over a hold, and a held sync returns whatever the test puts
    // in the promise instead of syncResult.
    QCoro::Task<bool> syncNow(QString rootDirectory)
    {
        syncedRoots.append(rootDirectory);
        if (syncError) {
            throw MkStateException(QStringLiteral("walk failed"));
        }
        if (hold) {
            held = std::make_shared<QPromise<bool>>();
            held->start();
            // The future is kept in the coroutine's own frame, so the await does not depend on the
            // shared pointer, which a test resets after finishing it.
            const QFuture<bool> released = held->future();
            co_return co_await released;
        }
        co_return syncResult;
    }

    // Goes through the same metadata helper as the read below, so tests never depend on the key or
    // on the text form of the time.
    void storeCompletion(const MkDateTime &time)
    {
        WorkspaceSyncMetadata::saveLastFullSyncAt(*metadata, kSyncRoot, time);
    }
    std::optional<MkDateTime> storedCompletion()
    {
        return WorkspaceSyncMetadata::loadLastFullSyncAt(*metadata, kSyncRoot);
    }
    QFuture<void> request(WorkspaceSyncReason reason)
    {
        return coordinator.requestFullSync(metadata, reason, kSyncRoot);
    }
    // Moves the manual clock and lets the queued attempt run.
    void advance(std::chrono::milliseconds duration)
    {
        timers.advance(duration);
        // Checks that nothing ran depend on this pumping as well: without it, an empty root list
        // could just mean that queued work had not had its turn.
        pumpSearchEventsFor(20);
    }

    QTemporaryDir folder;
    MkManualClock clock;
    MkManualTimerFactory timers;
    SearchIndexWriteQueue queue;
    std::shared_ptr<MemoryMetadata> metadata;
    QString leasePath;
    QStringList syncedRoots;
    // False stands for a sync that ended without error but was incomplete, unlike syncError, which
    // makes it throw.
    bool syncResult = true;
    bool syncError = false;
    bool hold = false;
    std::shared_ptr<QPromise<bool>> held;
    WorkspaceSyncCoordinator coordinator;
};

} // namespace

TEST(WorkspaceSyncPolicyTest, DecidesFromReasonRunningStateAndFreshness)
{
    const MkDateTime now = localTime(12, 0);
    // A negative count gives a future time: -5 adds 300 seconds, so 12:00 becomes 12:05.
    const auto minutesAgo = [&now](int minutes) {
        return std::optional<MkDateTime>(now.addSeconds(-60LL * minutes));
    };
    // Decisions are compared as a whole, so a skip must also carry a zero delay.
    const WorkspaceSyncDecision skip{WorkspaceSyncDecisionKind::skip, 0ms};
    struct Case
    {
        const char *name;
        bool isRunning;
        std::optional<MkDateTime> last;
        WorkspaceSyncReason reason;
        WorkspaceSyncDecision expected;
    };
    // The rows at 29, 30 and 31 minutes bracket the limit: only an age below 30 minutes is fresh.
    // The running row uses a refresh with no completion, which would otherwise be a full sync at 0
    // ms, so the running flag alone must cause the skip.
    const Case cases[] = {
        {"running skips even a refresh", true, std::nullopt, WorkspaceSyncReason::manualRefresh,
         skip},
        {"fresh startup", false, minutesAgo(10), WorkspaceSyncReason::startup, skip},
        {"startup never synchronised",
         false,
         std::nullopt,
         WorkspaceSyncReason::startup,
         {WorkspaceSyncDecisionKind::full, 5000ms}},
        {"exactly 30 minutes is not fresh",
         false,
         minutesAgo(30),
         WorkspaceSyncReason::startup,
         {WorkspaceSyncDecisionKind::full, 5000ms}},
        {"a completion in the future is fresh", false, minutesAgo(-5),
         WorkspaceSyncReason::appResumed, skip},
        {"fresh resume", false, minutesAgo(29), WorkspaceSyncReason::appResumed, skip},
        {"stale resume",
         false,
         minutesAgo(31),
         WorkspaceSyncReason::appResumed,
         {WorkspaceSyncDecisionKind::full, 2000ms}},
        {"refresh ignores freshness",
         false,
         minutesAgo(1),
         WorkspaceSyncReason::manualRefresh,
         {WorkspaceSyncDecisionKind::full, 0ms}},
        {"new root ignores freshness",
         false,
         minutesAgo(1),
         WorkspaceSyncReason::rootChanged,
         {WorkspaceSyncDecisionKind::full, 0ms}},
        {"new settings ignore freshness",
         false,
         minutesAgo(1),
         WorkspaceSyncReason::settingsChanged,
         {WorkspaceSyncDecisionKind::full, 0ms}},
    };
    const WorkspaceSyncPolicy policy;
    for (const Case &example : cases) {
        EXPECT_EQ(policy.decide(example.isRunning, example.last, now, example.reason),
                  example.expected)
            << example.name;
    }
}

// The codes are spelled out as literals, so changing one fails here even if the enumerators stay
// the same.
TEST(WorkspaceSyncPolicyTest, ReasonNamesAreTheLoggedOnes)
{
    EXPECT_EQ(toCode(WorkspaceSyncReason::startup), QStringLiteral("startup"));
    EXPECT_EQ(toCode(WorkspaceSyncReason::manualRefresh), QStringLiteral("manualRefresh"));
    EXPECT_EQ(toCode(WorkspaceSyncReason::rootChanged), QStringLiteral("rootChanged"));
    EXPECT_EQ(toCode(WorkspaceSyncReason::appResumed), QStringLiteral("appResumed"));
    EXPECT_EQ(toCode(WorkspaceSyncReason::settingsChanged), QStringLiteral("settingsChanged"));
}

TEST_F(WorkspaceSyncCoordinatorTest, AFreshStartupIsSkippedAndAlreadyComplete)
{
    // 600 seconds is 10 minutes, below the 30-minute limit.
    storeCompletion(clock.now().addSeconds(-600));

    const QFuture<void> served = request(WorkspaceSyncReason::startup);

    EXPECT_TRUE(served.isFinished());
    EXPECT_FALSE(coordinator.hasPendingRequest());
    // Ten seconds is well past the 5-second startup delay, so a timer started by mistake would
    // show up as a recorded root.
    advance(10s);
    EXPECT_TRUE(syncedRoots.isEmpty());
}

TEST_F(WorkspaceSyncCoordinatorTest, AStartupWithoutCompletionSyncsAfterTheDelayAndStoresTheTime)
{
    const QFuture<void> served = request(WorkspaceSyncReason::startup);
    // One millisecond short of the 5000 ms delay; the next step of 1 ms reaches it exactly.
    advance(4999ms);
    EXPECT_TRUE(syncedRoots.isEmpty());
    EXPECT_FALSE(served.isFinished());

    advance(1ms);
    ASSERT_TRUE(waitForSearchFuture(served));

    EXPECT_EQ(syncedRoots, QStringList{kSyncRoot});
    // The manual clock stands still while the sync runs, so the stored time can be compared
    // exactly. It reads back as local time, hence the conversion.
    EXPECT_EQ(storedCompletion(), clock.now().toLocal());
    EXPECT_FALSE(coordinator.isRunning());
}

TEST_F(WorkspaceSyncCoordinatorTest, AStaleResumeSyncsAfterTheResumeDelay)
{
    // 31 minutes is just stale, so the resume gets a full sync after 2000 ms rather than a skip.
    storeCompletion(clock.now().addSeconds(-31 * 60));

    const QFuture<void> served = request(WorkspaceSyncReason::appResumed);
    advance(1999ms);
    EXPECT_TRUE(syncedRoots.isEmpty());
    advance(1ms);

    ASSERT_TRUE(waitForSearchFuture(served));
    EXPECT_EQ(syncedRoots, QStringList{kSyncRoot});
}

TEST_F(WorkspaceSyncCoordinatorTest, ANewerStartupReplacesTheWaitingOneAndRestartsTheDelay)
{
    const QFuture<void> first = request(WorkspaceSyncReason::startup);
    // The first request was due at 5 s. Replacing it at 3 s moves the deadline to 8 s, so the 4999
    // ms step below ends at 7.999 s, past the old deadline, and still must not sync.
    advance(3s);
    const QFuture<void> second = request(WorkspaceSyncReason::startup);

    // The replaced request finishes without a sync, so a caller waiting on it is released rather
    // than left hanging.
    EXPECT_TRUE(first.isFinished());
    advance(4999ms);
    EXPECT_TRUE(syncedRoots.isEmpty());
    advance(1ms);

    ASSERT_TRUE(waitForSearchFuture(second));
    EXPECT_EQ(syncedRoots, QStringList{kSyncRoot});
}

TEST_F(WorkspaceSyncCoordinatorTest, ARefreshCompletesAWaitingStartupAndSyncsAtOnce)
{
    const QFuture<void> startup = request(WorkspaceSyncReason::startup);
    const QFuture<void> refresh = request(WorkspaceSyncReason::manualRefresh);

    EXPECT_TRUE(startup.isFinished());
    // The clock is never advanced here: a refresh has no delay and needs only the event loop. The
    // timer count below shows that the startup's 5-second timer is gone as well.
    ASSERT_TRUE(waitForSearchFuture(refresh));
    EXPECT_EQ(syncedRoots, QStringList{kSyncRoot});
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

TEST_F(WorkspaceSyncCoordinatorTest, ARequestWhileASyncRunsJoinsIt)
{
    hold = true;
    const QFuture<void> running = request(WorkspaceSyncReason::manualRefresh);
    // Waiting for the promise proves that syncNow has been entered, so the next request surely
    // meets a running sync.
    ASSERT_TRUE(pumpSearchEventsUntil([this] { return held != nullptr; }));

    const QFuture<void> joined = request(WorkspaceSyncReason::rootChanged);
    pumpSearchEventsFor(20);
    // The policy's skip for a running sync does not finish the future here; it follows the run in
    // progress, and nothing new is left pending.
    EXPECT_FALSE(joined.isFinished());
    EXPECT_FALSE(coordinator.hasPendingRequest());

    held->addResult(true);
    held->finish();
    held.reset();
    ASSERT_TRUE(waitForSearchFuture(joined));
    EXPECT_TRUE(running.isFinished());
    // A single root shows that the rootChanged request shared the run and did not queue a second
    // one.
    EXPECT_EQ(syncedRoots, QStringList{kSyncRoot});
}

TEST_F(WorkspaceSyncCoordinatorTest, AFullSyncLeaseHeldElsewhereEndsTheAttemptQuietly)
{
    // Locks the resource that the service derives from the same path, so the coordinator's own
    // attempt cannot obtain the lease.
    MkLeaseHandle other = MkLeaseHandle::open(
        MkCrossProcessLeaseService::instance().pathResources({leasePath}).first());
    ASSERT_TRUE(other.tryLock());

    QFuture<void> served = request(WorkspaceSyncReason::manualRefresh);
    ASSERT_TRUE(waitForSearchFuture(served));

    // Waiting would rethrow a stored exception, so this shows that a busy lease counts as a normal
    // end and not as an error.
    EXPECT_NO_THROW(served.waitForFinished());
    EXPECT_TRUE(syncedRoots.isEmpty());
    EXPECT_EQ(storedCompletion(), std::nullopt);
    other.release();
}

TEST_F(WorkspaceSyncCoordinatorTest, ACompletionStoredElsewhereWhileWaitingSkipsInsideTheLease)
{
    const QFuture<void> served = request(WorkspaceSyncReason::startup);
    advance(2s);
    // The request was accepted at 12:00:00 with no completion stored. At 12:00:02 a time of
    // 11:59:02 appears, and when the delay ends at 12:00:05 it is 63 seconds old. Freshness must
    // therefore be checked again before syncing, and the skip must leave the stored time alone.
    const MkDateTime elsewhere = clock.now().addSeconds(-60);
    storeCompletion(elsewhere);
    advance(3s);

    ASSERT_TRUE(waitForSearchFuture(served));
    EXPECT_TRUE(syncedRoots.isEmpty());
    EXPECT_EQ(storedCompletion(), elsewhere.toLocal());
}

TEST_F(WorkspaceSyncCoordinatorTest, AnIncompleteSyncStoresNothingSoTheNextStartupSyncsAgain)
{
    syncResult = false;
    const QFuture<void> first = request(WorkspaceSyncReason::startup);
    advance(5s);
    ASSERT_TRUE(waitForSearchFuture(first));
    EXPECT_EQ(storedCompletion(), std::nullopt);

    syncResult = true;
    const QFuture<void> second = request(WorkspaceSyncReason::startup);
    // An unfinished future shows that the incomplete run left no completion behind; a stored time
    // would have made this startup a finished skip.
    EXPECT_FALSE(second.isFinished());
    advance(5s);
    ASSERT_TRUE(waitForSearchFuture(second));
    EXPECT_EQ(syncedRoots, (QStringList{kSyncRoot, kSyncRoot}));
    EXPECT_TRUE(storedCompletion().has_value());
}

TEST_F(WorkspaceSyncCoordinatorTest, AFailingSyncFailsTheRequestAndLeavesTheCoordinatorIdle)
{
    syncError = true;
    QFuture<void> served = request(WorkspaceSyncReason::manualRefresh);
    ASSERT_TRUE(waitForSearchFuture(served));

    // The wait above only establishes that the future finished, with or without an error; the
    // stored exception surfaces here.
    EXPECT_THROW(served.waitForFinished(), MkStateException);
    EXPECT_FALSE(coordinator.isRunning());
    EXPECT_EQ(storedCompletion(), std::nullopt);
}

TEST_F(WorkspaceSyncCoordinatorTest, AnUnreadableCompletionTimeRaisesAtOnceAndSchedulesNothing)
{
    metadata->failReads = true;

    // The completion time is read inside the request call itself, so the error reaches the caller
    // directly and there is no future to inspect.
    EXPECT_THROW(request(WorkspaceSyncReason::startup), MkStateException);
    EXPECT_FALSE(coordinator.hasPendingRequest());
    EXPECT_EQ(timers.activeTimerCount(), 0);
}

TEST_F(WorkspaceSyncCoordinatorTest, AnUnsavableCompletionTimeIsLoggedAndTheRequestSucceeds)
{
    SearchLogCapture log;
    // Reads still work, so the request is accepted and the sync runs; only storing its time fails.
    // The request succeeds because its sync did, and the failure is visible only in the log.
    metadata->failWrites = true;

    QFuture<void> served = request(WorkspaceSyncReason::manualRefresh);
    ASSERT_TRUE(waitForSearchFuture(served));

    EXPECT_NO_THROW(served.waitForFinished());
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message,
              QStringLiteral("Could not save workspace sync completion metadata"));
    EXPECT_EQ(errors[0].area, QStringLiteral("search sync"));
    EXPECT_EQ(errors[0].details, QStringLiteral("root=") + kSyncRoot);
    EXPECT_TRUE(errors[0].error.value_or(QString()).contains(QStringLiteral("metadata read-only")));
}

TEST_F(WorkspaceSyncCoordinatorTest, CancellingCompletesTheWaitingRequestWithoutASync)
{
    const QFuture<void> served = request(WorkspaceSyncReason::startup);

    coordinator.cancelPendingFullSync();

    EXPECT_TRUE(served.isFinished());
    // Moves past the 5-second delay to show that cancelling stopped the scheduled attempt and did
    // more than finish its future.
    advance(10s);
    EXPECT_TRUE(syncedRoots.isEmpty());
}
