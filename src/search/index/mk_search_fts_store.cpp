/*
 * Writes the full-text rows of each entry and turns ranked matches back into search results. A
 * file becomes one entry row followed by a row per text block, a folder a single entry row, and
 * each rewrite first deletes the entry's whole rowid range. Inserts either run at once or, after
 * holdInserts(), wait in a queue until insertHeldRows() writes them or dropHeldRows() discards
 * them; deletes never wait. A query reads entry rows and block rows differently, then hands the
 * combined list to SearchResultProcessor.
 */
#include "search/index/mk_search_fts_store.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_fts_row_ids.h"
#include "search/index/mk_search_paths.h"
#include "search/index/mk_search_write_retry.h"
#include "search/queries/mk_search_fts_query.h"
#include "search/queries/mk_search_result_processor.h"

#include <utility>

namespace {

// Must equal the opening marker passed to snippet() in kQuerySelect, or no row would count as a
// match.
const QString kMatchMarker = QStringLiteral("[[[");

// writeRow() binds these by position. The rowid is given explicitly so that the row lands in its
// entry's range, where deleteRows() finds it.
const QString kInsertRowSql = QStringLiteral(
    "INSERT INTO search_entries_fts(rowid, entry_id, row_kind, block_index, parent_path, "
    "entry_name, block_text, plain_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?);");

// Selected columns, in this order.
enum FtsQueryColumn
{
    pathColumn,
    typeColumn,
    parentPathColumn,
    entryNameColumn,
    rowKindColumn,
    blockIndexColumn,
    snipParentPathColumn,
    snipEntryNameColumn,
    snipBlockTextColumn,
    snipPlainTextColumn,
};

// The number in each snippet() call is a column position in the full-text table, not in this list:
// parent_path is 3 there, while its snippet is column 6 here. FtsQueryColumn mirrors this list, so
// the two must change together. Each snippet holds at most 18 tokens.
const QString kQuerySelect = QStringLiteral(
    "SELECT search_entries.path, search_entries.type, search_entries.parent_path, "
    "search_entries.entry_name, search_entries_fts.row_kind, search_entries_fts.block_index, "
    "snippet(search_entries_fts, 3, '[[[', ']]]', '...', 18) AS snip_parent_path, "
    "snippet(search_entries_fts, 4, '[[[', ']]]', '...', 18) AS snip_entry_name, "
    "snippet(search_entries_fts, 5, '[[[', ']]]', '...', 18) AS snip_block_text, "
    "snippet(search_entries_fts, 6, '[[[', ']]]', '...', 18) AS snip_plain_text "
    "FROM search_entries_fts "
    "JOIN search_entries ON search_entries.id = search_entries_fts.entry_id "
    "WHERE search_entries_fts MATCH ? ");
// Its two placeholders fall between the MATCH expression and the limit, and query() binds them in
// that order. Folders drop out as soon as a range is given.
const QString kQueryRange = QStringLiteral(
    "AND search_entries.type = 'file' AND search_entries.modified_at IS NOT NULL "
    "AND search_entries.modified_at > 0 AND search_entries.modified_at >= ? "
    "AND search_entries.modified_at < ? ");
// The order is bm25 with these column weights, through FTS5's rank column: FTS5 then hands the
// rows out already sorted and the snippets are made only for the rows taken, where an ORDER BY
// over bm25() would make them for every match before sorting.
const QString kQueryRank = QStringLiteral(
    "AND search_entries_fts.rank MATCH 'bm25(5.0, 5.0, 5.0, 4.0, 7.0, 5.0, 1.0)' ");
// FTS5 gives better matches smaller rank values, so the ascending order puts the best first and
// the limit cuts off the weakest.
const QString kQueryOrder = QStringLiteral("ORDER BY search_entries_fts.rank LIMIT ?;");

// snippet() also returns text for a column that did not match, so only the marker tells whether
// this column did.
bool hasSnippetMatch(const QString &snippet)
{
    return snippet.contains(kMatchMarker);
}

// The text keeps its match markers. A pathMatchKind other than none goes only with the path kind.
struct PickedSearchSnippet
{
    QString text;
    SearchSnippetKind kind = SearchSnippetKind::path;
    SearchPathMatchKind pathMatchKind = SearchPathMatchKind::none;
};

// A match in the name wins over one in the folders.
std::optional<PickedSearchSnippet> pickPathSnippet(const MkSqliteStatement &row)
{
    const QString snipEntryName = row.columnText(snipEntryNameColumn);
    if (hasSnippetMatch(snipEntryName)) {
        // Only the name carries markers here, because the folder part comes from the plain column.
        // If the folders matched too, that match is not shown.
        return PickedSearchSnippet{joinSearchPath(row.columnText(parentPathColumn), snipEntryName),
                                   SearchSnippetKind::path, SearchPathMatchKind::fileName};
    }
    const QString snipParentPath = row.columnText(snipParentPathColumn);
    if (hasSnippetMatch(snipParentPath)) {
        return PickedSearchSnippet{joinSearchPath(snipParentPath, row.columnText(entryNameColumn)),
                                   SearchSnippetKind::path, SearchPathMatchKind::folderPath};
    }
    return std::nullopt;
}

// An unknown type raises instead of being guessed, and as nothing here catches it, one such row
// ends the whole query.
SearchEntryType searchEntryTypeOf(const QString &type)
{
    if (type == u"file") {
        return SearchEntryType::file;
    }
    if (type == u"folder") {
        return SearchEntryType::folder;
    }
    throw MkArgumentException(QStringLiteral("Unknown entry type: ") + type);
}

FullTextSearchResult rowResult(const MkSqliteStatement &row, const PickedSearchSnippet &snippet,
                               QList<SearchBlockMatch> blockMatches)
{
    return FullTextSearchResult(searchEntryTypeOf(row.columnText(typeColumn)),
                                row.columnText(pathColumn), row.columnText(parentPathColumn),
                                row.columnText(entryNameColumn), snippet.text, snippet.kind,
                                snippet.pathMatchKind, std::move(blockMatches));
}

std::optional<FullTextSearchResult> entryRowResult(const MkSqliteStatement &row)
{
    // The type is checked for every row, also one that gives no result.
    searchEntryTypeOf(row.columnText(typeColumn));
    std::optional<PickedSearchSnippet> snippet = pickPathSnippet(row);
    if (!snippet) {
        // In an entry row block_text holds the title given to upsertFile(). Folders are written
        // with an empty title, so they can match only through their path.
        const QString title = row.columnText(snipBlockTextColumn);
        if (!hasSnippetMatch(title)) {
            return std::nullopt;
        }
        snippet = PickedSearchSnippet{title, SearchSnippetKind::title, SearchPathMatchKind::none};
    }
    return rowResult(row, *snippet, {});
}

std::optional<SearchBlockMatch> pickBlockMatch(const MkSqliteStatement &row)
{
    const qsizetype blockIndex = row.isNull(blockIndexColumn) ? 0 : row.columnInt64(blockIndexColumn);
    const QString heading = row.columnText(snipBlockTextColumn);
    const QString body = row.columnText(snipPlainTextColumn);
    // The body wins over the heading. The heading is still passed along for context, but without
    // markers, so that just one of the two snippets shows a match.
    if (hasSnippetMatch(body)) {
        return SearchBlockMatch{blockIndex, stripSearchSnippetMarkers(heading), body};
    }
    if (hasSnippetMatch(heading)) {
        // The empty body snippet is how blockRowResult() recognises a match in the heading alone.
        return SearchBlockMatch{blockIndex, heading, QString()};
    }
    return std::nullopt;
}

// A block row that matched only through its path columns gives nothing: its entry row stands
// for that match.
std::optional<FullTextSearchResult> blockRowResult(const MkSqliteStatement &row)
{
    searchEntryTypeOf(row.columnText(typeColumn));
    const std::optional<SearchBlockMatch> match = pickBlockMatch(row);
    if (!match) {
        return std::nullopt;
    }
    PickedSearchSnippet snippet;
    // The headline prefers the path, then the body, then the heading. A note whose name and body
    // both match shows its path as the headline and still carries the block match in its list.
    if (std::optional<PickedSearchSnippet> path = pickPathSnippet(row)) {
        snippet = std::move(*path);
    } else if (!match->bodySnippet.isEmpty()) {
        snippet = {match->bodySnippet, SearchSnippetKind::body, SearchPathMatchKind::none};
    } else {
        snippet = {match->headingSnippet, SearchSnippetKind::title, SearchPathMatchKind::none};
    }
    return rowResult(row, snippet, {*match});
}

} // namespace

