/*
 * Checks how one MkTextStyle merges over another and how a style becomes a QFont through
 * mkFontFromTextStyle. In both, an attribute left unset lets the value below it through, from the
 * base style or from the base font. The last test measures the heap to show that repeated calls
 * share font data, then varies one attribute at a time to show that sharing never returns the
 * wrong font.
 */
#include "theme/mk_text_style.h"
#include "theme/mk_theme_font.h"
#include "platform/memory/mk_memory_probe.h"

#include <QFont>
#include <QList>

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
    // The base has a line through and the run an underline, so merging flag by flag would leave
    // both set.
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
    // Family and fallbacks travel together: a family set without fallbacks drops the inherited
    // "Sans", whereas a style without a family keeps both.
    familyOnly.fontFamily = QStringLiteral("Other");
    EXPECT_TRUE(base.merge(familyOnly).fontFamilyFallback.isEmpty());
}

TEST(MkTextStyle, FontCarriesTheSlant)
{
    MkTextStyle style;
    style.italic = true;
    EXPECT_TRUE(mkFontFromTextStyle(style, QFont()).italic());
    // Italic has three states: true and false both override the base font, and only an unset value
    // leaves its slant alone.
    style.italic = false;
    QFont italicBase;
    italicBase.setItalic(true);
    EXPECT_FALSE(mkFontFromTextStyle(style, italicBase).italic());
    EXPECT_TRUE(mkFontFromTextStyle(MkTextStyle{}, italicBase).italic());
}

TEST(MkTextStyle, FontsOfTheSameStyleAndBaseShareTheirDataAndStillFollowEachAttribute)
{
    MkTextStyle body;
    body.fontFamily = QStringLiteral("Body");
    body.fontFamilyFallback = {QStringLiteral("Sans")};
    body.fontSize = 17;
    body.fontWeight = 400;
    // A colour or line height is no part of the font: the layout of a coloured run and of its
    // block share it.
    MkTextStyle coloured = body;
    coloured.color = 0xFF336699;
    coloured.height = 1.6;

    // With 2000 fonts the limit below is 2000 × 16 = 32000 bytes, while separate data of over a
    // hundred bytes each would take more than 200000.
    constexpr int kFonts = 2000;
    QList<QFont> fonts;
    fonts.reserve(kFonts);
    const QFont base;
    (void)mkFontFromTextStyle(body, base);
    // Read only after the list has reserved its room and a first font has been made, so neither
    // allocation counts against the limit.
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    for (int index = 0; index < kFonts; ++index)
        fonts.append(mkFontFromTextStyle(index % 2 ? coloured : body, base));
    // A font made afresh holds its own data and family list, well over a hundred bytes.
    EXPECT_LT(MkMemoryProbe::heapInUseBytes() - before, kFonts * 16);
    // The first font comes from the body style and the last, at index 1999, from the coloured one,
    // so this also compares across the two.
    EXPECT_EQ(fonts.constFirst(), fonts.constLast());
    EXPECT_EQ(fonts.constFirst().pixelSize(), 17);
    EXPECT_EQ(fonts.constFirst().families(), (QStringList{QStringLiteral("Body"), QStringLiteral("Sans")}));

    // Each attribute of the style, and the base, still makes its own font.
    MkTextStyle larger = body;
    larger.fontSize = 20;
    MkTextStyle bold = body;
    bold.fontWeight = 700;
    MkTextStyle italic = body;
    italic.italic = true;
    MkTextStyle spaced = body;
    spaced.letterSpacing = 1.5;
    MkTextStyle fallback = body;
    fallback.fontFamilyFallback = {QStringLiteral("Serif")};
    EXPECT_EQ(mkFontFromTextStyle(larger, base).pixelSize(), 20);
    EXPECT_EQ(mkFontFromTextStyle(bold, base).weight(), QFont::Bold);
    EXPECT_TRUE(mkFontFromTextStyle(italic, base).italic());
    EXPECT_DOUBLE_EQ(mkFontFromTextStyle(spaced, base).letterSpacing(), 1.5);
    EXPECT_EQ(mkFontFromTextStyle(fallback, base).families().constLast(), QStringLiteral("Serif"));
    QFont italicBase;
    italicBase.setItalic(true);
    EXPECT_TRUE(mkFontFromTextStyle(body, italicBase).italic());
    // The same style was just asked for with an italic base; the plain base must not get that font
    // back.
    EXPECT_FALSE(mkFontFromTextStyle(body, base).italic());
    // A font changed after it was made detaches: the next one of the style is unchanged.
    QFont changed = mkFontFromTextStyle(body, base);
    changed.setPixelSize(40);
    EXPECT_EQ(mkFontFromTextStyle(body, base).pixelSize(), 17);
}
