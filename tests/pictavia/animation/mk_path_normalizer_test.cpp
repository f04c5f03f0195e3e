/*
 * Checks that path normalisation rewrites parsed SVG paths into absolute moves, cubics and closes,
 * so that two paths can be paired command by command. Most tests parse a path, normalise it
 * against itself and compare the cubics with exact text or with geometry worked out by hand.
 * Others cover pairs of different length, arcs at the edge of floating-point range and a large
 * fixture of generated paths. In that last test a running position has to be kept, because one
 * source command can become none, one or several normalised ones.
 */
#include "pictavia/src/animation/path/mk_path_normalizer.h"
#include "pictavia/src/animation/path/mk_path_parser.h"

#include "support/mk_test_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Passes the same list as both sides, so the lengths always agree and the pair's first half is the
// normalised path. A missing pair is reported and gives an empty list.
PathCommandList normalizedPath(const QString &text)
{
    const PathCommandList commands = PathParser::parse(text);
    const std::optional<NormalizedPathPair> pair = PathNormalizer::normalize(commands, commands);
    EXPECT_TRUE(pair.has_value());
    return pair ? pair->from : PathCommandList();
}

// Returns a reference into the given list, so the caller has to keep that list in a variable. A
// wrong index or kind is reported and gives the static zero cubic, which lets the test run on
// without a null pointer.
const CubicBezierCommand &normalizedCubic(const PathCommandList &commands, qsizetype index)
{
    static const CubicBezierCommand none{};
    const CubicBezierCommand *cubic =
        index < commands.size() ? commands.at(index).as<CubicBezierCommand>() : nullptr;
    EXPECT_NE(cubic, nullptr) << "command " << index << " is not a cubic";
    return cubic ? *cubic : none;
}

void expectNormalizedPoint(double x, double y, double expectedX, double expectedY, double tolerance)
{
    EXPECT_NEAR(x, expectedX, tolerance);
    EXPECT_NEAR(y, expectedY, tolerance);
}

} // namespace

TEST(PathNormalizer, RewritesEveryKindIntoAbsoluteCubics)
{
    // A line becomes a cubic with its control points at the thirds: from 0 to 30 they are 10 and
    // 20. A close first draws a cubic back to the start, but only if the path is not already
    // there, so the two rows with and without "L0 0" give the same result. An S reflects the
    // previous control point only after a curve; after a line it uses the current point. An arc
    // that ends where it starts disappears, and one with a zero radius becomes a line.
    const struct
    {
        const char *path;
        const char *normalized;
    } cases[] = {
        {"M0 0 L30 0", "M0.0,0.0 C10.0,0.0 20.0,0.0 30.0,0.0"},
        {"m10 10 h10 v10 z",
         "M10.0,10.0 C13.333333333333334,10.0 16.666666666666668,10.0 20.0,10.0 "
         "C20.0,13.333333333333334 20.0,16.666666666666668 20.0,20.0 "
         "C16.666666666666668,16.666666666666668 13.333333333333332,13.333333333333332 10.0,10.0 Z"},
        {"M0 0 L10 0 Z",
         "M0.0,0.0 C3.3333333333333335,0.0 6.666666666666667,0.0 10.0,0.0 "
         "C6.666666666666666,0.0 3.333333333333333,0.0 0.0,0.0 Z"},
        {"M0 0 L10 0 L0 0 Z",
         "M0.0,0.0 C3.3333333333333335,0.0 6.666666666666667,0.0 10.0,0.0 "
         "C6.666666666666666,0.0 3.333333333333333,0.0 0.0,0.0 Z"},
        {"M0 0 Q10 10 20 0", "M0.0,0.0 C6.666666666666666,6.666666666666666 13.333333333333334,6.666666666666666 20.0,0.0"},
        {"M0 0 C0 10 10 10 10 0 S20 -10 20 0", "M0.0,0.0 C0.0,10.0 10.0,10.0 10.0,0.0 C10.0,-10.0 20.0,-10.0 20.0,0.0"},
        {"M0 0 L10 0 S20 -10 20 0",
         "M0.0,0.0 C3.3333333333333335,0.0 6.666666666666667,0.0 10.0,0.0 C10.0,0.0 20.0,-10.0 20.0,0.0"},
        {"M5 5 A10 10 0 0 1 5 5", "M5.0,5.0"},
        {"M0 0 A0 10 0 0 1 30 0", "M0.0,0.0 C10.0,0.0 20.0,0.0 30.0,0.0"},
        {"M1 1 m1 1 l1 0", "M1.0,1.0 M2.0,2.0 C2.3333333333333335,2.0 2.6666666666666665,2.0 3.0,2.0"},
        {"M1 1 z l3 0", "M1.0,1.0 Z C2.0,1.0 3.0,1.0 4.0,1.0"},
        {"", ""},
    };
    for (const auto &entry : cases) {
        QStringList texts;
        for (const PathCommand &command : normalizedPath(QString::fromUtf8(entry.path))) {
            texts.append(command.toString());
        }
        // Compares all digits of the text, so a change in the order of the arithmetic can fail
        // here even when the curve is the same.
        EXPECT_EQ(texts.join(QLatin1Char(' ')).toStdString(), entry.normalized) << entry.path;
    }
}

