/*
 * Checks which review-event files are picked up from a fake drive, which are skipped on a later
 * run, and what reaches the index. A test builds the folder tree through the fixture's helpers,
 * runs an import, then compares the four counts of the result: files in scope, files imported,
 * events taken in, and files that failed. The bookkeeping persists in the index between imports,
 * so the order of import calls inside a test matters. Time comes from a manual clock shared by the
 * fake, the index and the store, which keeps the date window fixed.
 */
#include "cloud/providers/onedrive/onedrive_review_event_store.h"
#include "foundation/mk_async.h"
#include "logging/mk_app_log_test_support.h"
#include "logging/mk_app_logger.h"
#include "onedrive_test_support.h"
#include "search/index/mk_search_index.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The direct review-event import from OneDrive: logs and daily batch files read from the Graph
// fake into a real search index, with the import bookkeeping in its metadata.

namespace {

// Stands between the date prefix and ".jsonl" in the log names, as in "2025_03_" + kClientA +
// ".jsonl".
const QString kClientA = QStringLiteral("c1_0123456789abcdef0123456789abcdef");

// Members are built in declaration order, so the temporary folder exists before the index opens
// its database file in it, and the fake before the store that takes its service and session.
class OneDriveReviewEventStoreTest : public testing::Test
{
protected:
    OneDriveReviewEventStoreTest()
        : clock(oneDriveTestStart()), fake(clock),
          index(SearchIndex::openAtPath(folder.filePath(QStringLiteral("index.sqlite")), {}, clock)),
          store(fake.service(), OneDriveGraphFake::workspace(), fake.session(), clock)
    {
    }
    // The destructor body runs before any member is destroyed, so the index is disposed while its
    // folder is still there.
    ~OneDriveReviewEventStoreTest() override { index->dispose(); }

    // Returns the new item's id, which callers pass on as the parent of the next level. Folders
    // and files draw on one counter, so no number occurs twice within a test.
    QString addFolder(const QString &name, const QString &parent)
    {
        OneDriveGraphFake::Item item;
        item.id = QStringLiteral("folder-%1").arg(++m_next);
        item.name = name;
        item.parentId = parent;
        item.folder = true;
        fake.put(item);
        return item.id;
    }
    QString addFile(const QString &name, const QString &parent, const QByteArray &bytes)
    {
        OneDriveGraphFake::Item item;
        item.id = QStringLiteral("file-%1").arg(++m_next);
        item.name = name;
        item.parentId = parent;
        item.bytes = bytes;
        fake.put(item);
        return item.id;
    }
    // ".MNEMARK/review-events" with "v2" and "daily", as another device's letter case wrote it.
    void addReviewFolders()
    {
        const QString mnemark = addFolder(QStringLiteral(".MNEMARK"), QString::fromLatin1(OneDriveGraphFake::kRoot));
        const QString events = addFolder(QStringLiteral("review-events"), mnemark);
        v2 = addFolder(QStringLiteral("v2"), events);
        daily = addFolder(QStringLiteral("daily"), events);
    }
    // One batch of one review of `cardId` at `at`, made now.
    MkReviewEventBatch batch(const QString &cardId, const MkDateTime &at)
    {
        return MkReviewEventBatch::fromEvents(
            {SrsReviewEvent(cardId, QStringLiteral("notes/cards.md"), at, at.addSeconds(86400), 0,
                            QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0})},
            clock);
    }
    // Counts events over the whole set of cards, not per card. This looks into the index itself,
    // whereas the import result only reports what a run handled.
    qsizetype recorded(const QSet<QString> &cardIds) const
    {
        return index->loadSrsReviewEventsForCardIds(cardIds).size();
    }
    MkCloudReviewEventImportResult importUnseen() { return mkWaitFor(store.importUnseen(*index)); }
    MkCloudReviewEventImportResult importAll() { return mkWaitFor(store.importAll(*index)); }
    // Gives the parsed bookkeeping, an object with a "version" and an "itemIds" list.
    MkJson importedItems() const
    {
        return mkJsonParse(index->metadataValue(OneDriveReviewEventStore::kImportedItemsKey).value_or(QString()));
    }

