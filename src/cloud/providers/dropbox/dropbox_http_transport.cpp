/*
 * Carries Dropbox requests over HTTP, either directly as POST or through a request runner that
 * decides when the inner transport is called. The coordinated form wraps another transport and has
 * the same send signature, so callers need not know which one they hold.
 */
#include "cloud/providers/dropbox/dropbox_http_transport.h"

DropboxIoHttpTransport::DropboxIoHttpTransport(std::shared_ptr<QNetworkAccessManager> client,
                                               MkCloudHttpDeadlinePolicy deadlinePolicy)
    : m_post(std::move(client), deadlinePolicy)
{
}

// The method is fixed to POST, even for a request without a body.
QCoro::Task<DropboxHttpResponse> DropboxIoHttpTransport::send(QUrl uri,
                                                              QMap<QString, QString> headers,
                                                              qint64 maximumResponseBytes,
                                                              std::optional<QByteArray> body)
{
    return m_post.send(std::move(uri), QByteArrayLiteral("POST"), std::move(headers),
                       maximumResponseBytes, std::move(body));
}

CoordinatedDropboxHttpTransport::CoordinatedDropboxHttpTransport(
    std::shared_ptr<DropboxHttpTransport> inner, MkCloudProviderRequestRunner requestRunner)
    : m_inner(std::move(inner)), m_requestRunner(std::move(requestRunner))
{
}

QCoro::Task<DropboxHttpResponse>
CoordinatedDropboxHttpTransport::send(QUrl uri, QMap<QString, QString> headers,
                                      qint64 maximumResponseBytes, std::optional<QByteArray> body)
{
    // The request owns copies of its arguments and shares ownership of the inner transport, so it
    // does not depend on this object staying alive. The captures are passed on without being moved
    // from, so the runner can call the function more than once and send the same request again.
    std::function<QCoro::Task<DropboxHttpResponse>()> request =
        [inner = m_inner, uri = std::move(uri), headers = std::move(headers), maximumResponseBytes,
         body = std::move(body)] { return inner->send(uri, headers, maximumResponseBytes, body); };
    return m_requestRunner.run<DropboxHttpResponse>(std::move(request));
}

// Without a runner the given transport comes back unwrapped, and its requests go out
// uncoordinated. Otherwise the wrapper keeps its own copy of the runner.
std::shared_ptr<DropboxHttpTransport>
coordinateDropboxTransport(std::shared_ptr<DropboxHttpTransport> transport,
                           const std::optional<MkCloudProviderRequestRunner> &requestRunner)
{
    if (!requestRunner) {
        return transport;
    }
    return std::make_shared<CoordinatedDropboxHttpTransport>(std::move(transport), *requestRunner);
}
