/*
 * Checks how AnimatedSvgPainter turns the text properties of an SVG element into a
 * ResolvedTextStyle. An SVG string is parsed into a document, a painter is built over it, and the
 * element with the wanted id is resolved, so parsing, inheritance and value conversion are
 * exercised together without painting. Tests that look at one element go through styleOf; those
 * that compare several elements, or pass a parent style, keep a fixture. Tables of inputs print
 * the failing input as the message.
 */
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <gtest/gtest.h>

namespace {

// A parsed document, a painter over it and a way to resolve the style of an element by id.
class TextStyleFixture
{
public:
    explicit TextStyleFixture(const char *svg)
        : m_document(std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg))))
        , m_painter(m_document, {}, {}, {}, std::nullopt, false)
    {}

    // An unknown id records a non-fatal failure and yields a default style, so the test goes on
    // without dereferencing null. With no parentStyle, inheritance can come only from the
    // element's place in the tree.
    ResolvedTextStyle style(const char *id, const ResolvedTextStyle *parentStyle = nullptr) const
    {
        const std::shared_ptr<SvgNode> node = m_document->getElementById(QLatin1String(id));
        EXPECT_TRUE(node) << id;
        return node ? m_painter.resolveTextStyle(*node, parentStyle) : ResolvedTextStyle();
    }

    AnimatedSvgPainter &painter() { return m_painter; }

private:
    // Must stay declared before m_painter: members are initialised in declaration order, and the
    // painter's constructor is given this pointer.
    std::shared_ptr<SvgDocument> m_document;
    AnimatedSvgPainter m_painter;
};

// The fixture is a temporary that dies with the return statement, so the style has to come back by
// value.
ResolvedTextStyle styleOf(const char *svg, const char *id = "t")
{
    return TextStyleFixture(svg).style(id);
}

// The attributes are pasted in as raw markup, so they must bring their own quotes. The callers'
// constData() pointer is valid only until the end of the full expression that made the array.
QByteArray textWith(const char *attributes)
{
    return QByteArray("<svg><text id='t' ") + attributes + ">A</text></svg>";
}

} // namespace

TEST(SvgTextStyleTest, BareTextHasTheDefaults)
{
    const ResolvedTextStyle style = styleOf("<svg><text id='t'>A</text></svg>");
    EXPECT_EQ(style.fontSize(), 16);
    // The value reads as alpha, red, green, blue: opaque black.
    EXPECT_EQ(style.color().rgba(), 0xff000000u);
    // Fields checked with EXPECT_FALSE are optionals with no value, unlike those whose default is
    // a keyword such as "none" or "auto".
    EXPECT_FALSE(style.fontFamily());
    EXPECT_EQ(style.fontWeight(), 400);
    EXPECT_EQ(style.fontStyle(), ResolvedTextStyle::FontStyle::normal);
    EXPECT_EQ(style.textAnchor(), SvgTextAnchor::start);
    EXPECT_EQ(style.dominantBaseline(), SvgDominantBaseline::alphabetic);
    EXPECT_EQ(style.baselineShift(), 0);
    EXPECT_EQ(style.letterSpacing(), 0);
    EXPECT_EQ(style.wordSpacing(), 0);
    EXPECT_TRUE(style.decorations().isEmpty());
    EXPECT_FALSE(style.decorationColor());
    EXPECT_EQ(style.writingMode(), SvgWritingMode::horizontalTb);
    EXPECT_TRUE(style.fontFeatures().isEmpty());
    EXPECT_EQ(style.textDirection(), Qt::LeftToRight);
    EXPECT_FALSE(style.glyphOrientationVertical());
    EXPECT_FALSE(style.unicodeBidi());
    EXPECT_EQ(style.fontStretch(), 100);
    EXPECT_FALSE(style.fontSizeAdjust());
    EXPECT_EQ(style.textIndent(), 0);
    EXPECT_EQ(style.textTransform(), "none");
    EXPECT_EQ(style.hangingPunctuation(), "none");
    EXPECT_FALSE(style.textDecorationThickness());
    EXPECT_EQ(style.textDecorationStyle(), "solid");
    EXPECT_FALSE(style.textShadow());
    EXPECT_FALSE(style.lineHeight());
    EXPECT_EQ(style.fontKerning(), "auto");
    EXPECT_EQ(style.fontVariantNumeric(), "normal");
    EXPECT_EQ(style.fontVariantLigatures(), "normal");
    EXPECT_EQ(style.fontVariantCaps(), "normal");
    EXPECT_EQ(style.fontOpticalSizing(), "auto");
    EXPECT_EQ(style.paintOrder(), "normal");
    EXPECT_EQ(style.fontVariantPosition(), "normal");
    EXPECT_EQ(style.textEmphasisPosition(), "over right");
    EXPECT_FALSE(style.textEmphasisColor());
    EXPECT_FALSE(style.textEmphasisStyle());
    EXPECT_FALSE(style.fontVariationSettings());
    // The record's own defaults are the same values.
    EXPECT_EQ(style, ResolvedTextStyle());
}

