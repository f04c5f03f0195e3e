/*
 * Checks the outlines the painter builds for SVG shapes, without painting anything. Small SVG
 * strings go through the parser into a document, the painter turns one element, found by its id,
 * into an optional path, and the tests probe that path by points, bounds, fill rule or a text dump
 * of its elements. Helpers that need no document, such as those for point lists and path data, are
 * called directly. A missing path means the shape was rejected, which the tests keep apart from an
 * empty path.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

namespace {

// Declaration order matters: the document is initialised before the painter, which takes it in its
// constructor.
class GeometryDocument
{
public:
    explicit GeometryDocument(const char *svg)
        : document(std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg)))),
          painter(document, {}, {}, {}, std::nullopt, false)
    {
    }

    std::optional<QPainterPath> outline(const char *id)
    {
        // The lookup is dereferenced at once, so the id has to exist in the parsed text.
        return painter.buildGeometryPath(*document->getElementById(QString::fromUtf8(id)));
    }

    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
};

std::optional<QPainterPath> outlineOf(const char *element)
{
    GeometryDocument fixture(
        (QByteArray("<svg>") + element + "</svg>").constData());
    // Elements passed in must carry the id "s", or there is nothing to look up.
    return fixture.outline("s");
}

// The path's elements as "M0,0 L10,0 C..." for comparisons of whole outlines.
QString elementsText(const QPainterPath &path)
{
    QStringList parts;
    for (int index = 0; index < path.elementCount(); ++index) {
        const QPainterPath::Element element = path.elementAt(index);
        // QPainterPath stores a cubic as one curve element followed by two data elements. Those
        // two get no letter, so a curve prints as "C10,0 20,10 30,0".
        const char *letter = element.isMoveTo() ? "M" : element.isLineTo() ? "L" : element.isCurveTo() ? "C" : "";
        parts.append(QString::fromLatin1(letter) + QString::number(element.x, 'g', 6) + u','
                     + QString::number(element.y, 'g', 6));
    }
    return parts.join(u' ');
}

} // namespace

TEST(SvgShapeGeometryTest, RectRadiiCopyClampAndReject)
{
    // The missing ry copies rx, giving 3, and is then clamped to half the height, 4 / 2 = 2. The
    // rx of 3 stays, being below 10 / 2 = 5.
    const std::optional<QPainterPath> rounded = outlineOf("<rect id='s' width='10' height='4' rx='3'/>");
    ASSERT_TRUE(rounded);
    // Corners of 3 across and 2 down: inside the 3 × 2 corner ellipse, outside a 3 × 3 one.
    EXPECT_TRUE(rounded->contains(QPointF(1.5, 0.5)));
    // Measured from the corner centre (3, 2), (2.6 / 3)² + (1.6 / 2)² is about 1.39, more than 1
    // and so outside the ellipse.
    EXPECT_FALSE(rounded->contains(QPointF(0.4, 0.4)));
    EXPECT_TRUE(rounded->contains(QPointF(0.3, 2)));
    EXPECT_EQ(rounded->boundingRect(), QRectF(0, 0, 10, 4));
    // An absent ry is passed as nullopt, which asks for the copy; the explicit 0.0 further down
    // does not.
    const std::optional<SvgRectGeometry> geometry = SvgRectGeometry::resolve(0, 0, 10, 4, 3.0, std::nullopt);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->rx, 3);
    EXPECT_EQ(geometry->ry, 2);

    // One bad part rejects the whole element: the path with the unknown letter X does not keep its
    // first line. A polygon of two points is refused, while a polyline of two points is accepted
    // in the next test.
    const char *rejected[] = {
        "<rect id='s' width='10' height='10' rx='-1'/>",
        "<rect id='s' width='-10' height='10' rx='2'/>",
        "<rect id='s' width='10'/>",
        "<ellipse id='s' rx='5'/>",
        "<circle id='s' r='0'/>",
        "<polygon id='s' points='0,0 10,0'/>",
        "<path id='s' d='M0 0 L10 10 X5 5'/>",
        "<path id='s' d='  '/>",
        "<image id='s' href='missing.png'/>",
        "<foreignObject id='s' width='10'/>",
        "<g id='s'/>",
    };
    for (const char *element : rejected) {
        EXPECT_FALSE(outlineOf(element)) << element;
    }

    // rx 5 with ry 0 keeps a vertical radius of 0: the corners stay square.
    const std::optional<QPainterPath> flat = outlineOf("<rect id='s' width='10' height='10' rx='5' ry='0'/>");
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->contains(QPointF(0.1, 0.1)));
    EXPECT_EQ(SvgRectGeometry::resolve(0, 0, 10, 10, 5.0, 0.0)->ry, 0);
}

TEST(SvgShapeGeometryTest, PointsPairNumbersAndDropWords)
{
    struct Case
    {
        const char *points;
        QList<QPointF> expected;
    };
    // Numbers pair up in order and an unpaired last one is dropped. A token that is not wholly a
    // number is skipped as a unit: "10px 1 2 3" leaves 1, 2, 3 and so one point, and "10-5" is not
    // split into 10 and -5.
    const Case cases[] = {
        {"0,0 10,10 5", {{0, 0}, {10, 10}}},
        {"1,2,3,4", {{1, 2}, {3, 4}}},
        {"1 2 word 3 4", {{1, 2}, {3, 4}}},
        {"10px 1 2 3", {{1, 2}}},
        {"10-5 1 2", {{1, 2}}},
        {"  ", {}},
        {"7", {}},
    };
    for (const Case &testCase : cases) {
        auto node = std::make_shared<SvgNode>(QStringLiteral("polyline"));
        node->setAttribute(QStringLiteral("points"), QString::fromUtf8(testCase.points));
        EXPECT_EQ(AnimatedSvgPainter::parsePoints(*node), testCase.expected) << testCase.points;
    }
    const std::optional<QPainterPath> line = outlineOf("<polyline id='s' points='0,0 10,0'/>");
    ASSERT_TRUE(line);
    EXPECT_EQ(elementsText(*line), QStringLiteral("M0,0 L10,0"));
}

TEST(SvgShapeGeometryTest, PathCommandsFollowTheCurrentPointAndReflections)
{
    struct Case
    {
        const char *data;
        const char *expected;
    };
    const Case cases[] = {
        {"M5 5", "M5,5"},
        // An arc with a zero radius is a line; an arc to its own start adds nothing.
        {"M0 0 A0 5 0 0 1 10 0", "M0,0 L10,0"},
        {"M0 0 L10 0 A5 5 0 0 1 10 0", "M0,0 L10,0"},
        // S after L takes the current point as its first control point.
        {"M0 0 L10 0 S20 10 30 0", "M0,0 L10,0 C10,0 20,10 30,0"},
        // Relative letters, H and V, and a close back to the subpath's start.
        {"m1 1 h4 v4 H1 z m10 0 l2 0", "M1,1 L5,1 L5,5 L1,5 L1,1 M11,1 L13,1"},
    };
    for (const Case &testCase : cases) {
        const std::optional<QPainterPath> path = AnimatedSvgPainter::buildPath(QString::fromUtf8(testCase.data));
        ASSERT_TRUE(path) << testCase.data;
        EXPECT_EQ(elementsText(*path), QString::fromUtf8(testCase.expected)) << testCase.data;
    }

    // Q then two T: the second T reflects the control point the first T made, (20, -10) about
    // (20, 0) gives (20, 10) for the first, and (20, 10) about (40, 0) gives (60, -10).
    const std::optional<QPainterPath> chain = AnimatedSvgPainter::buildPath(QStringLiteral("M0 0 Q10 10 20 0 T40 0 T60 0"));
    QPainterPath expected;
    expected.moveTo(0, 0);
    expected.quadTo(10, 10, 20, 0);
    // The first T mirrors (10, 10) about (20, 0), giving (30, -10); the second mirrors that about
    // (40, 0), giving (50, 10). Building the expected path with quadTo puts the same quadratic to
    // cubic conversion on both sides.
    expected.quadTo(30, -10, 40, 0);
    expected.quadTo(50, 10, 60, 0);
    ASSERT_TRUE(chain);
    EXPECT_EQ(elementsText(*chain), elementsText(expected));

    // An arc too short for its radii is scaled up: a half circle from (0, 0) to (10, 0).
    const std::optional<QPainterPath> arc = AnimatedSvgPainter::buildPath(QStringLiteral("M0 0 A1 1 0 0 1 10 0"));
    ASSERT_TRUE(arc);
    // The radius grows from 1 to 5, half the distance of 10, and the sweep flag sends the arc
    // through (5, -5), upwards on a y axis that points down.
    EXPECT_NEAR(arc->boundingRect().top(), -5, 1e-6);
    EXPECT_NEAR(arc->boundingRect().bottom(), 0, 1e-6);
    EXPECT_EQ(arc->currentPosition(), QPointF(10, 0));
}

TEST(SvgShapeGeometryTest, ClipRuleBeatsFillRuleForOutlinesButNotWhenPainting)
{
    GeometryDocument fixture(
        "<svg><g clip-rule='evenodd'><path id='p' fill-rule='nonzero' d='M0 0h10v10h-10z'/>"
        "<polygon id='q' points='0,0 10,0 10,10'/></g>"
        "<path id='f' fill-rule='evenodd' d='M0 0h10v10h-10z'/></svg>");
    // Here the clip-rule inherited from the group overrules the path's own nonzero fill-rule.
    EXPECT_EQ(fixture.outline("p")->fillRule(), Qt::OddEvenFill);
    EXPECT_EQ(fixture.outline("q")->fillRule(), Qt::OddEvenFill);
    // With no clip-rule on it or above it, the outline falls back to fill-rule.
    EXPECT_EQ(fixture.outline("f")->fillRule(), Qt::OddEvenFill);
    QPainterPath path;
    AnimatedSvgPainter::applyPathFillType(path, *fixture.document->getElementById(QStringLiteral("f")));
    EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
}
