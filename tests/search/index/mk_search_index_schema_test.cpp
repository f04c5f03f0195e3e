/*
 * Puts SQLite files of several schema versions through ensureSearchIndexSchema and checks that
 * they end at version 22 with the same tables and indexes, and which rows outlive the change. A
 * typical test lets buildFixture write an old database from scripts and close it, then opens the
 * same path again, migrates it and compares text dumps of the schema and rows with the lists kept
 * here. The dumps are sorted by their queries, so the expected lists have to follow the same
 * order. Other tests cover a migration that fails, two connections that migrate at the same
 * moment, the clearing of metadata and the helpers that add columns.
 */
#include "search/index/mk_search_index_schema.h"

#include "foundation/mk_sqlite_exception.h"
#include "search/mk_search_schema_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Each row joins id, path, at, due, offset, model and state with bars. The first has offset 0 and
// the second NULL, so a migration that turned an absent offset into zero, or the reverse, would
// show.
const QStringList kCurrentEvents = {
    QStringLiteral("c1|notes/a.md|2024-03-01T10:00:00.000Z|2024-03-05T10:00:00.000Z|0|1.3|"
                   "[3.0,0.0,4.0]"),
    QStringLiteral("c2|notes/b.md|2024-03-02T11:30:00.250Z|2024-03-03T11:30:00.250Z|NULL|6.0|"
                   "[1.0,2.5,5.0,0.0]"),
};

// Where the full-text rows sit; every database at the current version records it.
const QString kRowLayoutKey = QStringLiteral("search.fts-row-ids.v1");

// Sorted by key, because metadataKeys() returns them that way and the tests compare the whole
// list. A new key has to go in at its sorted place.
const QStringList kKeptMetadataKeys = {
    QStringLiteral("local.review-events.imported-content.v1"),
    kRowLayoutKey,
    QStringLiteral("srs.review-events.retention-cutoff.v1"),
};

class SearchIndexSchemaTest : public testing::Test
{
protected:
    // Gives the same file on each call within a test, which lets a test reopen what buildFixture
    // wrote or reach it through a second connection.
    QString path() const { return m_folder.filePath(QStringLiteral("notes_fts.sqlite")); }

    // A database file built from the scripts, closed again so the test opens it afresh.
    void buildFixture(const QStringList &scripts)
    {
        MkSqliteDatabase database(path());
        runSearchFixtureScripts(database, scripts);
    }

    static int version(MkSqliteDatabase &database)
    {
        // SQLite stores user_version as a 32-bit number, so the narrowing loses nothing.
        return int(searchQueryInteger(database, QStringLiteral("PRAGMA user_version;")));
    }

    static QStringList schemaNames(MkSqliteDatabase &database)
    {
        // Leaves out SQLite's own objects, such as automatic indexes, and the shadow tables behind
        // the full-text table. The last underscore in the second pattern stands for one more
        // character, so search_entries_fts itself stays in the list. Sorting by type first puts
        // indexes ahead of tables.
        return searchQueryRows(database, QStringLiteral(
            "SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
            "AND name NOT LIKE 'search_entries_fts_%' ORDER BY type, name;"));
    }

    static QStringList columns(MkSqliteDatabase &database, const QString &table)
    {
        MkSqliteStatement statement =
            database.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?);"));
        statement.bindText(1, table);
        QStringList names;
        while (statement.step()) {
            names.append(statement.columnText(0));
        }
        return names;
    }

    static qint64 rowCount(MkSqliteDatabase &database, const QString &table)
    {
        // Table names here are the test's own.
        return searchQueryInteger(database, QStringLiteral("SELECT COUNT(*) FROM %1;").arg(table));
    }

    static QStringList metadataKeys(MkSqliteDatabase &database)
    {
        return searchQueryRows(database,
                               QStringLiteral("SELECT key FROM search_metadata ORDER BY key;"));
    }

private:
    // Made afresh for each test and removed with the fixture, after the connections local to the
    // test body have closed.
    QTemporaryDir m_folder;
};