TEST(SvgTextStyleTest, FontSizeIsClampedAndItsUnitsAreNotConverted)
{
    struct Case
    {
        const char *attributes;
        double size;
    };
    // Sizes are kept within 1 to 4096, so 0 and -3 both rise to 1 and 5000 drops to 4096. A unit
    // is dropped, not applied: 2em gives 2, not 32, and 120% gives 120. Keywords such as large
    // give the default 16.
    const Case cases[] = {
        {"font-size='0'", 1},
        {"font-size='5000'", 4096},
        {"font-size='2em'", 2},
        {"font-size='x-large'", 16},
        {"font-size='12pt'", 12},
        {"style='font-size: 120%'", 120},
        {"style='font-size: large'", 16},
        {"font-size='-3'", 1},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(styleOf(textWith(testCase.attributes).constData()).fontSize(), testCase.size)
            << testCase.attributes;
    }
}

TEST(SvgTextStyleTest, InheritedFontSizesNeverCompound)
{
    // Each size is read as a plain number, so relative units never multiply with the parent's. The
    // text gets 150 whatever the 2em on the group says, and the tspan n gets 50, not half of 150.
    const TextStyleFixture fixture(
        "<svg><g font-size='2em'><text id='t' font-size='150%'>A<tspan id='s'>B"
        "<tspan id='n' font-size='50%'>C</tspan><tspan id='m'>D</tspan></tspan></text></g></svg>");
    EXPECT_EQ(fixture.style("t").fontSize(), 150);
    EXPECT_EQ(fixture.style("s").fontSize(), 150);
    EXPECT_EQ(fixture.style("n").fontSize(), 50);
    // The element m follows n but is its sibling, so it takes the 150 of s and not the 50 of n.
    EXPECT_EQ(fixture.style("m").fontSize(), 150);
}

