/*
 * Carries one HTTP/1.1 request over a TCP or TLS socket opened just for it and closed afterwards.
 * The coroutine send() builds the head, starts an exchange and waits for ended(); the rest runs in
 * slots. connected() writes the head, startBody() and bytesWritten() feed the body through a
 * bounded window, and readAvailable() passes incoming bytes to m_reader, which judges when the
 * answer is complete. One stage timer is restarted as the exchange advances, and a second one
 * limits the whole response. Every outcome goes through end(), which m_ended lets take effect
 * once.
 */
#include "cloud/runtime/mk_cloud_http_own_connection.h"

#include "cloud/runtime/mk_cloud_http_token.h"
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>

#include <QCoroSignal>

#include <algorithm>
#include <cstring>

namespace {

// How far the body runs ahead of what the socket has sent: enough to keep the kernel's buffer
// full, small beside a large body.
constexpr qint64 kWriteWindowBytes = 1024 * 1024;
// The window is tested before each write, so pending data can pass 1 MiB by less than one piece.
constexpr qint64 kWritePieceBytes = 256 * 1024;
constexpr qint64 kReadPieceBytes = 256 * 1024;

// A CR or LF inside a value would end the header line early and turn the rest into a header of its
// own.
bool isSafeValue(const QByteArray &text)
{
    return std::none_of(text.cbegin(), text.cend(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Translates to the error type of the network client, so callers handle
// MkCloudHttpTransportException alike for both routes. Socket errors without a counterpart become
// UnknownNetworkError.
QNetworkReply::NetworkError networkErrorOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

bool isSecure(const QUrl &uri)
{
    return uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray MkCloudHttpOwnConnection::requestHead(const QUrl &uri,
                                                 const QMap<QString, QString> &headers,
                                                 const QByteArray &method, qint64 bodyBytes,
                                                 bool expectContinue)
{
    // Leaves by throwing; the code after each call relies on not being reached.
    const auto refuse = [](const QString &name, const QString &message) {
        throw MkArgumentException::invalidValue(QStringLiteral("headers"), name, message);
    };
    if (!mkIsHttpToken(method)) {
        refuse(QStringLiteral("method"), QStringLiteral("The cloud request method is invalid."));
    }
    // The request line carries path and query only, percent-encoded: a path "/a b" with the query
    // x=1 becomes "/a%20b?x=1".
    QByteArray target = uri.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority
                                      | QUrl::RemoveFragment);
    // A URL without a path gives an empty target, or one that begins with "?", and the request
    // line needs a leading slash.
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    QByteArray host = uri.host(QUrl::FullyEncoded).toLatin1();
    // A colon in the host means an IPv6 address. QUrl returns it without brackets, but the Host
    // header needs them to tell the address from the port.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    // Only a port other than the scheme's default is named: 443 is left out for https but written
    // for http.
    if (uri.port() >= 0 && uri.port() != (isSecure(uri) ? 443 : 80)) {
        host += ':' + QByteArray::number(uri.port());
    }
    // The length is declared even when it is 0. "Connection: close" matches the single use of the
    // socket: the server closes after its answer, which socketFailed() can take as the end of the
    // body.
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host
                      + "\r\nContent-Length: " + QByteArray::number(bodyBytes)
                      + "\r\nConnection: close\r\n"
                      + (expectContinue ? "Expect: 100-continue\r\n" : "");
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = it.value().toUtf8();
        if (!mkIsHttpToken(name)) {
            // At most 40 characters of a bad name are quoted, which keeps the error message short.
            refuse(it.key().left(40), QStringLiteral("A cloud request header name is invalid."));
        }
        if (!isSafeValue(value)) {
            // The error names the header but not its value, which may be a credential.
            refuse(it.key(), QStringLiteral("A cloud request header cannot hold a line break."));
        }
        // The framing is this connection's own.
        const QByteArray lower = name.toLower();
        // A second length or host from the caller could contradict the head written above, so
        // these are dropped without an error. They have passed the checks by then, so a malformed
        // one still throws.
        if (lower == "host" || lower == "content-length" || lower == "connection"
            || lower == "transfer-encoding" || lower == "expect") {
            continue;
        }
        head += name + ": " + value + "\r\n";
    }
    // The empty line ends the head; the body follows directly.
    head += "\r\n";
    return head;
}

// Only stores the request and wires the timers; nothing is opened until start().
MkCloudHttpOwnConnection::MkCloudHttpOwnConnection(MkCloudHttpDeadlinePolicy policy, QUrl uri,
                                                   QByteArray head, QByteArray body,
                                                   qint64 maximumResponseBytes,
                                                   bool expectContinue)
    : m_policy(policy), m_uri(std::move(uri)), m_head(std::move(head)), m_body(std::move(body)),
      m_expectContinue(expectContinue), m_reader(maximumResponseBytes)
{
    m_continueTimer.setSingleShot(true);
    // When no "100 Continue" arrives in time, the timer itself starts the body.
    QObject::connect(&m_continueTimer, &QTimer::timeout, this,
                     &MkCloudHttpOwnConnection::startBody);
    m_stageTimer.setSingleShot(true);
    m_stageTimer.setTimerType(Qt::PreciseTimer);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_stageTimer, &QTimer::timeout, this, [this] {
        fail(std::make_exception_ptr(MkTimeoutException(m_stageMessage, m_stageDuration)));
    });
    QObject::connect(&m_totalTimer, &QTimer::timeout, this, [this] {
        fail(std::make_exception_ptr(
            MkTimeoutException(kCloudHttpResponseLate, m_policy.responseTotalTimeout)));
    });
}

void MkCloudHttpSocketRelease::operator()(QTcpSocket *socket) const
{
    // All connections go first, because abort() emits signals and the receiver may already be in
    // destruction. Deletion is deferred, since this can run while the socket is still emitting.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
}

MkCloudHttpOwnConnection::~MkCloudHttpOwnConnection() = default;

QCoro::Task<MkCloudHttpResponseData>
MkCloudHttpOwnConnection::send(MkCloudHttpDeadlinePolicy policy, QUrl uri,
                               QMap<QString, QString> headers, qint64 maximumResponseBytes,
                               QByteArray method, QByteArray body)
{
    const QString scheme = uri.scheme().toLower();
    if (!uri.isValid() || uri.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        throw MkCloudHttpTransportException(
            QStringLiteral("The cloud request address is not an http(s) URL."),
            QNetworkReply::ProtocolUnknownError);
    }
    // The first attempt asks before sending a body; a server that refuses to be asked gets the
    // plain request once. A request without a body has nothing to ask about.
    for (int attempt = 0;; ++attempt) {
        // The second attempt does not expect a continue, so its answer is returned whatever its
        // status, and the loop makes two attempts at most.
        const bool expectContinue = attempt == 0 && !body.isEmpty();
        QByteArray head = requestHead(uri, headers, method, body.size(), expectContinue);
        // The exchange gets a copy of the body, because it drops its own once uploaded and a
        // second attempt needs the bytes again.
        MkCloudHttpOwnConnection exchange(policy, uri, std::move(head), body, maximumResponseBytes,
                                          expectContinue);
        exchange.start();
        // Waiting is skipped if start() has already ended the exchange.
        if (!exchange.m_ended) {
            co_await qCoro(&exchange, &MkCloudHttpOwnConnection::ended);
        }
        if (exchange.m_failure) {
            std::rethrow_exception(exchange.m_failure);
        }
        // Taken from the reader while the exchange is alive; the exchange and its socket go away
        // at the end of this pass, before any second attempt.
        MkCloudHttpResponseData response = exchange.m_reader.take();
        if (!expectContinue || response.statusCode != 417) {
            co_return response;
        }
    }
}

void MkCloudHttpOwnConnection::start()
{
    const quint16 port = quint16(m_uri.port(isSecure(m_uri) ? 443 : 80));
    // Started before connecting. For https it also covers the TLS handshake, since connected() is
    // bound to encrypted() and not to the plain TCP connect.
    enter(m_policy.connectTimeout, kCloudHttpConnectTimedOut);
    if (isSecure(m_uri)) {
        auto *socket = new QSslSocket;
        m_socket.reset(socket);
        // No sslErrors handler: any certificate error fails the handshake.
        QObject::connect(socket, &QSslSocket::encrypted, this, &MkCloudHttpOwnConnection::connected);
        // For TLS this signal reports encrypted bytes going out to the network, while bytesWritten
        // would report plain data being taken for encryption. Upload progress has to follow the
        // network.
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, this,
                         &MkCloudHttpOwnConnection::bytesWritten);
    } else {
        m_socket.reset(new QTcpSocket);
        QObject::connect(m_socket.get(), &QTcpSocket::connected, this,
                         &MkCloudHttpOwnConnection::connected);
        QObject::connect(m_socket.get(), &QTcpSocket::bytesWritten, this,
                         &MkCloudHttpOwnConnection::bytesWritten);
    }
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, this,
                     &MkCloudHttpOwnConnection::readAvailable);
    QObject::connect(m_socket.get(), &QTcpSocket::errorOccurred, this,
                     &MkCloudHttpOwnConnection::socketFailed);
    // A server may close without a socket error, so both signals lead to the same slot; once the
    // exchange has ended, the second one returns at once.
    QObject::connect(m_socket.get(), &QTcpSocket::disconnected, this,
                     &MkCloudHttpOwnConnection::socketFailed);
    if (auto *socket = qobject_cast<QSslSocket *>(m_socket.get())) {
        socket->connectToHostEncrypted(m_uri.host(), port);
    } else {
        m_socket->connectToHost(m_uri.host(), port);
    }
}

