#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define MK_RASTER_EFFECTS_AVX2 1
#endif

namespace {

// Below this many pixels the thread pool costs more than it saves.
constexpr qint64 kRasterEffectsParallelPixels = 64 * 1024;
// Layer rows blurred in tiles of this many: their transposed copy stays in cache, and one pixel
// of each row makes an element of 64 bytes.
constexpr int kRasterEffectsTileRows = 16;
constexpr int kRasterEffectsTileElement = kRasterEffectsTileRows * 4;
// What the rings of a blur down a band of columns may take together.
constexpr int kRasterEffectsRingBytes = 96 * 1024;
// The largest column buffer of a morphology band that a thread keeps between calls.
constexpr size_t kRasterEffectsKeptColumnBytes = 4 * 1024 * 1024;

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

} // namespace

void SvgRasterEffects::forBands(int count, qint64 pixels, const std::function<void(int, int)> &work)
{
    rasterEffectsForBands(count, pixels, work);
}

namespace {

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
void rasterEffectsForByteBands(int rowBytes, int rows, const std::function<void(int, int)> &work,
                               int widestBand = 1024)
{
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const int bandBytes = std::clamp(rowBytes / threads / 64 * 64, std::min(256, widestBand), widestBand);
    const int bandCount = (rowBytes + bandBytes - 1) / bandBytes;
    rasterEffectsForBands(bandCount, qint64(rowBytes / 4) * rows, [&](int first, int last) {
        work(first * bandBytes, std::min(rowBytes, last * bandBytes));
    });
}

// Scratch memory of each thread, kept from call to call. The system hands out fresh pages for
// buffers this large and takes them back when they are freed, and faulting them in again on every
// call costs as much as a blur step. What a slot holds is written before it is read.
enum class RasterEffectsScratchSlot { tile, blurred, pending, firstRing, secondRing, apron, count };

uchar *rasterEffectsScratch(RasterEffectsScratchSlot slot, size_t bytes)
{
    thread_local std::array<std::vector<uchar>, size_t(RasterEffectsScratchSlot::count)> kept;
    std::vector<uchar> &storage = kept[size_t(slot)];
    if (storage.size() < bytes) {
        storage = std::vector<uchar>(bytes);
    }
    return storage.data();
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
    int x = 0;
#if defined(__SSE2__)
    // Each channel less what it exceeds its pixel's alpha by, the alpha spread over the pixel.
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        __m128i alpha = _mm_and_si128(pixels, _mm_set1_epi32(int(0xff000000u)));
        alpha = _mm_or_si128(alpha, _mm_srli_epi32(alpha, 8));
        alpha = _mm_or_si128(alpha, _mm_srli_epi32(alpha, 16));
        const __m128i clamped = _mm_sub_epi8(pixels, _mm_subs_epu8(pixels, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(line + x), clamped);
    }
#endif
    for (; x < width; ++x) {
        const quint32 pixel = in[x];
        const quint32 alpha = pixel >> 24;
        quint32 out = alpha << 24;
        for (int channel = 0; channel < 3; ++channel) {
            out |= std::min((pixel >> (8 * channel)) & 0xff, alpha) << (8 * channel);
        }
        line[x] = out;
    }
}

// How a box divides its sum by its size, rounding halves up: (sum + size / 2) / size. Boxes of
// up to a few hundred pixels keep 16-bit sums and divide by the high half of a 16-bit product and
// a shift, where the error bound below shows that exact for every sum the box can reach; larger
// ones keep 32-bit sums and divide in double precision, where adding one half keeps the floor exact.
struct RasterEffectsBoxDivision
{
    int size = 1;
    bool narrow = false;
    std::uint16_t multiplier = 0;
    int shift = 0;
    double inverse = 1;

    explicit RasterEffectsBoxDivision(int boxSize)
        : size(boxSize)
        , inverse(1.0 / boxSize)
    {
        const std::uint64_t largest = 255u * std::uint64_t(boxSize) + std::uint64_t(boxSize / 2);
        if (largest > 0xffff) {
            return;
        }
        for (int candidate = 15; candidate >= 0; --candidate) {
            const std::uint64_t power = std::uint64_t(1) << (16 + candidate);
            const std::uint64_t rounded = (power + std::uint64_t(boxSize) - 1) / std::uint64_t(boxSize);
            // With m = ⌈2^p / d⌉ and e = m·d − 2^p, ⌊N·m / 2^p⌋ = ⌊N / d⌋ whenever N·e < 2^p.
            if (rounded <= 0xffff && largest * (rounded * std::uint64_t(boxSize) - power) < power) {
                narrow = true;
                multiplier = std::uint16_t(rounded);
                shift = candidate;
                return;
            }
        }
    }
};

#if defined(MK_RASTER_EFFECTS_AVX2)
__attribute__((target("avx2"))) inline __m256i rasterEffectsWidenedAvx2(const uchar *bytes)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
}

