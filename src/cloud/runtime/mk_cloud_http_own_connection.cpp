#include "cloud/runtime/mk_cloud_http_own_connection.h"

#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>

#include <QCoroSignal>

#include <algorithm>
#include <cstring>

namespace {

const QString kOwnConnectTimedOut = QStringLiteral("The cloud connection timed out.");
const QString kOwnUploadStalled = QStringLiteral("The cloud upload stopped transferring data.");
const QString kOwnHeadersLate =
    QStringLiteral("The cloud provider did not return response headers in time.");
const QString kOwnResponseStalled = QStringLiteral("The cloud response stopped transferring data.");
const QString kOwnResponseLate =
    QStringLiteral("The cloud response did not finish transferring in time.");

// How far the body runs ahead of what the socket has sent: enough to keep the kernel's buffer
// full, small beside a large body.
constexpr qint64 kWriteWindowBytes = 1024 * 1024;
constexpr qint64 kWritePieceBytes = 256 * 1024;
constexpr qsizetype kMaximumChunkLineBytes = 1024;
constexpr qint64 kReadPieceBytes = 256 * 1024;

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](char c) {
        return c != '\0' && isTokenCharacter(c);
    });
}

bool isSafeValue(const QByteArray &text)
{
    return std::none_of(text.cbegin(), text.cend(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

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
    if (text.isEmpty() || text.size() > 18
        || !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return text.toLongLong();
}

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

bool MkCloudHttpResponseReader::takeLine(const char *&data, const char *end, QByteArray &line)
{
    const char *newline = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
    const char *stop = newline ? newline : end;
    m_line.append(data, stop - data);
    data = newline ? newline + 1 : end;
    if (!newline) {
        return false;
    }
    if (m_line.endsWith('\r')) {
        m_line.chop(1);
    }
    line = std::move(m_line);
    m_line = QByteArray();
    return true;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::feed(const char *data, qint64 size)
{
    const char *end = data + size;
    while (data < end && (m_state == State::head || m_state == State::body)) {
        if (m_state == State::body
            && (m_body == Body::length || m_body == Body::chunkData || m_body == Body::toEnd)) {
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
            m_headBytes += line.size() + 2;
        }
        if (m_state == State::head) {
            headLine(line);
        } else if (m_body == Body::chunkSize) {
            chunkSizeLine(line);
        } else if (m_body == Body::chunkEnd) {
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
    const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
    if (!isToken(name)) {
        return malformed();
    }
    const QString key = QString::fromLatin1(name).toLower();
    const QString value = QString::fromLatin1(trimmedSpaces(line.mid(colon + 1)));
    const auto existing = m_response.headers.find(key);
    if (existing == m_response.headers.end()) {
        m_response.headers.insert(key, value);
    } else {
        *existing += QStringLiteral(", ") + value;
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
        m_response = MkCloudHttpResponseData();
        m_statusSeen = false;
        m_headBytes = 0;
        return m_state;
    }
    m_state = State::body;
    if (status == 204 || status == 304) {
        m_state = State::complete;
        return m_state;
    }
    const QString coding = m_response.headers.value(QStringLiteral("transfer-encoding"));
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
        if (*length > m_maximumBodyBytes) {
            return fail(std::make_exception_ptr(mkCloudResponseTooLarge(m_maximumBodyBytes)));
        }
        m_response.bodyBytes.reserve(qsizetype(*length));
        m_remaining = *length;
        m_body = Body::length;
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
    if (digits.isEmpty() || digits.size() > 15
        || !std::all_of(digits.cbegin(), digits.cend(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           })) {
        return malformed();
    }
    m_remaining = digits.toLongLong(nullptr, 16);
    m_body = m_remaining == 0 ? Body::trailer : Body::chunkData;
    if (m_body == Body::trailer) {
        m_headBytes = 0;
    }
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::appendBody(const char *data,
                                                                       qint64 size)
{
    if (qint64(m_response.bodyBytes.size()) + size > m_maximumBodyBytes) {
        return fail(std::make_exception_ptr(mkCloudResponseTooLarge(m_maximumBodyBytes)));
    }
    m_response.bodyBytes.append(data, qsizetype(size));
    m_remaining -= size;
    return m_state;
}

MkCloudHttpResponseReader::State MkCloudHttpResponseReader::finishAtEnd()
{
    if (m_state == State::body && m_body == Body::toEnd) {
        m_state = State::complete;
    }
    return m_state;
}

QByteArray MkCloudHttpOwnConnection::requestHead(const QUrl &uri,
                                                 const QMap<QString, QString> &headers,
                                                 const QByteArray &method, qint64 bodyBytes)
{
    const auto refuse = [](const QString &name, const QString &message) {
        throw MkArgumentException::invalidValue(QStringLiteral("headers"), name, message);
    };
    if (!isToken(method)) {
        refuse(QStringLiteral("method"), QStringLiteral("The cloud request method is invalid."));
    }
    QByteArray target = uri.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority
                                      | QUrl::RemoveFragment);
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    QByteArray host = uri.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (uri.port() >= 0 && uri.port() != (isSecure(uri) ? 443 : 80)) {
        host += ':' + QByteArray::number(uri.port());
    }
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + host
                      + "\r\nContent-Length: " + QByteArray::number(bodyBytes)
                      + "\r\nConnection: close\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray value = it.value().toUtf8();
        if (!isToken(name)) {
            refuse(it.key().left(40), QStringLiteral("A cloud request header name is invalid."));
        }
        if (!isSafeValue(value)) {
            refuse(it.key(), QStringLiteral("A cloud request header cannot hold a line break."));
        }
        // The framing is this connection's own.
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "connection"
            || lower == "transfer-encoding" || lower == "expect") {
            continue;
        }
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    return head;
}

MkCloudHttpOwnConnection::MkCloudHttpOwnConnection(MkCloudHttpDeadlinePolicy policy, QUrl uri,
                                                   QByteArray head, QByteArray body,
                                                   qint64 maximumResponseBytes)
    : m_policy(policy), m_uri(std::move(uri)), m_head(std::move(head)), m_body(std::move(body)),
      m_reader(maximumResponseBytes)
{
    m_stageTimer.setSingleShot(true);
    m_stageTimer.setTimerType(Qt::PreciseTimer);
    m_totalTimer.setSingleShot(true);
    m_totalTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_stageTimer, &QTimer::timeout, this, [this] {
        fail(std::make_exception_ptr(MkTimeoutException(m_stageMessage, m_stageDuration)));
    });
    QObject::connect(&m_totalTimer, &QTimer::timeout, this, [this] {
        fail(std::make_exception_ptr(
            MkTimeoutException(kOwnResponseLate, m_policy.responseTotalTimeout)));
    });
}

MkCloudHttpOwnConnection::~MkCloudHttpOwnConnection()
{
    if (m_socket) {
        // The socket may be inside its own signal; it goes from the event loop.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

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
    QByteArray head = requestHead(uri, headers, method, body.size());
    MkCloudHttpOwnConnection exchange(policy, std::move(uri), std::move(head), std::move(body),
                                      maximumResponseBytes);
    exchange.start();
    if (!exchange.m_ended) {
        co_await qCoro(&exchange, &MkCloudHttpOwnConnection::ended);
    }
    if (exchange.m_failure) {
        std::rethrow_exception(exchange.m_failure);
    }
    MkCloudHttpResponseData response = exchange.m_reader.take();
    co_return response;
}

void MkCloudHttpOwnConnection::start()
{
    const quint16 port = quint16(m_uri.port(isSecure(m_uri) ? 443 : 80));
    enter(m_policy.connectTimeout, kOwnConnectTimedOut);
    if (isSecure(m_uri)) {
        auto *socket = new QSslSocket;
        m_socket = socket;
        // No sslErrors handler: any certificate error fails the handshake.
        QObject::connect(socket, &QSslSocket::encrypted, this, &MkCloudHttpOwnConnection::connected);
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, this,
                         &MkCloudHttpOwnConnection::bytesWritten);
    } else {
        m_socket = new QTcpSocket;
        QObject::connect(m_socket, &QTcpSocket::connected, this,
                         &MkCloudHttpOwnConnection::connected);
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this,
                         &MkCloudHttpOwnConnection::bytesWritten);
    }
    QObject::connect(m_socket, &QTcpSocket::readyRead, this,
                     &MkCloudHttpOwnConnection::readAvailable);
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this,
                     &MkCloudHttpOwnConnection::socketFailed);
    QObject::connect(m_socket, &QTcpSocket::disconnected, this,
                     &MkCloudHttpOwnConnection::socketFailed);
    if (auto *socket = qobject_cast<QSslSocket *>(m_socket)) {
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
    if (m_ended || m_uploading) {
        return;
    }
    m_uploading = true;
    enter(m_policy.uploadIdleTimeout, kOwnUploadStalled);
    m_socket->write(m_head);
    m_head = QByteArray();
    writeMore();
}

void MkCloudHttpOwnConnection::writeMore()
{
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
    const auto *secure = qobject_cast<const QSslSocket *>(m_socket);
    return m_socket->bytesToWrite() + (secure ? secure->encryptedBytesToWrite() : 0);
}

void MkCloudHttpOwnConnection::bytesWritten()
{
    if (m_ended || !m_uploading || m_uploaded) {
        return;
    }
    writeMore();
    if (m_reader.headersComplete()) {
        return; // An answer before the whole body: its own deadlines run.
    }
    if (m_written >= m_body.size() && pendingBytes() == 0) {
        m_uploaded = true;
        m_body = QByteArray();
        enter(m_policy.responseHeadersTimeout, kOwnHeadersLate);
    } else {
        enter(m_policy.uploadIdleTimeout, kOwnUploadStalled);
    }
}

void MkCloudHttpOwnConnection::readAvailable()
{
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
            succeed();
        } else if (m_reader.headersComplete()) {
            if (!hadHeaders) {
                m_totalTimer.start(m_policy.responseTotalTimeout);
            }
            enter(m_policy.responseIdleTimeout, kOwnResponseStalled);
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
        if (m_reader.finishAtEnd() == MkCloudHttpResponseReader::State::complete) {
            succeed();
            return;
        }
    }
    const QString message = m_socket->errorString().isEmpty()
                                ? QStringLiteral("The cloud connection closed before the answer.")
                                : m_socket->errorString();
    fail(std::make_exception_ptr(MkCloudHttpTransportException(
        message, error == QAbstractSocket::UnknownSocketError ? QNetworkReply::RemoteHostClosedError
                                                             : networkErrorOf(error))));
}

void MkCloudHttpOwnConnection::succeed()
{
    end();
}

void MkCloudHttpOwnConnection::fail(std::exception_ptr error)
{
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
    m_ended = true;
    m_stageTimer.stop();
    m_totalTimer.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    // Resumed from the event loop, never inside the socket's own signal.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT ended(); }, Qt::QueuedConnection);
}
