/*
 * Paints procedural gradient noise onto a canvas, either one noise cell per target pixel or, when
 * the transform turns or skews, as a user-space grid that is then scaled. A paint pass picks the
 * grid and its sampling, the tile renderer fills it in parallel from a seeded generator, and the
 * result is copied onto the canvas. The generator must be seeded and, for stitching, given its
 * tile before pixels are produced; after that the workers share it read-only. Finished grids and
 * enlarged pixel copies share one mutex-guarded cache with a byte budget, told apart by their
 * keys.
 */
#include "pictavia/src/animation/filters/mk_turbulence_noise.h"

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/mk_svg_paint.h"

#include <QCache>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QTransform>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The generator's state must stay within 1..modulus-1. A state of 0 would be lifted to the
// modulus, which then maps to itself, so each later draw would be the same number.
constexpr qint64 kTurbulenceRandomModulus = 2147483647;
constexpr double kTurbulenceSeedLimit = 2147483646;

// Park and Miller's minimal standard generator in Schrage's form.
qint64 turbulenceRandom(qint64 seed)
{
    // The split works because 16807 * 127773 + 2836 equals the modulus, so the result matches
    // 16807 * seed modulo it without forming the large product. Seed 1 gives 16807; seed 127773
    // gives 0 - 2836, which is negative and is lifted to 2147480811.
    qint64 next = 16807 * (seed % 127773) - 2836 * (seed / 127773);
    if (next <= 0) {
        next += kTurbulenceRandomModulus;
    }
    return next;
}

// Maps 0 to 0 and 1 to 1 with zero slope at both ends, so the blend between lattice corners has no
// visible crease where one cell meets the next. For t = 0.25 it gives 0.0625 * 2.5 = 0.15625.
double turbulenceSCurve(double t)
{
    return t * t * (3 - 2 * t);
}

double turbulenceLerp(double t, double from, double to)
{
    return from + t * (to - from);
}

// The frequency whose period over the tile is whole, the nearer of the two in ratio.
double turbulenceStitchedFrequency(double frequency, double tile)
{
    // A zero frequency would end in a division by zero below, and the negated test also turns away
    // a NaN tile.
    if (frequency == 0 || !(tile > 0)) {
        return frequency;
    }
    const double low = std::floor(tile * frequency) / tile;
    const double high = std::ceil(tile * frequency) / tile;
    // With frequency 0.05 and tile 110 the tile holds 5.5 periods: low is 5/110 and high is 6/110,
    // the ratios are 1.1 and about 1.09, so high wins. When less than one period fits, low is 0
    // and high gives exactly one period.
    return low != 0 && frequency / low < high / frequency ? low : high;
}

// Lattice coordinates are whole in principle, but subtracting a stitch width computed in floating
// point can leave 2.9999999; rounding gives 3 where truncation would select the neighbouring
// column.
qint64 turbulenceIndex(double value)
{
    return qint64(std::llround(value));
}

bool turbulenceValuesFinite(const SvgTurbulenceFilter &primitive)
{
    return std::isfinite(primitive.seed) && std::isfinite(primitive.baseFrequencyX)
           && std::isfinite(primitive.baseFrequencyY);
}

// Rounds to the nearest step, so 0.5 becomes 127.5 and then 128. The long bounds match the return
// type of lround, which std::clamp needs to deduce a single type.
uchar turbulenceByte(double value)
{
    return uchar(std::clamp(std::lround(value * 255), 0L, 255L));
}

// What makes two buffers equal: the primitive's values and the grid, field by field (a struct's
// padding would put stray bytes into the key).
QByteArray turbulenceCacheKey(const SvgTurbulenceFilter &primitive, int width, int height,
                              const TurbulenceSampling &sampling)
{
    QByteArray key;
    // Appends the raw bytes of a value. The int and enum fields are first brought to qint32 so
    // that each has a fixed width, and the fixed field order keeps different inputs from producing
    // the same key.
    const auto append = [&key](const auto &value) {
        key.append(reinterpret_cast<const char *>(&value), qsizetype(sizeof(value)));
    };
    append(primitive.seed);
    append(primitive.baseFrequencyX);
    append(primitive.baseFrequencyY);
    append(qint32(primitive.numOctaves));
    append(qint32(primitive.stitchTiles == SvgTurbulenceStitchTiles::stitch));
    append(qint32(primitive.turbulenceType == SvgTurbulenceType::fractalNoise));
    append(qint32(width));
    append(qint32(height));
    for (const double value : {sampling.originX, sampling.originY, sampling.stepX, sampling.stepY,
                               sampling.tileWidth, sampling.tileHeight}) {
        append(value);
    }
    return key;
}

