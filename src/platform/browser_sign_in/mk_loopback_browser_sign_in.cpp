/*
 * Runs a browser sign-in through a short-lived HTTP listener on the loopback addresses.
 * authenticate checks the callback, ends the sign-in before it, listens, and only then opens the
 * browser and awaits the attempt's future. Each connection's bytes gather in a buffer until the
 * request head is whole; a GET of the callback path with the expected state gets the landing page
 * and fulfils the future, while other requests get an error and the wait goes on. Redirect,
 * time-out, takeover and failure to open the browser compete for one result, and m_done lets the
 * first one win.
 */
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "platform/mk_platform_exception.h"
#include "platform/url_opener/mk_url_opener.h"

#include <QFuture>
#include <QGuiApplication>
#include <QHash>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QPromise>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWindow>

#include <QCoroFuture>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace {

// A browser's request line and headers fit well within this; more is no browser.
constexpr qsizetype kLoopbackSignInMaxHeadBytes = 8'192;
// A browser sends its request as soon as it has connected; a connection still without its whole
// head after this holds the port for nothing.
constexpr std::chrono::seconds kLoopbackSignInHeadTimeout {10};

const QString kLoopbackSignInCanceledCode = QStringLiteral("CANCELED");

MkPlatformException loopbackSignInCanceled()
{
    return MkPlatformException(kLoopbackSignInCanceledCode, QStringLiteral("User canceled login"));
}

// Compares every byte whatever the first difference, so the time taken tells nothing of how
// much of the state a guess got right.
bool loopbackSignInEqualInConstantTime(const QByteArray &left, const QByteArray &right)
{
    const qsizetype length = std::max(left.size(), right.size());
    // Starts from the length mismatch, because the shorter side is padded with zeros below:
    // without it "ab" would equal "ab" followed by a zero byte.
    unsigned difference = left.size() == right.size() ? 0U : 1U;
    for (qsizetype index = 0; index < length; ++index) {
        const auto a = index < left.size() ? static_cast<unsigned char>(left[index]) : 0U;
        const auto b = index < right.size() ? static_cast<unsigned char>(right[index]) : 0U;
        difference |= a ^ b;
    }
    return difference == 0;
}

