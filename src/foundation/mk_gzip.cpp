/*
 * Packs bytes into one gzip member and unpacks a run of members, both by driving zlib through a
 * fixed stack buffer. Each pass offers the unread input, lets zlib fill the buffer, then advances
 * `consumed` by what zlib took and appends what it produced. The zlib state is released by hand on
 * each way out after a successful init, so a new exit from either loop must end the stream as
 * well.
 */
#include "foundation/mk_gzip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

constexpr int kGzipWindowBits = 15 + 16; // a 15-bit window with gzip framing
constexpr int kGzipMemoryLevel = 8;
// Also bounds how much a single inflate call can produce before the size limit is checked.
constexpr qsizetype kGzipChunkBytes = 64 * 1024;

QString zlibReason(const z_stream &stream, int code)
{
    // zlib's own message is the more specific one; it is null for failures that set none, and the
    // generic text for the code then stands in.
    if (stream.msg) {
        return QString::fromUtf8(stream.msg);
    }
    return QString::fromUtf8(zError(code));
}

// zlib counts in uInt; larger inputs are fed in slices.
uInt sliceOf(qsizetype remaining)
{
    // With a 32-bit uInt, 5,000,000,000 remaining bytes give a slice of 4,294,967,295, and the
    // rest follows in later passes.
    return static_cast<uInt>(std::min<qsizetype>(remaining, std::numeric_limits<uInt>::max()));
}

} // namespace

MkGzipSizeLimitException::MkGzipSizeLimitException(qint64 limit)
    : MkFormatException(QStringLiteral("Decompressed data exceeds %1 bytes").arg(limit)),
      m_limit(limit)
{
}

QByteArray mkGzipCompress(const QByteArray &bytes, int level)
{
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, kGzipWindowBits, kGzipMemoryLevel,
                     Z_DEFAULT_STRATEGY)
        != Z_OK) {
        throw MkStateException(QStringLiteral("gzip compression could not start: ")
                               + zlibReason(stream, Z_STREAM_ERROR));
    }
    QByteArray output;
    // Capacity only; the appends below decide the real size.
    output.reserve(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(bytes.size()))));
    const auto *input = reinterpret_cast<const Bytef *>(bytes.constData());
    qsizetype consumed = 0;
    char chunk[kGzipChunkBytes];
    int code = Z_OK;
    do {
        stream.next_in = const_cast<Bytef *>(input + consumed);
        stream.avail_in = sliceOf(bytes.size() - consumed);
        const qsizetype offered = stream.avail_in;
        // True once the slice reaches the end of the input. The remainder only shrinks, so it then
        // stays true, as zlib requires: after Z_FINISH, deflate must be called with Z_FINISH until
        // the stream ends. Empty input is `last` at once and still yields a complete member.
        const bool last = consumed + offered == bytes.size();
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = kGzipChunkBytes;
        code = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (code == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            throw MkStateException(QStringLiteral("gzip compression failed: ")
                                   + zlibReason(stream, code));
        }
        consumed += offered - stream.avail_in;
        // `avail_out` is the unused room: 60,000 left of 65,536 means 5,536 bytes to append.
        output.append(chunk, kGzipChunkBytes - static_cast<qsizetype>(stream.avail_out));
    } while (code != Z_STREAM_END);
    deflateEnd(&stream);
    return output;
}

QByteArray mkGzipDecompress(const QByteArray &bytes, qint64 maxBytes)
{
    z_stream stream {};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) {
        throw MkStateException(QStringLiteral("gzip decompression could not start: ")
                               + zlibReason(stream, Z_STREAM_ERROR));
    }
    // Ends the stream and always throws, so the code after a call to it does not run. The reason
    // is built before the call, while the stream is still open.
    const auto fail = [&stream](const QString &reason) {
        inflateEnd(&stream);
        throw MkFormatException(reason);
    };
    const auto *input = reinterpret_cast<const Bytef *>(bytes.constData());
    qsizetype consumed = 0;
    QByteArray output;
    char chunk[kGzipChunkBytes];
    bool memberOpen = true; // empty input is no gzip stream either
    while (consumed < bytes.size() || memberOpen) {
        // All input is used but the current member has not reached its end, so the data is cut
        // short.
        if (consumed == bytes.size()) {
            fail(QStringLiteral("unexpected end of stream"));
        }
        stream.next_in = const_cast<Bytef *>(input + consumed);
        stream.avail_in = sliceOf(bytes.size() - consumed);
        const qsizetype offered = stream.avail_in;
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = kGzipChunkBytes;
        const int code = inflate(&stream, Z_NO_FLUSH);
        consumed += offered - stream.avail_in;
        const qsizetype produced = kGzipChunkBytes - static_cast<qsizetype>(stream.avail_out);
        if (code == Z_NEED_DICT || code == Z_DATA_ERROR || code == Z_MEM_ERROR
            || code == Z_STREAM_ERROR) {
            fail(zlibReason(stream, code));
        }
        if (code == Z_BUF_ERROR && produced == 0 && stream.avail_in == 0) {
            fail(QStringLiteral("unexpected end of stream"));
        }
        // Checked before appending, so `output` never holds more than `maxBytes`; exactly
        // `maxBytes` is accepted. With a limit of 100,000, a first full buffer of 65,536 passes
        // and a second one, making 131,072, raises. The total runs across members.
        if (output.size() + produced > maxBytes) {
            inflateEnd(&stream);
            throw MkGzipSizeLimitException(maxBytes);
        }
        output.append(chunk, produced);
        memberOpen = code != Z_STREAM_END;
        if (code == Z_STREAM_END && consumed < bytes.size()) {
            // gzip files may hold several members one after the other (RFC 1952, 2.2).
            inflateReset(&stream);
            // Whatever follows a finished member has to be another whole member, so trailing bytes
            // of another kind end in a format error.
            memberOpen = true;
        }
    }
    inflateEnd(&stream);
    return output;
}
