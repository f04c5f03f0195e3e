/*
 * Checks the decoder against real fonts and against input made to exhaust memory. The
 * parameterized tests take each installed font through converted, which compresses it with the
 * reference tools and caches the result, then decode it and compare tables, checksums and, where
 * needed, outlines. The remaining tests build small files whose claimed sizes are far larger than
 * their contents, and use MkAllocationProbe to see that the decoder does not request that much
 * memory. SetUp skips the font tests when a tool or font is not installed.
 */
#include "woff2/mk_allocation_probe.h"
#include "woff2/mk_woff_reference_tools.h"
#include "woff2/mk_woff_test_files.h"
#include "woff2/src/mk_woff_decoder.h"
#include "woff2/src/mk_woff_decoder_parts.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtEndian>

#include <map>
#include <string>

namespace {

// The largest single request allowed while decoding: a full-size output plus 64 KiB of slack.
constexpr std::size_t kAllocationCap = mk_woff::kMaxDecodedBytes + 64 * 1024;

const char *const kRoundTripFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf",
};

// Test name suffixes may hold only letters, digits and underscores and must be unique, so the
// folder, suffix and hyphens go: ".../DejaVuSerif-Bold.ttf" becomes "DejaVuSerifBold".
QString fontName(const testing::TestParamInfo<const char *> &info)
{
    const QString file = QString::fromLatin1(info.param).section(QLatin1Char('/'), -1);
    return file.section(QLatin1Char('.'), 0, 0).remove(QLatin1Char('-'));
}

// Bytes 8 to 11 of head hold checkSumAdjustment, which depends on the whole font. The format
// computes head's own checksum with that field as zero. A table too short to hold the field is
// returned as it is.
QByteArray headWithoutAdjustment(QByteArray head)
{
    if (head.size() >= 12) {
        head.replace(8, 4, QByteArray(4, '\0'));
    }
    return head;
}

// Writes the number in file order, so 0x676C7966 reads "glyf".
QString tagName(quint32 tag)
{
    char name[4];
    qToBigEndian(tag, name);
    return QString::fromLatin1(name, 4);
}

// Every record's checksum matches its table, and the whole font sums to the magic number.
void expectConsistentChecksums(const QByteArray &font)
{
    const SfntFont sfnt = readSfnt(font);
    for (const auto &[tag, table] : sfnt.tables) {
        const QByteArray data =
            tag == tagOf("head") ? headWithoutAdjustment(table.data) : table.data;
        EXPECT_EQ(table.checksum, mk_woff::sfntChecksum(data)) << qPrintable(tagName(tag));
    }
    // The adjustment in head is chosen to bring the total to this value, so here the font is
    // summed with that field left in place.
    EXPECT_EQ(mk_woff::sfntChecksum(font), 0xB1B0AFBAu);
}

// The ASSERTs leave only this helper, so a mismatch stops the glyph loop but the calling test goes
// on.
void expectSameOutlines(const QByteArray &ours, const QByteArray &reference)
{
    const QRawFont ourFont(ours, 64);
    const QRawFont referenceFont(reference, 64);
    ASSERT_TRUE(ourFont.isValid());
    ASSERT_TRUE(referenceFont.isValid());
    const QByteArray maxp = referenceFont.fontTable("maxp");
    ASSERT_GE(maxp.size(), 6);
    // In maxp the glyph count follows a 4-byte version, hence the minimum of 6 bytes above.
    const quint16 numGlyphs = qFromBigEndian<quint16>(maxp.constData() + 4);
    for (quint32 glyph = 0; glyph < numGlyphs; ++glyph) {
        const QPainterPath ourPath = ourFont.pathForGlyph(glyph);
        const QPainterPath referencePath = referenceFont.pathForGlyph(glyph);
        // Equal counts are required before the elements are compared, since the loop below indexes
        // both paths with one counter.
        ASSERT_EQ(ourPath.elementCount(), referencePath.elementCount()) << "glyph " << glyph;
        for (int i = 0; i < ourPath.elementCount(); ++i) {
            const QPainterPath::Element a = ourPath.elementAt(i);
            const QPainterPath::Element b = referencePath.elementAt(i);
            // Coordinates are compared exactly: both fonts are loaded the same way at the same
            // size, so equal outlines should give equal numbers.
            ASSERT_TRUE(a.type == b.type && a.x == b.x && a.y == b.y)
                << "glyph " << glyph << " element " << i;
        }
    }
}

