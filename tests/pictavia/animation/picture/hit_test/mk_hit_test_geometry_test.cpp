/*
 * Checks which points count as inside an SVG shape, by its fill, its stroke or its bounding box.
 * The table tests hand fragments, points and expected answers to expectGeometryCases(), which
 * mounts a picture for each row. The others call the static geometry helpers directly, or look at
 * hitTestPathCache() to see when built paths are kept and when they are dropped. In the tables the
 * box and the document are both 100 by 100, so a point is the same in pixels and in user units.
 */
#include "tests/pictavia/animation/picture/hit_test/mk_hit_test_fixture.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_svg_timeline.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct GeometryCase
{
    // Borrowed, not copied: text built at run time must stay alive until expectGeometryCases()
    // returns.
    const char *body;
    double x;
    double y;
    bool hit;
};

// Mounts a new picture for each row, so no row can pass on geometry cached by an earlier one. A
// failure prints the fragment and the point, as the row number is not known here.
void expectGeometryCases(std::initializer_list<GeometryCase> cases)
{
    for (const GeometryCase &testCase : cases) {
        HitTestPicture picture(hitTestSvg(testCase.body));
        EXPECT_EQ(picture.at(testCase.x, testCase.y).isHit(), testCase.hit)
            << testCase.body << " at " << testCase.x << "," << testCase.y;
    }
}

// A five-pointed star drawn in one stroke: its centre is covered twice.
constexpr const char *kGeometryStar = "50,10 73.5,82.4 11.9,37.6 88.1,37.6 26.5,82.4";

} // namespace

TEST(HitTestGeometry, AStrokedRectWithoutFillIsHitOnlyNearItsOutline)
{
    // A stroke of width 2 reaches one unit to each side of the outline, so the left edge covers x
    // from 9 to 11 and the right edge 19 to 21. That makes 9.1, 10.5 and 20.9 hits, while 8 is
    // outside and 15 is in the unpainted middle.
    const char *outline = "<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"black\" "
                          "stroke-width=\"2\"/>";
    // The later rows vary pointer-events. With "all" or "fill" the middle is hit although fill is
    // none, and with "stroke" the outline is hit although no stroke is painted; its default width
    // of 1 reaches exactly to 10.5.
    expectGeometryCases({
        {outline, 15, 15, false},
        {outline, 10.5, 15, true},
        {outline, 9.1, 15, true},
        {outline, 8, 15, false},
        {outline, 20.9, 15, true},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"black\" "
         "stroke-width=\"2\" pointer-events=\"all\"/>", 15, 15, true},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"none\" pointer-events=\"stroke\"/>",
         10.5, 15, true},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"none\" pointer-events=\"stroke\"/>",
         15, 15, false},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"none\"/>", 10.5, 15, false},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" pointer-events=\"visiblestroke\"/>", 15, 15, false},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\" fill=\"none\" pointer-events=\"fill\"/>", 15, 15, true},
    });
}

TEST(HitTestGeometry, RectEdgesAndCornerRadii)
{
    // With a radius of 5 the corner's centre is (5, 5), and (0.2, 0.2) is about 6.8 away from it,
    // so the point falls outside the rounding. A lone ry rounds the corner just as a lone rx does.
    // A negative radius or a zero width leaves nothing to hit even with pointer-events "all", and
    // "bounding-box" ignores the rounding.
    expectGeometryCases({
        // Left and top inclusive, right and bottom exclusive.
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\"/>", 10, 10, true},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\"/>", 20, 15, false},
        {"<rect id=\"r\" x=\"10\" y=\"10\" width=\"10\" height=\"10\"/>", 15, 20, false},
        {"<rect id=\"r\" width=\"20\" height=\"20\" rx=\"5\"/>", 0.2, 0.2, false},
        {"<rect id=\"r\" width=\"20\" height=\"20\" rx=\"5\"/>", 10, 0.2, true},
        {"<rect id=\"r\" width=\"20\" height=\"20\" ry=\"5\"/>", 0.2, 0.2, false},
        {"<rect id=\"r\" width=\"20\" height=\"20\" rx=\"-1\"/>", 10, 10, false},
        {"<rect id=\"r\" width=\"20\" height=\"20\" rx=\"-1\" pointer-events=\"all\"/>", 10, 10, false},
        {"<rect id=\"r\" width=\"0\" height=\"20\" pointer-events=\"all\"/>", 0, 10, false},
        {"<rect id=\"r\" width=\"20\" height=\"20\" rx=\"5\" pointer-events=\"bounding-box\"/>", 0.2, 0.2, true},
    });
}

