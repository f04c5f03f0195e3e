#pragma once

#include "persistence/mk_storage_format_versions.h"
#include "ui/app/mk_content_host.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// What a successful recovery before the normal start gives: the application to show instead of
// the error page, what to call once it has drawn its first frame, and the backup's path.
struct MkStorageRecovery
{
    std::function<void()> afterRecoveryFrame;
    std::unique_ptr<QWidget> app;
    std::optional<QString> backupPath;
};

// Builds its application as a hidden child of `parent`, inside the window it will be shown in.
using MkStorageRecoveryOperation = std::function<QCoro::Task<MkStorageRecovery>(QWidget *parent)>;

// The stand-alone screen for a file of an unsupported format version found before the normal
// application started. After a successful recovery it shows the application it was given.
class StorageFormatVersionErrorApp final : public MkContentHost
{
    Q_OBJECT

public:
    StorageFormatVersionErrorApp(MkUnsupportedStorageFormatVersionException exception,
                                 MkStorageRecoveryOperation recovery, std::function<void()> quitApp,
                                 QWidget *parent = nullptr);

    bool showsReplacement() const { return m_replaced; }

private:
    QCoro::Task<std::optional<QString>> recover();

    MkStorageRecoveryOperation m_recovery;
    bool m_replaced = false;
};
