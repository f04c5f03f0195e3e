/*
 * Moves pixels of a texture by the bytes of a map and checks where each result was read from. A
 * map byte m shifts the sampling position by (m / 255 − 0.5) × scale, and a position between
 * pixels blends its neighbours. The texture encodes its coordinates in red and green, so a
 * result's red tells the sampled column. Most tests use a uniform map and go through
 * displacementTestRun, where red drives x and green drives y; the selector test calls the
 * processor directly.
 */
#include "pictavia/src/animation/filters/mk_displacement_map_processor.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// A texture whose pixel (x, y) is (10 x + 1, 10 y + 1, 7, 255): every position tells itself.
QByteArray displacementTestTexture(int width, int height)
{
    // Both buffers are packed at four bytes per pixel, in the order red, green, blue, alpha.
    QByteArray bytes(qsizetype(width) * height * 4, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const qsizetype start = (qsizetype(width) * y + x) * 4;
            // Fits in a byte up to column 25, where it is 251; column 26 would wrap from 261 to 5.
            // Tests that compute an expected red have to sample within that range.
            bytes[start] = char(10 * x + 1);
            bytes[start + 1] = char(10 * y + 1);
            bytes[start + 2] = char(7);
            bytes[start + 3] = char(255);
        }
    }
    return bytes;
}

// Gives the same shift at every pixel. No byte stands for exactly no shift: 127 gives −0.00196 ×
// scale and 128 gives +0.00196 × scale.
QByteArray displacementTestMap(int width, int height, uchar red, uchar green)
{
    QByteArray bytes(qsizetype(width) * height * 4, '\0');
    for (qsizetype index = 0; index < bytes.size(); index += 4) {
        bytes[index] = char(red);
        bytes[index + 1] = char(green);
        bytes[index + 2] = char(0);
        bytes[index + 3] = char(255);
    }
    return bytes;
}

std::array<int, 4> displacementTestPixel(const QByteArray &bytes, int width, int x, int y)
{
    const qsizetype start = (qsizetype(width) * y + x) * 4;
    // The cast to uchar keeps bytes above 127 from turning negative where char is signed.
    return {uchar(bytes[start]), uchar(bytes[start + 1]), uchar(bytes[start + 2]), uchar(bytes[start + 3])};
}

QByteArray displacementTestRun(const QByteArray &texture, const QByteArray &map, int width, int height, double scale)
{
    // The processor takes the height first and the width only after the two buffers. Both are
    // plain integers, so a swap would compile; the helper keeps the usual width, height order for
    // its callers.
    return DisplacementMapProcessor::applyDisplacement(height, texture, map, width, SvgChannelSelector::r,
                                                       SvgChannelSelector::g, scale);
}

} // namespace

// The map bytes 250 and 3 lie far from the middle, so a scale that was not applied would move
// pixels. The result is equal to the texture but has storage of its own.
TEST(DisplacementMapProcessor, ScaleZeroCopiesTheTextureExactly)
{
    const QByteArray texture = displacementTestTexture(6, 5);
    const QByteArray map = displacementTestMap(6, 5, 250, 3);
    const QByteArray result = displacementTestRun(texture, map, 6, 5, 0);
    EXPECT_EQ(result, texture);
    EXPECT_FALSE(result.isSharedWith(texture));
}

TEST(DisplacementMapProcessor, UnusableInputGivesTheTextureBack)
{
    const QByteArray texture = displacementTestTexture(4, 4);
    struct Case
    {
        const char *name;
        QByteArray map;
        int width;
        int height;
    };
    // The texture has 64 bytes. The short map has 48, and a size of 2 x 2 would describe only 16.
    const Case cases[] = {
        {"map of another length", displacementTestMap(4, 3, 0, 0), 4, 4},
        {"zero width", displacementTestMap(4, 4, 0, 0), 0, 4},
        {"negative height", displacementTestMap(4, 4, 0, 0), 4, -2},
        {"size that is not the buffer's", displacementTestMap(4, 4, 0, 0), 2, 2},
    };
    for (const Case &testCase : cases) {
        const QByteArray result = displacementTestRun(texture, testCase.map, testCase.width, testCase.height, 20);
        // Shared storage implies equal bytes too, so this one check covers both.
        EXPECT_TRUE(result.isSharedWith(texture)) << testCase.name;
    }
}

