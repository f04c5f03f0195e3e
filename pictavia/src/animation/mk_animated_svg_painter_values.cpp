/*
 * Turns the text of colour parts into numbers: alpha and fractions in 0..1, and hues in degrees.
 * The alpha and fraction readers share one parser for percentages and plain numbers, and differ
 * only in what an unreadable plain number becomes. The functions keep no state, and text that does
 * not read yields a fallback value, not an error.
 */
#include "pictavia/src/animation/mk_animated_svg_painter_values.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_number.h"


#include <algorithm>

namespace {

double parsePercentOrPlain(QStringView text, double plainFallback)
{
    const QStringView trimmed = svgTrimmed(text);
    // A percentage is clamped before the division, so "150%" gives 1 and "50%" gives 0.5. One that
    // does not read gives 0, whatever plainFallback is.
    if (trimmed.endsWith(u'%')) {
        const double value = svgReadDouble(trimmed.chopped(1)).value_or(0.0);
        return std::clamp(value, 0.0, 100.0) / 100.0;
    }
    return std::clamp(svgReadDouble(trimmed).value_or(plainFallback), 0.0, 1.0);
}

} // namespace

namespace AnimatedSvgPainterValues {

SvgColor colorFromRgba(int red, int green, int blue, double alpha)
{
    // The clamp keeps the byte in 0..255: an alpha of 0.2 gives 51 and one of 3 gives 255. The
    // colour channels are passed on unclamped.
    const int alphaByte = svgRoundToInt(std::clamp(alpha, 0.0, 1.0) * 255.0);
    return SvgColor::fromArgb(alphaByte, red, green, blue);
}

double parseAlpha(QStringView text)
{
    return parsePercentOrPlain(text, 1.0);
}

double parseFraction(QStringView text)
{
    return parsePercentOrPlain(text, 0.0);
}

double parseHueDegrees(QStringView text)
{
    // A number (digits with an optional fraction, or a fraction alone, and an optional exponent),
    // optional white space and an optional unit in any case; read by hand, as every hsl() colour
    // comes through here.
    const QStringView trimmed = svgTrimmed(text);
    const auto isDigit = [&trimmed](qsizetype at) {
        return at < trimmed.size() && trimmed.at(at) >= u'0' && trimmed.at(at) <= u'9';
    };
    qsizetype at = 0;
    if (at < trimmed.size() && (trimmed.at(at) == u'+' || trimmed.at(at) == u'-')) {
        ++at;
    }
    const qsizetype integerStart = at;
    while (isDigit(at)) {
        ++at;
    }
    const bool hasInteger = at > integerStart;
    if (at < trimmed.size() && trimmed.at(at) == u'.') {
        const qsizetype fractionStart = ++at;
        while (isDigit(at)) {
            ++at;
        }
        if (!hasInteger && at == fractionStart) {
            return 0;
        }
    } else if (!hasInteger) {
        return 0;
    }
    if (at < trimmed.size() && (trimmed.at(at) == u'e' || trimmed.at(at) == u'E')) {
        // Looks ahead with an index of its own, so an "e" without digits after it stays part of
        // the unit: "1e2" reads as 100, while "1em" leaves the unit "em" and ends as 0.
        qsizetype exponent = at + 1;
        if (exponent < trimmed.size() && (trimmed.at(exponent) == u'+' || trimmed.at(exponent) == u'-')) {
            ++exponent;
        }
        if (isDigit(exponent)) {
            at = exponent;
            while (isDigit(at)) {
                ++at;
            }
        }
    }
    const double number = svgReadDouble(trimmed.first(at)).value_or(0.0);
    qsizetype unitStart = at;
    while (unitStart < trimmed.size() && trimmed.at(unitStart) != QChar(0x85)
           && mkIsWhiteSpace(trimmed.at(unitStart).unicode())) {
        ++unitStart;
    }
    const QStringView unit = trimmed.sliced(unitStart);
    // The angle is not wrapped into one turn: "-30" stays -30 and "2turn" gives 720.
    if (unit.isEmpty() || unit.compare(u"deg", Qt::CaseInsensitive) == 0) {
        return number;
    }
    if (unit.compare(u"rad", Qt::CaseInsensitive) == 0) {
        return number * 180.0 / 3.141592653589793;
    }
    if (unit.compare(u"turn", Qt::CaseInsensitive) == 0) {
        return number * 360.0;
    }
    if (unit.compare(u"grad", Qt::CaseInsensitive) == 0) {
        return number * 0.9;
    }
    return 0;
}

} // namespace AnimatedSvgPainterValues