TEST(SvgTextStyleTest, ColourComesFromFillAndTheOpacities)
{
    struct Case
    {
        const char *svg;
        // Laid out as 0xAARRGGBB, so the first two digits hold the combined opacity.
        QRgb color;
    };
    // The opacities multiply: 0.5 alone gives alpha 0x80, and 0.5 times 0.5 gives 0.25, or 0x40. A
    // gradient and an unknown colour name both end as opaque black, while fill none is fully
    // transparent.
    const Case cases[] = {
        {"<svg><text id='t' fill='none'>A</text></svg>", 0x00000000},
        {"<svg><defs><linearGradient id='g'/></defs><text id='t' fill='url(#g)'>A</text></svg>",
         0xff000000},
        {"<svg><text id='t' fill='nocolour'>A</text></svg>", 0xff000000},
        {"<svg><g fill='red'><text id='t'>A</text></g></svg>", 0xffff0000},
        // The parent's opacity is its group's, not the tspan's; its fill-opacity is inherited.
        {"<svg><text opacity='0.5' fill='red'>A<tspan id='t'>B</tspan></text></svg>", 0xffff0000},
        {"<svg><text fill-opacity='0.5' fill='red'>A<tspan id='t'>B</tspan></text></svg>",
         0x80ff0000},
        {"<svg><text id='t' fill='red' opacity='0.5' fill-opacity='0.5'>A</text></svg>",
         0x40ff0000},
        // A percentage reads as the number 50, which is clamped to 1.
        {"<svg><text id='t' fill='red' opacity='50%'>A</text></svg>", 0xffff0000},
        {"<svg><text id='t' fill='red' style='fill-opacity: 50%'>A</text></svg>", 0xffff0000},
        {"<svg><text id='t' fill='red' fill-opacity='-1'>A</text></svg>", 0x00ff0000},
    };
    for (const Case &testCase : cases) {
        const QColor color = styleOf(testCase.svg).color();
        // Comparing hexadecimal strings makes a mismatch readable channel by channel; rgba() is
        // used because the alpha is part of what is tested.
        EXPECT_EQ(QString::number(color.rgba(), 16), QString::number(testCase.color, 16))
            << testCase.svg;
    }
}

TEST(SvgTextStyleTest, SpacingsAreClampedNumbers)
{
    struct Case
    {
        const char *attributes;
        double letterSpacing;
        double wordSpacing;
    };
    // Both spacings are limited to the range -1024 to 1024, and the keyword normal means 0. As
    // with font sizes the unit is ignored, so 0.1em is 0.1 and not a tenth of the font size.
    const Case cases[] = {
        {"letter-spacing='5000' word-spacing='-5000'", 1024, -1024},
        {"letter-spacing='normal' word-spacing='normal'", 0, 0},
        {"style='letter-spacing: 0.1em; word-spacing: 3px'", 0.1, 3},
        {"letter-spacing='2.5'", 2.5, 0},
    };
    for (const Case &testCase : cases) {
        const ResolvedTextStyle style = styleOf(textWith(testCase.attributes).constData());
        EXPECT_EQ(style.letterSpacing(), testCase.letterSpacing) << testCase.attributes;
        EXPECT_EQ(style.wordSpacing(), testCase.wordSpacing) << testCase.attributes;
    }
}

