/*
 * Checks where the painter puts each run of text when it walks a text element and its children. A
 * fixture paints the document once into a recording canvas, and the tests compare the bounds of
 * the recorded paths with the ink of the same words laid out separately at a hand-computed pen.
 * Expected positions are built from measured widths, not fixed pixel values, so they follow the
 * font in use. Other tests call the painter's helpers directly for white space, textLength
 * distribution and bidi contexts.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

namespace {

// One paint of a document with text, recorded, and the ink a run would have at a pen.
class TextWalkFixture
{
public:
    // Painting happens in the constructor, so the canvas is already filled when a test gets the
    // fixture. The size equals the one in kOpen, which lets recorded bounds be compared with the
    // document's own coordinates.
    explicit TextWalkFixture(const char *svg)
        : document(std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg))))
        , painter(document, {}, {}, {}, std::nullopt, false)
    {
        painter.paint(canvas, QSizeF(200, 200));
    }

    // Gives one rectangle per recorded path, in painting order. A run without ink, such as a lone
    // space, leaves no entry, so the tests count visible runs only.
    QList<QRectF> drawn() const
    {
        QList<QRectF> bounds;
        for (const auto &[path, paint] : canvas.paths()) {
            bounds.append(path.boundingRect());
        }
        return bounds;
    }

    // The ink of the text in the element's style, drawn with its pen at (x, baseline).
    QRectF inkAt(const char *id, const QString &text, double x, double baseline)
    {
        // The id must exist, because the result of the lookup is dereferenced unchecked.
        const ResolvedTextStyle style =
            painter.resolveTextStyle(*document->getElementById(QLatin1String(id)));
        const std::shared_ptr<const MkSvgParagraph> paragraph =
            painter.buildTextParagraph(text, style);
        // The outline is measured from the top of the paragraph, while SVG places text by its
        // baseline. Subtracting the paragraph's baseline offset converts: with an offset of 18 and
        // a baseline at 20, the outline moves down by 2.
        return paragraph->glyphOutline().boundingRect().translated(
            x, baseline - paragraph->alphabeticBaseline());
    }

    // This is the advance of the pen, not the width of the ink, which would leave out the space
    // beside the glyphs.
    double widthOf(const char *id, const QString &text)
    {
        const ResolvedTextStyle style =
            painter.resolveTextStyle(*document->getElementById(QLatin1String(id)));
        return painter.buildTextParagraph(text, style)->maxIntrinsicWidth();
    }

    // Declared before the painter, whose initialiser uses it.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
    MkRecordingSvgCanvas canvas;
};

// Positions are sums of floating-point widths, so they are compared with a small tolerance. The
// label says which run or case failed.
void expectNear(const QRectF &actual, const QRectF &expected, const char *what)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1e-6) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-6) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6) << what;
}

constexpr const char *kOpen = "<svg width='200' height='200'>";
// Starts with a space so that it can follow the closing quote of another attribute.
constexpr const char *kFont = " font-family='DejaVu Sans' font-size='20'";

QByteArray svgWith(const char *body)
{
    return QByteArray(kOpen) + body + "</svg>";
}

} // namespace

TEST(SvgTextWalkTest, OwnTextThenATspanMovedByDy)
{
    TextWalkFixture fixture(
        svgWith("<text id='t' x='10' y='20' font-family='DejaVu Sans' font-size='20'>A"
                "<tspan id='s' dy='5'>B</tspan></text>")
            .constData());
    const QList<QRectF> drawn = fixture.drawn();
    ASSERT_EQ(drawn.size(), 2);
    const double widthA = fixture.widthOf("t", QStringLiteral("A"));
    expectNear(drawn.at(0), fixture.inkAt("t", QStringLiteral("A"), 10, 20), "A");
    // B starts where A's advance ended, and dy lowers the baseline from 20 to 25.
    expectNear(drawn.at(1), fixture.inkAt("s", QStringLiteral("B"), 10 + widthA, 25), "B");
}

TEST(SvgTextWalkTest, StackedLinesEachTakeTheirOwnXAndDy)
{
    // Each x puts the pen back at 5, while each dy adds to the current baseline: 10 + 20 = 30,
    // then 30 + 20 = 50.
    const QByteArray svg = QByteArray(kOpen) + "<text id='t' x='0' y='10'" + kFont
                           + "><tspan x='5' dy='20'>L</tspan><tspan id='s' x='5' dy='20'>L"
                             "</tspan></text></svg>";
    TextWalkFixture fixture(svg.constData());
    const QList<QRectF> drawn = fixture.drawn();
    ASSERT_EQ(drawn.size(), 2);
    // Both tspans inherit their font from the text, so its style serves to measure them.
    expectNear(drawn.at(0), fixture.inkAt("t", QStringLiteral("L"), 5, 30), "first line");
    expectNear(drawn.at(1), fixture.inkAt("t", QStringLiteral("L"), 5, 50), "second line");
}

TEST(SvgTextWalkTest, EmptyTspansAreSkippedUnlessTheyMoveThePen)
{
    // Between A and B stand a bare tspan, which changes nothing, one whose dx moves the pen
    // although it has no text, and a link.
    const QByteArray svg = QByteArray(kOpen) + "<text id='t' x='10' y='20'" + kFont
                           + ">A<tspan/><tspan dx='7'/><a><tspan>Z</tspan></a>B</text></svg>";
    TextWalkFixture fixture(svg.constData());
    const QList<QRectF> drawn = fixture.drawn();
    // The link's text is not drawn.
    ASSERT_EQ(drawn.size(), 2);
    const double widthA = fixture.widthOf("t", QStringLiteral("A"));
    // The 7 comes from the empty tspan's dx; the link adds no advance.
    expectNear(drawn.at(1), fixture.inkAt("t", QStringLiteral("B"), 10 + widthA + 7, 20), "B");
}

TEST(SvgTextWalkTest, AnchorsAndTheTrefText)
{
    struct Case
    {
        const char *anchor;
        double left;
    };
    // The number is the start of the run relative to x, as a share of its width. With a width of
    // 40, end starts at 60 and middle at 80. The unknown keyword right behaves like start, and END
    // shows that case is ignored.
    for (const Case &testCase : {Case{"END", -1}, Case{"right", 0}, Case{"middle", -0.5}}) {
        const QByteArray svg = QByteArray(kOpen) + "<text id='t' x='100' y='50' text-anchor='"
                               + testCase.anchor + "'" + kFont + ">Wide</text></svg>";
        TextWalkFixture fixture(svg.constData());
        // A fatal check, because first() below must not be called on an empty list.
        ASSERT_EQ(fixture.drawn().size(), 1) << testCase.anchor;
        const double width = fixture.widthOf("t", QStringLiteral("Wide"));
        expectNear(fixture.drawn().first(),
                   fixture.inkAt("t", QStringLiteral("Wide"), 100 + testCase.left * width, 50),
                   testCase.anchor);
    }
    // The reference takes the target's whole text, nested tspan included, as one run. The second
    // one points at no element and must draw nothing.
    TextWalkFixture tref(svgWith("<defs><text id='r'>Hi<tspan>!</tspan></text></defs>"
                                 "<text id='t' x='3' y='30' font-family='DejaVu Sans'>"
                                 "<tref href='#r'/><tref href='#missing'/></text>")
                             .constData());
    ASSERT_EQ(tref.drawn().size(), 1);
    expectNear(tref.drawn().first(), tref.inkAt("t", QStringLiteral("Hi!"), 3, 30), "tref");
}

TEST(SvgTextWalkTest, WhiteSpaceOfCharacterData)
{
    // One node is shared by all the calls of the lambda below, so attributes set by one call are
    // still there in the next.
    auto text = std::make_shared<SvgNode>(QStringLiteral("text"));
    const auto normalized = [&text](const char *raw, const char *xmlSpace,
                                    const ResolvedTextStyle *parent) {
        text->setAttribute(QStringLiteral("__text"), QString::fromUtf8(raw));
        // A null xmlSpace leaves the attribute as it is and does not remove it. The calls that
        // pass null must therefore come before the one that sets preserve.
        if (xmlSpace) {
            text->setAttribute(QStringLiteral("xml:space"), QLatin1String(xmlSpace));
        }
        // The marker separates "no text at all" from an empty string.
        return AnimatedSvgPainter::extractTextContentWithWhitespaceNormalization(*text, parent)
            .value_or(QStringLiteral("(none)"));
    };
    // Its presence is what matters in these calls: with a parent, one leading space survives,
    // since the text may follow other text.
    const ResolvedTextStyle parent;
    EXPECT_EQ(normalized(" a  b ", nullptr, nullptr), "a b");
    // No-break spaces are not collapsed.
    EXPECT_EQ(normalized("a\u00A0\u00A0b", nullptr, nullptr), "a\u00A0\u00A0b");
    EXPECT_EQ(normalized(" a  b ", nullptr, &parent), " a b");
    EXPECT_EQ(normalized("   ", nullptr, &parent), " ");
    // Without a parent, text made only of spaces counts as no text.
    EXPECT_EQ(normalized("   ", nullptr, nullptr), "(none)");
    // With preserve, the carriage return and the line feed each become a space, hence two at the
    // end.
    EXPECT_EQ(normalized("a  b\r\n", "preserve", nullptr), "a  b  ");
    EXPECT_EQ(normalized("a  b", "default", nullptr), "a b");

    auto pre = std::make_shared<SvgNode>(QStringLiteral("tspan"));
    pre->setAttribute(QStringLiteral("white-space"), QStringLiteral("pre-line"));
    pre->setAttribute(QStringLiteral("__text"), QStringLiteral(" a \t b\nc "));
    // With pre-line, the space, tab and space between a and b shrink to one, but the line break
    // stays.
    EXPECT_EQ(AnimatedSvgPainter::extractTextContent(*pre), QStringLiteral(" a b\nc "));
}

TEST(SvgTextWalkTest, TextLengthDistributionOverTspans)
{
    // The three texts stand for three outcomes: no distribution, scaled glyphs and added spacing.
    // The odd capitals of lengthAdjust check that its case is ignored.
    TextWalkFixture fixture(svgWith("<text id='one' textLength='100'><tspan>A</tspan></text>"
                                    "<text id='scale' textLength='100' "
                                    "lengthAdjust='SPACINGANDGLYPHS'>A<tspan>B</tspan></text>"
                                    "<text id='space' textLength='100'>A<tspan>BC</tspan></text>")
                                .constData());
    AnimatedSvgPainter &painter = fixture.painter;
    const auto distribution = [&](const char *id) {
        SvgNode &node = *fixture.document->getElementById(QLatin1String(id));
        return painter.computeTextLengthDistribution(node, painter.resolveTextStyle(node));
    };
    // The text has no characters of its own and only one tspan, and gets no distribution.
    EXPECT_EQ(distribution("one").mode, TextLengthDistributionMode::none);
    const double widthAB = fixture.widthOf("scale", QStringLiteral("A"))
                           + fixture.widthOf("scale", QStringLiteral("B"));
    const TextLengthDistribution scale = distribution("scale");
    EXPECT_EQ(scale.mode, TextLengthDistributionMode::scale);
    // The factor stretches the natural width to 100: a width of 25 would give 4.
    EXPECT_NEAR(scale.value, 100 / widthAB, 1e-9);
    EXPECT_EQ(scale.extraSpacing(), 0);
    // BC is measured as one string because it forms a single run.
    const double widthABC = fixture.widthOf("space", QStringLiteral("A"))
                            + fixture.widthOf("space", QStringLiteral("BC"));
    const TextLengthDistribution spacing = distribution("space");
    EXPECT_EQ(spacing.mode, TextLengthDistributionMode::spacing);
    // Three characters have two gaps between them, even across the tspan boundary. With a natural
    // width of 40, each gap would get 30.
    EXPECT_NEAR(spacing.extraSpacing(), (100 - widthABC) / 2, 1e-9);
}

TEST(SvgTextWalkTest, ASpaceBetweenTwoElementsIsARunOfItsOwn)
{
    // The space between the tspans belongs to the text element itself. It leaves no path, so two
    // are expected, but it moves the pen.
    const QByteArray svg = QByteArray(kOpen) + "<text id='t' x='10' y='20'" + kFont
                           + "><tspan>A</tspan> <tspan>B</tspan></text></svg>";
    TextWalkFixture fixture(svg.constData());
    const QList<QRectF> drawn = fixture.drawn();
    ASSERT_EQ(drawn.size(), 2);
    const double before =
        fixture.widthOf("t", QStringLiteral("A")) + fixture.widthOf("t", QStringLiteral(" "));
    expectNear(drawn.at(1), fixture.inkAt("t", QStringLiteral("B"), 10 + before, 20), "B");
}

TEST(SvgTextWalkTest, AnInheritedShiftIsNotAppliedAgainByNestedElements)
{
    // B is nested in the tspan that carries x and dy. If it applied them again it would start at 5
    // on baseline 50, not after A on baseline 30.
    const QByteArray svg = QByteArray(kOpen) + "<text id='t' x='0' y='10'" + kFont
                           + "><tspan x='5' dy='20'>A<tspan>B</tspan></tspan></text></svg>";
    TextWalkFixture fixture(svg.constData());
    const QList<QRectF> drawn = fixture.drawn();
    ASSERT_EQ(drawn.size(), 2);
    expectNear(
        drawn.at(1),
        fixture.inkAt("t", QStringLiteral("B"), 5 + fixture.widthOf("t", QStringLiteral("A")), 30),
        "B");
}

TEST(SvgTextWalkTest, BidiContextsCountEveryElementBelowTheText)
{
    TextWalkFixture fixture(svgWith("<text id='t' direction='rtl'>a<tspan id='r' direction='ltr'>b"
                                    "<tspan id='n' unicode-bidi='embed'>c</tspan>"
                                    "<tspan id='l' direction='rtl'>d</tspan></tspan></text>")
                                .constData());
    const auto context = [&fixture](const char *id) {
        return AnimatedSvgPainter::buildBidiContext(
            *fixture.document->getElementById(QLatin1String(id)));
    };
    // The text element sets the base direction and adds no level, so it cannot be a boundary
    // itself.
    const BidiContext text = context("t");
    EXPECT_EQ(text.baseDirection, Qt::RightToLeft);
    EXPECT_TRUE(text.levels.isEmpty());
    EXPECT_FALSE(text.isDirectionBoundary());
    EXPECT_EQ(text.currentDirection(), Qt::RightToLeft);

    const BidiContext ltr = context("r");
    // The tspan runs left to right inside a right-to-left text, so the direction changes here.
    EXPECT_TRUE(ltr.isDirectionBoundary());
    EXPECT_EQ(ltr.currentDirection(), Qt::LeftToRight);
    // Without its own direction a level is left to right, the same as its parent here.
    const BidiContext nested = context("n");
    // One level for r and one for n; the text is not counted.
    ASSERT_EQ(nested.levels.size(), 2);
    EXPECT_FALSE(nested.isDirectionBoundary());
    const BidiContext back = context("l");
    // The comparison is with the enclosing level, not with the base: l has the base direction
    // again but differs from r.
    EXPECT_TRUE(back.isDirectionBoundary());
    EXPECT_EQ(back.currentDirection(), Qt::RightToLeft);
}

// Mermaid's labels: an outer tspan gives the line its x, and each word is a tspan of its own.
TEST(SvgTextWalkTest, TheRunsOfOneChunkAreAnchoredTogether)
{
    // The shift is a share of the width of the whole line, not of a single word.
    struct Case
    {
        const char *anchor;
        const char *direction;
        double shift;
    };
    // In right-to-left text the end is the left edge, so end with rtl starts at x like start with
    // ltr.
    for (const Case &testCase : {Case{"middle", "ltr", -0.5}, Case{"end", "ltr", -1},
                                 Case{"start", "ltr", 0}, Case{"end", "rtl", 0}}) {
        // The inner tspans have no position of their own, so the three words form one chunk, on
        // baseline 20 + 5 = 25.
        const QByteArray svg = QByteArray(kOpen) + "<text id='t' y='20' text-anchor='"
                               + testCase.anchor + "' direction='" + testCase.direction + "'"
                               + kFont
                               + "><tspan x='100' dy='5'><tspan>Write</tspan><tspan> the</tspan>"
                                 "<tspan> change</tspan></tspan></text></svg>";
        TextWalkFixture fixture(svg.constData());
        const QList<QRectF> drawn = fixture.drawn();
        ASSERT_EQ(drawn.size(), 3) << testCase.anchor;
        // The leading spaces are kept, as they are part of the runs and of their widths.
        const QStringList words = {QStringLiteral("Write"), QStringLiteral(" the"),
                                   QStringLiteral(" change")};
        double width = 0;
        for (const QString &word : words) {
            width += fixture.widthOf("t", word);
        }
        // With a total width of 60 the first word starts at 70 for middle and at 40 for end; each
        // later word follows by the advance of the one before.
        double pen = 100 + testCase.shift * width;
        for (qsizetype index = 0; index < words.size(); ++index) {
            expectNear(drawn.at(index), fixture.inkAt("t", words.at(index), pen, 25),
                       testCase.anchor);
            pen += fixture.widthOf("t", words.at(index));
        }
    }
}

TEST(SvgTextWalkTest, AnAbsolutePositionStartsTheNextChunk)
{
    // The five runs form three chunks: Ab and cd, then Efgh and i, then j. An absolute x or y
    // opens a new chunk, while dx does not.
    const QByteArray svg = QByteArray(kOpen) + "<text id='t' y='0' text-anchor='middle'" + kFont
                           + "><tspan x='100' dy='20'>Ab</tspan><tspan>cd</tspan>"
                             "<tspan x='100' dy='20'>Efgh</tspan><tspan dx='3'>i</tspan>"
                             "<tspan y='60'>j</tspan></text></svg>";
    TextWalkFixture fixture(svg.constData());
    const QList<QRectF> drawn = fixture.drawn();
    ASSERT_EQ(drawn.size(), 5);
    const auto width = [&fixture](const char *text) {
        return fixture.widthOf("t", QString::fromLatin1(text));
    };
    // The pair is centred on 100 as a whole: with widths of 20 and 20 the first run starts at 80.
    const double first = 100 - (width("Ab") + width("cd")) / 2;
    expectNear(drawn.at(0), fixture.inkAt("t", QStringLiteral("Ab"), first, 20), "Ab");
    expectNear(drawn.at(1), fixture.inkAt("t", QStringLiteral("cd"), first + width("Ab"), 20),
               "cd");
    // A relative shift inside the chunk is part of its width.
    const double second = 100 - (width("Efgh") + 3 + width("i")) / 2;
    expectNear(drawn.at(2), fixture.inkAt("t", QStringLiteral("Efgh"), second, 40), "Efgh");
    expectNear(drawn.at(3),
               fixture.inkAt("t", QStringLiteral("i"), second + width("Efgh") + 3, 40), "i");
    // Only a new y: the chunk starts where the pen was before the last chunk was anchored, and
    // its one run anchors itself there.
    const double pen = 100 + width("Efgh") + 3 + width("i");
    expectNear(drawn.at(4), fixture.inkAt("t", QStringLiteral("j"), pen - width("j") / 2, 60),
               "j");
}

TEST(SvgTextWalkTest, SpacesCollapseAcrossElements)
{
    struct Case
    {
        const char *body;
        // The runs drawn ahead of the last one, which together decide where it starts.
        QStringList before;
        const char *last;
    };
    // Each space once: a run's leading space goes when the text so far is empty or ends in one.
    const Case cases[] = {
        {"one <tspan> two</tspan>", {QStringLiteral("one ")}, "two"},
        {"<tspan> two</tspan>", {}, "two"},
        {"one<tspan> two</tspan>", {QStringLiteral("one")}, " two"},
        {"one <tspan> </tspan><tspan> two</tspan>", {QStringLiteral("one ")}, "two"},
    };
    // In the last case "one " already ends in a space, so the blank tspan vanishes and " two"
    // loses its leading space.
    for (const Case &testCase : cases) {
        const QByteArray svg = QByteArray(kOpen) + "<text id='t' x='10' y='20'" + kFont + ">"
                               + testCase.body + "</text></svg>";
        TextWalkFixture fixture(svg.constData());
        const QList<QRectF> drawn = fixture.drawn();
        // Runs that collapse to nothing must leave no path, so the count is the listed runs plus
        // the last one.
        ASSERT_EQ(drawn.size(), testCase.before.size() + 1) << testCase.body;
        double pen = 10;
        for (const QString &run : testCase.before) {
            pen += fixture.widthOf("t", run);
        }
        expectNear(drawn.last(), fixture.inkAt("t", QLatin1String(testCase.last), pen, 20),
                   testCase.body);
    }
}
