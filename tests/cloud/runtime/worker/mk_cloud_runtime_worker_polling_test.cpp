/*
 * Tests how the runtime worker polls an in-memory cloud for remote changes, with time moved
 * forward by the test instead of waited for. A test starts the core with a polling interval,
 * attaches a provider session, which already asks for a first cursor, then seeds items and
 * advances the timers. Results are read from the cloud's call log, the cursor kept in the store's
 * runtime state and the events the worker published. The order matters: an item seeded before the
 * cursor is taken is not reported by a later poll.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"
#include "search/mk_search_log_capture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const QString kPollingRoot = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);
const QString kPollingCursorKey = QStringLiteral("onedrive.directory-delta.v1");

// Adds call log counters and an optional second worker to the sync fixture. The second worker has
// its own event port and provider but shares the clock and timers, so one advance moves both
// workers.
class MkCloudRuntimeWorkerPollingTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    // The second worker holds pointers to the fixture's clock and timers, so it is closed and
    // destroyed before the base fixture takes down its own state.
    void TearDown() override
    {
        if (m_second) {
            bool ended = false;
            // Set before the close command, so that an end reported at once is not missed.
            m_second->setEndedHandler([&ended] { ended = true; });
            m_second->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("close")}});
            // Closing needs both delivered events and fired timers, so each round does both. The
            // limit of 2000 rounds of 100 ms is 200 seconds of test time, after which the
            // expectation fails instead of the test hanging.
            for (int round = 0; round < 2000 && !ended; ++round) {
                settle();
                m_timers.advance(milliseconds(100));
            }
            EXPECT_TRUE(ended);
            // Destroyed inside this block, while the flag that the handler captured by reference
            // still exists.
            m_second.reset();
        }
        MkCloudRuntimeWorkerSyncTestBase::TearDown();
    }

    // With std::nullopt the key is left out altogether, which is how a test configures a worker
    // that does not poll.
    QVariantMap pollingConfiguration(std::optional<qint64> intervalSeconds = 60) const
    {
        QVariantMap values = configuration();
        if (intervalSeconds) {
            values.insert(QStringLiteral("deltaPollingIntervalSeconds"), *intervalSeconds);
        }
        return values;
    }

    QVariantMap attachCommand() const
    {
        // The token expires a day after the start, far beyond the 900 seconds that the longest
        // test here advances, so no test runs into an expired session.
        return {{QStringLiteral("type"), QStringLiteral("attachProviderSession")},
                {QStringLiteral("configuration"),
                 QVariantMap {{QStringLiteral("accessToken"), QStringLiteral("token-1")},
                              {QStringLiteral("expiresAt"),
                               startTime().addSeconds(86'400).toIso8601String()}}}};
    }

    // Tests read the cursor straight after this call, so they rely on the attach having stored it
    // by the time ask returns.
    void attach() { EXPECT_EQ(ask(attachCommand()), (QVariantMap {{QStringLiteral("ok"), true}})); }

    // The polls that applied changes, not the first cursor's.
    int pollCount(const MkInMemoryCloudProvider &cloud) const
    {
        int count = 0;
        for (const MkInMemoryCloudCall &call : cloud.callLog()) {
            // The first argument of loadChanges tells the two kinds of call apart: it is empty for
            // a poll from a stored cursor and filled for the call that only fetches a first
            // cursor.
            if (call.member == QLatin1String("loadChanges") && call.arguments.value(0).isEmpty()) {
                ++count;
            }
        }
        return count;
    }
    // Collects the cursor argument of each loadChanges call in call order, first-cursor calls
    // included, so index 0 is the attach's own call.
    QStringList pollCursors() const
    {
        QStringList cursors;
        for (const MkInMemoryCloudCall &call : m_cloud->callLog()) {
            if (call.member == QLatin1String("loadChanges")) {
                cursors.append(call.arguments.value(2));
            }
        }
        return cursors;
    }

    // Writes straight into the cloud's state without going through the worker, as a change made on
    // another device would arrive.
    MkCloudProviderItem seed(const QString &parentId, const QString &name, bool isFolder = false)
    {
        return m_cloud->seedItem(
            {.parentItemId = parentId, .name = name, .isFolder = isFolder, .bytes = "x"});
    }

    std::optional<QString> cursor() { return store().runtimeState(kPollingCursorKey); }

    // A second instance of the program on the same workspace and cloud.
    void startSecondWorker()
    {
        QVariantMap values = pollingConfiguration();
        // A separate instance id and runtime directory keep the two workers apart, while the other
        // values come from the same configuration and so name the same workspace.
        values.insert(QStringLiteral("instanceId"), QStringLiteral("instance:2:2"));
        values.insert(QStringLiteral("runtimeDirectory"), m_directory.filePath(QStringLiteral("second")));
        // Both providers must open the same state file, so a test sets m_cloudStatePath before it
        // starts the first core.
        auto provider = std::make_unique<MkInMemoryCloudProvider>(MkInMemoryCloudProviderOptions {
            .statePath = m_cloudStatePath, .clock = &m_clock});
        m_secondCloud = provider.get();
        auto coordinator = MkCloudProviderRequestCoordinator::fromConfiguration(
            values, QStringLiteral("instance:2:2"), QStringLiteral("onedrive"), m_clock, m_timers);
        m_second = std::make_unique<MkCloudRuntimeWorkerCore>(
            values, m_secondEvents.sendPort(), std::move(provider), std::move(coordinator),
            MkCloudProviderRequestPolicy::fromConfiguration(values, QStringLiteral("onedrive")),
            MkCloudRuntimeWorkerEnvironment {.clock = &m_clock, .timers = &m_timers});
        m_second->start();
        // The fixture's ask serves m_core, so the attach for this worker opens its reply channel
        // by hand.
        QVariantMap command = attachCommand();
        const MkCloudRequestChannel channel = MkCloudReceivePort::openRequest(&m_replyOwner);
        command.insert(QStringLiteral("replyPort"), mkCloudPortValue(channel.port));
        m_second->handle(command);
        EXPECT_EQ(replyOf(channel.reply).toMap(), (QVariantMap {{QStringLiteral("ok"), true}}));
    }

    // Declared before m_second because members are destroyed in reverse order: the core goes
    // first, then the port it sends to.
    MkCloudReceivePort m_secondEvents;
    std::unique_ptr<MkCloudRuntimeWorkerCore> m_second;
    // Borrowed: m_second owns the provider, so this pointer is valid only while that core lives.
    MkInMemoryCloudProvider *m_secondCloud = nullptr;
};

TEST_F(MkCloudRuntimeWorkerPollingTest, WithoutAnIntervalTheWorkerNeverPollsNorCompacts)
{
    startCore(pollingConfiguration(std::nullopt));
    // Gives compaction a reason to run, so that the absence of listChildren calls below is due to
    // the missing interval alone.
    store().setRuntimeState(QStringLiteral("review_event_log_present_v2"), QStringLiteral("1"));
    attach();
    seed(kPollingRoot, QStringLiteral("new.md"));
    // 900 seconds would hold fifteen polls at the usual 60 seconds and exceed the ten minutes
    // between compactions.
    advance(seconds(900), seconds(30));
    EXPECT_EQ(callCount(QStringLiteral("loadChanges")), 0);
    EXPECT_EQ(callCount(QStringLiteral("listChildren")), 0);
    EXPECT_FALSE(Probe::pollTimerArmed(*m_core));
    EXPECT_TRUE(eventsOfKind(QStringLiteral("remoteChanges")).isEmpty());
}

TEST_F(MkCloudRuntimeWorkerPollingTest, TheFirstPollStoresTheCursorAndLaterPollsPublishChanges)
{
    startCore(pollingConfiguration());
    // The attach's own first cursor fails, so the first poll has none.
    m_cloud->scriptFault(QStringLiteral("loadChanges"), {.kind = MkCloudProviderErrorKind::transient});
    attach();
    EXPECT_FALSE(cursor().has_value());
    // These five files exist before the cursor does. The poll at 60 seconds only takes a cursor
    // for the present state, so it must publish none of them.
    for (int index = 0; index < 5; ++index) {
        seed(kPollingRoot, QStringLiteral("before-%1.md").arg(index));
    }
    advance(seconds(60));
    ASSERT_TRUE(cursor().has_value());
    EXPECT_TRUE(eventsOfKind(QStringLiteral("remoteChanges")).isEmpty());

    const MkCloudProviderItem added = seed(kPollingRoot, QStringLiteral("after.md"));
    advance(seconds(60));
    const QList<QVariantMap> published = eventsOfKind(QStringLiteral("remoteChanges"));
    ASSERT_EQ(published.size(), 1);
    const QList<MkCloudRemoteChange> changes =
        MkCloudRuntimeEvent::fromMessage(published.first()).remoteChanges;
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().itemId, added.id);
    EXPECT_EQ(changes.first().remotePath, QStringLiteral("after.md"));
    // The poll writes the change to the stored manifest as well as publishing it.
    EXPECT_EQ(store().directoryEntryForItemId(added.id)->remotePath, QStringLiteral("after.md"));
}

TEST_F(MkCloudRuntimeWorkerPollingTest, ReviewHistoryChangesAreNotAppliedAndRaiseOneEvent)
{
    // The session is part of the configuration here because the scan runs before the attach.
    startCore(withSession(pollingConfiguration()));
    const MkCloudProviderItem metadata = seed(kPollingRoot, QStringLiteral(".mnemark"), true);
    const MkCloudProviderItem events = seed(metadata.id, QStringLiteral("review-events"), true);
    const MkCloudProviderItem logs = seed(events.id, QStringLiteral("v2"), true);
    // The review-event scan remembers the review history's folders.
    const QVariantMap scanned = ask({{QStringLiteral("type"), QStringLiteral("scanReviewEventFiles")},
                                     {QStringLiteral("full"), true}});
    ASSERT_FALSE(scanned.contains(QStringLiteral("error")));
    attach();
    // Two changed logs in one page must still raise a single event.
    seed(logs.id, QStringLiteral("2026-03-01_c1_0123456789abcdef0123456789abcdef.jsonl"));
    seed(logs.id, QStringLiteral("2026-03-01_c1_ffffffffffffffffffffffffffffffff.jsonl"));
    const QString before = *cursor();
    advance(seconds(60));
    EXPECT_TRUE(eventsOfKind(QStringLiteral("remoteChanges")).isEmpty());
    EXPECT_EQ(eventsOfKind(QStringLiteral("reviewHistoryChanged")).size(), 1);
    // The cursor has to advance although nothing was applied, or each later poll would load the
    // same page and raise the event again.
    EXPECT_NE(*cursor(), before);
    EXPECT_FALSE(store().directoryEntry(QStringLiteral(".mnemark/review-events/v2")).has_value());
}

TEST_F(MkCloudRuntimeWorkerPollingTest, ReviewHistoryIsRecognisedByPathInAnyFormAndByItsFolders)
{
    startCore(pollingConfiguration());
    // Fills in by hand what a review-event scan would have remembered: "meta" is the metadata
    // folder and "tree" a folder within the review history.
    Probe::state(*m_core).metadataFolderItemId = QStringLiteral("meta");
    Probe::state(*m_core).reviewEventFolderItemIds.insert(QStringLiteral("tree"));
    struct Case
    {
        MkCloudProviderChange change;
        bool reviewHistory;
    };
    // Items 1 to 4 are decided by path: letter case, a leading slash and backslashes do not
    // matter, but a segment must match as a whole, so review-eventsx is refused. The others carry
    // no path and are decided by ids and names: "tree" itself or its child, .Mnemark directly
    // under the root, and Review-Events under "meta". Under the same "meta" parent, dictionaries
    // is not review history.
    const QList<Case> cases = {
        {{.itemId = QStringLiteral("1"), .name = QStringLiteral("a"),
          .path = QStringLiteral(".mnemark/review-events/v2/a")}, true},
        {{.itemId = QStringLiteral("2"), .name = QStringLiteral("a"),
          .path = QStringLiteral("/.MNEMARK/Review-Events/v2/a")}, true},
        {{.itemId = QStringLiteral("3"), .name = QStringLiteral("a"),
          .path = QStringLiteral("\\.mnemark\\review-events")}, true},
        {{.itemId = QStringLiteral("4"), .name = QStringLiteral("a"),
          .path = QStringLiteral(".mnemark/review-eventsx/a")}, false},
        {{.itemId = QStringLiteral("5"), .parentItemId = QStringLiteral("tree"),
          .name = QStringLiteral("x.jsonl")}, true},
        {{.itemId = QStringLiteral("tree"), .name = QStringLiteral("v2")}, true},
        {{.itemId = QStringLiteral("6"), .parentItemId = kPollingRoot, .name = QStringLiteral(".Mnemark")}, true},
        {{.itemId = QStringLiteral("7"), .parentItemId = QStringLiteral("meta"),
          .name = QStringLiteral("Review-Events")}, true},
        {{.itemId = QStringLiteral("8"), .parentItemId = QStringLiteral("meta"),
          .name = QStringLiteral("dictionaries")}, false},
        {{.itemId = QStringLiteral("9"), .parentItemId = kPollingRoot, .name = QStringLiteral("notes.md")}, false},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(Probe::isReviewHistoryChange(*m_core, entry.change), entry.reviewHistory)
            << entry.change.itemId.toStdString();
    }
}

TEST_F(MkCloudRuntimeWorkerPollingTest, TwoWorkersWithOneIntervalPollOncePerIntervalBetweenThem)
{
    // Set before the core starts, so that the second worker can open the same cloud.
    m_cloudStatePath = m_directory.filePath(QStringLiteral("cloud.sqlite"));
    startCore(pollingConfiguration());
    attach();
    startSecondWorker();
    for (int interval = 0; interval < 3; ++interval) {
        seed(kPollingRoot, QStringLiteral("file-%1.md").arg(interval));
        advance(seconds(60));
    }
    // Three intervals of 60 seconds give three polls in total. Two workers with schedules of their
    // own would make six.
    EXPECT_EQ(pollCount(*m_cloud) + pollCount(*m_secondCloud), 3);
}

TEST_F(MkCloudRuntimeWorkerPollingTest, AnUnknownParentLoadsTheSamePageAgainAfterFiveSeconds)
{
    startCore(pollingConfiguration());
    // Listed nowhere in the manifest.
    const MkCloudProviderItem old = seed(kPollingRoot, QStringLiteral("Old"), true);
    attach();
    seed(old.id, QStringLiteral("inside.md"));
    const QString stored = *cursor();
    advance(seconds(60));
    // The cursor must stay where it is, or the change to inside.md would be lost.
    EXPECT_EQ(*cursor(), stored);
    EXPECT_TRUE(Probe::pollTimerArmed(*m_core));
    // Far within the shared schedule's interval, yet polled again from the same cursor.
    advance(seconds(5));
    // The three calls are the attach's, the poll at 60 seconds and the repeat at 65 seconds. The
    // last two must ask from the stored cursor.
    const QStringList cursors = pollCursors();
    ASSERT_EQ(cursors.size(), 3);
    EXPECT_EQ(cursors.at(1), stored);
    EXPECT_EQ(cursors.at(2), stored);
    EXPECT_TRUE(eventsOfKind(QStringLiteral("remoteChanges")).isEmpty());
}

TEST_F(MkCloudRuntimeWorkerPollingTest, AQueuedItemOperationDefersPollsInFiveSecondSteps)
{
    startCore(pollingConfiguration());
    attach();
    queueFolderCreateInConflict(QStringLiteral("op1"), QStringLiteral("Offline"));
    advance(seconds(60));
    EXPECT_EQ(pollCount(*m_cloud), 0);
    // 20 seconds hold four retries in five-second steps, and none may reach the provider while the
    // operation is open.
    advance(seconds(20));
    EXPECT_EQ(pollCount(*m_cloud), 0);
    EXPECT_TRUE(Probe::pollTimerArmed(*m_core));
    store().markItemOperationResolved(QStringLiteral("op1"), MkCloudItemOperationStatus::discarded);
    // One short step is enough once the operation is resolved: the poll does not wait for another
    // full interval.
    advance(seconds(5));
    EXPECT_EQ(pollCount(*m_cloud), 1);
}

TEST_F(MkCloudRuntimeWorkerPollingTest, CompactionRunsAtMostEveryTenMinutesAfterAnUpload)
{
    startCore(pollingConfiguration());
    attach();
    advance(seconds(60));
    EXPECT_EQ(pollCount(*m_cloud), 1);
    EXPECT_EQ(callCount(QStringLiteral("listChildren")), 0);

    // As after this worker's first review-event upload.
    store().setRuntimeState(QStringLiteral("review_event_log_present_v2"), QStringLiteral("1"));
    // The poll at 120 seconds is the first to find the marker, so compaction lists the folder now.
    advance(seconds(60));
    EXPECT_EQ(callCount(QStringLiteral("listChildren")), 1);
    // At 660 seconds there have been 660 / 60 = 11 polls, but only 540 seconds have passed since
    // the compaction at 120, less than the required 600.
    advance(seconds(540));
    EXPECT_EQ(pollCount(*m_cloud), 11);
    EXPECT_EQ(callCount(QStringLiteral("listChildren")), 1);
    // At 720 seconds the ten minutes are just complete, so this poll compacts again.
    advance(seconds(60));
    EXPECT_EQ(callCount(QStringLiteral("listChildren")), 2);
}

TEST_F(MkCloudRuntimeWorkerPollingTest, AnExpiredCursorIsRemovedAndTheNextPollStartsAfresh)
{
    startCore(pollingConfiguration());
    attach();
    ASSERT_TRUE(cursor().has_value());
    m_cloud->scriptFault(QStringLiteral("loadChanges"), {.kind = MkCloudProviderErrorKind::cursorExpired});
    advance(seconds(60));
    EXPECT_FALSE(cursor().has_value());
    // Made while no cursor is stored. The next poll takes a fresh cursor that starts after this
    // file, so no event names it.
    seed(kPollingRoot, QStringLiteral("missed.md"));
    advance(seconds(60));
    EXPECT_TRUE(cursor().has_value());
    EXPECT_TRUE(eventsOfKind(QStringLiteral("remoteChanges")).isEmpty());
}

// One entry whose name or path cannot become a workspace path, with the log output it must cause.
struct MkBadRemoteEntryCase
{
    const char *name;
    // Passed to the fixture before the core starts. The same name can be refused for a different
    // reason when items are addressed by path, as ".." shows.
    bool pathAddressed;
    // The part of the log message after the fixed text "A remote change was skipped: ".
    const char *reason;
    // The shapes of the logged paths, one line for each.
    QStringList shapes;
};

class MkCloudRuntimeWorkerBadEntryTest : public MkCloudRuntimeWorkerPollingTest,
                                         public ::testing::WithParamInterface<MkBadRemoteEntryCase>
{
};

TEST_P(MkCloudRuntimeWorkerBadEntryTest, IsSkippedLoggedOnceAndTheFeedMovesOn)
{
    const MkBadRemoteEntryCase &entry = GetParam();
    // Must precede startCore, like the other cloud settings of the fixture.
    m_cloudPathAddressed = entry.pathAddressed;
    startCore(pollingConfiguration());
    attach();
    const QString stored = *cursor();
    // The bad folder also gets a child, and the good file comes after both, so its arrival proves
    // that the rest of the page is still applied.
    const MkCloudProviderItem bad = seed(kPollingRoot, QString::fromUtf8(entry.name), true);
    seed(bad.id, QStringLiteral("inside.md"));
    const MkCloudProviderItem good = seed(kPollingRoot, QStringLiteral("good.md"));
    // Capturing starts after the setup, so the log holds what the two polls write.
    SearchLogCapture log;
    advance(seconds(60));
    EXPECT_NE(*cursor(), stored);
    const QList<QVariantMap> published = eventsOfKind(QStringLiteral("remoteChanges"));
    ASSERT_EQ(published.size(), 1);
    const QList<MkCloudRemoteChange> changes =
        MkCloudRuntimeEvent::fromMessage(published.first()).remoteChanges;
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().itemId, good.id);
    // The next page is applied from the new cursor, and the bad entry is not logged again.
    const MkCloudProviderItem later = seed(kPollingRoot, QStringLiteral("later.md"));
    advance(seconds(60));
    EXPECT_TRUE(store().directoryEntryForItemId(later.id).has_value());
    EXPECT_FALSE(store().directoryEntryForItemId(bad.id).has_value());
    QStringList logged;
    for (const ParsedLogEntry &error : log.errors()) {
        EXPECT_EQ(error.message, QStringLiteral("A remote change was skipped: ")
                                     + QString::fromUtf8(entry.reason));
        // An error without details adds an empty text, which makes the list comparison fail
        // instead of reading a missing value.
        logged.append(error.details.value_or(QString()));
    }
    QStringList expected;
    for (const QString &shape : entry.shapes) {
        expected.append(QStringLiteral("provider onedrive, path ") + shape);
    }
    // Comparing whole lists checks number and order too, so an entry logged again by the second
    // poll would fail here.
    EXPECT_EQ(logged, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MkCloudRuntimeWorkerBadEntryTest,
    ::testing::Values(
        MkBadRemoteEntryCase {"a/b", false, "its name holds \"/\"", {QStringLiteral("*/*")}},
        MkBadRemoteEntryCase {"a\\b", false, "its name holds \"\\\"", {QStringLiteral("*/*")}},
        MkBadRemoteEntryCase {".", false, "its name is \".\"", {QStringLiteral(".")}},
        MkBadRemoteEntryCase {"..", false, "its name is \"..\"", {QStringLiteral("..")}},
        MkBadRemoteEntryCase {"a\\b", true, "its name holds \"\\\"", {QStringLiteral("*/*")}},
        // By path the folder and its file both leave the workspace.
        MkBadRemoteEntryCase {"..", true, "its path leaves the workspace",
                              {QStringLiteral(".."), QStringLiteral("../*")}}));

} // namespace
