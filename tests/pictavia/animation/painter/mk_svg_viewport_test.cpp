/*
 * Checks where nested svg elements, foreignObject content and symbols drawn through use end up, by
 * painting small documents and inspecting the recorded draws. viewportDraw() wraps a fragment in a
 * document, paints it onto a capturing canvas and returns the draw count with the first draw's
 * transform and clip. The expect helpers map one chosen point through that transform and compare
 * the clip rectangle. The last two tests call the painter directly, for parsing
 * preserveAspectRatio and for elements that must get no viewport.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include <gtest/gtest.h>

namespace {

struct ViewportDraw
{
    // Zero leaves the transform at identity and the clip empty, so a result without a draw has to
    // be recognised by this count.
    int count = 0;
    QTransform transform;
    std::optional<QRectF> clip;
};

// Where the one rect of the picture (200 by 200 user units) landed.
ViewportDraw viewportDraw(const QString &content)
{
    MkSvgCapturingCanvas canvas;
    mkSvgCapturePaint(mkSvgCaptureDocument(QStringLiteral("<svg viewBox='0 0 200 200'>%1</svg>").arg(content)),
                      canvas);
    ViewportDraw result;
    result.count = int(canvas.draws().size());
    if (!canvas.draws().isEmpty()) {
        result.transform = canvas.draws().constFirst().transform;
        result.clip = canvas.draws().constFirst().clip();
    }
    return result;
}

void expectViewportMaps(const QTransform &transform, QPointF from, QPointF to, const std::string &what)
{
    const QPointF mapped = transform.map(from);
    EXPECT_NEAR(mapped.x(), to.x(), 1e-9) << what;
    EXPECT_NEAR(mapped.y(), to.y(), 1e-9) << what;
}

void expectViewportClip(const std::optional<QRectF> &clip, const QRectF &expected, const std::string &what)
{
    // Leaves this helper before the empty optional would be dereferenced; the calling test itself
    // carries on.
    ASSERT_TRUE(clip.has_value()) << what;
    EXPECT_NEAR(clip->left(), expected.left(), 1e-9) << what;
    EXPECT_NEAR(clip->top(), expected.top(), 1e-9) << what;
    EXPECT_NEAR(clip->width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(clip->height(), expected.height(), 1e-9) << what;
}

// The one draw landed where the mapping takes `from` to `to`, under the clip or none.
void expectViewportDraw(const ViewportDraw &draw, QPointF from, QPointF to, const std::optional<QRectF> &clip,
                const std::string &what)
{
    ASSERT_EQ(draw.count, 1) << what;
    expectViewportMaps(draw.transform, from, to, what);
    if (clip) {
        expectViewportClip(draw.clip, *clip, what);
    } else {
        EXPECT_FALSE(draw.clip.has_value()) << what;
    }
}

// Reaches from -500 to 500 on both axes, past the edges of the viewports used here, so the content
// overflows them and only a clip can bound it.
const QString kViewportBigRect = QStringLiteral("<rect x='-500' y='-500' width='1000' height='1000'/>");

} // namespace

TEST(SvgViewportTest, NestedSvgPlacesMapsAndClips)
{
    struct Case
    {
        const char *attributes;
        QPointF from;
        QPointF to;
        std::optional<QRectF> clip;
    };
    // In the second row the scale is min(100 / 10, 50 / 10) = 5. The picture is then 50 wide and
    // leaves 50 over, half of which puts its left edge at 10 + 25 = 35, so (10, 10) lands at (35 +
    // 50, 20 + 50). With none the axes scale by 10 and 5 separately, giving (110, 70). A viewBox
    // without a size is drawn at its own 10 by 10.
    const Case cases[] = {
        {"x='10' y='20' width='100' height='50'", {0, 0}, {10, 20}, QRectF(10, 20, 100, 50)},
        // Meet centres the square viewBox: scaled by 5 at x 25, clipped to the viewBox there.
        {"x='10' y='20' width='100' height='50' viewBox='0 0 10 10'", {10, 10}, {85, 70},
         QRectF(35, 20, 50, 50)},
        {"x='10' y='20' width='100' height='50' viewBox='0 0 10 10' preserveAspectRatio='none'",
         {10, 10}, {110, 70}, QRectF(10, 20, 100, 50)},
        {"viewBox='5 5 10 10'", {5, 5}, {0, 0}, QRectF(0, 0, 10, 10)},
        {"x='10' y='20' width='100' height='50' viewBox='0 0 10 10' overflow='visible'", {10, 10},
         {85, 70}, std::nullopt},
        {"x='10' y='20' width='100' height='50' style='overflow: visible'", {0, 0}, {10, 20},
         std::nullopt},
    };
    for (const Case &entry : cases) {
        expectViewportDraw(viewportDraw(QStringLiteral("<svg %1>%2</svg>").arg(QString::fromLatin1(entry.attributes), kViewportBigRect)),
                   entry.from, entry.to, entry.clip, entry.attributes);
    }
}

TEST(SvgViewportTest, ForeignObjectsPlaceClipAndSizeTheirSvgChildren)
{
    // Neither draws its content: one requires an extension named x, the other has a height of
    // zero. These are start tags alone, closed where the document is put together.
    for (const char *hidden : {"<foreignObject width='50' height='50' requiredExtensions=' x '>",
                               "<foreignObject width='50' height='0'>"}) {
        EXPECT_EQ(viewportDraw(QString::fromLatin1(hidden) + kViewportBigRect + QStringLiteral("</foreignObject>")).count, 0)
            << hidden;
    }
    const ViewportDraw plain =
        viewportDraw(QStringLiteral("<foreignObject x='5' y='6' width='50' height='40'>%1</foreignObject>").arg(kViewportBigRect));
    expectViewportMaps(plain.transform, {0, 0}, {5, 6}, "foreignObject");
    expectViewportClip(plain.clip, QRectF(5, 6, 50, 40), "foreignObject");

    // Half of the foreignObject's 200 is 100, and the omitted height fills the 100 available, so
    // the clip is square.
    const ViewportDraw half = viewportDraw(
        QStringLiteral("<foreignObject width='200' height='100'><svg width='50%'>%1</svg></foreignObject>").arg(kViewportBigRect));
    expectViewportClip(half.clip, QRectF(0, 0, 100, 100), "width 50%");

    // The svg's own x moves it once: the nested-svg viewport leaves svgs in foreign content alone.
    const ViewportDraw moved = viewportDraw(QStringLiteral(
        "<foreignObject width='100' height='100'><svg x='10' viewBox='0 0 100 100'>%1</svg></foreignObject>").arg(kViewportBigRect));
    expectViewportMaps(moved.transform, {0, 0}, {10, 0}, "svg at x 10");
    // Moved by 10, the 100 wide svg would reach 110, but the foreignObject ends at 100 and leaves
    // 90. A second move would have put the origin at 20.
    expectViewportClip(moved.clip, QRectF(10, 0, 90, 100), "svg at x 10");
}

TEST(SvgViewportTest, UseOfASymbolMapsItsViewBoxIntoTheUsesSize)
{
    struct Case
    {
        const char *symbol;
        const char *use;
        QPointF from;
        QPointF to;
        std::optional<QRectF> clip;
    };
    // Meet scales the first symbol by 5 and centres it with 25 on each side, so (10, 10) lands at
    // (25 + 50, 50). Slice takes the larger factor 10, which makes the picture 100 high and calls
    // for a clip to the use's 100 by 50.
    const Case cases[] = {
        {"viewBox='0 0 10 10'", "width='100' height='50'", {10, 10}, {75, 50}, std::nullopt},
        {"viewBox='0 0 10 10' preserveAspectRatio='xMinYMin slice'", "width='100' height='50'",
         {10, 10}, {100, 100}, QRectF(0, 0, 100, 50)},
        // Without a size on the use the symbol is drawn unscaled and clipped to its viewBox.
        {"viewBox='2 2 10 10'", "x='20'", {0, 0}, {20, 0}, QRectF(22, 2, 10, 10)},
        {"viewBox='2 2 10 10' overflow='visible'", "x='20'", {0, 0}, {20, 0}, std::nullopt},
        {"", "width='30' height='40'", {0, 0}, {0, 0}, QRectF(0, 0, 30, 40)},
    };
    for (const Case &entry : cases) {
        const QString content =
            QStringLiteral("<defs><symbol id='s' %1>%3</symbol></defs><use href='#s' %2/>")
                .arg(QString::fromLatin1(entry.symbol), QString::fromLatin1(entry.use), kViewportBigRect);
        expectViewportDraw(viewportDraw(content), entry.from, entry.to, entry.clip, entry.symbol);
    }
}

TEST(SvgViewportTest, NestedPreserveAspectRatioReadsAlignAndMode)
{
    struct Case
    {
        std::optional<QString> text;
        const char *align;
        const char *mode;
    };
    // A missing and a blank value both give the defaults, NONE and SLICE come back in lower case,
    // and align none forces the mode to none although slice follows it.
    const Case cases[] = {
        {std::nullopt, "xMidYMid", "meet"},
        {QStringLiteral("  "), "xMidYMid", "meet"},
        {QStringLiteral(" NONE slice"), "none", "none"},
        {QStringLiteral("xMinYMax   SLICE"), "xMinYMax", "slice"},
        {QStringLiteral("xMaxYMin"), "xMaxYMin", "meet"},
    };
    for (const Case &entry : cases) {
        const PreserveAspectRatioResult result = AnimatedSvgPainter::parsePreserveAspectRatioForNested(entry.text);
        EXPECT_EQ(result.align, QString::fromLatin1(entry.align)) << entry.align;
        EXPECT_EQ(result.meetOrSlice, QString::fromLatin1(entry.mode)) << entry.align;
    }
}

// The group carries a position, a size and a viewBox, so code that went by attributes instead of
// the element's tag would touch the canvas. The root svg has the right tag but is not nested.
TEST(SvgViewportTest, OtherElementsAreLeftAlone)
{
    const auto document = mkSvgCaptureDocument(
        QStringLiteral("<svg viewBox='0 0 200 200'><g id='g' x='10' y='10' width='5' height='5' viewBox='0 0 1 1'/></svg>"));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    MkRecordingSvgCanvas canvas;
    SvgNode &group = *document->getElementById(QStringLiteral("g"));
    painter.applyForeignObjectViewport(canvas, group);
    painter.applyNestedSvgViewportInForeignObject(canvas, group, nullptr);
    painter.applyNestedSvgViewport(canvas, group, nullptr);
    painter.applyNestedSvgViewport(canvas, *document->root(), nullptr);
    EXPECT_TRUE(canvas.calls().isEmpty());
}