// Has to match the order and filters of schemaNames(): indexes before tables, each group by name,
// without the full-text shadow tables.
const QStringList kCurrentSchemaNames = {
    QStringLiteral("index:idx_search_entries_parent_path"),
    QStringLiteral("index:idx_search_entries_type"),
    QStringLiteral("index:idx_srs_cards_card_id"),
    QStringLiteral("index:idx_srs_cards_due_date"),
    QStringLiteral("index:idx_srs_cards_file_path"),
    QStringLiteral("index:idx_srs_review_events_at"),
    QStringLiteral("index:idx_srs_review_events_path_at"),
    QStringLiteral("index:idx_todos_due_date"),
    QStringLiteral("index:idx_todos_file_path"),
    QStringLiteral("index:idx_todos_status"),
    QStringLiteral("table:search_entries"),
    QStringLiteral("table:search_entries_fts"),
    QStringLiteral("table:search_metadata"),
    QStringLiteral("table:srs_cards"),
    QStringLiteral("table:srs_review_events"),
    QStringLiteral("table:todos"),
};

TEST_F(SearchIndexSchemaTest, NewFileGetsEveryTableAndIndexAndOnlyTheRowLayoutAsMetadata)
{
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    EXPECT_EQ(schemaNames(database), kCurrentSchemaNames);
    EXPECT_EQ(metadataKeys(database), QStringList{kRowLayoutKey});
    // Write-ahead logging is stored in the file, while the foreign key switch and the busy timeout
    // belong to the connection. The latter two therefore have to be set at each opening, even when
    // no migration is due.
    EXPECT_EQ(searchQueryRows(database, QStringLiteral("PRAGMA journal_mode;")),
              QStringList{QStringLiteral("wal")});
    EXPECT_EQ(searchQueryInteger(database, QStringLiteral("PRAGMA foreign_keys;")), 1);
    EXPECT_EQ(searchQueryInteger(database, QStringLiteral("PRAGMA busy_timeout;")), 5000);
    EXPECT_EQ(columns(database, QStringLiteral("srs_review_events")),
              (QStringList{"id", "path", "at", "due", "offset", "model", "state"}));
    // The layout is the one the fixture scripts write as current.
    MkSqliteDatabase reference(path() + QStringLiteral(".reference"));
    runSearchFixtureScripts(reference, {QStringLiteral("current_layout.sql")});
    // Guards the fixtures as well as the schema: if the two drifted apart, the migration tests
    // would start from a layout that the code doesn't create. The events table isn't in this loop
    // because its columns are compared with a literal list above.
    for (const char *table : {"search_entries", "srs_cards", "todos", "search_metadata"}) {
        EXPECT_EQ(columns(database, table), columns(reference, table)) << table;
    }
    EXPECT_EQ(schemaNames(reference), kCurrentSchemaNames);
}

TEST_F(SearchIndexSchemaTest, CurrentVersionSeesNoDdlEvenWithATableMissing)
{
    buildFixture({QStringLiteral("current_layout.sql"), QStringLiteral("current_rows.sql"),
                  QStringLiteral("version_22_without_todos.sql")});
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    EXPECT_TRUE(columns(database, QStringLiteral("todos")).isEmpty());
    EXPECT_EQ(rowCount(database, QStringLiteral("search_entries")), 2);
    // The fixture's five keys, and the row layout its one full-text row was moved to.
    EXPECT_EQ(metadataKeys(database).size(), 6);
    EXPECT_TRUE(metadataKeys(database).contains(kRowLayoutKey));
    EXPECT_EQ(searchQueryInteger(database, QStringLiteral("PRAGMA foreign_keys;")), 1);
}

// One starting database and what must remain of it. The scripts run in list order on the same
// file, so a later one can alter what an earlier one built.
struct DropCase
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    QStringList scripts;
    QStringList events;
    // Expected srs_cards rows, with values in the column order of the query in the test.
    QStringList cards;
};

class SearchIndexSchemaDropTest : public SearchIndexSchemaTest,
                                  public testing::WithParamInterface<DropCase>
{
};

