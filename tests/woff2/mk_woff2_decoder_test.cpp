/*
 * Exercises the WOFF2 decoder on files and byte strings made for the purpose. Small builders
 * describe tables and glyphs, woff2File packs them, and the tests either ask for the outcome or
 * read the decoded sfnt back table by table. Other tests call the building blocks directly: the
 * variable-length numbers, the point triplets, composite sizes, the glyph writer, the metrics and
 * the checksum. Many pair a broken input with a nearly equal good one, so a refusal can be put
 * down to the one difference.
 */
#include "woff2/mk_woff_test_files.h"
#include "woff2/src/mk_font_data_reader.h"
#include "woff2/src/mk_woff_decoder.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

// An unexpected refusal is reported here, and an empty array then goes to the reader in place of
// the missing font.
SfntFont decoded(const QByteArray &file)
{
    const auto [result, bytes] = decodeFontIfWoff(file);
    EXPECT_EQ(result, WoffDecodeResult::ok);
    return readSfnt(bytes.value_or(QByteArray()));
}

QByteArray headTable()
{
    // The version is at 0, the adjustment at 8 and the magic number of the table at 12. The stale
    // value lets a test show that the decoder replaces the adjustment instead of keeping it.
    QByteArray head(54, '\0');
    qToBigEndian<quint32>(0x00010000, head.data());
    qToBigEndian<quint32>(0x12345678, head.data() + 8); // a stale checkSumAdjustment
    qToBigEndian<quint32>(0x5F0F3CF5, head.data() + 12);
    return head;
}

QByteArray hheaTable(quint16 numberOfHMetrics)
{
    QByteArray hhea(36, '\0');
    // The number of full metrics is the last field of the 36 bytes. It tells where hmtx changes
    // from pairs of advance and bearing to bearings alone.
    qToBigEndian<quint16>(numberOfHMetrics, hhea.data() + 34);
    return hhea;
}

Woff2Table plain(quint32 tag, QByteArray data)
{
    Woff2Table table;
    table.tag = tag;
    table.data = std::move(data);
    return table;
}

// The index format is stored with the transformed glyphs and selects the loca form to rebuild: 1
// for 4-byte offsets, 0 for 2-byte halved ones.
Woff2Table transformedGlyfTable(const std::vector<TestGlyph> &glyphs, quint16 indexFormat = 1)
{
    Woff2Table table;
    table.tag = tagOf("glyf");
    table.data = transformedGlyf(glyphs, indexFormat);
    table.transformed = true;
    table.origLength = 0;
    return table;
}

// A transformed loca carries no data, since its offsets follow from the rebuilt glyphs. Its stated
// length must be the number of glyphs plus one, times the entry size: 8 for one glyph in the long
// form.
Woff2Table transformedLoca(quint32 origLength)
{
    Woff2Table table;
    table.tag = tagOf("loca");
    table.transformed = true;
    table.origLength = origLength;
    return table;
}

TestGlyph simpleGlyph(std::vector<std::vector<TestPoint>> contours)
{
    TestGlyph glyph;
    glyph.kind = TestGlyph::Kind::simple;
    glyph.contours = std::move(contours);
    return glyph;
}

TestGlyph compositeGlyph(bool withBbox)
{
    TestGlyph glyph;
    glyph.kind = TestGlyph::Kind::composite;
    // One component: flags ARG_1_AND_2_ARE_WORDS, glyph 0, offsets (10, 20).
    glyph.compositeRecords = be16(0x0001) + be16(0) + be16(10) + be16(20);
    if (withBbox) {
        // The order is xMin, yMin, xMax, yMax. A composite holds no points of its own from which
        // its box could be taken, so it must be given.
        glyph.bbox = std::array<qint16, 4> {-5, -6, 70, 80};
    }
    return glyph;
}

// The points are absolute, two on the curve and one off it. The box over them, including the
// off-curve point, is (10, -40) to (110, 0).
const TestGlyph kTriangle = simpleGlyph({{{true, 10, 0}, {true, 110, 0}, {false, 60, -40}}});

