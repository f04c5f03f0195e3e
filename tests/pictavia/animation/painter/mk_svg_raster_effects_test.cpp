/*
 * Pixel tests for the blur, morphology and colour filters, run on small premultiplied images that
 * the helpers below build. Expected values come from a second route: a Gaussian formula, a
 * hand-written box mean, a tiled copy of the layer, or a brute-force window scan. Most tests call
 * SvgRasterEffects directly on an image, which it changes in place; later ones go through the
 * filter objects, and one goes through a canvas layer, so that scaling and the layer's drawing are
 * covered too. Expected colours are written premultiplied, because QImage hands back the stored
 * value of this format unconverted.
 */
#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/filters/mk_svg_filters.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The fill is needed because a new QImage holds uninitialised memory, and these tests count on
// transparency wherever they draw nothing.
QImage rasterLayer(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The opaque pixels' bounding box, as "x,y wxh", or "none".
QString rasterOpaqueBox(const QImage &image)
{
    // A null QRect united with a pixel's rectangle becomes that rectangle, so the first hit starts
    // the box. Pixels with alpha below 255 are passed over, so a soft edge would not widen the
    // result.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) == 255) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box.isEmpty() ? QStringLiteral("none")
                         : QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

// A row of white at the given alphas, premultiplied.
QImage rasterRow(const std::vector<int> &alphas)
{
    // In premultiplied form white at alpha a has a in all four channels, so a test can compare a
    // colour channel with the same numbers as alpha.
    QImage image = rasterLayer(int(alphas.size()), 1);
    for (size_t x = 0; x < alphas.size(); ++x) {
        const int a = alphas[x];
        image.setPixel(int(x), 0, qRgba(a, a, a, a));
    }
    return image;
}

// One box of the given reach, by the definition: the rounded mean, transparent beyond the row.
std::vector<int> rasterHandBox(const std::vector<int> &values, int left, int right)
{
    // Results go to a second vector because later windows still need the unblurred neighbours.
    std::vector<int> out(values.size());
    const int size = left + right + 1;
    for (int x = 0; x < int(values.size()); ++x) {
        int sum = 0;
        for (int at = x - left; at <= x + right; ++at) {
            // Positions off the row add 0 yet still count in the divisor. With left and right both
            // 1, the first pixel of {30, 30, 30} gives (0 + 30 + 30) / 3 = 20.
            sum += at >= 0 && at < int(values.size()) ? values[size_t(at)] : 0;
        }
        // Halves round up: a mean of 15.5 becomes floor(16.0) = 16.
        out[size_t(x)] = int(std::floor(double(sum) / size + 0.5));
    }
    return out;
}

} // namespace

TEST(RasterEffects, SmallBlurIsTheSampledGaussian)
{
    QImage image = rasterLayer(15, 15);
    image.setPixel(7, 7, qRgba(255, 255, 255, 255));
    SvgRasterEffects::gaussianBlur(image, 1, 1, SvgTileMode::decal);
    // Sum of the seven samples along one axis, about 2.506. Dividing by its square makes the
    // two-dimensional weights add up to 1, so the centre pixel should hold about 255 / 6.28 =
    // 40.6.
    double total = 0;
    for (int d = -3; d <= 3; ++d) {
        total += std::exp(-d * d / 2.0);
    }
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 15; ++x) {
            const double dx = x - 7;
            const double dy = y - 7;
            // The kernel is cut at 3 pixels for a deviation of 1, so anything farther from the dot
            // is expected to stay at 0.
            const double weight = std::abs(dx) > 3 || std::abs(dy) > 3
                                      ? 0
                                      : std::exp(-dx * dx / 2) * std::exp(-dy * dy / 2) / (total * total);
            EXPECT_NEAR(qAlpha(image.pixel(x, y)), 255 * weight, 1.0) << x << "," << y;
            // A premultiplied colour channel may not exceed its alpha; rounding the channels apart
            // from each other could break that.
            EXPECT_LE(qRed(image.pixel(x, y)), qAlpha(image.pixel(x, y)));
        }
    }
}

