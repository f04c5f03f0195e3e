/*
 * Paints circles and ellipses, and runs the fill, stroke and marker steps that other shape
 * painters share. The two entry methods read their numbers from the node, build an outline with
 * its box and pass both to paintShapeSteps. That method first decides whether opacity needs a
 * layer of its own; if so, it opens one and calls itself again to paint inside it. The member
 * m_opacityInLayer marks that inner call, so it must be set before the call and cleared when the
 * layer closes.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

void AnimatedSvgPainter::paintCircle(MkSvgCanvas &canvas, SvgNode &node,
                                     std::optional<SvgBlendMode> blendMode,
                                     const SvgColorFilter *colorFilter,
                                     const SvgImageFilter *imageFilter)
{
    // An absent radius reads as 0 and, like a negative one, draws nothing.
    const double r = getNumber(node, QStringLiteral("r")).value_or(0.0);
    if (r <= 0) {
        return;
    }
    const double cx = getNumber(node, QStringLiteral("cx")).value_or(0.0);
    const double cy = getNumber(node, QStringLiteral("cy")).value_or(0.0);
    // With cx 50, cy 40 and r 10 the box starts at (40, 30) and is 20 wide and high.
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    QPainterPath oval;
    oval.addEllipse(box);
    paintShapeSteps(canvas, node, oval, box, false, {blendMode, colorFilter, imageFilter});
}

void AnimatedSvgPainter::paintEllipse(MkSvgCanvas &canvas, SvgNode &node,
                                      std::optional<SvgBlendMode> blendMode,
                                      const SvgColorFilter *colorFilter,
                                      const SvgImageFilter *imageFilter)
{
    const double rx = getNumber(node, QStringLiteral("rx")).value_or(0.0);
    const double ry = getNumber(node, QStringLiteral("ry")).value_or(0.0);
    // One zero radius is enough to suppress the whole ellipse, stroke included.
    if (rx <= 0 || ry <= 0) {
        return;
    }
    const double cx = getNumber(node, QStringLiteral("cx")).value_or(0.0);
    const double cy = getNumber(node, QStringLiteral("cy")).value_or(0.0);
    const QRectF box(QPointF(cx - rx, cy - ry), QPointF(cx + rx, cy + ry));
    QPainterPath oval;
    oval.addEllipse(box);
    paintShapeSteps(canvas, node, oval, box, false, {blendMode, colorFilter, imageFilter});
}

void AnimatedSvgPainter::paintShapeSteps(MkSvgCanvas &canvas, SvgNode &node,
                                         const QPainterPath &outline, const QRectF &bounds,
                                         bool hasMarkers, const ShapeModes &modes)
{
    // Opacity applies to the element as a whole: where the stroke covers the fill, or markers
    // cover either, the parts must not show through each other. A single paint takes it in
    // its alpha as before.
    const double opacity = std::clamp(getInheritedNumber(node, QStringLiteral("opacity")).value_or(1.0), 0.0, 1.0);
    // Stays empty when a layer cannot be needed: at full opacity, inside the layer already, or
    // when the stroke would be the sole part painted.
    const std::optional<MkSvgPaint> layerStroke =
        opacity < 1 && !m_opacityInLayer && paintStroke && (paintFill || hasMarkers)
            ? createStrokePaint(node, modes.blendMode, modes.colorFilter, modes.imageFilter, bounds)
            : std::nullopt;
    // A shape that may carry markers takes the layer without a look at its fill; other shapes need
    // a real fill paint under the stroke.
    if (layerStroke
        && (hasMarkers || createFillPaint(node, modes.blendMode, modes.colorFilter, modes.imageFilter, bounds))) {
        MkSvgPaint layer;
        layer.color = QColor(255, 255, 255, int(std::lround(opacity * 255)));
        // Markers may reach anywhere; a stroke reaches at most its miter past the outline.
        const double reach = layerStroke->strokeWidth * std::max(1.0, layerStroke->miterLimit) / 2 + 1;
        // A stroke 4 wide with miter limit 4 reaches 4 * 4 / 2 + 1 = 9 units, so the layer area
        // grows by 9 on each side. With markers the area is left open.
        const std::optional<QRectF> area =
            hasMarkers ? std::nullopt : std::optional<QRectF>(bounds.adjusted(-reach, -reach, reach, reach));
        // When the canvas gives no layer, control falls through and the shape is painted directly.
        if (canvas.saveLayer(area, layer)) {
            // This makes the layer condition above false in the nested call, which ends the
            // recursion after one level.
            m_opacityInLayer = true;
            // Runs after the nested call has painted, so the flag and the canvas stack return to
            // their former state together.
            const auto leaveLayer = qScopeGuard([&] {
                m_opacityInLayer = false;
                canvas.restore();
            });
            paintShapeSteps(canvas, node, outline, bounds, hasMarkers, modes);
            return;
        }
    }
    const std::optional<MkSvgPaint> fill =
        createFillPaint(node, modes.blendMode, modes.colorFilter, modes.imageFilter, bounds);
    const std::optional<MkSvgPaint> stroke =
        createStrokePaint(node, modes.blendMode, modes.colorFilter, modes.imageFilter, bounds);
    const auto fillStep = [&] {
        if (fill) {
            canvas.drawPath(outline, *fill);
        }
    };
    const auto strokeStep = [&] {
        if (stroke) {
            bool bounded = false;
            // The path that comes back is drawn even when the dash count hit its bound; the report
            // follows afterwards.
            canvas.drawPath(buildDashedPath(outline, node, &bounded), *stroke);
            if (bounded) {
                markTooComplex(QStringLiteral("a dash pattern needs too many dashes"));
            }
        }
    };
    if (hasMarkers) {
        // Markers get the undashed outline, since they belong to the shape's vertices and not to
        // the dash ends.
        paintWithOrder(node, fillStep, strokeStep, [&] { paintMarkers(canvas, node, outline); });
    } else {
        paintWithOrder(node, fillStep, strokeStep);
    }
}
