#pragma once

#include "search/index/mk_search_index_metadata_store.h"
#include "search/index/mk_search_write_retry.h"

class MkSqliteDatabase;

// The search_metadata table. Opens no transaction: inside a write transaction a value is part
// of it. A busy database is tried again, up to six attempts in all.
class SearchMetadataStore : public SearchIndexMetadataStore
{
public:
    SearchMetadataStore(MkSqliteDatabase &database, SearchIndexRetryPolicy retry = {});

    // Creates the table if it is missing; every read and write runs it first, so a table
    // removed by hand comes back.
    void ensureTable();
    std::optional<QString> metadataValue(const QString &key) override;
    // The last failure is raised as it is, without a log entry.
    void setMetadataValue(const QString &key, const QString &value) override;

private:
    MkSqliteDatabase &m_database;
    SearchIndexRetryPolicy m_retry;
};
