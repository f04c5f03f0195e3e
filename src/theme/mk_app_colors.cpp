/*
 * Supplies the light and the black colour set and blends one set into another. Both sets are built
 * afresh as plain values on each call, so callers share no state. The blend pairs each colour with
 * its namesake in the other set.
 */
#include "theme/mk_app_colors.h"

// The divider has the side panel's colour, so it blends in with the panel until hovering turns it
// to the divider line's grey.
AppColors AppColors::light()
{
    // The initializers must follow the declaration order in the header. A colour left out would
    // compile and keep the default 0, whose alpha byte is zero, so it would be transparent.
    return AppColors{
        .sidePanelBackground = 0xFFFAFAFA,
        .menuBarBackground = 0xFFFFFFFF,
        .statusBarBackground = 0xFFFFFFFF,
        .dividerBackground = 0xFFFAFAFA,
        .dividerHoverBackground = 0xFFE0E0E0,
        .dividerLine = 0xFFE0E0E0,
        .activeTabIndicator = 0xFF616161,
        .mobilePanelBackground = 0xFFFAFAFA,
        .mobileActionBackground = 0xFFEEEEEE,
        .codeBlockBackground = 0xFFF5F5F5,
        .tableStripeBackground = 0xFFF7F7F7,
        .inlineCodeBackground = 0xFFEEEEEE,
        .blockBorder = 0xFFDFE2E5,
    };
}

AppColors AppColors::black()
{
    // Every colour is opaque (alpha FF), the mobile action background too; its 80 % opacity has to
    // come from the drawing code.
    return AppColors{
        .sidePanelBackground = 0xFF0A0A0A,
        .menuBarBackground = 0xFF000000,
        .statusBarBackground = 0xFF000000,
        .dividerBackground = 0xFF0A0A0A,
        .dividerHoverBackground = 0xFF202020,
        .dividerLine = 0xFF2C2C2C,
        .activeTabIndicator = 0xFF8AB4F8,
        .mobilePanelBackground = 0xFF0A0A0A,
        .mobileActionBackground = 0xFF202020,
        .codeBlockBackground = 0xFF111111,
        .tableStripeBackground = 0xFF0A0A0A,
        .inlineCodeBackground = 0xFF202020,
        .blockBorder = 0xFF2C2C2C,
    };
}

AppColors AppColors::lerp(const std::optional<AppColors> &other, double t) const
{
    // Without a second set t is ignored, so even t = 1 returns an unchanged copy.
    if (!other) {
        return *this;
    }
    const AppColors &b = *other;
    // A colour added to the struct needs a line here as well, or each blended set would carry 0
    // for it.
    return AppColors{
        .sidePanelBackground = mkLerpArgb(sidePanelBackground, b.sidePanelBackground, t),
        .menuBarBackground = mkLerpArgb(menuBarBackground, b.menuBarBackground, t),
        .statusBarBackground = mkLerpArgb(statusBarBackground, b.statusBarBackground, t),
        .dividerBackground = mkLerpArgb(dividerBackground, b.dividerBackground, t),
        .dividerHoverBackground = mkLerpArgb(dividerHoverBackground, b.dividerHoverBackground, t),
        .dividerLine = mkLerpArgb(dividerLine, b.dividerLine, t),
        .activeTabIndicator = mkLerpArgb(activeTabIndicator, b.activeTabIndicator, t),
        .mobilePanelBackground = mkLerpArgb(mobilePanelBackground, b.mobilePanelBackground, t),
        .mobileActionBackground = mkLerpArgb(mobileActionBackground, b.mobileActionBackground, t),
        .codeBlockBackground = mkLerpArgb(codeBlockBackground, b.codeBlockBackground, t),
        .tableStripeBackground = mkLerpArgb(tableStripeBackground, b.tableStripeBackground, t),
        .inlineCodeBackground = mkLerpArgb(inlineCodeBackground, b.inlineCodeBackground, t),
        .blockBorder = mkLerpArgb(blockBorder, b.blockBorder, t),
    };
}
