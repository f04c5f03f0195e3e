/*
 * These tests check which review files readUnseen finds and what it returns for them. The
 * automatic scope looks only at logs and inbox files that can touch the recent window, while the
 * full scope walks everything below the version root. Batches with ids the caller already knows
 * are skipped, events before an optional cutoff are dropped, and unreadable files are counted
 * rather than raised. Each test writes its files by hand and compares the counts, cards and
 * content ids of the result.
 */
#include "srs/review_events/mk_local_review_event_store_test_support.h"

#include "srs/review_events/mk_review_event_archive.h"
#include "srs/review_events/mk_review_event_batch_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using MkLocalReviewEventScanTest = MkLocalReviewEventStoreFixture;

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// A QSet has no fixed order, so its ids are sorted before they are compared.
QStringList sortedIds(const QSet<QString> &ids)
{
    return sorted(QStringList(ids.cbegin(), ids.cend()));
}

} // namespace

TEST_F(MkLocalReviewEventScanTest, AutomaticScopeReadsOnlyTheWindowsLogsAndInboxFiles)
{
    // 2025-03-21: the window runs from 2025-03-02, and its days all lie in March.
    const MkReviewEventBatch inWindowInbox = singleBatchAt(utcAt(2025, 3, 2, 1), "inbox-in");
    // Made at 23:00 on 1 March, one hour before the window opens.
    const MkReviewEventBatch oldInbox = singleBatchAt(utcAt(2025, 3, 1, 23), "inbox-out");
    const MkReviewEventBatch todayLog = singleBatchAt(utcAt(2025, 3, 21, 1), "daily-in");
    const MkReviewEventBatch oldLog = singleBatchAt(utcAt(2025, 3, 1, 1), "daily-out");
    const MkReviewEventBatch monthIn = singleBatchAt(utcAt(2025, 3, 10, 1), "monthly-in");
    // Its log has to be opened because March overlaps the window, so this line must be left out by
    // its own date.
    const MkReviewEventBatch monthOut = singleBatchAt(utcAt(2025, 3, 1, 2), "monthly-old-line");
    const MkReviewEventBatch february = singleBatchAt(utcAt(2025, 2, 27, 1), "february");
    writeFile(inboxRoot() + QStringLiteral("/2025-03-02/") + MkReviewEventBatchLayout::batchFileName(inWindowInbox),
              inWindowInbox.toJsonBytes());
    writeFile(inboxRoot() + QStringLiteral("/2025-03-01/") + MkReviewEventBatchLayout::batchFileName(oldInbox),
              oldInbox.toJsonBytes());
    // Any client's daily logs count.
    writeFile(dailyLog(utcAt(2025, 3, 21), otherClientId()), logOf({todayLog}));
    writeFile(dailyLog(utcAt(2025, 3, 1), otherClientId()), logOf({oldLog}));
    writeFile(monthlyLog(utcAt(2025, 3, 1), otherClientId()), logOf({monthOut, monthIn}));
    writeFile(monthlyLog(utcAt(2025, 2, 1), otherClientId()), logOf({february}));
    // Its event lies inside the window, but the automatic scope does not look at archives.
    const MkReviewEventArchive archive =
        MkReviewEventArchive::fromEvents(singleBatchAt(utcAt(2025, 3, 5), "archived").events(),
                                         QStringLiteral("2025-03"));
    writeFile(MkLocalReviewEventLayout::versionRoot(root) + QStringLiteral("/2025/2025-03/")
                  + archive.archiveId() + QStringLiteral(".jsonl.gz"),
              archive.toGzipBytes());
    // The name has no date and its content is no batch. If it were read it would show up in the
    // counts below.
    writeFile(logRoot() + QStringLiteral("/notes.jsonl"), "never listed\n");

    const MkLocalReviewEventImportResult result =
        mkWaitFor(store.readUnseen({}, std::nullopt, MkReviewEventScanScope::automatic));
    // The inbox file of 2 March, the daily log of 21 March and the monthly log of March. A log
    // counts as one file however many lines it has.
    EXPECT_EQ(result.discoveredFileCount, 3);
    EXPECT_EQ(result.failedFileCount, 0);
    EXPECT_EQ(sorted(cardIdsOf(result.events)),
              (QStringList {QStringLiteral("daily-in"), QStringLiteral("inbox-in"),
                            QStringLiteral("monthly-in")}));
    // The old line of the March log is missing from the ids as well, so the caller does not take
    // it for a batch that was read.
    EXPECT_EQ(sortedIds(result.contentIds), sorted(idsOf({inWindowInbox, todayLog, monthIn})));
}

