#pragma once

#include "theme/mk_argb.h"

#include <QString>
#include <QStringList>

#include <optional>

// Lines drawn through or under a run of text; a set value replaces the inherited one whole.
struct MkTextDecoration {
    bool underline = false;
    bool lineThrough = false;

    bool operator==(const MkTextDecoration &) const = default;
};

// One style of the type scale, or of a run of text: what a label, paragraph or span looks like.
// Unset attributes are inherited from the surrounding text (the platform font, the ambient
// colour, the enclosing span).
struct MkTextStyle {
    std::optional<QString> fontFamily;
    QStringList fontFamilyFallback;
    std::optional<double> fontSize; // logical pixels
    std::optional<double> height;   // line height as a multiple of the font size
    std::optional<int> fontWeight;  // 100..900
    std::optional<double> letterSpacing;
    std::optional<MkArgb> color;
    std::optional<bool> italic;
    std::optional<MkArgb> backgroundColor;
    std::optional<MkTextDecoration> decoration;

    // This style with every attribute that `other` sets taken from `other`: how a span's own
    // style applies over the style it inherits.
    MkTextStyle merge(const MkTextStyle &other) const;

    // The line height in logical pixels, or none when size or height is unset.
    std::optional<double> lineHeightPixels() const;

    bool operator==(const MkTextStyle &) const = default;
};

// The fifteen roles of the type scale.
struct MkTextTheme {
    MkTextStyle displayLarge;
    MkTextStyle displayMedium;
    MkTextStyle displaySmall;
    MkTextStyle headlineLarge;
    MkTextStyle headlineMedium;
    MkTextStyle headlineSmall;
    MkTextStyle titleLarge;
    MkTextStyle titleMedium;
    MkTextStyle titleSmall;
    MkTextStyle bodyLarge;
    MkTextStyle bodyMedium;
    MkTextStyle bodySmall;
    MkTextStyle labelLarge;
    MkTextStyle labelMedium;
    MkTextStyle labelSmall;

    // A copy with the font fallback list set on every style.
    MkTextTheme withFontFamilyFallback(const QStringList &fallback) const;

    bool operator==(const MkTextTheme &) const = default;
};

// The Material Design 3 (2021) type scale: sizes, line heights, weights and letter spacing.
MkTextTheme mkMaterialTypeScale2021();
