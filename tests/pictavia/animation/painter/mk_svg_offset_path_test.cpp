/*
 * Checks how an element is carried along an offset-path: which point it reaches, which way it
 * faces and which forms of the properties are accepted. A helper paints a document with one
 * visible rect, whose attributes the test supplies, and reads origin and turn from the single
 * recorded transform. Two tests instead call the painter's own methods, to see the path data
 * pulled out of a path() value and the sharing of measured paths.
 */
#include "pictavia/animation/painter/mk_svg_capturing_canvas.h"

#include "pictavia/src/animation/smil/mk_motion_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Where a 10 by 10 rect with the given attributes lands: its origin and its turn in degrees.
struct OffsetPlacement
{
    QPointF origin;
    double degrees = 0;
    QTransform transform;
};

OffsetPlacement placeOffsetRect(const QString &attributes)
{
    const auto document = mkSvgCaptureDocument(
        QStringLiteral("<svg viewBox='0 0 200 200'><defs><path id='p' d='M 0 0 L 100 0'/>"
                       "<circle id='c' cx='50' cy='50' r='20'/></defs>"
                       "<rect width='10' height='10' %1/></svg>")
            .arg(attributes));
    MkSvgCapturingCanvas canvas;
    mkSvgCapturePaint(document, canvas);
    OffsetPlacement placement;
    if (canvas.draws().size() != 1) {
        // The fatal gtest assertions need a function returning void, so the failure is recorded by
        // hand and a default placement at the origin is returned.
        ADD_FAILURE() << "draws: " << canvas.draws().size() << " for " << attributes.toStdString();
        return placement;
    }
    placement.transform = canvas.draws().first().transform;
    placement.origin = placement.transform.map(QPointF(0, 0));
    // The rect's x axis maps to (m11, m12), so a path pointing straight down gives atan2(1, 0), or
    // 90 degrees.
    placement.degrees =
        std::atan2(placement.transform.m12(), placement.transform.m11()) * 180 / std::numbers::pi;
    return placement;
}

void expectOffsetPlacement(const QString &attributes, QPointF origin, double degrees)
{
    const OffsetPlacement placement = placeOffsetRect(attributes);
    EXPECT_NEAR(placement.origin.x(), origin.x(), 1e-6) << attributes.toStdString();
    EXPECT_NEAR(placement.origin.y(), origin.y(), 1e-6) << attributes.toStdString();
    // Compared a whole turn apart at most.
    const double difference = std::remainder(placement.degrees - degrees, 360.0);
    EXPECT_NEAR(difference, 0, 1e-6) << attributes.toStdString() << " turned "
                                     << placement.degrees;
}

} // namespace

TEST(SvgOffsetPathTest, HalfWayAlongARightwardPathIsUnturned)
{
    // Half of the length of 100 puts the origin at 50, and a path along +x adds no turn.
    expectOffsetPlacement(
        QStringLiteral("offset-path=\"path('M 0 0 L 100 0')\" offset-distance='50%'"),
        QPointF(50, 0), 0);
    // The inline style names the same properties.
    expectOffsetPlacement(
        QStringLiteral("style=\"offset-path: path('M 0 0 L 100 0'); offset-distance: 50%\""),
        QPointF(50, 0), 0);
}

TEST(SvgOffsetPathTest, ADownwardPathTurnsAQuarterTurnClockwise)
{
    expectOffsetPlacement(
        QStringLiteral("offset-path=\"path('M 0 0 L 0 100')\" offset-distance='50%'"),
        QPointF(0, 50), 90);
    // A quarter turn clockwise takes the rect's +x side to +y on the screen.
    const OffsetPlacement placement = placeOffsetRect(
        QStringLiteral("offset-path=\"path('M 0 0 L 0 100')\" offset-distance='50%'"));
    // The rect's origin is at (0, 50), and its corner (10, 0) swings down to (0, 60). A turn the
    // other way would put it at (0, 40).
    const QPointF side = placement.transform.map(QPointF(10, 0));
    EXPECT_NEAR(side.x(), 0, 1e-6);
    EXPECT_NEAR(side.y(), 60, 1e-6);
}

TEST(SvgOffsetPathTest, DistancesAreFractionsOfTheLength)
{
    struct Case
    {
        const char *distance;
        double x;
    };
    // The path is 120 long, so 25% is 30, and a bare 25 reads as a percentage too, while 30px is a
    // length. Values past either end are clamped: 150% stops at 120 and -10% at 0. Empty or
    // unreadable text counts as 0.
    const Case cases[] = {
        {"25", 30}, {"25%", 30}, {"30px", 30}, {"150%", 120}, {"-10%", 0}, {"", 0}, {"lots", 0},
    };
    for (const Case &each : cases) {
        expectOffsetPlacement(QStringLiteral("offset-path=\"path('M 0 0 L 120 0')\" "
                                             "offset-distance='%1'")
                                  .arg(QLatin1String(each.distance)),
                              QPointF(each.x, 0), 0);
    }
    // Without a distance the element sits at the start.
    expectOffsetPlacement(QStringLiteral("offset-path=\"path('M 20 30 L 120 30')\""),
                          QPointF(20, 30), 0);
}

