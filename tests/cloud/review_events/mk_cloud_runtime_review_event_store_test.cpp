/*
 * Runs the review-event import against a real search index in a temporary folder, with a fake
 * runtime client supplying the scan. A test writes cached copies, hands their snapshots to the
 * fake through scan(), then imports in the automatic or the full scope. It then compares three
 * things: the returned counts, the keys remembered in the index metadata, and the events recorded.
 * The index keeps its state between imports within a test, so the order of the import calls
 * matters. A separate test at the end covers the file name patterns and the daily path of a batch.
 */
#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"
#include "cloud/workspace/support/mk_fake_cloud_runtime_client.h"
#include "foundation/mk_async.h"
#include "foundation/mk_json.h"
#include "search/index/mk_search_index.h"
#include "search/mk_search_log_capture.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kWorkspace = QStringLiteral("webdav-0a1b2c3d");
const QString kClient = QStringLiteral("c1_0123456789abcdef0123456789abcdef");
// The fixture's clock is set to this instant and no test moves it, so ages such as 25 days or 3
// hours are counted back from here.
const MkDateTime kNow = *MkDateTime::utc(2025, 3, 20, 12, 0);

// The fourth argument is the due time, one day after the review, and the last one is the state
// list. Both are read back in the test about duplicate copies, which changes just these two.
SrsReviewEvent reviewAt(const QString &cardId, const MkDateTime &at)
{
    return SrsReviewEvent(cardId, QStringLiteral("notes/cards.md"), at, at.addSeconds(86400), 0,
                          QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0});
}

// A batch created at `at`, which is also its day.
MkReviewEventBatch batchAt(const MkDateTime &at, const QList<QString> &cardIds)
{
    QList<SrsReviewEvent> events;
    for (const QString &cardId : cardIds) {
        events.append(reviewAt(cardId, at));
    }
    // fromEvents takes the batch's creation time from a clock, so one fixed at `at` makes an old
    // batch possible without touching the fixture's clock.
    const MkManualClock clock(at);
    return MkReviewEventBatch::fromEvents(events, clock);
}

// Nothing is put between the batches, so a log of several relies on batchLine ending its own line.
// The order of the list is the order in the log, which decides between two copies of one review.
QByteArray logOf(const QList<MkReviewEventBatch> &batches)
{
    QByteArray bytes;
    for (const MkReviewEventBatch &batch : batches) {
        bytes += MkReviewEventLogCodec::batchLine(batch);
    }
    return bytes;
}

class CloudRuntimeReviewEventStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body but still runs TearDown, which is why TearDown
        // has to cope with an index that was not opened.
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(QDir().mkpath(cacheFolder()));
        runtime = std::make_unique<MkFakeCloudRuntimeClient>(kWorkspace, cacheFolder());
        index = SearchIndex::openAtPath(m_folder.filePath(QStringLiteral("index.sqlite")));
        store = std::make_unique<MkCloudRuntimeReviewEventStore>(
            kWorkspace, *runtime, MkCloudRuntimeReviewEventStore::kDefaultMaximumBatchBytes, clock);
    }
    void TearDown() override
    {
        if (index) {
            // m_folder is declared last and so destroyed first, removing the folder while the
            // index object still exists. The index is therefore disposed of here, before any
            // member is destroyed.
            index->dispose();
        }
    }

    QString cacheFolder() const { return m_folder.filePath(QStringLiteral("cache")); }

    // A cached copy holding `bytes`, described as the scan would.
    MkCloudReviewEventFileSnapshot cachedFile(const QString &itemId, const QString &name,
                                              const QByteArray &bytes,
                                              std::optional<QString> revision, bool isClientLog)
    {
        // The item id serves as the file name, so ids must be valid names and differ within one
        // scan. Using an id again overwrites the earlier copy, which is how a test gives the same
        // item a new revision.
        const QString path = QDir(cacheFolder()).filePath(itemId);
        QFile file(path);
        // An ASSERT cannot stand here because it returns without a value, so a failed open is
        // recorded and the helper carries on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        MkCloudReviewEventFileSnapshot snapshot;
        snapshot.itemId = itemId;
        snapshot.itemName = name;
        snapshot.revisionToken = std::move(revision);
        snapshot.cachePath = path;
        snapshot.isClientLog = isClientLog;
        return snapshot;
    }
    // Each log made here gets the same item name, so the item id and the revision are what tell
    // two logs apart.
    MkCloudReviewEventFileSnapshot clientLog(const QString &itemId, const QByteArray &bytes,
                                             std::optional<QString> revision)
    {
        return cachedFile(itemId, QStringLiteral("2025-03-20_") + kClient + QStringLiteral(".jsonl"),
                          bytes, std::move(revision), true);
    }

    // Sets what the next import will see, so it must run before that import. `failed` stands for
    // files the scan itself could not deliver; they have no snapshot but still count in the import
    // result.
    void scan(QList<MkCloudReviewEventFileSnapshot> files, qint64 failed = 0)
    {
        MkCloudReviewEventScanResult result;
        result.files = std::move(files);
        result.failedFileCount = failed;
        runtime->setReviewEventScan(result);
    }

    // Waits for the import to finish, so its effects on the index can be checked right after. This
    // one works in the automatic scope and importAll in the full scope, as the scope part of the
    // stored keys shows.
    MkCloudReviewEventImportResult importUnseen() { return mkWaitFor(store->importUnseen(*index)); }
    MkCloudReviewEventImportResult importAll() { return mkWaitFor(store->importAll(*index)); }

    // Returns the keys in their stored order, so comparing the list also checks the sorting. A
    // record that does not exist gives an empty list, while one without a version reads as 0 and
    // fails the expectation.
    QStringList storedKeys(const QString &metadataKey = MkCloudRuntimeReviewEventStore::kImportedItemsKey)
    {
        const std::optional<QString> stored = index->metadataValue(metadataKey);
        if (!stored) {
            return {};
        }
        const MkJson value = mkJsonParse(*stored);
        EXPECT_EQ(value.value("version", 0), 1);
        QStringList keys;
        for (const MkJson &key : value.at("itemIds")) {
            keys.append(QString::fromStdString(key.get<std::string>()));
        }
        return keys;
    }
    qsizetype recordedCount(const QSet<QString> &cardIds)
    {
        return index->loadSrsReviewEventsForCardIds(cardIds).size();
    }

    // The store is built from the clock and the runtime, so it is declared after them and
    // destroyed before them.
    MkManualClock clock {kNow};
    std::unique_ptr<MkFakeCloudRuntimeClient> runtime;
    std::unique_ptr<SearchIndex> index;
    std::unique_ptr<MkCloudRuntimeReviewEventStore> store;

private:
    QTemporaryDir m_folder;
};

// The result fields are files seen, files imported, events taken and failures. The full import
// leaves a key of its own scope, so the automatic import that follows still takes the file once.
TEST_F(CloudRuntimeReviewEventStoreTest, NewRevisionReplacesItsScopesKeyAndKeepsTheOtherScopes)
{
    const QByteArray r1 = logOf({batchAt(kNow, {QStringLiteral("a")})});
    scan({clientLog(QStringLiteral("log1"), r1, QStringLiteral("r1"))});
    EXPECT_EQ(importAll().importedFileCount, 1);
    EXPECT_EQ(importUnseen().importedFileCount, 1);
    // The same revision again is skipped in both scopes.
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {1, 0, 0, 0}));

    const QByteArray r2 =
        logOf({batchAt(kNow, {QStringLiteral("a")}), batchAt(kNow.addSeconds(60), {QStringLiteral("b")})});
    // The same item with a longer log and a new revision: its automatic key no longer matches, so
    // the whole file is read again and both events count, although "a" is already in the index.
    scan({clientLog(QStringLiteral("log1"), r2, QStringLiteral("r2"))});
    const MkCloudReviewEventImportResult result = importUnseen();

    EXPECT_EQ(result, (MkCloudReviewEventImportResult {1, 1, 2, 0}));
    // The automatic key moved from r1 to r2 instead of being added beside it, so the record does
    // not grow with each revision. The full key stays at r1, which leaves r2 still to be imported
    // in that scope.
    EXPECT_EQ(storedKeys(), (QStringList {QStringLiteral("v2:automatic:log1@r2"),
                                          QStringLiteral("v2:full:log1@r1")}));
    EXPECT_EQ(recordedCount({QStringLiteral("a"), QStringLiteral("b")}), 2);
    // One entry for each import, true for the full scope: importAll ran first, then importUnseen
    // three times.
    EXPECT_EQ(runtime->reviewEventScanScopes(), (QList<bool> {true, false, false, false}));
}

