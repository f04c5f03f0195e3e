/*
 * Checks turbulence noise at three levels: the numbers the generator returns, the RGBA bytes the
 * tile renderer fills, and the pixels that reach an image through a canvas. Most tests build a
 * filter with turbulencePrimitive and either query the generator or renderer directly, or wrap the
 * filter in a pass and read back what was painted. The renderer keeps a cache that outlives a
 * single test, so tests that depend on what is cached call clearCache first. Painting tests start
 * from a known background, so an untouched pixel can be told from a drawn one.
 */
#include "pictavia/src/animation/filters/mk_turbulence_noise.h"

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/mk_svg_paint.h"
#include "pictavia/src/animation/transform/mk_transform_3d.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Sets the same frequency on both axes; a test that needs them to differ overwrites one field
// afterwards. The defaults give a single octave of the turbulence type with seed 0.
SvgTurbulenceFilter turbulencePrimitive(double frequency, SvgTurbulenceType type = SvgTurbulenceType::turbulence,
                                        double seed = 0, int octaves = 1)
{
    SvgTurbulenceFilter primitive(QStringLiteral("t"));
    primitive.baseFrequencyX = frequency;
    primitive.baseFrequencyY = frequency;
    primitive.turbulenceType = type;
    primitive.seed = seed;
    primitive.numOctaves = octaves;
    return primitive;
}

// The pass gets its own copy of the filter, so callers may hand in a temporary or a loop variable,
// and later changes to their filter do not reach the pass.
std::shared_ptr<SvgTurbulencePaintPass> turbulencePass(const SvgTurbulenceFilter &primitive)
{
    auto pass = std::make_shared<SvgTurbulencePaintPass>();
    pass->filter = std::make_shared<SvgTurbulenceFilter>(primitive);
    return pass;
}

// A 100 × 100 image of one colour, and the result of painting a pass onto it.
struct TurbulencePainted
{
    // The return value of the paint call, kept apart from the image because the two can disagree:
    // turbulence of zero frequency reports true and yet leaves every checked pixel blue.
    bool painted = false;
    QImage image;
};

// Paints without any transform, so one user unit is one pixel. `clip` is the region to fill, and
// `bounds` stands in for it when `clip` is empty.
TurbulencePainted turbulencePaint(const SvgTurbulencePaintPass &pass, const std::optional<QRectF> &clip,
                                  const QRectF &bounds)
{
    TurbulencePainted result;
    result.image = QImage(100, 100, QImage::Format_ARGB32_Premultiplied);
    result.image.fill(QColor(0, 0, 255));
    QPainter target(&result.image);
    MkQPainterSvgCanvas canvas(target);
    result.painted = paintTurbulencePassImpl(canvas, pass, clip, bounds);
    return result;
}

} // namespace

TEST(TurbulenceNoiseGenerator, SeedsAreTruncatedAndWrappedIntoTheGeneratorsRange)
{
    // The fraction is dropped first, then zero and negative seeds are negated and raised by one:
    // -5 gives 6, and -2.9 becomes -2 and gives 3. The result stays between 1 and 2147483646, so
    // 3e9 stops at the top while -2147483646 wraps round to 1.
    const std::pair<double, qint64> cases[] = {
        {0, 1}, {-5, 6}, {2.9, 2}, {-2.9, 3}, {3e9, 2147483646}, {1, 1}, {-2147483646, 1},
    };
    for (const auto &[seed, expected] : cases) {
        EXPECT_EQ(TurbulenceNoiseGenerator::normalizeSeed(seed), expected) << seed;
    }
    // Seeds that normalise alike make the same noise; others do not.
    const SvgTurbulenceFilter zero = turbulencePrimitive(0.1, SvgTurbulenceType::fractalNoise, 0);
    // Seed 0 normalises to 1 and so must match this filter byte for byte, while 2.9 normalises to
    // 2 and must not.
    const SvgTurbulenceFilter one = turbulencePrimitive(0.1, SvgTurbulenceType::fractalNoise, 1);
    const SvgTurbulenceFilter two = turbulencePrimitive(0.1, SvgTurbulenceType::fractalNoise, 2.9);
    EXPECT_EQ(TurbulenceTileRenderer::generateTiled(zero, 20, 20), TurbulenceTileRenderer::generateTiled(one, 20, 20));
    EXPECT_NE(TurbulenceTileRenderer::generateTiled(one, 20, 20), TurbulenceTileRenderer::generateTiled(two, 20, 20));
}