// The step below 32 bytes at a time on processors that have AVX2; returns how far it got.
__attribute__((target("avx2"))) int rasterEffectsNarrowBoxStepAvx2(const uchar *entering, const uchar *leaving,
                                                                     std::uint16_t *sum, uchar *out, int width,
                                                                     std::uint16_t half, std::uint16_t multiplier,
                                                                     int shift)
{
    const __m256i halves = _mm256_set1_epi16(short(half));
    const __m256i multipliers = _mm256_set1_epi16(short(multiplier));
    const __m128i shifts = _mm_cvtsi32_si128(shift);
    int index = 0;
    for (; index + 32 <= width; index += 32) {
        auto *sums = reinterpret_cast<__m256i *>(sum + index);
        const __m256i low = _mm256_add_epi16(_mm256_loadu_si256(sums), rasterEffectsWidenedAvx2(entering + index));
        const __m256i high = _mm256_add_epi16(_mm256_loadu_si256(sums + 1), rasterEffectsWidenedAvx2(entering + index + 16));
        const __m256i meanLow = _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(low, halves), multipliers), shifts);
        const __m256i meanHigh =
            _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(high, halves), multipliers), shifts);
        // Packing works within 128-bit lanes; the permute puts the four quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(meanLow, meanHigh), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + index), packed);
        _mm256_storeu_si256(sums, _mm256_sub_epi16(low, rasterEffectsWidenedAvx2(leaving + index)));
        _mm256_storeu_si256(sums + 1, _mm256_sub_epi16(high, rasterEffectsWidenedAvx2(leaving + index + 16)));
    }
    return index;
}

bool rasterEffectsHasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

// One step of a box down a run of bytes: the sum gains the entering row, the output is its
// rounded mean, the leaving row drops out.
void rasterEffectsNarrowBoxStep(const uchar *entering, const uchar *leaving, std::uint16_t *sum, uchar *out, int width,
                                const RasterEffectsBoxDivision &division)
{
    const auto half = std::uint16_t(division.size / 2);
    int index = 0;
#if defined(MK_RASTER_EFFECTS_AVX2)
    if (rasterEffectsHasAvx2()) {
        index = rasterEffectsNarrowBoxStepAvx2(entering, leaving, sum, out, width, half, division.multiplier,
                                               division.shift);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i halves = _mm_set1_epi16(short(half));
    const __m128i multiplier = _mm_set1_epi16(short(division.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(division.shift);
    for (; index + 16 <= width; index += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(entering + index));
        const __m128i out16 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(leaving + index));
        auto *sums = reinterpret_cast<__m128i *>(sum + index);
        const __m128i low = _mm_add_epi16(_mm_loadu_si128(sums), _mm_unpacklo_epi8(in, zero));
        const __m128i high = _mm_add_epi16(_mm_loadu_si128(sums + 1), _mm_unpackhi_epi8(in, zero));
        const __m128i meanLow = _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(low, halves), multiplier), shift);
        const __m128i meanHigh = _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(high, halves), multiplier), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + index), _mm_packus_epi16(meanLow, meanHigh));
        _mm_storeu_si128(sums, _mm_sub_epi16(low, _mm_unpacklo_epi8(out16, zero)));
        _mm_storeu_si128(sums + 1, _mm_sub_epi16(high, _mm_unpackhi_epi8(out16, zero)));
    }
#endif
    for (; index < width; ++index) {
        const auto total = std::uint16_t(sum[index] + entering[index]);
        out[index] = uchar(((std::uint32_t(total + half) * division.multiplier) >> 16) >> division.shift);
        sum[index] = std::uint16_t(total - leaving[index]);
    }
}

void rasterEffectsWideBoxStep(const uchar *entering, const uchar *leaving, std::uint32_t *sum, uchar *out, int width,
                              const RasterEffectsBoxDivision &division)
{
    const double bias = double(division.size / 2) + 0.5;
    for (int index = 0; index < width; ++index) {
        const std::uint32_t total = sum[index] + entering[index];
        out[index] = uchar((double(total) + bias) * division.inverse);
        sum[index] = total - leaving[index];
    }
}

// The rows a sweep reads: `count` rows of `width` bytes, and beyond them transparency (decal) or
// the rows from the other side (repeat). A sweep that writes its results over its own source
// reads the rows beyond the edges from copies taken before it starts (the apron), so only rows
// within the layer are read in place, and in order.
class RasterEffectsSweepSource
{
public:
    RasterEffectsSweepSource(const RasterEffectsRows &rows, int first, int width, SvgTileMode tileMode, int reachBefore,
                             int reachAfter, bool inPlace)
        : m_rows(rows)
        , m_first(first)
        , m_width(width)
        , m_repeat(tileMode == SvgTileMode::repeat)
        , m_reachBefore(reachBefore)
        , m_zero(size_t(width), 0)
    {
        if (m_repeat && inPlace) {
            m_apron = rasterEffectsScratch(RasterEffectsScratchSlot::apron,
                                           size_t(reachBefore + reachAfter) * size_t(width));
            for (int y = -reachBefore; y < 0; ++y) {
                std::copy_n(wrapped(y), width, apronRow(y));
            }
            for (int y = rows.rows; y < rows.rows + reachAfter; ++y) {
                std::copy_n(wrapped(y), width, apronRow(y));
            }
        }
    }

