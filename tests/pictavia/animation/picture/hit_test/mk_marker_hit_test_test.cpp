/*
 * Checks hit testing of SVG markers, from whole documents down to the static helpers that find
 * vertices, angles and references. The document tests put an arrow of known size on a simple path
 * and probe points that are inside it only if its scale, turn and position are right. The helper
 * tests call the state's functions directly with paths and strings. For vertex finding, a slow
 * walk along the path serves as the reference that the result must equal on random polylines, and
 * a probe counter shows that a huge path is not walked unit by unit.
 */
#include "tests/pictavia/animation/picture/hit_test/mk_hit_test_fixture.h"

#include "pictavia/src/animation/painter/mk_svg_path_measure.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A triangle pointing along +x, its base's middle on the vertex.
constexpr const char *kMarkerArrow = "<path d=\"M0 0 L10 5 L0 10 z\"/>";

// With refX 0 and refY 5 the marker point (0, 5), the middle of the arrow's base, lands on the
// vertex. At scale 1 the tip is therefore 10 units ahead of the vertex and the base reaches 5
// units to each side.
QByteArray markerArrowDocument(const char *markerAttributes, const char *shape)
{
    return QByteArray("<marker id=\"m\" markerWidth=\"10\" markerHeight=\"10\" refX=\"0\" refY=\"5\" ")
           + markerAttributes + ">" + kMarkerArrow + "</marker>" + shape;
}

struct MarkerCase
{
    // Markup placed inside the root svg element, with the marker ahead of the shape that refers to
    // it.
    QByteArray body;
    double x;
    double y;
    bool hit;
    const char *rootAttributes = "";
};

// Builds a fresh picture for each case, so no case depends on state left by another. Only hit or
// miss is compared, not which element was hit.
void expectMarkerCases(const QList<MarkerCase> &cases)
{
    for (const MarkerCase &testCase : cases) {
        HitTestPicture picture(hitTestSvg(testCase.body.constData(), testCase.rootAttributes));
        EXPECT_EQ(picture.at(testCase.x, testCase.y).isHit(), testCase.hit)
            << testCase.body.constData() << " at " << testCase.x << "," << testCase.y;
    }
}

// The vertices as the plain rule finds them: a tangent probe at every whole unit.
QList<QPointF> markerPerUnitVertices(const QPainterPath &path)
{
    // Reference for extractHitTestVertices: it keeps both ends of each contour and, between them,
    // each whole unit where the direction half a unit before and half a unit after differs by more
    // than 15 degrees. The point kept is the one at the whole unit, which need not be the exact
    // corner: a corner at length 10.3 is reported at 10.
    QList<QPointF> vertices;
    const MkSvgPathMeasure measure(path);
    const auto degrees = [](QPointF vector) { return std::atan2(vector.y(), vector.x()) * 180 / M_PI; };
    for (int contour = 0; contour < measure.contourCount(); ++contour) {
        const double length = measure.length(contour);
        // Written as a negation so that a NaN length is skipped as well as a zero one. Past this
        // check both ends are taken without testing the optional.
        if (!(length > 0)) {
            continue;
        }
        vertices.append(*measure.pointAt(contour, 0));
        // Stops more than a unit short of the end, so a corner in the last stretch is not reported
        // beside the end point itself.
        for (double a = 1; a < length - 1; ++a) {
            const std::optional<QPointF> before = measure.tangentAt(contour, a - 0.5);
            const std::optional<QPointF> at = measure.tangentAt(contour, a);
            const std::optional<QPointF> after = measure.tangentAt(contour, a + 0.5);
            if (before && at && after && std::abs(degrees(*after) - degrees(*before)) > 15) {
                vertices.append(*measure.pointAt(contour, a));
            }
        }
        vertices.append(*measure.pointAt(contour, length));
    }
    return vertices;
}

} // namespace

