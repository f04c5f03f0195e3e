/*
 * Turns the text of the decoration, emphasis and shadow properties into the values of the style
 * record. Keyword properties fall back to their default when the text is missing or not
 * recognised, while colours and shadows are passed on as trimmed text for a later step to parse.
 * Decoration lines take two steps: the words become a set for the style record, and the set
 * becomes line flags when text is drawn.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

using namespace SvgTextStyleWords;

// Several lines may be named at once, and a repeated word changes nothing because the result is a
// set. "underline wavy red" yields just the underline; "none" or missing text yields an empty set.
SvgTextDecorationSet AnimatedSvgPainter::resolveTextDecoration(const std::optional<QString> &text)
{
    // Only the lines count: the shorthand's colours and styles come from their own properties.
    SvgTextDecorationSet decorations;
    // Held in a variable so that the text behind the word views lives as long as the loop.
    const QString lowered = keyword(text);
    for (QStringView word : words(lowered)) {
        if (word == QLatin1String("underline")) {
            decorations.insert(SvgTextDecoration::underline);
        } else if (word == QLatin1String("overline")) {
            decorations.insert(SvgTextDecoration::overline);
        } else if (word == QLatin1String("line-through")) {
            decorations.insert(SvgTextDecoration::lineThrough);
        }
    }
    return decorations;
}

// An empty set adds no flag. A new kind of line has to be added both here and in
// resolveTextDecoration, or it is read but never drawn.
SvgTextDecorationLines
AnimatedSvgPainter::buildTextDecoration(const SvgTextDecorationSet &decorations)
{
    SvgTextDecorationLines lines;
    if (decorations.contains(SvgTextDecoration::underline)) {
        lines |= SvgTextDecorationLine::underline;
    }
    if (decorations.contains(SvgTextDecoration::overline)) {
        lines |= SvgTextDecorationLine::overline;
    }
    if (decorations.contains(SvgTextDecoration::lineThrough)) {
        lines |= SvgTextDecorationLine::lineThrough;
    }
    return lines;
}

// The whole value must be one of the names, so "wavy red" does not match and gives "solid", as
// missing text does.
QString AnimatedSvgPainter::resolveTextDecorationStyle(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    for (const char *name : {"double", "dotted", "dashed", "wavy"}) {
        if (value == QLatin1String(name)) {
            return value;
        }
    }
    return QStringLiteral("solid");
}

QString AnimatedSvgPainter::resolveTextEmphasisPosition(const std::optional<QString> &text)
{
    return wordList(keyword(text),
                    {QLatin1String("over"), QLatin1String("under"), QLatin1String("right"),
                     QLatin1String("left")},
                    QStringLiteral("over right"));
}

// The colour is not checked here; it is returned with its letter case intact. None stands for both
// a missing value and currentcolor, so the reader falls back in one place.
std::optional<QString>
AnimatedSvgPainter::resolveCssTextDecorationColor(const std::optional<QString> &text)
{
    const QString value = text ? mkTrim(*text) : QString();
    if (value.isEmpty() || value.compare(QLatin1String("currentcolor"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return value;
}

std::optional<QString> AnimatedSvgPainter::resolveTextShadow(const std::optional<QString> &text)
{
    const QString value = text ? mkTrim(*text) : QString();
    // The lower-case copy serves only the comparisons; the returned shadow keeps its original
    // spelling.
    const QString lower = value.toLower();
    if (value.isEmpty() || lower == QLatin1String("none") || lower == QLatin1String("inherit")
        || lower == QLatin1String("initial")) {
        return std::nullopt;
    }
    return value;
}

// None leaves the thickness to the painter. At a font size of 20, "0.1em" and "10%" both give 2,
// while "3px" and a bare "3" give 3 whatever the size. An unreadable number before em counts as 0;
// before px or % it gives none.
std::optional<double>
AnimatedSvgPainter::resolveTextDecorationThickness(const std::optional<QString> &text,
                                                   double fontSize)
{
    const QString value = keyword(text);
    if (value.isEmpty() || value == QLatin1String("auto") || value == QLatin1String("from-font")) {
        return std::nullopt;
    }
    if (value.endsWith(QLatin1String("em"))) {
        return numberBefore(value, QLatin1String("em")).value_or(0) * fontSize;
    }
    if (value.endsWith(QLatin1String("px"))) {
        return numberBefore(value, QLatin1String("px"));
    }
    if (value.endsWith(u'%')) {
        const std::optional<double> percent = numberBefore(value, QLatin1String("%"));
        return percent ? std::optional<double>(fontSize * *percent / 100) : std::nullopt;
    }
    return finiteNumber(value);
}
