#pragma once

#include <QtGlobal>

// A colour as one 32-bit #AARRGGBB value, the form in which the theme writes its colours.
using MkArgb = quint32;

// Interpolates each channel as a + (b - a) * t, rounded to the nearest integer and clamped
// to 0..255, so t outside 0..1 never wraps a channel around.
MkArgb mkLerpArgb(MkArgb a, MkArgb b, double t);

// The colour with its alpha channel replaced.
MkArgb mkArgbWithAlpha(MkArgb color, int alpha);

double mkLerpDouble(double a, double b, double t);
