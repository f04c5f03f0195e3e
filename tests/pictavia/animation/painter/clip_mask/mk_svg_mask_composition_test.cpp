/*
 * Checks what a mask does to the element that refers to it: how luminance or alpha becomes
 * coverage, how regions grow for a blur, and what happens when masks nest, refer to themselves or
 * meet a canvas that throws. The pixel tests paint black shapes on a transparent picture, so the
 * alpha at a point is the mask's coverage times any opacity. The masks in progress are kept in a
 * static paint state that outlives a single painter, which is why several tests also check that it
 * ends up as it began.
 */
#include "pictavia/animation/painter/clip_mask/mk_svg_clip_mask_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A black 100 by 100 square masked by the given mask content, in a 100 by 100 picture.
QString maskedSquare(const QString &maskAttributes, const QString &maskContent)
{
    // The mask has default units and region unless maskAttributes sets them, so the tests that use
    // this helper also rely on those defaults.
    return QStringLiteral("<svg viewBox='0 0 100 100'><mask id='m' %1>%2</mask>"
                          "<rect width='100' height='100' fill='black' mask='url(#m)'/></svg>")
        .arg(maskAttributes, maskContent);
}

int alphaAt(const QString &svg, int x, int y)
{
    return qAlpha(mkSvgClipMaskRender(svg).pixel(x, y));
}

// Fails at the first path it is given, so the exception leaves the painter in the middle of its
// work, while the mask's state is set.
class MaskThrowingCanvas : public MkRecordingSvgCanvas
{
public:
    void drawPath(const QPainterPath & /*path*/, const MkSvgPaint & /*paint*/) override
    {
        throw std::runtime_error("canvas failed inside a mask");
    }
};

