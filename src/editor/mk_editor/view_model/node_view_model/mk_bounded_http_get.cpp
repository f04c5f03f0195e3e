/*
 * Fetches an http or https address into memory under a size and a time limit, as a coroutine. The
 * body-only form awaits the full one and drops the MIME type. While the full one waits for the
 * reply to finish, handlers watch its redirects, declared length, received bytes and deadline. A
 * handler that sees a limit broken sets one shared flag and aborts the reply, which ends the wait,
 * and the checks after it decide between a response and none.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_bounded_http_get.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <QCoroSignal>

#include <memory>

bool mkIsHttpUrl(const QUrl &url)
{
    // A relative or empty URL has an empty scheme and fails here, as file and data URLs do.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QCoro::Task<std::optional<QByteArray>> mkBoundedHttpGet(QUrl url, MkHttpGetLimits limits)
{
    std::optional<MkHttpGetResponse> response =
        co_await mkBoundedHttpGetResponse(std::move(url), limits);
    if (!response) {
        co_return std::nullopt;
    }
    co_return std::move(response->body);
}

QCoro::Task<std::optional<MkHttpGetResponse>> mkBoundedHttpGetResponse(QUrl url,
                                                                       MkHttpGetLimits limits)
{
    if (!mkIsHttpUrl(url)) {
        co_return std::nullopt;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Under this policy the reply holds at each redirect until redirectAllowed is emitted, so the
    // redirected handler below has to answer every one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    // Declared after the manager, so the reply goes first.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QNetworkReply *const replyPointer = reply.get();
    // The handlers capture the flag and the body by reference; both live in the coroutine frame
    // and so outlast its suspension.
    bool refused = false;
    QByteArray body;

    QObject::connect(replyPointer, &QNetworkReply::redirected, replyPointer,
                     [replyPointer, &refused](const QUrl &target) {
                         if (mkIsHttpUrl(target)) {
                             Q_EMIT replyPointer->redirectAllowed();
                         } else {
                             refused = true;
                             replyPointer->abort();
                         }
                     });
    QObject::connect(replyPointer, &QNetworkReply::metaDataChanged, replyPointer,
                     [replyPointer, &refused, limits] {
                         const QVariant length =
                             replyPointer->header(QNetworkRequest::ContentLengthHeader);
                         // Refuses before the body is downloaded: with a cap of 100 bytes, a
                         // declared 101 stops here and 100 passes. The header may be missing, so
                         // the received bytes are counted too.
                         if (length.isValid() && length.toLongLong() > limits.maxBodyBytes) {
                             refused = true;
                             replyPointer->abort();
                         }
                     });
    QObject::connect(replyPointer, &QNetworkReply::readyRead, replyPointer,
                     [replyPointer, &refused, &body, limits] {
                         body += replyPointer->readAll();
                         if (body.size() > limits.maxBodyBytes) {
                             refused = true;
                             replyPointer->abort();
                         }
                     });
    QTimer deadline;
    deadline.setSingleShot(true);
    // One deadline for the whole transfer, redirects included; arriving data does not extend it.
    QObject::connect(&deadline, &QTimer::timeout, replyPointer, [replyPointer, &refused] {
        refused = true;
        replyPointer->abort();
    });
    deadline.start(limits.transferTimeout);

    // A reply that has already finished will not emit the signal again, and awaiting it would
    // never resume.
    if (!replyPointer->isFinished()) {
        co_await qCoro(replyPointer, &QNetworkReply::finished);
    }
    deadline.stop();
    if (refused || replyPointer->error() != QNetworkReply::NoError) {
        co_return std::nullopt;
    }
    // Takes what is still buffered since the last readyRead, which is why the cap is tested once
    // more below.
    body += replyPointer->readAll();
    const int status = replyPointer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200 || body.size() > limits.maxBodyBytes) {
        co_return std::nullopt;
    }
    MkHttpGetResponse response{body, std::nullopt};
    const QString contentType =
        QString::fromLatin1(replyPointer->rawHeader(QByteArrayLiteral("Content-Type")));
    // "image/png; q=1" becomes "image/png"; a missing header gives an empty string and leaves the
    // type unset.
    const QString mimeType = contentType.section(QLatin1Char(';'), 0, 0).trimmed();
    if (!mimeType.isEmpty()) {
        response.mimeType = mimeType;
    }
    co_return response;
}
