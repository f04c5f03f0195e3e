#include "search/index/mk_search_fts_row_ids.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_index_schema.h"

#include <QStringList>

#include <optional>
#include <utility>

namespace {

// The value is the layout's ordinal width, so a later layout sees an older one as unkeyed.
const QString kKeyedRowsMetadataKey = QStringLiteral("search.fts-row-ids.v1");

QString keyedRowsMetadataValue()
{
    return QString::number(SearchFtsRowIds::kOrdinalBits);
}

} // namespace

qint64 SearchFtsRowIds::rowId(qint64 entryId, qint64 ordinal)
{
    if (entryId < 0 || entryId > kMaxEntryId || ordinal < 0 || ordinal > kMaxOrdinal) {
        throw MkStateException(
            QStringLiteral("Search entry %1 has no full-text row %2").arg(entryId).arg(ordinal));
    }
    return (entryId << kOrdinalBits) | ordinal;
}

bool SearchFtsRowIds::areKeyedByEntry(MkSqliteDatabase &database)
{
    MkSqliteStatement tables = database.prepare(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' "
        "AND name IN ('search_entries_fts', 'search_entries', 'search_metadata');"));
    QStringList names;
    while (tables.step()) {
        names.append(tables.columnText(0));
    }
    if (!names.contains(QStringLiteral("search_entries_fts"))
        || !names.contains(QStringLiteral("search_entries"))) {
        return true;
    }
    // Without the metadata table the layout was never recorded; the index makes the table
    // again when it opens, so the rows are re-keyed now.
    if (!names.contains(QStringLiteral("search_metadata"))) {
        return false;
    }
    MkSqliteStatement select =
        database.prepare(QStringLiteral("SELECT value FROM search_metadata WHERE key = ?;"));
    select.bindText(1, kKeyedRowsMetadataKey);
    return select.step() && select.columnText(0) == keyedRowsMetadataValue();
}

void SearchFtsRowIds::keyByEntry(MkSqliteDatabase &database)
{
    // The rows are copied aside first: an old rowid may be another entry's new one, so they
    // cannot be renumbered in place. Within an entry the entry row comes first, then the blocks
    // in their order, as a fresh write numbers them.
    database.exec(QStringLiteral(
        "DROP TABLE IF EXISTS temp.mk_keyed_fts_rows;"
        "CREATE TEMP TABLE mk_keyed_fts_rows AS SELECT search_entries.id AS entry_id, "
        "ROW_NUMBER() OVER (PARTITION BY search_entries.id ORDER BY fts.row_kind <> 'entry', "
        "fts.block_index, fts.rowid) - 1 AS ordinal, fts.row_kind, fts.block_index, "
        "fts.parent_path, fts.entry_name, fts.block_text, fts.plain_text "
        "FROM search_entries_fts AS fts "
        "JOIN search_entries ON search_entries.id = fts.entry_id;"));
    std::optional<std::pair<qint64, qint64>> outsideRow;
    {
        MkSqliteStatement outside = database.prepare(QStringLiteral(
            "SELECT entry_id, ordinal FROM temp.mk_keyed_fts_rows "
            "WHERE entry_id < 0 OR entry_id > ? OR ordinal > ? LIMIT 1;"));
        outside.bindInt64(1, kMaxEntryId);
        outside.bindInt64(2, kMaxOrdinal);
        if (outside.step()) {
            outsideRow = {outside.columnInt64(0), outside.columnInt64(1)};
        }
    }
    if (outsideRow) {
        database.exec(QStringLiteral("DROP TABLE temp.mk_keyed_fts_rows;"));
        rowId(outsideRow->first, outsideRow->second);
    }
    // A new table instead of a delete of every row, which FTS5 does row by row, each row's
    // tokens read back and deleted; the declaration is the same.
    database.exec(QStringLiteral("DROP TABLE search_entries_fts;"));
    ensureSearchEntriesFtsTable(database);
    {
        MkSqliteStatement insert = database.prepare(QStringLiteral(
            "INSERT INTO search_entries_fts(rowid, entry_id, row_kind, block_index, parent_path, "
            "entry_name, block_text, plain_text) "
            "SELECT (entry_id << ?) + ordinal, entry_id, row_kind, block_index, parent_path, "
            "entry_name, block_text, plain_text FROM temp.mk_keyed_fts_rows "
            "ORDER BY entry_id, ordinal;"));
        insert.bindInt64(1, kOrdinalBits);
        insert.run();
    }
    database.exec(QStringLiteral("DROP TABLE temp.mk_keyed_fts_rows;"));
    recordKeyedByEntry(database);
}

void SearchFtsRowIds::recordKeyedByEntry(MkSqliteDatabase &database)
{
    ensureSearchMetadataTable(database);
    MkSqliteStatement upsert = database.prepare(QStringLiteral(
        "INSERT INTO search_metadata(key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"));
    upsert.bindText(1, kKeyedRowsMetadataKey);
    upsert.bindText(2, keyedRowsMetadataValue());
    upsert.run();
}
