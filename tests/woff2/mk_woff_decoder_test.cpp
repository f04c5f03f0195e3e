/*
 * Builds small WOFF files in memory, decodes them with decodeFontIfWoff and checks both the result
 * code and the bytes that come back. The files come from woff1File and a list of Woff1Table
 * entries, whose optional lengths and checksum let a test write a directory that contradicts its
 * data. Good files pass through decodedOrEmpty and then readSfnt, which splits the font into
 * header fields and tables to compare; for bad ones the result code from outcomeOf is enough.
 * Input that is not WOFF must come back unchanged, and the last test calls sfntChecksum directly.
 */
#include "woff2/mk_woff_test_files.h"
#include "woff2/src/mk_woff_decoder.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtEndian>

namespace {

// A failed decode is recorded by the EXPECT and gives an empty array, so the calling test carries
// on with no bytes instead of reading an empty optional.
QByteArray decodedOrEmpty(const QByteArray &file)
{
    const auto [result, bytes] = decodeFontIfWoff(file);
    EXPECT_EQ(result, WoffDecodeResult::ok);
    return bytes.value_or(QByteArray());
}

// Each table holds 8 bytes, a multiple of 4, so no padding enters the sizes the tests work out
// from the count.
std::vector<Woff1Table> tablesNamed(int count)
{
    std::vector<Woff1Table> tables;
    for (int i = 0; i < count; ++i) {
        // "AAA\0" + i keeps them in order.
        tables.emplace_back(0x41414100 + quint32(i), QByteArray(8, char('a' + i)), false);
    }
    return tables;
}

} // namespace

TEST(WoffDecoderTest, ThreeBytesAreNotWoffAndComeBackUnchanged)
{
    // These bytes match the start of a WOFF signature but are one short of its four.
    const QByteArray bytes("wOF", 3);
    const auto [result, out] = decodeFontIfWoff(bytes);
    EXPECT_EQ(result, WoffDecodeResult::notWoff);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, bytes);
}

TEST(WoffDecoderTest, PlainTrueTypeFontIsNotWoffAndUnchanged)
{
    // The test needs this font installed; the ASSERT ends it when the file cannot be opened.
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray font = file.readAll();
    const auto [result, out] = decodeFontIfWoff(font);
    EXPECT_EQ(result, WoffDecodeResult::notWoff);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, font);
}

TEST(WoffDecoderTest, FileOf43BytesIsMalformed)
{
    const QByteArray file = woff1File(kTrueType, {});
    ASSERT_EQ(file.size(), 44);
    // One byte less than the header has to fail, while the full 44 bytes pass below, which pins
    // the limit exactly.
    EXPECT_EQ(outcomeOf(file.left(43)), WoffDecodeResult::malformed);
    // The 44-byte header alone is a font of no tables.
    EXPECT_EQ(readSfnt(decodedOrEmpty(file)).numTables, 0);
}

TEST(WoffDecoderTest, NumTablesBeyondTheFileIsMalformed)
{
    QByteArray file = woff1File(kTrueType, tablesNamed(2));
    // The table count sits at byte 12 of the header. Raising it from 2 to 3 moves no data, so the
    // third entry would be read out of the table bytes from 84 on.
    qToBigEndian<quint16>(3, file.data() + 12);
    // Two entries of 20 bytes and 16 bytes of data: a third entry would end at 104 > 100.
    ASSERT_LT(file.size(), 44 + 20 * 3 + 1);
    EXPECT_EQ(outcomeOf(file), WoffDecodeResult::malformed);
}

TEST(WoffDecoderTest, UncompressedAndCompressedTablesComeOutWhole)
{
    Woff1Table stored {tagOf("cvt "), QByteArray("\x01\x02\x03\x04\x05\x06\x07", 7), false};
    Woff1Table deflated {tagOf("name"), QByteArray(300, 'n'), true};
    deflated.origChecksum = 0xDEADBEEF;
    const SfntFont font = readSfnt(decodedOrEmpty(woff1File(0x4F54544F, {stored, deflated})));
    EXPECT_EQ(font.flavor, 0x4F54544Fu);
    EXPECT_EQ(font.tables.at(tagOf("cvt ")).data, stored.data);
    EXPECT_EQ(font.tables.at(tagOf("name")).data, deflated.data);
    // The stored checksum is carried over, not recomputed.
    EXPECT_EQ(font.tables.at(tagOf("name")).checksum, 0xDEADBEEFu);
}

