#pragma once

#include "theme/mk_argb.h"

#include <optional>

// The program's own named colours beside the colour scheme: panels, bars, dividers, tabs,
// code and tables. A theme carries one set; views read it through MkThemeData::appColors().
struct AppColors {
    MkArgb sidePanelBackground = 0;
    MkArgb menuBarBackground = 0;
    MkArgb statusBarBackground = 0;
    MkArgb dividerBackground = 0;
    MkArgb dividerHoverBackground = 0;
    MkArgb dividerLine = 0;
    MkArgb activeTabIndicator = 0;
    MkArgb mobilePanelBackground = 0;
    MkArgb mobileActionBackground = 0; // drawn at 80 % opacity
    MkArgb codeBlockBackground = 0;
    MkArgb tableStripeBackground = 0; // first, third, fifth row ...
    MkArgb inlineCodeBackground = 0;
    MkArgb blockBorder = 0;

    static AppColors light();
    static AppColors black();

    // The receiver itself when there is nothing to interpolate towards.
    AppColors lerp(const std::optional<AppColors> &other, double t) const;

    bool operator==(const AppColors &) const = default;
};