TEST(MarkerHitTest, AnArrowheadIsHitBeyondTheStrokeAtItsScale)
{
    // Marker units default to the stroke width, here 2, so the arrow is 20 long and runs from x =
    // 50 to x = 70: 65 is inside and 75 is past the tip. In user space units the tip is at 60, so
    // 57 still hits and 65 misses.
    const char *line = "<path id=\"p\" d=\"M10 50 L50 50\" stroke=\"black\" stroke-width=\"2\" marker-end=\"url(#m)\"/>";
    // The arrow on this line points down, with its tip at (50, 70) and its base from x = 40 to 60,
    // which puts (50, 60) inside and (65, 50) beside it.
    const char *down = "<path id=\"p\" d=\"M50 10 L50 50\" stroke=\"black\" stroke-width=\"2\" marker-end=\"url(#m)\"/>";
    expectMarkerCases({
        {markerArrowDocument("", line), 65, 50, true},
        {markerArrowDocument("", line), 57, 50, true},
        {markerArrowDocument("", line), 75, 50, false},
        {markerArrowDocument("markerUnits=\"userSpaceOnUse\"", line), 57, 50, true},
        {markerArrowDocument("markerUnits=\"userSpaceOnUse\"", line), 65, 50, false},
        {QByteArray("<path id=\"p\" d=\"M10 50 L50 50\" stroke=\"black\" stroke-width=\"2\"/>"), 57, 50, false},
        // Turned to the last segment.
        {markerArrowDocument("", down), 50, 60, true},
        {markerArrowDocument("", down), 65, 50, false},
        // The root's viewBox is not the marker's.
        {markerArrowDocument("", line), 65, 50, true, "viewBox=\"0 0 100 100\""},
        // A reference to anything but a marker adds nothing.
        {QByteArray("<rect id=\"notMarker\" x=\"200\" width=\"10\" height=\"10\"/>"
                    "<path id=\"p\" d=\"M10 50 L50 50\" stroke=\"black\" marker-end=\"url(#notMarker)\"/>"),
         57, 50, false},
    });
}

TEST(MarkerHitTest, AnglesReadTheirUnits)
{
    const struct
    {
        const char *text;
        double degrees;
    } cases[] = {{"90deg", 90}, {"90", 90}, {"100grad", 90}, {"0.25turn", 90}, {"1.5708rad", 90.0002104591},
                 {" 45DEG ", 45}, {"abc", 0}, {"", 0}};
    for (const auto &testCase : cases) {
        EXPECT_NEAR(AnimatedSvgPictureState::parseAngleForHit(QString::fromUtf8(testCase.text)), testCase.degrees, 1e-6)
            << testCase.text;
    }
}

TEST(MarkerHitTest, AutoStartReverseTurnsOnlyTheStart)
{
    // Each arrow is 20 long. Reversed, the start arrow covers x from 20 back to 0, so 8 hits; with
    // plain auto it points to 40 and 8 misses. The fixed angle of 180 turns both arrows, so the
    // end arrow runs from 60 back to 40 and 70 misses.
    const char *shape = "<path id=\"p\" d=\"M20 50 L60 50\" stroke=\"black\" stroke-width=\"2\" "
                        "marker-start=\"url(#m)\" marker-end=\"url(#m)\"/>";
    expectMarkerCases({
        {markerArrowDocument("orient=\"auto-start-reverse\"", shape), 8, 50, true},
        {markerArrowDocument("orient=\"auto-start-reverse\"", shape), 70, 50, true},
        {markerArrowDocument("orient=\"auto-start-reverse\"", shape), 40, 46, false},
        {markerArrowDocument("orient=\"auto\"", shape), 8, 50, false},
        {markerArrowDocument("orient=\"180\"", shape), 8, 50, true},
        {markerArrowDocument("orient=\"180\"", shape), 70, 50, false},
    });
}

