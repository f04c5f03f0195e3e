/*
 * Maps the attribute texts for direction, bidi, paint order, glyph orientation, writing mode and
 * baseline to enumerations, keywords or numbers. Each resolver works alone and keeps no state
 * between calls. The text goes through keyword() first and is then compared with lower-case names,
 * and an unknown enumeration word gets the default instead of an error. An empty optional stands
 * for "nothing to apply", as with a normal unicode-bidi.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_text_style_words.h"

using namespace SvgTextStyleWords;

// Anything but "rtl", including an absent or misspelt value, is left to right.
Qt::LayoutDirection AnimatedSvgPainter::resolveTextDirection(const std::optional<QString> &text)
{
    return keyword(text) == QLatin1String("rtl") ? Qt::RightToLeft : Qt::LeftToRight;
}

std::optional<QString> AnimatedSvgPainter::resolveUnicodeBidi(const std::optional<QString> &text)
{
    // Any other word is kept as written in lower case: the bidi wrapping knows its own words.
    const QString value = keyword(text);
    // Normal text needs no wrapping, and applyUnicodeBidi returns its text untouched when it gets
    // no value.
    if (value.isEmpty() || value == QLatin1String("normal")) {
        return std::nullopt;
    }
    return value;
}

QString AnimatedSvgPainter::resolvePaintOrder(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    const QString normal = QStringLiteral("normal");
    if (value.isEmpty() || value == normal) {
        return normal;
    }
    // The three paint layers are the vocabulary given to wordList, with "normal" as its fallback
    // argument.
    return wordList(
        value, {QLatin1String("fill"), QLatin1String("stroke"), QLatin1String("markers")}, normal);
}

std::optional<double>
AnimatedSvgPainter::resolveGlyphOrientationVertical(const std::optional<QString> &text)
{
    // Not const, because the unit is cut out in place below.
    QString value = keyword(text);
    if (value.isEmpty() || value == QLatin1String("auto")) {
        return std::nullopt;
    }
    // Makes "90deg" and "90" read alike as 90. No value comes back for an unreadable number, so
    // callers can't tell it from "auto".
    value.remove(QLatin1String("deg"));
    return finiteNumber(value);
}

SvgWritingMode AnimatedSvgPainter::resolveWritingMode(const std::optional<QString> &text)
{
    const QString value = keyword(text);
    if (value == QLatin1String("vertical-rl") || value == QLatin1String("tb-rl")) {
        return SvgWritingMode::verticalRl;
    }
    // SVG 1.1's "tb" is top to bottom with lines left to right.
    if (value == QLatin1String("vertical-lr") || value == QLatin1String("tb")) {
        return SvgWritingMode::verticalLr;
    }
    // Every other word ends up horizontal, an absent value included.
    return SvgWritingMode::horizontalTb;
}

SvgDominantBaseline AnimatedSvgPainter::resolveDominantBaseline(const std::optional<QString> &text)
{
    struct Entry
    {
        QLatin1String name;
        SvgDominantBaseline baseline;
    };
    // Several names share one baseline, so "text-top" and "before-edge" both give textBeforeEdge.
    // The names are distinct, so the order of the rows has no effect; the table is static and is
    // set up once.
    static const Entry entries[] = {
        {QLatin1String("middle"), SvgDominantBaseline::middle},
        {QLatin1String("central"), SvgDominantBaseline::central},
        {QLatin1String("text-before-edge"), SvgDominantBaseline::textBeforeEdge},
        {QLatin1String("before-edge"), SvgDominantBaseline::textBeforeEdge},
        {QLatin1String("text-top"), SvgDominantBaseline::textBeforeEdge},
        {QLatin1String("text-after-edge"), SvgDominantBaseline::textAfterEdge},
        {QLatin1String("after-edge"), SvgDominantBaseline::textAfterEdge},
        {QLatin1String("text-bottom"), SvgDominantBaseline::textAfterEdge},
        {QLatin1String("hanging"), SvgDominantBaseline::hanging},
        {QLatin1String("mathematical"), SvgDominantBaseline::mathematical},
        {QLatin1String("ideographic"), SvgDominantBaseline::ideographic},
    };
    const QString value = keyword(text);
    for (const Entry &entry : entries) {
        if (value == entry.name) {
            return entry.baseline;
        }
    }
    // Also the result for an empty or unknown value, so callers always get a usable baseline.
    return SvgDominantBaseline::alphabetic;
}
