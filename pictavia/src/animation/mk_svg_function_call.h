#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <span>

// The text cut at every separator outside parentheses ("(" counts up, ")" down; below zero only
// when `depthMayGoNegative`), separators dropped. Pieces come as written, untrimmed, and an empty
// piece (two separators in a row) is left out.
QStringList svgSplitOutsideParentheses(const QString &text, const std::function<bool(QChar)> &isSeparator,
                                       bool depthMayGoNegative);

// Finds calls of CSS-like functions, "name(arguments)", left to right and without overlap, as a
// pattern "(name1|name2|...)\s*\(([^)]+)\)" with the names in any letter case would, but in one
// forward pass: the closing ")" is looked up once for all starts, so a long run of "url(" or
// "rotate(" without a ")" stays linear instead of rescanning the rest of the text at every start.
class SvgFunctionCallScanner
{
public:
    struct Call
    {
        // Index into the names given at construction.
        qsizetype nameIndex = 0;
        // The call from the first letter of its name through its ")".
        qsizetype start = 0;
        qsizetype end = 0;
        // The text between "(" and ")": never empty, and never holding a ")".
        qsizetype argumentsStart = 0;
        qsizetype argumentsEnd = 0;
    };

    // `names` in lower case, a longer name before any name that is its prefix; white space
    // (the patterns' "\s") between name and "(" is allowed only when `spaceBeforeParenthesis`.
    SvgFunctionCallScanner(QStringView text, std::span<const QLatin1StringView> names,
                           bool spaceBeforeParenthesis);

    // The next call after the previous one; none when no call is left.
    std::optional<Call> next();

private:
    // The length of the name that starts at `at`, with its index; none when none does.
    std::optional<std::pair<qsizetype, qsizetype>> nameAt(qsizetype at) const;
    qsizetype closingParenthesisFrom(qsizetype from);

    QStringView m_text;
    std::span<const QLatin1StringView> m_names;
    bool m_spaceBeforeParenthesis;
    qsizetype m_position = 0;
    // The first ")" at or after m_closingSearchedFrom, or -1 when there is none.
    qsizetype m_closing = -1;
    qsizetype m_closingSearchedFrom = -1;
};