TEST(DisplacementMapProcessor, MapByteShiftsByItsOffsetFromTheMiddle)
{
    const int width = 40;
    const int height = 3;
    const QByteArray texture = displacementTestTexture(width, height);
    struct Case
    {
        uchar mapByte;
        double scale;
    };
    // 128 is not the middle: (128 / 255 − 0.5) × 510 = 1 column.
    for (const Case testCase : {Case {128, 510}, Case {255, 20}, Case {0, 20}, Case {191, 40}}) {
        // Green 127 shifts y by at most one row, (127 / 255 − 0.5) × 510 = −1. From row 1 that
        // stays inside the three rows, and red is the same in each of them.
        const QByteArray map = displacementTestMap(width, height, testCase.mapByte, 127);
        const QByteArray result = displacementTestRun(texture, map, width, height, testCase.scale);
        const double dx = (testCase.mapByte / 255.0 - 0.5) * testCase.scale;
        // Starting at column 15, the largest shift of 10 columns ends at 25, the last column whose
        // red does not wrap. For byte 191 and scale 40, x is 24.96: between 241 and 251 the blend
        // is 250.6, so 251.
        const double x = 15 + dx;
        const double x0 = std::floor(x);
        const double fx = x - x0;
        const int expectedRed = int(std::round((10 * x0 + 1) * (1 - fx) + (10 * (x0 + 1) + 1) * fx));
        EXPECT_EQ(displacementTestPixel(result, width, 15, 1)[0], expectedRed) << int(testCase.mapByte);
    }
}

TEST(DisplacementMapProcessor, ScaleIsHeldAtTenThousand)
{
    // Map bytes 128 shift by 0.00196 × scale: 19.6 at 10,000, inside a 30 × 30 texture; 58.8
    // at 30,000 would leave it.
    const int side = 30;
    const QByteArray texture = displacementTestTexture(side, side);
    const QByteArray map = displacementTestMap(side, side, 128, 128);
    const QByteArray big = displacementTestRun(texture, map, side, side, 30000);
    EXPECT_EQ(big, displacementTestRun(texture, map, side, side, 10000));
    EXPECT_EQ(displacementTestPixel(big, side, 0, 0)[3], 255);
    const double shift = (128 / 255.0 - 0.5) * 10000;
    const double fraction = shift - std::floor(shift);
    const double column = std::floor(shift);
    // The shift is 19.608 columns, so column 19 with red 191 and column 20 with red 201 blend to
    // 197.08, expected as 197.
    EXPECT_EQ(displacementTestPixel(big, side, 0, 0)[0],
              int(std::round((10 * column + 1) * (1 - fraction) + (10 * column + 11) * fraction)));
    // Byte 127 lies below the middle, and with a negative scale its shift is positive again. The
    // samples of the first pixels therefore stay inside the texture and show the lower limit of
    // −10,000.
    const QByteArray low = displacementTestMap(side, side, 127, 127);
    EXPECT_EQ(displacementTestRun(texture, low, side, side, -30000),
              displacementTestRun(texture, low, side, side, -10000));
}

TEST(DisplacementMapProcessor, HalfAPixelOutsideBlendsWithTransparentBlack)
{
    const int width = 4;
    const int height = 3;
    const QByteArray texture = displacementTestTexture(width, height);
    // Red 0 with scale 1 gives dx = −0.5; green 127 a dy of about −0.002.
    const QByteArray map = displacementTestMap(width, height, 0, 127);
    // Row 1 is read because its y of about 0.998 blends two opaque rows; from row 0 the small dy
    // would already reach outside the texture.
    const QByteArray result = displacementTestRun(texture, map, width, height, 1);
    // Column 0 samples x = −0.5: half transparent black, half column 0.
    EXPECT_EQ(displacementTestPixel(result, width, 0, 1)[3], 128);
    // Column 2 samples 1.5: half of column 1 (red 11) and half of column 2 (red 21).
    EXPECT_EQ(displacementTestPixel(result, width, 2, 1)[0], 16);
    EXPECT_EQ(displacementTestPixel(result, width, 2, 1)[3], 255);
}

TEST(DisplacementMapProcessor, SelectorsReadTheirOwnByte)
{
    const int width = 30;
    // Three rows, so the small y shift of alpha 127 blends rows of the same red.
    const QByteArray texture = displacementTestTexture(width, 3);
    QByteArray map = displacementTestMap(width, 3, 0, 0);
    for (qsizetype index = 0; index < map.size(); index += 4) {
        map[index + 2] = char(255); // blue
        map[index + 3] = char(127); // alpha, near the middle
    }
    // Only the x selector changes between calls; y follows alpha, whose shift is (127 / 255 − 0.5)
    // × 10, about −0.02 rows.
    const auto red = [&](SvgChannelSelector x) {
        const QByteArray result = DisplacementMapProcessor::applyDisplacement(3, texture, map, width, x,
                                                                              SvgChannelSelector::a, 10);
        return displacementTestPixel(result, width, 15, 1)[0];
    };
    // Blue 255 samples column 20 and red 0 samples column 10, so reading the wrong byte for x
    // would miss by ten columns.
    EXPECT_EQ(red(SvgChannelSelector::b), 10 * 20 + 1); // +5 columns
    EXPECT_EQ(red(SvgChannelSelector::r), 10 * 10 + 1); // −5 columns
}
