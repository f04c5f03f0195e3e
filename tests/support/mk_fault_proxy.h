/*
 * Tests point a client at a loopback TCP port, and the bytes are relayed to an HTTP server on
 * another port while queued faults stall or cut chosen requests. One thread accepts clients, and
 * each accepted client gets its own thread and its own upstream connection. A relay loop splits
 * the client's bytes into heads and bodies, and takes at most one fault per request as its head
 * completes. The fault queue, the trace target and the list of connection threads are shared under
 * one mutex, while the stop flag and the fault counter are atomics. Faults can be queued before or
 * during a connection, since the queue is consulted anew at each head.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A TCP proxy on 127.0.0.1 in front of one loopback HTTP server, for tests of what a client does
// when the network fails it. Requests are read as HTTP/1.1 (a Content-Length body, no
// pipelining); each fault applies to the next requests whose method it names, once for each of
// its `times`:
// - stall: the request is held back until `stallFor` has passed (or the proxy stops);
// - cutRequestBody: the first `afterBytes` of the body reach the server, then both sides are cut;
// - cutResponse: the first `afterBytes` of the server's answer reach the client, then both are cut;
// - drop: the connection is closed as soon as the request's head has arrived.
// Everything else passes through unchanged. Stopped and joined by its destructor.
class MkFaultProxy
{
public:
    enum class FaultKind
    {
        stall,
        cutRequestBody,
        cutResponse,
        drop,
    };

    struct Fault
    {
        FaultKind kind = FaultKind::drop;
        // "PUT", "GET", …; empty: any method.
        QByteArray method {};
        // For cutRequestBody this counts body bytes only, while for cutResponse it counts the
        // status line and headers too. Negative values act as 0, and stall and drop ignore it.
        qint64 afterBytes = 0;
        std::chrono::milliseconds stallFor {0};
        int times = 1;
    };

    explicit MkFaultProxy(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
        // Port 0 lets the kernel pick a free port, which getsockname reads back below, so several
        // proxies can run at once.
        sockaddr_in address = loopback(0);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 64) != 0) {
            throw std::runtime_error("the fault proxy cannot listen on 127.0.0.1");
        }
        socklen_t length = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the listener and the port are set, because the thread uses the
        // listener at once.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~MkFaultProxy()
    {
        // Set before the listener is shut down, so that the accept call woken by the shutdown sees
        // the flag and its loop returns instead of trying again.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        // Once the acceptor is joined no further connection can be added, so the list taken below
        // is complete.
        m_acceptor.join();
        ::close(m_listener);
        std::list<std::thread> connections;
        {
            // The threads are moved out under the lock but joined without it: a connection thread
            // may still need the mutex in takeFault or trace, and joining it while holding the
            // mutex would deadlock.
            std::lock_guard lock(m_mutex);
            connections.swap(m_connections);
        }
        for (std::thread &connection : connections) {
            connection.join();
        }
    }
    MkFaultProxy(const MkFaultProxy &) = delete;
    MkFaultProxy &operator=(const MkFaultProxy &) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString &path = {}) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(path);
    }

    // Faults are matched in the order they were added, and one added while a connection is open
    // can strike that connection's next request.
    void addFault(const Fault &fault)
    {
        std::lock_guard lock(m_mutex);
        m_faults.push_back(fault);
    }
    // A fault already taken by a request still runs its course, because the relay works on its own
    // copy; the count of applied faults stays as it is.
    void clearFaults()
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
    }
    // How many faults have struck so far.
    int faultsApplied() const { return m_applied; }

    // Writes each request's line and version headers, each answer's status line and each fault
    // to `trace` (null: nothing), every line stamped with the wall clock's milliseconds and
    // `label`; for following two devices' requests through a failing run.
    void traceTo(std::FILE *trace, QByteArray label)
    {
        // The mutex keeps target and label consistent for threads that are tracing. The proxy
        // never closes the file, so the caller must keep it open until tracing is switched off or
        // the proxy is gone.
        std::lock_guard lock(m_mutex);
        m_trace = trace;
        m_label = std::move(label);
    }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) {
                if (m_stopping) {
                    return;
                }
                continue;
            }
            std::lock_guard lock(m_mutex);
            // A finished connection's thread stays in this list until the destructor joins it.
            m_connections.emplace_back([this, client] { serve(client); });
        }
    }

    void trace(const QByteArray &text)
    {
        // Takes the same non-recursive mutex as takeFault, so it must not be called with that lock
        // held. It also keeps lines from different connections whole.
        std::lock_guard lock(m_mutex);
        if (!m_trace) {
            return;
        }
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::fprintf(m_trace, "%lld %s %s\n", qlonglong(now.count()), m_label.constData(), text.constData());
        std::fflush(m_trace);
    }

    static QByteArray requestSummary(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        QByteArray summary = "> " + lines.value(0).trimmed();
        for (const QByteArray &line : lines) {
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            // Only these headers are copied, so a traced request reads like "> PUT /a HTTP/1.1 |
            // Content-Length: 5" and other headers stay out of the trace.
            if (name == "if-match" || name == "if-none-match" || name == "destination" || name == "overwrite"
                || name == "content-length" || name == "depth") {
                summary += " | " + line.trimmed();
            }
        }
        return summary;
    }

    static const char *faultName(FaultKind kind)
    {
        switch (kind) {
        case FaultKind::stall:
            return "stall";
        case FaultKind::cutRequestBody:
            return "cut request body";
        case FaultKind::cutResponse:
            return "cut response";
        case FaultKind::drop:
            return "drop";
        }
        return "?";
    }

    std::optional<Fault> takeFault(const QByteArray &method)
    {
        std::lock_guard lock(m_mutex);
        for (auto fault = m_faults.begin(); fault != m_faults.end(); ++fault) {
            if (fault->method.isEmpty() || fault->method == method) {
                // Copied before the erase below can invalidate the iterator. The relay counts down
                // the copy's afterBytes, so a fault with times 3 starts each of its three strikes
                // with the full amount.
                Fault taken = *fault;
                if (--fault->times <= 0) {
                    m_faults.erase(fault);
                }
                ++m_applied;
                return taken;
            }
        }
        return std::nullopt;
    }

    static bool sendAll(int socket, const char *data, qint64 size)
    {
        while (size > 0) {
            // A send may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a write
            // to a closed peer into an error return, where SIGPIPE would end the whole test
            // process.
            const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= sent;
        }
        return true;
    }

    // The Content-Length of a request head; 0 without one.
    static qint64 contentLength(const QByteArray &head)
    {
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-length:")) {
                // 15 is the length of "content-length:"; the value is cut from the line after a
                // case-insensitive match of the name.
                return trimmed.mid(15).trimmed().toLongLong();
            }
        }
        return 0;
    }

    void serve(int client)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(m_upstreamPort);
        // When the upstream cannot be reached, the client sees its accepted connection closed
        // without an answer.
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(client);
            if (server >= 0) {
                ::close(server);
            }
            return;
        }
        relay(client, server);
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(server, SHUT_RDWR);
        ::close(client);
        ::close(server);
    }

    // Forwards both ways until either side closes, a fault cuts the connection or the proxy stops.
    void relay(int client, int server)
    {
        QByteArray pending;            // client bytes not yet framed
        qint64 bodyLeft = 0;           // body bytes of the current request still to forward
        std::optional<Fault> current;  // the fault of the current request
        qint64 responseLeft = -1;      // response bytes still let through; -1: no limit
        char buffer[65536];
        while (!m_stopping) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            // The timeout of 100 ms bounds how long an idle connection takes to notice that the
            // proxy is stopping.
            if (::poll(fds, 2, 100) < 0) {
                return;
            }
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t received = ::recv(server, buffer, sizeof(buffer), 0);
                if (received <= 0) {
                    return;
                }
                if (received > 7 && std::equal(buffer, buffer + 7, "HTTP/1.")) {
                    const QByteArray answer(buffer, received);
                    trace("< " + answer.left(answer.indexOf('\r')));
                }
                qint64 forward = received;
                if (responseLeft >= 0) {
                    forward = std::min<qint64>(forward, responseLeft);
                    responseLeft -= forward;
                }
                // With a limit of 20 and a first read of 50 bytes, 20 are sent, the rest is
                // discarded and the connection ends. A limit of 0 ends it at the server's first
                // bytes, with nothing passed on although the server has answered. Without a limit
                // the value stays -1 and never matches.
                if (!sendAll(client, buffer, forward) || responseLeft == 0) {
                    return;
                }
            }
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            const ssize_t received = ::recv(client, buffer, sizeof(buffer), 0);
            if (received <= 0) {
                return;
            }
            pending.append(buffer, received);
            // One read may hold a head with part of its body, or only a piece of a head, so this
            // loop consumes what it can and leaves an incomplete head in `pending` for the next
            // read.
            while (!pending.isEmpty()) {
                if (bodyLeft > 0) {
                    qint64 forward = std::min<qint64>(bodyLeft, pending.size());
                    bool cut = false;
                    if (current && current->kind == FaultKind::cutRequestBody) {
                        const qint64 allowed = std::max<qint64>(current->afterBytes, 0);
                        // With afterBytes 10 and reads of 4 and 8 body bytes, the first forwards 4
                        // and leaves 6, and the second forwards 6 and cuts. A body shorter than
                        // afterBytes passes whole.
                        if (forward >= allowed) {
                            forward = allowed;
                            cut = true;
                        }
                        current->afterBytes -= forward;
                    }
                    if (!sendAll(server, pending.constData(), forward) || cut) {
                        return;
                    }
                    pending.remove(0, forward);
                    bodyLeft -= forward;
                    continue;
                }
                const qsizetype end = pending.indexOf("\r\n\r\n");
                if (end < 0) {
                    break;
                }
                const QByteArray head = pending.left(end + 4);
                pending.remove(0, end + 4);
                const QByteArray method = head.left(head.indexOf(' '));
                current = takeFault(method);
                trace(requestSummary(head));
                if (current) {
                    trace(QByteArray("! ") + faultName(current->kind) + " after "
                          + QByteArray::number(current->afterBytes) + " stall "
                          + QByteArray::number(qlonglong(current->stallFor.count())));
                }
                bodyLeft = contentLength(head);
                // Lifts the limit of an earlier cutResponse whose answer was shorter than its
                // afterBytes, so that it cannot cut this request's answer.
                responseLeft = -1;
                // Returns before the head is forwarded, so the server never sees this request.
                if (current && current->kind == FaultKind::drop) {
                    return;
                }
                if (current && current->kind == FaultKind::stall) {
                    const auto until = std::chrono::steady_clock::now() + current->stallFor;
                    // Sleeps in short steps so that the destructor need not wait out the stall.
                    // Only this connection is held, in both directions, since its single thread
                    // also relays the answers.
                    while (!m_stopping && std::chrono::steady_clock::now() < until) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
                if (current && current->kind == FaultKind::cutResponse) {
                    responseLeft = std::max<qint64>(current->afterBytes, 0);
                }
                // Without a body the cut in the branch above would never be reached, so the
                // connection ends here, before the head is sent.
                if (current && current->kind == FaultKind::cutRequestBody && bodyLeft == 0) {
                    return;
                }
                if (!sendAll(server, head.constData(), head.size())) {
                    return;
                }
            }
        }
    }

    quint16 m_upstreamPort;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping {false};
    std::atomic<int> m_applied {0};
    std::mutex m_mutex;
    std::vector<Fault> m_faults;
    std::FILE *m_trace = nullptr;
    QByteArray m_label;
    std::list<std::thread> m_connections;
    std::thread m_acceptor;
};
