/*
 * Turns a typed query into lower-case terms and ranks files and folders by them. The scorer parses
 * the query once and then takes rows one at a time: a date range filters first, the first term
 * must match the entry's name, and each further term must match somewhere in its path. Matches
 * gather in the scorer until takeResults() sorts them, cuts them to the limit and hands them over.
 * Names and paths are lowered before they are compared, so case never matters.
 */
#include "search/queries/mk_file_system_search.h"

#include "foundation/mk_text.h"
#include "search/queries/mk_search_words.h"

#include <algorithm>

namespace {

// The extension of a name from its last "."; a leading dot begins none, and ".." has none.
qsizetype fileSearchExtensionStart(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // Covers no dot (-1) and a leading one (0), so ".notes" has no extension. The last dot of ".."
    // is at 1 and needs its own test.
    if (dot <= 0 || name == u"..") {
        return -1;
    }
    return dot;
}

// Whether a word of the lower-cased `text` starts with `prefix`; stops at the first.
bool containsWordPrefix(QStringView text, QStringView prefix)
{
    bool found = false;
    forEachSearchWord(text, [&](qsizetype start, qsizetype end) {
        found = text.sliced(start, end - start).startsWith(prefix);
        return !found;
    });
    return found;
}

// The first rule that holds decides, so the strictest come first. For "report.md" the plain term
// "report.md" gives 1000, "report" 950, "rep" 850 and "port" 650. `name` must already be lower
// case, like the term.
int scoreFileName(const QString &name, QStringView stem, const FileSystemSearchTerm &term)
{
    if (term.isWildcard()) {
        return 1;
    }
    if (!term.isPrefix) {
        if (name == term.text) {
            return 1000;
        }
        if (stem == term.text) {
            return 950;
        }
        if (name.startsWith(term.text)) {
            return 850;
        }
        if (stem.startsWith(term.text)) {
            return 800;
        }
        if (name.contains(term.text)) {
            return 650;
        }
        return 0;
    }
    if (stem.startsWith(term.text)) {
        return 850;
    }
    if (containsWordPrefix(name, term.text)) {
        return 650;
    }
    return 0;
}

// A folder name is matched whole, with no extension split off. An exact match gives 900 against
// 1000 for a file, so a file of that exact name ranks first.
int scoreDirectorySegment(const QString &name, const FileSystemSearchTerm &term)
{
    if (term.isWildcard()) {
        return 1;
    }
    if (!term.isPrefix) {
        if (name == term.text) {
            return 900;
        }
        if (name.startsWith(term.text)) {
            return 700;
        }
        if (name.contains(term.text)) {
            return 500;
        }
        return 0;
    }
    return containsWordPrefix(name, term.text) ? 700 : 0;
}

bool fileSearchResultBefore(const FileSystemSearchResult &left,
                            const FileSystemSearchResult &right)
{
    if (left.score() != right.score()) {
        return left.score() > right.score();
    }
    // Makes the order of equal scores repeatable. The comparison is by code unit, so "B.md" comes
    // before "a.md".
    return left.path() < right.path();
}

} // namespace

FileSystemSearchResult FileSystemSearchResult::forFile(FileSystemIndexItem file, int score)
{
    FileSystemSearchResult result;
    result.m_type = FileSystemResultType::file;
    result.m_file = std::move(file);
    result.m_score = score;
    return result;
}

FileSystemSearchResult FileSystemSearchResult::forFolder(QString folderPath, int score)
{
    FileSystemSearchResult result;
    result.m_type = FileSystemResultType::folder;
    // m_file stays unset, which is how path() knows to return the folder path.
    result.m_folderPath = std::move(folderPath);
    result.m_score = score;
    return result;
}

FileSystemSearchQuery parseFileSystemSearchQuery(const QString &query)
{
    FileSystemSearchQuery parsed;
    const QString text = mkTrim(query).toLower();
    qsizetype index = 0;
    while (index < text.size()) {
        while (index < text.size() && mkIsWhiteSpace(text[index].unicode())) {
            ++index;
        }
        const qsizetype start = index;
        while (index < text.size() && !mkIsWhiteSpace(text[index].unicode())) {
            ++index;
        }
        // Only white space was left; index is at the end and the outer loop stops.
        if (index == start) {
            continue;
        }
        const QString piece = text.sliced(start, index - start);
        if (piece == u"*") {
            parsed.terms.append(FileSystemSearchTerm::wildcard());
        } else if (piece.size() >= 2 && piece.endsWith(u'*')
                   && !QStringView(piece).chopped(1).contains(u'*')) {
            parsed.terms.append(FileSystemSearchTerm{piece.chopped(1), true});
        } else {
            // Stars kept here are literal: "a*b" matches only text that holds those three
            // characters.
            parsed.terms.append(FileSystemSearchTerm{piece, false});
        }
    }
    return parsed;
}

QList<FileSystemHighlightRange> fileSystemSearchTermRanges(const QString &text,
                                                           const FileSystemSearchTerm &term)
{
    QList<FileSystemHighlightRange> ranges;
    if (term.text.isEmpty()) {
        return ranges;
    }
    // Only the text is lowered here, so the term must already be lower case. The plain term "ana"
    // in "Banana" gives [1, 4) and [3, 6).
    forEachFileSystemSearchTermRange(text.toLower(), term, [&ranges](FileSystemHighlightRange range) {
        ranges.append(range);
    });
    return ranges;
}

