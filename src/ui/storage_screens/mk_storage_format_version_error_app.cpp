/*
 * Hosts the format error page and, when the page runs its rebuild handler, awaits the recovery and
 * swaps the page for the application it built.
 */
#include "ui/storage_screens/mk_storage_format_version_error_app.h"

#include "ui/mk_frame_callback.h"
#include "ui/storage_screens/mk_storage_format_version_error_page.h"

#include <QPointer>

StorageFormatVersionErrorApp::StorageFormatVersionErrorApp(
    MkUnsupportedStorageFormatVersionException exception, MkStorageRecoveryOperation recovery,
    std::function<void()> quitApp, QWidget *parent)
    : MkContentHost(parent)
    , m_recovery(std::move(recovery))
{
    setContent(new StorageFormatVersionErrorPage(
        std::move(exception), [this] { return recover(); }, std::move(quitApp)));
}

QCoro::Task<std::optional<QString>> StorageFormatVersionErrorApp::recover()
{
    QPointer<StorageFormatVersionErrorApp> guard(this);
    // The copy lives in the coroutine's frame, so the operation being awaited survives even if
    // this widget and its m_recovery are destroyed meanwhile.
    MkStorageRecoveryOperation recovery = m_recovery;
    MkStorageRecovery record = co_await recovery(this);
    if (guard) {
        m_replaced = true;
        setContent(record.app.release());
        mkAfterNextFrame(this, std::move(record.afterRecoveryFrame));
    }
    co_return record.backupPath;
}