TEST(PathNormalizer, SmoothQuadraticsChainTheirReflectedControlPoints)
{
    const PathCommandList commands = normalizedPath(QStringLiteral("M0 0 Q10 10 20 0 T40 0 T60 0"));
    ASSERT_EQ(commands.size(), 4);
    // A quadratic control point Q from P0 gives the first cubic control point P0 + 2/3 (Q − P0).
    const double starts[] = {0, 20, 40};
    // Each T mirrors the previous control point in the current point: (10, 10) about (20, 0) gives
    // (30, -10), and that about (40, 0) gives (50, 10).
    const double controls[][2] = {{10, 10}, {30, -10}, {50, 10}};
    for (int index = 0; index < 3; ++index) {
        const CubicBezierCommand &cubic = normalizedCubic(commands, index + 1);
        // Solves the rule above for Q, which is (3 C - P0) / 2. For the first piece that is (3 *
        // 6.667 - 0) / 2 = 10. In y the start is 0 in each piece, so its term falls away.
        const double controlX = (3 * cubic.x1 - starts[index]) / 2;
        const double controlY = (3 * cubic.y1) / 2;
        expectNormalizedPoint(controlX, controlY, controls[index][0], controls[index][1], 1e-12);
        // The tolerance is zero, since end points are carried over and not calculated from the
        // control points.
        expectNormalizedPoint(cubic.x, cubic.y, starts[index] + 20, 0, 0);
    }
}

