/*
 * Sends one HTTP request through the shared Qt network client under a deadline for each stage,
 * with a cap on response size. send() loops over redirect hops; sendOnce() performs each hop and
 * either hands it to MkCloudHttpOwnConnection or drives a QNetworkReply. There the reply's signals
 * move a MkCloudHttpExchange from connecting through uploading and awaiting headers to reading,
 * and each step restarts one stage timer. The upload device releases its body piece by piece as
 * progress is reported, which makes a stalled upload visible to that timer. Failures raised in
 * slots are stored in the exchange and rethrown once the reply has finished.
 */
#include "cloud/runtime/mk_cloud_http_deadline_policy.h"

#include "cloud/runtime/mk_cloud_http_own_connection.h"
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <QCoroSignal>

#include <algorithm>
#include <cstring>

// A piece size below 1 is raised to 1, because a zero piece would release nothing and the upload
// could not advance. The first piece is released at once, so the client finds data on its first
// read.
MkCloudHttpUploadDevice::MkCloudHttpUploadDevice(QByteArray body, qint64 pieceBytes)
    : m_body(std::move(body)), m_pieceBytes(std::max<qint64>(1, pieceBytes))
{
    releaseNextPiece();
}

void MkCloudHttpUploadDevice::releaseNextPiece()
{
    // The last piece is whatever remains. A body of 600,000 bytes in pieces of 262,144 is released
    // as 262,144, 262,144 and 75,712; the call after that finds 0 left and changes nothing.
    const qint64 piece = std::min(m_pieceBytes, qint64(m_body.size()) - m_released);
    if (piece <= 0) {
        return;
    }
    m_released += piece;
    m_pieces.append(piece);
}

qint64 MkCloudHttpUploadDevice::bytesAvailable() const
{
    // Only released bytes count, so the client sees an unreleased remainder as data that has not
    // arrived yet.
    return (m_released - m_read) + QIODevice::bytesAvailable();
}

qint64 MkCloudHttpUploadDevice::readData(char *data, qint64 maximum)
{
    // The listener can run more than once, since m_read stays 0 until bytes are copied; it has to
    // tolerate repeated calls.
    if (m_read == 0 && m_firstRead) {
        m_firstRead();
    }
    // -1 marks the end of the body, while the 0 below means "nothing yet". Swapping them would
    // either cut the upload short or leave the client waiting for more.
    if (m_read >= m_body.size()) {
        return -1;
    }
    const qint64 count = std::min(maximum, m_released - m_read);
    if (count <= 0) {
        return 0; // The next piece waits for the last one to be sent.
    }
    std::memcpy(data, m_body.constData() + m_read, size_t(count));
    m_read += count;
    return count;
}

bool MkCloudHttpUploadDevice::acknowledge(qint64 bytesSent)
{
    // The count only grows and is capped at what was released, so a late or repeated smaller
    // report cannot take progress back.
    m_sent = std::max(m_sent, std::min(bytesSent, m_released));
    // The next piece needs the whole previous one sent. With 262,144 bytes released, a report of
    // 200,000 returns false and one of 262,144 releases the second piece. After the last piece it
    // returns false as well.
    if (m_sent < m_released || m_released >= m_body.size()) {
        return false;
    }
    releaseNextPiece();
    // A sequential device that answered 0 is read again only after this signal; without it the
    // upload would stop after the first piece.
    Q_EMIT readyRead();
    return true;
}