void MkCloudHttpOwnConnection::enter(std::chrono::milliseconds duration, const QString &message)
{
    m_stageMessage = message;
    m_stageDuration = duration;
    m_stageTimer.start(duration);
}

void MkCloudHttpOwnConnection::connected()
{
    // The head must be written once only; m_uploading stays set from here on.
    if (m_ended || m_uploading) {
        return;
    }
    m_uploading = true;
    m_socket->write(m_head);
    m_head = QByteArray();
    if (m_expectContinue) {
        // While waiting for "100 Continue" only the short continue timer runs. startBody() sets
        // the stage timer again.
        m_stageTimer.stop();
        m_continueTimer.start(m_policy.continueTimeout);
    } else {
        startBody();
    }
}

void MkCloudHttpOwnConnection::startBody()
{
    m_continueTimer.stop();
    // Reached from connected(), the continue timer and readAvailable(), so it has to tolerate
    // repeated calls. Once the response headers are complete the answer is already known and the
    // body is not sent.
    if (m_ended || m_bodyStarted || m_reader.headersComplete()) {
        return;
    }
    // Set for an empty body too: when the head has left, bytesWritten() then finds nothing pending
    // and moves on to the header deadline.
    m_bodyStarted = true;
    enter(m_policy.uploadIdleTimeout, kCloudHttpUploadStalled);
    writeMore();
}