    int count() const { return m_rows.rows; }
    int width() const { return m_width; }

    const uchar *row(int y) const
    {
        if (y >= 0 && y < m_rows.rows) {
            return m_rows.row(y) + m_first;
        }
        if (!m_repeat) {
            return m_zero.data();
        }
        return m_apron ? apronRow(y) : wrapped(y);
    }

private:
    const uchar *wrapped(int y) const { return m_rows.row(((y % m_rows.rows) + m_rows.rows) % m_rows.rows) + m_first; }
    uchar *apronRow(int y) const
    {
        const int slot = y < 0 ? y + m_reachBefore : m_reachBefore + y - m_rows.rows;
        return m_apron + size_t(slot) * size_t(m_width);
    }

    RasterEffectsRows m_rows;
    int m_first = 0;
    int m_width = 0;
    bool m_repeat = false;
    int m_reachBefore = 0;
    std::vector<uchar> m_zero;
    uchar *m_apron = nullptr;
};

// Where a sweep down a byte band of the layer puts its rows: back into the layer, each row held
// until the sweep has read the source row beneath it for the last time, with the colour clamp on
// the way.
class RasterEffectsBandTarget
{
public:
    RasterEffectsBandTarget(const RasterEffectsRows &rows, int first, int width, int pendingRows)
        : m_rows(rows)
        , m_first(first)
        , m_width(width)
        , m_pendingRows(pendingRows)
        , m_pending(rasterEffectsScratch(RasterEffectsScratchSlot::pending, size_t(pendingRows) * size_t(width)))
    {
    }

    uchar *rowFor(int y) { return m_pending + size_t(y % m_pendingRows) * size_t(m_width); }

    // Row `y` is done; the source is read no more below `readBelow`.
    void done(int y, int readBelow)
    {
        m_done = y + 1;
        flushBelow(std::min(readBelow, m_done));
    }

    void finish() { flushBelow(m_done); }

private:
    void flushBelow(int end)
    {
        for (; m_flushed < end; ++m_flushed) {
            rasterEffectsKeepPremultiplied(reinterpret_cast<const quint32 *>(rowFor(m_flushed)),
                                           reinterpret_cast<quint32 *>(m_rows.row(m_flushed) + m_first), m_width / 4);
        }
    }

    RasterEffectsRows m_rows;
    int m_first = 0;
    int m_width = 0;
    int m_pendingRows = 1;
    uchar *m_pending = nullptr;
    int m_done = 0;
    int m_flushed = 0;
};

// Copies a block of `rows` × `columns` pixels transposed: pixel (row, column) of `in` becomes
// pixel (column, row) of `out`; strides in pixels.
void rasterEffectsTransposeBlock(const quint32 *in, qsizetype inStride, quint32 *out, qsizetype outStride, int rows,
                                 int columns)
{
    int row = 0;
#if defined(__SSE2__)
    for (; row + 4 <= rows; row += 4) {
        const quint32 *from = in + inStride * row;
        int column = 0;
        for (; column + 4 <= columns; column += 4) {
            const auto load = [&](int index) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + inStride * index + column));
            };
            const __m128i row0 = load(0);
            const __m128i row1 = load(1);
            const __m128i row2 = load(2);
            const __m128i row3 = load(3);
            const __m128i low01 = _mm_unpacklo_epi32(row0, row1);
            const __m128i low23 = _mm_unpacklo_epi32(row2, row3);
            const __m128i high01 = _mm_unpackhi_epi32(row0, row1);
            const __m128i high23 = _mm_unpackhi_epi32(row2, row3);
            quint32 *to = out + outStride * column + row;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi64(low01, low23));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + outStride), _mm_unpackhi_epi64(low01, low23));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 2 * outStride), _mm_unpacklo_epi64(high01, high23));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 3 * outStride), _mm_unpackhi_epi64(high01, high23));
        }
        for (; column < columns; ++column) {
            for (int index = 0; index < 4; ++index) {
                out[outStride * column + row + index] = from[inStride * index + column];
            }
        }
    }
#endif
    for (; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            out[outStride * column + row] = in[inStride * row + column];
        }
    }
}

// Where a sweep down a tile of transposed rows puts its rows: a second tile of the same layout.
class RasterEffectsTileTarget
{
public:
    explicit RasterEffectsTileTarget(quint32 *tile)
        : m_tile(tile)
    {
    }

    uchar *rowFor(int x) { return reinterpret_cast<uchar *>(m_tile + qsizetype(x) * kRasterEffectsTileRows); }
    void done(int, int) {}
    void finish() {}

private:
    quint32 *m_tile = nullptr;
};

