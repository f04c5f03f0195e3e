/*
 * Brings the SQLite file behind a search index to the schema version this code expects, creating,
 * converting or dropping tables as needed. ensureSearchIndexSchema sets up the connection, then
 * either finds the version current or takes the write lock and runs the whole migration in one
 * transaction, so other connections see the old schema or the new one. The numbered steps each
 * lift user_version by one; a database they cannot bring to the current version loses its index
 * tables and gets empty ones. The srs_review_events table is converted instead of being dropped
 * with them. The column checks and IF NOT EXISTS clauses let the same helpers serve new, old and
 * half-converted tables.
 */
#include "search/index/mk_search_index_schema.h"

#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_sqlite_exception.h"
#include "search/index/mk_search_fts_row_ids.h"
#include "search/index/mk_search_schema_support.h"
#include "search/index/mk_search_write_retry.h"
#include "srs/scheduling/mk_review_time.h"

#include <chrono>
#include <thread>

namespace mk_search_schema {

QStringList tableColumns(MkSqliteDatabase &database, const QString &table)
{
    MkSqliteStatement statement = database.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?);"));
    statement.bindText(1, table);
    QStringList names;
    while (statement.step()) {
        names.append(statement.columnText(0));
    }
    return names;
}

// A newly created file reports 0, which is also what dropSearchIndexSchemaTables stores.
int userVersion(MkSqliteDatabase &database)
{
    MkSqliteStatement statement = database.prepare(QStringLiteral("PRAGMA user_version;"));
    return statement.step() ? int(statement.columnInt64(0)) : 0;
}

void setUserVersion(MkSqliteDatabase &database, int version)
{
    database.exec(QStringLiteral("PRAGMA user_version = %1;").arg(version));
}

} // namespace mk_search_schema

using namespace mk_search_schema;

namespace {

const QString kEventsTable = QStringLiteral("srs_review_events");

// Also false when the table does not exist, so callers need no separate check for that.
bool tableHasColumn(MkSqliteDatabase &database, const QString &table, const QString &column)
{
    return tableColumns(database, table).contains(column);
}

// Adds each missing column of `columns` (name, declaration) to an existing table.
void addMissingColumns(MkSqliteDatabase &database, const QString &table,
                       const QList<std::pair<QString, QString>> &columns)
{
    const QStringList existing = tableColumns(database, table);
    // ALTER TABLE would fail on a missing table. Skipping is enough here, because runMigration
    // ends by creating absent tables with their full set of columns.
    if (existing.isEmpty()) {
        return;
    }
    for (const auto &[name, declaration] : columns) {
        if (!existing.contains(name)) {
            // Identifiers cannot be bound, so table, name and declaration go into the SQL
            // unescaped and must be constants from this code. SQLite also refuses a NOT NULL
            // column here unless its declaration has a non-null default.
            database.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3;")
                              .arg(table, name, declaration));
        }
    }
}

// The key (id, at) allows one row per id and instant. IF NOT EXISTS leaves a table of an older
// layout untouched, so such a table must be converted before this runs; ensureSrsReviewEventsTable
// does that.
void createCurrentSrsReviewEventsTable(MkSqliteDatabase &database)
{
    database.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS srs_review_events ("
        "id TEXT NOT NULL, path TEXT NOT NULL, at TEXT NOT NULL, due TEXT NOT NULL, "
        "offset INTEGER, model TEXT NOT NULL, state TEXT NOT NULL, "
        "PRIMARY KEY(id, at)) WITHOUT ROWID;"
        "CREATE INDEX IF NOT EXISTS idx_srs_review_events_at ON srs_review_events(at);"
        "CREATE INDEX IF NOT EXISTS idx_srs_review_events_path_at "
        "ON srs_review_events(path, at);"));
}

