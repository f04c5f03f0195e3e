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
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    rasterEffectsForBands(image.height(), qint64(width) * image.height(), [&](int first, int last) {
        std::vector<quint32> scratch;
        for (int y = first; y < last; ++y) {
            operation(reinterpret_cast<quint32 *>(bits + stride * y), width, scratch);
        }
    });
}

// dst (source.height() × source.width()) becomes the transpose of source.
void rasterEffectsTranspose(const QImage &source, QImage &destination)
{
    const int width = source.width();
    const int height = source.height();
    const int tileRows = (height + kRasterEffectsTile - 1) / kRasterEffectsTile;
    const uchar *sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    uchar *targetBits = destination.bits();
    const qsizetype targetStride = destination.bytesPerLine();
    rasterEffectsForBands(tileRows, qint64(width) * height, [&](int first, int last) {
        for (int tileY = first * kRasterEffectsTile; tileY < std::min(height, last * kRasterEffectsTile);
             tileY += kRasterEffectsTile) {
            const int yEnd = std::min(height, tileY + kRasterEffectsTile);
            for (int tileX = 0; tileX < width; tileX += kRasterEffectsTile) {
                const int xEnd = std::min(width, tileX + kRasterEffectsTile);
                for (int y = tileY; y < yEnd; ++y) {
                    const auto *in = reinterpret_cast<const quint32 *>(sourceBits + sourceStride * y);
                    for (int x = tileX; x < xEnd; ++x) {
                        reinterpret_cast<quint32 *>(targetBits + targetStride * x)[y] = in[x];
                    }
                }
            }
        }
    });
}

// The pixels of a layer as rows of bytes; the vertical kernels run down byte columns, with each
// step an operation over a whole row range, which the compiler turns into vector code.
struct RasterEffectsRows
{
    uchar *bits = nullptr;
    int rows = 0;
    qsizetype stride = 0;

    uchar *row(int y) const { return bits + stride * y; }
};

// Runs `work(first, last)` over bands of every row's bytes: wide enough that each row's part
// spans several cache lines, narrow enough to give every thread some.
void rasterEffectsForByteBands(int rowBytes, int rows, const std::function<void(int, int)> &work)
{
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const int bandBytes = std::clamp(rowBytes / threads / 64 * 64, 256, 1024);
    const int bandCount = (rowBytes + bandBytes - 1) / bandBytes;
    rasterEffectsForBands(bandCount, qint64(rowBytes / 4) * rows, [&](int first, int last) {
        work(first * bandBytes, std::min(rowBytes, last * bandBytes));
    });
}

// The row a pass reads at `y`, or none beyond the layer with decal.
const uchar *rasterEffectsSourceRow(const RasterEffectsRows &source, int y, SvgTileMode tileMode)
{
    if (y >= 0 && y < source.rows) {
        return source.row(y);
    }
    if (tileMode != SvgTileMode::repeat) {
        return nullptr;
    }
    return source.row(((y % source.rows) + source.rows) % source.rows);
}

// One box down the columns: each byte becomes the rounded mean of the `left + 1 + right` bytes
// around it, from `source` into `target`.
void rasterEffectsBoxDown(const RasterEffectsRows &source, const RasterEffectsRows &target, int first, int last,
                          int left, int right, SvgTileMode tileMode)
{
    const int width = last - first;
    std::vector<std::uint32_t> sums(static_cast<size_t>(width), 0);
    const std::vector<uchar> zero(static_cast<size_t>(width), 0);
    std::uint32_t *sum = sums.data();
    const auto rowAt = [&](int y) {
        const uchar *in = rasterEffectsSourceRow(source, y, tileMode);
        return in ? in + first : zero.data();
    };
    for (int y = -left; y < right; ++y) {
        const uchar *in = rowAt(y);
        for (int index = 0; index < width; ++index) {
            sum[index] += in[index];
        }
    }
    const float inverse = 1.0f / float(left + right + 1);
    for (int y = 0; y < source.rows; ++y) {
        // One sweep per row: the entering row, the output, the leaving row.
        const uchar *entering = rowAt(y + right);
        const uchar *leaving = rowAt(y - left);
        uchar *out = target.row(y) + first;
        for (int index = 0; index < width; ++index) {
            const std::uint32_t total = sum[index] + entering[index];
            out[index] = uchar(float(total) * inverse + 0.5f);
            sum[index] = total - leaving[index];
        }
    }
}

