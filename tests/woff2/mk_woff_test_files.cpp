/*
 * Assembles WOFF 1.0 and WOFF2 files byte by byte from big-endian fields, and takes the decoded
 * sfnt apart again so tests can compare tables. Both file builders write a header, then a
 * directory, then table data; the lengths a directory states can be overridden, so a file can
 * contradict its own contents. transformedGlyf makes the bytes that a Woff2Table carries as data
 * when its glyf table is marked transformed. The readers report trouble as non-fatal test failures
 * and still return a result.
 */
#include "woff2/mk_woff_test_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QtEndian>

QByteArray be16(quint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

quint32 tagOf(const char (&name)[5])
{
    // The array type admits exactly four characters and the terminating zero, so a short tag must
    // carry its space, as in "cvt ". tagOf("glyf") is 0x676C7966.
    return qFromBigEndian<quint32>(name);
}

namespace {

void padTo4(QByteArray &bytes)
{
    // A size of 5 grows to 8; a size that is already a multiple of 4, zero included, stays as it
    // is.
    while (bytes.size() % 4 != 0) {
        bytes.append('\0');
    }
}

QByteArray zlibCompress(const QByteArray &bytes)
{
    // length is the buffer's capacity going into compress2 and the number of bytes written coming
    // out, which is why the buffer is cut down afterwards. compressBound gives the worst case, so
    // incompressible data fits too.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &length,
              reinterpret_cast<const Bytef *>(bytes.constData()), static_cast<uLong>(bytes.size()),
              9);
    out.resize(static_cast<qsizetype>(length));
    return out;
}

QByteArray base128Of(quint32 value)
{
    // Seven bits a byte, highest group first. The lowest group is produced first, while bytes is
    // still empty, and so becomes the last byte, the one without the continuation bit. 300 gives
    // 0x82 0x2C; 0 still gives one byte because the loop body runs before the test.
    QByteArray bytes;
    do {
        bytes.prepend(static_cast<char>((value & 0x7F) | (bytes.isEmpty() ? 0 : 0x80)));
        value >>= 7;
    } while (value != 0);
    return bytes;
}

QByteArray uShort255Of(quint16 value)
{
    // 252 is the single byte 0xFC, while 253 becomes 0xFD 0x00 0xFD, since 253 itself announces a
    // 16-bit value. The format's shorter forms for values just above 252 are not used.
    if (value < 253) {
        return QByteArray(1, static_cast<char>(value));
    }
    return QByteArray(1, static_cast<char>(253)) + be16(value);
}

int knownIndex(quint32 tag)
{
    // A tag's position here is the index written into the WOFF2 flags byte, so the order must stay
    // that of the format's known-tag list, of which these are the first twelve. A tag not listed
    // gets 63, which means that the tag itself follows.
    static const quint32 known[] = {tagOf("cmap"), tagOf("head"), tagOf("hhea"), tagOf("hmtx"),
                                    tagOf("maxp"), tagOf("name"), tagOf("OS/2"), tagOf("post"),
                                    tagOf("cvt "), tagOf("fpgm"), tagOf("glyf"), tagOf("loca")};
    for (int i = 0; i < int(std::size(known)); ++i) {
        if (known[i] == tag) {
            return i;
        }
    }
    return 63;
}

} // namespace

QByteArray woff1File(quint32 flavor, const std::vector<Woff1Table> &tables)
{
    std::vector<QByteArray> stored;
    for (const Woff1Table &table : tables) {
        stored.push_back(table.compress ? zlibCompress(table.data) : table.data);
    }
    QByteArray file;
    file += be32(0x774F4646) + be32(flavor) + be32(0) + be16(quint16(tables.size())) + be16(0);
    // The fields so far take 16 bytes; zeros fill the header up to its 44.
    file += QByteArray(44 - file.size(), '\0');
    QByteArray data;
    // A directory entry takes 20 bytes, so with two tables the data starts at 84. If the first is
    // stored as 5 bytes, the second starts at 92.
    const qsizetype dataStart = 44 + 20 * qsizetype(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        const Woff1Table &table = tables[i];
        // The offset must be taken before this table joins data. The padding added after it counts
        // in the next offset but not in this table's length.
        file += be32(table.tag) + be32(quint32(dataStart + data.size()));
        file += be32(table.compLength.value_or(quint32(stored[i].size())));
        file += be32(table.origLength.value_or(quint32(table.data.size())));
        file += be32(table.origChecksum);
        data += stored[i];
        padTo4(data);
    }
    return file + data;
}