TEST(WoffDecoderTest, InconsistentLengthsAreMalformed)
{
    struct Case {
        const char *name;
        Woff1Table table;
    };
    const QByteArray data(100, 'x');
    // In WOFF 1 a compLength equal to origLength means stored, a smaller one means zlib, and a
    // larger one is an error. With 100 raw bytes, an origLength of 99 breaks that rule, while 101
    // makes the same bytes count as compressed, so they reach inflate and fail there.
    const Case cases[] = {
        {"stored longer than the original", {tagOf("cvt "), data, false, 99u}},
        {"inflates one byte short", {tagOf("cvt "), data, true, 101u}},
        {"inflates past the original", {tagOf("cvt "), data, true, 99u}},
        {"compLength past the file", {tagOf("cvt "), data, false, std::nullopt, 200u}},
        {"not a zlib stream", {tagOf("cvt "), data, false, 101u}},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(outcomeOf(woff1File(kTrueType, {test.table})), WoffDecodeResult::malformed)
            << test.name;
    }
}

TEST(WoffDecoderTest, EntriesOutOfTagOrderComeOutSortedWithOffsetsInThatOrder)
{
    std::vector<Woff1Table> tables = {
        {tagOf("name"), QByteArray(5, 'n'), false},
        {tagOf("OS/2"), QByteArray(6, 'o'), false},
        {tagOf("cmap"), QByteArray(8, 'c'), false},
    };
    const QByteArray decoded = decodedOrEmpty(woff1File(kTrueType, tables));
    const SfntFont font = readSfnt(decoded);
    // Tags sort as big-endian numbers, so capitals come first: 'O' is 0x4F, 'c' is 0x63 and 'n' is
    // 0x6E.
    const std::vector<quint32> expected = {tagOf("OS/2"), tagOf("cmap"), tagOf("name")};
    EXPECT_EQ(font.tagOrder, expected);
    // A 12-byte header and three 16-byte records put the first table at 60, the next two at 68 and
    // 76, and the end of the font at 84.
    const qsizetype first = 12 + 16 * 3;
    EXPECT_EQ(font.tables.at(tagOf("OS/2")).offset, quint32(first));
    EXPECT_EQ(font.tables.at(tagOf("cmap")).offset, quint32(first + 8));
    EXPECT_EQ(font.tables.at(tagOf("name")).offset, quint32(first + 16));
    // 6 bytes of OS/2 take 2 bytes of padding; 5 bytes of name take 3.
    EXPECT_EQ(decoded.mid(first + 6, 2), QByteArray(2, '\0'));
    // Without a length, mid runs to the end, so this also shows that nothing follows the padding.
    EXPECT_EQ(decoded.mid(first + 16 + 5), QByteArray(3, '\0'));
    EXPECT_EQ(decoded.size(), first + 8 + 8 + 8);
}

TEST(WoffDecoderTest, SearchFieldsFollowTheTableCount)
{
    struct Case {
        int tables;
        quint16 searchRange;
        quint16 entrySelector;
        quint16 rangeShift;
    };
    // searchRange is 16 times the largest power of two not above the count, entrySelector is that
    // power's exponent, and rangeShift is count * 16 - searchRange. For 9 tables: 16 * 8 = 128, 3,
    // and 144 - 128 = 16. For none, 0 - 16 wraps to 0xFFF0 in 16 bits.
    for (const Case test : {Case {9, 128, 3, 16}, Case {16, 256, 4, 0}, Case {1, 16, 0, 0},
                            Case {0, 16, 0, 0xFFF0}}) {
        const SfntFont font =
            readSfnt(decodedOrEmpty(woff1File(kTrueType, tablesNamed(test.tables))));
        EXPECT_EQ(font.numTables, test.tables);
        EXPECT_EQ(font.searchRange, test.searchRange) << test.tables;
        EXPECT_EQ(font.entrySelector, test.entrySelector) << test.tables;
        EXPECT_EQ(font.rangeShift, test.rangeShift) << test.tables;
    }
}

TEST(WoffDecoderTest, ChecksumPadsTheLastWordWithZeros)
{
    EXPECT_EQ(mk_woff::sfntChecksum(QByteArrayView("\x01\x02\x03", 3)), 0x01020300u);
    EXPECT_EQ(mk_woff::sfntChecksum(QByteArrayView("\0\0\0\x01\0\0\0\x02", 8)), 3u);
    // The sum wraps at 32 bits: 0xFFFFFFFF + 2 leaves 1.
    EXPECT_EQ(mk_woff::sfntChecksum(QByteArrayView("\xFF\xFF\xFF\xFF\0\0\0\x02", 8)), 1u);
    EXPECT_EQ(mk_woff::sfntChecksum(QByteArrayView()), 0u);
}