// Leaves srs_cards and srs_review_events in place; migration steps that want srs_cards rebuilt
// drop it themselves. The version 0 set at the end lasts only when runMigration calls this after
// its loop: inside a step, the loop overwrites it with the step's next number.
void dropSearchIndexSchemaTables(MkSqliteDatabase &database)
{
    database.exec(QStringLiteral("DROP TABLE IF EXISTS search_entries_fts;"
                                 "DROP TABLE IF EXISTS search_entries;"
                                 "DROP TABLE IF EXISTS notes_fts;"
                                 "DROP TABLE IF EXISTS notes;"
                                 "DROP TABLE IF EXISTS todos;"));
    // The metadata table came with version 12 to 13, so an older database may lack it, and the
    // DELETE that follows could not be prepared. The completion marks must go together with the
    // rows, or they would vouch for a synchronisation whose results are gone.
    ensureSearchMetadataTable(database);
    clearRebuildDependentSearchMetadata(database);
    setUserVersion(database, 0);
}

void migrateTodosToVersion11(MkSqliteDatabase &database)
{
    addMissingColumns(database, QStringLiteral("todos"),
                      {{QStringLiteral("remind_before_seconds"), QStringLiteral("INTEGER")}});
}

// The events table of versions 14 and 15 kept local times with microseconds, so one review
// could appear twice; the instants become canonical and the first row of each review stays.
void migrateSrsReviewEventIdentityToVersion16(MkSqliteDatabase &database)
{
    // Only the older layout has reviewed_at. A database that had no events table at step 13
    // received the current one there, with `at` in its place, and has nothing to rewrite.
    if (!tableHasColumn(database, kEventsTable, QStringLiteral("reviewed_at"))) {
        return;
    }
    // All rows are read before the first update, since SQLite does not define whether a running
    // SELECT sees rows of its table changed underneath it.
    QList<std::pair<std::int64_t, QString>> rewrites;
    {
        MkSqliteStatement select = database.prepare(
            QStringLiteral("SELECT id, reviewed_at FROM srs_review_events;"));
        while (select.step()) {
            // Rows skipped here, or whose text does not parse, keep their stored value and still
            // take part in the duplicate check below.
            if (select.columnType(1) != MkSqliteColumnType::text) {
                continue;
            }
            const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(select.columnText(1));
            if (parsed) {
                rewrites.append({select.columnInt64(0),
                                 canonicalReviewInstant(*parsed).toIso8601String()});
            }
        }
    }
    MkSqliteStatement update = database.prepare(
        QStringLiteral("UPDATE srs_review_events SET reviewed_at = ? WHERE id = ?;"));
    for (const auto &[id, reviewedAt] : rewrites) {
        update.bindText(1, reviewedAt);
        update.bindInt64(2, id);
        update.run();
        // A statement must be reset before new values can be bound to it for the next row.
        update.reset();
    }
    // The order matters: duplicates show up only once the instants are rewritten, and the unique
    // index cannot be built while any remain. If rows 3 and 7 now share card_id and reviewed_at,
    // MIN(id) keeps 3 and row 7 is deleted.
    database.exec(QStringLiteral(
        "DELETE FROM srs_review_events WHERE id NOT IN ("
        "SELECT MIN(id) FROM srs_review_events GROUP BY card_id, reviewed_at);"
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_srs_review_events_identity "
        "ON srs_review_events(card_id, reviewed_at);"));
}

// Cards are dropped along with the index tables, and the end of runMigration creates them again,
// empty. The review events stay.
void migrateGenericReviewStateToVersion18(MkSqliteDatabase &database)
{
    database.exec(QStringLiteral("DROP TABLE IF EXISTS srs_cards;"));
    dropSearchIndexSchemaTables(database);
}

void migrateReviewOffsetToVersion20(MkSqliteDatabase &database)
{
    // Step 18 has already ensured the table for databases that came through it, so it can be
    // absent only when the migration starts at version 19.
    if (!tableColumns(database, kEventsTable).isEmpty()) {
        compactSrsReviewEventsTable(database);
    }
    database.exec(QStringLiteral("DROP TABLE IF EXISTS srs_cards;"));
    dropSearchIndexSchemaTables(database);
}

