#pragma once

#include "support/mk_test_paths.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// One request as the loopback server received it; header names as sent.
struct MkLocalHttpRequest
{
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first value of a header, matched ignoring case; empty when absent.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &pair : headers) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
};

// The loopback test certificate (tests/fixtures/cloud, for 127.0.0.1 and localhost). Nothing
// trusts it unless a test holds an MkLocalTlsTrust.
inline QSslCertificate mkLocalTlsCertificate()
{
    QFile file(mkTestFixturePath(QStringLiteral("cloud/loopback-tls.crt")));
    file.open(QIODevice::ReadOnly);
    return QSslCertificate(file.readAll(), QSsl::Pem);
}

// While it lives, the process trusts the loopback test certificate besides the system's
// authorities; the earlier default comes back when it ends. Certificates are never ignored:
// without this a request to an https loopback server fails its handshake.
class MkLocalTlsTrust
{
public:
    MkLocalTlsTrust() : m_previous(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_previous;
        trusting.addCaCertificate(mkLocalTlsCertificate());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~MkLocalTlsTrust() { QSslConfiguration::setDefaultConfiguration(m_previous); }
    MkLocalTlsTrust(const MkLocalTlsTrust &) = delete;
    MkLocalTlsTrust &operator=(const MkLocalTlsTrust &) = delete;

private:
    QSslConfiguration m_previous;
};

// A scripted loopback HTTP server for tests, plain or over TLS with the loopback test
// certificate. Each path (with its query) answers with the raw response bytes given for it once
// the request (with its declared body) has arrived, then closes the connection; a path without a
// route goes to the responder, or else reads the request and never answers (a server that holds
// its headers). The fault routes trickle a response, cut it short, reset the connection, or stop
// reading the request body. Every request is recorded.
class MkLocalHttpServer
{
public:
    enum class Scheme
    {
        http,
        https,
    };

    explicit MkLocalHttpServer(Scheme scheme = Scheme::http) : m_scheme(scheme)
    {
        if (scheme == Scheme::https) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(mkLocalTlsCertificate());
            QFile key(mkTestFixturePath(QStringLiteral("cloud/loopback-tls.key")));
            key.open(QIODevice::ReadOnly);
            configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            QObject::connect(server.get(), &QSslServer::errorOccurred, server.get(),
                             [this](QSslSocket *, QAbstractSocket::SocketError) {
                                 ++m_handshakeFailures;
                             });
            m_server = std::move(server);
        } else {
            m_server = std::make_unique<QTcpServer>();
        }
        m_server->listen(QHostAddress::LocalHost, 0);
        // A TLS connection becomes pending once its handshake is done.
        QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(), [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                m_connections.insert(socket, Connection {});
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { receive(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_connections.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    static QByteArray response(int status, const QByteArray &body,
                               const QByteArray &extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders
            + "\r\n" + body;
    }
    // A response without Content-Length whose body ends when the connection closes.
    static QByteArray unsizedResponse(int status, const QByteArray &body)
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nConnection: close\r\n\r\n"
            + body;
    }

    void route(const QString &path, const QByteArray &rawResponse)
    {
        m_routes.insert(path, Route {Fault::pass, rawResponse});
    }
    // Sends the status line and headers at once, then the body one byte per `interval`.
    void routeTrickle(const QString &path, const QByteArray &rawResponse,
                      std::chrono::milliseconds interval)
    {
        m_routes.insert(path, Route {Fault::trickle, rawResponse, interval});
    }
    // Sends the first `bytes` of the response, then closes.
    void routeCut(const QString &path, const QByteArray &rawResponse, qsizetype bytes)
    {
        m_routes.insert(path, Route {Fault::cut, rawResponse.left(bytes)});
    }
    // Resets the connection once the request's headers arrived.
    void routeReset(const QString &path) { m_routes.insert(path, Route {Fault::reset, {}}); }
    // Stops reading once the request's headers arrived and never answers, so an upload stalls
    // when the socket buffers are full.
    void routeStopReading(const QString &path)
    {
        m_routes.insert(path, Route {Fault::stopReading, {}});
    }

    // Answers every request that no route names with the raw response it gives.
    void respondWith(std::function<QByteArray(const MkLocalHttpRequest &)> responder)
    {
        m_responder = std::move(responder);
    }

    // The server at 127.0.0.1; `host` names it otherwise ("localhost" is another host to a
    // client, and the test certificate holds both).
    QUrl url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("%1://%2:%3%4")
                        .arg(m_scheme == Scheme::https ? QStringLiteral("https")
                                                       : QStringLiteral("http"),
                             host)
                        .arg(m_server->serverPort())
                        .arg(path));
    }
    quint16 port() const { return m_server->serverPort(); }
    // TLS connections that failed before a request could arrive.
    int handshakeFailures() const { return m_handshakeFailures; }
    // Requests whose headers arrived.
    int requestCount() const { return m_requests; }
    // Requests whose headers and declared body arrived, in order.
    const QList<MkLocalHttpRequest> &requests() const { return m_received; }

private:
    enum class Fault
    {
        pass,
        trickle,
        cut,
        reset,
        stopReading,
    };
    struct Route
    {
        Fault fault = Fault::pass;
        QByteArray bytes;
        std::chrono::milliseconds interval {0};
    };
    struct Connection
    {
        QByteArray buffer;
        bool headersDone = false;
        bool answered = false;
        qsizetype bodyLength = 0;
        MkLocalHttpRequest request;
    };

