#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// Below this many pixels the thread pool costs more than it saves.
constexpr qint64 kRasterEffectsParallelPixels = 64 * 1024;
// Square tiles of the transpose, small enough to stay in the first-level cache.
constexpr int kRasterEffectsTile = 32;

using RasterEffectsLineOperation = std::function<void(quint32 *line, int width, std::vector<quint32> &scratch)>;

// Runs `work(first, last)` over bands of [0, count), on the pool when `pixels` is large.
void rasterEffectsForBands(int count, qint64 pixels, const std::function<void(int, int)> &work)
{
    if (count <= 0) {
        return;
    }
    if (pixels < kRasterEffectsParallelPixels) {
        work(0, count);
        return;
    }
    const int bandCount = std::min(count, std::max(1, QThreadPool::globalInstance()->maxThreadCount()) * 4);
    std::vector<std::pair<int, int>> bands;
    bands.reserve(size_t(bandCount));
    for (int band = 0; band < bandCount; ++band) {
        const int first = int(qint64(count) * band / bandCount);
        const int last = int(qint64(count) * (band + 1) / bandCount);
        if (last > first) {
            bands.emplace_back(first, last);
        }
    }
    QtConcurrent::blockingMap(bands, [&work](const std::pair<int, int> &band) { work(band.first, band.second); });
}

void rasterEffectsForRows(QImage &image, const RasterEffectsLineOperation &operation)
{
    const int width = image.width();
    rasterEffectsForBands(image.height(), qint64(width) * image.height(), [&](int first, int last) {
        std::vector<quint32> scratch;
        for (int y = first; y < last; ++y) {
            operation(reinterpret_cast<quint32 *>(image.scanLine(y)), width, scratch);
        }
    });
}

// dst (source.height() × source.width()) becomes the transpose of source.
void rasterEffectsTranspose(const QImage &source, QImage &destination)
{
    const int width = source.width();
    const int height = source.height();
    const int tileRows = (height + kRasterEffectsTile - 1) / kRasterEffectsTile;
    rasterEffectsForBands(tileRows, qint64(width) * height, [&](int first, int last) {
        for (int tileY = first * kRasterEffectsTile; tileY < std::min(height, last * kRasterEffectsTile);
             tileY += kRasterEffectsTile) {
            const int yEnd = std::min(height, tileY + kRasterEffectsTile);
            for (int tileX = 0; tileX < width; tileX += kRasterEffectsTile) {
                const int xEnd = std::min(width, tileX + kRasterEffectsTile);
                for (int y = tileY; y < yEnd; ++y) {
                    const auto *in = reinterpret_cast<const quint32 *>(source.constScanLine(y));
                    for (int x = tileX; x < xEnd; ++x) {
                        reinterpret_cast<quint32 *>(destination.scanLine(x))[y] = in[x];
                    }
                }
            }
        }
    });
}