TEST_F(MkLocalReviewEventScanTest, FullScopeWalksEveryReviewEventFile)
{
    const MkReviewEventBatch inbox = singleBatchAt(utcAt(2024, 1, 2, 1), "inbox");
    const MkReviewEventBatch logged = singleBatchAt(utcAt(2024, 1, 3, 1), "logged");
    const MkReviewEventBatch nested = singleBatchAt(utcAt(2024, 1, 4, 1), "nested");
    const MkReviewEventArchive archive = MkReviewEventArchive::fromEvents(
        singleBatchAt(utcAt(2024, 1, 5), "archived").events(), QStringLiteral("2024-01"));
    const QString versionRoot = MkLocalReviewEventLayout::versionRoot(root);
    writeFile(inboxRoot() + QStringLiteral("/2024-01-02/") + MkReviewEventBatchLayout::batchFileName(inbox),
              inbox.toJsonBytes());
    writeFile(versionRoot + QStringLiteral("/2024/2024-01/") + archive.archiveId()
                  + QStringLiteral(".jsonl.gz"),
              archive.toGzipBytes());
    writeFile(monthlyLog(utcAt(2024, 1, 1), otherClientId()), logOf({logged}));
    // Upper case, a space and unexpected folders do not matter: the full scope goes by the suffix,
    // whatever its case.
    writeFile(logRoot() + QStringLiteral("/copies/from phone/BATCH.JSON"), nested.toJsonBytes());
    writeFile(versionRoot + QStringLiteral("/odd/broken.jsonl.gz"), "not gzip");
    writeFile(versionRoot + QStringLiteral("/odd/readme.txt"), "not a review file");
    // This lies beside the version root and not below it, so it is not found.
    writeFile(MkLocalReviewEventLayout::featureRoot(root) + QStringLiteral("/outside.json"),
              nested.toJsonBytes());

    const MkLocalReviewEventImportResult result =
        mkWaitFor(store.readUnseen({}, std::nullopt, MkReviewEventScanScope::full));
    // The inbox file, the archive, the monthly log, BATCH.JSON and the broken gzip file make five.
    // The last of them is the one failure, and readme.txt is not counted.
    EXPECT_EQ(result.discoveredFileCount, 5);
    EXPECT_EQ(result.failedFileCount, 1);
    // Compared without sorting: the events come back in time order, from 2 to 5 January, whichever
    // kind of file they were in.
    EXPECT_EQ(cardIdsOf(result.events),
              (QStringList {QStringLiteral("inbox"), QStringLiteral("logged"),
                            QStringLiteral("nested"), QStringLiteral("archived")}));
    // Batches are reported by their own ids, but an archive adds one id for the whole file.
    EXPECT_EQ(sortedIds(result.contentIds),
              sorted(idsOf({inbox, logged, nested}) + QStringList {archive.archiveId()}));

    // Nothing below the workspace: an empty result.
    const MkLocalReviewEventStore empty(scratch.path() + QStringLiteral("/none"),
                                        kMkReviewEventMaxLineBytes, clientIds, clock);
    const MkLocalReviewEventImportResult none =
        mkWaitFor(empty.readUnseen({}, std::nullopt, MkReviewEventScanScope::full));
    EXPECT_EQ(none.discoveredFileCount, 0);
    EXPECT_TRUE(none.events.isEmpty());
}

