#pragma once

#include "config/mk_app_config.h"
#include "config/mk_media_storage_mode.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "editor/outline/mk_outline_rule.h"
#include "key_commands/mk_resolved_keymap.h"
#include "l10n/mk_ui_language.h"
#include "platform/global_hot_keys/mk_hot_key.h"
#include "search/sync/mk_workspace_sync_policy.h"
#include "srs/scheduling/mk_review_model_profile.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkAppConfigStore;
class MkDocumentPaneController;
class MkWorkspacePageSettings;
class MkWorkspaceViewModel;
class ReviewEngine;

// What the settings controller is handed by the composition root. The objects must outlive it;
// an empty callback does nothing.
struct WorkspaceSettingsControllerDependencies
{
    MkWorkspacePageSettings *settings = nullptr;
    MkWorkspaceViewModel *viewModel = nullptr;
    MkAppConfigStore *configStore = nullptr;
    // Every open pane of the documents controller.
    std::function<QList<MkDocumentPaneController *>()> openPanes;
    std::function<void(const QString &message)> showMessage;
    // The autosave controller's switch.
    std::function<void(bool enabled)> setAutosaveEnabled;
    // Hands the keymap to the workspace key actions and every open editor.
    std::function<void(const MkResolvedKeymap &keymap)> applyKeymap;
    // The root view's setters; each ignores an unchanged value.
    std::function<void(MkUiLanguage language)> setUiLanguage;
    std::function<void(MkAppThemeMode mode)> setAppThemeMode;
    std::function<void(MkMotionMode mode)> setMotionMode;
    // The search controller.
    std::function<void(const QList<WorkspaceIndexExcludeRule> &rules)> setWorkspaceIndexExcludeRules;
    std::function<QCoro::Task<void>(QString root, WorkspaceSyncReason reason)> syncRoot;
    // Tells which stored review profiles this program can schedule with; none keeps any.
    const ReviewEngine *reviewEngine = nullptr;
    // The summon hot-key actions.
    std::function<std::optional<MkHotKey>()> summonHotKey;
    std::function<QCoro::Task<void>(std::optional<MkHotKey> hotKey, bool persist)> applyHotKey;
};

// The single owner of the workspace's user settings while the page is open: it brings a loaded
// configuration into memory and keeps the page, the open panes, the view model and the search
// controller in step with each change, persisting the one changed field.
class WorkspaceSettingsController : public QObject
{
    Q_OBJECT

public:
    static constexpr double kDefaultZoomScale = 1.0;
    static constexpr double kMinimumZoomScale = 0.7;
    static constexpr double kMaximumZoomScale = 1.8;
    static constexpr double kZoomStep = 0.1;
    static inline const QString kConfigSaveFailed = QStringLiteral("Could not save config");

    explicit WorkspaceSettingsController(WorkspaceSettingsControllerDependencies dependencies,
                                         QObject *parent = nullptr);

    // Brings a configuration just read into memory without writing it back, except the default
    // index exclusions once. Gives the configuration as applied.
    QCoro::Task<MkAppConfig> applyLoadedConfig(MkAppConfig config);

    // The nearest tenth (halves away from zero) within 0.7 to 1.8.
    static double clampDocumentZoomScale(double scale);
    // The stored rules as outline rules; none gives the built-in ones.
    static QList<MkOutlineRule>
    effectiveRawOutlineRules(const std::optional<QList<MkRawOutlineRuleConfig>> &rules);

    // The folder is trimmed ("_data" when blank) and handed to every open pane.
    QCoro::Task<void> applyMediaStorage(MkMediaStorageMode mode, QString folder,
                                        bool persistChange = true);
    QCoro::Task<void> applyDocumentAutosaveEnabled(bool enabled, bool persistChange = true);
    // Hands the rules to every open plain-text outline; never persisted.
    void applyRawOutlineRules(const QList<MkOutlineRule> &rules);

    // The preferences window comes with the preferences screens; until then nothing opens.
    void openPreferences() {}
    void closePreferences() {}

    // None: the built-in family. The write is not waited for.
    void selectDocumentFont(const std::optional<QString> &family);
    void selectDocumentCjkFont(const std::optional<QString> &family);
    QCoro::Task<void> applyDocumentZoomScale(double scale);
    void zoomDocumentIn();
    void zoomDocumentOut();
    void resetDocumentZoom();

private:
    void applyLoadedConfigState(const MkAppConfig &config);
    ReviewModelProfile supportedDefaultReviewModelProfile(const ReviewModelProfile &profile) const;
    void setEnabledWorkspacePanels(const QList<MkWorkspacePanel> &panels);
    // The editor settings in force, into every open pane and its editor.
    void pushEditorSettingsToPanes();
    // A file-system error shows "Could not save config"; others propagate.
    QCoro::Task<void> persist(MkAppConfig::Changes changes);
    static void runInBackground(QCoro::Task<void> task);

    WorkspaceSettingsControllerDependencies m_dependencies;
};