void migrateReviewEventAuthorityToVersion21(MkSqliteDatabase &database)
{
    const QStringList columns = tableColumns(database, kEventsTable);
    if (!columns.isEmpty() && !columns.contains(QStringLiteral("durable"))) {
        // Adding a NOT NULL column requires a default, and that default of 1 would also apply to
        // existing rows. The UPDATE therefore sets those to 0, leaving 1 for rows inserted later
        // without a value.
        database.exec(QStringLiteral(
            "ALTER TABLE srs_review_events ADD COLUMN durable INTEGER NOT NULL DEFAULT 1 "
            "CHECK(durable IN (0, 1));"
            "UPDATE srs_review_events SET durable = 0;"));
    }
}

// The durable column identifies the layout that step 20 leaves behind, so a database passing
// through both steps gains the column and is compacted right after.
void migrateSourceNeutralReviewEventsToVersion22(MkSqliteDatabase &database)
{
    if (tableHasColumn(database, kEventsTable, QStringLiteral("durable"))) {
        compactSrsReviewEventsTable(database);
    }
}

// Takes a database from version `from` to `from` + 1. The loop in runMigration stores the new
// number, so `run` only has to change the tables.
struct MigrationStep
{
    int from;
    void (*run)(MkSqliteDatabase &database);
};

// Expects an open write transaction and foreign keys switched off, as ensureSearchIndexSchema
// arranges.
void runMigration(MkSqliteDatabase &database)
{
    // The steps must stay in ascending order without gaps. The empty step 14 shows why: without it
    // a version 14 database would match nothing and lose its index tables below.
    static const MigrationStep steps[] = {
        {10, migrateTodosToVersion11},
        {11, ensureSrsCardsHeadingColumn},
        {12, ensureSearchMetadataTable},
        {13,
         [](MkSqliteDatabase &db) {
             // These helpers build today's layout, not that of version 14, so later steps can find
             // their change already made and have to test for it.
             ensureSrsCardsCardIdColumn(db);
             ensureSrsReviewEventsTable(db);
         }},
        {14, [](MkSqliteDatabase &) {}},
        {15, migrateSrsReviewEventIdentityToVersion16},
        {16, ensureSrsCardsModelStateColumns},
        {17, migrateGenericReviewStateToVersion18},
        {18, ensureSrsReviewEventsTable},
        {19, migrateReviewOffsetToVersion20},
        {20, migrateReviewEventAuthorityToVersion21},
        {21, migrateSourceNeutralReviewEventsToVersion22},
    };
    for (const MigrationStep &step : steps) {
        // The version is read again for each step, so one pass carries a database along the chain:
        // from 18 it runs steps 18, 19, 20 and 21 and arrives at 22.
        if (userVersion(database) == step.from) {
            step.run(database);
            setUserVersion(database, step.from + 1);
        }
    }
    // Reached by new files at version 0, by versions below 10 and by versions newer than this code
    // knows, since no step matches them.
    if (userVersion(database) != kSearchIndexSchemaVersion) {
        dropSearchIndexSchemaTables(database);
    }
    // From here on the statements run for every migrated database: they create what is missing and
    // leave kept tables alone.
    database.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS search_entries ("
        "id INTEGER PRIMARY KEY, "
        "type TEXT NOT NULL CHECK(type IN ('file', 'folder')), "
        "path TEXT NOT NULL UNIQUE, parent_path TEXT NOT NULL, entry_name TEXT NOT NULL, "
        "extension TEXT, modified_at INTEGER, size INTEGER);"
        "CREATE INDEX IF NOT EXISTS idx_search_entries_parent_path "
        "ON search_entries(parent_path);"
        "CREATE INDEX IF NOT EXISTS idx_search_entries_type ON search_entries(type);"));
    ensureSearchEntriesFtsTable(database);
    ensureSearchMetadataTable(database);
    database.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS srs_cards ("
        "id INTEGER PRIMARY KEY, "
        "entry_id INTEGER NOT NULL REFERENCES search_entries(id) ON DELETE CASCADE, "
        "card_id TEXT, file_path TEXT NOT NULL, line_index INTEGER NOT NULL, "
        "front TEXT NOT NULL, back TEXT NOT NULL, heading TEXT, due_date TEXT, "
        "reviewed_at TEXT, offset INTEGER, model TEXT, state TEXT);"));
    // A kept srs_cards table is not altered by the CREATE above, so missing columns are added
    // here. This has to come before the indexes, because the one on card_id fails without its
    // column.
    ensureSrsCardsHeadingColumn(database);
    ensureSrsCardsCardIdColumn(database);
    ensureSrsCardsModelStateColumns(database);
    database.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_srs_cards_file_path ON srs_cards(file_path);"
        "CREATE INDEX IF NOT EXISTS idx_srs_cards_due_date ON srs_cards(due_date);"
        "CREATE INDEX IF NOT EXISTS idx_srs_cards_card_id ON srs_cards(card_id);"));
    ensureSrsReviewEventsTable(database);
    database.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS todos ("
        "id INTEGER PRIMARY KEY, "
        "entry_id INTEGER NOT NULL REFERENCES search_entries(id) ON DELETE CASCADE, "
        "file_path TEXT NOT NULL, line_index INTEGER NOT NULL, title TEXT NOT NULL, "
        "details TEXT NOT NULL DEFAULT '', due_date TEXT, remind_before_seconds INTEGER, "
        "status TEXT NOT NULL DEFAULT 'todo');"
        "CREATE INDEX IF NOT EXISTS idx_todos_file_path ON todos(file_path);"
        "CREATE INDEX IF NOT EXISTS idx_todos_due_date ON todos(due_date);"
        "CREATE INDEX IF NOT EXISTS idx_todos_status ON todos(status);"));
    // Rows of a kept full-text table (an older version whose tables stay) move to their
    // entries' ranges; a new table is empty and only the layout is recorded.
    if (!SearchFtsRowIds::areKeyedByEntry(database)) {
        SearchFtsRowIds::keyByEntry(database);
    }
    // Stored last and in the same transaction as the tables, so the current number is never
    // committed over an unfinished schema.
    if (userVersion(database) != kSearchIndexSchemaVersion) {
        setUserVersion(database, kSearchIndexSchemaVersion);
    }
}

