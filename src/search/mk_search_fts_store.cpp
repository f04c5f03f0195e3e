/*
 * Writes the full-text rows of files and folders. Each entry has one "entry" row for its name and
 * title, and a file adds one "block" row per plain-text block. An update replaces rows instead of
 * editing them: those of the entry id are deleted, then inserted again.
 */
#include "search/mk_search_fts_store.h"

#include "foundation/mk_sqlite_database.h"
#include "search/mk_search_write_retry.h"

SearchFtsStore::SearchFtsStore(MkSqliteDatabase &database) : m_database(database) {}

// Opens no transaction of its own: without one around it, a failure halfway would leave the entry
// with only some of its rows. A file with three blocks ends up with four rows.
void SearchFtsStore::upsertFile(const QList<MkPlainTextBlock> &blocks,
                                const SearchEntryRecord &entry, const QString &title)
{
    // The delete filters on an unindexed column and so scans the whole table; a new entry has
    // no rows, and skipping it keeps a rebuild linear.
    if (!entry.isNew) {
        deleteRows(entry.id);
    }
    insertRow(entry.id, QStringLiteral("entry"), std::nullopt, entry, title, QString());
    for (const MkPlainTextBlock &block : blocks) {
        insertRow(entry.id, QStringLiteral("block"), block.blockIndex, entry, block.headingText,
                  block.bodyText);
    }
}

// With ownTransaction false the caller must already hold a transaction if the delete and the
// insert are to succeed or fail together; SQLite does not allow a second BEGIN inside it.
void SearchFtsStore::upsertFolder(const SearchEntryRecord &entry, bool ownTransaction)
{
    const auto write = [this, &entry] {
        if (!entry.isNew) {
            // Without this, an existing folder would gain a second row and could be found twice.
            deleteRows(entry.id);
        }
        insertRow(entry.id, QStringLiteral("entry"), std::nullopt, entry, QString(), QString());
    };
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
    MkSqliteStatement remove =
        m_database.prepare(QStringLiteral("DELETE FROM search_entries_fts WHERE entry_id = ?;"));
    remove.bindInt64(1, entryId);
    remove.run();
}

void SearchFtsStore::clear()
{
    m_database.exec(QStringLiteral("DELETE FROM search_entries_fts;"));
}

void SearchFtsStore::insertRow(qint64 entryId, const QString &rowKind,
                               std::optional<qsizetype> blockIndex, const SearchEntryRecord &entry,
                               const QString &blockText, const QString &plainText)
{
    MkSqliteStatement insert = m_database.prepare(QStringLiteral(
        "INSERT INTO search_entries_fts(entry_id, row_kind, block_index, parent_path, "
        "entry_name, block_text, plain_text) VALUES (?, ?, ?, ?, ?, ?, ?);"));
    insert.bindInt64(1, entryId);
    insert.bindText(2, rowKind);
    // An "entry" row stands for the whole file or folder and so stores null, which keeps it apart
    // from a block with index 0.
    if (blockIndex) {
        insert.bindInt64(3, *blockIndex);
    } else {
        insert.bindNull(3);
    }
    insert.bindText(4, entry.parentPath);
    insert.bindText(5, entry.entryName);
    insert.bindText(6, blockText);
    insert.bindText(7, plainText);
    insert.run();
}