TEST(RasterEffects, LargerBlurIsThreeBoxes)
{
    // Deviation 4 makes boxes of 8: two offset ones, then one of 9 centred.
    const SvgRasterEffects::BoxPlan plan = SvgRasterEffects::boxPlan(4);
    EXPECT_EQ(plan.left, (std::array<int, 3>{4, 3, 4}));
    EXPECT_EQ(plan.right, (std::array<int, 3>{3, 4, 4}));
    EXPECT_EQ(SvgRasterEffects::boxPlan(5).left, (std::array<int, 3>{4, 4, 4})) << "an odd size of 9 is centred";

    // A solid run and two lone pixels near the ends. The three boxes of deviation 4 reach 4 + 3 +
    // 4 = 11 pixels, so the run that starts at 10 and the pixel at 30 both spread past the row of
    // 40, and the transparent border takes part.
    std::vector<int> values(40, 0);
    for (int x = 10; x < 18; ++x) {
        values[size_t(x)] = 255;
    }
    values[25] = 200;
    values[30] = 17;
    // Deviation 50 makes boxes of 94, 94 and 95; five full pixels and one of 182 sum to 1457, a
    // mean of exactly 15.5 over 94, which rounds up.
    std::vector<int> tie(300, 0);
    for (int x = 100; x < 105; ++x) {
        tie[size_t(x)] = 255;
    }
    tie[105] = 182;
    const struct
    {
        const char *name;
        double sigma;
        bool vertical;
        std::vector<int> values;
    } cases[] = {
        {"deviation 4 along a row", 4, false, values},
        {"deviation 4 down a column", 4, true, values},
        {"deviation 50 with a mean of a half", 50, false, tie},
        {"deviation 50 down a column", 50, true, tie},
    };
    for (const auto &item : cases) {
        QImage image = rasterRow(item.values);
        if (item.vertical) {
            // Keeps the row alive while image is replaced by a column of the same length; the
            // pixels are then copied one by one, so both directions share the same expected
            // numbers.
            const QImage row = image;
            image = rasterLayer(1, row.width());
            for (int y = 0; y < row.width(); ++y) {
                image.setPixel(0, y, row.pixel(y, 0));
            }
            // A deviation of 0 leaves that axis unblurred, which lets the one-dimensional hand
            // calculation stand for the whole image.
            SvgRasterEffects::gaussianBlur(image, 0, item.sigma, SvgTileMode::decal);
        } else {
            SvgRasterEffects::gaussianBlur(image, item.sigma, 0, SvgTileMode::decal);
        }
        const SvgRasterEffects::BoxPlan boxes = SvgRasterEffects::boxPlan(item.sigma);
        std::vector<int> expected = item.values;
        for (size_t box = 0; box < 3; ++box) {
            // Each box reads the rounded output of the one before. The exact comparison below
            // therefore also fixes that the blur rounds to whole values after each box, not once
            // at the end.
            expected = rasterHandBox(expected, boxes.left[box], boxes.right[box]);
        }
        for (int at = 0; at < int(item.values.size()); ++at) {
            const QRgb pixel = item.vertical ? image.pixel(0, at) : image.pixel(at, 0);
            ASSERT_EQ(qAlpha(pixel), expected[size_t(at)]) << item.name << " at " << at;
            // Green started equal to alpha, so it must end equal too; a difference would mean
            // colour and alpha take different arithmetic.
            ASSERT_EQ(qGreen(pixel), expected[size_t(at)]) << item.name << " at " << at;
        }
    }
}