class WoffRoundTripTest : public testing::TestWithParam<const char *>
{
protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the bodies can rely on
    // the tools, the font and the folder.
    void SetUp() override
    {
        const QString missing = missingReferenceTool();
        if (!missing.isEmpty()) {
            GTEST_SKIP() << qPrintable(missing) << " is not installed (scripts/setup installs it)";
        }
        if (!QFile::exists(QString::fromLatin1(GetParam()))) {
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(m_work.isValid());
    }

    // The font converted in this test's folder; woff2_compress takes seconds, so a conversion
    // is kept for the other tests of the process.
    const MkConvertedFont &converted(MkReferenceFormat format)
    {
        // The cache outlives the fixtures and their folders, which works because it holds the
        // bytes and no paths. Inserting into a std::map does not move its entries, so references
        // already returned stay valid.
        static std::map<std::pair<std::string, MkReferenceFormat>, MkConvertedFont> done;
        // The path is copied into a std::string so that keys compare by text; a const char * would
        // compare by address.
        const auto key = std::make_pair(std::string(GetParam()), format);
        auto found = done.find(key);
        if (found == done.end()) {
            QString error;
            std::optional<MkConvertedFont> font = convertWithReferenceTools(
                QString::fromLatin1(GetParam()), format, m_work.path(), error);
            if (!font) {
                ADD_FAILURE() << qPrintable(error);
                // A failed conversion is stored as an empty font, so it is reported once and the
                // slow tools are not run again for the same key.
                font = MkConvertedFont {};
            }
            found = done.emplace(key, *font).first;
        }
        return found->second;
    }

    QByteArray decodeOk(const QByteArray &file)
    {
        const auto [result, bytes] = decodeFontIfWoff(file);
        EXPECT_EQ(result, WoffDecodeResult::ok);
        return bytes.value_or(QByteArray());
    }

    // Two independent readers have to agree: the sanitizer checks the font's structure, and
    // QRawFont shows that the platform can load it.
    void expectSanitizedAndLoadable(const QByteArray &font)
    {
        QString message;
        EXPECT_TRUE(otsAccepts(font, m_work.path(), message)) << qPrintable(message);
        EXPECT_TRUE(QRawFont(font, 16).isValid());
    }

    // GoogleTest makes a new fixture for each test, so each one gets its own folder, deleted along
    // with it.
    QTemporaryDir m_work;
};

} // namespace

TEST_P(WoffRoundTripTest, Woff1DecodesToTheOriginalTables)
{
    const MkConvertedFont &font = converted(MkReferenceFormat::woff1);
    const QByteArray decoded = decodeOk(font.compressed);
    const SfntFont ours = readSfnt(decoded);
    const SfntFont original = readSfnt(font.reference);
    EXPECT_EQ(ours.flavor, original.flavor);
    // Equal sizes, together with finding each original tag below, prove that the decoder added no
    // table.
    ASSERT_EQ(ours.tables.size(), original.tables.size());
    for (const auto &[tag, table] : original.tables) {
        ASSERT_TRUE(ours.tables.count(tag)) << qPrintable(tagName(tag));
        // Compared inside EXPECT_TRUE, so a mismatch prints the tag and not the contents of both
        // tables.
        EXPECT_TRUE(ours.tables.at(tag).data == table.data) << qPrintable(tagName(tag));
        EXPECT_EQ(ours.tables.at(tag).checksum, table.checksum) << qPrintable(tagName(tag));
    }
    expectSanitizedAndLoadable(decoded);
}

TEST_P(WoffRoundTripTest, Woff2DecodesToTheReferenceDecodersTables)
{
    const MkConvertedFont &font = converted(MkReferenceFormat::woff2);
    const QByteArray decoded = decodeOk(font.compressed);
    const SfntFont ours = readSfnt(decoded);
    const SfntFont reference = readSfnt(font.reference);
    EXPECT_EQ(ours.flavor, reference.flavor);
    // Must stop the test on a mismatch, because the loop looks up each reference tag in our font
    // with at().
    ASSERT_EQ(ours.tagOrder, reference.tagOrder);
    bool outlinesDiffer = false;
    for (const auto &[tag, table] : reference.tables) {
        QByteArray ourData = ours.tables.at(tag).data;
        QByteArray referenceData = table.data;
        // A glyf table that differs also changes the sum of the whole font, so the adjustment may
        // differ without head being wrong. expectConsistentChecksums covers that field later.
        if (tag == tagOf("head")) {
            ourData = headWithoutAdjustment(ourData);
            referenceData = headWithoutAdjustment(referenceData);
        }
        if (ourData == referenceData) {
            continue;
        }
        // WOFF2 stores glyf in a transformed form and rebuilds it along with loca, so two correct
        // decoders can write different bytes for the same shapes. The outlines decide then.
        if (tag == tagOf("glyf") || tag == tagOf("loca")) {
            outlinesDiffer = true;
        } else {
            ADD_FAILURE() << qPrintable(tagName(tag)) << " differs from the reference decoder's";
        }
    }
    if (outlinesDiffer) {
        expectSameOutlines(decoded, font.reference);
    }
    expectConsistentChecksums(decoded);
    expectSanitizedAndLoadable(decoded);
}