TEST(PathNormalizer, ArcsBecomeQuarterTurnPiecesOnTheEllipse)
{
    const PathCommandList quarter = normalizedPath(QStringLiteral("M10 0 A10 10 0 0 1 0 10"));
    ASSERT_EQ(quarter.size(), 2);
    // The handle length of a quarter turn as a share of the radius, about 0.5486. With radius 10
    // the control points lie 5.486 from the ends, the number written out below.
    const double alpha = (std::sqrt(7.0) - 1) / 3;
    const CubicBezierCommand &piece = normalizedCubic(quarter, 1);
    expectNormalizedPoint(piece.x1, piece.y1, 10, 10 * alpha, 1e-12);
    expectNormalizedPoint(piece.x2, piece.y2, 10 * alpha, 10, 1e-12);
    EXPECT_NEAR(piece.x1, 10, 1e-12);
    EXPECT_NEAR(piece.y1, 5.485837703548636, 1e-12);
    EXPECT_NEAR(piece.x2, 5.485837703548636, 1e-12);
    expectNormalizedPoint(piece.x, piece.y, 0, 10, 1e-12);

    const PathCommandList half = normalizedPath(QStringLiteral("M0 0 A10 10 0 0 1 20 0"));
    // One move and two quarter turns. The centre is (10, 0), and sweep 1 leads from (0, 0) over
    // (10, -10) to (20, 0).
    ASSERT_EQ(half.size(), 3);
    expectNormalizedPoint(normalizedCubic(half, 1).x, normalizedCubic(half, 1).y, 10, -10, 1e-12);
    expectNormalizedPoint(normalizedCubic(half, 2).x, normalizedCubic(half, 2).y, 20, 0, 1e-12);

    // Radii too small for the end points grow until the arc fits: the same half circle.
    const PathCommandList scaled = normalizedPath(QStringLiteral("M0 0 A1 1 0 0 1 20 0"));
    // The half chord is 10 and the radius 1, so the radii grow tenfold to the radius 10 of the
    // path above.
    ASSERT_EQ(scaled.size(), half.size());
    for (qsizetype index = 1; index < half.size(); ++index) {
        const CubicBezierCommand &expected = normalizedCubic(half, index);
        const CubicBezierCommand &actual = normalizedCubic(scaled, index);
        expectNormalizedPoint(actual.x1, actual.y1, expected.x1, expected.y1, 1e-9);
        expectNormalizedPoint(actual.x2, actual.y2, expected.x2, expected.y2, 1e-9);
        expectNormalizedPoint(actual.x, actual.y, expected.x, expected.y, 1e-9);
    }

    // The large arc of a rotated ellipse, more than three quarters of a turn: four pieces, and the
    // current point follows the computed end.
    const PathCommandList large = normalizedPath(QStringLiteral("M0 0 a10 5 90 1 0 5 5 l1 0"));
    ASSERT_EQ(large.size(), 6);
    expectNormalizedPoint(normalizedCubic(large, 4).x, normalizedCubic(large, 4).y, 5, 5, 1e-9);
    // Compared with the computed end of the arc and not with 6. That end is only within 1e-9 of 5,
    // but the relative line starts from it, so this difference holds to 1e-12.
    EXPECT_NEAR(normalizedCubic(large, 5).x, normalizedCubic(large, 4).x + 1, 1e-12);
}

// A half circle whose radii were scaled up has its centre on the chord, so the cosine of its
// sweep is −1 up to rounding; for some end points the rounding lands below −1.
TEST(PathNormalizer, HalfCircleWhoseCosineRoundsPastMinusOneStillNormalizes)
{
    // Which end points round below -1 depends on the exact floating-point steps, so the test
    // searches for one and does not rely on a fixed number.
    std::optional<double> found;
    for (int step = 1; step < 20000 && !found; ++step) {
        const double x = step * 0.37 + 0.013;
        // The arithmetic of the conversion for "M0 0 A1 1 0 0 1 x 0.7".
        const double y = 0.7;
        const double x1p = (0 - x) / 2;
        const double y1p = (0 - y) / 2;
        const double lambda = x1p * x1p + y1p * y1p;
        const double r = std::sqrt(lambda);
        const double r2 = r * r;
        // With r squared equal to lambda the numerator would be exactly zero, so only rounding
        // noise is left. It can be negative, and without the clamp in the next line the square
        // root would be NaN.
        double v = (r2 * r2 - r2 * y1p * y1p - r2 * x1p * x1p) / (r2 * y1p * y1p + r2 * x1p * x1p);
        v = v < 0 ? 0 : v;
        // Large-arc 0 and sweep 1 differ, so the root keeps its sign.
        const double c = std::sqrt(v);
        const double cxp = c * r * y1p / r;
        const double cyp = -c * r * x1p / r;
        const double ux = (x1p - cxp) / r;
        const double uy = (y1p - cyp) / r;
        const double wx = (-x1p - cxp) / r;
        const double wy = (-y1p - cyp) / r;
        // Start and end lie opposite each other as seen from the centre, so the exact value is -1.
        // Below -1 std::acos returns NaN, which is the case the conversion has to survive.
        const double cosine = (ux * wx + uy * wy) / (std::hypot(ux, uy) * std::hypot(wx, wy));
        if (cosine < -1) {
            found = x;
        }
    }
    // Without such an end point the rest would pass without testing anything, so the test stops
    // here.
    ASSERT_TRUE(found.has_value()) << "no end point found whose cosine rounds past -1";
    // 17 significant digits bring back exactly the same double after parsing; with fewer, the
    // rounding case found above could be lost.
    const PathCommandList commands =
        normalizedPath(QStringLiteral("M0 0 A1 1 0 0 1 %1 0.7").arg(*found, 0, 'g', 17));
    ASSERT_EQ(commands.size(), 3);
    expectNormalizedPoint(normalizedCubic(commands, 2).x, normalizedCubic(commands, 2).y, *found, 0.7, 1e-9);
}

