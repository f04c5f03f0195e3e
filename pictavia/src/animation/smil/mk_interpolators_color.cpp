/*
 * Reads the two ends of a colour animation and blends them channel by channel into one SvgColor. A
 * text is tried as a keyword, as hex digits or as a plain rgb form, and other forms are handed to
 * the painter's parser. A reading that finds nothing is an empty optional, which the blending step
 * turns into a fallback colour instead of an error.
 */
#include "pictavia/src/animation/smil/mk_interpolators.h"

#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>
#include <variant>

namespace {

// Tested before the conversion to a number because toUInt in base 16 also accepts a sign or a 0x
// prefix, which are no part of a colour.
bool interpolatorIsHexDigit(QChar character)
{
    return (character >= u'0' && character <= u'9') || (character >= u'a' && character <= u'f')
           || (character >= u'A' && character <= u'F');
}

// Captures three whole numbers and an optional fourth, the alpha; the letter a does not decide
// whether there is one. Percentages and channels parted by blanks do not match. The letters are
// matched in lower case only, so the text must be lowered first.
QRegularExpression interpolatorRgbPattern()
{
    const QString space = QString::fromUtf16(kMkEcmaWhiteSpaceClass) + QLatin1Char('*');
    return QRegularExpression(QStringLiteral("rgba?") + space + QStringLiteral("\\(") + space
                              + QStringLiteral("(\\d+)") + space + QLatin1Char(',') + space
                              + QStringLiteral("(\\d+)") + space + QLatin1Char(',') + space
                              + QStringLiteral("(\\d+)") + space + QStringLiteral("(?:,") + space
                              + QStringLiteral("([\\d.]+)") + space + QStringLiteral(")?\\)"));
}

} // namespace

std::optional<SvgColor> Interpolators::toColor(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return value.value<SvgColor>();
    }
    if (value.typeId() == QMetaType::QString) {
        return parseColorString(value.toString());
    }
    return std::nullopt;
}

std::optional<SvgColor> Interpolators::parseColorString(const QString &text)
{
    const QString lower = mkTrim(text).toLower();
    if (lower == u"none" || lower == u"transparent") {
        return SvgColor(0);
    }
    // A hex text is settled here: a malformed one gives no colour and is not passed on to the
    // painter's parser.
    if (lower.startsWith(u'#')) {
        return parseHexColor(lower);
    }
    if (lower.startsWith(u"rgb")) {
        if (const std::optional<SvgColor> rgb = parseRgbColor(lower)) {
            return rgb;
        }
    } else if (const std::optional<SvgColor> named = SvgParser::colorKeyword(lower)) {
        return named;
    }
    // hsl(), rgb() with percentages or blanks and the other forms the painter reads: an
    // animation must run between the colours that the same texts draw.
    const SvgColorValue painted = SvgParser::parseColor(lower);
    if (const SvgColor *color = std::get_if<SvgColor>(&painted)) {
        return *color;
    }
    return std::nullopt;
}

std::optional<SvgColor> Interpolators::parseHexColor(const QString &text)
{
    QString digits = text.mid(1);
    if (!std::all_of(digits.cbegin(), digits.cend(), interpolatorIsHexDigit)) {
        return std::nullopt;
    }
    // The short forms repeat each digit, so #f008 becomes ff000088 and the two lengths tested
    // below cover all four forms.
    if (digits.size() == 3 || digits.size() == 4) {
        QString doubled;
        for (QChar digit : std::as_const(digits)) {
            doubled += digit;
            doubled += digit;
        }
        digits = doubled;
    }
    const quint32 value = digits.toUInt(nullptr, 16);
    if (digits.size() == 6) {
        return SvgColor(0xff000000u | value);
    }
    // Alpha moves from the lowest byte to the highest: #ff000080 becomes 0x80ff0000.
    if (digits.size() == 8) {
        // RRGGBBAA, the order the painter reads.
        return SvgColor((value << 24) | (value >> 8));
    }
    return std::nullopt;
}

std::optional<SvgColor> Interpolators::parseRgbColor(const QString &text)
{
    static const QRegularExpression pattern = interpolatorRgbPattern();
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto channel = [&match](int group) {
        // Digits past the range of an int still clamp to 255.
        return int(std::clamp(match.captured(group).toDouble(), 0.0, 255.0));
    };
    // A missing or unreadable fourth number leaves the colour opaque. Alpha is a fraction of 1:
    // 0.2 becomes 51, while 2 would be 510 and clamps to 255.
    double alpha = 1;
    if (match.hasCaptured(4)) {
        alpha = svgReadDecimal(match.captured(4)).value_or(1.0);
    }
    return SvgColor::fromArgb(std::clamp(svgRoundToInt(alpha * 255), 0, 255), channel(1), channel(2),
                              channel(3));
}

// The clamp matters when t lies outside 0 to 1: from 0 to 200 at 1.5 would be 300 and gives 255.
int Interpolators::lerpInt(int a, int b, double t)
{
    return std::clamp(svgRoundToInt(a + (b - a) * t), 0, 255);
}

// The colour channels are not weighted by alpha: from transparent, which is black with alpha 0, to
// opaque red at 0.4 gives alpha 102 and red 102.
SvgColor Interpolators::interpolateColor(const QVariant &a, const QVariant &b, double t)
{
    const std::optional<SvgColor> from = toColor(a);
    const std::optional<SvgColor> to = toColor(b);
    if (from && to) {
        return SvgColor::fromArgb(lerpInt(from->alpha(), to->alpha(), t),
                                  lerpInt(from->red(), to->red(), t),
                                  lerpInt(from->green(), to->green(), t),
                                  lerpInt(from->blue(), to->blue(), t));
    }
    if (from || to) {
        return from ? *from : *to;
    }
    return SvgColor(0xff000000u);
}