// A client log's key holds scope, item id and revision, because a log grows and the two scopes
// take different parts of it. Other files are keyed by their bare id, so one import settles them
// for both scopes.
TEST_F(CloudRuntimeReviewEventStoreTest, KeysOfFilesAndRevisions)
{
    MkCloudReviewEventFileSnapshot log;
    log.itemId = QStringLiteral("id7");
    log.isClientLog = true;
    // Without a revision the key ends in a fixed word, so such a log has the same key at the next
    // scan.
    EXPECT_EQ(MkCloudRuntimeReviewEventStore::importKey(log, MkReviewEventScanScope::automatic),
              QStringLiteral("v2:automatic:id7@unknown"));
    // The token goes into the key unchanged, quotes included.
    log.revisionToken = QStringLiteral("\"etag:3\"");
    EXPECT_EQ(MkCloudRuntimeReviewEventStore::importKey(log, MkReviewEventScanScope::full),
              QStringLiteral("v2:full:id7@\"etag:3\""));
    log.isClientLog = false;
    EXPECT_EQ(MkCloudRuntimeReviewEventStore::importKey(log, MkReviewEventScanScope::full),
              QStringLiteral("id7"));

    scan({clientLog(QStringLiteral("log2"), logOf({batchAt(kNow, {QStringLiteral("a")})}),
                    std::nullopt)});
    importUnseen();
    EXPECT_EQ(storedKeys(), QStringList {QStringLiteral("v2:automatic:log2@unknown")});
}

TEST_F(CloudRuntimeReviewEventStoreTest, AutomaticImportTakesOnlyTheRecentBatches)
{
    // 25 days back is 23 February 2025, outside the automatic range. The test shows that the range
    // is shorter than that, not where it ends.
    const MkDateTime old = kNow.addSeconds(-25 * 86400);
    scan({clientLog(QStringLiteral("log1"),
                    logOf({batchAt(old, {QStringLiteral("old")}), batchAt(kNow, {QStringLiteral("new")})}),
                    QStringLiteral("r1"))});

    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {1, 1, 1, 0}));
    EXPECT_EQ(recordedCount({QStringLiteral("old")}), 0);
    EXPECT_EQ(recordedCount({QStringLiteral("new")}), 1);

    // The automatic key does not hold back the full import, which reads both batches. It counts 2
    // events although "new" was recorded before: the count is of events taken from files, not of
    // new rows.
    EXPECT_EQ(importAll(), (MkCloudReviewEventImportResult {1, 1, 2, 0}));
    EXPECT_EQ(recordedCount({QStringLiteral("old")}), 1);
}