std::optional<quint32> base128Of(const QByteArray &bytes)
{
    MkFontDataReader reader(bytes);
    return mk_woff::base128(reader);
}

std::optional<quint16> uShort255Of(const QByteArray &bytes)
{
    MkFontDataReader reader(bytes);
    return mk_woff::read255UShort(reader);
}

} // namespace

TEST(Woff2DecoderTest, ShortFileAndEmptyDirectoryAreMalformed)
{
    const QByteArray file = woff2File(kTrueType, {plain(tagOf("cmap"), "abcd")});
    // The WOFF2 header has 48 bytes, so 47 is the longest input that is too short for it.
    EXPECT_EQ(outcomeOf(file.left(47)), WoffDecodeResult::malformed);
    QByteArray header = file.left(48);
    // The table count is at offset 12. The header is otherwise intact, which leaves the zero count
    // as the reason for the refusal.
    qToBigEndian<quint16>(0, header.data() + 12);
    EXPECT_EQ(outcomeOf(header), WoffDecodeResult::malformed);
    // The untouched file decodes, so the two refusals above come from the changes and not from the
    // builder.
    EXPECT_EQ(outcomeOf(file), WoffDecodeResult::ok);
}

TEST(Woff2DecoderTest, CollectionFlavourIsRefusedAsCollection)
{
    const auto [result, bytes] =
        decodeFontIfWoff(woff2File(0x74746366, {plain(tagOf("cmap"), "abcd")}));
    // A collection has a result of its own, apart from malformed, so that callers can give a
    // different message.
    EXPECT_EQ(result, WoffDecodeResult::collection);
    EXPECT_FALSE(bytes.has_value());
}

TEST(Woff2DecoderTest, ExplicitTagOutsideTheKnownTable)
{
    Woff2Table table = plain(tagOf("Zapq"), "payload");
    // The directory then carries the four tag bytes instead of an index into the known tags. Zapq
    // differs from the known tag Zapf in one letter, so a decoder that confused them would show
    // it.
    table.explicitTag = true;
    const SfntFont font = decoded(woff2File(kTrueType, {table}));
    ASSERT_EQ(font.tagOrder.size(), 1u);
    EXPECT_EQ(font.tagOrder[0], tagOf("Zapq"));
    EXPECT_EQ(font.tables.at(tagOf("Zapq")).data, QByteArray("payload"));
}

TEST(Woff2DecoderTest, KnownTagTableRunsFromCmapToSill)
{
    // The index has six bits and 63 announces an explicit tag, so 62 is the last entry. The
    // samples between the ends would notice an entry left out or moved.
    EXPECT_EQ(mk_woff::knownTableTag(0), tagOf("cmap"));
    EXPECT_EQ(mk_woff::knownTableTag(6), tagOf("OS/2"));
    EXPECT_EQ(mk_woff::knownTableTag(13), tagOf("CFF "));
    EXPECT_EQ(mk_woff::knownTableTag(36), tagOf("SVG "));
    EXPECT_EQ(mk_woff::knownTableTag(57), tagOf("Zapf"));
    EXPECT_EQ(mk_woff::knownTableTag(62), tagOf("Sill"));
}