TEST(MarkerHitTest, AViewBoxScalesTheContentToTheMarkerSize)
{
    const char *shape = "<path id=\"p\" d=\"M10 50 L50 50\" stroke=\"black\" marker-end=\"url(#m)\"/>";
    const auto document = [&](const char *viewBox) {
        return QByteArray("<marker id=\"m\" markerUnits=\"userSpaceOnUse\" markerWidth=\"5\" markerHeight=\"5\" refY=\"5\" ")
               + viewBox + ">" + kMarkerArrow + "</marker>" + shape;
    };
    // A 10 x 10 viewBox in a 5 x 5 marker halves the arrow, so its tip is at 55: 54 hits and 57
    // misses. A viewBox with three numbers is ignored like an absent one, which leaves the arrow
    // at full size with its tip at 60.
    expectMarkerCases({
        {document("viewBox=\"0 0 10 10\""), 54, 50, true},
        {document("viewBox=\"0 0 10 10\""), 57, 50, false},
        {document("viewBox=\"0 0 10\""), 57, 50, true},
        {document(""), 57, 50, true},
    });
}

TEST(MarkerHitTest, VerticesAndMidAngles)
{
    const auto points = [](std::initializer_list<QPointF> list) {
        QPainterPath path;
        for (const QPointF &point : list) {
            path.elementCount() == 0 ? path.moveTo(point) : path.lineTo(point);
        }
        return path;
    };
    const QList<QPointF> corner = AnimatedSvgPictureState::extractHitTestVertices(points({{0, 0}, {10, 0}, {10, 10}}));
    ASSERT_EQ(corner, (QList<QPointF>{{0, 0}, {10, 0}, {10, 10}}));
    // The direction coming in is 0 and the one going out is 90, so the middle marker is turned to
    // 45.
    EXPECT_DOUBLE_EQ(AnimatedSvgPictureState::calculateMidAngleForHit(corner, 1), 45);
    EXPECT_DOUBLE_EQ(AnimatedSvgPictureState::calculateStartAngleForHit(corner), 0);
    EXPECT_DOUBLE_EQ(AnimatedSvgPictureState::calculateEndAngleForHit(corner), 90);
    // The first and last vertices have a neighbour on one side only, so they have no mid angle and
    // give 0.
    EXPECT_EQ(AnimatedSvgPictureState::calculateMidAngleForHit(corner, 0), 0);
    EXPECT_EQ(AnimatedSvgPictureState::calculateMidAngleForHit(corner, 2), 0);
    // A bend of about 11 degrees is no vertex.
    EXPECT_EQ(AnimatedSvgPictureState::extractHitTestVertices(points({{0, 0}, {10, 0}, {20, 2}})).size(), 2);
    // 170 degrees in and -170 out bend back across ±180.
    const double in = 170 * M_PI / 180;
    // A plain average of 170 and -170 would be 0, pointing exactly backwards. The angles have to
    // be averaged the short way round, which gives 180.
    const QPointF middle(10 * std::cos(in), 10 * std::sin(in));
    const QList<QPointF> turn = {{0, 0}, middle, middle + QPointF(10 * std::cos(-in), 10 * std::sin(-in))};
    EXPECT_NEAR(AnimatedSvgPictureState::calculateMidAngleForHit(turn, 1), 180, 1e-9);
    EXPECT_EQ(AnimatedSvgPictureState::angleBetweenPointsForHit({3, 3}, {3, 3}), 0);
}

TEST(MarkerHitTest, MidMarkersNeedAThirdVertex)
{
    // The square reaches 100 units to each side of its vertex, so (30, 70), which is off the
    // stroke, is hit if the marker is placed at either end of the line. A line has just two
    // vertices, so a mid marker has no place to go.
    const char *marker = "<marker id=\"big\" markerUnits=\"userSpaceOnUse\"><rect x=\"-100\" y=\"-100\" width=\"200\" "
                         "height=\"200\"/></marker>";
    expectMarkerCases({
        {QByteArray(marker) + "<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"50\" y2=\"50\" stroke=\"black\" marker-mid=\"url(#big)\"/>",
         30, 70, false},
        {QByteArray(marker) + "<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"50\" y2=\"50\" stroke=\"black\" marker-start=\"url(#big)\"/>",
         30, 70, true},
    });
}

