/*
 * Checks how progress along SVG path data becomes a position and a direction, and how an
 * animateMotion animation writes these as a transform text. MotionPath parses the data once in its
 * constructor and is then asked for points, either by plain progress or by progress mapped through
 * key points and key times. Its angles are radians, while the texts written by the animation hold
 * degrees. Data that cannot be read or drawn gives an empty path that answers with the origin, so
 * the tests look at length and commands as well as at points.
 */
#include "pictavia/src/animation/smil/mk_motion_path.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Compares angles as plain numbers without wrapping, so pi and -pi count as different although
// they point the same way. Expected angles must use the representation that MotionPath returns.
void expectMotionPoint(const MotionPathPoint &point, double x, double y, double angle,
                       const char *what)
{
    EXPECT_NEAR(point.position.x(), x, 1e-6) << what;
    EXPECT_NEAR(point.position.y(), y, 1e-6) << what;
    EXPECT_NEAR(point.angle, angle, 1e-6) << what;
}

// Describes one motion animation; null pointers and unset optionals stand for absent attributes.
// Designated initialisers in the table need this field order.
struct MotionValueSetup
{
    const char *path = nullptr;
    const char *rotate = nullptr;
    SmilCalcMode calcMode = SmilCalcMode::linear;
    bool accumulate = false;
    std::optional<QList<double>> keyPoints = {};
    std::optional<QList<double>> keyTimes = {};
    std::optional<QList<CubicBezier>> keySplines = {};
};

// Places the motion attributes into the general animation options: path data goes into from, the
// rotate setting into to, and key points into values. This is the layout computeRawValue is
// expected to read for animateMotion.
QVariant motionValue(const MotionValueSetup &setup, int iteration, double progress)
{
    SmilAnimationOptions options;
    if (setup.path) {
        options.from = QString::fromLatin1(setup.path);
    }
    if (setup.rotate) {
        options.to = QString::fromLatin1(setup.rotate);
    }
    std::optional<QVariantList> values;
    // An empty key point list still produces a present, empty values list, while an absent one
    // leaves values unset. The discrete rows without key points depend on this difference.
    if (setup.keyPoints) {
        values = QVariantList();
        for (double point : *setup.keyPoints) {
            values->append(point);
        }
    }
    const SmilAnimation animation(setup.accumulate, SmilAdditiveMode::sum, QStringLiteral("transform"),
                                  SvgAttributeType::transform, 0, setup.calcMode, kSmilMicrosecondsPerSecond,
                                  SmilFillMode::freeze, setup.keySplines, setup.keyTimes, 1.0,
                                  std::make_shared<SvgNode>(QStringLiteral("rect")),
                                  SmilAnimationType::animateMotion, values, options);
    return animation.computeRawValue(iteration, progress);
}

} // namespace

// The y axis of SVG points down, so a path heading down has the angle pi / 2 and one heading up
// -pi / 2. Heading left is reported as pi, not -pi.
TEST(MotionPath, AnglesTurnClockwiseFromPlusX)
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

// Progress below 0 gives the start and above 1 the end. NaN also gives the start, which a plain
// clamp would not ensure, since comparisons with NaN are false.
TEST(MotionPath, ProgressIsClampedToTheEnds)
{
    const MotionPath path(QStringLiteral("M 10 20 L 110 20"));
    expectMotionPoint(path.getPointAtTime(-1), 10, 20, 0, "before");
    expectMotionPoint(path.getPointAtTime(7), 110, 20, 0, "after");
    expectMotionPoint(path.getPointAtTime(std::nan("")), 10, 20, 0, "not a number");
}

TEST(MotionPath, DataThatDoesNotParseIsAnEmptyPath)
{
    // A single bad token empties the whole path: "M 0 0 L 10 x" keeps neither its move nor a
    // partial line.
    for (const char *data : {"M 0 0 L 10 x", "Q", "M 0 0 L", ""}) {
        const MotionPath path(QString::fromLatin1(data));
        EXPECT_EQ(path.totalLength(), 0) << data;
        expectMotionPoint(path.getPointAtTime(0.5), 0, 0, 0, data);
    }
}

