/*
 * Writes review events through the store into a real SQLite file and checks the raw rows, the
 * events read back and the counts. Recording passes through a cutoff supplied by a callback, then
 * brings path and times into one canonical form, and replaces an earlier row of the same card and
 * instant. Reading skips rows it cannot decode, and the cleanup calls remove events without a card
 * or before a given instant. The fixture owns the file, the connection and the cutoff the callback
 * returns, so a test can change the cutoff between two calls.
 */
#include "search/review/mk_srs_review_event_store.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_exception.h"
#include "search/index/mk_search_index_schema.h"
#include "search/mk_search_schema_test_support.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The result is dereferenced without a check, so the arguments must form a real date and time.
MkDateTime storeUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
               int millisecond = 0, int microsecond = 0)
{
    return *MkDateTime::utc(year, month, day, hour, minute, second, millisecond, microsecond);
}

// Builds an event whose due time lies 4 * 86,400 = 345,600 seconds after the review. With the
// defaults, tests differ only in the values they are about.
SrsReviewEvent storeReviewEvent(const QString &id, const MkDateTime &at, const QString &path = "a.md",
                           std::optional<qint64> offset = 0, const QString &model = "1.3",
                           QList<double> state = {3, 0, 4})
{
    return SrsReviewEvent(id, path, at, at.addSeconds(4 * 86'400), offset, model,
                          std::move(state));
}

// Gives each test a fresh database file with the full schema and a store connected to it.
class SrsReviewEventStoreTest : public testing::Test
{
protected:
    SrsReviewEventStoreTest() : m_database(m_folder.filePath(QStringLiteral("index.sqlite")))
    {
        // Runs after all members are built, m_store included, so the store is constructed on a
        // database without tables. They must exist before the first statement of a test.
        ensureSearchIndexSchema(m_database);
    }

    // Lets a test open a second connection to the same file.
    QString path() const { return m_folder.filePath(QStringLiteral("index.sqlite")); }
    MkSqliteDatabase &database() { return m_database; }
    SrsReviewEventStore &store() { return m_store; }
    // Takes effect with the next recording call, because the store asks the callback again instead
    // of keeping a value. An empty optional switches the limit off.
    void setCutoff(std::optional<MkDateTime> cutoff) { m_cutoff = cutoff; }
    int cutoffReads() const { return m_cutoffReads; }

private:
    // The order of the members matters: the folder comes first and so outlives the connection, and
    // the store comes last because it uses the connection and its callback reads the two cutoff
    // members.
    QTemporaryDir m_folder;
    MkSqliteDatabase m_database;
    std::optional<MkDateTime> m_cutoff;
    int m_cutoffReads = 0;
    SrsReviewEventStore m_store{m_database, [this] {
                                    ++m_cutoffReads;
                                    return m_cutoff;
                                }};
};

// The cutoff itself is still accepted, and the comparison uses the full microseconds. Stored text
// has only milliseconds, so a check made after shortening the time could not be this exact.
TEST_F(SrsReviewEventStoreTest, EventAtTheCutoffIsWrittenAndOneAMicrosecondEarlierIsNot)
{
    const MkDateTime cutoff = storeUtc(2024, 5, 1, 10);
    setCutoff(cutoff);
    store().recordSrsReviewEvent(storeReviewEvent("at", cutoff));
    store().recordSrsReviewEvents({storeReviewEvent("before", cutoff.addMicroseconds(-1)),
                                   storeReviewEvent("after", cutoff.addMicroseconds(1))});
    EXPECT_EQ(cutoffReads(), 2); // Once per call, not once per event.
    EXPECT_EQ(store().loadSrsReviewEventCardIds(), (QStringList{"after", "at"}));

    // The event refused above is written now, which shows that the cutoff alone kept it out.
    setCutoff(std::nullopt);
    store().recordSrsReviewEvent(storeReviewEvent("before", cutoff.addMicroseconds(-1)));
    EXPECT_EQ(store().loadSrsReviewEventCardIds(), (QStringList{"after", "at", "before"}));
}

// Card id and instant identify a review. The path differs between the two calls and still only one
// row remains, so a moved file does not duplicate its history. The empty offset also replaces the
// earlier 0.
TEST_F(SrsReviewEventStoreTest, RecordingOneReviewTwiceKeepsTheSecondEventsValues)
{
    const MkDateTime at = storeUtc(2024, 5, 1, 10, 0, 0, 250);
    store().recordSrsReviewEvent(storeReviewEvent("c1", at, "a.md", 0, "1.3", {3, 0, 4}));
    store().recordSrsReviewEvent(
        SrsReviewEvent("c1", "notes\\b.md", at, storeUtc(2024, 6, 1), std::nullopt, "6.0",
                       {4, 1.5, 2, 0.25}));
    EXPECT_EQ(searchReviewEventRows(database()),
              QStringList{"c1|notes/b.md|2024-05-01T10:00:00.250Z|2024-06-01T00:00:00.000Z|NULL|"
                          "6.0|[4.0,1.5,2.0,0.25]"});
}

TEST_F(SrsReviewEventStoreTest, EventsReadBackFromABatchAreStoredAsTheirRawRecordingStoresThem)
{
    const MkDateTime cutoff = storeUtc(2024, 5, 1, 10);
    setCutoff(cutoff);
    // Each event tests one risk of the round trip: microseconds that are cut to .999, a double
    // such as 0.1 + 0.2 that needs all its digits, an event exactly at the cutoff and one just
    // before it.
    const QList<SrsReviewEvent> written {
        storeReviewEvent("micro", storeUtc(2024, 5, 2, 8, 30, 1, 999, 999), "notes\\a.md"),
        storeReviewEvent("no-offset", storeUtc(2024, 5, 3), "x//y.md", std::nullopt, "6.0",
                         {2, 0.1 + 0.2, 1e-300, 12345.678901234567}),
        storeReviewEvent("at-cutoff", cutoff),
        storeReviewEvent("before", cutoff.addMicroseconds(-1)),
    };
    const MkManualClock clock(storeUtc(2024, 6, 1));
    const QList<SrsReviewEvent> reRead =
        MkReviewEventBatch::fromJsonBytes(MkReviewEventBatch::fromEvents(written, clock).toJsonBytes())
            .events();
    // The batch keeps all four events, because the cutoff belongs to the store. Three rows remain
    // after recording, and the normalized path must arrive at the same three.
    ASSERT_EQ(reRead.size(), 4);

    store().recordSrsReviewEvents(written);
    const QStringList raw = searchReviewEventRows(database());
    ASSERT_EQ(raw.size(), 3);
    // Empties the table so that the second comparison sees only rows written by
    // recordNormalizedSrsReviewEvents, not those of the first recording.
    database().exec(QStringLiteral("DELETE FROM srs_review_events;"));
    store().recordNormalizedSrsReviewEvents(reRead);
    EXPECT_EQ(searchReviewEventRows(database()), raw);
}

TEST_F(SrsReviewEventStoreTest, EventsAreStoredCanonicalAndAnInvalidPathWritesNothing)
{
    // A local time with 250.999 milliseconds is stored as UTC ending in .250; the fraction is cut,
    // not rounded to .251. In the path, doubled and backward slashes become single ones and the
    // trailing slash goes.
    store().recordSrsReviewEvent(storeReviewEvent("c1", storeUtc(2024, 5, 1, 10, 0, 0, 250, 999).toLocal(),
                                             "notes//x\\y.md/"));
    EXPECT_EQ(searchReviewEventRows(database()),
              QStringList{"c1|notes/x/y.md|2024-05-01T10:00:00.250Z|2024-05-05T10:00:00.250Z|0|"
                          "1.3|[3.0,0.0,4.0]"});
    // The parent step in "../a.md" is what makes the path invalid. The event before it in the list
    // has already been written when the exception comes.
    EXPECT_THROW(store().recordSrsReviewEvents({storeReviewEvent("c2", storeUtc(2024, 5, 2)),
                                                storeReviewEvent("c3", storeUtc(2024, 5, 2), "../a.md")}),
                 MkFormatException);
    // The store opens no transaction: the caller's rollback takes back "c2".
    EXPECT_EQ(store().loadSrsReviewEventCardIds(), (QStringList{"c1", "c2"}));
}

// Ids are compared as text when times are equal, so "10" comes before "9" on 2 May.
TEST_F(SrsReviewEventStoreTest, EventsOfCardIdsComeInTimeThenIdOrderAndBadRowsAreSkipped)
{
    store().recordSrsReviewEvents({storeReviewEvent("9", storeUtc(2024, 5, 2)),
                                   storeReviewEvent("10", storeUtc(2024, 5, 2)),
                                   storeReviewEvent("10", storeUtc(2024, 5, 1)),
                                   storeReviewEvent("other", storeUtc(2024, 4, 1))});
    // Each bad row has one defect, such as a state that is no array, a number given as text, an
    // unreadable time or an empty model. Their times differ, so none replaces another. The good
    // row shows that whole numbers in the state and a NULL offset are fine.
    database().exec(QStringLiteral(
        "INSERT INTO srs_review_events VALUES "
        "('bad', 'a.md', '2024-05-03T00:00:00.000Z', '2024-05-04T00:00:00.000Z', 0, '1.3', 'x'),"
        "('bad', 'a.md', '2024-05-04T00:00:00.000Z', '2024-05-04T00:00:00.000Z', 0, '1.3', "
        "'{\"a\":1}'),"
        "('bad', 'a.md', '2024-05-05T00:00:00.000Z', '2024-05-04T00:00:00.000Z', 0, '1.3', "
        "'[\"3\"]'),"
        "('bad', 'a.md', 'soon', '2024-05-04T00:00:00.000Z', 0, '1.3', '[3.0]'),"
        "('bad', 'a.md', '2024-05-06T00:00:00.000Z', 'later', 0, '1.3', '[3.0]'),"
        "('bad', 'a.md', '2024-05-07T00:00:00.000Z', '2024-05-08T00:00:00.000Z', 'x', '1.3', "
        "'[3.0]'),"
        "('bad', 'a.md', '2024-05-08T00:00:00.000Z', '2024-05-09T00:00:00.000Z', 0, '1.3', "
        "'[0.0]'),"
        "('bad', 'a.md', '2024-05-09T00:00:00.000Z', '2024-05-10T00:00:00.000Z', 0, '', "
        "'[3.0]'),"
        "('good', 'a.md', '2024-05-10T00:00:00.000Z', '2024-05-11T00:00:00.000Z', NULL, '6.0', "
        "'[2, 1.5]');"));
    // "missing" has no row and simply adds nothing, while "other" has one but is not asked for and
    // must stay out.
    const QList<SrsReviewEvent> events =
        store().loadSrsReviewEventsForCardIds({"9", "10", "bad", "good", "missing"});
    QStringList seen;
    for (const SrsReviewEvent &event : events) {
        seen.append(event.id() + u'@' + event.at().toIso8601String());
    }
    EXPECT_EQ(seen, (QStringList{"10@2024-05-01T00:00:00.000Z", "10@2024-05-02T00:00:00.000Z",
                                 "9@2024-05-02T00:00:00.000Z", "good@2024-05-10T00:00:00.000Z"}));
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events.last().state(), (QList<double>{2.0, 1.5}));
    EXPECT_FALSE(events.last().offset().has_value());
    EXPECT_TRUE(events.last().due().isUtc());
}

