/*
 * Turns SVG path data into a QPainterPath and sets a path's fill rule. buildPath parses the whole
 * text first, then replays the commands in absolute coordinates while tracking the current point
 * (cx, cy) and the start of the subpath (sx, sy). Relative commands, smooth curves and closing all
 * depend on these, so each branch must leave them right for the next command. Arcs go to
 * appendArc, which draws them as cubics or as a straight line where an arc cannot be computed.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/path/mk_path_normalizer.h"
#include "pictavia/src/animation/path/mk_path_parser.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <cmath>
#include <exception>

namespace {

// Expects cx, cy to be the point the path stands at and the arc's end to be absolute already. It
// does not report the end point back: the caller moves its own current point, even when nothing
// was drawn.
void appendArc(QPainterPath &path, const ArcCommand &arc, double cx, double cy)
{
    const double rx = std::abs(arc.rx);
    const double ry = std::abs(arc.ry);
    // SVG draws an arc with a zero radius as a straight line.
    if (rx == 0 || ry == 0) {
        path.lineTo(arc.x, arc.y);
        return;
    }
    const double dx = arc.x - cx;
    const double dy = arc.y - cy;
    const double squared = dx * dx + dy * dy;
    // An arc that ends where it starts draws nothing. The test is on the squared distance, so it
    // catches ends closer than 1e-5.
    if (squared < 1e-10) {
        return;
    }
    const double shorter = std::min(rx, ry);
    // Compares the smaller radius with half the chord, both squared: a radius under a
    // hundred-thousandth of the half chord becomes a line. For a chord of 200 that means a radius
    // below 0.001.
    if (shorter * shorter < squared / 4 * 1e-10) {
        path.lineTo(arc.x, arc.y);
        return;
    }
    ArcCommand absolute = arc;
    absolute.rx = rx;
    absolute.ry = ry;
    absolute.isRelative = false;
    PathCommandList cubics;
    try {
        // Eighth turns: a quarter-turn cubic strays by 3e-4 of the radius, visible on big arcs.
        PathNormalizer::arcToCubics(absolute, cx, cy, cubics, 2);
    } catch (const std::exception &) {
        // Numbers too large to measure the sweep: the arc's chord stands in.
        path.lineTo(arc.x, arc.y);
        return;
    }
    for (const PathCommand &command : cubics) {
        if (const auto *cubic = command.as<CubicBezierCommand>()) {
            path.cubicTo(cubic->x1, cubic->y1, cubic->x2, cubic->y2, cubic->x, cubic->y);
        }
    }
}

} // namespace

std::optional<QPainterPath> AnimatedSvgPainter::buildPath(const QString &pathData)
{
    PathCommandList commands;
    try {
        commands = PathParser::parse(pathData);
    } catch (const std::exception &) {
        // Data with an error is dropped whole, never drawn up to the error.
        return std::nullopt;
    }
    if (commands.isEmpty()) {
        return std::nullopt;
    }
    QPainterPath path;
    double cx = 0;
    double cy = 0;
    double sx = 0;
    double sy = 0;
    // The previous command as appended: smooth curves are recorded as the curve they became.
    PathCommand previous;
    bool hasPrevious = false;
    for (const PathCommand &command : commands) {
        // Relative coordinates are resolved against the current point: at (10, 20) a relative line
        // of (5, 0) ends at (15, 20).
        const PathCommand absolute = command.toAbsolute(cx, cy);
        PathCommand recorded = absolute;
        if (const auto *move = absolute.as<MoveToCommand>()) {
            path.moveTo(move->x, move->y);
            // A move also opens a new subpath, so the point that closing returns to moves along.
            cx = sx = move->x;
            cy = sy = move->y;
        } else if (const auto *line = absolute.as<LineToCommand>()) {
            path.lineTo(line->x, line->y);
            cx = line->x;
            cy = line->y;
        } else if (const auto *horizontal = absolute.as<HorizontalLineToCommand>()) {
            path.lineTo(horizontal->x, cy);
            cx = horizontal->x;
            recorded = LineToCommand{cx, cy, false};
        } else if (const auto *vertical = absolute.as<VerticalLineToCommand>()) {
            path.lineTo(cx, vertical->y);
            cy = vertical->y;
            recorded = LineToCommand{cx, cy, false};
        } else if (const auto *cubic = absolute.as<CubicBezierCommand>()) {
            path.cubicTo(cubic->x1, cubic->y1, cubic->x2, cubic->y2, cubic->x, cubic->y);
            cx = cubic->x;
            cy = cubic->y;
        } else if (const auto *smooth = absolute.as<SmoothCubicBezierCommand>()) {
            // Unless a cubic came just before, the first control point is the current point
            // itself.
            QPointF first(cx, cy);
            if (hasPrevious) {
                if (const auto *before = previous.as<CubicBezierCommand>()) {
                    // The previous second control point mirrored about the current point: (8, 3)
                    // seen from (10, 0) becomes (12, -3), which carries the curve on without a
                    // kink.
                    first = QPointF(2 * cx - before->x2, 2 * cy - before->y2);
                }
            }
            const CubicBezierCommand made{first.x(), first.y(), smooth->x2, smooth->y2,
                                          smooth->x,  smooth->y, false};
            path.cubicTo(made.x1, made.y1, made.x2, made.y2, made.x, made.y);
            cx = made.x;
            cy = made.y;
            recorded = made;
        } else if (const auto *quadratic = absolute.as<QuadraticBezierCommand>()) {
            path.quadTo(quadratic->x1, quadratic->y1, quadratic->x, quadratic->y);
            cx = quadratic->x;
            cy = quadratic->y;
        } else if (const auto *smoothQuadratic = absolute.as<SmoothQuadraticBezierCommand>()) {
            // Only a quadratic just before is mirrored; after a cubic or a line the control is the
            // current point. In a chain the derived controls are mirrored in turn: control (5, 5)
            // before (10, 0) gives (15, -5), and at (20, 0) that gives (25, 5).
            QPointF control(cx, cy);
            if (hasPrevious) {
                if (const auto *before = previous.as<QuadraticBezierCommand>()) {
                    control = QPointF(2 * cx - before->x1, 2 * cy - before->y1);
                }
            }
            const QuadraticBezierCommand made{control.x(), control.y(), smoothQuadratic->x,
                                              smoothQuadratic->y, false};
            path.quadTo(made.x1, made.y1, made.x, made.y);
            cx = made.x;
            cy = made.y;
            recorded = made;
        } else if (const auto *arc = absolute.as<ArcCommand>()) {
            appendArc(path, *arc, cx, cy);
            // Moved even when appendArc drew nothing, so that later relative commands count from
            // the arc's stated end.
            cx = arc->x;
            cy = arc->y;
        } else if (absolute.is<ClosePathCommand>()) {
            path.closeSubpath();
            // Closing returns to the subpath's start, and a relative command after it counts from
            // there.
            cx = sx;
            cy = sy;
        }
        previous = recorded;
        hasPrevious = true;
    }
    return path;
}

// clip-rule is taken before fill-rule. Whatever is not `evenodd`, a missing rule included, means
// winding, and it has to be set outright because a new QPainterPath starts as odd-even.
void AnimatedSvgPainter::applyPathFillType(QPainterPath &path, SvgNode &node)
{
    std::optional<QString> rule = getInheritedString(node, QStringLiteral("clip-rule"));
    if (!rule) {
        rule = getInheritedString(node, QStringLiteral("fill-rule"));
    }
    path.setFillRule(rule && rule->toLower() == u"evenodd" ? Qt::OddEvenFill : Qt::WindingFill);
}