TEST(TurbulenceNoiseGenerator, AtMostSixteenOctavesAreSummed)
{
    const TurbulenceNoiseGenerator generator(7);
    for (const bool fractal : {false, true}) {
        // Exact equality is intended: a request for 40 octaves has to stop after the same
        // sixteenth term as a request for 16. The comparison with 15 shows that the sixteenth
        // octave still counts, so the limit cannot be lower either.
        const double forty = generator.fractalNoise(0, fractal, 40, false, 0.013, 0.017, 11, 5);
        EXPECT_EQ(forty, generator.fractalNoise(0, fractal, 16, false, 0.013, 0.017, 11, 5));
        EXPECT_NE(forty, generator.fractalNoise(0, fractal, 15, false, 0.013, 0.017, 11, 5));
        EXPECT_GE(forty, 0);
        EXPECT_LE(forty, 1);
    }
}

TEST(TurbulenceNoiseGenerator, StitchingRoundsTheFrequencyToWholePeriodsOfTheTile)
{
    TurbulenceNoiseGenerator generator(1);
    // 10 × 0.25 is 2.5 periods, so the candidates are 2 periods (0.2) and 3 periods (0.3). By
    // ratio 0.25 / 0.2 = 1.25 and 0.3 / 0.25 = 1.2, so 0.3 wins and the tile is 3 noise cells
    // wide.
    generator.setupStitching(10, 10, 0.25, 0.25);
    EXPECT_TRUE(generator.isStitching);
    EXPECT_DOUBLE_EQ(generator.stitchedBaseFrequencyX, 0.3);
    EXPECT_DOUBLE_EQ(generator.stitchWidth, 3);
    // 0.22 × 10 = 2.2: 0.2 is nearer in ratio than 0.3.
    generator.setupStitching(10, 20, 0.22, 0);
    EXPECT_DOUBLE_EQ(generator.stitchedBaseFrequencyX, 0.2);
    // A zero frequency has no period to round, so it must stay zero and give a stitch height of
    // zero instead of a division by zero.
    EXPECT_DOUBLE_EQ(generator.stitchedBaseFrequencyY, 0);
    EXPECT_DOUBLE_EQ(generator.stitchHeight, 0);

    // A stitched tile's right and left columns continue each other: the noise one period on
    // equals the noise at the start.
    TurbulenceNoiseGenerator stitched(4);
    stitched.setupStitching(10, 10, 0.25, 0.25);
    // These coordinates count noise cells, not pixels: ten pixels at the rounded frequency 0.3
    // span 3 cells, so 3.4 lies exactly one period after 0.4.
    EXPECT_DOUBLE_EQ(stitched.noise2DForChannel(0, true, 3.4, 1.2, 3, 3),
                     stitched.noise2DForChannel(0, true, 0.4, 1.2, 3, 3));
}

TEST(TurbulenceNoiseGenerator, TiledFillEqualsTheSingleTileFill)
{
    // Both modes are needed because stitching depends on the size of the fill: the tiled fill must
    // use the period of the whole 300 × 300 area to agree with the single one.
    for (const SvgTurbulenceStitchTiles stitch : {SvgTurbulenceStitchTiles::noStitch, SvgTurbulenceStitchTiles::stitch}) {
        SvgTurbulenceFilter primitive = turbulencePrimitive(0.03, SvgTurbulenceType::fractalNoise, 5, 3);
        primitive.stitchTiles = stitch;
        const QByteArray tiled = TurbulenceTileRenderer::generateTiled(primitive, 300, 300);
        // Four bytes per cell. Checking the size first keeps two equally empty buffers from
        // passing as equal.
        ASSERT_EQ(tiled.size(), 300 * 300 * 4);
        EXPECT_EQ(tiled, TurbulenceTileRenderer::generateSingleTile(primitive, 300, 300));
    }
}