TEST(RasterEffects, RepeatIsTheBlurOfTheTiledLayer)
{
    // With the layer tiled around itself far enough that no blur step reaches the outer edge,
    // the middle tile blurred with decal is the layer blurred with repeat.
    const struct
    {
        int width;
        int height;
        double sigmaX;
        double sigmaY;
    } cases[] = {
        {23, 17, 2, 3}, {23, 17, 1.5, 0.8}, {6, 5, 4, 5}, {31, 9, 0, 2.5}, {9, 31, 7, 0},
    };
    // How many pixels a blur can carry a value along one axis. Below a deviation of 2 it is the
    // sampled kernel's radius, so 1.5 gives ceil(4.5) = 5; from 2 on it is the sum of the three
    // boxes' reaches, taking the longer side.
    const auto reach = [](double sigma) {
        if (sigma <= 0) {
            return 0;
        }
        if (sigma < 2) {
            return int(std::ceil(3 * sigma));
        }
        const SvgRasterEffects::BoxPlan boxes = SvgRasterEffects::boxPlan(sigma);
        return std::max(boxes.left[0] + boxes.left[1] + boxes.left[2], boxes.right[0] + boxes.right[1] + boxes.right[2]);
    };
    for (const auto &item : cases) {
        QImage layer = rasterLayer(item.width, item.height);
        for (int y = 0; y < item.height; ++y) {
            for (int x = 0; x < item.width; ++x) {
                // The factors make neighbouring pixels differ in all channels while keeping colour
                // at or below alpha: x % 3 is at most 2, so red is at most a * 2 / 2 = a.
                const int a = (x * 71 + y * 113 + x * y * 7) % 256;
                layer.setPixel(x, y, qRgba(a * (x % 3) / 2, a / 3, a * ((x + y) % 2), a));
            }
        }
        // Each pass of a box reaches again, so the tiles reach as far as every pass together.
        const int tilesAcross = 2 * ((reach(item.sigmaX) + item.width - 1) / item.width) + 1;
        const int tilesDown = 2 * ((reach(item.sigmaY) + item.height - 1) / item.height) + 1;
        QImage tiled = rasterLayer(item.width * tilesAcross, item.height * tilesDown);
        {
            // The inner scope ends the painter before the blur works on the image it was drawing
            // to.
            QPainter painter(&tiled);
            // Source mode puts the tile's pixels in place as they are, with no blending, so
            // translucent ones arrive unchanged.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (int row = 0; row < tilesDown; ++row) {
                for (int column = 0; column < tilesAcross; ++column) {
                    painter.drawImage(column * item.width, row * item.height, layer);
                }
            }
        }
        SvgRasterEffects::gaussianBlur(layer, item.sigmaX, item.sigmaY, SvgTileMode::repeat);
        SvgRasterEffects::gaussianBlur(tiled, item.sigmaX, item.sigmaY, SvgTileMode::decal);
        // Halving the odd count gives the middle tile's index: with 5 tiles it is 2, so the copy
        // starts after two full tiles. The copy keeps the pixel format, which QImage's comparison
        // needs for equality.
        const QImage middle =
            tiled.copy(item.width * (tilesAcross / 2), item.height * (tilesDown / 2), item.width, item.height);
        EXPECT_EQ(layer, middle) << item.width << "x" << item.height << " at " << item.sigmaX << "," << item.sigmaY;
    }
}

TEST(RasterEffects, DecalAndRepeatDifferOnlyAlongTheEdge)
{
    // An opaque pattern with uneven colours: opacity makes the corner's alpha tell the two modes
    // apart, and the colours make a wrongly read neighbour visible inside the layer.
    QImage pattern = rasterLayer(40, 40);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int v = (x * 37 + y * 91) % 256;
            pattern.setPixel(x, y, qRgba(v / 2, v / 3, v, 255));
        }
    }
    QImage decal = pattern;
    QImage repeat = pattern;
    SvgRasterEffects::gaussianBlur(decal, 2, 3, SvgTileMode::decal);
    SvgRasterEffects::gaussianBlur(repeat, 2, 3, SvgTileMode::repeat);
    // Three boxes of deviation 2 reach 5 pixels, of 3 reach 8.
    int edgeDifferences = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The pixels whose blur never looks outside the layer. Across, 5 to 34 keeps x - 5 and
            // x + 5 within 0 to 39; down, 8 to 31 does the same for a reach of 8.
            const bool inner = x >= 5 && x < 35 && y >= 8 && y < 32;
            if (inner) {
                ASSERT_EQ(decal.pixel(x, y), repeat.pixel(x, y)) << x << "," << y;
            } else if (decal.pixel(x, y) != repeat.pixel(x, y)) {
                ++edgeDifferences;
            }
        }
    }
    // Guards against both modes giving the same image, in which case the inner comparison would
    // prove nothing.
    EXPECT_GT(edgeDifferences, 0);
    // The mean of values that are all 255 stays 255, so wrapping may not lower the corner's alpha.
    EXPECT_EQ(qAlpha(repeat.pixel(0, 0)), 255) << "repeat wraps the opaque layer around";
    EXPECT_LT(qAlpha(decal.pixel(0, 0)), 255) << "decal reads transparency beyond it";
}