// The cache counts cost in bytes, since each insertion passes the image's size as its cost.
constexpr qint64 kTurbulenceCacheBytes = qint64(32) * 1024 * 1024;

// Lookups need the mutex as well as insertions, because QCache reorders its entries on access. The
// cache owns the inserted images and may delete them at a later insertion, so a found image has to
// be copied out while the lock is held.
struct TurbulenceCache
{
    QMutex mutex;
    QCache<QByteArray, QImage> images{kTurbulenceCacheBytes};
};

TurbulenceCache &turbulenceCache()
{
    // Built on first use; the language makes this initialization safe when several threads arrive
    // together.
    static TurbulenceCache cache;
    return cache;
}

} // namespace

bool TurbulenceSampling::isFinite() const
{
    return std::isfinite(originX) && std::isfinite(originY) && std::isfinite(stepX) && std::isfinite(stepY)
           && std::isfinite(tileWidth) && std::isfinite(tileHeight);
}

TurbulenceNoiseGenerator::TurbulenceNoiseGenerator(double seed)
{
    initPermutation(seed);
}

// Brings any seed into 1..2147483646, the range the random generator needs. The fraction is
// dropped first, so 0.9 counts as 0 and gives 1; -5 gives 1 + 5 = 6; larger values stop at the
// limit, and NaN or infinity gives 1.
qint64 TurbulenceNoiseGenerator::normalizeSeed(double seed)
{
    if (!std::isfinite(seed)) {
        return 1;
    }
    double value = std::trunc(seed);
    if (value <= 0) {
        value = 1 - std::fmod(value, kTurbulenceSeedLimit);
    } else if (value > kTurbulenceSeedLimit) {
        value = kTurbulenceSeedLimit;
    }
    return qint64(value);
}

// Builds the shuffled lattice and the unit gradients from one random sequence. The draws must keep
// their order, the pairs for all four channels first and the shuffle after, or the same seed would
// yield a different picture.
void TurbulenceNoiseGenerator::initPermutation(double seed)
{
    qint64 random = normalizeSeed(seed);
    for (int index = 0; index < 256; ++index) {
        m_latticeSelector[size_t(index)] = index;
    }
    std::array<std::array<std::array<int, 2>, 256>, 4> raw{};
    for (auto &channel : raw) {
        for (auto &pair : channel) {
            random = turbulenceRandom(random);
            // Gives 0..511, which becomes -1 to just under 1 once 256 is subtracted and the result
            // is divided by 256.
            pair[0] = int(random % 512);
            random = turbulenceRandom(random);
            pair[1] = int(random % 512);
        }
    }
    // Runs downwards and swaps with a slot from the whole table, not just from the part still to
    // be visited. Swaps keep the table a permutation of 0..255, whatever the draws.
    for (int index = 255; index >= 1; --index) {
        random = turbulenceRandom(random);
        std::swap(m_latticeSelector[size_t(index)], m_latticeSelector[size_t(random % 256)]);
    }
    for (size_t channel = 0; channel < 4; ++channel) {
        for (size_t index = 0; index < 256; ++index) {
            // The gradients are stored already permuted, so the second of the two table lookups is
            // done here once and noise2DForChannel can index with the selector plus the row
            // directly.
            const auto &pair = raw[channel][size_t(m_latticeSelector[index])];
            const double dx = (pair[0] - 256) / 256.0;
            const double dy = (pair[1] - 256) / 256.0;
            const double length = std::sqrt(dx * dx + dy * dy);
            // A pair of (256, 256) has length 0 and cannot be normalized; a fixed unit vector
            // stands in for it, as dividing would put NaN into the table.
            m_gradientsByChannel[channel][index] =
                length == 0 ? std::array<double, 2>{1, 0} : std::array<double, 2>{dx / length, dy / length};
        }
    }
}

