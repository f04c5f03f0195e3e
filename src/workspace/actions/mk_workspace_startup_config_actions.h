#pragma once

#include "cloud/mk_cloud_workspace_store.h"
#include "config/mk_app_config.h"
#include "persistence/mk_storage_format_versions.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkAppAssets;
class MkAppConfigStore;
class MkSafeFileOperations;
class MkWorkspaceViewModel;
class WorkspaceDocumentActions;
class WorkspaceFileActions;
class WorkspaceSettingsController;

// What the start-up sequence is handed by the composition root. The objects must outlive it.
struct WorkspaceStartupConfigActionsDependencies
{
    MkWorkspaceViewModel *viewModel = nullptr;
    MkAppConfigStore *configStore = nullptr;
    // Opens the active workspace's search index; awaited when a cloud workspace starts.
    std::function<QCoro::Task<void>()> openActiveWorkspaceIndex;
    // The cloud workspace registry; without one no cloud workspace is ever read.
    MkCloudWorkspaceStore *cloudStore = nullptr;
    WorkspaceSettingsController *settingsController = nullptr;
    std::function<WorkspaceFileActions *()> fileActions;
    WorkspaceDocumentActions *documentActions = nullptr;
    // The note named on the command line, if any.
    std::function<std::optional<QString>()> initialFilePath;
    // An Android document request is waiting; false on the desktop.
    std::function<bool()> hasPendingDocumentRequest;
    std::function<bool()> isMounted;
    // Leaves out the cloud workspaces whose removal was interrupted; the registry as read when
    // empty.
    std::function<QCoro::Task<MkCloudWorkspaceRegistry>(MkCloudWorkspaceRegistry)>
        prepareLoadedCloudWorkspaceRegistry;
    // The user's documents folder, which holds the default workspace; none when empty.
    std::function<QString()> documentsFolder;
    // The welcome note's text; the bundle beside the executable when empty.
    std::shared_ptr<const MkAppAssets> assets;
    // The shared instance when empty.
    const MkSafeFileOperations *safeFiles = nullptr;
};

struct WorkspaceStartupResult
{
    // The registry of a cloud start; none otherwise.
    std::optional<MkCloudWorkspaceRegistry> activeCloudRegistry;
    // The configuration as applied; none when it could not be read.
    std::optional<MkAppConfig> appConfig;
};

// The workspace page's start-up once the first frame is shown: loads the configuration (and the
// cloud registry for a cloud start), decides in which workspace the program starts, applies the
// settings, creates the default workspace with its welcome note on the first run or refreshes
// that note later, hands the workspaces to the view model and activates the right one, then
// opens a note named on the command line. A note opened that way starts without activating the
// last workspace.
class WorkspaceStartupConfigActions : public QObject
{
    Q_OBJECT

public:
    static inline const QString kDefaultWorkspaceId = QStringLiteral("default-workspace");
    static inline const QString kDefaultWorkspaceName = QStringLiteral("Mnemark");
    static inline const QString kWelcomeFileName = QStringLiteral("Welcome.md");
    static inline const QString kWelcomeAsset = QStringLiteral("assets/default_workspace/Welcome.md");

    explicit WorkspaceStartupConfigActions(WorkspaceStartupConfigActionsDependencies dependencies,
                                           QObject *parent = nullptr);

    // Raises MkUnsupportedStorageFormatVersionException for a configuration or registry this
    // version cannot read; any other load failure starts without it.
    QCoro::Task<WorkspaceStartupResult> initialize();
    // The backup's path; an argument error for a format other than the application
    // configuration's and the cloud registry's.
    QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error);

    // The path first, then the other recent files without it, at most ten.
    static QStringList withRecentFileFirst(const QStringList &recentFiles, const QString &path);

private:
    bool isMounted() const { return !m_dependencies.isMounted || m_dependencies.isMounted(); }
    const MkSafeFileOperations &safeFiles() const;
    QCoro::Task<std::optional<MkAppConfig>> loadAppConfig();
    QCoro::Task<std::optional<MkCloudWorkspaceRegistry>> loadCloudRegistry();
    QCoro::Task<MkAppConfig> resolveStartupWorkspaceKind(MkAppConfig config,
                                                         std::optional<MkCloudWorkspaceRegistry> registry);
    QCoro::Task<MkAppConfig> loadConfig(MkAppConfig config, MkCloudWorkspaceRegistry registry,
                                        bool openingExternal);
    QCoro::Task<MkAppConfig> ensureDefaultWorkspace(MkAppConfig config,
                                                    MkCloudWorkspaceRegistry registry);
    QCoro::Task<MkAppConfig> createDefaultWorkspace(MkAppConfig config, std::optional<QString> text);
    // Writes `transform` and answers what it stored; `result` when the write failed.
    QCoro::Task<MkAppConfig> storeTakingOutcome(MkAppConfig result,
                                                std::function<MkAppConfig(const MkAppConfig &)> transform,
                                                QString failure);
    QCoro::Task<MkAppConfig> refreshConfiguredDefaultWelcome(MkAppConfig config,
                                                             MkWorkspaceConfig workspace,
                                                             QString text);
    // True when the note was (re)written and now holds the text.
    QCoro::Task<bool> ensureCurrentWelcomeFile(QString file, QString text);
    QCoro::Task<void> archiveDifferentWelcomeFile(QString file, QString text);
    QCoro::Task<void> openInitialFileIfNeeded(std::optional<QString> path);

    WorkspaceStartupConfigActionsDependencies m_dependencies;
};