// Runs the line operation on every column, through a transposed copy so that it reads rows.
void rasterEffectsForColumns(QImage &image, const RasterEffectsLineOperation &operation)
{
    QImage transposed(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
    if (transposed.isNull()) {
        return;
    }
    rasterEffectsTranspose(image, transposed);
    rasterEffectsForRows(transposed, operation);
    rasterEffectsTranspose(transposed, image);
}

// The line with `left` pixels before it and `right` after it, as the tile mode reads them.
void rasterEffectsPad(const quint32 *line, int width, int left, int right, SvgTileMode tileMode,
                      std::vector<quint32> &padded)
{
    padded.assign(size_t(width) + size_t(left) + size_t(right), 0);
    std::copy(line, line + width, padded.begin() + left);
    if (tileMode != SvgTileMode::repeat) {
        return;
    }
    for (int index = 0; index < left; ++index) {
        const int source = ((index - left) % width + width) % width;
        padded[size_t(index)] = line[source];
    }
    for (int index = 0; index < right; ++index) {
        padded[size_t(left + width + index)] = line[index % width];
    }
}

// One box: each pixel becomes the rounded mean of the `left + 1 + right` pixels around it.
void rasterEffectsBoxLine(quint32 *line, int width, int left, int right, SvgTileMode tileMode,
                          std::vector<quint32> &padded)
{
    rasterEffectsPad(line, width, left, right, tileMode, padded);
    const int size = left + right + 1;
    const std::uint64_t reciprocal = ((std::uint64_t(1) << 24) + std::uint64_t(size) / 2) / std::uint64_t(size);
    std::uint64_t sums[4] = {0, 0, 0, 0};
    const auto add = [&sums](quint32 pixel, bool subtract) {
        for (int channel = 0; channel < 4; ++channel) {
            const std::uint64_t value = (pixel >> (8 * channel)) & 0xff;
            sums[channel] = subtract ? sums[channel] - value : sums[channel] + value;
        }
    };
    for (int index = 0; index < size - 1; ++index) {
        add(padded[size_t(index)], false);
    }
    for (int x = 0; x < width; ++x) {
        add(padded[size_t(x + size - 1)], false);
        quint32 out = 0;
        for (int channel = 0; channel < 4; ++channel) {
            const std::uint64_t mean = (sums[channel] * reciprocal + (std::uint64_t(1) << 23)) >> 24;
            out |= quint32(std::min<std::uint64_t>(mean, 255)) << (8 * channel);
        }
        line[x] = out;
        add(padded[size_t(x)], true);
    }
}

// The sampled Gaussian of a small deviation, as 16-bit fixed-point weights that sum to 1.
std::vector<int> rasterEffectsGaussianWeights(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<double> weights(size_t(2 * radius + 1));
    double total = 0;
    for (int offset = -radius; offset <= radius; ++offset) {
        const double weight = std::exp(-double(offset * offset) / (2 * sigma * sigma));
        weights[size_t(offset + radius)] = weight;
        total += weight;
    }
    std::vector<int> fixed(weights.size());
    int fixedTotal = 0;
    for (size_t index = 0; index < weights.size(); ++index) {
        fixed[index] = int(std::lround(weights[index] / total * 65536));
        fixedTotal += fixed[index];
    }
    fixed[size_t(radius)] += 65536 - fixedTotal;
    return fixed;
}

void rasterEffectsGaussianLine(quint32 *line, int width, const std::vector<int> &weights, SvgTileMode tileMode,
                               std::vector<quint32> &padded)
{
    const int radius = int(weights.size() / 2);
    rasterEffectsPad(line, width, radius, radius, tileMode, padded);
    for (int x = 0; x < width; ++x) {
        std::int64_t sums[4] = {0, 0, 0, 0};
        for (size_t tap = 0; tap < weights.size(); ++tap) {
            const quint32 pixel = padded[size_t(x) + tap];
            for (int channel = 0; channel < 4; ++channel) {
                sums[channel] += std::int64_t((pixel >> (8 * channel)) & 0xff) * weights[tap];
            }
        }
        quint32 out = 0;
        for (int channel = 0; channel < 4; ++channel) {
            const std::int64_t value = std::clamp<std::int64_t>((sums[channel] + 32768) >> 16, 0, 255);
            out |= quint32(value) << (8 * channel);
        }
        line[x] = out;
    }
}

// A premultiplied pixel keeps every colour channel at or below its alpha; rounding in separate
// passes can break that by one.
void rasterEffectsKeepPremultiplied(quint32 *line, int width)
{
    for (int x = 0; x < width; ++x) {
        const quint32 pixel = line[x];
        const quint32 alpha = pixel >> 24;
        quint32 out = alpha << 24;
        for (int channel = 0; channel < 3; ++channel) {
            out |= std::min((pixel >> (8 * channel)) & 0xff, alpha) << (8 * channel);
        }
        line[x] = out;
    }
}

RasterEffectsLineOperation rasterEffectsBlurOperation(double sigma, SvgTileMode tileMode)
{
    if (sigma < 2) {
        std::vector<int> weights = rasterEffectsGaussianWeights(sigma);
        return [weights = std::move(weights), tileMode](quint32 *line, int width, std::vector<quint32> &scratch) {
            rasterEffectsGaussianLine(line, width, weights, tileMode, scratch);
        };
    }
    const SvgRasterEffects::BoxPlan plan = SvgRasterEffects::boxPlan(sigma);
    return [plan, tileMode](quint32 *line, int width, std::vector<quint32> &scratch) {
        for (size_t box = 0; box < plan.left.size(); ++box) {
            rasterEffectsBoxLine(line, width, plan.left[box], plan.right[box], tileMode, scratch);
        }
    };
}

inline quint32 rasterEffectsBytewise(quint32 a, quint32 b, bool dilate)
{
    quint32 out = 0;
    for (quint32 mask = 0xff; mask != 0; mask <<= 8) {
        out |= dilate ? std::max(a & mask, b & mask) : std::min(a & mask, b & mask);
    }
    return out;
}

// van Herk/Gil-Werman: running extremes within blocks of the window's size, forwards and
// backwards, give every window's extreme from two lookups.
void rasterEffectsMorphologyLine(quint32 *line, int width, int radius, bool dilate, std::vector<quint32> &scratch)
{
    const int reach = std::min(radius, width);
    const int window = 2 * reach + 1;
    const size_t length = size_t(width) + 2 * size_t(reach);
    scratch.assign(3 * length, 0);
    quint32 *padded = scratch.data();
    quint32 *forward = padded + length;
    quint32 *backward = forward + length;
    std::copy(line, line + width, padded + reach);
    for (size_t index = 0; index < length; ++index) {
        forward[index] = index % size_t(window) == 0 ? padded[index]
                                                    : rasterEffectsBytewise(forward[index - 1], padded[index], dilate);
    }
    for (size_t index = length; index-- > 0;) {
        const bool blockEnd = index == length - 1 || index % size_t(window) == size_t(window) - 1;
        backward[index] = blockEnd ? padded[index] : rasterEffectsBytewise(backward[index + 1], padded[index], dilate);
    }
    for (int x = 0; x < width; ++x) {
        line[x] = rasterEffectsBytewise(backward[x], forward[size_t(x) + size_t(window) - 1], dilate);
    }
}

bool rasterEffectsUsable(const QImage &image)
{
    return !image.isNull() && image.format() == QImage::Format_ARGB32_Premultiplied && image.width() > 0
        && image.height() > 0;
}

} // namespace