// Both copies share card, path and review time but differ in due time and state. Both batches are
// created at the same clock time, so their place in the log is what decides.
TEST_F(CloudRuntimeReviewEventStoreTest, AReviewInTwoBatchesOfALogIsRecordedOnceAsItsLastCopy)
{
    const MkDateTime at = kNow.addSeconds(-3600);
    const SrsReviewEvent first = reviewAt(QStringLiteral("same"), at);
    const SrsReviewEvent last(first.id(), first.path(), at, at.addSeconds(5 * 86400), 0,
                              QStringLiteral("fsrs-6"), {4.0, 7.0, 9.5});
    const MkReviewEventBatch earlier =
        MkReviewEventBatch::fromEvents({first, reviewAt(QStringLiteral("other"), at)}, clock);
    const MkReviewEventBatch later = MkReviewEventBatch::fromEvents({last}, clock);
    scan({clientLog(QStringLiteral("log1"), logOf({earlier, later}), QStringLiteral("r1"))});

    // Three events are in the log, but the two copies of "same" count as one, which with "other"
    // makes 2.
    EXPECT_EQ(importAll(), (MkCloudReviewEventImportResult {1, 1, 2, 0}));
    const auto recorded = index->loadSrsReviewEventsForCardIds({QStringLiteral("same")});
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.first().due(), at.addSeconds(5 * 86400));
    EXPECT_EQ(recorded.first().state(), (QList<double> {4.0, 7.0, 9.5}));
}

TEST_F(CloudRuntimeReviewEventStoreTest, EventsBeforeTheCutoffAreNeverRecorded)
{
    const MkDateTime early = kNow.addSeconds(-3 * 3600);
    const MkDateTime late = kNow.addSeconds(-3600);
    // The index is still empty, so nothing is deleted here. What matters is that the index keeps
    // the cutoff of 10:00 and applies it to later imports: the event of 09:00 is dropped, the one
    // of 11:00 is kept.
    index->deleteSrsReviewEventsOlderThan(kNow.addSeconds(-2 * 3600));
    const MkReviewEventBatch mixed = MkReviewEventBatch::fromEvents(
        {reviewAt(QStringLiteral("early"), early), reviewAt(QStringLiteral("late"), late)}, clock);
    scan({clientLog(QStringLiteral("log1"), logOf({mixed}), QStringLiteral("r1")),
          cachedFile(QStringLiteral("batch1"), QStringLiteral("b.json"), mixed.toJsonBytes(),
                     QStringLiteral("x"), false)});

    // The log and the single batch file each yield the late event, hence 2. The full import then
    // skips the batch file, whose key holds no scope, and reads just the log again, hence 1. The
    // index still holds one row.
    EXPECT_EQ(importUnseen().eventCount, 2);
    EXPECT_EQ(importAll().eventCount, 1);
    EXPECT_EQ(recordedCount({QStringLiteral("early")}), 0);
    EXPECT_EQ(recordedCount({QStringLiteral("late")}), 1);
}

TEST_F(CloudRuntimeReviewEventStoreTest, CountsScanFailuresSkippedFilesAndLocalFailures)
{
    const QByteArray log = logOf({batchAt(kNow, {QStringLiteral("a")})});
    // Stands in for an earlier import, so the file "seen" is skipped without being counted as a
    // failure.
    index->setMetadataValue(MkCloudRuntimeReviewEventStore::kImportedItemsKey,
                            QStringLiteral(R"({"version":1,"itemIds":["v2:automatic:seen@r1"]})"));
    MkCloudReviewEventFileSnapshot missing = clientLog(QStringLiteral("gone"), log, QStringLiteral("r1"));
    // The snapshot stays in the scan but its copy is gone, so the import meets the failure in the
    // middle of the list and must go on to the files after it.
    QFile::remove(missing.cachePath);
    scan({clientLog(QStringLiteral("seen"), log, QStringLiteral("r1")),
          clientLog(QStringLiteral("one"), log, QStringLiteral("r1")), missing,
          clientLog(QStringLiteral("two"), log, QStringLiteral("r1")),
          cachedFile(QStringLiteral("legacy"), QStringLiteral("b.json"),
                     batchAt(kNow, {QStringLiteral("c")}).toJsonBytes(), std::nullopt, false)},
         2);

    // Seen: 5 snapshots plus 2 scan failures, 7. Imported: one, two and legacy, 3, with one event
    // each. Failed: the 2 of the scan plus the missing copy, 3.
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {7, 3, 3, 3}));
    // "gone" has no key, so a later import will try it again.
    EXPECT_EQ(storedKeys(), (QStringList {QStringLiteral("legacy"), QStringLiteral("v2:automatic:one@r1"),
                                          QStringLiteral("v2:automatic:seen@r1"),
                                          QStringLiteral("v2:automatic:two@r1")}));
}

