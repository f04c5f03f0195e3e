#include "tests/pictavia/animation/picture/hit_test/mk_hit_test_fixture.h"

#include <gtest/gtest.h>

namespace {

QString textHitSvg(const char *body)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"400\" height=\"300\">")
           + QString::fromUtf8(body) + QStringLiteral("</svg>");
}

QList<TextHitRun> textHitRunsOf(HitTestPicture &picture, const char *textId)
{
    return picture.state().buildTextHitRuns(picture.node(textId));
}

} // namespace

TEST(TextHitTest, RunShapesFollowThePositionAttributes)
{
    struct Case
    {
        const char *body;
        qsizetype runs;
    };
    const Case cases[] = {
        // One value of each list: one rectangle for the whole text.
        {"<text id=\"t\" x=\"10\" y=\"50\" dx=\"3\">abc</text>", 1},
        // Two x values: one rectangle per cluster, a composed letter counting once.
        {"<text id=\"t\" x=\"10 30\" y=\"50\">abe\u0301</text>", 3},
        {"<text id=\"t\" x=\"10\" y=\"50\" dy=\"1 2\">abc</text>", 3},
        // More rotate values than clusters, nothing else with two: still one rectangle.
        {"<text id=\"t\" x=\"10\" y=\"50\" rotate=\"10 20 30 40\">abc</text>", 1},
        {"<text id=\"t\" x=\"10\" y=\"50\" rotate=\"10 20\">abc</text>", 3},
        // A tspan inherits the list and adds its own run.
        {"<text id=\"t\" x=\"10\" y=\"50\">ab<tspan>cd</tspan></text>", 2},
        {"<text id=\"t\" x=\"10 20 30\" y=\"50\">a<tspan>bc</tspan></text>", 3},
        {"<text id=\"t\" x=\"10\" y=\"50\"></text>", 0},
    };
    for (const Case &testCase : cases) {
        HitTestPicture picture(textHitSvg(testCase.body), QSizeF(400, 300));
        EXPECT_EQ(textHitRunsOf(picture, "t").size(), testCase.runs) << testCase.body;
    }
}

TEST(TextHitTest, ASingleRunCoversTheMeasuredLineAtTheAnchor)
{
    HitTestPicture picture(textHitSvg("<text id=\"t\" x=\"100\" y=\"50\" font-size=\"20\">Hello</text>"
                                      "<text id=\"m\" x=\"100\" y=\"50\" font-size=\"20\" text-anchor=\"middle\">Hello</text>"
                                      "<text id=\"g\" x=\"100\" y=\"50\" font-size=\"20\" textLength=\"200\" "
                                      "lengthAdjust=\"spacingAndGlyphs\">Hello</text>"
                                      "<text id=\"s\" x=\"100\" y=\"50\" font-size=\"20\" textLength=\"200\">Hello</text>"
                                      "<text id=\"d\" x=\"10\" y=\"50\" dx=\"30\"><tspan id=\"ds\">Hi</tspan></text>"),
                           QSizeF(400, 300));
    const TextMeasure measure = picture.state().measureText(QStringLiteral("Hello"), picture.node("t"));
    const QRectF plain = *textHitRunsOf(picture, "t").constFirst().rect;
    EXPECT_NEAR(plain.left(), 100, 1e-6);
    EXPECT_NEAR(plain.width(), measure.width, 1e-6);
    EXPECT_NEAR(plain.top(), 50 - measure.baseline, 1e-6);
    EXPECT_NEAR(plain.height(), measure.height, 1e-6);
    EXPECT_NEAR(textHitRunsOf(picture, "m").constFirst().rect->left(), 100 - measure.width / 2, 1e-6);
    EXPECT_NEAR(textHitRunsOf(picture, "g").constFirst().rect->width(), 200, 1e-6);
    // Spacing: measured again with the missing length spread over the gaps as letter spacing.
    const double spread = (200 - measure.width) / 4;
    EXPECT_NEAR(textHitRunsOf(picture, "s").constFirst().rect->width(),
                picture.state().measureText(QStringLiteral("Hello"), picture.node("s"), spread).width, 1e-6);
    EXPECT_GT(textHitRunsOf(picture, "s").constFirst().rect->width(), 200);
    // The first character's dx counts once, though the text element holds no text of its own.
    EXPECT_NEAR(textHitRunsOf(picture, "d").constFirst().rect->left(), 40, 1e-6);
}

TEST(TextHitTest, VerticalTextIsALineHeightWideAndRotated)
{
    HitTestPicture picture(textHitSvg("<text id=\"t\" x=\"100\" y=\"20\" font-size=\"20\" "
                                      "writing-mode=\"vertical-rl\">Hello</text>"),
                           QSizeF(400, 300));
    const TextMeasure measure = picture.state().measureText(QStringLiteral("Hello"), picture.node("t"));
    const QList<TextHitRun> runs = textHitRunsOf(picture, "t");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_NEAR(runs.constFirst().rect->width(), measure.height, 1e-6);
    EXPECT_NEAR(runs.constFirst().rect->height(), measure.width, 1e-6);
    EXPECT_EQ(runs.constFirst().rotation, 90);
    EXPECT_EQ(runs.constFirst().origin, QPointF(100 - measure.height / 2, 20));
}

