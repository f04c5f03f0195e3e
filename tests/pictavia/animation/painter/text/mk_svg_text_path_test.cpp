/*
 * Checks where each character lands when text is set along a path. A fixture builds a document
 * with one path and one textPath, sets it onto a capturing canvas, and lets the tests read back
 * the position and turn of every recorded draw. Expected positions are worked out from character
 * widths measured with the same painter and style, so they do not depend on the exact font
 * metrics. The cases cover overrun, wrapping, anchoring, spacing, stretching, textLength and bad
 * references; the last one paints the whole document to see where the following text begins.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A document with a path p, a circle c and one textPath t inside a text element.
class TextPathFixture
{
public:
    // Both placeholders are filled by one arg() call. With two chained calls, a %2 inside the
    // first inserted text would be replaced as well.
    TextPathFixture(const char *pathData, const QString &textPath)
        : document(mkSvgCaptureDocument(
              QStringLiteral("<svg viewBox='0 0 400 400'><defs><path id='p' d='%1'/>"
                             "<circle id='c' cx='50' cy='50' r='20'/></defs>"
                             "<text font-family='DejaVu Sans' font-size='20'>%2</text></svg>")
                  .arg(QLatin1String(pathData), textPath)))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {}

    // Sets the textPath alone and gives its advance.
    double set() { return painter.paintTextPathNode(canvas, node("t"), {}); }

    // The id has to exist in the document, since the result is dereferenced at once.
    SvgNode &node(const char *id) { return *document->getElementById(QLatin1String(id)); }
    // A character's own width, without the spacings the path adds itself.
    double width(const QString &character, const char *id = "t")
    {
        // Starts from the node's resolved style, so family and size are those the path text uses,
        // and clears only the two spacings.
        ResolvedTextStyle::Fields fields = painter.resolveTextStyle(node(id)).fields();
        fields.letterSpacing = 0;
        fields.wordSpacing = 0;
        return painter.buildTextParagraph(character, ResolvedTextStyle(fields))
            ->maxIntrinsicWidth();
    }
    // Where character draw i sits on the path, and its turn in degrees.
    QPointF origin(qsizetype index) const
    {
        // The transform maps (0, 0) to the point on the path under the middle of the character,
        // not under its left edge. Expected values therefore contain half a width, as in a + b / 2
        // for the second character.
        return canvas.draws().at(index).transform.map(QPointF(0, 0));
    }
    double degrees(qsizetype index) const
    {
        // The glyph's x axis is mapped to (m11, m12). As y grows downwards, a positive angle is a
        // clockwise turn: (0, 1) gives 90 degrees.
        const QTransform &transform = canvas.draws().at(index).transform;
        return std::atan2(transform.m12(), transform.m11()) * 180 / std::numbers::pi;
    }

    // The painter is built from the document, so the document must be declared before it.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
    MkSvgCapturingCanvas canvas;
};

void expectTextPathPoint(QPointF actual, QPointF expected, const char *what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-3) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-3) << what;
}

} // namespace

TEST(SvgTextPathTest, TextLongerThanAnOpenPathStopsAfterTheLastPenOnIt)
{
    TextPathFixture fixture("M 0 50 L 30 50",
                            QStringLiteral("<textPath id='t' href='#p'>ABCDEFGH</textPath>"));
    const double advance = fixture.set();
    const QString text = QStringLiteral("ABCDEFGH");
    double pen = 0;
    qsizetype drawn = 0;
    double lastCentre = 0;
    // Repeats the rule under test: a character is drawn as long as its pen position lies on the
    // path, and its middle is held at the end if it would fall beyond. With widths of 14, the pens
    // 0, 14 and 28 are on the path of 30, so three are drawn; the last middle would be 35 and
    // becomes 30, while the advance still counts the full 42.
    while (drawn < text.size() && pen <= 30) {
        const double width = fixture.width(text.at(drawn));
        lastCentre = std::min(pen + width / 2, 30.0);
        pen += width;
        ++drawn;
    }
    // Guards the setup: if all eight letters fitted, the overrun would not be tested.
    ASSERT_LT(drawn, text.size());
    ASSERT_EQ(fixture.canvas.draws().size(), drawn);
    EXPECT_NEAR(advance, pen, 1e-9);
    expectTextPathPoint(fixture.origin(drawn - 1), QPointF(lastCentre, 50), "last");
}

TEST(SvgTextPathTest, RightToLeftTextIsSetInLogicalOrder)
{
    TextPathFixture fixture("M 0 50 L 300 50",
                            QStringLiteral("<textPath id='t' href='#p' direction='rtl'>"
                                           "\u05D0\u05D1</textPath>"));
    fixture.set();
    ASSERT_EQ(fixture.canvas.draws().size(), 2);
    const double alef = fixture.width(QStringLiteral("\u05D0"));
    const double bet = fixture.width(QStringLiteral("\u05D1"));
    // The first letter in memory sits at the start of the path and the second follows it. The
    // direction attribute does not reverse the order along the path.
    expectTextPathPoint(fixture.origin(0), QPointF(alef / 2, 50), "alef first");
    expectTextPathPoint(fixture.origin(1), QPointF(alef + bet / 2, 50), "bet after it");
}

TEST(SvgTextPathTest, EndAnchoringNearTheStartPilesCharactersOnTheStartPoint)
{
    TextPathFixture fixture("M 10 50 L 10 250",
                            QStringLiteral("<textPath id='t' href='#p' text-anchor='end'>ABC"
                                           "</textPath>"));
    fixture.set();
    ASSERT_EQ(fixture.canvas.draws().size(), 3);
    // The run ends at offset 0, so it begins a full run width before the path. Even the last
    // middle is half a width short of the start, so all three are held at the start point, and
    // each still takes the path's downward direction.
    for (qsizetype index = 0; index < 3; ++index) {
        expectTextPathPoint(fixture.origin(index), QPointF(10, 50), "piled");
        EXPECT_NEAR(fixture.degrees(index), 90, 1e-6);
    }
}

TEST(SvgTextPathTest, AClosedPathWrapsPastItsEnd)
{
    TextPathFixture fixture("M 0 0 L 40 0 L 40 40 L 0 40 Z",
                            QStringLiteral("<textPath id='t' href='#p' startOffset='150'>AB"
                                           "</textPath>"));
    fixture.set();
    ASSERT_EQ(fixture.canvas.draws().size(), 2);
    const double a = fixture.width(QStringLiteral("A"));
    const double b = fixture.width(QStringLiteral("B"));
    // The square's outline is 4 * 40 = 160 long. With widths of 14, the middle of B would be at
    // 150 + 14 + 7 = 171, which wraps to 11.
    const double along = std::fmod(150 + a + b / 2, 160.0);
    // The first 40 units are the top edge. Only there is the distance along the path also the x
    // coordinate, as the next check assumes.
    ASSERT_LT(along, 40);
    expectTextPathPoint(fixture.origin(1), QPointF(along, 0), "wrapped onto the top edge");
    EXPECT_NEAR(fixture.degrees(1), 0, 1e-6);
}

TEST(SvgTextPathTest, ExactSpacingIgnoresLetterAndWordSpacingAndAutoAddsThem)
{
    const QString text = QStringLiteral("A B");
    // Leaving the attribute out has to behave like 'exact', so both expect the bare widths.
    for (const char *spacing : {"", "spacing='exact'", "spacing='auto'"}) {
        TextPathFixture fixture(
            "M 0 50 L 300 50",
            QStringLiteral("<textPath id='t' href='#p' letter-spacing='5' word-spacing='7' %1>"
                           "A B</textPath>")
                .arg(QLatin1String(spacing)));
        // The advance is compared with the sum of single widths: 'auto' adds 5 after A and 5 + 7
        // after the space, 17 in all.
        const double advance = fixture.set();
        double widths = 0;
        for (const QChar character : text) {
            widths += fixture.width(character);
        }
        const bool automatic = QLatin1String(spacing) == QLatin1String("spacing='auto'");
        // After A the letter spacing, after the space both; nothing after the last.
        EXPECT_NEAR(advance, widths + (automatic ? 5 + 5 + 7 : 0), 1e-9) << spacing;
    }
}

TEST(SvgTextPathTest, StretchSpreadsTheRunOverTheContourAndWidensEveryGlyph)
{
    TextPathFixture fixture("M 0 50 L 200 50",
                            QStringLiteral("<textPath id='t' href='#p' method='stretch'>AB"
                                           "</textPath>"));
    const double advance = fixture.set();
    EXPECT_NEAR(advance, 200, 1e-9);
    const double a = fixture.width(QStringLiteral("A"));
    const double b = fixture.width(QStringLiteral("B"));
    // The run is widened to fill the whole length of 200. If the two letters took 25 units
    // together, the factor would be 8.
    const double scale = 200 / (a + b);
    ASSERT_EQ(fixture.canvas.draws().size(), 2);
    for (qsizetype index = 0; index < 2; ++index) {
        // Only the x scale changes; the height stays at 1. The path is level here, so m11 holds
        // the scale directly, with no turn mixed in.
        EXPECT_NEAR(fixture.canvas.draws().at(index).transform.m11(), scale, 1e-9);
        EXPECT_NEAR(fixture.canvas.draws().at(index).transform.m22(), 1, 1e-9);
    }
    expectTextPathPoint(fixture.origin(1), QPointF(scale * (a + b / 2), 50), "B");
}

TEST(SvgTextPathTest, OwnTextAndTwoTspansAreThreeRunsEachAnchoredOnItsStart)
{
    TextPathFixture fixture("M 0 50 L 300 50",
                            QStringLiteral("<textPath id='t' href='#p' text-anchor='middle' "
                                           "startOffset='100'>A<tspan>B</tspan><tspan>C"
                                           "</tspan></textPath>"));
    const double advance = fixture.set();
    const double a = fixture.width(QStringLiteral("A"));
    const double b = fixture.width(QStringLiteral("B"));
    const double c = fixture.width(QStringLiteral("C"));
    EXPECT_NEAR(advance, a + b + c, 1e-9);
    ASSERT_EQ(fixture.canvas.draws().size(), 3);
    // The run of A starts at 100 - a / 2, so its middle is exactly on the offset. The next run is
    // placed from 100 + a, the offset plus the advance, and not from 100 + a / 2, where A visibly
    // ends. Each run is then centred on its own start in the same way.
    expectTextPathPoint(fixture.origin(0), QPointF(100, 50), "A centred on 100");
    expectTextPathPoint(fixture.origin(1), QPointF(100 + a, 50), "B centred on its start");
    expectTextPathPoint(fixture.origin(2), QPointF(100 + a + b, 50), "C centred on its start");
}

TEST(SvgTextPathTest, OwnTextMeetsItsTextLengthWhileTspansFollowTheDistribution)
{
    TextPathFixture fixture("M 0 50 L 390 50",
                            QStringLiteral("<textPath id='t' href='#p' textLength='120'>AB"
                                           "<tspan>CD</tspan></textPath>"));
    fixture.set();
    ASSERT_EQ(fixture.canvas.draws().size(), 4);
    const double a = fixture.width(QStringLiteral("A"));
    const double b = fixture.width(QStringLiteral("B"));
    const double c = fixture.width(QStringLiteral("C"));
    const double d = fixture.width(QStringLiteral("D"));
    // The own run's two letters fill the 120 units: B's centre is its half width short of it.
    expectTextPathPoint(fixture.origin(1), QPointF(120 - b + b / 2, 50), "B");
    // The distribution is computed for the textPath element as a whole, including the text in its
    // tspan, which is why four letters share three gaps.
    const TextLengthDistribution distribution = fixture.painter.computeTextLengthDistribution(
        fixture.node("t"), fixture.painter.resolveTextStyle(fixture.node("t")));
    // The value is read as a gap between characters below, which holds only in spacing mode.
    ASSERT_EQ(distribution.mode, TextLengthDistributionMode::spacing);
    const double extra = distribution.value;
    // The tolerance is wide, so the positions below use the painter's own value and not this
    // estimate; otherwise the difference would show up in D.
    EXPECT_NEAR(extra, (120 - (a + b + c + d)) / 3, 0.5);
    // The tspan starts where the own text ended, at 120, and the distribution's gap comes between
    // C and D. The tspan therefore runs on past the textLength of 120.
    expectTextPathPoint(fixture.origin(2), QPointF(120 + c / 2, 50), "C");
    expectTextPathPoint(fixture.origin(3), QPointF(120 + c + extra + d / 2, 50), "D");
}

TEST(SvgTextPathTest, OnlyTheFirstSubpathCarriesText)
{
    TextPathFixture fixture("M 0 50 L 30 50 M 0 100 L 300 100",
                            QStringLiteral("<textPath id='t' href='#p'>ABCDEF</textPath>"));
    fixture.set();
    ASSERT_FALSE(fixture.canvas.draws().isEmpty());
    // The second subpath has 300 units and room for the whole text, so fewer than six draws shows
    // that the text did not continue there.
    ASSERT_LT(fixture.canvas.draws().size(), 6);
    for (qsizetype index = 0; index < fixture.canvas.draws().size(); ++index) {
        EXPECT_NEAR(fixture.origin(index).y(), 50, 1e-9);
    }
}

TEST(SvgTextPathTest, AStraightDownPathTurnsCharactersAQuarterTurnClockwise)
{
    TextPathFixture fixture("M 20 0 L 20 300",
                            QStringLiteral("<textPath id='t' href='#p'>AB</textPath>"));
    fixture.set();
    ASSERT_EQ(fixture.canvas.draws().size(), 2);
    const double a = fixture.width(QStringLiteral("A"));
    expectTextPathPoint(fixture.origin(0), QPointF(20, a / 2), "A");
    EXPECT_NEAR(fixture.degrees(0), 90, 1e-6);
    // The glyph's baseline runs down the path: its +x goes to +y on the screen.
    const QPointF ahead = fixture.canvas.draws().at(0).transform.map(QPointF(1, 0));
    // A step of 1 along the glyph's baseline leaves x at 20 and raises y by 1, which also shows
    // that the turn adds no scaling.
    EXPECT_NEAR(ahead.x(), 20, 1e-9);
    EXPECT_NEAR(ahead.y(), a / 2 + 1, 1e-9);
}

TEST(SvgTextPathTest, AMissingOrNonPathReferenceDrawsNothingAndAdvancesNothing)
{
    // A circle is not accepted as a text path, even though the id resolves to an element.
    for (const char *href : {"#c", "#missing", ""}) {
        TextPathFixture fixture(
            "M 0 50 L 300 50",
            QStringLiteral("<textPath id='t' href='%1'>AB</textPath>").arg(QLatin1String(href)));
        EXPECT_EQ(fixture.set(), 0) << href;
        EXPECT_TRUE(fixture.canvas.draws().isEmpty()) << href;
    }
    // A path whose two points coincide has no length and no direction to turn a glyph to, so it
    // counts like a missing one.
    TextPathFixture zero("M 5 5 L 5 5", QStringLiteral("<textPath id='t' href='#p'>AB</textPath>"));
    EXPECT_EQ(zero.set(), 0);
    EXPECT_TRUE(zero.canvas.draws().isEmpty());
}

TEST(SvgTextPathTest, TheTextCursorMovesOnByTheAdvanceUsedAlongThePath)
{
    for (const char *href : {"#p", "#c"}) {
        TextPathFixture fixture(
            "M 0 50 L 300 50",
            QStringLiteral("<textPath id='t' href='%1'>AB</textPath><tspan id='after'>C</tspan>")
                .arg(QLatin1String(href)));
        // Paints the whole document instead of the textPath alone, because the cursor passes from
        // the textPath to the tspan after it only then.
        mkSvgCapturePaint(fixture.document, fixture.canvas);
        ASSERT_FALSE(fixture.canvas.draws().isEmpty());
        // C is drawn last in both cases; with the circle reference it is the only draw.
        const QRectF lastInk = fixture.canvas.draws().last().bounds;
        const ResolvedTextStyle style = fixture.painter.resolveTextStyle(fixture.node("after"));
        const QRectF ink =
            fixture.painter.buildTextParagraph(QStringLiteral("C"), style)->glyphOutline().boundingRect();
        const bool followed = QLatin1String(href) == QLatin1String("#p");
        const double pen = followed ? fixture.width(QStringLiteral("A"))
                                          + fixture.width(QStringLiteral("B"))
                                    : 0;
        // The ink of a glyph does not begin exactly at its pen position. Taking away the left edge
        // of C's own outline leaves the pen: a + b after a path that was followed, 0 after one
        // that was not.
        EXPECT_NEAR(lastInk.left() - ink.left(), pen, 1e-6) << href;
    }
}
