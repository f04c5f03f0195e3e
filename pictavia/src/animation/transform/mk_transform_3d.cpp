/*
 * Builds 4x4 matrices for the transform functions, flattens them to 2D, and breaks transform lists
 * into parts that can be interpolated. Matrices are stored column by column and take radians,
 * while SvgTransform holds degrees. fromTransforms folds a list into one TransformDecomposition,
 * sending 3D rotations and matrices through extract2DMatrix and decomposeMatrix; lerp mixes two
 * decompositions, and toTransforms writes one back as a list. Parts are only added or multiplied
 * along the way, so the order of the functions in the list is not kept.
 */
#include "pictavia/src/animation/transform/mk_transform_3d.h"

#include "pictavia/src/animation/mk_svg_number.h"

#include "foundation/mk_text.h"

#include <cmath>

namespace {

double degreesToRadians(double angle)
{
    return angle * kSvgPi / 180.0;
}

double radiansToDegrees(double angle)
{
    return angle * 180.0 / kSvgPi;
}

// The element text of the matrix's text form: four decimals, except where fixed notation would
// be unreadable.
QString matrixElementText(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value) || std::abs(value) >= 1e21) {
        return svgNumberText(value);
    }
    return QString::number(value, 'f', 4);
}

// The caller passes the neutral value as the fallback, 0 for what is added and 1 for what is
// multiplied, so a missing argument changes nothing.
double firstOr(const QList<double> &values, double fallback)
{
    return values.isEmpty() ? fallback : values.first();
}

double secondOr(const QList<double> &values, double fallback)
{
    return values.size() < 2 ? fallback : values.at(1);
}

} // namespace

