#pragma once

#include "search/content/mk_plain_text_extractor.h"
#include "search/index/mk_search_entry_store.h"
#include "search/queries/mk_file_modified_date_range.h"
#include "search/queries/mk_full_text_search_result.h"

#include <optional>

class MkSqliteDatabase;
class MkSqliteStatement;

// The full-text rows of notes and folders and the query over them. Every row repeats its
// entry's parent path and name, so one row can match a path and a text together. An entry's
// rows sit in its rowid range (SearchFtsRowIds).
class SearchFtsStore
{
public:
    explicit SearchFtsStore(MkSqliteDatabase &database);

    // Replaces a note's rows: one entry row with the title, one row per text block. Runs in the
    // caller's transaction.
    void upsertFile(const QList<MkPlainTextBlock> &blocks, const SearchEntryRecord &entry,
                    const QString &title);
    // Replaces a folder's one row; `ownTransaction` wraps it in one immediate transaction.
    void upsertFolder(const SearchEntryRecord &entry, bool ownTransaction);
    // Also drops the entry's rows still held.
    void deleteRows(qint64 entryId);
    void clear();

    // Between these, inserted rows wait in memory and go in together at `insertHeldRows`, in the
    // caller's transaction. Every write statement that may have to be undone alone makes FTS5
    // write out the terms it holds as a segment of their own, so rows inserted between a bulk
    // write's other statements would leave a segment per note for FTS5 to merge again.
    void holdInserts();
    void insertHeldRows();
    // Forgets the held rows without writing them, as after a failed transaction.
    void dropHeldRows();

    // At most 60 results for what the user typed, best first by bm25 (names rank above paths
    // and headings, body text lowest). Nothing searchable runs no statement. With a range only
    // files modified within it. SQLite errors and a row of unknown type are raised.
    QList<FullTextSearchResult> query(const QString &text,
                                      const std::optional<FileModifiedDateRange> &range = {});

    static constexpr int kRowLimit = 480;

private:
    void insertRow(qint64 rowId, const QString &rowKind, std::optional<qsizetype> blockIndex,
                   const SearchEntryRecord &entry, const QString &blockText,
                   const QString &plainText);

    struct Row
    {
        qint64 rowId = 0;
        QString rowKind;
        std::optional<qsizetype> blockIndex;
        qint64 entryId = 0;
        QString parentPath;
        QString entryName;
        QString blockText;
        QString plainText;
    };

    void writeRow(MkSqliteStatement &insert, const Row &row);

    MkSqliteDatabase &m_database;
    bool m_holdingInserts = false;
    QList<Row> m_heldRows;
};
