#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One row of the WOFF 2.0 triplet encoding: how many data bytes follow, how many bits of them
// x and y take, what is added to each, and each one's sign (0 where the coordinate is unused).
struct TripletRow {
    quint8 dataBytes;
    quint8 xBits;
    quint8 yBits;
    quint16 deltaX;
    quint16 deltaY;
    qint8 xSign;
    qint8 ySign;
};

// Indexed by the low 7 bits of a point's flag byte.
constexpr TripletRow kTriplets[128] = {
    {1, 0, 8, 0, 0, 0, -1}, {1, 0, 8, 0, 0, 0, 1}, {1, 0, 8, 0, 256, 0, -1}, {1, 0, 8, 0, 256, 0, 1},
    {1, 0, 8, 0, 512, 0, -1}, {1, 0, 8, 0, 512, 0, 1}, {1, 0, 8, 0, 768, 0, -1}, {1, 0, 8, 0, 768, 0, 1},
    {1, 0, 8, 0, 1024, 0, -1}, {1, 0, 8, 0, 1024, 0, 1}, {1, 8, 0, 0, 0, -1, 0}, {1, 8, 0, 0, 0, 1, 0},
    {1, 8, 0, 256, 0, -1, 0}, {1, 8, 0, 256, 0, 1, 0}, {1, 8, 0, 512, 0, -1, 0}, {1, 8, 0, 512, 0, 1, 0},
    {1, 8, 0, 768, 0, -1, 0}, {1, 8, 0, 768, 0, 1, 0}, {1, 8, 0, 1024, 0, -1, 0}, {1, 8, 0, 1024, 0, 1, 0},
    {1, 4, 4, 1, 1, -1, -1}, {1, 4, 4, 1, 1, 1, -1}, {1, 4, 4, 1, 1, -1, 1}, {1, 4, 4, 1, 1, 1, 1},
    {1, 4, 4, 1, 17, -1, -1}, {1, 4, 4, 1, 17, 1, -1}, {1, 4, 4, 1, 17, -1, 1}, {1, 4, 4, 1, 17, 1, 1},
    {1, 4, 4, 1, 33, -1, -1}, {1, 4, 4, 1, 33, 1, -1}, {1, 4, 4, 1, 33, -1, 1}, {1, 4, 4, 1, 33, 1, 1},
    {1, 4, 4, 1, 49, -1, -1}, {1, 4, 4, 1, 49, 1, -1}, {1, 4, 4, 1, 49, -1, 1}, {1, 4, 4, 1, 49, 1, 1},
    {1, 4, 4, 17, 1, -1, -1}, {1, 4, 4, 17, 1, 1, -1}, {1, 4, 4, 17, 1, -1, 1}, {1, 4, 4, 17, 1, 1, 1},
    {1, 4, 4, 17, 17, -1, -1}, {1, 4, 4, 17, 17, 1, -1}, {1, 4, 4, 17, 17, -1, 1}, {1, 4, 4, 17, 17, 1, 1},
    {1, 4, 4, 17, 33, -1, -1}, {1, 4, 4, 17, 33, 1, -1}, {1, 4, 4, 17, 33, -1, 1}, {1, 4, 4, 17, 33, 1, 1},
    {1, 4, 4, 17, 49, -1, -1}, {1, 4, 4, 17, 49, 1, -1}, {1, 4, 4, 17, 49, -1, 1}, {1, 4, 4, 17, 49, 1, 1},
    {1, 4, 4, 33, 1, -1, -1}, {1, 4, 4, 33, 1, 1, -1}, {1, 4, 4, 33, 1, -1, 1}, {1, 4, 4, 33, 1, 1, 1},
    {1, 4, 4, 33, 17, -1, -1}, {1, 4, 4, 33, 17, 1, -1}, {1, 4, 4, 33, 17, -1, 1}, {1, 4, 4, 33, 17, 1, 1},
    {1, 4, 4, 33, 33, -1, -1}, {1, 4, 4, 33, 33, 1, -1}, {1, 4, 4, 33, 33, -1, 1}, {1, 4, 4, 33, 33, 1, 1},
    {1, 4, 4, 33, 49, -1, -1}, {1, 4, 4, 33, 49, 1, -1}, {1, 4, 4, 33, 49, -1, 1}, {1, 4, 4, 33, 49, 1, 1},
    {1, 4, 4, 49, 1, -1, -1}, {1, 4, 4, 49, 1, 1, -1}, {1, 4, 4, 49, 1, -1, 1}, {1, 4, 4, 49, 1, 1, 1},
    {1, 4, 4, 49, 17, -1, -1}, {1, 4, 4, 49, 17, 1, -1}, {1, 4, 4, 49, 17, -1, 1}, {1, 4, 4, 49, 17, 1, 1},
    {1, 4, 4, 49, 33, -1, -1}, {1, 4, 4, 49, 33, 1, -1}, {1, 4, 4, 49, 33, -1, 1}, {1, 4, 4, 49, 33, 1, 1},
    {1, 4, 4, 49, 49, -1, -1}, {1, 4, 4, 49, 49, 1, -1}, {1, 4, 4, 49, 49, -1, 1}, {1, 4, 4, 49, 49, 1, 1},
    {2, 8, 8, 1, 1, -1, -1}, {2, 8, 8, 1, 1, 1, -1}, {2, 8, 8, 1, 1, -1, 1}, {2, 8, 8, 1, 1, 1, 1},
    {2, 8, 8, 1, 257, -1, -1}, {2, 8, 8, 1, 257, 1, -1}, {2, 8, 8, 1, 257, -1, 1}, {2, 8, 8, 1, 257, 1, 1},
    {2, 8, 8, 1, 513, -1, -1}, {2, 8, 8, 1, 513, 1, -1}, {2, 8, 8, 1, 513, -1, 1}, {2, 8, 8, 1, 513, 1, 1},
    {2, 8, 8, 257, 1, -1, -1}, {2, 8, 8, 257, 1, 1, -1}, {2, 8, 8, 257, 1, -1, 1}, {2, 8, 8, 257, 1, 1, 1},
    {2, 8, 8, 257, 257, -1, -1}, {2, 8, 8, 257, 257, 1, -1}, {2, 8, 8, 257, 257, -1, 1}, {2, 8, 8, 257, 257, 1, 1},
    {2, 8, 8, 257, 513, -1, -1}, {2, 8, 8, 257, 513, 1, -1}, {2, 8, 8, 257, 513, -1, 1}, {2, 8, 8, 257, 513, 1, 1},
    {2, 8, 8, 513, 1, -1, -1}, {2, 8, 8, 513, 1, 1, -1}, {2, 8, 8, 513, 1, -1, 1}, {2, 8, 8, 513, 1, 1, 1},
    {2, 8, 8, 513, 257, -1, -1}, {2, 8, 8, 513, 257, 1, -1}, {2, 8, 8, 513, 257, -1, 1}, {2, 8, 8, 513, 257, 1, 1},
    {2, 8, 8, 513, 513, -1, -1}, {2, 8, 8, 513, 513, 1, -1}, {2, 8, 8, 513, 513, -1, 1}, {2, 8, 8, 513, 513, 1, 1},
    {3, 12, 12, 0, 0, -1, -1}, {3, 12, 12, 0, 0, 1, -1}, {3, 12, 12, 0, 0, -1, 1}, {3, 12, 12, 0, 0, 1, 1},
    {4, 16, 16, 0, 0, -1, -1}, {4, 16, 16, 0, 0, 1, -1}, {4, 16, 16, 0, 0, -1, 1}, {4, 16, 16, 0, 0, 1, 1},
};

