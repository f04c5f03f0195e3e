/*
 * Checks how stylesheet text becomes font-face rules: which blocks yield a rule, and what its
 * family, source, format, weight and style then hold. The tests hand literal CSS to
 * extractFontFaceRules, some through a helper that expects a single rule, and read the fields or
 * the two format predicates. Table-driven tests keep input and expected value side by side and
 * stream the input into the failure message, so a failing row can be told from its neighbours. The
 * tests share no state.
 */
#include "woff2/src/mk_font_face_rule.h"

#include <gtest/gtest.h>

namespace {

// The helper returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
// With a wrong count, value(0) yields the first rule or a default-constructed one, and the caller
// carries on without indexing into an empty list.
CssFontFaceRule onlyFontFaceRule(const char *css)
{
    const QList<CssFontFaceRule> rules = extractFontFaceRules(QString::fromUtf8(css));
    EXPECT_EQ(rules.size(), 1) << css;
    return rules.value(0);
}

} // namespace

TEST(CssFontFaceRuleTest, TwoBlocksAroundAPlainRuleGiveTwoRulesInOrder)
{
    // The second block has an upper-case keyword, no space before the brace, no semicolon and no
    // src. It still counts as a rule because it names a family.
    const QList<CssFontFaceRule> rules = extractFontFaceRules(QStringLiteral(
        "@font-face { font-family: First; src: url(a.woff); }\n"
        "text { font-family: First; }\n"
        "@FONT-FACE{font-family:'Second'}"));
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules.at(0).fontFamily, u"First");
    EXPECT_EQ(rules.at(0).src, QStringLiteral("a.woff"));
    EXPECT_EQ(rules.at(1).fontFamily, u"Second");
    EXPECT_EQ(rules.at(1).src, std::nullopt);
}

TEST(CssFontFaceRuleTest, FamilyQuotesAndEntities)
{
    struct Case
    {
        const char *css;
        std::optional<QString> family;
    };
    // Entities are decoded before the pair of quotes is removed, and spaces inside the quotes
    // survive. An empty name counts like a missing one.
    const Case cases[] = {
        {"@font-face { font-family: &quot;My Font&quot;; }", QStringLiteral("My Font")},
        {"@font-face { font-family: &#34;Entity&#x22;; }", QStringLiteral("Entity")},
        {"@font-face { font-family: '  Spaced '; }", QStringLiteral("  Spaced ")},
        // One character is not a quoted string.
        {"@font-face { font-family: \"; }", QStringLiteral("\"")},
        {"@font-face { font-family: A, B; }", QStringLiteral("A, B")},
        {"@font-face { font-family: ''; }", std::nullopt},
        {"@font-face { src: url(data:font/woff2;base64,AAAA); font-weight: bold; }",
         std::nullopt},
        {"@font-face { }", std::nullopt},
    };
    for (const Case &testCase : cases) {
        const QList<CssFontFaceRule> rules =
            extractFontFaceRules(QString::fromUtf8(testCase.css));
        // A missing family means no rule at all: the block is dropped even when it has a src.
        if (!testCase.family) {
            EXPECT_TRUE(rules.isEmpty()) << testCase.css;
            continue;
        }
        ASSERT_EQ(rules.size(), 1) << testCase.css;
        EXPECT_EQ(rules.first().fontFamily, *testCase.family) << testCase.css;
    }
}

TEST(CssFontFaceRuleTest, TheFirstSourceKeepsItsFormatAndLaterOnesAreDropped)
{
    const CssFontFaceRule rule = onlyFontFaceRule(
        "@font-face { font-family: A; src: url('one.woff2') format(\"woff2\"), "
        "url(two.ttf) format('truetype'); }");
    EXPECT_EQ(rule.src, QStringLiteral("one.woff2"));
    EXPECT_EQ(rule.format, QStringLiteral("woff2"));
    // The two predicates exclude each other here: WOFF data counts as WOFF, not as a supported
    // format.
    EXPECT_TRUE(rule.isWoffFormat());
    EXPECT_FALSE(rule.isSupportedFormat());
}

