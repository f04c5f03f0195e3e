/*
 * Lights surfaces whose height is the alpha channel and compares the shades with values worked out
 * by hand. The tests cover the whole passes of LightingProcessor as well as the parts they rest
 * on: light calculators that give a direction and an intensity at a point, and a normal calculator
 * that takes slopes from a 3 x 3 neighbourhood of alphas. Further tests follow the settings from a
 * filter primitive through a paint pass into a processor, and the scaling of kernel units in
 * SvgLightingImageFilter.
 */
#include "pictavia/src/animation/filters/mk_lighting_processor.h"
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

QByteArray lightingTestFill(int width, int height, uchar alpha)
{
    QByteArray bytes(qsizetype(width) * height * 4, '\0');
    // Starts at byte 3 and writes alpha alone; colour can stay 0 because the surface height comes
    // from alpha.
    for (qsizetype index = 3; index < bytes.size(); index += 4) {
        bytes[index] = char(alpha);
    }
    return bytes;
}

std::array<int, 4> lightingTestPixel(const QByteArray &bytes, int width, int x, int y)
{
    const qsizetype start = (qsizetype(width) * y + x) * 4;
    return {uchar(bytes[start]), uchar(bytes[start + 1]), uchar(bytes[start + 2]), uchar(bytes[start + 3])};
}

// Both angles are in degrees: azimuth turns within the image plane, and elevation rises from it,
// so 90 is straight overhead.
std::shared_ptr<SvgDistantLightSource> lightingTestDistant(double azimuth, double elevation)
{
    auto light = std::make_shared<SvgDistantLightSource>();
    light->azimuth = azimuth;
    light->elevation = elevation;
    return light;
}

LightingProcessor lightingTestProcessor(std::shared_ptr<const SvgLightSource> light, QColor color = QColor(200, 100, 50))
{
    // Sets only the light and the colour; everything else keeps the processor's defaults.
    LightingProcessor processor;
    processor.lightSource = std::move(light);
    processor.lightingColor = color;
    return processor;
}

using LightingTestPixel = std::array<int, 4>;

} // namespace

// Normal and light both point along z, so their cosine is 1 and the colour comes out unscaled.
// Diffuse light is opaque, while specular light takes the largest colour channel as its alpha,
// here 200. The loops include the border, which has to be as flat as the inside.
TEST(LightingProcessor, FlatOpaqueSurfaceUnderALightOverheadGivesTheLightingColour)
{
    const QByteArray flat = lightingTestFill(5, 4, 255);
    const LightingProcessor processor = lightingTestProcessor(lightingTestDistant(0, 90));
    const QByteArray diffuse = processor.processDiffuse(flat, 5, 4, 1);
    const QByteArray specular = processor.processSpecular(flat, 5, 4, 1, 1);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(lightingTestPixel(diffuse, 5, x, y), (LightingTestPixel {200, 100, 50, 255})) << x << "," << y;
            EXPECT_EQ(lightingTestPixel(specular, 5, x, y), (LightingTestPixel {200, 100, 50, 200})) << x << "," << y;
        }
    }
}

// At elevation 0 the light has no z part, so its cosine with the upright normal is 0. The result
// is opaque black even where the surface is transparent, since diffuse alpha does not follow the
// input.
TEST(LightingProcessor, LightInThePlaneLeavesAFlatSurfaceBlack)
{
    const LightingProcessor processor = lightingTestProcessor(lightingTestDistant(30, 0));
    for (const uchar alpha : {uchar(255), uchar(0)}) {
        const QByteArray diffuse = processor.processDiffuse(lightingTestFill(3, 3, alpha), 3, 3, 1);
        EXPECT_EQ(lightingTestPixel(diffuse, 3, 1, 1), (LightingTestPixel {0, 0, 0, 255})) << int(alpha);
        EXPECT_EQ(lightingTestPixel(diffuse, 3, 0, 2), (LightingTestPixel {0, 0, 0, 255})) << int(alpha);
    }
}