// Each row as shifts and masks over the 32-bit big-endian word that starts at its data bytes,
// so decoding a point takes no branch on its row: x takes the top xBits of the row's bits, y the
// yBits after them. Sixteen bytes a row, so a row's address is one shift away from its index.
struct alignas(16) TripletDecoding {
    quint8 dataBytes;
    quint8 xShift;
    quint8 yShift;
    quint16 xMask;
    quint16 yMask;
    quint16 deltaX;
    quint16 deltaY;
    bool xPositive;
    bool yPositive;
};

constexpr std::array<TripletDecoding, 128> kTripletDecodings = [] {
    std::array<TripletDecoding, 128> decodings {};
    for (int i = 0; i < 128; ++i) {
        const TripletRow &row = kTriplets[i];
        decodings[i] = {row.dataBytes,
                        quint8(row.xBits ? 32 - row.xBits : 0),
                        quint8(row.yBits ? 32 - row.xBits - row.yBits : 0),
                        quint16((1u << row.xBits) - 1),
                        quint16((1u << row.yBits) - 1),
                        row.deltaX,
                        row.deltaY,
                        row.xSign >= 0,
                        row.ySign >= 0};
    }
    return decodings;
}();

constexpr qsizetype kGlyfHeaderBytes = 36;
constexpr int kStreamCount = 7;
enum Stream { nContourStream, nPointsStream, flagStream, glyphStream, compositeStream,
              bboxStream, instructionStream };

