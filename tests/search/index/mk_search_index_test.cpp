/*
 * Checks SearchIndex on temporary SQLite files: where a database is placed, how writes behave
 * under a lock, how transactions nest, and how metadata and the retention cutoff are stored. For
 * the lock tests a second raw connection holds the write lock with BEGIN IMMEDIATE, and a retry
 * policy records each sleep instead of waiting, so a callback can release the lock after an exact
 * number of attempts. The index is opened before that lock is taken, because opening a new file
 * has to write its schema. SearchIndexWriteAccess reaches the connection and the transaction
 * helpers, and SearchLogCapture collects what was logged.
 */
#include "search/index/mk_search_index.h"
#include "search/mk_search_index_test_access.h"
#include "search/mk_search_log_capture.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_exception.h"
#include "logging/mk_app_log_test_support.h"
#include "logging/mk_app_logger.h"
#include "search/index/mk_search_index_schema.h"
#include "search/mk_search_schema_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

MkDateTime utc(int year, int month, int day, int hour = 0)
{
    // Dereferenced without a check, so callers must pass a date that exists.
    return *MkDateTime::utc(year, month, day, hour);
}

// Only the id and the time vary. The due time is one day later (86,400 seconds), so an event of 1
// May 2024 is due on 2 May.
SrsReviewEvent reviewEvent(const QString &id, const MkDateTime &at)
{
    return SrsReviewEvent(id, "a.md", at, at.addSeconds(86'400), 0, "1.3", {3, 0, 4});
}

class SearchIndexTest : public testing::Test
{
protected:
    QString root() const { return m_folder.path(); }
    // Lies directly in the root and is meant for openAtPath. The calls that take a local data root
    // put their files below its search folder instead.
    QString databasePath() const { return m_folder.filePath(QStringLiteral("notes_fts.sqlite")); }

    // A policy that never waits: SQLite fails at once on a lock, and each sleep is recorded and
    // runs `onSleep` with its number (from 1).
    SearchIndexRetryPolicy recordingPolicy(std::function<void(int)> onSleep = {})
    {
        SearchIndexRetryPolicy policy;
        // Without this SQLite would wait on the lock by itself before it reports busy, and the
        // tests would take real time.
        policy.busyTimeout = 0ms;
        // The function holds a pointer to the fixture, so an index with this policy must not
        // outlive it. An index local to a test body is gone before the fixture is.
        policy.sleep = [this, onSleep](std::chrono::milliseconds delay) {
            // Recorded before the callback runs, so the list's size is already the number of the
            // current sleep.
            m_sleeps.append(int(delay.count()));
            if (onSleep) {
                onSleep(int(m_sleeps.size()));
            }
        };
        return policy;
    }

    const QList<int> &sleeps() const { return m_sleeps; }

private:
    QTemporaryDir m_folder;
    // Shared by all policies made in one test, and empty at the start of the next.
    QList<int> m_sleeps;
};

// Placement -----------------------------------------------------------------------------------

TEST_F(SearchIndexTest, EmptyIdOpensTheGlobalFile)
{
    // The root is an empty folder at this point, so opening must also create the search folder.
    const auto index = SearchIndex::openInLocalDataRoot(root(), {});
    const QString expected = QDir(root()).filePath(QStringLiteral("search/notes_fts.sqlite"));
    EXPECT_EQ(index->databasePath(), expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
}

TEST_F(SearchIndexTest, OpenFindsTheLocalDataRootOfThisMachine)
{
    // The variable belongs to the whole process, so it is put back before the checks, where a
    // failure can't leave it changed for later tests.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(root()));
    // Waits for the result while the variable still points at the temporary folder, so the work
    // can't see the restored value.
    const auto index = mkWaitFor(SearchIndex::open(QStringLiteral("ws-1")));
    // qgetenv gives an empty array both for an unset and for an empty variable. Either one is
    // restored as unset.
    if (saved.isEmpty()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
    EXPECT_EQ(index->databasePath(),
              QDir(root()).filePath(
                  QStringLiteral("tervolk/Mnemark/search/workspaces/ws-1/notes_fts.sqlite")));
    // Reading a key that was never stored shows that the database is usable, not merely placed.
    EXPECT_EQ(index->metadataValue(QStringLiteral("missing")), std::nullopt);
}

TEST_F(SearchIndexTest, LegacyIdCopiesTheGlobalFileOnceWithWhatItsLogHolds)
{
    const auto global = SearchIndex::openInLocalDataRoot(root(), {});
    // Committed through a connection that stays open, so the rows sit in the write-ahead log.
    global->setMetadataValue(QStringLiteral("k"), QStringLiteral("first"));
    global->recordSrsReviewEvent(reviewEvent("c1", utc(2024, 5, 1)));
    // Makes sure the test covers the hard case. Had the log already been merged into the main
    // file, a copy of that file alone would pass too.
    ASSERT_TRUE(QFileInfo::exists(global->databasePath() + QStringLiteral("-wal")));

    const auto copy = SearchIndex::openInLocalDataRoot(root(), QStringLiteral("legacy-a"));
    EXPECT_EQ(copy->databasePath(),
              QDir(root()).filePath(QStringLiteral("search/workspaces/legacy-a/notes_fts.sqlite")));
    EXPECT_EQ(copy->metadataValue(QStringLiteral("k")), QStringLiteral("first"));
    EXPECT_EQ(copy->loadSrsReviewEventCardIds(), QStringList{"c1"});
    // Closes the first copy so that the next opening with this id starts from the file on disk.
    copy->dispose();

    // Changed only in the global file. The second opening must still read the first value, which
    // shows that an existing workspace file isn't overwritten by another copy.
    global->setMetadataValue(QStringLiteral("k"), QStringLiteral("second"));
    const auto again = SearchIndex::openInLocalDataRoot(root(), QStringLiteral("legacy-a"));
    EXPECT_EQ(again->metadataValue(QStringLiteral("k")), QStringLiteral("first"));
    // The temporary name used while copying must not stay behind.
    EXPECT_FALSE(QFileInfo::exists(again->databasePath() + QStringLiteral(".legacy-copy")));

    // Other ids never copy.
    const auto fresh = SearchIndex::openInLocalDataRoot(root(), QStringLiteral("plain"));
    EXPECT_EQ(fresh->metadataValue(QStringLiteral("k")), std::nullopt);
}

TEST_F(SearchIndexTest, IdsThatAreNotOneSegmentAreRefusedBeforeTheDiskIsTouched)
{
    // This folder doesn't exist yet. If it is still absent at the end, the refused calls that got
    // it as their root created nothing.
    const QString localRoot = QDir(root()).filePath(QStringLiteral("local"));
    // Both separators are refused on every platform, so a backslash fails even where it would be a
    // legal character in a file name. An empty id or a dot would make a deletion hit the folder of
    // all workspaces, and two dots the one above it.
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral(".."),
                              QStringLiteral("a/b"), QStringLiteral("a\\b"),
                              QStringLiteral("../x")}) {
        // Passes only if the call raises MkArgumentException with this text. A normal return is
        // reported as a failure, and another type of exception leaves the lambda and fails the
        // test.
        const auto expectRefused = [&id](const std::function<void()> &call) {
            try {
                call();
                ADD_FAILURE() << "accepted " << id.toStdString();
            } catch (const MkArgumentException &error) {
                EXPECT_TRUE(error.message().contains(QStringLiteral("(workspaceId)")));
                EXPECT_TRUE(error.message().contains(
                    QStringLiteral("Must be a single non-empty path segment.")))
                    << error.message().toStdString();
            }
        };
        expectRefused([&] { SearchIndex::deleteWorkspaceStorageInLocalDataRoot(localRoot, id); });
        // The forms without a root must refuse with the same error, which mkWaitFor passes on to
        // the caller.
        expectRefused([&] { mkWaitFor(SearchIndex::deleteWorkspaceStorage(id)); });
        if (!id.isEmpty()) { // The empty id is the global database.
            expectRefused([&] { SearchIndex::openInLocalDataRoot(localRoot, id); });
            expectRefused([&] { mkWaitFor(SearchIndex::open(id)); });
        }
    }
    EXPECT_FALSE(QFileInfo::exists(localRoot));
}

TEST_F(SearchIndexTest, DeletingWorkspaceStorageRemovesItsFolderAndAMissingOneIsNoError)
{
    SearchIndex::openInLocalDataRoot(root(), QStringLiteral("ws"))->dispose();
    // The second name begins with the first, so a deletion that matched by prefix would be
    // noticed.
    SearchIndex::openInLocalDataRoot(root(), QStringLiteral("ws2"))->dispose();
    const QString folder = QDir(root()).filePath(QStringLiteral("search/workspaces/ws"));
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/notes_fts.sqlite")));
    SearchIndex::deleteWorkspaceStorageInLocalDataRoot(root(), QStringLiteral("ws"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("search/workspaces/ws2"))));
    // The folder is already gone here, so this repeats the deletion on a missing one.
    EXPECT_NO_THROW(SearchIndex::deleteWorkspaceStorageInLocalDataRoot(root(), QStringLiteral("ws")));
}

// Write discipline ----------------------------------------------------------------------------

TEST_F(SearchIndexTest, ThreeBusyFailuresThenSuccessSleepThreeTimesAndLogNothing)
{
    SearchLogCapture log;
    MkSqliteDatabase blocker(databasePath());
    // The callback runs inside the blocked write, on this same thread, so the lock can be released
    // at an exact moment without a second thread.
    const auto index = SearchIndex::openAtPath(databasePath(), recordingPolicy([&](int sleep) {
        if (sleep == 3) {
            blocker.exec(QStringLiteral("COMMIT;"));
        }
    }));
    // Takes the write lock only now, since opening the index needed to write as well.
    blocker.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    index->recordSrsReviewEvent(reviewEvent("c1", utc(2024, 5, 1)));
    // Three attempts fail, each followed by a sleep. The third sleep ends the blocking
    // transaction, so the fourth attempt succeeds.
    EXPECT_EQ(sleeps(), (QList<int>{350, 350, 350}));
    EXPECT_EQ(index->loadSrsReviewEventCardIds(), QStringList{"c1"});
    EXPECT_TRUE(log.errors().isEmpty());
}

TEST_F(SearchIndexTest, FourBusyFailuresRaiseAfterThreeSleepsWithOneLogEntry)
{
    SearchLogCapture log;
    MkSqliteDatabase blocker(databasePath());
    const auto index = SearchIndex::openAtPath(databasePath(), recordingPolicy());
    blocker.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        index->recordSrsReviewEvent(reviewEvent("c1", utc(2024, 5, 1)));
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const MkSqliteException &error) {
        // SQLite's code 5 is SQLITE_BUSY. It must still reach the caller after the retries are
        // used up.
        EXPECT_EQ(error.primaryCode(), 5);
    }
    EXPECT_EQ(sleeps(), (QList<int>{350, 350, 350}));
    blocker.exec(QStringLiteral("ROLLBACK;"));
    // Read after the lock is gone, to show that the failed write left nothing behind.
    EXPECT_TRUE(index->loadSrsReviewEventCardIds().isEmpty());
    const QList<ParsedLogEntry> errors = log.errors();
    // Only the final failure is logged, not the three that were retried. Attempts are counted from
    // 0, so attempt=3 in the details is the fourth.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().message, QStringLiteral("BEGIN IMMEDIATE busy"));
    EXPECT_EQ(errors.first().area, QStringLiteral("search"));
    EXPECT_EQ(errors.first().details,
              QStringLiteral("operation=recordSrsReviewEvent card=c1 attempt=3 resultCode=5"));
    EXPECT_TRUE(errors.first().error.has_value());
}