bool isMarkdownFileName(const QString &path)
{
    // Either separator counts, whichever comes last. With neither the result is -1, and slicing
    // from 0 takes the whole path as the name.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QStringView name = QStringView(path).sliced(slash + 1);
    const qsizetype dot = fileSearchExtensionStart(name);
    if (dot < 0) {
        return false;
    }
    const QStringView extension = name.sliced(dot);
    return extension.compare(u".md", Qt::CaseInsensitive) == 0
        || extension.compare(u".markdown", Qt::CaseInsensitive) == 0;
}

FileSystemSearchScorer::FileSystemSearchScorer(const QString &query,
                                               std::optional<qsizetype> limit,
                                               std::optional<FileModifiedDateRange> range)
    : m_query(parseFileSystemSearchQuery(query)), m_limit(limit), m_range(std::move(range))
{
}

void FileSystemSearchScorer::add(const FileSystemCandidate &candidate)
{
    struct CandidateRow
    {
        // Held by reference, so nothing is copied; the row lives only for the addRow() call below.
        const FileSystemCandidate &candidate;
        bool isFolder() const { return candidate.isFolder; }
        const MkDateTime &modifiedAt() const { return candidate.modifiedAt; }
        const QString &entryName() const { return candidate.entryName; }
        const QString &path() const { return candidate.path; }
    };
    addRow(CandidateRow{candidate});
}

bool FileSystemSearchScorer::isInRange(bool isFolder, const MkDateTime &modifiedAt) const
{
    // With a range set, folders drop out, and so do files whose time is below 1 ms after the
    // epoch, even if the range reaches back that far.
    return !m_range
        || (!isFolder && modifiedAt.millisecondsSinceEpoch() >= 1 && m_range->contains(modifiedAt));
}

// Needs at least one term, since it reads terms.first(); addRow() checks hasTerms() before
// calling.
int FileSystemSearchScorer::scoreName(bool isFolder, const QString &entryName) const
{
    const QString name = entryName.toLower();
    if (isFolder) {
        return scoreDirectorySegment(name, m_query.terms.first());
    }
    const qsizetype dot = fileSearchExtensionStart(name);
    // A view into `name`, which must outlive it.
    const QStringView stem = dot < 0 ? QStringView(name) : QStringView(name).first(dot);
    return scoreFileName(name, stem, m_query.terms.first());
}

int FileSystemSearchScorer::scorePath(const QString &path) const
{
    const QString lowerPath = path.toLower();
    int sum = 0;
    // Starts at 1 because term 0 has already scored the name. For "report 2024 *" and the file
    // "2024/report.md" the name gives 950, "2024" adds 300 and "*" adds 1, in total 1251.
    for (qsizetype index = 1; index < m_query.terms.size(); ++index) {
        const FileSystemSearchTerm &term = m_query.terms.at(index);
        if (term.isWildcard()) {
            sum += 1;
        } else if (term.isPrefix ? containsWordPrefix(lowerPath, term.text)
                                 : lowerPath.contains(term.text)) {
            sum += 300;
        } else {
            // One unmatched term rejects the row whatever the others added; -1 lies below every
            // possible sum, so addRow() can tell it apart.
            return -1;
        }
    }
    return sum;
}

void FileSystemSearchScorer::addScored(bool isFolder, const QString &path,
                                       const QString &entryName, int score)
{
    // Keeps the rule that a result's score is at least 1.
    if (score < 1) {
        return;
    }
    m_results.append(isFolder ? FileSystemSearchResult::forFolder(path, score)
                              : FileSystemSearchResult::forFile({path, entryName}, score));
}

QList<FileSystemSearchResult> FileSystemSearchScorer::takeResults()
{
    QList<FileSystemSearchResult> results = std::move(m_results);
    // Leaves the list empty after the move, so a second call does not return the same results
    // again.
    m_results.clear();
    if (m_limit && *m_limit < results.size()) {
        // A negative limit counts as 0 and gives an empty list.
        const qsizetype keep = std::max<qsizetype>(*m_limit, 0);
        // Orders only the part that is kept: with a limit of 2 and five matches, the best two are
        // sorted to the front and the other three erased unsorted.
        std::partial_sort(results.begin(), results.begin() + keep, results.end(),
                          fileSearchResultBefore);
        results.erase(results.begin() + keep, results.end());
    } else {
        std::sort(results.begin(), results.end(), fileSearchResultBefore);
    }
    return results;
}

QList<FileSystemSearchResult> searchFileSystem(const QList<FileSystemCandidate> &candidates,
                                               const QString &query,
                                               std::optional<qsizetype> limit,
                                               std::optional<FileModifiedDateRange> range)
{
    FileSystemSearchScorer scorer(query, limit, std::move(range));
    // An empty or all-blank query returns nothing without walking the candidates.
    if (!scorer.hasTerms()) {
        return {};
    }
    for (const FileSystemCandidate &candidate : candidates) {
        scorer.add(candidate);
    }
    return scorer.takeResults();
}