TEST(TurbulenceNoiseGenerator, ZeroFrequencyIsMidGreyForFractalNoiseAndNothingForTurbulence)
{
    const QByteArray fractal =
        TurbulenceTileRenderer::generateTiled(turbulencePrimitive(0, SvgTurbulenceType::fractalNoise), 7, 5);
    ASSERT_EQ(fractal.size(), 7 * 5 * 4);
    // With no noise, fractal noise sits at the middle of its range in all four channels, alpha
    // included: 0.5 × 255 = 127.5, which rounds to 128.
    EXPECT_EQ(fractal, QByteArray(7 * 5 * 4, char(128)));

    const auto pass = turbulencePass(turbulencePrimitive(0, SvgTurbulenceType::turbulence));
    const TurbulencePainted painted = turbulencePaint(*pass, QRectF(10, 10, 50, 50), QRectF());
    // Turbulence of zero frequency is zero in every channel, hence fully transparent. That counts
    // as a successful paint, unlike the refusals in the next tests, although the background shows
    // through.
    EXPECT_TRUE(painted.painted);
    EXPECT_EQ(painted.image.pixel(30, 30), qRgb(0, 0, 255));
}

TEST(TurbulenceNoiseGenerator, AreasWithoutWholeCellsOrTooManyCellsAreNotRendered)
{
    const auto pass = turbulencePass(turbulencePrimitive(0.1, SvgTurbulenceType::fractalNoise));
    // A side shorter than half a cell leaves no cell to compute, whether the area comes from the
    // region or from the bounds.
    EXPECT_FALSE(turbulencePaint(*pass, QRectF(0, 0, 0.4, 50), QRectF()).painted);
    EXPECT_FALSE(turbulencePaint(*pass, std::nullopt, QRectF(0, 0, 50, 0.3)).painted);
    // 5000 × 5000 is 25 million cells, beyond what the renderer accepts. The paint is refused as a
    // whole and the buffer comes back empty, not cut down to a smaller size.
    EXPECT_FALSE(turbulencePaint(*pass, QRectF(0, 0, 5000, 5000), QRectF()).painted);
    EXPECT_TRUE(TurbulenceTileRenderer::generateTiled(*pass->filter, 5000, 5000).isEmpty());
    // The bounds serve when there is no region; the region wins over the bounds.
    const TurbulencePainted bounded = turbulencePaint(*pass, std::nullopt, QRectF(10, 10, 20, 20));
    EXPECT_TRUE(bounded.painted);
    EXPECT_NE(bounded.image.pixel(15, 15), qRgb(0, 0, 255));
    EXPECT_EQ(bounded.image.pixel(50, 50), qRgb(0, 0, 255));
}

TEST(TurbulenceNoiseGenerator, NonFiniteSeedOrFrequencyDrawsNothing)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SvgTurbulenceFilter seed = turbulencePrimitive(0.1, SvgTurbulenceType::fractalNoise, nan);
    SvgTurbulenceFilter frequency = turbulencePrimitive(0.1, SvgTurbulenceType::fractalNoise);
    // Only the vertical frequency is infinite, so a check of the horizontal one alone would not be
    // enough.
    frequency.baseFrequencyY = infinity;
    for (const SvgTurbulenceFilter &primitive : {seed, frequency}) {
        const TurbulencePainted painted = turbulencePaint(*turbulencePass(primitive), QRectF(0, 0, 50, 50), QRectF());
        EXPECT_FALSE(painted.painted);
        EXPECT_EQ(painted.image.pixel(20, 20), qRgb(0, 0, 255));
        EXPECT_TRUE(TurbulenceTileRenderer::generateTiled(primitive, 10, 10).isEmpty());
    }
}

