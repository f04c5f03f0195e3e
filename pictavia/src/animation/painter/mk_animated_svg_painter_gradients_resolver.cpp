/*
 * Resolves a gradient id to one merged definition holding its attributes, stops and interpolation
 * space. resolveGradientDefinition follows the href chain by recursion, lays the element's own
 * attributes over the template's, and falls back to the template's stops when the element yields
 * none. Results of outermost calls are kept in m_gradientDefinitionCache, which also stores null
 * for an id that names no gradient. parseGradientStops turns the stop children into clamped,
 * sorted offsets and colours. createLinearRGBInterpolatedStops takes a finished stop list and
 * approximates linear-light blending by adding intermediate sRGB stops.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"

#include <algorithm>
#include <cmath>

namespace {

bool isGradientTag(const QString &tag)
{
    return tag == u"linearGradient" || tag == u"radialGradient" || tag == u"conicGradient";
}

// What a gradient reads of an attribute: the animated value while animation drives it, else the
// text as written. The parser keeps "50%" as the number 50, and a gradient tells the two apart.
QVariant writtenOrAnimated(const SvgNode &node, const QString &name)
{
    const AnimatableSvgAttribute *holder = node.attribute(name);
    if (!(holder && holder->isAnimated())) {
        if (std::optional<QString> raw = node.getRawAttributeValue(name)) {
            return *raw;
        }
    }
    // Reached while animation drives the attribute, and also when a static attribute has no raw
    // text.
    return node.getAttributeValue(name);
}

// The attribute, else (only when the attribute is absent) the declaration of the stop's style.
QVariant attributeOrStyle(SvgNode &stop, const QString &name)
{
    const QVariant attribute = writtenOrAnimated(stop, name);
    if (attribute.isValid()) {
        return attribute;
    }
    const std::optional<QString> declared = AnimatedSvgPictureState::extractStyleValue(stop, name);
    return declared ? QVariant(*declared) : QVariant();
}

// NaN would pass through std::clamp unchanged, since comparisons with it are false, so it is
// replaced by the fallback first.
double clampedUnit(double value, double fallback)
{
    return std::isnan(value) ? fallback : std::clamp(value, 0.0, 1.0);
}

} // namespace

// A null visited marks the outermost call; recursive calls share one set of ids already seen. Only
// the outermost call reads or writes the cache, because an inner result can be cut short by a
// cycle. With a -> b -> a, resolving a builds b without a's attributes, and caching that b would
// give a later direct lookup of b the wrong answer.
std::shared_ptr<const ResolvedGradientDefinition>
AnimatedSvgPainter::resolveGradientDefinition(const QString &id, QSet<QString> *visited)
{
    const bool topLevel = visited == nullptr;
    if (topLevel) {
        const auto cached = m_gradientDefinitionCache.constFind(id);
        if (cached != m_gradientDefinitionCache.cend()) {
            return *cached;
        }
    }
    QSet<QString> ownVisited;
    QSet<QString> &seen = visited ? *visited : ownVisited;
    // A cycle ends at the repeated id; a chain of many thousand templates would end the stack.
    if (seen.contains(id) || seen.size() >= kMaxTemplateChain) {
        return nullptr;
    }
    // The id must be in the set before the recursion below, otherwise a gradient that names itself
    // as template would recurse without end.
    seen.insert(id);
    const std::shared_ptr<SvgNode> node = m_document->getElementById(id);
    if (!node || !isGradientTag(node->tag())) {
        if (topLevel) {
            m_gradientDefinitionCache.insert(id, nullptr);
        }
        return nullptr;
    }
    std::shared_ptr<const ResolvedGradientDefinition> base;
    if (const std::optional<QString> templateId = extractHrefId(*node)) {
        // A null base, from a missing template, a non-gradient or a cycle, is no failure: the
        // element is then built from its own attributes and stops.
        base = resolveGradientDefinition(*templateId, &seen);
    }
    auto definition = std::make_shared<ResolvedGradientDefinition>();
    // The name comes from the element itself, so a radialGradient that borrows from a
    // linearGradient stays radial.
    definition->elementName = node->tag();
    if (base) {
        definition->attributes = base->attributes;
    }
    for (const auto &entry : node->attributes()) {
        definition->attributes.insertOrAssign(entry.first, writtenOrAnimated(*node, entry.first));
    }
    definition->stops = parseGradientStops(*node);
    // The template's stops are already the outcome of its own chain, so the nearest non-empty list
    // wins. Stops are replaced as a whole and never mixed between levels.
    if (definition->stops.isEmpty() && base) {
        definition->stops = base->stops;
    }
    // Read from the merged attributes, so a template can supply the colour space too.
    const QVariant interpolation = definition->attribute(QStringLiteral("color-interpolation"));
    const QString space = interpolation.isValid() ? valueText(interpolation).toLower() : QStringLiteral("srgb");
    definition->linearLight = space == u"linearrgb";
    if (topLevel) {
        m_gradientDefinitionCache.insert(id, definition);
    }
    return definition;
}

// The result is either empty, which lets the caller use the template's stops, or holds at least
// two stops in ascending offset order within 0..1.
QList<GradientStop> AnimatedSvgPainter::parseGradientStops(SvgNode &gradient)
{
    QList<GradientStop> stops;
    for (const std::shared_ptr<SvgNode> &child : gradient.children()) {
        if (child->tag() != u"stop") {
            continue;
        }
        SvgNode &stop = *child;
        const QVariant offsetValue = writtenOrAnimated(stop, QStringLiteral("offset"));
        const GradientLength length = parseGradientLength(offsetValue, 0);
        // "50%" and an animated number 50 both give 0.5, while a written "50" is 50 boxes and is
        // clamped to 1. A missing offset becomes 0 % and so 0.
        const double offset = clampedUnit(
            length.percentage ? length.value / 100 : normalizeObjectBoundingBoxValue(offsetValue, length.value), 0);

        QVariant colourValue = attributeOrStyle(stop, QStringLiteral("stop-color"));
        // The keyword is replaced by the inherited value before colour parsing, which would
        // otherwise see the word itself.
        if (mkTrim(valueText(colourValue)).toLower() == u"inherit") {
            colourValue = getInheritedAttributeValue(stop, QStringLiteral("stop-color"));
        }
        QColor colour = resolveColorForNode(colourValue, stop).value_or(QColor(Qt::black));

        const double stopOpacity =
            parseOpacityValue(attributeOrStyle(stop, QStringLiteral("stop-opacity"))).value_or(1.0);
        // The stop's own opacity multiplies with stop-opacity and the colour's alpha: 0.5 for each
        // of the three gives 0.125.
        const double ownOpacity =
            clampedUnit(parseOpacityValue(writtenOrAnimated(stop, QStringLiteral("opacity"))).value_or(1.0), 1);
        const double factor = clampedUnit(stopOpacity * ownOpacity, 1);
        colour.setAlphaF(float(std::clamp(colour.alphaF() * factor, 0.0, 1.0)));
        stops.append({offset, colour});
    }
    if (stops.isEmpty()) {
        return stops;
    }
    // The stable sort keeps document order for equal offsets, which is what makes two stops at 0.5
    // a hard edge from the first colour to the second. Offsets are already free of NaN, as the
    // comparison needs for a valid ordering.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop &a, const GradientStop &b) { return a.offset < b.offset; });
    // A lone stop is spread to both ends, giving a flat colour and keeping the minimum of two
    // stops.
    if (stops.size() == 1) {
        return {{0, stops.first().color}, {1, stops.first().color}};
    }
    return stops;
}

// Each interval contributes its first stop and seven mixed ones, and the last stop is added once
// at the end: 3 stops become 8 * 2 + 1 = 17.
QList<GradientStop> AnimatedSvgPainter::createLinearRGBInterpolatedStops(const QList<GradientStop> &stops)
{
    if (stops.size() < 2) {
        return stops;
    }
    QList<GradientStop> result;
    result.reserve(8 * (stops.size() - 1) + 1);
    for (qsizetype index = 0; index + 1 < stops.size(); ++index) {
        const GradientStop &a = stops.at(index);
        const GradientStop &b = stops.at(index + 1);
        result.append(a);
        const double ar = srgbToLinear(a.color.redF());
        const double ag = srgbToLinear(a.color.greenF());
        const double ab = srgbToLinear(a.color.blueF());
        const double br = srgbToLinear(b.color.redF());
        const double bg = srgbToLinear(b.color.greenF());
        const double bb = srgbToLinear(b.color.blueF());
        // The channels are mixed in linear light and encoded back, so halfway from black to white
        // the sRGB channel is about 0.735 instead of 0.5. Offset and alpha are mixed directly,
        // without the transfer curve.
        for (int step = 1; step <= 7; ++step) {
            const double t = step / 8.0;
            const auto mix = [t](double from, double to) { return from + (to - from) * t; };
            result.append({mix(a.offset, b.offset),
                           QColor::fromRgbF(float(linearChannelToSrgb(mix(ar, br))),
                                            float(linearChannelToSrgb(mix(ag, bg))),
                                            float(linearChannelToSrgb(mix(ab, bb))),
                                            float(std::clamp(mix(a.color.alphaF(), b.color.alphaF()), 0.0, 1.0)))});
        }
    }
    result.append(stops.last());
    return result;
}

// Inverse of linearChannelToSrgb. The two thresholds are the same point on the curve, as 0.04045 /
// 12.92 is about 0.0031308.
double AnimatedSvgPainter::srgbToLinear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double AnimatedSvgPainter::linearChannelToSrgb(double channel)
{
    const double encoded = channel <= 0.0031308 ? 12.92 * channel : 1.055 * std::pow(channel, 1 / 2.4) - 0.055;
    // The clamp removes rounding overshoot so that the result is a valid QColor channel.
    return std::clamp(encoded, 0.0, 1.0);
}