constexpr quint16 kArg1And2AreWords = 0x0001;
constexpr quint16 kWeHaveAScale = 0x0008;
constexpr quint16 kMoreComponents = 0x0020;
constexpr quint16 kWeHaveAnXAndYScale = 0x0040;
constexpr quint16 kWeHaveATwoByTwo = 0x0080;
constexpr quint16 kWeHaveInstructions = 0x0100;

constexpr quint8 kOnCurve = 0x01;
constexpr quint8 kXShort = 0x02;
constexpr quint8 kYShort = 0x04;
constexpr quint8 kRepeat = 0x08;
constexpr quint8 kXSameOrPositive = 0x10;
constexpr quint8 kYSameOrPositive = 0x20;
constexpr quint8 kOverlapSimple = 0x40;

// Room for `count` more bytes at the end of `out`, growing its capacity geometrically.
char *appendSpace(QByteArray &out, qsizetype count)
{
    const qsizetype size = out.size();
    if (out.capacity() - size < count) {
        out.reserve(std::max(out.capacity() * 2, size + count));
    }
    out.resize(size + count);
    return out.data() + size;
}

void put16(char *&at, quint16 value)
{
    qToBigEndian(value, at);
    at += 2;
}

// The most bytes buildSimpleGlyph can write for the glyph: header, end points, instructions,
// then at most one flag or repeat byte and two bytes of each coordinate per point, and a byte
// of slack behind the flags.
quint64 simpleGlyphMaxBytes(qsizetype contours, qsizetype instructionBytes, qsizetype points)
{
    return 13 + 2 * quint64(contours) + quint64(instructionBytes) + 5 * quint64(points);
}

// A glyf table being written from `start` on: `used` bytes of `out` are taken, the rest is room.
struct GlyfWriter {
    GlyfWriter(QByteArray &buffer, qsizetype start, qsizetype expected)
        : out(buffer), start(start), used(start)
    {
        if (out.size() < start + expected) {
            out.resize(start + expected);
        }
    }

    // Room for `count` more bytes at the cursor, growing the buffer geometrically.
    char *room(qsizetype count)
    {
        if (out.size() - used < count) {
            out.resize(std::max(out.size() * 2, used + count));
        }
        return out.data() + used;
    }

    QByteArray &out;
    const qsizetype start;
    qsizetype used;
};

bool bitSet(QByteArrayView bitmap, quint32 index)
{
    return (static_cast<quint8>(bitmap[index >> 3]) & (0x80 >> (index & 7))) != 0;
}

// How many data bytes a point's triplet takes, from its flag: rows 0 to 83 take one, up to 119
// two, up to 123 three, the last four rows four. Branch-free, so a glyph's sum is one quick pass.
constexpr int tripletDataBytes(quint8 flag)
{
    const int row = flag & 0x7F;
    return 1 + int(row >= 84) + int(row >= 120) + int(row >= 124);
}

constexpr bool tripletDataBytesMatchTheTable()
{
    for (int row = 0; row < 128; ++row) {
        if (tripletDataBytes(quint8(row)) != kTriplets[row].dataBytes) {
            return false;
        }
    }
    return true;
}
static_assert(tripletDataBytesMatchTheTable());

