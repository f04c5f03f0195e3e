/*
 * Checks how the painter turns raw decoration, emphasis position and shadow values into resolved
 * ones. The first test covers the step from a string to an ordered set of line keywords; the
 * second starts from such sets and covers the step to flags, where the order no longer counts. The
 * third takes the remaining properties one after another. The functions are called on the class
 * itself, so no document or painter is built.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/animation/painter/text/mk_text_property_test_support.h"

#include <gtest/gtest.h>

TEST(SvgTextDecorationPropertyTest, OnlyLineKeywordsMakeTheSetInTheirOrder)
{
    using D = SvgTextDecoration;
    struct Case
    {
        const char *value;
        QList<SvgTextDecoration> decorations;
    };
    // Words that are not line keywords drop out, and so do repeats: "Overline overline blink
    // line-through" keeps two entries, matched without regard to case. "none" does not clear the
    // set, so an underline after it still counts.
    const Case cases[] = {
        {"underline red wavy", {D::underline}},
        {"line-through underline", {D::lineThrough, D::underline}},
        {"NONE", {}},
        {"none underline", {D::underline}},
        {"Overline overline blink line-through", {D::overline, D::lineThrough}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::resolveTextDecoration(optionalText(testCase.value)).values(),
                  testCase.decorations)
            << (testCase.value ? testCase.value : "(none)");
    }
}

TEST(SvgTextDecorationPropertyTest, TheLayoutGetsTheLinesAsAFlagSet)
{
    using D = SvgTextDecoration;
    using L = SvgTextDecorationLine;
    EXPECT_EQ(AnimatedSvgPainter::buildTextDecoration({}), SvgTextDecorationLines(L::none));
    EXPECT_EQ(AnimatedSvgPainter::buildTextDecoration({D::lineThrough, D::underline}),
              L::underline | L::lineThrough);
    EXPECT_EQ(AnimatedSvgPainter::buildTextDecoration({D::overline}),
              SvgTextDecorationLines(L::overline));
    EXPECT_EQ(AnimatedSvgPainter::buildTextDecoration({D::overline, D::lineThrough, D::underline}),
              L::underline | L::overline | L::lineThrough);
}

TEST(SvgTextDecorationPropertyTest, StyleThicknessEmphasisAndShadow)
{
    EXPECT_EQ(AnimatedSvgPainter::resolveTextDecorationStyle(optionalText("wavy")), "wavy");
    EXPECT_EQ(AnimatedSvgPainter::resolveTextDecorationStyle(optionalText(" DASHED ")), "dashed");
    EXPECT_EQ(AnimatedSvgPainter::resolveTextDecorationStyle(optionalText("groove")), "solid");
    EXPECT_EQ(AnimatedSvgPainter::resolveTextDecorationStyle(std::nullopt), "solid");

    struct ThicknessCase
    {
        const char *value;
        std::optional<double> thickness;
    };
    // The font size passed below is 20, so 0.1em and 10% both come to 2, while 3px and a bare 4
    // are taken as they are. Unreadable numbers differ by unit: "xem" gives 0, but "xpx" and "x%"
    // give no thickness at all.
    const ThicknessCase thicknesses[] = {
        {"0.1em", 2},
        {"3px", 3},
        {"10%", 2},
        {"4", 4},
        {"from-font", std::nullopt},
        {"AUTO", std::nullopt},
        {"xem", 0},
        {"xpx", std::nullopt},
        {"x%", std::nullopt},
        {"thick", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const ThicknessCase &testCase : thicknesses) {
        EXPECT_EQ(
            AnimatedSvgPainter::resolveTextDecorationThickness(optionalText(testCase.value), 20),
            testCase.thickness)
            << (testCase.value ? testCase.value : "(none)");
    }

    EXPECT_EQ(AnimatedSvgPainter::resolveTextEmphasisPosition(optionalText("under left")),
              "under left");
    // Known words keep the order they were written in and come out in lower case. When no known
    // word is left, the result falls back to "over right".
    EXPECT_EQ(AnimatedSvgPainter::resolveTextEmphasisPosition(optionalText("Left UNDER bogus")),
              "left under");
    EXPECT_EQ(AnimatedSvgPainter::resolveTextEmphasisPosition(optionalText("top bottom")),
              "over right");
    EXPECT_EQ(AnimatedSvgPainter::resolveTextEmphasisPosition(std::nullopt), "over right");

    EXPECT_FALSE(AnimatedSvgPainter::resolveTextShadow(optionalText("none")));
    EXPECT_FALSE(AnimatedSvgPainter::resolveTextShadow(optionalText(" Initial ")));
    EXPECT_FALSE(AnimatedSvgPainter::resolveTextShadow(optionalText("inherit")));
    // Only the outer spaces go. The inner text keeps its case and commas, as splitting it into
    // single shadows is left to parseTextShadows.
    EXPECT_EQ(
        AnimatedSvgPainter::resolveTextShadow(optionalText(" 1px 2px 3px Red, 0 0 1px blue ")),
        QStringLiteral("1px 2px 3px Red, 0 0 1px blue"));

    EXPECT_FALSE(AnimatedSvgPainter::resolveCssTextDecorationColor(optionalText("CurrentColor")));
    EXPECT_FALSE(AnimatedSvgPainter::resolveCssTextDecorationColor(optionalText(" ")));
    EXPECT_EQ(AnimatedSvgPainter::resolveCssTextDecorationColor(optionalText(" #F00 ")),
              QStringLiteral("#F00"));
}