// Tells whether a path of this colour was sent to the canvas at all, not whether it would be
// visible. The comparison includes alpha, so the same colour drawn fainter does not count.
bool drewColour(const MkRecordingSvgCanvas &canvas, const QColor &colour)
{
    for (const auto &[path, paint] : canvas.paths()) {
        if (paint.color == colour) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(SvgMaskCompositionTest, LuminanceAndAlphaDecideCoverage)
{
    // Red gives 54 because it weighs about 0.21 in luminance, and 0.2126 times 255 is 54. Grey of
    // 128 gives 128, so the values are used as they stand, without conversion to linear light.
    // Black hides the square by luminance but covers half by alpha at half opacity. A mask with
    // nothing in it hides everything and is not ignored.
    const struct
    {
        const char *label;
        const char *attributes;
        const char *content;
        int expected;
    } cases[] = {
        {"white", "", "<rect width='100' height='100' fill='white'/>", 255},
        {"grey", "", "<rect width='100' height='100' fill='rgb(128,128,128)'/>", 128},
        {"red", "", "<rect width='100' height='100' fill='red'/>", 54},
        {"black", "", "<rect width='100' height='100' fill='black'/>", 0},
        {"alpha black at half", "mask-type='alpha'", "<rect width='100' height='100' fill='black' opacity='0.5'/>", 128},
        {"white at half", "", "<rect width='100' height='100' fill='white' opacity='0.5'/>", 128},
        {"nothing drawn", "", "", 0},
    };
    for (const auto &testCase : cases) {
        const int alpha = alphaAt(maskedSquare(QString::fromLatin1(testCase.attributes),
                                               QString::fromLatin1(testCase.content)),
                                  50, 50);
        // The tolerance of 2 allows for rounding when opacity, luminance and the mask are
        // multiplied in 8-bit steps.
        EXPECT_NEAR(alpha, testCase.expected, 2) << testCase.label;
    }
    // An id left behind here would make a later paint take that mask for one already in progress.
    EXPECT_TRUE(AnimatedSvgPaintState::isClear());
}

TEST(SvgMaskCompositionTest, PartialMaskContentHidesTheRest)
{
    const QString svg = maskedSquare(QString(), QStringLiteral("<rect width='50' height='100' fill='white'/>"));
    EXPECT_EQ(alphaAt(svg, 25, 50), 255);
    // This point lies inside the square but outside the mask's rect, where the mask has no paint
    // and therefore no coverage.
    EXPECT_EQ(alphaAt(svg, 75, 50), 0);
}

TEST(SvgMaskCompositionTest, ContentUnitsOfTheBoundingBox)
{
    // Half of the box's width of 100 lets through x from 0 to 50. Read as user units, the rect
    // would be half a unit wide and would hide the point at 25 as well.
    const QString svg = QStringLiteral(
        "<svg viewBox='0 0 100 100'><mask id='m' maskContentUnits='objectBoundingBox'>"
        "<rect width='0.5' height='1' fill='white'/></mask>"
        "<rect width='100' height='50' fill='black' mask='url(#m)'/></svg>");
    const QImage image = mkSvgClipMaskRender(svg);
    EXPECT_EQ(qAlpha(image.pixel(25, 25)), 255);
    EXPECT_EQ(qAlpha(image.pixel(75, 25)), 0);
}

TEST(SvgMaskCompositionTest, BlurInTheMaskContentGrowsTheRegion)
{
    MkSvgClipMaskFixture fixture(QStringLiteral(
        "<svg><filter id='f'><feGaussianBlur stdDeviation='2 5'/></filter>"
        "<mask id='m'><rect filter='url(#f)' width='1' height='1'/></mask>"
        "<mask id='o'><rect opacity='0.5' width='1' height='1'/></mask></svg>"));
    SvgNode &blurred = fixture.node(QStringLiteral("m"));
    ASSERT_TRUE(fixture.painter.checkMaskContentForFeathering(blurred));
    // The margin is three times the larger deviation, 3 times 5, and is added on all four sides:
    // 10 plus 15 twice gives 40. The smaller deviation of 2 does not give the horizontal sides a
    // narrower margin.
    EXPECT_EQ(fixture.painter.expandMaskBoundsForFeathering(QRectF(0, 0, 10, 10), blurred),
              QRectF(-15, -15, 40, 40));
    SvgNode &faded = fixture.node(QStringLiteral("o"));
    EXPECT_TRUE(fixture.painter.checkMaskContentForFeathering(faded));
    // Opacity counts as feathering but spreads no paint beyond the shape, so the bounds stay as
    // they are.
    EXPECT_EQ(fixture.painter.expandMaskBoundsForFeathering(QRectF(0, 0, 10, 10), faded), QRectF(0, 0, 10, 10));
}

TEST(SvgMaskCompositionTest, MaskInsideItsOwnContentGoesUnmasked)
{
    // The inner reference to the same mask is dropped and the rect drawn as if it had none.
    // Following it would paint the mask's content within itself without end.
    const QString svg = maskedSquare(QString(), QStringLiteral("<rect width='50' height='100' fill='white' mask='url(#m)'/>"));
    EXPECT_EQ(alphaAt(svg, 25, 50), 255);
    EXPECT_EQ(alphaAt(svg, 75, 50), 0);
    EXPECT_TRUE(AnimatedSvgPaintState::isClear());
}

TEST(SvgMaskCompositionTest, NestedMasksWorkOnlyWhereTheirRegionsMeetOnTheCanvas)
{
    // The regions run from 0 to 50 and from 60 to 100, so no point lies in both.
    const QString nonOverlapping = QStringLiteral(
        "<svg viewBox='0 0 300 100'>"
        "<mask id='a' maskUnits='userSpaceOnUse' x='0' y='0' width='50' height='100'><rect width='300' height='100' fill='white'/></mask>"
        "<mask id='b' maskUnits='userSpaceOnUse' x='60' y='0' width='40' height='100'><rect width='300' height='100' fill='white'/></mask>"
        "<g mask='url(#a)'><rect width='10' height='10' fill='#00ff00'/><rect width='300' height='100' fill='#0000ff' mask='url(#b)'/></g></svg>");
    // Both regions are 0..100 as numbers; the inner one lies at 200..300 on the canvas.
    const QString translated = QStringLiteral(
        "<svg viewBox='0 0 300 100'>"
        "<mask id='a' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'><rect width='300' height='100' fill='white'/></mask>"
        "<mask id='b' maskUnits='userSpaceOnUse' x='0' y='0' width='100' height='100'><rect width='300' height='100' fill='white'/></mask>"
        "<g mask='url(#a)'><rect width='10' height='10' fill='#00ff00'/>"
        "<g transform='translate(200,0)'><rect width='100' height='100' fill='#0000ff' mask='url(#b)'/></g></g></svg>");
    // Read from a recording canvas, because the pixels would be blank in both cases: here the
    // inner element must not even be sent to the canvas. The green rect shows that the outer
    // content was not skipped along with it.
    for (const QString &svg : {nonOverlapping, translated}) {
        MkRecordingSvgCanvas canvas;
        AnimatedSvgPainter(std::make_shared<SvgDocument>(SvgParser::parse(svg)), {}, {}, {}, std::nullopt, false)
            .paint(canvas, QSizeF(300, 100));
        EXPECT_TRUE(drewColour(canvas, QColor(0, 255, 0))) << "the outer content is drawn";
        EXPECT_FALSE(drewColour(canvas, QColor(0, 0, 255))) << "the inner element is not";
        EXPECT_EQ(canvas.saveCount(), 1);
    }
    // Overlapping regions draw the inner element where both allow.
    const QString overlapping = QStringLiteral(
        "<svg viewBox='0 0 100 100'>"
        "<mask id='a' maskUnits='userSpaceOnUse' x='0' y='0' width='60' height='100'><rect width='100' height='100' fill='white'/></mask>"
        "<mask id='b' maskUnits='userSpaceOnUse' x='40' y='0' width='60' height='100'><rect width='100' height='100' fill='white'/></mask>"
        "<g mask='url(#a)'><rect width='100' height='100' fill='black' mask='url(#b)'/></g></svg>");
    // The regions share the band from 40 to 60. The point at 50 lies in it, the one at 20 only in
    // the outer region and the one at 80 only in the inner.
    const QImage image = mkSvgClipMaskRender(overlapping);
    EXPECT_EQ(qAlpha(image.pixel(50, 50)), 255);
    EXPECT_EQ(qAlpha(image.pixel(20, 50)), 0);
    EXPECT_EQ(qAlpha(image.pixel(80, 50)), 0);
}

TEST(SvgMaskCompositionTest, ElementsWithoutRegionOrOwnDrawing)
{
    // Both ends of the line have the same y, so its box has no height, and a region measured from
    // that box is empty.
    MkRecordingSvgCanvas lineCanvas;
    AnimatedSvgPainter(std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral(
                           "<svg viewBox='0 0 100 100'><mask id='m'><rect width='100' height='100' fill='white'/></mask>"
                           "<line x1='0' y1='50' x2='100' y2='50' stroke='black' mask='url(#m)'/></svg>"))),
                       {}, {}, {}, std::nullopt, false)
        .paint(lineCanvas, QSizeF(100, 100));
    EXPECT_TRUE(lineCanvas.paths().isEmpty()) << "a line has no box for the default region";

    const QString group = QStringLiteral(
        "<svg viewBox='0 0 100 100'><mask id='m' maskUnits='userSpaceOnUse'><rect width='100' height='100' fill='white'/></mask>"
        "<g mask='url(#m)' opacity='0.5'><rect width='100' height='100' fill='black'/></g></svg>");
    // The white mask leaves the group's opacity of 0.5 as the only reduction, 128 of 255. Applied
    // to the group and again to its child, it would give about 64.
    EXPECT_NEAR(alphaAt(group, 50, 50), 128, 2);

    // A hidden group must still be masked and walked through, because visibility is inherited and
    // a child can turn it on again. The first rect inherits hidden, the second overrides it.
    const QString hidden = QStringLiteral(
        "<svg viewBox='0 0 100 100'><mask id='m' maskUnits='userSpaceOnUse'><rect width='100' height='100' fill='white'/></mask>"
        "<g mask='url(#m)' visibility='hidden'><rect width='50' height='100' fill='black'/>"
        "<rect x='50' width='50' height='100' fill='black' visibility='visible'/></g></svg>");
    EXPECT_EQ(alphaAt(hidden, 25, 50), 0);
    EXPECT_EQ(alphaAt(hidden, 75, 50), 255);

    const QString unresolved = QStringLiteral(
        "<svg viewBox='0 0 100 100'><rect id='r'/><rect width='100' height='100' fill='black' mask='url(#r)'/></svg>");
    EXPECT_EQ(alphaAt(unresolved, 50, 50), 255) << "a reference to something other than a mask is ignored";
}