TEST(MarkerHitTest, TheShorthandFillsEverySlotAndNoneEmptiesOne)
{
    // Without fill or stroke the path itself cannot be hit, so each hit below comes from a marker
    // circle of radius 2. The longhand marker-end overrides the shorthand, and its "None" is read
    // without regard to case.
    HitTestPicture picture(hitTestSvg("<marker id=\"m\" markerUnits=\"userSpaceOnUse\"><circle r=\"2\"/></marker>"
                                      "<path id=\"p\" d=\"M10 50 L30 50 L30 70\" fill=\"none\" marker=\"url(#m)\" "
                                      "marker-end=\"None\"/>"));
    const AnimatedSvgPictureState::MarkerRefs refs = AnimatedSvgPictureState::resolveMarkerRefsForHit(picture.node("p"));
    EXPECT_EQ(refs.start, QStringLiteral("m"));
    EXPECT_EQ(refs.mid, QStringLiteral("m"));
    EXPECT_EQ(refs.end, std::nullopt);
    // A hit on marker content is reported as the path that carries the marker, not as the marker
    // or its circle.
    EXPECT_EQ(picture.targetAt(10, 50), QStringLiteral("p"));
    EXPECT_EQ(picture.targetAt(30.5, 50), QStringLiteral("p"));
    EXPECT_FALSE(picture.at(30, 70).isHit());
    EXPECT_FALSE(picture.at(20, 50).isHit());
}

// The path is about two billion units long, so a probe at each unit would take billions of
// tangents. The bound on the counter holds only if the search looks near segment ends and skips
// the straight stretches.
TEST(MarkerHitTest, ABillionUnitPathTakesAFewProbesPerSegmentEnd)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(1e9, 0);
    path.lineTo(1e9, 10);
    path.lineTo(0, 10);
    qint64 probes = 0;
    const QList<QPointF> vertices = AnimatedSvgPictureState::extractHitTestVertices(path, &probes);
    const QList<QPointF> expected = {{0, 0}, {1e9, 0}, {1e9, 10}, {0, 10}};
    ASSERT_EQ(vertices.size(), expected.size());
    for (qsizetype index = 0; index < expected.size(); ++index) {
        // The tolerance allows for rounding when a point is found from a length near a billion.
        EXPECT_NEAR(vertices.at(index).x(), expected.at(index).x(), 1e-3) << index;
        EXPECT_NEAR(vertices.at(index).y(), expected.at(index).y(), 1e-3) << index;
    }
    // Two inner segment ends, each with at most two whole units in reach, three tangents each.
    EXPECT_GT(probes, 0);
    EXPECT_LE(probes, 2 * 2 * 3);
}

TEST(MarkerHitTest, VerticesOfRandomPolylinesMatchAPerUnitProbe)
{
    // The fixed seed keeps the 200 paths the same on each run, so a reported round can be
    // replayed.
    QRandomGenerator random(271828);
    for (int round = 0; round < 200; ++round) {
        QPainterPath path;
        const int count = 2 + int(random.bounded(7));
        path.moveTo(random.bounded(100.0), random.bounded(100.0));
        for (int index = 1; index < count; ++index) {
            // Some short pieces, so corners fall within a unit of each other.
            const double reach = random.bounded(4) == 0 ? 2.0 : 100.0;
            const QPointF last = path.currentPosition();
            path.lineTo(last + QPointF(random.bounded(reach) - reach / 2, random.bounded(reach) - reach / 2));
        }
        // A curve changes direction without a segment end, so a search that looks only at the
        // joints between lines would miss vertices here.
        if (round % 5 == 0) {
            path.quadTo(random.bounded(100.0), random.bounded(100.0), random.bounded(100.0), random.bounded(100.0));
        }
        // The closing edge adds a corner source of its own, and the second contour checks that
        // each contour gets its own start and end vertices.
        if (round % 7 == 0) {
            path.closeSubpath();
            path.moveTo(random.bounded(100.0), random.bounded(100.0));
            path.lineTo(random.bounded(100.0), random.bounded(100.0));
        }
        EXPECT_EQ(AnimatedSvgPictureState::extractHitTestVertices(path), markerPerUnitVertices(path)) << "round " << round;
    }
}