// The three boxes of a plan in one sweep down a source. The first two boxes' rows live in rings
// as tall as the next box's window, so they stay in cache: only the source and the result go
// through memory. Every box reads transparency beyond the layer with decal; with repeat each
// box's result is as periodic as the layer, so it is computed over the reach of the boxes after
// it, which equals wrapping it.
template<typename Target>
class RasterEffectsThreeBoxes
{
public:
    RasterEffectsThreeBoxes(const RasterEffectsSweepSource &source, Target &target, const SvgRasterEffects::BoxPlan &plan,
                            SvgTileMode tileMode)
        : m_source(source)
        , m_target(target)
        , m_width(source.width())
        , m_count(source.count())
        , m_zero(size_t(m_width), 0)
    {
        const bool repeat = tileMode == SvgTileMode::repeat;
        int begin = 0;
        int end = m_count;
        for (int box = 2; box >= 0; --box) {
            Box &stage = m_boxes[size_t(box)];
            stage.left = plan.left[size_t(box)];
            stage.right = plan.right[size_t(box)];
            stage.division = RasterEffectsBoxDivision(stage.left + stage.right + 1);
            stage.begin = begin;
            stage.end = end;
            stage.next = begin;
            if (stage.division.narrow) {
                stage.narrowSum.assign(size_t(m_width), 0);
            } else {
                stage.wideSum.assign(size_t(m_width), 0);
            }
            if (repeat) {
                begin -= stage.left;
                end += stage.right;
            }
            if (box < 2) {
                const Box &after = m_boxes[size_t(box + 1)];
                // A power of two at least as tall as the window, so a row's slot is a mask away.
                stage.ringRows = int(std::bit_ceil(unsigned(after.left + after.right + 1)));
                stage.width = m_width;
                stage.ring = rasterEffectsScratch(box == 0 ? RasterEffectsScratchSlot::firstRing
                                                           : RasterEffectsScratchSlot::secondRing,
                                                  size_t(stage.ringRows) * size_t(m_width));
            }
        }
    }

    // The rows the sweep reads beyond either edge of the source.
    static std::pair<int, int> reach(const SvgRasterEffects::BoxPlan &plan)
    {
        return {plan.left[0] + plan.left[1] + plan.left[2], plan.right[0] + plan.right[1] + plan.right[2]};
    }

    void run()
    {
        for (int box = 0; box < 3; ++box) {
            Box &stage = m_boxes[size_t(box)];
            for (int y = stage.begin - stage.left; y < stage.begin + stage.right; ++y) {
                const uchar *in = input(box, y);
                for (int index = 0; index < m_width; ++index) {
                    if (stage.division.narrow) {
                        stage.narrowSum[size_t(index)] = std::uint16_t(stage.narrowSum[size_t(index)] + in[index]);
                    } else {
                        stage.wideSum[size_t(index)] += in[index];
                    }
                }
            }
        }
        while (m_boxes[2].next < m_boxes[2].end) {
            produce(2);
        }
        m_target.finish();
    }

private:
    struct Box
    {
        int left = 0;
        int right = 0;
        RasterEffectsBoxDivision division{1};
        int begin = 0;
        int end = 0;
        int next = 0;
        std::vector<std::uint16_t> narrowSum;
        std::vector<std::uint32_t> wideSum;
        int ringRows = 0;
        uchar *ring = nullptr;
        int width = 0;

        uchar *ringRow(int y) { return ring + size_t((y - begin) & (ringRows - 1)) * size_t(width); }
    };

    // Row `y` of the input of `box`, made first when the box before has not got that far.
    const uchar *input(int box, int y)
    {
        if (box == 0) {
            return m_source.row(y);
        }
        Box &before = m_boxes[size_t(box - 1)];
        if (y < before.begin || y >= before.end) {
            return m_zero.data();
        }
        while (before.next <= y) {
            produce(box - 1);
        }
        return before.ringRow(y);
    }

    void produce(int box)
    {
        Box &stage = m_boxes[size_t(box)];
        const int y = stage.next;
        const uchar *entering = input(box, y + stage.right);
        const uchar *leaving = input(box, y - stage.left);
        uchar *out = box < 2 ? stage.ringRow(y) : m_target.rowFor(y);
        if (stage.division.narrow) {
            rasterEffectsNarrowBoxStep(entering, leaving, stage.narrowSum.data(), out, m_width, stage.division);
        } else {
            rasterEffectsWideBoxStep(entering, leaving, stage.wideSum.data(), out, m_width, stage.division);
        }
        ++stage.next;
        if (box == 2) {
            const Box &first = m_boxes[0];
            m_target.done(y, first.next < first.end ? first.next - first.left : m_count);
        }
    }

    const RasterEffectsSweepSource &m_source;
    Target &m_target;
    int m_width = 0;
    int m_count = 0;
    std::vector<uchar> m_zero;
    std::array<Box, 3> m_boxes;
};

