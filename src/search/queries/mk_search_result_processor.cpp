/*
 * Reduces the row hits of a query to a bounded list in order of first appearance. Hits of one path
 * are merged first, then path-only hits under a folder that matched by name are dropped, and the
 * cut comes last. Merging has to precede dropping, because a block match from any row of an entry
 * keeps that entry in the list.
 */
#include "search/queries/mk_search_result_processor.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

QList<FullTextSearchResult> SearchResultProcessor::process(
    const QList<FullTextSearchResult> &results)
{
    QList<FullTextSearchResult> processed = collapseFolderPathMatches(groupByEntry(results));
    // Cutting after the collapse keeps dropped entries from using up places.
    if (processed.size() > kMaxResults) {
        processed.erase(processed.begin() + kMaxResults, processed.end());
    }
    return processed;
}

QList<FullTextSearchResult> SearchResultProcessor::groupByEntry(
    const QList<FullTextSearchResult> &results)
{
    QList<FullTextSearchResult> grouped;
    // Positions stay valid when the list grows; references into it would not.
    QHash<QString, qsizetype> positionByPath;
    for (const FullTextSearchResult &result : results) {
        const auto held = positionByPath.constFind(result.path());
        if (held == positionByPath.cend()) {
            positionByPath.insert(result.path(), grouped.size());
            grouped.append(result);
        } else {
            grouped[*held] = mergeEntryResults(grouped.at(*held), result);
        }
    }
    return grouped;
}

FullTextSearchResult SearchResultProcessor::mergeEntryResults(const FullTextSearchResult &held,
                                                              const FullTextSearchResult &later)
{
    QList<SearchBlockMatch> matches;
    QSet<qsizetype> seen;
    for (const QList<SearchBlockMatch> *source : {&held.blockMatches(), &later.blockMatches()}) {
        for (const SearchBlockMatch &match : *source) {
            // The first match of a block wins: held blocks 2 and 5 with later 5 and 7 give 2, 5,
            // 7, with 5 taken from held.
            if (!seen.contains(match.blockIndex)) {
                seen.insert(match.blockIndex);
                matches.append(match);
            }
        }
    }
    return betterPrimary(held, later).copyWith(std::move(matches));
}

namespace {

// The higher number wins a merge, so path beats title and title beats body.
int searchSnippetRank(SearchSnippetKind kind)
{
    switch (kind) {
    case SearchSnippetKind::path:
        return 3;
    case SearchSnippetKind::title:
        return 2;
    case SearchSnippetKind::body:
        return 1;
    }
    return 0;
}

} // namespace

const FullTextSearchResult &SearchResultProcessor::betterPrimary(const FullTextSearchResult &held,
                                                                 const FullTextSearchResult &later)
{
    // Only a strictly higher rank replaces the held result; on a tie the earlier one stays. The
    // reference returned points at one of the arguments.
    return searchSnippetRank(later.snippetKind()) > searchSnippetRank(held.snippetKind()) ? later
                                                                                          : held;
}

QList<FullTextSearchResult> SearchResultProcessor::collapseFolderPathMatches(
    QList<FullTextSearchResult> results)
{
    QStringList folderPrefixes;
    for (const FullTextSearchResult &result : results) {
        const QString folder = result.relativePath();
        if (result.entryType() == SearchEntryType::folder
            && result.snippetKind() == SearchSnippetKind::path
            && result.pathMatchKind() == SearchPathMatchKind::fileName && !folder.isEmpty()) {
            // The closing slash limits the prefix to what lies below the folder: "notes/" matches
            // "notes/a" but neither "notes2/a" nor the folder "notes" itself.
            folderPrefixes.append(folder + u'/');
        }
    }
    if (folderPrefixes.isEmpty()) {
        return results;
    }
    const auto isCollapsedByFolder = [&folderPrefixes](const FullTextSearchResult &result) {
        // A result stays if its own name matched, if its snippet is a title or body, or if it has
        // any block match.
        if (result.snippetKind() != SearchSnippetKind::path
            || result.pathMatchKind() == SearchPathMatchKind::fileName
            || result.hasBodyMatch()) {
            return false;
        }
        const QString path = result.relativePath();
        return std::any_of(folderPrefixes.cbegin(), folderPrefixes.cend(),
                           [&path](const QString &prefix) { return path.startsWith(prefix); });
    };
    results.removeIf(isCollapsedByFolder);
    return results;
}