namespace {

constexpr qint64 kReadBufferBytes = 1024 * 1024;

// Wrapped in a pointer rather than thrown, because slots store it through fail() and an exception
// must not pass through Qt's signal delivery.
std::exception_ptr responseTooLarge(qint64 maximumResponseBytes)
{
    return std::make_exception_ptr(mkCloudResponseTooLarge(maximumResponseBytes));
}

// Errors that the client reports for a complete HTTP answer with an error status: such an
// answer is returned to the adapter, which interprets the status. A refused redirect returns
// the redirect itself.
bool isAnsweredStatus(QNetworkReply::NetworkError error, int status)
{
    // Without a status line the attribute is absent and converts to 0: no answer came, so the
    // error is a transport failure.
    if (status <= 0) {
        return false;
    }
    const int code = int(error);
    // The ranges are Qt's content errors and server errors. A 404, for example, is reported as
    // ContentNotFoundError, value 203, and therefore counts as an answer.
    const bool statusError = (code >= 201 && code <= 299) || (code >= 401 && code <= 499)
                             || error == QNetworkReply::ProtocolInvalidOperationError;
    const bool refusedRedirect = (error == QNetworkReply::InsecureRedirectError
                                  || error == QNetworkReply::TooManyRedirectsError)
                                 && status >= 300 && status < 400;
    return statusError || refusedRedirect;
}

// The timers and progress of one exchange. Connections to the reply use `context`, so none
// outlives the exchange.
struct MkCloudHttpExchange
{
    enum class Stage
    {
        connecting,
        uploading,
        awaitingHeaders,
        reading,
    };

    explicit MkCloudHttpExchange(QNetworkReply *reply) : reply(reply)
    {
        stageTimer.setSingleShot(true);
        stageTimer.setTimerType(Qt::PreciseTimer);
        totalTimer.setSingleShot(true);
        totalTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&stageTimer, &QTimer::timeout, &context, [this] {
            fail(std::make_exception_ptr(MkTimeoutException(stageMessage, stageDuration)));
        });
    }

    // Entering the current stage again is allowed and restarts its timer, which is how idle
    // deadlines are extended. Message and duration are kept because the timeout handler reports
    // those of the latest call.
    void enter(Stage next, std::chrono::milliseconds duration, const QString &message)
    {
        stage = next;
        stageMessage = message;
        stageDuration = duration;
        stageTimer.start(duration);
    }

    void fail(std::exception_ptr error)
    {
        // The first failure wins; errors that follow from the abort must not replace the real
        // cause.
        if (failure) {
            return;
        }
        // Stored before abort(), because aborting makes the reply emit finished(), and the
        // coroutine that wakes on it looks at `failure` to learn why.
        failure = std::move(error);
        stageTimer.stop();
        totalTimer.stop();
        if (!reply->isFinished()) {
            reply->abort();
        }
    }

    // Not owned here; MkCloudHttpReplyRelease ends and deletes it.
    QNetworkReply *reply;
    QObject context;
    QTimer stageTimer;
    QTimer totalTimer;
    Stage stage = Stage::connecting;
    QString stageMessage;
    std::chrono::milliseconds stageDuration {0};
    std::exception_ptr failure;
    // Makes the header handling run once, though both metaDataChanged and readyRead lead to it.
    bool headersSeen = false;
    QByteArray body;
};

// Ends the reply however the exchange ends: aborted when unfinished, deleted from the event loop
// (it may be inside its own signal), and its body device told to stop calling back.
struct MkCloudHttpReplyRelease
{
    ~MkCloudHttpReplyRelease()
    {
        // The listener holds a reference to the exchange on the coroutine frame, while the device
        // lives on until the reply is deleted later.
        if (device) {
            device->setFirstReadListener({});
        }
        if (!reply->isFinished()) {
            reply->abort();
        }
        reply->deleteLater();
    }

    QNetworkReply *reply;
    // Null when the request has no body to stream; otherwise a child of the reply, deleted
    // together with it.
    MkCloudHttpUploadDevice *device;
};

// Other 3xx answers, such as 304, are results for the caller and are not followed.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isSameOrigin(const QUrl &from, const QUrl &to)
{
    // A port left out counts as the scheme's default, so an https URL without a port and one with
    // :443 have the same origin. Paths play no part.
    const auto port = [](const QUrl &url) {
        return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
    };
    return from.scheme().compare(to.scheme(), Qt::CaseInsensitive) == 0
           && from.host().compare(to.host(), Qt::CaseInsensitive) == 0 && port(from) == port(to);
}

