/*
 * Turns a paint-server reference into a brush: a gradient when the id resolves to one with stops,
 * otherwise a pattern. Gradient brushes pass through the render cache and are built by
 * createGradientShader on a miss. Linear and radial coordinates are worked out in user space or in
 * the unit box, and in the second case the brush's transform stretches that box over the painted
 * bounds. Conic gradients take their own way, with the centre found from the bounds and a mirror
 * to turn the sweep around. Input that is not finite gives no linear or radial brush.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

QTransform brushTransform(const Matrix4x4::Storage &storage)
{
    return svgCanvasTransform(Matrix4x4(storage));
}

// The toolkit keeps one stop per offset, so a stop at the offset of the one before (a hard
// edge) moves a hair after it, or the one before a hair back when both stand at 1.
QGradientStops gradientStops(const QList<GradientStop> &stops)
{
    constexpr double kStopGap = 1e-6;
    QGradientStops result;
    result.reserve(stops.size());
    for (const GradientStop &stop : stops) {
        double offset = stop.offset;
        // Also catches an offset that runs backwards: 0.5 followed by 0.5 or by 0.3 both give
        // 0.500001 for the second stop.
        if (!result.isEmpty() && offset <= result.constLast().first) {
            offset = result.constLast().first + kStopGap;
            if (offset > 1) {
                offset = 1;
                // The stop before the one being moved back, which it must not pass. For offsets 0,
                // 1, 1 the floor is 0, the middle stop goes to 0.999999 and the new one takes 1.
                const double floor = result.size() >= 2 ? result.at(result.size() - 2).first : 0.0;
                result.last().first = std::max(floor, 1 - kStopGap);
                // With 0, 1, 1, 1 the list already holds 0, 0.999999, 1 when the last stop comes.
                // The stop at 1 can only move onto 0.999999, which is taken, so it is removed and
                // the last stop stands at 1.
                if (result.last().first <= floor && result.size() >= 2) {
                    // Three or more stops at 1: the middle ones cannot be told apart anyway.
                    result.removeLast();
                }
            }
        }
        result.append({offset, stop.color});
    }
    return result;
}

// Between stops the colour and its alpha move apart, as SVG asks: a transparent stop keeps
// its colour instead of darkening the way there.
template <typename Gradient>
void setUnpremultipliedStops(Gradient &gradient, const QGradientStops &stops)
{
    gradient.setStops(stops);
    gradient.setInterpolationMode(QGradient::ComponentInterpolation);
}

bool allFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

// A missing matrix passes, as there is nothing to spoil the brush. Only the six numbers of the 2D
// part are looked at.
bool finiteMatrix(const std::optional<Matrix4x4::Storage> &matrix)
{
    if (!matrix) {
        return true;
    }
    const std::array<double, 6> affine = Matrix4x4(*matrix).extract2DMatrix();
    return std::all_of(affine.begin(), affine.end(), [](double value) { return std::isfinite(value); });
}

} // namespace

std::optional<QBrush> AnimatedSvgPainter::resolvePaintServerShader(const QVariant &value, const QRectF &bounds)
{
    const std::optional<QString> id = extractPaintServerId(value);
    if (!id) {
        return std::nullopt;
    }
    if (const std::shared_ptr<const ResolvedGradientDefinition> definition = resolveGradientDefinition(*id);
        definition && !definition->stops.isEmpty()) {
        // A gradient that gives no shader does not fall through to patterns.
        return createGradientShaderCached(*id, *definition, bounds);
    }
    // Reached when the id names no gradient or one without stops.
    return createPatternShader(*id, bounds);
}

std::optional<QBrush> AnimatedSvgPainter::createGradientShaderCached(const QString &id,
                                                                     const ResolvedGradientDefinition &definition,
                                                                     const QRectF &bounds)
{
    // The attribute values go into the key as text, so a gradient whose attribute changes gets a
    // new entry instead of the old brush.
    QList<std::pair<QString, QString>> attributes;
    attributes.reserve(definition.attributes.size());
    for (const auto &entry : definition.attributes) {
        attributes.append({entry.first, valueText(entry.second)});
    }
    const QString key = RenderCache::gradientKey(id, bounds, attributes);
    // The brush is copied out, so what the caller holds does not depend on the entry staying in
    // the map.
    if (const QBrush *cached = m_renderCache.gradientShaders.find(key)) {
        return *cached;
    }
    std::optional<QBrush> shader = createGradientShader(definition, bounds);
    // A failure is not stored, so the next request for the same gradient tries to build it again.
    if (shader) {
        m_renderCache.gradientShaders.insert(key, *shader);
    }
    return shader;
}

std::optional<QBrush> AnimatedSvgPainter::createGradientShader(const ResolvedGradientDefinition &definition,
                                                               const QRectF &bounds)
{
    const auto attribute = [&definition](const char *name) { return definition.attribute(QString::fromLatin1(name)); };
    // A missing or unknown unit counts as the bounding box, SVG's default.
    const bool userSpace = mkTrim(valueText(attribute("gradientUnits"))).toLower() == u"userspaceonuse";
    // Box units have to be stretched over the bounds, which a box without extent does not allow.
    // User-space gradients skip this test, so they can still paint a straight horizontal line.
    if (!userSpace && isDegenerateBoundingBox(bounds)) {
        return std::nullopt;
    }
    const QRectF box = normalizePaintBounds(bounds);
    const QGradient::Spread spread = parseTileMode(attribute("spreadMethod"));
    const std::optional<Matrix4x4::Storage> gradientMatrix = parseGradientTransformMatrix(attribute("gradientTransform"));
    if (!finiteMatrix(gradientMatrix) || !allFinite({box.left(), box.top(), box.width(), box.height()})) {
        return std::nullopt;
    }
    // Linear-light blending adds its stops between neighbours, so it needs at least two. Offsets
    // are separated afterwards, on the final list, because the toolkit sees that one.
    const QGradientStops stops = gradientStops(definition.linearLight && definition.stops.size() >= 2
                                                   ? createLinearRGBInterpolatedStops(definition.stops)
                                                   : definition.stops);
    std::optional<Matrix4x4::Storage> matrix = gradientMatrix;
    if (!userSpace) {
        matrix = composeObjectBoundingBoxGradientMatrix(box, gradientMatrix);
    }
    // The defaults passed in are SVG's percentages: 100 for x2 is the far edge and 50 for cx the
    // middle. Box coordinates are left in unit-box terms here, since the matrix places them.
    const auto coordinate = [&](const char *name, GradientAxis axis, double defaultNumber) {
        return userSpace ? resolveGradientCoordinate(attribute(name), axis, box, true, defaultNumber)
                         : resolveObjectBoundingBoxCoordinate(attribute(name), defaultNumber);
    };

    // Gets the gradient's own matrix and not the composed one: its centre is already found from
    // the bounds, and the box would otherwise be applied twice.
    if (definition.elementName == u"conicGradient") {
        return createConicGradientShader(definition, box, stops, gradientMatrix, userSpace);
    }
    QBrush brush;
    if (definition.elementName == u"linearGradient") {
        const double x1 = coordinate("x1", GradientAxis::x, 0);
        const double y1 = coordinate("y1", GradientAxis::y, 0);
        const double x2 = coordinate("x2", GradientAxis::x, 100);
        const double y2 = coordinate("y2", GradientAxis::y, 0);
        if (!allFinite({x1, y1, x2, y2})) {
            return std::nullopt;
        }
        QLinearGradient gradient(x1, y1, x2, y2);
        setUnpremultipliedStops(gradient, stops);
        gradient.setSpread(spread);
        brush = QBrush(gradient);
    } else {
        // An element that is neither conic nor linear is drawn as a radial gradient.
        const double cx = coordinate("cx", GradientAxis::x, 50);
        const double cy = coordinate("cy", GradientAxis::y, 50);
        const double r = coordinate("r", GradientAxis::radius, 50);
        // The negated test refuses a radius that is not a number along with zero and negative
        // ones.
        if (!(r > 0) || !allFinite({cx, cy, r})) {
            return std::nullopt;
        }
        const bool focalGiven = definition.attributes.contains(QStringLiteral("fx"))
                                || definition.attributes.contains(QStringLiteral("fy"));
        // A focal coordinate that is not given follows the centre on its own axis: with only fx
        // set, the focal point keeps the height of cy.
        const auto focalValue = [&](const char *own, const char *centre) {
            const QVariant value = attribute(own);
            return value.isValid() ? value : attribute(centre);
        };
        const auto focalCoordinate = [&](const QVariant &value, GradientAxis axis) {
            return userSpace ? resolveGradientCoordinate(value, axis, box, true, 50)
                             : resolveObjectBoundingBoxCoordinate(value, 50);
        };
        QPointF focal(focalCoordinate(focalValue("fx", "cx"), GradientAxis::x),
                      focalCoordinate(focalValue("fy", "cy"), GradientAxis::y));
        double fr = coordinate("fr", GradientAxis::radius, 0);
        // Tested for not-a-number first, because clamp would hand it through. The radius is known
        // to be above 0 here, so the clamp's bounds are in order.
        fr = std::isnan(fr) ? 0 : std::clamp(fr, 0.0, r);
        const QPointF centre(cx, cy);
        if (focalGiven) {
            focal = clampRadialFocalPoint(centre, focal, fr, r);
        }
        if (!allFinite({focal.x(), focal.y()})) {
            return std::nullopt;
        }
        QRadialGradient gradient = !focalGiven || (focal == centre && fr == 0)
                                       ? QRadialGradient(centre, r)
                                       : QRadialGradient(centre, r, focal, fr);
        setUnpremultipliedStops(gradient, stops);
        gradient.setSpread(spread);
        brush = QBrush(gradient);
    }
    // Unset only for user-space units without a gradientTransform; box units always need it. The
    // transform sits on the brush, so the gradient's points stay in the units they were resolved
    // in.
    if (matrix) {
        brush.setTransform(brushTransform(*matrix));
    }
    return brush;
}

QBrush AnimatedSvgPainter::createConicGradientShader(const ResolvedGradientDefinition &definition,
                                                     const QRectF &bounds, const QGradientStops &stops,
                                                     const std::optional<Matrix4x4::Storage> &matrix,
                                                     bool userSpace)
{
    // The default of 50 puts the centre in the middle of the bounds.
    const double cx = resolveGradientCoordinate(definition.attribute(QStringLiteral("cx")), GradientAxis::x,
                                                bounds, userSpace, 50);
    const double cy = resolveGradientCoordinate(definition.attribute(QStringLiteral("cy")), GradientAxis::y,
                                                bounds, userSpace, 50);
    const double angle = parseConicAngle(definition.attribute(QStringLiteral("from")));
    Matrix4x4 placement = matrix ? Matrix4x4(*matrix) : Matrix4x4::identity();
    if (angle != 0) {
        // The rightmost matrix acts first: the gradient's own transform, then the shift of the
        // centre to the origin, the turn, and the shift back. Without the two shifts the gradient
        // would swing around the origin of the user space instead of its centre.
        placement = Matrix4x4::translation(cx, cy, 0) * Matrix4x4::rotationZ(angle)
                    * Matrix4x4::translation(-cx, -cy, 0) * placement;
    }
    // QConicalGradient sweeps counter-clockwise on screen; mirrored about its centre's
    // horizontal it sweeps clockwise from +x as the conic gradient does.
    const Matrix4x4 mirror = Matrix4x4::translation(cx, cy, 0) * Matrix4x4::scale(1, -1, 1)
                             * Matrix4x4::translation(-cx, -cy, 0);
    // The start angle stays 0 because `from` is already part of the placement.
    QConicalGradient gradient(QPointF(cx, cy), 0);
    setUnpremultipliedStops(gradient, stops);
    QBrush brush(gradient);
    // The mirror has to act first, while the gradient still lies around its untransformed centre;
    // after the placement its axis would no longer run through that centre.
    brush.setTransform(svgCanvasTransform(placement * mirror));
    return brush;
}

// Pulls a focal point that lies too far out back along its line to the centre. With radius 50 and
// focal radius 0 the limit is 49.95, so a point 80 to the right of the centre ends 49.95 to the
// right. When the focal radius equals the radius the limit is 0 and the point lands on the centre.
// A point that is not finite stays so, which the caller tests for afterwards.
QPointF AnimatedSvgPainter::clampRadialFocalPoint(QPointF centre, QPointF focal, double focalRadius, double radius)
{
    // Just inside the edge, not on it: there the toolkit's two-circle solution degenerates and
    // draws noise over the far half.
    const double limit = std::max(0.0, (radius - focalRadius) * 0.999);
    const QPointF offset = focal - centre;
    const double distance = std::hypot(offset.x(), offset.y());
    if (distance <= limit || distance == 0) {
        return focal;
    }
    return centre + offset * (limit / distance);
}

// The result is in radians, as rotationZ takes it here: 90, 90deg, 100grad and 0.25turn all give a
// quarter turn, about 1.5708. A missing or unreadable angle is 0.
double AnimatedSvgPainter::parseConicAngle(const QVariant &value)
{
    if (!value.isValid()) {
        return 0;
    }
    const QString text = mkTrim(valueText(value)).toLower();
    // Anchored at both ends, so extra text after the unit makes the whole value unreadable. The
    // number part admits sequences such as "1-2" that are no number; reading the decimal settles
    // those.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([\\d.+-]+)(deg|rad|grad|turn)?")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (text.isEmpty() || !match.hasMatch()) {
        return 0;
    }
    const double number = svgReadDecimal(match.capturedView(1)).value_or(0.0);
    const QStringView unit = match.capturedView(2);
    if (unit == u"rad") {
        return number;
    }
    if (unit == u"grad") {
        return number * kSvgPi / 200;
    }
    if (unit == u"turn") {
        return number * 2 * kSvgPi;
    }
    // Degrees, both for `deg` and for a bare number.
    return number * kSvgPi / 180;
}

// Maps the unit box onto the bounds: for a box at (10, 20) of 100 by 50, the point (0.5, 0.5)
// lands on (60, 45). The gradient's own matrix stands on the right and so acts first, inside the
// unit box, where a shift of 0.1 in x means a tenth of the width, here 10.
Matrix4x4::Storage AnimatedSvgPainter::composeObjectBoundingBoxGradientMatrix(
    const QRectF &bounds, const std::optional<Matrix4x4::Storage> &matrix)
{
    Matrix4x4 product = Matrix4x4::translation(bounds.left(), bounds.top(), 0)
                        * Matrix4x4::scale(bounds.width(), bounds.height(), 1);
    if (matrix) {
        product = product * Matrix4x4(*matrix);
    }
    return product.storage();
}
