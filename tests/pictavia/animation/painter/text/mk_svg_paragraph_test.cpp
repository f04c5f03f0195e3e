/*
 * Checks the paragraphs that the painter builds from a resolved text style. Most tests fill
 * ResolvedTextStyle::Fields, pass the style to buildTextParagraph and read back the run's style,
 * widths and outlines or the pixels it paints. A paragraph is either laid out plainly or shaped,
 * as isShaped tells, and several tests build the same text both ways and expect matching geometry.
 * Other tests cover stroke paragraphs and the painter's paragraph cache. The expected values rely
 * on installed fonts, DejaVu Sans above all, and one test also needs the fc-match and hb-shape
 * tools.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph_shaping.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A document, a painter over it, and the styles of its elements.
class ParagraphFixture
{
public:
    // The empty default document suits tests that write their style fields by hand and need no
    // element.
    explicit ParagraphFixture(const char *svg = "<svg/>")
        : document(std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg))))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {}

    // The id must exist, since the lookup result is dereferenced without a check.
    SvgNode &node(const char *id) { return *document->getElementById(QLatin1String(id)); }
    ResolvedTextStyle style(const char *id) { return painter.resolveTextStyle(node(id)); }

    // Declared before the painter, which is initialised from it.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

// Starts from default fields, so the callback names only what the test is about.
ResolvedTextStyle styleWith(const std::function<void(ResolvedTextStyle::Fields &)> &change)
{
    ResolvedTextStyle::Fields fields;
    change(fields);
    return ResolvedTextStyle(fields);
}

// The sum of the advances hb-shape reports for the text in the font's file, in font units;
// nothing when the tool or the font is missing.
std::optional<double> hbShapeAdvance(const QString &family, const QString &text,
                                     const QString &features)
{
    const QString fcMatch = QStandardPaths::findExecutable(QStringLiteral("fc-match"));
    const QString hbShape = QStandardPaths::findExecutable(QStringLiteral("hb-shape"));
    // Both tools are required; without either one there is no reference value to compare with.
    if (fcMatch.isEmpty() || hbShape.isEmpty()) {
        return std::nullopt;
    }
    QProcess match;
    // The format argument makes fc-match print nothing but the path of the file the family
    // resolves to.
    match.start(fcMatch, {QStringLiteral("-f"), QStringLiteral("%{file}"), family});
    // The output is complete only once the process has ended. By default the wait gives up after
    // 30 seconds.
    match.waitForFinished();
    const QString file = QString::fromLocal8Bit(match.readAllStandardOutput()).trimmed();
    QProcess shape;
    shape.start(hbShape, {QStringLiteral("--features=") + features, file, text});
    shape.waitForFinished();
    const QString output = QString::fromUtf8(shape.readAllStandardOutput());
    // hb-shape prints each glyph with its advance after a plus sign, so [A=0+10|V=1+-2] would give
    // 10 and -2, a sum of 8. The minus sign is therefore part of the pattern.
    static const QRegularExpression advance(QStringLiteral("\\+(-?\\d+)"));
    double sum = 0;
    for (const QRegularExpressionMatch &found : advance.globalMatch(output)) {
        sum += found.captured(1).toDouble();
    }
    // A glyph list opens with a bracket. Without one nothing was shaped, and a sum of 0 must not
    // pass for a real width.
    return output.contains(u'[') ? std::optional(sum) : std::nullopt;
}

// The callback runs after the family and size are set, so it can override them.
ResolvedTextStyle dejaVuAt100(const std::function<void(ResolvedTextStyle::Fields &)> &change)
{
    return styleWith([&](ResolvedTextStyle::Fields &fields) {
        fields.fontFamily = QStringLiteral("DejaVu Sans");
        fields.fontSize = 100;
        change(fields);
    });
}

} // namespace

TEST(SvgParagraphTest, FamilyTextSplitsIntoFamilyAndFallbacks)
{
    // Blank entries between commas are dropped, but the quotes stay on the name, unlike in
    // resolveAndExpandFontFamily.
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
        // These functions append to the list they are given, so each row starts with an empty one.
        void (*add)(SvgFontFeatures &, const QString &);
        const char *value;
        SvgFontFeatures features;
    };
    // The value none switches five ligature features off explicitly, whereas normal adds nothing
    // and leaves the font's defaults alone. The ligature and numeric values are lists of words;
    // caps is a single keyword, so "small-caps unicase" adds nothing.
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
    // The value is trimmed and compared in any case. Speed turns kerning and ligatures off,
    // geometric precision turns kerning on, and auto leaves both alone.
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
    // A tag without a readable number gets 1, as "wdth" and 'GRAD' x show, while a tag that is not
    // four characters long is dropped. Negative and fractional values are kept.
    EXPECT_EQ(AnimatedSvgPainter::parseFontVariationSettings(
                  QStringLiteral("'wght' 600, \"wdth\", 'abc' 5, 'slnt' -10.5, 'GRAD' x")),
              Variations({{"wght", 600}, {"wdth", 1}, {"slnt", -10.5}, {"GRAD", 1}}));

    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    // Returns the axes of a paragraph whose own settings are always 'wght' 700, so anything else
    // in the list was derived from the stretch or the optical sizing.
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
    // A stretch of 100.05 is close enough to normal to add no wdth axis, but 100.2 adds one.
    // Derived axes come ahead of the written settings. Automatic optical sizing adds opsz, which
    // is 16 for a style that leaves its font size at the default.
    EXPECT_EQ(axes(100.05, "none"), Variations({{"wght", 700}}));
    EXPECT_EQ(axes(100.2, "none"), Variations({{"wdth", 100.2}, {"wght", 700}}));
    EXPECT_EQ(axes(100, "auto"), Variations({{"opsz", 16}, {"wght", 700}}));
}

TEST(SvgParagraphTest, TheFillParagraphTakesTheStyle)
{
    // One element sets nearly every text property at once, so the checks below also show how the
    // properties combine.
    ParagraphFixture fixture(
        "<svg><text id='t' font-size='20' font-family='DejaVu Sans, serif' fill='red'"
        " font-variant='small-caps' font-variant-ligatures='none' font-kerning='normal'"
        " font-variant-position='sub' text-transform='uppercase' unicode-bidi='embed'"
        " text-decoration='underline' text-decoration-color='blue' line-height='30px'"
        " style='text-shadow: 1px 2px green; font-size-adjust: 0.96'>e&#x301;</text></svg>");
    const std::shared_ptr<const MkSvgParagraph> paragraph =
        fixture.painter.buildTextParagraph(QStringLiteral("e\u0301"), fixture.style("t"));
    const MkSvgParagraph::Style &run = paragraph->style();
    // The e and its combining accent become the single capital U+00C9. The embed value wraps the
    // text in U+202A and U+202C, the marks that open and close a left-to-right embedding.
    EXPECT_EQ(run.text, QStringLiteral("\u202A\u00C9\u202C"));
    // The size adjustment of 0.96 doubles the written 20 to 40, as it would against an aspect
    // value of 0.48.
    EXPECT_EQ(run.fontSize, 40);
    EXPECT_EQ(run.families.first(), "DejaVu Sans");
    // DejaVu Sans plus the five names that serif expands to.
    EXPECT_EQ(run.families.size(), 6);
    EXPECT_EQ(run.foreground.color, QColor(Qt::red));
    // The comparison includes the order: caps, ligatures, position, then kerning.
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
    // The line height is given in pixels and stored relative to the adjusted size, so it is
    // divided by 40 and not by 20. The paragraph's height then comes back to 30.
    EXPECT_EQ(run.heightMultiplier, 30.0 / 40.0);
    // The CSS colour green is (0, 128, 0), which is not Qt::green. The omitted blur counts as 0.
    EXPECT_EQ(run.shadows, QList<SvgTextShadow>({{QColor(0, 128, 0), 1, 2, 0}}));
    EXPECT_DOUBLE_EQ(paragraph->height(), 30);
    EXPECT_GT(paragraph->maxIntrinsicWidth(), 0);
    EXPECT_FALSE(paragraph->glyphOutline().isEmpty());
}

TEST(SvgParagraphTest, StrokeParagraphsFromTheStrokeProperties)
{
    // One text element for each kind of stroke: fully specified, zero width, none, absent,
    // unreadable colour and paint server.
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
    // The width of 250 is cut to 100, and the opacity of 0.5 becomes the alpha 0x80 in front of
    // the blue.
    EXPECT_EQ(wide->style().foreground.toString(), "stroke #800000ff w100 round bevel m4 aa");
    // Where there is nothing to stroke the result is null, so a caller has to test the pointer
    // before using it.
    EXPECT_FALSE(stroke("zero"));
    EXPECT_FALSE(stroke("none"));
    EXPECT_FALSE(stroke("plain"));
    EXPECT_FALSE(stroke("bogus"));
    const std::shared_ptr<const MkSvgParagraph> server = stroke("server");
    ASSERT_TRUE(server);
    // With a gradient as stroke, the foreground colour is white and carries only the opacity: 0.5
    // gives alpha 0x80.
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
    // The size of 100 makes the kerning of this pair clearly larger than the 1 px margin.
    EXPECT_LT(width("normal"), width("none") - 1);
    // The layout rounds advances to 1/64 px; the shaper does not.
    EXPECT_NEAR(width("auto"), width("normal"), 1.0 / 64);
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
    // For this single line the ideographic baseline lies at the bottom edge, so it equals the
    // height.
    EXPECT_NEAR(paragraph->height(), paragraph->ideographicBaseline(), 1e-9);
    // Outlines are in the paragraph's own coordinates, with y growing downwards from the top of
    // the line.
    const QRectF ink = paragraph->glyphOutline().boundingRect();
    // Capital H stands on the baseline and rises about 0.73 em.
    EXPECT_NEAR(ink.bottom(), baseline, 0.5);
    // At size 50 the capital should rise about 36.5 above the baseline; 2 px are allowed either
    // way.
    EXPECT_NEAR(baseline - ink.top(), 0.73 * 50, 2);
    EXPECT_GE(ink.left(), 0);
    EXPECT_LE(ink.right(), paragraph->maxIntrinsicWidth() + 0.5);
    // The rectangle spans both lines: its lower edge belongs to the underline, below the baseline,
    // and its upper edge to the overline, above the ink.
    const QRectF lines = paragraph->decorationOutline().boundingRect();
    EXPECT_GT(lines.bottom(), baseline);
    EXPECT_LT(lines.top(), ink.top());
    EXPECT_NEAR(lines.width(), paragraph->maxIntrinsicWidth(), 1e-6);

    MkRecordingSvgCanvas canvas;
    paragraph->paint(canvas, QPointF(10, 20));
    // The glyphs are one path and come first; the underline and overline together form the second.
    ASSERT_EQ(canvas.paths().size(), 2);
    // Painting only shifts the outline by the given origin.
    EXPECT_EQ(canvas.paths().at(0).first.boundingRect(), ink.translated(10, 20));
}

TEST(SvgParagraphTest, EveryDecorationStyleDrawsAcrossTheRun)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    // The bounds are loose enough to hold for each of the five styles. The right end may fall up
    // to 3 px short, as a dotted or dashed line can end in a gap. The height is at least the
    // thickness of 2, and stays under 8 even for the double and wavy lines.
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

TEST(SvgParagraphTest, RunsWithFeaturesAdvanceAsHarfBuzzShapesThem)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    const QRawFont font = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans")));
    ASSERT_TRUE(font.isValid());
    // Needed to turn hb-shape's font units into pixels.
    const double unitsPerEm = font.unitsPerEm();
    struct Case
    {
        const char *text;
        const char *kerning;
        const char *ligatures;
        const char *hbFeatures;
    };
    // Each row states the same switch twice, once as style keywords and once in hb-shape's syntax,
    // where a leading minus turns a feature off.
    for (const Case &entry : {Case{"AV", "normal", "normal", "kern"},
                              Case{"AV", "none", "normal", "-kern"},
                              Case{"ffi", "auto", "common-ligatures", "liga"},
                              Case{"ffi", "auto", "none", "-liga"}}) {
        const std::optional<double> expected = hbShapeAdvance(
            QStringLiteral("DejaVu Sans"), QLatin1String(entry.text), QLatin1String(entry.hbFeatures));
        // A missing tool fails the test here instead of skipping it.
        ASSERT_TRUE(expected) << "hb-shape (libharfbuzz-bin) is needed";
        const std::shared_ptr<const MkSvgParagraph> paragraph = painter.buildTextParagraph(
            QLatin1String(entry.text), dejaVuAt100([&](ResolvedTextStyle::Fields &fields) {
                fields.fontKerning = QLatin1String(entry.kerning);
                fields.fontVariantLigatures = QLatin1String(entry.ligatures);
            }));
        // An explicit kerning or ligature setting sends the run through the shaper, whether it
        // turns the feature on or off.
        EXPECT_TRUE(paragraph->isShaped()) << entry.text << ' ' << entry.hbFeatures;
        // Units become pixels at size 100 as sum * 100 / unitsPerEm. The narrow tolerance holds
        // because the shaper does not round advances to 1/64 px.
        EXPECT_NEAR(paragraph->maxIntrinsicWidth(), *expected * 100 / unitsPerEm, 1e-6)
            << entry.text << ' ' << entry.hbFeatures;
        EXPECT_FALSE(paragraph->glyphOutline().isEmpty());
    }
    // The ligature is one glyph where the letters were three.
    const auto contours = [&](const char *ligatures) {
        // Counts the separate contours of the outline, since the number of glyphs is not read
        // directly.
        const QPainterPath outline =
            painter
                .buildTextParagraph(QStringLiteral("ffi"),
                                    dejaVuAt100([&](ResolvedTextStyle::Fields &fields) {
                                        fields.fontVariantLigatures = QLatin1String(ligatures);
                                    }))
                ->glyphOutline();
        return outline.toSubpathPolygons().size();
    };
    EXPECT_LT(contours("common-ligatures"), contours("none"));
}

TEST(SvgParagraphTest, ShapedRunsKeepTheSpacingsAndTheBaseline)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    // Setting the kerning to normal is what forces shaping. Everything else is equal in both
    // builds, so any difference comes from the way the run is laid out.
    const auto build = [&](bool shaped, double letterSpacing, double wordSpacing) {
        return painter.buildTextParagraph(
            QStringLiteral("H H"), dejaVuAt100([&](ResolvedTextStyle::Fields &fields) {
                fields.letterSpacing = letterSpacing;
                fields.wordSpacing = wordSpacing;
                fields.fontOpticalSizing = QStringLiteral("none");
                if (shaped) {
                    fields.fontKerning = QStringLiteral("normal");
                }
            }));
    };
    const auto plain = build(false, 0, 0);
    const auto shaped = build(true, 0, 0);
    // Without these two checks the comparisons below could set one layout against itself and prove
    // nothing.
    ASSERT_FALSE(plain->isShaped());
    ASSERT_TRUE(shaped->isShaped());
    // The plain layout rounds each of the three advances to 1/64 px, which adds up to less than
    // 0.05.
    EXPECT_NEAR(shaped->maxIntrinsicWidth(), plain->maxIntrinsicWidth(), 0.05);
    const QRectF plainInk = plain->glyphOutline().boundingRect();
    const QRectF shapedInk = shaped->glyphOutline().boundingRect();
    EXPECT_NEAR(shapedInk.top(), plainInk.top(), 0.05);
    EXPECT_NEAR(shapedInk.bottom(), plainInk.bottom(), 0.05);
    EXPECT_NEAR(shapedInk.left(), plainInk.left(), 0.05);
    // Letter spacing follows each of the three characters, word spacing the space.
    EXPECT_NEAR(build(true, 5, 0)->maxIntrinsicWidth(), shaped->maxIntrinsicWidth() + 15, 1e-6);
    EXPECT_NEAR(build(true, 0, 7)->maxIntrinsicWidth(), shaped->maxIntrinsicWidth() + 7, 1e-6);
    // Both layouts must also agree once letter spacing is added.
    EXPECT_NEAR(build(true, 5, 0)->maxIntrinsicWidth(), build(false, 5, 0)->maxIntrinsicWidth(), 0.05);
}

TEST(SvgParagraphTest, ShapedRunsTakeTheFallbackFamilyForWhatTheFirstLacks)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    const QString smiley = QString(QChar(0x263A));
    QFont roboto(QStringLiteral("Roboto"));
    // Merging is off so that the question about U+263A goes to Roboto alone and not to a font that
    // Qt would substitute.
    roboto.setStyleStrategy(QFont::NoFontMerging);
    const QRawFont first = QRawFont::fromFont(roboto);
    const QRawFont second = QRawFont::fromFont(QFont(QStringLiteral("DejaVu Sans")));
    ASSERT_TRUE(first.isValid() && second.isValid()) << "Roboto and DejaVu Sans are needed";
    // The test means something only if the first family lacks the character and the second has it.
    ASSERT_FALSE(first.supportsCharacter(QChar(0x263A)));
    ASSERT_TRUE(second.supportsCharacter(QChar(0x263A)));
    const auto build = [&](const QString &text, bool shaped) {
        return painter.buildTextParagraph(
            text, styleWith([&](ResolvedTextStyle::Fields &fields) {
                fields.fontFamily = QStringLiteral("Roboto, DejaVu Sans");
                fields.fontSize = 100;
                fields.fontOpticalSizing = QStringLiteral("none");
                // Kerning again selects the layout: normal shapes the run, while auto, with
                // optical sizing off, leaves it plain.
                fields.fontKerning = shaped ? QStringLiteral("normal") : QStringLiteral("auto");
            }));
    };
    // The fallback character stands between letters, alone, and doubled at the start, so the run
    // switches fonts in both directions as well as not at all.
    for (const QString &text :
         {QStringLiteral("A") + smiley + QStringLiteral("B"), smiley, smiley + smiley + u'a'}) {
        const auto plain = build(text, false);
        const auto shaped = build(text, true);
        ASSERT_FALSE(plain->isShaped());
        ASSERT_TRUE(shaped->isShaped());
        EXPECT_NEAR(shaped->maxIntrinsicWidth(), plain->maxIntrinsicWidth(), 0.5)
            << text.toStdString();
        const QRectF plainInk = plain->glyphOutline().boundingRect();
        const QRectF shapedInk = shaped->glyphOutline().boundingRect();
        EXPECT_NEAR(shapedInk.left(), plainInk.left(), 0.5) << text.toStdString();
        EXPECT_NEAR(shapedInk.right(), plainInk.right(), 0.5) << text.toStdString();
        EXPECT_NEAR(shapedInk.top(), plainInk.top(), 0.5) << text.toStdString();
        EXPECT_NEAR(shapedInk.bottom(), plainInk.bottom(), 0.5) << text.toStdString();
        // Equal contour counts back up the matching edges: a placeholder box or another face's
        // glyph could have a similar size but a different number of contours.
        EXPECT_EQ(shaped->glyphOutline().toSubpathPolygons().size(),
                  plain->glyphOutline().toSubpathPolygons().size())
            << text.toStdString();
    }
}

TEST(SvgParagraphTest, AWeightAxisWidensAVariableFont)
{
    // The picture tests' font set holds no Cantarell: the face joins this process alone.
    const int added = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"));
    // addApplicationFont returns -1 when it cannot load the file.
    ASSERT_GE(added, 0) << "fonts-cantarell is needed";
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    const auto build = [&](const char *settings) {
        return painter.buildTextParagraph(
            QStringLiteral("Hamburgefonstiv"), styleWith([&](ResolvedTextStyle::Fields &fields) {
                fields.fontFamily = QStringLiteral("Cantarell");
                fields.fontSize = 40;
                fields.fontVariationSettings = QLatin1String(settings);
            }));
    };
    const auto regular = build("'wght' 400");
    // The default optical size costs nothing on a font without the axis.
    const QRawFont font = QRawFont::fromFont(regular->font());
    ASSERT_TRUE(font.isValid());
    // Qt may silently substitute another family, and the axis check below would then examine the
    // wrong font.
    ASSERT_EQ(font.familyName(), QStringLiteral("Cantarell"));
    // Some installs carry a static Cantarell. A weight setting must then not cause shaping, which
    // is checked before the rest is skipped.
    if (!svgFontHasVariationAxis(font, QStringLiteral("wght"))) {
        EXPECT_FALSE(regular->isShaped());
        GTEST_SKIP() << "the installed Cantarell has no weight axis";
    }
    const auto heavy = build("'wght' 800");
    ASSERT_TRUE(heavy->isShaped());
    // Only the weight differs between the two builds, so the wider ink shows that the axis value
    // reached the glyph outlines.
    EXPECT_GT(heavy->glyphOutline().boundingRect().width(),
              regular->glyphOutline().boundingRect().width() + 1);
}

TEST(SvgParagraphTest, FillParagraphsAreCachedUnderTheirWholeStyle)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    // Text, family and size stay fixed, so a row's callback is the only difference between two
    // builds.
    const auto build = [&](const std::function<void(ResolvedTextStyle::Fields &)> &change) {
        return painter.buildTextParagraph(QStringLiteral("cached"), dejaVuAt100(change));
    };
    const auto first = build([](ResolvedTextStyle::Fields &) {});
    // Comparing shared pointers compares addresses: an equal style must return the very same
    // object, and the cache must still hold one entry.
    EXPECT_EQ(build([](ResolvedTextStyle::Fields &) {}), first);
    EXPECT_EQ(painter.renderCache().paragraphs.size(), 1);
    // Every value the paragraph draws with makes an entry of its own.
    const QList<std::function<void(ResolvedTextStyle::Fields &)>> changes = {
        [](auto &fields) { fields.color = Qt::red; },
        [](auto &fields) { fields.letterSpacing = 1; },
        [](auto &fields) { fields.wordSpacing = 3; },
        [](auto &fields) { fields.decorations = {SvgTextDecoration::underline}; },
        [](auto &fields) { fields.textShadow = QStringLiteral("1px 1px red"); },
        [](auto &fields) { fields.lineHeight = 120; },
        [](auto &fields) { fields.fontStretch = 120; },
        [](auto &fields) { fields.fontKerning = QStringLiteral("none"); },
    };
    for (qsizetype index = 0; index < changes.size(); ++index) {
        // The first paragraph is still held here, so its address cannot be reused and a different
        // pointer really means a different object.
        EXPECT_NE(build(changes.at(index)), first) << index;
    }
    // One entry for the first style and one for each of the eight changes, nine in all.
    EXPECT_EQ(painter.renderCache().paragraphs.size(), 1 + changes.size());
    // A paint-server foreground is built anew and never stored.
    MkSvgPaint shader;
    // A brush instead of a plain colour makes this a paint-server foreground, although text and
    // style equal those of the first paragraph.
    shader.shader = QBrush(Qt::green);
    const auto painted = painter.buildTextParagraph(
        QStringLiteral("cached"), dejaVuAt100([](ResolvedTextStyle::Fields &) {}), shader);
    EXPECT_NE(painted, first);
    EXPECT_TRUE(painted->style().foreground.shader);
    // The count is the same as before, so the paragraph with the brush left no entry.
    EXPECT_EQ(painter.renderCache().paragraphs.size(), 1 + changes.size());
}

TEST(SvgParagraphTest, ABlurredShadowSpreadsPastItsInk)
{
    ParagraphFixture fixture;
    AnimatedSvgPainter &painter = fixture.painter;
    // The shadow sits below the glyphs; what lies under its ink's bottom edge shows the blur.
    const auto paint = [&](const char *shadow) {
        const auto paragraph = painter.buildTextParagraph(
            QStringLiteral("I"), styleWith([&](ResolvedTextStyle::Fields &fields) {
                fields.fontFamily = QStringLiteral("DejaVu Sans");
                fields.fontSize = 40;
                fields.textShadow = QLatin1String(shadow);
            }));
        // Starts fully transparent, so the alpha of a pixel tells how much was drawn there. The
        // height leaves room for the lowest probe, 30 px under the shadow.
        QImage image(120, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        paragraph->paint(canvas, QPointF(20, 10));
        // The painter has to finish before the image is copied out.
        target.end();
        // This is where the shadow falls and not the glyph: the outline moved by the paint origin
        // (20, 10) and then by the shadow's offset of 60.
        const QRectF ink = paragraph->glyphOutline().boundingRect().translated(20, 10 + 60);
        return std::pair(image, ink);
    };
    const auto [sharp, sharpInk] = paint("0 60px #ff0000");
    const auto [blurred, blurredInk] = paint("0 60px 12px #ff0000");
    const QPoint inside = sharpInk.center().toPoint();
    // Four pixels under the shadow's lower edge: clear of a sharp shadow, but within reach of a
    // blurred one.
    const QPoint below(inside.x(), int(sharpInk.bottom()) + 4);
    EXPECT_EQ(qAlpha(sharp.pixel(inside)), 255);
    EXPECT_EQ(qAlpha(sharp.pixel(below)), 0);
    // The blurred shadow must be visible here yet only partly opaque. The wide range from 10 to
    // 200 avoids tying the test to one exact blur result.
    EXPECT_GT(qAlpha(blurred.pixel(below)), 10);
    EXPECT_LT(qAlpha(blurred.pixel(below)), 200);
    // Far past three deviations nothing is drawn, and the glyph itself stays sharp.
    EXPECT_EQ(qAlpha(blurred.pixel(inside.x(), int(sharpInk.bottom()) + 30)), 0);
    // Taking the shadow's offset of 60 back off leads to the glyph itself, which must look the
    // same with either shadow.
    const QPoint glyph = (sharpInk.center() - QPointF(0, 60)).toPoint();
    EXPECT_EQ(blurred.pixel(glyph), sharp.pixel(glyph));
    EXPECT_EQ(qAlpha(blurred.pixel(glyph)), 255);
}
