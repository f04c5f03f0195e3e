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
    return mkArgbWithAlpha(colorScheme.onSurface, 0x61);
}