TEST(CssFontFaceRuleTest, FormatsByHintOrElseByMediaType)
{
    struct Case
    {
        const char *src;
        std::optional<QString> format;
        bool woff;
        bool supported;
    };
    // The format field records the hint alone. When the media type decides, it stays nullopt and
    // the predicates still answer.
    const Case cases[] = {
        // An unquoted hint is no hint: the media type decides.
        {"url(data:font/woff2;base64,AAAA) format(woff2)", std::nullopt, true, false},
        {"url(data:application/font-woff;base64,AAAA)", std::nullopt, true, false},
        {"url(data:font/otf;base64,AAAA)", std::nullopt, false, true},
        {"url(data:application/x-font-ttf;base64,AAAA)", std::nullopt, false, true},
        {"url(data:font/unknown;base64,AAAA)", std::nullopt, false, false},
        // A hint decides alone, whatever the address says.
        {"url(data:font/woff2;base64,AAAA) format('TrueType')", QStringLiteral("TrueType"), false,
         true},
        {"url(x.ttf) format('embedded-opentype')", QStringLiteral("embedded-opentype"), false,
         false},
        {"url(x.otf) format('OpenType')", QStringLiteral("OpenType"), false, true},
    };
    for (const Case &testCase : cases) {
        // The temporary byte array lives until the end of the full expression, so the pointer from
        // constData() stays valid during the call.
        const CssFontFaceRule rule = onlyFontFaceRule(
            (QStringLiteral("@font-face { font-family: A; src: ") + QString::fromUtf8(testCase.src)
             + QStringLiteral("; }"))
                .toUtf8()
                .constData());
        EXPECT_EQ(rule.format, testCase.format) << testCase.src;
        EXPECT_EQ(rule.isWoffFormat(), testCase.woff) << testCase.src;
        EXPECT_EQ(rule.isSupportedFormat(), testCase.supported) << testCase.src;
    }
}

TEST(CssFontFaceRuleTest, AnUpperCaseUrlGivesNoAddress)
{
    // The function name url is matched by case, unlike the @font-face keyword. With neither
    // address nor hint isWoffFormat() is false, although the text ends in .woff.
    const CssFontFaceRule rule = onlyFontFaceRule("@font-face { font-family: A; src: URL(x.woff); }");
    EXPECT_EQ(rule.src, std::nullopt);
    EXPECT_FALSE(rule.isWoffFormat());
}

TEST(CssFontFaceRuleTest, WeightsAreNormalised)
{
    struct Case
    {
        const char *weight;
        const char *expected;
    };
    // Numbers from 100 to 900 pass with both ends included and without rounding, as 550 shows. 99,
    // 950, a range of two numbers and unknown words fall back to 400.
    const Case cases[] = {
        {"bold", "700"},  {"BOLDER", "700"}, {"lighter", "300"}, {"normal", "400"},
        {"950", "400"},   {"550", "550"},    {"100 900", "400"}, {"heavy", "400"},
        {"100", "100"},   {"900", "900"},    {"99", "400"},
    };
    for (const Case &testCase : cases) {
        const CssFontFaceRule rule =
            onlyFontFaceRule((QStringLiteral("@font-face { font-family: A; font-weight: ")
                      + QLatin1String(testCase.weight) + QStringLiteral("; }"))
                         .toUtf8()
                         .constData());
        EXPECT_EQ(rule.weight, QLatin1String(testCase.expected)) << testCase.weight;
    }
    EXPECT_EQ(onlyFontFaceRule("@font-face { font-family: A }").weight, u"400");
}

TEST(CssFontFaceRuleTest, StylesAreLowerCasedAndDefaultToNormal)
{
    EXPECT_EQ(onlyFontFaceRule("@font-face { font-family: A; font-style: ITALIC }").style, u"italic");
    EXPECT_EQ(onlyFontFaceRule("@font-face { font-family: A; }").style, u"normal");
}

TEST(CssFontFaceRuleTest, ToStringNamesFamilyWeightAndStyle)
{
    EXPECT_EQ(onlyFontFaceRule("@font-face { font-family: A }").toString(),
              u"CssFontFaceRule(fontFamily: A, weight: 400, style: normal)");
}