TEST(LightingProcessor, DiffuseFollowsTheCosineAndTheConstant)
{
    const QByteArray flat = lightingTestFill(3, 3, 255);
    struct Case
    {
        double elevation;
        double kd;
    };
    for (const Case testCase : {Case {30, 1}, Case {60, 0.5}, Case {45, 3}}) {
        const LightingProcessor processor =
            lightingTestProcessor(lightingTestDistant(0, testCase.elevation), QColor(255, 255, 255));
        // On a flat surface the cosine is the sine of the elevation. 60 degrees with constant 0.5
        // gives 0.433 and byte 110; 45 degrees with 3 gives 2.12, which is held at 1 and gives
        // 255.
        const double h = std::clamp(std::sin(testCase.elevation * M_PI / 180) * testCase.kd, 0.0, 1.0);
        EXPECT_EQ(lightingTestPixel(processor.processDiffuse(flat, 3, 3, testCase.kd), 3, 1, 1)[0],
                  int(std::round(255 * h)))
            << testCase.elevation;
    }
}

TEST(LightingProcessor, SpotLightFadesOverTheConeEdgeAndIsDarkOutside)
{
    // A spot straight down over pixel (0, 0) of a flat transparent surface (z = 0).
    auto spot = std::make_shared<SvgSpotLightSource>();
    spot->x = 0;
    spot->y = 0;
    spot->z = 100;
    spot->pointsAtX = 0;
    spot->pointsAtY = 0;
    spot->pointsAtZ = 0;
    spot->limitingConeAngle = 30;
    const SpotLightCalculator calculator(*spot);
    const double cosCone = std::cos(30 * M_PI / 180);
    // A point whose angle off the axis has the given cosine.
    const auto at = [&](double cosine) {
        // The light is 100 above the plane, so a point 100 × tan(angle) away from its foot is seen
        // at that angle off the axis.
        const double distance = 100 * std::tan(std::acos(cosine));
        return calculator.directionAndIntensityAt(distance, 0, 0).intensity;
    };
    EXPECT_NEAR(at(1), 1, 1e-9);
    // The cone edge fades by cosine and not by angle: 0.008 inside the limit the light is at half
    // strength, and by 0.02 inside the fade is over. What remains is the cosine itself, about
    // 0.874 before halving at the first point.
    EXPECT_NEAR(at(cosCone + 0.008), (cosCone + 0.008) * 0.5, 1e-6);
    EXPECT_NEAR(at(cosCone + 0.02), cosCone + 0.02, 1e-6);
    EXPECT_EQ(at(cosCone - 0.01), 0);
    // Without a cone angle the half-space in front is lit.
    spot->limitingConeAngle = 0;
    // This point is about 63 degrees off the axis, with a cosine of 100 / √(200² + 100²) = 0.447,
    // well outside the former cone. A new calculator is built after the angle has changed.
    EXPECT_GT(SpotLightCalculator(*spot).directionAndIntensityAt(200, 0, 0).intensity, 0);
    // At z = 150 the point is above the light, which shines down, so it lies behind it.
    EXPECT_EQ(SpotLightCalculator(*spot).directionAndIntensityAt(0, 0, 150).intensity, 0);
}

// The vector from the point to the light has length 0 here and cannot be normalised; the direction
// falls back to straight up, so no NaN reaches the shading.
TEST(LightingProcessor, PointLightAtTheSurfacePointLightsStraightUp)
{
    auto point = std::make_shared<SvgPointLightSource>();
    point->x = 3;
    point->y = 4;
    point->z = 0;
    const LightDirection at = PointLightCalculator(*point).directionAndIntensityAt(3, 4, 0);
    EXPECT_EQ(at.direction.toString(), QStringLiteral("Vec3(0, 0, 1)"));
    EXPECT_EQ(at.intensity, 1);
    // Directions run from the surface to the light: (3, 4, 0) divided by its length 5.
    const LightDirection away = PointLightCalculator(*point).directionAndIntensityAt(0, 0, 0);
    EXPECT_NEAR(away.direction.x, 0.6, 1e-12);
    EXPECT_NEAR(away.direction.y, 0.8, 1e-12);
}

