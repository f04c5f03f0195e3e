/*
 * Checks how colour text becomes a QColor and how an opacity is applied to one. Most cases go
 * through a helper that writes the result as text, which makes a refused colour comparable with a
 * parsed one. The later tests look at the channels directly, where that 8-bit text would hide a
 * difference.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <gtest/gtest.h>

namespace {

// HexArgb puts alpha first whereas the SVG text has it last, so "#f008" comes out as "#88ff0000".
QString parsedColor(const char *text)
{
    const std::optional<QColor> color = AnimatedSvgPainter::parseColor(QString::fromUtf8(text));
    return color ? color->name(QColor::HexArgb) : QStringLiteral("absent");
}

} // namespace

TEST(SvgColorValueTest, TextFormsGiveTheirColours)
{
    // Channels out of range are clamped, but a wrong count of digits or channels refuses the whole
    // colour. Bare numbers in hsl aren't percentages: a lightness of 50 is clamped to full, hence
    // white.
    const std::pair<const char *, const char *> cases[] = {
        {"#f00", "#ffff0000"},
        {"#ff0000", "#ffff0000"},
        {"#f008", "#88ff0000"},
        {"#FF000080", "#80ff0000"},
        {"#ff00f", "absent"},
        {"#ggg", "absent"},
        {"rgb(255 0 0 / 50%)", "#80ff0000"},
        {"rgba(255, 0, 0, 0.5)", "#80ff0000"},
        {"rgb(100%, 0%, 0%, .5)", "#80ff0000"},
        {"rgb(300, -20, 0)", "#ffff0000"},
        {"rgb(255, 0)", "absent"},
        {"rgb(255 0 0 0.5)", "#80ff0000"},
        {"rgb(255 0 / 0 0.5)", "absent"},
        {"hsl(120, 100%, 50%)", "#ff00ff00"},
        {"hsl(0.5turn 100% 50%)", "#ff00ffff"},
        {"hsl(-120deg, 100%, 50%)", "#ff0000ff"},
        {"hsl(240, 100%, 50%)", "#ff0000ff"},
        {"hsl(120, 50, 50)", "#ffffffff"},
        {"RED", "#ffff0000"},
        {"Red", "#ffff0000"},
        {"rebeccapurple", "#ff663399"},
        {"notacolour", "absent"},
        {"transparent", "#00000000"},
        {"none", "absent"},
        {"  ", "absent"},
        {"currentColor", "absent"},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(parsedColor(text), QString::fromUtf8(expected)) << text;
    }
}

TEST(SvgColorValueTest, AlphaIsRoundedFromEightBitChannels)
{
    // The single digit 8 is doubled to 0x88, which is 136; half of 255 is 127.5 and rounds up to
    // 128.
    EXPECT_EQ(AnimatedSvgPainter::parseColor(QStringLiteral("#f008"))->alpha(), 136);
    EXPECT_EQ(AnimatedSvgPainter::parseColor(QStringLiteral("rgb(255 0 0 / 50%)"))->alpha(), 128);
}

TEST(SvgColorValueTest, WrittenColourObjectKeepsItsFractions)
{
    // An alpha rounded to 8 bits would be 128 / 255, about 0.502, and miss this tolerance.
    const std::optional<QColor> color =
        AnimatedSvgPainter::parseColor(QStringLiteral("color(alpha: 0.5, red: 1, green: 0, blue: 0)"));
    ASSERT_TRUE(color);
    EXPECT_NEAR(color->alphaF(), 0.5, 1e-4);
    EXPECT_NEAR(color->redF(), 1.0, 1e-4);
    EXPECT_NEAR(color->greenF(), 0.0, 1e-4);
}

TEST(SvgColorValueTest, OpacityScalesAlphaWithinRange)
{
    const QColor color = QColor::fromRgbF(1, 0, 0, 0.8f);
    EXPECT_NEAR(AnimatedSvgPainter::applyOpacity(color, 0.5).alphaF(), 0.4, 1e-4);
    // The product is clamped, not the factor: 0.8 times 2 gives 1, where a factor cut to 1 would
    // leave 0.8.
    EXPECT_NEAR(AnimatedSvgPainter::applyOpacity(color, 2).alphaF(), 1.0, 1e-6);
    EXPECT_NEAR(AnimatedSvgPainter::applyOpacity(color, -1).alphaF(), 0.0, 1e-6);
    EXPECT_EQ(AnimatedSvgPainter::applyOpacity(color, 0.5).red(), 255);
}

TEST(SvgColorValueTest, EveryNamedColourMatchesTheToolkitsTable)
{
    const QStringList names = QColor::colorNames();
    // Keeps the loop from passing on a short or empty list.
    ASSERT_GE(names.size(), 148);
    for (const QString &name : names) {
        if (name == QLatin1String("transparent")) {
            continue;
        }
        const std::optional<QColor> color = AnimatedSvgPainter::parseColor(name);
        ASSERT_TRUE(color) << name.toStdString();
        EXPECT_EQ(color->rgba(), QColor::fromString(name).rgba()) << name.toStdString();
    }
}
