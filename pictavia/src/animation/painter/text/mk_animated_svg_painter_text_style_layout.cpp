/*
 * Turns the raw attribute texts that shape a line of SVG text into usable values, and measures how
 * far an opening mark hangs before the line. The resolvers are independent of each other: each
 * reduces its optional text with keyword() and falls back to a neutral result when nothing
 * matches. The hanging path links the rest: resolveHangingPunctuation produces a space-joined word
 * list, calculateHangingPunctuation looks for "first" in the style's list, and the width comes
 * from measureCharWidth.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

#include <algorithm>
#include <iterator>

using namespace SvgTextStyleWords;

namespace {

// Opening brackets and quotation marks that may stand before the start of a line.
constexpr char16_t kStartHangingPunctuation[] = {
    0x0028, 0x005B, 0x007B, 0x2018, 0x201C, 0x00AB, 0x2039, 0x3008, 0x300A, 0x300C, 0x300E,
    0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0xFF08, 0xFF3B, 0xFF5B, 0xFE59, 0xFE5B, 0xFE5D,
};

} // namespace

// The whole value has to equal one name, so a combination such as "uppercase full-width" resolves
// to "none".
QString AnimatedSvgPainter::resolveTextTransform(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    for (const char *name :
         {"capitalize", "uppercase", "lowercase", "full-width", "full-size-kana"}) {
        if (value == QLatin1String(name)) {
            return value;
        }
    }
    return QStringLiteral("none");
}

// Keeps known words once each in written order: "last first last" becomes "last first". A "none"
// anywhere wins over words already collected, so "first none" is "none".
QString AnimatedSvgPainter::resolveHangingPunctuation(const std::optional<QString> &text)
{
    const QString none = QStringLiteral("none");
    QStringList collected;
    // Held in a local so the text outlives the loop, whose words are string views.
    const QString lowered = keyword(text);
    for (QStringView word : words(lowered)) {
        if (word == QLatin1String("none")) {
            return none;
        }
        if ((word == QLatin1String("first") || word == QLatin1String("last")
             || word == QLatin1String("force-end") || word == QLatin1String("allow-end"))
            && !collected.contains(word)) {
            collected.append(word.toString());
        }
    }
    return collected.isEmpty() ? none : collected.join(u' ');
}

// No value means the style sets no line height of its own. With a font size of 20, "150%",
// "1.5em", "30px" and "1.5" all give 30.
std::optional<double> AnimatedSvgPainter::resolveLineHeight(const std::optional<QString> &text,
                                                            double fontSize)
{
    const QString value = keyword(text);
    if (value.isEmpty() || value == QLatin1String("normal") || value == QLatin1String("inherit")) {
        return std::nullopt;
    }
    if (value.endsWith(u'%')) {
        // An unreadable percentage or em value falls through to the plain number test at the end;
        // a px value returns at once either way.
        if (const std::optional<double> percent = numberBefore(value, QLatin1String("%"))) {
            return fontSize * *percent / 100;
        }
    }
    if (value.endsWith(QLatin1String("em"))) {
        if (const std::optional<double> em = numberBefore(value, QLatin1String("em"))) {
            return fontSize * *em;
        }
    }
    if (value.endsWith(QLatin1String("px"))) {
        return numberBefore(value, QLatin1String("px"));
    }
    // A unitless line height is a multiple of the font size; other units are not read.
    if (const std::optional<double> factor = finiteNumber(value)) {
        return fontSize * *factor;
    }
    return std::nullopt;
}

// Unlike a line height, a bare number here is a length and not a factor: at font size 16, "2"
// indents by 2 while "2em" indents by 32. Unreadable numbers give 0.
double AnimatedSvgPainter::resolveTextIndent(const std::optional<QString> &text, double fontSize)
{
    const QString value = keyword(text);
    if (value.isEmpty()) {
        return 0;
    }
    // A percentage is of the font size: a one-line text has no containing width.
    if (value.endsWith(u'%')) {
        return fontSize * numberBefore(value, QLatin1String("%")).value_or(0) / 100;
    }
    if (value.endsWith(QLatin1String("em"))) {
        return numberBefore(value, QLatin1String("em")).value_or(0) * fontSize;
    }
    if (value.endsWith(QLatin1String("px"))) {
        return numberBefore(value, QLatin1String("px")).value_or(0);
    }
    return finiteNumber(value).value_or(0);
}

bool AnimatedSvgPainter::isStartHangingPunctuation(const QString &character)
{
    // The empty test has to come first because front() needs a character. Only the first UTF-16
    // unit is compared, which is enough as each table entry is a single unit.
    return !character.isEmpty()
           && std::find(std::begin(kStartHangingPunctuation), std::end(kStartHangingPunctuation),
                        character.front().unicode())
                  != std::end(kStartHangingPunctuation);
}

// Returns the width of the leading mark, or 0 when nothing hangs. Only the word "first" has an
// effect here; the other accepted words leave the result at 0.
double AnimatedSvgPainter::calculateHangingPunctuation(bool first, const ResolvedTextStyle &style,
                                                       const QString &text)
{
    if (text.isEmpty() || style.hangingPunctuation() == QLatin1String("none") || !first) {
        return 0;
    }
    const QStringList hanging = style.hangingPunctuation().split(u' ');
    if (!hanging.contains(QLatin1String("first"))) {
        return 0;
    }
    // The size test guards at(1). Taking both halves of a surrogate pair keeps the character
    // whole.
    const bool pair =
        text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate();
    const QString character = text.first(pair ? 2 : 1);
    return isStartHangingPunctuation(character) ? measureCharWidth(character, style) : 0;
}

// Builds a paragraph for the character alone on every call, so calculateHangingPunctuation gets
// here only after its cheaper tests have passed.
double AnimatedSvgPainter::measureCharWidth(const QString &character,
                                            const ResolvedTextStyle &style)
{
    return buildTextParagraph(character, style)->maxIntrinsicWidth();
}
