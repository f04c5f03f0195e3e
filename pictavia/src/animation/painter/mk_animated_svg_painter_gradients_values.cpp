/*
 * Turns loosely typed attribute values into the ids, colours, lengths and opacities that painting
 * needs. A value may be a parsed colour, a number or text, and the helpers check the type first
 * because a number and the same digits as text can mean different things. parseGradientLength is
 * the base for lengths: resolveObjectBoundingBoxCoordinate and resolveGradientCoordinate build on
 * it and on normalizeObjectBoundingBoxValue. Text that cannot be read gives null or a default,
 * which lets callers choose their own fallback.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// Returns the id without its '#', or null when the text holds no local url() reference. The
// pattern is not anchored, so a fallback after the reference is ignored: "url( '#sky' ) red" gives
// "sky".
std::optional<QString> AnimatedSvgPainter::extractPaintServerId(const QVariant &value)
{
    // A parsed colour or number is never a reference; most paints are one, and writing them out
    // as text costs more than the rest of this.
    if (!value.isValid() || value.metaType() == QMetaType::fromType<SvgColor>() || svgIsNumberValue(value)) {
        return std::nullopt;
    }
    const QString text = mkTrim(valueText(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // Static, so the expression is built once and reused by later calls.
    static const QRegularExpression reference(
        QStringLiteral("url\\(\\s*['\"]?#([^'\"\\)\\s]+)['\"]?\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = reference.match(text);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// xlink:href is consulted only when href is absent; an href that is present but blank ends the
// search with null. Both "#a" and "url(#a)" give "a".
std::optional<QString> AnimatedSvgPainter::extractHrefId(const SvgNode &node)
{
    QVariant href = node.getAttributeValue(QStringLiteral("href"));
    if (!href.isValid()) {
        href = node.getAttributeValue(QStringLiteral("xlink:href"));
    }
    const QString text = mkTrim(valueText(href));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.startsWith(u'#')) {
        return text.mid(1);
    }
    return extractPaintServerId(text);
}

// Null means that the value is absent or that parseColor could not read it, and the caller then
// picks a default. The currentcolor branch does not return null, because it ends in black.
std::optional<QColor> AnimatedSvgPainter::resolveColorForNode(const QVariant &value, SvgNode &node)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (value.metaType() == QMetaType::fromType<SvgColor>()) {
        return QColor::fromRgba(value.value<SvgColor>().argb());
    }
    if (value.metaType() == QMetaType::fromType<QColor>()) {
        return value.value<QColor>();
    }
    QString text = mkTrim(valueText(value));
    // Variables are replaced before the currentcolor test, since a variable may itself expand to
    // that keyword.
    if (text.contains(QLatin1String("var("))) {
        text = CssVariableResolver::resolveValue(text, node);
    }
    if (text.toLower() != QLatin1String("currentcolor")) {
        return parseColor(text);
    }
    // A result that is still the inherit keyword carries no colour, so it is dropped and the
    // ancestor walk below takes over.
    std::optional<QString> color = getInheritedString(node, QStringLiteral("color"));
    if (color && isInheritKeyword(*color)) {
        color.reset();
    }
    if (!color || color->isEmpty()) {
        // The nearest ancestor with a usable text wins. If that text then fails to parse, the
        // result is black and the walk is not resumed.
        for (SvgNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
            const QString candidate =
                mkTrim(valueText(getInheritedAttributeValue(*ancestor, QStringLiteral("color"))));
            if (!candidate.isEmpty() && !isInheritKeyword(candidate)) {
                color = candidate;
                break;
            }
        }
    }
    if (color && !color->isEmpty()) {
        if (std::optional<QColor> parsed = parseColor(*color)) {
            return parsed;
        }
    }
    return QColor(Qt::black);
}

// Scales the alpha the colour already has: alpha 0.5 with opacity 0.5 gives 0.25.
QColor AnimatedSvgPainter::applyOpacity(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

namespace {

// The number of a text that is exactly a decimal number once trimmed.
std::optional<double> gradientDecimal(QStringView text)
{
    return svgReadDecimal(svgTrimmed(text));
}

} // namespace

// defaultNumber is in percent when the value is absent or blank: a default of 50 comes back as 50
// %. The percentage flag must be checked before the number is used, as the number is not yet
// divided by 100.
GradientLength AnimatedSvgPainter::parseGradientLength(const QVariant &value, double defaultNumber)
{
    if (!value.isValid()) {
        return {defaultNumber, true};
    }
    if (svgIsNumberValue(value)) {
        return {value.toDouble(), false};
    }
    const QString text = mkTrim(valueText(value));
    if (text.isEmpty()) {
        return {defaultNumber, true};
    }
    if (text.endsWith(u'%')) {
        const std::optional<double> number = gradientDecimal(QStringView(text).chopped(1));
        return number ? GradientLength{*number, true} : GradientLength{defaultNumber, true};
    }
    qsizetype end = text.size();
    // Strips a trailing ASCII unit and keeps the number unscaled, so "12px" gives 12. An exponent
    // survives because the loop stops at the last digit: "1e3" stays whole.
    while (end > 0 && text.at(end - 1).unicode() < 128 && text.at(end - 1).isLetter()) {
        --end;
    }
    const std::optional<double> number = gradientDecimal(QStringView(text).first(end));
    return number ? GradientLength{*number, false} : GradientLength{defaultNumber, false};
}

// The value is passed along with its number only to tell a typed number from text. Typed numbers
// up to 1 in size count as fractions and those beyond 100 are left alone: 1 stays 1, 25 becomes
// 0.25 and 150 stays 150.
double AnimatedSvgPainter::normalizeObjectBoundingBoxValue(const QVariant &value, double number)
{
    // An animated number of 50 means 50 %; a written 50 means 50 boxes.
    if (svgIsNumberValue(value) && std::abs(number) > 1 && std::abs(number) <= 100) {
        return number / 100;
    }
    return number;
}

// Gives a fraction of the box, not a position: "25%" gives 0.25, and an absent value with a
// default of 50 gives 0.5.
double AnimatedSvgPainter::resolveObjectBoundingBoxCoordinate(const QVariant &value, double defaultNumber)
{
    const GradientLength length = parseGradientLength(value, defaultNumber);
    return length.percentage ? length.value / 100 : normalizeObjectBoundingBoxValue(value, length.value);
}

// Gives a position or radius in the space of bounds. With left 10 and width 200, "25%" on the x
// axis is 10 + 200 * 0.25 = 60.
double AnimatedSvgPainter::resolveGradientCoordinate(const QVariant &value, GradientAxis axis,
                                                     const QRectF &bounds, bool userSpace,
                                                     double defaultNumber)
{
    const GradientLength length = parseGradientLength(value, defaultNumber);
    double fraction = length.value / 100;
    if (!length.percentage) {
        // Only plain numbers are taken as they stand in user space; percentages still go through
        // the bounds below.
        if (userSpace) {
            return length.value;
        }
        fraction = normalizeObjectBoundingBoxValue(value, length.value);
    }
    switch (axis) {
    case GradientAxis::x:
        return bounds.left() + bounds.width() * fraction;
    case GradientAxis::y:
        return bounds.top() + bounds.height() * fraction;
    case GradientAxis::radius:
        // A radius has no origin to add and follows the longer side: 50 % of a 200 by 100 box is
        // 100.
        return std::max(bounds.width(), bounds.height()) * fraction;
    }
    return 0;
}

// Any text other than repeat or reflect selects padding.
QGradient::Spread AnimatedSvgPainter::parseTileMode(const QVariant &value)
{
    const QString mode = mkTrim(valueText(value)).toLower();
    if (mode == u"repeat") {
        return QGradient::RepeatSpread;
    }
    if (mode == u"reflect") {
        return QGradient::ReflectSpread;
    }
    return QGradient::PadSpread;
}

// Sides lose their sign and near-zero ones become 1, while left and top stay put: a size of -40 by
// 0 turns into 40 by 1.
QRectF AnimatedSvgPainter::normalizePaintBounds(const QRectF &bounds)
{
    const auto side = [](double length) {
        const double magnitude = std::abs(length);
        return magnitude < 1e-6 ? 1.0 : magnitude;
    };
    return QRectF(bounds.left(), bounds.top(), side(bounds.width()), side(bounds.height()));
}

// One thin side is enough. A negative side counts as degenerate here, whereas normalizePaintBounds
// takes its magnitude, so the test must see the bounds before they are normalised.
bool AnimatedSvgPainter::isDegenerateBoundingBox(const QRectF &bounds)
{
    // Written so that a NaN side counts as degenerate too.
    return !(bounds.width() >= 1e-6) || !(bounds.height() >= 1e-6);
}

// Null stands for absent, blank or unreadable input. The result is not clamped, so callers must
// limit it: a typed number 40 is read as 40 % and gives 0.4, but the text "40" gives 40.
std::optional<double> AnimatedSvgPainter::parseOpacityValue(const QVariant &value)
{
    if (!value.isValid()) {
        return std::nullopt;
    }
    if (svgIsNumberValue(value)) {
        const double number = value.toDouble();
        return number > 1 && number <= 100 ? number / 100 : number;
    }
    const QString text = mkTrim(valueText(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.endsWith(u'%')) {
        const std::optional<double> number = gradientDecimal(QStringView(text).chopped(1));
        return number ? std::optional<double>(*number / 100) : std::nullopt;
    }
    return gradientDecimal(text);
}