// Runs for a version older than 22 and for one newer, and both must end at 22. What can be built
// again from elsewhere is emptied, while cards, review events and the kept metadata keys must come
// through.
TEST_P(SearchIndexSchemaDropTest, RebuildableTablesStartEmptyWhileCardsAndEventsStay)
{
    buildFixture(GetParam().scripts);
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    EXPECT_EQ(schemaNames(database), kCurrentSchemaNames);
    for (const char *table : {"search_entries", "search_entries_fts", "todos"}) {
        EXPECT_EQ(rowCount(database, table), 0) << table;
    }
    EXPECT_EQ(metadataKeys(database), kKeptMetadataKeys);
    // Names its columns rather than using a star, so the result doesn't depend on the order in
    // which a migration added them.
    EXPECT_EQ(searchQueryRows(database, QStringLiteral(
                  "SELECT id, card_id, file_path, front, back, heading, due_date, model, state, "
                  "reviewed_at, offset FROM srs_cards ORDER BY id;")),
              GetParam().cards);
    EXPECT_EQ(searchReviewEventRows(database), GetParam().events);
}

// The version 9 card comes out with NULL for card_id, heading and the four scheduling columns,
// while the version 23 card keeps its values in all of them. The version 9 event also shows a
// converted state: two numbers under model 1.1, where the current rows have three or four.
INSTANTIATE_TEST_SUITE_P(
    OldAndNewerVersions, SearchIndexSchemaDropTest,
    testing::Values(
        DropCase{"Version9",
                 {QStringLiteral("version_9.sql")},
                 {QStringLiteral("c1|notes/a.md|2024-03-01T12:00:00.000Z|"
                                 "2024-03-05T12:00:00.000Z|2|1.1|[3.0,2.5]")},
                 {QStringLiteral("1|NULL|notes/a.md|Front|Back|NULL|2024-03-05|NULL|NULL|NULL|"
                                 "NULL")}},
        DropCase{"Version23",
                 {QStringLiteral("current_layout.sql"), QStringLiteral("current_rows.sql"),
                  QStringLiteral("version_23.sql")},
                 kCurrentEvents,
                 {QStringLiteral("1|c1|notes/a.md|Front|Back|Heading|2024-03-05|1.3|"
                                 "[3.0,0.0,4.0]|2024-03-01T10:00:00.000Z|0")}}),
    [](const testing::TestParamInfo<DropCase> &info) { return std::string(info.param.name); });

// Unlike the drop cases above, cards are emptied here along with the other rebuildable tables, and
// only the events and the kept metadata must survive.
TEST_F(SearchIndexSchemaTest, Version19CompactsCurrentEventsAndKeepsTheirValues)
{
    buildFixture({QStringLiteral("current_layout.sql"), QStringLiteral("current_rows.sql"),
                  QStringLiteral("version_19.sql")});
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    EXPECT_EQ(searchReviewEventRows(database), kCurrentEvents);
    EXPECT_EQ(schemaNames(database), kCurrentSchemaNames);
    for (const char *table : {"search_entries", "search_entries_fts", "todos", "srs_cards"}) {
        EXPECT_EQ(rowCount(database, table), 0) << table;
    }
    EXPECT_EQ(metadataKeys(database), kKeptMetadataKeys);
}

TEST_F(SearchIndexSchemaTest, Version13ReachesTheCurrentEventsTableThroughItsOwnStep)
{
    buildFixture({QStringLiteral("version_13.sql")});
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    EXPECT_EQ(schemaNames(database), kCurrentSchemaNames);
    // The order counts as well as the names: a table that got its columns one by one in another
    // order would fail here.
    EXPECT_EQ(columns(database, QStringLiteral("srs_review_events")),
              (QStringList{"id", "path", "at", "due", "offset", "model", "state"}));
    EXPECT_EQ(columns(database, QStringLiteral("srs_cards")).size(), 13);
}