// `body` must already be encoded, since Content-Length counts its bytes and not its characters.
QByteArray loopbackSignInReply(int status, const QByteArray &reason, const QByteArray &type,
                               const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

QString loopbackSignInPath(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

} // namespace

// One sign-in, from listening to its single result. The facility and the waiting coroutine share
// ownership, so it survives whichever of them lets go first.
class MkLoopbackBrowserSignIn::Attempt
{
public:
    Attempt(QUrl callbackUrl, MkBrowserSignInOptions options, const MkTimerFactory &timers,
            std::function<void()> bringToFront)
        : m_callbackUrl(std::move(callbackUrl)), m_options(std::move(options)), m_timers(timers),
          m_bringToFront(std::move(bringToFront))
    {
        m_promise.start();
    }

    ~Attempt()
    {
        finishWith(std::make_exception_ptr(loopbackSignInCanceled()));
        for (const std::unique_ptr<QTcpServer> &server : m_listeners) {
            // The sockets are children of their servers and are destroyed with them; still
            // connected, their last signals would run lambdas on an attempt that is being torn
            // down.
            for (QTcpSocket *socket : server->findChildren<QTcpSocket *>()) {
                QObject::disconnect(socket, nullptr, nullptr, nullptr);
            }
        }
    }

    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;

    QFuture<QString> future() { return m_promise.future(); }

    // Listens on the callback's port; MkPlatformException when it is taken.
    void listen()
    {
        const quint16 port = quint16(m_callbackUrl.port());
        for (const QHostAddress &address : {QHostAddress(QHostAddress::LocalHost),
                                            QHostAddress(QHostAddress::LocalHostIPv6)}) {
            auto server = std::make_unique<QTcpServer>();
            // The browser comes back to this machine itself; a configured proxy has no part in it.
            server->setProxy(QNetworkProxy::NoProxy);
            if (!server->listen(address, port)) {
                // A host without IPv6 loopback has nothing to listen on there; anything else
                // (another program holding the port) makes the port unusable.
                if (address.protocol() == QAbstractSocket::IPv6Protocol
                    && server->serverError() != QAbstractSocket::AddressInUseError) {
                    continue;
                }
                // Gives back the IPv4 listener when it is the IPv6 one that failed.
                close();
                throw MkPlatformException(
                    QStringLiteral("LOOPBACK_UNAVAILABLE"),
                    QStringLiteral("Could not listen on %1 port %2.").arg(address.toString()).arg(port));
            }
            QTcpServer *listener = server.get();
            QObject::connect(listener, &QTcpServer::newConnection, listener,
                             [this, listener] { accept(*listener); });
            m_listeners.push_back(std::move(server));
        }
    }

    void startTimer()
    {
        m_timer = m_timers.createSingleShotTimer(
            [this] { finishWith(std::make_exception_ptr(loopbackSignInCanceled())); });
        m_timer->start(m_options.timeout);
    }

    // Ends the sign-in with `failure` unless it has ended.
    void finishWith(std::exception_ptr failure)
    {
        // The first outcome stands; later ones, the destructor's cancellation included, change
        // nothing.
        if (m_done) {
            return;
        }
        // Set before the promise finishes, so that whatever this sets off finds the attempt ended.
        m_done = true;
        close();
        m_promise.setException(std::move(failure));
        m_promise.finish();
    }

private:
    // Stops the time-out and further connections. Sockets already accepted stay open, so a reply
    // under way can still be sent.
    void close()
    {
        if (m_timer) {
            m_timer->cancel();
        }
        for (const std::unique_ptr<QTcpServer> &server : m_listeners) {
            server->close();
        }
    }

    void accept(QTcpServer &server)
    {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { receive(*socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                m_buffers.remove(socket);
                m_answered.remove(socket);
                m_headTimers.erase(socket);
                // Deferred, because the signal can come from inside a call that is still using the
                // socket, such as abort or disconnectFromHost.
                socket->deleteLater();
            });
            // Queued: the abort reports the end, which destroys this very timer.
            std::unique_ptr<MkSingleShotTimer> headTimer = m_timers.createSingleShotTimer([socket] {
                // With the socket as context, the queued abort is dropped if the socket is deleted
                // first.
                QMetaObject::invokeMethod(socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
            });
            headTimer->start(kLoopbackSignInHeadTimeout);
            m_headTimers.emplace(socket, std::move(headTimer));
            // Bytes that came in before readyRead was connected might raise no further signal, so
            // they are read now.
            if (socket->bytesAvailable() > 0) {
                receive(*socket);
            }
        }
    }

    void answer(QTcpSocket &socket, const QByteArray &reply)
    {
        // From here on receive() discards whatever else this connection sends.
        m_answered.insert(&socket);
        m_buffers.remove(&socket);
        m_headTimers.erase(&socket);
        socket.write(reply);
        // Closes only after the pending reply has been written out.
        socket.disconnectFromHost();
    }

    void receive(QTcpSocket &socket)
    {
        if (m_answered.contains(&socket)) {
            socket.readAll();
            return;
        }
        QByteArray &buffer = m_buffers[&socket];
        buffer += socket.readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        // Without a blank line the whole buffer counts, afterwards only the head: 9,000 bytes with
        // no end in sight are refused, while a 500-byte head followed by a 9,000-byte body passes.
        if ((headEnd < 0 ? buffer.size() : headEnd) > kLoopbackSignInMaxHeadBytes) {
            answer(socket, loopbackSignInReply(431, "Request Header Fields Too Large",
                                               "text/plain; charset=utf-8", "Too large"));
            return;
        }
        // The head is still incomplete; the next readyRead adds to the same buffer.
        if (headEnd < 0) {
            return;
        }
        // "GET /cb?state=x HTTP/1.1" yields the method and the target. These are copies, so they
        // outlive the buffer that answer() removes, and value() gives an empty array for a missing
        // part, which isCallback refuses.
        const QList<QByteArray> requestLine =
            buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        // A connection accepted before the sign-in ended may deliver its request afterwards; it
        // gets the 404 too.
        if (m_done || !isCallback(method, target)) {
            answer(socket, loopbackSignInReply(404, "Not Found", "text/plain; charset=utf-8",
                                               "Not found"));
            return;
        }
        answer(socket, loopbackSignInReply(200, "OK", "text/html; charset=utf-8",
                                           m_options.landingPage.toUtf8()));
        // Ended before the outside callback runs, so a time-out or second redirect arriving
        // meanwhile has no effect.
        m_done = true;
        close();
        if (m_bringToFront) {
            m_bringToFront();
        }
        m_promise.addResult(origin() + QString::fromLatin1(target));
        m_promise.finish();
    }

    QString origin() const
    {
        return m_callbackUrl.scheme() + QStringLiteral("://") + m_callbackUrl.host()
            + QLatin1Char(':') + QString::number(m_callbackUrl.port());
    }

    // A GET of the redirect path that brings the request's state back.
    bool isCallback(const QByteArray &method, const QByteArray &target) const
    {
        // The target is appended straight to the origin, so it must begin with a slash:
        // "@other/cb" would otherwise turn "localhost:53682" into user information and "other"
        // into the host.
        if (method != "GET" || !target.startsWith('/')) {
            return false;
        }
        // Strict parsing refuses a malformed target instead of repairing it.
        const QUrl request = QUrl::fromEncoded(origin().toLatin1() + target, QUrl::StrictMode);
        if (!request.isValid() || loopbackSignInPath(request) != loopbackSignInPath(m_callbackUrl)) {
            return false;
        }
        const QUrlQuery query(request);
        // Compared in decoded form, so "state=a%2Fb" matches an expected "a/b". An empty value
        // never matches, as authenticate insists on a non-empty expected state.
        return query.hasQueryItem(QStringLiteral("state"))
            && loopbackSignInEqualInConstantTime(
                query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toUtf8(),
                m_options.expectedState.toUtf8());
    }

    QUrl m_callbackUrl;
    MkBrowserSignInOptions m_options;
    const MkTimerFactory &m_timers;
    std::function<void()> m_bringToFront;
    QPromise<QString> m_promise;
    bool m_done = false;
    std::unique_ptr<MkSingleShotTimer> m_timer;
    // Before the listeners: their sockets report their end while these still live.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QSet<QTcpSocket *> m_answered;
    // Not a QHash, whose values must be copyable; unique_ptr can only be moved.
    std::unordered_map<QTcpSocket *, std::unique_ptr<MkSingleShotTimer>> m_headTimers;
    std::vector<std::unique_ptr<QTcpServer>> m_listeners;
};

QList<quint16> MkLoopbackBrowserSignIn::defaultLoopbackPorts()
{
    return {53682, 53683, 53684, 53685, 53686};
}

MkLoopbackBrowserSignIn::MkLoopbackBrowserSignIn(QList<quint16> ports)
    : MkLoopbackBrowserSignIn(std::move(ports), MkUrlOpener::system(), MkTimerFactory::system())
{
}

// The opener and the timer factory are kept by reference and must outlive the facility.
MkLoopbackBrowserSignIn::MkLoopbackBrowserSignIn(QList<quint16> ports, MkUrlOpener &urlOpener,
                                                 const MkTimerFactory &timers,
                                                 std::function<void()> bringToFront)
    : m_ports(std::move(ports)), m_urlOpener(urlOpener), m_timers(timers),
      m_bringToFront(bringToFront ? std::move(bringToFront)
                                  : std::function<void()>(&raiseApplicationWindow))
{
}

MkLoopbackBrowserSignIn::~MkLoopbackBrowserSignIn()
{
    // A sign-in still waiting ends now as cancelled, not when its time-out comes long after the
    // window that asked for it has gone.
    if (m_current) {
        m_current->finishWith(std::make_exception_ptr(loopbackSignInCanceled()));
    }
}

void MkLoopbackBrowserSignIn::raiseApplicationWindow()
{
    // Without a GUI application there are no windows to ask for.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    QWindow *window = QGuiApplication::focusWindow();
    if (window == nullptr) {
        for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->isVisible()) {
                window = candidate;
                break;
            }
        }
    }
    if (window != nullptr) {
        window->raise();
        window->requestActivate();
    }
}

