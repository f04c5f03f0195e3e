#pragma once

#include "config/mk_context_menu_preferences.h"
#include "config/mk_media_storage_mode.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "config/mk_workspace_panel.h"
#include "key_commands/mk_key_command_registry.h"
#include "l10n/mk_ui_language.h"
#include "platform/global_hot_keys/mk_hot_key.h"
#include "spell_check/mk_custom_dictionary_destination.h"
#include "srs/scheduling/mk_review_model_profile.h"
#include "startup/mk_legacy_review_history_import_status.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The groups the preferences are shown in, in this order.
enum class PreferencesCategory { general, editor, workspace, recall, database, keyboard, diagnostics };

inline constexpr std::array<PreferencesCategory, 7> kPreferencesCategories{
    PreferencesCategory::general,  PreferencesCategory::editor,   PreferencesCategory::workspace,
    PreferencesCategory::recall,   PreferencesCategory::database, PreferencesCategory::keyboard,
    PreferencesCategory::diagnostics};

// "PreferencesCategory.recall".
QString toString(PreferencesCategory category);

// The application settings, changed one at a time: every change is applied and saved as it is
// made, so there is no OK or Cancel. The dialog keeps its own copy of the settings it was
// opened with and starts the apply operations without waiting for them.
class PreferencesDialog final : public QWidget
{
    Q_OBJECT

public:
    // The settings in force when the window is built.
    struct Settings
    {
        std::optional<MkHotKey> summonHotKey;
        MkUiLanguage uiLanguage = MkUiLanguage::system;
        MkAppThemeMode themeMode = MkAppThemeMode::system;
        MkMotionMode motionMode = MkMotionMode::system;
        bool eInkModeEnabled = false;
        bool documentAutosaveEnabled = false;
        bool spellCheckEnabled = false;
        bool autoCorrectTypingEnabled = true;
        MkCustomDictionaryDestination customDictionaryDestination =
            MkCustomDictionaryDestination::device;
        MkContextMenuPreferences contextMenuPreferences;
        QString lookupUrlTemplate;
        QString onlineSearchUrlTemplate;
        bool autoPairMarkdownSyntaxEnabled = true;
        QStringList autoPairMarkdownSyntaxSymbols;
        MkKeyBindingOverrides keyBindingOverrides;
        MkMediaStorageMode mediaStorageMode = MkMediaStorageMode::embedded;
        QString mediaStoragePath;
        QList<MkWorkspacePanel> enabledWorkspacePanels;
        QList<WorkspaceIndexExcludeRule> workspaceIndexExcludeRules;
        ReviewModelProfile defaultReviewModelProfile = ReviewModelProfile::defaultProfile();
    };

    // Each closes the preferences window before it runs.
    struct HelpActions
    {
        std::function<void()> openWelcome;
        std::function<void()> openQuickStart;
        std::function<void()> openMarkdownReference;
        std::function<void()> showWelcomeTour;
        std::function<void()> openWebsite;
        std::function<void()> contactSupport;
        std::function<void()> openLicenseAgreement;
        std::function<void()> showThirdPartyLicenses;
        std::function<void()> showAbout;
    };

    // The settings controller's operations, each asked to persist.
    template <typename... Args>
    using Apply = std::function<QCoro::Task<void>(Args...)>;
    struct Operations
    {
        Apply<MkUiLanguage> applyUiLanguage;
        Apply<MkAppThemeMode> applyAppThemeMode;
        Apply<MkMotionMode> applyMotionMode;
        Apply<bool> applyEInkModeEnabled;
        Apply<std::optional<MkHotKey>> applySummonHotKey;
        Apply<bool> applyDocumentAutosaveEnabled;
        Apply<bool> applySpellCheckEnabled;
        Apply<bool> applyAutoCorrectTypingEnabled;
        Apply<MkCustomDictionaryDestination> applyCustomDictionaryDestination;
        Apply<MkContextMenuPreferences> applyContextMenuPreferences;
        Apply<QString> applyLookupUrlTemplate;
        Apply<QString> applyOnlineSearchUrlTemplate;
        Apply<bool> applyAutoPairMarkdownSyntaxEnabled;
        Apply<QStringList> applyAutoPairMarkdownSyntaxSymbols;
        Apply<MkKeyBindingOverrides> applyKeyBindingOverrides;
        Apply<MkMediaStorageMode, QString> applyMediaStorage;
        Apply<MkWorkspacePanel, bool> applyWorkspacePanelEnabled;
        Apply<QList<WorkspaceIndexExcludeRule>> applyWorkspaceIndexExcludeRules;
        Apply<ReviewModelProfile> applyDefaultReviewModelProfile;
    };