    MkManualClock clock;
    QTemporaryDir folder;
    OneDriveGraphFake fake;
    std::unique_ptr<SearchIndex> index;
    OneDriveReviewEventStore store;
    QString v2;
    QString daily;

private:
    int m_next = 0;
};

// Missing folders are an ordinary state and give four zeros in both scopes, not an exception.
TEST_F(OneDriveReviewEventStoreTest, AWorkspaceWithoutReviewFoldersImportsNothing)
{
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {0, 0, 0, 0}));
    EXPECT_EQ(importAll(), (MkCloudReviewEventImportResult {0, 0, 0, 0}));
    EXPECT_EQ(store.workspaceId(), QStringLiteral("w1"));
}

// Unlike a missing folder, a file in the folder's place throws, and the message carries the name
// that is taken.
TEST_F(OneDriveReviewEventStoreTest, AFileNamedLikeTheFolderBlocksTheImport)
{
    const QString mnemark = addFolder(QStringLiteral(".mnemark"), QString::fromLatin1(OneDriveGraphFake::kRoot));
    addFile(QStringLiteral("review-events"), mnemark, "not a folder");
    const std::optional<OneDriveReviewEventStoreException> error =
        oneDriveFailureOf<OneDriveReviewEventStoreException>([&] { importUnseen(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), QStringLiteral("A OneDrive file named \"review-events\" blocks review-event storage."));
}

TEST_F(OneDriveReviewEventStoreTest, TheAutomaticScopeReadsTheWindowAndTheFullScopeEverything)
{
    addReviewFolders();
    // Every event in this test is dated now, so whether one is imported depends on the name of its
    // log or day folder, not on its own time.
    const MkDateTime now = clock.now();
    // The window runs from 2025-03-01 to 2025-03-20.
    addFile(QStringLiteral("2025_03_") + kClientA + QStringLiteral(".jsonl"), v2,
            MkReviewEventLogCodec::batchLine(batch(QStringLiteral("month-03"), now)));
    // A month log is placed by its prefix: "2025_02_" lies before the window, "2025_03_" inside
    // it.
    addFile(QStringLiteral("2025_02_") + kClientA + QStringLiteral(".jsonl"), v2,
            MkReviewEventLogCodec::batchLine(batch(QStringLiteral("month-02"), now)));
    addFile(QStringLiteral("notes.txt"), v2, "ignored");
    // The card names count days back from 2025-03-20: 19 days back is 2025-03-01, the first day
    // inside the window, and 20 days back is 2025-02-28, the last day outside it.
    const QString inWindow = addFolder(QStringLiteral("2025-03-01"), daily);
    const QString beforeWindow = addFolder(QStringLiteral("2025-02-28"), daily);
    addFolder(QStringLiteral("not-a-day"), daily);
    // The upper-case extension must still be accepted as a batch file.
    addFile(QStringLiteral("a.JSON"), inWindow, batch(QStringLiteral("day-19"), now).toJsonBytes());
    addFile(QStringLiteral("a.txt"), inWindow, "ignored");
    addFile(QStringLiteral("b.json"), beforeWindow, batch(QStringLiteral("day-20"), now).toJsonBytes());

    // The two files are the March log and a.JSON. The text files and the folder that is not a date
    // do not even enter the first count.
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {2, 2, 2, 0}));
    EXPECT_EQ(recorded({QStringLiteral("month-03"), QStringLiteral("day-19")}), 2);
    EXPECT_EQ(recorded({QStringLiteral("month-02"), QStringLiteral("day-20")}), 0);
    // Nothing new since.
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {2, 0, 0, 0}));

    // The full scope keeps keys of its own for logs, but a batch file is imported once.
    EXPECT_EQ(importAll(), (MkCloudReviewEventImportResult {4, 3, 3, 0}));
    EXPECT_EQ(recorded({QStringLiteral("month-02"), QStringLiteral("day-20")}), 2);
}

