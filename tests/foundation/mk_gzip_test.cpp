/*
 * Checks gzip compression and decompression against each other and against zlib's own reader.
 * Inputs range from empty to large and random, and the failure cases pin down the size limit and
 * the messages for damaged streams.
 */
#include "foundation/mk_gzip.h"

#include <QList>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The fixed seed yields the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        byte = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// Turns the outcome into a string so that a table can compare it: the error's message, or a marker
// in parentheses for a hit limit or for no error. The limit of 1 MiB is far above the small inputs
// used here.
std::string decompressError(const QByteArray &bytes)
{
    try {
        mkGzipDecompress(bytes, 1 << 20);
    } catch (const MkGzipSizeLimitException &) {
        return "(size limit)";
    } catch (const MkFormatException &error) {
        return error.message().toStdString();
    }
    return "(nothing raised)";
}

} // namespace

TEST(MkGzipTest, RoundTripsAndWritesAStandardGzipMember)
{
    const QList<QByteArray> inputs {QByteArray(), QByteArray("a line\n"),
                                    QByteArray(300'000, 'z'), randomBytes(200'000, 7)};
    for (const QByteArray &input : inputs) {
        const QByteArray compressed = mkGzipCompress(input);
        // A gzip member has at least a 10-byte header and an 8-byte trailer.
        ASSERT_GE(compressed.size(), 18);
        EXPECT_EQ(quint8(compressed[0]), 0x1f);
        EXPECT_EQ(quint8(compressed[1]), 0x8b);
        EXPECT_EQ(compressed.mid(4, 4), QByteArray(4, '\0')) << "no modification time";
        // The limit equals the exact output size, 0 for the empty input, so output that just
        // reaches the limit must pass.
        EXPECT_EQ(mkGzipDecompress(compressed, input.size()), input) << input.size();
        // zlib's own reader agrees.
        uLongf length = static_cast<uLongf>(input.size());
        QByteArray inflated(input.size(), Qt::Uninitialized);
        z_stream stream {};
        // 15 selects the largest window, and adding 16 makes zlib accept the gzip format alone.
        ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = reinterpret_cast<Bytef *>(inflated.data());
        stream.avail_out = static_cast<uInt>(length);
        EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
        inflateEnd(&stream);
        EXPECT_EQ(inflated, input);
    }
    EXPECT_EQ(mkGzipCompress(QByteArray(1000, 'q')), mkGzipCompress(QByteArray(1000, 'q')));
}

TEST(MkGzipTest, ReadsConcatenatedMembers)
{
    const QByteArray both = mkGzipCompress("first\n") + mkGzipCompress("second\n");
    EXPECT_EQ(mkGzipDecompress(both, 100), QByteArray("first\nsecond\n"));
}

TEST(MkGzipTest, StopsAtTheLimitAndRefusesBrokenStreams)
{
    const QByteArray zeros = mkGzipCompress(QByteArray(4 << 20, '\0'));
    EXPECT_EQ(mkGzipDecompress(zeros, 4 << 20).size(), 4 << 20);
    // One byte less than the 4194304 bytes of output is enough to raise the limit error.
    EXPECT_THROW(mkGzipDecompress(zeros, (4 << 20) - 1), MkGzipSizeLimitException);

    const QByteArray valid = mkGzipCompress("some text that is long enough to matter\n");
    QByteArray corrupt = valid;
    // Index 12 lies behind the 10-byte header, so the damage hits the compressed data. The check
    // below asks just for some error, not for a certain message.
    corrupt[12] = static_cast<char>(corrupt[12] ^ 0x5a);
    // Cutting 3 bytes truncates the 8-byte trailer. Text after a complete member is read as the
    // start of another one, hence the header error.
    const QList<std::pair<QByteArray, std::string>> cases {
        {QByteArray(), "unexpected end of stream"},
        {QByteArray("plain text"), "incorrect header check"},
        {valid.left(valid.size() - 3), "unexpected end of stream"},
        {valid + "trailing", "incorrect header check"},
    };
    for (const auto &[bytes, message] : cases) {
        EXPECT_EQ(decompressError(bytes), message) << bytes.size();
    }
    EXPECT_NE(decompressError(corrupt), "(nothing raised)");
}