SearchFtsStore::SearchFtsStore(MkSqliteDatabase &database) : m_database(database) {}

void SearchFtsStore::upsertFile(const QList<MkPlainTextBlock> &blocks,
                                const SearchEntryRecord &entry, const QString &title)
{
    // Also for a new entry: the range delete costs a key lookup, and a row left at one of the
    // entry's rowids would otherwise fail every later write of the note.
    deleteRows(entry.id);
    // The entry row takes ordinal 0 and the blocks follow from 1: for id 3 the rowids are
    // 805306368, 805306369 and so on. The ordinal counts rows written and is independent of
    // blockIndex, which is stored in its own column.
    qint64 ordinal = 0;
    insertRow(SearchFtsRowIds::rowId(entry.id, ordinal++), QStringLiteral("entry"), std::nullopt,
              entry, title, QString());
    for (const MkPlainTextBlock &block : blocks) {
        insertRow(SearchFtsRowIds::rowId(entry.id, ordinal++), QStringLiteral("block"),
                  block.blockIndex, entry, block.headingText, block.bodyText);
    }
}

void SearchFtsStore::upsertFolder(const SearchEntryRecord &entry, bool ownTransaction)
{
    // Delete and insert belong in one transaction, since a failure between them would leave the
    // folder without its row. While inserts are held, only the delete reaches the table here and
    // the new row is queued.
    const auto write = [this, &entry] {
        deleteRows(entry.id);
        insertRow(SearchFtsRowIds::firstRowId(entry.id), QStringLiteral("entry"), std::nullopt,
                  entry, QString(), QString());
    };
    // Pass false when a transaction is already open, because SQLite does not nest BEGIN.
    if (!ownTransaction) {
        write();
        return;
    }
    // One attempt, without the index's busy retries: inside a bulk write no transaction is asked.
    m_database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    commitSearchTransaction(m_database, write);
}

