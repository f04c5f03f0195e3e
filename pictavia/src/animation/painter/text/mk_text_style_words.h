#pragma once

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cmath>
#include <initializer_list>
#include <optional>

// The small readers the text style resolvers share: keywords, word lists and numbers with a
// unit.
namespace SvgTextStyleWords {

// The text trimmed and in lower case; empty for none.
inline QString keyword(const std::optional<QString> &text)
{
    return text ? mkTrim(*text).toLower() : QString();
}

// The words between runs of white space.
inline QList<QStringView> words(QStringView text)
{
    QList<QStringView> result;
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && mkIsWhiteSpace(text.at(at).unicode())) {
            ++at;
        }
        const qsizetype start = at;
        while (at < text.size() && !mkIsWhiteSpace(text.at(at).unicode())) {
            ++at;
        }
        if (at > start) {
            result.append(text.sliced(start, at - start));
        }
    }
    return result;
}
// The views would point into a string gone at the end of the caller's expression.
QList<QStringView> words(QString &&text) = delete;

// The words of a lower-case value that are in the set, in their order with repeats, joined with
// one space; the fallback when none is.
inline QString wordList(QStringView lower, std::initializer_list<QLatin1String> accepted,
                        const QString &fallback)
{
    QString result;
    for (QStringView word : words(lower)) {
        for (QLatin1String name : accepted) {
            if (word == name) {
                if (!result.isEmpty()) {
                    result.append(u' ');
                }
                result.append(word);
                break;
            }
        }
    }
    return result.isEmpty() ? fallback : result;
}

// A plain number after trimming; none for anything else, and for a value too large for a double,
// which no length of a picture can use.
inline std::optional<double> finiteNumber(QStringView text)
{
    const std::optional<double> number = svgReadDecimal(svgTrimmed(text));
    return number && std::isfinite(*number) ? number : std::nullopt;
}

// The number before a suffix the text ends with, when it does and the rest reads.
inline std::optional<double> numberBefore(QStringView text, QLatin1String suffix)
{
    return finiteNumber(text.chopped(suffix.size()));
}

} // namespace SvgTextStyleWords
