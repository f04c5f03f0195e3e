#pragma once

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "cloud/runtime/mk_cloud_http_response_reader.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>

class QTcpSocket;

// Ends a socket that may be inside its own signal: aborted at once, deleted from the event loop.
struct MkCloudHttpSocketRelease
{
    void operator()(QTcpSocket *socket) const;
};

// Sends one request with a body over a connection of its own (HTTP/1.1, closed after the
// answer), writing the body from its own bytes a bounded window ahead of the socket: Qt's client
// moves an upload to its HTTP thread 16 KiB at a time with one piece in flight. TLS verifies the
// peer as the client does. The deadlines, the response limit and the failures are the deadline
// policy's; the answer is returned whatever its status, a redirect included. The body waits for
// the server's "100 Continue" (at most the policy's continueTimeout); a server that refuses the
// expectation (417) gets the request once more without it. A header name or value that would
// change the request's framing is refused before any connection.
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
                                  const QByteArray &method, qint64 bodyBytes,
                                  bool expectContinue);

    ~MkCloudHttpOwnConnection() override;
    MkCloudHttpOwnConnection(const MkCloudHttpOwnConnection &) = delete;
    MkCloudHttpOwnConnection &operator=(const MkCloudHttpOwnConnection &) = delete;

Q_SIGNALS:
    void ended();

private:
    MkCloudHttpOwnConnection(MkCloudHttpDeadlinePolicy policy, QUrl uri, QByteArray head,
                             QByteArray body, qint64 maximumResponseBytes, bool expectContinue);

    void start();
    void connected();
    void startBody();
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
    bool m_expectContinue = false;
    bool m_bodyStarted = false;
    bool m_uploaded = false;
    MkCloudHttpResponseReader m_reader;
    std::unique_ptr<QTcpSocket, MkCloudHttpSocketRelease> m_socket;
    QTimer m_stageTimer;
    QTimer m_totalTimer;
    QTimer m_continueTimer;
    QString m_stageMessage;
    std::chrono::milliseconds m_stageDuration {0};
    bool m_ended = false;
    std::exception_ptr m_failure;
};