TEST(HitTestGeometry, CirclesAndEllipses)
{
    // The point (41, 41) is about 12.7 from the centre, beyond the radius of 10 but inside the box
    // from 40 to 60, which separates the fill test from "bounding-box". At (50, 40.3) the distance
    // is 9.7, within a default stroke that covers 9.5 to 10.5. A zero radius on either axis
    // disables the shape in every mode.
    expectGeometryCases({
        {"<circle id=\"c\" cx=\"50\" cy=\"50\" r=\"0\" pointer-events=\"all\"/>", 50, 50, false},
        {"<circle id=\"c\" cx=\"50\" cy=\"50\" r=\"10\"/>", 50, 50, true},
        {"<circle id=\"c\" cx=\"50\" cy=\"50\" r=\"10\"/>", 41, 41, false},
        {"<circle id=\"c\" cx=\"50\" cy=\"50\" r=\"10\" pointer-events=\"bounding-box\"/>", 41, 41, true},
        {"<circle id=\"c\" cx=\"50\" cy=\"50\" r=\"10\" fill=\"none\" stroke=\"red\"/>", 50, 40.3, true},
        {"<circle id=\"c\" cx=\"50\" cy=\"50\" r=\"10\" fill=\"none\" stroke=\"red\"/>", 50, 45, false},
        {"<ellipse id=\"e\" cx=\"50\" cy=\"50\" rx=\"20\" ry=\"5\"/>", 68, 50, true},
        {"<ellipse id=\"e\" cx=\"50\" cy=\"50\" rx=\"20\" ry=\"5\"/>", 50, 56, false},
        {"<ellipse id=\"e\" cx=\"50\" cy=\"50\" rx=\"20\" ry=\"0\" pointer-events=\"all\"/>", 50, 50, false},
    });
}

TEST(HitTestGeometry, LinesAreHitWithinHalfTheirWidthAndTheirCaps)
{
    // Half the default width is 0.5, and that limit is inclusive: 50.5 hits and 50.6 misses. The
    // point 2.5 past the end hits with a round cap and misses with the default one. A line has no
    // fill, so without a stroke it is missed, yet "bounding-box" still hits 0.4 away from a box
    // that has no height.
    expectGeometryCases({
        {"<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"20\" y2=\"50\" stroke=\"black\"/>", 15, 50.5, true},
        {"<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"20\" y2=\"50\" stroke=\"black\"/>", 15, 50.6, false},
        {"<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"20\" y2=\"50\" stroke=\"black\" stroke-width=\"4\" "
         "stroke-linecap=\"round\"/>", 22.5, 50, true},
        {"<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"20\" y2=\"50\" stroke=\"black\" stroke-width=\"4\"/>", 22.5, 50, false},
        {"<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"20\" y2=\"50\" stroke=\"black\" stroke-width=\"4\"/>", 15, 51.9, true},
        {"<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"20\" y2=\"50\"/>", 15, 50, false},
        {"<line id=\"l\" x1=\"10\" y1=\"50\" x2=\"20\" y2=\"50\" pointer-events=\"bounding-box\"/>", 15, 50.4, true},
    });
}

TEST(HitTestGeometry, EvenOddAppliesToPathsButNotToPolygons)
{
    // Putting " L" for each space turns the point list into path data: "50,10 73.5,82.4" becomes
    // "M50,10 L73.5,82.4". Path and polygon thus have the same outline, and only the fill rule can
    // make their answers differ. The three byte arrays are named locals because the rows keep
    // pointers into them.
    const QByteArray path = QByteArray("<path id=\"s\" fill-rule=\"evenodd\" d=\"M") + QByteArray(kGeometryStar).replace(' ', " L")
                            + " Z\"/>";
    const QByteArray polygon = QByteArray("<polygon id=\"s\" fill-rule=\"evenodd\" points=\"") + kGeometryStar + "\"/>";
    const QByteArray nonZeroPath = QByteArray("<path id=\"s\" d=\"M") + QByteArray(kGeometryStar).replace(' ', " L") + " Z\"/>";
    expectGeometryCases({
        {path.constData(), 50, 50, false},
        {path.constData(), 50, 20, true},
        {polygon.constData(), 50, 50, true},
        {nonZeroPath.constData(), 50, 50, true},
    });
}