TEST(TurbulenceNoiseGenerator, CellsOfAlphaZeroDrawNothingAndOthersAreFlat)
{
    // Bytes in this format run red, green, blue, alpha, with colour not multiplied by alpha. The
    // first cell is therefore red with alpha 0, and its red must not leak into the result.
    QImage cells(2, 1, QImage::Format_RGBA8888);
    // Colour without alpha, then opaque green.
    cells.scanLine(0)[0] = 255;
    cells.scanLine(0)[1] = 0;
    cells.scanLine(0)[2] = 0;
    cells.scanLine(0)[3] = 0;
    cells.scanLine(0)[4] = 0;
    cells.scanLine(0)[5] = 255;
    cells.scanLine(0)[6] = 0;
    cells.scanLine(0)[7] = 255;
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 255));
    {
        // The painter lives in its own block so that it has ended before the pixels are read.
        QPainter target(&image);
        MkQPainterSvgCanvas canvas(target);
        TurbulenceTileRenderer::drawBuffer(canvas, cells, QRectF(0, 0, 40, 20));
    }
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 255));
    // Two cells over 40 pixels give 20 pixels each, so 19 is the last column of the first cell and
    // 20 the first of the second. Exact colours on both sides show that neighbouring cells are not
    // blended.
    EXPECT_EQ(image.pixel(19, 10), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(20, 10), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(39, 19), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(40, 10), qRgb(0, 0, 255));
}

TEST(TurbulenceNoiseGenerator, RepeatedPaintsReuseTheBuffer)
{
    TurbulenceTileRenderer::clearCache();
    const SvgTurbulenceFilter primitive = turbulencePrimitive(0.05, SvgTurbulenceType::fractalNoise, 3, 4);
    const QImage first = TurbulenceTileRenderer::cachedImage(primitive, 64, 32);
    const QImage second = TurbulenceTileRenderer::cachedImage(primitive, 64, 32);
    ASSERT_FALSE(first.isNull());
    // QImage copies share their data, so equal addresses mean that both calls returned the same
    // buffer. Both images are const, which keeps them from detaching.
    EXPECT_EQ(first.constBits(), second.constBits());
    const QByteArray buffer = TurbulenceTileRenderer::generateTiled(primitive, 64, 32);
    // A row is 64 × 4 = 256 bytes and needs no padding, so the image's memory can be compared with
    // the buffer as one block.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(first.constBits()), first.sizeInBytes()), buffer);
    SvgTurbulenceFilter other = primitive;
    other.numOctaves = 5;
    // The octave count has to be part of what the cache looks up. `first` is still alive here, so
    // its address cannot have been reused for the new image.
    EXPECT_NE(TurbulenceTileRenderer::cachedImage(other, 64, 32).constBits(), first.constBits());
}