TEST_F(CloudRuntimeReviewEventStoreTest, KeysOfTheOlderRecordCountAndMoveToTheSharedRecord)
{
    // The older record alone names log1, and the shared record is unreadable. The import must
    // treat the latter as holding no keys rather than fail, skip log1 because of the older record,
    // and write a sound shared record with both logs.
    index->setMetadataValue(MkCloudRuntimeReviewEventStore::kLegacyImportedItemsKey,
                            QStringLiteral(R"({"version":1,"itemIds":["v2:automatic:log1@r1",""]})"));
    index->setMetadataValue(MkCloudRuntimeReviewEventStore::kImportedItemsKey,
                            QStringLiteral("{not json"));
    const QByteArray log = logOf({batchAt(kNow, {QStringLiteral("a")})});
    scan({clientLog(QStringLiteral("log1"), log, QStringLiteral("r1")),
          clientLog(QStringLiteral("log2"), log, QStringLiteral("r1"))});

    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {2, 1, 1, 0}));
    EXPECT_EQ(storedKeys(), (QStringList {QStringLiteral("v2:automatic:log1@r1"),
                                          QStringLiteral("v2:automatic:log2@r1")}));
    // The older record is never written.
    EXPECT_EQ(storedKeys(MkCloudRuntimeReviewEventStore::kLegacyImportedItemsKey),
              (QStringList {QStringLiteral("v2:automatic:log1@r1"), QString()}));
}

TEST_F(CloudRuntimeReviewEventStoreTest, RefusedFilesAreLoggedAndTriedAgainLater)
{
    struct Case
    {
        const char *name;
        // A function, so the file is made when its case runs. An empty `error` means that the text
        // is not compared.
        std::function<MkCloudReviewEventFileSnapshot()> file;
        QString error;
    };
    const QList<Case> cases = {
        {"log over 64 MiB",
         [this] {
             MkCloudReviewEventFileSnapshot file =
                 clientLog(QStringLiteral("big"), QByteArray(), QStringLiteral("r1"));
             QFile copy(file.cachePath);
             // Resizing reaches one byte over the limit without building 64 MiB in memory.
             EXPECT_TRUE(copy.resize(MkCloudRuntimeReviewEventStore::kMaximumLogBytes + 1));
             return file;
         },
         QStringLiteral("Review-event log exceeds its size limit.")},
        {"legacy batch over 4 MiB",
         [this] {
             // 4 MiB is 4,194,304 bytes, so this is one byte over.
             return cachedFile(QStringLiteral("fat"), QStringLiteral("f.json"),
                               QByteArray(4'194'305, ' '), std::nullopt, false);
         },
         QStringLiteral("Review-event batch exceeds its size limit.")},
        {"missing copy",
         [this] {
             MkCloudReviewEventFileSnapshot file =
                 clientLog(QStringLiteral("lost"), QByteArray("x"), QStringLiteral("r1"));
             QFile::remove(file.cachePath);
             return file;
         },
         QStringLiteral("The cached review-event import source is missing.")},
        {"log that is no batch log",
         [this] { return clientLog(QStringLiteral("junk"), QByteArray("{}\n"), QStringLiteral("r1")); },
         QString()},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const MkCloudReviewEventFileSnapshot file = testCase.file();
        scan({file});
        // A new capture for each case keeps the errors of earlier cases out of the count.
        SearchLogCapture capture;
        // A refused file is reported in the result instead of being thrown, so one bad file cannot
        // end the whole import.
        EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {1, 0, 0, 1}));
        const QList<ParsedLogEntry> errors = capture.errors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].message, QStringLiteral("Could not import cloud review-event file"));
        EXPECT_EQ(errors[0].area, QStringLiteral("cloud review events"));
        EXPECT_EQ(errors[0].details.value_or(QString()), QStringLiteral("workspace=") + kWorkspace + QStringLiteral(" item=")
                                         + file.itemId + QStringLiteral(" name=") + file.itemName);
        if (!testCase.error.isEmpty()) {
            EXPECT_EQ(errors[0].error.value_or(QString()), testCase.error);
        }
        // A key stored here would hide the file from later automatic imports, even after a good
        // copy has arrived.
        EXPECT_FALSE(storedKeys().contains(MkCloudRuntimeReviewEventStore::importKey(
            file, MkReviewEventScanScope::automatic)));
    }
}