TEST(HitTestGeometry, APointOnAHorizontalEvenOddEdgeIsInside)
{
    // The first two points lie exactly on the top and bottom edges, where counting ray crossings
    // alone is unreliable. The third is 0.3 above the square: being close to the edge does not
    // make a point inside.
    expectGeometryCases({
        {"<path id=\"p\" fill-rule=\"evenodd\" d=\"M10 10 H30 V30 H10 Z\"/>", 20, 10, true},
        {"<path id=\"p\" fill-rule=\"evenodd\" d=\"M10 10 H30 V30 H10 Z\"/>", 20, 30, true},
        {"<path id=\"p\" fill-rule=\"evenodd\" d=\"M10 10 H30 V30 H10 Z\"/>", 20, 9.7, false},
    });
    // The same square, built by hand so that the static helpers can be called without a picture.
    QPainterPath square;
    square.moveTo(10, 10);
    square.lineTo(30, 10);
    square.lineTo(30, 30);
    square.lineTo(10, 30);
    square.closeSubpath();
    EXPECT_TRUE(AnimatedSvgPictureState::robustEvenoddContains(square, QPointF(10, 10)));
    EXPECT_TRUE(AnimatedSvgPictureState::robustEvenoddContains(square, QPointF(20, 20)));
    EXPECT_FALSE(AnimatedSvgPictureState::robustEvenoddContains(square, QPointF(31, 20)));
    EXPECT_FALSE(AnimatedSvgPictureState::robustEvenoddContains(QPainterPath(), QPointF(0, 0)));
    // The point is 0.3 from the left edge, which counts as near; the centre is 10 from every side.
    EXPECT_TRUE(AnimatedSvgPictureState::isNearPathBoundary(square, QPointF(10.3, 20)));
    EXPECT_FALSE(AnimatedSvgPictureState::isNearPathBoundary(square, QPointF(20, 20)));
}

TEST(HitTestGeometry, TheRayCountsASharedVertexOnce)
{
    // The ray runs towards larger x and counts an edge for y above its lower end up to and
    // including its upper end. Where edges 0 to 10 and 10 to 20 meet at y = 10, only the first
    // counts, so a vertex passed by the outline does not flip the answer twice. On the diagonal
    // the crossing at y = 5 is x = 5: to the right of 4, but to the left of 6.
    const struct
    {
        QPointF point;
        QPointF start;
        QPointF end;
        bool crosses;
    } cases[] = {
        {{0, 5}, {10, 0}, {10, 10}, true},
        {{0, 0}, {10, 0}, {10, 10}, false},   // at the lower end: excluded
        {{0, 10}, {10, 0}, {10, 10}, true},   // at the upper end: included
        {{10, 5}, {10, 0}, {10, 10}, false},  // on the edge itself
        {{4, 5}, {0, 0}, {10, 10}, true},
        {{6, 5}, {0, 0}, {10, 10}, false},
        {{0, 11}, {10, 0}, {10, 10}, false},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPictureState::rayIntersectsSegment(testCase.point, testCase.start, testCase.end),
                  testCase.crosses)
            << testCase.point.x() << "," << testCase.point.y();
    }
}

