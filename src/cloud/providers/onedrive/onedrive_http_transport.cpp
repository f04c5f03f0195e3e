/*
 * Carries the Graph service's HTTP calls in two layers that implement the same interfaces. The
 * inner layer sends both kinds of call through one byte transport, and for JSON calls then decodes
 * the body to text. The outer layer packs a call and its arguments into a function object and
 * hands it to the request runner, which calls the inner layer through it.
 */
#include "cloud/providers/onedrive/onedrive_http_transport.h"

#include <QStringDecoder>

OneDriveIoHttpTransport::OneDriveIoHttpTransport(std::shared_ptr<QNetworkAccessManager> client,
                                                 MkCloudHttpDeadlinePolicy deadlinePolicy)
    : m_bytes(std::move(client), deadlinePolicy)
{
}

QCoro::Task<OneDriveHttpResponse> OneDriveIoHttpTransport::send(QUrl uri, QByteArray method,
                                                                QMap<QString, QString> headers,
                                                                std::optional<QByteArray> body)
{
    OneDriveBinaryHttpResponse reply =
        co_await m_bytes.send(std::move(uri), std::move(method), std::move(headers),
                              OneDriveHttpTransport::maximumResponseBytes, std::move(body));
    // An explicit decoder is used because QString::fromUtf8 would silently put replacement
    // characters in place of bad bytes. The error flag is meaningful only after decode has run.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(reply.bodyBytes);
    if (decoder.hasError()) {
        throw MkFormatException(
            QStringLiteral("OneDrive returned a response that is not valid UTF-8."));
    }
    co_return OneDriveHttpResponse {reply.statusCode, std::move(text), std::move(reply.headers)};
}

QCoro::Task<OneDriveBinaryHttpResponse>
OneDriveIoHttpTransport::get(QUrl uri, QMap<QString, QString> headers, qint64 maximumResponseBytes)
{
    // Not a coroutine itself: the arguments move on and the inner task is returned as it is. A GET
    // has no body, hence the nullopt.
    return m_bytes.send(std::move(uri), QByteArrayLiteral("GET"), std::move(headers),
                        maximumResponseBytes, std::nullopt);
}

CoordinatedOneDriveHttpTransport::CoordinatedOneDriveHttpTransport(
    std::shared_ptr<OneDriveHttpTransport> sendTransport,
    std::shared_ptr<OneDriveBinaryHttpTransport> downloadTransport,
    MkCloudProviderRequestRunner requestRunner)
    : m_sendTransport(std::move(sendTransport)), m_downloadTransport(std::move(downloadTransport)),
      m_requestRunner(std::move(requestRunner))
{
}

QCoro::Task<OneDriveHttpResponse>
CoordinatedOneDriveHttpTransport::send(QUrl uri, QByteArray method, QMap<QString, QString> headers,
                                       std::optional<QByteArray> body)
{
    // The lambda owns its arguments and passes copies on, so the function can be called more than
    // once with the same request. Holding the transport by shared pointer keeps it alive
    // independently of this object.
    std::function<QCoro::Task<OneDriveHttpResponse>()> request =
        [inner = m_sendTransport, uri = std::move(uri), method = std::move(method),
         headers = std::move(headers), body = std::move(body)] {
            return inner->send(uri, method, headers, body);
        };
    return m_requestRunner.run<OneDriveHttpResponse>(std::move(request));
}

QCoro::Task<OneDriveBinaryHttpResponse>
CoordinatedOneDriveHttpTransport::get(QUrl uri, QMap<QString, QString> headers,
                                      qint64 maximumResponseBytes)
{
    // Same pattern as `send`, but on the download transport and with the caller's cap carried
    // along.
    std::function<QCoro::Task<OneDriveBinaryHttpResponse>()> request =
        [inner = m_downloadTransport, uri = std::move(uri), headers = std::move(headers),
         maximumResponseBytes] { return inner->get(uri, headers, maximumResponseBytes); };
    return m_requestRunner.run<OneDriveBinaryHttpResponse>(std::move(request));
}
