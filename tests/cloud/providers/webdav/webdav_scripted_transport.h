#pragma once

#include "cloud/providers/webdav/webdav_api_service.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// A WebDAV transport that answers from a function and records every request, for the replies
// that no real server gives on demand.
struct WebDavScriptedRequest
{
    QUrl uri;
    QByteArray method;
    QMap<QString, QString> headers;
    std::optional<QByteArray> body;
};

class WebDavScriptedTransport : public WebDavHttpTransport
{
public:
    using Answer = std::function<WebDavHttpResponse(const WebDavScriptedRequest &)>;

    explicit WebDavScriptedTransport(Answer answer) : m_answer(std::move(answer)) {}

    QCoro::Task<WebDavHttpResponse> send(QUrl uri, QByteArray method,
                                         QMap<QString, QString> headers, qint64,
                                         std::optional<QByteArray> body) override
    {
        WebDavScriptedRequest request {std::move(uri), std::move(method), std::move(headers),
                                       std::move(body)};
        requests.append(request);
        co_return m_answer(request);
    }

    QList<WebDavScriptedRequest> requests;

private:
    Answer m_answer;
};

inline WebDavHttpResponse webDavReply(int status, const QByteArray &body = {})
{
    return WebDavHttpResponse {status, body, {}};
}

// One <d:response> of a multistatus: a file with the ETag given (none when empty), or a
// collection when `collection` is set.
inline QByteArray webDavResponseXml(const QByteArray &href, const QByteArray &eTag = {},
                                    bool collection = false,
                                    const QByteArray &status = "HTTP/1.1 200 OK")
{
    QByteArray xml = "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>";
    xml += collection ? "<d:resourcetype><d:collection/></d:resourcetype>" : "<d:resourcetype/>";
    if (!eTag.isEmpty()) {
        xml += "<d:getetag>" + eTag + "</d:getetag>";
    }
    if (!collection) {
        xml += "<d:getcontentlength>3</d:getcontentlength>";
    }
    xml += "</d:prop><d:status>" + status + "</d:status></d:propstat></d:response>";
    return xml;
}

inline QByteArray webDavMultiStatus(const QByteArray &responses)
{
    return "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">" + responses
        + "</d:multistatus>";
}
