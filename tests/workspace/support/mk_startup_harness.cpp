/*
 * Runs the workspace startup on a configuration stored under a folder of the harness. A test
 * prepares the stored configuration, the cloud registry or the initial file, calls start(), and
 * checks the result, the model and the store. Each start() makes new startup actions over the same
 * model, store and controllers, so a second call meets what the first left behind.
 */
#include "workspace/support/mk_startup_harness.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"

#include <QDir>

#include <gtest/gtest.h>

QCoro::Task<MkCloudWorkspaceRegistry> MkScriptedCloudWorkspaceStore::load()
{
    // Called before the registry is looked at, so the callback can still set or clear it for this
    // very load.
    if (onLoad) {
        onLoad();
    }
    // An unset registry stands for one that cannot be read. To script an empty one, a test sets an
    // empty registry.
    if (!registry) {
        throw MkFileSystemException(QStringLiteral("The registry cannot be read"));
    }
    co_return *registry;
}

// An empty folder means the harness's own temporary one, the same rule as in base(). Given
// "/tmp/a", the store uses "/tmp/a/exe" and "/tmp/a/config". Two harnesses given the same folder
// share the stored configuration.
MkStartupHarness::MkStartupHarness(const QString &folder)
    : givenFolder(folder),
      configStore(MkAppConfigLocations::fixed((folder.isEmpty() ? ownFolder.path() : folder)
                                                  + QStringLiteral("/exe"),
                                              (folder.isEmpty() ? ownFolder.path() : folder)
                                                  + QStringLiteral("/config")))
{
    QDir().mkpath(base() + QStringLiteral("/exe"));
    QDir().mkpath(base() + QStringLiteral("/config"));
    QDir().mkpath(documents());
    assets->setText(WorkspaceStartupConfigActions::kWelcomeAsset, kWelcomeText);
    // The model starts without workspaces, so those found in it after start() were put there by
    // the startup.
    workspace.viewModel.setLocalWorkspaces(std::nullopt, {});

    WorkspaceSettingsControllerDependencies settingsDependencies;
    settingsDependencies.settings = &workspace.settings;
    settingsDependencies.viewModel = &workspace.viewModel;
    // The harness's own store is used here and not the one inside `workspace`, so that controller,
    // file actions and startup all work on the same files.
    settingsDependencies.configStore = &configStore;
    settings = std::make_unique<WorkspaceSettingsController>(std::move(settingsDependencies));

    WorkspaceFileActionsDependencies fileDependencies;
    fileDependencies.viewModel = &workspace.viewModel;
    fileDependencies.configStore = &configStore;
    fileDependencies.syncRoot = [this](QString root, WorkspaceSyncReason) -> QCoro::Task<void> {
        syncedRoots.append(root);
        co_return;
    };
    files = std::make_unique<WorkspaceFileActions>(std::move(fileDependencies));
}

QString MkStartupHarness::base() const
{
    return givenFolder.isEmpty() ? ownFolder.path() : givenFolder;
}

WorkspaceStartupResult MkStartupHarness::start()
{
    WorkspaceStartupConfigActionsDependencies dependencies;
    dependencies.viewModel = &workspace.viewModel;
    dependencies.configStore = &configStore;
    dependencies.openActiveWorkspaceIndex = [this]() -> QCoro::Task<void> {
        ++indexOpens;
        co_return;
    };
    // A null pointer lets the startup run without a cloud store at all, which differs from a store
    // that fails to load.
    dependencies.cloudStore = withCloudStore ? &cloudStore : nullptr;
    dependencies.settingsController = settings.get();
    dependencies.fileActions = [this] { return files.get(); };
    dependencies.documentActions = workspace.documentActions.get();
    dependencies.initialFilePath = [this] { return initialFile; };
    dependencies.isMounted = [this] { return workspace.mounted; };
    dependencies.documentsFolder = [this] { return documents(); };
    dependencies.assets = assets;
    WorkspaceStartupConfigActions startup(std::move(dependencies));
    // The startup object is local, so its task has to be finished before this function returns.
    return mkWaitFor(startup.initialize());
}

MkAppConfig MkStartupHarness::stored()
{
    return mkWaitFor(configStore.load());
}

QList<MkWorkspaceConfig> MkStartupHarness::storedDefaultWorkspaces()
{
    QList<MkWorkspaceConfig> found;
    const MkAppConfig config = stored();
    // Collects every match instead of stopping at the first, so a test can notice a default
    // workspace stored twice.
    for (const MkWorkspaceConfig &entry : config.localWorkspaces()) {
        if (entry.id() == WorkspaceStartupConfigActions::kDefaultWorkspaceId) {
            found.append(entry);
        }
    }
    return found;
}

void MkStartupHarness::store(std::function<MkAppConfig(const MkAppConfig &)> transform)
{
    // Waits for the write, so a start() that follows reads the changed configuration.
    mkWaitFor(configStore.update(std::move(transform)));
}