TEST(RasterEffects, MorphologyGrowsAndShrinks)
{
    const struct
    {
        const char *name;
        int size;
        QRect square;
        int radius;
        bool dilate;
        const char *box;
    } cases[] = {
        {"dilate by 1 grows 3 x 3 to 5 x 5", 9, QRect(3, 3, 3, 3), 1, true, "2,2 5x5"},
        {"erode by 1 shrinks 3 x 3 to 1 x 1", 9, QRect(3, 3, 3, 3), 1, false, "4,4 1x1"},
        {"radius 0 changes nothing", 9, QRect(3, 3, 3, 3), 0, true, "3,3 3x3"},
        {"dilate by 4096 fills the layer", 64, QRect(10, 20, 1, 1), 4096, true, "0,0 64x64"},
        {"erode by 4096 empties it", 64, QRect(0, 0, 64, 64), 4096, false, "none"},
        {"erode reads transparency beyond the layer", 8, QRect(0, 0, 8, 8), 1, false, "1,1 6x6"},
    };
    // The squares are drawn opaque and on whole pixels, so the opaque box describes the result
    // fully. In the first case columns 3 to 5 grow to 2 to 6, which is 5 wide from 2.
    for (const auto &item : cases) {
        QImage image = rasterLayer(item.size, item.size);
        {
            QPainter painter(&image);
            painter.fillRect(item.square, Qt::white);
        }
        SvgRasterEffects::morphology(image, item.radius, item.radius, item.dilate);
        EXPECT_EQ(rasterOpaqueBox(image), QString::fromLatin1(item.box)) << item.name;
    }
    // Each channel on its own.
    QImage mixed = rasterRow({0, 0, 0});
    mixed.setPixel(0, 0, qRgba(200, 10, 0, 200));
    mixed.setPixel(2, 0, qRgba(0, 90, 90, 100));
    SvgRasterEffects::morphology(mixed, 1, 0, true);
    // The middle pixel sees all three pixels: red and alpha come from the left one, green and blue
    // from the right one. Picking whole pixels by alpha would give green 10 instead of 90.
    EXPECT_EQ(mixed.pixel(1, 0), qRgba(200, 90, 90, 200));
}

TEST(RasterEffects, ColourFilters)
{
    SvgColorMatrixFilter luminance(QStringLiteral("f"));
    // Green carries about 0.715 of the luminance, and 0.715 * 255 is about 182. The colour itself
    // must end as 0.
    luminance.matrixType = SvgColorMatrixType::luminanceToAlpha;
    QImage green = rasterLayer(1, 1);
    green.fill(QColor(0, 255, 0));
    luminance.colorFilter()->apply(green);
    EXPECT_EQ(green.pixel(0, 0), qRgba(0, 0, 0, 182)) << "black at the luminance";

    QImage edge = rasterLayer(1, 1);
    // A half-covered edge pixel, in premultiplied form. Source-in scales the new colour by the
    // existing alpha, so opaque red becomes 255 * 100 / 255 = 100 in red and alpha.
    edge.setPixel(0, 0, qRgba(40, 100, 10, 100));
    SvgBlendColorFilter(QColor(255, 0, 0)).apply(edge);
    EXPECT_EQ(edge.pixel(0, 0), qRgba(100, 0, 0, 100)) << "source-in keeps the edge's alpha";
    // Runs on the previous result, whose alpha of 100 must disappear. Blue at alpha 51 is stored
    // premultiplied, hence 51 in both channels.
    SvgBlendColorFilter(QColor(0, 0, 255, 51), SvgBlendColorFilter::Mode::source).apply(edge);
    EXPECT_EQ(edge.pixel(0, 0), qRgba(0, 0, 51, 51)) << "source replaces the alpha too";

    QImage offsets = rasterLayer(1, 1);
    offsets.fill(QColor(0, 0, 0));
    // Four rows of five numbers, the fifth being the offset. This is the identity with 127.5 added
    // to red, so black gives 127.5, which rounds to 128; an offset read as a fraction of 1 would
    // overflow to 255.
    SvgColorFilter(SvgColorFilter::Matrix{1, 0, 0, 0, 127.5, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}).apply(offsets);
    EXPECT_EQ(qRed(offsets.pixel(0, 0)), 128) << "offsets count in 0..255";
}