TEST(TurbulenceNoiseGenerator, EnlargedCellsDrawTheSamePixelsAsTheirScaledDraw)
{
    QImage cells(6, 5, QImage::Format_RGBA8888);
    for (int y = 0; y < cells.height(); ++y) {
        for (int x = 0; x < cells.width(); ++x) {
            uchar *cell = cells.scanLine(y) + 4 * x;
            cell[0] = uchar(40 * x);
            cell[1] = uchar(50 * y);
            cell[2] = uchar(200 - 30 * x);
            // Mixes transparent cells with partly opaque ones. The product wraps at 256: x + y = 5
            // gives 300, stored as 44. The colour bytes above stay at 200 or below and never wrap.
            cell[3] = uchar((x + y) % 3 == 0 ? 0 : 60 * (x + y) % 256);
        }
    }
    const QImage premultiplied = cells.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Six by five units for six by five cells, so a cell covers one user unit and each transform
    // below alone decides its size in pixels.
    const QRectF area(1, 2, 6, 5);
    struct Case
    {
        const char *name;
        QTransform transform;
        std::optional<QRectF> clip;
        bool inLayer;
    };
    const Case cases[] = {
        {"whole pixels", QTransform(20, 0, 0, 20, 3, 5), std::nullopt, false},
        {"fractional scale and offset", QTransform(2.5, 0, 0, 3.25, 0.3, 0.7), std::nullopt, false},
        {"mirrored", QTransform(-3, 0, 0, 4, 150, 2), std::nullopt, false},
        {"clipped", QTransform(20, 0, 0, 20, 3, 5), QRectF(2.5, 3, 2, 2), false},
        {"inside a layer", QTransform(7.5, 0, 0, 7.5, 1.25, 0), std::nullopt, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QImage background(200, 200, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < background.height(); ++y) {
            for (int x = 0; x < background.width(); ++x) {
                // Every pixel of the background differs from its neighbours, so a cell blended one
                // pixel off shows up in the comparison.
                background.setPixel(x, y, qRgba(x, y, 128, 255));
            }
        }
        QImage expected = background;
        {
            QPainter painter(&expected);
            painter.setTransform(test.transform);
            if (test.clip) {
                painter.setClipRect(*test.clip);
            }
            // The reference is Qt's own scaled draw of the same cells, under the same transform
            // and clip.
            painter.drawImage(area, premultiplied, QRectF(premultiplied.rect()));
        }
        // Emptied for each case, so that draw 0 has to compute its pixels and only draw 1 can find
        // them kept.
        TurbulenceTileRenderer::clearCache();
        // The second draw copies the pixels the first kept.
        for (int draw = 0; draw < 2; ++draw) {
            QImage image = background;
            {
                QPainter target(&image);
                MkQPainterSvgCanvas canvas(target);
                canvas.transform(Matrix4x4::from2dMatrix(std::array<double, 6>{
                    test.transform.m11(), test.transform.m12(), test.transform.m21(), test.transform.m22(),
                    test.transform.dx(), test.transform.dy()}));
                if (test.clip) {
                    canvas.clipRect(*test.clip, false);
                }
                MkSvgPaint plain;
                plain.color = Qt::white;
                if (test.inLayer) {
                    // The layer's 10 × 10 units contain the whole area, which ends at (7, 7), so
                    // it cuts nothing off; restore() below must run before the image is compared.
                    ASSERT_TRUE(canvas.saveLayer(QRectF(0, 0, 10, 10), plain));
                }
                TurbulenceTileRenderer::drawBuffer(canvas, cells, area);
                if (test.inLayer) {
                    canvas.restore();
                }
            }
            EXPECT_EQ(image, expected) << "draw " << draw;
        }
    }
}

namespace {

// The noise drawn through a canvas under `transform` onto a transparent 200 × 200 image.
QImage turbulenceDrawnUnder(const SvgTurbulencePaintPass &pass, const QTransform &transform, const QRectF &area)
{
    // Starting from transparent lets callers use alpha to tell drawn pixels from untouched ones.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter target(&image);
    MkQPainterSvgCanvas canvas(target);
    canvas.transform(Matrix4x4::from2dMatrix(std::array<double, 6>{transform.m11(), transform.m12(), transform.m21(),
                                                                   transform.m22(), transform.dx(), transform.dy()}));
    EXPECT_TRUE(paintTurbulencePassImpl(canvas, pass, area, QRectF()));
    return image;
}

// How many different pixels a square of the image holds.
int turbulenceDistinctPixels(const QImage &image, const QRect &square)
{
    QList<QRgb> seen;
    // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
    // loops.
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x) {
            if (!seen.contains(image.pixel(x, y))) {
                seen.append(image.pixel(x, y));
            }
        }
    }
    return int(seen.size());
}

} // namespace

