/*
 * Checks where full-text rows are placed: an entry's rows share one range of rowids computed from
 * the entry id, with the entry row at offset 0 and text block n at offset n + 1. The fixture
 * writes an index by hand with rows at scattered rowids, and ensureSearchIndexSchema or
 * SearchIndex::openAtPath then moves them. The rows have to be in the file before that open,
 * because the open does the moving. The tests compare rowids, rows and search hits afterwards,
 * also for a later note write and for an entry id too large to place.
 */
#include "search/index/mk_search_fts_row_ids.h"

#include "foundation/mk_exceptions.h"
#include "search/index/mk_search_index.h"
#include "search/index/mk_search_index_schema.h"
#include "search/mk_search_schema_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Distance between the first rowids of neighbouring entry ids: entry 2 starts at 2 * kEntryStride,
// and its block 1 sits at 2 * kEntryStride + 2.
constexpr qint64 kEntryStride = qint64(1) << SearchFtsRowIds::kOrdinalBits;

// Rows as an index written before the keying left them: SQLite's own rowids, one of an entry's
// rows already at another entry's new first rowid, and a row of an entry that is gone.
QString legacyRowsScript(qint64 extraEntryId = 0)
{
    QString script = QStringLiteral(
        "INSERT INTO search_entries VALUES (1, 'folder', 'notes', '', 'notes', NULL, 1, 0);"
        "INSERT INTO search_entries VALUES (2, 'file', 'notes/a.md', 'notes', 'a.md', '.md', 1, 9);"
        "INSERT INTO search_entries VALUES (3, 'file', 'notes/b.md', 'notes', 'b.md', '.md', 1, 9);"
        "INSERT INTO search_entries_fts(rowid, entry_id, row_kind, block_index, parent_path, "
        "entry_name, block_text, plain_text) VALUES "
        "(1, 2, 'block', 1, 'notes', 'a.md', 'Second', 'second body'),"
        "(2, 3, 'entry', NULL, 'notes', 'b.md', 'B', ''),"
        "(%1, 2, 'entry', NULL, 'notes', 'a.md', 'A', ''),"
        "(%2, 2, 'block', 0, 'notes', 'a.md', 'First', 'first body'),"
        "(7, 1, 'entry', NULL, '', 'notes', '', ''),"
        "(9, 99, 'entry', NULL, 'notes', 'gone.md', 'Gone', '');");
    // Entry 2's entry row is already where it belongs, while its block 0 occupies the rowid that
    // entry 3's entry row needs. Moving rows one at a time could therefore run into a taken rowid.
    script = script.arg(2 * kEntryStride).arg(3 * kEntryStride);
    // Appended after the arg calls above, because this text has a %1 of its own that they would
    // have filled.
    if (extraEntryId > 0) {
        script += QStringLiteral(
            "INSERT INTO search_entries VALUES (%1, 'file', 'far.md', '', 'far.md', '.md', 1, 1);"
            "INSERT INTO search_entries_fts(rowid, entry_id, row_kind, block_index, parent_path, "
            "entry_name, block_text, plain_text) VALUES (11, %1, 'entry', NULL, '', 'far.md', "
            "'Far', '');").arg(extraEntryId);
    }
    return script;
}

QString rowLine(qint64 rowId, const char *rest)
{
    return QString::number(rowId) + u'|' + QString::fromUtf8(rest);
}

// Expected result of moving the rows of legacyRowsScript. Block 1 follows block 0 although it had
// the lowest rowid before, and entry 99 has no row.
const QStringList kKeyedRows = {
    rowLine(1 * kEntryStride, "1|entry|NULL|"),
    rowLine(2 * kEntryStride, "2|entry|NULL|A"),
    rowLine(2 * kEntryStride + 1, "2|block|0|First"),
    rowLine(2 * kEntryStride + 2, "2|block|1|Second"),
    rowLine(3 * kEntryStride, "3|entry|NULL|B"),
};

class SearchFtsRowIdsTest : public testing::Test
{
protected:
    QString path() const { return m_folder.filePath(QStringLiteral("notes_fts.sqlite")); }

