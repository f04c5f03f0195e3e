#pragma once

#include "foundation/mk_time.h"
#include "search/queries/mk_file_modified_date_range.h"
#include "search/queries/mk_search_words.h"

#include <QList>
#include <QString>

#include <optional>

// File-name search: the files and folders of a workspace scored against the terms of what the
// user types into the file-search box, best first.

// One term of a query, in lower case. The wildcard ("*" alone) has empty text and is a prefix.
struct FileSystemSearchTerm
{
    QString text;
    bool isPrefix = false;

    bool isWildcard() const { return text.isEmpty() && isPrefix; }
    static FileSystemSearchTerm wildcard() { return {QString(), true}; }

    bool operator==(const FileSystemSearchTerm &) const = default;
};

struct FileSystemSearchQuery
{
    QList<FileSystemSearchTerm> terms;

    bool operator==(const FileSystemSearchQuery &) const = default;
};

// One indexed file or folder as the scorer sees it.
struct FileSystemCandidate
{
    QString path;
    QString entryName;
    QString parentPath;
    QString extension;
    qint64 size = 0;
    MkDateTime modifiedAt;
    bool isFolder = false;
};

enum class FileSystemResultType
{
    file,
    folder,
};

struct FileSystemIndexItem
{
    QString path;
    QString name;

    bool operator==(const FileSystemIndexItem &) const = default;
};

// A found file (with `file`) or folder (with `folderPath`) and its score, at least 1.
class FileSystemSearchResult
{
public:
    static FileSystemSearchResult forFile(FileSystemIndexItem file, int score);
    static FileSystemSearchResult forFolder(QString folderPath, int score);

    FileSystemResultType type() const { return m_type; }
    const std::optional<FileSystemIndexItem> &file() const { return m_file; }
    const std::optional<QString> &folderPath() const { return m_folderPath; }
    int score() const { return m_score; }
    // The workspace-relative path of the file or folder.
    const QString &path() const { return m_file ? m_file->path : *m_folderPath; }

    bool operator==(const FileSystemSearchResult &) const = default;

private:
    FileSystemSearchResult() = default;

    FileSystemResultType m_type = FileSystemResultType::file;
    std::optional<FileSystemIndexItem> m_file;
    std::optional<QString> m_folderPath;
    int m_score = 0;
};

// Trimmed, lower-cased and split at white space: "*" alone is the wildcard, a piece ending in
// its only "*" a prefix term, anything else ("**", "a*b*") a plain term.
FileSystemSearchQuery parseFileSystemSearchQuery(const QString &query);

// Where `term` matches `text`, as UTF-16 ranges [start, end) of the lower-cased text: a prefix
// term at the start of each word it begins, a plain term at every occurrence, overlapping ones
// included. The wildcard gives none.
struct FileSystemHighlightRange
{
    qsizetype start = 0;
    qsizetype end = 0;

    bool operator==(const FileSystemHighlightRange &) const = default;
};
QList<FileSystemHighlightRange> fileSystemSearchTermRanges(const QString &text,
                                                           const FileSystemSearchTerm &term);

// The same ranges of a text already lower-cased, each handed to `visit(range)`: a caller with
// many labels and terms lowers each label once and keeps no list per term.
template <typename Visit>
void forEachFileSystemSearchTermRange(QStringView lower, const FileSystemSearchTerm &term,
                                      Visit visit)
{
    if (term.text.isEmpty()) {
        return;
    }
    if (term.isPrefix) {
        forEachSearchWord(lower, [&](qsizetype start, qsizetype end) {
            if (lower.sliced(start, end - start).startsWith(term.text)) {
                visit(FileSystemHighlightRange{start, start + term.text.size()});
            }
            return true;
        });
        return;
    }
    for (qsizetype found = lower.indexOf(term.text); found >= 0;
         found = lower.indexOf(term.text, found + 1)) {
        visit(FileSystemHighlightRange{found, found + term.text.size()});
    }
}

// Whether the last segment of `path` ends in ".md" or ".markdown", whatever the case. A dot
// that begins the segment starts no extension.
bool isMarkdownFileName(const QString &path);

// Scores candidates one at a time, so that rows read from the index need not be held first.
class FileSystemSearchScorer
{
public:
    FileSystemSearchScorer(const QString &query, std::optional<qsizetype> limit,
                           std::optional<FileModifiedDateRange> range);

    // False when the query has no terms: nothing can be found, so nothing need be read.
    bool hasTerms() const { return !m_query.terms.isEmpty(); }
    void add(const FileSystemCandidate &candidate);
    // The same for a row read lazily: `row` gives isFolder(), modifiedAt(), entryName() and
    // path(), and the path is asked for only once the name matched.
    template<typename Row>
    void addRow(const Row &row);
    // By score, best first, equal scores by path; cut to the limit.
    QList<FileSystemSearchResult> takeResults();

private:
    FileSystemSearchQuery m_query;
    std::optional<qsizetype> m_limit;
    std::optional<FileModifiedDateRange> m_range;
    bool isInRange(bool isFolder, const MkDateTime &modifiedAt) const;
    // The first term against the name; 0 drops the candidate.
    int scoreName(bool isFolder, const QString &entryName) const;
    // What the further terms add against the path, or -1 when one of them adds nothing.
    int scorePath(const QString &path) const;
    void addScored(bool isFolder, const QString &path, const QString &entryName, int score);

    QList<FileSystemSearchResult> m_results;
};

template<typename Row>
void FileSystemSearchScorer::addRow(const Row &row)
{
    const bool isFolder = row.isFolder();
    if (!hasTerms() || (m_range && !isInRange(isFolder, row.modifiedAt()))) {
        return;
    }
    const QString entryName = row.entryName();
    const int first = scoreName(isFolder, entryName);
    if (first == 0) {
        return;
    }
    const QString path = row.path();
    const int further = m_query.terms.size() > 1 ? scorePath(path) : 0;
    if (further >= 0) {
        addScored(isFolder, path, entryName, first + further);
    }
}

// The scorer over a list of candidates.
QList<FileSystemSearchResult> searchFileSystem(const QList<FileSystemCandidate> &candidates,
                                               const QString &query,
                                               std::optional<qsizetype> limit = {},
                                               std::optional<FileModifiedDateRange> range = {});
