#pragma once

#include "foundation/mk_exceptions.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>

class QNetworkAccessManager;
class MkCloudProviderException;

// "The cloud response exceeds the allowed size of <n> bytes." (responseTooLarge,
// "response_too_large"): what a reply over its limit fails with.
MkCloudProviderException mkCloudResponseTooLarge(qint64 maximumResponseBytes);

// One response of a cloud provider: the status unchanged, the whole body, and the headers under
// lower-cased names with repeated values joined by ",".
struct MkCloudHttpResponseData
{
    int statusCode = 0;
    QByteArray bodyBytes {};
    QMap<QString, QString> headers {};
};

// `text` with every URL in it cut to scheme, host, port and path: the client's texts quote whole
// URLs, and query strings and user parts carry tokens, secrets and codes.
QString mkCloudHttpRedactedText(const QString &text);

// A socket, TLS or HTTP protocol failure as the HTTP client reported it; the adapters translate
// it to a transient provider failure. The message is shown and logged, so URLs in it are cut.
class MkCloudHttpTransportException : public MkException
{
public:
    MkCloudHttpTransportException(const QString &message, QNetworkReply::NetworkError error)
        : MkException(mkCloudHttpRedactedText(message)), m_error(error)
    {
    }

    QNetworkReply::NetworkError networkError() const { return m_error; }

private:
    QNetworkReply::NetworkError m_error;
};

// The request body as a sequential device that hands out one piece at a time: the next piece is
// released only once the upload progress shows the last one sent, so a stalled upload is seen
// piece by piece and the body is never copied into another buffer.
class MkCloudHttpUploadDevice : public QIODevice
{
public:
    MkCloudHttpUploadDevice(QByteArray body, qint64 pieceBytes);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    // Takes the upload progress; true when it released the next piece.
    bool acknowledge(qint64 bytesSent);
    // Every byte handed out and reported sent.
    bool isComplete() const { return m_sent >= m_body.size(); }
    // Sizes of the pieces released so far, in order.
    const QList<qint64> &releasedPieces() const { return m_pieces; }
    // Called on the first read, when the client has a connection to write to.
    void setFirstReadListener(std::function<void()> listener) { m_firstRead = std::move(listener); }

protected:
    qint64 readData(char *data, qint64 maximum) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void releaseNextPiece();

    QByteArray m_body;
    qint64 m_pieceBytes;
    qint64 m_released = 0;
    qint64 m_read = 0;
    qint64 m_sent = 0;
    QList<qint64> m_pieces;
    std::function<void()> m_firstRead;
};

// The request of one redirect hop.
struct MkCloudHttpRedirect
{
    QUrl uri;
    QByteArray method;
    QMap<QString, QString> headers;
    std::optional<QByteArray> body;
};

// The hop that a redirect answer asks for, or none when `status` is no redirect or names no
// Location. MkCloudHttpTransportException for a Location that is no http(s) URL and for a hop
// from https to plain http. Authorization is dropped when scheme, host or port change; 301, 302
// and 303 become GET without body (HEAD stays HEAD).
std::optional<MkCloudHttpRedirect> mkCloudHttpRedirect(const MkCloudHttpRedirect &request,
                                                       int status, const QString &location);

// What each expiry raises, whichever way the request went.
inline const QString kCloudHttpConnectTimedOut = QStringLiteral("The cloud connection timed out.");
inline const QString kCloudHttpUploadStalled =
    QStringLiteral("The cloud upload stopped transferring data.");
inline const QString kCloudHttpHeadersLate =
    QStringLiteral("The cloud provider did not return response headers in time.");
inline const QString kCloudHttpResponseStalled =
    QStringLiteral("The cloud response stopped transferring data.");
inline const QString kCloudHttpResponseLate =
    QStringLiteral("The cloud response did not finish transferring in time.");
// What a reply that ended before its declared length raises.
inline const QString kCloudHttpResponseCut =
    QStringLiteral("The cloud connection closed before the whole response arrived.");

// Performs one HTTP request of a provider adapter so that no stage of the exchange can hang and
// no response can grow without bound. Every expiry aborts the request and raises
// MkTimeoutException with its stage's text and duration; a body over the limit raises
// MkCloudProviderException responseTooLarge.
class MkCloudHttpDeadlinePolicy
{
public:
    std::chrono::milliseconds connectTimeout {std::chrono::seconds(30)};
    // Each piece of the request body, or the empty body.
    std::chrono::milliseconds uploadIdleTimeout {std::chrono::seconds(120)};
    std::chrono::milliseconds responseHeadersTimeout {std::chrono::seconds(120)};
    // Any gap between two pieces of the response body.
    std::chrono::milliseconds responseIdleTimeout {std::chrono::seconds(120)};
    // The whole body, counted from the headers.
    std::chrono::milliseconds responseTotalTimeout {std::chrono::seconds(900)};
    qint64 uploadChunkBytes = 262'144;
    // A PUT whose body holds at least this many bytes goes over a connection of its own
    // (MkCloudHttpOwnConnection): the client's HTTP thread takes an upload 16 KiB at a time with
    // one piece in flight, while a new connection costs a handshake that the client's pooled
    // one saves a small body. Never by default.
    qint64 ownConnectionPutBytes = std::numeric_limits<qint64>::max();
    // Methods that go over a connection of their own whatever their body, so that they are sent
    // exactly once: the client sends a request again when its connection closes before the whole
    // answer came, after the server may have carried it out, and a repeated MOVE can do harm
    // (rclone deletes the target of a move whose source is already gone). None by default.
    QList<QByteArray> ownConnectionMethods;
    // How long such a body waits for the server's "100 Continue" before it goes anyway. Asking
    // first lets a server refuse the request (401, 412) before the body is sent: one that closes
    // the connection on a refusal while the body still arrives resets it, and the answer is lost.
    std::chrono::milliseconds continueTimeout {std::chrono::seconds(1)};

    // The one instance every provider transport uses.
    static const MkCloudHttpDeadlinePolicy &standard();

    // Redirects followed by one request at most; the next one fails.
    static constexpr int maximumRedirects = 10;

    // Sends the request on `client` in the caller's thread. `headers` replace the client's
    // defaults of the same name; "Accept-Encoding: identity" unless given, so the limit counts
    // the bytes that arrive. Without a body none is written. Redirects are followed unless
    // `followRedirects` is false: at most maximumRedirects, never from https to http, 301, 302
    // and 303 as GET without body, and Authorization dropped when scheme, host or port change.
    // Each hop has its own deadlines and limit. MkArgumentException for a negative limit.
    QCoro::Task<MkCloudHttpResponseData>
    send(QNetworkAccessManager &client, QUrl uri, QMap<QString, QString> headers,
         qint64 maximumResponseBytes, QByteArray method,
         std::optional<QByteArray> body = std::nullopt,
         std::optional<bool> followRedirects = std::nullopt) const;

private:
    // One exchange; a redirect comes back as it is.
    QCoro::Task<MkCloudHttpResponseData>
    sendOnce(QNetworkAccessManager &client, QUrl uri, QMap<QString, QString> headers,
             qint64 maximumResponseBytes, QByteArray method, std::optional<QByteArray> body) const;
};