TEST(MotionPath, APathShorterThanAThousandthIsAFixedPoint)
{
    // The path is 0.0005 long, below the limit. At progress 1 the start (5, 7) is expected and not
    // the end (5.0005, 7); the margin of 1e-6 is fine enough to tell the two apart.
    const MotionPath tiny(QStringLiteral("M 5 7 L 5.0005 7"));
    EXPECT_LT(tiny.totalLength(), 0.001);
    expectMotionPoint(tiny.getPointAtTime(1), 5, 7, 0, "tiny");
    // A lone move-to has no length, yet it still has a position and must not fall back to the
    // origin.
    const MotionPath single(QStringLiteral("M 10 20"));
    expectMotionPoint(single.getPointAtTime(0.5), 10, 20, 0, "move only");
}

TEST(MotionPath, ACornerInsideOneContourIsNotSmoothed)
{
    const MotionPath path(QStringLiteral("M 0 0 L 10 0 L 10 10"));
    // Half of the total length 20 is 10, which is exactly the corner between the two segments.
    const MotionPathPoint point = path.getPointAtTime(0.5);
    EXPECT_NEAR(point.position.x(), 10, 1e-9);
    EXPECT_NEAR(point.position.y(), 0, 1e-9);
    // Exactly 0 or a quarter turn, whichever segment the measure gives; never their mean.
    EXPECT_TRUE(std::abs(point.angle) < 1e-9
                || std::abs(point.angle - std::numbers::pi / 2) < 1e-9)
        << point.angle;
}

// Two contours of length 100 share the distance 100 at progress 0.5. Directions are averaged
// there, 0 and pi / 2 giving pi / 4, which differs from a corner within one contour.
TEST(MotionPath, TheBoundaryOfTwoContoursBelongsToTheFirstAndAveragesTheirDirections)
{
    // The second contour heads down: at the shared distance the end of the first is taken, its
    // direction averaged with the second's start.
    const MotionPath path(QStringLiteral("M 0 0 L 100 0 M 0 50 L 0 150"));
    expectMotionPoint(path.getPointAtTime(0.5), 100, 0, std::numbers::pi / 4, "boundary");
    // This is 0.0002 units past the boundary. The position already belongs to the second contour,
    // but the direction is still the average, so averaging covers a small stretch around the
    // boundary and not just the one distance. The position margin of 1e-3 allows for the bit
    // already travelled.
    const MotionPathPoint after = path.getPointAtTime(0.5 + 0.0002 / 200);
    EXPECT_NEAR(after.position.x(), 0, 1e-3);
    EXPECT_NEAR(after.position.y(), 50, 1e-3);
    EXPECT_NEAR(after.angle, std::numbers::pi / 4, 1e-6);
    // Well inside the second contour its own direction holds.
    expectMotionPoint(path.getPointAtTime(0.75), 0, 100, std::numbers::pi / 2, "inside");
}

TEST(MotionPath, AveragingTakesTheShortWayRound)
{
    // Heading left (pi), then up and left (-3/4 pi): the mean lies between them near pi, not
    // near 0 as the plain mean of the two numbers would.
    const MotionPath path(
        QStringLiteral("M 100 0 L 0 0 M 0 10 L -70.71067811865476 -60.71067811865476"));
    // From pi to -3/4 pi the short way is a quarter of pi, so the mean is 9/8 pi, reported as -7/8
    // pi. The plain mean of the numbers would be pi / 8.
    const MotionPathPoint point = path.getPointAtTime(0.5);
    EXPECT_NEAR(point.angle, -7 * std::numbers::pi / 8, 1e-6);
}

// The chord of 100 with radius 50 is a half circle. Sweep flag 1 takes it through negative y, so
// halfway it is at (50, -50) and heading right. Margins are wide because the length of a curve is
// measured numerically.
TEST(MotionPath, ArcsAndCurvesAreMeasuredAlongTheirLength)
{
    const MotionPath arc(QStringLiteral("M 0 0 A 50 50 0 0 1 100 0"));
    EXPECT_NEAR(arc.totalLength(), 50 * std::numbers::pi, 0.05);
    const MotionPathPoint top = arc.getPointAtTime(0.5);
    EXPECT_NEAR(top.position.x(), 50, 0.05);
    EXPECT_NEAR(top.position.y(), -50, 0.05);
    EXPECT_NEAR(top.angle, 0, 0.01);
}

