/*
 * Checks how SvgTransform reads transform lists, from splitting arguments into tokens, through
 * converting each token's unit, to the finished list of transforms. Most list cases compare text
 * forms, while unit conversion and tokenizing are also tested on their own, so a failure points to
 * the step at fault. The last test guards the cost of scanning long text that has no closing
 * bracket.
 */
#include "pictavia/src/animation/transform/mk_svg_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The list's text forms joined with " ", so a case reads as the items it expects.
QString transformListText(const QList<SvgTransform> &transforms)
{
    QStringList texts;
    for (const SvgTransform &transform : transforms) {
        texts.append(transform.toString());
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

// Names are matched without regard to case and even inside a longer word, so "myrotate(10)" is a
// rotate, but translateX, translateY, scaleX and scaleY give nothing. Empty brackets yield no
// transform, whereas a single space between them yields one without values. An argument that is no
// number counts as 0, and a percentage keeps its number: 50% is 50, not 0.5.
TEST(SvgTransform, ParsesTheCaseTable)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"translate(10, 20) rotate(45)", "SvgTransform.translate(10.0, 20.0) SvgTransform.rotate(45.0)"},
        {"rotate(0.5turn)", "SvgTransform.rotate(180.0)"},
        {"skewX(100grad)", "SvgTransform.skewX(90.0)"},
        {"scale(50%)", "SvgTransform.scale(50.0)"},
        {"matrix(1,0,0,1,-5-5)", "SvgTransform.matrix(1.0, 0.0, 0.0, 1.0, -5.0, -5.0)"},
        {"translate(1e-3)", "SvgTransform.translate(0.001)"},
        {"translate(1E+2 -1e-1)", "SvgTransform.translate(100.0, -0.1)"},
        {"TRANSLATE(5)", "SvgTransform.translate(5.0)"},
        {"translateX(5)", ""},
        {"translateY(5px) scaleX(2) scaleY(2)", ""},
        {"rotate()", ""},
        {"rotate( )", "SvgTransform.rotate()"},
        {"translate(abc)", "SvgTransform.translate(0.0)"},
        {"rotate3d(1, 1, 0, 45deg)", "SvgTransform.rotate3d(1.0, 1.0, 0.0, 45.0)"},
        {"perspective(500px)", "SvgTransform.perspective(500.0)"},
        {"myrotate(10)", "SvgTransform.rotate(10.0)"},
        {"rotate (30) , scale( 2 )", "SvgTransform.rotate(30.0) SvgTransform.scale(2.0)"},
        {"translate3d(1px, 2px, 3px) translateZ(4px) scale3d(1,2,3) scaleZ(2)",
         "SvgTransform.translate3d(1.0, 2.0, 3.0) SvgTransform.translateZ(4.0) SvgTransform.scale3d(1.0, 2.0, 3.0) "
         "SvgTransform.scaleZ(2.0)"},
        {"rotateX(1) rotateY(2) rotateZ(3) matrix3d(1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)",
         "SvgTransform.rotateX(1.0) SvgTransform.rotateY(2.0) SvgTransform.rotateZ(3.0) SvgTransform.matrix3d(1.0, "
         "0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)"},
        {"skewY(10) junk matrix(1 2 3 4 5 6)",
         "SvgTransform.skewY(10.0) SvgTransform.matrix(1.0, 2.0, 3.0, 4.0, 5.0, 6.0)"},
        // The arguments end at the first ")", so a nested call is cut there.
        {"translate(calc(1px) 2)", "SvgTransform.translate(0.0)"},
        {"rotate(1.5.5)", "SvgTransform.rotate(1.5, 0.5)"},
        {"rotate(45", ""},
        {"", ""},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(transformListText(SvgTransform::parse(QString::fromUtf8(entry.text))), QString::fromUtf8(entry.expected))
            << entry.text;
    }
}

TEST(SvgTransform, ConvertsUnitsToDegreesAndPixels)
{
    struct Case {
        const char *token;
        double expected;
    };
    // The expected numbers fix rounded factors: 37.795 pixels per cm and 1.333 per pt, so 2cm is
    // 75.59 and 3pt is 3.999. With a tolerance of 1e-9, a switch to the exact 96 / 2.54 would fail
    // here. Both em and rem count as 16 pixels, ex and ch as 8, and unit names ignore case. A
    // token without a complete number, such as "px" or "1e", gives 0.
    const Case cases[] = {
        {"45deg", 45},     {"100grad", 90},   {"0.5turn", 180},  {"2rem", 32},    {"2em", 32},
        {"3px", 3},        {"1ex", 8},        {"1ch", 8},        {"1in", 96},     {"2cm", 75.59},
        {"10mm", 37.795},  {"3pt", 3.999},    {"1pc", 16},       {"50%", 50},     {" 7 ", 7},
        {"1REM", 16},      {"abc", 0},        {"px", 0},         {"1e", 0},       {"-2.5", -2.5},
    };
    for (const Case &entry : cases) {
        EXPECT_NEAR(SvgTransform::parseValueWithUnit(QString::fromUtf8(entry.token)), entry.expected, 1e-9)
            << entry.token;
    }
    // The input is pi cut to five decimals, which gives about 179.99985 degrees, hence the wider
    // tolerance.
    EXPECT_NEAR(SvgTransform::parseValueWithUnit(u"3.14159rad"), 180, 1e-3);
    const QList<SvgTransform> translate = SvgTransform::parse(u"translate(1in 2cm)");
    // Stops the test here on an empty list, since first() below needs an element.
    ASSERT_EQ(translate.size(), 1);
    EXPECT_DOUBLE_EQ(translate.first().values().at(0), 96);
    EXPECT_NEAR(translate.first().values().at(1), 75.59, 1e-9);
}

