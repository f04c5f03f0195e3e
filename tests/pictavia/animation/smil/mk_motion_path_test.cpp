#include "pictavia/src/animation/smil/mk_motion_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

void expectMotionPoint(const MotionPathPoint &point, double x, double y, double angle,
                       const char *what)
{
    EXPECT_NEAR(point.position.x(), x, 1e-6) << what;
    EXPECT_NEAR(point.position.y(), y, 1e-6) << what;
    EXPECT_NEAR(point.angle, angle, 1e-6) << what;
}

} // namespace

TEST(MotionPathTest, AnglesTurnClockwiseFromPlusX)
{
    struct Case
    {
        const char *data;
        double x;
        double y;
        double angle;
    };
    const Case cases[] = {
        {"M 0 0 L 100 0", 50, 0, 0},
        {"M 0 0 L 0 100", 0, 50, std::numbers::pi / 2},
        {"M 0 0 L -100 0", -50, 0, std::numbers::pi},
        {"M 0 0 L 0 -100", 0, -50, -std::numbers::pi / 2},
    };
    for (const Case &each : cases) {
        const MotionPath path(QString::fromLatin1(each.data));
        EXPECT_NEAR(path.totalLength(), 100, 1e-9) << each.data;
        expectMotionPoint(path.getPointAtTime(0.5), each.x, each.y, each.angle, each.data);
    }
}

TEST(MotionPathTest, ProgressIsClampedToTheEnds)
{
    const MotionPath path(QStringLiteral("M 10 20 L 110 20"));
    expectMotionPoint(path.getPointAtTime(-1), 10, 20, 0, "before");
    expectMotionPoint(path.getPointAtTime(7), 110, 20, 0, "after");
    expectMotionPoint(path.getPointAtTime(std::nan("")), 10, 20, 0, "not a number");
}

TEST(MotionPathTest, DataThatDoesNotParseIsAnEmptyPath)
{
    for (const char *data : {"M 0 0 L 10 x", "Q", "M 0 0 L", ""}) {
        const MotionPath path(QString::fromLatin1(data));
        EXPECT_EQ(path.totalLength(), 0) << data;
        expectMotionPoint(path.getPointAtTime(0.5), 0, 0, 0, data);
    }
}

TEST(MotionPathTest, APathShorterThanAThousandthIsAFixedPoint)
{
    const MotionPath tiny(QStringLiteral("M 5 7 L 5.0005 7"));
    EXPECT_LT(tiny.totalLength(), 0.001);
    expectMotionPoint(tiny.getPointAtTime(1), 5, 7, 0, "tiny");
    const MotionPath single(QStringLiteral("M 10 20"));
    expectMotionPoint(single.getPointAtTime(0.5), 10, 20, 0, "move only");
}

TEST(MotionPathTest, ACornerInsideOneContourIsNotSmoothed)
{
    const MotionPath path(QStringLiteral("M 0 0 L 10 0 L 10 10"));
    const MotionPathPoint point = path.getPointAtTime(0.5);
    EXPECT_NEAR(point.position.x(), 10, 1e-9);
    EXPECT_NEAR(point.position.y(), 0, 1e-9);
    // Exactly 0 or a quarter turn, whichever segment the measure gives; never their mean.
    EXPECT_TRUE(std::abs(point.angle) < 1e-9
                || std::abs(point.angle - std::numbers::pi / 2) < 1e-9)
        << point.angle;
}

TEST(MotionPathTest, TheBoundaryOfTwoContoursBelongsToTheFirstAndAveragesTheirDirections)
{
    // The second contour heads down: at the shared distance the end of the first is taken, its
    // direction averaged with the second's start.
    const MotionPath path(QStringLiteral("M 0 0 L 100 0 M 0 50 L 0 150"));
    expectMotionPoint(path.getPointAtTime(0.5), 100, 0, std::numbers::pi / 4, "boundary");
    const MotionPathPoint after = path.getPointAtTime(0.5 + 0.0002 / 200);
    EXPECT_NEAR(after.position.x(), 0, 1e-3);
    EXPECT_NEAR(after.position.y(), 50, 1e-3);
    EXPECT_NEAR(after.angle, std::numbers::pi / 4, 1e-6);
    // Well inside the second contour its own direction holds.
    expectMotionPoint(path.getPointAtTime(0.75), 0, 100, std::numbers::pi / 2, "inside");
}

TEST(MotionPathTest, AveragingTakesTheShortWayRound)
{
    // Heading left (pi), then up and left (-3/4 pi): the mean lies between them near pi, not
    // near 0 as the plain mean of the two numbers would.
    const MotionPath path(
        QStringLiteral("M 100 0 L 0 0 M 0 10 L -70.71067811865476 -60.71067811865476"));
    const MotionPathPoint point = path.getPointAtTime(0.5);
    EXPECT_NEAR(point.angle, -7 * std::numbers::pi / 8, 1e-6);
}

TEST(MotionPathTest, ArcsAndCurvesAreMeasuredAlongTheirLength)
{
    const MotionPath arc(QStringLiteral("M 0 0 A 50 50 0 0 1 100 0"));
    EXPECT_NEAR(arc.totalLength(), 50 * std::numbers::pi, 0.05);
    const MotionPathPoint top = arc.getPointAtTime(0.5);
    EXPECT_NEAR(top.position.x(), 50, 0.05);
    EXPECT_NEAR(top.position.y(), -50, 0.05);
    EXPECT_NEAR(top.angle, 0, 0.01);
}
