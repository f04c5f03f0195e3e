/*
 * Checks the static readers that turn attributes into geometry, and the limit on how many elements
 * one painter may visit. The reader tests build single nodes by hand and compare bounds, matrices
 * and yes-or-no answers with worked values. The budget test needs a parsed document and a started
 * walk, because the allowance grows with the number of elements in the document.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

namespace {

// The node has no parent and no document, so a reader sees nothing but the attributes listed here.
std::shared_ptr<SvgNode> readerNode(const char *tag, std::initializer_list<std::pair<const char *, const char *>> attributes)
{
    auto node = std::make_shared<SvgNode>(QString::fromUtf8(tag));
    for (const auto &[name, value] : attributes) {
        node->setAttribute(QString::fromUtf8(name), QString::fromUtf8(value), QString::fromUtf8(value));
    }
    return node;
}

QTransform readerMatrix(const char *text)
{
    const std::optional<Matrix4x4> matrix =
        AnimatedSvgPainter::buildTransformMatrixFromValue(QString::fromUtf8(text));
    // The all-zero transform stands for "no matrix". It sends every point to the origin, which no
    // case below expects, so a missing matrix shows up as a failed comparison.
    return matrix ? svgCanvasTransform(*matrix) : QTransform(0, 0, 0, 0, 0, 0);
}

} // namespace

TEST(SvgPainterGeometryReadersTest, BoundsByTag)
{
    // Missing cx and cy count as 0, so the box runs from -10 to 10 and from -5 to 5.
    EXPECT_EQ(AnimatedSvgPainter::getNodeBounds(*readerNode("ellipse", {{"rx", "10"}, {"ry", "5"}})),
              QRectF(-10, -5, 20, 10));
    EXPECT_EQ(AnimatedSvgPainter::getNodeBounds(*readerNode("rect", {{"x", "1"}, {"y", "2"}, {"width", "3"}, {"height", "4px"}})),
              QRectF(1, 2, 3, 4));
    EXPECT_EQ(AnimatedSvgPainter::getNodeBounds(*readerNode("circle", {{"cx", "5"}, {"cy", "5"}, {"r", "2"}})),
              QRectF(3, 3, 4, 4));
    // A line may run backwards: the box starts at the smaller coordinate, x = 2 and y = 1, and its
    // size is the distance, 8 - 2 = 6 by 5 - 1 = 4.
    EXPECT_EQ(AnimatedSvgPainter::getNodeBounds(*readerNode("line", {{"x1", "8"}, {"y1", "1"}, {"x2", "2"}, {"y2", "5"}})),
              QRectF(2, 1, 6, 4));
    EXPECT_TRUE(AnimatedSvgPainter::getNodeBounds(*readerNode("g", {})).isNull());
    // A word among the four entries counts as 0 and keeps its place, while a list of three entries
    // is no view box at all.
    EXPECT_EQ(AnimatedSvgPainter::getNodeBounds(*readerNode("svg", {{"viewBox", "0,0,x,5"}})), QRectF(0, 0, 0, 5));
    EXPECT_FALSE(AnimatedSvgPainter::getViewBox(*readerNode("svg", {{"viewBox", "0 0 5"}})));
}

TEST(SvgPainterGeometryReadersTest, TransformListsBecomeOneMatrix)
{
    struct Case
    {
        const char *text;
        QPointF point;
        QPointF expected;
    };
    // A list applies to a point from right to left: (1, 1) is scaled to (2, 2), then moved to (7,
    // 2). Turning (10, 0) by 90 degrees about (10, 10) takes the offset (0, -10) to (10, 0),
    // giving (20, 10). A centre with one coordinate is ignored, a matrix with five numbers changes
    // nothing, and depth arguments do not affect the flat result.
    const Case cases[] = {
        {"translate(5) scale(2)", {1, 1}, {7, 2}},
        {"rotate(90 10 10)", {10, 0}, {20, 10}},
        {"rotate(90 10)", {1, 0}, {0, 1}},
        {"scale(2, 3)", {1, 1}, {2, 3}},
        {"skewX(45)", {0, 1}, {1, 1}},
        {"matrix(1 0 0 1 4 5)", {0, 0}, {4, 5}},
        {"matrix(1 0 0 1 4)", {1, 1}, {1, 1}},
        {"translateZ(9) scale3d(2, 2, 7)", {1, 1}, {2, 2}},
    };
    for (const Case &testCase : cases) {
        const QPointF mapped = readerMatrix(testCase.text).map(testCase.point);
        EXPECT_NEAR(mapped.x(), testCase.expected.x(), 1e-9) << testCase.text;
        EXPECT_NEAR(mapped.y(), testCase.expected.y(), 1e-9) << testCase.text;
    }
    // Blank or null input gives no matrix, which differs from the identity that a malformed
    // matrix() leaves.
    EXPECT_FALSE(AnimatedSvgPainter::buildTransformMatrixFromValue(QStringLiteral("  ")));
    EXPECT_FALSE(AnimatedSvgPainter::buildTransformMatrixFromValue(QVariant()));
}

TEST(SvgPainterGeometryReadersTest, WhichChildrenTheWalkDraws)
{
    const std::pair<std::shared_ptr<SvgNode>, bool> cases[] = {
        {readerNode("g", {}), true},
        {readerNode("unknown", {}), true},
        {readerNode("defs", {}), false},
        {readerNode("switch", {}), false},
        {readerNode("foreignObject", {{"width", "10"}, {"height", "10"}}), true},
        {readerNode("foreignObject", {{"width", "10"}}), false},
        {readerNode("foreignObject", {{"width", "10"}, {"height", "10"}, {"requiredExtensions", "x"}}), false},
    };
    for (const auto &[node, expected] : cases) {
        EXPECT_EQ(AnimatedSvgPainter::shouldPaintChildren(*node), expected) << node->toString().toStdString();
    }
    // Blank requiredExtensions demand nothing. The node has no size either, so the width and
    // height condition above belongs to shouldPaintChildren and not to this check.
    EXPECT_TRUE(AnimatedSvgPainter::shouldRenderForeignObject(*readerNode("foreignObject", {{"requiredExtensions", " "}})));
}

TEST(SvgPainterGeometryReadersTest, VisitBudgetEndsThePaintOnce)
{
    const auto document = std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral("<svg><rect/></svg>")));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    MkRecordingSvgCanvas canvas;
    painter.paintNode(canvas, document->root());
    qint64 left = 0;
    // Uses up what the walk left. With two elements the budget is 100,000 + 2 * 4 = 100,008, and
    // the walk took 2, so 100,006 visits remain. The loop relies on takeVisit turning false, and
    // the check after it shows that it stays false.
    while (painter.takeVisit()) {
        ++left;
    }
    // Two elements walked of a budget of 100,000 plus four per element.
    EXPECT_EQ(left, AnimatedSvgPainter::kBaseVisitBudget + 2 * AnimatedSvgPainter::kVisitsPerDocumentElement - 2);
    EXPECT_FALSE(painter.takeVisit());
    // A painter asks to be repainted even when compared with itself, but not to have its semantics
    // rebuilt.
    EXPECT_TRUE(painter.shouldRepaint(painter));
    EXPECT_FALSE(painter.shouldRebuildSemantics(painter));
}