// The data bytes of `count` triplets, eight flags to a 64-bit word: with the top bits cleared a
// byte plus (128 - threshold) reaches its own top bit exactly when the row is at least the
// threshold, and no byte carries into the next.
qsizetype tripletBytes(const uchar *flags, quint32 count)
{
    constexpr quint64 kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr quint64 kTop = 0x8080808080808080ull;
    constexpr quint64 kFrom84 = 0x2C2C2C2C2C2C2C2Cull;  // 128 - 84
    constexpr quint64 kFrom120 = 0x0808080808080808ull; // 128 - 120
    constexpr quint64 kFrom124 = 0x0404040404040404ull; // 128 - 124
    qsizetype total = count;
    quint32 i = 0;
    for (; i + 8 <= count; i += 8) {
        quint64 word = 0;
        std::memcpy(&word, flags + i, 8);
        const quint64 rows = word & kLow7;
        // Each byte 0 to 3 extra bytes; the multiplication sums the eight into the top byte.
        const quint64 extra = (((rows + kFrom84) & kTop) >> 7) + (((rows + kFrom120) & kTop) >> 7)
                              + (((rows + kFrom124) & kTop) >> 7);
        total += qsizetype((extra * 0x0101010101010101ull) >> 56);
    }
    for (; i < count; ++i) {
        total += tripletDataBytes(flags[i]) - 1;
    }
    return total;
}

// How far a coordinate moves from the point before.
struct PointMove {
    quint32 magnitude;
    bool positive;

    // As a 32-bit two's complement step; coordinates wrap like the 16-bit values they end up
    // as, so hostile moves cannot overflow.
    quint32 step() const { return positive ? magnitude : 0u - magnitude; }
};

// One point as its move from the point before.
struct PointStep {
    bool onCurve;
    PointMove x;
    PointMove y;
};

// Reads points from their flags and the data at `in`, one call each, in order. Their data bytes
// have been checked to be there.
// WholeWords: at least three bytes more may be read, so every point's word is read at once.
template<bool WholeWords>
struct TripletReader {
    const uchar *flags;
    const uchar *in;
    qsizetype readable;
    qsizetype used = 0;

    PointStep operator()(quint32 i)
    {
        const quint8 flag = flags[i];
        const TripletDecoding &row = kTripletDecodings[flag & 0x7F];
        quint32 word = 0;
        if (WholeWords || readable - used >= 4) {
            word = qFromBigEndian<quint32>(in + used);
        } else {
            uchar last[4] = {0, 0, 0, 0};
            std::memcpy(last, in + used, readable - used);
            word = qFromBigEndian<quint32>(last);
        }
        used += row.dataBytes;
        return {(flag & 0x80) == 0,
                {((word >> row.xShift) & row.xMask) + row.deltaX, row.xPositive},
                {((word >> row.yShift) & row.yMask) + row.deltaY, row.yPositive}};
    }
};

// Calls `work` with the reader for triplets at `in`, of which `readable` bytes may be read, at
// least `total`.
template<typename Work>
auto withTripletReader(const uchar *flags, const uchar *in, qsizetype readable, qsizetype total,
                       Work &&work)
{
    if (readable - total >= 3) {
        return work(TripletReader<true> {flags, in, readable});
    }
    return work(TripletReader<false> {flags, in, readable});
}

// The box of a glyph's points; all zero without points.
struct PointBox {
    qint16 xMin = 0;
    qint16 yMin = 0;
    qint16 xMax = 0;
    qint16 yMax = 0;
};

// The running box of points, in 16-bit lanes where SSE2 has them: two registers rather than four
// in a loop that is short of them.
#if defined(__SSE2__)
class PointBoxTracker
{
public:
    void add(quint32 x, quint32 y)
    {
        const __m128i point = _mm_cvtsi32_si128(static_cast<int>((x & 0xFFFF) | (y << 16)));
        m_min = _mm_min_epi16(m_min, point);
        m_max = _mm_max_epi16(m_max, point);
    }

    PointBox box() const
    {
        const auto low = static_cast<quint32>(_mm_cvtsi128_si32(m_min));
        const auto high = static_cast<quint32>(_mm_cvtsi128_si32(m_max));
        return {static_cast<qint16>(low), static_cast<qint16>(low >> 16),
                static_cast<qint16>(high), static_cast<qint16>(high >> 16)};
    }

private:
    __m128i m_min = _mm_set1_epi16(std::numeric_limits<qint16>::max());
    __m128i m_max = _mm_set1_epi16(std::numeric_limits<qint16>::min());
};
#else
class PointBoxTracker
{
public:
    void add(quint32 x, quint32 y)
    {
        const auto x16 = static_cast<qint16>(x);
        const auto y16 = static_cast<qint16>(y);
        m_box = {std::min(m_box.xMin, x16), std::min(m_box.yMin, y16), std::max(m_box.xMax, x16),
                 std::max(m_box.yMax, y16)};
    }

