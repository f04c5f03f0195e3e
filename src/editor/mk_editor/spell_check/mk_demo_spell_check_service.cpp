/*
 * Answers spelling questions from a fixed in-memory table, with no loading step. `check` scans
 * running text and looks words up as written, while `suggestionsFor` and `isCorrect` lower-case
 * their word first; "Teh" is therefore incorrect to `isCorrect` but not marked by `check`.
 */
#include "editor/mk_editor/spell_check/mk_demo_spell_check_service.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// Built on first use and kept for the whole run. Keys must be lower case, or the lookups would
// never find them.
const QHash<QString, QStringList> &misspellings()
{
    static const QHash<QString, QStringList> table{
        {QStringLiteral("teh"), {QStringLiteral("the")}},
        {QStringLiteral("wrold"), {QStringLiteral("world")}},
        {QStringLiteral("recieve"), {QStringLiteral("receive")}},
        {QStringLiteral("seperate"), {QStringLiteral("separate")}},
        {QStringLiteral("occured"), {QStringLiteral("occurred")}},
    };
    return table;
}

} // namespace

const MkDemoSpellCheckService &MkDemoSpellCheckService::instance()
{
    static const MkDemoSpellCheckService service;
    return service;
}

QList<MkSpellCheckRange> MkDemoSpellCheckService::check(const QString &text) const
{
    // ASCII on purpose: without Unicode properties \b and [a-z] see only these letters.
    static const QRegularExpression word(QStringLiteral("\\b[a-z]+\\b"));
    QList<MkSpellCheckRange> ranges;
    for (auto matches = word.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const auto found = misspellings().constFind(match.captured());
        if (found != misspellings().cend()) {
            // The end offset is one past the last letter: in "see teh cat" the marked range runs
            // from 4 to 7.
            ranges.append(MkSpellCheckRange(
                DocumentTextRange(match.capturedStart(), match.capturedEnd()), *found));
        }
    }
    return ranges;
}

QStringList MkDemoSpellCheckService::suggestionsFor(const QString &word) const
{
    // A word that is not in the table yields an empty list.
    return misspellings().value(word.toLower());
}

bool MkDemoSpellCheckService::isCorrect(const QString &word) const
{
    return !misspellings().contains(word.toLower());
}