// QMap compares keys by case, so a plain lookup would miss "accept-encoding" stored as
// "Accept-Encoding".
bool hasHeader(const QMap<QString, QString> &headers, const QString &name)
{
    return std::any_of(headers.keyBegin(), headers.keyEnd(), [&name](const QString &key) {
        return key.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Removes every spelling of the name, since the map can hold several that differ only in case.
void removeHeader(QMap<QString, QString> &headers, const QString &name)
{
    headers.removeIf([&name](const auto &entry) {
        return entry.key().compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

MkCloudProviderException mkCloudResponseTooLarge(qint64 maximumResponseBytes)
{
    return MkCloudProviderException(
        QStringLiteral("The cloud response exceeds the allowed size of %1 bytes.")
            .arg(maximumResponseBytes),
        MkCloudProviderErrorKind::responseTooLarge, QStringLiteral("response_too_large"));
}


QString mkCloudHttpRedactedText(const QString &text)
{
    // A URL ends at white space, a quote or an angle bracket, so the punctuation that error texts
    // put around it stays in the message.
    static const QRegularExpression urlPattern(
        QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]*)"));
    QString result;
    qsizetype copied = 0;
    for (auto it = urlPattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // `copied` is the end of the previous match; the text between two URLs passes through
        // unchanged, and the tail is added after the loop.
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        const QUrl url(match.captured(), QUrl::TolerantMode);
        // The URL is rebuilt from the parts to keep instead of having parts cut out, so user info,
        // query and fragment are left behind. The port appears only when the text named one, as
        // port() is -1 otherwise.
        QString kept = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
        if (url.port() >= 0) {
            kept += QLatin1Char(':') + QString::number(url.port());
        }
        kept += url.path(QUrl::FullyEncoded);
        result += kept;
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

const MkCloudHttpDeadlinePolicy &MkCloudHttpDeadlinePolicy::standard()
{
    // Built on the first call with the default deadlines and shared from then on; it is const, so
    // callers cannot change it for each other.
    static const MkCloudHttpDeadlinePolicy policy;
    return policy;
}

QCoro::Task<MkCloudHttpResponseData>
MkCloudHttpDeadlinePolicy::send(QNetworkAccessManager &client, QUrl uri,
                                QMap<QString, QString> headers, qint64 maximumResponseBytes,
                                QByteArray method, std::optional<QByteArray> body,
                                std::optional<bool> followRedirects) const
{
    // In a coroutine this exception is carried by the returned task and surfaces when the caller
    // awaits it. A limit of 0 is valid and admits only an empty body.
    if (maximumResponseBytes < 0) {
        throw MkArgumentException::invalidValue(
            QStringLiteral("maximumResponseBytes"), QString::number(maximumResponseBytes),
            QStringLiteral("The maximum cloud response size cannot be negative."));
    }
    // The caller's policy may be a temporary that ends before the exchange does.
    const MkCloudHttpDeadlinePolicy policy = *this;
    if (!hasHeader(headers, QStringLiteral("accept-encoding"))) {
        headers.insert(QStringLiteral("Accept-Encoding"), QStringLiteral("identity"));
    }
    // The client's own following would send every header, the credential included, to whatever
    // host the Location names; hops are followed here instead.
    MkCloudHttpRedirect request {std::move(uri), std::move(method), std::move(headers),
                                 std::move(body)};
    // Hop 0 is the original request. With maximumRedirects at 10, hops 0 to 10 are sent, 11 in
    // all, and a redirect in answer to hop 10 throws.
    for (int hop = 0;; ++hop) {
        // Headers and body are passed as copies, since `request` is still needed to build the next
        // hop and a 307 or 308 sends the same body again.
        MkCloudHttpResponseData response =
            co_await policy.sendOnce(client, request.uri, request.headers, maximumResponseBytes,
                                     request.method, request.body);
        std::optional<MkCloudHttpRedirect> next;
        // An empty optional also compares unequal to false, so redirects are followed unless the
        // caller explicitly passed false.
        if (followRedirects != false) {
            next = mkCloudHttpRedirect(request, response.statusCode,
                                       response.headers.value(QStringLiteral("location")));
        }
        if (!next) {
            co_return response;
        }
        // Tested after the next hop was worked out, so a final answer to hop 10 is still returned
        // and an unusable Location keeps its own error.
        if (hop == maximumRedirects) {
            throw MkCloudHttpTransportException(
                QStringLiteral("The cloud provider redirected too many times."),
                QNetworkReply::TooManyRedirectsError);
        }
        request = std::move(*next);
    }
}

std::optional<MkCloudHttpRedirect> mkCloudHttpRedirect(const MkCloudHttpRedirect &request,
                                                       int status, const QString &location)
{
    if (!isRedirectStatus(status) || location.isEmpty()) {
        return std::nullopt;
    }
    MkCloudHttpRedirect next = request;
    // toLatin1() reverses the fromLatin1() with which sendOnce() stored the header and so restores
    // the raw bytes. A relative Location is resolved against the current URL: "/b" keeps scheme,
    // host and port and replaces the path.
    next.uri = request.uri.resolved(QUrl::fromEncoded(location.toLatin1()));
    const QString scheme = next.uri.scheme().toLower();
    if (!next.uri.isValid() || next.uri.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        throw MkCloudHttpTransportException(
            QStringLiteral("The cloud provider redirected to an unusable address."),
            QNetworkReply::ProtocolUnknownError);
    }
    // Only the downgrade is refused; a hop from http to https, or from http to http, goes on.
    if (request.uri.scheme().toLower() == QLatin1String("https")
        && scheme != QLatin1String("https")) {
        throw MkCloudHttpTransportException(
            QStringLiteral("The cloud provider redirected from https to plain http."),
            QNetworkReply::InsecureRedirectError);
    }
    // The next hop is built from this one, so once removed the header stays away even if a later
    // redirect leads back to the first host.
    if (!isSameOrigin(request.uri, next.uri)) {
        removeHeader(next.headers, QStringLiteral("authorization"));
    }
    // Only 301, 302, 303, 307 and 308 get this far, so the test selects the first three. A POST
    // answered with 303 goes on as GET without a body, while 307 and 308 keep method and body. The
    // headers that described the dropped body go with it.
    if (status <= 303 && request.method != "HEAD") {
        next.method = QByteArrayLiteral("GET");
        next.body.reset();
        removeHeader(next.headers, QStringLiteral("content-type"));
        removeHeader(next.headers, QStringLiteral("content-length"));
    }
    return next;
}

QCoro::Task<MkCloudHttpResponseData>
MkCloudHttpDeadlinePolicy::sendOnce(QNetworkAccessManager &client, QUrl uri,
                                    QMap<QString, QString> headers, qint64 maximumResponseBytes,
                                    QByteArray method, std::optional<QByteArray> body) const
{
    const MkCloudHttpDeadlinePolicy policy = *this;
    // Method names are matched byte for byte, so "put" would not take this branch. An empty PUT
    // goes this way only if ownConnectionMethods lists PUT.
    if ((method == "PUT" && body && !body->isEmpty() && body->size() >= policy.ownConnectionPutBytes)
        || policy.ownConnectionMethods.contains(method)) {
        // An absent body and an empty one become the same here: that connection declares
        // Content-Length: 0 for both.
        QByteArray bytes = body ? std::move(*body) : QByteArray();
        co_return co_await MkCloudHttpOwnConnection::send(policy, std::move(uri),
                                                          std::move(headers), maximumResponseBytes,
                                                          std::move(method), std::move(bytes));
    }
    QNetworkRequest request(uri);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    // The client hands a 3xx answer back as it is, so that send() decides about the hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    MkCloudHttpUploadDevice *device = nullptr;
    QNetworkReply *reply = nullptr;
    if (body && !body->isEmpty()) {
        // Qt needs the length up front when a sequential device is uploaded without buffering;
        // otherwise it could not declare the body's size.
        request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(body->size()));
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        device = new MkCloudHttpUploadDevice(std::move(*body), policy.uploadChunkBytes);
        // Unbuffered, so each read goes straight to readData() and QIODevice keeps no read-ahead
        // copy of the body.
        device->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        reply = client.sendCustomRequest(request, method, device);
        // The reply reads from the device for as long as it lives, so ownership goes to it; the
        // reply does not exist before the call above.
        device->setParent(reply);
    } else if (body) {
        // An empty body is still declared with length 0, unlike an absent one, for which no length
        // is set here.
        request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(0));
        reply = client.sendCustomRequest(request, method, QByteArray());
    } else if (method == "HEAD") {
        // As a custom verb HEAD would make the client wait for the body its reply declares.
        reply = client.head(request);
    } else {
        reply = client.sendCustomRequest(request, method);
    }

    // The client's own buffer stays small, so that it does not hold a second copy of a large
    // body while this side copies it out. Windows of 1.5 to 4 MiB were no faster on a 100 MB
    // download and let up to a third more of it wait in the client.
    reply->setReadBufferSize(kReadBufferBytes);
    using Stage = MkCloudHttpExchange::Stage;
    MkCloudHttpExchange exchange(reply);
    // Declared after `exchange` so that it is destroyed first: its abort() can still emit signals
    // whose slots use the exchange.
    const MkCloudHttpReplyRelease release {reply, device};
    exchange.enter(Stage::connecting, policy.connectTimeout, kCloudHttpConnectTimedOut);

    const auto awaitHeaders = [&exchange, policy] {
        exchange.enter(Stage::awaitingHeaders, policy.responseHeadersTimeout, kCloudHttpHeadersLate);
    };
    // A HEAD reply declares the length of the body it does not carry.
    const bool bodyExpected = method != "HEAD";
    const auto headersArrived = [&exchange, policy, maximumResponseBytes, bodyExpected] {
        if (exchange.headersSeen) {
            return;
        }
        exchange.headersSeen = true;
        const QVariant declared = exchange.reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses an oversized download before any of its body is kept: with a limit of 1,000, a
        // declared 1,001 fails here. It also bounds the reservation below, which would otherwise
        // take its size from the server.
        if (bodyExpected && declared.isValid() && declared.toLongLong() > maximumResponseBytes) {
            exchange.fail(responseTooLarge(maximumResponseBytes));
            return;
        }
        // Room for the whole declared body at once: growing by appends would hold the old and
        // the new buffer together, up to twice a large download.
        if (bodyExpected && declared.isValid() && declared.toLongLong() > 0) {
            exchange.body.reserve(qsizetype(declared.toLongLong()));
        }
        exchange.enter(Stage::reading, policy.responseIdleTimeout, kCloudHttpResponseStalled);
        // Started once and not extended by later reads, unlike the idle timer set just above.
        exchange.totalTimer.start(policy.responseTotalTimeout);
    };
    // Ends a response that trickles in just fast enough to keep restarting the idle timer.
    QObject::connect(&exchange.totalTimer, &QTimer::timeout, &exchange.context, [&exchange, policy] {
        exchange.fail(std::make_exception_ptr(
            MkTimeoutException(kCloudHttpResponseLate, policy.responseTotalTimeout)));
    });
    // Restarts the connect deadline when a socket really starts connecting, so time the request
    // spent waiting in the client is not charged to it.
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &exchange.context,
                     [&exchange, policy] {
                         if (exchange.stage == Stage::connecting) {
                             exchange.enter(Stage::connecting, policy.connectTimeout,
                                            kCloudHttpConnectTimedOut);
                         }
                     });
    if (device) {
        // The first read shows that the client is ready to write, which ends the connecting stage.
        // The stage test absorbs repeated calls.
        device->setFirstReadListener([&exchange, policy] {
            if (exchange.stage == Stage::connecting) {
                exchange.enter(Stage::uploading, policy.uploadIdleTimeout, kCloudHttpUploadStalled);
            }
        });
        QObject::connect(reply, &QNetworkReply::uploadProgress, &exchange.context,
                         [&exchange, device, policy, awaitHeaders](qint64 sent, qint64) {
                             // Called before the stage test, so the remaining pieces are released
                             // even when the response has already begun.
                             const bool released = device->acknowledge(sent);
                             // Late progress must not pull an exchange that awaits headers or
                             // reads its response back into the uploading stage.
                             if (exchange.stage != Stage::connecting
                                 && exchange.stage != Stage::uploading) {
                                 return;
                             }
                             if (device->isComplete()) {
                                 awaitHeaders();
                             } else if (released) {
                                 // Only a newly released piece restarts the timer, so the deadline
                                 // covers the sending of one whole piece; progress inside a piece
                                 // does not extend it.
                                 exchange.enter(Stage::uploading, policy.uploadIdleTimeout,
                                                kCloudHttpUploadStalled);
                             }
                         });
    }
    QObject::connect(reply, &QNetworkReply::requestSent, &exchange.context,
                     [&exchange, device, awaitHeaders] {
                         // Mainly for requests without a streamed body, which get no upload
                         // progress to move them on. With a device that still holds unsent bytes
                         // the change is left to uploadProgress.
                         if (exchange.stage == Stage::connecting
                             && (!device || device->isComplete())) {
                             awaitHeaders();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &exchange.context, headersArrived);
    QObject::connect(reply, &QNetworkReply::readyRead, &exchange.context,
                     [&exchange, policy, maximumResponseBytes, headersArrived] {
                         headersArrived();
                         // headersArrived() may just have failed on the declared length, and
                         // nothing more may be collected then.
                         if (exchange.failure) {
                             return;
                         }
                         // Read straight into the body, which holds the declared length.
                         const qint64 available = exchange.reply->bytesAvailable();
                         // Checked before reading, so the body does not grow past the limit. With
                         // a limit of 1,000, 900 bytes held and 150 waiting give 1,050 and fail.
                         if (exchange.body.size() + available > maximumResponseBytes) {
                             exchange.fail(responseTooLarge(maximumResponseBytes));
                             return;
                         }
                         const qsizetype at = exchange.body.size();
                         exchange.body.resize(at + qsizetype(available));
                         const qint64 read = exchange.reply->read(exchange.body.data() + at, available);
                         // Shrinks the body to what was really read. A read error returns -1 and
                         // counts as 0, so no uninitialised tail stays behind.
                         exchange.body.resize(at + qsizetype(std::max<qint64>(read, 0)));
                         exchange.enter(Stage::reading, policy.responseIdleTimeout,
                                        kCloudHttpResponseStalled);
                     });

    // A reply that has already finished will not emit the signal again, and awaiting it would
    // hang.
    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    exchange.stageTimer.stop();
    exchange.totalTimer.stop();
    // Looked at before the reply's own error, which after an abort says only that the operation
    // was cancelled.
    if (exchange.failure) {
        std::rethrow_exception(exchange.failure);
    }
    // Bytes can still be waiting when the reply finishes, so they are collected here and held to
    // the same limit.
    const QByteArray rest = reply->readAll();
    if (exchange.body.size() + rest.size() > maximumResponseBytes) {
        std::rethrow_exception(responseTooLarge(maximumResponseBytes));
    }
    exchange.body += rest;
    // The client may finish a reply whose connection closed early without an error: a body shorter
    // than its declared length is never taken for the whole (a decoded body has another length).
    const QVariant declaredLength = reply->header(QNetworkRequest::ContentLengthHeader);
    // With 500 bytes declared and 320 received this throws, whatever the status. HEAD is exempt
    // because its declared length describes a body that is not sent.
    if (bodyExpected && declaredLength.isValid() && exchange.body.size() < declaredLength.toLongLong()
        && reply->rawHeader("Content-Encoding").isEmpty()) {
        throw MkCloudHttpTransportException(kCloudHttpResponseCut, QNetworkReply::RemoteHostClosedError);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An error with an answered status falls through, so a 404 or 503 is returned as a normal
    // response with its body.
    if (reply->error() != QNetworkReply::NoError && !isAnsweredStatus(reply->error(), status)) {
        throw MkCloudHttpTransportException(reply->errorString(), reply->error());
    }

    MkCloudHttpResponseData response;
    response.statusCode = status;
    response.bodyBytes = std::move(exchange.body);
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        const QString key = QString::fromLatin1(name).toLower();
        const auto existing = response.headers.find(key);
        if (existing == response.headers.end()) {
            response.headers.insert(key, QString::fromLatin1(value));
        } else {
            *existing += QLatin1Char(',') + QString::fromLatin1(value);
        }
    }
    co_return response;
}
