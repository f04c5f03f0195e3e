/*
 * Paints polylines, polygons and path elements by turning their text into a QPainterPath. Each
 * entry method ends in paintShapeSteps with markers enabled, the points shapes by way of
 * paintPointsShape. The fill rule is set on the path before that call, because paintShapeSteps
 * draws the outline as it receives it.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

namespace {

// Painting takes the fill type from fill-rule alone; clip-rule is for clip outlines.
void applyPaintFillRule(QPainterPath &path, SvgNode &node)
{
    const QString rule = AnimatedSvgPainter::getInheritedString(node, QStringLiteral("fill-rule"))
                             .value_or(QString())
                             .toLower();
    // An absent or unknown value falls to the nonzero rule, the default in SVG.
    path.setFillRule(rule == u"evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
}

} // namespace

void AnimatedSvgPainter::paintPointsShape(MkSvgCanvas &canvas, SvgNode &node, bool closed,
                                          const ShapeModes &modes)
{
    const QList<QPointF> points = parsePoints(node);
    // A polygon needs three points and a polyline two. Fewer draw nothing, and the test also
    // guarantees the first point that is read next.
    if (points.size() < (closed ? 3 : 2)) {
        return;
    }
    QPainterPath path;
    path.moveTo(points.first());
    for (qsizetype index = 1; index < points.size(); ++index) {
        path.lineTo(points.at(index));
    }
    // Closing the subpath gives the stroke a join at the first point, where an open polyline has
    // two caps.
    if (closed) {
        path.closeSubpath();
    }
    applyPaintFillRule(path, node);
    paintShapeSteps(canvas, node, path, path.boundingRect(), true, modes);
}

void AnimatedSvgPainter::paintPolyline(MkSvgCanvas &canvas, SvgNode &node,
                                       std::optional<SvgBlendMode> blendMode,
                                       const SvgColorFilter *colorFilter,
                                       const SvgImageFilter *imageFilter)
{
    paintPointsShape(canvas, node, false, {blendMode, colorFilter, imageFilter});
}

void AnimatedSvgPainter::paintPolygon(MkSvgCanvas &canvas, SvgNode &node,
                                      std::optional<SvgBlendMode> blendMode,
                                      const SvgColorFilter *colorFilter,
                                      const SvgImageFilter *imageFilter)
{
    paintPointsShape(canvas, node, true, {blendMode, colorFilter, imageFilter});
}

void AnimatedSvgPainter::paintPath(MkSvgCanvas &canvas, SvgNode &node,
                                   std::optional<SvgBlendMode> blendMode,
                                   const SvgColorFilter *colorFilter,
                                   const SvgImageFilter *imageFilter)
{
    const QString data = getString(node, QStringLiteral("d")).value_or(QString());
    if (mkTrim(data).isEmpty()) {
        return;
    }
    // Blank data has already returned; data from which buildPath gets no path draws nothing
    // either.
    std::optional<QPainterPath> path = buildPath(data);
    if (!path) {
        return;
    }
    applyPaintFillRule(*path, node);
    // boundingRect measures the curve itself, whereas controlPointRect would also take in control
    // points lying off the curve.
    paintShapeSteps(canvas, node, *path, path->boundingRect(), true,
                    {blendMode, colorFilter, imageFilter});
}
