#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

void AnimatedSvgPainter::paintCircle(MkSvgCanvas &canvas, SvgNode &node,
                                     std::optional<SvgBlendMode> blendMode,
                                     const SvgColorFilter *colorFilter,
                                     const SvgImageFilter *imageFilter)
{
    const double r = getNumber(node, QStringLiteral("r")).value_or(0.0);
    if (r <= 0) {
        return;
    }
    const double cx = getNumber(node, QStringLiteral("cx")).value_or(0.0);
    const double cy = getNumber(node, QStringLiteral("cy")).value_or(0.0);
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
            canvas.drawPath(buildDashedPath(outline, node, &bounded), *stroke);
            if (bounded) {
                markTooComplex(QStringLiteral("a dash pattern needs too many dashes"));
            }
        }
    };
    if (hasMarkers) {
        paintWithOrder(node, fillStep, strokeStep, [&] { paintMarkers(canvas, node, outline); });
    } else {
        paintWithOrder(node, fillStep, strokeStep);
    }
}
