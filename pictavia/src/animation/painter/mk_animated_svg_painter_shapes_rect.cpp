/*
 * Paints a rect element by resolving its lengths and corner radii into an SvgRectGeometry, whose
 * path and rectangle go to paintShapeSteps without markers.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

void AnimatedSvgPainter::paintRect(MkSvgCanvas &canvas, SvgNode &node,
                                   std::optional<SvgBlendMode> blendMode,
                                   const SvgColorFilter *colorFilter,
                                   const SvgImageFilter *imageFilter)
{
    // The flag tells the lookup which axis a length belongs to; an absent length counts as 0.
    const auto length = [this, &node](const char *name, bool horizontal) {
        return getLengthWithViewportSupport(node, QString::fromLatin1(name), horizontal).value_or(0.0);
    };
    // The radii stay optional, so that resolve can tell an absent radius from one given as 0.
    const std::optional<SvgRectGeometry> geometry = SvgRectGeometry::resolve(
        length("x", true), length("y", false), length("width", true), length("height", false),
        getNumber(node, QStringLiteral("rx")), getNumber(node, QStringLiteral("ry")));
    if (!geometry) {
        return;
    }
    paintShapeSteps(canvas, node, geometry->toPath(), geometry->rect, false,
                    {blendMode, colorFilter, imageFilter});
}
