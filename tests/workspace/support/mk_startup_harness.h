#pragma once

#include "cloud/mk_cloud_workspace_store.h"
#include "config/mk_app_config_store.h"
#include "platform/app/mk_app_assets.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/actions/mk_workspace_startup_config_actions.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/support/mk_temporary_storage_roots.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A cloud registry of the test's choosing; loading it can be made to fail.
class MkScriptedCloudWorkspaceStore : public MkCloudWorkspaceStore
{
public:
    using MkCloudWorkspaceStore::MkCloudWorkspaceStore;

    std::optional<MkCloudWorkspaceRegistry> registry = MkCloudWorkspaceRegistry{};
    // Runs while the registry is read.
    std::function<void()> onLoad;
    QCoro::Task<MkCloudWorkspaceRegistry> load() override;
};

// The start-up sequence over a configuration, a documents folder and storage roots of its own
// (in `folder`, or in a temporary folder when none is given), with the welcome asset held in
// memory. The page's document objects come from a workspace harness whose view model starts
// without a workspace.
class MkStartupHarness
{
public:
    static inline const QString kWelcomeText = QStringLiteral("# Welcome\n\nFirst steps.\n");

    explicit MkStartupHarness(const QString &folder = {});

    QString base() const;
    QString documents() const { return base() + QStringLiteral("/Documents"); }
    QString defaultRoot() const { return documents() + QStringLiteral("/Mnemark"); }
    QString welcomePath() const { return defaultRoot() + QStringLiteral("/Welcome.md"); }
    QString configFile() { return configStore.activeFile(); }

    // A new start-up object over everything below, run once.
    WorkspaceStartupResult start();
    MkAppConfig stored();
    // The stored configuration's entries with the default workspace's id.
    QList<MkWorkspaceConfig> storedDefaultWorkspaces();
    void store(std::function<MkAppConfig(const MkAppConfig &)> transform);

    MkTemporaryStorageRoots roots;
    QTemporaryDir ownFolder;
    QString givenFolder;
    MkWorkspaceHarness workspace;
    std::shared_ptr<MkFakeAppAssets> assets = std::make_shared<MkFakeAppAssets>();
    MkAppConfigStore configStore;
    std::unique_ptr<WorkspaceSettingsController> settings;
    std::unique_ptr<WorkspaceFileActions> files;
    MkScriptedCloudWorkspaceStore cloudStore{configStore};
    bool withCloudStore = true;
    std::optional<QString> initialFile;
    int indexOpens = 0;
    QStringList syncedRoots;
};