    void receive(QTcpSocket &socket)
    {
        auto found = m_connections.find(&socket);
        if (found == m_connections.end() || found->answered) {
            socket.readAll();
            return;
        }
        Connection &connection = *found;
        connection.buffer += socket.readAll();
        if (!connection.headersDone) {
            const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            connection.headersDone = true;
            ++m_requests;
            parseHead(connection, connection.buffer.left(end));
            connection.buffer.remove(0, end + 4);
            const auto route = m_routes.constFind(QString::fromLatin1(connection.request.path));
            if (route != m_routes.cend() && route->fault == Fault::reset) {
                connection.answered = true;
                resetConnection(socket);
                return;
            }
            if (route != m_routes.cend() && route->fault == Fault::stopReading) {
                connection.answered = true;
                socket.setReadBufferSize(1);
                return;
            }
        }
        if (connection.buffer.size() < connection.bodyLength) {
            return;
        }
        connection.request.body = connection.buffer.left(connection.bodyLength);
        m_received.append(connection.request);
        connection.answered = true;
        const auto route = m_routes.constFind(QString::fromLatin1(connection.request.path));
        if (route == m_routes.cend()) {
            if (m_responder) {
                socket.write(m_responder(connection.request));
                socket.disconnectFromHost();
            }
            return;
        }
        if (route->fault == Fault::trickle) {
            trickle(socket, route->bytes, route->interval);
            return;
        }
        socket.write(route->bytes);
        socket.disconnectFromHost();
    }

    static void parseHead(Connection &connection, const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        connection.request.method = requestLine.value(0);
        connection.request.path = requestLine.value(1);
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const QByteArray line = lines.at(index).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            connection.request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        connection.bodyLength = connection.request.header("Content-Length").toLongLong();
    }

    static void trickle(QTcpSocket &socket, const QByteArray &raw,
                        std::chrono::milliseconds interval)
    {
        const qsizetype headEnd = raw.indexOf("\r\n\r\n") + 4;
        socket.write(raw.left(headEnd));
        auto rest = std::make_shared<QByteArray>(raw.mid(headEnd));
        auto *timer = new QTimer(&socket);
        QObject::connect(timer, &QTimer::timeout, &socket, [&socket, timer, rest] {
            if (rest->isEmpty()) {
                timer->stop();
                socket.disconnectFromHost();
                return;
            }
            socket.write(rest->left(1));
            rest->remove(0, 1);
        });
        timer->start(interval);
    }

    // A zero linger time makes close send a reset instead of an orderly end.
    static void resetConnection(QTcpSocket &socket)
    {
        const linger immediate {1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                     sizeof immediate);
        socket.abort();
    }

    QHash<QString, Route> m_routes;
    std::function<QByteArray(const MkLocalHttpRequest &)> m_responder;
    QHash<QTcpSocket *, Connection> m_connections;
    QList<MkLocalHttpRequest> m_received;
    int m_requests = 0;
    int m_handshakeFailures = 0;
    Scheme m_scheme;
    // Last, so it goes first: its sockets report their disconnection while the state still lives.
    std::unique_ptr<QTcpServer> m_server;
};

// A loopback port that is bound but never listens, so a connection to it is refused; while this
// lives no other process can take the port (a port closed after a probe can be reused at once).
class MkLocalRefusedPort
{
public:
    MkLocalRefusedPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~MkLocalRefusedPort() { ::close(m_socket); }
    MkLocalRefusedPort(const MkLocalRefusedPort &) = delete;
    MkLocalRefusedPort &operator=(const MkLocalRefusedPort &) = delete;

    quint16 port() const { return m_port; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// A loopback port whose listen queue is full and never accepted, so a further connection attempt
// gets no answer: a server that cannot be reached in time.
class MkLocalUnreachablePort
{
public:
    MkLocalUnreachablePort()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Fill the queue; the kernel then drops further handshakes.
        for (int index = 0; index < 4; ++index) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_fillers.append(filler);
        }
    }
    ~MkLocalUnreachablePort()
    {
        for (const int filler : m_fillers) {
            ::close(filler);
        }
        ::close(m_listener);
    }
    MkLocalUnreachablePort(const MkLocalUnreachablePort &) = delete;
    MkLocalUnreachablePort &operator=(const MkLocalUnreachablePort &) = delete;

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};