// With the connection closed, any statement throws, as the second call shows. The first call can
// therefore only succeed by returning before it touches the database.
TEST_F(SrsReviewEventStoreTest, AnEmptyIdSetRunsNoStatement)
{
    database().close();
    EXPECT_TRUE(store().loadSrsReviewEventsForCardIds({}).isEmpty());
    EXPECT_THROW(store().loadSrsReviewEventsForCardIds({"c1"}), MkSqliteException);
}

TEST_F(SrsReviewEventStoreTest, FortyThousandIdsWorkInOneCall)
{
    // More than SQLite's default limit of 32,766 bound parameters, so one placeholder per id in a
    // single statement would fail.
    constexpr int kCount = 40'000;
    QSet<QString> ids;
    // One transaction around the loop; otherwise each of the 40,000 inserts would commit by itself
    // and the test would be very slow.
    database().exec(QStringLiteral("BEGIN;"));
    MkSqliteStatement insert = database().prepare(QStringLiteral(
        "INSERT INTO srs_review_events VALUES (?, 'a.md', ?, ?, NULL, '1.3', '[3.0]');"));
    for (int index = 0; index < kCount; ++index) {
        const QString id = QStringLiteral("card-%1").arg(index);
        ids.insert(id);
        const MkDateTime at = storeUtc(2024, 1, 1).addSeconds(index);
        insert.bindText(1, id);
        insert.bindText(2, at.toIso8601String());
        insert.bindText(3, at.addSeconds(60).toIso8601String());
        insert.run();
        // SQLite refuses new bindings on a statement that has run until it is reset.
        insert.reset();
    }
    database().exec(QStringLiteral("COMMIT;"));
    const QList<SrsReviewEvent> events = store().loadSrsReviewEventsForCardIds(ids);
    ASSERT_EQ(events.size(), kCount);
    // The events lie one second apart, so time order ends with card-39999. Sorted by id as text,
    // the last one would be card-9999.
    EXPECT_EQ(events.first().id(), QStringLiteral("card-0"));
    EXPECT_EQ(events.last().id(), QStringLiteral("card-39999"));
}

