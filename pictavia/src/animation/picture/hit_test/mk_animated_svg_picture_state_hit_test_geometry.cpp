/*
 * Decides whether a point lands on one SVG element by mapping the point into the element's own
 * coordinates and testing it against the shape its attributes describe. nodeContainsPoint reads
 * the pointer-events mode and the visibility off the node, and nodeContainsPointInMode branches on
 * the tag. For the basic shapes, bounding-box mode tests a plain rectangle, while other modes
 * first ask whether fill or stroke may be hit and then do the geometry. Lines, paths, polygons and
 * polylines finish with their markers, which receive the unmapped point together with the matrix.
 * A tag without a branch is a miss.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include <algorithm>
#include <cmath>

namespace {

// Left and top inclusive, right and bottom exclusive.
bool hitGeometryRectContains(const QRectF &rect, QPointF point)
{
    // Two rectangles that share an edge never both claim a point on it: with one from x 0 to 10
    // and the next from 10 to 20, x = 10 belongs to the second alone. A NaN coordinate fails the
    // comparisons and so misses.
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
           && point.y() < rect.bottom();
}

bool hitGeometryNearEnd(QPointF point, QPointF end, double reach)
{
    const QPointF offset = point - end;
    return std::hypot(offset.x(), offset.y()) <= reach;
}

// `points` must not be empty, since constFirst needs an element; both callers check the size
// first. Winding replaces Qt's odd-even default, so the overlapped centre of a five-pointed star
// counts as inside.
QPainterPath hitGeometryOpenPath(const QList<QPointF> &points, bool closed)
{
    QPainterPath path;
    path.moveTo(points.constFirst());
    for (qsizetype index = 1; index < points.size(); ++index) {
        path.lineTo(points.at(index));
    }
    if (closed) {
        path.closeSubpath();
    }
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace

bool AnimatedSvgPictureState::nodeContainsPoint(SvgNode &node, QPointF point, const QTransform &matrix)
{
    return nodeContainsPointInMode(node, point, matrix, resolvePointerEventsMode(node),
                                   isVisibilityHidden(node));
}

bool AnimatedSvgPictureState::nodeContainsPointInMode(SvgNode &node, QPointF point,
                                                      const QTransform &matrix, const QString &mode,
                                                      bool hidden)
{
    bool invertible = false;
    // `matrix` leads from the node's coordinates to those of `point`, so the inverse brings the
    // point back: under a scale of 2, (30, 10) is tested as (15, 5). Distances below are therefore
    // in the node's own units.
    const QTransform inverse = matrix.inverted(&invertible);
    // A matrix that flattens the plane, such as a scale of 0, has no inverse, and an element drawn
    // through it covers no area to hit.
    if (!invertible) {
        return false;
    }
    const QPointF local = inverse.map(point);
    const bool boundingBox = mode == QLatin1String("bounding-box");
    const auto number = [&](const char *name) {
        return getNumber(node, QString::fromLatin1(name)).value_or(0);
    };
    const QString &tag = node.tag();

    // Shapes whose outline is a closed figure: fill, then stroke.
    const auto fillOrStroke = [&](const QPainterPath &shape, bool shapeContains) {
        // The caller works out the fill answer itself, because a plain rectangle uses the
        // half-open edge test and curved shapes use QPainterPath::contains. `shape` serves only
        // the stroke test here.
        if (pointerEventsAllowsFill(node, mode, hidden) && shapeContains) {
            return true;
        }
        return pointerEventsAllowsStroke(node, mode, hidden)
               && pathStrokeContains(shape, local, strokeTolerance(node));
    };

    if (tag == QLatin1String("rect")) {
        const double width = number("width");
        const double height = number("height");
        // Written as a negated comparison so that NaN is turned away along with zero and negative
        // sizes.
        if (!(width > 0) || !(height > 0)) {
            return false;
        }
        const QRectF rect(number("x"), number("y"), width, height);
        if (boundingBox) {
            return hitGeometryRectContains(rect, local);
        }
        // Looked up after the bounding-box answer, which ignores corner rounding. No result means
        // a miss, while radii of zero lead to the plain rectangle below.
        const std::optional<QPointF> radii = resolveRectCornerRadii(node, width, height);
        if (!radii) {
            return false;
        }
        QPainterPath shape;
        if (radii->x() > 0 || radii->y() > 0) {
            shape.addRoundedRect(rect, radii->x(), radii->y());
            return fillOrStroke(shape, shape.contains(local));
        }
        shape.addRect(rect);
        return fillOrStroke(shape, hitGeometryRectContains(rect, local));
    }
    if (tag == QLatin1String("circle") || tag == QLatin1String("ellipse")) {
        const bool circle = tag == QLatin1String("circle");
        // A circle is handled as an ellipse whose two radii both come from `r`. With cx 50 and r
        // 20 the box below runs from x 30 to 70.
        const double rx = circle ? number("r") : number("rx");
        const double ry = circle ? rx : number("ry");
        if (!(rx > 0) || !(ry > 0)) {
            return false;
        }
        const QRectF box(number("cx") - rx, number("cy") - ry, 2 * rx, 2 * ry);
        if (boundingBox) {
            return hitGeometryRectContains(box, local);
        }
        QPainterPath shape;
        shape.addEllipse(box);
        return fillOrStroke(shape, shape.contains(local));
    }
    if (tag == QLatin1String("line")) {
        const QPointF start(number("x1"), number("y1"));
        const QPointF end(number("x2"), number("y2"));
        const double tolerance = strokeTolerance(node);
        if (boundingBox) {
            // Normalising handles an end point left of or above the start, and the margin gives a
            // flat line some area. From (10, 5) to (2, 5) with tolerance 1, the box spans x 1 to
            // 11 and y 4 to 6.
            const QRectF box = QRectF(start, end).normalized().adjusted(-tolerance, -tolerance,
                                                                        tolerance, tolerance);
            return hitGeometryRectContains(box, local);
        }
        if (!pointerEventsAllowsStroke(node, mode, hidden)) {
            return false;
        }
        const double cap = strokeLinecapTolerance(node);
        // Caps widen the reach around the two end points only. With tolerance 2 and cap 3, a point
        // 5 away from an end still hits, though the segment test below stops at 2.
        if (cap > 0
            && (hitGeometryNearEnd(local, start, tolerance + cap)
                || hitGeometryNearEnd(local, end, tolerance + cap))) {
            return true;
        }
        if (distanceToSegment(local, start, end) <= tolerance) {
            return true;
        }
        return markersContainPoint(node, point, matrix);
    }
    if (tag == QLatin1String("image") || tag == QLatin1String("foreignObject")) {
        const double width = number("width");
        const double height = number("height");
        // These elements are hit as whole rectangles, so one permission check replaces the
        // separate fill and stroke questions.
        if (!(width > 0) || !(height > 0) || !pointerEventsAllowsBoundingBox(mode, hidden)) {
            return false;
        }
        return hitGeometryRectContains(QRectF(number("x"), number("y"), width, height), local);
    }
    if (tag == QLatin1String("path")) {
        const std::optional<QPainterPath> geometry = buildPathGeometry(node);
        if (!geometry) {
            return false;
        }
        if (boundingBox) {
            return hitGeometryRectContains(geometry->boundingRect(), local);
        }
        if (pointerEventsAllowsFill(node, mode, hidden)) {
            const std::optional<QString> rule = getInheritedString(node, QStringLiteral("fill-rule"));
            bool contained = false;
            if (rule && rule->toLower() == QLatin1String("evenodd")) {
                contained = evenoddContainsPointAdvanced(*geometry, local);
            } else {
                // A value other than evenodd, or none at all, means nonzero, the initial value in
                // SVG. The rule is set on a copy because `geometry` is const and is needed again
                // for the stroke.
                QPainterPath nonZero = *geometry;
                nonZero.setFillRule(Qt::WindingFill);
                contained = nonZero.contains(local);
            }
            if (contained) {
                return true;
            }
        }
        if (pointerEventsAllowsStroke(node, mode, hidden)
            && pathStrokeContains(*geometry, local, strokeTolerance(node))) {
            return true;
        }
        return markersContainPoint(node, point, matrix);
    }
    if (tag == QLatin1String("polygon")) {
        const QList<QPointF> points = parsePoints(node);
        // Fewer than three points enclose no area, and the check also keeps an empty list away
        // from hitGeometryOpenPath.
        if (points.size() < 3) {
            return false;
        }
        const QPainterPath shape = hitGeometryOpenPath(points, true);
        if (boundingBox) {
            return hitGeometryRectContains(shape.boundingRect(), local);
        }
        if (pointerEventsAllowsFill(node, mode, hidden) && shape.contains(local)) {
            return true;
        }
        if (pointerEventsAllowsStroke(node, mode, hidden)) {
            const double tolerance = strokeTolerance(node);
            for (qsizetype index = 0; index < points.size(); ++index) {
                // The modulo adds the closing edge: with four points, index 3 is paired with index
                // 0.
                if (distanceToSegment(local, points.at(index), points.at((index + 1) % points.size()))
                    <= tolerance) {
                    return true;
                }
            }
        }
        return markersContainPoint(node, point, matrix);
    }
    if (tag == QLatin1String("polyline")) {
        const QList<QPointF> points = parsePoints(node);
        if (points.size() < 2) {
            return false;
        }
        const QPainterPath shape = hitGeometryOpenPath(points, false);
        if (boundingBox) {
            return hitGeometryRectContains(shape.boundingRect(), local);
        }
        if (pointerEventsAllowsStroke(node, mode, hidden)) {
            const double tolerance = strokeTolerance(node);
            const double cap = strokeLinecapTolerance(node);
            if (cap > 0
                && (hitGeometryNearEnd(local, points.constFirst(), tolerance + cap)
                    || hitGeometryNearEnd(local, points.constLast(), tolerance + cap))) {
                return true;
            }
            // Stops one short of the end, so no stroke is tested between the last point and the
            // first.
            for (qsizetype index = 0; index + 1 < points.size(); ++index) {
                if (distanceToSegment(local, points.at(index), points.at(index + 1)) <= tolerance) {
                    return true;
                }
            }
        }
        // The outline is open, but QPainterPath closes it implicitly for containment, so the area
        // between the ends counts as fill.
        if (pointerEventsAllowsFill(node, mode, hidden) && shape.contains(local)) {
            return true;
        }
        return markersContainPoint(node, point, matrix);
    }
    if (tag == QLatin1String("text") || tag == QLatin1String("tspan")) {
        // Either test is enough; the text runs are tried only when the glyph test misses.
        return glyphPrecisionTextContainsPoint(node, local, mode, hidden)
               || textRunsContainPoint(node, local, mode, hidden);
    }
    if (tag == QLatin1String("textPath")) {
        return textRunsContainPoint(node, local, mode, hidden);
    }
    return false;
}
