/*
 * These tests check what a compaction run does to a workspace: it folds this client's earlier
 * daily logs into monthly logs and packs old inbox folders into gzip archives. Each test lays out
 * files by hand, calls compactEligibleInbox, and then checks both the returned counts and ids and
 * the bytes left on disk. The expectations rest on the fixture's day being 2025-03-21, which
 * decides what is still today and what is old enough. Several tests run compaction again to show
 * that finished work is not repeated.
 */
#include "srs/review_events/mk_local_review_event_store_test_support.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "srs/review_events/mk_review_event_archive.h"
#include "srs/review_events/mk_review_event_batch_layout.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using MkLocalReviewEventCompactionTest = MkLocalReviewEventStoreFixture;

// The events lie one second apart and are numbered from zero: prefix y with a count of 3 gives y0,
// y1 and y2.
QList<SrsReviewEvent> eventsOfDay(const MkDateTime &day, int count, const QString &prefix)
{
    QList<SrsReviewEvent> events;
    for (int index = 0; index < count; ++index) {
        events.append(reviewEventAt(prefix + QString::number(index), day.addSeconds(index)));
    }
    return events;
}

QStringList archivesBelow(const QString &folder)
{
    QStringList found;
    // QDirIterator promises no order, so the paths are sorted before they are returned.
    QDirIterator walk(folder, {QStringLiteral("*.jsonl.gz")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        found.append(walk.next());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST_F(MkLocalReviewEventCompactionTest, FoldsEarlierOwnDailyLogsIntoMonthlyLogs)
{
    const QString id = clientId();
    const MkReviewEventBatch yesterday1 = singleBatchAt(utcAt(2025, 3, 20, 8), "y1");
    // Holds a card y1 like the batch before it, but reviewed at another time and in another batch,
    // so both are kept.
    const MkReviewEventBatch yesterday2 =
        batchAt(utcAt(2025, 3, 20, 9), eventsOfDay(utcAt(2025, 3, 20, 9), 3, QStringLiteral("y")));
    const MkReviewEventBatch february = singleBatchAt(utcAt(2025, 2, 28, 22), "f");
    const MkReviewEventBatch today = singleBatchAt(utcAt(2025, 3, 21, 1), "t");
    const MkReviewEventBatch others = singleBatchAt(utcAt(2025, 3, 19, 1), "o");
    writeFile(dailyLog(utcAt(2025, 3, 20), id), logOf({yesterday1, yesterday2}));
    writeFile(dailyLog(utcAt(2025, 2, 28), id), logOf({february}));
    writeFile(dailyLog(utcAt(2025, 3, 21), id), logOf({today}));
    writeFile(dailyLog(utcAt(2025, 3, 19), otherClientId()), logOf({others}));
    // This month's log already holds one of them: it is not written twice.
    writeFile(monthlyLog(utcAt(2025, 3, 1), id), logOf({yesterday1}));

    const MkReviewEventCompactionResult result = mkWaitFor(store.compactEligibleInbox());
    // The logs of 20 March and 28 February are folded, each into the log of its own month. The
    // events add up to 1 + 3 + 1 = 5, which includes the one that the March log already held.
    EXPECT_EQ(result.compactedFileCount, 2);
    EXPECT_EQ(result.writtenFileCount, 2);
    EXPECT_EQ(result.compactedEventCount, 5);
    EXPECT_EQ(result.failedFileCount, 0);
    // February comes before March, and yesterday1 is listed although its line was already there.
    EXPECT_EQ(result.writtenContentIds, idsOf({february, yesterday1, yesterday2}));
    // The batches live on under their own ids in the monthly logs, so no id disappears.
    EXPECT_TRUE(result.removedContentIds.isEmpty());

    EXPECT_FALSE(QFileInfo::exists(dailyLog(utcAt(2025, 3, 20), id)));
    EXPECT_FALSE(QFileInfo::exists(dailyLog(utcAt(2025, 2, 28), id)));
    EXPECT_EQ(mkReadBytes(monthlyLog(utcAt(2025, 3, 1), id)), logOf({yesterday1, yesterday2}));
    EXPECT_EQ(mkReadBytes(monthlyLog(utcAt(2025, 2, 1), id)), logOf({february}));
    EXPECT_EQ(mkReadBytes(dailyLog(utcAt(2025, 3, 21), id)), logOf({today})) << "today stays";
    // The other client's log is older than today too, yet it stays: a run folds only the logs of
    // its own client.
    EXPECT_EQ(mkReadBytes(dailyLog(utcAt(2025, 3, 19), otherClientId())), logOf({others}));
    EXPECT_FALSE(QFileInfo::exists(monthlyLog(utcAt(2025, 3, 1), otherClientId())));

    // Equality with a default result means that all counts are zero and both id lists are empty.
    EXPECT_EQ(mkWaitFor(store.compactEligibleInbox()), MkReviewEventCompactionResult())
        << "a second run finds nothing";
}

TEST_F(MkLocalReviewEventCompactionTest, IncompleteLogsAreCountedAndStay)
{
    const QString id = clientId();
    const MkReviewEventBatch first = singleBatchAt(utcAt(2025, 3, 10, 8), "a");
    const MkReviewEventBatch second = singleBatchAt(utcAt(2025, 3, 11, 8), "b");
    const MkReviewEventBatch older = singleBatchAt(utcAt(2025, 2, 11, 8), "c");
    // A daily log that ends in an unfinished line is refused by itself.
    const QByteArray unfinished = logOf({first}) + "{\"schema\"";
    writeFile(dailyLog(utcAt(2025, 3, 10), id), unfinished);
    writeFile(dailyLog(utcAt(2025, 3, 11), id), logOf({second}));
    // A monthly log that ends in an unfinished line blocks its whole month.
    const QByteArray february = logOf({older}).chopped(1);
    writeFile(monthlyLog(utcAt(2025, 2, 1), id), february);
    // This log could be read by itself, but it has to stay because the monthly log it would go
    // into is blocked.
    writeFile(dailyLog(utcAt(2025, 2, 11), id), logOf({older}));

    for (int run = 0; run < 2; ++run) {
        const MkReviewEventCompactionResult result = mkWaitFor(store.compactEligibleInbox());
        // Run 1: the unfinished daily log and the blocked February; run 2: the same two.
        EXPECT_EQ(result.failedFileCount, 2) << run;
        // The first run folds the log of 11 March, even though its neighbour of 10 March in the
        // same month is refused. The second run has nothing left to fold.
        EXPECT_EQ(result.compactedFileCount, run == 0 ? 1 : 0) << run;
        EXPECT_EQ(result.writtenFileCount, run == 0 ? 1 : 0) << run;
        EXPECT_EQ(mkReadBytes(dailyLog(utcAt(2025, 3, 10), id)), unfinished);
        EXPECT_EQ(mkReadBytes(monthlyLog(utcAt(2025, 2, 1), id)), february);
        EXPECT_EQ(mkReadBytes(dailyLog(utcAt(2025, 2, 11), id)), logOf({older}));
    }
    EXPECT_EQ(mkReadBytes(monthlyLog(utcAt(2025, 3, 1), id)), logOf({second}));
}

TEST_F(MkLocalReviewEventCompactionTest, ArchivesInboxFoldersOlderThanTheWindow)
{
    // The window of 2025-03-21 begins on 2025-03-02: that folder stays, the day before goes.
    const MkReviewEventBatch kept = singleBatchAt(utcAt(2025, 3, 2, 6), "kept");
    // From 2 to 21 March is twenty days with both ends counted, which puts this batch one day
    // outside.
    const MkReviewEventBatch march = batchAt(utcAt(2025, 3, 1, 6),
                                             eventsOfDay(utcAt(2025, 3, 1, 5), 2, QStringLiteral("m")));
    // A different batch that repeats an event of the first one, so the archive has to merge the
    // two.
    const MkReviewEventBatch duplicate = batchAt(utcAt(2025, 3, 1, 7), {march.events().first()});
    const QString keptFile = inboxRoot() + QStringLiteral("/2025-03-02/")
                           + MkReviewEventBatchLayout::batchFileName(kept);
    const QString marchFolder = inboxRoot() + QStringLiteral("/2025-03-01");
    writeFile(keptFile, kept.toJsonBytes());
    writeFile(marchFolder + u'/' + MkReviewEventBatchLayout::batchFileName(march), march.toJsonBytes());
    writeFile(marchFolder + u'/' + MkReviewEventBatchLayout::batchFileName(duplicate),
              duplicate.toJsonBytes());
    // This has the suffix of a batch file but cannot be parsed, so it counts as a failure. The
    // text file below is not a review file and is not counted at all.
    writeFile(marchFolder + QStringLiteral("/broken.json"), "{");
    writeFile(marchFolder + QStringLiteral("/notes.txt"), "not a review file");

    const MkReviewEventCompactionResult result = mkWaitFor(store.compactEligibleInbox());
    // Two batch files become one archive. They hold 2 + 1 = 3 events, of which 2 are distinct, and
    // the single failure is broken.json.
    EXPECT_EQ(result.compactedFileCount, 2);
    EXPECT_EQ(result.writtenFileCount, 1);
    EXPECT_EQ(result.compactedEventCount, 2);
    EXPECT_EQ(result.failedFileCount, 1);
    const QStringList archives = archivesBelow(MkLocalReviewEventLayout::versionRoot(root));
    ASSERT_EQ(archives.size(), 1);
    const MkReviewEventArchive archive = MkReviewEventArchive::fromGzipBytes(mkReadBytes(archives.first()));
    // The archive is named by its own id and filed under the year and month of its events.
    EXPECT_EQ(archives.first(), MkLocalReviewEventLayout::versionRoot(root)
                                    + QStringLiteral("/2025/2025-03/") + archive.archiveId()
                                    + QStringLiteral(".jsonl.gz"));
    EXPECT_EQ(cardIdsOf(archive.events()), cardIdsOf(march.events()));
    EXPECT_EQ(result.writtenContentIds, QStringList {archive.archiveId()});
    // Unlike in the monthly logs, the batch ids are gone from disk here, replaced by the archive's
    // id. Both sides are sorted because the order in which they are removed does not matter.
    QStringList removed = result.removedContentIds;
    std::sort(removed.begin(), removed.end());
    QStringList expected = idsOf({march, duplicate});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);

    EXPECT_EQ(mkReadBytes(keptFile), kept.toJsonBytes());
    // The folder keeps what could not be archived.
    EXPECT_EQ(QDir(marchFolder).entryList(QDir::Files),
              (QStringList {QStringLiteral("broken.json"), QStringLiteral("notes.txt")}));
    QFile::remove(marchFolder + QStringLiteral("/broken.json"));
    QFile::remove(marchFolder + QStringLiteral("/notes.txt"));
    // With the two leftovers gone the run has nothing to archive and only deletes the empty
    // folder, which adds to none of the counts.
    const MkReviewEventCompactionResult again = mkWaitFor(store.compactEligibleInbox());
    EXPECT_EQ(again, MkReviewEventCompactionResult());
    EXPECT_FALSE(QFileInfo::exists(marchFolder)) << "an emptied day folder goes";
    EXPECT_TRUE(QFileInfo(inboxRoot()).isDir()) << "the inbox itself stays";
}

TEST_F(MkLocalReviewEventCompactionTest, CutsAMonthIntoArchivesOfTenThousandEvents)
{
    // Three days of one month with 25,000 events in total, which makes two full archives and one
    // with the remaining 5,000.
    const QList<std::pair<MkDateTime, int>> files {
        {utcAt(2025, 2, 3, 1), 10'000}, {utcAt(2025, 2, 10, 1), 10'000}, {utcAt(2025, 2, 17, 1), 5'000}};
    int fileIndex = 0;
    for (const auto &[at, count] : files) {
        // The running number gives each file its own prefix, f0-, f1- and f2-, so no events are
        // merged and the totals stay exact.
        const MkReviewEventBatch batch =
            batchAt(at, eventsOfDay(at, count, QStringLiteral("f%1-").arg(fileIndex++)));
        writeFile(inboxRoot() + u'/' + MkLocalReviewEventLayout::utcDate(at) + u'/'
                      + MkReviewEventBatchLayout::batchFileName(batch),
                  batch.toJsonBytes());
    }
    const MkReviewEventCompactionResult result = mkWaitFor(store.compactEligibleInbox());
    EXPECT_EQ(result.writtenFileCount, 3);
    EXPECT_EQ(result.compactedFileCount, 3);
    EXPECT_EQ(result.compactedEventCount, 25'000);
    QList<qsizetype> sizes;
    for (const QString &path : archivesBelow(MkLocalReviewEventLayout::versionRoot(root))) {
        EXPECT_TRUE(path.contains(QStringLiteral("/v1/2025/2025-02/"))) << path.toStdString();
        sizes.append(MkReviewEventArchive::fromGzipBytes(mkReadBytes(path)).events().size());
    }
    // The files are found in the order of their ids, which says nothing about how many events each
    // one holds.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<qsizetype> {5'000, 10'000, 10'000}));
}

TEST_F(MkLocalReviewEventCompactionTest, ADifferentArchiveOfTheSameNameFailsTheRun)
{
    const MkReviewEventBatch batch = singleBatchAt(utcAt(2025, 1, 5, 6), "a");
    const QString inboxFile = inboxRoot() + QStringLiteral("/2025-01-05/")
                            + MkReviewEventBatchLayout::batchFileName(batch);
    writeFile(inboxFile, batch.toJsonBytes());
    // Builds the archive that the run is going to make. The same events and month give the same
    // id, so the test knows the path beforehand and can occupy it.
    const MkReviewEventArchive expected =
        MkReviewEventArchive::fromEvents(batch.events(), QStringLiteral("2025-01"));
    const QString archivePath = MkLocalReviewEventLayout::versionRoot(root)
                              + QStringLiteral("/2025/2025-01/") + expected.archiveId()
                              + QStringLiteral(".jsonl.gz");
    writeFile(archivePath, "other bytes");
    try {
        mkWaitFor(store.compactEligibleInbox());
        ADD_FAILURE() << "nothing raised";
    } catch (const MkFileSystemException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("A different immutable review-event file already exists."));
        EXPECT_EQ(error.path(), archivePath);
    }
    // Neither side is touched: the existing archive is not overwritten, and the inbox file stays
    // because its events are not archived yet.
    EXPECT_EQ(mkReadBytes(archivePath), QByteArray("other bytes"));
    EXPECT_EQ(mkReadBytes(inboxFile), batch.toJsonBytes());

    // The same bytes are no conflict: the run goes on from there.
    writeFile(archivePath, expected.toGzipBytes());
    // The inbox file counts as compacted and is removed, although its archive was there before the
    // run.
    EXPECT_EQ(mkWaitFor(store.compactEligibleInbox()).compactedFileCount, 1);
    EXPECT_FALSE(QFileInfo::exists(inboxFile));
}

TEST_F(MkLocalReviewEventCompactionTest, ABusyRootIsSkipped)
{
    const QString id = clientId();
    const MkReviewEventBatch batch = singleBatchAt(utcAt(2025, 3, 1, 8), "a");
    writeFile(dailyLog(utcAt(2025, 3, 1), id), logOf({batch}));
    // Compaction runs inside the callback while the lease on the feature root is held. It neither
    // waits for the lease nor raises, but returns an empty result and leaves the log alone.
    const MkReviewEventCompactionResult result =
        MkCrossProcessLeaseService::instance().withPathLeasesSync(
            {MkLocalReviewEventLayout::featureRoot(root)},
            [&] { return mkWaitFor(store.compactEligibleInbox()); });
    EXPECT_EQ(result, MkReviewEventCompactionResult());
    EXPECT_TRUE(QFileInfo::exists(dailyLog(utcAt(2025, 3, 1), id)));
    // Once the lease is free the same log is folded, so a skipped run leaves the work to be done
    // later.
    EXPECT_EQ(mkWaitFor(store.compactEligibleInbox()).compactedFileCount, 1);
}
