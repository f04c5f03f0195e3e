/*
 * Turns connection bytes, cut at arbitrary points, into one parsed HTTP answer by way of a state
 * machine. The feed loop works in two modes: body content goes straight to appendBody, while the
 * head and the chunk framing are gathered line by line through takeLine. endOfHead picks the body
 * framing, and from then on m_body and m_remaining steer the loop. A caller must feed the pieces
 * in arrival order, report the end of the connection through finishAtEnd, and take the response
 * once the state is complete.
 */
#include "cloud/runtime/mk_cloud_http_response_reader.h"

#include "cloud/runtime/mk_cloud_http_token.h"
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Applies to each chunk-size line, extensions included, and to the line end after chunk data;
// neither counts towards the head limit.
constexpr qsizetype kMaximumChunkLineBytes = 1024;

// Strips spaces and tabs but no other control characters, which QByteArray::trimmed would also
// drop. Text of blanks alone gives an empty result.
QByteArray trimmedSpaces(const QByteArray &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text.at(from) == ' ' || text.at(from) == '\t')) {
        ++from;
    }
    while (to > from && (text.at(to - 1) == ' ' || text.at(to - 1) == '\t')) {
        --to;
    }
    return text.mid(from, to - from);
}

// Digits only, short enough never to overflow.
std::optional<qint64> decimalLength(const QByteArray &text)
{
    // Eighteen nines still fit in a qint64, whose maximum has nineteen digits. The digit check
    // also refuses a sign, which toLongLong would accept.
    if (text.isEmpty() || text.size() > 18
        || !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return text.toLongLong();
}

} // namespace

