#pragma once

#include "search/queries/mk_full_text_search_result.h"

#include <QList>

// Turns the row results of one query into the list the panel shows: one result per path (the
// better snippet kind wins, block matches gathered), results that matched only below a folder
// that matched by name dropped, at most 60 kept.
class SearchResultProcessor
{
public:
    static constexpr qsizetype kMaxResults = 60;

    SearchResultProcessor() = delete;

    static QList<FullTextSearchResult> process(const QList<FullTextSearchResult> &results);

private:
    static QList<FullTextSearchResult> groupByEntry(const QList<FullTextSearchResult> &results);
    static FullTextSearchResult mergeEntryResults(const FullTextSearchResult &held,
                                                  const FullTextSearchResult &later);
    static const FullTextSearchResult &betterPrimary(const FullTextSearchResult &held,
                                                     const FullTextSearchResult &later);
    static QList<FullTextSearchResult> collapseFolderPathMatches(
        QList<FullTextSearchResult> results);
};