// Call this before asking for stitched noise; until then fractalNoise ignores its stitch argument.
// The stitch sizes are the tile's extent in lattice cells: tile 110 with frequency 0.05 is
// adjusted to 6/110 and spans 6 cells.
void TurbulenceNoiseGenerator::setupStitching(double tileWidth, double tileHeight, double baseFrequencyX,
                                              double baseFrequencyY)
{
    stitchTileWidth = tileWidth;
    stitchTileHeight = tileHeight;
    stitchedBaseFrequencyX = turbulenceStitchedFrequency(baseFrequencyX, tileWidth);
    stitchedBaseFrequencyY = turbulenceStitchedFrequency(baseFrequencyY, tileHeight);
    stitchWidth = tileWidth * stitchedBaseFrequencyX;
    stitchHeight = tileHeight * stitchedBaseFrequencyY;
    isStitching = true;
}

// Noise at one point, blended from the gradients at the four corners of its lattice cell. It is 0
// at the lattice points themselves, where the offset to the nearest corner is zero and the other
// corners have no weight.
double TurbulenceNoiseGenerator::noise2DForChannel(int channel, bool stitch, double x, double y,
                                                   double wrapWidth, double wrapHeight) const
{
    double x0 = std::floor(x);
    double y0 = std::floor(y);
    double x1 = x0 + 1;
    double y1 = y0 + 1;
    // Corners at or past the tile's end take the gradients of its start. With a wrap width of 6, a
    // point at 5.3 has corners 5 and 6, and 6 becomes 0, so the right edge continues into the
    // left.
    if (stitch) {
        x0 = x0 >= wrapWidth ? x0 - wrapWidth : x0;
        x1 = x1 >= wrapWidth ? x1 - wrapWidth : x1;
        y0 = y0 >= wrapHeight ? y0 - wrapHeight : y0;
        y1 = y1 >= wrapHeight ? y1 - wrapHeight : y1;
    }
    const qint64 column0 = turbulenceIndex(x0);
    const qint64 column1 = turbulenceIndex(x1);
    const qint64 row0 = turbulenceIndex(y0);
    const qint64 row1 = turbulenceIndex(y1);
    // Masking repeats the lattice every 256 cells and also keeps negative coordinates in range: -1
    // & 255 is 255.
    const qint64 i = m_latticeSelector[size_t(column0 & 255)];
    const qint64 j = m_latticeSelector[size_t(column1 & 255)];
    const auto &gradients = m_gradientsByChannel[size_t(std::clamp(channel, 0, 3))];
    const auto &g00 = gradients[size_t((i + row0) & 255)];
    const auto &g10 = gradients[size_t((j + row0) & 255)];
    const auto &g01 = gradients[size_t((i + row1) & 255)];
    const auto &g11 = gradients[size_t((j + row1) & 255)];
    // Taken from the unwrapped coordinates: wrapping changes which gradients are used, not where
    // the point lies within its cell.
    const double rx = x - std::floor(x);
    const double ry = y - std::floor(y);
    const double sx = turbulenceSCurve(rx);
    const double sy = turbulenceSCurve(ry);
    // Each term is the dot product of a corner's gradient with the offset from that corner to the
    // point. The two rows are blended along x first, then with each other along y.
    const double a = turbulenceLerp(sx, g00[0] * rx + g00[1] * ry, g10[0] * (rx - 1) + g10[1] * ry);
    const double b = turbulenceLerp(sx, g01[0] * rx + g01[1] * (ry - 1), g11[0] * (rx - 1) + g11[1] * (ry - 1));
    return turbulenceLerp(sy, a, b);
}