TEST_F(SearchIndexSchemaTest, Version15KeepsTheFirstRowOfAReviewStoredTwice)
{
    buildFixture({QStringLiteral("version_15.sql")});
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    // The compaction alone would keep row 2 (rating 2, ease 1.9), the later one in table order.
    EXPECT_EQ(searchReviewEventRows(database),
              (QStringList{QStringLiteral("c1|notes/a.md|2024-03-01T10:00:00.100Z|"
                                          "2024-03-05T10:00:00.100Z|NULL|1.1|[3.0,2.5]"),
                           QStringLiteral("c2|notes/b.md|2024-03-02T09:00:00.000Z|"
                                          "2024-03-12T09:00:00.000Z|NULL|1.1|[4.0,2.8]")}));
    EXPECT_EQ(schemaNames(database), kCurrentSchemaNames);
}

TEST_F(SearchIndexSchemaTest, Version17ConvertsGenericStateEvents)
{
    buildFixture({QStringLiteral("version_17.sql")});
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    // The offset 2 and the three-number state under model 1.3 must both come out of the older
    // event form, in the layout that current events use.
    EXPECT_EQ(searchReviewEventRows(database),
              QStringList{QStringLiteral("c1|notes/a.md|2024-03-04T10:00:00.000Z|"
                                         "2024-03-08T10:00:00.000Z|2|1.3|[3.0,0.0,4.0]")});
    EXPECT_EQ(rowCount(database, QStringLiteral("srs_cards")), 0);
    EXPECT_EQ(schemaNames(database), kCurrentSchemaNames);
}

TEST_F(SearchIndexSchemaTest, Version21LosesItsDurableColumnAndKeepsItsEvents)
{
    buildFixture({QStringLiteral("current_layout.sql"), QStringLiteral("current_rows.sql"),
                  QStringLiteral("version_21.sql")});
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(version(database), 22);
    // Both this check and the next are needed: an events table created anew and left empty would
    // also lack the column, and only the row comparison would notice.
    EXPECT_FALSE(columns(database, QStringLiteral("srs_review_events")).contains("durable"));
    EXPECT_EQ(searchReviewEventRows(database), kCurrentEvents);
    EXPECT_EQ(schemaNames(database), kCurrentSchemaNames);
}

