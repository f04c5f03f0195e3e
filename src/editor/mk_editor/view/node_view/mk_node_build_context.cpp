/*
 * Takes typography and colours from a theme into a fresh context, whose scopes stay null.
 */
#include "editor/mk_editor/view/node_view/mk_node_build_context.h"

#include "theme/mk_theme_data.h"

MkNodeBuildContext MkNodeBuildContext::fromTheme(const MkThemeData &theme, MkTextStyle baseTextStyle)
{
    MkNodeBuildContext context;
    context.typography = theme.markdownTypography();
    context.colors = theme.appColors();
    context.colorScheme = theme.colorScheme;
    // A colour the caller set wins; the theme's fills in only for none.
    if (!baseTextStyle.color)
        baseTextStyle.color = theme.colorScheme.onSurface;
    context.baseTextStyle = std::move(baseTextStyle);
    return context;
}