TEST(Woff2DecoderTest, UIntBase128)
{
    struct Case {
        QByteArray bytes;
        std::optional<quint32> value;
    };
    // Each byte adds seven bits, and a set high bit means that another byte follows: 81 00 is 1 *
    // 128 + 0 = 128. Five bytes hold 35 bits, so the first may contribute at most 0x0F. 0x90 would
    // contribute 16 * 2^28 = 2^32, which no longer fits.
    const Case cases[] = {
        {QByteArray("\x3F", 1), 63},
        {QByteArray("\x81\x00", 2), 128},
        {QByteArray("\x8F\xFF\xFF\xFF\x7F", 5), 0xFFFFFFFFu},
        {QByteArray("\x80\x01", 2), std::nullopt},             // a leading zero group
        {QByteArray("\x81\x81\x81\x81\x81\x01", 6), std::nullopt}, // five continuation bytes
        {QByteArray("\x90\x80\x80\x80\x00", 5), std::nullopt}, // past 32 bits
        {QByteArray("\x81", 1), std::nullopt},                 // runs out
        {QByteArray(), std::nullopt},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(base128Of(test.bytes), test.value) << test.bytes.toHex().constData();
    }
    // The same readings in a directory make the file malformed.
    for (const QByteArray &origLength :
         {QByteArray("\x80\x01", 2), QByteArray("\x81\x81\x81\x81\x81\x01", 6)}) {
        // The zero byte is the flags byte for known tag 0, cmap, and the bad number stands where
        // the original length is read.
        const QByteArray directory = QByteArray(1, '\0') + origLength;
        EXPECT_EQ(outcomeOf(woff2File(kTrueType, {plain(tagOf("cmap"), "x")}, 0, directory)),
                  WoffDecodeResult::malformed);
    }
}