    PointBox box() const { return m_box; }

private:
    PointBox m_box {std::numeric_limits<qint16>::max(), std::numeric_limits<qint16>::max(),
                    std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::min()};
};
#endif

// Writes `count` points, each from `next(i)`, at `at` as TrueType's flags, x bytes and y bytes,
// and returns their end; `box` gets their box. Flags go first, x and y bytes into regions sized
// for the worst case behind them (one byte of slack after the flags), moved up at the end.
// Everything is kept in locals and the loop is free of unpredictable branches: byte stores
// could alias any member, and a point's forms differ at random.
template<typename NextPoint>
char *encodePoints(char *at, quint32 count, bool overlap, NextPoint next, PointBox &box)
{
    char *const xStart = at + count + 1;
    char *const yStart = xStart + 2 * qsizetype(count);
    char *xOut = xStart;
    char *yOut = yStart;
    quint32 x = 0;
    quint32 y = 0;
    // The box is kept as the 16-bit coordinates the glyph holds, x and y side by side.
    PointBoxTracker tracker;
    // The current run of equal flags: where its flag byte is, the flag and how many points
    // repeat it. The first point's flag carries the overlap bit, so no later point joins it;
    // before the first point the run's flag, above any flag byte, holds that bit three places up.
    qsizetype runAt = -1;
    quint32 runFlag = overlap ? 0x300 : 0x100;
    quint32 repeats = 0;
    for (quint32 i = 0; i < count; ++i) {
        const PointStep point = next(i);
        const quint32 xMagnitude = point.x.magnitude;
        const quint32 yMagnitude = point.y.magnitude;
        const quint32 xSame = xMagnitude == 0;
        const quint32 ySame = yMagnitude == 0;
        const quint32 xShort = xMagnitude - 1 < 255u;
        const quint32 yShort = yMagnitude - 1 < 255u;
        const quint32 flag = quint32(point.onCurve) | ((runFlag >> 3) & kOverlapSimple)
                             | xShort * kXShort | yShort * kYShort
                             | (xSame | (xShort & quint32(point.x.positive))) * kXSameOrPositive
                             | (ySame | (yShort & quint32(point.y.positive))) * kYSameOrPositive;
        // Both forms of a coordinate are stored and the cursor moves by the one that applies.
        const quint32 xStep = point.x.step();
        const quint32 yStep = point.y.step();
        qToBigEndian(static_cast<quint16>(xShort ? xMagnitude << 8 : xStep), xOut);
        xOut += 2 - 2 * xSame - xShort;
        qToBigEndian(static_cast<quint16>(yShort ? yMagnitude << 8 : yStep), yOut);
        yOut += 2 - 2 * ySame - yShort;
        x += xStep;
        y += yStep;
        tracker.add(x, y);
        // A run is its flag, or flag | REPEAT and the count; both bytes are written each time
        // and the next run starts behind the ones that apply.
        const bool joins = (flag == runFlag) & (repeats < 255);
        runAt += joins ? 0 : 1 + qsizetype(repeats != 0);
        repeats = joins ? repeats + 1 : 0;
        runFlag = flag;
        at[runAt] = static_cast<char>(flag | (repeats ? kRepeat : 0));
        at[runAt + 1] = static_cast<char>(repeats);
    }
    if (count > 0) {
        box = tracker.box();
    }
    char *const flagsEnd = at + runAt + 1 + qsizetype(repeats != 0);
    const qsizetype xBytes = xOut - xStart;
    const qsizetype yBytes = yOut - yStart;
    std::memmove(flagsEnd, xStart, xBytes);
    std::memmove(flagsEnd + xBytes, yStart, yBytes);
    return flagsEnd + xBytes + yBytes;
}

// A simple glyph up to its flags: numberOfContours, the box, the end points and the
// instructions. Returns where its flags go.
char *writeSimpleGlyphStart(char *at, quint16 numberOfContours, const qint16 (&box)[4],
                            std::span<const quint16> pointCounts, QByteArrayView instructions)
{
    put16(at, numberOfContours);
    for (const qint16 edge : box) {
        put16(at, static_cast<quint16>(edge));
    }
    quint32 endPoint = 0;
    for (const quint16 count : pointCounts) {
        endPoint += count;
        put16(at, static_cast<quint16>(endPoint - 1));
    }
    put16(at, static_cast<quint16>(instructions.size()));
    if (!instructions.isEmpty()) {
        std::memcpy(at, instructions.data(), instructions.size());
        at += instructions.size();
    }
    return at;
}

} // namespace

