/*
 * Turns a node's fill and stroke into the paint inputs of an SVG filter: for each, a solid colour
 * and a list of passes that paint it. Both resolvers go through svgFilterSourcePaintColor, which
 * reads the inherited paint and folds the opacities into the colour's alpha. The pass list keeps
 * three outcomes apart: empty for the paint `none`, no value when no solid colour can be given,
 * and a single pass otherwise. The colour result merges the first two into no value.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <algorithm>

namespace {

// The paint's colour with `opacity` and the paint's own opacity applied; none with no paint,
// a paint-server reference or a colour that does not read. `isNone` tells the paint `none` apart.
std::optional<QColor> svgFilterSourcePaintColor(SvgNode &node, const QString &paintProperty,
                                                const QString &opacityProperty, bool &isNone)
{
    // Set before the first return, so the caller can read it whatever the outcome.
    isNone = false;
    const QVariant value = AnimatedSvgPainter::getInheritedAttributeValue(node, paintProperty);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // Tested before the colour is read, so that `none` is reported through isNone and not as a
    // colour that failed to resolve.
    if (AnimatedSvgPictureState::isPaintNone(value)) {
        isNone = true;
        return std::nullopt;
    }
    if (AnimatedSvgPainter::extractPaintServerId(value)) {
        return std::nullopt;
    }
    const std::optional<QColor> color = AnimatedSvgPainter::resolveColorForNode(value, node);
    if (!color) {
        return std::nullopt;
    }
    // A missing opacity counts as 1 and a given one is held to 0..1 before the two are multiplied:
    // opacity 0.5 with fill-opacity 1.4 gives 0.5, not 0.7.
    const auto factor = [&](const QString &name) {
        return std::clamp(AnimatedSvgPainter::getInheritedNumber(node, name).value_or(1.0), 0.0, 1.0);
    };
    return AnimatedSvgPainter::applyOpacity(*color, factor(QStringLiteral("opacity")) * factor(opacityProperty));
}

} // namespace

SvgFilterSourceContext AnimatedSvgPainter::buildFilterSourceContextImpl(SvgNode &node)
{
    const QString fill = QStringLiteral("fill");
    const QString fillOpacity = QStringLiteral("fill-opacity");
    const QString stroke = QStringLiteral("stroke");
    const QString strokeOpacity = QStringLiteral("stroke-opacity");
    SvgFilterSourceContext context;
    context.fillPasses = resolveFilterPaintSourcePassesImpl(node, fill, fillOpacity);
    context.strokePasses = resolveFilterPaintSourcePassesImpl(node, stroke, strokeOpacity);
    context.fillColor = resolveFilterPaintSourceColorImpl(node, fill, fillOpacity);
    context.strokeColor = resolveFilterPaintSourceColorImpl(node, stroke, strokeOpacity);
    return context;
}

std::optional<SvgFilterPasses> AnimatedSvgPainter::resolveFilterPaintSourcePassesImpl(SvgNode &node,
                                                                                      const QString &paintProperty,
                                                                                      const QString &opacityProperty)
{
    bool isNone = false;
    const std::optional<QColor> color = svgFilterSourcePaintColor(node, paintProperty, opacityProperty, isNone);
    // An empty list says the paint is known to draw nothing; no value says it could not be reduced
    // to one colour, as with a gradient reference.
    if (isNone) {
        return SvgFilterPasses();
    }
    if (!color) {
        return std::nullopt;
    }
    auto pass = std::make_shared<SvgSolidPaintSourcePass>();
    pass->color = *color;
    pass->colorFilter = std::make_shared<const SvgBlendColorFilter>(*color);
    // Exactly one of the two flags is set: a property other than `fill`, in whatever case, counts
    // as the stroke.
    pass->paintFill = paintProperty.toLower() == QLatin1String("fill");
    pass->paintStroke = !pass->paintFill;
    return SvgFilterPasses{pass};
}

std::optional<QColor> AnimatedSvgPainter::resolveFilterPaintSourceColorImpl(SvgNode &node,
                                                                            const QString &paintProperty,
                                                                            const QString &opacityProperty)
{
    // Needed for the call only; here `none` and an unresolved paint give the same answer.
    bool isNone = false;
    return svgFilterSourcePaintColor(node, paintProperty, opacityProperty, isNone);
}
