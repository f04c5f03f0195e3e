/*
 * Checks 4 x 4 transform matrices and their split into translation, rotation, scale and skew. The
 * matrix tests fix the column-major layout, products, projection and the reduction to a 2D affine,
 * with QTransform as a second opinion. The decomposition tests build on that reduction: six affine
 * numbers become components, and the components become an SVG transform list that can be folded
 * back. Components hold angles in radians while transform lists hold degrees, so expected values
 * convert between them. The tests share no state, and the random ones use fixed seeds, so a
 * failing round repeats.
 */
#include "pictavia/src/animation/transform/mk_transform_3d.h"

#include <QRandomGenerator>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kMatrixTestPi = 3.141592653589793;

void expectMatrixNear(const Matrix4x4 &actual, const Matrix4x4 &expected, double tolerance)
{
    for (size_t index = 0; index < 16; ++index) {
        EXPECT_NEAR(actual.storage()[index], expected.storage()[index], tolerance) << "index " << index;
    }
}

// Equal within `relative` of the larger magnitude (absolute near zero).
void expectCloseRelative(double actual, double expected, double relative, const char *what)
{
    // The floor of 1 keeps the permitted error from shrinking to nothing: with 1e-12, values near
    // 200 may differ by 2e-10, values near 0.001 still by 1e-12. A NaN on either side makes the
    // comparison false, so the check fails.
    const double scale = std::max({1.0, std::abs(actual), std::abs(expected)});
    EXPECT_LE(std::abs(actual - expected), relative * scale) << what << ": " << actual << " vs " << expected;
}

// Angles are compared as plain numbers, so -pi and pi count as different although they turn a
// shape the same way. Expected values have to carry the sign the decomposition yields.
void expectDecompositionNear(const TransformDecomposition &actual, const TransformDecomposition &expected,
                             double relative)
{
    expectCloseRelative(actual.translateX, expected.translateX, relative, "translateX");
    expectCloseRelative(actual.translateY, expected.translateY, relative, "translateY");
    expectCloseRelative(actual.rotation, expected.rotation, relative, "rotation");
    expectCloseRelative(actual.scaleX, expected.scaleX, relative, "scaleX");
    expectCloseRelative(actual.scaleY, expected.scaleY, relative, "scaleY");
    expectCloseRelative(actual.skewX, expected.skewX, relative, "skewX");
    expectCloseRelative(actual.skewY, expected.skewY, relative, "skewY");
}

double randomBetween(QRandomGenerator &random, double low, double high)
{
    return low + random.generateDouble() * (high - low);
}

// The order is a, b, c, d, e, f. Nothing rules out a determinant near zero, so callers may
// multiply and map with the result but should not count on an inverse.
std::array<double, 6> randomAffine(QRandomGenerator &random)
{
    std::array<double, 6> affine;
    for (double &value : affine) {
        value = randomBetween(random, -10, 10);
    }
    return affine;
}

} // namespace

