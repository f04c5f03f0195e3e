#pragma once

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <memory>

class QTcpSocket;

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
    bool m_statusSeen = false;
    qint64 m_remaining = 0;
};

// Sends one request with a body over a connection of its own (HTTP/1.1, closed after the
// answer), writing the body from its own bytes a bounded window ahead of the socket: Qt's client
// moves an upload to its HTTP thread 16 KiB at a time with one piece in flight. TLS verifies the
// peer as the client does. The deadlines, the response limit and the failures are the deadline
// policy's; the answer is returned whatever its status, a redirect included. A header name or
// value that would change the request's framing is refused before any connection.
class MkCloudHttpOwnConnection : public QObject
{
    Q_OBJECT

public:
    static QCoro::Task<MkCloudHttpResponseData>
    send(MkCloudHttpDeadlinePolicy policy, QUrl uri, QMap<QString, QString> headers,
         qint64 maximumResponseBytes, QByteArray method, QByteArray body);

    // The request line and fields as they are written. MkArgumentException for a header with a
    // line break, a NUL or a name that is no token; the value is never quoted in the message.
    static QByteArray requestHead(const QUrl &uri, const QMap<QString, QString> &headers,
                                  const QByteArray &method, qint64 bodyBytes);

    ~MkCloudHttpOwnConnection() override;

Q_SIGNALS:
    void ended();

private:
    MkCloudHttpOwnConnection(MkCloudHttpDeadlinePolicy policy, QUrl uri, QByteArray head,
                             QByteArray body, qint64 maximumResponseBytes);

    void start();
    void connected();
    void writeMore();
    qint64 pendingBytes() const;
    void bytesWritten();
    void readAvailable();
    void socketFailed();
    void enter(std::chrono::milliseconds duration, const QString &message);
    void succeed();
    void fail(std::exception_ptr error);
    void end();

    MkCloudHttpDeadlinePolicy m_policy;
    QUrl m_uri;
    QByteArray m_head;
    QByteArray m_body;
    qint64 m_written = 0;
    bool m_uploading = false;
    bool m_uploaded = false;
    MkCloudHttpResponseReader m_reader;
    QTcpSocket *m_socket = nullptr;
    QTimer m_stageTimer;
    QTimer m_totalTimer;
    QString m_stageMessage;
    std::chrono::milliseconds m_stageDuration {0};
    bool m_ended = false;
    std::exception_ptr m_failure;
};
