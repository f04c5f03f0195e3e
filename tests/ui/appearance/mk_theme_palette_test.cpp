/*
 * Checks the step from theme data to Qt types: a theme becomes a QPalette, and a text style laid
 * over a base font becomes a QFont.
 */
#include "theme/mk_app_themes.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_theme_palette.h"

#include <gtest/gtest.h>

#include <QApplication>

TEST(MkThemePalette, RolesComeFromTheScheme)
{
    const MkThemeData theme = buildBlackTheme(QLocale(QStringLiteral("en")));
    const QPalette palette = mkPaletteFromTheme(theme);
    EXPECT_EQ(palette.color(QPalette::Window), mkColor(0xFF000000));
    EXPECT_EQ(palette.color(QPalette::Base), mkColor(0xFF050505));
    EXPECT_EQ(palette.color(QPalette::WindowText), mkColor(theme.colorScheme.onSurface));
    EXPECT_EQ(palette.color(QPalette::Highlight), mkColor(theme.colorScheme.primary));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), mkColor(theme.colorScheme.onPrimary));
    EXPECT_EQ(palette.color(QPalette::Mid), mkColor(0xFF3A3A3A));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), mkColor(theme.disabledColor()));
    // 0x61 is 97 out of 255, an opacity of about 0.38.
    EXPECT_EQ(mkColor(theme.disabledColor()).alpha(), 0x61);
}

TEST(MkThemeFont, FontFollowsTheTextStyle)
{
    MkTextStyle style = mkMaterialTypeScale2021().titleMedium;
    style.fontFamilyFallback = {QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans TC")};
    QFont base = QApplication::font();
    base.setItalic(true);
    const QFont font = mkFontFromTextStyle(style, base);
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.weight(), QFont::Medium);
    EXPECT_TRUE(font.italic()); // unset attributes stay as in the base font
    // The base family comes first, so the fallbacks serve the characters it lacks.
    const QStringList expected{base.family(), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans TC")};
    EXPECT_EQ(font.families(), expected);
    // 0.15 is 9.6 steps of 1/64, so either neighbouring step lies within the tolerance.
    EXPECT_NEAR(font.letterSpacing(), 0.15, 1.0 / 64); // QFont keeps 1/64 pixel steps

    MkTextStyle scaled = style;
    scaled.fontSize = 14.3;
    // QFont takes whole pixel sizes, so 14.3 becomes 14, while the line height is still computed
    // from the unrounded size: 21.45, not 21.
    EXPECT_EQ(mkFontFromTextStyle(scaled, base).pixelSize(), 14);
    EXPECT_DOUBLE_EQ(*scaled.lineHeightPixels(), 14.3 * 1.5);
}
