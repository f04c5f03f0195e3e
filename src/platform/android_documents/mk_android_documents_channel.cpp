/*
 * Implements the desktop channel, whose calls complete at once without waiting for anything, and
 * the shared instance of it that system() creates on first use.
 */
#include "platform/android_documents/mk_android_documents_channel.h"

MkAndroidDocumentsChannel &MkAndroidDocumentsChannel::system()
{
    static MkDesktopAndroidDocumentsChannel channel;
    return channel;
}

QCoro::Task<std::optional<MkAndroidDocumentRequest>>
MkDesktopAndroidDocumentsChannel::takePendingOpen()
{
    co_return std::nullopt;
}

QCoro::Task<QVariant> MkDesktopAndroidDocumentsChannel::invokeMethod(QString method,
                                                                     MkChannelArguments arguments)
{
    Q_UNUSED(method);
    Q_UNUSED(arguments);
    // An invalid QVariant means no reply; the document service reports it as "unavailable".
    co_return QVariant();
}

QCoro::Task<void> MkDesktopAndroidDocumentsChannel::startWatching(QString uri)
{
    Q_UNUSED(uri);
    co_return;
}

QCoro::Task<void> MkDesktopAndroidDocumentsChannel::stopWatching(QString uri)
{
    Q_UNUSED(uri);
    co_return;
}