QByteArray brotliCompress(const QByteArray &bytes)
{
    size_t length = BrotliEncoderMaxCompressedSize(static_cast<size_t>(bytes.size()));
    QByteArray out(static_cast<qsizetype>(length), Qt::Uninitialized);
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          static_cast<size_t>(bytes.size()),
                          reinterpret_cast<const uint8_t *>(bytes.constData()), &length,
                          reinterpret_cast<uint8_t *>(out.data()));
    out.resize(static_cast<qsizetype>(length));
    return out;
}

QByteArray woff2File(quint32 flavor, const std::vector<Woff2Table> &tables,
                     qsizetype blockSizeDelta, const std::optional<QByteArray> &rawDirectory)
{
    QByteArray directory;
    QByteArray block;
    for (const Woff2Table &table : tables) {
        const bool glyfOrLoca = table.tag == tagOf("glyf") || table.tag == tagOf("loca");
        // For glyf and loca version 0 means transformed and 3 means stored plainly; for other
        // tables 0 is plain and 1 is transformed. A plain glyf with a known tag thus gets the
        // flags byte 10 | 3 << 6, or 0xCA.
        const int version = glyfOrLoca ? (table.transformed ? 0 : 3) : (table.transformed ? 1 : 0);
        const int index = table.explicitTag ? 63 : knownIndex(table.tag);
        directory.append(static_cast<char>(index | (version << 6)));
        if (index == 63) {
            directory += be32(table.tag);
        }
        directory += base128Of(table.origLength.value_or(quint32(table.data.size())));
        if (table.transformed) {
            directory += base128Of(table.transformLength.value_or(quint32(table.data.size())));
        }
        // Tables follow each other in the block without padding, so a decoder finds them by the
        // directory's lengths alone.
        block += table.data;
    }
    // The directory is already written, so a changed block no longer matches the lengths stated
    // there.
    if (blockSizeDelta < 0) {
        block.chop(-blockSizeDelta);
    } else {
        block += QByteArray(blockSizeDelta, '\0');
    }
    const QByteArray compressed = brotliCompress(block);
    QByteArray file = be32(0x774F4632) + be32(flavor) + be32(0)
                      + be16(quint16(tables.size())) + be16(0) + be32(0)
                      + be32(quint32(compressed.size()));
    file += QByteArray(48 - file.size(), '\0');
    file += rawDirectory.value_or(directory);
    file += compressed;
    // The total length is known once everything is appended, so it replaces the zero at offset 8
    // last.
    qToBigEndian(quint32(file.size()), file.data() + 8);
    return file;
}

