/*
 * Drives one worker core through save, rating, review-event and compaction work against an
 * in-memory cloud, then checks the cloud's bytes, the rows left in the outbox and the events sent.
 * A typical test starts the core, seeds a file, queues work with save() or a command, runs the
 * event loop and the manual timers, and asserts. A row that is gone from the store stands for
 * finished work, while a conflict or retry row remains and can be inspected. Store, cloud, clock
 * and received events are shared through the fixture, so startCore() has to come before store
 * access. Tests that need several items in one pass queue them while the network is off or release
 * them together.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker_sync_test_support.h"

#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "foundation/mk_sqlite_database.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_events/mk_review_event_batch_layout.h"
#include "srs/review_events/mk_review_event_log_codec.h"
#include "srs/scheduling/mk_review_engine.h"

namespace {

// The text before the card link, "Intro" and two line breaks, is 7 bytes long. The rating test
// cuts the note at that offset, so a change to the intro needs a change to its mid(7) calls.
const QByteArray kCardNote("Intro\n\n[Q](mk:card:id=lqu5m2o0,table=hide)\nAnswer\n");
const QString kNotesFile = QStringLiteral("notes.md");

class MkCloudRuntimeWorkerSynchronizationTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    // Reads the column through a separate connection to the worker's database file. A missing row
    // gives "no row", so a test can tell it from a row whose error is empty.
    QString lastErrorOf(const QString &table, const QString &id)
    {
        MkSqliteDatabase database(databasePath());
        // The table name is put into the text because SQLite binds values, not identifiers; the id
        // is bound as ?1.
        MkSqliteStatement select =
            database.prepare(QStringLiteral("SELECT last_error FROM %1 WHERE id = ?1;").arg(table));
        select.bindText(1, id);
        return select.step() ? select.columnText(0) : QStringLiteral("no row");
    }

    // Content changed in the cloud by someone else.
    void writeInCloud(const MkCloudProviderItem &item, const QByteArray &bytes)
    {
        // The eTag is looked up at the moment of writing, not taken from `item`, so the write is
        // accepted even if the file has changed since it was seeded.
        mkWaitFor(m_cloud->replaceFileContent(bytes, m_cloud->itemAtPath(item.name)->eTag, item.id));
    }

    // How long the retry timer stays armed from now.
    std::chrono::milliseconds retryTimerDelay()
    {
        // Measures by moving the manual timers in 50 ms steps and reading how far the clock went.
        // The result is therefore a multiple of 50 ms, rounded up, and a timer armed for longer
        // than 4000 steps, 200 s, is reported as 200 s.
        const MkDateTime began = m_clock.now();
        for (int step = 0; step < 4000 && Probe::retryTimerArmed(*m_core); ++step) {
            m_timers.advance(std::chrono::milliseconds(50));
        }
        // The clock counts microseconds; dividing by 1000 gives the milliseconds the callers
        // compare.
        return std::chrono::milliseconds(
            (m_clock.now().microsecondsSinceEpoch() - began.microsecondsSinceEpoch()) / 1000);
    }
};

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, AWriteInBetweenMakesTheSaveAConflictWithTheProvidersMessage)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(kNotesFile, "old");
    // The cached copy carries the cloud's current eTag, so nothing looks changed before the
    // upload. The refusal comes from the write itself, which is the case of someone writing
    // between the check and the save.
    m_cloud->scriptFault(QStringLiteral("replaceFileContent"),
                         {.kind = MkCloudProviderErrorKind::staleRevision,
                          .message = QStringLiteral("Someone wrote first.")});
    const QString id = save(item, "mine");
    runUntilIdle();
    EXPECT_EQ(statusOf(id), MkCloudOperationStatus::conflict);
    // The row keeps the provider's own words here, unlike a conflict the worker finds by itself,
    // which gets a fixed text.
    EXPECT_EQ(lastErrorOf(QStringLiteral("cloud_operations"), id), "Someone wrote first.");
    EXPECT_EQ(m_cloud->contentOf(item.id), "old");
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, AnUploadsEventsReachThePortAndTheMailboxInOneOrder)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(kNotesFile, "old");
    const QString id = save(item, "mine");
    runUntilIdle();
    // An empty status means the row has left the queue, which is how a finished save looks.
    ASSERT_EQ(statusOf(id), std::nullopt);
    EXPECT_EQ(m_cloud->contentOf(item.id), "mine");
    QStringList sent;
    // Stays -1 if no matching event arrives, which the ASSERT_GE below turns into a failure before
    // the value is used as an index.
    qsizetype synchronized = -1;
    for (const QVariantMap &event : std::as_const(m_received)) {
        sent.append(event.value(QStringLiteral("eventId")).toString());
        if (event.value(QStringLiteral("kind")) == QLatin1String("synchronized")
            && event.value(QStringLiteral("operationId")) == id) {
            // The event's id has just been appended to `sent`, so the last index of `sent` is also
            // this event's index in m_received.
            synchronized = sent.size() - 1;
            EXPECT_EQ(event.value(QStringLiteral("pendingCount")), 0);
        }
    }
    ASSERT_GE(synchronized, 0);
    // Must stop the test rather than only report, because the next line reads the element after
    // the synchronized event.
    ASSERT_LT(synchronized + 1, m_received.size());
    EXPECT_EQ(m_received.at(synchronized + 1).value(QStringLiteral("kind")), QStringLiteral("status"));
    // A second mailbox over the same database, under its own name, reads what the worker logged.
    // Reading after 0 starts at the beginning of the log.
    const auto reader =
        MkCloudRuntimeMailbox::open(QStringLiteral("worker:reader"), databasePath(), m_clock);
    QStringList logged;
    for (const MkCloudRuntimeMailboxEvent &event : reader->eventsAfter(0)) {
        logged.append(event.message.value(QStringLiteral("eventId")).toString());
    }
    // Comparing whole lists checks the ids, their number and their order at once: an event sent
    // but not logged, logged twice or swapped fails here.
    EXPECT_EQ(logged, sent);
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, WithoutABaseEqualBytesFinishAndOtherBytesConflict)
{
    startCore(withSession(configuration()));
    // Passing false leaves no source snapshot and so no known eTag. Without a base the worker
    // can't tell who changed the file, and the bytes have to decide.
    const MkCloudProviderItem same = cloudFile(QStringLiteral("same.md"), "equal", false);
    const MkCloudProviderItem changed = cloudFile(kNotesFile, "theirs", false);
    const QString sameId = save(same, "equal");
    runUntilIdle();
    // Equal bytes need no write: the save finishes and reports "synchronized" although nothing was
    // uploaded.
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 0);
    EXPECT_EQ(statusOf(sameId), std::nullopt);
    EXPECT_EQ(eventsOfKind(QStringLiteral("synchronized")).size(), 1);

    const QString changedId = save(changed, "mine");
    runUntilIdle();
    // Still zero over both saves, so the differing file was not overwritten before the conflict
    // was found.
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 0);
    EXPECT_EQ(statusOf(changedId), MkCloudOperationStatus::conflict);
    // The row and the event carry different texts: the row holds the reason, while the event's
    // message names the file and says what became of the local version.
    EXPECT_EQ(lastErrorOf(QStringLiteral("cloud_operations"), changedId),
              "The document changed in the cloud before this local save was uploaded.");
    const QList<QVariantMap> conflicts = eventsOfKind(QStringLiteral("conflict"));
    ASSERT_EQ(conflicts.size(), 1);
    EXPECT_EQ(conflicts.first().value(QStringLiteral("message")),
              "\"notes.md\" changed in the cloud. The local saved version was preserved and was "
              "not uploaded.");
    EXPECT_EQ(m_cloud->contentOf(changed.id), "theirs");
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, RatingsMergeIntoTheCloudNoteOrBecomeConflicts)
{
    struct RatingCase
    {
        const char *what;
        // Receives the note as the rating left it, so that the "already uploaded" case can place
        // exactly those bytes in the cloud.
        std::function<QByteArray(const QByteArray &rated)> cloudText;
        // Empty when no conflict is expected; otherwise a conflict is expected and this is the
        // value its remoteCardMissing must have.
        std::optional<bool> remoteCardMissing;
        // Whether the worker itself writes to the cloud; the write that sets up the case is not
        // counted.
        bool writes;
    };
    // The same card id as in kCardNote, but with schedule fields that the note lacked when the
    // card was rated, so the rating's expected card no longer matches.
    const QByteArray editedSchedule =
        "Intro\n\n[Q](mk:card:id=lqu5m2o0,model=1.3,due=2026-05-04T09:30:00.000Z,"
        "at=2026-02-01T09:30:00.000Z,state=3:0:3,table=hide)\nAnswer\n";
    // One case for each outcome: a changed schedule and a deleted card conflict, a note that
    // already holds the rating finishes without a write, and an edit outside the card is merged.
    const QList<RatingCase> cases = {
        {"edited elsewhere", [&](const QByteArray &) { return editedSchedule; }, false, false},
        {"deleted", [](const QByteArray &) { return QByteArray("Intro only\n"); }, true, false},
        {"already uploaded", [](const QByteArray &rated) { return rated; }, std::nullopt, false},
        {"changed elsewhere",
         [](const QByteArray &) { return QByteArray("Intro rewritten\n\n") + kCardNote.mid(7); },
         std::nullopt, true},
    };
    for (const RatingCase &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // The core is closed and destroyed before its directory is removed, and a new one starts
        // on an empty store. Otherwise rows of an earlier case would count in the checks below.
        closeCore();
        m_core.reset();
        QDir(runtimeDirectory()).removeRecursively();
        startCore(withSession(configuration()));
        const MkCloudProviderItem item = cloudFile(QStringLiteral("cards.md"), kCardNote);
        // Taken per case, so writes logged earlier don't disturb the difference computed below.
        const int writesBefore = int(m_cloud->writeLog().size());
        QByteArray cloudBefore;
        // The callback runs after m_ratedNote is set and before the network returns. cloudBefore
        // has to be taken in it, because the pass has already run when rateWhileOffline() comes
        // back.
        rateWhileOffline(kCardNote, [&] {
            writeInCloud(item, testCase.cloudText(m_ratedNote));
            cloudBefore = m_cloud->contentOf(item.id);
        });
        const QList<MkCloudPendingCardMutation> conflicts = store().cardRatingConflicts();
        if (testCase.remoteCardMissing) {
            ASSERT_EQ(conflicts.size(), 1);
            EXPECT_EQ(conflicts.first().remoteCardMissing, *testCase.remoteCardMissing);
            // m_received is not cleared between the cases, so only the last conflict event belongs
            // to this one.
            EXPECT_EQ(eventsOfKind(QStringLiteral("conflict")).last().value(QStringLiteral("message")),
                      "A pending recall rating conflicts with a newer cloud schedule.");
        } else {
            EXPECT_TRUE(conflicts.isEmpty());
            EXPECT_TRUE(store().queuedMutations().isEmpty());
        }
        // The 1 taken off is the test's own write through writeInCloud(). With one write by the
        // worker the log grows by 2, which gives 1; with none it grows by 1, which gives 0.
        const int writes = int(m_cloud->writeLog().size()) - writesBefore - 1;
        EXPECT_EQ(writes, testCase.writes ? 1 : 0);
        if (testCase.writes) {
            // Only the card's link changed; the other edit stays.
            const QByteArray merged = m_cloud->contentOf(item.id);
            EXPECT_TRUE(merged.startsWith("Intro rewritten\n\n")) << merged.toStdString();
            // "Intro rewritten" and two line breaks are 17 bytes, the old intro with its breaks is
            // 7. From there on both texts start at the card link and must be equal.
            EXPECT_EQ(merged.mid(17), m_ratedNote.mid(7));
        } else {
            EXPECT_EQ(m_cloud->contentOf(item.id), cloudBefore);
        }
    }
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, ALastingFailureIsRetriedWithBackOffNotEverySecond)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(kNotesFile, "old");
    // A count of 100 outlasts the seven attempts observed, so no attempt succeeds and resets the
    // delays.
    m_cloud->scriptFault(QStringLiteral("loadItem"),
                         {.kind = MkCloudProviderErrorKind::other, .count = 100});
    save(item, "mine");
    QList<qint64> attemptsAt;
    const qint64 start = m_clock.now().microsecondsSinceEpoch();
    // 500 steps of 250 ms cover 125 s of clock time, enough for the expected gaps, which add up to
    // 94 s.
    for (int step = 0; step < 500 && attemptsAt.size() < 7; ++step) {
        settle();
        // Calls are noticed only after a step, so each recorded time can be late by the step
        // width; the rounding below allows for that.
        while (callCount(QStringLiteral("loadItem")) > attemptsAt.size()) {
            attemptsAt.append((m_clock.now().microsecondsSinceEpoch() - start) / 1000);
        }
        m_timers.advance(std::chrono::milliseconds(250));
    }
    ASSERT_EQ(attemptsAt.size(), 7);
    QList<qint64> gaps;
    for (qsizetype index = 1; index < attemptsAt.size(); ++index) {
        // Turns milliseconds into whole seconds by cutting off, with 125 ms added first so that a
        // gap slightly short still counts. A gap of 1900 ms gives 2025 / 1000 = 2, and one of 2250
        // ms gives 2375 / 1000 = 2.
        gaps.append((attemptsAt.at(index) - attemptsAt.at(index - 1) + 125) / 1000);
    }
    // The delay doubles from 2 s and stops growing at 32 s, which is why two gaps of 32 end the
    // list.
    EXPECT_EQ(gaps, (QList<qint64> {2, 4, 8, 16, 32, 32}));
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, RetryDelaysFollowTheProviderAndBlockTheScope)
{
    startCore(withSession(configuration()));
    // Builds the failure with or without a delay named by the provider; without one the worker has
    // to choose the wait itself.
    const auto rateLimit = [](std::optional<std::chrono::milliseconds> after) {
        return std::make_exception_ptr(MkCloudProviderException(
            QStringLiteral("Slow down."), MkCloudProviderErrorKind::rateLimited, std::nullopt, 429,
            after));
    };
    Probe::scheduleRetryWake(*m_core, 2,
                             std::make_exception_ptr(MkCloudProviderException(
                                 QStringLiteral("Later."), MkCloudProviderErrorKind::transient,
                                 std::nullopt, 503, std::chrono::seconds(120))));
    // A delay named by the provider is kept exactly, with no jitter. 120 s is 2400 steps of 50 ms,
    // within the reach of retryTimerDelay().
    EXPECT_EQ(retryTimerDelay(), std::chrono::seconds(120));

    const MkDateTime before = m_clock.now();
    Probe::scheduleRetryWake(*m_core, 3, rateLimit(std::nullopt));
    // Read before retryTimerDelay() moves the clock, while the block still lies ahead.
    const QVariant cooldown = Probe::diagnostics(*m_core).value(QStringLiteral("providerCooldownUntil"));
    const std::chrono::milliseconds waited = retryTimerDelay();
    ASSERT_FALSE(cooldown.isNull());
    const qint64 blockedFor =
        (MkDateTime::parseIso8601(cooldown.toString())->microsecondsSinceEpoch()
         - before.microsecondsSinceEpoch())
        / 1000;
    // 8 s and up to as much jitter again, blocking the scope for every worker one second more;
    // this worker's own retry waits for the block too.
    EXPECT_GE(blockedFor - 1000, 8000);
    EXPECT_LT(blockedFor - 1000, 16'000);
    // The measured wait comes in 50 ms steps, so it can exceed the block by nearly that much: a
    // block of 9130 ms is measured as 9150. The tolerance of 60 covers this.
    EXPECT_NEAR(double(waited.count()), double(blockedFor), 60.0);
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, ThreeLanesUploadFiveFilesThreeAtATimeInOnePass)
{
    // Slow calls keep the uploads running long enough for the loop below, which looks every few
    // milliseconds, to see several lanes in use.
    m_cloudLatency = std::chrono::milliseconds(15);
    startCore(withSession(configuration()));
    QStringList ids;
    for (int index = 0; index < 5; ++index) {
        const MkCloudProviderItem item =
            cloudFile(QStringLiteral("n%1.md").arg(index), QByteArray("old"));
        // Only enqueued here. save() would commit each file at once, and the first could be
        // uploading before the last was queued.
        const QVariantMap answer = ask(saveCommand(item, "new"));
        ids.append(answer.value(QStringLiteral("operationId")).toString());
    }
    // Released together: one pass sees all five.
    for (const QString &id : ids) {
        // Sent straight to the core, and the test does not run the event loop between the five
        // commits.
        m_core->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("commitDocumentSave")},
                                    {QStringLiteral("operationId"), id}});
    }
    qsizetype mostLanes = 0;
    for (int round = 0; round < 500 && !store().queuedMutations().isEmpty(); ++round) {
        settle();
        // Keeps the largest number of lanes seen at once. The exact comparison below fails both
        // when a fourth lane opens and when the uploads run one after another.
        mostLanes = std::max(mostLanes, Probe::diagnostics(*m_core)
                                            .value(QStringLiteral("activeFileLanes"))
                                            .toList()
                                            .size());
        QTest::qWait(3);
    }
    EXPECT_TRUE(store().queuedMutations().isEmpty());
    EXPECT_EQ(mostLanes, 3);
    // One write for each of the five files: no file is uploaded twice by different lanes.
    EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 5);
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, BatchesLandInTheDailyLogOrBecomeConflicts)
{
    startCore(withSession(configuration()));
    // Inserts the row directly into the store instead of sending the enqueue command, so that a
    // row can disagree with its file or have no file at all.
    const auto queueBatch = [&](const MkReviewEventBatch &batch, const QString &id,
                                const QString &remotePath, bool withFile) {
        const QString file = QDir(cacheDirectory()).filePath(id + QStringLiteral(".json"));
        if (withFile) {
            writeBytes(file, batch.toJsonBytes());
        }
        MkCloudPendingReviewEventBatch row;
        row.id = id;
        row.workspaceId = QStringLiteral("w1");
        row.remotePath = remotePath;
        row.itemName = QStringLiteral("log");
        row.localSnapshotPath = file;
        row.createdAt = batch.createdAt().toUtc();
        ASSERT_TRUE(store().insertReviewEventBatch(row));
    };
    const MkReviewEventBatch earlier =
        MkReviewEventBatch::fromEvents({reviewEvent(QStringLiteral("a"), startTime())}, m_clock);
    const QString earlierPath =
        MkCloudReviewEventLayout::dailyFolderSegments(earlier).join(QLatin1Char('/'))
        + QLatin1Char('/') + MkReviewEventBatchLayout::batchFileName(earlier);
    queueBatch(earlier, earlier.batchId(), earlierPath, true);
    const MkReviewEventBatch renamed =
        MkReviewEventBatch::fromEvents({reviewEvent(QStringLiteral("b"), startTime())}, m_clock);
    // The file is intact, but the row's id differs from the batch id inside it, which must end as
    // a conflict and not as an upload under either id.
    queueBatch(renamed, QStringLiteral("not-its-id"), earlierPath, true);
    const MkReviewEventBatch removed =
        MkReviewEventBatch::fromEvents({reviewEvent(QStringLiteral("c"), startTime())}, m_clock);
    // The row points to a snapshot file that was not written, so there is nothing to upload.
    queueBatch(removed, removed.batchId(), earlierPath, false);

    // The rows went past the worker's commands, so it is told to start a pass.
    m_core->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("sync")}});
    runUntilIdle();
    // The daily log is named by the batch's date and this device's client id, so devices don't
    // write to the same file.
    const QString dailyLog = QStringLiteral(".mnemark/review-events/v2/") + earlier.dailyFolderDate()
                             + QLatin1Char('_') + Probe::reviewEventClientId(*m_core)
                             + QStringLiteral(".jsonl");
    const std::optional<MkCloudProviderItem> log = m_cloud->itemAtPath(dailyLog);
    ASSERT_TRUE(log.has_value());
    EXPECT_TRUE(MkReviewEventLogCodec::decode(m_cloud->contentOf(log->id), 4'194'304)
                    .batchIds()
                    .contains(earlier.batchId()));
    // The store remembers that a log exists in the cloud once the first batch has landed.
    EXPECT_EQ(store().runtimeState(QStringLiteral("review_event_log_present_v2")), QStringLiteral("1"));
    EXPECT_EQ(lastErrorOf(QStringLiteral("cloud_review_event_operations"), QStringLiteral("not-its-id")),
              "The queued review-event identity changed.");
    const QList<MkCloudPendingReviewEventBatch> left = store().queuedReviewEventBatches();
    // Only the valid batch has left the queue; the two others are kept as conflicts, so their rows
    // are not lost.
    ASSERT_EQ(left.size(), 2);
    for (const MkCloudPendingReviewEventBatch &batch : left) {
        EXPECT_EQ(batch.status, MkCloudReviewEventOperationStatus::conflict) << batch.id.toStdString();
    }
    const QList<QVariantMap> conflicts = eventsOfKind(QStringLiteral("conflict"));
    ASSERT_EQ(conflicts.size(), 2);
    EXPECT_EQ(conflicts.last().value(QStringLiteral("message")),
              "A pending recall-history batch could not be stored safely in the cloud provider.");
}

TEST_F(MkCloudRuntimeWorkerSynchronizationTest, PastDailyLogsOfThisDeviceGoIntoTheirMonthlyLog)
{
    startCore(withSession(configuration()));
    const QString client = Probe::reviewEventClientId(*m_core);
    MkCloudProviderItem folder {.id = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)};
    // Each folder becomes the parent of the next, which builds .mnemark/review-events/v2 below the
    // root.
    for (const char *segment : {".mnemark", "review-events", "v2"}) {
        folder = m_cloud->seedItem(
            {.parentItemId = folder.id, .name = QString::fromLatin1(segment), .isFolder = true});
    }
    const auto dayLog = [&](const char *day, const QString &clientId, const char *eventId,
                            bool complete) {
        // The event time is the same for every log, whatever day is in the file name. The batches
        // differ by their event ids.
        const MkReviewEventBatch batch = MkReviewEventBatch::fromEvents(
            {reviewEvent(QString::fromLatin1(eventId), startTime())}, m_clock);
        QByteArray bytes = MkReviewEventLogCodec::batchLine(batch);
        if (!complete) {
            // Adds the beginning of a second line without its end, as an append that broke off
            // would leave it.
            bytes += "{\"half";
        }
        m_cloud->seedItem({.parentItemId = folder.id,
                           .name = QString::fromLatin1(day) + QLatin1Char('_') + clientId
                                   + QStringLiteral(".jsonl"),
                           .bytes = bytes});
        return batch.batchId();
    };
    const QString may30 = dayLog("2024-05-30", client, "a", true);
    const QString may31 = dayLog("2024-05-31", client, "b", true);
    dayLog("2024-05-29", client, "c", false);
    dayLog("2024-06-01", client, "d", true);
    const QString otherDevice = QStringLiteral("c1_") + QString(32, QLatin1Char('f'));
    dayLog("2024-05-28", otherDevice, "e", true);

    // With 1 June as the current day, May is over and its logs may be merged, while the log of 1
    // June is still in use.
    ASSERT_FALSE(drive(Probe::compactReviewEventDailyLogs(*m_core, *MkDateTime::utc(2024, 6, 1, 8))));
    const QString folderPath = QStringLiteral(".mnemark/review-events/v2/");
    const std::optional<MkCloudProviderItem> monthly =
        m_cloud->itemAtPath(folderPath + QStringLiteral("2024_05_") + client + QStringLiteral(".jsonl"));
    ASSERT_TRUE(monthly.has_value());
    // The comparison is exact, so it also shows that the unfinished log, the current day's log and
    // the other device's log were not merged.
    EXPECT_EQ(MkReviewEventLogCodec::decode(m_cloud->contentOf(monthly->id), 4'194'304).batchIds(),
              (QSet<QString> {may30, may31}));
    // The merged logs are deleted. The others stay for three different reasons: an unfinished
    // line, the current month and a foreign client id.
    for (const auto &[day, kept] : QList<std::pair<QString, bool>> {
             {QStringLiteral("2024-05-30_") + client, false},
             {QStringLiteral("2024-05-31_") + client, false},
             {QStringLiteral("2024-05-29_") + client, true},
             {QStringLiteral("2024-06-01_") + client, true},
             {QStringLiteral("2024-05-28_") + otherDevice, true}}) {
        EXPECT_EQ(m_cloud->itemAtPath(folderPath + day + QStringLiteral(".jsonl")).has_value(), kept)
            << day.toStdString();
    }
}

} // namespace

namespace {

class MkCloudRuntimeWorkerLoopTest : public MkCloudRuntimeWorkerSyncTestBase
{
};

TEST_F(MkCloudRuntimeWorkerLoopTest, TwoSavesOfOneFileNeverUploadAtOnce)
{
    // The latency makes an overlap visible: if both uploads ran together, the log would show two
    // loadItem calls before the first write.
    m_cloudLatency = std::chrono::milliseconds(10);
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(kNotesFile, "old");
    save(item, "first");
    save(item, "second");
    for (int round = 0; round < 300 && !store().queuedMutations().isEmpty(); ++round) {
        settle();
        QTest::qWait(3);
    }
    ASSERT_TRUE(store().queuedMutations().isEmpty());
    EXPECT_EQ(m_cloud->contentOf(item.id), "second");
    // One lane: each upload's calls end before the next upload's begin.
    QStringList calls;
    for (const MkInMemoryCloudCall &call : m_cloud->callLog()) {
        if (call.member == QLatin1String("loadItem") || call.member == QLatin1String("replaceFileContent")) {
            calls.append(call.member);
        }
    }
    EXPECT_EQ(calls, (QStringList {QStringLiteral("loadItem"), QStringLiteral("replaceFileContent"),
                                   QStringLiteral("loadItem"), QStringLiteral("replaceFileContent")}));
}

TEST_F(MkCloudRuntimeWorkerLoopTest, ARateLimitEndsThePassAndTheBlockHoldsTheNextOne)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem limited = cloudFile(QStringLiteral("a.md"), "old");
    const MkCloudProviderItem other = cloudFile(QStringLiteral("b.md"), "old");
    // Hits whichever replaceFileContent call comes first, so the test can't know beforehand which
    // of the two files is refused.
    m_cloud->scriptFault(QStringLiteral("replaceFileContent"),
                         {.kind = MkCloudProviderErrorKind::rateLimited,
                          .retryAfter = std::chrono::seconds(20)});
    // Both released before the pass, so that both run in it; the first write is refused.
    Probe::setNetworkAvailable(*m_core, false);
    const QString idA = save(limited, "new a");
    const QString idB = save(other, "new b");
    Probe::setNetworkAvailable(*m_core, true);
    settle();
    // The other upload finished in the same pass; the limited one waits for the block.
    const bool aLimited = m_cloud->contentOf(limited.id) == "old";
    EXPECT_EQ(m_cloud->contentOf(aLimited ? other.id : limited.id), aLimited ? "new b" : "new a");
    EXPECT_EQ(statusOf(aLimited ? idA : idB), MkCloudOperationStatus::retry);
    EXPECT_EQ(statusOf(aLimited ? idB : idA), std::nullopt);
    const int loads = callCount(QStringLiteral("loadItem"));
    // An explicit request to synchronize doesn't lift the block. Only 15 of the 20 seconds pass,
    // so the number of loads must stay as it was.
    m_core->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("sync")}});
    m_timers.advance(std::chrono::seconds(15));
    settle();
    EXPECT_EQ(callCount(QStringLiteral("loadItem")), loads);
    // Steps the clock past the rest of the block, after which the refused upload is tried again.
    runUntilIdle();
    EXPECT_EQ(m_cloud->contentOf(limited.id), "new a");
    EXPECT_EQ(m_cloud->contentOf(other.id), "new b");
    EXPECT_TRUE(store().queuedMutations().isEmpty());
}

TEST_F(MkCloudRuntimeWorkerLoopTest, ARowSyncingUnderAnotherInstanceIsLookedAtEverySecond)
{
    startCore(withSession(configuration()));
    const MkCloudProviderItem item = cloudFile(kNotesFile, "old");
    // Keeps this worker from taking up the row before the other instance has claimed it.
    Probe::setNetworkAvailable(*m_core, false);
    const QString id = save(item, "mine");
    // Another instance claimed it and then stalled holding the lane.
    MkCloudOperationStore other(m_clock);
    other.open(databasePath());
    // The lease is named after the item and lasts 5 s, and nothing here renews it.
    ASSERT_TRUE(other.tryAcquireIoLease(std::chrono::seconds(5), QStringLiteral("item:") + item.id,
                                        m_clock.now(), QStringLiteral("contentSync"),
                                        QStringLiteral("instance:2:2"), QStringLiteral("w1")));
    ASSERT_TRUE(other.tryMarkSyncing(id));
    Probe::setNetworkAvailable(*m_core, true);
    settle();
    // Four steps of one second stay below the 5 s of the lease, so in every round the row is still
    // held and must not be uploaded. The timer has to be armed again each time.
    for (int second = 0; second < 4; ++second) {
        EXPECT_TRUE(Probe::retryTimerArmed(*m_core)) << second;
        EXPECT_EQ(callCount(QStringLiteral("replaceFileContent")), 0);
        m_timers.advance(std::chrono::seconds(1));
        settle();
    }
    // The stalled lease expires: its row goes back to retry and is uploaded here.
    runUntilIdle();
    EXPECT_EQ(m_cloud->contentOf(item.id), "mine");
    EXPECT_TRUE(store().queuedMutations().isEmpty());
}

} // namespace

namespace {

class MkCloudRuntimeWorkerCompactionTest : public MkCloudRuntimeWorkerSyncTestBase
{
};

TEST_F(MkCloudRuntimeWorkerCompactionTest, ADailyLogChangedAfterListingIsNotDeleted)
{
    startCore(withSession(configuration()));
    const QString client = Probe::reviewEventClientId(*m_core);
    MkCloudProviderItem folder {.id = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)};
    for (const char *segment : {".mnemark", "review-events", "v2"}) {
        folder = m_cloud->seedItem(
            {.parentItemId = folder.id, .name = QString::fromLatin1(segment), .isFolder = true});
    }
    const auto seedLog = [&](const char *day, const char *eventId) {
        const MkReviewEventBatch batch = MkReviewEventBatch::fromEvents(
            {reviewEvent(QString::fromLatin1(eventId), startTime())}, m_clock);
        return m_cloud->seedItem({.parentItemId = folder.id,
                                  .name = QString::fromLatin1(day) + QLatin1Char('_') + client
                                          + QStringLiteral(".jsonl"),
                                  .bytes = MkReviewEventLogCodec::batchLine(batch)});
    };
    const MkCloudProviderItem changed = seedLog("2024-05-30", "a");
    // Unlike `changed`, this log is not touched during the compaction, and it is the one expected
    // to be deleted afterwards.
    const MkCloudProviderItem kept = seedLog("2024-05-31", "b");
    // While the monthly log is being created, another instance of this device appends to one
    // of the daily logs.
    m_cloud->scriptFault(QStringLiteral("createFile"), {.delay = std::chrono::milliseconds(150)});
    bool done = false;
    std::exception_ptr failure;
    // The coroutine uses the captures through the lambda object, so `run` has to be a named
    // variable that lives until the task ends. `done` is set after a failure too, so that the wait
    // below ends either way.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await Probe::compactReviewEventDailyLogs(*m_core, *MkDateTime::utc(2024, 6, 1, 8));
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    QCoro::Task<void> running = run();
    // The call shows that the compaction has reached the delayed creation; appending earlier could
    // put the new line into the listing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(QStringLiteral("createFile")) > 0; }, 5000));
    const MkReviewEventBatch appended = MkReviewEventBatch::fromEvents(
        {reviewEvent(QStringLiteral("late"), startTime())}, m_clock);
    // The listed eTag is still current, so this write succeeds and leaves the compaction holding
    // an outdated one.
    mkWaitFor(m_cloud->replaceFileContent(
        m_cloud->contentOf(changed.id) + MkReviewEventLogCodec::batchLine(appended), changed.eTag,
        changed.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    // Finding a changed log is a normal outcome: the compaction leaves that log in place and ends
    // without an exception.
    ASSERT_FALSE(failure);
    const QString folderPath = QStringLiteral(".mnemark/review-events/v2/");
    EXPECT_TRUE(m_cloud->itemAtPath(folderPath + changed.name).has_value());
    EXPECT_FALSE(m_cloud->itemAtPath(folderPath + kept.name).has_value());
    EXPECT_TRUE(m_cloud->itemAtPath(folderPath + QStringLiteral("2024_05_") + client
                                    + QStringLiteral(".jsonl"))
                    .has_value());
}

} // namespace

namespace {

class MkCloudRuntimeWorkerPassTest : public MkCloudRuntimeWorkerSyncTestBase
{
protected:
    // Waits up to 5 s of real time. A failed ASSERT leaves only this helper, so the calling test
    // goes on after it.
    void waitForCall(const QString &member, int count = 1)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(member) >= count; }, 5000)) << member.toStdString();
    }
    void waitUntilIdle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Probe::isSynchronizing(*m_core); }, 5000));
        // Runs the event loop once more, so that events sent at the end of the pass have arrived
        // before they are counted.
        settle();
    }
};

TEST_F(MkCloudRuntimeWorkerPassTest, RequestsDuringAPassGiveExactlyOneMorePass)
{
    // Zero requests give the number of status events for a single pass, against which the case
    // with two requests is read.
    for (const int requests : {0, 2}) {
        SCOPED_TRACE(requests);
        closeCore();
        m_core.reset();
        // The check below counts from the first "synchronized" event, so events of the earlier
        // round must be gone.
        m_received.clear();
        QDir(runtimeDirectory()).removeRecursively();
        m_cloudLatency = std::chrono::milliseconds(40);
        startCore(withSession(configuration()));
        const MkCloudProviderItem item = cloudFile(kNotesFile, "old");
        save(item, "new");
        // The call shows that the upload is under way, and the latency of 40 ms keeps the pass
        // running while the requests are sent.
        waitForCall(QStringLiteral("loadItem"));
        for (int index = 0; index < requests; ++index) {
            m_core->handle(QVariantMap {{QStringLiteral("type"), QStringLiteral("sync")}});
        }
        waitUntilIdle();
        // Leaves time for a pass too many to start and report; without it such a pass could be
        // missed.
        QTest::qWait(100);
        settle();
        // After the upload: its own status, the end of its pass, and one more per further pass.
        QStringList after;
        // Turns true at the upload's event and stays true, so status events from before the upload
        // are left out.
        bool seen = false;
        for (const QVariantMap &event : m_received) {
            seen = seen || event.value(QStringLiteral("kind")) == QLatin1String("synchronized");
            if (seen && event.value(QStringLiteral("kind")) == QLatin1String("status")) {
                after.append(event.value(QStringLiteral("message")).isNull()
                                 ? QStringLiteral("null")
                                 : event.value(QStringLiteral("message")).toString());
            }
        }
        // Two requests add one status event, not two: 2 becomes 3, so they were joined into a
        // single further pass.
        EXPECT_EQ(after.size(), requests == 0 ? 2 : 3) << after.join(',').toStdString();
    }
}

TEST_F(MkCloudRuntimeWorkerPassTest, ABatchWaitsForRunningUploadsAndGoesBeforeQueuedContent)
{
    m_cloudLatency = std::chrono::milliseconds(40);
    startCore(withSession(configuration()));
    const MkCloudProviderItem first = cloudFile(QStringLiteral("a.md"), "old");
    const MkCloudProviderItem second = cloudFile(QStringLiteral("b.md"), "old");
    const MkCloudProviderItem later = cloudFile(QStringLiteral("c.md"), "old");
    // Queuing both saves offline lets them start in the same pass.
    Probe::setNetworkAvailable(*m_core, false);
    save(first, "new a");
    save(second, "new b");
    Probe::setNetworkAvailable(*m_core, true);
    // Two loads mean that both uploads have begun, so whatever is queued from here on meets
    // running work.
    waitForCall(QStringLiteral("loadItem"), 2);
    // Queued while both uploads run: a batch, and a save that is older than nothing else.
    const MkReviewEventBatch batch =
        MkReviewEventBatch::fromEvents({reviewEvent(QStringLiteral("x"), startTime())}, m_clock);
    EXPECT_EQ(ask({{QStringLiteral("type"), QStringLiteral("enqueueReviewEventBatch")},
                   {QStringLiteral("bytes"), batch.toJsonBytes()}}),
              (QVariantMap {{QStringLiteral("ok"), true}}));
    // Queued after the batch. Three lanes can run at once, as the five-file test shows, so it
    // isn't a lack of lanes that holds this file back.
    save(later, "new c");
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().queuedMutations().isEmpty()
                                             && store().queuedReviewEventBatches().isEmpty(); },
                                10'000));
    QStringList order;
    for (const MkInMemoryCloudCall &call : m_cloud->callLog()) {
        if (call.member == QLatin1String("replaceFileContent")
            || call.member == QLatin1String("writeReviewEventBatch")) {
            order.append(call.member);
        }
    }
    // The first two writes are the uploads already running, then comes the batch, and the last is
    // c.md, which had to wait for it.
    EXPECT_EQ(order, (QStringList {QStringLiteral("replaceFileContent"),
                                   QStringLiteral("replaceFileContent"),
                                   QStringLiteral("writeReviewEventBatch"),
                                   QStringLiteral("replaceFileContent")}));
}

} // namespace
