#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

namespace {

// A document, a painter over it, and the styles of its elements.
class ParagraphFixture
{
public:
    explicit ParagraphFixture(const char *svg = "<svg/>")
        : document(std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg))))
        , painter(document, {}, {}, {}, {}, std::nullopt, false)
    {}

    SvgNode &node(const char *id) { return *document->getElementById(QLatin1String(id)); }
    ResolvedTextStyle style(const char *id) { return painter.resolveTextStyle(node(id)); }

    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

ResolvedTextStyle styleWith(const std::function<void(ResolvedTextStyle::Fields &)> &change)
{
    ResolvedTextStyle::Fields fields;
    change(fields);
    return ResolvedTextStyle(fields);
}

} // namespace

TEST(SvgParagraphTest, FamilyTextSplitsIntoFamilyAndFallbacks)
{
    EXPECT_EQ(AnimatedSvgPainter::splitFontFamilyText(QStringLiteral("'My Font', , Other")),
              QStringList({QStringLiteral("'My Font'"), QStringLiteral("Other")}));
    EXPECT_EQ(AnimatedSvgPainter::splitFontFamilyText(QStringLiteral("DejaVu Sans")),
              QStringList({QStringLiteral("DejaVu Sans")}));
    EXPECT_TRUE(AnimatedSvgPainter::splitFontFamilyText(std::nullopt).isEmpty());
}

TEST(SvgParagraphTest, VariantKeywordsAddTheirFeatures)
{
    struct Case
    {
        void (*add)(SvgFontFeatures &, const QString &);
        const char *value;
        SvgFontFeatures features;
    };
    const Case cases[] = {
        {&AnimatedSvgPainter::addFontVariantLigaturesFeature,
         "none",
         {{"liga", 0}, {"clig", 0}, {"dlig", 0}, {"hlig", 0}, {"calt", 0}}},
        {&AnimatedSvgPainter::addFontVariantLigaturesFeature,
         "common-ligatures no-contextual",
         {{"liga", 1}, {"clig", 1}, {"calt", 0}}},
        {&AnimatedSvgPainter::addFontVariantLigaturesFeature, "normal", {}},
        {&AnimatedSvgPainter::addFontVariantNumericFeatures,
         "ordinal slashed-zero diagonal-fractions stacked-fractions",
         {{"ordn", 1}, {"zero", 1}, {"frac", 1}, {"afrc", 1}}},
        {&AnimatedSvgPainter::addFontVariantNumericFeatures, "normal", {}},
        {&AnimatedSvgPainter::addFontVariantCapsFeatures,
         "all-petite-caps",
         {{"pcap", 1}, {"c2pc", 1}}},
        {&AnimatedSvgPainter::addFontVariantCapsFeatures, "small-caps unicase", {}},
    };
    for (const Case &testCase : cases) {
        SvgFontFeatures features;
        testCase.add(features, QLatin1String(testCase.value));
        EXPECT_EQ(features, testCase.features) << testCase.value;
    }
    EXPECT_EQ(AnimatedSvgPainter::resolveTextRenderingFeatures(QStringLiteral(" OPTIMIZESPEED ")),
              SvgFontFeatures({{"kern", 0}, {"liga", 0}}));
    EXPECT_EQ(
        AnimatedSvgPainter::resolveTextRenderingFeatures(QStringLiteral("geometricPrecision")),
        SvgFontFeatures({{"kern", 1}}));
    EXPECT_TRUE(AnimatedSvgPainter::resolveTextRenderingFeatures(QStringLiteral("auto")).isEmpty());
}

