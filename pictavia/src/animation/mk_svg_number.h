#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

#include <optional>

// The one floating-point reader of the SVG engine. It accepts, after trimming white space, an
// optional sign and either digits with an optional fraction and exponent ("12", "-.5e1", "1.")
// or "NaN" or "Infinity" (in any letter case); anything else gives nothing. A value beyond the range of a double gives
// ±infinity and one below its smallest magnitude ±0, as a number literal would.
std::optional<double> svgReadDouble(QStringView text);

// The decimal part of svgReadDouble for a text that is exactly a number: no white space around it
// and no "NaN" or "Infinity". For scanners that have already cut the number out of a longer text.
std::optional<double> svgReadDecimal(QStringView text);
// The conversion of svgReadDecimal alone, for a text known to be an optional sign, digits with an
// optional fraction (at least one digit in all) and an optional exponent with at least one digit.
double svgConvertDecimal(QStringView text);

// The shortest text that reads back as the same double, laid out as ECMAScript writes numbers,
// whole numbers with ".0" ("42.0", "0.5", "12000000.0", "1e-7", "1e+21"), and "NaN",
// "Infinity" and "-Infinity".
QString svgNumberText(double value);

// Whether the character is white space in the sense of the patterns' "\s": the trimming set
// without U+0085.
bool svgIsPatternSpace(QChar character);

// The text without leading and trailing white space (the program's trimming set), as a view.
QStringView svgTrimmed(QStringView text);

// A double rounded to the nearest integer with halves away from zero, for colour channels and
// alpha: NaN gives 0 and values beyond the int range give its bounds.
int svgRoundToInt(double value);

// Whether an attribute value holds a number (an animated or parsed number, not text).
bool svgIsNumberValue(const QVariant &value);
