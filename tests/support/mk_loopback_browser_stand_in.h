/*
 * Plays a list of raw requests against a loopback port and keeps the bytes each connection gave
 * back. Sending queues the list and opens the first socket; when that connection ends, its answer
 * is stored and the next request starts, until the list is empty. Progress comes from socket
 * signals, so the caller has to run an event loop until done() holds before reading the full
 * answers.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A browser's part in a loopback sign-in, for tests: raw requests sent to a loopback port one
// after another, each on its own connection, with every answer kept. Never proxied.
class MkLoopbackBrowserStandIn
{
public:
    MkLoopbackBrowserStandIn() = default;
    ~MkLoopbackBrowserStandIn()
    {
        // Closing a live socket can emit disconnected, which would run finish on a half-destroyed
        // object.
        if (m_socket) {
            QObject::disconnect(m_socket.get(), nullptr, nullptr, nullptr);
        }
    }
    MkLoopbackBrowserStandIn(const MkLoopbackBrowserStandIn &) = delete;
    MkLoopbackBrowserStandIn &operator=(const MkLoopbackBrowserStandIn &) = delete;

    // Call it only when done() holds, since it replaces the pending list and the socket. Earlier
    // answers stay.
    void send(quint16 port, QList<QByteArray> requests)
    {
        m_port = port;
        m_pending = std::move(requests);
        next();
    }
    const QList<QByteArray> &answers() const { return m_answers; }
    bool done() const { return m_pending.isEmpty() && !m_socket; }

private:
    void next()
    {
        if (m_pending.isEmpty()) {
            return;
        }
        const QByteArray request = m_pending.takeFirst();
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->setProxy(QNetworkProxy::NoProxy);
        QTcpSocket *socket = m_socket.get();
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::connected, socket, [socket, request] { socket->write(request); });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received] { *received += socket->readAll(); });
        const auto finish = [this, socket, received] {
            // One connection can report both an error and a disconnect; cutting the signals first
            // keeps finish to one run.
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            *received += socket->readAll();
            // A refused connection adds an empty entry, so answers stay in step with requests.
            m_answers.append(*received);
            // Deletion waits because this runs inside the socket's own signal.
            m_socket.release()->deleteLater();
            next();
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, finish);
        // A refused connection has no answer, and the next request goes all the same.
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                         [socket, finish](QAbstractSocket::SocketError error) {
                             // A remote close is reported before disconnected, which then finishes
                             // the exchange.
                             if (error != QAbstractSocket::RemoteHostClosedError
                                 || socket->state() == QAbstractSocket::UnconnectedState) {
                                 finish();
                             }
                         });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port = 0;
    QList<QByteArray> m_pending;
    QList<QByteArray> m_answers;
    std::unique_ptr<QTcpSocket> m_socket;
};

inline QByteArray mkSignInGet(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: test\r\n\r\n";
}

// A port nothing listens on right now.
inline quint16 mkFreeLoopbackPort()
{
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