// Goes through computeRawValue and compares the finished text, so number formatting is part of the
// expectation: whole numbers are written with one decimal, as in 50.0.
TEST(MotionPath, MotionValuesWriteATranslationAndTheRotation)
{
    // Shared by the table and by the check after it, which derives its expected value from the
    // same curve.
    const CubicBezier easeIn(0.42, 0, 1, 1);
    struct Case
    {
        const char *what;
        MotionValueSetup setup;
        int iteration;
        double progress;
        const char *expected; // nullptr: no value
    };
    // auto writes the direction in degrees and auto-reverse adds 180, so heading down gives 90 or
    // 270; a fixed angle is copied as text and stays 45 without a decimal. An absent or blank path
    // gives no value, but data that fails to parse gives a translation to the origin. Accumulation
    // adds the end of the path per finished iteration: 2 * 10 + 5 = 25. Key points 0, 0.2, 1 at
    // key times 0, 0.5, 1 put progress 0.25 halfway to 0.2, so x is 10.
    const Case cases[] = {
        {"halfway", {.path = "M0,0 L100,0"}, 0, 0.5, "translate(50.0, 0.0)"},
        {"auto", {.path = "M0,0 L100,0", .rotate = "auto"}, 0, 0.5, "translate(50.0, 0.0) rotate(0.0)"},
        {"auto heading down", {.path = "M0,0 L0,100", .rotate = "auto"}, 0, 0.2, "translate(0.0, 20.0) rotate(90.0)"},
        {"auto-reverse", {.path = "M0,0 L0,100", .rotate = "auto-reverse"}, 0, 0.7,
         "translate(0.0, 70.0) rotate(270.0)"},
        {"a fixed angle as written", {.path = "M0,0 L0,100", .rotate = "45"}, 0, 0.5, "translate(0.0, 50.0) rotate(45)"},
        {"fractions", {.path = "M0,0 L10,5"}, 0, 0.25, "translate(2.5, 1.25)"},
        {"clamped below", {.path = "M0,0 L100,0"}, 0, -1, "translate(0.0, 0.0)"},
        {"clamped above", {.path = "M0,0 L100,0"}, 0, 3, "translate(100.0, 0.0)"},
        {"a lone move-to", {.path = "M10,20", .rotate = "auto"}, 0, 0.5, "translate(10.0, 20.0) rotate(0.0)"},
        {"data that does not parse", {.path = "M0 0 L10"}, 0, 0.5, "translate(0.0, 0.0)"},
        {"no path", {}, 0, 0.5, nullptr},
        {"a blank path", {.path = "  "}, 0, 0.5, nullptr},
        {"key points 0;1;0 at 0.25", {.path = "M0,0 L100,0", .keyPoints = QList<double>{0, 1, 0}}, 0, 0.25,
         "translate(50.0, 0.0)"},
        {"key points 0;1;0 at 0.75", {.path = "M0,0 L100,0", .keyPoints = QList<double>{0, 1, 0}}, 0, 0.75,
         "translate(50.0, 0.0)"},
        {"key points with key times",
         {.path = "M0,0 L100,0", .keyPoints = QList<double>{0, 0.2, 1}, .keyTimes = QList<double>{0, 0.5, 1}}, 0, 0.25,
         "translate(10.0, 0.0)"},
        {"a single key point is ignored", {.path = "M0,0 L100,0", .keyPoints = QList<double>{0.8}}, 0, 0.25,
         "translate(25.0, 0.0)"},
        {"accumulate in iteration 2", {.path = "M0,0 L10,0", .accumulate = true}, 2, 0.5, "translate(25.0, 0.0)"},
        {"accumulate in the first iteration", {.path = "M0,0 L10,0", .accumulate = true}, 0, 0.5, "translate(5.0, 0.0)"},
        {"discrete between key times",
         {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::discrete, .keyPoints = QList<double>{0, 1},
          .keyTimes = QList<double>{0, 0.5}},
         0, 0.7, "translate(0.0, 0.0)"},
        {"discrete at 1",
         {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::discrete, .keyPoints = QList<double>{0, 1},
          .keyTimes = QList<double>{0, 0.5}},
         0, 1, "translate(100.0, 0.0)"},
        {"discrete without key points",
         {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::discrete, .keyPoints = QList<double>{},
          .keyTimes = QList<double>{}},
         0, 0.7, nullptr},
        {"discrete without key points at 1",
         {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::discrete, .keyPoints = QList<double>{},
          .keyTimes = QList<double>{}},
         0, 1, nullptr},
        {"discrete without key times moves smoothly",
         {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::discrete, .keyPoints = QList<double>{0, 1}}, 0, 0.3,
         "translate(30.0, 0.0)"},
        {"a spline over the whole duration",
         {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::spline, .keySplines = QList<CubicBezier>{easeIn}}, 0, 1,
         "translate(100.0, 0.0)"},
        {"a spline per key-time interval",
         {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::spline, .keyPoints = QList<double>{0, 1},
          .keyTimes = QList<double>{0, 1}, .keySplines = QList<CubicBezier>{CubicBezier(0, 0, 1, 1)}},
         0, 0.4, "translate(40.0, 0.0)"},
    };
    for (const Case &each : cases) {
        const QVariant value = motionValue(each.setup, each.iteration, each.progress);
        // A null expectation asks for an invalid QVariant, which is not the same as an empty text.
        // The loop moves on here because there is no text to compare.
        if (!each.expected) {
            EXPECT_FALSE(value.isValid()) << each.what << " gave " << value.toString().toStdString();
            continue;
        }
        EXPECT_EQ(value, QString::fromLatin1(each.expected)) << each.what;
    }
    // The ease-in curve holds the element back early on.
    const QVariant eased = motionValue(
        {.path = "M0,0 L100,0", .calcMode = SmilCalcMode::spline, .keySplines = QList<CubicBezier>{easeIn}}, 0, 0.5);
    // The expected text is built from the curve itself through svgNumberText, so this row checks
    // that the spline is applied to the progress and not the digits of the solver.
    EXPECT_EQ(eased, QStringLiteral("translate(") + svgNumberText(100 * easeIn.transform(0.5))
                         + QStringLiteral(", 0.0)"));
    EXPECT_LT(100 * easeIn.transform(0.5), 40);
}