TEST_F(SearchIndexTest, OtherSqliteErrorIsLoggedAtOnceAndOtherErrorsAreNot)
{
    SearchLogCapture log;
    const auto index = SearchIndex::openAtPath(databasePath(), recordingPolicy());
    // A transaction already open on the same connection: BEGIN fails with SQLITE_ERROR.
    SearchIndexWriteAccess::database(*index).exec(QStringLiteral("BEGIN;"));
    EXPECT_THROW(index->recordSrsReviewEvents({reviewEvent("c1", utc(2024, 5, 1))}),
                 MkSqliteException);
    // Succeeds only if the outer transaction is still open, so the failed write must not have
    // ended a transaction it didn't begin.
    SearchIndexWriteAccess::database(*index).exec(QStringLiteral("ROLLBACK;"));
    // Waiting can't cure an error other than busy, so there is no retry and the details below say
    // attempt=0.
    EXPECT_TRUE(sleeps().isEmpty());

    EXPECT_THROW(SearchIndexWriteAccess::runIndexWrite(*index, QStringLiteral("probe"), [&] {
                     // Written inside the surrounding index write, so it has to vanish when the
                     // exception undoes that transaction.
                     index->setMetadataValue(QStringLiteral("k"), QStringLiteral("v"));
                     throw MkStateException(QStringLiteral("not SQLite"));
                 }),
                 MkStateException);
    EXPECT_EQ(index->metadataValue(QStringLiteral("k")), std::nullopt); // Rolled back.

    const QList<ParsedLogEntry> errors = log.errors();
    // Still one entry: the state exception passed through without being logged. The batch form
    // reports the number of events where the single form names the card.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().details,
              QStringLiteral("operation=recordSrsReviewEvents count=1 attempt=0 resultCode=1"));
}

