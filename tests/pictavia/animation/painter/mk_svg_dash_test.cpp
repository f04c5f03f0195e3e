/*
 * Checks how a stroke's dash pattern is read and laid along a path, and the path measure that the
 * checks themselves rely on. The dash attributes sit on a node while the geometry is passed in
 * separately, and the dashed result is a path with one contour per dash. Measuring those contours
 * gives each dash's start and end. Later tests cover patterns too fine or too long to finish,
 * where the builder stops early and reports it through its bounded flag.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <gtest/gtest.h>

namespace {

// All contours start at x = 0 and lie 10 apart in y, so a dash can be traced to its contour by its
// y.
QPainterPath horizontalLine(double length, int contours = 1)
{
    QPainterPath path;
    for (int contour = 0; contour < contours; ++contour) {
        path.moveTo(0, 10 * contour);
        path.lineTo(length, 10 * contour);
    }
    return path;
}

std::shared_ptr<SvgNode> dashedLine(const char *dashArray,
                                    std::initializer_list<std::pair<const char *, const char *>> more = {})
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("path"));
    node->setAttribute(QStringLiteral("stroke-dasharray"), QString::fromUtf8(dashArray));
    for (const auto &[name, value] : more) {
        node->setAttribute(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    return node;
}

// Each dash of the first contour row (y = 0) as "from-to" along x.
QStringList dashSpans(const QPainterPath &dashed, double y = 0)
{
    // Six significant digits hide rounding noise, so spans can be compared as text. Dashes that
    // start on another row are skipped.
    QStringList spans;
    const MkSvgPathMeasure measure(dashed);
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const QPointF start = *measure.pointAt(contour, 0);
        const QPointF end = *measure.pointAt(contour, measure.length(contour));
        if (qAbs(start.y() - y) > 1e-9) {
            continue;
        }
        spans.append(QString::number(start.x(), 'g', 6) + u'-' + QString::number(end.x(), 'g', 6));
    }
    return spans;
}

} // namespace

TEST(SvgDashTest, DashArraysKeepNonNegativeValues)
{
    struct Case
    {
        const char *text;
        QList<double> expected;
    };
    // Negative entries are dropped, units after a number are ignored, and an entry that isn't a
    // number counts as 0 and keeps its place.
    const Case cases[] = {
        {"5 -3 2", {5, 2}},
        {"5%, 2em", {5, 2}},
        {"0 10", {0, 10}},
        {"x 4", {0, 4}},
        {"", {}},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::parseDashArray(QString::fromUtf8(testCase.text)), testCase.expected)
            << testCase.text;
    }
}

TEST(SvgDashTest, PatternsOffsetsAndPathLength)
{
    struct Case
    {
        const char *dashArray;
        std::initializer_list<std::pair<const char *, const char *>> more;
        double length;
        QStringList expected;
    };
    // A negative offset delays the pattern: -2 opens with the last 2 of a gap, so the first dash
    // is 2 to 7. An offset of 3 starts 3 into a dash and leaves 0 to 2. A pathLength of 100 on a
    // line of 200 doubles the pattern to 20 on, 20 off. The single value 3 serves as both dash and
    // gap. The last dash is cut at the line's end.
    const Case cases[] = {
        {"5 -3 2", {}, 16, {"0-5", "7-12", "14-16"}},
        {"5 5", {{"stroke-dashoffset", "-2"}}, 14, {"2-7", "12-14"}},
        {"5 5", {{"stroke-dashoffset", "3"}}, 14, {"0-2", "7-12"}},
        {"10 10", {{"pathLength", "100"}}, 200, {"0-20", "40-60", "80-100", "120-140", "160-180"}},
        {"3", {}, 10, {"0-3", "6-9"}},
    };
    for (const Case &testCase : cases) {
        const auto node = dashedLine(testCase.dashArray, testCase.more);
        const QPainterPath dashed = AnimatedSvgPainter::buildDashedPath(horizontalLine(testCase.length), *node);
        EXPECT_EQ(dashSpans(dashed), testCase.expected) << testCase.dashArray;
    }
}

TEST(SvgDashTest, SolidWhenNothingDashesAndDotsOnlyWithCaps)
{
    const QPainterPath line = horizontalLine(30);
    // A pattern with no length, or with nothing left once negative values are dropped, returns the
    // path itself unchanged.
    for (const char *solid : {"none", "0 0", "0", " ", "-1 -2"}) {
        const auto node = dashedLine(solid);
        EXPECT_EQ(AnimatedSvgPainter::buildDashedPath(line, *node), line) << solid;
    }
    // "0 10" with round caps: dots 10 apart, the last on the line's end; with butt caps nothing.
    const auto round = dashedLine("0 10", {{"stroke-linecap", "round"}});
    const MkSvgPathMeasure dots(AnimatedSvgPainter::buildDashedPath(line, *round));
    ASSERT_EQ(dots.contourCount(), 4);
    for (int dot = 0; dot < 4; ++dot) {
        EXPECT_NEAR(dots.pointAt(dot, 0)->x(), 10.0 * dot, 1e-9);
        EXPECT_LT(dots.length(dot), 1e-3);
    }
    const auto butt = dashedLine("0 10");
    EXPECT_TRUE(AnimatedSvgPainter::buildDashedPath(line, *butt).isEmpty());
}

TEST(SvgDashTest, EverySubpathRestartsThePattern)
{
    // Offset 1 leaves 3 of the first dash, then a gap to 5 and a dash to 9. Had the second row
    // carried on from the first, it would start at 10 in a pattern of 6, inside a gap, and give
    // 2-6 and 8-9.
    const auto node = dashedLine("4 2", {{"stroke-dashoffset", "1"}});
    const QPainterPath dashed = AnimatedSvgPainter::buildDashedPath(horizontalLine(9, 2), *node);
    EXPECT_EQ(dashSpans(dashed, 0), QStringList({"0-3", "5-9"}));
    EXPECT_EQ(dashSpans(dashed, 10), QStringList({"0-3", "5-9"}));
}

TEST(SvgDashTest, TinyDashesStopAtThePathCap)
{
    QString data;
    data.reserve(100000 * 10);
    for (int contour = 0; contour < 100000; ++contour) {
        data += QStringLiteral("M0 0h1e6");
    }
    const std::optional<QPainterPath> path = AnimatedSvgPainter::buildPath(data);
    ASSERT_TRUE(path);
    // Dash and gap of 0.01 would make 50 million dashes on each contour of a million units. A dash
    // adds two elements, a move and a line, hence the doubled count below.
    const auto node = dashedLine("0.01");
    bool bounded = false;
    const QPainterPath dashed = AnimatedSvgPainter::buildDashedPath(*path, *node, &bounded);
    // 100,000 dashes on each of the first ten contours, then the path's cap of a million.
    EXPECT_EQ(dashed.elementCount(), 2 * 1000000);
    EXPECT_TRUE(bounded);
}

TEST(SvgDashTest, PatternsThatCannotFinishStopAtABound)
{
    struct Case
    {
        const char *dashArray;
        const char *linecap;
        double length;
        bool bounded;
    };
    // The bound must count steps as well as dashes, since "0 1" with butt caps adds none. At 1e17
    // neighbouring doubles are 16 apart, so adding 5 changes nothing and the pen would stand
    // still. Over a length of just 1e17 the first dash reaches the end before that matters.
    const Case cases[] = {
        // Past 1e17 a gap of 5 is below the position's precision.
        {"1e17 5", "butt", 1e18, true},
        // Gaps alone: no dash is ever added, yet the pen steps a billion times.
        {"0 1", "butt", 1e9, true},
        {"1 1", "butt", 1e9, true},
        {"1e17 5", "butt", 1e17, false},
        {"5 5", "butt", 1000, false},
    };
    for (const Case &testCase : cases) {
        const auto node = dashedLine(testCase.dashArray, {{"stroke-linecap", testCase.linecap}});
        bool bounded = false;
        const QPainterPath dashed =
            AnimatedSvgPainter::buildDashedPath(horizontalLine(testCase.length), *node, &bounded);
        EXPECT_EQ(bounded, testCase.bounded) << testCase.dashArray << " over " << testCase.length;
    }
}

TEST(SvgDashTest, MeasureFollowsCurvesAndClosedContours)
{
    QPainterPath circle;
    circle.addEllipse(QRectF(-10, -10, 20, 20));
    QPainterPath open;
    open.moveTo(0, 0);
    open.cubicTo(0, 10, 10, 10, 10, 0);
    const MkSvgPathMeasure measure(circle);
    ASSERT_EQ(measure.contourCount(), 1);
    // The ellipse is made of cubic curves, so its length only comes close to 62.83.
    EXPECT_NEAR(measure.length(0), 2 * M_PI * 10, 0.01);
    EXPECT_TRUE(measure.isClosed(0));
    EXPECT_FALSE(MkSvgPathMeasure(open).isClosed(0));
    // A quarter of the way round, from the rightmost point, clockwise in y-down space.
    const QPointF quarter = *measure.pointAt(0, measure.length(0) / 4);
    EXPECT_NEAR(std::hypot(quarter.x(), quarter.y()), 10, 0.01);
    QPainterPath piece;
    measure.appendSegment(0, 0, measure.length(0) / 2, piece);
    EXPECT_NEAR(MkSvgPathMeasure(piece).length(0), measure.length(0) / 2, 0.01);
    // The first control point lies straight below the start in y-down space, so the curve sets out
    // along (0, 1).
    const QPointF tangent = *MkSvgPathMeasure(open).tangentAt(0, 0);
    EXPECT_NEAR(tangent.x(), 0, 1e-9);
    EXPECT_NEAR(tangent.y(), 1, 1e-9);
}