namespace mk_woff {

std::optional<qsizetype> tripletDecode(QByteArrayView flags, QByteArrayView data, qsizetype start,
                                       qsizetype available, quint32 nPoints,
                                       std::vector<GlyphPoint> &points)
{
    if (flags.size() < qsizetype(nPoints) || start < 0 || available < 0
        || start > data.size() || available > data.size() - start) {
        return std::nullopt;
    }
    const auto *flagBytes = reinterpret_cast<const uchar *>(flags.data());
    const qsizetype used = tripletBytes(flagBytes, nPoints);
    if (used > available) {
        return std::nullopt;
    }
    points.resize(nPoints);
    withTripletReader(flagBytes, reinterpret_cast<const uchar *>(data.data()) + start,
                      data.size() - start, used, [&points, nPoints](auto next) {
                          quint32 x = 0;
                          quint32 y = 0;
                          for (quint32 i = 0; i < nPoints; ++i) {
                              const PointStep point = next(i);
                              x += point.x.step();
                              y += point.y.step();
                              points[i] = {point.onCurve, static_cast<int>(x),
                                           static_cast<int>(y)};
                          }
                      });
    return used;
}

std::optional<CompositeSize> sizeOfComposite(QByteArrayView data, qsizetype position)
{
    CompositeSize result;
    qsizetype at = position;
    quint16 flags = 0;
    do {
        if (at < 0 || data.size() - at < 2) {
            return std::nullopt;
        }
        flags = qFromBigEndian<quint16>(data.data() + at);
        result.hasInstructions |= (flags & kWeHaveInstructions) != 0;
        qsizetype record = 4 + ((flags & kArg1And2AreWords) ? 4 : 2);
        if (flags & kWeHaveAScale) {
            record += 2;
        } else if (flags & kWeHaveAnXAndYScale) {
            record += 4;
        } else if (flags & kWeHaveATwoByTwo) {
            record += 8;
        }
        if (data.size() - at < record) {
            return std::nullopt;
        }
        at += record;
    } while (flags & kMoreComponents);
    result.size = at - position;
    return result;
}

} // namespace mk_woff

namespace {

// Writes one TrueType simple glyph at `at`, which has room for simpleGlyphMaxBytes of it, and
// returns its end.
char *writeSimpleGlyph(const mk_woff::SimpleGlyph &glyph, char *at)
{
    const qint16 box[4] = {glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax};
    const std::span<const mk_woff::GlyphPoint> points = glyph.points;
    // Any two ints lie less than 2^32 apart, so a move's magnitude fits its 32 bits.
    const auto move = [](qint64 delta) {
        return PointMove {quint32(delta < 0 ? -delta : delta), delta > 0};
    };
    PointBox pointBox;
    return encodePoints(
        writeSimpleGlyphStart(at, glyph.numberOfContours, box, glyph.pointCounts,
                              glyph.instructions),
        quint32(points.size()), glyph.overlap,
        [points, move](quint32 i) {
            const qint64 previousX = i ? points[i - 1].x : 0;
            const qint64 previousY = i ? points[i - 1].y : 0;
            return PointStep {points[i].onCurve, move(points[i].x - previousX),
                              move(points[i].y - previousY)};
        },
        pointBox);
}

} // namespace

