/*
 * Paints small SVG documents into a capturing canvas and checks where their markers land, how far
 * they are turned, how they are scaled and clipped, and which ones appear at all. Most tests hand
 * a body and a defs string to one helper, which picks the marker content out of the recorded draws
 * by its red fill and reads position and angle back from each draw's transform. The rest call the
 * reference resolver, the angle parser and the path sampling functions directly. The sampling
 * tests also cover paths too long to visit unit by unit.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include "pictavia/src/animation/painter/mk_svg_marker_geometry.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One placed marker: where its content's origin landed and which way its x axis points.
struct MarkerPlacement
{
    QPointF origin;
    // Degrees from atan2, so between -180 and 180; with y pointing down, a positive angle turns
    // clockwise on the screen.
    double angle = 0;
    MkSvgCapturingCanvas::Draw draw;
};

// The marker content in these documents is the only thing filled red.
QList<MarkerPlacement> markerPlacements(const QString &body, const QString &defs)
{
    MkSvgCapturingCanvas canvas;
    // The two-argument arg fills both places in one pass, so a percent sign with a digit inside
    // defs is not taken for a placeholder. The expected positions in the tests are plain user
    // units of the 200 by 200 viewBox.
    mkSvgCapturePaint(mkSvgCaptureDocument(QStringLiteral("<svg viewBox='0 0 200 200'><defs>%1</defs>%2</svg>")
                                               .arg(defs, body)),
                      canvas);
    // Painting has to leave the save count at 1. An unmatched save around a marker fails here, in
    // whichever test paints through this helper.
    EXPECT_EQ(canvas.saveCount(), 1);
    QList<MarkerPlacement> placements;
    for (const MkSvgCapturingCanvas::Draw &draw : canvas.draws()) {
        // The comparison is exact, so marker content with another alpha would be missed. Other
        // shapes in these documents must stay away from solid red or they are counted as markers.
        if (draw.paint.color == QColor(Qt::red)) {
            const QTransform &t = draw.transform;
            // The x axis (1, 0) maps to the direction (m11, m12). A quarter turn gives m11 = 0 and
            // m12 = 1, so atan2(1, 0) reads as 90 degrees.
            placements.append({t.map(QPointF()), std::atan2(t.m12(), t.m11()) * 180 / M_PI, draw});
        }
    }
    return placements;
}

// Carries no orient attribute, and the tests expect it to turn with the path all the same. Visible
// overflow keeps the clip to the marker box out of the picture.
const QString kDot = QStringLiteral(
    "<marker id='dot' overflow='visible'><rect width='1' height='1' fill='#f00'/></marker>");

void expectPlacement(const MarkerPlacement &placement, QPointF origin, double angle)
{
    EXPECT_NEAR(placement.origin.x(), origin.x(), 1e-6);
    EXPECT_NEAR(placement.origin.y(), origin.y(), 1e-6);
    // The remainder folds whole turns away: 225 expected against -135 measured differs by -360,
    // which becomes 0.
    EXPECT_NEAR(std::remainder(placement.angle - angle, 360.0), 0, 1e-3) << placement.angle << " vs " << angle;
}

} // namespace

TEST(SvgMarkerTest, LineEndsFollowTheLineAndAutoStartReverseTurnsTheStart)
{
    // A single arg call replaces both %1, so the same marker stands at both ends.
    const QString line = QStringLiteral(
        "<line x1='10' y1='10' x2='110' y2='110' stroke='black' marker-start='url(#%1)' marker-end='url(#%1)'/>");
    const QList<MarkerPlacement> plain = markerPlacements(line.arg(QStringLiteral("dot")), kDot);
    ASSERT_EQ(plain.size(), 2);
    // The line runs 100 right and 100 down, so its direction is atan2(100, 100) = 45 degrees.
    expectPlacement(plain[0], QPointF(10, 10), 45);
    expectPlacement(plain[1], QPointF(110, 110), 45);

    const QList<MarkerPlacement> reversed = markerPlacements(
        line.arg(QStringLiteral("back")),
        QStringLiteral("<marker id='back' orient='auto-start-reverse' overflow='visible'>"
                       "<rect width='1' height='1' fill='red'/></marker>"));
    ASSERT_EQ(reversed.size(), 2);
    // The start is turned by half a circle, 45 + 180 = 225, while the end keeps 45.
    expectPlacement(reversed[0], QPointF(10, 10), 225);
    expectPlacement(reversed[1], QPointF(110, 110), 45);

    // Without a stroke a line draws no markers.
    EXPECT_TRUE(markerPlacements(QStringLiteral("<line x2='50' y2='50' marker-end='url(#dot)'/>"), kDot).isEmpty());
}

TEST(SvgMarkerTest, MidMarkersStandOnlyWhereTheOutlineTurns)
{
    struct Case
    {
        const char *element;
        QList<QPointF> points;
        // Runs parallel to points, so both lists need the same length; the loop checks only the
        // count of points.
        QList<double> angles;
    };
    // A mid marker halves the angle between the incoming and outgoing directions. In the second
    // case 0 and 90 give 45. The polygon's closing edge from (50, 50) to (10, 10) points at 225,
    // so that corner gives (90 + 225) / 2 = 157.5. The last path turns by atan(26 / 100), about
    // 14.6 degrees, and stays under the limit.
    const QList<Case> cases = {
        {"<polyline points='0,0 10,0 20,0' marker-mid='url(#dot)'/>", {}, {}},
        {"<polyline points='0,0 100,0 100,100' marker-mid='url(#dot)'/>", {QPointF(100, 0)}, {45}},
        // A turn back the other way bisects on the side of the smaller turn.
        {"<polyline points='0,0 100,0 100,-100' marker-mid='url(#dot)'/>", {QPointF(100, 0)}, {-45}},
        {"<polygon points='10,10 50,10 50,50' marker-mid='url(#dot)'/>",
         {QPointF(50, 10), QPointF(50, 50)},
         {45, 157.5}},
        // Corners between whole units are marked at the sample within a unit of them.
        {"<path d='M0 0 H10.4 V20' marker-mid='url(#dot)'/>", {QPointF(10, 0)}, {45}},
        // Fifteen degrees or less is no corner.
        {"<path d='M0 0 L100 0 L200 26' marker-mid='url(#dot)'/>", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.element);
        const QList<MarkerPlacement> mids = markerPlacements(QString::fromLatin1(c.element), kDot);
        // Has to stop the test on a mismatch, since the loop indexes the expected lists by the
        // number of markers found.
        ASSERT_EQ(mids.size(), c.points.size());
        for (int i = 0; i < mids.size(); ++i) {
            expectPlacement(mids[i], c.points[i], c.angles[i]);
        }
    }
}

TEST(SvgMarkerTest, AClosedContoursEndMarkerSitsOnItsFirstCorner)
{
    const QList<MarkerPlacement> end = markerPlacements(
        QStringLiteral("<path d='M10 10 H50 V50 H10 Z' marker-end='url(#dot)'/>"), kDot);
    ASSERT_EQ(end.size(), 1);
    // The close runs up the left side back to the start.
    expectPlacement(end[0], QPointF(10, 10), -90);
}

TEST(SvgMarkerTest, LonghandsReplaceTheShorthandAndNoneRemoves)
{
    const QString group = QStringLiteral("<g marker-end='url(#dot)'>%1</g>");
    // The marker-end inherited from the group outranks the shorthand on the path itself, so one
    // marker remains.
    EXPECT_EQ(markerPlacements(group.arg(QStringLiteral("<path d='M0 0 H50' marker='none'/>")), kDot).size(), 1);
    EXPECT_TRUE(markerPlacements(group.arg(QStringLiteral("<path d='M0 0 H50' marker-end='none'/>")), kDot).isEmpty());
    // The shorthand fills all three positions: the start, the one corner at (50, 0) and the end.
    EXPECT_EQ(markerPlacements(QStringLiteral("<path d='M0 0 H50 V50' marker='url(#dot)'/>"), kDot).size(), 3);

    const std::shared_ptr<SvgDocument> document = mkSvgCaptureDocument(QStringLiteral(
        "<svg><path id='a' style='marker-start: url(#s)' marker='url(#all)' marker-mid='bogus' marker-end=\"url('#q')\"/>"
        "<path id='b' marker='url(#x )'/></svg>"));
    // The entries are ordered start, mid, end. Start comes from the inline style, which wins over
    // the shorthand's "all".
    const auto refs = AnimatedSvgPainter::resolveMarkerRefs(*document->getElementById(QStringLiteral("a")));
    EXPECT_EQ(refs[0], QStringLiteral("s"));
    // A longhand without url(#id) cancels the shorthand there; a quoted id matches nothing.
    EXPECT_EQ(refs[1], std::nullopt);
    EXPECT_EQ(refs[2], std::nullopt);
    const auto spaced = AnimatedSvgPainter::resolveMarkerRefs(*document->getElementById(QStringLiteral("b")));
    // The id is kept as written between the brackets, trailing space included.
    EXPECT_EQ(spaced[0], QStringLiteral("x "));
}

TEST(SvgMarkerTest, AnglesReadInEveryUnit)
{
    // A bare number counts as degrees, and case and outer blanks are ignored. 1.5708 rad is about
    // 90.0002 degrees, which is why the tolerance is 1e-3.
    for (const char *text : {"90deg", "1.5708rad", "0.25turn", "100grad", "90", " 90DEG "}) {
        EXPECT_NEAR(AnimatedSvgPainter::parseAngle(QString::fromLatin1(text)), 90, 1e-3) << text;
    }
    EXPECT_EQ(AnimatedSvgPainter::parseAngle(QStringLiteral("abc")), 0);

    const QList<MarkerPlacement> fixed = markerPlacements(
        QStringLiteral("<path d='M0 0 H50 V50' marker='url(#fixed)'/>"),
        QStringLiteral("<marker id='fixed' orient='0.25turn' overflow='visible'><rect width='1' height='1' fill='red'/></marker>"));
    ASSERT_EQ(fixed.size(), 3);
    // The path's directions at the three vertices are 0, 45 and 90, yet a fixed orient gives 90 at
    // each.
    for (const MarkerPlacement &placement : fixed) {
        EXPECT_NEAR(placement.angle, 90, 1e-3);
    }
}

TEST(SvgMarkerTest, ViewBoxScalesPerStrokeWidthAndClips)
{
    const QList<MarkerPlacement> placed = markerPlacements(
        QStringLiteral("<path d='M20 20 H80' stroke='black' stroke-width='2' marker-start='url(#box)'/>"),
        QStringLiteral("<marker id='box' viewBox='0 0 10 10' markerWidth='3' markerHeight='3'>"
                       "<rect x='-5' y='-5' width='30' height='30' fill='red'/></marker>"));
    ASSERT_EQ(placed.size(), 1);
    // A markerWidth of 3 times the stroke width of 2 makes 6 units for a viewBox 10 wide, so the
    // scale is 0.6.
    EXPECT_NEAR(placed[0].draw.transform.m11(), 0.6, 1e-9);
    EXPECT_NEAR(placed[0].draw.transform.m22(), 0.6, 1e-9);
    const std::optional<QRectF> clip = placed[0].draw.clip();
    // The content reaches past the marker box on all sides, so the 6 by 6 clip at the vertex is
    // what limits it.
    ASSERT_TRUE(clip);
    EXPECT_NEAR(clip->left(), 20, 1e-9);
    EXPECT_NEAR(clip->top(), 20, 1e-9);
    EXPECT_NEAR(clip->width(), 6, 1e-9);
    EXPECT_NEAR(clip->height(), 6, 1e-9);

    // User units ignore the stroke; a viewBox of three numbers is none; overflow visible keeps all.
    const QList<MarkerPlacement> user = markerPlacements(
        QStringLiteral("<path d='M20 20 H80' stroke-width='4' marker-start='url(#u)'/>"),
        QStringLiteral("<marker id='u' markerUnits='userSpaceOnUse' viewBox='0 0 10' overflow='visible'>"
                       "<rect width='1' height='1' fill='red'/></marker>"));
    ASSERT_EQ(user.size(), 1);
    EXPECT_NEAR(user[0].draw.transform.m11(), 1, 1e-9);
    EXPECT_FALSE(user[0].draw.clip());
}

TEST(SvgMarkerTest, RefPointLandsOnTheVertex)
{
    const QList<MarkerPlacement> placed = markerPlacements(
        QStringLiteral("<path d='M40 30 H80' marker-start='url(#c)'/>"),
        QStringLiteral("<marker id='c' refX='5' refY='5' orient='0' markerWidth='10' markerHeight='10'>"
                       "<circle cx='5' cy='5' r='2' fill='red'/></marker>"));
    ASSERT_EQ(placed.size(), 1);
    // Measured on the drawn circle, since the content's origin is shifted by the reference point
    // and lands at (35, 25). The circle's centre (5, 5) is what meets the vertex.
    const QPointF centre = placed[0].draw.deviceBounds().center();
    EXPECT_NEAR(centre.x(), 40, 1e-6);
    EXPECT_NEAR(centre.y(), 30, 1e-6);
}

TEST(SvgMarkerTest, ACurvedEdgesEndFollowsItsTangent)
{
    const QList<MarkerPlacement> end = markerPlacements(
        QStringLiteral("<path d='M 10 10 C 10 60 100 60 100 110' fill='none' marker-start='url(#dot)' marker-end='url(#dot)'/>"),
        kDot);
    ASSERT_EQ(end.size(), 2);
    // The first control point lies straight below the start and the last one straight above the
    // end, so both tangents point down. The chord between the ends would give about 48 degrees.
    expectPlacement(end[0], QPointF(10, 10), 90);
    expectPlacement(end[1], QPointF(100, 110), 90);

    // A tight curve gets a vertex at every unit; a straight run only where it turns.
    QPainterPath circle;
    circle.addEllipse(QPointF(), 2, 2);
    // The circumference is 2 * pi * 2, about 12.6 units, so one vertex per unit gives more than
    // 10.
    EXPECT_GT(extractPathVertices(circle).size(), 10);
    QPainterPath longLine;
    longLine.moveTo(0, 0);
    longLine.lineTo(1e9, 0);
    longLine.lineTo(1e9, 10);
    const QList<PathVertex> vertices = extractPathVertices(longLine);
    // Start, corner and end. Visiting each unit of the first line would take a billion steps.
    ASSERT_EQ(vertices.size(), 3);
    EXPECT_EQ(vertices[1].point, QPointF(1e9, 0));
}

TEST(SvgMarkerTest, CurvesTooLongToSampleStopAtTheBound)
{
    struct Case
    {
        double reach;
        bool bounded;
    };
    // This curve is exactly twice its reach long, so 1e4 means 20,000 units and has to be sampled
    // in full, while 1e9 means two billion and has to hit the bound.
    for (const Case testCase : {Case {1e9, true}, Case {1e4, false}, Case {100, false}}) {
        QPainterPath curve;
        curve.moveTo(0, 0);
        curve.cubicTo(0, testCase.reach, testCase.reach, testCase.reach, testCase.reach, 0);
        bool bounded = false;
        const QList<PathVertex> vertices = extractPathVertices(curve, &bounded);
        EXPECT_EQ(bounded, testCase.bounded) << testCase.reach;
        // Even a bounded curve must keep at least two vertices, so that start and end markers have
        // a place.
        EXPECT_GE(vertices.size(), 2) << testCase.reach;
    }
}

// Segment ends past 2^53 units, where whole units are no longer apart, give no sample there: the
// samples stay whole distances along the path and the bound is reported.
TEST(SvgMarkerTest, TurnSamplesStopWhereWholeUnitsAreNoLongerApart)
{
    using Span = MkSvgPathMeasure::SegmentSpan;
    struct Case
    {
        const char *name;
        QList<Span> spans;
        double length;
        std::vector<qint64> candidates;
        bool bounded;
    };
    // The first two values of a span are its start and length along the path, and each span begins
    // where the previous one ends. Two spans of 10 meet at 10, the one candidate; the path's ends
    // 0 and 20 are not listed. 2^53 is about 9.007e15, so 9.1e15 lies just beyond it.
    const Case cases[] = {
        {"two short lines", {Span {0, 10, false}, Span {10, 10, false}}, 20, {10}, false},
        {"a line ending far out", {Span {0, 8.6e27, false}, Span {8.6e27, 5, false}}, 8.6e27 + 5, {}, true},
        {"a line ending just past 2^53", {Span {0, 9.1e15, false}, Span {9.1e15, 1e3, false}}, 9.1e15 + 1e3, {}, true},
    };
    for (const Case &entry : cases) {
        bool bounded = false;
        EXPECT_EQ(mkSvgMarkerTurnCandidates(entry.spans, entry.length, &bounded), entry.candidates) << entry.name;
        EXPECT_EQ(bounded, entry.bounded) << entry.name;
    }
}

TEST(SvgMarkerTest, MissingAndForeignIdsDrawNothingThere)
{
    // The unresolved start reference must not keep the end marker from being drawn.
    const QList<MarkerPlacement> placed = markerPlacements(
        QStringLiteral("<path d='M0 0 H50' marker-start='url(#nothing)' marker-mid='url(#r)' marker-end='url(#dot)'/>"),
        kDot + QStringLiteral("<rect id='r' width='5' height='5' fill='red'/>"));
    ASSERT_EQ(placed.size(), 1);
    expectPlacement(placed[0], QPointF(50, 0), 0);
}

TEST(SvgMarkerTest, SelfReferencesFinish)
{
    // The marker's own content places the marker again, and two markers place each other.
    const QList<MarkerPlacement> self = markerPlacements(
        QStringLiteral("<path d='M0 0 H50' marker-end='url(#loop)'/><path d='M0 20 H50' marker-end='url(#ping)'/>"),
        QStringLiteral("<marker id='loop' overflow='visible'><path d='M0 0 H5' fill='red' marker-end='url(#loop)'/></marker>"
                       "<marker id='ping' overflow='visible'><path d='M0 0 H5' fill='red' marker-end='url(#pong)'/></marker>"
                       "<marker id='pong' overflow='visible'><path d='M0 0 H5' fill='red' marker-end='url(#ping)'/></marker>"));
    // loop once; ping, then pong inside it, whose ping is skipped.
    EXPECT_EQ(self.size(), 3);

    const QList<MarkerPlacement> pattern = markerPlacements(
        QStringLiteral("<rect width='50' height='50' fill='url(#tile)'/>"),
        QStringLiteral("<pattern id='tile' width='10' height='10' patternUnits='userSpaceOnUse'>"
                       "<rect width='10' height='10' fill='url(#tile)'/></pattern>"));
    // Nothing in this document is solid red, so the point is that painting a tile filled with
    // itself comes to an end.
    EXPECT_TRUE(pattern.isEmpty());

    QString chain = QStringLiteral("<linearGradient id='g0'><stop stop-color='red'/></linearGradient>");
    // Builds 100,000 gradients, each pointing at the one before, so the fill leads through 99,999
    // links to the stop in g0. A resolver that calls itself once per link would need as many stack
    // frames.
    for (int index = 1; index < 100000; ++index) {
        chain += QStringLiteral("<linearGradient id='g%1' href='#g%2'/>").arg(index).arg(index - 1);
    }
    const QList<MarkerPlacement> chained =
        markerPlacements(QStringLiteral("<rect width='50' height='50' fill='url(#g99999) blue'/>"), chain);
    EXPECT_TRUE(chained.isEmpty());
}
