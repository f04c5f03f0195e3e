/*
 * Runs pixel buffers of known bytes through the convolution and checks the bytes that come out,
 * first on ConvolveMatrixProcessor alone and then through SvgConvolveImageFilter on a QImage.
 * Buffers hold red, green, blue and alpha bytes per pixel, row after row without padding. A
 * processor test builds its buffer, passes it with a ConvolveTestKernel to convolveTestRun and
 * reads pixels back with convolveTestPixel. Alpha is convolved on its byte scale but colour in
 * linear light, then held at or below alpha, so an expected colour can differ from the plain
 * average of its neighbours.
 */
#include "pictavia/src/animation/filters/mk_convolve_matrix_processor.h"

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include <QByteArray>
#include <QImage>
#include <QList>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace {

QByteArray convolveTestFill(int width, int height, std::array<uchar, 4> pixel)
{
    // The width is widened before the product, so the byte count is computed in qsizetype and not
    // in int.
    QByteArray bytes(qsizetype(width) * height * 4, '\0');
    for (qsizetype index = 0; index < bytes.size(); index += 4) {
        for (int channel = 0; channel < 4; ++channel) {
            bytes[index + channel] = char(pixel[channel]);
        }
    }
    return bytes;
}

std::array<int, 4> convolveTestPixel(const QByteArray &bytes, int width, int x, int y)
{
    const qsizetype start = (qsizetype(width) * y + x) * 4;
    // QByteArray stores char, which may be signed: without the cast to uchar a byte of 200 could
    // read as −56.
    return {uchar(bytes[start]), uchar(bytes[start + 1]), uchar(bytes[start + 2]), uchar(bytes[start + 3])};
}

// The arguments of one convolution. The defaults suit a 3 x 3 kernel with its target in the
// middle; a kernel of one row has to pass targetY 0 itself, as row 1 would lie outside it.
struct ConvolveTestKernel
{
    // Not explicit, so that a table of cases can write a kernel as a nested brace list such as {3,
    // 3, kIdentity3} and leave the rest to the defaults.
    ConvolveTestKernel(int orderX, int orderY, QList<double> kernel, double divisor = 1, double bias = 0,
                       int targetX = 1, int targetY = 1, SvgConvolveEdgeMode edgeMode = SvgConvolveEdgeMode::duplicate,
                       bool preserveAlpha = false)
        : orderX(orderX), orderY(orderY), kernel(std::move(kernel)), divisor(divisor), bias(bias), targetX(targetX),
          targetY(targetY), edgeMode(edgeMode), preserveAlpha(preserveAlpha)
    {
    }

    int orderX;
    int orderY;
    QList<double> kernel;
    double divisor;
    double bias;
    int targetX;
    int targetY;
    SvgConvolveEdgeMode edgeMode;
    bool preserveAlpha;
};

QByteArray convolveTestRun(const QByteArray &pixels, int width, int height, const ConvolveTestKernel &k)
{
    return ConvolveMatrixProcessor::applyConvolution(pixels, width, height, k.orderX, k.orderY, k.kernel, k.divisor,
                                                     k.bias, k.targetX, k.targetY, k.edgeMode, k.preserveAlpha);
}

// Weights are stored row by row, so index 4 is row 1, column 1: the target tap of the default
// kernel.
const QList<double> kIdentity3 = {0, 0, 0, 0, 1, 0, 0, 0, 0};
// The weights add up to 9. With divisor 9 the kernel takes a mean; with divisor 1 it multiplies a
// uniform area by nine, which the alpha-preserving test uses to overshoot.
const QList<double> kBox3 = {1, 1, 1, 1, 1, 1, 1, 1, 1};

// Every byte value in a row, opaque.
QByteArray convolveTestRamp()
{
    // Red rises, green falls and blue climbs at half the speed, so swapped channels would show.
    // With alpha at 255 no colour has to be lowered to fit under it.
    QByteArray bytes(256 * 4, '\0');
    for (int value = 0; value < 256; ++value) {
        bytes[value * 4] = char(value);
        bytes[value * 4 + 1] = char(255 - value);
        bytes[value * 4 + 2] = char(value / 2);
        bytes[value * 4 + 3] = char(255);
    }
    return bytes;
}

} // namespace