TEST(Woff2DecoderTest, UShort255)
{
    struct Case {
        QByteArray bytes;
        std::optional<quint16> value;
    };
    // Bytes up to 252 stand for themselves. 253 announces a two-byte value, 255 adds 253 to the
    // next byte and 254 adds 506: 5 + 253 = 258 and 5 + 506 = 511. So 258 has two spellings, and
    // both are accepted.
    const Case cases[] = {
        {QByteArray("\xFC", 1), 252},
        {QByteArray("\xFD\x01\x02", 3), 258},
        {QByteArray("\xFF\x05", 2), 258},
        {QByteArray("\xFE\x05", 2), 511},
        {QByteArray("\xFD\x01", 2), std::nullopt},
        {QByteArray("\xFE", 1), std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(uShort255Of(test.bytes), test.value) << test.bytes.toHex().constData();
    }
}

TEST(Woff2DecoderTest, TransformedLocaMustHaveNoLength)
{
    // The stated length of 8 is right for one glyph in the long form, so the 4 bytes of data are
    // the one thing wrong. The second file differs in that point alone.
    Woff2Table loca = transformedLoca(8);
    loca.transformLength = 4;
    loca.data = QByteArray(4, '\0');
    EXPECT_EQ(outcomeOf(woff2File(kTrueType, {transformedGlyfTable({kTriangle}), loca})),
              WoffDecodeResult::malformed);
    EXPECT_EQ(outcomeOf(woff2File(kTrueType, {transformedGlyfTable({kTriangle}),
                                              transformedLoca(8)})),
              WoffDecodeResult::ok);
}

TEST(Woff2DecoderTest, BlockOneByteShortIsMalformedAndOneByteLongAccepted)
{
    const std::vector<Woff2Table> tables = {plain(tagOf("cmap"), "abcdefgh"),
                                            plain(tagOf("name"), "ijklmn")};
    // The third argument changes the size of the unpacked block against the 14 bytes that the two
    // tables need. A missing byte is an error; a surplus one is ignored.
    EXPECT_EQ(outcomeOf(woff2File(kTrueType, tables, -1)), WoffDecodeResult::malformed);
    const SfntFont font = decoded(woff2File(kTrueType, tables, 1));
    EXPECT_EQ(font.tables.at(tagOf("name")).data, QByteArray("ijklmn"));
    // A stream cut short, and one that is not Brotli at all.
    QByteArray cut = woff2File(kTrueType, tables);
    // Offset 20 of the header holds the compressed size. Halving it and cutting the file by the
    // same amount keeps the two in step, so the Brotli stream itself is what ends too early.
    const quint32 blockLength = qFromBigEndian<quint32>(cut.constData() + 20);
    qToBigEndian<quint32>(blockLength / 2, cut.data() + 20);
    EXPECT_EQ(outcomeOf(cut.left(cut.size() - blockLength + blockLength / 2)),
              WoffDecodeResult::malformed);
    QByteArray garbage = woff2File(kTrueType, tables);
    // The compressed block is the last thing in the file, so its start is found by counting back
    // from the end.
    garbage.replace(garbage.size() - blockLength, blockLength, QByteArray(blockLength, '\xFF'));
    EXPECT_EQ(outcomeOf(garbage), WoffDecodeResult::malformed);
}

TEST(Woff2DecoderTest, LocaLengthMustMatchTheGlyphCount)
{
    // Two glyphs: a long loca has 12 bytes, a short one 6.
    const std::vector<TestGlyph> glyphs = {kTriangle, TestGlyph {}};
    struct Case {
        quint16 indexFormat;
        std::optional<quint32> locaOrigLength;
        WoffDecodeResult result;
    };
    for (const Case test : {Case {1, 12, WoffDecodeResult::ok}, Case {0, 6, WoffDecodeResult::ok},
                            Case {1, 6, WoffDecodeResult::malformed},
                            Case {0, 12, WoffDecodeResult::malformed},
                            Case {1, std::nullopt, WoffDecodeResult::malformed}}) {
        std::vector<Woff2Table> tables = {transformedGlyfTable(glyphs, test.indexFormat)};
        // The row without a length leaves loca out altogether; a transformed glyf on its own is
        // malformed.
        if (test.locaOrigLength) {
            tables.push_back(transformedLoca(*test.locaOrigLength));
        }
        EXPECT_EQ(outcomeOf(woff2File(kTrueType, tables)), test.result)
            << test.indexFormat << " " << test.locaOrigLength.value_or(0);
    }
}

TEST(Woff2DecoderTest, BboxBitsOfCompositeAndEmptyGlyphsAreChecked)
{
    struct Case {
        const char *name;
        TestGlyph glyph;
        WoffDecodeResult result;
    };
    TestGlyph emptyWithBbox;
    // An empty glyph has no outline, so even a well-formed box for it is an error.
    emptyWithBbox.bbox = std::array<qint16, 4> {0, 0, 1, 1};
    const Case cases[] = {
        {"composite with its bbox", compositeGlyph(true), WoffDecodeResult::ok},
        {"composite without its bbox", compositeGlyph(false), WoffDecodeResult::malformed},
        {"empty without a bbox", TestGlyph {}, WoffDecodeResult::ok},
        {"empty with a bbox", emptyWithBbox, WoffDecodeResult::malformed},
    };
    for (const Case &test : cases) {
        // The glyph under test comes second, after a good one, and loca is sized for two glyphs: 3
        // * 4 = 12.
        const QByteArray file = woff2File(
            kTrueType, {transformedGlyfTable({kTriangle, test.glyph}), transformedLoca(12)});
        EXPECT_EQ(outcomeOf(file), test.result) << test.name;
    }
}

TEST(Woff2DecoderTest, CompositeGlyphKeepsItsRecordsBboxAndInstructions)
{
    TestGlyph composite = compositeGlyph(true);
    // The bit 0x0100 says that instructions follow the last component. Without it the decoder
    // would not look for them.
    composite.compositeRecords = be16(0x0001 | 0x0100) + be16(0) + be16(10) + be16(20);
    composite.instructions = QByteArray("\xB0\x01", 2);
    const SfntFont font = decoded(woff2File(
        kTrueType, {transformedGlyfTable({kTriangle, composite}), transformedLoca(12)}));
    const QByteArray &glyf = font.tables.at(tagOf("glyf")).data;
    // Entry 1 of the long loca, at byte 4, is where the second glyph starts.
    const quint32 start =
        qFromBigEndian<quint32>(font.tables.at(tagOf("loca")).data.constData() + 4);
    // The contour count 0xFFFF is -1, the mark of a composite. The box follows, then the records
    // unchanged, then the instruction length and the instructions.
    const QByteArray expected = be16(0xFFFF) + be16(quint16(-5)) + be16(quint16(-6)) + be16(70)
                                + be16(80) + composite.compositeRecords + be16(2)
                                + composite.instructions;
    EXPECT_EQ(glyf.mid(start, expected.size()), expected);
    EXPECT_EQ(glyf.size() % 4, 0);
}

TEST(Woff2DecoderTest, SimpleGlyphWithoutBboxGetsItsPointsBoxAndLsb)
{
    // Flag bit 1 says that the bearings of the full metrics are left out. What follows are the two
    // advances and the bearing of the third glyph, which has no advance of its own.
    Woff2Table hmtx = plain(tagOf("hmtx"), QByteArray(1, '\x01') + be16(500) + be16(600)
                                               + be16(quint16(-7)));
    hmtx.transformed = true;
    TestGlyph boxed = kTriangle;
    // This box is wider than the points, so the bearing -9 below can only come from the given box;
    // the points would give 10.
    boxed.bbox = std::array<qint16, 4> {-9, -50, 200, 100};
    const SfntFont font = decoded(woff2File(
        kTrueType, {plain(tagOf("hhea"), hheaTable(2)),
                    transformedGlyfTable({kTriangle, boxed, TestGlyph {}}),
                    transformedLoca(16), hmtx}));
    const QByteArray &glyf = font.tables.at(tagOf("glyf")).data;
    // numberOfContours 1, then the points' box (10, -40)-(110, 0).
    EXPECT_EQ(glyf.left(10), be16(1) + be16(10) + be16(quint16(-40)) + be16(110) + be16(0));
    // Two full metrics with lsb from each glyph's xMin, then the third glyph's bearing.
    EXPECT_EQ(font.tables.at(tagOf("hmtx")).data,
              be16(500) + be16(10) + be16(600) + be16(quint16(-9)) + be16(quint16(-7)));
}

TEST(Woff2DecoderTest, ShortLocaHoldsHalvedOffsetsAndEmptyGlyphsRepeatThem)
{
    const SfntFont font = decoded(woff2File(
        kTrueType, {transformedGlyfTable({kTriangle, TestGlyph {}, kTriangle}, 0),
                    transformedLoca(8)}));
    const QByteArray &glyf = font.tables.at(tagOf("glyf")).data;
    // A halved offset can't express an odd position, so the glyph data has to be filled up to even
    // lengths.
    ASSERT_EQ(glyf.size() % 2, 0);
    const qsizetype half = glyf.size() / 4; // each triangle takes half the glyf
    // With s for a triangle's halved length the entries are 0, s, s and 2s. The equal pair in the
    // middle marks the empty glyph.
    EXPECT_EQ(font.tables.at(tagOf("loca")).data,
              be16(0) + be16(quint16(half)) + be16(quint16(half)) + be16(quint16(2 * half)));
}

TEST(Woff2DecoderTest, SimpleGlyphFlagsRepeatUpTo255)
{
    // The points lie 10 apart with the same y, so they share one flag value and the repeat count
    // is the thing under test.
    std::vector<mk_woff::GlyphPoint> points;
    for (int i = 1; i <= 300; ++i) {
        points.push_back({true, 10 * i, 0});
    }
    const quint16 pointCounts[] = {300};
    mk_woff::SimpleGlyph glyph;
    glyph.numberOfContours = 1;
    // The box comes from the caller; the writer copies it and does not look at the points for it.
    glyph.xMax = 3000;
    glyph.pointCounts = pointCounts;
    glyph.points = points;
    glyph.instructions = QByteArrayView("\x01\x02", 2);
    // The text in front shows that the writer appends and leaves earlier glyphs alone.
    QByteArray out("prefix");
    mk_woff::buildSimpleGlyph(glyph, out);
    // Every point moves +10 in x: on-curve, x short and positive, y the same.
    const char flag = char(0x01 | 0x02 | 0x10 | 0x20);
    // A repeat byte holds at most 255, so one flag covers 1 + 255 = 256 points. The other 44 need
    // a second flag with 43 repeats. The end point is written as the last index, 299.
    const QByteArray expected = QByteArray("prefix") + be16(1) + be16(0) + be16(0) + be16(3000)
                                + be16(0) + be16(299) + be16(2) + QByteArray("\x01\x02", 2)
                                + QByteArray(1, char(flag | 0x08)) + QByteArray(1, char(255))
                                + QByteArray(1, char(flag | 0x08)) + QByteArray(1, char(43))
                                + QByteArray(300, char(10));
    EXPECT_EQ(out.toHex(), expected.toHex());
}

TEST(Woff2DecoderTest, SimpleGlyphCoordinatesAndOverlapFlag)
{
    // The steps between points are (0, 0), (-300, 5), (0, -255) and (1000, 0). They cover an
    // unchanged coordinate, a short one of either sign and a long one.
    const std::vector<mk_woff::GlyphPoint> points = {
        {true, 0, 0}, {false, -300, 5}, {true, -300, -250}, {true, 700, -250}};
    const quint16 pointCounts[] = {1, 3};
    mk_woff::SimpleGlyph glyph;
    glyph.numberOfContours = 2;
    glyph.pointCounts = pointCounts;
    glyph.points = points;
    glyph.overlap = true;
    QByteArray out;
    mk_woff::buildSimpleGlyph(glyph, out);
    // The header holds 2 contours and the box left at zero. The contours of 1 and 3 points end at
    // indices 0 and 3, and the instruction length is 0. Unchanged coordinates write no bytes: x
    // has two words, for -300 and 1000. In y, -255 still fits one byte, with its sign kept in the
    // flag.
    const QByteArray expected =
        QByteArray(10, '\0').replace(1, 1, "\x02") + be16(0) + be16(3) + be16(0)
        + QByteArray("\x71\x24\x15\x21", 4) // flags, the first with OVERLAP_SIMPLE
        + be16(quint16(-300)) + be16(1000)          // x bytes
        + QByteArray("\x05", 1) + QByteArray(1, char(255)); // y bytes: +5, then -255
    EXPECT_EQ(out.toHex(), expected.toHex());
}

TEST(Woff2DecoderTest, TripletRowsDecodeAsTheTableSays)
{
    struct Case {
        quint8 flag;
        QByteArray data;
        int x;
        int y;
        bool onCurve;
    };
    // The low seven bits choose the row and the top bit means off the curve. Row 3 adds 256 to the
    // byte: 5 + 256 = 261. Row 18 adds 1024 and is negative. Row 20 splits 0x23 into 2 and 3 and
    // adds 1 to both. Row 119 adds 513 to both bytes: 515 and 516. Row 120 takes two 12-bit
    // numbers from three bytes, and row 127 two 16-bit numbers from four.
    const Case cases[] = {
        {0, QByteArray("\x05", 1), 0, -5, true},
        {3, QByteArray("\x05", 1), 0, 261, true},
        {11, QByteArray("\x05", 1), 5, 0, true},
        {18, QByteArray("\x05", 1), -1029, 0, true},
        {20, QByteArray("\x23", 1), -3, -4, true},
        {0x80 | 57, QByteArray("\x23", 1), 35, -20, false}, // deltaX 33, deltaY 17, +x -y
        {84, QByteArray("\x02\x03", 2), -3, -4, true},
        {119, QByteArray("\x02\x03", 2), 515, 516, true},
        {120, QByteArray("\x12\x34\x56", 3), -0x123, -0x456, true},
        {127, QByteArray("\x12\x34\x56\x78", 4), 0x1234, 0x5678, true},
    };
    for (const Case &test : cases) {
        std::vector<mk_woff::GlyphPoint> points;
        const QByteArray flags(1, char(test.flag));
        // The three bytes in front check that reading starts at the given position and not at 0.
        // The result counts the bytes used from there.
        const QByteArray data = QByteArray("pad") + test.data;
        const std::optional<qsizetype> used =
            mk_woff::tripletDecode(flags, data, 3, test.data.size(), 1, points);
        ASSERT_EQ(used, test.data.size()) << int(test.flag);
        EXPECT_EQ(points[0].x, test.x) << int(test.flag);
        EXPECT_EQ(points[0].y, test.y) << int(test.flag);
        EXPECT_EQ(points[0].onCurve, test.onCurve) << int(test.flag);
        // One byte less of data, or a missing flag, fails.
        EXPECT_FALSE(mk_woff::tripletDecode(flags, data, 3, test.data.size() - 1, 1, points));
        // Two points are asked for but there is one flag byte.
        EXPECT_FALSE(mk_woff::tripletDecode(flags, data, 3, test.data.size(), 2, points));
    }
}

TEST(Woff2DecoderTest, CompositeRecordSizes)
{
    struct Case {
        QByteArray records;
        std::optional<qsizetype> size;
        bool instructions;
    };
    // A component has 4 bytes of flags and glyph index, then 2 bytes of arguments, or 4 with flag
    // 0x0001. A scale adds 2 bytes (0x0008), separate scales 4 (0x0040) and a matrix 8 (0x0080).
    // The third row is 4 + 2 + 2 = 8 plus a second component of 6, which gives 14. Rows that end
    // inside a component, or promise another one that is absent, have no size.
    const Case cases[] = {
        {be16(0x0000) + be16(1) + be16(0), 6, false},
        {be16(0x0001) + be16(1) + be32(0), 8, false},
        {be16(0x0028) + be16(1) + be16(0) + be16(0x4000) + be16(0x0100) + be16(2) + be16(0), 14,
         true}, // a scale, more components, then WE_HAVE_INSTRUCTIONS
        {be16(0x0040) + be16(1) + be16(0) + be32(0), 10, false},
        {be16(0x0080) + be16(1) + be16(0) + be32(0) + be32(0), 14, false},
        {be16(0x0080) + be16(1) + be16(0) + be32(0), std::nullopt, false},
        {be16(0x0020) + be16(1) + be16(0), std::nullopt, false},
        {QByteArray(1, '\0'), std::nullopt, false},
    };
    for (const Case &test : cases) {
        // The leading byte shifts the records, so the size must be counted from the start position
        // given.
        const auto size = mk_woff::sizeOfComposite(QByteArray("x") + test.records, 1);
        ASSERT_EQ(size.has_value(), test.size.has_value()) << test.records.toHex().constData();
        if (size) {
            EXPECT_EQ(size->size, *test.size);
            EXPECT_EQ(size->hasInstructions, test.instructions);
        }
    }
}

TEST(Woff2DecoderTest, HmtxFlagsMustOmitAnArrayAndKeepHighBitsClear)
{
    // Bits 1 and 2 name the two arrays that may be left out. With 0 nothing is left out, so the
    // transform has no purpose and is refused; 4 sets a bit outside the two.
    for (const quint8 flags : {quint8(0), quint8(4)}) {
        Woff2Table hmtx = plain(tagOf("hmtx"), QByteArray(1, char(flags)) + be16(500) + be16(1));
        hmtx.transformed = true;
        EXPECT_EQ(outcomeOf(woff2File(kTrueType, {plain(tagOf("hhea"), hheaTable(1)),
                                                  transformedGlyfTable({kTriangle}),
                                                  transformedLoca(8), hmtx})),
                  WoffDecodeResult::malformed)
            << int(flags);
    }
    const std::vector<qint16> xMins = {3, 4};
    // The arguments after the data are the glyph count and the number of full metrics. There must
    // be at least one full metric and no more than there are glyphs. The third call lacks the
    // bearing that its flags promise.
    EXPECT_FALSE(mk_woff::reconstructHmtx(QByteArray("\x03", 1) + be16(1), 2, 0, xMins));
    EXPECT_FALSE(mk_woff::reconstructHmtx(QByteArray("\x03", 1) + be16(1), 1, 2, xMins));
    EXPECT_FALSE(mk_woff::reconstructHmtx(QByteArray("\x02", 1) + be16(1), 1, 1, xMins));
    EXPECT_EQ(mk_woff::reconstructHmtx(QByteArray("\x02", 1) + be16(9) + be16(8), 1, 1, xMins),
              be16(9) + be16(8));
    // The advance 9 is paired with the first xMin, 3. The stored 7 and 6 belong to the two glyphs
    // without an advance.
    EXPECT_EQ(mk_woff::reconstructHmtx(QByteArray("\x01", 1) + be16(9) + be16(7) + be16(6), 3, 1,
                                       xMins),
              be16(9) + be16(3) + be16(7) + be16(6));
    // With both arrays omitted each bearing is the glyph's xMin, 0 past the list.
    EXPECT_EQ(mk_woff::reconstructHmtx(QByteArray("\x03", 1) + be16(9), 3, 1, xMins),
              be16(9) + be16(3) + be16(4) + be16(0));
}

TEST(Woff2DecoderTest, HeadChecksumAdjustmentMakesTheFontSumToTheMagicNumber)
{
    const auto [result, bytes] = decodeFontIfWoff(woff2File(
        kTrueType, {plain(tagOf("head"), headTable()), plain(tagOf("name"), "abcdefg")}));
    ASSERT_EQ(result, WoffDecodeResult::ok);
    EXPECT_EQ(mk_woff::sfntChecksum(*bytes), 0xB1B0AFBAu);
    const SfntFont font = readSfnt(*bytes);
    QByteArray head = font.tables.at(tagOf("head")).data;
    // The stale value from the source file must not survive, because the layout and the checksums
    // are new.
    EXPECT_NE(head.mid(8, 4), be32(0x12345678));
    // The table checksum is defined with the adjustment at zero, so it is cleared before the
    // comparison.
    head.replace(8, 4, QByteArray(4, '\0'));
    EXPECT_EQ(font.tables.at(tagOf("head")).checksum, mk_woff::sfntChecksum(head));
    EXPECT_EQ(font.tables.at(tagOf("name")).checksum, mk_woff::sfntChecksum("abcdefg"));
}

TEST(Woff2DecoderTest, FontWithoutHeadOrWithAShortOneGetsNoAdjustment)
{
    // The adjustment ends at byte 12 of head. The second value has 11 bytes, one too few to hold
    // it, so the table has to pass through unchanged.
    for (const QByteArray &head : {QByteArray(), QByteArray("0123456789A")}) {
        std::vector<Woff2Table> tables = {plain(tagOf("name"), "abcdefgh")};
        if (!head.isEmpty()) {
            tables.push_back(plain(tagOf("head"), head));
        }
        const auto [result, bytes] = decodeFontIfWoff(woff2File(kTrueType, tables));
        ASSERT_EQ(result, WoffDecodeResult::ok);
        const SfntFont font = readSfnt(*bytes);
        EXPECT_EQ(font.tables.at(tagOf("name")).data, QByteArray("abcdefgh"));
        if (!head.isEmpty()) {
            EXPECT_EQ(font.tables.at(tagOf("head")).data, head);
        }
        // Tables are filled up to multiples of four. With the 11-byte head the sum is 12 + 32 + 8
        // + 12 = 64, and without it 12 + 16 + 8 = 36.
        EXPECT_EQ(bytes->size(),
                  12 + 16 * qsizetype(tables.size()) + 8 + (head.isEmpty() ? 0 : 12));
    }
}

TEST(Woff2DecoderTest, TablesComeOutInTagOrderUpperCaseFirst)
{
    const SfntFont font = decoded(woff2File(
        kTrueType, {plain(tagOf("cmap"), "c"), plain(tagOf("name"), "n"), plain(tagOf("OS/2"), "o"),
                    plain(tagOf("cmap"), "later")}));
    // Tags sort by their numeric value, and upper-case ASCII letters come before lower-case ones,
    // so OS/2 precedes cmap.
    const std::vector<quint32> expected = {tagOf("OS/2"), tagOf("cmap"), tagOf("name")};
    EXPECT_EQ(font.tagOrder, expected);
    // A tag that comes twice keeps its last bytes.
    EXPECT_EQ(font.tables.at(tagOf("cmap")).data, QByteArray("later"));
    // The source directory lists four tables, but the repeated cmap is counted once, so the count
    // matches the records written.
    EXPECT_EQ(font.numTables, 3);
}