TEST(SvgTextStyleTest, BaselinesWritingModesOrientationsAndPaintOrder)
{
    // On its own, alignment-baseline stands in for the dominant baseline.
    EXPECT_EQ(styleOf(textWith("alignment-baseline='middle'").constData()).dominantBaseline(),
              SvgDominantBaseline::middle);
    // When both are set on the element, dominant-baseline wins.
    EXPECT_EQ(
        styleOf(textWith("alignment-baseline='middle' dominant-baseline='hanging'").constData())
            .dominantBaseline(),
        SvgDominantBaseline::hanging);
    // Even an inherited dominant-baseline beats the element's own alignment-baseline, so the
    // fallback applies only when the whole ancestor chain has none.
    EXPECT_EQ(styleOf("<svg><g dominant-baseline='central'><text id='t' alignment-baseline="
                      "'middle'>A</text></g></svg>")
                  .dominantBaseline(),
              SvgDominantBaseline::central);

    struct ModeCase
    {
        const char *value;
        SvgWritingMode mode;
    };
    // Matching ignores case, as TB-RL shows. The short form tb maps to left-to-right columns while
    // tb-rl maps to right-to-left ones, and an unsupported value such as rl stays horizontal.
    const ModeCase modes[] = {
        {"tb", SvgWritingMode::verticalLr},          {"lr-tb", SvgWritingMode::horizontalTb},
        {"TB-RL", SvgWritingMode::verticalRl},       {"vertical-lr", SvgWritingMode::verticalLr},
        {"vertical-rl", SvgWritingMode::verticalRl}, {"rl", SvgWritingMode::horizontalTb},
    };
    for (const ModeCase &testCase : modes) {
        // The left operand has to be a QByteArray, since two plain char pointers cannot be added.
        const QByteArray attributes = QByteArray("writing-mode='") + testCase.value + "'";
        EXPECT_EQ(styleOf(textWith(attributes.constData()).constData()).writingMode(),
                  testCase.mode)
            << testCase.value;
    }

    struct OrientationCase
    {
        const char *value;
        // No value means no usable angle, which must stay distinct from an angle of 0.
        std::optional<double> degrees;
    };
    // Bare numbers and the deg suffix are accepted, negatives included. Other units, keywords and
    // non-finite numbers give no angle.
    const OrientationCase orientations[] = {
        {"90deg", 90},
        {"0", 0},
        {"-90", -90},
        {"auto", std::nullopt},
        {"1.5rad", std::nullopt},
        {"Infinity", std::nullopt},
    };
    for (const OrientationCase &testCase : orientations) {
        const QByteArray attributes =
            QByteArray("glyph-orientation-vertical='") + testCase.value + "'";
        EXPECT_EQ(styleOf(textWith(attributes.constData()).constData()).glyphOrientationVertical(),
                  testCase.degrees)
            << testCase.value;
    }

    struct OrderCase
    {
        const char *value;
        const char *order;
    };
    // Unknown words are dropped and the rest keep their order; if none remain the result is
    // normal. Repeated words are kept and missing ones are not filled in, so "fill fill" comes
    // back unchanged.
    const OrderCase orders[] = {
        {"stroke fill", "stroke fill"}, {"markers bogus", "markers"}, {"bogus words", "normal"},
        {"NORMAL", "normal"},           {"fill fill", "fill fill"},
    };
    for (const OrderCase &testCase : orders) {
        const QByteArray attributes = QByteArray("paint-order='") + testCase.value + "'";
        EXPECT_EQ(styleOf(textWith(attributes.constData()).constData()).paintOrder(),
                  QLatin1String(testCase.order))
            << testCase.value;
    }
}

TEST(SvgTextStyleTest, FeaturesListVariantThenRenderingThenSettings)
{
    // The style attribute is in double quotes because the feature tag inside it needs single ones.
    const ResolvedTextStyle style =
        styleOf(textWith("font-variant='small-caps' text-rendering='optimizeLegibility'"
                         " style=\"font-feature-settings: 'liga' 0\"")
                    .constData());
    // The small-caps variant gives smcp, optimizeLegibility gives kern, liga and clig, and the
    // explicit setting comes last. liga stands twice, first 1 and then 0, so the comparison fixes
    // both the order and the keeping of duplicates.
    const SvgFontFeatures expected = {
        {"smcp", 1}, {"kern", 1}, {"liga", 1}, {"clig", 1}, {"liga", 0}};
    EXPECT_EQ(style.fontFeatures(), expected);
}

TEST(SvgTextStyleTest, DirectionComesFromTheParentStyleUnlessTheElementHasItsOwn)
{
    // The tspan l carries direction as an attribute, while r carries it only in its style
    // declaration; the last checks depend on that difference.
    const TextStyleFixture fixture(
        "<svg><text id='t' direction='rtl'>A<tspan id='s'>B</tspan>"
        "<tspan id='l' direction='ltr'>C</tspan></text>"
        "<text id='u'>D<tspan id='r' style='direction: rtl'>E</tspan></text></svg>");
    const ResolvedTextStyle text = fixture.style("t");
    EXPECT_EQ(text.textDirection(), Qt::RightToLeft);
    // The tspan s has no direction of its own, so it takes the one in the style passed in.
    EXPECT_EQ(fixture.style("s", &text).textDirection(), Qt::RightToLeft);
    EXPECT_EQ(fixture.style("l", &text).textDirection(), Qt::LeftToRight);
    // Without a parent style the inherited property decides.
    EXPECT_EQ(fixture.style("s").textDirection(), Qt::RightToLeft);
    // Here the declaration in the style attribute counts, since no parent style is given.
    EXPECT_EQ(fixture.style("r").textDirection(), Qt::RightToLeft);
    // With one, only an own direction attribute overrides it.
    const ResolvedTextStyle plain = fixture.style("u");
    // The direction of r is a style declaration, not an attribute, so the left-to-right parent
    // style prevails.
    EXPECT_EQ(fixture.style("r", &plain).textDirection(), Qt::LeftToRight);
}