TEST(PathNormalizer, PairsOnlyListsOfEqualNormalizedLength)
{
    const PathCommandList square = PathParser::parse(QStringLiteral("M0 0 H10 V10 H0 Z"));
    const PathCommandList curved = PathParser::parse(QStringLiteral("m0 0 q5 -5 10 0 t0 10 s-5 5 -10 0 z"));
    const PathCommandList arc = PathParser::parse(QStringLiteral("M0 0 A10 10 0 0 1 20 0"));
    // Both sides give six commands: the move, three drawn segments, the cubic that closes the gap
    // from (0, 10) to the start, and the close. The half circle has only three, its move and two
    // quarters, so it cannot be paired with the square.
    const std::optional<NormalizedPathPair> pair = PathNormalizer::normalize(square, curved);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->from.size(), 6);
    EXPECT_EQ(pair->to.size(), 6);
    EXPECT_FALSE(PathNormalizer::normalize(square, arc).has_value());
    EXPECT_FALSE(PathNormalizer::normalize(arc, PathCommandList()).has_value());
}

TEST(PathNormalizer, ArcWhoseArithmeticOverflowsFailsInsteadOfCountingNaN)
{
    // Most of these coordinates fit in a double, but the arithmetic on them does not: 1e200 is
    // valid, while its square exceeds the largest double, about 1.8e308.
    for (const char *path : {"M0 0 A1e999 1 0 0 1 10 0", "M0 0 A5 5 0 0 1 1e308 0",
                             "M0 0 A5 5 0 0 1 10 -1e200", "M1e308 0 A5 5 0 1 0 -1e308 0"}) {
        const PathCommandList commands = PathParser::parse(QString::fromUtf8(path));
        EXPECT_THROW(PathNormalizer::normalize(commands, commands), MkFormatException) << path;
    }
    // Lines through infinity keep their numbers without failing.
    const PathCommandList line = PathParser::parse(QStringLiteral("M0 0 L1e999 0 Z"));
    // The four are the move, the line, the cubic back from infinity and the close.
    EXPECT_EQ(PathNormalizer::normalize(line, line)->from.size(), 4);
}

