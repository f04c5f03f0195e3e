#pragma once

// The pieces of the WOFF decoders, apart for their tests; decodeFontIfWoff is the one entry.

#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder.h"

#include <QByteArrayView>
#include <QList>

#include <map>
#include <optional>
#include <span>
#include <vector>

namespace mk_woff {

// No decoded font may be larger: WOFF 1.0 origLengths and WOFF2 table lengths above it in sum
// make a file malformed before anything is allocated for it.
constexpr quint64 kMaxDecodedBytes = quint64(64) * 1024 * 1024;

constexpr quint32 kTagHead = 0x68656164; // "head"
constexpr quint32 kTagHhea = 0x68686561; // "hhea"
constexpr quint32 kTagHmtx = 0x686D7478; // "hmtx"
constexpr quint32 kTagGlyf = 0x676C7966; // "glyf"
constexpr quint32 kTagLoca = 0x6C6F6361; // "loca"

// --- sfnt output, shared by both decoders -----------------------------------------------------

// One table of the output font; offset is assigned by layOutSfnt.
struct SfntRecord {
    quint32 tag = 0;
    quint32 checksum = 0;
    quint32 length = 0;
    quint32 offset = 0;
};

// The OpenType table checksum: big-endian 32-bit words summed modulo 2^32, a last partial word
// padded with zeros on the right.
quint32 sfntChecksum(QByteArrayView bytes);

// Assigns each record (already in tag order) its 4-aligned offset after the table records, and
// returns the font's total size.
quint64 layOutSfnt(std::span<SfntRecord> records);

// Writes the offset table and the records at the start of `font`, and zeroes every table's
// padding; the tables' own bytes are the caller's.
void writeSfntDirectory(char *font, quint32 flavor, std::span<const SfntRecord> records);

// --- WOFF 1.0 -----------------------------------------------------------------------------------

struct WoffEntry {
    quint32 tag = 0;
    quint32 offset = 0;
    quint32 compLength = 0;
    quint32 origLength = 0;
    quint32 origChecksum = 0;
};

std::optional<QByteArray> decodeWoff1(QByteArrayView bytes);

// --- WOFF2 --------------------------------------------------------------------------------------

// ok with the sfnt bytes, collection, or malformed.
WoffDecodeOutcome decodeWoff2(QByteArrayView bytes);

struct W2Entry {
    quint32 tag = 0;
    bool transformed = false;
    quint64 offset = 0; // in the decompressed block
    quint64 length = 0; // transformLength when transformed, else origLength
    quint32 origLength = 0;
};

// The WOFF 2.0 known-tag table, index 0 (cmap) to 62 (Sill).
quint32 knownTableTag(int index);

// UIntBase128: 1 to 5 bytes of 7 bits each, most significant first.
std::optional<quint32> base128(MkFontDataReader &reader);
// 255UInt16; inline, as it is read for every contour and glyph.
inline std::optional<quint16> read255UShort(MkFontDataReader &reader)
{
    constexpr quint8 kWordCode = 253;
    constexpr quint8 kOneMoreByteCode2 = 254;
    constexpr quint8 kOneMoreByteCode1 = 255;
    constexpr quint16 kLowestUCode = 253;
    const quint8 code = reader.u8();
    quint16 value = code;
    if (code == kWordCode) {
        value = reader.u16();
    } else if (code == kOneMoreByteCode1) {
        value = kLowestUCode + reader.u8();
    } else if (code == kOneMoreByteCode2) {
        value = kLowestUCode * 2 + reader.u8();
    }
    if (!reader.ok()) {
        return std::nullopt;
    }
    return value;
}

struct GlyphPoint {
    bool onCurve = false;
    int x = 0;
    int y = 0;
};

// Decodes nPoints triplets from data[start, start + available) into `points`; gives the number
// of data bytes used, or none when a flag is missing or the data runs out.
std::optional<qsizetype> tripletDecode(QByteArrayView flags, QByteArrayView data, qsizetype start,
                                       qsizetype available, quint32 nPoints,
                                       std::vector<GlyphPoint> &points);

struct CompositeSize {
    qsizetype size = 0;
    bool hasInstructions = false;
};

// The byte size of the component records of a composite glyph at `position`.
std::optional<CompositeSize> sizeOfComposite(QByteArrayView data, qsizetype position);

struct SimpleGlyph {
    quint16 numberOfContours = 0;
    qint16 xMin = 0;
    qint16 yMin = 0;
    qint16 xMax = 0;
    qint16 yMax = 0;
    std::span<const quint16> pointCounts; // one per contour
    std::span<const GlyphPoint> points;
    QByteArrayView instructions;
    bool overlap = false;
};

// Appends one TrueType simple glyph to `out`.
void buildSimpleGlyph(const SimpleGlyph &glyph, QByteArray &out);

// Each offset as 32 bits when indexFormat is not 0, else halved into 16 bits.
QByteArray buildLoca(std::span<const quint32> offsets, quint16 indexFormat);

struct GlyfReconstruction {
    QByteArray glyf; // empty when written into a caller's buffer
    qsizetype glyfLength = 0;
    QByteArray loca;
    std::vector<qint16> xMins; // one per glyph
    quint16 numGlyphs = 0;
};

std::optional<GlyfReconstruction> reconstructGlyf(QByteArrayView data, quint32 locaOrigLength);
// The same, writing the glyf table into `out` from `start` on and growing `out` to fit; the
// bytes behind the table are room it may have left.
std::optional<GlyfReconstruction> reconstructGlyf(QByteArrayView data, quint32 locaOrigLength,
                                                  QByteArray &out, qsizetype start);

std::optional<QByteArray> reconstructHmtx(QByteArrayView data, quint32 numGlyphs,
                                          quint32 numberOfHMetrics,
                                          std::span<const qint16> xMins);

} // namespace mk_woff
