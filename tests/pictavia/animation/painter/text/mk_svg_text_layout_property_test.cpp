/*
 * Checks how layout properties of text are resolved and measured. The table tests turn strings
 * into line heights, indents and keywords, with relative units worked out from a font size passed
 * in by the caller. The remaining tests need real glyph widths, so they build a painter on an
 * empty document and hand it styles made directly from fields, with no parsing between. Hanging
 * punctuation joins both parts: its keyword is resolved from a string first, then decides whether
 * the width of an opening character is returned.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include "pictavia/animation/painter/text/mk_text_property_test_support.h"

#include <gtest/gtest.h>

namespace {

// The document is passed on as a shared pointer, as the local one here ends with the function.
AnimatedSvgPainter makePainter()
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral("<svg/>")));
    return AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false);
}

ResolvedTextStyle hangingStyle(const char *hangingPunctuation)
{
    ResolvedTextStyle::Fields fields;
    fields.hangingPunctuation = QLatin1String(hangingPunctuation);
    fields.fontSize = 20;
    return ResolvedTextStyle(fields);
}

} // namespace

TEST(SvgTextLayoutPropertyTest, LineHeightIsAMultipleOfTheFontSizeOrPixels)
{
    struct Case
    {
        const char *value;
        std::optional<double> height;
    };
    // With a font size of 20, the plain factor 1.5, 150% and 1.5EM all give 30. Unknown units,
    // keywords and unreadable numbers give no height instead of 0, so a caller can tell "not set"
    // from a real value.
    const Case cases[] = {
        {"1.5", 30},
        {"150%", 30},
        {"2em", 40},
        {"24px", 24},
        {"normal", std::nullopt},
        {"12pt", std::nullopt},
        {nullptr, std::nullopt},
        {"  ", std::nullopt},
        {"INHERIT", std::nullopt},
        {"abc%", std::nullopt},
        {"xpx", std::nullopt},
        {"1.5EM", 30},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::resolveLineHeight(optionalText(testCase.value), 20),
                  testCase.height)
            << (testCase.value ? testCase.value : "(none)");
    }
}

TEST(SvgTextLayoutPropertyTest, TextIndentPercentagesAreOfTheFontSize)
{
    struct Case
    {
        const char *value;
        double indent;
    };
    // The font size here is 16, so 50% is 8 and 2em is 32. Unlike the line height, an unreadable
    // value gives 0, the same as no indent; a negative indent is kept.
    const Case cases[] = {
        {"50%", 8}, {"2em", 32}, {"10px", 10}, {"abc", 0}, {"-4", -4},
        {"xem", 0}, {"x%", 0},   {nullptr, 0}, {"", 0},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::resolveTextIndent(optionalText(testCase.value), 16),
                  testCase.indent)
            << (testCase.value ? testCase.value : "(none)");
    }
}

TEST(SvgTextLayoutPropertyTest, HangingPunctuationAndTextTransformKeywords)
{
    struct Case
    {
        const char *value;
        const char *result;
    };
    // Repeated and unknown words are dropped while the rest keep their order in lower case. "none"
    // wins wherever it stands, even between two valid words, and it is also the result when no
    // known word remains.
    const Case hanging[] = {
        {"first last first", "first last"},
        {"first none last", "none"},
        {"first bogus", "first"},
        {"ALLOW-END force-end", "allow-end force-end"},
        {"bogus", "none"},
        {nullptr, "none"},
    };
    for (const Case &testCase : hanging) {
        EXPECT_EQ(AnimatedSvgPainter::resolveHangingPunctuation(optionalText(testCase.value)),
                  QLatin1String(testCase.result))
            << (testCase.value ? testCase.value : "(none)");
    }
    // The value is trimmed and lowered, then has to match a keyword in full: "upper" is not taken
    // as short for "uppercase".
    const Case transforms[] = {
        {" Capitalize ", "capitalize"},
        {"uppercase", "uppercase"},
        {"lowercase", "lowercase"},
        {"full-width", "full-width"},
        {"full-size-kana", "full-size-kana"},
        {"upper", "none"},
        {nullptr, "none"},
    };
    for (const Case &testCase : transforms) {
        EXPECT_EQ(AnimatedSvgPainter::resolveTextTransform(optionalText(testCase.value)),
                  QLatin1String(testCase.result))
            << (testCase.value ? testCase.value : "(none)");
    }
}

TEST(SvgTextLayoutPropertyTest, OnlyTheOpeningPunctuationOfTheFirstRunHangs)
{
    AnimatedSvgPainter painter = makePainter();
    const ResolvedTextStyle first = hangingStyle("first");
    const QString quoted = QStringLiteral("\u201CHello\u201D");

    // The flag says whether this is the first run. The result is the width of the opening quote
    // alone, measured in the same style, so the two can be compared exactly and not just closely.
    const double hang = painter.calculateHangingPunctuation(true, first, quoted);
    EXPECT_GT(hang, 0);
    EXPECT_EQ(hang, painter.measureCharWidth(QStringLiteral("\u201C"), first));

    EXPECT_EQ(painter.calculateHangingPunctuation(false, first, quoted), 0);
    EXPECT_EQ(painter.calculateHangingPunctuation(true, hangingStyle("none"), quoted), 0);
    EXPECT_EQ(painter.calculateHangingPunctuation(true, hangingStyle("last"), quoted), 0);
    EXPECT_EQ(painter.calculateHangingPunctuation(true, first, QStringLiteral("Hello")), 0);
    EXPECT_EQ(painter.calculateHangingPunctuation(true, first, QString()), 0);
    // A character outside the Basic Multilingual Plane is never opening punctuation.
    EXPECT_EQ(painter.calculateHangingPunctuation(true, first, QStringLiteral("\U0001F600(")), 0);
    // The keyword is looked for anywhere in the list, so "last first" hangs the parenthesis just
    // as "first" does.
    EXPECT_GT(painter.calculateHangingPunctuation(true, hangingStyle("last first"),
                                                  QStringLiteral("(a)")),
              0);
}

TEST(SvgTextLayoutPropertyTest, StartHangingSetHoldsTheTwentyTwoOpeners)
{
    const QString openers = QStringLiteral(
        "([{\u2018\u201C\u00AB\u2039\u3008\u300A\u300C\u300E\u3010\u3014\u3016\u3018\u301A"
        "\uFF08\uFF3B\uFF5B\uFE59\uFE5B\uFE5D");
    // Each opener is a single UTF-16 unit, so the size equals the number of characters and the
    // loop can take them one QChar at a time. A miscounted literal stops the test here.
    ASSERT_EQ(openers.size(), 22);
    for (const QChar opener : openers) {
        EXPECT_TRUE(AnimatedSvgPainter::isStartHangingPunctuation(QString(opener)))
            << int(opener.unicode());
    }
    // The straight quote is in this list because it does not show whether it opens or closes; it
    // does not hang.
    for (const char16_t closer : {u')', u']', u'}', u'\u2019', u'\u201D', u'\u00BB', u'a', u'"'}) {
        EXPECT_FALSE(AnimatedSvgPainter::isStartHangingPunctuation(QString(QChar(closer))))
            << int(closer);
    }
    EXPECT_FALSE(AnimatedSvgPainter::isStartHangingPunctuation(QString()));
}

TEST(SvgTextLayoutPropertyTest, CharacterWidthFollowsTheFontSize)
{
    AnimatedSvgPainter painter = makePainter();
    ResolvedTextStyle::Fields small;
    small.fontSize = 10;
    ResolvedTextStyle::Fields large = small;
    large.fontSize = 40;
    const double smallWidth =
        painter.measureCharWidth(QStringLiteral("M"), ResolvedTextStyle(small));
    const double largeWidth =
        painter.measureCharWidth(QStringLiteral("M"), ResolvedTextStyle(large));
    EXPECT_GT(smallWidth, 0);
    // Four times the font size should give about four times the width. Ratios from 3.75 to 4.25
    // pass, so exact proportion is not part of the rule.
    EXPECT_NEAR(largeWidth / smallWidth, 4, 0.25);
}
