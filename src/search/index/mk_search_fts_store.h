#pragma once

#include "search/content/mk_plain_text_extractor.h"
#include "search/index/mk_search_entry_store.h"
#include "search/queries/mk_file_modified_date_range.h"
#include "search/queries/mk_full_text_search_result.h"

#include <optional>

class MkSqliteDatabase;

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
    void deleteRows(qint64 entryId);
    void clear();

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

    MkSqliteDatabase &m_database;
};