// Key points are fractions of the path length. The path is 100 long and starts at x = 0, so the
// expected x is the mapped fraction times 100.
TEST(MotionPath, KeyPointsMapProgressOntoThePath)
{
    const MotionPath path(QStringLiteral("M0,0 L100,0"));
    struct Case
    {
        QList<double> keyPoints;
        std::optional<QList<double>> keyTimes;
        double progress;
        double x;
    };
    // With 0, 0.2, 1 at times 0, 0.5, 1, progress 0.75 is halfway through the second interval: 0.2
    // + 0.5 * 0.8 = 0.6, so x is 60. Without key times the points are spread evenly. At progress 1
    // the last key point counts, 0.6 in the fourth row, even if it is not the end of the path.
    // Fewer than two key points leave the plain progress in charge, and NaN goes to the first key
    // point.
    const Case cases[] = {
        {{0, 1, 0}, std::nullopt, 0.25, 50},
        {{0, 1, 0}, std::nullopt, 0.75, 50},
        {{0, 1, 0}, std::nullopt, -1, 0},
        {{0.2, 0.6}, std::nullopt, 1, 60},
        {{0, 0.2, 1}, QList<double>{0, 0.5, 1}, 0.25, 10},
        {{0, 0.2, 1}, QList<double>{0, 0.5, 1}, 0.75, 60},
        // Key times that do not start at 0 hold the first key point until they do.
        {{0.3, 0.2, 1}, QList<double>{0.2, 0.5, 1}, 0.1, 30},
        // Key times of another count are ignored.
        {{0, 1}, QList<double>{0, 0.9, 1}, 0.5, 50},
        // A progress on a boundary belongs to the earlier interval, also before an empty one.
        {{0, 0.2, 0.8, 1}, QList<double>{0, 0.5, 0.5, 1}, 0.5, 20},
        {{0.8}, std::nullopt, 0.25, 25},
        {{}, std::nullopt, 0.25, 25},
        {{0, 1}, std::nullopt, std::nan(""), 0},
    };
    for (const Case &each : cases) {
        const MotionPathPoint point = path.getPointWithKeyPoints(each.keyPoints, each.keyTimes, each.progress);
        EXPECT_NEAR(point.position.x(), each.x, 1e-9) << each.progress;
        EXPECT_EQ(point.position.y(), 0);
    }
}

