#pragma once

#include "foundation/mk_exceptions.h"

#include <QByteArray>

// gzip framing over zlib, for files that other programs and devices exchange with us.

// Decompressed output grew past the caller's limit. Raised as soon as the limit is passed, so a
// small hostile stream never inflates whole.
class MkGzipSizeLimitException : public MkFormatException
{
public:
    explicit MkGzipSizeLimitException(qint64 limit);
    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

// One gzip member: deflate at `level` with a 15-bit window, memory level 8 and the default
// strategy. The header carries no file name and a zero modification time, so equal input gives
// equal bytes.
QByteArray mkGzipCompress(const QByteArray &bytes, int level = 6);

// The concatenated content of every gzip member in `bytes`. Raises MkGzipSizeLimitException once
// more than `maxBytes` have come out, and MkFormatException with zlib's reason ("incorrect header
// check", "unexpected end of stream", …) for anything that is not a whole gzip stream.
QByteArray mkGzipDecompress(const QByteArray &bytes, qint64 maxBytes);