namespace SvgRasterEffects {

BoxPlan boxPlan(double sigma)
{
    const int size = int(std::floor(sigma * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5));
    const int half = size / 2;
    BoxPlan plan;
    if (size % 2 == 1) {
        plan.left = {half, half, half};
        plan.right = {half, half, half};
    } else {
        // Two boxes centred on the boundaries left and right of the pixel, then one of size + 1
        // centred on it, so the three together are centred.
        plan.left = {half, half - 1, half};
        plan.right = {half - 1, half, half};
    }
    return plan;
}

void gaussianBlur(QImage &image, double sigmaX, double sigmaY, SvgTileMode tileMode)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && !image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!rasterEffectsUsable(image)) {
        return;
    }
    const bool blurX = std::isfinite(sigmaX) && sigmaX > 0;
    const bool blurY = std::isfinite(sigmaY) && sigmaY > 0;
    if (blurX) {
        rasterEffectsForRows(image, rasterEffectsBlurOperation(sigmaX, tileMode));
    }
    if (blurY) {
        rasterEffectsForColumns(image, rasterEffectsBlurOperation(sigmaY, tileMode));
    }
    if (blurX || blurY) {
        rasterEffectsForRows(image, [](quint32 *line, int width, std::vector<quint32> &) {
            rasterEffectsKeepPremultiplied(line, width);
        });
    }
}

void morphology(QImage &image, int radiusX, int radiusY, bool dilate)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && !image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!rasterEffectsUsable(image)) {
        return;
    }
    if (radiusX > 0) {
        rasterEffectsForRows(image, [radiusX, dilate](quint32 *line, int width, std::vector<quint32> &scratch) {
            rasterEffectsMorphologyLine(line, width, radiusX, dilate, scratch);
        });
    }
    if (radiusY > 0) {
        rasterEffectsForColumns(image, [radiusY, dilate](quint32 *line, int width, std::vector<quint32> &scratch) {
            rasterEffectsMorphologyLine(line, width, radiusY, dilate, scratch);
        });
    }
}

} // namespace SvgRasterEffects