TEST_F(SearchIndexTest, WritesInsideABulkWriteJoinItAndRollBackWithIt)
{
    const auto index = SearchIndex::openAtPath(databasePath(), recordingPolicy());
    SearchIndexWriteAccess::runBulkWrite(*index, [&] {
        // A depth above zero is what tells an inner write that a transaction is already open.
        EXPECT_EQ(SearchIndexWriteAccess::bulkWriteDepth(*index), 1);
        index->recordSrsReviewEvent(reviewEvent("kept", utc(2024, 5, 1)));
    });
    EXPECT_THROW(SearchIndexWriteAccess::runBulkWrite(*index, [&] {
                     index->recordSrsReviewEvent(reviewEvent("joined", utc(2024, 5, 1)));
                     // A nested BEGIN would fail here; the write joined the bulk transaction.
                     EXPECT_EQ(SearchIndexWriteAccess::bulkWriteDepth(*index), 1);
                     throw MkStateException(QStringLiteral("walk failed"));
                 }),
                 MkStateException);
    // The depth has to fall back even when the body throws. Otherwise later writes would take
    // themselves for part of a bulk write and begin no transaction.
    EXPECT_EQ(SearchIndexWriteAccess::bulkWriteDepth(*index), 0);
    // The first bulk write was committed and the second undone, although the inner write of the
    // second had itself succeeded.
    EXPECT_EQ(index->loadSrsReviewEventCardIds(), QStringList{"kept"});
    // Afterwards a write is its own transaction again.
    index->recordSrsReviewEvent(reviewEvent("after", utc(2024, 5, 1)));
    // The ids come back sorted rather than in the order they were written, in which "kept" was
    // first.
    EXPECT_EQ(index->loadSrsReviewEventCardIds(), (QStringList{"after", "kept"}));
    EXPECT_TRUE(sleeps().isEmpty());
}