// A log is known by its item id together with its eTag, so appending to it makes it unseen again,
// and the whole file is read, not just the new line.
TEST_F(OneDriveReviewEventStoreTest, AChangedLogIsReadAgainUnderItsNewKey)
{
    addReviewFolders();
    const QString name = QStringLiteral("2025-03-20_") + kClientA + QStringLiteral(".jsonl");
    const MkReviewEventBatch first = batch(QStringLiteral("card-1"), clock.now());
    const QString log = addFile(name, v2, MkReviewEventLogCodec::batchLine(first));
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {1, 1, 1, 0}));
    const QString firstKey = QStringLiteral("v2:automatic:") + log + QLatin1Char('@') + fake.eTagOf(log);
    EXPECT_EQ(importedItems()["itemIds"], mkJsonFromStringList({firstKey}));

    // Putting a copy with the same id replaces the item. The raised version is what gives it a
    // different eTag, which the ASSERT_NE below confirms.
    OneDriveGraphFake::Item changed = *fake.item(log);
    changed.bytes += MkReviewEventLogCodec::batchLine(batch(QStringLiteral("card-2"), clock.now().addSeconds(60)));
    ++changed.version;
    fake.put(changed);
    // One file is imported but two events are counted, because card-1 is read again with card-2.
    // The index still holds just two events afterwards, so the repeated one is not stored twice.
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {1, 1, 2, 0}));
    EXPECT_EQ(recorded({QStringLiteral("card-1"), QStringLiteral("card-2")}), 2);
    const QString secondKey = QStringLiteral("v2:automatic:") + log + QLatin1Char('@') + fake.eTagOf(log);
    ASSERT_NE(secondKey, firstKey);
    // The new key replaces the old one, so the list does not grow with each change of a log.
    EXPECT_EQ(importedItems()["itemIds"], mkJsonFromStringList({secondKey}));

    // Both scopes' keys are kept side by side, in ascending order.
    importAll();
    const QString fullKey = QStringLiteral("v2:full:") + log + QLatin1Char('@') + fake.eTagOf(log);
    MkJson expected = MkJson::object();
    expected["version"] = 1;
    // "v2:automatic:" sorts before "v2:full:", hence this order. The stored text itself is
    // compared, so the metadata must be exactly this compact form.
    expected["itemIds"] = mkJsonFromStringList({secondKey, fullKey});
    EXPECT_EQ(index->metadataValue(OneDriveReviewEventStore::kImportedItemsKey),
              QString::fromUtf8(mkJsonCompact(expected)));
}

TEST_F(OneDriveReviewEventStoreTest, AnOversizedBatchIsLoggedCountedAsFailedAndTriedAgain)
{
    addReviewFolders();
    const QString day = addFolder(QStringLiteral("2025-03-20"), daily);
    // One byte over the limit is enough to be refused. The content is blanks and no valid JSON
    // either, so the message checked below shows that the size is what gets reported.
    const QString large = addFile(QStringLiteral("large.json"), day,
                                  QByteArray(OneDriveReviewEventStore::kMaximumBatchBytes + 1, ' '));
    addFile(QStringLiteral("small.json"), day, batch(QStringLiteral("card-1"), clock.now()).toJsonBytes());

    QTemporaryDir logs;
    MkAppLoggerOptions options;
    options.filePath = logs.filePath(QStringLiteral("mnemark.log"));
    MkAppLogger::initializeSync(options);
    const MkCloudReviewEventImportResult first = importUnseen();
    // The logger is shut down before its file is read, and ahead of the ASSERT lines, which could
    // otherwise leave the test with it still running.
    MkAppLogger::shutdownSync();
    // One bad file does not stop the run: small.json in the same folder is still imported.
    EXPECT_EQ(first, (MkCloudReviewEventImportResult {2, 1, 1, 1}));
    const std::optional<QList<ParsedLogEntry>> entries = parseLogEntries(readLogFile(*options.filePath));
    ASSERT_TRUE(entries.has_value());
    QList<ParsedLogEntry> errors;
    for (const ParsedLogEntry &entry : *entries) {
        if (entry.level == QLatin1String("ERROR")) {
            errors.append(entry);
        }
    }
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].message, QStringLiteral("Could not import OneDrive review-event batch"));
    EXPECT_EQ(errors[0].area, QStringLiteral("onedrive review events"));
    EXPECT_EQ(errors[0].details, QStringLiteral("workspace=w1 item=%1 name=large.json").arg(large));
    EXPECT_TRUE(errors[0].error.value_or(QString()).contains(QLatin1String("Review-event batch exceeds the size limit.")));
    // The small batch is now known, while the large one fails again because its id was never
    // recorded as imported.
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {2, 0, 0, 1}));
    EXPECT_EQ(importedItems()["itemIds"].dump().find(large.toStdString()), std::string::npos);
}