TEST(RasterEffects, ImageFiltersScaleWithTheLayerTransform)
{
    QImage dot = rasterLayer(31, 31);
    dot.setPixel(15, 15, qRgba(255, 255, 255, 255));
    QImage direct = dot;
    // The reference is blurred with the device deviations written out, 3 * 2 and 1 * 2, so the
    // filter object has to reach the same pixels through the transform.
    SvgRasterEffects::gaussianBlur(direct, 6, 2, SvgTileMode::decal);
    QImage filtered = dot;
    SvgBlurImageFilter(3, 1).apply(filtered, QTransform::fromScale(2, 2));
    EXPECT_EQ(filtered, direct) << "a deviation of 3 at scale 2 is 6 pixels";

    QImage square = rasterLayer(20, 20);
    square.setPixel(10, 10, qRgba(255, 255, 255, 255));
    // After a quarter turn the matrix's diagonal entries are 0, so the scales have to come from
    // the lengths of the axes. Radii 1 and 2 become 3 and 2 pixels, and the dot at 10,10 covers 7
    // to 13 across and 8 to 12 down.
    SvgMorphologyImageFilter(SvgMorphologyOperator::dilate, 1, 2).apply(square, QTransform().rotate(90).scale(3, 1));
    EXPECT_EQ(rasterOpaqueBox(square), QStringLiteral("7,8 7x5")) << "the x and y scales, not the rotation";
}

TEST(RasterEffects, CanvasLayerRunsTheImageFilter)
{
    QImage target = rasterLayer(40, 40);
    {
        QPainter painter(&target);
        MkQPainterSvgCanvas canvas(painter);
        MkSvgPaint layerPaint;
        // The paint takes a plain pointer to this filter, so it has to outlive the paint's use by
        // the canvas.
        const SvgMorphologyImageFilter dilate(SvgMorphologyOperator::dilate, 2, 2);
        layerPaint.imageFilter = &dilate;
        // Set before saveLayer, so the layer and its filter work under the scale: the radius of 2
        // counts 4 device pixels and the 20 x 20 bounds cover the whole target.
        canvas.scale(2, 2);
        ASSERT_TRUE(canvas.saveLayer(QRectF(0, 0, 20, 20), layerPaint));
        canvas.drawRect(QRectF(8, 8, 2, 2), Qt::white);
        canvas.restore();
    }
    // A 4 x 4 device square grown by 4 device pixels on each side.
    EXPECT_EQ(rasterOpaqueBox(target), QStringLiteral("12,12 12x12"));
}

TEST(RasterEffects, MorphologyMatchesTheWindowDefinition)
{
    // Every window's per-channel extreme, transparency beyond the layer, at radii below, at and
    // beyond the layer's size.
    QImage source = rasterLayer(13, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 13; ++x) {
            const int a = (x * 53 + y * 29) % 256;
            source.setPixel(x, y, qRgba(a * ((x + y) % 3) / 2, a / 2, a * (x % 2), a));
        }
    }
    for (const bool dilate : {true, false}) {
        // The radii 6 and 4 give windows of 13 x 9, exactly the layer's size, so the centre
        // pixel's window alone stays inside. A radius of 12 makes all windows span the full row, 0
        // leaves an axis alone, and 40 runs far past both sides.
        for (const auto &[rx, ry] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{6, 4}, std::pair{12, 0},
                                    std::pair{0, 8}, std::pair{40, 40}}) {
            QImage image = source;
            SvgRasterEffects::morphology(image, rx, ry, dilate);
            for (int y = 0; y < 9; ++y) {
                for (int x = 0; x < 13; ++x) {
                    // Start values that any pixel can replace: 0 for a maximum, 255 for a minimum.
                    int expected[4] = {dilate ? 0 : 255, dilate ? 0 : 255, dilate ? 0 : 255, dilate ? 0 : 255};
                    for (int wy = y - ry; wy <= y + ry; ++wy) {
                        for (int wx = x - rx; wx <= x + rx; ++wx) {
                            const bool inside = wx >= 0 && wx < 13 && wy >= 0 && wy < 9;
                            // Beyond the layer all channels read as 0. That changes nothing for
                            // dilate, but pulls an eroded pixel to 0 as soon as its window crosses
                            // the border. The window is read from source, which stays unfiltered.
                            const QRgb pixel = inside ? source.pixel(wx, wy) : 0;
                            const int channels[4] = {qRed(pixel), qGreen(pixel), qBlue(pixel), qAlpha(pixel)};
                            for (int channel = 0; channel < 4; ++channel) {
                                expected[channel] = dilate ? std::max(expected[channel], channels[channel])
                                                           : std::min(expected[channel], channels[channel]);
                            }
                        }
                    }
                    ASSERT_EQ(image.pixel(x, y), qRgba(expected[0], expected[1], expected[2], expected[3]))
                        << (dilate ? "dilate " : "erode ") << rx << "," << ry << " at " << x << "," << y;
                }
            }
        }
    }
}
