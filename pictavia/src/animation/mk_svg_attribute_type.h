#pragma once

#include <QString>
#include <QVariant>

// How an attribute's typed value is held and interpolated: a number holds a double, a colour an
// SvgColor or, when the text is not a colour, the text; every other type holds its source text.
enum class SvgAttributeType { number, length, color, transform, path, list, points, string, url };

// "SvgAttributeType.number".
QString toString(SvgAttributeType type);

// The text form of an attribute value: text as it is, numbers in their shortest exact form,
// colours in their written form, "true" and "false", and "null" for no value.
QString svgValueText(const QVariant &value);