TEST(TurbulenceNoiseGenerator, DrawnEnlargedEveryPixelSamplesTheNoiseAtItsCentre)
{
    TurbulenceTileRenderer::clearCache();
    const SvgTurbulenceFilter primitive = turbulencePrimitive(0.08, SvgTurbulenceType::fractalNoise, 3, 2);
    const auto pass = turbulencePass(primitive);
    const QRectF area(2, 3, 10, 8);
    const QTransform transform(10, 0, 0, 10, 5, 7);
    const QImage image = turbulenceDrawnUnder(*pass, transform, area);
    const TurbulenceNoiseGenerator generator(primitive.seed);
    const QTransform toUser = transform.inverted();
    // Pixels inside one user unit, across units, and at the area's corners.
    const QPoint pixels[] = {{25, 37}, {26, 37}, {34, 46}, {60, 60}, {61, 62}, {124, 116}};
    for (const QPoint &pixel : pixels) {
        SCOPED_TRACE(testing::Message() << pixel.x() << ", " << pixel.y());
        // Pixel (25, 37) has its centre at (25.5, 37.5), which maps back to (2.05, 3.05) and lies
        // (0.05, 0.05) into the area.
        const QPointF user = toUser.map(QPointF(pixel) + QPointF(0.5, 0.5)) - area.topLeft();
        const TurbulenceNoiseGenerator::Rgba rgba =
            generator.generatePixel(true, 2, false, 0.08, 0.08, user.x() - 0.5, user.y() - 0.5);
        const QRgb expected = qPremultiply(qRgba(int(std::lround(rgba[0] * 255)), int(std::lround(rgba[1] * 255)),
                                                 int(std::lround(rgba[2] * 255)), int(std::lround(rgba[3] * 255))));
        const QRgb actual = image.pixel(pixel);
        // One step of tolerance per channel allows for a different order of rounding and
        // premultiplying.
        EXPECT_NEAR(qRed(actual), qRed(expected), 1);
        EXPECT_NEAR(qGreen(actual), qGreen(expected), 1);
        EXPECT_NEAR(qBlue(actual), qBlue(expected), 1);
        EXPECT_NEAR(qAlpha(actual), qAlpha(expected), 1);
    }
    // The area starts at 2 × 10 + 5 = 25 and 3 × 10 + 7 = 37, and ends before 125 and 117, so
    // these two pixels are the nearest diagonal neighbours outside it.
    EXPECT_EQ(qAlpha(image.pixel(24, 36)), 0) << "nothing left of and above the area";
    EXPECT_EQ(qAlpha(image.pixel(125, 117)), 0) << "nothing right of and below it";
}

TEST(TurbulenceNoiseGenerator, EnlargedNoiseVariesWithinEveryUserUnit)
{
    const SvgTurbulenceFilter primitive = turbulencePrimitive(0.08, SvgTurbulenceType::fractalNoise, 3, 2);
    const auto pass = turbulencePass(primitive);
    const QRectF area(0, 0, 16, 16);
    struct Case
    {
        const char *name;
        QTransform transform;
        // Where the user unit at (4, 5) lands, a square of pixels inside it.
        QRect unit;
    };
    // Scaled, the unit covers 40 to 50 by 50 to 60. Turned, x becomes 180 - 10y and y becomes 10x,
    // so it covers 120 to 130 by 40 to 50. Each square keeps one pixel clear of the unit's edges.
    const Case cases[] = {
        {"scaled", QTransform(10, 0, 0, 10, 0, 0), QRect(41, 51, 8, 8)},
        {"turned a quarter", QTransform(0, 10, -10, 0, 180, 0), QRect(121, 41, 8, 8)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        TurbulenceTileRenderer::clearCache();
        const QImage image = turbulenceDrawnUnder(*pass, test.transform, area);
        EXPECT_GT(qAlpha(image.pixel(test.unit.center())), 0);
        // A unit painted as one flat cell would hold a single value.
        EXPECT_GT(turbulenceDistinctPixels(image, test.unit), 8);
    }
}

TEST(TurbulenceNoiseGenerator, OnlyTheVisiblePixelsOfAHugeEnlargementAreComputed)
{
    // 2000 × 2000 user units at 100 times: far more pixels than a grid may hold, of which the
    // target shows 200 × 200.
    TurbulenceTileRenderer::clearCache();
    const SvgTurbulenceFilter primitive = turbulencePrimitive(0.08, SvgTurbulenceType::fractalNoise, 3, 2);
    const QImage image =
        turbulenceDrawnUnder(*turbulencePass(primitive), QTransform(100, 0, 0, 100, -5000, -5000), QRectF(0, 0, 2000, 2000));
    // Pixel 0 maps to user unit 50 and pixel 199 to just under 52. Testing both corners shows that
    // the computed part reaches across the whole target, not just its start.
    EXPECT_GT(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_GT(qAlpha(image.pixel(199, 199)), 0);
    // Pixels 0 to 99 show the user unit from 50 to 51, which one cell per unit would paint flat.
    EXPECT_GT(turbulenceDistinctPixels(image, QRect(0, 0, 100, 100)), 8);
}