// Failure is final: the feed loop does not run in this state and finishAtEnd leaves it alone, so
// the first error is the one kept.
MkCloudHttpResponseReader::State MkCloudHttpResponseReader::fail(std::exception_ptr error)
{
    m_failure = std::move(error);
    m_state = State::failed;
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::malformed()
{
    return fail(std::make_exception_ptr(MkCloudHttpTransportException(
        QStringLiteral("The cloud provider sent a malformed HTTP response."),
        QNetworkReply::ProtocolFailure)));
}

// Moves data past what it consumed. Without a newline the piece stays in m_line and the next feed
// continues it, so a line may span several reads.
bool MkCloudHttpResponseReader::takeLine(const char *&data, const char *end, QByteArray &line)
{
    const char *newline = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
    const char *stop = newline ? newline : end;
    m_line.append(data, stop - data);
    data = newline ? newline + 1 : end;
    if (!newline) {
        return false;
    }
    // Checked on the joined line, since the CR may have come with an earlier piece than its LF. A
    // bare LF ends a line too.
    if (m_line.endsWith('\r')) {
        m_line.chop(1);
    }
    line = std::move(m_line);
    // Must be empty again: feed adds the sizes of m_line and line, of which just one may hold
    // text.
    m_line = QByteArray();
    return true;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::feed(const char *data, qint64 size)
{
    const char *end = data + size;
    while (data < end && (m_state == State::head || m_state == State::body)) {
        if (m_state == State::body
            && (m_body == Body::length || m_body == Body::chunkData || m_body == Body::toEnd)) {
            // Takes no more than the current body or chunk still lacks: with 10 bytes remaining
            // and 4 at hand it takes 4, and the next feed asks for 6.
            const qint64 count = m_body == Body::toEnd ? qint64(end - data)
                                                       : std::min<qint64>(m_remaining, end - data);
            if (appendBody(data, count) == State::failed) {
                return m_state;
            }
            data += count;
            if (m_body == Body::length && m_remaining == 0) {
                m_state = State::complete;
            } else if (m_body == Body::chunkData && m_remaining == 0) {
                m_body = Body::chunkEnd;
            }
            continue;
        }
        QByteArray line;
        const bool whole = takeLine(data, end, line);
        const bool inHead = m_state == State::head || m_body == Body::trailer;
        // Tested before the wholeness check, so a line that never ends cannot grow m_line without
        // limit. Trailer lines share this limit.
        if (inHead && m_headBytes + m_line.size() + line.size() > kMaximumHeadBytes) {
            return malformed();
        }
        if (!inHead && m_line.size() + line.size() > kMaximumChunkLineBytes) {
            return malformed();
        }
        if (!whole) {
            break;
        }
        if (inHead) {
            // Counts the two bytes of the line end that takeLine removed.
            m_headBytes += line.size() + 2;
        }
        if (m_state == State::head) {
            headLine(line);
        } else if (m_body == Body::chunkSize) {
            chunkSizeLine(line);
        } else if (m_body == Body::chunkEnd) {
            // Chunk data must be followed directly by a line end; other bytes mean the chunk size
            // was wrong.
            if (!line.isEmpty()) {
                return malformed();
            }
            m_body = Body::chunkSize;
        } else if (line.isEmpty()) { // The end of the trailer.
            m_state = State::complete;
        }
    }
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::headLine(const QByteArray &line)
{
    if (!m_statusSeen) {
        // "HTTP/1.x 200 Reason"; the reason is optional and ignored.
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' '
            || (line.size() > 12 && line.at(12) != ' ')) {
            return malformed();
        }
        const QByteArray digits = line.mid(9, 3);
        const std::optional<qint64> status = decimalLength(digits);
        if (!status || *status < 100) {
            return malformed();
        }
        m_response.statusCode = int(*status);
        m_statusSeen = true;
        return m_state;
    }
    if (line.isEmpty()) {
        return endOfHead();
    }
    // A folded line continues the field before it; obsolete, and refused.
    if (line.startsWith(' ') || line.startsWith('\t')) {
        return malformed();
    }
    const qsizetype colon = line.indexOf(':');
    // A missing or leading colon gives an empty name, which the token check refuses, as it does a
    // space before the colon.
    const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
    if (!mkIsHttpToken(name)) {
        return malformed();
    }
    const QString key = QString::fromLatin1(name).toLower();
    const QString value = QString::fromLatin1(trimmedSpaces(line.mid(colon + 1)));
    const auto existing = m_response.headers.find(key);
    if (existing == m_response.headers.end()) {
        m_response.headers.insert(key, value);
    } else {
        // Joined as the client path joins them, so a caller sees one form.
        *existing += QLatin1Char(',') + value;
    }
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::endOfHead()
{
    const int status = m_response.statusCode;
    if (status < 200) {
        // An interim answer (100 Continue, 102 Processing); a switch of protocol is refused.
        if (status == 101 || ++m_interimAnswers > kMaximumInterimAnswers) {
            return malformed();
        }
        m_continued = m_continued || status == 100;
        // The state stays head, so the final answer's status line is parsed next, with none of the
        // interim fields and a fresh head limit.
        m_response = MkCloudHttpResponseData();
        m_statusSeen = false;
        m_headBytes = 0;
        return m_state;
    }
    m_state = State::body;
    // These statuses have no body, whatever length the fields announce.
    if (status == 204 || status == 304) {
        m_state = State::complete;
        return m_state;
    }
    const QString coding = m_response.headers.value(QStringLiteral("transfer-encoding"));
    // Decided before Content-Length, which is ignored when both are present. Any coding list, such
    // as "gzip, chunked", is refused.
    if (m_response.headers.contains(QStringLiteral("transfer-encoding"))) {
        if (coding.trimmed().compare(QLatin1String("chunked"), Qt::CaseInsensitive) != 0) {
            return malformed();
        }
        m_body = Body::chunkSize;
        return m_state;
    }
    if (m_response.headers.contains(QStringLiteral("content-length"))) {
        // Repeated fields must agree ("5, 5" is one length).
        std::optional<qint64> length;
        for (const QString &part :
             m_response.headers.value(QStringLiteral("content-length")).split(QLatin1Char(','))) {
            const std::optional<qint64> value = decimalLength(part.trimmed().toLatin1());
            if (!value || (length && *length != *value)) {
                return malformed();
            }
            length = value;
        }
        // Refused before the reserve, so an announced size over the limit allocates nothing.
        if (*length > m_maximumBodyBytes) {
            return fail(std::make_exception_ptr(mkCloudResponseTooLarge(m_maximumBodyBytes)));
        }
        m_response.bodyBytes.reserve(qsizetype(*length));
        m_remaining = *length;
        m_body = Body::length;
        // Completes here because no body byte may ever arrive to make feed do it.
        if (m_remaining == 0) {
            m_state = State::complete;
        }
        return m_state;
    }
    m_body = Body::toEnd;
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::chunkSizeLine(const QByteArray &line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = trimmedSpaces(extension >= 0 ? line.left(extension) : line);
    // Fifteen hex digits are at most 60 bits, so the conversion cannot overflow. "1a;name=x" gives
    // 26.
    if (digits.isEmpty() || digits.size() > 15
        || !std::all_of(digits.cbegin(), digits.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           })) {
        return malformed();
    }
    m_remaining = digits.toLongLong(nullptr, 16);
    m_body = m_remaining == 0 ? Body::trailer : Body::chunkData;
    if (m_body == Body::trailer) {
        // The trailer gets a head limit of its own.
        m_headBytes = 0;
    }
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::appendBody(const char *data,
                                                                       qint64 size)
{
    // A piece that would cross the limit is refused whole; a body of exactly the limit passes.
    if (qint64(m_response.bodyBytes.size()) + size > m_maximumBodyBytes) {
        return fail(std::make_exception_ptr(mkCloudResponseTooLarge(m_maximumBodyBytes)));
    }
    m_response.bodyBytes.append(data, qsizetype(size));
    // Has no meaning for a body that runs to the end of the connection, where the count drops
    // below zero unread.
    m_remaining -= size;
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::finishAtEnd()
{
    // Other states come back unchanged, so a caller that still gets head or body knows the answer
    // was cut short.
    if (m_state == State::body && m_body == Body::toEnd) {
        m_state = State::complete;
    }
    return m_state;
}