TEST_F(MkLocalReviewEventScanTest, KnownContentIdsAreReportedButNotRead)
{
    const MkReviewEventBatch known = singleBatchAt(utcAt(2025, 3, 20, 1), "known");
    const MkReviewEventBatch fresh = singleBatchAt(utcAt(2025, 3, 20, 2), "fresh");
    const MkReviewEventBatch knownLine = singleBatchAt(utcAt(2025, 3, 20, 3), "known-line");
    // Named by a known id: not even opened, so its broken content does not count as a failure.
    writeFile(inboxRoot() + QStringLiteral("/2025-03-20/") + MkReviewEventBatchLayout::batchFileName(known),
              "{ broken");
    writeFile(inboxRoot() + QStringLiteral("/2025-03-20/") + MkReviewEventBatchLayout::batchFileName(fresh),
              fresh.toJsonBytes());
    // One line is known and the other repeats the batch of the inbox file above, so fresh is met
    // twice in this scan.
    writeFile(dailyLog(utcAt(2025, 3, 20), otherClientId()), logOf({knownLine, fresh}));

    const MkLocalReviewEventImportResult result = mkWaitFor(store.readUnseen(
        {known.batchId(), knownLine.batchId()}, std::nullopt, MkReviewEventScanScope::automatic));
    // The file that was skipped for its known name still counts as discovered.
    EXPECT_EQ(result.discoveredFileCount, 3);
    EXPECT_EQ(result.failedFileCount, 0);
    // Fresh comes back once, although both a file and a log line hold it.
    EXPECT_EQ(cardIdsOf(result.events), QStringList {QStringLiteral("fresh")});
    // Known ids are part of the result too, so it names all that was found and not only what was
    // new.
    EXPECT_EQ(sortedIds(result.contentIds), sorted(idsOf({known, fresh, knownLine})));
}

TEST_F(MkLocalReviewEventScanTest, AnEventAtTheCutoffIsKeptAndOneBeforeItDropped)
{
    const MkDateTime at = utcAt(2025, 3, 20, 10, 0, 0, 250);
    // The later event is listed first, so the last check below can tell sorted output from the
    // order in the batch.
    const MkReviewEventBatch batch = batchAt(utcAt(2025, 3, 20, 11),
                                             {reviewEventAt(QStringLiteral("a"), at),
                                              reviewEventAt(QStringLiteral("b"), at.addSeconds(-1))});
    writeFile(dailyLog(utcAt(2025, 3, 20), otherClientId()), logOf({batch}));
    const auto cardsFrom = [&](const MkDateTime &cutoff) {
        return cardIdsOf(mkWaitFor(store.readUnseen({}, cutoff, MkReviewEventScanScope::automatic))
                             .events);
    };
    EXPECT_EQ(cardsFrom(at), QStringList {QStringLiteral("a")});
    // The same instant in local time gives the same answer, since instants are compared and not
    // clock fields.
    EXPECT_EQ(cardsFrom(at.toLocal()), QStringList {QStringLiteral("a")});
    // One microsecond is enough to drop the event, so the cutoff is not rounded to milliseconds.
    EXPECT_EQ(cardsFrom(at.addMicroseconds(1)), QStringList());
    // With the cutoff on the earlier event both are kept, and b comes first because it is one
    // second older.
    EXPECT_EQ(cardsFrom(at.addSeconds(-1)), (QStringList {QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(MkLocalReviewEventScanTest, OversizedAndUnreadableFilesAreCountedNotRaised)
{
    // One byte more than 4 MiB, the largest batch that an append accepts.
    writeFile(inboxRoot() + QStringLiteral("/2025-03-20/big.json"), QByteArray(4'194'305, ' '));
    // An empty file holds no JSON document, so it is a failure and not a batch without events.
    writeFile(inboxRoot() + QStringLiteral("/2025-03-20/empty.json"), "");
    const MkReviewEventBatch good = singleBatchAt(utcAt(2025, 3, 20, 2), "good");
    // The name is not built from the batch id, and the file is read all the same.
    writeFile(inboxRoot() + QStringLiteral("/2025-03-20/good.json"), good.toJsonBytes());
    const MkLocalReviewEventImportResult result =
        mkWaitFor(store.readUnseen({}, std::nullopt, MkReviewEventScanScope::automatic));
    // All three are discovered and two fail, yet the good one is still returned.
    EXPECT_EQ(result.discoveredFileCount, 3);
    EXPECT_EQ(result.failedFileCount, 2);
    EXPECT_EQ(cardIdsOf(result.events), QStringList {QStringLiteral("good")});
}
