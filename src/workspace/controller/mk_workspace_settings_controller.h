#pragma once

#include "config/mk_app_config.h"
#include "config/mk_context_menu_preferences.h"
#include "config/mk_media_storage_mode.h"
#include "config/mk_workspace_panel.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "editor/outline/mk_outline_rule.h"
#include "key_commands/mk_resolved_keymap.h"
#include "l10n/mk_ui_language.h"
#include "platform/global_hot_keys/mk_hot_key.h"
#include "preferences/mk_preferences_dialog.h"
#include "search/sync/mk_workspace_sync_policy.h"
#include "spell_check/mk_custom_dictionary_destination.h"
#include "srs/scheduling/mk_review_model_profile.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkAppConfigStore;
class MkDocumentPaneController;
class MkFloatingWindowOverlay;
class MkWindowsLegacyStorageMigration;
class MkWorkspacePageSettings;
class MkWorkspaceViewModel;
class ReviewEngine;
class WorkspaceHelpActions;
class QWidget;

// What the review-history maintenance dialog is shown with.
struct MkReviewHistoryMaintenanceRequest
{
    QWidget *context = nullptr;
    std::function<void(const QString &message)> showMessage;
    // Imports every review event of the active workspace into its index.
    std::function<QCoro::Task<void>()> syncAllReviewEvents;
};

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

    // The preferences window. The page, whose overlay holds the window; none once it is gone.
    std::function<QWidget *()> pageContext;
    WorkspaceHelpActions *helpActions = nullptr;
    std::function<QCoro::Task<void>()> openLogFolder;
    std::function<QCoro::Task<void>()> syncAllReviewEvents;
    // Completes when the dialog is closed; without it the preferences offer no maintenance.
    std::function<QCoro::Task<void>(MkReviewHistoryMaintenanceRequest request)>
        showReviewHistoryMaintenanceDialog;
    // Made at the first opening; this machine's storage folders when empty.
    std::function<std::unique_ptr<MkWindowsLegacyStorageMigration>()> createLegacyStorageMigration;
    // The entries of one folder (one level, links followed) for carving a restored path out of
    // an excluded folder; raises MkFileSystemException when the folder cannot be listed. Empty:
    // the disk through QDir.
    std::function<QFileInfoList(const QString &folder)> listRecallFolder;
};

// The single owner of the workspace's user settings while the page is open: it brings a loaded
// configuration into memory and keeps the page, the open panes, the view model and the search
// controller in step with each change, persisting the one changed field.
class WorkspaceSettingsController : public QObject
{
    Q_OBJECT

public:
    static constexpr QSizeF kPreferencesMinSize{520, 360};
    static constexpr QSizeF kPreferencesInitialSize{680, 520};

    static constexpr double kDefaultZoomScale = 1.0;
    static constexpr double kMinimumZoomScale = 0.7;
    static constexpr double kMaximumZoomScale = 1.8;
    static constexpr double kZoomStep = 0.1;
    static inline const QString kConfigSaveFailed = QStringLiteral("Could not save config");
    static inline const QString kRecallExclusionsSaveFailed =
        QStringLiteral("Could not save recall exclusions");
    static inline const QString kRecallPathMissing =
        QStringLiteral("Could not restore missing recall path");
    static inline const QString kRecallPathRestoreFailed =
        QStringLiteral("Could not restore recall path");

    explicit WorkspaceSettingsController(WorkspaceSettingsControllerDependencies dependencies,
                                         QObject *parent = nullptr);
    ~WorkspaceSettingsController() override;

    // Brings a configuration just read into memory without writing it back, except the default
    // index exclusions once. Gives the configuration as applied.
    QCoro::Task<MkAppConfig> applyLoadedConfig(MkAppConfig config);

    // The nearest tenth (halves away from zero) within 0.7 to 1.8.
    static double clampDocumentZoomScale(double scale);
    // The stored rules as outline rules; none gives the built-in ones.
    static QList<MkOutlineRule>
    effectiveRawOutlineRules(const std::optional<QList<MkRawOutlineRuleConfig>> &rules);

