#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// π wherever transforms convert between degrees and radians.
inline constexpr double kSvgPi = 3.141592653589793;

// The transform functions, in the order of their text forms and of the kinds the painter knows.
enum class SvgTransformType {
    translate,
    rotate,
    scale,
    skewX,
    skewY,
    matrix,
    translate3d,
    translateZ,
    scale3d,
    scaleZ,
    rotateX,
    rotateY,
    rotateZ,
    rotate3d,
    perspective,
    matrix3d,
};

// "SvgTransformType.skewX".
QString toString(SvgTransformType type);

// One function of an SVG transform attribute or a CSS transform value: its kind and its numbers
// as written, angles in degrees and lengths in pixels. The item does not check the number of
// arguments: each consumer decides what a missing or extra number means.
class SvgTransform
{
public:
    SvgTransform(SvgTransformType type, QList<double> values)
        : m_type(type), m_values(std::move(values))
    {
    }

    SvgTransformType type() const { return m_type; }
    const QList<double> &values() const { return m_values; }

    // Compares the numbers numerically, so an item holding NaN equals only itself.
    bool operator==(const SvgTransform &other) const;

    // "SvgTransform.rotate(45.0)".
    QString toString() const;

    // The functions of the text, left to right; what is not a known function is skipped, and
    // nothing fails.
    static QList<SvgTransform> parse(QStringView text);
    // The argument text split into numbers with their units.
    static QStringList tokenizeSvgNumbers(QStringView text);
    // A number with an optional angle or length unit, as degrees or pixels; 0 when unreadable.
    static double parseValueWithUnit(QStringView token);

private:
    SvgTransformType m_type;
    QList<double> m_values;
};