TEST(SvgParagraphTest, VariationSettingsAndTheAxesOfAParagraph)
{
    using Variations = QList<SvgFontVariation>;
    EXPECT_EQ(AnimatedSvgPainter::parseFontVariationSettings(
                  QStringLiteral("'wght' 600, \"wdth\", 'abc' 5, 'slnt' -10.5, 'GRAD' x")),
              Variations({{"wght", 600}, {"wdth", 1}, {"slnt", -10.5}, {"GRAD", 1}}));

    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    const auto axes = [&painter](double stretch, const char *optical) {
        return painter
            .buildTextParagraph(QStringLiteral("a"),
                                styleWith([&](ResolvedTextStyle::Fields &fields) {
                                    fields.fontStretch = stretch;
                                    fields.fontOpticalSizing = QLatin1String(optical);
                                    fields.fontVariationSettings = QStringLiteral("'wght' 700");
                                }))
            ->style()
            .variations;
    };
    EXPECT_EQ(axes(100.05, "none"), Variations({{"wght", 700}}));
    EXPECT_EQ(axes(100.2, "none"), Variations({{"wdth", 100.2}, {"wght", 700}}));
    EXPECT_EQ(axes(100, "auto"), Variations({{"opsz", 16}, {"wght", 700}}));
}

TEST(SvgParagraphTest, TheFillParagraphTakesTheStyle)
{
    ParagraphFixture fixture(
        "<svg><text id='t' font-size='20' font-family='DejaVu Sans, serif' fill='red'"
        " font-variant='small-caps' font-variant-ligatures='none' font-kerning='normal'"
        " font-variant-position='sub' text-transform='uppercase' unicode-bidi='embed'"
        " text-decoration='underline' text-decoration-color='blue' line-height='30px'"
        " style='text-shadow: 1px 2px green; font-size-adjust: 0.96'>e&#x301;</text></svg>");
    const std::shared_ptr<const MkSvgParagraph> paragraph =
        fixture.painter.buildTextParagraph(QStringLiteral("e\u0301"), fixture.style("t"));
    const MkSvgParagraph::Style &run = paragraph->style();
    EXPECT_EQ(run.text, QStringLiteral("\u202A\u00C9\u202C"));
    EXPECT_EQ(run.fontSize, 40);
    EXPECT_EQ(run.families.first(), "DejaVu Sans");
    EXPECT_EQ(run.families.size(), 6);
    EXPECT_EQ(run.foreground.color, QColor(Qt::red));
    EXPECT_EQ(run.features, SvgFontFeatures({{"smcp", 1},
                                             {"liga", 0},
                                             {"clig", 0},
                                             {"dlig", 0},
                                             {"hlig", 0},
                                             {"calt", 0},
                                             {"subs", 1},
                                             {"kern", 1}}));
    EXPECT_EQ(run.decorations, SvgTextDecorationLines(SvgTextDecorationLine::underline));
    EXPECT_EQ(run.decorationColor, QColor(Qt::blue));
    EXPECT_EQ(run.heightMultiplier, 30.0 / 40.0);
    EXPECT_EQ(run.shadows, QList<SvgTextShadow>({{QColor(0, 128, 0), 1, 2, 0}}));
    EXPECT_DOUBLE_EQ(paragraph->height(), 30);
    EXPECT_GT(paragraph->maxIntrinsicWidth(), 0);
    EXPECT_FALSE(paragraph->glyphOutline().isEmpty());
}

TEST(SvgParagraphTest, StrokeParagraphsFromTheStrokeProperties)
{
    ParagraphFixture fixture("<svg><defs><linearGradient id='g'/></defs>"
                             "<text id='wide' stroke='blue' stroke-width='250' stroke-opacity='0.5'"
                             " stroke-linecap='round' stroke-linejoin='bevel'>A</text>"
                             "<text id='zero' stroke='blue' stroke-width='0'>A</text>"
                             "<text id='none' stroke='none'>A</text><text id='plain'>A</text>"
                             "<text id='bogus' stroke='nocolour'>A</text>"
                             "<text id='server' stroke='url(#g)' opacity='0.5'>A</text></svg>");
    const auto stroke = [&fixture](const char *id) {
        return fixture.painter.buildStrokeTextParagraph(QStringLiteral("A"), fixture.style(id),
                                                        fixture.node(id));
    };
    const std::shared_ptr<const MkSvgParagraph> wide = stroke("wide");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->style().foreground.toString(), "stroke #800000ff w100 round bevel m4 aa");
    EXPECT_FALSE(stroke("zero"));
    EXPECT_FALSE(stroke("none"));
    EXPECT_FALSE(stroke("plain"));
    EXPECT_FALSE(stroke("bogus"));
    const std::shared_ptr<const MkSvgParagraph> server = stroke("server");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->style().foreground.color.rgba(), 0x80ffffffu);
    EXPECT_TRUE(server->style().features.isEmpty());
}

