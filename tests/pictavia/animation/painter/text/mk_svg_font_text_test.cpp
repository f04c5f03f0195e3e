/*
 * Checks how runs set in a font defined by SVG font elements are measured and drawn. The fixture
 * parses a document, resolves the style of one element and sends a text through paintPlainText
 * onto a recording canvas; the tests then compare the returned advance and the recorded outlines
 * with hand-computed numbers. Font units scale by font size over 1000, so 600 units at size 20
 * make 12. The canvas keeps collecting paths, so a run that must be checked alone needs a fresh
 * fixture or canvas.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "support/mk_test_paths.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>

namespace {

QString svgFontFixtureText()
{
    // EXPECT is used because ASSERT cannot return from a function that has a result. If the file
    // cannot be opened, the test is marked as failed and goes on with empty text.
    QFile file(mkTestFixturePath(QStringLiteral("pictavia/svg/text/svg-font.svg")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

// Draws one text element's run through the plain-text painter onto a recording canvas.
class SvgFontTextFixture
{
public:
    explicit SvgFontTextFixture(const QString &svg = svgFontFixtureText())
        : document(std::make_shared<SvgDocument>(SvgParser::parse(svg)))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {}

    // The lookup result is dereferenced unchecked, so the id must exist in the document.
    SvgNode &node(const char *id) { return *document->getElementById(QLatin1String(id)); }

    // The run's advance, with the pen at (x, y).
    double draw(const char *id, const QString &text, double x = 10, double y = 30)
    {
        // The style is resolved again on each call, so attributes changed on the node take effect
        // in the next draw.
        SvgNode &element = node(id);
        // paintPlainText takes y before x, the reverse of this helper's own parameters.
        return painter.paintPlainText(canvas, {}, y, x, true, element,
                                      painter.resolveTextStyle(element), text);
    }

    // The left edge and width of every outline drawn, in order.
    QList<std::pair<double, double>> bars() const
    {
        // Fills and strokes count alike, so a glyph that is both stroked and filled appears twice.
        QList<std::pair<double, double>> found;
        for (const auto &[path, paint] : canvas.paths()) {
            found.append({path.boundingRect().left(), path.boundingRect().width()});
        }
        return found;
    }

    // Must stay ahead of the painter: members are initialised in declaration order and the painter
    // is built from the document.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
    MkRecordingSvgCanvas canvas;
};

void expectBars(const QList<std::pair<double, double>> &actual,
                const QList<std::pair<double, double>> &expected)
{
    // A wrong count leaves this helper at once, which keeps the at() calls below within range.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype index = 0; index < expected.size(); ++index) {
        EXPECT_NEAR(actual.at(index).first, expected.at(index).first, 1e-9) << index;
        EXPECT_NEAR(actual.at(index).second, expected.at(index).second, 1e-9) << index;
    }
}

// A font whose A and V advance 600 of 1000 units, with the kerning rules given.
QString kerningDocument(const char *rules)
{
    // The glyphs have no outline, so on their own they only show up in the advance. The rules go
    // in as the font's last children, which lets a test add a missing-glyph there as well.
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><font id='k' horiz-adv-x='600'>"
                          "<font-face font-family='K'/><glyph unicode='A' glyph-name='a'/>"
                          "<glyph unicode='V' glyph-name='v'/><glyph unicode='B'/>%1</font>"
                          "<text id='t' font-family='K' font-size='20'>x</text></svg>")
        .arg(QString::fromUtf8(rules));
}

} // namespace

TEST(SvgFontTextTest, AKerningPairTakesItsUnitsFromTheAdvance)
{
    SvgFontTextFixture fixture;
    // Two advances of 12 less 2 of kerning: 12 + 12 - 2 = 22.
    EXPECT_NEAR(fixture.draw("kerned", QStringLiteral("AV")), 22, 1e-9);
    // The font's bars: A two units wide at the pen, V after A's 12 less the 2 of kerning.
    expectBars(fixture.bars(), {{10, 2}, {20, 6}});
    // Font outlines have y pointing up, so the glyph has to be flipped to stand on the baseline at
    // 30 and rise 14 above it.
    const QRectF bar = fixture.canvas.paths().first().first.boundingRect();
    EXPECT_NEAR(bar.top(), 30 - 14, 1e-9);
    EXPECT_NEAR(bar.bottom(), 30, 1e-9);
}

TEST(SvgFontTextTest, KerningRulesMatchBySidesAndTheLastOneWins)
{
    struct Case
    {
        const char *rules;
        const char *text;
        double advance;
    };
    // At size 20 a kerning of k units removes k / 50 from the 24 of two glyphs: 100 gives 22, 300
    // gives 18 and -100 gives 26. In the range rows, V is U+0056 and so lies in U+0050-0060, while
    // U+004? covers A but not V. That is why AVA loses 2 only once, 36 - 2 = 34.
    const Case cases[] = {
        {"<hkern u1='A' u2='V' k='100'/>", "AV", 22},
        {"<hkern u1='A' u2='V' k='100'/>", "VA", 24},
        // No second side: A kerns against whatever follows it.
        {"<hkern u1='A' k='100'/>", "AB", 22},
        {"<hkern u1='A' k='100'/>", "BA", 24},
        {"<hkern u1='A' u2='V' k='100'/><hkern u1='A' u2='V' k='300'/>", "AV", 18},
        {"<hkern u1='A' u2='V' k='300'/><hkern u1='U+0041' g2='v' k='-100'/>", "AV", 26},
        {"<hkern g1='a' u2='U+0050-0060' k='50'/>", "AV", 23},
        {"<hkern u1='U+004?' g2='v' k='100'/>", "AVA", 34},
    };
    // The rules are part of the document, so each row needs its own fixture.
    for (const Case &testCase : cases) {
        SvgFontTextFixture fixture(kerningDocument(testCase.rules));
        EXPECT_NEAR(fixture.draw("t", QString::fromUtf8(testCase.text)), testCase.advance, 1e-9)
            << testCase.rules << " " << testCase.text;
    }
}

TEST(SvgFontTextTest, GlyphsAreChosenPerClusterSoNoLigatureIsUsed)
{
    SvgFontTextFixture fixture;
    // The f advances 8 and the i 10, which puts the second bar at 10 + 8 = 18.
    EXPECT_NEAR(fixture.draw("ligature", QStringLiteral("fi")), 8 + 10, 1e-9);
    expectBars(fixture.bars(), {{10, 0.8}, {18, 1}});
}

TEST(SvgFontTextTest, RightToLeftRunsDrawLastToFirstAndStartAtTheRightEnd)
{
    SvgFontTextFixture fixture;
    // Here x is the right end of the run: 290 - 24 = 266 for B, and 12 further on, 278, for A.
    EXPECT_NEAR(fixture.draw("rtl", QStringLiteral("AB"), 290, 90), 24, 1e-9);
    // B first, from x less the whole advance; A to its right.
    expectBars(fixture.bars(), {{266, 4}, {278, 2}});
}

TEST(SvgFontTextTest, AClusterWithoutGlyphLeavesADefaultAdvance)
{
    SvgFontTextFixture fixture;
    // X has no glyph but still takes the default 12, so the second A starts at 10 + 24 = 34.
    EXPECT_NEAR(fixture.draw("gap", QStringLiteral("AXA")), 36, 1e-9);
    expectBars(fixture.bars(), {{10, 2}, {34, 2}});

    // A missing glyph takes the cluster's place instead.
    SvgFontTextFixture missing(kerningDocument("<missing-glyph horiz-adv-x='100' d='M0 0H50V50Z'/>"));
    // The missing glyph's own 100 units make 2, replacing the default 12. Its shape is 50 units
    // wide and follows the first A, hence a bar at 22 of width 1.
    EXPECT_NEAR(missing.draw("t", QStringLiteral("AXA")), 12 + 2 + 12, 1e-9);
    expectBars(missing.bars(), {{22, 1}});
}

TEST(SvgFontTextTest, AnUnpaintedRunStillAdvances)
{
    SvgFontTextFixture fixture;
    // The full advance comes back even though no path reaches the canvas.
    EXPECT_NEAR(fixture.draw("unpainted", QStringLiteral("AB")), 24, 1e-9);
    EXPECT_TRUE(fixture.canvas.paths().isEmpty());
}

TEST(SvgFontTextTest, PaintOrderStrokeStrokesEachGlyphBeforeItsFill)
{
    SvgFontTextFixture fixture;
    fixture.draw("stroked", QStringLiteral("AB"));
    const auto &paths = fixture.canvas.paths();
    // Two glyphs with a stroke and a fill each. The order is stroke, fill, stroke, fill, not all
    // strokes first.
    ASSERT_EQ(paths.size(), 4);
    EXPECT_EQ(paths.at(0).second.style, MkSvgPaint::Style::stroke);
    EXPECT_EQ(paths.at(1).second.style, MkSvgPaint::Style::fill);
    EXPECT_EQ(paths.at(1).second.color, QColor(0xff, 0xcc, 0x00));
    EXPECT_EQ(paths.at(2).second.style, MkSvgPaint::Style::stroke);
    EXPECT_EQ(paths.at(3).second.style, MkSvgPaint::Style::fill);

    // Without it the fill comes first.
    fixture.node("stroked").setAttribute(QStringLiteral("paint-order"), QStringLiteral("normal"));
    // A canvas of its own, because the fixture's canvas still holds the four paths from above.
    MkRecordingSvgCanvas normal;
    SvgNode &element = fixture.node("stroked");
    fixture.painter.paintPlainText(normal, {}, 30, 10, true, element,
                                   fixture.painter.resolveTextStyle(element), QStringLiteral("A"));
    ASSERT_EQ(normal.paths().size(), 2);
    EXPECT_EQ(normal.paths().at(0).second.style, MkSvgPaint::Style::fill);
}

TEST(SvgFontTextTest, ArabicFormsFollowTheJoiningNeighbours)
{
    SvgFontTextFixture fixture;
    const QString beh(QChar(0x0628));
    // Initial, medial and final beh advance 2, 4 and 6, so the bars start at 150, 152 and 156, in
    // text order from the left.
    EXPECT_NEAR(fixture.draw("arabic", beh + beh + beh, 150, 180), 2 + 4 + 6, 1e-9);
    expectBars(fixture.bars(), {{150, 0.2}, {152, 0.4}, {156, 0.6}});

    const std::shared_ptr<const SvgFontDefinition> font =
        fixture.painter.svgFontsById().value(QStringLiteral("boxes"));
    ASSERT_TRUE(font);
    struct Case
    {
        QStringList clusters;
        qsizetype index;
        double advance;
    };
    // The advance identifies the chosen glyph: 100 is the initial form, 200 the medial, 300 the
    // terminal and 400 the glyph that names no form.
    const Case cases[] = {
        {{beh, beh, beh}, 1, 200},
        // At the end after a letter of the font: terminal, which the final glyph is.
        {{QStringLiteral("A"), beh}, 1, 300},
        {{beh, beh}, 0, 100},
        // No joining neighbour: no candidate is isolated, so the one without a form.
        {{beh}, 0, 400},
        // A cluster without glyph does not join, nor does a blank one, glyph or not.
        {{QStringLiteral("X"), beh, QStringLiteral(" ")}, 1, 400},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::selectSvgFontGlyph(*font, testCase.clusters, testCase.index)
                      .horizAdvX,
                  testCase.advance)
            << testCase.clusters.join(u'|').toStdString();
    }
    // The form depends on the two neighbours alone, the one before and the one after; an absent or
    // blank neighbour does not join.
    EXPECT_EQ(AnimatedSvgPainter::resolveSvgArabicForm(*font, std::nullopt, std::nullopt),
              u"isolated");
    EXPECT_EQ(AnimatedSvgPainter::resolveSvgArabicForm(*font, QStringLiteral(" "), beh), u"initial");
    // Having a glyph in the font is enough to join, so even a Latin A before the letter makes it
    // medial.
    EXPECT_EQ(AnimatedSvgPainter::resolveSvgArabicForm(*font, QStringLiteral("A"), beh), u"medial");
    EXPECT_FALSE(AnimatedSvgPainter::isSvgJoinCandidate(*font, QStringLiteral("  ")));
}

TEST(SvgFontTextTest, SpacingAnchorsAndIndentApplyToTheRun)
{
    struct Case
    {
        const char *attributes;
        const char *text;
        double advance;
        double firstLeft;
    };
    // Letter spacing goes between the two glyphs only, 24 + 3 = 27. The anchors move the start by
    // half or all of the advance, 10 - 12 = -2 and 10 - 24 = -14. The indent also moves the start,
    // and neither changes the returned advance.
    const Case cases[] = {
        {"", "AB", 24, 10},
        {"letter-spacing='3'", "AB", 27, 10},
        // The space has no glyph: a default advance, then the word spacing.
        {"word-spacing='5'", "A B", 41, 10},
        {"word-spacing='5'", "AB", 24, 10},
        {"text-anchor='middle'", "AB", 24, -2},
        {"text-anchor='end'", "AB", 24, -14},
        {"style='text-indent: 4px'", "AB", 24, 14},
    };
    for (const Case &testCase : cases) {
        SvgFontTextFixture fixture(
            QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><font id='b' horiz-adv-x='600'>"
                           "<font-face font-family='B'/><glyph unicode='A' d='M0 0H100V100Z'/>"
                           "<glyph unicode='B' d='M0 0H100V100Z'/></font>"
                           "<text id='t' font-family='B' font-size='20' %1>x</text></svg>")
                .arg(QString::fromUtf8(testCase.attributes)));
        EXPECT_NEAR(fixture.draw("t", QString::fromUtf8(testCase.text)), testCase.advance, 1e-9)
            << testCase.attributes;
        // Guards the first() call below, which needs at least one bar.
        ASSERT_FALSE(fixture.bars().isEmpty());
        EXPECT_NEAR(fixture.bars().first().first, testCase.firstLeft, 1e-9) << testCase.attributes;
    }
}

TEST(SvgFontTextTest, APaintedDocumentSetsItsTextInTheSvgFont)
{
    SvgFontTextFixture fixture;
    // Goes through the whole document instead of draw(), so the pen positions come from the
    // document's own text layout.
    fixture.painter.paint(fixture.canvas, QSizeF(300, 200));
    // The kerned run's bars, where the text walk put its pen.
    const auto bars = fixture.bars();
    // Other text elements draw onto the same canvas, so the bars are searched for by position and
    // width instead of by index.
    const auto drawn = [&bars](double left, double width) {
        return std::any_of(bars.cbegin(), bars.cend(), [&](const std::pair<double, double> &bar) {
            return std::abs(bar.first - left) < 1e-9 && std::abs(bar.second - width) < 1e-9;
        });
    };
    EXPECT_TRUE(drawn(10, 2));
    EXPECT_TRUE(drawn(20, 6));
    // The ligature's bar never appears.
    EXPECT_FALSE(drawn(10, 18));
}