// The sampled Gaussian down a source, weights in 16-bit fixed point.
template<typename Target>
void rasterEffectsGaussianSweep(const RasterEffectsSweepSource &source, Target &target, const std::vector<int> &weights)
{
    const int width = source.width();
    const int radius = int(weights.size() / 2);
    std::vector<std::uint32_t> sums(static_cast<size_t>(width));
    std::uint32_t *sum = sums.data();
    for (int y = 0; y < source.count(); ++y) {
        std::fill(sums.begin(), sums.end(), 32768u);
        for (int tap = 0; tap < int(weights.size()); ++tap) {
            const uchar *in = source.row(y + tap - radius);
            const auto weight = std::uint32_t(weights[size_t(tap)]);
            for (int index = 0; index < width; ++index) {
                sum[index] += in[index] * weight;
            }
        }
        uchar *out = target.rowFor(y);
        for (int index = 0; index < width; ++index) {
            out[index] = uchar(std::min<std::uint32_t>(sum[index] >> 16, 255));
        }
        target.done(y, y + 1 - radius);
    }
    target.finish();
}

// Blurs down a source into a target by sigma.
template<typename Target>
void rasterEffectsBlurSweep(const RasterEffectsRows &rows, int first, int width, Target &target, double sigma,
                            SvgTileMode tileMode, bool inPlace)
{
    if (sigma < 2) {
        const std::vector<int> weights = rasterEffectsGaussianWeights(sigma);
        const int radius = int(weights.size() / 2);
        const RasterEffectsSweepSource source(rows, first, width, tileMode, radius, radius, inPlace);
        rasterEffectsGaussianSweep(source, target, weights);
        return;
    }
    const SvgRasterEffects::BoxPlan plan = SvgRasterEffects::boxPlan(sigma);
    const auto [before, after] = RasterEffectsThreeBoxes<Target>::reach(plan);
    const RasterEffectsSweepSource source(rows, first, width, tileMode, before, after, inPlace);
    RasterEffectsThreeBoxes<Target>(source, target, plan, tileMode).run();
}

// How many rows a band target holds back: enough for a sweep whose first box reads `left` rows
// behind the row it makes.
int rasterEffectsPendingRows(double sigma)
{
    if (sigma < 2) {
        return int(rasterEffectsGaussianWeights(sigma).size() / 2) + 2;
    }
    return SvgRasterEffects::boxPlan(sigma).left[0] + 2;
}

#if defined(MK_RASTER_EFFECTS_AVX2)
// One box along a tile of 64-byte elements with its sums held in registers; the same as the
// generic pass below.
__attribute__((target("avx2"))) void rasterEffectsTileBoxPassAvx2(const uchar *in, uchar *out, int begin, int end,
                                                                    int left, int right,
                                                                    const RasterEffectsBoxDivision &division)
{
    const __m256i halves = _mm256_set1_epi16(short(division.size / 2));
    const __m256i multipliers = _mm256_set1_epi16(short(division.multiplier));
    const __m128i shifts = _mm_cvtsi32_si128(division.shift);
    __m256i sums[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    for (int element = begin - left; element < begin + right; ++element) {
        const uchar *bytes = in + qsizetype(element) * kRasterEffectsTileElement;
        for (int quarter = 0; quarter < 4; ++quarter) {
            sums[quarter] =
                _mm256_add_epi16(sums[quarter], rasterEffectsWidenedAvx2(bytes + 16 * quarter));
        }
    }
    for (int element = begin; element < end; ++element) {
        const uchar *entering = in + qsizetype(element + right) * kRasterEffectsTileElement;
        const uchar *leaving = in + qsizetype(element - left) * kRasterEffectsTileElement;
        __m256i means[4];
        for (int quarter = 0; quarter < 4; ++quarter) {
            const __m256i total =
                _mm256_add_epi16(sums[quarter], rasterEffectsWidenedAvx2(entering + 16 * quarter));
            means[quarter] =
                _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(total, halves), multipliers), shifts);
            sums[quarter] = _mm256_sub_epi16(total, rasterEffectsWidenedAvx2(leaving + 16 * quarter));
        }
        auto *target = reinterpret_cast<__m256i *>(out + qsizetype(element) * kRasterEffectsTileElement);
        _mm256_storeu_si256(target, _mm256_permute4x64_epi64(_mm256_packus_epi16(means[0], means[1]), 0xD8));
        _mm256_storeu_si256(target + 1, _mm256_permute4x64_epi64(_mm256_packus_epi16(means[2], means[3]), 0xD8));
    }
}
#endif