    // ---- one setting at a time ----
    // Each puts the value in memory everywhere it is read, then (with `persist`) writes that one
    // field. A file-system error of the write shows "Could not save config" and keeps the value;
    // other errors propagate.
    QCoro::Task<void> applyUiLanguage(MkUiLanguage language, bool persist = true);
    QCoro::Task<void> applyAppThemeMode(MkAppThemeMode mode, bool persist = true);
    QCoro::Task<void> applyMotionMode(MkMotionMode mode, bool persist = true);
    QCoro::Task<void> applyEInkModeEnabled(bool enabled, bool persist = true);
    QCoro::Task<void> applyDocumentAutosaveEnabled(bool enabled, bool persist = true);
    QCoro::Task<void> applySpellCheckEnabled(bool enabled, bool persist = true);
    QCoro::Task<void> applyAutoCorrectTypingEnabled(bool enabled, bool persist = true);
    QCoro::Task<void> applyAutoPairMarkdownSyntaxEnabled(bool enabled, bool persist = true);
    QCoro::Task<void> applyAutoPairMarkdownSyntaxSymbols(QStringList symbols, bool persist = true);
    QCoro::Task<void> applyCustomDictionaryDestination(MkCustomDictionaryDestination destination,
                                                       bool persist = true);
    QCoro::Task<void> applyContextMenuPreferences(MkContextMenuPreferences preferences,
                                                  bool persist = true);
    // Trimmed; a blank template becomes the built-in one.
    QCoro::Task<void> applyLookupUrlTemplate(QString urlTemplate, bool persist = true);
    QCoro::Task<void> applyOnlineSearchUrlTemplate(QString urlTemplate, bool persist = true);
    // The folder is trimmed ("_data" when blank).
    QCoro::Task<void> applyMediaStorage(MkMediaStorageMode mode, QString folder,
                                        bool persist = true);
    // A profile the review engine cannot schedule with is refused with its error.
    QCoro::Task<void> applyDefaultReviewModelProfile(ReviewModelProfile profile,
                                                     bool persist = true);
    QCoro::Task<void> applyWorkspacePanelEnabled(MkWorkspacePanel panel, bool enabled,
                                                 bool persist = true);
    // Rules with a blank pattern are dropped; the active workspace's index then follows them.
    QCoro::Task<void> applyWorkspaceIndexExcludeRules(QList<WorkspaceIndexExcludeRule> rules,
                                                      bool persist = true);
    QCoro::Task<void> applyKeyBindingOverrides(MkKeyBindingOverrides overrides);
    // Rules that an outline refuses are reported by message and change nothing.
    QCoro::Task<void> applyRawOutlineRules(QList<MkOutlineRule> rules);

    // ---- review exclusions of the active local workspace ----
    // `path` is workspace-relative in either separator style. Both do nothing while a cloud
    // workspace is active. The view model takes the change at once; a file-system error of the
    // write shows "Could not save recall exclusions" and keeps it there.
    QCoro::Task<void> excludeRecallPath(QString path, bool isFolder);
    // Removes the path's own exclusion and those below it (for a folder); a path inside an
    // excluded folder is carved out of it: the folder's other entries, level by level down to
    // the path, are excluded in its place.
    QCoro::Task<void> restoreRecallPath(QString path, bool isFolder);

    // ---- the preferences window ----
    // Opens the window, or rebuilds the open one (which keeps its category).
    void openPreferences(std::optional<PreferencesCategory> initialCategory = std::nullopt,
                         bool initiallyExpandMobileHelp = false);
    void closePreferences();
    bool isPreferencesOpen() const;
    // True while the window steps aside for the review-history maintenance dialog.
    bool isPreferencesHidden() const { return m_preferencesHidden; }
    MkFloatingWindowOverlay *preferencesEntry() const;
    PreferencesDialog *preferencesDialog() const;
    // Hides the window, shows the maintenance dialog and brings the window back, also when
    // the dialog fails (whose error then propagates).
    QCoro::Task<void> showReviewHistoryMaintenance();

    // None: the built-in family. The write is not waited for.
    void selectDocumentFont(const std::optional<QString> &family);
    void selectDocumentCjkFont(const std::optional<QString> &family);
    QCoro::Task<void> applyDocumentZoomScale(double scale);
    void zoomDocumentIn();
    void zoomDocumentOut();
    void resetDocumentZoom();

private:
    void applyLoadedConfigState(const MkAppConfig &config);
    QCoro::Task<void> pushLoadedSettingsToPanes(MkAppConfig config);
    ReviewModelProfile supportedDefaultReviewModelProfile(const ReviewModelProfile &profile) const;
    void setEnabledWorkspacePanels(const QList<MkWorkspacePanel> &panels);
    QList<MkWorkspacePanel> enabledWorkspacePanels() const;
    QList<MkDocumentPaneController *> openPanes() const;
    // Trimmed; blank gives "_data".
    static QString effectiveMediaFolder(const QString &folder);
    // The page's outline rules, which every open pane's plain-text outline is given.
    void setOutlineRules(const QList<MkOutlineRule> &rules);
    // A file-system error shows "Could not save config"; others propagate.
    QCoro::Task<void> persistChanges(MkAppConfig::Changes changes);
    static void runInBackground(QCoro::Task<void> task);

    // Applies `transform` to the active local workspace, in the view model and then in the
    // stored configuration, leaving the stored entry's other fields as they are.
    QCoro::Task<void>
    updateRecallExclusions(std::function<MkWorkspaceConfig(const MkWorkspaceConfig &)> transform);
    QFileInfoList listRecallFolder(const QString &folder) const;

    PreferencesDialog::Inputs preferencesInputs(std::optional<PreferencesCategory> initialCategory,
                                                bool initiallyExpandMobileHelp,
                                                std::function<void(const QPointF &)> titleDrag);
    QWidget *buildPreferences(std::function<void(const QPointF &)> titleDrag);
    // Closes the window, then runs the help action.
    std::function<void()> closingFirst(QCoro::Task<void> (WorkspaceHelpActions::*action)());

    WorkspaceSettingsControllerDependencies m_dependencies;
    QPointer<MkFloatingWindowOverlay> m_preferencesEntry;
    QPointer<PreferencesDialog> m_preferencesDialog;
    bool m_preferencesHidden = false;
    std::optional<PreferencesCategory> m_initialCategory;
    bool m_initiallyExpandMobileHelp = false;
    // Shared with the window's import callbacks, which may outlive a closed window.
    std::shared_ptr<MkWindowsLegacyStorageMigration> m_legacyStorageMigration;
};