// Sums octaves of noise for one channel into 0..1. It changes no state, so several tiles may call
// it on the same generator at once.
double TurbulenceNoiseGenerator::fractalNoise(int channel, bool isFractalNoise, int numOctaves, bool stitch,
                                              double baseFrequencyX, double baseFrequencyY, double x,
                                              double y) const
{
    // A count of zero or less still yields one octave, and the upper bound limits the work per
    // pixel.
    const int octaves = std::clamp(numOctaves, 1, kMaxOctaves);
    const int clampedChannel = std::clamp(channel, 0, 3);
    // Stitching needs the tile set by setupStitching; without it the wrap sizes would have no
    // meaning.
    const bool stitched = stitch && isStitching;
    double frequencyX = baseFrequencyX;
    double frequencyY = baseFrequencyY;
    if (stitched && stitchTileWidth > 0) {
        frequencyX = stitchedBaseFrequencyX;
    }
    if (stitched && stitchTileHeight > 0) {
        frequencyY = stitchedBaseFrequencyY;
    }
    double pointX = (x + 0.5) * frequencyX;
    double pointY = (y + 0.5) * frequencyY;
    double wrapWidth = stitched ? stitchWidth : 0;
    double wrapHeight = stitched ? stitchHeight : 0;
    double sum = 0;
    double weight = 1;
    // Each octave doubles the frequency and halves the weight, so three octaves weigh 1, 0.5 and
    // 0.25. The wrap sizes double along with the point, since the same tile then spans twice as
    // many lattice cells.
    for (int octave = 0; octave < octaves; ++octave) {
        double sample = noise2DForChannel(clampedChannel, stitched, pointX, pointY, wrapWidth, wrapHeight);
        if (!isFractalNoise) {
            // Folding the sign per octave, before summing, gives the creased look of turbulence;
            // folding the finished sum would give a different pattern.
            sample = std::abs(sample);
        }
        sum += sample * weight;
        weight /= 2;
        pointX *= 2;
        pointY *= 2;
        wrapWidth *= 2;
        wrapHeight *= 2;
    }
    // Fractal noise is signed and is moved to centre on 0.5, so a zero frequency gives an even 0.5
    // in each channel. Turbulence is already non-negative. The clamp is needed because the weights
    // can add up to more than 1.
    return std::clamp(isFractalNoise ? sum * 0.5 + 0.5 : sum, 0.0, 1.0);
}

// The four channels share the point and the lattice but use separate gradient tables, so they vary
// independently. Alpha is noise too, and the colour is not multiplied by it.
TurbulenceNoiseGenerator::Rgba TurbulenceNoiseGenerator::generatePixel(bool isFractalNoise, int numOctaves,
                                                                       bool stitch, double baseFrequencyX,
                                                                       double baseFrequencyY, double x,
                                                                       double y) const
{
    Rgba color{};
    for (int channel = 0; channel < 4; ++channel) {
        color[size_t(channel)] = std::clamp(
            fractalNoise(channel, isFractalNoise, numOctaves, stitch, baseFrequencyX, baseFrequencyY, x, y), 0.0,
            1.0);
    }
    return color;
}

// Fills one rectangle of a larger grid. The buffer is that of the whole grid, and gridWidth is its
// row length in cells, not the tile's.
void TurbulenceTileRenderer::generateTilePixels(const TurbulenceNoiseGenerator &generator, bool isFractalNoise,
                                                bool stitch, uchar *buffer, int firstColumn, int firstRow,
                                                int columns, int rows, const SvgTurbulenceFilter &primitive,
                                                int gridWidth, const TurbulenceSampling &sampling)
{
    // The generator samples at its argument + 0.5.
    const double left = sampling.originX - 0.5;
    const double top = sampling.originY - 0.5;
    for (int row = firstRow; row < firstRow + rows; ++row) {
        // The product is formed in 64 bits. In a grid 300 wide, row 2 and column 128 start at byte
        // (600 + 128) * 4 = 2912.
        uchar *pixel = buffer + (qint64(gridWidth) * row + firstColumn) * 4;
        const double y = top + row * sampling.stepY;
        for (int column = firstColumn; column < firstColumn + columns; ++column, pixel += 4) {
            // The position comes from the column's index in the whole grid rather than from a
            // running sum, so a cell has the same value however the grid is cut into tiles.
            const TurbulenceNoiseGenerator::Rgba color =
                generator.generatePixel(isFractalNoise, primitive.numOctaves, stitch, primitive.baseFrequencyX,
                                        primitive.baseFrequencyY, left + column * sampling.stepX, y);
            for (size_t channel = 0; channel < 4; ++channel) {
                pixel[channel] = turbulenceByte(color[channel]);
            }
        }
    }
}

