/*
 * Plays the runner's side of the channel from scripted answers. The setters fill tables keyed by
 * method, or by method and URI, and invokeMethod consults them in a fixed order: gate, failure,
 * reply for the URI, reply for the method. Pending requests form a first-in, first-out queue, and
 * watch calls are merely logged.
 */
#include "platform/android_documents/mk_fake_android_documents_channel.h"

#include "platform/mk_platform_exception.h"

#include <QCoroFuture>

QCoro::Task<std::optional<MkAndroidDocumentRequest>>
MkFakeAndroidDocumentsChannel::takePendingOpen()
{
    if (m_pendingOpens.isEmpty()) {
        co_return std::nullopt;
    }
    co_return m_pendingOpens.takeFirst();
}

QCoro::Task<QVariant> MkFakeAndroidDocumentsChannel::invokeMethod(QString method,
                                                                  MkChannelArguments arguments)
{
    // Recorded before the gate and the failure, so calls() also shows calls that are still held or
    // were refused.
    m_calls.append({method, arguments});
    if (const auto gate = m_gates.constFind(method); gate != m_gates.constEnd()) {
        // A copy, because the table may change while this coroutine is suspended. The gate stays
        // in the table, so later calls pass through it too.
        QFuture<void> held = *gate;
        co_await held;
    }
    // Looked up after the wait, so a failure or reply scripted while the call is held still
    // applies to it.
    const auto failure = m_failures.constFind(method);
    if (failure != m_failures.constEnd()) {
        throw MkPlatformException(*failure, QLatin1String("The runner refused ") + method);
    }
    QString uri;
    for (const auto &[key, value] : arguments) {
        if (key == QLatin1String("uri")) {
            uri = value.toString();
        }
    }
    // Must be built exactly as in setReplyFor. Without a "uri" argument the key ends in the
    // newline and matches only a reply set for an empty URI.
    const QString uriKey = method + QLatin1Char('\n') + uri;
    if (const auto reply = m_uriReplies.constFind(uriKey); reply != m_uriReplies.constEnd()) {
        co_return *reply;
    }
    co_return m_replies.value(method);
}

QCoro::Task<void> MkFakeAndroidDocumentsChannel::startWatching(QString uri)
{
    m_startedWatches.append(uri);
    co_return;
}

QCoro::Task<void> MkFakeAndroidDocumentsChannel::stopWatching(QString uri)
{
    m_stoppedWatches.append(uri);
    co_return;
}

void MkFakeAndroidDocumentsChannel::setPendingOpen(std::optional<MkAndroidDocumentRequest> request)
{
    // Replaces the whole queue, so nullopt leaves nothing pending.
    m_pendingOpens.clear();
    if (request) {
        m_pendingOpens.append(std::move(*request));
    }
}

void MkFakeAndroidDocumentsChannel::addPendingOpen(MkAndroidDocumentRequest request)
{
    m_pendingOpens.append(std::move(request));
}

void MkFakeAndroidDocumentsChannel::setReplyFor(const QString &method, const QString &uri,
                                                QVariant reply)
{
    m_uriReplies.insert(method + QLatin1Char('\n') + uri, std::move(reply));
}

void MkFakeAndroidDocumentsChannel::holdUntil(const QString &method, QFuture<void> gate)
{
    m_gates.insert(method, std::move(gate));
}

void MkFakeAndroidDocumentsChannel::setReply(const QString &method, QVariant reply)
{
    m_replies.insert(method, std::move(reply));
}

void MkFakeAndroidDocumentsChannel::failMethod(const QString &method, const QString &code)
{
    m_failures.insert(method, code);
}