// The sampled Gaussian down the columns, weights in 16-bit fixed point.
void rasterEffectsGaussianDown(const RasterEffectsRows &source, const RasterEffectsRows &target, int first, int last,
                               const std::vector<int> &weights, SvgTileMode tileMode)
{
    const int width = last - first;
    const int radius = int(weights.size() / 2);
    std::vector<std::uint32_t> sums(static_cast<size_t>(width));
    std::uint32_t *sum = sums.data();
    for (int y = 0; y < source.rows; ++y) {
        std::fill(sums.begin(), sums.end(), 32768u);
        for (int tap = 0; tap < int(weights.size()); ++tap) {
            const uchar *in = rasterEffectsSourceRow(source, y + tap - radius, tileMode);
            if (!in) {
                continue;
            }
            in += first;
            const auto weight = std::uint32_t(weights[size_t(tap)]);
            for (int index = 0; index < width; ++index) {
                sum[index] += in[index] * weight;
            }
        }
        uchar *out = target.row(y) + first;
        for (int index = 0; index < width; ++index) {
            out[index] = uchar(std::min<std::uint32_t>(sum[index] >> 16, 255));
        }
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

// A premultiplied pixel keeps every colour channel at or below its alpha; rounding in separate
// passes can break that by one.
void rasterEffectsKeepPremultiplied(const quint32 *in, quint32 *line, int width)
{
    for (int x = 0; x < width; ++x) {
        const quint32 pixel = in[x];
        const quint32 alpha = pixel >> 24;
        quint32 out = alpha << 24;
        for (int channel = 0; channel < 3; ++channel) {
            out |= std::min((pixel >> (8 * channel)) & 0xff, alpha) << (8 * channel);
        }
        line[x] = out;
    }
}

// Blurs down the columns of `image` by sigma into `scratch`, of the same size and layout; `image`
// is left as working space.
void rasterEffectsBlurDown(QImage &image, QImage &scratch, double sigma, SvgTileMode tileMode)
{
    const RasterEffectsRows rows{image.bits(), image.height(), image.bytesPerLine()};
    const RasterEffectsRows spare{scratch.bits(), scratch.height(), scratch.bytesPerLine()};
    const int rowBytes = image.width() * 4;
    if (sigma < 2) {
        const std::vector<int> weights = rasterEffectsGaussianWeights(sigma);
        rasterEffectsForByteBands(rowBytes, image.height(), [&](int first, int last) {
            rasterEffectsGaussianDown(rows, spare, first, last, weights, tileMode);
        });
        return;
    }
    const SvgRasterEffects::BoxPlan plan = SvgRasterEffects::boxPlan(sigma);
    rasterEffectsForByteBands(rowBytes, image.height(), [&](int first, int last) {
        rasterEffectsBoxDown(rows, spare, first, last, plan.left[0], plan.right[0], tileMode);
        rasterEffectsBoxDown(spare, rows, first, last, plan.left[1], plan.right[1], tileMode);
        rasterEffectsBoxDown(rows, spare, first, last, plan.left[2], plan.right[2], tileMode);
    });
}

inline void rasterEffectsExtreme(uchar *target, const uchar *a, const uchar *b, int width, bool dilate)
{
    if (dilate) {
        for (int index = 0; index < width; ++index) {
            target[index] = std::max(a[index], b[index]);
        }
    } else {
        for (int index = 0; index < width; ++index) {
            target[index] = std::min(a[index], b[index]);
        }
    }
}

// van Herk/Gil-Werman down the columns: running extremes within blocks of the window's size,
// forwards and backwards, give every whole window's extreme from two lookups, whatever the radius.
// A window that reaches beyond the layer reads transparency: with erode it is 0, with dilate the
// extreme of its part within the layer, a running extreme from the nearer end.
void rasterEffectsMorphologyDown(const RasterEffectsRows &rows, int first, int last, int radius, bool dilate)
{
    const int width = last - first;
    const int count = rows.rows;
    const int reach = std::min(radius, count);
    const int window = 2 * reach + 1;
    const auto in = [&](int y) { return rows.row(y) + first; };
    std::vector<uchar> forward(size_t(count) * size_t(width));
    std::vector<uchar> backward(size_t(count) * size_t(width));
    std::vector<uchar> suffix(dilate ? size_t(count) * size_t(width) : 0);
    const auto at = [width](std::vector<uchar> &buffer, int y) { return buffer.data() + size_t(y) * size_t(width); };
    for (int y = 0; y < count; ++y) {
        if (y % window == 0) {
            std::copy(in(y), in(y) + width, at(forward, y));
        } else {
            rasterEffectsExtreme(at(forward, y), at(forward, y - 1), in(y), width, dilate);
        }
    }
    for (int y = count - 1; y >= 0; --y) {
        if (y == count - 1 || y % window == window - 1) {
            std::copy(in(y), in(y) + width, at(backward, y));
        } else {
            rasterEffectsExtreme(at(backward, y), at(backward, y + 1), in(y), width, dilate);
        }
        if (dilate) {
            if (y == count - 1) {
                std::copy(in(y), in(y) + width, at(suffix, y));
            } else {
                rasterEffectsExtreme(at(suffix, y), at(suffix, y + 1), in(y), width, dilate);
            }
        }
    }
    for (int y = 0; y < count; ++y) {
        const int top = y - reach;
        const int bottom = y + reach;
        uchar *out = in(y);
        if (top >= 0 && bottom < count) {
            rasterEffectsExtreme(out, at(backward, top), at(forward, bottom), width, dilate);
        } else if (!dilate) {
            std::fill(out, out + width, uchar(0));
        } else if (bottom < count) {
            // Within the first block, the forward extreme runs from the top of the layer.
            std::copy(at(forward, bottom), at(forward, bottom) + width, out);
        } else {
            const uchar *from = at(suffix, std::max(top, 0));
            std::copy(from, from + width, out);
        }
    }
}

void rasterEffectsMorphologyColumns(QImage &image, int radius, bool dilate)
{
    const RasterEffectsRows rows{image.bits(), image.height(), image.bytesPerLine()};
    rasterEffectsForByteBands(image.width() * 4, image.height(),
                              [&](int first, int last) { rasterEffectsMorphologyDown(rows, first, last, radius, dilate); });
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
    if (!blurX && !blurY) {
        return;
    }
    // The kernels run down columns; rows are blurred as the columns of the transposed layer.
    if (blurX) {
        QImage transposed(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
        QImage scratch(transposed.size(), QImage::Format_ARGB32_Premultiplied);
        if (transposed.isNull() || scratch.isNull()) {
            return;
        }
        rasterEffectsTranspose(image, transposed);
        rasterEffectsBlurDown(transposed, scratch, sigmaX, tileMode);
        rasterEffectsTranspose(scratch, image);
    }
    // The last step also clamps the colours, on the way back into the caller's pixels.
    QImage blurred;
    if (blurY) {
        blurred = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
        if (blurred.isNull()) {
            return;
        }
        rasterEffectsBlurDown(image, blurred, sigmaY, tileMode);
    }
    // The pointers are taken once: a QImage's own accessors may detach, which is no job for the pool.
    uchar *targetBits = image.bits();
    const uchar *resultBits = blurY ? blurred.constBits() : targetBits;
    const qsizetype stride = image.bytesPerLine();
    const int width = image.width();
    rasterEffectsForBands(image.height(), qint64(width) * image.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            rasterEffectsKeepPremultiplied(reinterpret_cast<const quint32 *>(resultBits + stride * y),
                                           reinterpret_cast<quint32 *>(targetBits + stride * y), width);
        }
    });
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
        QImage transposed(image.height(), image.width(), QImage::Format_ARGB32_Premultiplied);
        if (transposed.isNull()) {
            return;
        }
        rasterEffectsTranspose(image, transposed);
        rasterEffectsMorphologyColumns(transposed, radiusX, dilate);
        rasterEffectsTranspose(transposed, image);
    }
    if (radiusY > 0) {
        rasterEffectsMorphologyColumns(image, radiusY, dilate);
    }
}

