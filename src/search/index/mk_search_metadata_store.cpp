/*
 * Keeps text values by key in search_metadata, over a connection it only borrows. A write is one
 * upsert, prepared once and bound anew for each attempt; a read makes a single attempt and gives
 * nothing for an unknown key.
 */
#include "search/index/mk_search_metadata_store.h"

#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_sqlite_exception.h"
#include "search/index/mk_search_index_schema.h"

SearchMetadataStore::SearchMetadataStore(MkSqliteDatabase &database, SearchIndexRetryPolicy retry)
    : m_database(database), m_retry(std::move(retry))
{
}

void SearchMetadataStore::ensureTable()
{
    ensureSearchMetadataTable(m_database);
}

std::optional<QString> SearchMetadataStore::metadataValue(const QString &key)
{
    ensureTable();
    MkSqliteStatement select =
        m_database.prepare(QStringLiteral("SELECT value FROM search_metadata WHERE key = ?;"));
    select.bindText(1, key);
    if (!select.step()) {
        return std::nullopt;
    }
    return select.columnText(0);
}

void SearchMetadataStore::setMetadataValue(const QString &key, const QString &value)
{
    ensureTable();
    MkSqliteStatement upsert = m_database.prepare(QStringLiteral(
        "INSERT INTO search_metadata(key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"));
    // With the default delay, six attempts leave five pauses of 500 ms, 2.5 s in all, besides
    // SQLite's own wait inside each run.
    for (int attempt = 1;; ++attempt) {
        upsert.bindText(1, key);
        upsert.bindText(2, value);
        try {
            upsert.run();
            return;
        } catch (const MkSqliteException &error) {
            // SQLite refuses new bindings on a statement that was stepped and not reset, so the
            // next round depends on this.
            upsert.reset();
            if (!isSearchIndexLockBusy(error.primaryCode())
                || attempt == SearchIndexRetryPolicy::kMetadataAttempts) {
                throw;
            }
        }
        m_retry.wait(m_retry.metadataRetryDelay);
    }
}
