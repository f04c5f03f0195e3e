/*
 * Builds the outline of a shape element from its current attribute values, in the element's own
 * coordinates and without any transform. The tag selects the construction, and an empty optional
 * means there is no shape to test. Basic shapes are built afresh on each call, while parsed path
 * data is kept in m_hitTestPathCache. The bounds are taken from the same outline, so they follow
 * the same rules about which elements have a shape.
 */
#include "pictavia/src/animation/mk_animated_svg_picture_state.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>

std::optional<QPointF> AnimatedSvgPictureState::resolveRectCornerRadii(const SvgNode &node,
                                                                       double width, double height)
{
    // A radius that is missing or unreadable takes the value of the other one, and each is then
    // limited to half its side. With rx = 10 alone on a 30 by 12 rectangle, ry becomes 10 too and
    // is cut to 6. A negative radius gives no result, which makes the caller drop the whole
    // rectangle. Both sides must be positive, since std::clamp needs ordered limits.
    std::optional<double> rx = getNumber(node, QStringLiteral("rx"));
    std::optional<double> ry = getNumber(node, QStringLiteral("ry"));
    if (!rx) {
        rx = ry;
    }
    if (!ry) {
        ry = rx;
    }
    const double x = rx.value_or(0);
    const double y = ry.value_or(0);
    if (x < 0 || y < 0) {
        return std::nullopt;
    }
    return QPointF(std::clamp(x, 0.0, width / 2), std::clamp(y, 0.0, height / 2));
}

std::optional<QPainterPath> AnimatedSvgPictureState::buildGeometryPath(SvgNode &node)
{
    const QString &tag = node.tag();
    // Missing and unreadable attributes count as 0, which places a shape at the origin and makes a
    // size fail the checks below.
    const auto number = [&](const char *name) {
        return getNumber(node, QString::fromLatin1(name)).value_or(0);
    };
    if (tag == QLatin1String("rect")) {
        const double width = number("width");
        const double height = number("height");
        // The negated comparison turns away zero, negative and NaN sizes alike.
        if (!(width > 0) || !(height > 0)) {
            return std::nullopt;
        }
        const std::optional<QPointF> radii = resolveRectCornerRadii(node, width, height);
        if (!radii) {
            return std::nullopt;
        }
        const QRectF rect(number("x"), number("y"), width, height);
        QPainterPath path;
        if (radii->x() > 0 || radii->y() > 0) {
            path.addRoundedRect(rect, radii->x(), radii->y());
        } else {
            path.addRect(rect);
        }
        return path;
    }
    if (tag == QLatin1String("circle")) {
        const double r = number("r");
        if (!(r > 0)) {
            return std::nullopt;
        }
        QPainterPath path;
        path.addEllipse(QPointF(number("cx"), number("cy")), r, r);
        return path;
    }
    if (tag == QLatin1String("ellipse")) {
        const double rx = number("rx");
        const double ry = number("ry");
        if (!(rx > 0) || !(ry > 0)) {
            return std::nullopt;
        }
        QPainterPath path;
        path.addEllipse(QPointF(number("cx"), number("cy")), rx, ry);
        return path;
    }
    // No size is checked here: a line encloses no area, so its outline is of use to a stroke test
    // rather than to a fill test.
    if (tag == QLatin1String("line")) {
        QPainterPath path;
        path.moveTo(number("x1"), number("y1"));
        path.lineTo(number("x2"), number("y2"));
        return path;
    }
    if (tag == QLatin1String("polygon") || tag == QLatin1String("polyline")) {
        const bool closed = tag == QLatin1String("polygon");
        const QList<QPointF> points = parsePoints(node);
        // Two points make a drawable polyline, but a polygon needs three to enclose anything.
        if (points.size() < (closed ? 3 : 2)) {
            return std::nullopt;
        }
        QPainterPath path;
        path.moveTo(points.constFirst());
        for (qsizetype index = 1; index < points.size(); ++index) {
            path.lineTo(points.at(index));
        }
        if (closed) {
            path.closeSubpath();
        }
        // Points can make an outline cross itself, so the fill rule matters here. The rectangle
        // and ellipse outlines above do not overlap themselves and give the same answer under
        // either rule.
        applyPathFillType(path, node);
        return path;
    }
    if (tag == QLatin1String("path")) {
        return buildPathGeometry(node);
    }
    return std::nullopt;
}

std::optional<QPainterPath> AnimatedSvgPictureState::buildPathGeometry(SvgNode &node)
{
    const QVariant value = node.getAttributeValue(QStringLiteral("d"));
    const QString data = value.isValid() ? valueText(value) : QString();
    if (data.isEmpty()) {
        return std::nullopt;
    }
    // The hash is of the current value of d, so the key follows the data as an animation changes
    // it.
    const QString key = QStringLiteral("p:") + node.id().value_or(QString()) + QStringLiteral("|h:")
                        + QString::number(qHash(data));
    if (const auto cached = m_hitTestPathCache.constFind(key); cached != m_hitTestPathCache.cend()) {
        return *cached;
    }
    std::optional<QPainterPath> path = buildPath(data);
    // Data that cannot be built is not stored, so it is tried again on the next call.
    if (!path) {
        return std::nullopt;
    }
    applyPathFillType(*path, node);
    m_hitTestPathCache.insert(key, *path);
    return path;
}

std::optional<QRectF> AnimatedSvgPictureState::computeNodeLocalBounds(SvgNode &node)
{
    const std::optional<QPainterPath> path = buildGeometryPath(node);
    if (!path) {
        return std::nullopt;
    }
    const QRectF bounds = path->boundingRect();
    // Both sides must reach 1e-6, so a level line from (0,5) to (10,5) has an outline but no
    // bounds. NaN fails the comparison too.
    if (!(std::abs(bounds.width()) >= 1e-6) || !(std::abs(bounds.height()) >= 1e-6)) {
        return std::nullopt;
    }
    return bounds;
}