TEST(SvgTextStyleTest, TheOtherPropertiesReachTheirFields)
{
    // The group carries the properties that must be inherited and the text carries its own. The
    // inherited font size of 10 is the base for the relative lengths checked below.
    const ResolvedTextStyle style = styleOf(
        "<svg><g font-family='serif' font-weight='bold' font-style='italic' text-anchor='END'"
        " text-decoration='underline' text-decoration-color='blue' line-height='2'"
        " baseline-shift='50%' font-size='10'><text id='t' unicode-bidi='Embed'"
        " font-stretch='condensed' font-size-adjust='0.5' text-indent='1em'"
        " text-transform='UPPERCASE' hanging-punctuation='first'"
        " text-decoration-thickness='10%' text-decoration-style='dotted' text-shadow='1px 1px red'"
        " font-kerning='none' font-variant-numeric='ordinal' font-variant-ligatures='none'"
        " font-variant-caps='unicase' font-optical-sizing='none' font-variant-position='super'"
        " text-emphasis-position='under left' text-emphasis-color='Red'"
        " text-emphasis-style='filled dot' font-variation-settings=\"'wght' "
        "600\">A</text></g></svg>");
    // The generic family is replaced by a list of concrete fonts that ends in the generic name.
    EXPECT_EQ(style.fontFamily(),
              QStringLiteral("Georgia, Cambria, Times New Roman, Times, serif"));
    EXPECT_EQ(style.fontWeight(), 700);
    EXPECT_EQ(style.fontStyle(), ResolvedTextStyle::FontStyle::italic);
    // Keywords are matched without regard to case: END is accepted here, and Embed and UPPERCASE
    // come back in lower case below.
    EXPECT_EQ(style.textAnchor(), SvgTextAnchor::end);
    EXPECT_EQ(style.decorations(), SvgTextDecorationSet({SvgTextDecoration::underline}));
    EXPECT_EQ(style.decorationColor(), QColor(Qt::blue));
    // A line height without a unit multiplies the font size: 2 times 10.
    EXPECT_EQ(style.lineHeight(), 20);
    // Half the line height.
    EXPECT_EQ(style.baselineShift(), 10);
    EXPECT_EQ(style.unicodeBidi(), QStringLiteral("embed"));
    // The keyword condensed becomes a percentage of the normal width, 100.
    EXPECT_EQ(style.fontStretch(), 75);
    EXPECT_EQ(style.fontSizeAdjust(), 0.5);
    // Unlike font-size and the spacings, the indent does convert em: 1 times the font size of 10.
    EXPECT_EQ(style.textIndent(), 10);
    EXPECT_EQ(style.textTransform(), "uppercase");
    EXPECT_EQ(style.hangingPunctuation(), "first");
    // The percentage is taken of the font size: 10% of 10.
    EXPECT_EQ(style.textDecorationThickness(), 1);
    EXPECT_EQ(style.textDecorationStyle(), "dotted");
    EXPECT_EQ(style.textShadow(), QStringLiteral("1px 1px red"));
    EXPECT_EQ(style.fontKerning(), "none");
    EXPECT_EQ(style.fontVariantNumeric(), "ordinal");
    EXPECT_EQ(style.fontVariantLigatures(), "none");
    EXPECT_EQ(style.fontVariantCaps(), "unicase");
    EXPECT_EQ(style.fontOpticalSizing(), "none");
    EXPECT_EQ(style.fontVariantPosition(), "super");
    EXPECT_EQ(style.textEmphasisPosition(), "under left");
    // The emphasis colour is kept as written, capital included, and is not parsed into a QColor
    // like the decoration colour.
    EXPECT_EQ(style.textEmphasisColor(), QStringLiteral("Red"));
    EXPECT_EQ(style.textEmphasisStyle(), QStringLiteral("filled dot"));
    EXPECT_EQ(style.fontVariationSettings(), QStringLiteral("'wght' 600"));
}

