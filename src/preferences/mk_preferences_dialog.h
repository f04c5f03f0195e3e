#pragma once

#include "config/mk_context_menu_preferences.h"
#include "config/mk_media_storage_mode.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "config/mk_workspace_panel.h"
#include "key_commands/mk_key_command_registry.h"
#include "l10n/mk_ui_language.h"
#include "preferences/mk_preferences_category.h"
#include "platform/global_hot_keys/mk_hot_key.h"
#include "spell_check/mk_custom_dictionary_destination.h"
#include "srs/scheduling/mk_review_model_profile.h"
#include "startup/mk_legacy_review_history_import_status.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>
#include <set>

class DatabasePreferencesSection;
class DiagnosticsPreferencesSection;
class EditingPreferencesSection;
class GeneralPreferencesSection;
class HelpPreferencesSection;
class HotkeyPreferencesPanel;
class MediaStoragePreferencesSection;
class MobilePreferencesSection;
class PreferencesCategoryNavigation;
class PreferencesDialogTitleBar;
class RecallPreferencesSection;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class WorkspacePanelsPreferencesSection;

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
        // The layout of touch screens: one list of collapsible sections, without the keyboard
        // category. Fixed by the platform; this desktop program never sets it.
        bool touchLayout = false;
    };

    explicit PreferencesDialog(Inputs inputs, QWidget *parent = nullptr);
    ~PreferencesDialog() override;

    // A rebuild of the window: new callbacks, while the state (category, copies, fields, scroll
    // positions) stays.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    PreferencesCategory category() const { return m_category; }
    void setCategory(PreferencesCategory category);
    // The dialog's copy of the settings, changed at once by each control.
    const Settings &current() const { return m_current; }
    bool isTouchLayout() const { return m_inputs.touchLayout; }

    // The parts, for the page's scripted runs and the tests.
    PreferencesDialogTitleBar *titleBar() const { return m_titleBar; }
    QAbstractButton *closeButton() const;
    // Desktop layout only; null in the touch layout.
    PreferencesCategoryNavigation *navigation() const { return m_navigation; }
    QScrollArea *panelOf(PreferencesCategory category) const;
    HotkeyPreferencesPanel *hotkeyPanel() const { return m_hotkeys; }
    // Touch layout only; null in the desktop layout.
    QScrollArea *mobileScrollArea() const { return m_mobileScroll; }
    // In the order of the list; the last one is "Help & About".
    const QList<MobilePreferencesSection *> &mobileSections() const { return m_mobileSections; }
    MobilePreferencesSection *mobileSectionOf(PreferencesCategory category) const;

    GeneralPreferencesSection *generalSection() const { return m_general; }
    EditingPreferencesSection *editingSection() const { return m_editing; }
    MediaStoragePreferencesSection *mediaStorageSection() const { return m_mediaStorage; }
    QLineEdit *lookupUrlField() const { return m_lookupUrlField; }
    QLineEdit *onlineSearchUrlField() const { return m_onlineSearchUrlField; }
    QLineEdit *mediaFolderField() const { return m_mediaPathField; }
    QAbstractButton *spellCheckBox() const;
    WorkspacePanelsPreferencesSection *workspacePanelsSection() const { return m_workspacePanels; }
    DatabasePreferencesSection *databaseSection() const { return m_database; }
    DiagnosticsPreferencesSection *diagnosticsSection() const { return m_diagnostics; }
    RecallPreferencesSection *recallSection() const { return m_recall; }
    // Touch layout only.
    HelpPreferencesSection *helpSection() const { return m_help; }
    QLineEdit *workspaceExcludePatternField() const { return m_workspaceExcludePatternField; }
    QAbstractButton *panelBox(MkWorkspacePanel panel) const;
    QPushButton *maintenanceButton() const;
    QPushButton *rebuildButton() const;

