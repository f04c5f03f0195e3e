/*
 * Runs ensureSrsReviewEventsTable over tables of several other layouts and compares what is left
 * with the rows in the current format. Each parameterised case brings its own CREATE TABLE and
 * INSERT statements, which run before the conversion, and the surviving rows as text joined by
 * pipes. One shared test body carries out all cases, so a new layout needs only a new entry in the
 * list. A separate test shows the other side: a table that already has the current layout keeps
 * even rows that the conversion would refuse.
 */
#include "search/index/mk_search_index_schema.h"

#include "search/mk_search_schema_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The columns rating, next_interval and next_ease_factor have no declared type, so SQLite stores
// whatever an INSERT gives: 3, 'good', '4.0', 1e300 or 'x'. The cases rely on this to plant values
// of the wrong kind. There is no state or model column here, so the conversion has to build both:
// the expected rows carry model 1.1 and a state of rating and ease.
const QString kEaseFactorTable = QStringLiteral(
    "CREATE TABLE srs_review_events (id INTEGER PRIMARY KEY, card_id TEXT, file_path TEXT, "
    "reviewed_at TEXT, rating, scheduled_due_date TEXT, next_due_date TEXT, next_interval, "
    "next_ease_factor);");
// This layout has a state of its own beside the rating, so the two can contradict each other. The
// offset is not stored either; it can only come from comparing reviewed_at with previous_due_date.
const QString kGenericTable = QStringLiteral(
    "CREATE TABLE srs_review_events (id INTEGER PRIMARY KEY, card_id TEXT, file_path TEXT, "
    "reviewed_at TEXT, rating, previous_due_date TEXT, next_model TEXT, next_due_date TEXT, "
    "next_state TEXT);");
// The names match the current columns except for last_due, which stands where the offset is now. A
// NULL there has to end as a NULL offset, not as 0.
const QString kLastDueTable = QStringLiteral(
    "CREATE TABLE srs_review_events (id TEXT, path TEXT, at TEXT, due TEXT, last_due TEXT, "
    "model TEXT, state TEXT);");
// All current columns are present plus durable, so the extra column alone makes the table differ
// by name. The offset is already stored and must be copied, not computed again.
const QString kDurableTable = QStringLiteral(
    "CREATE TABLE srs_review_events (id TEXT, path TEXT, at TEXT, due TEXT, offset, model TEXT, "
    "state TEXT, durable INTEGER);");

// One input of the shared test. The table and rows fields are complete SQL statements, run as they
// stand and in that order.
struct CompactionCase
{
    // Becomes the last part of the test's name, so it must be unique in the list and may hold only
    // letters, digits and underscores.
    const char *name;
    QString table;
    QString rows;
    // One string per surviving row, in the order id, path, at, due, offset, model, state. An empty
    // list means that every inserted row must be dropped.
    QStringList expected;
};

class SrsReviewEventCompactionTest : public testing::TestWithParam<CompactionCase>
{
};

