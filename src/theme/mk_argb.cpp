/*
 * Blends and edits packed colours by splitting them into 8-bit channels, computing each as a
 * double and shifting the results back into place.
 */
#include "theme/mk_argb.h"

#include <algorithm>
#include <cmath>

namespace {

int channel(MkArgb color, int shift)
{
    return static_cast<int>((color >> shift) & 0xFFu);
}

MkArgb lerpChannel(MkArgb a, MkArgb b, int shift, double t)
{
    double value = mkLerpDouble(channel(a, shift), channel(b, shift), t);
    if (std::isnan(value)) {
        value = channel(a, shift); // A NaN factor would otherwise make the cast undefined.
    }
    // Clamping before the cast keeps the result within its own 8 bits: 200 towards 250 at t = 1.5
    // gives 275, held at 255.
    const double clamped = std::clamp(std::round(value), 0.0, 255.0);
    return static_cast<MkArgb>(clamped) << shift;
}

} // namespace

double mkLerpDouble(double a, double b, double t)
{
    return a + (b - a) * t;
}

MkArgb mkLerpArgb(MkArgb a, MkArgb b, double t)
{
    return lerpChannel(a, b, 24, t) | lerpChannel(a, b, 16, t) | lerpChannel(a, b, 8, t)
        | lerpChannel(a, b, 0, t);
}

MkArgb mkArgbWithAlpha(MkArgb color, int alpha)
{
    // Alphas out of range saturate: 300 becomes 255 and -5 becomes 0.
    const auto clamped = static_cast<MkArgb>(std::clamp(alpha, 0, 255));
    return (color & 0x00FFFFFFu) | (clamped << 24);
}