// The parameters are taken by value because the coroutine's frame outlives the call. Arguments are
// checked first, so a bad call leaves a running sign-in alone; a URL without a port reports -1 and
// is refused.
QCoro::Task<QString> MkLoopbackBrowserSignIn::authenticate(QUrl url, QUrl callbackUrl,
                                                           MkBrowserSignInOptions options)
{
    const QString host = callbackUrl.host();
    if (callbackUrl.scheme() != QLatin1String("http")
        || (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1"))
        || callbackUrl.port() <= 0) {
        throw MkArgumentException(
            QStringLiteral("The sign-in callback must be http on localhost with a port."));
    }
    if (options.expectedState.isEmpty()) {
        throw MkArgumentException(QStringLiteral("A browser sign-in needs the request's state."));
    }
    // One sign-in at a time: the newer one takes the facility over.
    if (m_current) {
        // Also closes the old listeners, which frees the port for the new attempt even while the
        // older coroutine still holds its own.
        m_current->finishWith(std::make_exception_ptr(loopbackSignInCanceled()));
        m_current.reset();
    }
    auto attempt = std::make_shared<Attempt>(std::move(callbackUrl), std::move(options), m_timers,
                                             m_bringToFront);
    // Before the browser opens, so that the redirect finds the port listening. If this raises,
    // m_current stays empty.
    attempt->listen();
    // Kept after the sign-in has ended, until the next one or the facility's end, so its sockets
    // can still deliver the landing page.
    m_current = attempt;
    attempt->startTimer();
    bool opened = false;
    try {
        opened = m_urlOpener.openUrl(url);
    } catch (...) {
        attempt->finishWith(std::current_exception());
    }
    // Also true after an exception, but that attempt has already ended and keeps its first
    // failure.
    if (!opened) {
        attempt->finishWith(std::make_exception_ptr(MkPlatformException(
            QStringLiteral("BROWSER_UNAVAILABLE"), QStringLiteral("The system browser could not be opened."))));
    }
    // If opening failed, this future is already finished and awaiting it raises that failure.
    QFuture<QString> callback = attempt->future();
    // The attempt lives in this frame until the browser came back, however long the facility.
    const QString uri = co_await callback;
    co_return uri;
}