TEST(SvgParagraphTest, KerningCanBeSwitchedOff)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    const auto width = [&painter](const char *kerning) {
        return painter
            .buildTextParagraph(QStringLiteral("AV"),
                                styleWith([&](ResolvedTextStyle::Fields &fields) {
                                    fields.fontFamily = QStringLiteral("DejaVu Sans");
                                    fields.fontSize = 100;
                                    fields.fontKerning = QLatin1String(kerning);
                                }))
            ->maxIntrinsicWidth();
    };
    EXPECT_LT(width("normal"), width("none") - 1);
    EXPECT_EQ(width("auto"), width("normal"));
}

TEST(SvgParagraphTest, MetricsOutlineAndDecorationsSitOnTheLine)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    const ResolvedTextStyle style = styleWith([](ResolvedTextStyle::Fields &fields) {
        fields.fontFamily = QStringLiteral("DejaVu Sans");
        fields.fontSize = 50;
        fields.decorations = {SvgTextDecoration::underline, SvgTextDecoration::overline};
    });
    const std::shared_ptr<const MkSvgParagraph> paragraph =
        painter.buildTextParagraph(QStringLiteral("Hx"), style);
    const double baseline = paragraph->alphabeticBaseline();
    EXPECT_GT(baseline, 0);
    EXPECT_NEAR(paragraph->height(), paragraph->ideographicBaseline(), 1e-9);
    const QRectF ink = paragraph->glyphOutline().boundingRect();
    // Capital H stands on the baseline and rises about 0.73 em.
    EXPECT_NEAR(ink.bottom(), baseline, 0.5);
    EXPECT_NEAR(baseline - ink.top(), 0.73 * 50, 2);
    EXPECT_GE(ink.left(), 0);
    EXPECT_LE(ink.right(), paragraph->maxIntrinsicWidth() + 0.5);
    const QRectF lines = paragraph->decorationOutline().boundingRect();
    EXPECT_GT(lines.bottom(), baseline);
    EXPECT_LT(lines.top(), ink.top());
    EXPECT_NEAR(lines.width(), paragraph->maxIntrinsicWidth(), 1e-6);

    MkRecordingSvgCanvas canvas;
    paragraph->paint(canvas, QPointF(10, 20));
    ASSERT_EQ(canvas.paths().size(), 2);
    EXPECT_EQ(canvas.paths().at(0).first.boundingRect(), ink.translated(10, 20));
}

TEST(SvgParagraphTest, EveryDecorationStyleDrawsAcrossTheRun)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    for (const char *lineStyle : {"solid", "double", "dotted", "dashed", "wavy"}) {
        const ResolvedTextStyle style = styleWith([&](ResolvedTextStyle::Fields &fields) {
            fields.fontSize = 30;
            fields.decorations = {SvgTextDecoration::lineThrough};
            fields.textDecorationStyle = QLatin1String(lineStyle);
            fields.textDecorationThickness = 2;
        });
        const std::shared_ptr<const MkSvgParagraph> paragraph =
            painter.buildTextParagraph(QStringLiteral("text"), style);
        const QRectF lines = paragraph->decorationOutline().boundingRect();
        EXPECT_NEAR(lines.left(), 0, 1.01) << lineStyle;
        EXPECT_GT(lines.right(), paragraph->maxIntrinsicWidth() - 3) << lineStyle;
        EXPECT_GE(lines.height(), 2 - 1e-9) << lineStyle;
        EXPECT_LT(lines.height(), 8) << lineStyle;
    }
}
