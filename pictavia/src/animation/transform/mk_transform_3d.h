#pragma once

#include "pictavia/src/animation/transform/mk_svg_transform.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>
#include <span>

// The engine's 4x4 matrix for CSS 3D transforms: a value of 16 doubles in column-major order
// (row r, column c at index 4c + r), so translation sits at 12, 13, 14 and the perspective term
// at 11. The painter multiplies these for every transformed node on every frame, so the type
// keeps a fixed array and fixed loops.
class Matrix4x4
{
public:
    using Storage = std::array<double, 16>;

    explicit Matrix4x4(const Storage &storage) : m_storage(storage) {}

    const Storage &storage() const { return m_storage; }
    double at(int row, int column) const { return m_storage[size_t(4 * column + row)]; }

    static Matrix4x4 identity();
    static Matrix4x4 translation(double x, double y, double z);
    static Matrix4x4 scale(double x, double y, double z);
    // Angles in radians.
    static Matrix4x4 rotationX(double angle);
    static Matrix4x4 rotationY(double angle);
    static Matrix4x4 rotationZ(double angle);
    // About the axis (x, y, z), normalised; the identity for an axis shorter than 1e-10.
    static Matrix4x4 rotation3d(double x, double y, double z, double angle);
    // The identity for a distance that is 0 or less, infinite or NaN.
    static Matrix4x4 perspective(double distance);
    // The first 16 numbers in the order of CSS matrix3d(); the identity for fewer.
    static Matrix4x4 fromMatrix3d(std::span<const double> values);
    // a, b, c, d, e, f of an SVG matrix(); the identity for fewer than six.
    static Matrix4x4 from2dMatrix(std::span<const double> values);

    // this × other: applied to a point, `other` acts first.
    Matrix4x4 operator*(const Matrix4x4 &other) const;
    bool operator==(const Matrix4x4 &other) const { return m_storage == other.m_storage; }

    // The image of (x, y, 0, 1), divided by W unless W is within 1e-10 of 0 or NaN.
    QPointF transform2D(double x, double y) const;
    // The 2D affine a, b, c, d, e, f that maps the unit points as this matrix does.
    std::array<double, 6> extract2DMatrix() const;
    // Whether the z scale is negative: the node faces away from the viewer.
    bool isBackfacing() const { return m_storage[10] < 0; }

    // "Matrix4x4(\n  [1.0000, 0.0000, 0.0000, 0.0000]\n ... )", row by row.
    QString toString() const;

private:
    Storage m_storage;
};

// A transform list folded into seven components, so two lists of different shape can be
// interpolated and compared. Angles are radians.
struct TransformDecomposition
{
    double translateX = 0;
    double translateY = 0;
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;
    double skewX = 0;
    double skewY = 0;

    // Adds translations, rotations and skews and multiplies scales item by item; this is not a
    // matrix product, so the order of the items does not matter.
    static TransformDecomposition fromTransforms(const QList<SvgTransform> &transforms);
    // Of the 2D affine a, b, c, d, e, f; the neutral value for fewer than six numbers.
    static TransformDecomposition decomposeMatrix(std::span<const double> values);

    // translate, rotate, scale, skewX, skewY, each only when not neutral, angles in degrees.
    QList<SvgTransform> toTransforms() const;
    // Between this (t = 0) and other (t = 1), turning the shorter way; t is not limited.
    TransformDecomposition lerp(const TransformDecomposition &other, double t) const;

    bool operator==(const TransformDecomposition &other) const = default;

    // "TransformDecomposition(translate: (0.0, 0.0), rotation: 90.0°, scale: (1.0, 1.0), ...)".
    QString toString() const;
};

// Whether a node's children keep their 3D placement ("transform-style").
enum class Transform3DStyle { flat, preserve3d };
// Whether a node facing away from the viewer is drawn ("backface-visibility").
enum class BackfaceVisibility { visible, hidden };

// "Transform3DStyle.preserve3d", "BackfaceVisibility.hidden".
QString toString(Transform3DStyle style);
QString toString(BackfaceVisibility visibility);

// The property values, trimmed and in any letter case: "preserve-3d" and "hidden" give the
// second value, anything else and absence the first.
Transform3DStyle transform3DStyleFromCss(const std::optional<QString> &value);
BackfaceVisibility backfaceVisibilityFromCss(const std::optional<QString> &value);