TEST(ConvolveMatrixProcessor, UnusableInputComesBackUnchanged)
{
    // 4 x 4 pixels make 64 bytes. The case that claims a width of 5 would need 80, so reading by
    // its size would run past the end.
    const QByteArray pixels = convolveTestFill(4, 4, {10, 20, 30, 40});
    struct Case
    {
        const char *name;
        int width;
        int height;
        ConvolveTestKernel kernel;
    };
    const Case cases[] = {
        {"eight values for 3 x 3", 4, 4, {3, 3, {1, 1, 1, 1, 1, 1, 1, 1}}},
        {"empty kernel", 4, 4, {3, 3, {}}},
        {"zero width", 0, 4, {3, 3, kIdentity3}},
        {"negative height", 4, -1, {3, 3, kIdentity3}},
        {"order 0", 4, 4, {0, 3, kIdentity3}},
        {"buffer of another size", 5, 4, {3, 3, kIdentity3}},
        {"NaN in the kernel", 4, 4, {3, 3, {0, 0, 0, 0, qQNaN(), 0, 0, 0, 0}}},
        {"infinite bias", 4, 4, {3, 3, kIdentity3, 1, qInf()}},
    };
    for (const Case &testCase : cases) {
        const QByteArray result = convolveTestRun(pixels, testCase.width, testCase.height, testCase.kernel);
        EXPECT_EQ(result, pixels) << testCase.name;
        // Equal bytes are not enough here: the result has to share the source's storage, which
        // shows that rejected input is handed back without a deep copy.
        EXPECT_TRUE(result.isSharedWith(pixels)) << testCase.name << ": not the source itself";
    }
}

// Each byte goes to linear light and back, and has to round to itself. The image is one row high,
// so the taps above and below fall outside it, but their weights are 0.
TEST(ConvolveMatrixProcessor, IdentityKernelKeepsEveryByteThroughLinearLight)
{
    const QByteArray ramp = convolveTestRamp();
    const QByteArray result = convolveTestRun(ramp, 256, 1, {3, 3, kIdentity3});
    EXPECT_EQ(result, ramp);
    // Even a convolution that changes nothing writes a buffer of its own, unlike the rejected
    // inputs above.
    EXPECT_FALSE(result.isSharedWith(ramp));
}

TEST(ConvolveMatrixProcessor, HalfOfEveryByteInLinearLightRoundsToTheNearestSrgbByte)
{
    // The standard sRGB transfer curves, written out here in double precision so that the
    // expectation does not depend on the processor's own conversion.
    const auto toLinear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const auto toSrgb = [](double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; };
    const QByteArray ramp = convolveTestRamp();
    // The alpha is kept, so no colour is held under a halved one.
    const QByteArray result =
        convolveTestRun(ramp, 256, 1, {1, 1, {0.5}, 1, 0, 0, 0, SvgConvolveEdgeMode::duplicate, true});
    for (int x = 0; x < 256; ++x) {
        const std::array<int, 4> in = convolveTestPixel(ramp, 256, x, 0);
        const std::array<int, 4> out = convolveTestPixel(result, 256, x, 0);
        for (int channel = 0; channel < 3; ++channel) {
            // Byte 255 is 1 in linear light; its half, 0.5, is 0.7354 in sRGB, and times 255 that
            // is 187.5, rounded to 188. Halving the sRGB byte itself would give about 128.
            const double expected = std::round(toSrgb(0.5 * toLinear(in[channel] / 255.0)) * 255);
            EXPECT_EQ(out[channel], int(expected)) << "channel " << channel << " of byte " << in[channel];
        }
    }
}

