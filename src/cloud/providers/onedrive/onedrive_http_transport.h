/*
 * Declares the boundary between the OneDrive service and the network as two small interfaces, so
 * that text calls and downloads can be supplied separately. One class implements both over Qt's
 * network access manager; another implements both by forwarding to given transports through a
 * request runner. Arguments are passed by value because the calls are coroutine tasks that may
 * still need them after the caller's objects are gone.
 */
#pragma once

#include "cloud/providers/mk_provider_http_transport.h"

// The transports of the OneDrive Graph service: `send` for JSON calls, whose replies are text
// with the fixed JSON cap, and `get` for downloads, with the caller's cap.

// The body decoded as strict UTF-8.
struct OneDriveHttpResponse
{
    qint64 statusCode = 0;
    QString bodyText {};
    QMap<QString, QString> headers {};

    // Compares member by member, headers included.
    bool operator==(const OneDriveHttpResponse &) const = default;
};

// Bytes only: a download has no text form.
struct OneDriveBinaryHttpResponse
{
    qint64 statusCode = 0;
    QByteArray bodyBytes {};
    QMap<QString, QString> headers {};

    bool operator==(const OneDriveBinaryHttpResponse &) const = default;
};

class OneDriveHttpTransport
{
public:
    // The cap of every `send` reply: 16 MiB.
    static constexpr qint64 maximumResponseBytes = 16'777'216;

    // Virtual because implementations are owned and used through pointers to this interface.
    virtual ~OneDriveHttpTransport() = default;

    // MkFormatException when the reply body is not valid UTF-8.
    virtual QCoro::Task<OneDriveHttpResponse> send(QUrl uri, QByteArray method,
                                                   QMap<QString, QString> headers,
                                                   std::optional<QByteArray> body) = 0;
};

// Has no cap of its own: the 16 MiB limit of `send` does not apply here, so the caller must choose
// one for each download.
class OneDriveBinaryHttpTransport
{
public:
    virtual ~OneDriveBinaryHttpTransport() = default;

    virtual QCoro::Task<OneDriveBinaryHttpResponse> get(QUrl uri, QMap<QString, QString> headers,
                                                        qint64 maximumResponseBytes) = 0;
};

// A single instance can fill both roles, for example as both transports of
// CoordinatedOneDriveHttpTransport.
class OneDriveIoHttpTransport : public OneDriveHttpTransport, public OneDriveBinaryHttpTransport
{
public:
    explicit OneDriveIoHttpTransport(
        std::shared_ptr<QNetworkAccessManager> client,
        MkCloudHttpDeadlinePolicy deadlinePolicy = MkCloudHttpDeadlinePolicy::standard());

    QCoro::Task<OneDriveHttpResponse> send(QUrl uri, QByteArray method,
                                           QMap<QString, QString> headers,
                                           std::optional<QByteArray> body) override;
    QCoro::Task<OneDriveBinaryHttpResponse> get(QUrl uri, QMap<QString, QString> headers,
                                                qint64 maximumResponseBytes) override;

private:
    // Shared by `send` and `get`. It yields bytes for both, which is why `send` has a decoding
    // step. Following redirects is fixed by the template argument.
    MkProviderIoHttpTransport<OneDriveBinaryHttpResponse, MkProviderRedirects::follow> m_bytes;
};

// Adds no HTTP behaviour of its own: replies and failures come from the wrapped transports and the
// runner.
class CoordinatedOneDriveHttpTransport : public OneDriveHttpTransport,
                                         public OneDriveBinaryHttpTransport
{
public:
    // Both pointers must be set, since the calls go through them unchecked. They may point to the
    // same object.
    CoordinatedOneDriveHttpTransport(std::shared_ptr<OneDriveHttpTransport> sendTransport,
                                     std::shared_ptr<OneDriveBinaryHttpTransport> downloadTransport,
                                     MkCloudProviderRequestRunner requestRunner);

    QCoro::Task<OneDriveHttpResponse> send(QUrl uri, QByteArray method,
                                           QMap<QString, QString> headers,
                                           std::optional<QByteArray> body) override;
    QCoro::Task<OneDriveBinaryHttpResponse> get(QUrl uri, QMap<QString, QString> headers,
                                                qint64 maximumResponseBytes) override;

private:
    std::shared_ptr<OneDriveHttpTransport> m_sendTransport;
    std::shared_ptr<OneDriveBinaryHttpTransport> m_downloadTransport;
    // One runner serves `send` and `get`, so both kinds of call pass through the same
    // coordination.
    MkCloudProviderRequestRunner m_requestRunner;
};
