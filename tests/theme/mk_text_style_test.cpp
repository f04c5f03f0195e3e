#include "theme/mk_text_style.h"
#include "theme/mk_theme_font.h"

#include <QFont>

#include <gtest/gtest.h>

TEST(MkTextStyle, MergeTakesWhatTheOtherStyleSetsAndKeepsTheRest)
{
    MkTextStyle base;
    base.fontFamily = QStringLiteral("Body");
    base.fontFamilyFallback = {QStringLiteral("Sans")};
    base.fontSize = 18;
    base.height = 1.5;
    base.color = 0xFF111111;
    base.decoration = MkTextDecoration{.lineThrough = true};

    MkTextStyle run;
    run.fontWeight = 700;
    run.italic = true;
    run.backgroundColor = 0x66FFF176;
    run.decoration = MkTextDecoration{.underline = true};

    const MkTextStyle merged = base.merge(run);
    EXPECT_EQ(merged.fontFamily, base.fontFamily);
    EXPECT_EQ(merged.fontFamilyFallback, base.fontFamilyFallback);
    EXPECT_EQ(merged.fontSize, 18);
    EXPECT_EQ(merged.height, 1.5);
    EXPECT_EQ(merged.color, base.color);
    EXPECT_EQ(merged.fontWeight, 700);
    EXPECT_EQ(merged.italic, true);
    EXPECT_EQ(merged.backgroundColor, run.backgroundColor);
    // A decoration replaces the inherited one whole.
    EXPECT_EQ(merged.decoration, (MkTextDecoration{.underline = true}));
    EXPECT_EQ(base.merge(MkTextStyle{}), base);
}

TEST(MkTextStyle, MergedFamilyBringsItsOwnFallbacks)
{
    MkTextStyle base;
    base.fontFamily = QStringLiteral("Body");
    base.fontFamilyFallback = {QStringLiteral("Sans")};
    MkTextStyle code;
    code.fontFamily = QStringLiteral("Consolas");
    code.fontFamilyFallback = {QStringLiteral("monospace")};
    EXPECT_EQ(base.merge(code).fontFamilyFallback, QStringList{QStringLiteral("monospace")});

    MkTextStyle familyOnly;
    familyOnly.fontFamily = QStringLiteral("Other");
    EXPECT_TRUE(base.merge(familyOnly).fontFamilyFallback.isEmpty());
}

TEST(MkTextStyle, FontCarriesTheSlant)
{
    MkTextStyle style;
    style.italic = true;
    EXPECT_TRUE(mkFontFromTextStyle(style, QFont()).italic());
    style.italic = false;
    QFont italicBase;
    italicBase.setItalic(true);
    EXPECT_FALSE(mkFontFromTextStyle(style, italicBase).italic());
    EXPECT_TRUE(mkFontFromTextStyle(MkTextStyle{}, italicBase).italic());
}