Matrix4x4 Matrix4x4::identity()
{
    return Matrix4x4({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

Matrix4x4 Matrix4x4::translation(double x, double y, double z)
{
    // Four numbers make one column, so the translation at indexes 12 to 14 is the fourth column
    // and not the bottom row.
    return Matrix4x4({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
}

Matrix4x4 Matrix4x4::scale(double x, double y, double z)
{
    return Matrix4x4({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1});
}

// The angle is in radians. A positive one turns the y axis towards z.
Matrix4x4 Matrix4x4::rotationX(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return Matrix4x4({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}

// A positive angle turns z towards x, which is why the minus sign sits in the first column here.
Matrix4x4 Matrix4x4::rotationY(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return Matrix4x4({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}

// A positive angle turns x towards y, which looks clockwise where y points down.
Matrix4x4 Matrix4x4::rotationZ(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return Matrix4x4({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Rotates about any axis through the origin by the axis-angle formula, with t standing for 1 -
// cos. The axis (0, 0, 5) is scaled to (0, 0, 1), and the result is then the same as rotationZ.
Matrix4x4 Matrix4x4::rotation3d(double x, double y, double z, double angle)
{
    const double length = std::sqrt(x * x + y * y + z * z);
    // An axis of no length has no direction, and dividing by its length would fill the matrix with
    // NaN.
    if (length < 1e-10) {
        return identity();
    }
    x /= length;
    y /= length;
    z /= length;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1 - c;
    return Matrix4x4({x * x * t + c, x * y * t + z * s, x * z * t - y * s, 0,
                      x * y * t - z * s, y * y * t + c, y * z * t + x * s, 0,
                      x * z * t + y * s, y * z * t - x * s, z * z * t + c, 0,
                      0, 0, 0, 1});
}

Matrix4x4 Matrix4x4::perspective(double distance)
{
    // A NaN distance fails the comparison too.
    if (!(distance > 0) || std::isinf(distance)) {
        return identity();
    }
    Storage storage = identity().m_storage;
    // Index 11 is the bottom row of the z column, so W becomes 1 - z / distance. With a distance
    // of 500 a point at z = 100 gets W = 0.8 and is drawn 1.25 times as far from the origin.
    storage[11] = -1.0 / distance;
    return Matrix4x4(storage);
}

// Expects the numbers column by column, as matrix3d lists them. Fewer than 16 give the identity,
// and numbers past the sixteenth are ignored.
Matrix4x4 Matrix4x4::fromMatrix3d(std::span<const double> values)
{
    if (values.size() < 16) {
        return identity();
    }
    Storage storage;
    for (size_t index = 0; index < 16; ++index) {
        storage[index] = values[index];
    }
    return Matrix4x4(storage);
}

Matrix4x4 Matrix4x4::from2dMatrix(std::span<const double> values)
{
    if (values.size() < 6) {
        return identity();
    }
    // The six numbers a, b, c, d, e, f fill the x column, the y column and the translation; z
    // passes through unchanged.
    return Matrix4x4({values[0], values[1], 0, 0, values[2], values[3], 0, 0, 0, 0, 1, 0,
                      values[4], values[5], 0, 1});
}

// The right operand acts first: a * b applied to a point equals a applied to the result of b.
// Swapping the operands changes the outcome in general.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4 &other) const
{
    Storage product;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += at(row, k) * other.at(k, column);
            }
            product[size_t(4 * column + row)] = sum;
        }
    }
    return Matrix4x4(product);
}

// Treats the point as lying at z = 0, so the z column is never read. A perspective therefore shows
// only once it has been multiplied with a matrix that moves points out of that plane.
QPointF Matrix4x4::transform2D(double x, double y) const
{
    const Storage &m = m_storage;
    const double X = m[0] * x + m[4] * y + m[12];
    const double Y = m[1] * x + m[5] * y + m[13];
    const double W = m[3] * x + m[7] * y + m[15];
    // A W close to 0 would throw the point towards infinity, so the undivided coordinates are
    // returned instead.
    if (std::abs(W) > 1e-10) {
        return QPointF(X / W, Y / W);
    }
    return QPointF(X, Y);
}

// Maps the origin and the two unit points; the differences are the x and y columns, and the mapped
// origin is the translation. This is exact as long as W is the same for all points. Under
// perspective it only fits those three points.
std::array<double, 6> Matrix4x4::extract2DMatrix() const
{
    const QPointF origin = transform2D(0, 0);
    const QPointF unitX = transform2D(1, 0);
    const QPointF unitY = transform2D(0, 1);
    return {unitX.x() - origin.x(), unitX.y() - origin.y(), unitY.x() - origin.x(),
            unitY.y() - origin.y(), origin.x(),             origin.y()};
}

QString Matrix4x4::toString() const
{
    QString text = QStringLiteral("Matrix4x4(\n");
    // Prints row by row although the storage runs by columns, so the translation stands at the end
    // of the first three lines.
    for (int row = 0; row < 4; ++row) {
        text += QLatin1String("  [");
        for (int column = 0; column < 4; ++column) {
            if (column > 0) {
                text += QLatin1String(", ");
            }
            text += matrixElementText(at(row, column));
        }
        text += QLatin1String("]\n");
    }
    return text + QLatin1Char(')');
}

// Reads a, b, c, d, e, f and splits them into translation, rotation, scale and one skew by making
// the y column perpendicular to the x column. For 2, 0, 3, 4 the x scale is 2, the shear is 3, the
// remaining y column (0, 4) gives a y scale of 4, and the skew is atan(3 / 4), about 36.9 degrees.
// skewY is always 0 here.
TransformDecomposition TransformDecomposition::decomposeMatrix(std::span<const double> values)
{
    if (values.size() < 6) {
        return {};
    }
    double a = values[0];
    double b = values[1];
    double c = values[2];
    double d = values[3];
    const double e = values[4];
    const double f = values[5];
    // A determinant near 0 means the plane collapses to a line or a point, as with rotateY(90).
    // Both scales become 0 and only the translation survives.
    if (std::abs(a * d - b * c) < 1e-12) {
        return {e, f, 0, 0, 0, 0, 0};
    }
    double scaleX = std::sqrt(a * a + b * b);
    double scaleY = 0;
    double rotation = 0;
    double skewX = 0;
    // NaN is let through on purpose, so it spreads into the result instead of passing for a zero
    // scale.
    if (scaleX > 1e-12 || std::isnan(scaleX)) {
        a /= scaleX;
        b /= scaleX;
        // The dot product is the share of the y column that lies along the x axis; taking it away
        // leaves the perpendicular rest, whose length is the y scale.
        double shear = a * c + b * d;
        c -= a * shear;
        d -= b * shear;
        scaleY = std::sqrt(c * c + d * d);
        if (scaleY > 1e-12) {
            shear /= scaleY;
            c /= scaleY;
            d /= scaleY;
        } else {
            shear = 0;
            scaleY = 0;
        }
        // A reflection is carried by the x axis, so the rotation stays continuous.
        if (a * d - b * c < 0) {
            // For -1, 0, 0, 1 this gives an x scale of -1 with no rotation, where otherwise the
            // mirror would be lost, because both lengths are positive.
            a = -a;
            b = -b;
            shear = -shear;
            scaleX = -scaleX;
        }
        rotation = std::atan2(b, a);
        skewX = std::atan(shear);
    } else {
        // The x column is too short to give a direction, so the angle comes from the y column,
        // which a rotation turns to (-sin, cos).
        scaleY = std::sqrt(c * c + d * d);
        rotation = scaleY > 1e-12 || std::isnan(scaleY) ? std::atan2(-c, d) : 0;
        scaleX = 0;
    }
    return {e, f, rotation, scaleX, scaleY, skewX, 0};
}

TransformDecomposition TransformDecomposition::fromTransforms(const QList<SvgTransform> &transforms)
{
    TransformDecomposition result;
    // Folds in a decomposed matrix; the translation only where the item has one of its own.
    const auto combine = [&result](const TransformDecomposition &part, bool withTranslation) {
        if (withTranslation) {
            result.translateX += part.translateX;
            result.translateY += part.translateY;
        }
        result.rotation += part.rotation;
        result.scaleX *= part.scaleX;
        result.scaleY *= part.scaleY;
        // decomposeMatrix puts all shear into skewX, so there is no skewY to add.
        result.skewX += part.skewX;
    };
    for (const SvgTransform &transform : transforms) {
        const QList<double> &values = transform.values();
        switch (transform.type()) {
        case SvgTransformType::translate:
        case SvgTransformType::translate3d:
            // The z argument of translate3d has no place in a flat result and is ignored.
            result.translateX += firstOr(values, 0);
            result.translateY += secondOr(values, 0);
            break;
        case SvgTransformType::rotate:
        case SvgTransformType::rotateZ:
            result.rotation += degreesToRadians(firstOr(values, 0));
            break;
        case SvgTransformType::scale:
            result.scaleX *= firstOr(values, 1);
            // One argument scales both axes: scale(2) gives 2 and 2. scale3d below differs, as its
            // missing y counts as 1.
            result.scaleY *= secondOr(values, firstOr(values, 1));
            break;
        case SvgTransformType::scale3d:
            result.scaleX *= firstOr(values, 1);
            result.scaleY *= secondOr(values, 1);
            break;
        case SvgTransformType::skewX:
            result.skewX += degreesToRadians(firstOr(values, 0));
            break;
        case SvgTransformType::skewY:
            result.skewY += degreesToRadians(firstOr(values, 0));
            break;
        case SvgTransformType::matrix:
            // A matrix with too few numbers is skipped as a whole and leaves the result as it was.
            if (values.size() >= 6) {
                combine(decomposeMatrix(values), true);
            }
            break;
        case SvgTransformType::matrix3d:
            if (values.size() >= 16) {
                combine(decomposeMatrix(Matrix4x4::fromMatrix3d(values).extract2DMatrix()), true);
            }
            break;
        case SvgTransformType::rotateX:
            // Seen flat, a turn about x only shortens the height: rotateX(60) gives a y scale of
            // cos 60 = 0.5. A turn about the origin moves nothing, hence no translation.
            combine(decomposeMatrix(Matrix4x4::rotationX(degreesToRadians(firstOr(values, 0))).extract2DMatrix()),
                    false);
            break;
        case SvgTransformType::rotateY:
            combine(decomposeMatrix(Matrix4x4::rotationY(degreesToRadians(firstOr(values, 0))).extract2DMatrix()),
                    false);
            break;
        case SvgTransformType::rotate3d:
            // Axis and angle are all required; with fewer numbers the item has no effect.
            if (values.size() >= 4) {
                const Matrix4x4 rotation =
                    Matrix4x4::rotation3d(values.at(0), values.at(1), values.at(2), degreesToRadians(values.at(3)));
                combine(decomposeMatrix(rotation.extract2DMatrix()), false);
            }
            break;
        // These act only on depth, which the flat decomposition cannot hold.
        case SvgTransformType::translateZ:
        case SvgTransformType::scaleZ:
        case SvgTransformType::perspective:
            break;
        }
    }
    return result;
}

// Writes the parts in a fixed order and leaves out neutral ones, so a decomposition that changes
// nothing gives an empty list. Angles go back to degrees here.
QList<SvgTransform> TransformDecomposition::toTransforms() const
{
    // NaN counts as not neutral, which the != comparisons give.
    QList<SvgTransform> transforms;
    if (translateX != 0 || translateY != 0) {
        transforms.append(SvgTransform(SvgTransformType::translate, {translateX, translateY}));
    }
    if (rotation != 0) {
        transforms.append(SvgTransform(SvgTransformType::rotate, {radiansToDegrees(rotation)}));
    }
    if (scaleX != 1 || scaleY != 1) {
        transforms.append(SvgTransform(SvgTransformType::scale, {scaleX, scaleY}));
    }
    if (skewX != 0) {
        transforms.append(SvgTransform(SvgTransformType::skewX, {radiansToDegrees(skewX)}));
    }
    if (skewY != 0) {
        transforms.append(SvgTransform(SvgTransformType::skewY, {radiansToDegrees(skewY)}));
    }
    return transforms;
}

TransformDecomposition TransformDecomposition::lerp(const TransformDecomposition &other, double t) const
{
    // Equal ends return the value itself, which avoids rounding and keeps two equal infinities
    // from turning into NaN at t = 0 or 1. t is not clamped, so values outside 0..1 extrapolate.
    const auto mix = [t](double from, double to) { return from == to ? from : from * (1 - t) + to * t; };
    double fromRotation = rotation;
    double toRotation = other.rotation;
    // Adds a full turn to the smaller angle when the two lie more than half a turn apart, to go
    // the short way round. From 350 to 10 degrees the target becomes 370, so the middle is 360 and
    // not 180.
    if (toRotation - fromRotation > kSvgPi) {
        fromRotation += 2 * kSvgPi;
    } else if (toRotation - fromRotation < -kSvgPi) {
        toRotation += 2 * kSvgPi;
    }
    return {mix(translateX, other.translateX), mix(translateY, other.translateY),
            mix(fromRotation, toRotation),     mix(scaleX, other.scaleX),
            mix(scaleY, other.scaleY),         mix(skewX, other.skewX),
            mix(skewY, other.skewY)};
}

QString TransformDecomposition::toString() const
{
    return QStringLiteral("TransformDecomposition(translate: (") + svgNumberText(translateX)
           + QLatin1String(", ") + svgNumberText(translateY) + QLatin1String("), rotation: ")
           + svgNumberText(radiansToDegrees(rotation)) + QStringLiteral("°, scale: (") + svgNumberText(scaleX)
           + QLatin1String(", ") + svgNumberText(scaleY) + QLatin1String("), skewX: ")
           + svgNumberText(radiansToDegrees(skewX)) + QStringLiteral("°, skewY: ") + svgNumberText(radiansToDegrees(skewY))
           + QStringLiteral("°)");
}

QString toString(Transform3DStyle style)
{
    return style == Transform3DStyle::preserve3d ? QStringLiteral("Transform3DStyle.preserve3d")
                                                 : QStringLiteral("Transform3DStyle.flat");
}

QString toString(BackfaceVisibility visibility)
{
    return visibility == BackfaceVisibility::hidden ? QStringLiteral("BackfaceVisibility.hidden")
                                                    : QStringLiteral("BackfaceVisibility.visible");
}

Transform3DStyle transform3DStyleFromCss(const std::optional<QString> &value)
{
    // Trimmed and compared without regard to case. A missing or unknown value falls back to flat.
    return value && mkTrim(*value).toLower() == QLatin1String("preserve-3d") ? Transform3DStyle::preserve3d
                                                                            : Transform3DStyle::flat;
}

BackfaceVisibility backfaceVisibilityFromCss(const std::optional<QString> &value)
{
    // Anything but "hidden", a missing value included, counts as visible.
    return value && mkTrim(*value).toLower() == QLatin1String("hidden") ? BackfaceVisibility::hidden
                                                                       : BackfaceVisibility::visible;
}