TEST(SvgTextStyleTest, EmptyAndNoneKeywordsLeaveTheTextFieldsAbsent)
{
    const ResolvedTextStyle style =
        styleOf(textWith("text-emphasis-style='NONE' font-variation-settings='Normal' "
                         "text-emphasis-color='currentColor'"
                         " text-decoration-line='underline' unicode-bidi='normal' "
                         "text-decoration-color='nocolour'")
                    .constData());
    EXPECT_FALSE(style.textEmphasisStyle());
    EXPECT_FALSE(style.fontVariationSettings());
    // currentColor is stored as no colour, the same as leaving the property out.
    EXPECT_FALSE(style.textEmphasisColor());
    EXPECT_FALSE(style.unicodeBidi());
    // Only text-decoration draws lines; a colour that does not parse is none.
    EXPECT_TRUE(style.decorations().isEmpty());
    EXPECT_FALSE(style.decorationColor());
}

TEST(SvgTextStyleTest, CopyWithReplacesOnlyTheGivenValues)
{
    const ResolvedTextStyle style =
        styleOf(textWith("font-size='20' unicode-bidi='embed'").constData());
    const ResolvedTextStyle spaced = style.copyWith(3.5);
    EXPECT_EQ(spaced.letterSpacing(), 3.5);
    // A spacing of 0 is a given value, not a missing one: it replaces 3.5 and restores equality
    // with the original.
    EXPECT_EQ(spaced.copyWith(0), style);
    // The arguments are positional: letter spacing, direction, then bidi. The leading nullopt
    // keeps the spacing.
    const ResolvedTextStyle overridden =
        style.copyWith(std::nullopt, Qt::RightToLeft, QStringLiteral("bidi-override"));
    EXPECT_EQ(overridden.textDirection(), Qt::RightToLeft);
    EXPECT_EQ(overridden.unicodeBidi(), QStringLiteral("bidi-override"));
    EXPECT_EQ(overridden.fontSize(), 20);
    EXPECT_EQ(overridden.letterSpacing(), 0);
    // "Given as none" clears the value; not given keeps it.
    EXPECT_FALSE(
        style.copyWith(std::nullopt, std::nullopt, std::optional<QString>()).unicodeBidi());
    EXPECT_EQ(style.copyWith(std::nullopt, Qt::RightToLeft).unicodeBidi(), QStringLiteral("embed"));
}

TEST(SvgTextStyleTest, HostileValuesFallBackToTheDefaults)
{
    // 1e999 is too large for a double. Properties with a range end at its limit, and the others
    // return to their default or to no value.
    const ResolvedTextStyle style = styleOf(
        textWith(
            "font-size='1e999' letter-spacing='-1e999' baseline-shift='1e999' line-height='1e999px'"
            " text-indent='1e999' font-stretch='NaN' font-size-adjust='Infinity'")
            .constData());
    EXPECT_EQ(style.fontSize(), 4096);
    EXPECT_EQ(style.letterSpacing(), -1024);
    // The baseline shift has the same upper limit as the font size, 4096.
    EXPECT_EQ(style.baselineShift(), 4096);
    EXPECT_FALSE(style.lineHeight());
    EXPECT_EQ(style.textIndent(), 0);
    EXPECT_EQ(style.fontStretch(), 100);
    EXPECT_FALSE(style.fontSizeAdjust());
}