// Switching to the write-ahead log needs the file to itself for a moment, and SQLite can answer
// busy at once, without waiting in its busy handler, while another connection switches or
// reads; so the switch is retried for as long as the busy timeout.
void enableWriteAheadLog(MkSqliteDatabase &database)
{
    // Matches the 5000 ms busy timeout. The deadline is checked only after a failed attempt, so at
    // least one is made, and an attempt that itself waits in the busy handler can end later than
    // the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        try {
            database.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
            return;
        } catch (const MkSqliteException &error) {
            // Errors other than a held lock are passed on at once; past the deadline the busy
            // error itself reaches the caller.
            if (!isSearchIndexLockBusy(error.primaryCode())
                || std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

// Must be called outside a transaction, on each new connection: the log mode stays with the file,
// but busy_timeout and foreign_keys belong to the connection. The timeout comes first so that the
// later statements already wait for locks.
void ensureSearchIndexSchema(MkSqliteDatabase &database)
{
    database.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    enableWriteAheadLog(database);
    if (userVersion(database) == kSearchIndexSchemaVersion) {
        database.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        // Tested first without a lock, so that opening an up-to-date database does not have to
        // wait for writers.
        if (!SearchFtsRowIds::areKeyedByEntry(database)) {
            // Once per database that was written before the full-text rows were keyed by entry.
            database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
            commitSearchTransaction(database, [&database] {
                // Tested again under the write lock, as another connection may have moved the rows
                // since the first look.
                if (!SearchFtsRowIds::areKeyedByEntry(database)) {
                    SearchFtsRowIds::keyByEntry(database);
                }
            });
        }
        return;
    }
    // Outside any transaction: SQLite ignores the setting inside one.
    database.exec(QStringLiteral("PRAGMA foreign_keys = OFF;"));
    // With enforcement on, dropping search_entries would first delete its rows and so set off the
    // cascades of the tables that refer to it.
    try {
        // Waits for the write lock as long as the busy timeout allows; a BEGIN that fails has
        // nothing to roll back.
        database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
        commitSearchTransaction(database, [&database] {
            // Another process may have migrated while this one waited for the lock.
            if (userVersion(database) != kSearchIndexSchemaVersion) {
                runMigration(database);
            }
        });
    } catch (...) {
        // Switched back on before rethrowing, so that a failed migration does not leave the
        // connection with enforcement off.
        database.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        throw;
    }
    database.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
}

// UNINDEXED columns are stored but not searchable, so finding rows by entry_id alone means a scan;
// row ids keyed by entry avoid it. SQLite cannot add columns to an FTS5 table, so a new column set
// needs a drop and a refill.
void ensureSearchEntriesFtsTable(MkSqliteDatabase &database)
{
    database.exec(QStringLiteral(
        "CREATE VIRTUAL TABLE IF NOT EXISTS search_entries_fts USING fts5("
        "entry_id UNINDEXED, row_kind UNINDEXED, block_index UNINDEXED, "
        "parent_path, entry_name, block_text, plain_text);"));
}

void ensureSearchMetadataTable(MkSqliteDatabase &database)
{
    database.exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS search_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"));
}

// The table counts as current when it has exactly these seven columns, in whatever order. One that
// still carries durable has eight and is converted. The list must match
// createCurrentSrsReviewEventsTable, or a table just created would be taken for an old one.
void ensureSrsReviewEventsTable(MkSqliteDatabase &database)
{
    static const QStringList currentColumns = {
        QStringLiteral("id"),     QStringLiteral("path"),  QStringLiteral("at"),
        QStringLiteral("due"),    QStringLiteral("offset"), QStringLiteral("model"),
        QStringLiteral("state"),
    };
    const QStringList columns = tableColumns(database, kEventsTable);
    if (!columns.isEmpty()) {
        bool current = columns.size() == currentColumns.size();
        for (const QString &name : currentColumns) {
            current = current && columns.contains(name);
        }
        if (!current) {
            compactSrsReviewEventsTable(database);
        }
    }
    // Runs for a current table too, where it adds only the indexes that are missing.
    createCurrentSrsReviewEventsTable(database);
}

void ensureSrsCardsHeadingColumn(MkSqliteDatabase &database)
{
    addMissingColumns(database, QStringLiteral("srs_cards"),
                      {{QStringLiteral("heading"), QStringLiteral("TEXT")}});
}

void ensureSrsCardsCardIdColumn(MkSqliteDatabase &database)
{
    addMissingColumns(database, QStringLiteral("srs_cards"),
                      {{QStringLiteral("card_id"), QStringLiteral("TEXT")}});
}

// Each column is tested by itself, so a table that has some of them gains just the rest. Existing
// rows read NULL in the new columns.
void ensureSrsCardsModelStateColumns(MkSqliteDatabase &database)
{
    addMissingColumns(database, QStringLiteral("srs_cards"),
                      {{QStringLiteral("model"), QStringLiteral("TEXT")},
                       {QStringLiteral("state"), QStringLiteral("TEXT")},
                       {QStringLiteral("reviewed_at"), QStringLiteral("TEXT")},
                       {QStringLiteral("offset"), QStringLiteral("INTEGER")}});
}

// Removes one exact key and two families of keys that end in a root directory. The retention
// cutoff is kept, as the review events it governs are kept too. The search_metadata table must
// already exist.
void clearRebuildDependentSearchMetadata(MkSqliteDatabase &database)
{
    // Prefixes are compared with substr because their underscores would act as wildcards in LIKE.
    // Each is bound twice, once for its length and once for the comparison: for the heading
    // prefix, the first 24 characters of the key must equal it.
    MkSqliteStatement statement = database.prepare(QStringLiteral(
        "DELETE FROM search_metadata WHERE key = ? "
        "OR substr(key, 1, length(?)) = ? OR substr(key, 1, length(?)) = ?;"));
    const QString fullSyncPrefix = QStringLiteral("workspace_full_sync_completed_at::");
    const QString headingPrefix = QStringLiteral("srs_heading_backfill_v2:");
    statement.bindText(1, QStringLiteral("cloud.remote-manifest.v1"));
    statement.bindText(2, fullSyncPrefix);
    statement.bindText(3, fullSyncPrefix);
    statement.bindText(4, headingPrefix);
    statement.bindText(5, headingPrefix);
    statement.run();
}
