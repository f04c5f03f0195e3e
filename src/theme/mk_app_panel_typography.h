#pragma once

#include "theme/mk_text_style.h"

#include <optional>

// Text sizes of the side panels; a panel scales them by its zoom and applies them to the
// theme's type scale.
struct AppPanelTypography {
    double bodyMediumFontSize = 13.0;
    double bodyLargeFontSize = 14.0;
    double labelSmallFontSize = 11.0;
    double labelMediumFontSize = 12.0;
    double labelLargeFontSize = 13.0;
    double titleSmallFontSize = 13.0;
    double titleMediumFontSize = 14.0;
    double lineHeight = 1.25; // of all seven styles

    // The seven font sizes multiplied by the factor; the line height unchanged.
    AppPanelTypography scale(double factor) const;

    // A copy of the text theme whose seven panel styles take these sizes and the line height;
    // every other attribute and style stays.
    MkTextTheme applyTo(const MkTextTheme &textTheme) const;

    // The receiver itself when there is nothing to interpolate towards.
    AppPanelTypography lerp(const std::optional<AppPanelTypography> &other, double t) const;

    bool operator==(const AppPanelTypography &) const = default;
};