TEST_P(WoffRoundTripTest, CutFilesAreMalformedWithinTheCap)
{
    for (const MkReferenceFormat format : {MkReferenceFormat::woff1, MkReferenceFormat::woff2}) {
        const bool woff2 = format == MkReferenceFormat::woff2;
        const QByteArray *file = &converted(format).compressed;
        // Keeps size - 56 positive, so the cut lengths below grow from 40.
        ASSERT_GT(file->size(), 100);
        // Byte 20 of a WOFF2 header holds the compressed block's length; counting it back from the
        // end of the file gives the end of the directory. The 44 for WOFF 1 goes unused, as the
        // patch below applies only to WOFF2.
        const qsizetype directoryEnd =
            woff2 ? file->size() - qFromBigEndian<quint32>(file->constData() + 20) : 44;
        // Multiplying before dividing makes the last step exact. For a 686-byte file the lengths
        // run 40, 50, 60 and so on up to 670, which is 686 - 16.
        for (int i = 0; i < 64; ++i) {
            // From inside the header to 16 bytes short of the end.
            const qsizetype length = 40 + i * (file->size() - 56) / 63;
            QByteArray cut = file->left(length);
            if (woff2 && length > directoryEnd) {
                // The block's length follows the cut, so the Brotli stream itself ends early.
                qToBigEndian<quint32>(quint32(length - directoryEnd), cut.data() + 20);
            }
            MkAllocationProbe probe;
            const auto [result, bytes] = decodeFontIfWoff(cut);
            EXPECT_EQ(result, WoffDecodeResult::malformed)
                << (woff2 ? "WOFF2 " : "WOFF ") << length;
            EXPECT_FALSE(bytes.has_value());
            // A refused file is held to the same memory limit as a good one.
            EXPECT_LE(probe.largest(), kAllocationCap);
        }
    }
}

TEST_P(WoffRoundTripTest, WrongOrigChecksumIsCarriedAndTheFontStillLoads)
{
    // A copy, so that the patch below detaches it and leaves the cached font intact for other
    // tests.
    QByteArray woff = converted(MkReferenceFormat::woff1).compressed;
    const quint16 numTables = qFromBigEndian<quint16>(woff.constData() + 12);
    ASSERT_GT(numTables, 0);
    // The first entry's origChecksum.
    qToBigEndian<quint32>(0x0BADF00D, woff.data() + 44 + 16);
    // An entry starts with its tag, at byte 44, and has its checksum 16 bytes in, at byte 60. The
    // tag is needed to find the same table in the decoded font.
    const quint32 tag = qFromBigEndian<quint32>(woff.constData() + 44);
    const QByteArray decoded = decodeOk(woff);
    EXPECT_EQ(readSfnt(decoded).tables.at(tag).checksum, 0x0BADF00Du);
    EXPECT_TRUE(QRawFont(decoded, 16).isValid());
}

// Four fonts and four TEST_P bodies make 16 tests, each with the font's name at the end of its
// own.
INSTANTIATE_TEST_SUITE_P(Fonts, WoffRoundTripTest, testing::ValuesIn(kRoundTripFonts),
                         [](const auto &info) { return fontName(info).toStdString(); });

// Tests the probe itself: the upper bounds in the tests below would prove nothing if it missed
// large requests. It has to exist before the 10 MiB array is made.
TEST(WoffHostileInputTest, AllocationProbeSeesLargeRequests)
{
    if (!MkAllocationProbe::supported()) {
        GTEST_SKIP() << "the allocation probe needs glibc's allocator (not the sanitizer's)";
    }
    MkAllocationProbe probe;
    const QByteArray large(10 << 20, 'x');
    EXPECT_GE(probe.largest(), std::size_t(10) << 20);
    EXPECT_EQ(large.size(), 10 << 20);
}

TEST(WoffHostileInputTest, ZlibTableClaimingOneGibibyteIsRefusedBeforeAllocating)
{
    // The last value overrides origLength: 1000 real bytes claim to inflate to 1 GiB. The probe
    // must stay below 1 MiB, so the claim has to be rejected before an output buffer of that size
    // is requested.
    Woff1Table table {tagOf("glyf"), QByteArray(1000, 'g'), true, 1u << 30};
    MkAllocationProbe probe;
    EXPECT_EQ(decodeFontIfWoff(woff1File(0x00010000, {table})).first, WoffDecodeResult::malformed);
    if (MkAllocationProbe::supported()) {
        EXPECT_LT(probe.largest(), std::size_t(1) << 20);
    }
}

