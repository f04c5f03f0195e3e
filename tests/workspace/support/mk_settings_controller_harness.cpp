/*
 * Builds a real settings controller whose effects end in lists that a test can inspect. Settings,
 * model and configuration store are those of the workspace harness, so changes are really stored,
 * while syncs and hot keys are only recorded. The store helpers wait for their writes, which lets
 * a test read the result at once.
 */
#include "workspace/support/mk_settings_controller_harness.h"

#include "foundation/mk_async.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

MkSettingsControllerHarness::MkSettingsControllerHarness(const Configure &configure,
                                                         std::chrono::milliseconds configLockTimeout)
    : workspace(configLockTimeout)
{
    WorkspaceSettingsControllerDependencies dependencies;
    dependencies.settings = &workspace.settings;
    dependencies.viewModel = &workspace.viewModel;
    dependencies.configStore = &workspace.configStore;
    dependencies.openPanes = [this] { return workspace.documents.controllers(); };
    dependencies.showMessage = [this](const QString &message) { messages.append(message); };
    dependencies.setAutosaveEnabled = [this](bool enabled) { autosave.append(enabled); };
    // Besides being recorded, the keymap reaches every open pane, so tests can see its effect
    // there.
    dependencies.applyKeymap = [this](const MkResolvedKeymap &keymap) {
        keymaps.append(keymap);
        for (MkDocumentPaneController *pane : workspace.documents.controllers()) {
            pane->setKeymap(keymap);
        }
    };
    dependencies.setWorkspaceIndexExcludeRules =
        [this](const QList<WorkspaceIndexExcludeRule> &rules) { excludeRules = rules; };
    dependencies.syncRoot = [this](QString root, WorkspaceSyncReason reason) -> QCoro::Task<void> {
        syncs.append({root, reason});
        co_return;
    };
    dependencies.reviewEngine = &reviewEngine;
    // Read at call time. Applying a hot key does not change this value, so a test sets it itself.
    dependencies.summonHotKey = [this] { return currentHotKey; };
    dependencies.applyHotKey = [this](std::optional<MkHotKey> key,
                                      bool persist) -> QCoro::Task<void> {
        hotKeys.append({key, persist});
        co_return;
    };
    // The last chance to replace a callback, since the controller takes the dependencies over
    // next.
    if (configure) {
        configure(dependencies);
    }
    settings = std::make_unique<WorkspaceSettingsController>(std::move(dependencies));
}

MkSettingsControllerHarness::~MkSettingsControllerHarness() = default;

MkAppConfig MkSettingsControllerHarness::stored()
{
    // An update that changes nothing lines up behind writes already started, so waiting for it
    // waits for them too.
    mkWaitFor(workspace.configStore.update([](const MkAppConfig &config) { return config; }));
    return mkWaitFor(workspace.configStore.load());
}

void MkSettingsControllerHarness::breakConfigFile()
{
    const QString file = workspace.configStore.activeFile();
    // A folder cannot be made where a file stands, so the file goes first. If there is none, the
    // failed removal does not matter.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file));
}

void MkSettingsControllerHarness::store(const MkAppConfig::Changes &changes)
{
    mkWaitFor(workspace.configStore.update(
        [changes](const MkAppConfig &config) { return config.copyWith(changes); }));
}
