#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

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
// yBits after them.
struct TripletDecoding {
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
// then at most one flag or repeat byte and two bytes of each coordinate per point.
quint64 simpleGlyphMaxBytes(qsizetype contours, qsizetype instructionBytes, qsizetype points)
{
    return 12 + 2 * quint64(contours) + quint64(instructionBytes) + 5 * quint64(points);
}

// A glyf table being written: `used` bytes of `out` hold glyphs, the rest is room.
struct GlyfWriter {
    GlyfWriter(QByteArray &buffer, qsizetype expected) : out(buffer)
    {
        out.resize(expected);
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
    qsizetype used = 0;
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

// Decodes `count` points from their flags and the data at `in`, handing each to `sink` as its
// move from the point before: (on curve, x move, y move). Their data bytes, `total` of them,
// have been checked to be there.
// WholeWords: at least three bytes more may be read, so every point's word is read at once.
template<bool WholeWords, typename Sink>
void decodeTripletsFrom(const uchar *flags, const uchar *in, qsizetype readable, quint32 count,
                        Sink &sink)
{
    qsizetype used = 0;
    for (quint32 i = 0; i < count; ++i) {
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
        const PointMove xMove {((word >> row.xShift) & row.xMask) + row.deltaX, row.xPositive};
        const PointMove yMove {((word >> row.yShift) & row.yMask) + row.deltaY, row.yPositive};
        sink((flag & 0x80) == 0, xMove, yMove);
    }
}

// `readable` bytes may be read from `in`, at least `total`.
template<typename Sink>
void decodeTriplets(const uchar *flags, const uchar *in, qsizetype readable, quint32 count,
                    qsizetype total, Sink &&sink)
{
    if (readable - total >= 3) {
        decodeTripletsFrom<true>(flags, in, readable, count, sink);
    } else {
        decodeTripletsFrom<false>(flags, in, readable, count, sink);
    }
}

// Turns a simple glyph's points, one at a time, into TrueType's flags, x bytes and y bytes, and
// keeps their box. Flags go to `at`; x and y bytes into regions sized for the worst case behind
// it, moved up behind the flags by finish().
class SimplePointEncoder
{
public:
    SimplePointEncoder(char *at, qsizetype pointCount, bool overlap)
        : m_flagOut(at), m_xStart(at + pointCount), m_yStart(m_xStart + 2 * pointCount),
          m_xOut(m_xStart), m_yOut(m_yStart), m_overlap(overlap ? kOverlapSimple : 0)
    {
    }

    void add(bool onCurve, PointMove xMove, PointMove yMove)
    {
        quint32 flag = onCurve ? kOnCurve : 0;
        // Both forms of a coordinate are stored and the cursor moves by the one that applies,
        // which keeps the loop free of unpredictable branches; the regions have room for it.
        const bool xSame = xMove.magnitude == 0;
        const bool xShort = xMove.magnitude - 1 < 255u;
        flag |= xSame ? kXSameOrPositive
                      : xShort ? (kXShort | (xMove.positive ? kXSameOrPositive : 0)) : 0;
        const quint32 xStep = xMove.step();
        qToBigEndian(static_cast<quint16>(xShort ? xMove.magnitude << 8 : xStep), m_xOut);
        m_xOut += xSame ? 0 : xShort ? 1 : 2;
        const bool ySame = yMove.magnitude == 0;
        const bool yShort = yMove.magnitude - 1 < 255u;
        flag |= ySame ? kYSameOrPositive
                      : yShort ? (kYShort | (yMove.positive ? kYSameOrPositive : 0)) : 0;
        const quint32 yStep = yMove.step();
        qToBigEndian(static_cast<quint16>(yShort ? yMove.magnitude << 8 : yStep), m_yOut);
        m_yOut += ySame ? 0 : yShort ? 1 : 2;
        m_x += xStep;
        m_y += yStep;
        const int x = static_cast<int>(m_x);
        const int y = static_cast<int>(m_y);
        m_minX = std::min(m_minX, x);
        m_maxX = std::max(m_maxX, x);
        m_minY = std::min(m_minY, y);
        m_maxY = std::max(m_maxY, y);
        // The current run of equal flags stays in registers: its flag and how many points
        // repeat it. The first point's flag carries the overlap bit.
        if (flag == m_runFlag && m_runRepeats < 255) {
            ++m_runRepeats;
        } else {
            const bool first = m_runFlag == kNoRun;
            if (!first) {
                writeRun();
            }
            m_runFlag = flag | (first ? m_overlap : 0);
            m_runRepeats = 0;
        }
    }

    // Writes the last run, moves the coordinates behind the flags and returns the glyph's end.
    char *finish()
    {
        if (m_runFlag != kNoRun) {
            writeRun();
        }
        const qsizetype xBytes = m_xOut - m_xStart;
        const qsizetype yBytes = m_yOut - m_yStart;
        std::memmove(m_flagOut, m_xStart, xBytes);
        std::memmove(m_flagOut + xBytes, m_yStart, yBytes);
        return m_flagOut + xBytes + yBytes;
    }

    // The points' box; all zero without points.
    qint16 xMin() const { return hasPoints() ? static_cast<qint16>(m_minX) : 0; }
    qint16 yMin() const { return hasPoints() ? static_cast<qint16>(m_minY) : 0; }
    qint16 xMax() const { return hasPoints() ? static_cast<qint16>(m_maxX) : 0; }
    qint16 yMax() const { return hasPoints() ? static_cast<qint16>(m_maxY) : 0; }

private:
    // No flag byte has bits this high.
    static constexpr quint32 kNoRun = 0x100;

    bool hasPoints() const { return m_runFlag != kNoRun; }

    // A run is written as its flag, or as flag | REPEAT and the count.
    void writeRun()
    {
        m_flagOut[0] = static_cast<char>(m_runFlag | (m_runRepeats ? kRepeat : 0));
        if (m_runRepeats) {
            m_flagOut[1] = static_cast<char>(m_runRepeats);
            m_flagOut += 2;
        } else {
            m_flagOut += 1;
        }
    }

    char *m_flagOut;
    char *const m_xStart;
    char *const m_yStart;
    char *m_xOut;
    char *m_yOut;
    const quint32 m_overlap;
    quint32 m_x = 0;
    quint32 m_y = 0;
    int m_minX = std::numeric_limits<int>::max();
    int m_maxX = std::numeric_limits<int>::min();
    int m_minY = std::numeric_limits<int>::max();
    int m_maxY = std::numeric_limits<int>::min();
    quint32 m_runFlag = kNoRun;
    quint32 m_runRepeats = 0;
};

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
    GlyphPoint *out = points.data();
    decodeTriplets(flagBytes, reinterpret_cast<const uchar *>(data.data()) + start,
                   data.size() - start, nPoints, used,
                   [&out, x = quint32(0), y = quint32(0)](bool onCurve, PointMove xMove,
                                                          PointMove yMove) mutable {
                       x += xMove.step();
                       y += yMove.step();
                       *out++ = {onCurve, static_cast<int>(x), static_cast<int>(y)};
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
    SimplePointEncoder encoder(
        writeSimpleGlyphStart(at, glyph.numberOfContours, box, glyph.pointCounts,
                              glyph.instructions),
        qsizetype(glyph.points.size()), glyph.overlap);
    // Any two ints lie less than 2^32 apart, so a move's magnitude fits its 32 bits.
    qint64 previousX = 0;
    qint64 previousY = 0;
    for (const mk_woff::GlyphPoint &point : glyph.points) {
        const qint64 dx = point.x - previousX;
        const qint64 dy = point.y - previousY;
        encoder.add(point.onCurve, {quint32(dx < 0 ? -dx : dx), dx > 0},
                    {quint32(dy < 0 ? -dy : dy), dy > 0});
        previousX = point.x;
        previousY = point.y;
    }
    return encoder.finish();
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
    GlyfWriter writer(result.glyf, std::min<qsizetype>(data.size() * 2, kMaxDecodedBytes));
    std::vector<quint32> offsets;
    offsets.reserve(numGlyphs + 1);
    std::vector<quint16> pointCounts;
    for (quint32 glyph = 0; glyph < numGlyphs; ++glyph) {
        const qint16 numberOfContours = nContours.s16();
        if (!nContours.ok()) {
            return std::nullopt;
        }
        const bool hasBbox = bitSet(bboxBitmap, glyph);
        offsets.push_back(static_cast<quint32>(writer.used));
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
                || quint64(writer.used) + 12 + records.size() + program.size()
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
                || quint64(writer.used) + maxBytes > kMaxDecodedBytes) {
                return std::nullopt;
            }
            char *const glyphStart = writer.room(qsizetype(maxBytes) + 3);
            SimplePointEncoder encoder(
                writeSimpleGlyphStart(glyphStart, contourCount, box, pointCounts, program),
                qsizetype(pointCount), hasOverlapBitmap && bitSet(overlapBitmap, glyph));
            decodeTriplets(flagBytes,
                           reinterpret_cast<const uchar *>(data.data()) + tripletStart,
                           data.size() - tripletStart, pointCount, tripletBytesUsed,
                           [&encoder](bool onCurve, PointMove xMove, PointMove yMove) {
                               encoder.add(onCurve, xMove, yMove);
                           });
            char *const end = encoder.finish();
            if (!hasBbox) {
                // A glyph stored without its box gets its points' box.
                box[0] = encoder.xMin();
                box[1] = encoder.yMin();
                box[2] = encoder.xMax();
                box[3] = encoder.yMax();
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
    writer.out.resize(writer.used);
    offsets.push_back(static_cast<quint32>(writer.used));
    result.loca = buildLoca(offsets, indexFormat);
    return result;
}

} // namespace mk_woff
