/*
 * Static forwarders give tests a way to start index writes and to look at the stores behind a
 * SearchIndex, without keeping any state of their own. The database and store accessors hand out
 * references, so a change made through them reaches the index under test, and they must not be
 * used once that index is gone.
 */
#pragma once

#include "search/index/mk_search_index.h"

// Reaches the parts of the index that the walker and the card-id handlers receive as functions.
class SearchIndexWriteAccess
{
public:
    static void runIndexWrite(SearchIndex &index, const QString &operation,
                              const std::function<void()> &action)
    {
        index.runIndexWrite(operation, action);
    }
    static void runBulkWrite(SearchIndex &index, const std::function<void()> &action)
    {
        index.runBulkWrite(action);
    }
    // A plain copy of the counter, so read it again after each step that may change it.
    static int bulkWriteDepth(const SearchIndex &index) { return index.m_bulkWriteDepth; }
    static MkSqliteDatabase &database(SearchIndex &index) { return index.m_database; }
    static void upsertMarkdownFileSync(SearchIndex &index, const QString &path,
                                       const QString &root)
    {
        index.upsertMarkdownFileSync(path, root);
    }
    static SrsCardIndexStore &srsCards(SearchIndex &index) { return index.m_srsCards; }
    static SearchEntryStore &entries(SearchIndex &index) { return index.m_entries; }
    static SearchIndexMetadataStore &metadata(SearchIndex &index) { return index.m_metadata; }
    static QStringList cardIdentityLeasePaths(const SearchIndex &index)
    {
        return index.cardIdentityLeasePaths();
    }
};
