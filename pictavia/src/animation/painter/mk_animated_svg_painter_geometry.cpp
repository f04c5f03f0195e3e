/*
 * Turns a shape element into a QPainterPath, choosing by its tag and reading its attributes as
 * numbers or text. A shape without a usable size, with too few points or with a tag not handled
 * here gives no path. Rectangles pass through SvgRectGeometry, which settles the corner radii
 * before toPath draws them; point lists are read by parsePoints and path data by buildPath.
 * Polylines, polygons and paths also get a fill rule, since their outlines can cross themselves.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// An attribute without a number counts as 0: a missing x puts the shape at the origin, while a
// missing width makes the size tests refuse it.
double numberOr0(const SvgNode &node, const char *name)
{
    return AnimatedSvgPainter::getNumber(node, QString::fromLatin1(name)).value_or(0.0);
}

// The list must not be empty, since first() does not check; buildGeometryPath tests the count
// before calling.
QPainterPath polylinePath(const QList<QPointF> &points, bool close)
{
    QPainterPath path;
    path.moveTo(points.first());
    for (qsizetype index = 1; index < points.size(); ++index) {
        path.lineTo(points.at(index));
    }
    if (close) {
        path.closeSubpath();
    }
    return path;
}

} // namespace

// A single given radius serves both axes, and each is then capped at half its own side. With width
// 100, height 20 and only rx 30 given, ry starts as 30 and ends as 10 while rx stays 30. A
// negative radius refuses the whole rectangle; a radius of 0 is valid and means square corners.
std::optional<SvgRectGeometry> SvgRectGeometry::resolve(double x, double y, double width,
                                                        double height,
                                                        std::optional<double> rx,
                                                        std::optional<double> ry)
{
    if (!rx && !ry) {
        rx = ry = 0.0;
    } else if (!rx) {
        rx = ry;
    } else if (!ry) {
        ry = rx;
    }
    // Written so that a value that is not a number passes, as the size tests do.
    if (*rx < 0 || *ry < 0 || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    SvgRectGeometry geometry;
    geometry.rect = QRectF(QPointF(x, y), QPointF(x + width, y + height));
    // Must follow the size test: clamp needs an upper bound that is not below 0.
    geometry.rx = std::clamp(*rx, 0.0, width / 2);
    geometry.ry = std::clamp(*ry, 0.0, height / 2);
    return geometry;
}

QPainterPath SvgRectGeometry::toPath() const
{
    QPainterPath path;
    // One zero radius is enough for square corners. The negated form also sends a radius that is
    // not a number to the plain rectangle.
    if (!(rx > 0 && ry > 0)) {
        path.addRect(rect);
        return path;
    }
    // As SVG draws it: from the end of the top-left corner, clockwise, so dashes start where
    // other renderers start them.
    const double x = rect.left();
    const double y = rect.top();
    const double right = rect.right();
    const double bottom = rect.bottom();
    path.moveTo(x + rx, y);
    path.lineTo(right - rx, y);
    // arcTo takes the box of the whole corner ellipse and angles counter-clockwise from three
    // o'clock, so 90 with a sweep of -90 runs from its top to its right side. The four arcs each
    // end where the next side begins; when rx is half the width, the top and bottom sides shrink
    // to nothing.
    path.arcTo(QRectF(right - 2 * rx, y, 2 * rx, 2 * ry), 90, -90);
    path.lineTo(right, bottom - ry);
    path.arcTo(QRectF(right - 2 * rx, bottom - 2 * ry, 2 * rx, 2 * ry), 0, -90);
    path.lineTo(x + rx, bottom);
    path.arcTo(QRectF(x, bottom - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    path.lineTo(x, y + ry);
    path.arcTo(QRectF(x, y, 2 * rx, 2 * ry), 180, -90);
    path.closeSubpath();
    return path;
}

std::optional<QPainterPath> AnimatedSvgPainter::buildGeometryPath(SvgNode &node) const
{
    const QString &tag = node.tag();
    if (tag == u"rect") {
        // The radii are passed on unread rather than as 0, because a missing rx copies ry while a
        // given 0 squares the corners.
        const std::optional<SvgRectGeometry> geometry = SvgRectGeometry::resolve(
            numberOr0(node, "x"), numberOr0(node, "y"), numberOr0(node, "width"),
            numberOr0(node, "height"), getNumber(node, QStringLiteral("rx")),
            getNumber(node, QStringLiteral("ry")));
        return geometry ? std::optional<QPainterPath>(geometry->toPath()) : std::nullopt;
    }
    if (tag == u"circle") {
        const double r = numberOr0(node, "r");
        if (r <= 0) {
            return std::nullopt;
        }
        const double cx = numberOr0(node, "cx");
        const double cy = numberOr0(node, "cy");
        QPainterPath path;
        path.addEllipse(QRectF(cx - r, cy - r, 2 * r, 2 * r));
        return path;
    }
    if (tag == u"ellipse") {
        const double rx = numberOr0(node, "rx");
        const double ry = numberOr0(node, "ry");
        // Unlike in a rectangle, a missing radius does not copy the other: it counts as 0 and the
        // ellipse is not drawn.
        if (rx <= 0 || ry <= 0) {
            return std::nullopt;
        }
        const double cx = numberOr0(node, "cx");
        const double cy = numberOr0(node, "cy");
        QPainterPath path;
        path.addEllipse(QRectF(QPointF(cx - rx, cy - ry), QPointF(cx + rx, cy + ry)));
        return path;
    }
    if (tag == u"line") {
        QPainterPath path;
        path.moveTo(numberOr0(node, "x1"), numberOr0(node, "y1"));
        path.lineTo(numberOr0(node, "x2"), numberOr0(node, "y2"));
        return path;
    }
    if (tag == u"polyline" || tag == u"polygon") {
        const bool polygon = tag == u"polygon";
        const QList<QPointF> points = parsePoints(node);
        // This minimum also guarantees polylinePath the first point it needs.
        if (points.size() < (polygon ? 3 : 2)) {
            return std::nullopt;
        }
        QPainterPath path = polylinePath(points, polygon);
        applyPathFillType(path, node);
        return path;
    }
    if (tag == u"path") {
        const QString data = getString(node, QStringLiteral("d")).value_or(QString());
        if (data.isEmpty()) {
            return std::nullopt;
        }
        std::optional<QPainterPath> path = buildPath(data);
        if (path) {
            applyPathFillType(*path, node);
        }
        return path;
    }
    if (tag == u"image") {
        std::optional<double> width = getNumber(node, QStringLiteral("width"));
        std::optional<double> height = getNumber(node, QStringLiteral("height"));
        // Only a missing side is taken from the decoded image; a given one stays. Width 50 with a
        // 200 by 100 image makes a box of 50 by 100. An image not yet decoded leaves the side
        // unset, and then there is no path.
        if (!width || !height) {
            const std::optional<QString> href = AnimatedSvgPictureState::extractImageHref(node);
            // Without an href the lookup yields the end iterator, so the single test below covers
            // both no reference and no decoded image.
            const auto decoded = href ? m_decodedImages.constFind(*href) : m_decodedImages.constEnd();
            if (decoded != m_decodedImages.constEnd()) {
                width = width.value_or(decoded->width());
                height = height.value_or(decoded->height());
            }
        }
        if (!width || !height || *width <= 0 || *height <= 0) {
            return std::nullopt;
        }
        const double x = numberOr0(node, "x");
        const double y = numberOr0(node, "y");
        QPainterPath path;
        path.addRect(QRectF(QPointF(x, y), QPointF(x + *width, y + *height)));
        return path;
    }
    if (tag == u"foreignObject") {
        const double width = numberOr0(node, "width");
        const double height = numberOr0(node, "height");
        if (width <= 0 || height <= 0) {
            return std::nullopt;
        }
        const double x = numberOr0(node, "x");
        const double y = numberOr0(node, "y");
        QPainterPath path;
        path.addRect(QRectF(QPointF(x, y), QPointF(x + width, y + height)));
        return path;
    }
    return std::nullopt;
}

QList<QPointF> AnimatedSvgPainter::parsePoints(const SvgNode &node)
{
    const QString text = mkTrim(getString(node, QStringLiteral("points")).value_or(QString()));
    if (text.isEmpty()) {
        return {};
    }
    // A run of spaces and commas is one separator, so "0,0 10 , 5" reads as four numbers.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QList<double> numbers;
    for (const QStringView token : QStringView(text).split(separators, Qt::SkipEmptyParts)) {
        // An unreadable token is left out before pairing, so the numbers after it move up: "1 x 2
        // 3" gives the point (1, 2) and the 3 has no partner.
        if (const std::optional<double> number = svgReadDecimal(token)) {
            numbers.append(*number);
        }
    }
    QList<QPointF> points;
    if (numbers.size() < 2) {
        return points;
    }
    points.reserve(numbers.size() / 2);
    // A last number without a partner is dropped: five numbers give two points.
    for (qsizetype index = 0; index + 1 < numbers.size(); index += 2) {
        points.append(QPointF(numbers.at(index), numbers.at(index + 1)));
    }
    return points;
}