// One box along a tile, making elements [begin, end) of `out` from those of `in`; both are
// addressable across the reach of the box beyond that range.
void rasterEffectsTileBoxPass(const uchar *in, uchar *out, int begin, int end, int left, int right)
{
    const RasterEffectsBoxDivision division(left + right + 1);
#if defined(MK_RASTER_EFFECTS_AVX2)
    if (division.narrow && rasterEffectsHasAvx2()) {
        rasterEffectsTileBoxPassAvx2(in, out, begin, end, left, right, division);
        return;
    }
#endif
    const auto at = [](const uchar *tile, int element) { return tile + qsizetype(element) * kRasterEffectsTileElement; };
    const auto outAt = [out](int element) { return out + qsizetype(element) * kRasterEffectsTileElement; };
    std::vector<std::uint16_t> narrowSum(division.narrow ? kRasterEffectsTileElement : 0);
    std::vector<std::uint32_t> wideSum(division.narrow ? 0 : kRasterEffectsTileElement);
    for (int element = begin - left; element < begin + right; ++element) {
        for (int index = 0; index < kRasterEffectsTileElement; ++index) {
            if (division.narrow) {
                narrowSum[size_t(index)] = std::uint16_t(narrowSum[size_t(index)] + at(in, element)[index]);
            } else {
                wideSum[size_t(index)] += at(in, element)[index];
            }
        }
    }
    for (int element = begin; element < end; ++element) {
        if (division.narrow) {
            rasterEffectsNarrowBoxStep(at(in, element + right), at(in, element - left), narrowSum.data(), outAt(element),
                                       kRasterEffectsTileElement, division);
        } else {
            rasterEffectsWideBoxStep(at(in, element + right), at(in, element - left), wideSum.data(), outAt(element),
                                     kRasterEffectsTileElement, division);
        }
    }
}

// The three boxes along the rows of a tile, `count` elements long, held in two buffers with room
// for the boxes' reach on either side: zeros with decal, which the boxes never write, and with
// repeat the wrapped elements, each box then made over the reach of the boxes after it.
void rasterEffectsTileThreeBoxes(uchar *first, uchar *second, int count, const SvgRasterEffects::BoxPlan &plan,
                                 SvgTileMode tileMode)
{
    const bool repeat = tileMode == SvgTileMode::repeat;
    if (repeat) {
        const int before = plan.left[0] + plan.left[1] + plan.left[2];
        const int after = plan.right[0] + plan.right[1] + plan.right[2];
        for (int element = -before; element < 0; ++element) {
            std::copy_n(first + qsizetype(((element % count) + count) % count) * kRasterEffectsTileElement,
                        kRasterEffectsTileElement, first + qsizetype(element) * kRasterEffectsTileElement);
        }
        for (int element = count; element < count + after; ++element) {
            std::copy_n(first + qsizetype(element % count) * kRasterEffectsTileElement, kRasterEffectsTileElement,
                        first + qsizetype(element) * kRasterEffectsTileElement);
        }
    }
    const int reachBefore1 = repeat ? plan.left[1] + plan.left[2] : 0;
    const int reachAfter1 = repeat ? plan.right[1] + plan.right[2] : 0;
    const int reachBefore2 = repeat ? plan.left[2] : 0;
    const int reachAfter2 = repeat ? plan.right[2] : 0;
    rasterEffectsTileBoxPass(first, second, -reachBefore1, count + reachAfter1, plan.left[0], plan.right[0]);
    rasterEffectsTileBoxPass(second, first, -reachBefore2, count + reachAfter2, plan.left[1], plan.right[1]);
    rasterEffectsTileBoxPass(first, second, 0, count, plan.left[2], plan.right[2]);
}

// Blurs the rows of `image`: each tile of rows is copied transposed, so that its pixels run down
// the tile, blurred there and copied back.
void rasterEffectsBlurRows(QImage &image, double sigma, SvgTileMode tileMode, bool clamp)
{
    const int width = image.width();
    const int height = image.height();
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int tiles = (height + kRasterEffectsTileRows - 1) / kRasterEffectsTileRows;
    const bool boxes = sigma >= 2;
    const SvgRasterEffects::BoxPlan plan = boxes ? SvgRasterEffects::boxPlan(sigma) : SvgRasterEffects::BoxPlan{};
    const int before = boxes ? plan.left[0] + plan.left[1] + plan.left[2] : 0;
    const int after = boxes ? plan.right[0] + plan.right[1] + plan.right[2] : 0;
    const size_t elements = size_t(before) + size_t(width) + size_t(after);
    rasterEffectsForBands(tiles, qint64(width) * height, [&](int firstTile, int lastTile) {
        // Only the margins need clearing: decal reads them as transparency and never writes them,
        // repeat fills them; everything else is written before it is read.
        const size_t tileSize = elements * kRasterEffectsTileRows;
        auto *tile =
            reinterpret_cast<quint32 *>(rasterEffectsScratch(RasterEffectsScratchSlot::tile, tileSize * 4));
        auto *blurred =
            reinterpret_cast<quint32 *>(rasterEffectsScratch(RasterEffectsScratchSlot::blurred, tileSize * 4));
        for (quint32 *buffer : {tile, blurred}) {
            std::fill_n(buffer, size_t(before) * kRasterEffectsTileRows, 0u);
            std::fill_n(buffer + (size_t(before) + size_t(width)) * kRasterEffectsTileRows,
                        size_t(after) * kRasterEffectsTileRows, 0u);
        }
        quint32 *tileStart = tile + size_t(before) * kRasterEffectsTileRows;
        quint32 *blurredStart = blurred + size_t(before) * kRasterEffectsTileRows;
        for (int tileIndex = firstTile; tileIndex < lastTile; ++tileIndex) {
            const int firstRow = tileIndex * kRasterEffectsTileRows;
            const int rowCount = std::min(kRasterEffectsTileRows, height - firstRow);
            auto *layerRows = reinterpret_cast<quint32 *>(bits + stride * firstRow);
            // A short last tile blurs cleared lanes beside its rows and drops them.
            if (rowCount < kRasterEffectsTileRows) {
                std::fill_n(tileStart, size_t(width) * kRasterEffectsTileRows, 0u);
            }
            rasterEffectsTransposeBlock(layerRows, stride / 4, tileStart, kRasterEffectsTileRows, rowCount, width);
            if (boxes) {
                rasterEffectsTileThreeBoxes(reinterpret_cast<uchar *>(tileStart), reinterpret_cast<uchar *>(blurredStart),
                                            width, plan, tileMode);
            } else {
                const RasterEffectsRows transposed{reinterpret_cast<uchar *>(tileStart), width,
                                                   kRasterEffectsTileElement};
                RasterEffectsTileTarget target(blurredStart);
                rasterEffectsBlurSweep(transposed, 0, kRasterEffectsTileElement, target, sigma, tileMode, false);
            }
            if (clamp) {
                rasterEffectsKeepPremultiplied(blurredStart, blurredStart, width * kRasterEffectsTileRows);
            }
            rasterEffectsTransposeBlock(blurredStart, kRasterEffectsTileRows, layerRows, stride / 4, width, rowCount);
        }
    });
}