// The fixture makes the migration from version 20 throw. Everything it did before that must be
// undone, including the version number.
TEST_F(SearchIndexSchemaTest, FailedMigrationRollsBackWholeAndSwitchesForeignKeysOn)
{
    buildFixture({QStringLiteral("current_layout.sql"), QStringLiteral("current_rows.sql"),
                  QStringLiteral("version_20_events_view.sql")});
    MkSqliteDatabase database(path());
    // Includes the SQL text of each object, so a changed column or constraint shows up even when
    // the names stay the same.
    const QStringList schemaBefore = searchQueryRows(
        database, QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name;"));
    EXPECT_THROW(ensureSearchIndexSchema(database), MkSqliteException);
    EXPECT_EQ(version(database), 20);
    EXPECT_EQ(searchQueryRows(database, QStringLiteral(
                  "SELECT type, name, sql FROM sqlite_master ORDER BY name;")),
              schemaBefore);
    EXPECT_EQ(rowCount(database, QStringLiteral("kept_events")), 1);
    EXPECT_EQ(rowCount(database, QStringLiteral("search_entries")), 2);
    EXPECT_EQ(metadataKeys(database).size(), 5);
    EXPECT_EQ(searchQueryInteger(database, QStringLiteral("PRAGMA foreign_keys;")), 1);
    // No transaction is left open: a write of this connection commits on its own.
    database.exec(QStringLiteral("INSERT INTO search_metadata VALUES ('probe', 'x');"));
    MkSqliteDatabase other(path());
    // The second connection sees committed rows only, so the five keys plus the probe make six
    // only if the insert was committed.
    EXPECT_EQ(rowCount(other, QStringLiteral("search_metadata")), 6);
}

TEST_F(SearchIndexSchemaTest, TwoConnectionsOpeningAtOnceBothSucceedAndOnlyOneMigrates)
{
    buildFixture({QStringLiteral("current_layout.sql"), QStringLiteral("current_rows.sql"),
                  QStringLiteral("version_19.sql")});
    // Counts the threads that hold an open connection. Each waits for the count to reach 2, so
    // both start the schema call at nearly the same moment.
    std::atomic<int> ready = 0;
    // Each thread writes only to its own slot and the slots are read after both joins, so they
    // need no lock.
    QString errors[2];
    QStringList events[2];
    int versions[2] = {0, 0};
    const auto open = [&](int slot) {
        // An exception that leaves a std::thread ends the whole process, so it is kept as text and
        // checked after the joins.
        try {
            MkSqliteDatabase database(path());
            ++ready;
            while (ready.load() < 2) {
                std::this_thread::yield();
            }
            ensureSearchIndexSchema(database);
            versions[slot] = version(database);
            events[slot] = searchReviewEventRows(database);
        } catch (const std::exception &error) {
            errors[slot] = QString::fromUtf8(error.what());
        }
    };
    std::thread first(open, 0);
    std::thread second(open, 1);
    first.join();
    second.join();
    // The single migration is seen through its results: the connection that comes second must wait
    // without an error, find version 22 and read the same events.
    for (int slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(errors[slot], QString()) << slot;
        EXPECT_EQ(versions[slot], 22) << slot;
        EXPECT_EQ(events[slot], kCurrentEvents) << slot;
    }
}

TEST_F(SearchIndexSchemaTest, ClearingRebuildDependentMetadataComparesPrefixesExactly)
{
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    MkSqliteStatement insert =
        database.prepare(QStringLiteral("INSERT INTO search_metadata VALUES (?, 'v');"));
    // One key must match whole, so its variant with a trailing x stays. The other two are prefixes
    // that end in a colon, and the first of these matches even with nothing after it. The
    // upper-case key would be lost to a LIKE comparison, which ignores ASCII case and treats
    // underscores as wildcards.
    const QStringList keys = {
        "cloud.remote-manifest.v1",           "cloud.remote-manifest.v1x",
        "workspace_full_sync_completed_at::", "workspace_full_sync_completed_at::/a%b_c",
        "workspace_full_sync_completed_at:/", "srs_heading_backfill_v2:C:\\ws",
        "srs_heading_backfill_v2",            "x:srs_heading_backfill_v2:/ws",
        "WORKSPACE_FULL_SYNC_COMPLETED_AT::/a",
    };
    for (const QString &key : keys) {
        insert.bindText(1, key);
        insert.run();
        // A statement that has run must be reset before it takes new values. After the last key
        // this also finishes the insert before the clearing starts.
        insert.reset();
    }
    clearRebuildDependentSearchMetadata(database);
    // Four of the nine keys go and five stay, next to the row layout key. The order is by byte
    // value, so the upper-case key comes first.
    EXPECT_EQ(metadataKeys(database),
              (QStringList{"WORKSPACE_FULL_SYNC_COMPLETED_AT::/a", "cloud.remote-manifest.v1x",
                           kRowLayoutKey, "srs_heading_backfill_v2",
                           "workspace_full_sync_completed_at:/", "x:srs_heading_backfill_v2:/ws"}));
}

TEST_F(SearchIndexSchemaTest, ColumnBackFillsAddOnlyMissingColumnsOfAnExistingTable)
{
    MkSqliteDatabase database(path());
    // With no srs_cards table these calls must do nothing: neither raise nor create it.
    ensureSrsCardsHeadingColumn(database);
    ensureSrsCardsCardIdColumn(database);
    ensureSrsCardsModelStateColumns(database);
    EXPECT_TRUE(columns(database, QStringLiteral("srs_cards")).isEmpty());

    database.exec(QStringLiteral("CREATE TABLE srs_cards (id INTEGER PRIMARY KEY, model TEXT);"));
    // The table already has model, so only state, reviewed_at and offset are added.
    ensureSrsCardsModelStateColumns(database);
    ensureSrsCardsHeadingColumn(database);
    // The repeated call must notice the column, since SQLite raises an error when a column is
    // added twice. Added columns go to the end, so the expected list also records the order of the
    // calls.
    ensureSrsCardsHeadingColumn(database);
    EXPECT_EQ(columns(database, QStringLiteral("srs_cards")),
              (QStringList{"id", "model", "state", "reviewed_at", "offset", "heading"}));
}

} // namespace
