/*
 * Places marker content on the vertices of a path. paintMarkers finds the marker ids for start,
 * middle and end, samples the outline into vertices with headings, resolves each id to a cached
 * definition and calls paintMarker for each placement. paintMarker sets up the transform and clip,
 * then paints the marker's children. Those children may have markers of their own, so
 * m_markersInProgress holds the ids being drawn and stops a marker from nesting in itself. Angles
 * are in degrees until they reach the canvas.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/mk_svg_marker_geometry.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <vector>

QString toString(SvgMarkerUnits units)
{
    return units == SvgMarkerUnits::userSpaceOnUse ? QStringLiteral("_SvgMarkerUnits.userSpaceOnUse")
                                                   : QStringLiteral("_SvgMarkerUnits.strokeWidth");
}

QString toString(SvgMarkerOrient orient)
{
    switch (orient) {
    case SvgMarkerOrient::autoStartReverse:
        return QStringLiteral("_SvgMarkerOrient.autoStartReverse");
    case SvgMarkerOrient::angle:
        return QStringLiteral("_SvgMarkerOrient.angle");
    case SvgMarkerOrient::autoOrient:
        // Leaves the switch for the shared return below, which also gives the function a result
        // for a value outside the enum.
        break;
    }
    return QStringLiteral("_SvgMarkerOrient.auto");
}

// Samples each contour by distance along it and returns one flat list: start, sharp turns, end,
// then the next contour. A contour that is used adds at least two vertices, and limitReached is
// handed on to the candidate search for reporting that it was cut short.
QList<PathVertex> extractPathVertices(const QPainterPath &path, bool *limitReached)
{
    QList<PathVertex> vertices;
    const MkSvgPathMeasure measure(path);
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const double length = measure.length(contour);
        // Written as a negation so that a NaN length is skipped along with an empty contour.
        if (!(length > 0)) {
            continue;
        }
        // Heading of the outline in degrees at a distance along the contour, or 0 where there is
        // no tangent.
        const auto direction = [&](double distance) {
            const std::optional<QPointF> tangent = measure.tangentAt(contour, distance);
            return tangent ? AnimatedSvgPainter::angleBetweenPoints(QPointF(), *tangent) : 0.0;
        };
        // The incoming and outgoing headings are taken half a unit to either side, because at a
        // corner the tangent on the point itself can show only one of the two.
        const auto vertexAt = [&](double distance) {
            return PathVertex{measure.pointAt(contour, distance).value_or(QPointF()), direction(distance),
                              direction(distance - 0.5), direction(distance + 0.5)};
        };
        vertices.append(vertexAt(0));
        for (const qint64 a : mkSvgMarkerTurnCandidates(measure.segmentSpans(contour), length, limitReached)) {
            const double before = direction(double(a) - 0.5);
            const double after = direction(double(a) + 0.5);
            // A candidate counts as a vertex only if the heading changes by more than 15 degrees
            // across it: from 0 to 90 is a corner, from 0 to 10 is treated as part of a curve.
            if (std::abs(after - before) > 15) {
                vertices.append(vertexAt(double(a)));
            }
        }
        vertices.append(vertexAt(length));
    }
    return vertices;
}

// Degrees from -180 to 180, measured from the positive x axis towards positive y: from (0, 0) to
// (0, 10) is 90.
double AnimatedSvgPainter::angleBetweenPoints(QPointF from, QPointF to)
{
    if (from == to) {
        return 0;
    }
    return std::atan2(to.y() - from.y(), to.x() - from.x()) * 180 / M_PI;
}

// A curved edge has only its ends as vertices, so the ends follow the outline's own tangent
// rather than the chord to the neighbouring vertex.
double AnimatedSvgPainter::calculateStartAngle(const QList<PathVertex> &vertices)
{
    return vertices.size() < 2 ? 0.0 : vertices.constFirst().direction;
}

double AnimatedSvgPainter::calculateEndAngle(const QList<PathVertex> &vertices)
{
    return vertices.size() < 2 ? 0.0 : vertices.constLast().direction;
}

// Bisects the incoming and outgoing headings: 0 and 90 give 45. The first and last vertices have
// their own functions, so their indexes give 0 here.
double AnimatedSvgPainter::calculateMidAngle(const QList<PathVertex> &vertices, int index)
{
    if (index < 1 || index > vertices.size() - 2) {
        return 0;
    }
    const double in = vertices.at(index).inDirection;
    const double out = vertices.at(index).outDirection;
    double angle = (in + out) / 2;
    // Headings on either side of the 180 degree seam average to the opposite direction, so half a
    // turn is added: 170 and -170 average to 0, and 180 is the true middle.
    if (std::abs(out - in) > 180) {
        angle += 180;
    }
    return angle;
}

// Returns degrees, and 0 for a number that cannot be read: "100grad" and "0.25turn" both give 90.
double AnimatedSvgPainter::parseAngle(const QString &text)
{
    const QString value = mkTrim(text.toLower());
    const auto number = [&](const QString &unit) {
        QString digits = value;
        digits.remove(unit);
        return svgReadDecimal(mkTrim(digits)).value_or(0.0);
    };
    // Must be tested before "rad", since a text ending in "grad" also ends in "rad".
    if (value.endsWith(u"grad")) {
        return number(QStringLiteral("grad")) * 0.9;
    }
    if (value.endsWith(u"rad")) {
        return number(QStringLiteral("rad")) * 180 / 3.14159265358979;
    }
    if (value.endsWith(u"turn")) {
        return number(QStringLiteral("turn")) * 360;
    }
    // Serves bare numbers as well, as removing a unit that is not there changes nothing.
    return number(QStringLiteral("deg"));
}

// The array order is start, mid, end, and paintMarkers indexes it that way. The shorthand fills
// all three and a longhand then overrides its own place: marker "url(#a)" with marker-mid "none"
// gives a, null, a.
std::array<std::optional<QString>, 3> AnimatedSvgPainter::resolveMarkerRefs(SvgNode &node)
{
    std::array<std::optional<QString>, 3> ids;
    const QString shorthand = valueText(getInheritedAttributeValue(node, QStringLiteral("marker")));
    if (!shorthand.isEmpty()) {
        const std::optional<QString> id = mkSvgMarkerUrlId(shorthand);
        ids.fill(id);
    }
    static const std::array<QString, 3> longhands = {
        QStringLiteral("marker-start"), QStringLiteral("marker-mid"), QStringLiteral("marker-end")};
    for (std::size_t position = 0; position < longhands.size(); ++position) {
        const QString text = valueText(getInheritedAttributeValue(node, longhands.at(position)));
        if (text.isEmpty()) {
            // An empty longhand keeps what the shorthand set, unlike "none", which clears it.
            continue;
        }
        ids.at(position) = mkTrim(text).compare(u"none", Qt::CaseInsensitive) == 0 ? std::nullopt
                                                                                     : mkSvgMarkerUrlId(text);
    }
    return ids;
}

// The result depends on the id alone and is cached, so nothing specific to the referencing node,
// such as its stroke width, may be stored in it.
std::shared_ptr<const ResolvedMarkerDefinition> AnimatedSvgPainter::resolveMarkerDefinition(const QString &id)
{
    const auto cached = m_markerDefinitionCache.constFind(id);
    if (cached != m_markerDefinitionCache.cend()) {
        return *cached;
    }
    const std::shared_ptr<SvgNode> node = m_document->getElementById(id);
    if (!node || node->tag() != u"marker") {
        // The miss is cached too, so a reference to a missing or non-marker element is looked up
        // once.
        m_markerDefinitionCache.insert(id, nullptr);
        return nullptr;
    }
    auto definition = std::make_shared<ResolvedMarkerDefinition>();
    definition->marker = node;
    definition->refX = getNumber(*node, QStringLiteral("refX")).value_or(0.0);
    definition->refY = getNumber(*node, QStringLiteral("refY")).value_or(0.0);
    definition->markerWidth = getNumber(*node, QStringLiteral("markerWidth")).value_or(3.0);
    definition->markerHeight = getNumber(*node, QStringLiteral("markerHeight")).value_or(3.0);
    if (getString(*node, QStringLiteral("markerUnits")).value_or(QString()).toLower() == u"userspaceonuse") {
        definition->markerUnits = SvgMarkerUnits::userSpaceOnUse;
    }
    const QString orient = mkTrim(getString(*node, QStringLiteral("orient")).value_or(QString()).toLower());
    if (orient == u"auto-start-reverse") {
        // Empty text and "auto" match neither branch and leave the orientation at the struct's
        // default. Any other text is read as a fixed angle.
        definition->orient = SvgMarkerOrient::autoStartReverse;
    } else if (!orient.isEmpty() && orient != u"auto") {
        definition->orient = SvgMarkerOrient::angle;
        definition->orientAngle = parseAngle(orient);
    }
    definition->viewBox = parseDefinitionViewBox(getString(*node, QStringLiteral("viewBox")).value_or(QString()),
                                                 definition->markerWidth, definition->markerHeight);
    m_markerDefinitionCache.insert(id, definition);
    return definition;
}

// Draws the start marker, then the middle ones in path order, then the end marker, so later ones
// lie on top where they overlap.
void AnimatedSvgPainter::paintMarkers(MkSvgCanvas &canvas, SvgNode &node, const QPainterPath &path)
{
    const std::array<std::optional<QString>, 3> ids = resolveMarkerRefs(node);
    // Leaves before the outline is measured, which spares unmarked paths the sampling.
    if (!ids[0] && !ids[1] && !ids[2]) {
        return;
    }
    const double strokeWidth = getInheritedNumber(node, QStringLiteral("stroke-width")).value_or(1.0);
    bool bounded = false;
    const QList<PathVertex> vertices = extractPathVertices(path, &bounded);
    // The picture is flagged, but the vertices found so far are still used.
    if (bounded) {
        markTooComplex(QStringLiteral("a marked path is too long to sample"));
    }
    if (vertices.isEmpty()) {
        return;
    }
    // A marker whose content places itself again (directly or through other markers) is drawn
    // once, at the outer level.
    const auto definitionFor = [&](const std::optional<QString> &id) {
        return id && !m_markersInProgress.contains(*id) ? resolveMarkerDefinition(*id) : nullptr;
    };
    const auto paintInProgress = [&](const std::optional<QString> &id, const ResolvedMarkerDefinition &definition,
                                     QPointF point, double angle) {
        m_markersInProgress.insert(*id);
        // Removes the id on every exit, so the set holds only markers that are being drawn right
        // now and the same marker can be placed again at the next vertex.
        const auto done = qScopeGuard([&] { m_markersInProgress.remove(*id); });
        paintMarker(canvas, definition, point, angle, strokeWidth);
    };
    if (const auto start = definitionFor(ids[0])) {
        double angle = calculateStartAngle(vertices);
        // Only the start marker is reversed: on a path heading 0 degrees it is drawn at 180, while
        // middle and end markers treat this setting like auto.
        if (start->orient == SvgMarkerOrient::autoStartReverse) {
            angle += 180;
        } else if (start->orient == SvgMarkerOrient::angle) {
            angle = start->orientAngle;
        }
        paintInProgress(ids[0], *start, vertices.constFirst().point, angle);
    }
    // A middle marker needs a vertex between the first and the last of the whole list. Ends of
    // inner contours count: two straight separate lines give four vertices and so two middle
    // markers.
    if (const auto mid = vertices.size() >= 3 ? definitionFor(ids[1]) : nullptr) {
        for (int i = 1; i <= vertices.size() - 2; ++i) {
            const double angle =
                mid->orient == SvgMarkerOrient::angle ? mid->orientAngle : calculateMidAngle(vertices, i);
            paintInProgress(ids[1], *mid, vertices.at(i).point, angle);
        }
    }
    if (const auto end = vertices.size() >= 2 ? definitionFor(ids[2]) : nullptr) {
        const double angle =
            end->orient == SvgMarkerOrient::angle ? end->orientAngle : calculateEndAngle(vertices);
        paintInProgress(ids[2], *end, vertices.constLast().point, angle);
    }
}

// The transform is built in the order vertex, rotation, scale, reference point. The reference
// shift comes last, so it is in content units and puts (refX, refY) exactly on the vertex. A
// stroke width of 2, markerWidth 3 and a viewBox 10 wide give a scale of 2 * 3 / 10 = 0.6, so refX
// 5 moves the content by 3.
void AnimatedSvgPainter::paintMarker(MkSvgCanvas &canvas, const ResolvedMarkerDefinition &definition,
                                     QPointF point, double angle, double strokeWidth)
{
    SvgNode &marker = *definition.marker;
    canvas.save();
    // Undoes the save on every exit, so neither transform nor clip reaches the next marker.
    const auto restore = qScopeGuard([&] { canvas.restore(); });
    canvas.translate(point.x(), point.y());
    if (angle != 0) {
        // The canvas takes radians, while angles are kept in degrees up to here.
        canvas.rotate(angle * 3.14159265358979 / 180);
    }
    const double k = definition.markerUnits == SvgMarkerUnits::strokeWidth ? strokeWidth : 1.0;
    // A viewBox with an empty side is ignored, which also keeps the divisions below from dividing
    // by zero.
    const bool fitted = definition.viewBox && definition.viewBox->width() > 0 && definition.viewBox->height() > 0;
    const double sx = fitted ? k * definition.markerWidth / definition.viewBox->width() : k;
    const double sy = fitted ? k * definition.markerHeight / definition.viewBox->height() : k;
    if (sx != 1 || sy != 1) {
        canvas.scale(sx, sy);
    }
    canvas.translate(-definition.refX, -definition.refY);
    const QString overflow = mkTrim(getString(marker, QStringLiteral("overflow")).value_or(QString()).toLower());
    // Clipping is the default: everything but "visible" clips, absent text included. The rectangle
    // is set after the transforms and is therefore in the marker's content coordinates.
    if (overflow != u"visible" && definition.markerWidth > 0 && definition.markerHeight > 0) {
        canvas.clipRect(fitted ? *definition.viewBox
                               : QRectF(0, 0, definition.markerWidth, definition.markerHeight));
    }
    for (const std::shared_ptr<SvgNode> &child : marker.children()) {
        // May lead back into paintMarkers for marked paths inside the marker; the ids in
        // m_markersInProgress end that recursion.
        paintNodeImpl(canvas, child, std::nullopt);
    }
}
