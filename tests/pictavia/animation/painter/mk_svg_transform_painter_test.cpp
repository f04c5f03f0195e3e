/*
 * Checks how transform attributes and their CSS companions become a canvas matrix. Most tests run
 * applyTransform for one element on a recording canvas and then map points through the resulting
 * matrix; others call the static parsers for origins, lengths, angles and matrices directly. A few
 * paint a whole document, to show that an element refused by applyTransform takes its subtree with
 * it and leaves the save stack balanced. The return value of applyTransform is the signal for
 * that: false means that nothing of the element should be drawn.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "search/mk_search_log_capture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::shared_ptr<SvgDocument> transformDocument(const QString &svg)
{
    return std::make_shared<SvgDocument>(SvgParser::parse(svg));
}

// Outcome of one applyTransform call: its return value, the matrix it left on the canvas and the
// canvas calls it made, as text. The calls tell routes apart that end in the same matrix.
struct Applied
{
    bool drawn = false;
    QTransform matrix;
    QStringList calls;
};

// The canvas matrix after the transform of the element with id "e" in the document.
Applied applyTo(const QString &svg)
{
    const std::shared_ptr<SvgDocument> document = transformDocument(svg);
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    MkRecordingSvgCanvas canvas;
    Applied applied;
    // Called directly and not through paint(), so the matrix holds this element's transform alone,
    // with no mapping of the viewBox to a target size mixed in.
    applied.drawn = painter.applyTransform(canvas, *document->getElementById(QStringLiteral("e")));
    applied.matrix = canvas.currentTransform();
    applied.calls = canvas.calls();
    return applied;
}

// The viewBox matters even though it is not applied to the matrix: origins and the perspective
// centre are taken from it. The default puts its centre at (50, 50).
Applied applyToRect(const QString &attributes, const QString &viewBox = QStringLiteral("0 0 100 100"))
{
    // Passing both texts to a single arg() call fills the markers in one pass, so a percent sign
    // inside the attributes is not read as a marker.
    return applyTo(QStringLiteral("<svg viewBox='%1'><rect id='e' %2/></svg>").arg(viewBox, attributes));
}

void expectPoint(const QTransform &matrix, QPointF from, QPointF to, const std::string &what)
{
    // Comparing mapped points with a tolerance absorbs rounding, such as a cosine of 90 degrees
    // that is not exactly 0.
    const QPointF mapped = matrix.map(from);
    EXPECT_NEAR(mapped.x(), to.x(), 1e-9) << what;
    EXPECT_NEAR(mapped.y(), to.y(), 1e-9) << what;
}

} // namespace

TEST(SvgTransformTest, NoTransformLeavesTheCanvasAlone)
{
    for (const char *attributes : {"", "transform='none'", "transform='NONE'", "transform=''",
                                   "transform='translateX(5px) wobble(3)'"}) {
        // One unknown function voids the whole list, so the valid translateX(5px) before wobble(3)
        // has no effect either. The element is still drawn, and not even an identity matrix
        // reaches the canvas.
        const Applied applied = applyToRect(QString::fromUtf8(attributes));
        EXPECT_TRUE(applied.drawn) << attributes;
        EXPECT_TRUE(applied.calls.isEmpty()) << attributes;
    }
}

TEST(SvgTransformTest, TwoDimensionalFunctionsMapPoints)
{
    struct Case
    {
        const char *transform;
        QPointF from;
        QPointF to;
    };
    // Worked values: matrix(1 2 3 4 5 6) sends (1, 1) to (1 + 3 + 5, 2 + 4 + 6) = (9, 12), and
    // with only five numbers it changes nothing. A single scale factor covers both axes, but
    // scale3d(2) leaves y at 1. For the order of functions, translate then scale gives 1 · 2 + 10
    // = 12, the reverse (1 + 10) · 2 = 22.
    const Case cases[] = {
        {"rotate(90 10 10)", {10, 10}, {10, 10}},
        {"rotate(90 10 10)", {20, 10}, {10, 20}},
        // A lone centre coordinate turns about (cx, 0) on the canvas.
        {"rotate(90 10)", {10, 0}, {10, 0}},
        {"rotate(90 10)", {20, 0}, {10, 10}},
        {"scale(2)", {1, 1}, {2, 2}},
        {"scale(2, 3)", {1, 1}, {2, 3}},
        {"scale3d(2)", {1, 1}, {2, 1}},
        {"translate(5) translate(0 7)", {1, 1}, {6, 8}},
        {"skewX(45)", {0, 10}, {10, 10}},
        {"skewY(45)", {10, 0}, {10, 10}},
        {"matrix(1 2 3 4 5 6)", {1, 1}, {9, 12}},
        {"matrix(1 2 3 4 5)", {1, 1}, {1, 1}},
        // The first function is the outermost.
        {"translate(10 0) scale(2)", {1, 0}, {12, 0}},
        {"scale(2) translate(10 0)", {1, 0}, {22, 0}},
    };
    for (const Case &testCase : cases) {
        const Applied applied = applyToRect(QStringLiteral("transform='%1'").arg(QString::fromUtf8(testCase.transform)));
        EXPECT_TRUE(applied.drawn) << testCase.transform;
        expectPoint(applied.matrix, testCase.from, testCase.to, testCase.transform);
    }
}

TEST(SvgTransformTest, MatrixBuilderIgnoresALoneRotationCentre)
{
    const std::optional<Matrix4x4> built =
        AnimatedSvgPainter::buildTransformMatrixFromValue(QStringLiteral("rotate(90 10)"));
    ASSERT_TRUE(built);
    // The canvas route in the previous test keeps (10, 0) in place for the same text. The two
    // routes differ on purpose in these tests, so they cannot be swapped for each other.
    expectPoint(svgCanvasTransform(*built), {10, 0}, {0, 10}, "about the origin");
    const std::optional<Matrix4x4::Storage> values =
        AnimatedSvgPainter::parseGradientTransformMatrix(QStringLiteral("translate(3 4)"));
    ASSERT_TRUE(values);
    // The translation sits at indices 12 and 13, the column-major layout of a 4 × 4 matrix.
    EXPECT_EQ((*values)[12], 3);
    EXPECT_EQ((*values)[13], 4);
    // "none" gives no matrix at all, not an identity.
    EXPECT_FALSE(AnimatedSvgPainter::parseGradientTransformMatrix(QStringLiteral("none")));
}

TEST(SvgTransformTest, HiddenBackFaceDrawsNothingAndAVisibleOneMirrors)
{
    const Applied hidden = applyToRect(QStringLiteral("transform='rotateY(180deg)' style='backface-visibility: hidden'"));
    // The refusal comes before any canvas call, so there is nothing to undo.
    EXPECT_FALSE(hidden.drawn);
    EXPECT_TRUE(hidden.calls.isEmpty());
    const Applied mirrored = applyToRect(QStringLiteral("transform='rotateY(180deg)'"));
    EXPECT_TRUE(mirrored.drawn);
    expectPoint(mirrored.matrix, {1, 2}, {-1, 2}, "mirrored");

    // In a whole paint the element and its subtree leave no trace.
    const std::shared_ptr<SvgDocument> document = transformDocument(QStringLiteral(
        "<svg viewBox='0 0 10 10'><g transform='rotateY(180deg)' backface-visibility='hidden'>"
        "<rect width='5' height='5'/></g><rect width='1' height='1'/></svg>"));
    MkRecordingSvgCanvas canvas;
    AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(10, 10));
    // Only the last rect is left; the one inside the turned group goes with its parent. The group
    // uses a plain attribute where the case above uses a style, so both spellings are covered.
    EXPECT_EQ(canvas.paths().size(), 1);
}

TEST(SvgTransformTest, PerspectiveProjectsInsteadOfScaling)
{
    const Applied plain = applyToRect(QStringLiteral("transform='rotateY(60deg)'"));
    // The cosine of 60 degrees is 0.5, so 10 across becomes 5, and without perspective the depth
    // is simply dropped.
    expectPoint(plain.matrix, {10, 0}, {5, 0}, "half the width");
    expectPoint(plain.matrix, {0, 10}, {0, 10}, "full height");

    const Applied projected = applyToRect(QStringLiteral("transform='rotateY(60deg)' style='perspective: 500px'"));
    EXPECT_TRUE(projected.drawn);
    // Read off projected points, the turned x axis is no longer half as long nor horizontal:
    // (1, 0) comes nearer the viewer and away from the centre (50, 50).
    EXPECT_NEAR(projected.matrix.m11(), 0.586, 1e-3);
    // (1, 0) turns to x = 0.5 at a depth of 0.866. Seen from 500 away, distances from the centre
    // (50, 50) shrink by 500 / 500.866, about 0.99827. That gives x = 50 - 49.5 · 0.99827 = 0.586
    // and y = 50 - 50 · 0.99827 = 0.0865.
    EXPECT_NEAR(projected.matrix.m12(), 0.0865, 1e-3);
    expectPoint(projected.matrix, {0, 10}, {0, 10}, "the y axis lies in the plane");

    // A perspective makes even a 2D list take the matrix route.
    const Applied threeD = applyToRect(QStringLiteral("transform='translate(10 0)' perspective='400'"));
    ASSERT_EQ(threeD.calls.size(), 1);
    EXPECT_TRUE(threeD.calls.first().startsWith(QStringLiteral("transform("))) << threeD.calls.first().toStdString();
    // The shifted plane has depth 0, so the projection leaves it as it is and only the shift
    // shows.
    expectPoint(threeD.matrix, {0, 0}, {10, 0}, "translated");
    // The same list without perspective is replayed as its own canvas call; the recorded text is
    // what separates the two routes.
    const Applied twoD = applyToRect(QStringLiteral("transform='translate(10 0)'"));
    EXPECT_EQ(twoD.calls, QStringList({QStringLiteral("translate(10, 0)")}));
}

TEST(SvgTransformTest, OriginsFollowTheReferenceBox)
{
    // The nearest viewBox, its minimum corner included.
    const Applied viewBox = applyToRect(QStringLiteral("transform='rotate(90)' transform-origin='center'"),
                                        QStringLiteral("10 20 100 50"));
    // The centre is (10 + 100 / 2, 20 + 50 / 2) = (60, 45). Leaving out the minimum corner would
    // give (50, 25), and this point would then move.
    expectPoint(viewBox.matrix, {60, 45}, {60, 45}, "viewBox centre stays");
    const Applied fillBox = applyToRect(
        QStringLiteral("x='0' y='0' width='20' height='10' transform='rotate(90)' "
                       "style='transform-origin: center; transform-box: fill-box'"));
    // With fill-box the element's own 20 × 10 bounds count. The viewBox would put the centre at
    // (50, 50).
    expectPoint(fillBox.matrix, {10, 5}, {10, 5}, "bounds centre stays");

    const std::shared_ptr<SvgDocument> document = transformDocument(QStringLiteral(
        "<svg viewBox='0 0 200 100'><rect id='a' transform-origin='bottom right'/>"
        "<rect id='b' transform-origin='right bottom'/><rect id='c' transform-origin='50%'/>"
        "<rect id='d' transform-origin='top'/><rect id='f' transform-origin='10px 2em'/>"
        "<rect id='g'/></svg>"));
    const auto origin = [&document](const char *id) {
        return AnimatedSvgPainter::parseTransformOrigin(*document->getElementById(QString::fromLatin1(id)));
    };
    EXPECT_EQ(origin("a"), QPointF(200, 100));
    // The order of the two keywords does not matter, since each names its own axis.
    EXPECT_EQ(origin("b"), QPointF(200, 100));
    // A single percentage serves both axes: half of 200 and half of 100.
    EXPECT_EQ(origin("c"), QPointF(100, 50));
    // One word on both axes: "top" is the left edge and the vertical centre.
    EXPECT_EQ(origin("d"), QPointF(0, 50));
    // An em counts as 16 pixels here, so 2em is 32.
    EXPECT_EQ(origin("f"), QPointF(10, 32));
    // No attribute gives no origin, so a caller can tell this from an origin of (0, 0).
    EXPECT_FALSE(origin("g"));
    // Without a perspective-origin the centre of the given box is used: (10 + 40 / 2, 10 + 20 /
    // 2).
    EXPECT_EQ(AnimatedSvgPainter::parsePerspectiveOrigin(*document->getElementById(QStringLiteral("g")),
                                                         QRectF(10, 10, 40, 20)),
              QPointF(30, 20));
    EXPECT_EQ(AnimatedSvgPainter::getNearestViewBox(*document->getElementById(QStringLiteral("g"))),
              QRectF(0, 0, 200, 100));
}

TEST(SvgTransformTest, BoundsLengthsAndAngles)
{
    const std::shared_ptr<SvgDocument> document = transformDocument(
        QStringLiteral("<svg><g id='g'/><ellipse id='e' rx='10' ry='5'/></svg>"));
    // The empty group gives a null rectangle. The ellipse below it has no cx or cy, which count as
    // 0, so its bounds spread evenly around the origin.
    EXPECT_EQ(AnimatedSvgPainter::getNodeBounds(*document->getElementById(QStringLiteral("g"))), QRectF());
    EXPECT_EQ(AnimatedSvgPainter::getNodeBounds(*document->getElementById(QStringLiteral("e"))),
              QRectF(QPointF(-10, -5), QPointF(10, 5)));

    struct Length
    {
        const char *text;
        double reference;
        double pixels;
    };
    // The reference is what %, vw and vh are shares of: 50vw of 300 is 150. Units are matched
    // without regard to case and surrounding blanks are ignored. Units such as cm and pt, which
    // are not handled, give 0 and not the bare number.
    for (const Length &length : {Length{"2em", 0, 32}, Length{"2rem", 0, 32}, Length{"50vw", 300, 150},
                                 Length{"10vh", 50, 5}, Length{"3cm", 100, 0}, Length{" 12PX ", 0, 12},
                                 Length{"25%", 200, 50}, Length{"7", 0, 7}, Length{"12pt", 0, 0},
                                 Length{"abc", 0, 0}}) {
        EXPECT_DOUBLE_EQ(AnimatedSvgPainter::parseLengthToPixels(QString::fromUtf8(length.text), length.reference),
                         length.pixels)
            << length.text;
    }

    struct Angle
    {
        const char *text;
        std::optional<double> radians;
    };
    // A number without a unit is in degrees, and 100grad is a quarter turn, 400 making a full one.
    // A unit without a number gives no value, unlike lengths, where unreadable text gives 0.
    for (const Angle &angle : {Angle{"0.5turn", kSvgPi}, Angle{"100grad", kSvgPi / 2}, Angle{"90deg", kSvgPi / 2},
                               Angle{"1rad", 1.0}, Angle{" 45 ", kSvgPi / 4}, Angle{"abc", std::nullopt},
                               Angle{"", std::nullopt}, Angle{"deg", std::nullopt}}) {
        const std::optional<double> radians = AnimatedSvgPainter::parseAngleToRadians(QString::fromUtf8(angle.text));
        ASSERT_EQ(radians.has_value(), angle.radians.has_value()) << angle.text;
        // Both sides can rightly be empty, so the value is compared only when there is one.
        if (radians) {
            EXPECT_NEAR(*radians, *angle.radians, 1e-12) << angle.text;
        }
    }

    const std::shared_ptr<SvgDocument> styles = transformDocument(QStringLiteral(
        "<svg><rect id='a' perspective='2em' transform-style='Preserve-3D'/>"
        "<rect id='b' style='perspective: none; backface-visibility: HIDDEN'/></svg>"));
    SvgNode &a = *styles->getElementById(QStringLiteral("a"));
    SvgNode &b = *styles->getElementById(QStringLiteral("b"));
    // The number is taken without scaling the em, while parseLengthToPixels turns the same text
    // into 32.
    EXPECT_EQ(AnimatedSvgPainter::getPerspective(a), 2.0);
    EXPECT_EQ(AnimatedSvgPainter::getTransformStyle(a), Transform3DStyle::preserve3d);
    EXPECT_EQ(AnimatedSvgPainter::getBackfaceVisibility(a), BackfaceVisibility::visible);
    // "none" means no perspective at all, not a distance of 0.
    EXPECT_FALSE(AnimatedSvgPainter::getPerspective(b));
    EXPECT_EQ(AnimatedSvgPainter::getBackfaceVisibility(b), BackfaceVisibility::hidden);
}

TEST(SvgTransformTest, TransformsThatAreNotFiniteDrawNothingAndNeverFail)
{
    // The values fail in different ways: some do not parse to a finite number, scale(0) cannot be
    // inverted, and in the last list each function is finite but their product overflows.
    for (const char *transform : {"scale(1e999)", "translate(NaN 0)", "matrix(1 0 0 1 -1e999 0)",
                                  "rotate3d(1 1 0 1e999)", "perspective(0) rotateX(1e308)",
                                  "skewX(90)", "scale(0)", "scale(1e300) translate(1e300)"}) {
        const QString svg = QStringLiteral("<svg viewBox='0 0 50 50'><g transform='%1'>"
                                           "<rect width='10' height='10' stroke='blue'/></g></svg>")
                                .arg(QString::fromUtf8(transform));
        // A capture for each transform ties a logged error to the text that caused it.
        SearchLogCapture log;
        QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the QPainter while the image it paints on is still alive, and
            // the log is read only after that.
            QPainter target(&image);
            MkQPainterSvgCanvas canvas(target);
            AnimatedSvgPainter(transformDocument(svg), {}, {}, {}, std::nullopt, false)
                .paint(canvas, QSizeF(50, 50));
            EXPECT_EQ(canvas.saveCount(), 1) << transform;
        }
        EXPECT_TRUE(log.errors().isEmpty()) << transform;
    }
    // A known function with a number that is not finite refuses the element, whereas an unknown
    // function, as in the first test, is ignored and the element drawn.
    EXPECT_FALSE(applyToRect(QStringLiteral("transform='scale(1e999)'")).drawn);
    EXPECT_FALSE(applyToRect(QStringLiteral("transform='translate(NaN)'")).drawn);
}