namespace mk_woff {

void buildSimpleGlyph(const SimpleGlyph &glyph, QByteArray &out)
{
    const auto maxBytes = static_cast<qsizetype>(simpleGlyphMaxBytes(
        glyph.pointCounts.size(), glyph.instructions.size(), qsizetype(glyph.points.size())));
    char *const end = writeSimpleGlyph(glyph, appendSpace(out, maxBytes));
    out.resize(end - out.constData());
}

QByteArray buildLoca(std::span<const quint32> offsets, quint16 indexFormat)
{
    const qsizetype width = indexFormat != 0 ? 4 : 2;
    QByteArray loca(width * qsizetype(offsets.size()), Qt::Uninitialized);
    char *at = loca.data();
    for (const quint32 offset : offsets) {
        if (width == 4) {
            qToBigEndian(offset, at);
        } else {
            qToBigEndian(static_cast<quint16>(offset / 2), at);
        }
        at += width;
    }
    return loca;
}

std::optional<GlyfReconstruction> reconstructGlyf(QByteArrayView data, quint32 locaOrigLength)
{
    QByteArray glyf;
    std::optional<GlyfReconstruction> result = reconstructGlyf(data, locaOrigLength, glyf, 0);
    if (result) {
        glyf.resize(result->glyfLength);
        result->glyf = std::move(glyf);
    }
    return result;
}

std::optional<GlyfReconstruction> reconstructGlyf(QByteArrayView data, quint32 locaOrigLength,
                                                  QByteArray &out, qsizetype start)
{
    if (data.size() < kGlyfHeaderBytes) {
        return std::nullopt;
    }
    MkFontDataReader header(data, 2);
    const quint16 optionFlags = header.u16();
    const quint16 numGlyphs = header.u16();
    const quint16 indexFormat = header.u16();
    quint64 streamStart[kStreamCount];
    quint64 end = kGlyfHeaderBytes;
    for (quint64 &stream : streamStart) {
        stream = end;
        end += header.u32();
    }
    const quint64 glyphStreamEnd = streamStart[glyphStream + 1];
    const quint64 locaWidth = indexFormat != 0 ? 4 : 2;
    if (locaOrigLength != locaWidth * (quint64(numGlyphs) + 1) || end > quint64(data.size())) {
        return std::nullopt;
    }
    const bool hasOverlapBitmap = (optionFlags & 1) != 0;
    const quint64 overlapBytes = (quint64(numGlyphs) + 7) / 8;
    const quint64 bboxBitmapBytes = 4 * ((quint64(numGlyphs) + 31) / 32);
    if ((hasOverlapBitmap && end + overlapBytes > quint64(data.size()))
        || streamStart[bboxStream] + bboxBitmapBytes > quint64(data.size())) {
        return std::nullopt;
    }
    const QByteArrayView overlapBitmap =
        hasOverlapBitmap ? data.sliced(end, overlapBytes) : QByteArrayView();
    const QByteArrayView bboxBitmap = data.sliced(streamStart[bboxStream], bboxBitmapBytes);

    // Every cursor but the triplets' reads up to the end of the data, not of its stream.
    MkFontDataReader nContours(data, streamStart[nContourStream]);
    MkFontDataReader nPoints(data, streamStart[nPointsStream]);
    MkFontDataReader flags(data, streamStart[flagStream]);
    MkFontDataReader glyphs(data, streamStart[glyphStream]);
    MkFontDataReader composites(data, streamStart[compositeStream]);
    MkFontDataReader bboxes(data, streamStart[bboxStream] + bboxBitmapBytes);
    MkFontDataReader instructions(data, streamStart[instructionStream]);

    GlyfReconstruction result;
    result.numGlyphs = numGlyphs;
    result.xMins.assign(numGlyphs, 0);
    // Glyphs are written through a cursor into a buffer that is trimmed once at the end.
    // Transformed glyf data is usually two thirds of the original.
    GlyfWriter writer(out, start, std::min<qsizetype>(data.size() * 2, kMaxDecodedBytes));
    std::vector<quint32> offsets;
    offsets.reserve(numGlyphs + 1);
    std::vector<quint16> pointCounts;
    for (quint32 glyph = 0; glyph < numGlyphs; ++glyph) {
        const qint16 numberOfContours = nContours.s16();
        if (!nContours.ok()) {
            return std::nullopt;
        }
        const bool hasBbox = bitSet(bboxBitmap, glyph);
        offsets.push_back(static_cast<quint32>(writer.used - start));
        if (numberOfContours == -1) {
            if (!hasBbox) {
                return std::nullopt;
            }
            const std::optional<CompositeSize> composite =
                sizeOfComposite(data, composites.position());
            if (!composite) {
                return std::nullopt;
            }
            quint16 instructionLength = 0;
            if (composite->hasInstructions) {
                const std::optional<quint16> length = read255UShort(glyphs);
                if (!length) {
                    return std::nullopt;
                }
                instructionLength = *length;
            }
            const QByteArrayView box = bboxes.bytes(8);
            const QByteArrayView records = composites.bytes(composite->size);
            const QByteArrayView program = instructions.bytes(instructionLength);
            if (!bboxes.ok() || !composites.ok() || !instructions.ok()
                || quint64(writer.used - start) + 12 + records.size() + program.size()
                       > kMaxDecodedBytes) {
                return std::nullopt;
            }
            char *at = writer.room(12 + records.size() + program.size() + 3);
            put16(at, 0xFFFF);
            std::memcpy(at, box.data(), box.size());
            at += box.size();
            std::memcpy(at, records.data(), records.size());
            at += records.size();
            if (composite->hasInstructions) {
                put16(at, instructionLength);
                std::memcpy(at, program.data(), program.size());
                at += program.size();
            }
            writer.used = at - writer.out.constData();
            result.xMins[glyph] = qFromBigEndian<qint16>(box.data());
        } else if (numberOfContours == 0) {
            if (hasBbox) {
                return std::nullopt;
            }
        } else {
            const auto contourCount = static_cast<quint16>(numberOfContours);
            pointCounts.resize(contourCount);
            quint64 pointTotal = 0;
            for (quint16 &count : pointCounts) {
                const std::optional<quint16> value = read255UShort(nPoints);
                if (!value) {
                    return std::nullopt;
                }
                count = *value;
                pointTotal += count;
            }
            const QByteArrayView pointFlags = flags.bytes(static_cast<qsizetype>(
                std::min<quint64>(pointTotal, std::numeric_limits<qsizetype>::max())));
            if (!flags.ok()) {
                return std::nullopt;
            }
            // The triplets' size comes from their flags alone, so the instructions behind them
            // are found, and their bytes checked, before any point is decoded.
            const auto *flagBytes = reinterpret_cast<const uchar *>(pointFlags.data());
            const auto pointCount = static_cast<quint32>(pointTotal);
            const qsizetype tripletStart = glyphs.position();
            const qsizetype tripletBytesUsed = tripletBytes(flagBytes, pointCount);
            if (tripletBytesUsed > std::max<qint64>(0, qint64(glyphStreamEnd) - tripletStart)) {
                return std::nullopt;
            }
            glyphs.skip(tripletBytesUsed);
            const std::optional<quint16> instructionLength = read255UShort(glyphs);
            if (!instructionLength) {
                return std::nullopt;
            }
            const QByteArrayView program = instructions.bytes(*instructionLength);
            qint16 box[4] = {0, 0, 0, 0};
            if (hasBbox) {
                for (qint16 &edge : box) {
                    edge = bboxes.s16();
                }
            }
            const quint64 maxBytes =
                simpleGlyphMaxBytes(contourCount, program.size(), qsizetype(pointCount));
            if (!instructions.ok() || !bboxes.ok()
                || quint64(writer.used - start) + maxBytes > kMaxDecodedBytes) {
                return std::nullopt;
            }
            char *const glyphStart = writer.room(qsizetype(maxBytes) + 3);
            char *const pointsStart =
                writeSimpleGlyphStart(glyphStart, contourCount, box, pointCounts, program);
            const bool overlap = hasOverlapBitmap && bitSet(overlapBitmap, glyph);
            PointBox pointBox;
            char *const end = withTripletReader(
                flagBytes, reinterpret_cast<const uchar *>(data.data()) + tripletStart,
                data.size() - tripletStart, tripletBytesUsed, [&](auto next) {
                    return encodePoints(pointsStart, pointCount, overlap, next, pointBox);
                });
            if (!hasBbox) {
                // A glyph stored without its box gets its points' box.
                box[0] = pointBox.xMin;
                box[1] = pointBox.yMin;
                box[2] = pointBox.xMax;
                box[3] = pointBox.yMax;
                char *at = glyphStart + 2;
                for (const qint16 edge : box) {
                    put16(at, static_cast<quint16>(edge));
                }
            }
            result.xMins[glyph] = box[0];
            writer.used = end - writer.out.constData();
        }
        // Room for the padding was taken with the glyph.
        const qsizetype padding = (4 - (writer.used & 3)) & 3;
        std::memset(writer.out.data() + writer.used, 0, padding);
        writer.used += padding;
    }
    result.glyfLength = writer.used - start;
    offsets.push_back(static_cast<quint32>(result.glyfLength));
    result.loca = buildLoca(offsets, indexFormat);
    return result;
}

} // namespace mk_woff