namespace {

struct TurbulenceGrid
{
    TurbulenceNoiseGenerator generator;
    bool fractal;
    bool stitch;
};

bool turbulenceGridAllowed(const SvgTurbulenceFilter &primitive, int width, int height,
                           const TurbulenceSampling &sampling)
{
    // The cell count is compared in 64 bits, because the product of two large ints could overflow.
    // Non-finite values are refused before they can reach the lattice arithmetic or a cache key.
    return width >= 1 && height >= 1 && qint64(width) * height <= TurbulenceTileRenderer::kMaxCells
           && turbulenceValuesFinite(primitive) && sampling.isFinite();
}

std::optional<TurbulenceGrid> turbulenceGridFor(const SvgTurbulenceFilter &primitive, int width, int height,
                                                const TurbulenceSampling &sampling)
{
    if (!turbulenceGridAllowed(primitive, width, height, sampling)) {
        return std::nullopt;
    }
    TurbulenceGrid grid{TurbulenceNoiseGenerator(primitive.seed),
                        primitive.turbulenceType == SvgTurbulenceType::fractalNoise,
                        primitive.stitchTiles == SvgTurbulenceStitchTiles::stitch};
    // Done before the grid is handed out, as setting up stitching changes the generator that the
    // tiles later share. A tile size of zero or less falls back to the grid's own size.
    if (grid.stitch) {
        grid.generator.setupStitching(sampling.tileWidth > 0 ? sampling.tileWidth : width,
                                      sampling.tileHeight > 0 ? sampling.tileHeight : height,
                                      primitive.baseFrequencyX, primitive.baseFrequencyY);
    }
    return grid;
}

} // namespace

QByteArray TurbulenceTileRenderer::generateTiled(const SvgTurbulenceFilter &primitive, int width, int height,
                                                 const TurbulenceSampling &sampling)
{
    const std::optional<TurbulenceGrid> grid = turbulenceGridFor(primitive, width, height, sampling);
    if (!grid) {
        return {};
    }
    // The bytes can start uninitialized because the tiles below cover each cell once.
    QByteArray buffer(qsizetype(width) * height * 4, Qt::Uninitialized);
    uchar *bytes = reinterpret_cast<uchar *>(buffer.data());
    // A small grid is not worth splitting: with the longer side as the edge, the loops below
    // produce exactly one tile.
    const int edge = qint64(width) * height > kSingleTileCells ? kTileEdge : std::max(width, height);
    struct Tile
    {
        int column;
        int row;
    };
    std::vector<Tile> tiles;
    for (int row = 0; row < height; row += edge) {
        for (int column = 0; column < width; column += edge) {
            tiles.push_back({column, row});
        }
    }
    // Every tile writes its own cells from a generator it only reads.
    QtConcurrent::blockingMap(tiles, [&](const Tile &tile) {
        // Tiles at the right and bottom are cut to what is left of the grid. The blocking map
        // returns after the last tile is done, so the references captured here outlive their use.
        generateTilePixels(grid->generator, grid->fractal, grid->stitch, bytes, tile.column, tile.row,
                           std::min(edge, width - tile.column), std::min(edge, height - tile.row), primitive,
                           width, sampling);
    });
    return buffer;
}

// Gives the same bytes as generateTiled, but on the calling thread and without the thread pool.
QByteArray TurbulenceTileRenderer::generateSingleTile(const SvgTurbulenceFilter &primitive, int width, int height,
                                                      const TurbulenceSampling &sampling)
{
    const std::optional<TurbulenceGrid> grid = turbulenceGridFor(primitive, width, height, sampling);
    if (!grid) {
        return {};
    }
    QByteArray buffer(qsizetype(width) * height * 4, Qt::Uninitialized);
    generateTilePixels(grid->generator, grid->fractal, grid->stitch, reinterpret_cast<uchar *>(buffer.data()), 0, 0,
                       width, height, primitive, width, sampling);
    return buffer;
}

namespace {

// The cached image of a key, else `make`'s, which is kept when it fits the cache.
template <typename Make>
QImage turbulenceCachedOr(const QByteArray &key, Make make)
{
    // The lock is not held while the image is made, so slow generation does not block other
    // lookups. Two threads missing the same key may both generate it; the later insertion replaces
    // the earlier one with equal content.
    TurbulenceCache &cache = turbulenceCache();
    {
        const QMutexLocker lock(&cache.mutex);
        if (const QImage *found = cache.images.object(key)) {
            return *found;
        }
    }
    const QImage image = make();
    const qint64 bytes = image.sizeInBytes();
    if (!image.isNull() && bytes <= kTurbulenceCacheBytes) {
        const QMutexLocker lock(&cache.mutex);
        // The heap copy shares its pixels with the returned image through QImage's implicit
        // sharing, so eviction from the cache does not disturb callers. Null results are not
        // stored and are tried again next time.
        cache.images.insert(key, new QImage(image), bytes);
    }
    return image;
}

QImage turbulenceStraightImage(const SvgTurbulenceFilter &primitive, int width, int height,
                               const TurbulenceSampling &sampling)
{
    const QByteArray buffer = TurbulenceTileRenderer::generateTiled(primitive, width, height, sampling);
    if (buffer.isEmpty()) {
        return {};
    }
    // This format stores red, green, blue and alpha as consecutive bytes, the order in which the
    // generator writes them.
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull()) {
        return {};
    }
    for (int row = 0; row < height; ++row) {
        std::memcpy(image.scanLine(row), buffer.constData() + qsizetype(row) * width * 4, size_t(width) * 4);
    }
    return image;
}

} // namespace

