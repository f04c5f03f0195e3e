/*
 * Turns the panel text sizes into styles of a text theme. A caller can scale the sizes first and
 * then write them over seven styles, while lerp blends two sets of sizes. These three methods
 * return new values and leave the receiver unchanged, so calls can be chained, as in
 * scale(1.5).applyTo(theme).
 */
#include "theme/mk_app_panel_typography.h"

#include "theme/mk_argb.h"

namespace {

void apply(MkTextStyle &style, double fontSize, double lineHeight)
{
    style.fontSize = fontSize;
    style.height = lineHeight;
}

} // namespace

AppPanelTypography AppPanelTypography::scale(double factor) const
{
    // The copy carries the line height over unscaled. Being a multiple, it already lets lines grow
    // with the font: at factor 2 a size of 13 becomes 26 and its line goes from 16.25 to 32.5
    // pixels.
    AppPanelTypography result = *this;
    result.bodyMediumFontSize *= factor;
    result.bodyLargeFontSize *= factor;
    result.labelSmallFontSize *= factor;
    result.labelMediumFontSize *= factor;
    result.labelLargeFontSize *= factor;
    result.titleSmallFontSize *= factor;
    result.titleMediumFontSize *= factor;
    return result;
}

MkTextTheme AppPanelTypography::applyTo(const MkTextTheme &textTheme) const
{
    MkTextTheme result = textTheme;
    apply(result.bodyMedium, bodyMediumFontSize, lineHeight);
    apply(result.bodyLarge, bodyLargeFontSize, lineHeight);
    apply(result.labelSmall, labelSmallFontSize, lineHeight);
    apply(result.labelMedium, labelMediumFontSize, lineHeight);
    apply(result.labelLarge, labelLargeFontSize, lineHeight);
    apply(result.titleSmall, titleSmallFontSize, lineHeight);
    apply(result.titleMedium, titleMediumFontSize, lineHeight);
    return result;
}

AppPanelTypography AppPanelTypography::lerp(
    const std::optional<AppPanelTypography> &other, double t) const
{
    if (!other) {
        return *this;
    }
    const AppPanelTypography &b = *other;
    // The initialisers must keep the members' declaration order, and a member left out would take
    // its default instead of a blended value.
    return AppPanelTypography{
        .bodyMediumFontSize = mkLerpDouble(bodyMediumFontSize, b.bodyMediumFontSize, t),
        .bodyLargeFontSize = mkLerpDouble(bodyLargeFontSize, b.bodyLargeFontSize, t),
        .labelSmallFontSize = mkLerpDouble(labelSmallFontSize, b.labelSmallFontSize, t),
        .labelMediumFontSize = mkLerpDouble(labelMediumFontSize, b.labelMediumFontSize, t),
        .labelLargeFontSize = mkLerpDouble(labelLargeFontSize, b.labelLargeFontSize, t),
        .titleSmallFontSize = mkLerpDouble(titleSmallFontSize, b.titleSmallFontSize, t),
        .titleMediumFontSize = mkLerpDouble(titleMediumFontSize, b.titleMediumFontSize, t),
        .lineHeight = mkLerpDouble(lineHeight, b.lineHeight, t),
    };
}