TEST_F(SrsReviewEventStoreTest, OrphanedEventsAreCountedAndDeletedByCardIdOfAnyFile)
{
    // The card lives in b.md while its event is recorded with the default path a.md. The event
    // still counts as owned, so only the card id decides what is orphaned.
    database().exec(QStringLiteral(
        "INSERT INTO search_entries VALUES (1, 'file', 'b.md', '', 'b.md', '.md', 0, 0);"
        "INSERT INTO srs_cards(entry_id, card_id, file_path, line_index, front, back) "
        "VALUES (1, 'kept', 'b.md', 0, 'F', 'B');"));
    store().recordSrsReviewEvents({storeReviewEvent("kept", storeUtc(2024, 5, 1)),
                                   storeReviewEvent("gone", storeUtc(2024, 5, 1)),
                                   storeReviewEvent("gone", storeUtc(2024, 5, 2))});
    // Counts events, not cards: "gone" has two reviews and gives 2. The deletion reports the same
    // number, and 0 once nothing is left.
    EXPECT_EQ(store().countOrphanedSrsReviewEvents(), 2);
    EXPECT_EQ(store().deleteOrphanedSrsReviewEvents(), 2);
    EXPECT_EQ(store().loadSrsReviewEventCardIds(), QStringList{"kept"});
    EXPECT_EQ(store().deleteOrphanedSrsReviewEvents(), 0);
}