// The end points of our normalised segments against svgpath's abs().unshort().unarc() of the
// same generated paths (tools/pictavia/mk_make_path_normalization_fixtures.mjs), command by
// command. On a half turn (radii grown to reach the end point) svgpath's arc cosine of a value
// next to -1 loses half the digits: its inner piece ends there are off by up to 1e-6 and its
// piece count goes to three when the rounding lands past the half. There only the arc's end is
// compared; everywhere else every end point and every piece count.
TEST(PathNormalizer, EndPointsAndArcPiecesMatchSvgpath)
{
    QFile file(mkTestFixturePath(QStringLiteral("pictavia/path_normalization_svgpath.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray paths =
        QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("paths")).toArray();
    ASSERT_EQ(paths.size(), 2000);
    // Count how often each special case occurs, so that the test cannot pass on a fixture that
    // hardly contains them.
    int fullArcs = 0;
    int halfTurns = 0;
    int closingCubics = 0;
    auto near = [](double ours, const QJsonValue &theirs) {
        return std::abs(ours - theirs.toDouble()) <= 1e-9;
    };
    for (const QJsonValue &value : paths) {
        const QJsonObject path = value.toObject();
        const QString d = path.value(QLatin1String("d")).toString();
        const PathCommandList commands = PathParser::parse(d);
        const PathCommandList normalized = normalizedPath(d);
        const QJsonArray segments = path.value(QLatin1String("segments")).toArray();
        // The reference has one entry per source command, so index fits both lists. The loop below
        // reads them in step and relies on this.
        ASSERT_EQ(segments.size(), commands.size()) << d.toStdString();
        // Position in the normalised list. It moves by the number of pieces and runs apart from
        // index as soon as an arc splits, an arc vanishes or a close adds a cubic.
        qsizetype at = 0;
        double currentX = 0;
        double currentY = 0;
        double startX = 0;
        double startY = 0;
        for (qsizetype index = 0; index < commands.size(); ++index) {
            const QJsonArray theirs = segments.at(index).toArray();
            const QString kind = theirs.at(0).toString();
            const std::string where = d.toStdString() + " at command " + std::to_string(index);
            if (kind == QLatin1String("Z")) {
                // The extra cubic exists only if the path was not back at its start. value() gives
                // a default command past the end, so a list that is too short fails the next check
                // and does not read out of range.
                if (normalized.value(at).is<CubicBezierCommand>()) {
                    ++at;
                    ++closingCubics;
                }
                ASSERT_TRUE(normalized.value(at).is<ClosePathCommand>()) << where;
                ++at;
                // After a close the next command starts at the beginning of the subpath. An arc
                // that follows would otherwise be split from the wrong point.
                currentX = startX;
                currentY = startY;
                continue;
            }
            qsizetype pieces = 1;
            if (kind == QLatin1String("A")) {
                // Our pieces of this arc alone, from the point where our path stands.
                const PathCommandList arc{MoveToCommand{currentX, currentY, false},
                                          commands.at(index).toAbsolute(currentX, currentY)};
                pieces = PathNormalizer::normalize(arc, arc)->from.size() - 1;
            }
            // Stops here if pieces are missing, because at() below must not go past the end.
            ASSERT_LE(at + pieces, normalized.size()) << where;
            // Arc entries carry a half-turn flag at position 1, so their coordinates begin at 2
            // and those of other kinds at 1. An arc entry of six values thus holds (6 - 2) / 2 = 2
            // pieces.
            const bool halfTurn = kind == QLatin1String("A") && theirs.at(1).toInt() == 1;
            const qsizetype firstEnd = kind == QLatin1String("A") ? 2 : 1;
            const qsizetype theirPieces = (theirs.size() - firstEnd) / 2;
            if (halfTurn) {
                ++halfTurns;
                EXPECT_EQ(pieces, 2) << where;
                EXPECT_TRUE(theirPieces == 2 || theirPieces == 3) << where;
            } else {
                EXPECT_EQ(pieces, theirPieces) << where;
                fullArcs += kind == QLatin1String("A") ? 1 : 0;
            }
            for (qsizetype piece = 0; piece < pieces; ++piece) {
                const PathCommand &ours = normalized.at(at + piece);
                const bool isMove = ours.is<MoveToCommand>();
                EXPECT_EQ(isMove, kind == QLatin1String("M")) << where;
                // The position is updated before inner pieces of a half turn are skipped, so the
                // next command still starts from the right point.
                currentX = isMove ? ours.as<MoveToCommand>()->x : ours.as<CubicBezierCommand>()->x;
                currentY = isMove ? ours.as<MoveToCommand>()->y : ours.as<CubicBezierCommand>()->y;
                const bool last = piece == pieces - 1;
                if (halfTurn && !last) {
                    continue;
                }
                // The last pieces are matched with each other whatever the counts. If a half turn
                // has two pieces here and three in the reference, piece 1 is compared with their
                // piece 2.
                const qsizetype theirPiece = last ? theirPieces - 1 : piece;
                EXPECT_TRUE(near(currentX, theirs.at(firstEnd + 2 * theirPiece))
                            && near(currentY, theirs.at(firstEnd + 2 * theirPiece + 1)))
                    << where << ": " << currentX << "," << currentY << " against "
                    << QJsonDocument(theirs).toJson(QJsonDocument::Compact).toStdString();
            }
            if (kind == QLatin1String("M")) {
                startX = currentX;
                startY = currentY;
            }
            at += pieces;
        }
        // Catches surplus commands at the end, which the comparison by source command would not
        // notice.
        EXPECT_EQ(at, normalized.size()) << d.toStdString();
    }
    // The generated set really exercises every kind of arc and closes.
    EXPECT_GT(fullArcs, 500);
    EXPECT_GT(halfTurns, 300);
    EXPECT_GT(closingCubics, 100);
}
