/*
 * Checks how startup settles a stored start kind of cloud when the registry of cloud workspaces is
 * empty, unreadable, without an active entry or complete, and which store a rebuild of an
 * unsupported version reaches. Most tests store a configuration with storeKind(), set what the
 * harness's cloud store answers, and call harness.start(). They then compare the returned
 * configuration, the stored one and the view model, as the first two may rightly differ when
 * another writer steps in. The last test builds the actions by hand around a MkCloudWorkspaceStore
 * and works on its files.
 */
#include "editor/note_editor/mk_pane_test_files.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "workspace/actions/mk_workspace_startup_config_actions.h"
#include "workspace/support/mk_startup_harness.h"

#include <gtest/gtest.h>

namespace {

// Used both for the registry entry and for the registry's active id; the two must match for a
// cloud start to find its workspace.
const QString kCloudId = QStringLiteral("cloud-1");

MkCloudWorkspaceConfig cloudWorkspace()
{
    return MkCloudWorkspaceConfig(kCloudId, QStringLiteral("webdav"), QStringLiteral("Cloud notes"),
                                  QStringLiteral("me"), QStringLiteral("account"),
                                  QStringLiteral("root"), QStringLiteral("/Notes"));
}

// A stored configuration with the start kind and, when asked for, a local workspace that was
// active last (a stored workspace list always names one of its entries as the last active).
void storeKind(MkStartupHarness &harness, MkStartupWorkspaceKind kind, bool withLastLocal)
{
    const MkWorkspaceConfig local(QStringLiteral("local"), QStringLiteral("Local"),
                                  harness.workspace.root());
    harness.store([=](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        // The list and the last active id change in one update, so the stored configuration never
        // names a workspace that its list lacks.
        changes.localWorkspaces =
            withLastLocal ? QList<MkWorkspaceConfig>{local} : QList<MkWorkspaceConfig>{};
        changes.lastActiveLocalWorkspaceId.emplace(
            withLastLocal ? std::optional<QString>(QStringLiteral("local")) : std::nullopt);
        changes.startupWorkspaceKind = kind;
        return config.copyWith(changes);
    });
}

TEST(WorkspaceStartupKindTest, ACloudStartWithoutItsWorkspaceFallsBackInMemoryAndOnDisk)
{
    struct Case
    {
        const char *name;
        bool withLastLocal;
        MkStartupWorkspaceKind expected;
    };
    // The fallback depends on what else is stored: with a last local workspace cloud becomes
    // local, without one it becomes none.
    const QList<Case> cases{
        {"with a last local workspace", true, MkStartupWorkspaceKind::local},
        {"without one", false, MkStartupWorkspaceKind::none},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new harness for each case, so that the kind stored by the first fallback cannot
        // influence the second.
        MkStartupHarness harness;
        // The real store, which finds no registry file.
        MkCloudWorkspaceStore emptyStore(harness.configStore);
        // A missing registry file counts as an empty registry and not as an error. That is what
        // separates this case from the unreadable registry further down, which keeps the cloud
        // kind.
        EXPECT_TRUE(mkWaitFor(emptyStore.load()).workspaces.isEmpty());
        storeKind(harness, MkStartupWorkspaceKind::cloud, test.withLastLocal);

        const WorkspaceStartupResult result = harness.start();

        ASSERT_TRUE(result.appConfig.has_value());
        EXPECT_EQ(result.appConfig->startupWorkspaceKind(), test.expected);
        EXPECT_EQ(harness.stored().startupWorkspaceKind(), test.expected);
        EXPECT_FALSE(result.activeCloudRegistry.has_value());
        EXPECT_FALSE(harness.workspace.viewModel.activeCloudWorkspaceId().has_value());
        // The fallback to local also has to activate the local workspace in the same start, not
        // just change the kind.
        EXPECT_EQ(harness.workspace.viewModel.activeLocalWorkspace().has_value(), test.withLastLocal);
    }
}

TEST(WorkspaceStartupKindTest, TheStoredKindChangesOnlyWhileItIsStillCloud)
{
    MkStartupHarness harness;
    storeKind(harness, MkStartupWorkspaceKind::cloud, false);
    // A registered workspace that was not the active one: no first run either.
    harness.cloudStore.registry = MkCloudWorkspaceRegistry{{cloudWorkspace()}, std::nullopt};
    // Another process starts locally while this one reads the registry.
    harness.cloudStore.onLoad = [&] {
        harness.store([](const MkAppConfig &config) {
            MkAppConfig::Changes changes;
            changes.startupWorkspaceKind = MkStartupWorkspaceKind::local;
            return config.copyWith(changes);
        });
    };

    const WorkspaceStartupResult result = harness.start();

    ASSERT_TRUE(result.appConfig.has_value());
    // The result follows from the configuration this start had read: no cloud workspace to
    // activate and no local one, hence none. The store keeps the other writer's local, because the
    // fallback is written only over a kind that is still cloud.
    EXPECT_EQ(result.appConfig->startupWorkspaceKind(), MkStartupWorkspaceKind::none);
    EXPECT_EQ(harness.stored().startupWorkspaceKind(), MkStartupWorkspaceKind::local);
}

TEST(WorkspaceStartupKindTest, AnUnreadableRegistryKeepsTheCloudKindAndActivatesNothing)
{
    MkStartupHarness harness;
    storeKind(harness, MkStartupWorkspaceKind::cloud, true);
    // An empty optional makes the registry unreadable, unlike a registry with an empty list. Since
    // the workspace may still exist, the kind must not be given up.
    harness.cloudStore.registry.reset();

    const WorkspaceStartupResult result = harness.start();

    ASSERT_TRUE(result.appConfig.has_value());
    EXPECT_EQ(result.appConfig->startupWorkspaceKind(), MkStartupWorkspaceKind::cloud);
    EXPECT_EQ(harness.stored().startupWorkspaceKind(), MkStartupWorkspaceKind::cloud);
    EXPECT_FALSE(result.activeCloudRegistry.has_value());
    // A last local workspace is stored here, yet it must not be activated in place of the cloud
    // one.
    EXPECT_FALSE(harness.workspace.viewModel.hasActiveWorkspace());
    EXPECT_EQ(harness.indexOpens, 0);
}

TEST(WorkspaceStartupKindTest, ACloudStartActivatesItsWorkspaceUnlessANoteIsOpened)
{
    for (const bool withNote : {false, true}) {
        SCOPED_TRACE(withNote ? "with a command-line note" : "without one");
        MkStartupHarness harness;
        // Stores a last local workspace as well, so the check that no local workspace is active
        // has something to catch.
        storeKind(harness, MkStartupWorkspaceKind::cloud, true);
        harness.cloudStore.registry = MkCloudWorkspaceRegistry{{cloudWorkspace()}, kCloudId};
        if (withNote) {
            harness.initialFile = harness.workspace.writeOutside(QStringLiteral("note.md"));
        }

        const WorkspaceStartupResult result = harness.start();

        ASSERT_TRUE(result.appConfig.has_value());
        EXPECT_EQ(result.appConfig->startupWorkspaceKind(), MkStartupWorkspaceKind::cloud);
        // The registry is handed back with a note too; the note only holds back the activation and
        // the opening of the index.
        ASSERT_TRUE(result.activeCloudRegistry.has_value());
        EXPECT_EQ(harness.workspace.viewModel.cloudWorkspaces().size(), 1);
        EXPECT_FALSE(harness.workspace.viewModel.activeLocalWorkspace().has_value());
        if (withNote) {
            EXPECT_FALSE(harness.workspace.viewModel.activeCloudWorkspaceId().has_value());
            EXPECT_EQ(harness.indexOpens, 0);
            EXPECT_EQ(harness.workspace.documents.controllers().constFirst()->filePath(),
                      harness.initialFile);
        } else {
            EXPECT_EQ(harness.workspace.viewModel.activeCloudWorkspaceId(), kCloudId);
            EXPECT_EQ(harness.indexOpens, 1);
        }
    }
}

TEST(WorkspaceStartupKindTest, RebuildingAnUnsupportedVersionGoesToItsStore)
{
    MkStartupHarness harness;
    WorkspaceStartupConfigActionsDependencies dependencies;
    dependencies.viewModel = &harness.workspace.viewModel;
    dependencies.configStore = &harness.configStore;
    dependencies.settingsController = harness.settings.get();
    // Declared before the actions that keep a pointer to it, so it outlives them.
    MkCloudWorkspaceStore cloudStore(harness.configStore);
    dependencies.cloudStore = &cloudStore;
    WorkspaceStartupConfigActions startup(std::move(dependencies));

    ASSERT_TRUE(mkWriteTestFile(harness.configFile(), R"({"schemaVersion": 99})"));
    const std::optional<QString> backup = mkWaitFor(startup.rebuildUnsupportedVersion(
        MkUnsupportedStorageFormatVersionException(MkStorageFormat::appConfig, 99)));
    ASSERT_TRUE(backup.has_value());
    // The backup must hold the old bytes unchanged, since rebuilding replaces the file they came
    // from.
    EXPECT_EQ(mkReadTestFile(*backup), QByteArray(R"({"schemaVersion": 99})"));

    const QString registryFile = cloudStore.resolveActiveFile();
    ASSERT_TRUE(mkWriteTestFile(registryFile, R"({"schemaVersion": 99, "workspaces": []})"));
    // The same call, but the format in the exception now leads to the registry's store.
    const std::optional<QString> cloudBackup =
        mkWaitFor(startup.rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException(
            MkStorageFormat::cloudWorkspaceRegistry, 99)));
    ASSERT_TRUE(cloudBackup.has_value());
    // The backup lies beside the registry file and carries the unsupported version, here 99, in
    // its name; what follows the last dot is left open.
    EXPECT_TRUE(cloudBackup->startsWith(registryFile + QStringLiteral(".unsupported-v99.")));
    EXPECT_EQ(mkReadTestFile(*cloudBackup), QByteArray(R"({"schemaVersion": 99, "workspaces": []})"));
    // Formats that belong to neither store are refused, even with both stores at hand.
    for (const MkStorageFormat format : {MkStorageFormat::startupConfig, MkStorageFormat::searchIndex}) {
        EXPECT_THROW(mkWaitFor(startup.rebuildUnsupportedVersion(
                         MkUnsupportedStorageFormatVersionException(format, 99))),
                     MkArgumentException);
    }
}

} // namespace
