/*
 * Checks text direction in painted SVG: which scripts turn a run around, how bdo elements choose
 * and force a direction, and where the pen stands afterwards. A BidiFixture parses a fragment and
 * paints it once while being constructed, so the tests read finished results from its canvas and
 * render cache. Expected positions and shapes come from paragraphs that the same painter builds in
 * a node's style, which keeps font metrics out of the test code.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One paint of a document holding a text element t; runs are found by their draws.
class BidiFixture
{
public:
    explicit BidiFixture(const QString &text)
        : document(mkSvgCaptureDocument(
              QStringLiteral("<svg viewBox='0 0 400 400'>%1</svg>").arg(text)))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {
        painter.paint(canvas, QSizeF(400, 400));
    }

    SvgNode &node(const char *id) { return *document->getElementById(QLatin1String(id)); }
    std::shared_ptr<const MkSvgParagraph> paragraph(const QString &text, const char *id = "t")
    {
        return painter.buildTextParagraph(text, painter.resolveTextStyle(node(id)));
    }
    // Where the first run's paragraph was drawn: its ink less the paragraph's own.
    double drawnLeft(const QString &text)
    {
        // With the paragraph's origin at 100 and ink starting 2 to its right, the draw's bounds
        // begin at 102, and 102 - 2 gives back 100. The canvas must hold at least one draw.
        const QRectF ink = paragraph(text)->glyphOutline().boundingRect();
        return canvas.draws().first().bounds.left() - ink.left();
    }

    // Declared ahead of the painter because members are initialised in this order and the
    // painter's constructor is handed the document.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
    MkSvgCapturingCanvas canvas;
};

QString bidiText(const char *attributes, const char *content)
{
    return QStringLiteral("<text id='t' x='100' y='50' font-family='DejaVu Sans' font-size='20' "
                          "%1>%2</text>")
        .arg(QLatin1String(attributes), QString::fromUtf8(content));
}

// Whether two outlines cover the same points, wherever they lie: the glyphs of a
// right-to-left run come in another order than those of the same picture set left to right.
bool sameBidiShape(const QPainterPath &first, const QPainterPath &second)
{
    const QRectF a = first.boundingRect();
    const QRectF b = second.boundingRect();
    // An empty outline equals nothing, so two blank pictures cannot pass as a match. Sizes are
    // compared first because the sampling below uses the first outline's size for both.
    if (a.isEmpty() || std::abs(a.width() - b.width()) > 1e-3
        || std::abs(a.height() - b.height()) > 1e-3) {
        return false;
    }
    constexpr int kSteps = 60;
    for (int row = 0; row <= kSteps; ++row) {
        for (int column = 0; column <= kSteps; ++column) {
            // Samples 61 by 61 points, each at the same offset from both boxes' corners; for a
            // width of 30, column 20 lies 10 from the left.
            const QPointF along(a.width() * column / kSteps, a.height() * row / kSteps);
            if (first.contains(a.topLeft() + along) != second.contains(b.topLeft() + along)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST(SvgBidiTest, ComplexScriptsSetTheirOwnDirection)
{
    struct Case
    {
        const char *attributes;
        const char *text;
        // True where x = 100 is the right edge of the run and not the left one: a run 40 wide then
        // starts at 60.
        bool anchoredAtItsEnd;
    };
    const Case cases[] = {
        // Arabic in a left-to-right style: its start anchor acts as an end.
        {"", "\u0645\u0631\u062D\u0628\u0627", true},
        {"text-anchor='end'", "\u0645\u0631\u062D\u0628\u0627", false},
        // Thai in a right-to-left style is set left to right.
        {"direction='rtl'", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", false},
        // Hebrew needs no shaping: the style's direction holds.
        {"", "\u05E9\u05DC\u05D5\u05DD", false},
        {"direction='rtl'", "\u05E9\u05DC\u05D5\u05DD", true},
    };
    for (const Case &each : cases) {
        BidiFixture fixture(bidiText(each.attributes, each.text));
        ASSERT_FALSE(fixture.canvas.draws().isEmpty()) << each.attributes;
        const QString text = QString::fromUtf8(each.text);
        const double width = fixture.paragraph(text)->maxIntrinsicWidth();
        EXPECT_NEAR(fixture.drawnLeft(text), each.anchoredAtItsEnd ? 100 - width : 100, 1e-6)
            << each.attributes << " " << each.text;
    }
}

TEST(SvgBidiTest, BdoAutoTakesTheFirstStrongCharacter)
{
    struct Case
    {
        const char *text;
        Qt::LayoutDirection direction;
    };
    const Case cases[] = {
        {"12 \u05D0b", Qt::RightToLeft},
        {"\u00E9\u0627", Qt::RightToLeft},
        {"a\u05D0", Qt::LeftToRight},
        {"\u0416\u05D0", Qt::LeftToRight},
        {"123", Qt::LeftToRight},
    };
    for (const Case &each : cases) {
        BidiFixture fixture(
            QStringLiteral("<text><bdo id='b' dir='auto'>%1</bdo></text>")
                .arg(QString::fromUtf8(each.text)));
        SvgNode &bdo = fixture.node("b");
        EXPECT_EQ(AnimatedSvgPainter::bidiResolveBdoDirection(
                      bdo, AnimatedSvgPainter::extractTextContent(bdo)),
                  each.direction)
            << each.text;
    }
    // An explicit dir wins over the letters, and RTL in capitals is accepted. Without dir the
    // Hebrew letter does not count, and auto with no text falls back to left to right.
    BidiFixture explicitDirections(QStringLiteral(
        "<text><bdo id='r' dir='RTL'>a</bdo><bdo id='n'>\u05D0</bdo><bdo id='e' dir='auto'/>"
        "</text>"));
    const auto direction = [&explicitDirections](const char *id) {
        SvgNode &bdo = explicitDirections.node(id);
        return AnimatedSvgPainter::bidiResolveBdoDirection(
            bdo, AnimatedSvgPainter::extractTextContent(bdo));
    };
    EXPECT_EQ(direction("r"), Qt::RightToLeft);
    EXPECT_EQ(direction("n"), Qt::LeftToRight);
    EXPECT_EQ(direction("e"), Qt::LeftToRight);
}

TEST(SvgBidiTest, NestedDirectionsAreBoundariesInALeftToRightText)
{
    BidiFixture fixture(QStringLiteral("<text id='t'>a<tspan id='r' direction='rtl'>b"
                                       "<tspan id='n'>c</tspan></tspan></text>"));
    const BidiContext rtl = AnimatedSvgPainter::buildBidiContext(fixture.node("r"));
    EXPECT_EQ(rtl.baseDirection, Qt::LeftToRight);
    EXPECT_TRUE(rtl.isDirectionBoundary());
    EXPECT_EQ(rtl.currentDirection(), Qt::RightToLeft);
    // The inner tspan names no direction and is expected back at left to right, which makes it a
    // boundary inside r.
    const BidiContext inner = AnimatedSvgPainter::buildBidiContext(fixture.node("n"));
    EXPECT_TRUE(inner.isDirectionBoundary());
    EXPECT_EQ(inner.currentDirection(), Qt::LeftToRight);
}

TEST(SvgBidiTest, ABdoWrapsItsTextInAnOverride)
{
    struct Case
    {
        const char *dir;
        const char *text;
        const char16_t *wrapped;
    };
    // U+202E and U+202D open a right-to-left and a left-to-right override, and U+202C ends either.
    const Case cases[] = {
        {"rtl", "abc", u"\u202Eabc\u202C"},
        {"ltr", "\u05D0\u05D1", u"\u202D\u05D0\u05D1\u202C"},
    };
    for (const Case &each : cases) {
        // The temporary byte array lives until this initialiser is complete, so the pointer stays
        // valid while bidiText() copies from it.
        BidiFixture fixture(
            bidiText("", QStringLiteral("<bdo id='b' dir='%1'>%2</bdo>")
                             .arg(QLatin1String(each.dir), QString::fromUtf8(each.text))
                             .toUtf8()
                             .constData()));
        const QString wrapped = QString::fromUtf16(each.wrapped);
        bool found = false;
        // The override characters leave no ink of their own, so the test looks for them in the
        // cache keys left behind by painting.
        for (const QString &key : fixture.painter.renderCache().paragraphs.keys()) {
            found = found || key.contains(wrapped);
        }
        EXPECT_TRUE(found) << each.dir;
    }
}

TEST(SvgBidiTest, ABdoSetsItsCharactersInItsOwnOrder)
{
    // Forced right to left, abc reads as cba; forced left to right, Hebrew alef bet is drawn as
    // a right-to-left bet alef would be.
    struct Case
    {
        const char *dir;
        const char *text;
        const char *looksLike;
    };
    const Case cases[] = {
        {"rtl", "abc", "cba"},
        {"ltr", "\u05D0\u05D1", "\u05D1\u05D0"},
    };
    for (const Case &each : cases) {
        BidiFixture fixture(
            bidiText("", QStringLiteral("<bdo id='b' dir='%1'>%2</bdo>")
                             .arg(QLatin1String(each.dir), QString::fromUtf8(each.text))
                             .toUtf8()
                             .constData()));
        ASSERT_EQ(fixture.canvas.paths().size(), 1) << each.dir;
        const QPainterPath plain =
            fixture.paragraph(QString::fromUtf8(each.looksLike))->glyphOutline();
        // Matching the reversed text is not enough: the drawn shape must also differ from the
        // unforced one, which catches an override without effect or a comparison that is too
        // loose.
        const QPainterPath asWritten = fixture.paragraph(QString::fromUtf8(each.text))->glyphOutline();
        EXPECT_TRUE(sameBidiShape(fixture.canvas.paths().first().first, plain)) << each.dir;
        EXPECT_FALSE(sameBidiShape(fixture.canvas.paths().first().first, asWritten)) << each.dir;
    }
}

TEST(SvgBidiTest, ABdoAdvancesThePenForWhatFollows)
{
    BidiFixture fixture(bidiText("", "<bdo dir='ltr'>ab<tspan>c</tspan></bdo><tspan>d</tspan>"));
    ASSERT_EQ(fixture.canvas.paths().size(), 3);
    const QRectF ink = fixture.paragraph(QStringLiteral("d"))->glyphOutline().boundingRect();
    // The nested c counts towards the pen as well: with advances of 25 and 11, d starts at 100 +
    // 25 + 11 = 136. Its own ink offset is subtracted below to get back to that origin.
    const double pen = 100 + fixture.paragraph(QStringLiteral("ab"))->maxIntrinsicWidth()
                       + fixture.paragraph(QStringLiteral("c"))->maxIntrinsicWidth();
    EXPECT_NEAR(fixture.canvas.paths().last().first.boundingRect().left() - ink.left(), pen, 1e-6);
}
