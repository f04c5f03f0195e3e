#pragma once

#include "config/mk_app_config.h"
#include "persistence/mk_storage_format_versions.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkAppConfigStore;
class MkWorkspaceViewModel;
class WorkspaceDocumentActions;
class WorkspaceFileActions;
class WorkspaceSettingsController;

// What the start-up sequence is handed by the composition root. The objects must outlive it.
struct WorkspaceStartupConfigActionsDependencies
{
    MkWorkspaceViewModel *viewModel = nullptr;
    MkAppConfigStore *configStore = nullptr;
    WorkspaceSettingsController *settingsController = nullptr;
    std::function<WorkspaceFileActions *()> fileActions;
    WorkspaceDocumentActions *documentActions = nullptr;
    // The note named on the command line, if any.
    std::function<std::optional<QString>()> initialFilePath;
    // An Android document request is waiting; false on the desktop.
    std::function<bool()> hasPendingDocumentRequest;
    std::function<bool()> isMounted;
};

struct WorkspaceStartupResult
{
    // The configuration as applied; none when it could not be read.
    std::optional<MkAppConfig> appConfig;
};

// The workspace page's start-up once the first frame is shown: loads the configuration, decides
// in which workspace the program starts, applies the settings, hands the workspaces to the view
// model and activates the right one, then opens a note named on the command line. A note opened
// that way starts without activating the last workspace.
class WorkspaceStartupConfigActions : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceStartupConfigActions(WorkspaceStartupConfigActionsDependencies dependencies,
                                           QObject *parent = nullptr);

    // Raises MkUnsupportedStorageFormatVersionException for a configuration this version cannot
    // read; any other load failure starts without a configuration.
    QCoro::Task<WorkspaceStartupResult> initialize();
    // The backup's path; an argument error for a format other than the application
    // configuration's.
    QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error);

private:
    bool isMounted() const { return !m_dependencies.isMounted || m_dependencies.isMounted(); }
    QCoro::Task<std::optional<MkAppConfig>> loadAppConfig();
    QCoro::Task<MkAppConfig> resolveStartupWorkspaceKind(MkAppConfig config);
    QCoro::Task<MkAppConfig> loadConfig(MkAppConfig config, bool openingExternal);
    QCoro::Task<void> openInitialFileIfNeeded(std::optional<QString> path);

    WorkspaceStartupConfigActionsDependencies m_dependencies;
};
