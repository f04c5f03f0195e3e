#include "platform/android_documents/mk_fake_android_documents_channel.h"

#include "platform/mk_platform_exception.h"

QCoro::Task<std::optional<MkAndroidDocumentRequest>>
MkFakeAndroidDocumentsChannel::takePendingOpen()
{
    co_return std::exchange(m_pendingOpen, std::nullopt);
}

QCoro::Task<QVariant> MkFakeAndroidDocumentsChannel::invokeMethod(QString method,
                                                                  MkChannelArguments arguments)
{
    m_calls.append({method, arguments});
    const auto failure = m_failures.constFind(method);
    if (failure != m_failures.constEnd()) {
        throw MkPlatformException(*failure, QLatin1String("The runner refused ") + method);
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
    m_pendingOpen = std::move(request);
}

void MkFakeAndroidDocumentsChannel::setReply(const QString &method, QVariant reply)
{
    m_replies.insert(method, std::move(reply));
}

void MkFakeAndroidDocumentsChannel::failMethod(const QString &method, const QString &code)
{
    m_failures.insert(method, code);
}