TEST(TextHitTest, TextOnAPathFollowsTheContour)
{
    HitTestPicture picture(
        textHitSvg("<defs><path id=\"line\" d=\"M0,100 L200,100\"/><rect id=\"box\" width=\"10\" height=\"10\"/>"
                   "<path id=\"down\" d=\"M300,0 L300,300\"/></defs>"
                   "<text id=\"t\" font-size=\"20\"><textPath id=\"p\" href=\"#line\" startOffset=\"50%\">Hi</textPath></text>"
                   "<text id=\"r\" font-size=\"20\"><textPath id=\"q\" href=\"#box\">Hi</textPath></text>"
                   "<text id=\"v\" font-size=\"20\"><textPath id=\"w\" href=\"#down\" startOffset=\"50\">Hello</textPath></text>"),
        QSizeF(400, 300));
    const QList<TextHitRun> runs = textHitRunsOf(picture, "t");
    ASSERT_EQ(runs.size(), 2);
    ASSERT_TRUE(runs.constFirst().path);
    EXPECT_NEAR(runs.constFirst().path->boundingRect().left(), 100, 1e-6);
    EXPECT_GT(runs.constFirst().strokeTolerance, 0);
    QList<TextHitRun> none;
    EXPECT_EQ(picture.state().appendTextPathHitRuns(picture.node("q"), none), 0);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(textHitRunsOf(picture, "r").isEmpty());

    // The band lies where the glyphs stand: above a rightward line, to the right of a downward
    // one (a glyph's up turns with the path).
    EXPECT_EQ(picture.targetAt(110, 92), std::optional<QString>("p"));
    EXPECT_EQ(picture.targetAt(110, 112), std::nullopt);
    EXPECT_EQ(picture.targetAt(315, 60), std::optional<QString>("w"));
    EXPECT_EQ(picture.targetAt(285, 60), std::nullopt);
}

TEST(TextHitTest, PointsHitTheTextWhereItIsLaidOut)
{
    struct Case
    {
        const char *body;
        double x;
        double y;
        std::optional<QString> target;
    };
    const Case cases[] = {
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\">Hello</text>", 15, 45, QStringLiteral("t")},
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\">Hello</text>", 15, 80, std::nullopt},
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\">Hello</text>", 5, 45, std::nullopt},
        // A tspan is its own target; the text outside it is the text's.
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\">Hi <tspan id=\"s\">there</tspan></text>", 12, 45,
         QStringLiteral("t")},
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\">Hi <tspan id=\"s\">there</tspan></text>", 50, 45,
         QStringLiteral("s")},
        // A tspan without a text ancestor is never hit.
        {"<g><tspan id=\"s\" x=\"10\" y=\"50\" font-size=\"20\">Hello</tspan></g>", 15, 45, std::nullopt},
        // Text runs are hit by their boxes in the default mode, painted or not; a mode that
        // takes only fill and stroke needs paint.
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\" fill=\"none\">Hello</text>", 30, 45, QStringLiteral("t")},
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\" fill=\"none\" pointer-events=\"visiblestroke\">Hello</text>",
         30, 45, std::nullopt},
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\" visibility=\"hidden\">Hello</text>", 30, 45, std::nullopt},
        {"<text id=\"t\" x=\"10\" y=\"50\" font-size=\"20\" pointer-events=\"none\">Hello</text>", 30, 45, std::nullopt},
        // A rotated character is hit where it turned to.
        {"<text id=\"t\" x=\"10 40\" y=\"50\" font-size=\"20\" rotate=\"0 90\">MM</text>", 38, 60, QStringLiteral("t")},
        {"<text id=\"t\" x=\"100\" y=\"50\" font-size=\"20\" transform=\"translate(-90,0)\">Hello</text>", 15, 45,
         QStringLiteral("t")},
    };
    for (const Case &testCase : cases) {
        HitTestPicture picture(textHitSvg(testCase.body), QSizeF(400, 300));
        EXPECT_EQ(picture.targetAt(testCase.x, testCase.y), testCase.target) << testCase.body;
    }
}

TEST(TextHitTest, BoundingBoxModeHitsOffTheBandInsideItsBounds)
{
    // A wide letter spacing makes the first character's piece cover the arc's whole rising
    // part; its bounds reach down to the arc's foot, far from the band. A mode that takes only
    // the stroke hits the band alone.
    const char *arc = "<defs><path id=\"arc\" d=\"M20,200 Q200,-100 380,200\"/></defs>";
    for (const auto &[attribute, hit] : {std::pair{" pointer-events=\"bounding-box\"", true}, std::pair{" pointer-events=\"stroke\"", false}}) {
        HitTestPicture picture(
            textHitSvg((QString::fromUtf8(arc) + QStringLiteral("<text id=\"t\" font-size=\"10\" letter-spacing=\"150\"")
                        + QString::fromUtf8(attribute)
                        + QStringLiteral("><textPath id=\"p\" href=\"#arc\">ab</textPath></text>"))
                           .toUtf8()
                           .constData()),
            QSizeF(400, 300));
        EXPECT_EQ(picture.at(100, 190).isHit(), hit) << attribute;
        // On the band both modes hit.
        EXPECT_TRUE(picture.at(20, 197).isHit()) << attribute;
    }
}
