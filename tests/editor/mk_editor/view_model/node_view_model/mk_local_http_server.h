/*
 * Serves canned HTTP responses to code under test over a real socket. The constructor starts
 * listening, route fills the table, and url gives the address to request. Incoming bytes gather
 * per socket until the request head is complete; answer then counts the request and looks up its
 * path. All of this runs from Qt signals, so the thread's event loop must be running.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A loopback HTTP server for tests: each path answers with the raw response bytes given for it;
// a path without one is accepted and never answered (a stalled server).
class MkLocalHttpServer
{
public:
    MkLocalHttpServer()
    {
        // Port 0 lets the system pick a free port, which url reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting sockets, hence the loop.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { answer(*socket); });
            }
        });
    }

    // Each line in extraHeaders must end with CRLF, since the blank line that ends the head
    // follows directly.
    static QByteArray response(int status, const QByteArray &body,
                               const QByteArray &extraHeaders = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders
            + "\r\n" + body;
    }

    void route(const QString &path, const QByteArray &rawResponse)
    {
        m_routes.insert(path, rawResponse);
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    int requestCount() const { return m_requests; }

private:
    void answer(QTcpSocket &socket)
    {
        // A request head may arrive in several reads, so the bytes are kept until the blank line
        // shows up.
        QByteArray &buffer = m_pending[&socket];
        buffer += socket.readAll();
        if (!buffer.contains("\r\n\r\n")) {
            return;
        }
        ++m_requests;
        // Taken as a copy before the entry is removed, because buffer refers into m_pending. «GET
        // /a.png HTTP/1.1» gives the path «/a.png», with any query still attached.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_pending.remove(&socket);
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine.at(1))
                                                    : QString();
        const auto found = m_routes.constFind(path);
        if (found == m_routes.cend()) {
            return;
        }
        socket.write(*found);
        // Closes after the written bytes have been sent.
        socket.disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QByteArray> m_routes;
    QHash<QTcpSocket *, QByteArray> m_pending;
    int m_requests = 0;
};