TEST_F(OneDriveReviewEventStoreTest, EventsBeforeTheRetentionCutoffAreDroppedButTheFileCounts)
{
    addReviewFolders();
    const QString day = addFolder(QStringLiteral("2025-03-20"), daily);
    // No events exist yet, so nothing is deleted here. The call matters for the cutoff it leaves
    // in the index, one hour before now, which later imports must respect.
    index->deleteSrsReviewEventsOlderThan(clock.now().addSeconds(-3600));
    // One event lies two hours back, before the cutoff, and the other one minute back, after it.
    // The batch is therefore split, not taken or refused as a whole.
    const MkReviewEventBatch mixed = MkReviewEventBatch::fromEvents(
        {SrsReviewEvent(QStringLiteral("old"), QStringLiteral("notes/a.md"), clock.now().addSeconds(-7200),
                        clock.now(), 0, QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0}),
         SrsReviewEvent(QStringLiteral("new"), QStringLiteral("notes/a.md"), clock.now().addSeconds(-60),
                        clock.now(), 0, QStringLiteral("fsrs-6"), {3.0, 2.0, 5.0})},
        clock);
    addFile(QStringLiteral("mixed.json"), day, mixed.toJsonBytes());
    // The file counts as imported, but the third number covers just the one event that was kept.
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {1, 1, 1, 0}));
    EXPECT_EQ(recorded({QStringLiteral("old")}), 0);
    EXPECT_EQ(recorded({QStringLiteral("new")}), 1);
}

TEST_F(OneDriveReviewEventStoreTest, BookkeepingOfAnotherVersionImportsEverythingAgain)
{
    addReviewFolders();
    const QString day = addFolder(QStringLiteral("2025-03-20"), daily);
    addFile(QStringLiteral("a.json"), day, batch(QStringLiteral("card-1"), clock.now()).toJsonBytes());
    addFile(QStringLiteral("2025-03-20_") + kClientA + QStringLiteral(".jsonl"), v2,
            MkReviewEventLogCodec::batchLine(batch(QStringLiteral("card-2"), clock.now())));
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {2, 2, 2, 0}));
    // The item ids stay as they were and only the version differs, so the second import shows that
    // a list under another version is disregarded entirely.
    MkJson other = importedItems();
    other["version"] = 2;
    index->setMetadataValue(OneDriveReviewEventStore::kImportedItemsKey, QString::fromUtf8(mkJsonCompact(other)));
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {2, 2, 2, 0}));
    // Unreadable bookkeeping is treated like none at all: the import starts over and does not
    // throw. The run before had stored a valid list again, so this case stands on its own.
    index->setMetadataValue(OneDriveReviewEventStore::kImportedItemsKey, QStringLiteral("{not json"));
    EXPECT_EQ(importUnseen(), (MkCloudReviewEventImportResult {2, 2, 2, 0}));
}

} // namespace