void SearchFtsStore::deleteRows(qint64 entryId)
{
    // Queued rows are not in the table yet, so the SQL delete cannot reach them. Without this, an
    // entry written twice while inserts are held would queue the same rowid twice and the second
    // insert would fail.
    m_heldRows.removeIf([entryId](const Row &row) { return row.entryId == entryId; });
    // The range spans every possible ordinal, not just those in use, so a note that shrank from
    // ten blocks to two leaves none behind. For id 1 it runs from 268435456 to 536870911, both
    // ends included.
    MkSqliteStatementLease remove = m_database.prepareKept(
        QStringLiteral("DELETE FROM search_entries_fts WHERE rowid BETWEEN ? AND ?;"));
    remove->bindInt64(1, SearchFtsRowIds::firstRowId(entryId));
    remove->bindInt64(2, SearchFtsRowIds::lastRowId(entryId));
    remove->run();
}

void SearchFtsStore::clear()
{
    // Rows queued before the clear would otherwise reappear when the queue is written. The holding
    // mode itself stays on, so later inserts still wait.
    m_heldRows.clear();
    m_database.exec(QStringLiteral("DELETE FROM search_entries_fts;"));
}

// From here on inserts are queued while deletes still run at once, so until insertHeldRows() a
// query misses the rewritten entries.
void SearchFtsStore::holdInserts()
{
    m_holdingInserts = true;
}