TEST_F(SrsReviewEventStoreTest, OldEventsAreCountedAndDeletedByInstant)
{
    store().recordSrsReviewEvents({storeReviewEvent("a", storeUtc(2024, 5, 1, 0, 0, 0, 0)),
                                   storeReviewEvent("b", storeUtc(2024, 5, 1, 0, 0, 0, 1)),
                                   storeReviewEvent("c", storeUtc(2024, 5, 2))});
    // Older means strictly before the cutoff, so the event exactly at midnight does not count.
    EXPECT_EQ(store().countSrsReviewEventsOlderThan(storeUtc(2024, 5, 1)), 0);
    // A cutoff with microseconds: the event one millisecond before is older, the one at the
    // cutoff's millisecond is older too (it lies 999 microseconds before).
    EXPECT_EQ(store().countSrsReviewEventsOlderThan(storeUtc(2024, 5, 1, 0, 0, 0, 1, 1)), 2);
    // The same instant in local time must give the same answer: only "a" lies before 00:00:00.001
    // UTC, while "b" lies exactly on it.
    EXPECT_EQ(store().countSrsReviewEventsOlderThan(storeUtc(2024, 5, 1, 0, 0, 0, 1).toLocal()), 1);
    EXPECT_EQ(store().deleteSrsReviewEventsOlderThan(storeUtc(2024, 5, 1, 12)), 2);
    EXPECT_EQ(store().loadSrsReviewEventCardIds(), QStringList{"c"});
}

// Using a read-only connection turns an unneeded DELETE into an exception, so the test sees
// whether one was attempted and not just that no row went away.
TEST_F(SrsReviewEventStoreTest, DeletesWithNothingToDeleteRunNoDelete)
{
    store().recordSrsReviewEvent(storeReviewEvent("c", storeUtc(2024, 5, 2)));
    database().close();
    // A read-only connection refuses any DELETE, even one that would match nothing.
    MkSqliteDatabase readOnly(path(), MkSqliteDatabase::OpenMode::readOnly);
    // The cutoff callback can stay empty because this store records nothing.
    SrsReviewEventStore store(readOnly, {});
    EXPECT_EQ(store.deleteSrsReviewEventsOlderThan(storeUtc(2024, 1, 1)), 0);
    EXPECT_THROW(store.deleteSrsReviewEventsOlderThan(storeUtc(2025, 1, 1)), MkSqliteException);
    // The event has no card in srs_cards, so it is an orphan. Counting works on the read-only
    // connection, and the deletion below throws because here there is something to delete.
    EXPECT_EQ(store.countOrphanedSrsReviewEvents(), 1);
    EXPECT_THROW(store.deleteOrphanedSrsReviewEvents(), MkSqliteException);
}

} // namespace
