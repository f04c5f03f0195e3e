#pragma once

#include "config/mk_app_config.h"
#include "config/mk_app_config_store.h"
#include "search/sync/mk_workspace_sync_policy.h"
#include "srs/scheduling/mk_review_engine.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A settings controller over the workspace harness, with every callback it is given recorded.
class MkSettingsControllerHarness
{
public:
    using Configure = std::function<void(WorkspaceSettingsControllerDependencies &)>;

    // `configure` adds to the dependencies before the controller is made.
    explicit MkSettingsControllerHarness(
        const Configure &configure = {},
        std::chrono::milliseconds configLockTimeout = MkAppConfigStore::kLockTimeout);
    ~MkSettingsControllerHarness();

    // The stored configuration once the writes started without waiting are done.
    MkAppConfig stored();
    // Replaces the configuration file by a folder, so every write fails as a file error.
    void breakConfigFile();
    // Writes `changes` into the stored configuration.
    void store(const MkAppConfig::Changes &changes);

    MkWorkspaceHarness workspace;
    ReviewEngine reviewEngine = ReviewEngine::builtIn();
    QStringList messages;
    QList<bool> autosave;
    QList<WorkspaceIndexExcludeRule> excludeRules;
    QList<std::pair<QString, WorkspaceSyncReason>> syncs;
    QList<MkResolvedKeymap> keymaps;
    QList<std::pair<std::optional<MkHotKey>, bool>> hotKeys;
    // What the hot-key service holds, read by the preferences.
    std::optional<MkHotKey> currentHotKey;
    std::unique_ptr<WorkspaceSettingsController> settings;
};