    // Creates the tables, then the rows, then the version. An empty versionScript stamps version
    // 22 directly; otherwise the named script runs last, over a database that already has its
    // rows.
    void buildLegacyIndex(const QString &versionScript, qint64 extraEntryId = 0)
    {
        MkSqliteDatabase database(path());
        runSearchFixtureScripts(database, {QStringLiteral("current_layout.sql")});
        database.exec(legacyRowsScript(extraEntryId));
        if (versionScript.isEmpty()) {
            database.exec(QStringLiteral("PRAGMA user_version = 22;"));
        } else {
            runSearchFixtureScripts(database, {versionScript});
        }
    }

    static QStringList ftsRows(MkSqliteDatabase &database)
    {
        return searchQueryRows(database, QStringLiteral(
            "SELECT rowid, entry_id, row_kind, block_index, block_text FROM search_entries_fts "
            "ORDER BY rowid;"));
    }

    static bool ftsIntegrityHolds(MkSqliteDatabase &database)
    {
        // The insert is a command to the full-text table, not a row: SQLite checks the index and
        // reports a mismatch as an error, which arrives here as an exception.
        try {
            database.exec(QStringLiteral(
                "INSERT INTO search_entries_fts(search_entries_fts) VALUES('integrity-check');"));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }

    // The join drops a hit whose entry no longer exists, so a leftover row shows in ftsRows but
    // not here.
    static QStringList matches(MkSqliteDatabase &database, const QString &expression)
    {
        MkSqliteStatement select = database.prepare(QStringLiteral(
            "SELECT search_entries.path, search_entries_fts.block_text FROM search_entries_fts "
            "JOIN search_entries ON search_entries.id = search_entries_fts.entry_id "
            "WHERE search_entries_fts MATCH ? ORDER BY search_entries_fts.rowid;"));
        select.bindText(1, expression);
        QStringList rows;
        while (select.step()) {
            rows.append(select.columnText(0) + u'|' + select.columnText(1));
        }
        return rows;
    }

private:
    QTemporaryDir m_folder;
};

TEST(SearchFtsRowIdLayoutTest, AnEntrysRowsAreOneRangeAndIdsOutsideTheLayoutRaise)
{
    EXPECT_EQ(SearchFtsRowIds::rowId(0, 0), 0);
    EXPECT_EQ(SearchFtsRowIds::rowId(1, 0), kEntryStride);
    EXPECT_EQ(SearchFtsRowIds::rowId(1, 5), kEntryStride + 5);
    // Ranges touch without overlapping, and the last range ends on the largest qint64, so a higher
    // entry id has no rowids left.
    EXPECT_EQ(SearchFtsRowIds::lastRowId(1) + 1, SearchFtsRowIds::firstRowId(2));
    EXPECT_EQ(SearchFtsRowIds::lastRowId(SearchFtsRowIds::kMaxEntryId),
              std::numeric_limits<qint64>::max());
    const std::pair<qint64, qint64> outside[] = {
        {-1, 0},
        {SearchFtsRowIds::kMaxEntryId + 1, 0},
        {1, -1},
        {1, SearchFtsRowIds::kMaxOrdinal + 1},
    };
    for (const auto &[entryId, ordinal] : outside) {
        EXPECT_THROW(SearchFtsRowIds::rowId(entryId, ordinal), MkStateException)
            << entryId << " " << ordinal;
    }
}

class SearchFtsRekeyTest : public SearchFtsRowIdsTest,
                           public testing::WithParamInterface<const char *>
{
};

TEST_P(SearchFtsRekeyTest, OpeningMovesEveryRowIntoItsEntrysRangeOnce)
{
    buildLegacyIndex(QString::fromUtf8(GetParam()));
    MkSqliteDatabase database(path());
    ensureSearchIndexSchema(database);
    EXPECT_EQ(searchQueryInteger(database, QStringLiteral("PRAGMA user_version;")), 22);
    // The entry row first, then the blocks in order; the row of the vanished entry is dropped.
    EXPECT_EQ(ftsRows(database), kKeyedRows);
    EXPECT_TRUE(SearchFtsRowIds::areKeyedByEntry(database));
    EXPECT_TRUE(ftsIntegrityHolds(database));
    EXPECT_EQ(matches(database, QStringLiteral("second")), QStringList{"notes/a.md|Second"});
    EXPECT_EQ(matches(database, QStringLiteral("gone")), QStringList());

    // A later open finds the layout recorded and writes nothing.
    MkSqliteDatabase observer(path());
    // data_version changes on a connection when another connection commits a change, not for its
    // own writes. The observer therefore stays open and reads it before and after a separate
    // connection runs the schema check.
    const qint64 before = searchQueryInteger(observer, QStringLiteral("PRAGMA data_version;"));
    {
        MkSqliteDatabase again(path());
        ensureSearchIndexSchema(again);
    }
    EXPECT_EQ(searchQueryInteger(observer, QStringLiteral("PRAGMA data_version;")), before);
    EXPECT_EQ(ftsRows(observer), kKeyedRows);
}

INSTANTIATE_TEST_SUITE_P(CurrentAndMigratedVersions, SearchFtsRekeyTest,
                         testing::Values("", "version_21.sql"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // Tests the first character: an empty string starts with its
                             // terminator and gives Version22. The file name itself can't serve,
                             // since gtest accepts just letters, digits and underscores here.
                             return std::string(*info.param ? "Version21" : "Version22");
                         });

TEST_F(SearchFtsRowIdsTest, ACurrentIndexWithoutItsMetadataTableIsRekeyedToo)
{
    buildLegacyIndex(QString());
    {
        MkSqliteDatabase database(path());
        // The version still says 22, so the version number can't be what makes the next open move
        // the rows.
        database.exec(QStringLiteral("DROP TABLE search_metadata;"));
    }
    MkSqliteDatabase database(path());
    EXPECT_FALSE(SearchFtsRowIds::areKeyedByEntry(database));
    ensureSearchIndexSchema(database);
    EXPECT_EQ(ftsRows(database), kKeyedRows);
    EXPECT_TRUE(SearchFtsRowIds::areKeyedByEntry(database));
}

TEST_F(SearchFtsRowIdsTest, ANoteWrittenAfterTheRekeyingReplacesExactlyItsOwnRows)
{
    buildLegacyIndex(QString());
    std::unique_ptr<SearchIndex> index = SearchIndex::openAtPath(path());
    const QString markdown = QStringLiteral("# Fresh\nnew body\n");
    // Under root /ws this path is notes/a.md, the existing entry 2, so the new rows land in its
    // range. The note shrinks from two blocks to one, which leaves rowid 2 * kEntryStride + 2 to
    // be cleared.
    index->upsertMarkdownContent(markdown, MkDateTime::fromMillisecondsSinceEpoch(5, true),
                                 QStringLiteral("/ws/notes/a.md"), QStringLiteral("/ws"),
                                 markdown.size());
    MkSqliteDatabase database(path());
    EXPECT_EQ(ftsRows(database),
              (QStringList{kKeyedRows[0], rowLine(2 * kEntryStride, "2|entry|NULL|Fresh"),
                           rowLine(2 * kEntryStride + 1, "2|block|0|Fresh"), kKeyedRows[4]}));
    // The old words must be gone from the full-text index too; body stood in both old blocks and
    // may now match just once.
    EXPECT_EQ(matches(database, QStringLiteral("first OR second")), QStringList());
    EXPECT_EQ(matches(database, QStringLiteral("body")), QStringList{"notes/a.md|Fresh"});
    EXPECT_TRUE(ftsIntegrityHolds(database));

    index->removePath(QStringLiteral("/ws/notes/a.md"), QStringLiteral("/ws"), false);
    EXPECT_EQ(ftsRows(database), (QStringList{kKeyedRows[0], kKeyedRows[4]}));
}

TEST_F(SearchFtsRowIdsTest, AnEntryIdOutsideTheLayoutFailsTheOpenAndMovesNothing)
{
    const qint64 farEntry = SearchFtsRowIds::kMaxEntryId + 1;
    buildLegacyIndex(QString(), farEntry);
    QStringList before;
    {
        MkSqliteDatabase database(path());
        before = ftsRows(database);
    }
    // Stays open across the failure, because a temp table belongs to its connection and the last
    // check looks for one left behind.
    MkSqliteDatabase database(path());
    EXPECT_THROW(ensureSearchIndexSchema(database), MkStateException);
    // Entries 1 to 3 would have fitted, yet their rows must not move either: the change applies as
    // a whole or not at all.
    EXPECT_EQ(ftsRows(database), before);
    EXPECT_FALSE(SearchFtsRowIds::areKeyedByEntry(database));
    EXPECT_TRUE(ftsIntegrityHolds(database));
    // Nothing of the failed attempt is left on the connection.
    EXPECT_EQ(searchQueryInteger(database, QStringLiteral(
                  "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'mk_keyed_fts_rows';")),
              0);
}

} // namespace
