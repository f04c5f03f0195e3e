/*
 * Decides whether the top spelling suggestion is close enough to replace a typed word unasked. The
 * word must first pass a test of length and letter case; it is then compared with the suggestion
 * in lower case by edit distance, and a leading capital is put back at the end. Nothing is stored
 * between calls, so one instance serves all callers.
 */
#include "editor/mk_editor/spell_check/mk_autocorrect_service.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr qsizetype kShortestWord = 3;
constexpr qsizetype kLongestWord = 24;
constexpr qsizetype kShortWordLength = 5;

bool isAsciiLower(QChar character)
{
    return character >= QLatin1Char('a') && character <= QLatin1Char('z');
}

bool isAsciiUpper(QChar character)
{
    return character >= QLatin1Char('A') && character <= QLatin1Char('Z');
}

// Needs a non-empty word, since it reads the first character; `isEligible` checks the length
// before calling it.
bool isTitleCase(const QString &word)
{
    return isAsciiUpper(word.front())
        && std::all_of(word.begin() + 1, word.end(), isAsciiLower);
}

bool isEligible(const QString &word)
{
    if (word.size() < kShortestWord || word.size() > kLongestWord) {
        return false;
    }
    // "teh" and "Teh" pass, while "NASA", "tEh" and words with digits or accented letters do not.
    return std::all_of(word.begin(), word.end(), isAsciiLower) || isTitleCase(word);
}

// Counts the insertions, deletions and substitutions between two words, keeping just two rows of
// the table. Swapped neighbours cost two: "teh" to "the" is 2.
qsizetype levenshteinDistance(const QString &from, const QString &to)
{
    QList<qsizetype> previous(to.size() + 1);
    std::iota(previous.begin(), previous.end(), 0);
    QList<qsizetype> current(to.size() + 1);
    for (qsizetype row = 1; row <= from.size(); ++row) {
        current[0] = row;
        for (qsizetype column = 1; column <= to.size(); ++column) {
            const qsizetype substitution =
                previous[column - 1] + (from[row - 1] == to[column - 1] ? 0 : 1);
            current[column] =
                std::min({previous[column] + 1, current[column - 1] + 1, substitution});
        }
        // The finished row becomes `previous`, which is why the result is read from there; with an
        // empty `from` it is still the initial row, giving the length of `to`.
        std::swap(previous, current);
    }
    return previous[to.size()];
}

} // namespace

const MkAutocorrectService &MkAutocorrectService::instance()
{
    static const MkAutocorrectService service;
    return service;
}

std::optional<QString> MkAutocorrectService::correctionFor(const QStringList &suggestions,
                                                           const QString &word) const
{
    if (suggestions.isEmpty() || !isEligible(word)) {
        return std::nullopt;
    }
    const QString lowerWord = word.toLower();
    QString candidate = suggestions.constFirst().toLower();
    // A suggestion with a space, hyphen or apostrophe is refused here, so "dont" is never changed
    // to "don't".
    if (candidate == lowerWord || candidate.isEmpty()
        || !std::all_of(candidate.begin(), candidate.end(), isAsciiLower)) {
        return std::nullopt;
    }
    // Up to five letters allow two edits, longer words three: "teh" to "the" just fits with 2, and
    // "recieve" to "receive" also costs 2, within its limit of 3.
    const qsizetype limit = word.size() <= kShortWordLength ? 2 : 3;
    if (levenshteinDistance(lowerWord, candidate) > limit) {
        return std::nullopt;
    }
    // The comparison was made in lower case, so "Teh" has become "the" by now and turns into "The"
    // here.
    if (isTitleCase(word)) {
        candidate[0] = candidate[0].toUpper();
    }
    return candidate;
}