    struct Inputs
    {
        Settings settings;
        std::optional<PreferencesCategory> initialCategory;
        bool initiallyExpandMobileHelp = false;
        std::function<void()> close;
        HelpActions help;
        Operations operations;
        // None without an active workspace; the dialog then offers no rebuild.
        std::function<QCoro::Task<void>()> rebuildSearchIndex;
        std::function<QCoro::Task<void>()> showReviewHistoryMaintenance;
        std::function<QCoro::Task<void>()> openLogFolder;
        std::function<QCoro::Task<MkLegacyReviewHistoryImportStatus>()> legacyReviewHistoryImportStatus;
        std::function<QCoro::Task<void>()> requestLegacyReviewHistoryImport;
        // Moves the floating window; none while it cannot move.
        std::function<void(const QPointF &delta)> titleDrag;
    };

    explicit PreferencesDialog(Inputs inputs, QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    // A rebuild of the window: new callbacks, while the state (category, copies, scroll
    // positions) stays.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    PreferencesCategory category() const { return m_category; }
    void setCategory(PreferencesCategory category);
    // The dialog's copy of the settings, changed at once by each control.
    const Settings &current() const { return m_current; }

    // The controls, for the page's scripted runs and the tests.
    QListWidget *categoryList() const { return m_categoryList; }
    QScrollArea *panelOf(PreferencesCategory category) const;
    QCheckBox *spellCheckBox() const { return m_spellCheck; }
    QCheckBox *autosaveBox() const { return m_autosave; }
    QCheckBox *panelBox(MkWorkspacePanel panel) const;
    QLineEdit *mediaFolderField() const { return m_mediaFolder; }
    QLineEdit *lookupUrlField() const { return m_lookupUrl; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *maintenanceButton() const { return m_maintenanceButton; }
    QPushButton *rebuildButton() const { return m_rebuildButton; }

protected:
    // A sheet with a thin outline, so the window stands out from the page under it.
    void paintEvent(QPaintEvent *event) override;

private:
    class TitleBar;

    void buildGeneral(QWidget *panel);
    void buildEditor(QWidget *panel);
    void buildWorkspace(QWidget *panel);
    void buildRecall(QWidget *panel);
    void buildDatabase(QWidget *panel);
    void buildKeyboard(QWidget *panel);
    void buildDiagnostics(QWidget *panel);
    void refreshInputDependentControls();
    void loadLegacyImportStatus();
    void showLegacyImportStatus();
    // Starts an operation without waiting; a failure is logged.
    void start(QCoro::Task<void> task);
    void setKeyBinding(const MkKeyCommandDefinition &definition, const QString &text);
    void replaceExcludePatterns(const QString &text);

    Inputs m_inputs;
    Settings m_current;
    PreferencesCategory m_category = PreferencesCategory::general;
    std::optional<MkLegacyReviewHistoryImportStatus> m_legacyImportStatus;
    bool m_isRebuildingSearchIndex = false;
    bool m_isRequestingLegacyImport = false;

    TitleBar *m_titleBar = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_closeButton = nullptr;
    QListWidget *m_categoryList = nullptr;
    QStackedWidget *m_panels = nullptr;
    std::array<QScrollArea *, 7> m_categoryPanels{};
    QCheckBox *m_spellCheck = nullptr;
    QCheckBox *m_autosave = nullptr;
    QLineEdit *m_mediaFolder = nullptr;
    QLineEdit *m_lookupUrl = nullptr;
    std::array<QCheckBox *, 6> m_panelBoxes{};
    QPushButton *m_maintenanceButton = nullptr;
    QPushButton *m_rebuildButton = nullptr;
    QPushButton *m_legacyImportButton = nullptr;
    QLabel *m_legacyImportLabel = nullptr;
};
