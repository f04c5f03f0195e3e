#pragma once

#include <QtGlobal>

#include <limits>

class MkSqliteDatabase;

// Where the full-text rows of an entry live. Row `ordinal` of entry `entryId` (the entry row 0,
// its text blocks 1, 2, …) has the rowid `entryId << kOrdinalBits | ordinal`, so an entry's rows
// are one rowid range, which FTS5 finds through its content table's key. entry_id is UNINDEXED
// and a delete by it reads the whole table.
class SearchFtsRowIds
{
public:
    SearchFtsRowIds() = delete;

    static constexpr int kOrdinalBits = 28;
    static constexpr qint64 kMaxOrdinal = (qint64(1) << kOrdinalBits) - 1;
    static constexpr qint64 kMaxEntryId = std::numeric_limits<qint64>::max() >> kOrdinalBits;

    // Raises MkStateException for an id or ordinal outside the layout.
    static qint64 rowId(qint64 entryId, qint64 ordinal);
    static qint64 firstRowId(qint64 entryId) { return rowId(entryId, 0); }
    static qint64 lastRowId(qint64 entryId) { return rowId(entryId, kMaxOrdinal); }

    // Whether the database records its rows as keyed by entry. A database that lacks the
    // full-text or the entries table counts as keyed: there is nothing to move.
    static bool areKeyedByEntry(MkSqliteDatabase &database);
    // Moves rows that SQLite numbered itself (an index written before the layout) into their
    // entries' ranges, in entry order, dropping rows of entries that no longer exist, and records
    // the layout in search_metadata. Runs in the caller's transaction; an entry id outside the
    // layout raises MkStateException before any row moves.
    static void keyByEntry(MkSqliteDatabase &database);
    // Records the layout, creating search_metadata when it is missing.
    static void recordKeyedByEntry(MkSqliteDatabase &database);
};