TEST(MotionPath, TheTwoContoursOfThePartsExampleMeetAtTheEndOfTheFirst)
{
    const MotionPath path(QStringLiteral("M0,0 L100,0 M0,50 L100,50"));
    EXPECT_NEAR(path.totalLength(), 200, 1e-9);
    expectMotionPoint(path.getPointAtTime(0.5), 100, 0, 0, "boundary");
    // Lies 0.0005 units into the second contour, so x is near 0 and y has jumped to 50. Both
    // contours head right, so averaging leaves the angle at 0.
    const MotionPathPoint after = path.getPointAtTime(0.5 + 0.0005 / 200);
    EXPECT_NEAR(after.position.x(), 0, 1e-3);
    EXPECT_NEAR(after.position.y(), 50, 1e-9);
    EXPECT_NEAR(after.angle, 0, 1e-9);
}

// Checks each command by total length and by the point at half that length, which for the
// symmetric curves is known without computing their length.
TEST(MotionPath, CommandsOfEveryKindFollowTheirOutline)
{
    struct Case
    {
        const char *data;
        // A negative length means that the total is not checked for this row.
        double length;
        double x; // at progress 0.5
        double y;
    };
    // For "m10 10 h20 v20" half of 40 is 20, the corner (30, 10). Closing counts towards the
    // length: "M0 0 L10 0 Z" is 20 long and turns back at (10, 0). In the last row the radius 1
    // grows to 50, the smallest that spans the chord of 100, and sweep flag 0 takes the arc
    // through (50, 50).
    const Case cases[] = {
        {"m10 10 h20 v20", 40, 30, 10},
        {"M10 10 H30 V30", 40, 30, 10},
        {"M0 0 l10 0 l0 10 l-10 0 z", 40, 10, 10},
        {"M0 0 L10 0 Z", 20, 10, 0},
        // A smooth cubic mirrors the control point before it: an S-curve symmetric about (10, 0).
        {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", -1, 10, 0},
        {"M0 0 c0 10 10 10 10 0 s10 -10 10 0", -1, 10, 0},
        {"M0 0 Q5 10 10 0 T20 0", -1, 10, 0},
        {"M0 0 q5 10 10 0 t10 0", -1, 10, 0},
        // A zero radius is a line; an arc that ends where it starts draws nothing.
        {"M0 0 A0 5 0 0 1 10 0", 10, 5, 0},
        {"M0 0 A5 5 0 0 1 0 0 L10 0", 10, 5, 0},
        // Radii too small to reach the end are scaled up: a half circle.
        {"M0 0 a1 1 0 0 0 100 0", 50 * std::numbers::pi, 50, 50},
    };
    for (const Case &each : cases) {
        const MotionPath path(QString::fromLatin1(each.data));
        // An empty path would also answer with a point, so this separates data that was rejected
        // from an outline that was drawn wrongly.
        EXPECT_FALSE(path.commands().isEmpty()) << each.data;
        if (each.length >= 0) {
            EXPECT_NEAR(path.totalLength(), each.length, 0.01) << each.data;
        }
        const MotionPathPoint point = path.getPointAtTime(0.5);
        EXPECT_NEAR(point.position.x(), each.x, 0.01) << each.data;
        EXPECT_NEAR(point.position.y(), each.y, 0.01) << each.data;
    }
    // The smooth forms give the same outline as their explicit curves.
    const MotionPath smooth(QStringLiteral("M0 0 C0 10 10 10 10 0 S20 -10 20 0"));
    // The control point (10, 10) mirrored about the joint (10, 0) is (10, -10), which is written
    // out here as the first control point of the second curve.
    const MotionPath explicitCurves(QStringLiteral("M0 0 C0 10 10 10 10 0 C10 -10 20 -10 20 0"));
    EXPECT_NEAR(smooth.totalLength(), explicitCurves.totalLength(), 1e-9);
    for (double progress : {0.1, 0.3, 0.7, 0.9}) {
        expectMotionPoint(smooth.getPointAtTime(progress), explicitCurves.getPointAtTime(progress).position.x(),
                          explicitCurves.getPointAtTime(progress).position.y(),
                          explicitCurves.getPointAtTime(progress).angle, "smooth cubic");
    }
    // Each T mirrors the control point before it, even if that one was itself derived: (5, 10)
    // about (10, 0) gives (15, -10), and that about (20, 0) gives (25, 10).
    const MotionPath chained(QStringLiteral("M0 0 Q5 10 10 0 T20 0 T30 0"));
    const MotionPath explicitQuadratics(QStringLiteral("M0 0 Q5 10 10 0 Q15 -10 20 0 Q25 10 30 0"));
    EXPECT_NEAR(chained.totalLength(), explicitQuadratics.totalLength(), 1e-9);
}

TEST(MotionPath, DataThatCannotBeDrawnIsAnEmptyPath)
{
    // 1e400 is beyond the range of a double. The numbers of the arc fit into one, but a squared
    // radius of 1e308 does not, so well-formed data can still lead to values that are not finite.
    for (const char *data : {"M0 0 L1e400 0", "M0 0 A1e308 1e308 0 0 1 1e308 -1e308", "M 0 0 Q 1e400 0 1 1"}) {
        const MotionPath path(QString::fromLatin1(data));
        // The valid move at the front is dropped too; the path is empty as a whole.
        EXPECT_TRUE(path.commands().isEmpty()) << data;
        EXPECT_EQ(path.totalLength(), 0) << data;
        expectMotionPoint(path.getPointAtTime(0.5), 0, 0, 0, data);
        EXPECT_EQ(path.getEndPosition(), QPointF(0, 0)) << data;
    }
}

TEST(MotionPath, EndPositions)
{
    EXPECT_EQ(MotionPath(QStringLiteral("M0,0 L10,0")).getEndPosition(), QPointF(10, 0));
    // With several contours the end of the last one counts, not the farthest point or the end of
    // the first.
    EXPECT_EQ(MotionPath(QStringLiteral("M0,0 L10,0 M20,20 L20,30")).getEndPosition(), QPointF(20, 30));
    // A lone move-to draws nothing, so the end position is the origin, although getPointAtTime
    // answers such a path with the point of the move.
    EXPECT_EQ(MotionPath(QStringLiteral("M10,20")).getEndPosition(), QPointF(0, 0));
}

// Semicolons separate the pairs. Empty and unreadable entries are left out without failing the
// rest, so a result can hold fewer points than the text has entries.
TEST(MotionPath, CoordinatePairs)
{
    EXPECT_EQ(MotionPath::parseCoordinatePairs(QStringLiteral("0,0; 10 20;;bad")),
              (QList<QPointF>{QPointF(0, 0), QPointF(10, 20)}));
    EXPECT_TRUE(MotionPath::parseCoordinatePairs(QStringLiteral(" ; ")).isEmpty());
    struct Case
    {
        const char *text;
        std::optional<QPointF> expected;
    };
    // Commas and white space separate the numbers, and several in a row count as one, as in
    // "1,,\t2". A comma before the first number makes the pair unreadable, while surplus numbers
    // after the second are ignored.
    const Case cases[] = {
        {"1,2", QPointF(1, 2)},
        {"  -3.5 , 4e1 ", QPointF(-3.5, 40)},
        {"1 2 3", QPointF(1, 2)},
        {"1,,\t2", QPointF(1, 2)},
        {"5", std::nullopt},
        {"1,x", std::nullopt},
        {"", std::nullopt},
        {",1,2", std::nullopt},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(MotionPath::parseCoordinatePair(QString::fromLatin1(each.text)),
                  each.expected)
            << each.text;
    }
}