protected:
    // A sheet with a thin outline, so the window stands out from the page under it.
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildDesktopContent(QVBoxLayout *layout);
    void buildMobileContent(QVBoxLayout *layout);
    GeneralPreferencesSection *makeGeneralSection(QWidget *parent);
    EditingPreferencesSection *makeEditingSection(QWidget *parent);
    MediaStoragePreferencesSection *makeMediaStorageSection(QWidget *parent);
    HotkeyPreferencesPanel *makeHotkeyPanel(QWidget *parent);
    WorkspacePanelsPreferencesSection *makeWorkspacePanelsSection(QWidget *parent);
    DatabasePreferencesSection *makeDatabaseSection(QWidget *parent);
    DiagnosticsPreferencesSection *makeDiagnosticsSection(QWidget *parent);
    HelpPreferencesSection *makeHelpSection(QWidget *parent);
    QWidget *makeSection(PreferencesCategory category, QWidget *parent);
    RecallPreferencesSection *makeRecallSection(QWidget *parent);

    // Shows the state in every part: selection, values, texts, enabled states.
    void rebuild();
    void contextChanged();
    void afterFirstFrame();
    void toggleMobileSection(PreferencesCategory category);
    // Starts an operation without waiting; a failure is reported as an uncaught zone error.
    void start(QCoro::Task<void> task);

    // ---- the setters: the copy first, then the apply operation, not awaited ----
    void setUiLanguage(MkUiLanguage language);
    void setAppThemeMode(MkAppThemeMode mode);
    void setMotionMode(MkMotionMode mode);
    void setEInkModeEnabled(bool on);
    void setDocumentAutosaveEnabled(bool on);
    void setSpellCheckEnabled(bool on);
    void setAutoCorrectTypingEnabled(bool on);
    void setCustomDictionaryDestination(MkCustomDictionaryDestination destination);
    void setContextMenuPreferences(const MkContextMenuPreferences &preferences);
    void setLookupUrlTemplate(const QString &text);
    void setOnlineSearchUrlTemplate(const QString &text);
    void setAutoPairMarkdownSyntaxEnabled(bool on);
    void setAutoPairMarkdownSyntaxSymbol(const QString &symbol, bool on);
    void setMediaStorageMode(MkMediaStorageMode mode);
    void setMediaStoragePath(const QString &text);
    void setWorkspacePanelEnabled(MkWorkspacePanel panel, bool on);
    void setDefaultReviewModelProfile(const ReviewModelProfile &profile);

    // ---- the database section ----
    // The stored rules as the dialog shows them: name fragments become path patterns.
    static QList<WorkspaceIndexExcludeRule>
    displayExcludeRules(const QList<WorkspaceIndexExcludeRule> &rules);
    void addWorkspaceExcludeRule();
    void removeWorkspaceExcludeRule(const QString &pattern);
    void rebuildSearchIndex();
    void loadLegacyReviewHistoryImportStatus();
    void requestLegacyReviewHistoryImport();

    // ---- key bindings ----
    // The overrides' texts as entered, or the defaults' text forms, joined by ", ".
    QString bindingTextFor(const MkKeyCommandDefinition &definition) const;
    void submitKeyBinding(const MkKeyCommandDefinition &definition, const QString &text);
    void setKeyBindingOverride(const MkKeyCommandDefinition &definition,
                               const std::optional<QStringList> &texts);
    void setSummonHotKey(const std::optional<MkHotKey> &hotKey);

    Inputs m_inputs;
    Settings m_current;
    PreferencesCategory m_category = PreferencesCategory::general;
    std::set<PreferencesCategory> m_expandedMobileSections;
    bool m_isMobileHelpExpanded = false;
    bool m_shownOnce = false;
    QMap<MkKeyCommandId, QString> m_keyBindingErrors;
    std::optional<MkLegacyReviewHistoryImportStatus> m_legacyImportStatus;
    bool m_isRebuildingSearchIndex = false;
    bool m_isRequestingLegacyImport = false;

    // The text fields the state owns; the sections show them.
    QLineEdit *m_lookupUrlField = nullptr;
    QLineEdit *m_onlineSearchUrlField = nullptr;
    QLineEdit *m_mediaPathField = nullptr;
    QLineEdit *m_workspaceExcludePatternField = nullptr;

    PreferencesDialogTitleBar *m_titleBar = nullptr;
    PreferencesCategoryNavigation *m_navigation = nullptr;
    QStackedWidget *m_panels = nullptr;
    std::array<QScrollArea *, 7> m_categoryPanels{};
    QScrollArea *m_mobileScroll = nullptr;
    QList<MobilePreferencesSection *> m_mobileSections;
    QLabel *m_mediaStorageHeading = nullptr;
    GeneralPreferencesSection *m_general = nullptr;
    EditingPreferencesSection *m_editing = nullptr;
    MediaStoragePreferencesSection *m_mediaStorage = nullptr;
    HotkeyPreferencesPanel *m_hotkeys = nullptr;
    WorkspacePanelsPreferencesSection *m_workspacePanels = nullptr;
    DatabasePreferencesSection *m_database = nullptr;
    DiagnosticsPreferencesSection *m_diagnostics = nullptr;
    HelpPreferencesSection *m_help = nullptr;
    RecallPreferencesSection *m_recall = nullptr;
};
