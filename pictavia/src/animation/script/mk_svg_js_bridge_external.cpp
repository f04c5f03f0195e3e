// External scripts of the script bridge: the policy check, the fetch with its redirects, size
// and time bounds, and the load count that `loadFuture` waits for.
#include "pictavia/src/animation/script/mk_svg_js_bridge.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "pictavia/src/animation/script/mk_svg_js_log.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>

#include <exception>
#include <memory>

namespace {

// The character set named by a Content-Type header; UTF-8 when it names none.
QByteArray externalScriptCharset(const QByteArray &contentType)
{
    // The first charset parameter wins: a header of text/javascript; charset="utf-8" gives utf-8
    // without its quotes. Lower case serves only the comparison, so the name keeps the spelling it
    // was sent with.
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray name = trimmed.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) {
                name = name.mid(1, name.size() - 2);
            }
            return name;
        }
    }
    return QByteArrayLiteral("UTF-8");
}

} // namespace

QJsonValue SvgJsBridge::loadExternalScript(const QJsonValue &message)
{
    const QJsonValue srcValue = message.toObject().value(QStringLiteral("src"));
    if (!srcValue.isString()) {
        throw MkArgumentException(QStringLiteral("The message lacks the text \"src\"."));
    }
    const QString src = srcValue.toString();
    const QUrl url(src, QUrl::StrictMode);
    // A refusal comes before the load is counted, so a refused script cannot hold up loadFuture.
    // StrictMode leaves a malformed address invalid instead of repairing it, and the policy judges
    // that result.
    if (m_disposed || !m_policy.allows(url)) {
        qCInfo(svgJsLog).noquote() << QStringLiteral("loadExternalScript refused: ") + src;
        return QJsonValue::Null;
    }
    // Counted before the fetch starts and taken back once by endExternalLoad, unless the bridge is
    // disposed first. Redirects run under the same count. Each path that ends a load must
    // therefore call endExternalLoad exactly once, or loadFuture would complete too early or wait
    // until dispose.
    ++m_pendingExternalScripts;
    qCInfo(svgJsLog).noquote() << QStringLiteral("loadExternalScript: ") + src;
    qCInfo(svgJsLog).noquote() << QStringLiteral("Fetching external script: ") + src;
    fetchAndExecuteUrl(src, url, 0);
    return QJsonValue::Null;
}