TEST(ConvolveMatrixProcessor, ALargeBufferConvolvedInBandsConvolvesEveryRowAlike)
{
    // Rows of the same ramp, enough of them for the thread pool: each comes out as the ramp's
    // lone row does, the first and last rows reading their duplicated edges as the others do.
    const QByteArray ramp = convolveTestRamp();
    constexpr int kRows = 400;
    QByteArray rows;
    for (int row = 0; row < kRows; ++row) {
        rows += ramp;
    }
    // The weights add up to 9, matching the divisor, and the upper and lower rows carry weight. A
    // band that failed to read the rows next to its own boundary would therefore change the result
    // there.
    const ConvolveTestKernel kernel {3, 3, {1, 2, 1, 0, 1, 0, 1, 2, 1}, 9, 0.1};
    const QByteArray one = convolveTestRun(ramp, 256, 1, kernel);
    const QByteArray all = convolveTestRun(rows, 256, kRows, kernel);
    ASSERT_EQ(all.size(), rows.size());
    for (int row = 0; row < kRows; ++row) {
        // Stops at the first wrong row, because each later mismatch would print another 1024
        // bytes.
        ASSERT_EQ(all.mid(qsizetype(row) * ramp.size(), ramp.size()), one) << "row " << row;
    }
}

// A plain division by 0 would give infinities or NaN; the identity kernel shows that the weighted
// sum is left as it is instead.
TEST(ConvolveMatrixProcessor, DivisorZeroActsAsOne)
{
    const QByteArray ramp = convolveTestRamp();
    EXPECT_EQ(convolveTestRun(ramp, 256, 1, {3, 3, kIdentity3, 0}), ramp);
}

// A bias of 0.5 is 127.5 on the byte scale and counts as 128 for alpha: 100 becomes 228, 127
// becomes 255, and 200 would reach 328 but stops at 255.
TEST(ConvolveMatrixProcessor, BiasRaisesAlphaByItsRoundedByteAndColourInLinearLight)
{
    struct Case
    {
        int alpha;
        int expectedAlpha;
    };
    for (const Case testCase : {Case {100, 228}, Case {127, 255}, Case {200, 255}, Case {0, 128}}) {
        const QByteArray pixels = convolveTestFill(3, 3, {0, 0, 0, uchar(testCase.alpha)});
        const QByteArray result = convolveTestRun(pixels, 3, 3, {3, 3, kIdentity3, 1, 0.5});
        const std::array<int, 4> centre = convolveTestPixel(result, 3, 1, 1);
        EXPECT_EQ(centre[3], testCase.expectedAlpha) << testCase.alpha;
        // Black plus 0.5 in linear light is sRGB 188, kept at or below the alpha.
        EXPECT_EQ(centre[0], std::min(188, testCase.expectedAlpha)) << testCase.alpha;
    }
}

TEST(ConvolveMatrixProcessor, EdgeModeNoneDarkensTheBorderAndDuplicateKeepsTheImage)
{
    const QByteArray white = convolveTestFill(5, 4, {255, 255, 255, 255});
    // Taps outside the image count as transparent black, yet the divisor stays 9, so border pixels
    // lose both alpha and colour.
    const QByteArray none = convolveTestRun(white, 5, 4, {3, 3, kBox3, 9, 0, 1, 1, SvgConvolveEdgeMode::none});
    using Pixel = std::array<int, 4>;
    // 4 / 9 and 6 / 9 of the alpha; colour, higher in linear light, is held at the alpha.
    EXPECT_EQ(convolveTestPixel(none, 5, 0, 0), (Pixel {113, 113, 113, 113}));
    // The corner gets 255 × 4 / 9 = 113 of alpha. Its colour would be 178 after the way back from
    // linear light, and is lowered to 113. This last pixel checks the right and bottom edges, the
    // one before it the left and top.
    EXPECT_EQ(convolveTestPixel(none, 5, 4, 3), (Pixel {113, 113, 113, 113}));
    // Six taps lie inside: 255 × 6 / 9 = 170, while the colour alone would come to 213.
    EXPECT_EQ(convolveTestPixel(none, 5, 2, 0), (Pixel {170, 170, 170, 170}));
    EXPECT_EQ(convolveTestPixel(none, 5, 0, 2), (Pixel {170, 170, 170, 170}));
    EXPECT_EQ(convolveTestPixel(none, 5, 2, 2), (Pixel {255, 255, 255, 255}));
    const QByteArray duplicate =
        convolveTestRun(white, 5, 4, {3, 3, kBox3, 9, 0, 1, 1, SvgConvolveEdgeMode::duplicate});
    EXPECT_EQ(duplicate, white);
}

