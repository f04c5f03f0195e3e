#pragma once

#include "theme/mk_app_colors.h"
#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_text_style.h"

// What a node view's build reads of its surroundings: the theme's document typography and
// colours, and the ambient text style (font family, colour) that block styles build on.
struct MkNodeBuildContext
{
    AppMarkdownTypography typography;
    AppColors colors = AppColors::light();
    MkTextStyle baseTextStyle;
};
