/*
 * Turns the text of a transform attribute into one 4x4 matrix that holds just its 2D effect. The
 * text is parsed into functions, each is mapped to its own matrix, and the matrices are multiplied
 * in written order. A function that yields no matrix is skipped and the rest still count. The
 * gradient entry point runs the same path and hands out the raw storage.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/transform/mk_svg_transform.h"

#include <cmath>

namespace {

constexpr double kMatrixDegrees = kSvgPi / 180.0;

double matrixArgument(const QList<double> &values, qsizetype index, double fallback)
{
    return index < values.size() ? values.at(index) : fallback;
}

// Drops the depth and perspective terms by passing through the six affine values. This happens per
// function, before multiplying, so rotateX(60) rotateX(-60) does not cancel out: each part scales
// y by 0.5, together by 0.25.
Matrix4x4 flatten(const Matrix4x4 &matrix)
{
    const std::array<double, 6> affine = matrix.extract2DMatrix();
    return Matrix4x4::from2dMatrix(affine);
}

// Storage is column by column, so row 0, column 1 lands at index 4 and adds tan(angle) * y to x.
// With skewX(45) the point (0, 10) moves to (10, 10).
Matrix4x4 skew(int row, int column, double angle)
{
    Matrix4x4::Storage storage = Matrix4x4::identity().storage();
    storage[size_t(4 * column + row)] = std::tan(angle * kMatrixDegrees);
    return Matrix4x4(storage);
}

// The 2D effect of one transform function; none for a function that is skipped.
std::optional<Matrix4x4> functionMatrix(const SvgTransform &function)
{
    const QList<double> &v = function.values();
    switch (function.type()) {
    case SvgTransformType::translate:
    case SvgTransformType::translate3d:
        return Matrix4x4::translation(matrixArgument(v, 0, 0), matrixArgument(v, 1, 0), 0);
    case SvgTransformType::rotate: {
        const Matrix4x4 rotation = Matrix4x4::rotationZ(matrixArgument(v, 0, 0) * kMatrixDegrees);
        // The centre counts only when both coordinates are given. The rightmost matrix acts first:
        // the centre goes to the origin, the rotation follows, then the centre moves back.
        if (v.size() >= 3) {
            return Matrix4x4::translation(v.at(1), v.at(2), 0) * rotation
                   * Matrix4x4::translation(-v.at(1), -v.at(2), 0);
        }
        return rotation;
    }
    case SvgTransformType::scale: {
        // One number scales both axes, so scale(2) also doubles y; scale3d instead leaves a
        // missing y at 1.
        const double sx = matrixArgument(v, 0, 1);
        return Matrix4x4::scale(sx, matrixArgument(v, 1, sx), 1);
    }
    case SvgTransformType::scale3d:
        return Matrix4x4::scale(matrixArgument(v, 0, 1), matrixArgument(v, 1, 1), 1);
    case SvgTransformType::skewX:
        return skew(0, 1, matrixArgument(v, 0, 0));
    case SvgTransformType::skewY:
        return skew(1, 0, matrixArgument(v, 0, 0));
    case SvgTransformType::matrix:
        // The span below reads six values without checking, so a shorter list has to leave here.
        if (v.size() < 6) {
            return std::nullopt;
        }
        return Matrix4x4::from2dMatrix(std::span<const double>(v.constData(), 6));
    case SvgTransformType::rotateX:
        return flatten(Matrix4x4::rotationX(matrixArgument(v, 0, 0) * kMatrixDegrees));
    case SvgTransformType::rotateY:
        return flatten(Matrix4x4::rotationY(matrixArgument(v, 0, 0) * kMatrixDegrees));
    case SvgTransformType::rotateZ:
        return Matrix4x4::rotationZ(matrixArgument(v, 0, 0) * kMatrixDegrees);
    case SvgTransformType::rotate3d:
        if (v.size() < 4) {
            return std::nullopt;
        }
        return flatten(Matrix4x4::rotation3d(v.at(0), v.at(1), v.at(2), v.at(3) * kMatrixDegrees));
    case SvgTransformType::matrix3d:
        if (v.size() < 16) {
            return std::nullopt;
        }
        return flatten(Matrix4x4::fromMatrix3d(std::span<const double>(v.constData(), 16)));
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<Matrix4x4> AnimatedSvgPainter::buildTransformMatrixFromValue(const QVariant &value)
{
    const QString text = mkTrim(valueText(value));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QList<SvgTransform> functions = SvgTransform::parse(text);
    // No functions means no matrix, while a list whose functions are all skipped still gives the
    // identity.
    if (functions.isEmpty()) {
        return std::nullopt;
    }
    Matrix4x4 product = Matrix4x4::identity();
    for (const SvgTransform &function : functions) {
        if (const std::optional<Matrix4x4> matrix = functionMatrix(function)) {
            // Multiplying on the right makes the last function act first: translate(10) scale(2)
            // takes x = 5 to 10, then to 20.
            product = product * *matrix;
        }
    }
    return product;
}

std::optional<Matrix4x4::Storage> AnimatedSvgPainter::parseGradientTransformMatrix(const QVariant &value)
{
    if (const std::optional<Matrix4x4> matrix = buildTransformMatrixFromValue(value)) {
        return matrix->storage();
    }
    return std::nullopt;
}
