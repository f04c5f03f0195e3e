#pragma once

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"

#include <QByteArray>

#include <exception>

// Reads one HTTP/1.1 response from the bytes of a connection, as untrusted input: the status
// line and fields are held to kMaximumHeadBytes, interim 1xx answers are skipped (at most
// kMaximumInterimAnswers), the body comes by Content-Length, chunked coding or the end of the
// connection and is held to the caller's limit. A malformed answer fails with
// MkCloudHttpTransportException (ProtocolFailure), a body over the limit with responseTooLarge.
class MkCloudHttpResponseReader
{
public:
    static constexpr qsizetype kMaximumHeadBytes = 64 * 1024;
    static constexpr int kMaximumInterimAnswers = 16;

    enum class State
    {
        head,
        body,
        complete,
        failed,
    };

    explicit MkCloudHttpResponseReader(qint64 maximumBodyBytes)
        : m_maximumBodyBytes(maximumBodyBytes)
    {
    }

    // Takes the next bytes of the connection; bytes after a complete answer are ignored.
    State feed(const char *data, qint64 size);
    State feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }
    // The connection ended: only a body that runs to the end of the connection completes here.
    State finishAtEnd();

    State state() const { return m_state; }
    bool headersComplete() const { return m_state == State::body || m_state == State::complete; }
    // A "100 Continue" arrived: the server waits for the body.
    bool continued() const { return m_continued; }
    std::exception_ptr failure() const { return m_failure; }
    // The status, the fields under lower-cased names with repeated values joined by ", ", and
    // the body; valid once complete.
    MkCloudHttpResponseData take() { return std::move(m_response); }

private:
    enum class Body
    {
        none,
        length,
        chunkSize,
        chunkData,
        chunkEnd,
        trailer,
        toEnd,
    };

    State fail(std::exception_ptr error);
    State malformed();
    // Takes one line of the head or of the chunk framing, without its line end.
    bool takeLine(const char *&data, const char *end, QByteArray &line);
    State headLine(const QByteArray &line);
    State endOfHead();
    State chunkSizeLine(const QByteArray &line);
    State appendBody(const char *data, qint64 size);

    qint64 m_maximumBodyBytes;
    State m_state = State::head;
    Body m_body = Body::none;
    MkCloudHttpResponseData m_response;
    std::exception_ptr m_failure;
    QByteArray m_line;
    qsizetype m_headBytes = 0;
    int m_interimAnswers = 0;
    bool m_continued = false;
    bool m_statusSeen = false;
    qint64 m_remaining = 0;
};