// Blurs down the columns of `image` in place, in bands of bytes, clamping the colours.
void rasterEffectsBlurColumns(QImage &image, double sigma, SvgTileMode tileMode)
{
    const RasterEffectsRows rows{image.bits(), image.height(), image.bytesPerLine()};
    const int pendingRows = rasterEffectsPendingRows(sigma);
    // The two rings of a wide blur are tall: narrower bands keep them in the second-level cache.
    int ringRows = 0;
    if (sigma >= 2) {
        const SvgRasterEffects::BoxPlan plan = SvgRasterEffects::boxPlan(sigma);
        for (size_t box = 1; box < 3; ++box) {
            ringRows += int(std::bit_ceil(unsigned(plan.left[box] + plan.right[box] + 1)));
        }
    }
    const int widestBand = std::clamp(kRasterEffectsRingBytes / std::max(1, ringRows) / 64 * 64, 64, 1024);
    rasterEffectsForByteBands(
        image.width() * 4, image.height(),
        [&](int first, int last) {
            RasterEffectsBandTarget target(rows, first, last - first, pendingRows);
            rasterEffectsBlurSweep(rows, first, last - first, target, sigma, tileMode, true);
        },
        widestBand);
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
// The three buffers hold `rows.rows` rows of the band each (the last only for dilate).
void rasterEffectsMorphologyDown(const RasterEffectsRows &rows, int first, int last, int radius, bool dilate,
                                 uchar *forward, uchar *backward, uchar *suffix)
{
    const int width = last - first;
    const int count = rows.rows;
    const int reach = std::min(radius, count);
    const int window = 2 * reach + 1;
    const auto in = [&](int y) { return rows.row(y) + first; };
    const auto at = [width](uchar *buffer, int y) { return buffer + size_t(y) * size_t(width); };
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
    // Narrow bands keep the three column buffers small enough to keep per thread; past a few
    // megabytes (very tall layers) they are the band's own.
    rasterEffectsForByteBands(
        image.width() * 4, image.height(),
        [&](int first, int last) {
            const size_t bytes = size_t(rows.rows) * size_t(last - first);
            std::vector<uchar> own;
            const auto buffer = [&](RasterEffectsScratchSlot slot, size_t offset) {
                if (bytes <= kRasterEffectsKeptColumnBytes) {
                    return rasterEffectsScratch(slot, bytes);
                }
                own.resize(3 * bytes);
                return own.data() + offset;
            };
            uchar *forward = buffer(RasterEffectsScratchSlot::firstRing, 0);
            uchar *backward = buffer(RasterEffectsScratchSlot::secondRing, bytes);
            uchar *suffix = buffer(RasterEffectsScratchSlot::blurred, 2 * bytes);
            rasterEffectsMorphologyDown(rows, first, last, radius, dilate, forward, backward, suffix);
        },
        256);
}

// The rows of `image` in tiles copied transposed, as the blur does, so the layer is never
// transposed whole.
void rasterEffectsMorphologyRows(QImage &image, int radius, bool dilate)
{
    const int width = image.width();
    const int height = image.height();
    uchar *bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int tiles = (height + kRasterEffectsTileRows - 1) / kRasterEffectsTileRows;
    rasterEffectsForBands(tiles, qint64(width) * height, [&](int firstTile, int lastTile) {
        const size_t bytes = size_t(width) * kRasterEffectsTileElement;
        auto *tile = reinterpret_cast<quint32 *>(rasterEffectsScratch(RasterEffectsScratchSlot::tile, bytes));
        uchar *forward = rasterEffectsScratch(RasterEffectsScratchSlot::firstRing, bytes);
        uchar *backward = rasterEffectsScratch(RasterEffectsScratchSlot::secondRing, bytes);
        uchar *suffix = rasterEffectsScratch(RasterEffectsScratchSlot::blurred, bytes);
        for (int tileIndex = firstTile; tileIndex < lastTile; ++tileIndex) {
            const int firstRow = tileIndex * kRasterEffectsTileRows;
            const int rowCount = std::min(kRasterEffectsTileRows, height - firstRow);
            auto *layerRows = reinterpret_cast<quint32 *>(bits + stride * firstRow);
            if (rowCount < kRasterEffectsTileRows) {
                std::fill_n(tile, size_t(width) * kRasterEffectsTileRows, 0u);
            }
            rasterEffectsTransposeBlock(layerRows, stride / 4, tile, kRasterEffectsTileRows, rowCount, width);
            const RasterEffectsRows transposed{reinterpret_cast<uchar *>(tile), width, kRasterEffectsTileElement};
            rasterEffectsMorphologyDown(transposed, 0, kRasterEffectsTileElement, radius, dilate, forward, backward,
                                        suffix);
            rasterEffectsTransposeBlock(tile, kRasterEffectsTileRows, layerRows, stride / 4, width, rowCount);
        }
    });
}

#if defined(MK_RASTER_EFFECTS_AVX2)
// One row of the colour matrix, clamped to 0..1.
__attribute__((target("avx2"))) inline __m256 rasterEffectsMatrixRowAvx2(const float *row, __m256 r, __m256 g,
                                                                           __m256 b, __m256 a)
{
    __m256 sum = _mm256_mul_ps(_mm256_set1_ps(row[0]), r);
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(row[1]), g));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(row[2]), b));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(row[3]), a));
    sum = _mm256_add_ps(sum, _mm256_set1_ps(row[4]));
    return _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// value × scale + 0.5, truncated.
