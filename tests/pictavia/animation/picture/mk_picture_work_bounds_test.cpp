/*
 * Checks that the picture state gives up on content too costly to draw, and still accepts modest
 * content of the same kind. One test mounts SVGs with dashes and markers and paints them, since
 * the flag is expected only after a paint. The other sends PNG data URLs with rewritten headers
 * through image loading and checks which ones end up resolved. Both read the outcome from
 * isTooComplex().
 */
#include "pictavia/animation/picture/mk_picture_test_access.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QString workBoundsSvg(const QString &content)
{
    return QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>%1</svg>").arg(content);
}

void workBoundsPaint(const AnimatedSvgPictureState &state)
{
    mkPaintPicture(state, QSize(100, 100));
}

// Bitwise reflected CRC-32, the checksum PNG chunks carry. 0u - (crc & 1u) is all ones when the
// low bit is set and zero otherwise, so the polynomial is applied without a branch.
quint32 workBoundsCrc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A small PNG whose header claims the given size; its one row of data cannot fill it.
QByteArray workBoundsPngClaiming(quint32 width, quint32 height)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QByteArray png = buffer.data();
    // The signature (8), the chunk length (4), "IHDR", then width and height big-endian.
    const auto putBigEndian = [&](int at, quint32 value) {
        for (int index = 0; index < 4; ++index) {
            png[at + index] = char((value >> (24 - 8 * index)) & 0xFF);
        }
    };
    putBigEndian(16, width);
    putBigEndian(20, height);
    // A PNG chunk's CRC covers its type and data but not its length: 4 bytes of "IHDR" plus 13 of
    // header, offsets 12 to 28, so it is stored at 29. Both sizes must be written first, or the
    // checksum would not match them.
    putBigEndian(29, workBoundsCrc32(png.mid(12, 17)));
    return png;
}

} // namespace

TEST(PictureWorkBounds, HostileInputEndsTooComplex)
{
    struct Case
    {
        const char *name;
        QString content;
        bool tooComplex;
    };
    // The dash count alone does not decide: 1e18 / 1e17 gives about ten dashes, as does 100 / (5 +
    // 5), yet only the first is too complex.
    const Case cases[] = {
        {"huge dashes on a very long line",
         QStringLiteral("<path d='M0 0 H1e18' stroke='black' stroke-dasharray='1e17 5'/>"), true},
        {"a billion gaps", QStringLiteral("<path d='M0 0 H1e9' stroke='black' stroke-dasharray='0 1'/>"), true},
        {"a hundred thousand dashes far beyond the picture",
         QStringLiteral("<path d='M0 0 H1e18' stroke='black' stroke-dasharray='1e08 5'/>"), true},
        {"markers on a very long curve",
         QStringLiteral("<marker id='m'><rect width='1' height='1'/></marker>"
                        "<path d='M0 0 C0 1e9 1e9 1e9 1e9 0' fill='none' stroke='black' marker-mid='url(#m)'/>"),
         true},
        {"plain dashes", QStringLiteral("<path d='M0 0 H100' stroke='black' stroke-dasharray='5 5'/>"), false},
        {"markers on a short curve",
         QStringLiteral("<marker id='m'><rect width='1' height='1'/></marker>"
                        "<path d='M0 0 C0 90 90 90 90 0' fill='none' stroke='black' marker-mid='url(#m)'/>"),
         false},
    };
    for (const Case &testCase : cases) {
        AnimatedSvgPictureState state(mkPictureOf(workBoundsSvg(testCase.content)));
        state.mount();
        EXPECT_FALSE(state.isTooComplex()) << testCase.name;
        workBoundsPaint(state);
        EXPECT_EQ(state.isTooComplex(), testCase.tooComplex) << testCase.name;
    }
}

TEST(PictureWorkBounds, ImagesOverThePixelCapAreRefused)
{
    struct Case
    {
        quint32 width;
        quint32 height;
        bool tooComplex;
    };
    // The 1 by 1 case takes the same patching path, which shows that the rewritten header itself
    // does not cause the refusal.
    for (const Case testCase : {Case {20000, 20000, true}, Case {1, 1, false}}) {
        const QString href = QStringLiteral("data:image/png;base64,")
                             + QString::fromLatin1(workBoundsPngClaiming(testCase.width, testCase.height).toBase64());
        AnimatedSvgPictureState state(
            mkPictureOf(workBoundsSvg(QStringLiteral("<image href='%1' width='10' height='10'/>").arg(href))));
        state.mount();
        ASSERT_TRUE(mkWaitForPictureImages(state));
        EXPECT_EQ(state.isTooComplex(), testCase.tooComplex) << testCase.width;
        EXPECT_EQ(state.resolvedImages().contains(href), !testCase.tooComplex) << testCase.width;
    }
}