TEST(HitTestGeometry, PathsPolylinesAndBadData)
{
    // Unreadable or empty path data leaves no geometry, not even a box. The curve passes through
    // (50, 50) at its midpoint, and the arc's top is (20, 0). The point (30, 30) lies on the line
    // from the last corner back to the first, which a polygon strokes and a polyline does not. One
    // point for a polyline or two for a polygon give no shape, and an image is hit by its
    // rectangle whether or not its file loads.
    expectGeometryCases({
        {"<path id=\"p\" d=\"M 10 10 L foo\"/>", 10, 10, false},
        {"<path id=\"p\" d=\"M 10 10 L foo\" pointer-events=\"bounding-box\"/>", 10, 10, false},
        {"<path id=\"p\" d=\"\" pointer-events=\"all\"/>", 0, 0, false},
        {"<path id=\"p\" d=\"M10 10 h20 v20 h-20 z\"/>", 20, 20, true},
        {"<path id=\"p\" d=\"M10 50 C 30 10 70 90 90 50\" fill=\"none\" stroke=\"blue\" stroke-width=\"2\"/>", 50, 50, true},
        {"<path id=\"p\" d=\"M10 50 C 30 10 70 90 90 50\" fill=\"none\" stroke=\"blue\" stroke-width=\"2\"/>", 50, 55, false},
        {"<path id=\"p\" d=\"M10 10 A 10 10 0 0 1 30 10\" fill=\"none\" stroke=\"blue\"/>", 20, 0, true},
        {"<polyline id=\"p\" points=\"10,10 50,10 50,50\" fill=\"none\" stroke=\"blue\"/>", 50, 30, true},
        {"<polyline id=\"p\" points=\"10,10 50,10 50,50\" fill=\"none\" stroke=\"blue\"/>", 30, 30, false},
        // The open outline is closed for its fill.
        {"<polyline id=\"p\" points=\"10,10 50,10 50,50\"/>", 45, 20, true},
        {"<polyline id=\"p\" points=\"10,10 50,10 50,50\" stroke=\"blue\" stroke-width=\"4\" "
         "stroke-linecap=\"square\" fill=\"none\"/>", 7, 10, true},
        {"<polyline id=\"p\" points=\"10,10\" pointer-events=\"all\"/>", 10, 10, false},
        {"<polygon id=\"p\" points=\"10,10 50,10\" pointer-events=\"all\"/>", 30, 10, false},
        {"<polygon id=\"p\" points=\"10,10 50,10 50,50\" fill=\"none\" stroke=\"blue\"/>", 30, 30, true},
        {"<image id=\"i\" x=\"10\" y=\"10\" width=\"20\" height=\"20\" href=\"missing.png\"/>", 29, 29, true},
        {"<image id=\"i\" x=\"10\" y=\"10\" width=\"20\" height=\"20\" pointer-events=\"stroke\"/>", 20, 20, false},
        {"<image id=\"i\" x=\"10\" y=\"10\" width=\"0\" height=\"20\"/>", 10, 20, false},
    });
}

TEST(HitTestGeometry, PathGeometryIsCachedByIdAndData)
{
    // Two paths with equal data, one of them without an id. The anonymous one cannot be the
    // target, so a single hit test has to examine both and fills two entries.
    HitTestPicture picture(hitTestSvg("<path id=\"p\" d=\"M0 0 H10 V10 Z\"/><path d=\"M0 0 H10 V10 Z\"/>"));
    EXPECT_TRUE(picture.at(8, 2).isHit());
    const QString data = QStringLiteral("M0 0 H10 V10 Z");
    // The key joins the id and the hash of the path data. An empty id is still a valid part of it,
    // as the second lookup shows.
    const QString key = QStringLiteral("p:p|h:") + QString::number(qHash(data));
    EXPECT_TRUE(picture.state().hitTestPathCache().contains(key));
    EXPECT_TRUE(picture.state().hitTestPathCache().contains(QStringLiteral("p:|h:") + QString::number(qHash(data))));
    // A changed d is a new entry, so the change is seen.
    picture.node("p").setAttribute(QStringLiteral("d"), QStringLiteral("M50 50 H60 V60 Z"));
    EXPECT_FALSE(picture.at(8, 2).isHit());
    EXPECT_TRUE(picture.at(58, 52).isHit());
}

