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
    qint8 xSign;
    qint8 ySign;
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
                        qint8(row.xSign ? row.xSign : 1),
                        qint8(row.ySign ? row.ySign : 1)};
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

// Coordinates wrap like the 16-bit values they end up as, so hostile deltas cannot overflow.
int wrappingAdd(int a, int b)
{
    return static_cast<int>(static_cast<quint32>(a) + static_cast<quint32>(b));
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
    points.resize(nPoints);
    const auto *in = reinterpret_cast<const uchar *>(data.data()) + start;
    qsizetype used = 0;
    int x = 0;
    int y = 0;
    for (quint32 i = 0; i < nPoints; ++i) {
        const quint8 flag = static_cast<quint8>(flags[i]);
        const TripletDecoding &row = kTripletDecodings[flag & 0x7F];
        const qsizetype left = available - used;
        if (row.dataBytes > left) {
            return std::nullopt;
        }
        quint32 word = 0;
        if (left >= 4) {
            word = qFromBigEndian<quint32>(in + used);
        } else {
            uchar last[4] = {0, 0, 0, 0};
            std::memcpy(last, in + used, left);
            word = qFromBigEndian<quint32>(last);
        }
        used += row.dataBytes;
        const int dx = int(((word >> row.xShift) & row.xMask) + row.deltaX);
        const int dy = int(((word >> row.yShift) & row.yMask) + row.deltaY);
        x = wrappingAdd(x, row.xSign * dx);
        y = wrappingAdd(y, row.ySign * dy);
        points[i] = {(flag & 0x80) == 0, x, y};
    }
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
    const auto pointCount = static_cast<qsizetype>(glyph.points.size());
    put16(at, glyph.numberOfContours);
    put16(at, static_cast<quint16>(glyph.xMin));
    put16(at, static_cast<quint16>(glyph.yMin));
    put16(at, static_cast<quint16>(glyph.xMax));
    put16(at, static_cast<quint16>(glyph.yMax));
    quint32 endPoint = 0;
    for (const quint16 count : glyph.pointCounts) {
        endPoint += count;
        put16(at, static_cast<quint16>(endPoint - 1));
    }
    put16(at, static_cast<quint16>(glyph.instructions.size()));
    if (!glyph.instructions.isEmpty()) {
        std::memcpy(at, glyph.instructions.data(), glyph.instructions.size());
        at += glyph.instructions.size();
    }
    // Flags, x bytes and y bytes are written in one pass into three regions sized for the worst
    // case, then moved together.
    char *flagOut = at;
    char *const xStart = at + pointCount;
    char *const yStart = xStart + 2 * pointCount;
    char *xOut = xStart;
    char *yOut = yStart;
    // The current run of equal flags stays in registers: its flag and how many points repeat it.
    // A run is written as its flag, or as flag | REPEAT and the count.
    quint32 runFlag = 0;
    quint32 runRepeats = 0;
    const auto writeRun = [&flagOut](quint32 flag, quint32 repeats) {
        flagOut[0] = static_cast<char>(flag | (repeats ? kRepeat : 0));
        if (repeats) {
            flagOut[1] = static_cast<char>(repeats);
            flagOut += 2;
        } else {
            flagOut += 1;
        }
    };
    qint64 previousX = 0;
    qint64 previousY = 0;
    for (qsizetype i = 0; i < pointCount; ++i) {
        const mk_woff::GlyphPoint &point = glyph.points[i];
        quint32 flag = point.onCurve ? kOnCurve : 0;
        // Both forms of a coordinate are stored and the cursor moves by the one that applies,
        // which keeps the loop free of unpredictable branches; the regions have room for it.
        const qint64 dx = qint64(point.x) - previousX;
        const bool xSame = dx == 0;
        const bool xShort = !xSame && quint64(dx + 255) <= 510;
        const quint32 xMagnitude = quint32(dx > 0 ? dx : -dx);
        flag |= xSame ? kXSameOrPositive
                      : xShort ? (kXShort | (dx > 0 ? kXSameOrPositive : 0)) : 0;
        qToBigEndian(static_cast<quint16>(xShort ? xMagnitude << 8 : quint64(dx)), xOut);
        xOut += xSame ? 0 : xShort ? 1 : 2;
        const qint64 dy = qint64(point.y) - previousY;
        const bool ySame = dy == 0;
        const bool yShort = !ySame && quint64(dy + 255) <= 510;
        const quint32 yMagnitude = quint32(dy > 0 ? dy : -dy);
        flag |= ySame ? kYSameOrPositive
                      : yShort ? (kYShort | (dy > 0 ? kYSameOrPositive : 0)) : 0;
        qToBigEndian(static_cast<quint16>(yShort ? yMagnitude << 8 : quint64(dy)), yOut);
        yOut += ySame ? 0 : yShort ? 1 : 2;
        previousX = point.x;
        previousY = point.y;
        if (i == 0) {
            runFlag = flag | (glyph.overlap ? kOverlapSimple : 0);
        } else if (flag == runFlag && runRepeats < 255) {
            ++runRepeats;
        } else {
            writeRun(runFlag, runRepeats);
            runFlag = flag;
            runRepeats = 0;
        }
    }
    if (pointCount > 0) {
        writeRun(runFlag, runRepeats);
    }
    const qsizetype xBytes = xOut - xStart;
    const qsizetype yBytes = yOut - yStart;
    std::memmove(flagOut, xStart, xBytes);
    std::memmove(flagOut + xBytes, yStart, yBytes);
    return flagOut + xBytes + yBytes;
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
    std::vector<GlyphPoint> points;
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
            const qsizetype tripletStart = glyphs.position();
            const qsizetype tripletBytes =
                std::max<qint64>(0, qint64(glyphStreamEnd) - tripletStart);
            const std::optional<qsizetype> used =
                tripletDecode(pointFlags, data, tripletStart, tripletBytes,
                              static_cast<quint32>(pointTotal), points);
            if (!used) {
                return std::nullopt;
            }
            glyphs.skip(*used);
            const std::optional<quint16> instructionLength = read255UShort(glyphs);
            if (!instructionLength) {
                return std::nullopt;
            }
            SimpleGlyph simple;
            simple.numberOfContours = contourCount;
            simple.pointCounts = pointCounts;
            simple.points = points;
            simple.instructions = instructions.bytes(*instructionLength);
            simple.overlap = hasOverlapBitmap && bitSet(overlapBitmap, glyph);
            if (hasBbox) {
                simple.xMin = bboxes.s16();
                simple.yMin = bboxes.s16();
                simple.xMax = bboxes.s16();
                simple.yMax = bboxes.s16();
            } else if (!points.empty()) {
                int minX = points[0].x;
                int maxX = minX;
                int minY = points[0].y;
                int maxY = minY;
                for (const GlyphPoint &point : points) {
                    minX = std::min(minX, point.x);
                    maxX = std::max(maxX, point.x);
                    minY = std::min(minY, point.y);
                    maxY = std::max(maxY, point.y);
                }
                simple.xMin = static_cast<qint16>(minX);
                simple.yMin = static_cast<qint16>(minY);
                simple.xMax = static_cast<qint16>(maxX);
                simple.yMax = static_cast<qint16>(maxY);
            }
            const quint64 maxBytes = simpleGlyphMaxBytes(
                contourCount, simple.instructions.size(), qsizetype(points.size()));
            if (!instructions.ok() || !bboxes.ok()
                || quint64(writer.used) + maxBytes > kMaxDecodedBytes) {
                return std::nullopt;
            }
            result.xMins[glyph] = simple.xMin;
            char *const end = writeSimpleGlyph(simple, writer.room(qsizetype(maxBytes) + 3));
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