TEST_P(SrsReviewEventCompactionTest, OldRowsBecomeCurrentEventsOrAreDropped)
{
    // Declared before the database so that it is destroyed after it: the connection is closed
    // before the folder is deleted, which matters on platforms that refuse to remove open files.
    QTemporaryDir folder;
    MkSqliteDatabase database(folder.filePath(QStringLiteral("events.sqlite")));
    database.exec(GetParam().table);
    database.exec(GetParam().rows);
    // The table already exists at this point, so the call has to recognise its columns and convert
    // the rows rather than simply create an empty table.
    ensureSrsReviewEventsTable(database);
    EXPECT_EQ(searchReviewEventRows(database), GetParam().expected);
    // Looks for more than the table itself: a temporary copy left behind, or an automatic index
    // named after the table, would also match the pattern and break the comparison. Both named
    // indexes must exist after a conversion too, even when no row survived.
    EXPECT_EQ(searchQueryRows(database, QStringLiteral(
                  "SELECT name FROM sqlite_master WHERE name LIKE '%srs_review_events%' "
                  "ORDER BY name;")),
              (QStringList{"idx_srs_review_events_at", "idx_srs_review_events_path_at",
                           "srs_review_events"}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SrsReviewEventCompactionTest,
    testing::Values(
        CompactionCase{"EaseFactorWithoutNextDueUsesTheInterval", kEaseFactorTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 3, NULL, '', 4, 2.5);",
                       {"c1|a.md|2024-05-01T10:00:00.000Z|2024-05-05T10:00:00.000Z|NULL|1.1|"
                        "[3.0,2.5]"}},
        CompactionCase{"EaseFactorRatingByName", kEaseFactorTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 'good', NULL, '', 4.9, 2.5);",
                       {"c1|a.md|2024-05-01T10:00:00.000Z|2024-05-05T10:00:00.000Z|NULL|1.1|"
                        "[3.0,2.5]"}},
        CompactionCase{"EaseFactorRatingAsNumberText", kEaseFactorTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', '4.0', NULL, '2024-05-09T10:00:00Z', NULL, 3);",
                       {"c1|a.md|2024-05-01T10:00:00.000Z|2024-05-09T10:00:00.000Z|NULL|1.1|"
                        "[4.0,3.0]"}},
        CompactionCase{"EaseFactorUnknownRatingIsDropped", kEaseFactorTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 7, NULL, '', 4, 2.5);",
                       {}},
        CompactionCase{"EaseFactorNegativeIntervalIsDropped", kEaseFactorTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 3, NULL, NULL, -1, 2.5);",
                       {}},
        // A damaged interval must not overflow the time arithmetic.
        CompactionCase{"EaseFactorDueOutsideTheTimeRangeIsDropped", kEaseFactorTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 3, NULL, NULL, 9223372036854775807, 2.5),"
                       "(2, 'c2', 'a.md', '2024-05-01T10:00:00.000Z', 3, NULL, NULL, 1e300, 2.5),"
                       "(3, 'c3', 'a.md', '2024-05-01T10:00:00.000Z', 3, NULL, NULL, 99999999, 2.5);",
                       {}},
        CompactionCase{"EaseFactorWithoutFiniteEaseIsDropped", kEaseFactorTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 3, NULL, '2024-05-05T10:00:00Z', 4, 'x');",
                       {}},
        CompactionCase{"GenericColonStateNotMatchingTheRatingIsDropped", kGenericTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 3, NULL, '1.3', '2024-05-05T10:00:00Z', "
                       "'2:5.1:3');",
                       {}},
        CompactionCase{"GenericColonStateMatchingTheRatingIsKept", kGenericTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 2, NULL, '1.3', '2024-05-05T10:00:00Z', "
                       "'2:5.1:3');",
                       {"c1|a.md|2024-05-01T10:00:00.000Z|2024-05-05T10:00:00.000Z|NULL|1.3|"
                        "[2.0,5.1,3.0]"}},
        CompactionCase{"GenericJsonStateWithTextNumbers", kGenericTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 'hard', '2024-05-01T09:00:00Z', '6.0', "
                       "'2024-05-05T10:00:00Z', '[2, \"1.5\", 3]');",
                       {"c1|a.md|2024-05-01T10:00:00.000Z|2024-05-05T10:00:00.000Z|0|6.0|"
                        "[2.0,1.5,3.0]"}},
        CompactionCase{"GenericStateWithABadElementIsDropped", kGenericTable,
                       "INSERT INTO srs_review_events VALUES (1, 'c1', 'a.md', "
                       "'2024-05-01T10:00:00.000Z', 2, NULL, '1.3', '2024-05-05T10:00:00Z', "
                       "'[2, null]'), (2, 'c2', 'a.md', '2024-05-01T10:00:00.000Z', 2, NULL, "
                       "'1.3', '2024-05-05T10:00:00Z', '2:x');",
                       {}},
        CompactionCase{"BackSlashesOfThePathBecomeSlashes", kLastDueTable,
                       "INSERT INTO srs_review_events VALUES ('c1', 'notes\\a.md', "
                       "'2024-05-01T10:00:00Z', '2024-05-05T10:00:00Z', NULL, '1.3', "
                       "'[3,0,4]');",
                       {"c1|notes/a.md|2024-05-01T10:00:00.000Z|2024-05-05T10:00:00.000Z|NULL|"
                        "1.3|[3.0,0.0,4.0]"}},
        CompactionCase{"TwoRowsOfOneReviewLeaveTheLaterOne", kLastDueTable,
                       "INSERT INTO srs_review_events VALUES ('c1', 'a.md', "
                       "'2024-05-01T10:00:00.0001Z', '2024-05-05T10:00:00Z', NULL, '1.3', "
                       "'[3,0,4]'), ('c1', 'b.md', '2024-05-01T10:00:00.0009Z', "
                       "'2024-05-06T10:00:00Z', NULL, '1.3', '[4,0,5]');",
                       {"c1|b.md|2024-05-01T10:00:00.000Z|2024-05-06T10:00:00.000Z|NULL|1.3|"
                        "[4.0,0.0,5.0]"}},
        CompactionCase{"RowsWithoutIdPathOrInstantAreDropped", kLastDueTable,
                       "INSERT INTO srs_review_events VALUES ('', 'a.md', "
                       "'2024-05-01T10:00:00Z', '2024-05-05T10:00:00Z', NULL, '1.3', '[3]'),"
                       "('c1', NULL, '2024-05-01T10:00:00Z', '2024-05-05T10:00:00Z', NULL, "
                       "'1.3', '[3]'), ('c2', 'a.md', 'soon', '2024-05-05T10:00:00Z', NULL, "
                       "'1.3', '[3]'), ('c3', 'a.md', '2024-05-01T10:00:00Z', 'later', NULL, "
                       "'1.3', '[3]'), ('c4', 'a.md', '2024-05-01T10:00:00Z', "
                       "'2024-05-05T10:00:00Z', NULL, '', '[3]');",
                       {}},
        CompactionCase{"CurrentColumnsWithAnExtraOneKeepTheStoredOffset", kDurableTable,
                       "INSERT INTO srs_review_events VALUES ('c1', 'a.md', "
                       "'2024-05-01T10:00:00Z', '2024-05-05T10:00:00Z', -3, '1.3', "
                       "'[1.0,0.0,1.0]', 0);",
                       {"c1|a.md|2024-05-01T10:00:00.000Z|2024-05-05T10:00:00.000Z|-3|1.3|"
                        "[1.0,0.0,1.0]"}},
        CompactionCase{"UnknownLayoutEndsEmpty",
                       "CREATE TABLE srs_review_events (card TEXT, at TEXT, state TEXT);",
                       "INSERT INTO srs_review_events VALUES ('c1', '2024-05-01T10:00:00Z', "
                       "'[3]');",
                       {}}),
    [](const testing::TestParamInfo<CompactionCase> &info) { return std::string(info.param.name); });

// Guards against converting on every start: a second call on a current table must not rewrite its
// rows.
TEST(SrsReviewEventCompactionTableTest, CurrentTableIsLeftAsItIs)
{
    QTemporaryDir folder;
    MkSqliteDatabase database(folder.filePath(QStringLiteral("events.sqlite")));
    // The database is still empty, so this call creates the table in its current layout, with the
    // seven columns the INSERT below fills by position.
    ensureSrsReviewEventsTable(database);
    // A value the compaction would refuse survives, so no copy took place.
    database.exec(QStringLiteral("INSERT INTO srs_review_events VALUES ('c1', 'a\\b.md', "
                                 "'x', 'y', NULL, '1.3', 'not json');"));
    // A conversion here would turn the backslash into a slash or drop the row, since 'x' and 'y'
    // are no instants and the state is no JSON. Finding the row unchanged therefore tells a
    // skipped conversion from a harmless one.
    ensureSrsReviewEventsTable(database);
    EXPECT_EQ(searchReviewEventRows(database),
              QStringList{QStringLiteral("c1|a\\b.md|x|y|NULL|1.3|not json")});
}

} // namespace