// Metadata ------------------------------------------------------------------------------------

TEST_F(SearchIndexTest, MetadataWritesTrySixTimesAndRaiseTheLastFailureWithoutALogEntry)
{
    SearchLogCapture log;
    MkSqliteDatabase blocker(databasePath());
    const auto index = SearchIndex::openAtPath(databasePath(), recordingPolicy());
    blocker.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        index->setMetadataValue(QStringLiteral("k"), QStringLiteral("v"));
        ADD_FAILURE() << "the write went through a held lock";
    } catch (const MkSqliteException &error) {
        EXPECT_EQ(error.primaryCode(), 5);
    }
    // Six attempts have five pauses between them, and none follows the last failure. Metadata
    // writes thus wait longer and try more often than event writes, which pause 350 ms three
    // times.
    EXPECT_EQ(sleeps(), (QList<int>{500, 500, 500, 500, 500}));
    blocker.exec(QStringLiteral("ROLLBACK;"));
    EXPECT_EQ(index->metadataValue(QStringLiteral("k")), std::nullopt);
    EXPECT_TRUE(log.errors().isEmpty());
}

TEST_F(SearchIndexTest, MetadataWriteSucceedsOnceTheLockIsGone)
{
    MkSqliteDatabase blocker(databasePath());
    const auto index = SearchIndex::openAtPath(databasePath(), recordingPolicy([&](int sleep) {
        if (sleep == 2) {
            blocker.exec(QStringLiteral("COMMIT;"));
        }
    }));
    // Stored before the lock is taken, so the later write has to replace a value and not merely
    // insert one.
    index->setMetadataValue(QStringLiteral("k"), QStringLiteral("old"));
    blocker.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    index->setMetadataValue(QStringLiteral("k"), QStringLiteral("new"));
    // The lock goes during the second sleep, so the third attempt succeeds.
    EXPECT_EQ(sleeps(), (QList<int>{500, 500}));
    EXPECT_EQ(index->metadataValue(QStringLiteral("k")), QStringLiteral("new"));
}