TEST(SvgTransform, TokenizesNumbersWithTheirUnitsAndExponentSigns)
{
    // A sign after a unit starts a new number, so no separator is needed.
    EXPECT_EQ(SvgTransform::tokenizeSvgNumbers(u"10px-5"), (QStringList{"10px", "-5"}));
    // The minus belongs to the exponent because it follows the "e"; the plus follows a digit and
    // so splits.
    EXPECT_EQ(SvgTransform::tokenizeSvgNumbers(u"1e-3+2"), (QStringList{"1e-3", "+2"}));
    // A second decimal point also starts a new number, and runs of commas and white space count as
    // one separator.
    EXPECT_EQ(SvgTransform::tokenizeSvgNumbers(u"1.5.5,\t\r\n2"), (QStringList{"1.5", ".5", "2"}));
    EXPECT_EQ(SvgTransform::tokenizeSvgNumbers(u" ,, "), QStringList());
}

TEST(SvgTransform, ComparesNumbersNumericallyAndShowsItsKind)
{
    const SvgTransform rotate(SvgTransformType::rotate, {45});
    EXPECT_EQ(rotate, SvgTransform(SvgTransformType::rotate, {45.0}));
    EXPECT_NE(rotate, SvgTransform(SvgTransformType::skewX, {45}));
    // The number of values counts: a trailing 0 makes a different transform, even where it would
    // change nothing when drawn.
    EXPECT_NE(rotate, SvgTransform(SvgTransformType::rotate, {45, 0}));
    // Values are compared as numbers, so the two zeros are equal although their bits differ.
    EXPECT_EQ(SvgTransform(SvgTransformType::rotate, {0.0}), SvgTransform(SvgTransformType::rotate, {-0.0}));
    const SvgTransform withNaN(SvgTransformType::scale, {std::numeric_limits<double>::quiet_NaN()});
    // NaN is unequal to itself, so comparing values alone would give false here; an object must
    // still equal itself. The next line shows that a separately built one with NaN does not.
    EXPECT_TRUE(withNaN == withNaN);
    EXPECT_FALSE(withNaN == SvgTransform(SvgTransformType::scale, {std::numeric_limits<double>::quiet_NaN()}));
    // Whole numbers print with ".0", as the expected texts of the case table rely on.
    EXPECT_EQ(SvgTransform(SvgTransformType::translate, {0.1, -3}).toString(), "SvgTransform.translate(0.1, -3.0)");
    EXPECT_EQ(SvgTransform(SvgTransformType::matrix3d, {}).toString(), "SvgTransform.matrix3d()");
    EXPECT_EQ(toString(SvgTransformType::skewX), "SvgTransformType.skewX");
    EXPECT_EQ(toString(SvgTransformType::matrix3d), "SvgTransformType.matrix3d");
}

// The first text holds 200000 starts in 1.4 million characters. Searching on to the end from each
// start would take on the order of 10^11 steps, so a quadratic scan shows up as a test that hardly
// finishes; no time limit is asserted.
TEST(SvgTransform, ReadsUnclosedCallsInOnePass)
{
    // Without a ")" anywhere, no start can match; the scan must not rescan the rest from each one.
    const QString unclosed = QStringLiteral("rotate(").repeated(200000);
    EXPECT_TRUE(SvgTransform::parse(unclosed).isEmpty());
    // Here a ")" does exist, but just at the very end, so the 1000 openings must collapse into one
    // transform instead of one each.
    const QString closedAtEnd = QStringLiteral("rotate(").repeated(1000) + QStringLiteral("5)");
    const QList<SvgTransform> transforms = SvgTransform::parse(closedAtEnd);
    ASSERT_EQ(transforms.size(), 1);
    // The first start wins and its arguments run to the ")": one token that reads as no number.
    EXPECT_EQ(transforms.first(), SvgTransform(SvgTransformType::rotate, {0}));
}