// The exact comparisons pin the layout that other tests index into: an element sits at column * 4
// + row, so a translation fills 12 to 14.
TEST(Matrix4x4, FactoriesFillTheColumnMajorStorage)
{
    EXPECT_EQ(Matrix4x4::identity().storage(), (Matrix4x4::Storage{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Matrix4x4::translation(1, 2, 3).storage(),
              (Matrix4x4::Storage{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    EXPECT_EQ(Matrix4x4::scale(2, 3, 4).storage(), (Matrix4x4::Storage{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
    // The comparison has no tolerance, so the factories must arrive at exactly these sine and
    // cosine values. Below the diagonal, rotationX and rotationZ hold s while rotationY holds -s.
    const double angle = 0.3;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    EXPECT_EQ(Matrix4x4::rotationX(angle).storage(), (Matrix4x4::Storage{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Matrix4x4::rotationY(angle).storage(), (Matrix4x4::Storage{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Matrix4x4::rotationZ(angle).storage(), (Matrix4x4::Storage{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Matrix4x4::from2dMatrix(std::array<double, 6>{1, 2, 3, 4, 5, 6}).storage(),
              (Matrix4x4::Storage{1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1}));
    std::array<double, 16> sixteen;
    for (size_t index = 0; index < 16; ++index) {
        sixteen[index] = double(index) + 1;
    }
    EXPECT_EQ(Matrix4x4::fromMatrix3d(sixteen).storage(), sixteen);
    EXPECT_EQ(Matrix4x4(Matrix4x4::identity().storage()).at(3, 2), 0);
    // The row comes first: (1, 3) reads element 3 * 4 + 1 = 13, the y translation. Column first
    // would read element 7, which is 0.
    EXPECT_EQ(Matrix4x4::translation(1, 2, 3).at(1, 3), 2);
}

TEST(Matrix4x4, DegenerateArgumentsGiveTheIdentity)
{
    const Matrix4x4 identity = Matrix4x4::identity();
    // An axis without usable length cannot be normalised, so the rotation is dropped; a length of
    // 1e-11 still counts as zero.
    EXPECT_EQ(Matrix4x4::rotation3d(0, 0, 0, 1), identity);
    EXPECT_EQ(Matrix4x4::rotation3d(1e-11, 0, 0, 1), identity);
    for (const double distance : {0.0, -5.0, std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(Matrix4x4::perspective(distance), identity) << distance;
    }
    const Matrix4x4 perspective = Matrix4x4::perspective(1000);
    EXPECT_DOUBLE_EQ(perspective.storage()[11], -0.001);
    // One number too few discards the whole input; no partly filled matrix is built from it.
    EXPECT_EQ(Matrix4x4::fromMatrix3d(std::array<double, 15>{}), identity);
    EXPECT_EQ(Matrix4x4::from2dMatrix(std::array<double, 5>{2, 0, 0, 2, 1}), identity);
}

TEST(Matrix4x4, RotatesAboutANormalisedAxis)
{
    const double angle = 0.7;
    // The axis lengths 2, 3 and 0.5 must not show in the result: only the direction counts.
    expectMatrixNear(Matrix4x4::rotation3d(0, 0, 2, angle), Matrix4x4::rotationZ(angle), 1e-15);
    expectMatrixNear(Matrix4x4::rotation3d(3, 0, 0, angle), Matrix4x4::rotationX(angle), 1e-15);
    expectMatrixNear(Matrix4x4::rotation3d(0, 0.5, 0, angle), Matrix4x4::rotationY(angle), 1e-15);
}

TEST(Matrix4x4, MultipliesAndProjectsPoints)
{
    // The right-hand factor acts first: (1, 1) is scaled to (2, 2), then moved to (12, 22). The
    // opposite order would scale the offset too and give (22, 42).
    const QPointF mapped = (Matrix4x4::translation(10, 20, 0) * Matrix4x4::scale(2, 2, 1)).transform2D(1, 1);
    EXPECT_EQ(mapped, QPointF(12, 22));
    // W of 1e-11 at the point: X and Y are returned undivided.
    Matrix4x4::Storage nearlyFlat = Matrix4x4::identity().storage();
    // Element 15 is the W of the origin and element 12 its X, so dividing would turn 3 into 3e11.
    nearlyFlat[15] = 1e-11;
    nearlyFlat[12] = 3;
    EXPECT_EQ(Matrix4x4(nearlyFlat).transform2D(0, 0), QPointF(3, 0));
    Matrix4x4::Storage notANumber = nearlyFlat;
    notANumber[15] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Matrix4x4(notANumber).transform2D(0, 0), QPointF(3, 0));
    // With perspective, points are divided by W.
    const QPointF projected = Matrix4x4(Matrix4x4::Storage{1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})
                                  .transform2D(2, 4);
    // Element 3 adds half of x to W: 0.5 * 2 + 1 = 2, which halves (2, 4) to (1, 2).
    EXPECT_EQ(projected, QPointF(1, 2));
}

TEST(Matrix4x4, ExtractsThe2DAffineAndTellsBackFaces)
{
    // A tilt of 60 degrees about the x axis keeps widths and shortens heights by cos 60 = 0.5; the
    // sine lands in the third row, which the 2D form drops.
    const std::array<double, 6> tilted = Matrix4x4::rotationX(kMatrixTestPi / 3).extract2DMatrix();
    const double expected[] = {1, 0, 0, 0.5, 0, 0};
    for (size_t index = 0; index < 6; ++index) {
        EXPECT_NEAR(tilted[index], expected[index], 1e-12) << index;
    }
    EXPECT_TRUE(Matrix4x4::rotationY(kMatrixTestPi).isBackfacing());
    EXPECT_FALSE(Matrix4x4::rotationY(0.1).isBackfacing());
    Matrix4x4::Storage notANumber = Matrix4x4::identity().storage();
    // A NaN leaves the side undecided, and the element then counts as facing the viewer.
    notANumber[10] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Matrix4x4(notANumber).isBackfacing());
}

TEST(Matrix4x4, AgreesWithQTransformOnRandomAffines)
{
    QRandomGenerator random(172);
    for (int round = 0; round < 1000; ++round) {
        const std::array<double, 6> a = randomAffine(random);
        const std::array<double, 6> b = randomAffine(random);
        const QTransform qa(a[0], a[1], a[2], a[3], a[4], a[5]);
        const QTransform qb(b[0], b[1], b[2], b[3], b[4], b[5]);
        // Qt maps row vectors: qb * qa applies qb first, as A * B applies B first here.
        const QTransform qtProduct = qb * qa;
        const Matrix4x4 product = Matrix4x4::from2dMatrix(a) * Matrix4x4::from2dMatrix(b);
        const std::array<double, 6> extracted = product.extract2DMatrix();
        const double qtValues[] = {qtProduct.m11(), qtProduct.m12(), qtProduct.m21(),
                                   qtProduct.m22(), qtProduct.dx(),  qtProduct.dy()};
        for (size_t index = 0; index < 6; ++index) {
            expectCloseRelative(extracted[index], qtValues[index], 1e-12, "product");
        }
        const double x = randomBetween(random, -100, 100);
        const double y = randomBetween(random, -100, 100);
        const QPointF ours = product.transform2D(x, y);
        const QPointF theirs = qtProduct.map(QPointF(x, y));
        expectCloseRelative(ours.x(), theirs.x(), 1e-12, "x");
        expectCloseRelative(ours.y(), theirs.y(), 1e-12, "y");
    }
}

TEST(Matrix4x4, WritesFourDecimalsRowByRow)
{
    Matrix4x4::Storage storage = Matrix4x4::translation(1.23456, -2, 0).storage();
    // Elements 1 to 3 finish the first column, so in the text they head the second to fourth rows.
    // 1e21 keeps its exponent form instead of being written out in 22 digits.
    storage[1] = std::numeric_limits<double>::quiet_NaN();
    storage[2] = 1e21;
    storage[3] = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(Matrix4x4(storage).toString(), "Matrix4x4(\n"
                                             "  [1.0000, 0.0000, 0.0000, 1.2346]\n"
                                             "  [NaN, 1.0000, 0.0000, -2.0000]\n"
                                             "  [1e+21, 0.0000, 1.0000, 0.0000]\n"
                                             "  [-Infinity, 0.0000, 0.0000, 1.0000]\n"
                                             ")");
}

TEST(TransformDecomposition, DecomposesTheCaseTable)
{
    struct Case {
        std::array<double, 6> matrix;
        TransformDecomposition expected;
    };
    // Matrices are in a to f order. {0, 1, -1, 0} is a quarter turn, since atan2(1, 0) is pi / 2.
    // {1, 0, 0, -1} is a mirror whose sign goes to scaleX along with a turn of -pi: diag(-1, -1)
    // times diag(-1, 1) is diag(1, -1). An all-zero linear part keeps its translation and gets
    // zero scales and angles. {1, 0, 1, 1} is a shear with tan(skewX) = 1.
    const Case cases[] = {
        {{0, 1, -1, 0, 5, 6}, {5, 6, kMatrixTestPi / 2, 1, 1, 0, 0}},
        {{1, 0, 0, -1, 0, 0}, {0, 0, -kMatrixTestPi, -1, 1, 0, 0}},
        {{0, 0, 0, 0, 7, 8}, {7, 8, 0, 0, 0, 0, 0}},
        {{2, 0, 0, 3, 0, 0}, {0, 0, 0, 2, 3, 0, 0}},
        {{1, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 1, kMatrixTestPi / 4, 0}},
    };
    for (const Case &entry : cases) {
        expectDecompositionNear(TransformDecomposition::decomposeMatrix(entry.matrix), entry.expected, 1e-15);
    }
    EXPECT_EQ(TransformDecomposition::decomposeMatrix(std::array<double, 5>{1, 2, 3, 4, 5}), TransformDecomposition());
    // The scale of 0, 0 has to be listed, or a collapsed shape would come back at full size. The
    // zero rotation and skews are neutral and drop out.
    const QList<SvgTransform> collapsed = TransformDecomposition::decomposeMatrix(std::array<double, 6>{0, 0, 0, 0, 7, 8})
                                              .toTransforms();
    EXPECT_EQ(collapsed, (QList<SvgTransform>{SvgTransform(SvgTransformType::translate, {7, 8}),
                                              SvgTransform(SvgTransformType::scale, {0, 0})}));
}

TEST(TransformDecomposition, FoldsListsByAddingAndMultiplying)
{
    // Components are folded separately, without composing matrices. The offset stays 10 although a
    // rotation of 30 degrees precedes it, where a matrix product would turn it to about (8.66, 5).
    const TransformDecomposition folded =
        TransformDecomposition::fromTransforms(SvgTransform::parse(u"rotate(30) translate(10, 0) rotate(15)"));
    EXPECT_NEAR(folded.rotation, 45 * kMatrixTestPi / 180, 1e-15);
    EXPECT_EQ(folded.translateX, 10);
    EXPECT_EQ(folded.translateY, 0);
    // A single number scales both axes in scale but only x in scale3d, where the missing y counts
    // as 1.
    const TransformDecomposition scaled = TransformDecomposition::fromTransforms(SvgTransform::parse(u"scale(2)"));
    EXPECT_EQ(std::pair(scaled.scaleX, scaled.scaleY), std::pair(2.0, 2.0));
    const TransformDecomposition scaled3d = TransformDecomposition::fromTransforms(SvgTransform::parse(u"scale3d(2)"));
    EXPECT_EQ(std::pair(scaled3d.scaleX, scaled3d.scaleY), std::pair(2.0, 1.0));
    // Items without their numbers, 3D-only items and short matrices change nothing.
    const TransformDecomposition ignored = TransformDecomposition::fromTransforms(
        SvgTransform::parse(u"translate( ) translateZ(5) scaleZ(3) perspective(100) matrix(1 2) rotate3d(1 0 0)"));
    EXPECT_EQ(ignored, TransformDecomposition());
    // A matrix adds its translation; a 3D rotation does not bring one.
    const TransformDecomposition matrix = TransformDecomposition::fromTransforms(
        {SvgTransform(SvgTransformType::matrix, {2, 0, 0, 2, 3, 4}), SvgTransform(SvgTransformType::translate, {1})});
    EXPECT_EQ(matrix, (TransformDecomposition{4, 4, 0, 2, 2, 0, 0}));
}

TEST(TransformDecomposition, FoldsSingle3DRotationsAsTheirProjectedMatrix)
{
    // Each pair gives one rotation twice, in degrees for the list and in radians for the matrix.
    // rotateX(60) projects to 1, 0, 0, 0.5, so it folds into a vertical scale of one half, not
    // into a rotation.
    const std::pair<SvgTransform, Matrix4x4> cases[] = {
        {SvgTransform(SvgTransformType::rotateX, {60}), Matrix4x4::rotationX(kMatrixTestPi / 3)},
        {SvgTransform(SvgTransformType::rotateY, {-130}), Matrix4x4::rotationY(-130 * kMatrixTestPi / 180)},
        {SvgTransform(SvgTransformType::rotate3d, {1, 2, 3, 70}),
         Matrix4x4::rotation3d(1, 2, 3, 70 * kMatrixTestPi / 180)},
    };
    for (const auto &[transform, matrix] : cases) {
        expectDecompositionNear(TransformDecomposition::fromTransforms({transform}),
                                TransformDecomposition::decomposeMatrix(matrix.extract2DMatrix()), 1e-12);
    }
    // The z offset 7 has no place among the 2D components and is dropped.
    const TransformDecomposition matrix3d = TransformDecomposition::fromTransforms(
        {SvgTransform(SvgTransformType::matrix3d, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1})});
    EXPECT_EQ(matrix3d, (TransformDecomposition{5, 6, 0, 2, 3, 0, 0}));
}

TEST(TransformDecomposition, FoldingItsOwnListGivesItBack)
{
    QRandomGenerator random(1720);
    const SvgTransformType kinds[] = {SvgTransformType::translate, SvgTransformType::rotate, SvgTransformType::scale,
                                      SvgTransformType::skewX, SvgTransformType::skewY};
    for (int round = 0; round < 500; ++round) {
        QList<SvgTransform> list;
        // Six angles of up to 80 degrees can add up to 480, more than a full turn, and that sum
        // has to survive the trip through degrees and back.
        const int length = 1 + int(random.bounded(6));
        for (int item = 0; item < length; ++item) {
            const SvgTransformType kind = kinds[random.bounded(5)];
            if (kind == SvgTransformType::translate || kind == SvgTransformType::scale) {
                list.append(SvgTransform(kind, {randomBetween(random, 0.2, 5), randomBetween(random, 0.2, 5)}));
            } else {
                list.append(SvgTransform(kind, {randomBetween(random, -80, 80)}));
            }
        }
        const TransformDecomposition folded = TransformDecomposition::fromTransforms(list);
        // The folded list has at most one item per component, so folding it again adds each value
        // to 0 or multiplies it by 1, and only rounding can differ.
        expectDecompositionNear(TransformDecomposition::fromTransforms(folded.toTransforms()), folded, 1e-12);
    }
}

TEST(TransformDecomposition, ListsOnlyTheComponentsThatAreNotNeutral)
{
    EXPECT_TRUE(TransformDecomposition().toTransforms().isEmpty());
    // Radians become degrees, and a pair is written whole as soon as one half is not neutral: the
    // y offset 0 and the x scale 1 are kept.
    const QList<SvgTransform> all = TransformDecomposition{1, 0, kMatrixTestPi, 1, 2, kMatrixTestPi / 4, -kMatrixTestPi / 4}
                                        .toTransforms();
    EXPECT_EQ(all, (QList<SvgTransform>{SvgTransform(SvgTransformType::translate, {1, 0}),
                                        SvgTransform(SvgTransformType::rotate, {180}),
                                        SvgTransform(SvgTransformType::scale, {1, 2}),
                                        SvgTransform(SvgTransformType::skewX, {45}),
                                        SvgTransform(SvgTransformType::skewY, {-45})}));
    TransformDecomposition notANumber;
    // NaN compares unequal to the neutral 0, so the rotation is listed instead of vanishing
    // silently.
    notANumber.rotation = std::numeric_limits<double>::quiet_NaN();
    const QList<SvgTransform> withNaN = notANumber.toTransforms();
    ASSERT_EQ(withNaN.size(), 1);
    EXPECT_EQ(withNaN.first().type(), SvgTransformType::rotate);
}

TEST(TransformDecomposition, InterpolatesTheShorterWayRound)
{
    const auto withRotation = [](double degrees) {
        TransformDecomposition decomposition;
        decomposition.rotation = degrees * kMatrixTestPi / 180;
        return decomposition;
    };
    // From 170 to -170 the short way is 20 degrees through 180, not 340 through 0. The opposite
    // direction meets the same midpoint, expected as +pi and not as -pi. Between 10 and 50 nothing
    // wraps.
    EXPECT_NEAR(withRotation(170).lerp(withRotation(-170), 0.5).rotation, kMatrixTestPi, 1e-12);
    EXPECT_NEAR(withRotation(-170).lerp(withRotation(170), 0.5).rotation, kMatrixTestPi, 1e-12);
    EXPECT_NEAR(withRotation(10).lerp(withRotation(50), 0.25).rotation, 20 * kMatrixTestPi / 180, 1e-12);
    const TransformDecomposition from{0, 10, 0, 1, 1, 0, 0};
    const TransformDecomposition to{10, 10, 0, 3, 1, 0, 0};
    // t beyond 1 extrapolates; equal components stay exactly as they are.
    EXPECT_EQ(from.lerp(to, 2), (TransformDecomposition{20, 10, 0, 5, 1, 0, 0}));
    EXPECT_EQ(from.lerp(to, 0.5).translateY, 10);
}

TEST(TransformDecomposition, WritesDegreesInItsTextForm)
{
    EXPECT_EQ((TransformDecomposition{5, 6, kMatrixTestPi / 2, 1, -1, 0, 0}).toString(),
              QStringLiteral("TransformDecomposition(translate: (5.0, 6.0), rotation: 90.0°, scale: (1.0, -1.0), "
                             "skewX: 0.0°, skewY: 0.0°)"));
}

TEST(Transform3DStyle, ReadsThePropertiesInAnyLetterCase)
{
    // Outer spaces and letter case are ignored. A missing property gives the default, and so does
    // a word the property does not know, such as collapse.
    EXPECT_EQ(transform3DStyleFromCss(QStringLiteral(" Preserve-3D ")), Transform3DStyle::preserve3d);
    EXPECT_EQ(transform3DStyleFromCss(QStringLiteral("flat")), Transform3DStyle::flat);
    EXPECT_EQ(transform3DStyleFromCss(std::nullopt), Transform3DStyle::flat);
    EXPECT_EQ(backfaceVisibilityFromCss(QStringLiteral("HIDDEN")), BackfaceVisibility::hidden);
    EXPECT_EQ(backfaceVisibilityFromCss(QStringLiteral("collapse")), BackfaceVisibility::visible);
    EXPECT_EQ(toString(Transform3DStyle::preserve3d), "Transform3DStyle.preserve3d");
    EXPECT_EQ(toString(BackfaceVisibility::visible), "BackfaceVisibility.visible");
}