TEST(ConvolveMatrixProcessor, WrapReadsTheLastColumnLeftOfTheFirst)
{
    // Columns 0..3 of different greys; a kernel that reads only the left neighbour.
    QByteArray row(4 * 4, '\0');
    // The greys all differ, so the value found tells which column was read.
    const int greys[] = {10, 60, 120, 250};
    for (int column = 0; column < 4; ++column) {
        for (int channel = 0; channel < 3; ++channel) {
            row[column * 4 + channel] = char(greys[column]);
        }
        row[column * 4 + 3] = char(255);
    }
    struct Case
    {
        SvgConvolveEdgeMode mode;
        std::array<int, 4> expected;
    };
    for (const Case testCase : {Case {SvgConvolveEdgeMode::wrap, {250, 250, 250, 255}},
                                Case {SvgConvolveEdgeMode::duplicate, {10, 10, 10, 255}},
                                Case {SvgConvolveEdgeMode::none, {0, 0, 0, 0}}}) {
        // The target is column 1 of a single row and the weight sits on column 0, so pixel x takes
        // pixel x − 1. Pixel 0 asks for column −1, which the edge mode turns into column 3, column
        // 0 or nothing.
        const QByteArray result = convolveTestRun(row, 4, 1, {3, 1, {1, 0, 0}, 1, 0, 1, 0, testCase.mode});
        EXPECT_EQ(convolveTestPixel(result, 4, 0, 0), testCase.expected) << toString(testCase.mode).toStdString();
        // Column 2 reads column 1, inside the image, so its value has to be the same in every
        // mode.
        EXPECT_EQ(convolveTestPixel(result, 4, 2, 0), (std::array<int, 4> {60, 60, 60, 255}));
    }
}

// Mathematical convolution turns the kernel by 180 degrees. Turned that way, these weights would
// take the left neighbour and the centre's red would be 0.
TEST(ConvolveMatrixProcessor, KernelIsAppliedAsStoredNotRotated)
{
    QByteArray row = convolveTestFill(3, 1, {0, 0, 0, 255});
    row[8] = char(200); // red of the right pixel
    // Weight 1 on the right-hand tap: the centre takes its right neighbour.
    const QByteArray result = convolveTestRun(row, 3, 1, {3, 1, {0, 0, 1}, 1, 0, 1, 0});
    EXPECT_EQ(convolveTestPixel(result, 3, 1, 0)[0], 200);
}

TEST(ConvolveMatrixProcessor, PreserveAlphaCopiesAlphaAndHoldsColourUnderIt)
{
    QByteArray pixels = convolveTestFill(3, 3, {90, 90, 90, 90});
    // Pixel 4 is the centre. Its alpha of 40 lies below its colour of 90, so the limit has to come
    // from each pixel's own alpha and not from a value shared by the image.
    pixels[4 * 4 + 3] = char(40);
    const QByteArray result = convolveTestRun(pixels, 3, 3, {3, 3, kBox3, 1, 0, 1, 1, SvgConvolveEdgeMode::duplicate, true});
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) {
            const std::array<int, 4> pixel = convolveTestPixel(result, 3, x, y);
            EXPECT_EQ(pixel[3], uchar(pixels[(y * 3 + x) * 4 + 3]));
            // Nine times the colour is far above either alpha, so the convolved colour has to be
            // cut down.
            EXPECT_LE(pixel[0], pixel[3]);
        }
    }
}

namespace {

// A kernel of one row that reads the pixel one step to the left, with no edge.
std::shared_ptr<SvgConvolveMatrixFilter> convolveTestShiftRight(std::optional<double> kernelUnitLength)
{
    auto primitive = std::make_shared<SvgConvolveMatrixFilter>(QStringLiteral("f"));
    primitive->orderX = 3;
    primitive->orderY = 1;
    primitive->targetX = 1;
    primitive->targetY = 0;
    // The only weight is on tap 0 and the target is tap 1, so content moves right by one step of
    // the kernel.
    primitive->kernelMatrix = {1, 0, 0};
    primitive->edgeMode = SvgConvolveEdgeMode::none;
    primitive->kernelUnitLengthX = kernelUnitLength;
    primitive->kernelUnitLengthY = kernelUnitLength;
    return primitive;
}

} // namespace