// Starts one hop and returns at once; the finished handler carries on from there. The hop count is
// passed along, while the deadline and both flags are new for each hop.
void SvgJsBridge::fetchAndExecuteUrl(const QString &src, const QUrl &url, int redirects)
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setCookieJar(nullptr);
    }
    QNetworkRequest request(url);
    // Each hop passes the origin check here, which automatic redirects would skip.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The fetch neither sends nor stores cookies and does not reuse cached credentials.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = m_network->get(request);
    m_replies.append(reply);

    // The flags are shared because the handlers run after this call has returned. Each is set
    // before abort(), which emits finished straight away, so the finished handler already knows
    // why the reply ended.
    auto tooLarge = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    const QPointer<QNetworkReply> guard(reply);
    // After this function returns, only the capture in the finished handler keeps the timer alive.
    // The guard turns null if the reply is deleted first.
    std::shared_ptr<MkSingleShotTimer> deadline = m_timerFactory.createSingleShotTimer([guard, timedOut] {
        if (guard && guard->isRunning()) {
            *timedOut = true;
            guard->abort();
        }
    });
    deadline->start(m_policy.fetchTimeout);
    const qint64 maxBytes = m_policy.maxScriptBytes;
    connect(reply, &QNetworkReply::downloadProgress, this, [guard, tooLarge, maxBytes](qint64 received, qint64) {
        if (received > maxBytes && guard && !*tooLarge) {
            *tooLarge = true;
            guard->abort();
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [guard, tooLarge, maxBytes] {
        if (!guard) {
            return;
        }
        bool known = false;
        // A declared length above the limit ends the fetch without waiting for the body. The
        // header may be missing, so the progress handler checks the bytes received as well.
        const qint64 length = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > maxBytes && !*tooLarge) {
            *tooLarge = true;
            guard->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, src, redirects, tooLarge, timedOut, deadline]() mutable {
                deadline->cancel();
                m_replies.removeAll(reply);
                // Deletion waits for a later turn of the event loop, so onFetchFinished can still
                // read the headers and body.
                reply->deleteLater();
                if (m_disposed) {
                    return;
                }
                if (*timedOut) {
                    qCInfo(svgJsLog).noquote()
                        << QStringLiteral("Fetch error: %1 → timed out after %2 ms")
                               .arg(src, QString::number(m_policy.fetchTimeout.count()));
                    endExternalLoad();
                    return;
                }
                onFetchFinished(reply, src, redirects, *tooLarge);
            });
}

void SvgJsBridge::onFetchFinished(QNetworkReply *reply, const QString &src, int redirects,
                                  bool tooLarge)
{
    // Tested before the status, because an aborted reply may already carry status 200 and its
    // partial body must not run.
    if (tooLarge) {
        qCInfo(svgJsLog).noquote()
            << QStringLiteral("External script larger than %1 bytes dropped: %2")
                   .arg(QString::number(m_policy.maxScriptBytes), src);
        endExternalLoad();
        return;
    }
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status there was no HTTP response at all, so the network error is logged instead.
    if (!statusValue.isValid()) {
        qCInfo(svgJsLog).noquote()
            << QStringLiteral("Fetch error: %1 → %2").arg(src, reply->errorString());
        endExternalLoad();
        return;
    }
    const int status = statusValue.toInt();
    if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
        // A relative Location is resolved against this hop's address, not the first one: c.js sent
        // from /a/b.js becomes /a/c.js.
        const QUrl target = reply->url().resolved(
            QUrl::fromEncoded(reply->rawHeader("Location"), QUrl::StrictMode));
        // With maxRedirects at 2, hops 0 and 1 may each be followed, and a redirect answered to
        // hop 2 is refused.
        if (redirects >= m_policy.maxRedirects || !m_policy.allows(target)) {
            qCInfo(svgJsLog).noquote()
                << QStringLiteral("Redirect refused: %1 → %2").arg(src, target.toString());
            endExternalLoad();
            return;
        }
        fetchAndExecuteUrl(src, target, redirects + 1);
        return;
    }
    // A redirect status without a Location header ends here too.
    if (status != 200) {
        qCInfo(svgJsLog).noquote()
            << QStringLiteral("Fetch failed %1: %2").arg(QString::number(status), src);
        endExternalLoad();
        return;
    }
    const QByteArray body = reply->readAll();
    // The final check uses the bytes actually read, whatever the headers or progress signals
    // reported.
    if (body.size() > m_policy.maxScriptBytes) {
        qCInfo(svgJsLog).noquote()
            << QStringLiteral("External script larger than %1 bytes dropped: %2")
                   .arg(QString::number(m_policy.maxScriptBytes), src);
        endExternalLoad();
        return;
    }
    const QByteArray charset =
        externalScriptCharset(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        qCInfo(svgJsLog).noquote() << QStringLiteral("Fetch error: %1 → unknown character set %2")
                                          .arg(src, QString::fromLatin1(charset));
        endExternalLoad();
        return;
    }
    const QString text = decoder.decode(body);
    qCInfo(svgJsLog).noquote() << QStringLiteral("Executing external script (%1 bytes): %2")
                                      .arg(QString::number(text.size()), src);
    // The script runs before its load is taken off the count. External scripts that it requests
    // are counted first, so loadFuture cannot complete in between.
    eval(text, QStringLiteral("external:") + src);
    endExternalLoad();
}

void SvgJsBridge::endExternalLoad()
{
    if (m_disposed) {
        return;
    }
    --m_pendingExternalScripts;
    maybeCompleteExternal();
}
