#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"
#include "pictavia/src/animation/mk_svg_color.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The value arithmetic of animations: interpolation and addition by attribute type. Values are
// attribute values (a double, a text, an SvgColor, a QList<double>); an invalid QVariant is no
// value. Nothing here fails: what cannot be read falls back to the other operand, 0, opaque
// black or an empty list.
//
// | type             | interpolation               | addition            |
// | number, length   | a double, units dropped     | the sum             |
// | color            | an SvgColor, per channel    | the first operand   |
// | transform        | a transform-list text       | the lists in a row  |
// | path             | a path-data text            | the first operand   |
// | list, points     | a QList<double>             | element-wise sum    |
// | string, url      | one input unchanged         | the first operand   |
class Interpolators
{
public:
    Interpolators() = delete;

    static QVariant interpolate(const QVariant &a, const QVariant &b, SvgAttributeType type, double t);
    static double interpolateNumber(const QVariant &a, const QVariant &b, double t);
    static SvgColor interpolateColor(const QVariant &a, const QVariant &b, double t);
    static QList<double> interpolateList(const QVariant &a, const QVariant &b, double t);
    static QVariant add(const QVariant &a, const QVariant &b, SvgAttributeType type);

    // A number, or a text with its unit dropped ("10px" is 10); none otherwise.
    static std::optional<double> toNumber(const QVariant &value);
    // A list of doubles, a list of values read as numbers (unreadable ones 0), or a text of
    // numbers between blanks and commas (unreadable ones dropped); none when nothing is left.
    static std::optional<QList<double>> toNumberList(const QVariant &value);
    // A colour, or a colour text read as the painter reads it; none otherwise.
    static std::optional<SvgColor> toColor(const QVariant &value);

private:
    static std::optional<SvgColor> parseColorString(const QString &text);
    static std::optional<SvgColor> parseHexColor(const QString &text);
    static std::optional<SvgColor> parseRgbColor(const QString &text);
    static int lerpInt(int a, int b, double t);

    // mk_interpolators_transform.cpp
    static QString interpolateTransformValue(const QVariant &a, const QVariant &b, double t);
    static bool isNoneTransform(const QString &text);

    // mk_interpolators_path.cpp
    static QString interpolatePathValue(const QVariant &a, const QVariant &b, double t);
};

// Exactly four decimals, "NaN", "Infinity" and "-Infinity": the number form of interpolated
// transform and path texts.
QString interpolatorFixedText(double value);
// The same text appended.
void appendInterpolatorFixedText(QString &text, double value);
