/*
 * Sends Dropbox requests through one abstract send, so callers hold a shared base pointer and need
 * not know which transport answers. One implementation is built over a QNetworkAccessManager, and
 * the other pairs an inner transport with a request runner. coordinateDropboxTransport takes a
 * transport and returns the one to use.
 */
#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the Dropbox service. Every Dropbox call is a POST, so send takes no method.
struct DropboxHttpFamily;
using DropboxHttpResponse = MkProviderHttpResponse<DropboxHttpFamily>;

class DropboxHttpTransport
{
public:
    virtual ~DropboxHttpTransport() = default;

    // The arguments are taken by value, so a coroutine that suspends owns them and does not depend
    // on the caller's variables. A body of nullopt is distinct from an empty one.
    virtual QCoro::Task<DropboxHttpResponse> send(QUrl uri, QMap<QString, QString> headers,
                                                  qint64 maximumResponseBytes,
                                                  std::optional<QByteArray> body) = 0;
};

class DropboxIoHttpTransport : public DropboxHttpTransport
{
public:
    explicit DropboxIoHttpTransport(
        std::shared_ptr<QNetworkAccessManager> client,
        MkCloudHttpDeadlinePolicy deadlinePolicy = MkCloudHttpDeadlinePolicy::standard());

    QCoro::Task<DropboxHttpResponse> send(QUrl uri, QMap<QString, QString> headers,
                                          qint64 maximumResponseBytes,
                                          std::optional<QByteArray> body) override;

private:
    // Redirect handling is fixed here as a template argument and cannot be chosen per request.
    MkProviderIoHttpTransport<DropboxHttpResponse, MkProviderRedirects::follow> m_post;
};

class CoordinatedDropboxHttpTransport : public DropboxHttpTransport
{
public:
    CoordinatedDropboxHttpTransport(std::shared_ptr<DropboxHttpTransport> inner,
                                    MkCloudProviderRequestRunner requestRunner);

    QCoro::Task<DropboxHttpResponse> send(QUrl uri, QMap<QString, QString> headers,
                                          qint64 maximumResponseBytes,
                                          std::optional<QByteArray> body) override;

private:
    // Shared ownership keeps the inner transport alive as long as this wrapper.
    std::shared_ptr<DropboxHttpTransport> m_inner;
    MkCloudProviderRequestRunner m_requestRunner;
};

std::shared_ptr<DropboxHttpTransport>
coordinateDropboxTransport(std::shared_ptr<DropboxHttpTransport> transport,
                           const std::optional<MkCloudProviderRequestRunner> &requestRunner);
