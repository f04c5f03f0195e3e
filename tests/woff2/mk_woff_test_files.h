#pragma once

// Builders of small WOFF 1.0 and WOFF2 files for the decoder tests, and readers of the sfnt
// they decode to.

#include <QByteArray>

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "woff2/src/mk_woff_decoder.h"

// The sfnt version of TrueType outlines.
inline constexpr quint32 kTrueType = 0x00010000;

// The decoder's verdict on `file`, checking that bytes come with exactly the answers that give
// them.
WoffDecodeResult outcomeOf(const QByteArray &file);

QByteArray be16(quint16 value);
QByteArray be32(quint32 value);
quint32 tagOf(const char (&name)[5]);

// --- WOFF 1.0 ---

struct Woff1Table {
    Woff1Table(quint32 tableTag, QByteArray bytes, bool compressed = true,
               std::optional<quint32> original = std::nullopt,
               std::optional<quint32> stored = std::nullopt)
        : tag(tableTag), data(std::move(bytes)), compress(compressed), origLength(original),
          compLength(stored)
    {
    }

    quint32 tag = 0;
    QByteArray data;
    bool compress = true;
    std::optional<quint32> origLength;  // else data's size
    std::optional<quint32> compLength;  // else the stored bytes' size
    quint32 origChecksum = 0;
};

// Tables are stored in the given order, each at a 4-aligned offset after the directory.
QByteArray woff1File(quint32 flavor, const std::vector<Woff1Table> &tables);

// --- WOFF2 ---

struct Woff2Table {
    Woff2Table() = default;
    Woff2Table(quint32 tableTag, QByteArray bytes) : tag(tableTag), data(std::move(bytes)) {}

    quint32 tag = 0;
    QByteArray data; // the bytes in the block: transformed data when transformed
    bool transformed = false;
    bool explicitTag = false;          // flags 63 and the tag, even for a known tag
    std::optional<quint32> origLength; // else data's size
    std::optional<quint32> transformLength; // else data's size, for transformed tables
};

// blockSizeDelta adds zero bytes to (or takes bytes from the end of) the compressed block's
// content; rawDirectory replaces the written directory.
QByteArray woff2File(quint32 flavor, const std::vector<Woff2Table> &tables,
                     qsizetype blockSizeDelta = 0,
                     const std::optional<QByteArray> &rawDirectory = std::nullopt);
QByteArray brotliCompress(const QByteArray &bytes);

// A glyph for transformedGlyf: points are absolute, one list per contour.
struct TestPoint {
    bool onCurve = true;
    int x = 0;
    int y = 0;
};

struct TestGlyph {
    enum class Kind { empty, simple, composite };
    Kind kind = Kind::empty;
    std::vector<std::vector<TestPoint>> contours;
    std::optional<std::array<qint16, 4>> bbox; // sets the glyph's bbox bit
    QByteArray instructions;
    QByteArray compositeRecords;
    bool overlap = false;
};

QByteArray transformedGlyf(const std::vector<TestGlyph> &glyphs, quint16 indexFormat);

// --- sfnt ---

struct SfntTableRecord {
    quint32 checksum = 0;
    quint32 offset = 0;
    QByteArray data;
};

struct SfntFont {
    quint32 flavor = 0;
    quint16 numTables = 0;
    quint16 searchRange = 0;
    quint16 entrySelector = 0;
    quint16 rangeShift = 0;
    std::vector<quint32> tagOrder;
    std::map<quint32, SfntTableRecord> tables;
};

// Reads an sfnt's directory and tables; fails the calling test on a record outside the font.
SfntFont readSfnt(const QByteArray &font);