// Daily names use hyphens in the date and monthly ones underscores, so no name here fits both. The
// rows with a final newline matter because a plain `$` also matches just before one.
TEST(CloudReviewEventLayoutTest, PatternsAcceptOnlyTheExactNames)
{
    const QString hex = QStringLiteral("0123456789abcdef0123456789abcdef");
    struct Case
    {
        QString name;
        bool daily;
        bool monthly;
    };
    const QList<Case> cases = {
        {QStringLiteral("2024-03-05_c1_") + hex + QStringLiteral(".jsonl"), true, false},
        {QStringLiteral("2024_03_c1_") + hex + QStringLiteral(".jsonl"), false, true},
        {QStringLiteral("2024-03-05_c1_") + hex.toUpper() + QStringLiteral(".jsonl"), false, false},
        {QStringLiteral("2024_03_c1_") + hex.toUpper() + QStringLiteral(".jsonl"), false, false},
        {QStringLiteral("2024-03-05_c1_") + hex + QStringLiteral(".jsonl\n"), false, false},
        {QStringLiteral("2024_03_c1_") + hex + QStringLiteral(".jsonl\n"), false, false},
        {QStringLiteral("x2024-03-05_c1_") + hex + QStringLiteral(".jsonl"), false, false},
        {QStringLiteral("2024-03-05_c1_") + hex + QStringLiteral(".JSONL"), false, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name.toStdString());
        EXPECT_EQ(MkCloudReviewEventLayout::dailyLogFilePattern().match(testCase.name).hasMatch(),
                  testCase.daily);
        EXPECT_EQ(MkCloudReviewEventLayout::monthlyLogFilePattern().match(testCase.name).hasMatch(),
                  testCase.monthly);
    }
    const QRegularExpressionMatch daily = MkCloudReviewEventLayout::dailyLogFilePattern().match(
        QStringLiteral("2024-03-05_c1_") + hex + QStringLiteral(".jsonl"));
    // The first group is the day and the second the client id with its prefix, so the second can
    // be used as an id without adding anything.
    EXPECT_EQ(daily.captured(1), QStringLiteral("2024-03-05"));
    EXPECT_EQ(daily.captured(2), QStringLiteral("c1_") + hex);
    EXPECT_TRUE(MkCloudReviewEventLayout::clientIdPattern().match(QStringLiteral("c1_") + hex).hasMatch());
    EXPECT_FALSE(MkCloudReviewEventLayout::clientIdPattern()
                     .match(QStringLiteral("c1_") + hex + QStringLiteral("\n"))
                     .hasMatch());

    // One minute before midnight UTC: a date taken in a zone ahead of UTC would give 6 March for
    // both the file and the folder.
    const MkReviewEventBatch batch = batchAt(*MkDateTime::utc(2024, 3, 5, 23, 59), {QStringLiteral("a")});
    EXPECT_EQ(MkCloudReviewEventLayout::dailyLogFileName(batch, QStringLiteral("c1_") + hex),
              QStringLiteral("2024-03-05_c1_") + hex + QStringLiteral(".jsonl"));
    EXPECT_EQ(MkCloudReviewEventLayout::dailyFolderSegments(batch),
              (QStringList {QStringLiteral(".mnemark"), QStringLiteral("review-events"),
                            QStringLiteral("daily"), QStringLiteral("2024-03-05")}));
}

} // namespace