// In these units x and y are fractions of the box added to its origin: 10 + 0.5 × 100 = 60 and 20
// + 0.5 × 50 = 45. z has no side of its own and is scaled by √((100² + 50²) / 2), about 79.06.
TEST(LightingProcessor, ObjectBoundingBoxUnitsPlaceThePointLightOnTheBox)
{
    auto point = std::make_shared<SvgPointLightSource>();
    point->x = 0.5;
    point->y = 0.5;
    point->z = 1;
    LightingProcessor processor = lightingTestProcessor(point);
    processor.usesObjectBoundingBoxPrimitiveUnits = true;
    processor.imageWidth = 100;
    processor.imageHeight = 50;
    processor.objectBoundingBoxX = 10;
    processor.objectBoundingBoxY = 20;
    // The cast is unchecked and relies on the placed light keeping the type of its source.
    const auto placed = std::static_pointer_cast<const SvgPointLightSource>(processor.effectiveLightSourceForImageSize());
    EXPECT_DOUBLE_EQ(placed->x, 60);
    EXPECT_DOUBLE_EQ(placed->y, 45);
    EXPECT_NEAR(placed->z, 79.06, 0.005);
    EXPECT_DOUBLE_EQ(placed->z, std::sqrt(6250.0));
    // The source itself is untouched, and user-space units use it as it is.
    EXPECT_EQ(point->x, 0.5);
    processor.usesObjectBoundingBoxPrimitiveUnits = false;
    // Compares pointers: when nothing has to be scaled, the very same light object is returned and
    // not a copy.
    EXPECT_EQ(processor.effectiveLightSourceForImageSize(), processor.lightSource);
    // An empty box cannot scale.
    processor.usesObjectBoundingBoxPrimitiveUnits = true;
    processor.imageWidth = 0;
    EXPECT_EQ(processor.effectiveLightSourceForImageSize(), processor.lightSource);
}

TEST(LightingProcessor, KernelUnitLengthScalesTheSlope)
{
    // Alphas of one row rising to the right: TR − TL etc. all positive.
    const std::array<double, 9> slope = {0, 0, 100, 0, 0, 100, 0, 0, 100};
    // The right column outweighs the left by 100 + 2 × 100 + 100 = 400. A quarter of that over 255
    // gives an x slope of −0.392, negative because the normal leans away from rising ground.
    const LightingVector3 plain = SurfaceNormalCalculator(1, std::nullopt, std::nullopt, LightingEdgeMode::duplicate)
                                      .computeNormal(slope);
    const LightingVector3 halved =
        SurfaceNormalCalculator(1, 2.0, std::nullopt, LightingEdgeMode::duplicate).computeNormal(slope);
    // N = normalize(Nx, Ny, 1): the x slope is Nx / Nz.
    EXPECT_NEAR(halved.x / halved.z, plain.x / plain.z / 2, 1e-12);
    EXPECT_NEAR(plain.x / plain.z, -1.0 / 4 * 400 / 255, 1e-12);
    EXPECT_EQ(plain.y, 0);
}

TEST(LightingProcessor, BorderPixelsDuplicateTheirNeighboursSoAUniformSurfaceIsFlat)
{
    // The normal calculator takes one alpha byte per pixel, not four, so nine bytes cover 3 x 3
    // pixels.
    const QByteArray alphas(9, char(120));
    const SurfaceNormalCalculator normals(5, std::nullopt, std::nullopt, LightingEdgeMode::duplicate);
    // A corner, a point on the right edge and one on the bottom edge, so that missing columns and
    // missing rows are both tried.
    for (const auto &[x, y] : {std::pair {0, 0}, std::pair {2, 1}, std::pair {1, 2}}) {
        EXPECT_EQ(normals.computeNormalAt(alphas, x, y, 3, 3).toString(), QStringLiteral("Vec3(0, 0, 1)"));
    }
    // With none, the outside reads 0 and the border tilts.
    const SurfaceNormalCalculator none(5, std::nullopt, std::nullopt, LightingEdgeMode::none);
    // Left of column 0 the alpha now drops from 120 to 0, so the ground seems to rise to the right
    // and the normal leans left.
    EXPECT_LT(none.computeNormalAt(alphas, 0, 1, 3, 3).x, 0);
}

