#pragma once

#include "pictavia/src/animation/mk_svg_color.h"

#include <QStringView>

// The painter's readers of colour components, shared with the document's colour parser.
namespace AnimatedSvgPainterValues {

// red, green and blue 0..255; alpha is clamped to 0..1 and rounded to 8 bits.
SvgColor colorFromRgba(int red, int green, int blue, double alpha);
// "50%" gives 0.5 (0 when the number does not read); a plain number is clamped to 0..1 (1 when it
// does not read).
double parseAlpha(QStringView text);
// As parseAlpha, except that a plain number that does not read gives 0.
double parseFraction(QStringView text);
// A number with an optional unit "deg", "rad", "turn" or "grad" (any case) in degrees, not
// normalised; 0 for anything else.
double parseHueDegrees(QStringView text);

} // namespace AnimatedSvgPainterValues
