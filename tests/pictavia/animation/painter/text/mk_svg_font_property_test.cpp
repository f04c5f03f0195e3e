/*
 * Runs tables of raw SVG font attribute text through the painter's resolvers and compares the
 * family lists, OpenType features, stretch percentages and keywords that come out. Only the family
 * resolver needs a painter object, because it asks the virtual isFontRegistered whether a name
 * belongs to a web font; the other resolvers are called as static functions. Table values pass
 * through optionalText first, and a null value checks the result for an absent attribute. The last
 * test covers the text key built from a feature list.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include "pictavia/animation/painter/text/mk_text_property_test_support.h"

#include <gtest/gtest.h>

namespace {

// A painter whose document has registered web fonts of the given families.
class RegisteredFontsPainter : public AnimatedSvgPainter
{
public:
    // An empty document is enough, since the registered families come from the list and not from
    // the document's content.
    explicit RegisteredFontsPainter(QStringList families = {})
        : AnimatedSvgPainter(
            std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral("<svg/>"))), {}, {}, {}, std::nullopt, false)
        , m_families(std::move(families))
    {}

    // Replaces the painter's own lookup, so a test decides what is registered through the
    // constructor alone. The match is exact and case-sensitive.
    bool isFontRegistered(const QString &family) const override
    {
        return m_families.contains(family);
    }

private:
    QStringList m_families;
};

} // namespace

TEST(SvgFontPropertyTest, FamiliesExpandGenericNamesOnceEach)
{
    struct Case
    {
        const char *value;
        // Empty when no usable name is left, which differs from an empty string.
        std::optional<QString> family;
    };
    // Generic names match in any case but keep their written spelling at the end, so EMOJI closes
    // its own list. Quotes do not stop the expansion of "serif". An unclosed quote runs to the end
    // of the value: 'Unclosed, serif is one name, and its serif is not expanded. Duplicates are
    // dropped regardless of case and the first spelling stays.
    const Case cases[] = {
        {"serif", QStringLiteral("Georgia, Cambria, Times New Roman, Times, serif")},
        {"Arial, sans-serif",
         QStringLiteral("Arial, Roboto, Segoe UI, Helvetica Neue, Helvetica, sans-serif")},
        // The quoted name is one entry; joined, its comma looks like a separator.
        {"'Foo, Bar', cursive", QStringLiteral("Foo, Bar, Brush Script MT, Segoe Script, cursive")},
        {"&quot;My Font&quot;, monospace",
         QStringLiteral("My Font, Roboto Mono, SF Mono, Consolas, Monaco, Courier New, monospace")},
        {"EMOJI", QStringLiteral("Apple Color Emoji, Segoe UI Emoji, Noto Color Emoji, EMOJI")},
        {"\"serif\"", QStringLiteral("Georgia, Cambria, Times New Roman, Times, serif")},
        {"'It\"s', x", QStringLiteral("It\"s, x")},
        {"'Unclosed, serif", QStringLiteral("Unclosed, serif")},
        {"Times, times, TIMES", QStringLiteral("Times")},
        {"   ", std::nullopt},
        {", '' ,\"\",", std::nullopt},
        {nullptr, std::nullopt},
    };
    const RegisteredFontsPainter painter;
    for (const Case &testCase : cases) {
        EXPECT_EQ(painter.resolveFontFamily(optionalText(testCase.value)), testCase.family)
            << (testCase.value ? testCase.value : "(none)");
    }
}

TEST(SvgFontPropertyTest, ARegisteredFamilyIsNeverExpanded)
{
    // Registration wins over the generic meaning, so monospace stays a single name, while the
    // unregistered serif still expands to its five entries.
    const RegisteredFontsPainter painter({QStringLiteral("monospace"), QStringLiteral("Brand")});
    EXPECT_EQ(painter.resolveFontFamily(optionalText("monospace, 'Brand', serif")),
              QStringLiteral("monospace, Brand, Georgia, Cambria, Times New Roman, Times, serif"));
    // This variant returns the list itself instead of joined text. Spaces and quotes come off
    // before the lookup, otherwise Brand would not match its registered name.
    EXPECT_EQ(painter.resolveAndExpandFontFamily(QStringLiteral(" \"Brand\" ")),
              QStringList{QStringLiteral("Brand")});
}

TEST(SvgFontPropertyTest, FontVariantWordsAddTheirFeatures)
{
    struct Case
    {
        const char *value;
        SvgFontFeatures features;
    };
    // Features follow the order of the words, and a repeated word adds its feature again, so two
    // small-caps give smcp twice. Unknown words and normal add nothing. The word ordinal adds
    // nothing here either, although resolveFontVariantNumeric accepts it.
    const Case cases[] = {
        {"all-small-caps oldstyle-nums", {{"smcp", 1}, {"c2sc", 1}, {"onum", 1}}},
        {"ordinal", {}},
        {"normal", {}},
        {"Small-Caps small-caps", {{"smcp", 1}, {"smcp", 1}}},
        {"all-petite-caps unicase titling-caps",
         {{"pcap", 1}, {"c2pc", 1}, {"unic", 1}, {"titl", 1}}},
        {"lining-nums tabular-nums proportional-nums petite-caps",
         {{"lnum", 1}, {"tnum", 1}, {"pnum", 1}, {"pcap", 1}}},
        {nullptr, {}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::resolveFontVariant(optionalText(testCase.value)),
                  testCase.features)
            << (testCase.value ? testCase.value : "(none)");
    }
}

TEST(SvgFontPropertyTest, FeatureSettingsTakeQuotedTagsAndTheirValues)
{
    struct Case
    {
        const char *value;
        SvgFontFeatures features;
    };
    // A tag needs quotes and exactly four characters, so the bare liga, 'abc' and 'toolong' are
    // skipped. A missing value counts as 1, as does one too large for a 32-bit integer. Only
    // lower-case off gives 0: 'kern' OFF ends up as 1. Repeated tags all stay, in written order.
    const Case cases[] = {
        {"liga off, \"dlig\", 'ss01' 2, \"kern\" on", {{"dlig", 1}, {"ss01", 2}, {"kern", 1}}},
        {"'liga' off, 'kern' OFF", {{"liga", 0}, {"kern", 1}}},
        {"\"smcp' 3", {{"smcp", 3}}},
        {"'abc' 1, 'toolong' 1", {}},
        {"'liga' 99999999999", {{"liga", 1}}},
        {"'liga' 1, 'liga' 0", {{"liga", 1}, {"liga", 0}}},
        {"NORMAL", {}},
        {" ", {}},
    };
    // No row is null in this table, so the value is streamed without a placeholder.
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::resolveFontFeatureSettings(optionalText(testCase.value)),
                  testCase.features)
            << testCase.value;
    }
}

TEST(SvgFontPropertyTest, StretchIsAClampedPercentage)
{
    struct Case
    {
        const char *value;
        double stretch;
    };
    // Numbers are clamped to 50 through 200, with or without the percent sign: 10% becomes 50 and
    // 300 becomes 200. Text that is neither a number nor a known keyword falls back to 100.
    const Case cases[] = {
        {"150%", 150},
        {"10%", 50},
        {"condensed", 75},
        {"300", 200},
        {"wide", 100},
        {"Ultra-Expanded", 200},
        {"semi-condensed", 87.5},
        {"extra-condensed", 62.5},
        {"x%", 100},
        {nullptr, 100},
        {"120", 120},
    };
    for (const Case &testCase : cases) {
        // Exact comparison works because 87.5 and 62.5 have exact binary values.
        EXPECT_EQ(AnimatedSvgPainter::resolveFontStretch(optionalText(testCase.value)),
                  testCase.stretch)
            << (testCase.value ? testCase.value : "(none)");
    }
}

TEST(SvgFontPropertyTest, KeywordAndWordListResolvers)
{
    using Resolver = QString (*)(const std::optional<QString> &);
    struct Case
    {
        // The resolvers share one signature, so a plain function pointer lets a single table drive
        // them all.
        Resolver resolver;
        const char *value;
        const char *result;
    };
    // The ligature and numeric resolvers keep known words in order, repeats included, drop the
    // others and join the rest with single spaces; if nothing is left the result is normal. Caps
    // and position take one keyword only, so "small-caps unicase" is normal. Kerning and optical
    // sizing fall back to auto.
    const Case cases[] = {
        {&AnimatedSvgPainter::resolveFontVariantLigatures, "common-ligatures bogus",
         "common-ligatures"},
        {&AnimatedSvgPainter::resolveFontVariantLigatures, "bogus", "normal"},
        {&AnimatedSvgPainter::resolveFontVariantLigatures, "NONE", "none"},
        {&AnimatedSvgPainter::resolveFontVariantLigatures, "inherit", "normal"},
        {&AnimatedSvgPainter::resolveFontVariantLigatures, "contextual no-contextual contextual",
         "contextual no-contextual contextual"},
        {&AnimatedSvgPainter::resolveFontVariantNumeric, "ordinal  slashed-zero x",
         "ordinal slashed-zero"},
        {&AnimatedSvgPainter::resolveFontVariantNumeric, "none", "normal"},
        {&AnimatedSvgPainter::resolveFontVariantCaps, "All-Small-Caps", "all-small-caps"},
        {&AnimatedSvgPainter::resolveFontVariantCaps, "small-caps unicase", "normal"},
        {&AnimatedSvgPainter::resolveFontVariantPosition, "super", "super"},
        {&AnimatedSvgPainter::resolveFontVariantPosition, "subscript", "normal"},
        {&AnimatedSvgPainter::resolveFontKerning, "None", "none"},
        {&AnimatedSvgPainter::resolveFontKerning, "normal", "normal"},
        {&AnimatedSvgPainter::resolveFontKerning, "off", "auto"},
        {&AnimatedSvgPainter::resolveFontOpticalSizing, "none", "none"},
        {&AnimatedSvgPainter::resolveFontOpticalSizing, "", "auto"},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(testCase.resolver(optionalText(testCase.value)), QLatin1String(testCase.result))
            << testCase.value;
    }
    // The whole text has to be a number: the unit in 0.5px makes the result empty, just like none
    // or an absent value.
    EXPECT_EQ(AnimatedSvgPainter::resolveFontSizeAdjust(optionalText("0.5")), 0.5);
    EXPECT_FALSE(AnimatedSvgPainter::resolveFontSizeAdjust(optionalText("none")));
    EXPECT_FALSE(AnimatedSvgPainter::resolveFontSizeAdjust(optionalText("0.5px")));
    EXPECT_FALSE(AnimatedSvgPainter::resolveFontSizeAdjust(std::nullopt));
}

TEST(SvgFontPropertyTest, FeatureKeysIgnoreTheOrderOfTheTags)
{
    EXPECT_EQ(AnimatedSvgPainter::fontFeaturesHashKey({}), "ff:none");
    EXPECT_EQ(AnimatedSvgPainter::fontFeaturesHashKey({{"liga", 0}}), "ff:liga=0");
    // The same two features in opposite orders, which must lead to one key.
    const SvgFontFeatures kernFirst = {{"kern", 1}, {"liga", 0}};
    const SvgFontFeatures ligaFirst = {{"liga", 0}, {"kern", 1}};
    EXPECT_EQ(AnimatedSvgPainter::fontFeaturesHashKey(kernFirst), "ff:kern=1|liga=0");
    EXPECT_EQ(AnimatedSvgPainter::fontFeaturesHashKey(ligaFirst), "ff:kern=1|liga=0");
    // The caller's list keeps its order.
    EXPECT_EQ(ligaFirst.first().tag, "liga");
    // Tags compare by code unit: upper case sorts first.
    EXPECT_EQ(AnimatedSvgPainter::fontFeaturesHashKey({{"ss01", 2}, {"SS01", 1}, {"aalt", 3}}),
              "ff:SS01=1|aalt=3|ss01=2");
}
