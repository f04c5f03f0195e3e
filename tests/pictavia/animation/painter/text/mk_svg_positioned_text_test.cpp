/*
 * Pins down where each glyph lands when text carries lists of x, y, dx, dy or rotate values, and
 * how baseline settings move it. Most tests paint a whole document onto a capturing canvas, then
 * recover each glyph's drawing point and angle from the captured bounds and matrix. Expected
 * places are built from paragraph widths and baselines measured in the element's own style. The
 * tests of baseline values call the painter's static functions, and the last two call the
 * glyph-by-glyph method directly with a hand-made cursor and placement.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// One paint of a text element t, each grapheme's draw kept with the matrix it was drawn under.
class PositionedTextFixture
{
public:
    explicit PositionedTextFixture(const QString &text)
        : document(mkSvgCaptureDocument(
              QStringLiteral("<svg viewBox='0 0 400 400'>%1</svg>").arg(text)))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {}

    // Goes through the capture helper with the document, not through this fixture's painter, which
    // serves here for measuring. Call it before drawnAt or degrees, since both read the captured
    // draws.
    void paint() { mkSvgCapturePaint(document, canvas); }
    SvgNode &node(const char *id) { return *document->getElementById(QLatin1String(id)); }
    ResolvedTextStyle style(const char *id) { return painter.resolveTextStyle(node(id)); }

    std::shared_ptr<const MkSvgParagraph> paragraph(const QString &text, const char *id = "t")
    {
        // Measures in the style of the element named by id, so a grapheme has the same font and
        // size as when it was drawn.
        return painter.buildTextParagraph(text, style(id));
    }
    double width(const QString &text, const char *id = "t")
    {
        return paragraph(text, id)->maxIntrinsicWidth();
    }
    // The drawing point of draw i, the grapheme's top-left corner in the glyph's own frame.
    QPointF drawnAt(qsizetype index, const QString &grapheme, const char *id = "t")
    {
        // Bounds are kept apart from the matrix, so taking off the ink offset gives the same point
        // however the glyph was turned.
        const QRectF ink = paragraph(grapheme, id)->glyphOutline().boundingRect();
        return canvas.draws().at(index).bounds.topLeft() - ink.topLeft();
    }
    double degrees(qsizetype index) const
    {
        const QTransform &transform = canvas.draws().at(index).transform;
        // A rotation holds its cosine in m11 and its sine in m12: at 30 degrees these are about
        // 0.866 and 0.5, and atan2 gives 30 back. Translation plays no part, and results run from
        // -180 to 180.
        return std::atan2(transform.m12(), transform.m11()) * 180 / std::numbers::pi;
    }

    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
    MkSvgCapturingCanvas canvas;
};

QString positionedText(const char *attributes, const char *content)
{
    // Both placeholders are filled by one arg call, so text put in for the attributes is not
    // searched again for a placeholder. The content may hold markup such as a tspan.
    return QStringLiteral("<text id='t' font-family='DejaVu Sans' font-size='20' %1>%2</text>")
        .arg(QLatin1String(attributes), QString::fromUtf8(content));
}

} // namespace

TEST(SvgPositionedTextTest, TheLastRotateValueRepeats)
{
    PositionedTextFixture fixture(positionedText("x='10' y='50' rotate='10 20'", "ABCD"));
    fixture.paint();
    ASSERT_EQ(fixture.canvas.draws().size(), 4);
    // A takes 10 and B takes 20; C and D are past the end of the list and keep 20.
    const double expected[] = {10, 20, 20, 20};
    for (qsizetype index = 0; index < 4; ++index) {
        EXPECT_NEAR(fixture.degrees(index), expected[index], 1e-9) << index;
    }
}

TEST(SvgPositionedTextTest, ATspansOwnRotateListCountsFromItsOwnFirstCharacter)
{
    PositionedTextFixture fixture(
        positionedText("x='10' y='50' rotate='5'", "ABC<tspan rotate='30 40'>DE</tspan>"));
    fixture.paint();
    ASSERT_EQ(fixture.canvas.draws().size(), 5);
    // D is the fourth character of the text but the first of the tspan, so it takes 30. The outer
    // list's single 5 repeats over A, B and C.
    const double expected[] = {5, 5, 5, 30, 40};
    for (qsizetype index = 0; index < 5; ++index) {
        EXPECT_NEAR(fixture.degrees(index), expected[index], 1e-9) << index;
    }
}

TEST(SvgPositionedTextTest, AnXListPlacesEachCharacterAndExtraValuesPlaceNothing)
{
    PositionedTextFixture fixture(positionedText("x='10 20 30' y='50'", "AB"));
    fixture.paint();
    // The third x, 30, has no character to place and must not produce a draw.
    ASSERT_EQ(fixture.canvas.draws().size(), 2);
    EXPECT_NEAR(fixture.drawnAt(0, QStringLiteral("A")).x(), 10, 1e-6);
    EXPECT_NEAR(fixture.drawnAt(1, QStringLiteral("B")).x(), 20, 1e-6);
    // Both sit on the baseline: the top is the baseline less the ascent.
    const double ascent = fixture.paragraph(QStringLiteral("A"))->alphabeticBaseline();
    EXPECT_NEAR(fixture.drawnAt(1, QStringLiteral("B")).y(), 50 - ascent, 1e-6);
}

TEST(SvgPositionedTextTest, ADxListOnAMiddleAnchoredRunMovesEveryGlyphByHalfTheRun)
{
    PositionedTextFixture fixture(
        positionedText("x='100' y='50' dx='5 5' text-anchor='middle'", "AB"));
    fixture.paint();
    ASSERT_EQ(fixture.canvas.draws().size(), 2);
    // The anchor offset is half of the plain run's width, without the dx values. If A and B were
    // 14 wide each and AB 28, A would land at 105 - 14 = 91 and B at 105 + 14 + 5 - 14 = 110.
    const double half = fixture.width(QStringLiteral("AB")) / 2;
    const double a = fixture.width(QStringLiteral("A"));
    // Each shift counts once: the first moved the pen as the text began.
    EXPECT_NEAR(fixture.drawnAt(0, QStringLiteral("A")).x(), 105 - half, 1e-6);
    EXPECT_NEAR(fixture.drawnAt(1, QStringLiteral("B")).x(), 105 + a + 5 - half, 1e-6);
}

TEST(SvgPositionedTextTest, ATspanPlacedGlyphByGlyphAfterAWholeRunStartsAtThePen)
{
    // The text's one x was taken by its own run; the tspan's shifts count from the pen after it.
    PositionedTextFixture fixture(
        positionedText("x='10' y='50'", "Q<tspan dx='6 6' dy='-4 8'>RS</tspan>"));
    fixture.paint();
    ASSERT_EQ(fixture.canvas.draws().size(), 3);
    const double q = fixture.width(QStringLiteral("Q"));
    const double r = fixture.width(QStringLiteral("R"));
    // Q keeps the unshifted baseline, so its y is the reference for both tspan glyphs.
    const QPointF onQ = fixture.drawnAt(0, QStringLiteral("Q"));
    const QPointF onR = fixture.drawnAt(1, QStringLiteral("R"));
    const QPointF onS = fixture.drawnAt(2, QStringLiteral("S"));
    EXPECT_NEAR(onR.x(), 10 + q + 6, 1e-6);
    EXPECT_NEAR(onR.y(), onQ.y() - 4, 1e-6);
    EXPECT_NEAR(onS.x(), 10 + q + 6 + r + 6, 1e-6);
    // Shifts add up along the run: -4 for R, then 8 more for S, which leaves S 4 below Q.
    EXPECT_NEAR(onS.y(), onQ.y() + 4, 1e-6);
}

TEST(SvgPositionedTextTest, BaselineShiftValues)
{
    struct Case
    {
        QVariant value;
        // Percentages are taken of this height. When it is absent, 1.2 times the font size stands
        // in: 50% at size 20 gives 12, while an explicit 30 gives 15.
        std::optional<double> lineHeight;
        double fontSize;
        // Positive values raise the text, so sub is negative.
        double shift;
    };
    // At size 20, sub lowers by 0.3 of the size and super raises by 0.4. An ex counts as half an
    // em, so 2ex at size 10 is 10. Keywords are matched despite case and surrounding spaces, an
    // unset value means no shift, and results are clamped to 4096 either way.
    const Case cases[] = {
        {QStringLiteral("50%"), std::nullopt, 20, 12},
        {QStringLiteral("50%"), 30.0, 20, 15},
        {QStringLiteral("sub"), std::nullopt, 20, -6},
        {QStringLiteral("super"), std::nullopt, 20, 8},
        {QStringLiteral("3em"), std::nullopt, 10, 30},
        {QStringLiteral("2ex"), std::nullopt, 10, 10},
        {QStringLiteral("7px"), std::nullopt, 10, 7},
        {QStringLiteral(" Baseline "), std::nullopt, 10, 0},
        {99999.0, std::nullopt, 10, 4096},
        {QStringLiteral("-99999"), std::nullopt, 10, -4096},
        {QVariant(), std::nullopt, 10, 0},
    };
    for (const Case &each : cases) {
        EXPECT_NEAR(AnimatedSvgPainter::resolveBaselineShift(each.value, each.lineHeight,
                                                             each.fontSize),
                    each.shift, 1e-9)
            << each.value.toString().toStdString();
    }
}

TEST(SvgPositionedTextTest, ABaselineShiftRaisesEveryGlyph)
{
    // An unshifted copy with the same x list serves as the reference, so the check needs no font
    // metrics.
    PositionedTextFixture plain(positionedText("x='10 30' y='50'", "AB"));
    plain.paint();
    PositionedTextFixture raised(positionedText("x='10 30' y='50' baseline-shift='50%'", "AB"));
    raised.paint();
    ASSERT_EQ(raised.canvas.draws().size(), 2);
    for (qsizetype index = 0; index < 2; ++index) {
        const QString grapheme = QString(QLatin1Char(char('A' + index)));
        // y grows downwards, so the raised glyph has the smaller y. The gap is 50% of the 24 line
        // height that size 20 gives.
        EXPECT_NEAR(plain.drawnAt(index, grapheme).y() - raised.drawnAt(index, grapheme).y(), 12,
                    1e-6);
    }
}

TEST(SvgPositionedTextTest, DominantBaselinesTakeTheirDistancesFromTheTop)
{
    PositionedTextFixture fixture(positionedText("", "Ag"));
    const std::shared_ptr<const MkSvgParagraph> paragraph = fixture.paragraph(QStringLiteral("Ag"));
    const double height = paragraph->height();
    const double ascent = paragraph->alphabeticBaseline();
    struct Case
    {
        // The two distances are the expected results for horizontal and vertical writing, each
        // measured down from the paragraph's top.
        SvgDominantBaseline baseline;
        double horizontal;
        double vertical;
    };
    // Vertical writing changes two rows, alphabetic and mathematical, which both move to half the
    // height. The others expect the same distance in either mode.
    const Case cases[] = {
        {SvgDominantBaseline::alphabetic, ascent, height / 2},
        {SvgDominantBaseline::middle, height / 2, height / 2},
        {SvgDominantBaseline::central, height / 2, height / 2},
        {SvgDominantBaseline::hanging, 0.8 * ascent, 0.8 * ascent},
        {SvgDominantBaseline::mathematical, 0.75 * ascent, height / 2},
        {SvgDominantBaseline::textBeforeEdge, 0, 0},
        {SvgDominantBaseline::textAfterEdge, height, height},
        {SvgDominantBaseline::ideographic, paragraph->ideographicBaseline(),
         paragraph->ideographicBaseline()},
    };
    for (const Case &each : cases) {
        // Leaving out the writing mode gives the horizontal distance.
        EXPECT_NEAR(AnimatedSvgPainter::resolveBaselineReference(each.baseline, *paragraph),
                    each.horizontal, 1e-9)
            << svgDominantBaselineText(each.baseline).toStdString();
        EXPECT_NEAR(AnimatedSvgPainter::resolveBaselineReference(each.baseline, *paragraph,
                                                                 SvgWritingMode::verticalRl),
                    each.vertical, 1e-9)
            << svgDominantBaselineText(each.baseline).toStdString();
    }
}

TEST(SvgPositionedTextTest, GlyphsSitOnTheirDominantBaseline)
{
    for (const char *baseline : {"middle", "hanging", "text-after-edge"}) {
        // The temporary byte array behind constData lasts until the end of this declaration, by
        // which time positionedText has copied the characters.
        PositionedTextFixture fixture(positionedText(
            QStringLiteral("x='10 30' y='50' dominant-baseline='%1'").arg(QLatin1String(baseline))
                .toUtf8()
                .constData(),
            "AB"));
        fixture.paint();
        ASSERT_EQ(fixture.canvas.draws().size(), 2) << baseline;
        const std::shared_ptr<const MkSvgParagraph> paragraph =
            fixture.paragraph(QStringLiteral("A"));
        const double reference = AnimatedSvgPainter::resolveBaselineReference(
            fixture.style("t").dominantBaseline(), *paragraph);
        // If the two baselines coincided, the position check below could not tell this setting
        // from the default.
        EXPECT_NE(reference, paragraph->alphabeticBaseline()) << baseline;
        EXPECT_NEAR(fixture.drawnAt(0, QStringLiteral("A")).y(), 50 - reference, 1e-6)
            << baseline;
    }
}

TEST(SvgPositionedTextTest, ATransformedTextWithAnXListIsTurnedOnce)
{
    PositionedTextFixture fixture(positionedText("transform='rotate(30)' x='10 40' y='50'", "AB"));
    fixture.paint();
    ASSERT_EQ(fixture.canvas.draws().size(), 2);
    for (qsizetype index = 0; index < 2; ++index) {
        // Applying the element's transform on the canvas and again for each glyph would show up
        // here as 60.
        EXPECT_NEAR(fixture.degrees(index), 30, 1e-9);
    }
    // The points stay in the text's own space; the canvas turns them.
    EXPECT_NEAR(fixture.drawnAt(0, QStringLiteral("A")).x(), 10, 1e-6);
    EXPECT_NEAR(fixture.drawnAt(1, QStringLiteral("B")).x(), 40, 1e-6);
}

TEST(SvgPositionedTextTest, ARunPlacedGlyphByGlyphCountsGraphemesAndGivesThePenBack)
{
    PositionedTextFixture fixture(positionedText("", "x"));
    SvgNode &node = fixture.node("t");
    const ResolvedTextStyle style = fixture.style("t");
    TextCursor cursor;
    cursor.x = 10;
    cursor.y = 50;
    // Two characters are taken as already drawn, so the y list is read from index 2: A gets 60,
    // the accented cluster 70 and B 80. The final 90 is left unused.
    cursor.charIndex = 2;
    AnimatedSvgPainter::TextRunPlacement placement;
    placement.rotate = {0};
    placement.y = {0, 0, 60, 70, 80, 90};
    // e with two acute accents: the first composes, the second stays in the cluster.
    const QString text = QStringLiteral("Ae\u0301\u0301B");
    const double advance = fixture.painter.paintPlainTextWithPositions(
        fixture.canvas, {}, cursor, node, style, text, placement);
    // Three graphemes move the index from 2 to 5. The string has five UTF-16 units, so counting
    // those would end at 7 and pick the wrong y for B.
    EXPECT_EQ(cursor.charIndex, 5);
    EXPECT_EQ(cursor.chunkCharCount, 3);
    // The pen's x comes back as it went in, and the distance covered is reported through the
    // return value. The y keeps the last listed value used.
    EXPECT_EQ(cursor.x, 10);
    EXPECT_EQ(cursor.y, 80);
    // The middle cluster is measured in its composed form, so its width is that of one accented
    // glyph.
    const double expected = fixture.width(QStringLiteral("A"))
                            + fixture.width(QStringLiteral("\u00E9\u0301"))
                            + fixture.width(QStringLiteral("B"));
    EXPECT_NEAR(advance, expected, 1e-9);
    EXPECT_EQ(fixture.canvas.draws().size(), 3);
}

TEST(SvgPositionedTextTest, LetterSpacingStandsBetweenGlyphsOnly)
{
    PositionedTextFixture fixture(positionedText("x='10' y='50' rotate='0' letter-spacing='4'", "AB"));
    SvgNode &node = fixture.node("t");
    TextCursor cursor;
    cursor.x = 10;
    AnimatedSvgPainter::TextRunPlacement placement;
    placement.rotate = {0};
    ResolvedTextStyle::Fields fields = fixture.style("t").fields();
    // Calling the method directly exposes the advance, which a paint of the whole document would
    // not return.
    const double advance = fixture.painter.paintPlainTextWithPositions(
        fixture.canvas, {}, cursor, node, fixture.style("t"), QStringLiteral("AB"), placement);
    // The glyph widths must come from a style without spacing; otherwise the 4 could already be
    // inside a and b and be counted again below.
    fields.letterSpacing = 0;
    const ResolvedTextStyle unspaced(fields);
    const double a = fixture.painter.buildTextParagraph(QStringLiteral("A"), unspaced)->maxIntrinsicWidth();
    const double b = fixture.painter.buildTextParagraph(QStringLiteral("B"), unspaced)->maxIntrinsicWidth();
    // Two glyphs have one gap, so 4 is added once, with nothing after B.
    EXPECT_NEAR(advance, a + 4 + b, 1e-9);
}