QByteArray transformedGlyf(const std::vector<TestGlyph> &glyphs, quint16 indexFormat)
{
    QByteArray nContour, nPoints, flags, glyphStream, composite, bboxes, instructions;
    // This bitmap is rounded up to whole 4-byte units, the overlap bitmap to whole bytes: 33
    // glyphs need 8 and 5. Bits run from the highest down, so glyph 10 is 0x20 in byte 1.
    QByteArray bboxBitmap(4 * ((qsizetype(glyphs.size()) + 31) / 32), '\0');
    QByteArray overlapBitmap((qsizetype(glyphs.size()) + 7) / 8, '\0');
    bool anyOverlap = false;
    for (size_t g = 0; g < glyphs.size(); ++g) {
        const TestGlyph &glyph = glyphs[g];
        if (glyph.bbox) {
            bboxBitmap[qsizetype(g / 8)] = char(bboxBitmap[qsizetype(g / 8)] | (0x80 >> (g % 8)));
            for (const qint16 value : *glyph.bbox) {
                bboxes += be16(quint16(value));
            }
        }
        if (glyph.overlap) {
            anyOverlap = true;
            overlapBitmap[qsizetype(g / 8)] =
                char(overlapBitmap[qsizetype(g / 8)] | (0x80 >> (g % 8)));
        }
        switch (glyph.kind) {
        case TestGlyph::Kind::empty:
            nContour += be16(0);
            break;
        case TestGlyph::Kind::composite:
            nContour += be16(0xFFFF);
            composite += glyph.compositeRecords;
            // A decoder expects this length only if the component records flag instructions, so
            // compositeRecords must set that flag exactly when instructions is not empty. A simple
            // glyph writes its length even when it is 0.
            if (!glyph.instructions.isEmpty()) {
                glyphStream += uShort255Of(quint16(glyph.instructions.size()));
                instructions += glyph.instructions;
            }
            break;
        case TestGlyph::Kind::simple: {
            nContour += be16(quint16(glyph.contours.size()));
            // The position carries over from one contour to the next and restarts at the origin
            // for each glyph.
            int x = 0;
            int y = 0;
            for (const std::vector<TestPoint> &contour : glyph.contours) {
                nPoints += uShort255Of(quint16(contour.size()));
                for (const TestPoint &point : contour) {
                    // Rows 124 to 127: two 16-bit magnitudes, signs in the low two bits.
                    const int dx = point.x - x;
                    const int dy = point.y - y;
                    // From (10, 0) to (5, 7) on the curve, dx is -5 and dy is 7: the flag is 126
                    // and the stream gets 5 and 7. Off the curve the flag would be 254.
                    flags.append(static_cast<char>(124 + (dx >= 0 ? 1 : 0) + (dy >= 0 ? 2 : 0)
                                                   + (point.onCurve ? 0 : 0x80)));
                    glyphStream += be16(quint16(std::abs(dx))) + be16(quint16(std::abs(dy)));
                    x = point.x;
                    y = point.y;
                }
            }
            glyphStream += uShort255Of(quint16(glyph.instructions.size()));
            instructions += glyph.instructions;
            break;
        }
        }
    }
    QByteArray bboxStream = bboxBitmap + bboxes;
    QByteArray data = be16(0) + be16(anyOverlap ? 1 : 0) + be16(quint16(glyphs.size()))
                      + be16(indexFormat);
    // The sizes must be listed in the order in which the streams are joined below. The overlap
    // bitmap has no size here: the option bit announces it and the glyph count gives its length.
    for (const QByteArray *stream : {&nContour, &nPoints, &flags, &glyphStream, &composite,
                                     &bboxStream, &instructions}) {
        data += be32(quint32(stream->size()));
    }
    data += nContour + nPoints + flags + glyphStream + composite + bboxStream + instructions;
    if (anyOverlap) {
        data += overlapBitmap;
    }
    return data;
}

SfntFont readSfnt(const QByteArray &font)
{
    SfntFont result;
    if (font.size() < 12) {
        ADD_FAILURE() << "an sfnt of " << font.size() << " bytes";
        return result;
    }
    const char *data = font.constData();
    result.flavor = qFromBigEndian<quint32>(data);
    result.numTables = qFromBigEndian<quint16>(data + 4);
    result.searchRange = qFromBigEndian<quint16>(data + 6);
    result.entrySelector = qFromBigEndian<quint16>(data + 8);
    result.rangeShift = qFromBigEndian<quint16>(data + 10);
    if (font.size() < 12 + 16 * qsizetype(result.numTables)) {
        ADD_FAILURE() << "the table records run past the font";
        return result;
    }
    for (int i = 0; i < result.numTables; ++i) {
        const char *record = data + 12 + 16 * i;
        const quint32 tag = qFromBigEndian<quint32>(record);
        SfntTableRecord table;
        table.checksum = qFromBigEndian<quint32>(record + 4);
        table.offset = qFromBigEndian<quint32>(record + 8);
        const quint32 length = qFromBigEndian<quint32>(record + 12);
        // The sum is taken in 64 bits, since a large offset plus a length could wrap in 32 and
        // pass. A rejected record is skipped, so tables may hold fewer entries than numTables.
        if (quint64(table.offset) + length > quint64(font.size())) {
            ADD_FAILURE() << "table " << i << " runs past the font";
            continue;
        }
        table.data = font.mid(table.offset, length);
        // tagOrder keeps the directory's order and any repeats; the map is sorted by tag and keeps
        // the last record of a repeated one.
        result.tagOrder.push_back(tag);
        result.tables[tag] = table;
    }
    return result;
}

WoffDecodeResult outcomeOf(const QByteArray &file)
{
    const auto [result, bytes] = decodeFontIfWoff(file);
    EXPECT_EQ(bytes.has_value(),
              result == WoffDecodeResult::ok || result == WoffDecodeResult::notWoff);
    return result;
}
