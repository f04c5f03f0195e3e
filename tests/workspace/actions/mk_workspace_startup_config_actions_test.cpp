/*
 * Runs the startup actions of a workspace page against stored configurations and checks what
 * reaches the view model, the document panes and the returned result. The fixture connects
 * settings, file and startup actions to one shared harness, so a test first prepares the stored
 * configuration or a command-line path, then calls initialize(), and reads the outcome from that
 * same harness. Requests to sync a root are recorded in a list, where tests can check their number
 * and reason. The last test leaves initialize() aside and checks which storage formats
 * rebuildUnsupportedVersion() refuses.
 */
#include "workspace/actions/mk_workspace_startup_config_actions.h"

#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

namespace {

class WorkspaceStartupConfigActionsTest : public testing::Test
{
protected:
    // The settings controller has to exist before the startup dependencies are filled, because
    // they take its raw pointer at once. The file actions, the initial path and the mounted flag
    // go in as functions instead, so a test can still set initialFile after construction.
    WorkspaceStartupConfigActionsTest()
    {
        WorkspaceSettingsControllerDependencies settingsDependencies;
        settingsDependencies.settings = &harness.settings;
        settingsDependencies.viewModel = &harness.viewModel;
        settingsDependencies.configStore = &harness.configStore;
        settings = std::make_unique<WorkspaceSettingsController>(std::move(settingsDependencies));

        WorkspaceFileActionsDependencies fileDependencies;
        fileDependencies.viewModel = &harness.viewModel;
        fileDependencies.configStore = &harness.configStore;
        // Stands in for a sync and only notes the root and the reason. The co_return makes the
        // lambda a coroutine, which the Task return type needs although nothing is awaited.
        fileDependencies.syncRoot = [this](QString root, WorkspaceSyncReason reason) -> QCoro::Task<void> {
            syncs.append({root, reason});
            co_return;
        };
        files = std::make_unique<WorkspaceFileActions>(std::move(fileDependencies));

        WorkspaceStartupConfigActionsDependencies dependencies;
        dependencies.viewModel = &harness.viewModel;
        dependencies.configStore = &harness.configStore;
        dependencies.settingsController = settings.get();
        dependencies.fileActions = [this] { return files.get(); };
        dependencies.documentActions = harness.documentActions.get();
        dependencies.initialFilePath = [this] { return initialFile; };
        dependencies.isMounted = [this] { return harness.mounted; };
        startup = std::make_unique<WorkspaceStartupConfigActions>(std::move(dependencies));

        // The page starts without any workspace in the view model.
        harness.viewModel.setLocalWorkspaces(std::nullopt, {});
    }

    // Rewrites the stored configuration and waits until that is done, so an initialize() that
    // follows reads the new start kind.
    void storeStartKind(MkStartupWorkspaceKind kind, std::optional<QString> lastActive)
    {
        mkWaitFor(harness.configStore.update([kind, lastActive](const MkAppConfig &config) {
            MkAppConfig::Changes changes;
            changes.startupWorkspaceKind = kind;
            changes.lastActiveLocalWorkspaceId.emplace(lastActive);
            return config.copyWith(changes);
        }));
    }

