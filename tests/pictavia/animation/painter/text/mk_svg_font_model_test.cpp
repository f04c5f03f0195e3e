/*
 * Checks how SVG fonts are read from a document and found again by name. Font elements become
 * definitions with metrics, glyphs and kerning rules, and a text's font-family list is resolved
 * against families, ids and font-face references. SvgFontModelFixture covers that lookup through a
 * painter without painting anything, while parsedFont() parses a lone font element with no painter
 * object. Unicode selectors and the string helpers for families, ids and src values are tested on
 * their own.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

namespace {

// A document with SVG fonts and a text element "t" whose family list is looked up.
class SvgFontModelFixture
{
public:
    explicit SvgFontModelFixture(const QString &svg)
        : document(std::make_shared<SvgDocument>(SvgParser::parse(svg)))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {}

    // The id of the font the text's family resolves to, or "none".
    QString resolved(const char *id = "t")
    {
        const ResolvedTextStyle style =
            painter.resolveTextStyle(*document->getElementById(QLatin1String(id)));
        const std::shared_ptr<const SvgFontDefinition> font =
            painter.resolveSvgFontDefinition(style);
        // Keeps a font without an id apart from no font at all.
        return font ? font->id.value_or(QStringLiteral("(no id)")) : QStringLiteral("none");
    }

    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

QString fontDocument(const char *fonts, const char *family, const char *extra = "")
{
    // The family list sits in double quotes so that it can hold names in single quotes, as in 'My
    // Font', serif. The xlink namespace is declared for extras that use xlink:href.
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' "
                          "xmlns:xlink='http://www.w3.org/1999/xlink'><defs>%1</defs>%3"
                          "<text id='t' font-family=\"%2\">AV</text></svg>")
        .arg(QString::fromUtf8(fonts), QString::fromUtf8(family), QString::fromUtf8(extra));
}

const char *const kMyFont =
    "<font id='f1' horiz-adv-x='500'><font-face font-family='My Font'/>"
    "<glyph unicode='A' d='M0 0H100V100Z'/></font>";

std::optional<SvgFontDefinition> parsedFont(const char *font)
{
    const SvgDocument document = SvgParser::parse(
        QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'>%1</svg>").arg(QString::fromUtf8(font)));
    const QList<std::shared_ptr<SvgNode>> fonts = document.getElementsByTag(QStringLiteral("font"));
    // An ASSERT returns without a value and would not compile in a function that returns one, so
    // the check is an EXPECT and the empty list is handled below as well.
    EXPECT_EQ(fonts.size(), 1);
    return fonts.isEmpty() ? std::nullopt : AnimatedSvgPainter::parseSvgFontDefinition(*fonts.first());
}

} // namespace

TEST(SvgFontModelTest, AFontIsFoundByFamilyAndById)
{
    struct Case
    {
        const char *family;
        const char *expected;
    };
    // Names match without regard to case, and an entry may also be a font's id, with or without
    // the #. An entry that matches nothing passes the turn to the next: Other fails, then #F1
    // finds f1.
    const Case cases[] = {
        {"'My Font', serif", "f1"},
        {"MY FONT", "f1"},
        {"f1", "f1"},
        {"#f1", "f1"},
        {"Other, #F1", "f1"},
        {"Other, serif", "none"},
    };
    for (const Case &testCase : cases) {
        SvgFontModelFixture fixture(fontDocument(kMyFont, testCase.family));
        EXPECT_EQ(fixture.resolved(), QLatin1String(testCase.expected)) << testCase.family;
    }
}

TEST(SvgFontModelTest, FontFaceRulesAndElementsMapAFamilyToAFontId)
{
    // The font's own family is Inner, so X and Y can lead to it only through the font-face rule or
    // element. The fragment f1 is what counts in the rule: the font is found in this document
    // although the url names other.svg.
    const char *const font = "<font id='f1'><font-face font-family='Inner'/>"
                             "<glyph unicode='A'/></font>";
    SvgFontModelFixture rule(fontDocument(
        font, "X", "<style>@font-face { font-family: X; src: url(other.svg#f1); }</style>"));
    EXPECT_EQ(rule.resolved(), u"f1");

    // The first reference is blank and is skipped in favour of the next one.
    SvgFontModelFixture element(fontDocument(
        font, "Y",
        "<font-face font-family='Y'><font-face-src><font-face-uri href=' '/>"
        "<font-face-uri href='#f1'/></font-face-src></font-face>"));
    EXPECT_EQ(element.resolved(), u"f1");

    // An element's reference replaces a rule of the same family.
    SvgFontModelFixture both(fontDocument(
        "<font id='f1'><font-face font-family='Inner'/><glyph unicode='A'/></font>"
        "<font id='f2'><font-face font-family='Inner2'/><glyph unicode='A'/></font>",
        "Z",
        "<style>@font-face { font-family: Z; src: url('#f1'); }</style>"
        "<font-face font-family='Z'><font-face-src><font-face-uri xlink:href='x.svg#f2'/>"
        "</font-face-src></font-face>"));
    EXPECT_EQ(both.resolved(), u"f2");
}

TEST(SvgFontModelTest, FontsWithoutFaceOrGlyphsAreNoFonts)
{
    // In order, these lack a font-face, a glyph, both an id and a family, and a glyph with either
    // a unicode value or a name. Kerning does not stand in for glyphs.
    const char *const none[] = {
        "<font id='f'><glyph unicode='A'/></font>",
        "<font id='f'><font-face font-family='F'/><hkern u1='A' u2='V' k='10'/></font>",
        "<font><font-face/><glyph unicode='A'/></font>",
        "<font id='f'><font-face font-family='F'/><glyph/></font>",
    };
    for (const char *font : none) {
        EXPECT_FALSE(parsedFont(font)) << font;
    }
    // A named glyph or a missing glyph is enough.
    EXPECT_TRUE(parsedFont("<font id='f'><font-face/><glyph glyph-name='a'/></font>"));
    EXPECT_TRUE(parsedFont("<font id='f'><font-face/><missing-glyph/></font>"));
}

TEST(SvgFontModelTest, MetricsDefaultFromTheEm)
{
    const std::optional<SvgFontDefinition> zero = parsedFont(
        "<font id='f'><font-face units-per-em='0'/><glyph unicode='A'/></font>");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->unitsPerEm, 1);

    // No font-wide advance, ascent or descent is given, so the advance is the em itself, the
    // ascent 1638.4 and the descent -409.6, negative by convention. A glyph's own advance wins
    // over that default, the later of two missing glyphs is kept, and vkern adds no kerning rule.
    const std::optional<SvgFontDefinition> font = parsedFont(
        "<font id='f'><font-face units-per-em='2048'/><glyph unicode='A'/>"
        "<glyph unicode='B' horiz-adv-x='300' arabic-form='Initial'/>"
        "<glyph unicode='B' d='M0 0 L1 1'/><glyph unicode='C' d='M0 0 L1 1 #'/>"
        "<missing-glyph horiz-adv-x='1'/><missing-glyph horiz-adv-x='2'/>"
        "<vkern u1='A' u2='B' k='5'/></font>");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->horizAdvX, 2048);
    EXPECT_EQ(font->ascent, 0.8 * 2048);
    EXPECT_EQ(font->descent, -0.2 * 2048);
    EXPECT_EQ(font->glyphsByUnicode.value(QStringLiteral("A")).first().horizAdvX, 2048);
    // Glyphs sharing one unicode value are kept side by side in document order, the initial form
    // first and the plain one after it.
    const QList<SvgFontGlyph> bees = font->glyphsByUnicode.value(QStringLiteral("B"));
    ASSERT_EQ(bees.size(), 2);
    EXPECT_EQ(bees.at(0).arabicForm, QStringLiteral("initial"));
    EXPECT_EQ(bees.at(0).horizAdvX, 300);
    EXPECT_FALSE(bees.at(0).path);
    EXPECT_TRUE(bees.at(1).path);
    // Path data with an error gives no outline.
    EXPECT_FALSE(font->glyphsByUnicode.value(QStringLiteral("C")).first().path);
    ASSERT_TRUE(font->missingGlyph);
    EXPECT_EQ(font->missingGlyph->horizAdvX, 2);
    EXPECT_TRUE(font->kerningRules.isEmpty());
}

TEST(SvgFontModelTest, UnicodeSelectors)
{
    struct Case
    {
        const char *token;
        std::optional<SvgUnicodeSelector> selector;
    };
    // A single code point becomes exact text, which for U+1F600 is two UTF-16 units. A token that
    // starts with U+ must parse as a code: without digits, with three parts, with a missing end or
    // past 10FFFF it gives nothing and is not taken as literal text.
    const Case cases[] = {
        {"U+00??", SvgUnicodeSelector::wildcard(QStringLiteral("00??"))},
        {"u+4e00-9fff", SvgUnicodeSelector::codePointRange(0x4E00, 0x9FFF)},
        {"U+1F600", SvgUnicodeSelector::exactText(QString::fromUcs4(U"\U0001F600", 1))},
        {" A ", SvgUnicodeSelector::exactText(QStringLiteral("A"))},
        {"ab", SvgUnicodeSelector::exactText(QStringLiteral("ab"))},
        {"U+", std::nullopt},
        {"U+12-34-56", std::nullopt},
        {"U+XYZ", std::nullopt},
        {"U+12-", std::nullopt},
        {"U+110000", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(SvgUnicodeSelector::parse(QString::fromUtf8(testCase.token)), testCase.selector)
            << testCase.token;
    }
}

TEST(SvgFontModelTest, SelectorsMatchClusters)
{
    // Each ? stands for one hex digit, so the pattern spans U+0000 to U+00FF and U+0100 is the
    // first value outside.
    const SvgUnicodeSelector latin = *SvgUnicodeSelector::parse(QStringLiteral("U+00??"));
    EXPECT_TRUE(latin.matches(QStringLiteral("A")));
    EXPECT_TRUE(latin.matches(QString(QChar(0x00FF))));
    EXPECT_TRUE(latin.matches(QString(QChar(0x0000))));
    EXPECT_FALSE(latin.matches(QString(QChar(0x0100))));
    EXPECT_FALSE(latin.matches(QString::fromUcs4(U"\U0001F600", 1)));
    EXPECT_FALSE(latin.matches(QString()));

    const SvgUnicodeSelector cjk = *SvgUnicodeSelector::parse(QStringLiteral("U+4E00-9FFF"));
    EXPECT_TRUE(cjk.matches(QString(QChar(0x4E00))));
    // Ranges include both ends and look at the cluster's first code point, so the x behind it
    // makes no difference. Exact text, further down, has to equal the whole cluster.
    EXPECT_TRUE(cjk.matches(QString(QChar(0x9FFF)) + u'x'));
    EXPECT_FALSE(cjk.matches(QString(QChar(0xA000))));

    const SvgUnicodeSelector emoji = *SvgUnicodeSelector::parse(QStringLiteral("U+1F600"));
    EXPECT_TRUE(emoji.matches(QString::fromUcs4(U"\U0001F600", 1)));
    // Both emoji start with the high surrogate D83D and differ in the low one, DE00 against DE01,
    // so the first unit alone must not decide.
    EXPECT_FALSE(emoji.matches(QString::fromUcs4(U"\U0001F601", 1)));

    const SvgUnicodeSelector text = *SvgUnicodeSelector::parse(QStringLiteral("A"));
    EXPECT_TRUE(text.matches(QStringLiteral("A")));
    EXPECT_FALSE(text.matches(QStringLiteral("a")));
    EXPECT_FALSE(text.matches(QStringLiteral("AB")));
}

TEST(SvgFontModelTest, TheLaterFontOfAFamilyWins)
{
    // The second family normalises to the same key as Twice and takes its place there; by id both
    // fonts remain.
    SvgFontModelFixture fixture(fontDocument(
        "<font id='first'><font-face font-family='Twice'/><glyph unicode='A'/></font>"
        "<font id='second'><font-face font-family=' twice '/><glyph unicode='A'/></font>",
        "Twice"));
    EXPECT_EQ(fixture.resolved(), u"second");
    EXPECT_EQ(fixture.painter.svgFontsById().size(), 2);
}

TEST(SvgFontModelTest, FamilyAndIdNormalisation)
{
    // Trimmed outside the quotes, unquoted, trimmed again inside and put in lower case.
    EXPECT_EQ(normalizeSvgFontFamily(QStringLiteral(" ' My Font ' ")), u"my font");
    // One quote character is no quoted name.
    EXPECT_EQ(normalizeSvgFontFamily(QStringLiteral("\"")), u"\"");
    EXPECT_EQ(normalizeSvgFontFamily(QStringLiteral("'mixed\"")), u"'mixed\"");
    EXPECT_EQ(normalizeSvgFontId(QStringLiteral(" \"# F1\" ")), u"f1");
    EXPECT_EQ(stripCssStringQuotes(QStringLiteral(" 'Keep Case' ")), u"Keep Case");

    // A family that is a single quote character has to survive as a key and not shrink to an empty
    // name.
    SvgFontModelFixture fixture(fontDocument(
        "<font id='q'><font-face font-family='\"'/><glyph unicode='A'/></font>", "x"));
    EXPECT_TRUE(fixture.painter.svgFontsByFamily().contains(QStringLiteral("\"")));
}

TEST(SvgFontModelTest, FontIdsFromSourcesAndReferences)
{
    struct Case
    {
        const char *src;
        std::optional<QString> id;
    };
    // The id is the fragment after the #, in lower case, and ends at a space or comma. A url
    // without a fragment yields to the next, so none.woff is passed over for x.svg#b, and an empty
    // id, as in a.svg# or #,x, counts as none.
    const Case cases[] = {
        {"url(other.svg#F1)", QStringLiteral("f1")},
        {"URL( 'fonts.svg#a' ) format('svg')", QStringLiteral("a")},
        {"url(none.woff), url(\"x.svg#b\")", QStringLiteral("b")},
        {"'#c'", QStringLiteral("c")},
        {"x.svg#d e", QStringLiteral("d")},
        {"url(a.svg#)", std::nullopt},
        {"url(a.woff)", std::nullopt},
        {"#,x", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(extractSvgFontIdFromSrc(QString::fromUtf8(testCase.src)), testCase.id)
            << testCase.src;
    }
    EXPECT_EQ(extractSvgFontIdFromSrc(std::nullopt), std::nullopt);
}

TEST(SvgFontModelTest, KerningRulesNeedASide)
{
    // The first hkern has no selector and the second only one that does not parse, so both are
    // dropped. In the third, u1 splits at commas into A and U+42, which is B; its blank entries
    // and the bare U+ fall away without costing the rule.
    const std::optional<SvgFontDefinition> font = parsedFont(
        "<font id='f'><font-face/><glyph unicode='A'/>"
        "<hkern k='5'/><hkern u1='U+XYZ' k='6'/>"
        "<hkern u1='A, U+42 ,, U+' g2=' x , y ' k='7'/></font>");
    ASSERT_TRUE(font);
    ASSERT_EQ(font->kerningRules.size(), 1);
    const SvgFontKerningRule &rule = font->kerningRules.first();
    EXPECT_EQ(rule.k, 7);
    // The outer parentheses keep the comma between the selectors from splitting the macro's
    // arguments, which braces would not do.
    EXPECT_EQ(rule.u1, (QList<SvgUnicodeSelector> {SvgUnicodeSelector::exactText(QStringLiteral("A")),
                                                   SvgUnicodeSelector::exactText(QStringLiteral("B"))}));
    EXPECT_TRUE(rule.u2.isEmpty());
    EXPECT_EQ(rule.g2, (QSet<QString> {QStringLiteral("x"), QStringLiteral("y")}));
}
