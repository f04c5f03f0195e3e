/*
 * Exercises how one unpositioned run of text is drawn: where its left edge lands, how far it
 * advances, and which paths and canvas calls it leaves behind. Each test parses a small SVG
 * string, has the painter draw a run on a recording canvas, and compares the result with a
 * paragraph built by the same painter in the same style. The string handed to draw is what gets
 * painted; the element in the markup supplies the style. Recorded paths pile up over the life of a
 * fixture, so a path index counts from its first draw.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

namespace {

// A document whose runs are drawn one at a time onto a recording canvas.
class PlainTextFixture
{
public:
    explicit PlainTextFixture(const QString &svg)
        : document(std::make_shared<SvgDocument>(SvgParser::parse(svg)))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {}

    // The lookup is dereferenced unchecked, so the id has to exist in the markup the fixture was
    // built from.
    SvgNode &node(const char *id) { return *document->getElementById(QLatin1String(id)); }
    ResolvedTextStyle style(const char *id) { return painter.resolveTextStyle(node(id)); }

    // Draws the element's run with the pen at (x, y) and gives its advance.
    double draw(const char *id, const QString &text, double x = 50, double y = 50,
                bool firstLine = true)
    {
        // paintPlainText takes y before x, the reverse of this helper. Both are doubles, so
        // swapping them would still compile.
        return painter.paintPlainText(canvas, {}, y, x, firstLine, node(id), style(id), text);
    }

    double width(const char *id, const QString &text)
    {
        return painter.buildTextParagraph(text, style(id))->maxIntrinsicWidth();
    }

    // The left edge at which the run's paragraph was drawn: its ink less the paragraph's.
    double drawnLeft(const char *id, const QString &text, qsizetype index = 0)
    {
        // A glyph's ink seldom begins exactly at its paragraph's left edge. If the ink starts 1
        // inside the paragraph and the drawn path starts at 51, the paragraph was placed at 50.
        const QRectF ink =
            painter.buildTextParagraph(text, style(id))->glyphOutline().boundingRect();
        return canvas.paths().at(index).first.boundingRect().left() - ink.left();
    }

    // Declared ahead of painter because members are initialised in declaration order and the
    // painter's constructor takes the document.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
    MkRecordingSvgCanvas canvas;
};

QString textElement(const char *attributes)
{
    // The vertical tests below count on this font size of 20.
    return QStringLiteral("<svg><text id='t' font-family='DejaVu Sans' font-size='20' %1>x</text>"
                          "</svg>")
        .arg(QLatin1String(attributes));
}

} // namespace

TEST(SvgPlainTextTest, RightToLeftSwapsStartAndEnd)
{
    const QString text = QStringLiteral("abc");
    PlainTextFixture endRtl(textElement("text-anchor='end' direction='rtl'"));
    endRtl.draw("t", text);
    // In right-to-left text the end is the left edge, so an end anchor leaves the run starting at
    // 50, while the default start anchor puts its right edge there.
    EXPECT_NEAR(endRtl.drawnLeft("t", text), 50, 1e-6);
    PlainTextFixture startRtl(textElement("direction='rtl'"));
    startRtl.draw("t", text);
    EXPECT_NEAR(startRtl.drawnLeft("t", text), 50 - startRtl.width("t", text), 1e-6);
}

TEST(SvgPlainTextTest, TextLengthStretchesAOneCharacterRunEitherWay)
{
    for (const char *adjust : {"spacing", "spacingAndGlyphs"}) {
        PlainTextFixture probe(textElement(""));
        const double width = probe.width("t", QStringLiteral("W"));
        // Seventeen significant digits carry a double through text unchanged, so the stretch comes
        // out as exactly 2 and matches the recorded call as a string.
        const QString attributes =
            QStringLiteral("textLength='%1' lengthAdjust='%2'")
                .arg(QString::number(2 * width, 'g', 17), QLatin1String(adjust));
        PlainTextFixture fixture(textElement(attributes.toUtf8().constData()));
        const double advance = fixture.draw("t", QStringLiteral("W"));
        EXPECT_NEAR(advance, 2 * width, 1e-9) << adjust;
        EXPECT_TRUE(fixture.canvas.calls().contains(QStringLiteral("scale(2, 1)")))
            << adjust << " " << fixture.canvas.calls().join(u';').toStdString();
    }
}

TEST(SvgPlainTextTest, LetterSpacingIsHalvedAroundTheRun)
{
    PlainTextFixture fixture(textElement("letter-spacing='4'"));
    const QString text = QStringLiteral("ab");
    const double advance = fixture.draw("t", text);
    // Half of the spacing, 2, falls before the pen, which puts the paragraph at 48. The advance
    // leaves out both outer halves, hence the width less 4.
    EXPECT_NEAR(fixture.drawnLeft("t", text), 48, 1e-6);
    EXPECT_NEAR(advance, fixture.width("t", text) - 4, 1e-9);
}

TEST(SvgPlainTextTest, PaintOrderStrokeDrawsTheStrokeUnderTheFill)
{
    PlainTextFixture stroked(textElement("stroke='blue' paint-order='stroke'"));
    stroked.draw("t", QStringLiteral("a"));
    ASSERT_EQ(stroked.canvas.paths().size(), 2);
    // Paths are kept in drawing order, so the one at index 0 lies underneath.
    EXPECT_EQ(stroked.canvas.paths().at(0).second.style, MkSvgPaint::Style::stroke);
    EXPECT_EQ(stroked.canvas.paths().at(1).second.style, MkSvgPaint::Style::fill);

    PlainTextFixture normal(textElement("stroke='blue'"));
    normal.draw("t", QStringLiteral("a"));
    ASSERT_EQ(normal.canvas.paths().size(), 2);
    EXPECT_EQ(normal.canvas.paths().at(0).second.style, MkSvgPaint::Style::fill);

    PlainTextFixture unstroked(textElement("paint-order='stroke'"));
    unstroked.draw("t", QStringLiteral("a"));
    // With no stroke paint, paint-order adds no path of its own.
    ASSERT_EQ(unstroked.canvas.paths().size(), 1);
}

TEST(SvgPlainTextTest, FillNoneAndAMissingPaintServer)
{
    PlainTextFixture none(textElement("fill='none'"));
    none.draw("t", QStringLiteral("a"));
    EXPECT_TRUE(none.canvas.paths().isEmpty());
    PlainTextFixture missing(textElement("fill='url(#missing)'"));
    missing.draw("t", QStringLiteral("a"));
    ASSERT_EQ(missing.canvas.paths().size(), 1);
    // A reference to an absent paint server falls back to black, unlike none, which records no
    // path.
    EXPECT_EQ(missing.canvas.paths().first().second.color, QColor(Qt::black));
}

TEST(SvgPlainTextTest, VerticalTextRotatesLatinAndKeepsIdeographsUpright)
{
    PlainTextFixture fixture(textElement("writing-mode='tb'"));
    const double advance = fixture.draw("t", QStringLiteral("a\u4E00"));
    // Each of the two characters moves the pen down by the font size: 2 * 20 = 40.
    EXPECT_EQ(advance, 40);
    const QStringList &calls = fixture.canvas.calls();
    // The sideways Latin letter needs a full matrix; the upright ideograph is placed by translate
    // alone, so one transform call is expected.
    const qsizetype rotations =
        std::count_if(calls.cbegin(), calls.cend(), [](const QString &call) {
            return call.startsWith(QLatin1String("transform("));
        });
    EXPECT_EQ(rotations, 1);
    EXPECT_TRUE(calls.contains(QStringLiteral("translate(50, 50)")));
    EXPECT_TRUE(calls.contains(QStringLiteral("translate(50, 70)")));
    PlainTextFixture spaced(textElement("writing-mode='vertical-rl' letter-spacing='3'"));
    // Three characters have two gaps between them, giving 60 + 6 = 66.
    EXPECT_EQ(spaced.draw("t", QStringLiteral("abc")), 20 * 3 + 3 * 2);
}

TEST(SvgPlainTextTest, IndentAndHangingPunctuationBelongToTheFirstRun)
{
    PlainTextFixture indented(textElement("text-indent='10'"));
    indented.draw("t", QStringLiteral("a"));
    // The second draw is flagged as not on the first line, so it gets no indent and stays at 50.
    indented.draw("t", QStringLiteral("a"), 50, 50, false);
    EXPECT_NEAR(indented.drawnLeft("t", QStringLiteral("a"), 0), 60, 1e-6);
    EXPECT_NEAR(indented.drawnLeft("t", QStringLiteral("a"), 1), 50, 1e-6);

    PlainTextFixture hanging(textElement("hanging-punctuation='first'"));
    const QString quoted = QStringLiteral("\u201CHello\u201D");
    hanging.draw("t", quoted);
    const double quoteWidth = hanging.width("t", QStringLiteral("\u201C"));
    // A zero-width quote would let the next check pass without any hanging.
    EXPECT_GT(quoteWidth, 0);
    EXPECT_NEAR(hanging.drawnLeft("t", quoted), 50 - quoteWidth, 1e-6);
}

TEST(SvgPlainTextTest, EmphasisMarksSitOverEveryCharacterButSpaces)
{
    PlainTextFixture fixture(textElement("text-emphasis-style='circle'"));
    const QString text = QStringLiteral("a b");
    fixture.draw("t", text);
    // The run, then one mark over a and one over b.
    ASSERT_EQ(fixture.canvas.paths().size(), 3);
    const double widthA = fixture.width("t", QStringLiteral("a"));
    const double widthSpace = fixture.width("t", QStringLiteral(" "));
    const double widthB = fixture.width("t", QStringLiteral("b"));
    const QRectF markOverB = fixture.canvas.paths().at(2).first.boundingRect();
    // The middle of b lies after a, the space and half of b. The tolerance is loose because the
    // mark's ink box is compared with the middle of an advance.
    EXPECT_NEAR(markOverB.center().x(), 50 + widthA + widthSpace + widthB / 2, 1.0);
    const QRectF run = fixture.canvas.paths().at(0).first.boundingRect();
    // y grows downwards, so a smaller bottom means the mark is above the run.
    EXPECT_LT(markOverB.bottom(), run.top());
}