TEST(SvgMaskCompositionTest, CanvasThatThrowsLeavesTheMaskStateAsItWas)
{
    MkSvgClipMaskFixture fixture(QStringLiteral(
        "<svg viewBox='0 0 100 100'><mask id='m'><rect width='100' height='100' fill='white'/></mask>"
        "<rect id='e' width='100' height='100' fill='black' mask='url(#m)'/></svg>"));
    const std::shared_ptr<SvgNode> element = fixture.document->root()->findById(QStringLiteral("e"));
    // Large enough to contain the whole picture, so the inner mask's region meets it and the
    // content is really drawn. Without an overlap nothing would reach the canvas and nothing would
    // be thrown.
    const QRectF outerRegion(-1000, -1000, 5000, 5000);
    for (const bool insideAnotherMask : {false, true}) {
        AnimatedSvgPaintState &state = AnimatedSvgPaintState::current();
        if (insideAnotherMask) {
            // Sets the state up as if another mask were being painted. The id differs from "m", or
            // the element's mask would count as already active and be left out.
            state.activeMaskIds = QSet<QString>{QStringLiteral("other")};
            state.activeMaskNestingContext = MaskNestingContext{1, outerRegion};
        }
        MaskThrowingCanvas canvas;
        EXPECT_THROW(fixture.painter.paintNode(canvas, element), std::runtime_error);
        if (insideAnotherMask) {
            ASSERT_TRUE(state.activeMaskIds);
            EXPECT_EQ(*state.activeMaskIds, QSet<QString>{QStringLiteral("other")});
            ASSERT_TRUE(state.activeMaskNestingContext);
            EXPECT_EQ(state.activeMaskNestingContext->nestingDepth, 1);
            EXPECT_EQ(state.activeMaskNestingContext->maskRegion, outerRegion);
        } else {
            // Outside a mask both values must be absent again, not merely empty.
            EXPECT_FALSE(state.activeMaskIds);
            EXPECT_FALSE(state.activeMaskNestingContext);
        }
        // Clears the values set by hand, so that they do not reach the tests that run after this
        // one.
        AnimatedSvgPaintState::clear();
    }
}
