/*
 * Builds the default type scale, layers one style over another and works out line heights in
 * pixels. A style stores its line height as a multiple, so the scale's pixel figures are divided
 * on the way in and multiplied back when read. Merging treats an unset attribute as no opinion, so
 * the inherited value stays.
 */
#include "theme/mk_text_style.h"

namespace {

MkTextStyle style(double size, double lineHeight, int weight, double letterSpacing)
{
    MkTextStyle result;
    result.fontSize = size;
    // A 24 pixel line at size 16 is stored as 1.5, so changing fontSize alone later changes the
    // line in proportion. The size is a divisor and must not be zero.
    result.height = lineHeight / size;
    result.fontWeight = weight;
    result.letterSpacing = letterSpacing;
    return result;
}

} // namespace

std::optional<double> MkTextStyle::lineHeightPixels() const
{
    // Tests whether the values are set, not whether they are zero: a height of 0 gives 0 pixels,
    // not none.
    if (!fontSize || !height) {
        return std::nullopt;
    }
    return *fontSize * *height;
}

MkTextStyle MkTextStyle::merge(const MkTextStyle &other) const
{
    MkTextStyle result = *this;
    if (other.fontFamily) {
        // A family names its own fallback list, so the inherited one does not follow it.
        result.fontFamily = other.fontFamily;
        result.fontFamilyFallback = other.fontFamilyFallback;
    } else if (!other.fontFamilyFallback.isEmpty()) {
        // A list without a family replaces the inherited list but keeps the inherited family. An
        // empty list counts as unset, so it cannot clear an inherited one.
        result.fontFamilyFallback = other.fontFamilyFallback;
    }
    const auto take = [](auto &target, const auto &value) {
        // Tests presence, not truth: an italic set to false still overrides an inherited true.
        if (value) {
            target = value;
        }
    };
    take(result.fontSize, other.fontSize);
    take(result.height, other.height);
    take(result.fontWeight, other.fontWeight);
    take(result.letterSpacing, other.letterSpacing);
    take(result.color, other.color);
    take(result.italic, other.italic);
    take(result.backgroundColor, other.backgroundColor);
    take(result.decoration, other.decoration);
    return result;
}

MkTextTheme MkTextTheme::withFontFamilyFallback(const QStringList &fallback) const
{
    MkTextTheme result = *this;
    // Pointers let the loop write into result rather than into temporary copies. A list that a
    // style already has is replaced, not extended.
    for (MkTextStyle *style : {&result.displayLarge, &result.displayMedium, &result.displaySmall,
             &result.headlineLarge, &result.headlineMedium, &result.headlineSmall,
             &result.titleLarge, &result.titleMedium, &result.titleSmall, &result.bodyLarge,
             &result.bodyMedium, &result.bodySmall, &result.labelLarge, &result.labelMedium,
             &result.labelSmall}) {
        style->fontFamilyFallback = fallback;
    }
    return result;
}

MkTextTheme mkMaterialTypeScale2021()
{
    // Size, line height in pixels, weight, letter spacing.
    return MkTextTheme{
        .displayLarge = style(57, 64, 400, -0.25),
        .displayMedium = style(45, 52, 400, 0),
        .displaySmall = style(36, 44, 400, 0),
        .headlineLarge = style(32, 40, 400, 0),
        .headlineMedium = style(28, 36, 400, 0),
        .headlineSmall = style(24, 32, 400, 0),
        .titleLarge = style(22, 28, 400, 0),
        .titleMedium = style(16, 24, 500, 0.15),
        .titleSmall = style(14, 20, 500, 0.1),
        .bodyLarge = style(16, 24, 400, 0.5),
        .bodyMedium = style(14, 20, 400, 0.25),
        .bodySmall = style(12, 16, 400, 0.4),
        .labelLarge = style(14, 20, 500, 0.1),
        .labelMedium = style(12, 16, 500, 0.5),
        .labelSmall = style(11, 16, 500, 0.5),
    };
}