void SearchFtsStore::insertHeldRows()
{
    // The mode and the queue are reset before the first write. If a write throws, the store is
    // back to direct inserts and no leftover rows can slip into a later transaction.
    m_holdingInserts = false;
    const QList<Row> rows = std::exchange(m_heldRows, {});
    if (rows.isEmpty()) {
        return;
    }
    MkSqliteStatementLease insert = m_database.prepareKept(kInsertRowSql);
    for (const Row &row : rows) {
        writeRow(*insert, row);
    }
}

// Ends the holding mode for a write that is given up. Deletes that already ran are not undone
// here; only a rollback of the transaction brings those rows back.
void SearchFtsStore::dropHeldRows()
{
    m_holdingInserts = false;
    m_heldRows.clear();
}

void SearchFtsStore::insertRow(qint64 rowId, const QString &rowKind,
                               std::optional<qsizetype> blockIndex, const SearchEntryRecord &entry,
                               const QString &blockText, const QString &plainText)
{
    Row row{rowId, rowKind, blockIndex, entry.id, entry.parentPath, entry.entryName, blockText,
            plainText};
    // Both routes end in writeRow(), so a held row is stored just as a direct one would be, and
    // the queue keeps the order of the calls.
    if (m_holdingInserts) {
        m_heldRows.append(std::move(row));
        return;
    }
    MkSqliteStatementLease insert = m_database.prepareKept(kInsertRowSql);
    writeRow(*insert, row);
}

void SearchFtsStore::writeRow(MkSqliteStatement &insert, const Row &row)
{
    // One statement serves many rows, and SQLite refuses new bindings on a statement that has run
    // and was not reset.
    insert.reset();
    insert.bindInt64(1, row.rowId);
    insert.bindInt64(2, row.entryId);
    insert.bindText(3, row.rowKind);
    if (row.blockIndex) {
        insert.bindInt64(4, *row.blockIndex);
    } else {
        // Bindings survive a reset, so without an explicit NULL an entry row would inherit the
        // block index of the row written before it.
        insert.bindNull(4);
    }
    insert.bindText(5, row.parentPath);
    insert.bindText(6, row.entryName);
    insert.bindText(7, row.blockText);
    insert.bindText(8, row.plainText);
    insert.run();
}

QList<FullTextSearchResult> SearchFtsStore::query(const QString &text,
                                                  const std::optional<FileModifiedDateRange> &range)
{
    // Text that yields no expression returns an empty list before any SQL is prepared.
    const std::optional<QString> expression = buildFtsQuery(text);
    if (!expression) {
        return {};
    }
    MkSqliteStatement select =
        m_database.prepare(kQuerySelect + kQueryRank + (range ? kQueryRange : QString()) + kQueryOrder);
    // With a range the parameters are 1 expression, 2 start, 3 end and 4 limit; without one the
    // limit is parameter 2, hence the running counter.
    int parameter = 1;
    select.bindText(parameter++, *expression);
    if (range) {
        select.bindInt64(parameter++, range->startInclusive().millisecondsSinceEpoch());
        select.bindInt64(parameter++, range->endExclusive().millisecondsSinceEpoch());
    }
    // The limit counts matching rows, not notes: each matching block of a long note uses one, and
    // so does a row that yields no result below.
    select.bindInt64(parameter, kRowLimit);
    QList<FullTextSearchResult> rows;
    while (select.step()) {
        std::optional<FullTextSearchResult> result = select.columnText(rowKindColumn) == u"entry"
                                                       ? entryRowResult(select)
                                                       : blockRowResult(select);
        if (result) {
            rows.append(std::move(*result));
        }
    }
    // Up to here a note can appear several times, once for its entry row and once for each
    // matching block, in rank order.
    return SearchResultProcessor::process(rows);
}
