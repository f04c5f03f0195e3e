/*
 * Tests whether a point falls on one of the markers drawn along a shape. The flow starts in
 * markersContainPoint, which finds the marker references, turns the shape's path into a list of
 * vertices and brings the point into the shape's space. For the start, middle and end slots in
 * turn it then resolves the marker element, picks an angle and carries the point on into marker
 * coordinates, where the marker's children are tested. The first hit ends the search.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_svg_marker_geometry.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The marker's own style declaration, else its own attribute. Ancestors are not asked: the root's
// viewBox is no marker's, and the painter reads these from the marker alone.
std::optional<QString> markerHitOwnString(SvgNode &marker, const QString &name)
{
    if (std::optional<QString> style = AnimatedSvgPictureState::extractStyleValue(marker, name)) {
        return style;
    }
    return marker.getRawAttributeValue(name);
}

// Direction of a vector in degrees, from -180 to 180. With y pointing down, as in SVG, positive
// angles turn clockwise and (0, 1) gives 90.
double markerHitDegrees(QPointF vector)
{
    return std::atan2(vector.y(), vector.x()) * 180 / M_PI;
}

} // namespace

QString toString(MarkerOrientMode mode)
{
    switch (mode) {
    case MarkerOrientMode::autoStartReverse:
        return QStringLiteral("_MarkerOrientMode.autoStartReverse");
    case MarkerOrientMode::angle:
        return QStringLiteral("_MarkerOrientMode.angle");
    case MarkerOrientMode::autoOrient:
        // Leaves the switch to share the final return, which also gives a result for a value
        // outside the enumerators.
        break;
    }
    return QStringLiteral("_MarkerOrientMode.auto");
}

// Fills the three slots from the "marker" shorthand first and then lets the specific properties
// override it, so the order matters. With marker "url(#a)" and marker-mid "none", the start and
// end use "a" and the middle has no marker.
AnimatedSvgPictureState::MarkerRefs AnimatedSvgPictureState::resolveMarkerRefsForHit(SvgNode &node)
{
    MarkerRefs refs;
    if (const std::optional<QString> all = getInheritedString(node, QStringLiteral("marker"));
        all && !all->isEmpty()) {
        const std::optional<QString> id = mkSvgMarkerUrlId(*all);
        refs.start = refs.mid = refs.end = id;
    }
    const auto slot = [&](const char *name, std::optional<QString> &target) {
        const std::optional<QString> value = getInheritedString(node, QString::fromLatin1(name));
        // A property that is missing or empty keeps what the shorthand gave, whereas "none" below
        // clears it.
        if (!value || value->isEmpty()) {
            return;
        }
        target = value->toLower() == QLatin1String("none") ? std::nullopt : mkSvgMarkerUrlId(*value);
    };
    slot("marker-start", refs.start);
    slot("marker-mid", refs.mid);
    slot("marker-end", refs.end);
    return refs;
}

// Converts an angle with an optional unit to degrees: "100grad" and "0.25turn" both give 90. A
// bare number is taken as degrees, and unreadable text gives 0.
double AnimatedSvgPictureState::parseAngleForHit(const QString &text)
{
    const QString value = mkTrim(text.toLower());
    const auto number = [&](const QString &unit) {
        QString digits = value;
        digits.remove(unit);
        return svgReadDecimal(mkTrim(digits)).value_or(0.0);
    };
    // Has to come before the "rad" check, because "grad" ends in "rad" too and would be cut down
    // to "100g" there.
    if (value.endsWith(u"grad")) {
        return number(QStringLiteral("grad")) * 0.9;
    }
    if (value.endsWith(u"rad")) {
        return number(QStringLiteral("rad")) * 180 / M_PI;
    }
    if (value.endsWith(u"turn")) {
        return number(QStringLiteral("turn")) * 360;
    }
    return number(QStringLiteral("deg"));
}

// Gathers what the hit test needs from the marker element, using the SVG defaults of 0 for the
// reference point and 3 for the size. Gives nullopt when the id does not lead to a marker element.
std::optional<MarkerHitDefinition> AnimatedSvgPictureState::resolveMarkerForHit(const QString &id) const
{
    if (!m_document || !m_document->root()) {
        return std::nullopt;
    }
    const std::shared_ptr<SvgNode> marker = m_document->root()->findById(id);
    if (!marker || marker->tag() != QLatin1String("marker")) {
        return std::nullopt;
    }
    MarkerHitDefinition definition;
    definition.marker = marker;
    definition.refX = getNumber(*marker, QStringLiteral("refX")).value_or(0);
    definition.refY = getNumber(*marker, QStringLiteral("refY")).value_or(0);
    definition.markerWidth = getNumber(*marker, QStringLiteral("markerWidth")).value_or(3);
    definition.markerHeight = getNumber(*marker, QStringLiteral("markerHeight")).value_or(3);
    const std::optional<QString> units = markerHitOwnString(*marker, QStringLiteral("markerUnits"));
    // Scaling with the stroke width is the default; only userSpaceOnUse turns it off.
    definition.strokeWidthUnits = !units || units->toLower() != QLatin1String("userspaceonuse");
    const std::optional<QString> orient = markerHitOwnString(*marker, QStringLiteral("orient"));
    const QString orientText = orient ? mkTrim(orient->toLower()) : QString();
    if (orientText.isEmpty() || orientText == QLatin1String("auto")) {
        definition.orientMode = MarkerOrientMode::autoOrient;
    } else if (orientText == QLatin1String("auto-start-reverse")) {
        definition.orientMode = MarkerOrientMode::autoStartReverse;
    } else {
        definition.orientMode = MarkerOrientMode::angle;
        definition.orientAngle = parseAngleForHit(orientText);
    }
    if (const std::optional<QString> viewBox = markerHitOwnString(*marker, QStringLiteral("viewBox"))) {
        static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
        const QStringList items = mkTrim(*viewBox).split(separators, Qt::SkipEmptyParts);
        // Other than four items leaves the viewBox unset, and the marker is then not scaled to
        // fit. An unreadable width or height falls back to the marker's own size.
        if (items.size() == 4) {
            const double x = svgReadDecimal(items.at(0)).value_or(0);
            const double y = svgReadDecimal(items.at(1)).value_or(0);
            const double width = svgReadDecimal(items.at(2)).value_or(definition.markerWidth);
            const double height = svgReadDecimal(items.at(3)).value_or(definition.markerHeight);
            definition.viewBox = QRectF(QPointF(x, y), QPointF(x + width, y + height));
        }
    }
    return definition;
}

// Lists the points where markers can sit: the start of a contour, its sharp turns and its end.
// Contours are joined into one list, so with several of them the inner ends and starts count as
// middle vertices. The optional counter goes up by one for each tangent asked for and may be null.
QList<QPointF> AnimatedSvgPictureState::extractHitTestVertices(const QPainterPath &path,
                                                               qint64 *tangentProbes)
{
    QList<QPointF> vertices;
    const MkSvgPathMeasure measure(path);
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const double length = measure.length(contour);
        // Skips contours that have no length, and so no direction, as well as a NaN length.
        if (!(length > 0)) {
            continue;
        }
        const auto tangent = [&](double distance) {
            if (tangentProbes) {
                ++*tangentProbes;
            }
            return measure.tangentAt(contour, distance);
        };
        vertices.append(measure.pointAt(contour, 0).value_or(QPointF()));
        for (const qint64 whole : mkSvgMarkerTurnCandidates(measure.segmentSpans(contour), length)) {
            // Compares the directions half a unit before and half a unit after the candidate
            // distance. A right-angled corner going from 0 to 90 degrees passes the limit of 15; a
            // gentle curve that turns 5 degrees over that unit does not. A candidate that lacks
            // one of the three tangents is dropped.
            const double a = double(whole);
            const std::optional<QPointF> before = tangent(a - 0.5);
            const std::optional<QPointF> at = tangent(a);
            const std::optional<QPointF> after = tangent(a + 0.5);
            if (before && at && after
                && std::abs(markerHitDegrees(*after) - markerHitDegrees(*before)) > 15) {
                vertices.append(measure.pointAt(contour, a).value_or(QPointF()));
            }
        }
        vertices.append(measure.pointAt(contour, length).value_or(QPointF()));
    }
    return vertices;
}

double AnimatedSvgPictureState::angleBetweenPointsForHit(QPointF from, QPointF to)
{
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    // Two coinciding points have no direction, so 0 is used.
    if (dx == 0 && dy == 0) {
        return 0;
    }
    return std::atan2(dy, dx) * 180 / M_PI;
}

// The direction runs straight from the first vertex to the second; a curve between them is not
// followed. Fewer than two vertices give 0.
double AnimatedSvgPictureState::calculateStartAngleForHit(const QList<QPointF> &vertices)
{
    return vertices.size() < 2 ? 0.0 : angleBetweenPointsForHit(vertices.at(0), vertices.at(1));
}

double AnimatedSvgPictureState::calculateEndAngleForHit(const QList<QPointF> &vertices)
{
    const qsizetype count = vertices.size();
    return count < 2 ? 0.0 : angleBetweenPointsForHit(vertices.at(count - 2), vertices.at(count - 1));
}

// Halfway between the incoming and outgoing directions. The first and last vertices lack one of
// the two, so they give 0.
double AnimatedSvgPictureState::calculateMidAngleForHit(const QList<QPointF> &vertices, qsizetype index)
{
    if (index < 1 || index >= vertices.size() - 1) {
        return 0;
    }
    const double in = angleBetweenPointsForHit(vertices.at(index - 1), vertices.at(index));
    const double out = angleBetweenPointsForHit(vertices.at(index), vertices.at(index + 1));
    double angle = (in + out) / 2;
    // A plain mean goes the long way round when the directions lie on either side of 180. For 170
    // and -170 the mean is 0 and the difference 340, so adding 180 gives the right heading of 180.
    if (std::abs(out - in) > 180) {
        angle += 180;
    }
    return angle;
}

// Undoes the marker's placement: subtract the vertex, turn back by the angle, divide by the scale,
// then add the reference point. Both the vertex and the local point are in the shape's space, and
// the angle is in degrees.
bool AnimatedSvgPictureState::markerContainsPoint(const MarkerHitDefinition &marker, QPointF vertex,
                                                  QPointF local, double angle, double strokeWidth)
{
    const double scale = marker.strokeWidthUnits ? strokeWidth : 1.0;
    double sx = scale;
    double sy = scale;
    // Only the size of the viewBox is needed. refX and refY are in viewBox coordinates, so they
    // already fix the position without its origin. With a stroke width of 2, a markerWidth of 3
    // and a viewBox 10 wide, sx is 0.6.
    if (marker.viewBox && marker.viewBox->width() > 0 && marker.viewBox->height() > 0) {
        sx = scale * marker.markerWidth / marker.viewBox->width();
        sy = scale * marker.markerHeight / marker.viewBox->height();
    }
    // The negative sign reverses the rotation. With an angle of 90, a scale of 2 and a point 4
    // below the vertex, mx is 2 and my is 0: the point lies 2 units along the marker's x axis from
    // the reference point.
    const double theta = -angle * M_PI / 180;
    const double dx = local.x() - vertex.x();
    const double dy = local.y() - vertex.y();
    const double mx = sx != 0 ? (dx * std::cos(theta) - dy * std::sin(theta)) / sx : 0;
    const double my = sy != 0 ? (dx * std::sin(theta) + dy * std::cos(theta)) / sy : 0;
    const QPointF markerPoint(mx + marker.refX, my + marker.refY);
    for (const std::shared_ptr<SvgNode> &child : marker.marker->children()) {
        if (const std::optional<QPainterPath> geometry = buildGeometryPath(*child);
            geometry && geometry->contains(markerPoint)) {
            return true;
        }
    }
    return false;
}

// The matrix leads from the shape's space to that of the point. The checks run from cheap to
// costly, so a shape without marker references returns before its path is built or measured.
bool AnimatedSvgPictureState::markersContainPoint(SvgNode &node, QPointF point, const QTransform &matrix)
{
    // Only marker elements resolve, so a document without one needs no look at the references.
    if (!documentHasMarkers()) {
        return false;
    }
    const MarkerRefs refs = resolveMarkerRefsForHit(node);
    if (!refs.start && !refs.mid && !refs.end) {
        return false;
    }
    const std::optional<QPainterPath> geometry = buildGeometryPath(node);
    if (!geometry) {
        return false;
    }
    bool invertible = false;
    const QTransform inverse = matrix.inverted(&invertible);
    if (!invertible) {
        return false;
    }
    const QPointF local = inverse.map(point);
    const double strokeWidth = getInheritedNumber(node, QStringLiteral("stroke-width")).value_or(1);
    // Measuring the path is the costly step, so one list serves all three slots.
    const QList<QPointF> vertices = extractHitTestVertices(*geometry);
    if (vertices.isEmpty()) {
        return false;
    }
    if (refs.start) {
        if (const std::optional<MarkerHitDefinition> marker = resolveMarkerForHit(*refs.start)) {
            double angle = calculateStartAngleForHit(vertices);
            if (marker->orientMode == MarkerOrientMode::angle) {
                // A fixed angle replaces the direction of the path altogether.
                angle = marker->orientAngle;
            } else if (marker->orientMode == MarkerOrientMode::autoStartReverse) {
                // Turns the marker to face away from the path. This applies to the start slot
                // alone; the middle and end treat auto-start-reverse as auto.
                angle += 180;
            }
            if (markerContainsPoint(*marker, vertices.constFirst(), local, angle, strokeWidth)) {
                return true;
            }
        }
    }
    // A middle vertex needs a neighbour on both sides, so the loop leaves out the first and last
    // entries. With four vertices it visits 1 and 2.
    if (refs.mid && vertices.size() >= 3) {
        if (const std::optional<MarkerHitDefinition> marker = resolveMarkerForHit(*refs.mid)) {
            for (qsizetype index = 1; index + 1 < vertices.size(); ++index) {
                const double angle = marker->orientMode == MarkerOrientMode::angle
                                         ? marker->orientAngle
                                         : calculateMidAngleForHit(vertices, index);
                if (markerContainsPoint(*marker, vertices.at(index), local, angle, strokeWidth)) {
                    return true;
                }
            }
        }
    }
    if (refs.end && vertices.size() >= 2) {
        if (const std::optional<MarkerHitDefinition> marker = resolveMarkerForHit(*refs.end)) {
            const double angle = marker->orientMode == MarkerOrientMode::angle
                                     ? marker->orientAngle
                                     : calculateEndAngleForHit(vertices);
            if (markerContainsPoint(*marker, vertices.constLast(), local, angle, strokeWidth)) {
                return true;
            }
        }
    }
    return false;
}