TEST(LightingProcessor, VectorsNormaliseAndPrint)
{
    EXPECT_EQ((LightingVector3 {3, 0, 4}).normalize().toString(), QStringLiteral("Vec3(0.6, 0, 0.8)"));
    // A vector this short is treated as having no direction and becomes straight up, the case that
    // a point light lying on the surface relies on.
    EXPECT_EQ((LightingVector3 {1e-7, 0, 0}).normalize().toString(), QStringLiteral("Vec3(0, 0, 1)"));
    // The difference is (0, 1, 2), doubled to (0, 2, 4) and divided to (0, 0.5, 1).
    EXPECT_EQ(((LightingVector3 {1, 2, 3} - LightingVector3 {1, 1, 1}) * 2 / 4).toString(),
              QStringLiteral("Vec3(0, 0.5, 1)"));
}

TEST(LightingProcessor, PassesMakeProcessorsOnlyWithALightSource)
{
    auto primitive = std::make_shared<SvgDiffuseLightingFilter>(QStringLiteral("lit"));
    primitive->surfaceScale = 3;
    primitive->lightingColor = QColor(10, 20, 30);
    primitive->kernelUnitLengthX = 2;
    SvgDiffuseLightingPaintPass pass;
    // The pass holds the same primitive as the test, so the light set on it below is seen by the
    // next call.
    pass.filter = primitive;
    EXPECT_EQ(pass.createProcessor(50, 100), nullptr);
    primitive->lightSource = lightingTestDistant(0, 45);
    // The height comes before the width: 50 and 100 end up as imageHeight 50 and imageWidth 100.
    // In the brace list the box origin comes first and the surface origin after it.
    const std::shared_ptr<LightingProcessor> processor =
        pass.createProcessor(50, 100, {10.0, 20.0, 4, 5});
    // Stops the test on null, since the following checks dereference the processor.
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->surfaceScale, 3);
    EXPECT_EQ(processor->lightingColor, QColor(10, 20, 30));
    EXPECT_EQ(processor->kernelUnitLengthX, 2.0);
    EXPECT_EQ(processor->imageWidth, 100);
    EXPECT_EQ(processor->imageHeight, 50);
    EXPECT_EQ(processor->objectBoundingBoxY, 20.0);
    EXPECT_EQ(processor->surfaceOriginX, 4);
    // This primitive was given no element, so there is no primitiveUnits to find and user space
    // applies.
    EXPECT_FALSE(processor->usesObjectBoundingBoxPrimitiveUnits);

    // primitiveUnits is read from the filter element, trimmed and in any case.
    auto filterElement = std::make_shared<SvgNode>(QStringLiteral("filter"));
    filterElement->setAttribute(QStringLiteral("primitiveUnits"), QStringLiteral(" objectBoundingBox "),
                                QStringLiteral(" objectBoundingBox "));
    auto element = std::make_shared<SvgNode>(QStringLiteral("feSpecularLighting"));
    // The primitive knows only its own element; the attribute is reached through the parent that
    // this call sets.
    filterElement->addChild(element);
    auto specular = std::make_shared<SvgSpecularLightingFilter>(QStringLiteral("lit"));
    specular->setNode(element);
    specular->lightSource = lightingTestDistant(0, 45);
    SvgSpecularLightingPaintPass specularPass;
    specularPass.filter = specular;
    EXPECT_TRUE(specularPass.usesObjectBoundingBoxPrimitiveUnits());
    EXPECT_TRUE(specularPass.createProcessor(1, 1)->usesObjectBoundingBoxPrimitiveUnits);
}

