/*
 * Derives heading sizes, zoomed copies and blends from one set of note text measures. Each method
 * leaves the receiver untouched and returns a value, so a set can be shared while variants are
 * made from it. Scaling and blending treat line heights differently: the first keeps them, the
 * second interpolates them.
 */
#include "theme/mk_app_markdown_typography.h"

#include "theme/mk_argb.h"

#include <algorithm>

double AppMarkdownTypography::headingSizeForLevel(int level) const
{
    // Level 0 is clamped to 1 and gives 32 with the default sizes; level 9 becomes 6 and falls to
    // the default case, giving 20.
    switch (std::clamp(level, 1, 6)) {
    case 1:
        return heading1FontSize;
    case 2:
        return heading2FontSize;
    case 3:
        return heading3FontSize;
    default:
        return heading4FontSize;
    }
}

// The factor is not checked and repeated calls multiply: scaling by 2 twice gives 4 times the
// size. Start from the unscaled set when the factor changes.
AppMarkdownTypography AppMarkdownTypography::scale(double factor) const
{
    // Starting from a full copy carries the line heights over. As multiples they follow the font
    // size: 18 at 1.5 makes 27 pixels, and doubled, 36 at 1.5 makes 54.
    AppMarkdownTypography result = *this;
    result.bodyFontSize *= factor;
    result.heading1FontSize *= factor;
    result.heading2FontSize *= factor;
    result.heading3FontSize *= factor;
    result.heading4FontSize *= factor;
    result.inlineCodeFontSize *= factor;
    result.codeBlockFontSize *= factor;
    result.paragraphPadding = paragraphPadding.scale(factor);
    result.listPadding = listPadding.scale(factor);
    result.listItemPadding = listItemPadding.scale(factor);
    result.headingPadding = headingPadding.scale(factor);
    result.codeBlockPadding = codeBlockPadding.scale(factor);
    result.codeBlockMargin = codeBlockMargin.scale(factor);
    return result;
}

AppMarkdownTypography AppMarkdownTypography::lerp(
    const std::optional<AppMarkdownTypography> &other, double t) const
{
    if (!other) {
        return *this;
    }
    const AppMarkdownTypography &b = *other;
    // A field missing here would fall back to its header default instead of either set's value.
    return AppMarkdownTypography{
        .bodyFontSize = mkLerpDouble(bodyFontSize, b.bodyFontSize, t),
        .bodyLineHeight = mkLerpDouble(bodyLineHeight, b.bodyLineHeight, t),
        .paragraphPadding = paragraphPadding.lerp(b.paragraphPadding, t),
        .listPadding = listPadding.lerp(b.listPadding, t),
        .listItemPadding = listItemPadding.lerp(b.listItemPadding, t),
        .headingLineHeight = mkLerpDouble(headingLineHeight, b.headingLineHeight, t),
        .headingPadding = headingPadding.lerp(b.headingPadding, t),
        .heading1FontSize = mkLerpDouble(heading1FontSize, b.heading1FontSize, t),
        .heading2FontSize = mkLerpDouble(heading2FontSize, b.heading2FontSize, t),
        .heading3FontSize = mkLerpDouble(heading3FontSize, b.heading3FontSize, t),
        .heading4FontSize = mkLerpDouble(heading4FontSize, b.heading4FontSize, t),
        .inlineCodeFontSize = mkLerpDouble(inlineCodeFontSize, b.inlineCodeFontSize, t),
        .codeBlockFontSize = mkLerpDouble(codeBlockFontSize, b.codeBlockFontSize, t),
        .codeBlockLineHeight = mkLerpDouble(codeBlockLineHeight, b.codeBlockLineHeight, t),
        .codeBlockPadding = codeBlockPadding.lerp(b.codeBlockPadding, t),
        .codeBlockMargin = codeBlockMargin.lerp(b.codeBlockMargin, t),
    };
}