TEST(HitTestGeometry, AStrokeOfABillionUnitsTakesAtMostTenThousandChords)
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(1e9, 0);
    path.lineTo(1e9, 10);
    qint64 chords = 0;
    // The point is 5 units from the line with a tolerance of 1, so every chord is tried before the
    // answer is no, and the count lands exactly on the cap.
    EXPECT_FALSE(AnimatedSvgPictureState::pathStrokeContains(path, QPointF(5e8, 5), 1, &chords));
    EXPECT_EQ(chords, AnimatedSvgPictureState::kMaxStrokeChords);
    EXPECT_LE(chords, AnimatedSvgPictureState::kMaxStrokeChords);
    chords = 0;
    // Here the point is 0.5 from the line. Long chords must still find it, which works because a
    // chord of a straight line lies on that line.
    EXPECT_TRUE(AnimatedSvgPictureState::pathStrokeContains(path, QPointF(5e8 + 7, 0.5), 1, &chords));
    EXPECT_LE(chords, AnimatedSvgPictureState::kMaxStrokeChords);
    // A normal contour is sampled about every two units.
    QPainterPath shortPath;
    shortPath.moveTo(0, 0);
    shortPath.lineTo(100, 0);
    shortPath.lineTo(100, 10);
    chords = 0;
    EXPECT_FALSE(AnimatedSvgPictureState::pathStrokeContains(shortPath, QPointF(50, 5), 1, &chords));
    // The length is 100 + 10 = 110, and at two units a chord that makes 55.
    EXPECT_EQ(chords, 55);
    // Outside the outline's box grown by the tolerance nothing is sampled.
    chords = 0;
    // The outline's box ends at y = 10 and the tolerance takes it to 11, so y = 12 is rejected
    // before any sampling.
    EXPECT_FALSE(AnimatedSvgPictureState::pathStrokeContains(shortPath, QPointF(50, 12), 1, &chords));
    EXPECT_EQ(chords, 0);
}

TEST(HitTestGeometry, AnAnimatedPictureDropsCachedPathsWhenItsTimeMoves)
{
    AnimatedSvgPicture picture;
    picture.source = hitTestSvg("<path id=\"p\" d=\"M0 0 H10 V10 Z\"><animate attributeName=\"opacity\" "
                                "from=\"0\" to=\"1\" dur=\"1s\"/></path>");
    // Keeps the time under the test's control: it is moved by seek() below.
    picture.autoPlay = false;
    AnimatedSvgPictureState state(picture);
    // Supplies the animation by hand. It is a callback because the animation needs the element
    // "p", which exists only once the document has been parsed.
    state.setAnimationSource([](const std::shared_ptr<SvgDocument> &document) {
        SmilAnimationOptions options;
        options.from = 0.0;
        options.to = 1.0;
        return QList<std::shared_ptr<SmilAnimation>> {std::make_shared<SmilAnimation>(
            false, SmilAdditiveMode::replace, QStringLiteral("opacity"), SvgAttributeType::number, 0,
            SmilCalcMode::linear, kSmilMicrosecondsPerSecond, SmilFillMode::remove, std::nullopt,
            std::nullopt, 1.0, document->getElementById(QStringLiteral("p")), SmilAnimationType::animate,
            std::nullopt, std::move(options))};
    });
    state.mount();
    state.setRenderBoxSize(QSizeF(100, 100));
    ASSERT_TRUE(state.hasAnimations());
    ASSERT_TRUE(state.timeline());
    EXPECT_TRUE(state.hitTestWithEventModel(QPointF(8, 2)).isHit());
    EXPECT_EQ(state.hitTestPathCache().size(), 1);
    // Hit tests read the timeline's time: the same time keeps the paths, a new one drops them.
    EXPECT_TRUE(state.hitTestWithEventModel(QPointF(8, 2)).isHit());
    EXPECT_EQ(state.hitTestPathCache().size(), 1);
    // A quarter of the one-second duration, counted in microseconds.
    state.timeline()->seek(250'000);
    state.prepareHitTestCache(double(state.timeline()->currentTime()));
    EXPECT_TRUE(state.hitTestPathCache().isEmpty());
    state.prepareHitTestCache(5e5);
    EXPECT_TRUE(state.hitTestPathCache().isEmpty());
    // Fills the cache again without a hit test, which would bring in the timeline's own time and
    // upset the times passed by hand here.
    ASSERT_TRUE(state.buildPathGeometry(*state.document()->getElementById(QStringLiteral("p"))));
    state.prepareHitTestCache(5e5);
    EXPECT_EQ(state.hitTestPathCache().size(), 1);
    state.prepareHitTestCache(6e5);
    EXPECT_TRUE(state.hitTestPathCache().isEmpty());

    // Without animations the time has no influence on the geometry, so passing a new one keeps the
    // entry.
    HitTestPicture still(hitTestSvg("<path id=\"p\" d=\"M0 0 H10 V10 Z\"/>"));
    EXPECT_TRUE(still.at(8, 2).isHit());
    still.state().prepareHitTestCache(5e5);
    EXPECT_EQ(still.state().hitTestPathCache().size(), 1);
}