TEST(WoffHostileInputTest, Woff1LengthsAddingUpPastTheCapAreMalformed)
{
    // Either length fits under the cap, but two of them exceed it: with a cap of 100 each would be
    // 51, and together 102. Only a check on the running sum can catch this.
    const quint32 each = quint32(mk_woff::kMaxDecodedBytes / 2 + 1);
    std::vector<Woff1Table> tables = {{tagOf("glyf"), QByteArray(10, 'g'), true, each},
                                      {tagOf("loca"), QByteArray(10, 'l'), true, each}};
    MkAllocationProbe probe;
    EXPECT_EQ(decodeFontIfWoff(woff1File(0x00010000, tables)).first, WoffDecodeResult::malformed);
    if (MkAllocationProbe::supported()) {
        EXPECT_LT(probe.largest(), std::size_t(1) << 20);
    }
}

TEST(WoffHostileInputTest, Woff2DirectoryClaimingFourGibibytesIsMalformed)
{
    Woff2Table first {tagOf("cmap"), QByteArray(16, 'c')};
    // With the second table's 0x10 the lengths add up to 0x10000000F. A 32-bit sum would wrap to
    // 15 and look harmless, so the total has to be kept in a wider type or checked as it grows.
    first.origLength = 0xFFFFFFFFu;
    Woff2Table second {tagOf("name"), QByteArray(16, 'n')};
    second.origLength = 0x10u;
    MkAllocationProbe probe;
    EXPECT_EQ(decodeFontIfWoff(woff2File(0x00010000, {first, second})).first,
              WoffDecodeResult::malformed);
    if (MkAllocationProbe::supported()) {
        EXPECT_LT(probe.largest(), std::size_t(1) << 20);
    }
}

TEST(WoffHostileInputTest, BrotliBlockThatWouldExpandToOneGibibyteIsReadOnlyToTheSum)
{
    // A stream of 1 GiB of zeros, made in slices so the test itself holds no such buffer.
    BrotliEncoderState *encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
    ASSERT_NE(encoder, nullptr);
    BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 1);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray block;
    // Slices 0 to 1023 feed 1 MiB each, and slice 1024 brings no input and only finishes the
    // stream.
    for (int slice = 0; slice <= 1024; ++slice) {
        const bool last = slice == 1024;
        size_t availableIn = last ? 0 : size_t(zeros.size());
        const auto *nextIn = reinterpret_cast<const uint8_t *>(zeros.constData());
        do {
            // With no output space offered, the encoder keeps its output inside until
            // BrotliEncoderTakeOutput fetches it. That pointer is valid only until the next
            // encoder call, so the bytes are appended at once.
            size_t availableOut = 0;
            BrotliEncoderCompressStream(encoder, last ? BROTLI_OPERATION_FINISH
                                                      : BROTLI_OPERATION_PROCESS,
                                        &availableIn, &nextIn, &availableOut, nullptr, nullptr);
            size_t produced = 0;
            const uint8_t *output = BrotliEncoderTakeOutput(encoder, &produced);
            block.append(reinterpret_cast<const char *>(output), qsizetype(produced));
        } while (availableIn > 0 || BrotliEncoderHasMoreOutput(encoder)
                 || (last && !BrotliEncoderIsFinished(encoder)));
    }
    BrotliEncoderDestroyInstance(encoder);

    QByteArray file = woff2File(0x00010000, {{tagOf("name"), QByteArray(100, '\0')}});
    // The block lies at the end of the file, so its length at byte 20 gives its start. The small
    // block is cut off there, the huge one takes its place, and the length field is updated to
    // match.
    const qsizetype blockStart = file.size() - qFromBigEndian<quint32>(file.constData() + 20);
    file.truncate(blockStart);
    file += block;
    qToBigEndian<quint32>(quint32(block.size()), file.data() + 20);
    MkAllocationProbe probe;
    const auto [result, bytes] = decodeFontIfWoff(file);
    ASSERT_EQ(result, WoffDecodeResult::ok);
    // The directory still promises 100 bytes, so the decoder takes the first 100 zeros and
    // succeeds with the rest of the stream unread.
    EXPECT_EQ(readSfnt(*bytes).tables.at(tagOf("name")).data, QByteArray(100, '\0'));
    if (MkAllocationProbe::supported()) {
        // Brotli's decoder keeps a window buffer of its own, so the bound is wider than the 1 MiB
        // used above, yet far below 1 GiB.
        EXPECT_LT(probe.largest(), std::size_t(32) << 20);
    }
}
