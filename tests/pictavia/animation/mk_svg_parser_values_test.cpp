/*
 * Checks how attribute text becomes values and how numbers become text again. Colours go through
 * SvgParser::parseColor, whose result holds either a colour or the kept text, and colorOf and
 * textOf each unpack one of the two. Numbers are read in two ways, leniently by
 * SvgParser::parseNumber and strictly by svgReadDouble, so the same text may give a value in one
 * and nothing in the other. Limits such as NaN, infinity, overflow and negative zero are pinned in
 * both directions.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter_values.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <QColor>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A fatal assertion cannot be used in a function that returns a value, so the check only records
// the failure. The second test of the variant then keeps std::get from throwing when the result is
// text.
SvgColor colorOf(const QString &text)
{
    const SvgColorValue value = SvgParser::parseColor(text);
    EXPECT_TRUE(std::holds_alternative<SvgColor>(value)) << text.toStdString();
    return std::holds_alternative<SvgColor>(value) ? std::get<SvgColor>(value) : SvgColor();
}

// An empty optional means the text was read as a colour, which fails the comparison with the
// expected text.
std::optional<QString> textOf(const QString &text)
{
    const SvgColorValue value = SvgParser::parseColor(text);
    if (const QString *kept = std::get_if<QString>(&value)) {
        return *kept;
    }
    return std::nullopt;
}

constexpr SvgColor kRed = SvgColor(0xffff0000u);

} // namespace

TEST(SvgColorParsing, ReadsEachFormToItsColour)
{
    const struct
    {
        const char *text;
        // Packed with alpha in the top byte, whereas hex colours write alpha last: "#abcd" doubles
        // its digits to aa bb cc dd and becomes 0xddaabbcc.
        quint32 argb;
    } cases[] = {
        {"RED", 0xffff0000u},
        {" red ", 0xffff0000u},
        {"transparent", 0x00000000u},
        {"none", 0x00000000u},
        {"#abc", 0xffaabbccu},
        {"#aabbcc", 0xffaabbccu},
        {"#abcd", 0xddaabbccu},
        {"#aabbccdd", 0xddaabbccu},
        {"#FF000080", 0x80ff0000u},
        {"#12345", 0xff000000u},
        {"#ggg", 0xff000000u},
        {"rgb(255, 0, 0)", 0xffff0000u},
        {"rgb(255 0 0)", 0xffff0000u},
        {"rgba(255,0,0,1)", 0xffff0000u},
        {"rgb(100%, 0%, 0%)", 0xffff0000u},
        {"rgb(255 0 0 / 50%)", 0x80ff0000u},
        {"rgba(255, 0, 0, 0.5)", 0x80ff0000u},
        {"rgb(255 0 0 0.5)", 0x80ff0000u},
        {"RGB(50%, 0, 0)", 0xff800000u},
        {"rgb(300, -5, 0)", 0xffff0000u},
        {"rgb(255, 0, 0, abc)", 0xffff0000u},
        {"rgb(255, 0, 0, abc%)", 0x00ff0000u},
        {"rgb(0, 0, 0, 50%)", 0x80000000u},
        {"rgb(NaN, Infinity, 0)", 0xff00ff00u},
        {"hsl(120, 100%, 50%)", 0xff00ff00u},
        {"hsl(-240, 100%, 50%)", 0xff00ff00u},
        {"hsl(0.5turn 100% 50%)", 0xff00ffffu},
        {"hsl(0, 0%, 50%)", 0xff808080u},
        {"hsl(120, 50, 50)", 0xffffffffu},
        {"hsla(240deg 100% 50% / 0.5)", 0x800000ffu},
        {"hsl(3.14159265358979rad, 100%, 50%)", 0xff00ffffu},
    };
    // Malformed hex such as "#12345" gives opaque black rather than text. Channels are clamped, so
    // rgb(300, -5, 0) is pure red, and an alpha of 50% is 127.5, rounded to 0x80. Hues wrap, so
    // -240 degrees equals 120, which is green. Without a percent sign, 50 as a lightness is
    // clamped to 1, which makes hsl(120, 50, 50) white.
    for (const auto &testCase : cases) {
        EXPECT_EQ(colorOf(QString::fromUtf8(testCase.text)).argb(), testCase.argb) << testCase.text;
    }
    EXPECT_EQ(colorOf(QStringLiteral("Grey")), colorOf(QStringLiteral("gray")));
    EXPECT_EQ(colorOf(QStringLiteral("red")), kRed);
}

TEST(SvgColorParsing, KeepsReferencesKeywordsAndUnreadableTextAsText)
{
    const struct
    {
        const char *text;
        // The text expected back, trimmed at its ends but otherwise as written, including a line
        // break inside the parentheses.
        const char *kept;
    } cases[] = {
        {"currentColor", "currentColor"},
        {" url(#g) ", "url(#g)"},
        {"inherit", "inherit"},
        {"bogus", "bogus"},
        {"rgb(1 2)", "rgb(1 2)"},
        {"rgb(1 2 3 4 /)", "rgb(1 2 3 4 /)"},
        {"rgb(1 / 2 3 4)", "rgb(1 / 2 3 4)"},
        {"rgb(1, 2,\n3)", "rgb(1, 2,\n3)"},
        {"rebeccapurple", "rebeccapurple"},
    };
    // Colour functions with too few arguments or a misplaced slash fall back to text instead of a
    // default colour, so the caller can still see what was written.
    for (const auto &testCase : cases) {
        EXPECT_EQ(textOf(QString::fromUtf8(testCase.text)), QString::fromUtf8(testCase.kept))
            << testCase.text;
    }
}

TEST(SvgColorParsing, EveryQtColourNameReadsToQtsValueInAnyCase)
{
    const QStringList names = QColor::colorNames();
    // The lower bound keeps the loop from passing on an empty or shortened list.
    ASSERT_GE(names.size(), 147);
    for (const QString &name : names) {
        // The parser keeps this name as text, as the test above expects, so there is no colour to
        // compare.
        if (name == u"rebeccapurple") {
            continue;
        }
        const QColor expected = QColor::fromString(name);
        const quint32 expectedArgb = name == u"transparent" ? 0u : expected.rgba();
        // For red this tries "red", "RED" and "Red".
        for (const QString &spelling : {name, name.toUpper(), name.left(1).toUpper() + name.mid(1)}) {
            EXPECT_EQ(colorOf(spelling).argb(), expectedArgb) << spelling.toStdString();
        }
    }
}

TEST(SvgColorParsing, ColourFunctionArgumentsSplitAtCommasOrSpacesAndSlashes)
{
    // One comma switches to splitting at commas alone: empty pieces are dropped, and in the last
    // case "0/0.5" stays a single argument. Without a comma, white space separates and a slash
    // becomes an argument of its own.
    EXPECT_EQ(SvgParser::parseColorFunctionArgs(QStringLiteral("1, 2 , ,3")),
              QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(SvgParser::parseColorFunctionArgs(QStringLiteral("1 2 3/0.5")),
              QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                           QStringLiteral("/"), QStringLiteral("0.5")}));
    EXPECT_EQ(SvgParser::parseColorFunctionArgs(QStringLiteral("1, 2, 0/0.5")),
              QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0/0.5")}));
}

TEST(SvgColorParsing, PainterComponentReadersFollowTheirDefaults)
{
    using namespace AnimatedSvgPainterValues;
    // Unreadable alpha means opaque, but with a percent sign it counts as 0%. The colour table
    // above shows the same pair: abc gives alpha ff and abc% gives 00.
    EXPECT_DOUBLE_EQ(parseAlpha(u"abc"), 1.0);
    EXPECT_DOUBLE_EQ(parseAlpha(u"abc%"), 0.0);
    EXPECT_DOUBLE_EQ(parseAlpha(u" 150% "), 1.0);
    EXPECT_DOUBLE_EQ(parseFraction(u"abc"), 0.0);
    // A fraction without a percent sign is taken as it stands and clamped, so 50 becomes 1.0, not
    // 0.5.
    EXPECT_DOUBLE_EQ(parseFraction(u"50"), 1.0);
    EXPECT_DOUBLE_EQ(parseFraction(u"25%"), 0.25);
    EXPECT_DOUBLE_EQ(parseHueDegrees(u"90"), 90.0);
    // Units are converted to degrees in any case: 0.25 turn times 360 and 100 grad times 0.9 both
    // give 90. A space before the unit is accepted, negative angles are not wrapped here, and an
    // unknown unit gives 0.
    EXPECT_DOUBLE_EQ(parseHueDegrees(u"0.25TURN"), 90.0);
    EXPECT_DOUBLE_EQ(parseHueDegrees(u"100grad"), 90.0);
    EXPECT_DOUBLE_EQ(parseHueDegrees(u"-1.5e1 deg"), -15.0);
    EXPECT_DOUBLE_EQ(parseHueDegrees(u"90px"), 0.0);
    EXPECT_EQ(colorFromRgba(1, 2, 3, 2.0).argb(), 0xff010203u);
    // NaN opacity ends as fully transparent, whereas 2.0 is clamped to opaque.
    EXPECT_EQ(colorFromRgba(1, 2, 3, std::numeric_limits<double>::quiet_NaN()).alpha(), 0);
    EXPECT_EQ(colorFromRgba(0, 0, 0, 0.5).alpha(), 128);
}

TEST(SvgNumberParsing, ReadsNumbersLengthsAndViewBoxes)
{
    // Reads the number at the start and ignores what follows, including a percent sign; without a
    // number the result is 0.
    EXPECT_DOUBLE_EQ(SvgParser::parseNumber(QStringLiteral("12.5px")), 12.5);
    EXPECT_DOUBLE_EQ(SvgParser::parseNumber(QStringLiteral("px")), 0.0);
    EXPECT_DOUBLE_EQ(SvgParser::parseNumber(QStringLiteral("-.5e1")), -5.0);
    EXPECT_DOUBLE_EQ(SvgParser::parseNumber(QStringLiteral(" 50% ")), 50.0);
    EXPECT_DOUBLE_EQ(SvgParser::parseNumber(QStringLiteral("1e3")), 1000.0);
    EXPECT_DOUBLE_EQ(SvgParser::parseNumber(QStringLiteral("abc")), 0.0);
    EXPECT_EQ(SvgParser::parseNumber(QStringLiteral("1e999")), std::numeric_limits<double>::infinity());
    EXPECT_EQ(SvgParser::parseNumber(QStringLiteral("-1e999")), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(SvgParser::parseNumber(QStringLiteral("1e-999")), 0.0);
    // Negative zero compares equal to 0.0, so the sign bit has to be tested.
    EXPECT_TRUE(std::signbit(SvgParser::parseNumber(QStringLiteral("-1e-999"))));

    // A percentage is refused because no number can stand for it without a reference size, and
    // missing or empty text is refused too. Other unreadable text still gives 0.0.
    EXPECT_EQ(SvgParser::parseLength(QStringLiteral("100%")), std::nullopt);
    EXPECT_EQ(SvgParser::parseLength(QStringLiteral("100% ")), std::nullopt);
    EXPECT_EQ(SvgParser::parseLength(QString()), std::nullopt);
    EXPECT_EQ(SvgParser::parseLength(std::nullopt), std::nullopt);
    EXPECT_EQ(SvgParser::parseLength(QStringLiteral("100")), 100.0);
    EXPECT_EQ(SvgParser::parseLength(QStringLiteral("100px")), 100.0);
    EXPECT_EQ(SvgParser::parseLength(QStringLiteral("abc")), 0.0);

    const QRectF box(0, 0, 100, 50);
    EXPECT_EQ(SvgParser::parseViewBox(QStringLiteral("0 0 100 50")), box);
    EXPECT_EQ(SvgParser::parseViewBox(QStringLiteral(" 0,0,100,50 ")), box);
    // An unreadable part is skipped, and the count is judged on what remains: "0 0 x 100 50" still
    // has four numbers, while three or five give nothing.
    EXPECT_EQ(SvgParser::parseViewBox(QStringLiteral("0 0 x 100 50")), box);
    EXPECT_EQ(SvgParser::parseViewBox(QStringLiteral("0 0 100")), std::nullopt);
    EXPECT_EQ(SvgParser::parseViewBox(QStringLiteral("0 0 100 50 1")), std::nullopt);
    EXPECT_EQ(SvgParser::parseViewBox(QString()), std::nullopt);
    // A negative width is kept, so the right edge is 10 - 5 = 5, left of the origin of the box.
    const std::optional<QRectF> shifted = SvgParser::parseViewBox(QStringLiteral("10 20 -5 0"));
    ASSERT_TRUE(shifted);
    EXPECT_EQ(shifted->right(), 5.0);
    EXPECT_EQ(shifted->bottom(), 20.0);
}

TEST(SvgNumberParsing, FloatReaderAcceptsOnlyTheNumberSyntax)
{
    const struct
    {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"12", 12.0},      {"+12", 12.0},     {"-0.5", -0.5},     {".5", 0.5},   {"1.", 1.0},
        {"1e3", 1000.0},   {"1E+3", 1000.0},  {" 2 ", 2.0},       {"1e", std::nullopt},
        {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"0x10", std::nullopt},
        {"inf", std::nullopt}, {"nanx", std::nullopt}, {"1px", std::nullopt},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"-Infinity", -std::numeric_limits<double>::infinity()},
        {"0e99999999999999999999", 0.0},
    };
    // Apart from white space at the ends, the whole text must be a number, so "1px" fails here
    // although parseNumber reads "12.5px". The word infinity is accepted in any case but not
    // "inf". A zero stays zero however large its exponent is.
    for (const auto &testCase : cases) {
        EXPECT_EQ(svgReadDouble(QString::fromUtf8(testCase.text)), testCase.value) << testCase.text;
    }
    // NaN is unequal to itself, so these cases cannot stand in the table.
    EXPECT_TRUE(std::isnan(*svgReadDouble(u"NaN")));
    EXPECT_TRUE(std::isnan(*svgReadDouble(u"-nan")));
    // The exponents -300 and 300 alone would fit a double; the long digit strings push both values
    // out of range.
    EXPECT_EQ(svgReadDouble(u"0.000000000000000000000000000000000000001e-300"), 0.0);
    EXPECT_EQ(svgReadDouble(u"1000000000000000000000000000000000000000e300"),
              std::numeric_limits<double>::infinity());
    // Halves round away from zero. NaN and values beyond int need a defined result, since
    // converting them directly is undefined behaviour in C++.
    EXPECT_EQ(svgRoundToInt(2.5), 3);
    EXPECT_EQ(svgRoundToInt(-2.5), -3);
    EXPECT_EQ(svgRoundToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(svgRoundToInt(1e300), std::numeric_limits<int>::max());
}

TEST(SvgNumberParsing, TenMegabyteNumberReads)
{
    // Overwriting the first zero and then inserting the point gives "1.000…", so the length adds
    // no magnitude. The integer below has no point, and its zeros make it overflow.
    QString digits(10 * 1024 * 1024, u'0');
    digits[0] = u'1';
    digits.insert(1, u'.');
    EXPECT_DOUBLE_EQ(SvgParser::parseNumber(digits), 1.0);
    const QString integer = QStringLiteral("1") + QString(10 * 1024 * 1024, u'0');
    EXPECT_EQ(SvgParser::parseNumber(integer), std::numeric_limits<double>::infinity());
}

TEST(SvgNumberParsing, NumberTextsAreTheShortestDigitsInTheScriptLayout)
{
    // The digits are the fewest that read back to the same double, so the smallest denormal is
    // just "5e-324". Whole numbers get ".0" up to 1e20, and the exponent form starts at 1e21 and
    // at 1e-7.
    const std::pair<double, const char *> cases[] = {
        {0, "0.0"},
        {-0.0, "-0.0"},
        {42, "42.0"},
        {2.5, "2.5"},
        {-0.125, "-0.125"},
        {0.1 + 0.2, "0.30000000000000004"},
        {12000000, "12000000.0"},
        {1e20, "100000000000000000000.0"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000015, "0.0000015"},
        {1e-7, "1e-7"},
        {-2.5e-8, "-2.5e-8"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::nan(""), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto &[value, text] : cases) {
        EXPECT_EQ(svgNumberText(value), QString::fromLatin1(text)) << text;
    }
}