void colorMatrix(QImage &image, const std::array<float, 20> &m)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && !image.isNull()) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (!rasterEffectsUsable(image)) {
        return;
    }
    // Un-premultiplying by table keeps a division out of every pixel.
    std::array<float, 256> inverseAlpha{};
    for (int alpha = 1; alpha < 256; ++alpha) {
        inverseAlpha[size_t(alpha)] = 1.0f / float(alpha);
    }
    const auto clamped = [](float value) { return std::clamp(value, 0.0f, 1.0f); };
    rasterEffectsForRows(image, [&](quint32 *line, int width, std::vector<quint32> &) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            const float a = float(alpha) * (1.0f / 255.0f);
            const float inverse = inverseAlpha[size_t(alpha)];
            const float r = float(qRed(pixel)) * inverse;
            const float g = float(qGreen(pixel)) * inverse;
            const float b = float(qBlue(pixel)) * inverse;
            const float outA = clamped(m[15] * r + m[16] * g + m[17] * b + m[18] * a + m[19]);
            const float outR = clamped(m[0] * r + m[1] * g + m[2] * b + m[3] * a + m[4]);
            const float outG = clamped(m[5] * r + m[6] * g + m[7] * b + m[8] * a + m[9]);
            const float outB = clamped(m[10] * r + m[11] * g + m[12] * b + m[13] * a + m[14]);
            const float scale = outA * 255.0f;
            line[x] = qRgba(int(outR * scale + 0.5f), int(outG * scale + 0.5f), int(outB * scale + 0.5f),
                            int(scale + 0.5f));
        }
    });
}

} // namespace SvgRasterEffects