void MkCloudHttpOwnConnection::writeMore()
{
    // With nothing pending and a 3 MiB body, four pieces of 256 KiB fill the 1 MiB window and the
    // loop stops. Each bytesWritten() then tops it up, so the socket does not buffer the whole
    // body.
    while (m_written < m_body.size() && pendingBytes() < kWriteWindowBytes) {
        const qint64 piece = std::min<qint64>(kWritePieceBytes, m_body.size() - m_written);
        const qint64 taken = m_socket->write(m_body.constData() + m_written, piece);
        if (taken <= 0) {
            return; // The socket reports its failure by its own signal.
        }
        m_written += taken;
    }
}

qint64 MkCloudHttpOwnConnection::pendingBytes() const
{
    // A TLS socket encrypts what it is given at once into its own buffer.
    const auto *secure = qobject_cast<const QSslSocket *>(m_socket.get());
    return m_socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
}

void MkCloudHttpOwnConnection::bytesWritten()
{
    if (m_ended || !m_bodyStarted || m_uploaded) {
        return;
    }
    // Refills before looking at what is pending, so zero pending below means that the body is
    // finished and not merely that the window ran dry.
    writeMore();
    if (m_reader.headersComplete()) {
        return; // An answer before the whole body: its own deadlines run.
    }
    // Handing over the last byte is not enough; the socket's own buffers must be empty as well.
    // Only then is the body freed and the wait for headers begun.
    if (m_written >= m_body.size() && pendingBytes() == 0) {
        m_uploaded = true;
        m_body = QByteArray();
        enter(m_policy.responseHeadersTimeout, kCloudHttpHeadersLate);
    } else {
        // Any bytes that leave restart the idle deadline, so a slow upload that keeps moving does
        // not expire.
        enter(m_policy.uploadIdleTimeout, kCloudHttpUploadStalled);
    }
}

