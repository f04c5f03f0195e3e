/*
 * Holds one search hit as a value and derives what a list needs from it: the joined path, the
 * first matching block and a title. Nothing here changes an existing hit; copyWith returns a new
 * one.
 */
#include "search/queries/mk_full_text_search_result.h"

#include "search/index/mk_search_paths.h"


FullTextSearchResult::FullTextSearchResult(SearchEntryType entryType, QString path,
                                           QString parentPath, QString entryName, QString snippet,
                                           SearchSnippetKind snippetKind,
                                           SearchPathMatchKind pathMatchKind,
                                           QList<SearchBlockMatch> blockMatches)
    : m_entryType(entryType),
      m_path(std::move(path)),
      m_parentPath(std::move(parentPath)),
      m_entryName(std::move(entryName)),
      m_snippet(std::move(snippet)),
      m_snippetKind(snippetKind),
      m_pathMatchKind(pathMatchKind),
      m_blockMatches(std::move(blockMatches))
{
}

QString FullTextSearchResult::relativePath() const
{
    return joinSearchPath(m_parentPath, m_entryName);
}

std::optional<qsizetype> FullTextSearchResult::firstBlockIndex() const
{
    if (m_blockMatches.isEmpty()) {
        return std::nullopt;
    }
    // First in list order, which is the order found, so it need not be the lowest block index.
    return m_blockMatches.first().blockIndex;
}

QString FullTextSearchResult::title() const
{
    if (!m_blockMatches.isEmpty()) {
        // Emptiness is tested after the markers are gone, so a heading without visible text falls
        // back to the entry name.
        const QString heading = stripSearchSnippetMarkers(m_blockMatches.first().headingSnippet);
        if (!heading.isEmpty()) {
            return heading;
        }
    }
    return m_entryName;
}

FullTextSearchResult FullTextSearchResult::copyWith(QList<SearchBlockMatch> blockMatches) const
{
    FullTextSearchResult copy = *this;
    // Snippet, snippet kind and path match kind stay those of this result; they are not derived
    // again from the new matches.
    copy.m_blockMatches = std::move(blockMatches);
    return copy;
}
