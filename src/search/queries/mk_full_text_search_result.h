#pragma once

#include "search/index/mk_search_entry_store.h"

#include <QList>
#include <QString>

#include <optional>

// One result of the full-text search, what the full-text panel shows: a file or folder, the
// snippet to show with its "[[[" and "]]]" match markers, and the text blocks that matched.

// What a snippet is, in ascending rank: a path in which a folder or the name matched, a heading
// or title, or text under a heading.
enum class SearchSnippetKind
{
    path,
    title,
    body,
};

enum class SearchPathMatchKind
{
    none,
    fileName,
    folderPath,
};

// One matching text block of a note. The heading keeps its markers only when the heading alone
// matched; then the body snippet is empty.
struct SearchBlockMatch
{
    qsizetype blockIndex = 0;
    QString headingSnippet;
    QString bodySnippet;

    bool operator==(const SearchBlockMatch &) const = default;
};

class FullTextSearchResult
{
public:
    FullTextSearchResult(SearchEntryType entryType, QString path, QString parentPath,
                         QString entryName, QString snippet, SearchSnippetKind snippetKind,
                         SearchPathMatchKind pathMatchKind, QList<SearchBlockMatch> blockMatches);

    SearchEntryType entryType() const { return m_entryType; }
    // The entry's indexed path: the identity of the result.
    const QString &path() const { return m_path; }
    const QString &parentPath() const { return m_parentPath; }
    const QString &entryName() const { return m_entryName; }
    const QString &snippet() const { return m_snippet; }
    SearchSnippetKind snippetKind() const { return m_snippetKind; }
    SearchPathMatchKind pathMatchKind() const { return m_pathMatchKind; }
    // Each block index at most once, in the order found.
    const QList<SearchBlockMatch> &blockMatches() const { return m_blockMatches; }

    // The parent path and the name joined with "/".
    QString relativePath() const;
    bool hasBodyMatch() const { return !m_blockMatches.isEmpty(); }
    std::optional<qsizetype> firstBlockIndex() const;
    // The first matching block's heading without markers, or the entry name when there is none
    // (text before the first heading has an empty heading).
    QString title() const;

    FullTextSearchResult copyWith(QList<SearchBlockMatch> blockMatches) const;

    bool operator==(const FullTextSearchResult &) const = default;

private:
    SearchEntryType m_entryType;
    QString m_path;
    QString m_parentPath;
    QString m_entryName;
    QString m_snippet;
    SearchSnippetKind m_snippetKind;
    SearchPathMatchKind m_pathMatchKind;
    QList<SearchBlockMatch> m_blockMatches;
};