    // Declared first and therefore destroyed last, since the three objects below hold pointers
    // into it. For the same reason startup comes after settings.
    MkWorkspaceHarness harness;
    std::unique_ptr<WorkspaceSettingsController> settings;
    std::unique_ptr<WorkspaceFileActions> files;
    std::unique_ptr<WorkspaceStartupConfigActions> startup;
    std::optional<QString> initialFile;
    QList<std::pair<QString, WorkspaceSyncReason>> syncs;
};

TEST_F(WorkspaceStartupConfigActionsTest, ALocalStartActivatesTheLastWorkspaceAndListsItsRoot)
{
    harness.writeNote(QStringLiteral("a.md"));
    storeStartKind(MkStartupWorkspaceKind::local, MkWorkspaceHarness::kWorkspaceId);

    const WorkspaceStartupResult result = mkWaitFor(startup->initialize());
    mkSettleEvents();
    ASSERT_TRUE(result.appConfig.has_value());
    ASSERT_TRUE(harness.viewModel.activeLocalWorkspace().has_value());
    EXPECT_EQ(harness.viewModel.activeLocalWorkspace()->id(), MkWorkspaceHarness::kWorkspaceId);
    EXPECT_EQ(harness.viewModel.currentDirectory(), harness.root());
    // Has to stop the test when the list is empty, because constFirst() in the next check needs an
    // entry.
    ASSERT_EQ(harness.viewModel.fileEntries().size(), 1);
    EXPECT_EQ(harness.viewModel.fileEntries().constFirst().name().toString(), QStringLiteral("a.md"));
    ASSERT_EQ(syncs.size(), 1);
    EXPECT_EQ(syncs.constFirst().second, WorkspaceSyncReason::startup);
}

TEST_F(WorkspaceStartupConfigActionsTest, ACommandLineNoteOpensWithoutActivatingAWorkspace)
{
    // The configuration alone would activate the workspace, as in the test above, so its absence
    // below is due to the note.
    storeStartKind(MkStartupWorkspaceKind::local, MkWorkspaceHarness::kWorkspaceId);
    initialFile = harness.writeNote(QStringLiteral("a.md"));

    mkWaitFor(startup->initialize());
    mkSettleEvents();
    EXPECT_FALSE(harness.viewModel.activeLocalWorkspace().has_value());
    // The workspace list is still loaded; what the note prevents is the activation and, with it,
    // the sync.
    EXPECT_EQ(harness.viewModel.localWorkspaces().size(), 1);
    EXPECT_EQ(harness.documents.controllers().constFirst()->filePath(), initialFile);
    EXPECT_TRUE(syncs.isEmpty());
}

TEST_F(WorkspaceStartupConfigActionsTest, ACommandLineNoteOpensAlsoWithAnUnreadableConfiguration)
{
    // Broken JSON makes the configuration unreadable. The result then carries no configuration,
    // but the note must open all the same.
    ASSERT_TRUE(mkWriteTestFile(harness.configStore.activeFile(), "{ not json"));
    initialFile = harness.writeNote(QStringLiteral("a.md"));

    const WorkspaceStartupResult result = mkWaitFor(startup->initialize());
    EXPECT_FALSE(result.appConfig.has_value());
    EXPECT_FALSE(harness.viewModel.activeLocalWorkspace().has_value());
    EXPECT_EQ(harness.documents.controllers().constFirst()->filePath(), initialFile);
}

TEST_F(WorkspaceStartupConfigActionsTest, AMissingCommandLineFileIsLikeNoneAtAll)
{
    storeStartKind(MkStartupWorkspaceKind::local, MkWorkspaceHarness::kWorkspaceId);
    // The path lies in the workspace, but no file is written there, so startup has to go on to the
    // stored local workspace.
    initialFile = harness.root() + QStringLiteral("/missing.md");

    mkWaitFor(startup->initialize());
    EXPECT_TRUE(harness.viewModel.activeLocalWorkspace().has_value());
    EXPECT_FALSE(harness.documents.controllers().constFirst()->hasOpenedFile());
}

TEST_F(WorkspaceStartupConfigActionsTest, ALocalStartWithoutALastWorkspaceStartsWithNone)
{
    // Without any workspace the stored configuration has no last active one either.
    mkWaitFor(harness.configStore.update([](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.localWorkspaces = QList<MkWorkspaceConfig>{};
        // emplace() sets the change itself and gives it an empty value, meaning "clear the last
        // active workspace". Assigning std::nullopt would mean "no change".
        changes.lastActiveLocalWorkspaceId.emplace(std::nullopt);
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::local;
        return config.copyWith(changes);
    }));

    const WorkspaceStartupResult result = mkWaitFor(startup->initialize());
    ASSERT_TRUE(result.appConfig.has_value());
    EXPECT_EQ(result.appConfig->startupWorkspaceKind(), MkStartupWorkspaceKind::none);
    // Loads the configuration again, because the change from local to none must also be stored and
    // not just appear in the returned copy.
    EXPECT_EQ(mkWaitFor(harness.configStore.load()).startupWorkspaceKind(),
              MkStartupWorkspaceKind::none);
    EXPECT_FALSE(harness.viewModel.activeLocalWorkspace().has_value());
}

TEST_F(WorkspaceStartupConfigActionsTest, OnlyTheConfigurationsOwnFormatIsRebuilt)
{
    // The exception names the search index, a format these actions do not rebuild, so the call
    // must fail with an argument error whatever the version number.
    EXPECT_THROW(mkWaitFor(startup->rebuildUnsupportedVersion(
                     MkUnsupportedStorageFormatVersionException(MkStorageFormat::searchIndex, 99))),
                 MkArgumentException);
}

} // namespace
