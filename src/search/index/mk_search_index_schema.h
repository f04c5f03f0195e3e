#pragma once

class MkSqliteDatabase;

// The layout of a workspace's search database and the way every older layout reaches it. The
// version is SQLite's user_version. The rebuildable tables (search_entries, search_entries_fts,
// srs_cards, todos) mirror the workspace and are refilled by a synchronisation; the kept tables
// (srs_review_events, search_metadata) hold what the notes alone cannot give back, so the
// migrations keep every review event they can convert.
//
// Every function raises the MkSqliteException of the statement that failed.

inline constexpr int kSearchIndexSchemaVersion = 22;

// Brings the connection's database to the current version, in one immediate transaction that
// rolls back whole on a failure. A database already at the current version sees no DDL at all;
// if its full-text rows predate their keying by entry, they are re-keyed once (SearchFtsRowIds).
void ensureSearchIndexSchema(MkSqliteDatabase &database);
// Creates search_entries_fts when it is missing.
void ensureSearchEntriesFtsTable(MkSqliteDatabase &database);
// Creates search_metadata when it is missing.
void ensureSearchMetadataTable(MkSqliteDatabase &database);
// Compacts an events table of another layout into the current one, then creates the current
// table and its indexes when they are missing.
void ensureSrsReviewEventsTable(MkSqliteDatabase &database);
// Add the named columns to an existing srs_cards table where they are missing.
void ensureSrsCardsHeadingColumn(MkSqliteDatabase &database);
void ensureSrsCardsCardIdColumn(MkSqliteDatabase &database);
void ensureSrsCardsModelStateColumns(MkSqliteDatabase &database);
// Deletes the metadata that describes the rebuildable tables' contents: the cloud manifest and
// the records of full synchronisations and heading back-fills.
void clearRebuildDependentSearchMetadata(MkSqliteDatabase &database);