TEST(SvgConvolveImageFilter, KernelStepsOnePixelWithoutKernelUnitLengthOrWithOneOfAPixelOrLess)
{
    // The kernel moves a lone opaque column right by one pixel whatever the zoom, and so does a
    // kernel unit that spans a pixel or less of the layer.
    struct Case {
        std::optional<double> kernelUnitLength;
        double zoom;
    };
    // The unit times the zoom gives the step in layer pixels: 0.25 × 4 = 1, 0.5 × 1 = 0.5 and 1 ×
    // 1 = 1. Without a unit the step stays one pixel, even at zoom 4.
    const Case cases[] = {{std::nullopt, 1}, {std::nullopt, 4}, {0.25, 4}, {0.5, 1}, {1.0, 1}};
    for (const Case &testCase : cases) {
        QImage layer(20, 1, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        layer.setPixel(5, 0, qRgba(255, 255, 255, 255));
        SvgConvolveImageFilter(convolveTestShiftRight(testCase.kernelUnitLength))
            .apply(layer, QTransform::fromScale(testCase.zoom, testCase.zoom));
        for (int x = 0; x < layer.width(); ++x) {
            // Checks the whole row, so a copy left at column 5 or a smeared neighbour fails as
            // well.
            EXPECT_EQ(qAlpha(layer.pixel(x, 0)), x == 6 ? 255 : 0)
                << "column " << x << " at zoom " << testCase.zoom << ", unit "
                << testCase.kernelUnitLength.value_or(0);
        }
    }
}

TEST(SvgConvolveImageFilter, KernelUnitLengthConvolvesOnAGridOfUnitsEnlargedSmoothly)
{
    // Units of 2 at zoom 4 are cells of 8 pixels. Opaque pixels 0..15 fill cells 0 and 1; moved
    // right by one cell they fill cells 1 and 2, whose centres are pixels 12 and 20. Between the
    // centres of cells 0 and 1 (4 to 12), and of 2 and 3 (20 to 28), the alpha ramps over the 8
    // pixels, where taps spaced 8 pixels apart would leave a sharp band at 8..23.
    QImage layer(40, 3, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    for (int y = 0; y < layer.height(); ++y) {
        for (int x = 0; x < 16; ++x) {
            layer.setPixel(x, y, qRgba(255, 255, 255, 255));
        }
    }
    SvgConvolveImageFilter(convolveTestShiftRight(2.0)).apply(layer, QTransform::fromScale(4, 4));
    // Reads the middle one of three rows. The layer is lower than one cell of 8 pixels, so the
    // grid also has to cope with a partly filled cell.
    const auto alphaAt = [&](int x) { return qAlpha(layer.pixel(x, 1)); };
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(alphaAt(x), 0) << x;
    }
    // Both cells around this stretch are opaque, so blending between them cannot lower the alpha.
    for (int x = 12; x < 20; ++x) {
        EXPECT_EQ(alphaAt(x), 255) << x;
    }
    for (int x = 28; x < 40; ++x) {
        EXPECT_EQ(alphaAt(x), 0) << x;
    }
    // Pixel 4 gives 4.5 / 8 − 0.5 = 0.0625, an alpha near 16; pixel 8 gives 0.5625, near 143.
    for (int x = 4; x < 12; ++x) {
        // (x + 0.5) / 8 − 0.5 cells from the first centre.
        EXPECT_NEAR(alphaAt(x), 255 * ((x + 0.5) / 8 - 0.5), 1) << x;
        // The falling ramp mirrors the rising one about the line between pixels 15 and 16, so
        // pixel 4 pairs with 27 and pixel 11 with 20.
        EXPECT_EQ(alphaAt(x), alphaAt(31 - x)) << x;
    }
    // In a premultiplied format white has red equal to alpha at any coverage, so colour has to be
    // enlarged along with alpha.
    EXPECT_EQ(qRed(layer.pixel(8, 1)), alphaAt(8));
}