__attribute__((target("avx2"))) inline __m256i rasterEffectsScaledAvx2(__m256 value, __m256 scale)
{
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, scale), _mm256_set1_ps(0.5f)));
}

// The colour matrix eight pixels at a time, each step the same float operation in the same order
// as the loop in `colorMatrix` (no fused multiply-adds), so the results are the same; returns how
// far it got.
__attribute__((target("avx2"))) int rasterEffectsColorMatrixAvx2(quint32 *line, int width,
                                                                   const std::array<float, 20> &m)
{
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 full = _mm256_set1_ps(255.0f);
    const __m256 byteScale = _mm256_set1_ps(1.0f / 255.0f);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + x));
        const __m256 alpha = _mm256_cvtepi32_ps(_mm256_srli_epi32(pixels, 24));
        const __m256 inverse = _mm256_and_ps(_mm256_div_ps(one, alpha), _mm256_cmp_ps(alpha, zero, _CMP_NEQ_OQ));
        const __m256 a = _mm256_mul_ps(alpha, byteScale);
        const __m256 r =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 16), byteMask)), inverse);
        const __m256 g =
            _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, 8), byteMask)), inverse);
        const __m256 b = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(pixels, byteMask)), inverse);
        const __m256 outA = rasterEffectsMatrixRowAvx2(m.data() + 15, r, g, b, a);
        const __m256 scale = _mm256_mul_ps(outA, full);
        __m256i result = _mm256_slli_epi32(rasterEffectsScaledAvx2(one, scale), 24);
        result = _mm256_or_si256(
            result, _mm256_slli_epi32(rasterEffectsScaledAvx2(rasterEffectsMatrixRowAvx2(m.data(), r, g, b, a), scale), 16));
        result = _mm256_or_si256(
            result, _mm256_slli_epi32(rasterEffectsScaledAvx2(rasterEffectsMatrixRowAvx2(m.data() + 5, r, g, b, a), scale), 8));
        result = _mm256_or_si256(result,
                                 rasterEffectsScaledAvx2(rasterEffectsMatrixRowAvx2(m.data() + 10, r, g, b, a), scale));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + x), result);
    }
    return x;
}
#endif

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
    // The colour clamp rides on the last sweep, on the way back into the caller's pixels.
    if (blurX) {
        rasterEffectsBlurRows(image, sigmaX, tileMode, !blurY);
    }
    if (blurY) {
        rasterEffectsBlurColumns(image, sigmaY, tileMode);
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
        rasterEffectsMorphologyRows(image, radiusX, dilate);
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
        int x = 0;
#if defined(MK_RASTER_EFFECTS_AVX2)
        if (rasterEffectsHasAvx2()) {
            x = rasterEffectsColorMatrixAvx2(line, width, m);
        }
#endif
        for (; x < width; ++x) {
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
