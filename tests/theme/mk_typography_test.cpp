/*
 * Pins the default sizes of the Markdown and panel typography and checks how these value types and
 * the colour set scale, blend and apply. Scaling returns a changed copy in which sizes and
 * paddings are multiplied and line heights stay. Blending with another value goes field by field,
 * and blending with nothing returns the receiver. The panel typography can also be laid over a
 * text theme, where it replaces the size and height of its own styles and leaves the rest alone.
 */
#include "theme/mk_app_colors.h"
#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_app_panel_typography.h"

#include <gtest/gtest.h>

TEST(AppMarkdownTypography, Defaults)
{
    const AppMarkdownTypography t;
    EXPECT_DOUBLE_EQ(t.bodyFontSize, 18.0);
    EXPECT_DOUBLE_EQ(t.bodyLineHeight, 1.5);
    // The last of the four insets is the bottom one, as the scale test shows: 12 here becomes a
    // bottom of 18 at 1.5.
    EXPECT_EQ(t.paragraphPadding, (MkEdgeInsets{0, 0, 0, 12}));
    EXPECT_EQ(t.listPadding, (MkEdgeInsets{0, 0, 0, 16}));
    EXPECT_EQ(t.listItemPadding, (MkEdgeInsets{0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(t.headingLineHeight, 1.25);
    EXPECT_EQ(t.headingPadding, (MkEdgeInsets{0, 0, 0, 16}));
    EXPECT_DOUBLE_EQ(t.inlineCodeFontSize, 17.0);
    EXPECT_DOUBLE_EQ(t.codeBlockFontSize, 15.0);
    EXPECT_DOUBLE_EQ(t.codeBlockLineHeight, 1.45);
    EXPECT_EQ(t.codeBlockPadding, MkEdgeInsets::all(16));
    EXPECT_EQ(t.codeBlockMargin, (MkEdgeInsets{0, 0, 0, 16}));
}

TEST(AppMarkdownTypography, HeadingSizeByLevelClampsTheLevel)
{
    const AppMarkdownTypography t;
    // Levels below 1 take the size of level 1 and levels above 6 that of level 6, so -3 gives 32
    // and 9 gives 20. Levels 4 to 6 share one size.
    const std::pair<int, double> cases[] = {
        {-3, 32}, {0, 32}, {1, 32}, {2, 26}, {3, 22}, {4, 20}, {5, 20}, {6, 20}, {9, 20}};
    for (const auto &[level, size] : cases) {
        EXPECT_DOUBLE_EQ(t.headingSizeForLevel(level), size) << level;
    }
}

TEST(AppMarkdownTypography, ScaleMultipliesSizesAndPaddingsButNotLineHeights)
{
    const AppMarkdownTypography t = AppMarkdownTypography{}.scale(1.5);
    EXPECT_DOUBLE_EQ(t.bodyFontSize, 27.0);
    EXPECT_DOUBLE_EQ(t.bodyLineHeight, 1.5);
    EXPECT_DOUBLE_EQ(t.headingLineHeight, 1.25);
    EXPECT_DOUBLE_EQ(t.codeBlockLineHeight, 1.45);
    EXPECT_DOUBLE_EQ(t.paragraphPadding.bottom, 18.0);
    EXPECT_EQ(t.codeBlockPadding, MkEdgeInsets::all(24));
    EXPECT_EQ(t.codeBlockMargin, (MkEdgeInsets{0, 0, 0, 24}));
    EXPECT_EQ(t.listPadding, (MkEdgeInsets{0, 0, 0, 24}));
    EXPECT_EQ(t.headingPadding, (MkEdgeInsets{0, 0, 0, 24}));
    EXPECT_DOUBLE_EQ(t.heading1FontSize, 48.0);
    EXPECT_DOUBLE_EQ(t.heading2FontSize, 39.0);
    EXPECT_DOUBLE_EQ(t.heading3FontSize, 33.0);
    EXPECT_DOUBLE_EQ(t.heading4FontSize, 30.0);
    EXPECT_DOUBLE_EQ(t.inlineCodeFontSize, 25.5);
    EXPECT_DOUBLE_EQ(t.codeBlockFontSize, 22.5);
    // Level 6 has to read the scaled heading 4 size, 20 * 1.5 = 30, and not a default.
    EXPECT_DOUBLE_EQ(t.headingSizeForLevel(6), 30.0);
}

TEST(AppMarkdownTypography, LerpFieldByFieldAndKeepsReceiverWithoutOther)
{
    const AppMarkdownTypography a;
    const AppMarkdownTypography b = a.scale(2.0);
    const AppMarkdownTypography mid = a.lerp(b, 0.5);
    // Halfway between factors 1 and 2 lies 1.5, so the whole blend must equal a copy scaled by
    // 1.5.
    EXPECT_EQ(mid, a.scale(1.5));
    EXPECT_EQ(a.lerp(std::nullopt, 0.7), a);
    // Scaled copies have the same line heights, so a blend of line heights needs a value changed
    // by hand: 1.5 + (2.5 - 1.5) * 0.25 = 1.75.
    AppMarkdownTypography tall = a;
    tall.bodyLineHeight = 2.5;
    EXPECT_DOUBLE_EQ(a.lerp(tall, 0.25).bodyLineHeight, 1.75);
}

TEST(AppPanelTypography, DefaultsScaleAndLerp)
{
    const AppPanelTypography t;
    EXPECT_DOUBLE_EQ(t.bodyMediumFontSize, 13.0);
    EXPECT_DOUBLE_EQ(t.bodyLargeFontSize, 14.0);
    EXPECT_DOUBLE_EQ(t.labelSmallFontSize, 11.0);
    EXPECT_DOUBLE_EQ(t.labelMediumFontSize, 12.0);
    EXPECT_DOUBLE_EQ(t.labelLargeFontSize, 13.0);
    EXPECT_DOUBLE_EQ(t.titleSmallFontSize, 13.0);
    EXPECT_DOUBLE_EQ(t.titleMediumFontSize, 14.0);
    EXPECT_DOUBLE_EQ(t.lineHeight, 1.25);

    const AppPanelTypography scaled = t.scale(2.0);
    EXPECT_DOUBLE_EQ(scaled.bodyMediumFontSize, 26.0);
    EXPECT_DOUBLE_EQ(scaled.labelSmallFontSize, 22.0);
    EXPECT_DOUBLE_EQ(scaled.titleMediumFontSize, 28.0);
    EXPECT_DOUBLE_EQ(scaled.lineHeight, 1.25);

    EXPECT_EQ(t.lerp(scaled, 0.5), t.scale(1.5));
    EXPECT_EQ(t.lerp(std::nullopt, 0.5), t);
}

TEST(AppPanelTypography, ApplyToReplacesSizeAndHeightOfSevenStylesOnly)
{
    const MkTextTheme base = mkMaterialTypeScale2021();
    const MkTextTheme applied = AppPanelTypography{}.scale(2.0).applyTo(base);
    // Member pointers let one loop read the same style from the applied and the base theme. Each
    // size is the doubled default, such as 11 to 22 for labelSmall.
    const std::pair<const MkTextStyle MkTextTheme::*, double> changed[] = {
        {&MkTextTheme::bodyMedium, 26}, {&MkTextTheme::bodyLarge, 28}, {&MkTextTheme::labelSmall, 22},
        {&MkTextTheme::labelMedium, 24}, {&MkTextTheme::labelLarge, 26}, {&MkTextTheme::titleSmall, 26},
        {&MkTextTheme::titleMedium, 28}};
    for (const auto &[member, size] : changed) {
        const MkTextStyle &style = applied.*member;
        EXPECT_EQ(style.fontSize, size);
        EXPECT_EQ(style.height, 1.25);
        // Weight and letter spacing of the type scale stay.
        EXPECT_EQ(style.fontWeight, (base.*member).fontWeight);
        EXPECT_EQ(style.letterSpacing, (base.*member).letterSpacing);
    }
    EXPECT_EQ(applied.displayLarge, base.displayLarge);
    EXPECT_EQ(applied.headlineSmall, base.headlineSmall);
    EXPECT_EQ(applied.titleLarge, base.titleLarge);
    EXPECT_EQ(applied.bodySmall, base.bodySmall);
}

TEST(AppColors, LerpInterpolatesEveryColourAndKeepsReceiverWithoutOther)
{
    const AppColors light = AppColors::light();
    const AppColors black = AppColors::black();
    // The ends must be exact, with no rounding left over at 0 or 1.
    EXPECT_EQ(light.lerp(black, 0.0), light);
    EXPECT_EQ(light.lerp(black, 1.0), black);
    EXPECT_EQ(light.lerp(std::nullopt, 0.5), light);
    const AppColors mid = light.lerp(black, 0.5);
    // #FAFAFA and #0A0A0A meet at #828282.
    EXPECT_EQ(mid.sidePanelBackground, 0xFF828282u);
    // #616161 -> #8AB4F8: 0x61+0x8A=0xEB/2=117.5 -> 0x76, 0x61+0xB4 -> 0x8B (138.5 -> 139), 0x61+0xF8 -> 0xAD (172.5 -> 173).
    EXPECT_EQ(mid.activeTabIndicator, 0xFF768BADu);
    // The expected colour comes from mkLerpArgb, so this holds whatever the two border colours
    // are.
    EXPECT_EQ(mid.blockBorder, mkLerpArgb(light.blockBorder, black.blockBorder, 0.5));
}
