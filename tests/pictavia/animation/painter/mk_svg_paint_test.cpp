/*
 * Checks which paints the painter produces for shapes: colours, stroke settings, opacity, order of
 * layers, geometry and fill rule. Most tests parse a short SVG, paint it at 100 by 100 into a
 * recording canvas and compare the recorded paths and paints, often in their text form. Others
 * build nodes by hand or call a single painter method, where the result would not show in a
 * drawing. A small subclass replaces the drawing of markers to see which shapes ask for it.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

namespace {

// The paths one paint of the document draws, in order.
QList<std::pair<QPainterPath, MkSvgPaint>> drawnPaths(const char *svg)
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg)));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    MkRecordingSvgCanvas canvas;
    painter.paint(canvas, QSizeF(100, 100));
    // Returned by value, since the canvas ends with this function.
    return canvas.paths();
}

QStringList paintTexts(const char *svg)
{
    QStringList texts;
    for (const auto &[path, paint] : drawnPaths(svg)) {
        texts.append(paint.toString());
    }
    return texts;
}

} // namespace

TEST(SvgPaintTest, FillAndStrokeDefaultsAndNone)
{
    struct Case
    {
        const char *svg;
        QStringList expected;
    };
    // The text gives the kind of paint and its colour as alpha, red, green, blue, then for strokes
    // the width, cap, join and miter limit, then the antialiasing. An unreadable fill falls back
    // to black, an unreadable stroke to none. The group case shows the stroke settings and
    // shape-rendering being inherited, with the fill drawn before the stroke.
    const Case cases[] = {
        {"<svg><rect width='10' height='10'/></svg>", {"fill #ff000000 aa"}},
        {"<svg><rect width='10' height='10' fill='none'/></svg>", {}},
        {"<svg><rect width='10' height='10' fill='NONE ' stroke='red'/></svg>",
         {"stroke #ffff0000 w1 butt miter m4 aa"}},
        {"<svg><rect width='10' height='10' fill='nocolour' stroke='nocolour'/></svg>",
         {"fill #ff000000 aa"}},
        {"<svg><g stroke='blue' stroke-width='3' stroke-linecap='round' stroke-linejoin='bevel'"
         " stroke-miterlimit='10' shape-rendering='crispEdges'><circle r='5' fill='green'/></g></svg>",
         {"fill #ff008000 aliased", "stroke #ff0000ff w3 round bevel m10 aliased"}},
        // Qt strokes a width of 0 as a hairline where SVG draws nothing.
        {"<svg><line x2='10' stroke='red' stroke-width='0'/></svg>", {}},
        {"<svg><line x2='10' stroke='red' stroke-width='-2'/></svg>", {}},
        {"<svg><line x2='10'/></svg>", {}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(paintTexts(testCase.svg), testCase.expected) << testCase.svg;
    }
}

TEST(SvgPaintTest, TransparentColourValueIsNoPaint)
{
    auto document = std::make_shared<SvgDocument>(
        SvgParser::parse(QStringLiteral("<svg><rect id='r' width='10' height='10'/></svg>")));
    const std::shared_ptr<SvgNode> rect = document->getElementById(QStringLiteral("r"));
    // Stores a parsed colour with alpha 0 as the attribute's value, so the check does not depend
    // on how the parser reads the word.
    rect->setAttribute(QStringLiteral("fill"), QVariant::fromValue(SvgColor::fromArgb(0, 255, 0, 0)),
                       QStringLiteral("transparent"));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    // Asks for the paint itself: a transparent colour must yield none at all, rather than a paint
    // that draws nothing visible.
    EXPECT_FALSE(painter.createFillPaint(*rect, std::nullopt, nullptr, nullptr, QRectF()));
}

TEST(SvgPaintTest, OpacitiesMultiplyAndLinearRgbEncodesTheAlpha)
{
    const QList<std::pair<QPainterPath, MkSvgPaint>> plain = drawnPaths(
        "<svg><rect width='10' height='10' fill='red' fill-opacity='0.5' opacity='0.5'/></svg>");
    ASSERT_EQ(plain.size(), 1);
    // 0.5 * 0.5 = 0.25; the tolerance leaves room for an alpha rounded to 8 bits.
    EXPECT_NEAR(plain.first().second.color.alphaF(), 0.25, 0.003);
    const QList<std::pair<QPainterPath, MkSvgPaint>> linear = drawnPaths(
        "<svg><g color-interpolation='linearRGB'><rect width='10' height='10' fill='red'"
        " fill-opacity='0.5' opacity='0.5'/></g></svg>");
    ASSERT_EQ(linear.size(), 1);
    // The product is encoded after multiplying: 1.055 * 0.25^(1 / 2.4) - 0.055 is about 0.537.
    // Encoding each opacity before multiplying would give a different value.
    EXPECT_NEAR(linear.first().second.color.alphaF(), 0.537, 0.003);
    EXPECT_NEAR(AnimatedSvgPainter::linearToSrgbOpacity(0.25), 0.537, 0.001);
    // Below about 0.0031 the sRGB curve is a straight line with slope 12.92, so the result can be
    // compared exactly.
    EXPECT_EQ(AnimatedSvgPainter::linearToSrgbOpacity(0.002), 0.002 * 12.92);
    // Input above 1 is clamped, so 2 encodes as 1.
    EXPECT_NEAR(AnimatedSvgPainter::linearToSrgbOpacity(2), 1, 1e-12);
    // A group's opacity is its layer's, never the child's paint.
    const QList<std::pair<QPainterPath, MkSvgPaint>> grouped = drawnPaths(
        "<svg><g opacity='0.5'><rect width='10' height='10' fill='red'/></g></svg>");
    ASSERT_EQ(grouped.size(), 1);
    EXPECT_EQ(grouped.first().second.color.alpha(), 255);
}

TEST(SvgPaintTest, NonScalingStrokeDividesByTheTransformsScale)
{
    struct Case
    {
        const char *transform;
        double width;
    };
    // The results fit a scale taken as the square root of the determinant. scale(2) gives 4 / 2 =
    // 2, while scale(2, 0.5) keeps the area, so its scale is 1 and the width stays 4.
    const Case cases[] = {{"scale(2)", 2}, {"scale(2, 0.5)", 4}, {"", 4}};
    for (const Case &testCase : cases) {
        const QByteArray svg = QByteArray("<svg><g transform='") + testCase.transform
                               + "'><line x2='10' stroke='red' stroke-width='4'"
                                 " vector-effect='non-scaling-stroke'/></g></svg>";
        const QList<std::pair<QPainterPath, MkSvgPaint>> paths = drawnPaths(svg.constData());
        ASSERT_EQ(paths.size(), 1) << testCase.transform;
        EXPECT_DOUBLE_EQ(paths.first().second.strokeWidth, testCase.width) << testCase.transform;
    }
}

TEST(SvgPaintTest, PaintOrderListsEveryLayerOnce)
{
    using Layer = SvgPaintLayer;
    struct Case
    {
        const char *order;
        SvgPaintOrder expected;
    };
    // Layers that are named come first in the given order, and the missing ones follow in the
    // order fill, stroke, markers. So "markers stroke" ends with fill, and a repeated stroke
    // counts once. Unknown words are passed over.
    const Case cases[] = {
        {"", {Layer::fill, Layer::stroke, Layer::markers}},
        {" Normal ", {Layer::fill, Layer::stroke, Layer::markers}},
        {"stroke", {Layer::stroke, Layer::fill, Layer::markers}},
        {"markers", {Layer::markers, Layer::fill, Layer::stroke}},
        {"markers stroke", {Layer::markers, Layer::stroke, Layer::fill}},
        {"stroke fill markers", {Layer::stroke, Layer::fill, Layer::markers}},
        {"stroke stroke", {Layer::stroke, Layer::fill, Layer::markers}},
        {"sideways", {Layer::fill, Layer::stroke, Layer::markers}},
    };
    for (const Case &testCase : cases) {
        auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
        node->setAttribute(QStringLiteral("paint-order"), QString::fromUtf8(testCase.order));
        EXPECT_EQ(AnimatedSvgPainter::parsePaintOrder(*node), testCase.expected) << testCase.order;
    }
    EXPECT_EQ(svgPaintLayerText(Layer::markers), QStringLiteral("_SvgPaintLayer.markers"));

    // The same order seen in a paint: the stroke is recorded ahead of the fill.
    EXPECT_EQ(paintTexts("<svg><rect width='10' height='10' fill='red' stroke='blue'"
                         " paint-order='stroke'/></svg>"),
              QStringList({"stroke #ff0000ff w1 butt miter m4 aa", "fill #ffff0000 aa"}));
}

TEST(SvgPaintTest, FilterPassFieldsTurnPaintsOffAndOverrideColours)
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(
        QStringLiteral("<svg><rect id='r' width='10' height='10' fill='red' stroke='blue'/></svg>")));
    // The reference stays valid because the document keeps the node alive for the whole test.
    SvgNode &rect = *document->getElementById(QStringLiteral("r"));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    // These fields have to be set before painting; with the fill off, the stroke is the one path
    // left to inspect.
    painter.paintFill = false;
    painter.strokeColorOverride = QColor(0, 255, 0, 100);
    MkRecordingSvgCanvas canvas;
    painter.paintRect(canvas, rect, SvgBlendMode::multiply, nullptr, nullptr);
    ASSERT_EQ(canvas.paths().size(), 1);
    const MkSvgPaint &stroke = canvas.paths().first().second;
    EXPECT_EQ(stroke.style, MkSvgPaint::Style::stroke);
    // The override replaces the blue stroke completely, its own alpha of 100 included.
    EXPECT_EQ(stroke.color, QColor(0, 255, 0, 100));
    EXPECT_EQ(stroke.blendMode, SvgBlendMode::multiply);
}

TEST(SvgPaintTest, ShapesReadTheirGeometryAndPaintWithFillRule)
{
    const QList<std::pair<QPainterPath, MkSvgPaint>> paths = drawnPaths(
        "<svg viewBox='0 0 200 100'><rect x='10%' width='100%' height='50' rx='10%'/>"
        "<g clip-rule='evenodd'><polyline fill-rule='evenodd' points='0,0 10,10 10,0 0,10'/>"
        "<path d='M0 0h10v10h-10z'/></g>"
        "<polygon points='0,0 10,0'/><circle r='0' stroke='red'/><ellipse rx='4' stroke='red'/>"
        "<path d='M0 0 L10 10 X'/></svg>");
    // Left are the rect, the polyline and the first path. Nothing is drawn for a polygon of two
    // points, a radius of 0, an ellipse without ry, or path data with an unknown command.
    ASSERT_EQ(paths.size(), 3);
    // Percentages resolve against the viewBox width of 200, so x is 20 and the width 200. The
    // recorded path is in user units, before the viewBox is scaled to the canvas.
    EXPECT_EQ(paths.at(0).first.boundingRect(), QRectF(20, 0, 200, 50));
    // rx takes no percentage: 10 % reads as 10.
    EXPECT_FALSE(paths.at(0).first.contains(QPointF(20.5, 0.5)));
    // With a radius of 10 the corner's centre is (30, 10), and (25, 5) lies about 7.1 from it, so
    // inside. A radius of 20, which is 10% of 200, would leave this point outside.
    EXPECT_TRUE(paths.at(0).first.contains(QPointF(25, 5)));
    EXPECT_EQ(paths.at(1).first.fillRule(), Qt::OddEvenFill);
    // The evenodd on the group is a clip-rule, which must not affect how the path is filled.
    EXPECT_EQ(paths.at(2).first.fillRule(), Qt::WindingFill);
}

namespace {

// Stands in for the real marker drawing and notes the tag of each node the painter asks markers
// for, without resolving the reference; the id "m" therefore need not exist.
class MarkerCountingPainter : public AnimatedSvgPainter
{
public:
    using AnimatedSvgPainter::AnimatedSvgPainter;
    void paintMarkers(MkSvgCanvas &, SvgNode &node, const QPainterPath &) override
    {
        tags.append(node.tag());
    }
    // Filled in paint order, so the test can compare it as a list.
    QStringList tags;
};

} // namespace

TEST(SvgPaintTest, LinesWithoutStrokeHaveNoMarkersOtherShapesDo)
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral(
        "<svg><line x2='10' stroke='none' marker-end='url(#m)'/>"
        "<line x2='10' stroke='red' marker-end='url(#m)'/>"
        "<polyline points='0,0 10,10' stroke='none' marker-end='url(#m)'/>"
        "<rect width='10' height='10'/></svg>")));
    MarkerCountingPainter painter(document, {}, {}, {}, std::nullopt, false);
    MkRecordingSvgCanvas canvas;
    painter.paint(canvas, QSizeF(10, 10));
    // The unstroked line is skipped while the unstroked polyline is still reported. The rect names
    // no marker and causes no call.
    EXPECT_EQ(painter.tags, QStringList({"line", "polyline"}));
}