TEST_F(SearchIndexTest, MetadataTableRemovedByHandComesBack)
{
    const auto index = SearchIndex::openAtPath(databasePath());
    // Dropped through the index's own connection while it is open, so no new opening gets a chance
    // to restore the table.
    SearchIndexWriteAccess::database(*index).exec(QStringLiteral("DROP TABLE search_metadata;"));
    // A read without the table must report no value instead of raising, and the write after it
    // must find or create the table.
    EXPECT_EQ(index->metadataValue(QStringLiteral("k")), std::nullopt);
    index->setMetadataValue(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(index->metadataValue(QStringLiteral("k")), QStringLiteral("v"));
}

// Retention cutoff ----------------------------------------------------------------------------

TEST_F(SearchIndexTest, RetentionCutoffNeverMovesBackAndLaterIndexesReadIt)
{
    const auto index = SearchIndex::openAtPath(databasePath());
    EXPECT_EQ(index->srsReviewEventRetentionCutoff(), std::nullopt);
    index->recordSrsReviewEvents({reviewEvent("a", utc(2024, 1, 1)),
                                  reviewEvent("b", utc(2024, 3, 1)),
                                  reviewEvent("c", utc(2024, 6, 1))});
    // The cutoff is passed in local time but has to be stored in UTC, as the next check shows.
    // Only the event of 1 January is older than 1 February, so one row goes.
    EXPECT_EQ(index->deleteSrsReviewEventsOlderThan(utc(2024, 2, 1).toLocal()), 1);
    EXPECT_EQ(index->metadataValue(SearchIndex::kRetentionCutoffKey),
              QStringLiteral("2024-02-01T00:00:00.000Z"));

    // An event older than the held cutoff, written by another program's connection.
    MkSqliteDatabase other(databasePath());
    // Inserted past the index on purpose, because its own write path skips events older than the
    // held cutoff.
    other.exec(QStringLiteral("INSERT INTO srs_review_events VALUES ('old', 'a.md', "
                              "'2024-01-15T00:00:00.000Z', '2024-01-16T00:00:00.000Z', NULL, "
                              "'1.3', '[3.0]');"));
    // The requested 2023 cutoff is earlier than the held one, so 1 February 2024 still applies.
    // That is why the event of 15 January 2024 is deleted although it is newer than the date
    // passed in.
    EXPECT_EQ(index->deleteSrsReviewEventsOlderThan(utc(2023, 1, 1)), 1);
    EXPECT_EQ(index->metadataValue(SearchIndex::kRetentionCutoffKey),
              QStringLiteral("2024-02-01T00:00:00.000Z"));
    EXPECT_EQ(index->srsReviewEventRetentionCutoff(), utc(2024, 2, 1));

    // A later date does move the cutoff forward. The event of 1 March now falls before it, which
    // leaves only the one of 1 June.
    EXPECT_EQ(index->deleteSrsReviewEventsOlderThan(utc(2024, 4, 1)), 1);
    EXPECT_EQ(index->metadataValue(SearchIndex::kRetentionCutoffKey),
              QStringLiteral("2024-04-01T00:00:00.000Z"));
    EXPECT_EQ(index->loadSrsReviewEventCardIds(), QStringList{"c"});

    // A new index has no memory of the earlier calls, so it must get the cutoff from the file.
    const auto later = SearchIndex::openAtPath(databasePath());
    EXPECT_EQ(later->srsReviewEventRetentionCutoff(), utc(2024, 4, 1));
    // The cutoff itself is inside the kept range: 31 March is skipped without an error, while an
    // event at exactly 1 April 00:00 is written.
    later->recordSrsReviewEvents({reviewEvent("skipped", utc(2024, 3, 31)),
                                  reviewEvent("written", utc(2024, 4, 1))});
    EXPECT_EQ(later->loadSrsReviewEventCardIds(), (QStringList{"c", "written"}));
}

TEST_F(SearchIndexTest, UnparseableStoredCutoffIsNone)
{
    MkSqliteDatabase database(databasePath());
    // Creates just this table so that the bad value is already in the file when the index opens
    // it.
    ensureSearchMetadataTable(database);
    database.exec(QStringLiteral("INSERT INTO search_metadata VALUES "
                                 "('srs.review-events.retention-cutoff.v1', 'yesterday');"));
    const auto index = SearchIndex::openAtPath(databasePath());
    EXPECT_EQ(index->srsReviewEventRetentionCutoff(), std::nullopt);
    // With no valid cutoff nothing counts as too old, so even an event from 1999 is stored.
    index->recordSrsReviewEvent(reviewEvent("a", utc(1999, 1, 1)));
    EXPECT_EQ(index->loadSrsReviewEventCardIds(), QStringList{"a"});
}

TEST_F(SearchIndexTest, FacadeForwardsTheEventQueriesAndDisposeCloses)
{
    const auto index = SearchIndex::openAtPath(databasePath());
    index->recordSrsReviewEvents({reviewEvent("a", utc(2024, 1, 1)),
                                  reviewEvent("b", utc(2024, 3, 1))});
    EXPECT_EQ(index->loadSrsReviewEventsForCardIds({"b"}).size(), 1);
    EXPECT_EQ(index->countSrsReviewEventsOlderThan(utc(2024, 2, 1)), 1);
    // No cards were ever stored in this database, so both events count as orphans.
    EXPECT_EQ(index->countOrphanedSrsReviewEvents(), 2);
    EXPECT_EQ(index->deleteOrphanedSrsReviewEvents(), 2);
    // An empty batch must pass without an error.
    index->recordSrsReviewEvents({});
    index->dispose();
    // After dispose the connection is closed, so a query raises instead of returning an empty
    // list. A second dispose does no harm.
    EXPECT_THROW(index->loadSrsReviewEventCardIds(), MkSqliteException);
    index->dispose();
}

} // namespace
