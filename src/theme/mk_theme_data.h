#pragma once

#include "theme/mk_app_colors.h"
#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_app_panel_typography.h"
#include "theme/mk_brightness.h"
#include "theme/mk_color_scheme.h"
#include "theme/mk_text_style.h"

#include <QStringList>

#include <optional>

// The program's values beside the colour scheme and type scale. Any of them may be missing
// (a derived theme keeps only some); readers then get the built-in defaults.
struct MkThemeExtensions {
    std::optional<AppColors> appColors;
    std::optional<AppMarkdownTypography> markdownTypography;
    std::optional<AppPanelTypography> panelTypography;

    bool operator==(const MkThemeExtensions &) const = default;
};

// One complete theme as plain data: views draw surfaces, dividers and text from it. The
// widget layer derives a QPalette and fonts from it (ui/mk_theme_palette.h).
struct MkThemeData {
    MkBrightness brightness = MkBrightness::light;
    MkColorScheme colorScheme;
    MkArgb pageBackground = 0xFFFFFFFF;
    MkArgb dividerColor = 0;
    MkArgb canvasColor = 0;
    MkArgb cardColor = 0;
    MkArgb dialogBackgroundColor = 0;
    // None: no fallback list is set and the platform's font fallback applies.
    std::optional<QStringList> fontFamilyFallback;
    MkTextTheme textTheme;
    MkThemeExtensions extensions;

    // The theme's extension, or the built-in default (the light colours, the default
    // typographies) when it carries none.
    AppColors appColors() const;
    AppMarkdownTypography markdownTypography() const;
    AppPanelTypography panelTypography() const;

    // Content drawn disabled: the on-surface colour at 38 % opacity.
    MkArgb disabledColor() const;

    // The theme part of the way to `other`, as shown while the theme changes: colours channel by
    // channel, the extensions by their own lerp, and what cannot be blended (brightness, fonts,
    // the type scale) taken from the nearer end.
    MkThemeData lerp(const MkThemeData &other, double t) const;

    bool operator==(const MkThemeData &) const = default;
};