void MkCloudHttpOwnConnection::readAvailable()
{
    // m_ended is tested on each pass because feeding the reader can end the exchange and abort the
    // socket inside the loop.
    while (!m_ended && m_socket->bytesAvailable() > 0) {
        const bool hadHeaders = m_reader.headersComplete();
        const QByteArray bytes =
            m_socket->read(std::min<qint64>(m_socket->bytesAvailable(), kReadPieceBytes));
        if (bytes.isEmpty()) {
            break;
        }
        const MkCloudHttpResponseReader::State state = m_reader.feed(bytes);
        if (state == MkCloudHttpResponseReader::State::failed) {
            fail(m_reader.failure());
        } else if (state == MkCloudHttpResponseReader::State::complete) {
            // A complete answer ends the exchange even while the body is still being written;
            // end() drops the unsent rest.
            succeed();
        } else if (m_reader.continued() && !m_bodyStarted && !m_reader.headersComplete()) {
            // The server agreed to take the body, so it goes out without waiting for the continue
            // timer to run down.
            startBody();
        } else if (m_reader.headersComplete()) {
            // The server answered without asking for the body; without this stop the timer would
            // still fire later, for nothing.
            m_continueTimer.stop();
            // Only the read that completes the headers starts the total deadline; later reads
            // extend just the idle one. Bytes of an incomplete head extend neither, so the header
            // deadline keeps running.
            if (!hadHeaders) {
                m_totalTimer.start(m_policy.responseTotalTimeout);
            }
            enter(m_policy.responseIdleTimeout, kCloudHttpResponseStalled);
        }
    }
}

void MkCloudHttpOwnConnection::socketFailed()
{
    if (m_ended) {
        return;
    }
    // An answer may have arrived whole before the server closed, even while the body was still
    // being written (a refusal sent before the body was read).
    readAvailable();
    if (m_ended) {
        return;
    }
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError
        || m_socket->state() == QAbstractSocket::UnconnectedState) {
        // A response without a declared length ends when the connection closes. The reader decides
        // whether what it holds is whole; if not, the close is reported as a failure.
        if (m_reader.finishAtEnd() == MkCloudHttpResponseReader::State::complete) {
            succeed();
            return;
        }
    }
    const QString message = m_socket->errorString().isEmpty()
                                ? QStringLiteral("The cloud connection closed before the answer.")
                                : m_socket->errorString();
    // A plain close can leave the socket's error at its initial UnknownSocketError, which is
    // reported as the remote host closing.
    fail(std::make_exception_ptr(MkCloudHttpTransportException(
        message, error == QAbstractSocket::UnknownSocketError ? QNetworkReply::RemoteHostClosedError
                                                             : networkErrorOf(error))));
}

void MkCloudHttpOwnConnection::succeed()
{
    // m_failure stays empty, and send() takes that as success.
    end();
}

void MkCloudHttpOwnConnection::fail(std::exception_ptr error)
{
    // Keeps the first outcome: a late timeout or socket error cannot overwrite a finished answer
    // or an earlier failure.
    if (m_ended) {
        return;
    }
    m_failure = std::move(error);
    end();
}

void MkCloudHttpOwnConnection::end()
{
    if (m_ended) {
        return;
    }
    // Set before anything else, so a slot that still runs during the teardown returns at once.
    m_ended = true;
    m_stageTimer.stop();
    m_totalTimer.stop();
    m_continueTimer.stop();
    // Disconnected before abort(), whose disconnected() signal would otherwise call socketFailed()
    // on an exchange that is over.
    m_socket->disconnect(this);
    m_socket->abort();
    // Resumed from the event loop, never inside the socket's own signal.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT ended(); }, Qt::QueuedConnection);
}
