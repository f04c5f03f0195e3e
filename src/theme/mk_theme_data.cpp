/*
 * Reads a theme's optional extensions, with built-in defaults for missing ones, and blends two
 * themes. The blend starts as a copy of the nearer end and then overwrites what can be
 * interpolated. A field not overwritten there therefore jumps at t = 0.5.
 */
#include "theme/mk_theme_data.h"

AppColors MkThemeData::appColors() const
{
    return extensions.appColors.value_or(AppColors::light());
}

AppMarkdownTypography MkThemeData::markdownTypography() const
{
    return extensions.markdownTypography.value_or(AppMarkdownTypography{});
}

AppPanelTypography MkThemeData::panelTypography() const
{
    return extensions.panelTypography.value_or(AppPanelTypography{});
}

MkArgb MkThemeData::disabledColor() const
{
    // 0x61 is 97, and 97 / 255 is about 0.38; the alpha that onSurface had is discarded.
    return mkArgbWithAlpha(colorScheme.onSurface, 0x61);
}

namespace {

template <typename Extension>
std::optional<Extension> lerpExtension(const std::optional<Extension> &a,
                                       const std::optional<Extension> &b, double t)
{
    // With one side missing the extension appears or vanishes at half-way instead of fading from a
    // default; with both missing the result stays empty.
    if (!a || !b) {
        return t < 0.5 ? a : b;
    }
    return a->lerp(b, t);
}

} // namespace

MkThemeData MkThemeData::lerp(const MkThemeData &other, double t) const
{
    // Later lines read the two originals and not result, which already equals one of the ends.
    MkThemeData result = t < 0.5 ? *this : other;
    result.colorScheme = colorScheme.lerp(other.colorScheme, t);
    result.pageBackground = mkLerpArgb(pageBackground, other.pageBackground, t);
    result.dividerColor = mkLerpArgb(dividerColor, other.dividerColor, t);
    result.canvasColor = mkLerpArgb(canvasColor, other.canvasColor, t);
    result.cardColor = mkLerpArgb(cardColor, other.cardColor, t);
    result.dialogBackgroundColor = mkLerpArgb(dialogBackgroundColor, other.dialogBackgroundColor, t);
    result.extensions.appColors = lerpExtension(extensions.appColors, other.extensions.appColors, t);
    result.extensions.markdownTypography =
        lerpExtension(extensions.markdownTypography, other.extensions.markdownTypography, t);
    result.extensions.panelTypography =
        lerpExtension(extensions.panelTypography, other.extensions.panelTypography, t);
    return result;
}