TEST(SvgLightingImageFilter, KernelUnitLengthKeepsTheSlopeOfUserUnitsAtEveryZoom)
{
    // The same surface, an alpha ramp of 4 per user unit, drawn at 1 and at 4 pixels per unit,
    // lit from the side: with a kernel unit length its shade is the same at both zooms; without
    // one the slope is taken per pixel, so the enlarged ramp is flatter and lit differently.
    const auto litCentre = [](std::optional<double> kernelUnitLength, double zoom) {
        auto processor = std::make_shared<LightingProcessor>();
        auto light = std::make_shared<SvgDistantLightSource>();
        // The light comes from the left, and the ramp rises to the right, so its normals lean
        // towards the light and a steeper slope changes the shade.
        light->azimuth = 180;
        light->elevation = 45;
        processor->lightSource = light;
        processor->surfaceScale = 10;
        processor->kernelUnitLengthX = kernelUnitLength;
        processor->kernelUnitLengthY = kernelUnitLength;
        const int side = int(40 * zoom);
        QImage layer(side, side, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // The ramp climbs 4 per pixel at zoom 1 and 1 per pixel at zoom 4. It ends at 156
                // or 159, so the clamp to 255 does not flatten it, and the centre has alpha 80 at
                // both zooms.
                const int alpha = std::clamp(int(std::lround(4 * x / zoom)), 0, 255);
                layer.setPixel(x, y, qRgba(0, 0, 0, alpha));
            }
        }
        SvgLightingImageFilter(processor, false, 1, 1).apply(layer, QTransform::fromScale(zoom, zoom));
        return qRed(layer.pixel(side / 2, side / 2));
    };
    EXPECT_NEAR(litCentre(1.0, 4), litCentre(1.0, 1), 3);
    // Taken per pixel, the x slopes are 10 × 8 / 255 = 0.31 at zoom 1 and 10 × 2 / 255 = 0.08 at
    // zoom 4, which is enough to tell the shades apart.
    EXPECT_GT(std::abs(litCentre(std::nullopt, 4) - litCentre(std::nullopt, 1)), 20);
}

TEST(LightingProcessor, ALargeBufferLitInBandsLightsEveryRowAlike)
{
    // Alpha varies across the columns alone and the light is distant, so every row of the result
    // is the same; a buffer this large is lit in bands of rows on the thread pool.
    constexpr int kWidth = 300;
    constexpr int kHeight = 400;
    QByteArray pixels(kWidth * kHeight * 4, '\0');
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Alpha climbs by 7 per column and falls back when it passes 255, from 252 at column
            // 36 to 3 at column 37, so a row holds gentle slopes and sharp drops.
            pixels[(y * kWidth + x) * 4 + 3] = char(uchar((x * 7) % 256));
        }
    }
    LightingProcessor processor;
    auto light = std::make_shared<SvgDistantLightSource>();
    light->azimuth = 30;
    light->elevation = 40;
    processor.lightSource = light;
    processor.surfaceScale = 3;
    for (const bool specular : {false, true}) {
        const QByteArray lit = specular ? processor.processSpecular(pixels, kWidth, kHeight, 1, 4)
                                        : processor.processDiffuse(pixels, kWidth, kHeight, 1);
        // The size is checked first because taking the first row needs at least that many bytes.
        ASSERT_EQ(lit.size(), pixels.size());
        const QByteArray first = lit.first(kWidth * 4);
        // A result filled with one byte value would have equal rows too; this rules that out
        // before the rows are compared.
        EXPECT_NE(first.count(first.at(0)), first.size()) << "the row is shaded along its slopes";
        for (int y = 1; y < kHeight; ++y) {
            // A distant light has the same direction everywhere, so a row's position cannot change
            // its shade, and a difference would point to the rows read at a band's edge or the
            // image's.
            ASSERT_EQ(lit.mid(qsizetype(y) * kWidth * 4, kWidth * 4), first) << "row " << y << " specular " << specular;
        }
    }
}
