#pragma once

#include "theme/mk_argb.h"
#include "theme/mk_brightness.h"

#include <QList>
#include <QString>

#include <utility>

// The colour roles of a Material Design 3 scheme, derived from one seed colour. Views pick
// roles by meaning (surface, outline, error container) rather than by fixed values.
struct MkColorScheme {
    MkBrightness brightness = MkBrightness::light;
    MkArgb primary = 0;
    MkArgb onPrimary = 0;
    MkArgb primaryContainer = 0;
    MkArgb onPrimaryContainer = 0;
    MkArgb primaryFixed = 0;
    MkArgb primaryFixedDim = 0;
    MkArgb onPrimaryFixed = 0;
    MkArgb onPrimaryFixedVariant = 0;
    MkArgb secondary = 0;
    MkArgb onSecondary = 0;
    MkArgb secondaryContainer = 0;
    MkArgb onSecondaryContainer = 0;
    MkArgb secondaryFixed = 0;
    MkArgb secondaryFixedDim = 0;
    MkArgb onSecondaryFixed = 0;
    MkArgb onSecondaryFixedVariant = 0;
    MkArgb tertiary = 0;
    MkArgb onTertiary = 0;
    MkArgb tertiaryContainer = 0;
    MkArgb onTertiaryContainer = 0;
    MkArgb tertiaryFixed = 0;
    MkArgb tertiaryFixedDim = 0;
    MkArgb onTertiaryFixed = 0;
    MkArgb onTertiaryFixedVariant = 0;
    MkArgb error = 0;
    MkArgb onError = 0;
    MkArgb errorContainer = 0;
    MkArgb onErrorContainer = 0;
    MkArgb background = 0;
    MkArgb onBackground = 0;
    MkArgb surface = 0;
    MkArgb onSurface = 0;
    MkArgb surfaceDim = 0;
    MkArgb surfaceBright = 0;
    MkArgb surfaceContainerLowest = 0;
    MkArgb surfaceContainerLow = 0;
    MkArgb surfaceContainer = 0;
    MkArgb surfaceContainerHigh = 0;
    MkArgb surfaceContainerHighest = 0;
    MkArgb surfaceVariant = 0;
    MkArgb onSurfaceVariant = 0;
    MkArgb outline = 0;
    MkArgb outlineVariant = 0;
    MkArgb shadow = 0;
    MkArgb scrim = 0;
    MkArgb inverseSurface = 0;
    MkArgb inverseOnSurface = 0;
    MkArgb inversePrimary = 0;
    MkArgb surfaceTint = 0;

    // Every role by name, in member order; for diagnostics and tests.
    QList<std::pair<QString, MkArgb>> roles() const;

    // Every role interpolated channel by channel; the brightness flips half-way.
    MkColorScheme lerp(const MkColorScheme &other, double t) const;

    bool operator==(const MkColorScheme &) const = default;
};