QImage TurbulenceTileRenderer::cachedImage(const SvgTurbulenceFilter &primitive, int width, int height,
                                           const TurbulenceSampling &sampling)
{
    // Checked before the lookup, so a refused grid costs neither a key nor an entry.
    if (!turbulenceGridAllowed(primitive, width, height, sampling)) {
        return {};
    }
    return turbulenceCachedOr(turbulenceCacheKey(primitive, width, height, sampling),
                              [&] { return turbulenceStraightImage(primitive, width, height, sampling); });
}

QImage TurbulenceTileRenderer::cachedPremultipliedImage(const SvgTurbulenceFilter &primitive, int width, int height,
                                                        const TurbulenceSampling &sampling)
{
    if (!turbulenceGridAllowed(primitive, width, height, sampling)) {
        return {};
    }
    // Only the premultiplied cells are kept: a grid of target pixels is as large as the target.
    return turbulenceCachedOr(turbulenceCacheKey(primitive, width, height, sampling) + QByteArrayLiteral("p"), [&] {
        // A null image stays null through the conversion, so a failed generation is passed on as
        // null and not cached.
        return turbulenceStraightImage(primitive, width, height, sampling)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
}

void TurbulenceTileRenderer::clearCache()
{
    TurbulenceCache &cache = turbulenceCache();
    const QMutexLocker lock(&cache.mutex);
    // Images already handed out remain valid, since they hold their own share of the pixels.
    cache.images.clear();
}

namespace {

// The cells as the target's pixels would show them, over the whole pixels the area touches: an
// upscaled draw fetches every pixel through the scaling, and a picture repainted at the same
// size and place draws the same pixels again, so they are kept beside the noise (in the same
// budget) and copied the next time. Null when the transform turns or skews, the area is not
// enlarged enough to pay, or the pixels would take more than half the cache.
QImage turbulenceDevicePixels(const QImage &premultiplied, qint64 cellsKey, const QRectF &area,
                              const QTransform &transform, QRect &pixels)
{
    if (transform.type() > QTransform::TxScale || !std::isfinite(transform.m11()) || !std::isfinite(transform.m22())
        || !std::isfinite(transform.dx()) || !std::isfinite(transform.dy())) {
        return {};
    }
    const QRectF device = transform.mapRect(area);
    const double left = std::floor(device.left());
    const double top = std::floor(device.top());
    const double width = std::ceil(device.right()) - left;
    const double height = std::ceil(device.bottom()) - top;
    const double cells = double(premultiplied.width()) * premultiplied.height();
    // Keeping pixels must pay off: 100 by 100 cells need at least 40000 target pixels, and at 4
    // bytes each the copy may take 16 MiB at most, such as 2048 by 2048. The negated comparison
    // also refuses NaN, and the position limit keeps the conversion to int in range.
    if (!(width * height >= 4 * cells) || width * height * 4 > double(kTurbulenceCacheBytes / 2)
        || std::abs(left) > 1e6 || std::abs(top) > 1e6) {
        return {};
    }
    // Set before the lookup, because the caller needs the placement on a cache hit as well.
    pixels = QRect(int(left), int(top), int(width), int(height));
    QByteArray key = QByteArrayLiteral("device");
    const auto append = [&key](const auto &value) {
        key.append(reinterpret_cast<const char *>(&value), qsizetype(sizeof(value)));
    };
    // The key is that of the caller's cells, not of the premultiplied copy: the copy can be
    // converted anew for each draw and would then never match.
    append(cellsKey);
    for (const double value : {area.x(), area.y(), area.width(), area.height(), transform.m11(), transform.m22(),
                               transform.dx(), transform.dy()}) {
        append(value);
    }
    TurbulenceCache &cache = turbulenceCache();
    {
        const QMutexLocker lock(&cache.mutex);
        if (const QImage *found = cache.images.object(key)) {
            return *found;
        }
    }
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    // A new QImage holds undefined pixels, and the area may not reach all pixels at its
    // rounded-out edges.
    image.fill(Qt::transparent);
    {
        // The draw the target would make, shifted by whole pixels.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The shift is applied after the transform, in target pixels, so the pixel at (left, top)
        // lands on the image's corner while the fractional part of the position is kept.
        painter.setTransform(transform * QTransform::fromTranslate(-left, -top));
        painter.drawImage(area, premultiplied, QRectF(QPointF(0, 0), QSizeF(premultiplied.size())));
    }
    const QMutexLocker lock(&cache.mutex);
    cache.images.insert(key, new QImage(image), image.sizeInBytes());
    return image;
}

} // namespace

void TurbulenceTileRenderer::drawBuffer(MkSvgCanvas &canvas, const QImage &cells, const QRectF &area)
{
    MkSvgPaint paint;
    paint.color = Qt::white;
    paint.antiAlias = false;
    // Nearest sampling keeps each cell one flat colour, as a rectangle per cell would be. The
    // cells are premultiplied once here: the canvas scales premultiplied pixels on its fast path,
    // and converting the small grid costs far less than converting every drawn pixel.
    const QImage premultiplied = cells.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (dynamic_cast<MkQPainterSvgCanvas *>(&canvas)) {
        const QTransform transform = canvas.currentTransform();
        QRect pixels;
        const QImage shown = turbulenceDevicePixels(premultiplied, cells.cacheKey(), area, transform, pixels);
        if (!shown.isNull()) {
            // Back to whole target pixels, where the kept pixels go one for one.
            canvas.save();
            // Solves x * m11 + dx = left for x. With scale 2, dx 3 and left 5 the shift is 1,
            // since 1 * 2 + 3 = 5; the inverse scale then makes one unit one target pixel.
            canvas.translate((pixels.left() - transform.dx()) / transform.m11(),
                             (pixels.top() - transform.dy()) / transform.m22());
            canvas.scale(1 / transform.m11(), 1 / transform.m22());
            const QRectF whole(QPointF(0, 0), QSizeF(shown.size()));
            canvas.drawImageRect(shown, whole, whole, paint, SvgImageSampling::none);
            canvas.restore();
            return;
        }
    }
    // Used for other kinds of canvas and whenever no pixel copy was made; here the canvas does the
    // scaling itself.
    canvas.drawImageRect(premultiplied, QRectF(QPointF(0, 0), QSizeF(premultiplied.size())), area, paint,
                         SvgImageSampling::none);
}

namespace {

// The noise over the target pixels the area covers (within the visible part), one cell per
// pixel, copied onto them one for one. False when the transform turns or skews, or the pixels
// pass the grid's bound; true with nothing drawn when no pixel of the area shows.
bool paintTurbulenceDevicePixels(MkSvgCanvas &canvas, const SvgTurbulenceFilter &primitive, const QRectF &area,
                                 const TurbulenceSampling &userGrid)
{
    const QTransform transform = canvas.currentTransform();
    if (transform.type() > QTransform::TxScale || !std::isfinite(transform.m11()) || !std::isfinite(transform.m22())
        || !std::isfinite(transform.dx()) || !std::isfinite(transform.dy()) || transform.m11() == 0
        || transform.m22() == 0) {
        return false;
    }
    QRectF device = transform.mapRect(area);
    // Cutting to the visible part first lets a strongly zoomed area pass the cell bound, as only
    // the pixels in view are generated.
    if (const auto *painterCanvas = dynamic_cast<const MkQPainterSvgCanvas *>(&canvas)) {
        device &= painterCanvas->visibleDeviceRect();
    }
    if (device.isEmpty()) {
        // Reports success so that the caller does not go on to build a user-space grid for
        // something out of view.
        return true;
    }
    const double left = std::floor(device.left());
    const double top = std::floor(device.top());
    const double columns = std::ceil(device.right()) - left;
    const double rows = std::ceil(device.bottom()) - top;
    if (!(columns * rows <= double(TurbulenceTileRenderer::kMaxCells)) || std::abs(left) > 1e9
        || std::abs(top) > 1e9) {
        return false;
    }
    // Each pixel samples the noise at its centre, in user units from the area's top-left.
    TurbulenceSampling sampling = userGrid;
    // With scale 2, dx 10 and an area starting at 5, the first pixel is 20: the origin is (20.5 -
    // 10) / 2 - 5 = 0.25 and the step 0.5. Measuring from the area and not from the visible part
    // keeps the noise in place while scrolling.
    sampling.stepX = 1 / transform.m11();
    sampling.stepY = 1 / transform.m22();
    sampling.originX = (left + 0.5 - transform.dx()) / transform.m11() - area.left();
    sampling.originY = (top + 0.5 - transform.dy()) / transform.m22() - area.top();
    const QImage cells =
        TurbulenceTileRenderer::cachedPremultipliedImage(primitive, int(columns), int(rows), sampling);
    if (cells.isNull()) {
        return false;
    }
    MkSvgPaint paint;
    paint.color = Qt::white;
    paint.antiAlias = false;
    // Back to whole target pixels, where the cells go one for one.
    canvas.save();
    canvas.translate((left - transform.dx()) / transform.m11(), (top - transform.dy()) / transform.m22());
    canvas.scale(1 / transform.m11(), 1 / transform.m22());
    const QRectF whole(QPointF(0, 0), QSizeF(cells.size()));
    canvas.drawImageRect(cells, whole, whole, paint, SvgImageSampling::none);
    canvas.restore();
    return true;
}

} // namespace

// Returns false when there is nothing to paint or a grid cannot be made. The filter region, when
// given, takes the place of the node's bounds.
bool paintTurbulencePassImpl(MkSvgCanvas &canvas, const SvgTurbulencePaintPass &pass,
                             const std::optional<QRectF> &filterRegionClip, const QRectF &nodeBounds)
{
    if (!pass.filter) {
        return false;
    }
    const QRectF area = filterRegionClip.value_or(nodeBounds);
    if (!std::isfinite(area.width()) || !std::isfinite(area.height())) {
        return false;
    }
    const double columns = std::round(area.width());
    const double rows = std::round(area.height());
    // An area that rounds to no units, such as 0.4 wide, is not painted. This bound counts user
    // units; the pixel grids below are limited separately.
    if (columns <= 0 || rows <= 0 || columns * rows > double(TurbulenceTileRenderer::kMaxCells)) {
        return false;
    }
    // Stitching tiles the area's whole user units, whatever the grid.
    TurbulenceSampling sampling;
    sampling.tileWidth = columns;
    sampling.tileHeight = rows;
    if (paintTurbulenceDevicePixels(canvas, *pass.filter, area, sampling)) {
        return true;
    }
    // Turned or skewed: a grid in user space as dense as the drawn pixels, within the bound.
    const QTransform transform = canvas.currentTransform();
    // The root of the determinant is the mean linear scale and is unaffected by rotation: a scale
    // of 2 turned by 45 degrees has determinant 4 and gives 2.
    const double drawnScale = std::sqrt(std::abs(transform.determinant()));
    // The largest density at which columns * rows * density squared still fits the cell limit.
    const double bound = std::sqrt(double(TurbulenceTileRenderer::kMaxCells) / (columns * rows));
    const double density = std::isfinite(drawnScale) && drawnScale > 0 ? std::min(drawnScale, bound) : 1.0;
    // The small addition keeps a product that rounding left just below a whole number from losing
    // a column, and the minimum of 1 keeps the step divisions below defined.
    const int gridColumns = std::max(1, int(std::floor(columns * density + 1e-9)));
    const int gridRows = std::max(1, int(std::floor(rows * density + 1e-9)));
    // Uses the exact width, not the rounded one, so the cells span the area without a gap. A width
    // of 10.4 at density 2 gives 20 cells of 0.52 units, the first sampled at its centre, 0.26.
    sampling.stepX = area.width() / gridColumns;
    sampling.stepY = area.height() / gridRows;
    sampling.originX = sampling.stepX / 2;
    sampling.originY = sampling.stepY / 2;
    const QImage cells = TurbulenceTileRenderer::cachedImage(*pass.filter, gridColumns, gridRows, sampling);
    if (cells.isNull()) {
        return false;
    }
    TurbulenceTileRenderer::drawBuffer(canvas, cells, area);
    return true;
}