TEST(SvgOffsetPathTest, RotationKeywordsAndAngles)
{
    struct Case
    {
        const char *path;
        const char *rotate;
        double degrees;
    };
    // A lone angle replaces the path's direction, auto adds to it, and reverse adds another 180:
    // on the rightward path 0 + 180 + 30 = 210. Several angles are summed, 10 + 90 = 100. An
    // unknown word behaves as auto.
    const Case cases[] = {
        {"M 0 0 L 0 100", "30deg", 30},
        {"M 0 0 L 100 0", "30deg", 30},
        {"M 0 0 L 100 0", "reverse 30deg", 210},
        {"M 0 0 L 0 100", "auto", 90},
        {"M 0 0 L 0 100", "reverse", 270},
        {"M 0 0 L 0 100", "auto 10deg", 100},
        {"M 0 0 L 100 0", "10deg 0.25turn", 100},
        {"M 0 0 L 0 100", "sideways", 90},
    };
    for (const Case &each : cases) {
        // No distance is given, so the rect stays at the path's start (0, 0) and the turn alone
        // varies.
        expectOffsetPlacement(QStringLiteral("offset-path=\"path('%1')\" offset-rotate='%2'")
                                  .arg(QLatin1String(each.path), QLatin1String(each.rotate)),
                              QPointF(0, 0), each.degrees);
    }
}

TEST(SvgOffsetPathTest, OnlyPathElementsAreFollowedByReference)
{
    expectOffsetPlacement(QStringLiteral("offset-path='url(#p)' offset-distance='50%'"),
                          QPointF(50, 0), 0);
    // Halfway round the circle would be well away from the origin, so (0, 0) shows that the
    // reference had no effect. An unknown id and the circle() function must leave the rect in
    // place the same way.
    expectOffsetPlacement(QStringLiteral("offset-path='url(#c)' offset-distance='50%'"),
                          QPointF(0, 0), 0);
    expectOffsetPlacement(QStringLiteral("offset-path='url(#missing)' offset-distance='50%'"),
                          QPointF(0, 0), 0);
    expectOffsetPlacement(QStringLiteral("offset-path='circle(20px)' offset-distance='50%'"),
                          QPointF(0, 0), 0);
}

TEST(SvgOffsetPathTest, PathFunctionForms)
{
    const auto document = mkSvgCaptureDocument(QStringLiteral("<svg/>"));
    // The document can be empty because the text handed to the method holds all it needs.
    const AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    struct Case
    {
        const char *offsetPath;
        // Null means that no path data may come back.
        const char *data;
    };
    // The function name matches in any case, a leading fill rule is dropped, and the quotes are
    // optional. Empty data counts as none, and so does path data outside path().
    const Case cases[] = {
        {"path('M 0 0 L 10 0')", "M 0 0 L 10 0"},
        {"path(evenodd, 'M 0 0 L 10 0')", "M 0 0 L 10 0"},
        {"PATH(\"M 1 2 L 3 4\")", "M 1 2 L 3 4"},
        {"path(nonzero, M 0 0 L 5 0)", "M 0 0 L 5 0"},
        {"path(M 0 0 L 5 0)", "M 0 0 L 5 0"},
        {"path('')", nullptr},
        {"path()", nullptr},
        {"none", nullptr},
        {"M 0 0 L 5 0", nullptr},
        {"ray(45deg)", nullptr},
    };
    for (const Case &each : cases) {
        const std::optional<QString> data =
            painter.extractPathDataFromOffsetPath(QString::fromLatin1(each.offsetPath));
        if (each.data) {
            EXPECT_EQ(data, std::optional<QString>(QString::fromLatin1(each.data)))
                << each.offsetPath;
        } else {
            // The streamed message is evaluated only when the check fails, which is when data
            // holds a value, so the dereference never meets an empty optional.
            EXPECT_FALSE(data) << each.offsetPath << " gave " << data->toStdString();
        }
    }
    // The same form with a fill rule, taken through a whole paint: half of 10 is 5.
    expectOffsetPlacement(
        QStringLiteral("offset-path=\"path(evenodd, 'M 0 0 L 10 0')\" offset-distance='50%'"),
        QPointF(5, 0), 0);
}

TEST(SvgOffsetPathTest, TheTransformActsInsideTheMovedAndTurnedFrame)
{
    const OffsetPlacement placement = placeOffsetRect(QStringLiteral(
        "offset-path=\"path('M 0 0 L 100 0')\" offset-distance='50%' transform='rotate(45)'"));
    // The rotation acts about the rect's own origin, which therefore stays at (50, 0). Applied
    // outside the offset, it would swing that point to about (35.4, 35.4).
    EXPECT_NEAR(placement.origin.x(), 50, 1e-6);
    EXPECT_NEAR(placement.origin.y(), 0, 1e-6);
    EXPECT_NEAR(placement.degrees, 45, 1e-6);
    const QPointF corner = placement.transform.map(QPointF(10, 0));
    // The corner 10 units along the turned x axis lies at about (57.07, 7.07).
    EXPECT_NEAR(corner.x(), 50 + 10 * std::cos(std::numbers::pi / 4), 1e-6);
    EXPECT_NEAR(corner.y(), 10 * std::sin(std::numbers::pi / 4), 1e-6);
}

TEST(SvgOffsetPathTest, ElementsSharingAPathShareOneMeasure)
{
    const auto document = mkSvgCaptureDocument(QStringLiteral("<svg/>"));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    const std::shared_ptr<const MotionPath> first =
        painter.resolveMotionPath(QStringLiteral("path('M 0 0 L 10 0')"));
    // Needed before the comparisons, since two null results would also compare equal.
    ASSERT_TRUE(first);
    // Compares pointers, not contents: both spellings yield the same path data and must return the
    // very same object.
    EXPECT_EQ(painter.resolveMotionPath(QStringLiteral("path(evenodd, 'M 0 0 L 10 0')")), first);
    EXPECT_NE(painter.resolveMotionPath(QStringLiteral("path('M 0 0 L 20 0')")), first);
    EXPECT_FALSE(painter.resolveMotionPath(QStringLiteral("none")));
}
