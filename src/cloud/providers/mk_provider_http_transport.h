#pragma once

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "cloud/runtime/mk_cloud_provider_api.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

// The HTTP transports of the provider services: one interface per family with one operation,
// a plain transport over the service's own client and the deadline policy, and a coordinated
// transport that runs each request under the worker's request runner. An HTTP error status is
// an ordinary reply; the services decide what it means.

// One provider HTTP client: the service creates it, its transports share it, and it lives as
// long as the service.
std::shared_ptr<QNetworkAccessManager> mkNewProviderHttpClient();

// The reply of a byte family. `Family` only keeps the families' records apart.
template <typename Family>
struct MkProviderHttpResponse
{
    qint64 statusCode = 0;
    QByteArray bodyBytes {};
    // Lower-cased names; the values of a repeated field come joined by ", " (the HTTP client
    // joins them before the reply is read).
    QMap<QString, QString> headers {};

    // The body as UTF-8 with every malformed sequence replaced by U+FFFD; never fails.
    QString text() const { return QString::fromUtf8(bodyBytes); }

    bool operator==(const MkProviderHttpResponse &) const = default;
};

template <typename Response>
class MkProviderHttpTransport
{
public:
    virtual ~MkProviderHttpTransport() = default;

    // `uri` is sent unchanged; `headers` replace the client's values of the same name.
    virtual QCoro::Task<Response> send(QUrl uri, QByteArray method, QMap<QString, QString> headers,
                                       qint64 maximumResponseBytes,
                                       std::optional<QByteArray> body) = 0;
};

enum class MkProviderRedirects {
    // Followed by the deadline policy's safe rules.
    follow,
    // A redirect reply comes back as it is.
    keep,
};

template <typename Response, MkProviderRedirects redirects>
class MkProviderIoHttpTransport : public MkProviderHttpTransport<Response>
{
public:
    explicit MkProviderIoHttpTransport(
        std::shared_ptr<QNetworkAccessManager> client,
        MkCloudHttpDeadlinePolicy deadlinePolicy = MkCloudHttpDeadlinePolicy::standard())
        : m_client(std::move(client)), m_deadlinePolicy(deadlinePolicy)
    {
    }

    QCoro::Task<Response> send(QUrl uri, QByteArray method, QMap<QString, QString> headers,
                               qint64 maximumResponseBytes,
                               std::optional<QByteArray> body) override
    {
        // Copied before the first suspension: requests may outlast nothing but the client.
        const std::shared_ptr<QNetworkAccessManager> client = m_client;
        const MkCloudHttpDeadlinePolicy policy = m_deadlinePolicy;
        MkCloudHttpResponseData data = co_await policy.send(
            *client, std::move(uri), std::move(headers), maximumResponseBytes, std::move(method),
            std::move(body), redirects == MkProviderRedirects::follow);
        co_return Response {data.statusCode, std::move(data.bodyBytes), std::move(data.headers)};
    }

private:
    std::shared_ptr<QNetworkAccessManager> m_client;
    MkCloudHttpDeadlinePolicy m_deadlinePolicy;
};

// Holds a provider request permit while each request runs; adds no retry, time-out or header.
template <typename Response>
class MkProviderCoordinatedHttpTransport : public MkProviderHttpTransport<Response>
{
public:
    MkProviderCoordinatedHttpTransport(std::shared_ptr<MkProviderHttpTransport<Response>> inner,
                                       MkCloudProviderRequestRunner requestRunner)
        : m_inner(std::move(inner)), m_requestRunner(std::move(requestRunner))
    {
    }

    QCoro::Task<Response> send(QUrl uri, QByteArray method, QMap<QString, QString> headers,
                               qint64 maximumResponseBytes,
                               std::optional<QByteArray> body) override
    {
        std::function<QCoro::Task<Response>()> request =
            [inner = m_inner, uri = std::move(uri), method = std::move(method),
             headers = std::move(headers), maximumResponseBytes, body = std::move(body)] {
                return inner->send(uri, method, headers, maximumResponseBytes, body);
            };
        co_return co_await m_requestRunner.run<Response>(std::move(request));
    }

private:
    std::shared_ptr<MkProviderHttpTransport<Response>> m_inner;
    MkCloudProviderRequestRunner m_requestRunner;
};

// The plain transport itself without a runner, else a coordinated transport over it.
template <typename Response>
std::shared_ptr<MkProviderHttpTransport<Response>>
mkCoordinateProviderTransport(std::shared_ptr<MkProviderHttpTransport<Response>> transport,
                              const std::optional<MkCloudProviderRequestRunner> &requestRunner)
{
    if (!requestRunner) {
        return transport;
    }
    return std::make_shared<MkProviderCoordinatedHttpTransport<Response>>(std::move(transport),
                                                                          *requestRunner);
}
