/*
 * Strokes a line element and places its markers. It builds its own steps instead of using
 * paintShapeSteps, and passes an empty fill step so that paintWithOrder can still arrange stroke
 * and markers.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

void AnimatedSvgPainter::paintLine(MkSvgCanvas &canvas, SvgNode &node,
                                   std::optional<SvgBlendMode> blendMode,
                                   const SvgColorFilter *colorFilter,
                                   const SvgImageFilter *imageFilter)
{
    const auto number = [&node](const char *name) {
        return getNumber(node, QString::fromLatin1(name)).value_or(0.0);
    };
    const QPointF from(number("x1"), number("y1"));
    const QPointF to(number("x2"), number("y2"));
    QPainterPath line;
    line.moveTo(from);
    line.lineTo(to);
    // The end points may come in any order; from (10, 20) to (4, 5) the plain rectangle would have
    // negative sides, and normalising gives (4, 5) sized 6 by 15.
    const QRectF bounds = QRectF(from, to).normalized();
    // A line has no fill, and no markers without a stroke paint.
    const std::optional<MkSvgPaint> stroke =
        createStrokePaint(node, blendMode, colorFilter, imageFilter, bounds);
    const auto strokeStep = [&] {
        if (stroke) {
            bool bounded = false;
            // Dashes are applied to a separate path, so the markers below still see the line's
            // true ends.
            canvas.drawPath(buildDashedPath(line, node, &bounded), *stroke);
            if (bounded) {
                markTooComplex(QStringLiteral("a dash pattern needs too many dashes"));
            }
        }
    };
    if (stroke) {
        paintWithOrder(node, [] {}, strokeStep, [&] { paintMarkers(canvas, node, line); });
    } else {
        paintWithOrder(node, [] {}, strokeStep);
    }
}
