#pragma once

#include "config/mk_context_menu_preferences.h"
#include "config/mk_media_storage_mode.h"
#include "config/mk_raw_outline_rule_config.h"
#include "config/mk_startup_workspace_kind.h"
#include "config/mk_workspace_config.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "config/mk_workspace_panel.h"
#include "foundation/mk_json.h"
#include "foundation/mk_time.h"
#include "key_commands/mk_key_command_registry.h"
#include "l10n/mk_ui_language.h"
#include "spell_check/mk_custom_dictionary_destination.h"
#include "srs/scheduling/mk_review_model_profile.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Every per-user setting of the application, as one immutable value. Two configurations are
// compared by their JSON text; there is no value equality.
class MkAppConfig
{
public:
    // The nine Markdown symbols that auto-pairing may cover, in the order they are written.
    static const QStringList &autoPairSymbolChoices();
    static const QStringList &defaultAutoPairSymbols();
    static const QString &defaultLookupUrlTemplate();
    static const QString &defaultOnlineSearchUrlTemplate();
    static inline const QString kDefaultMediaStoragePath = QStringLiteral("_data");
    static constexpr double kMinDocumentZoomScale = 0.7;
    static constexpr double kMaxDocumentZoomScale = 1.8;

    // The default configuration, used when no file exists.
    MkAppConfig();
    // Out of line, so that the units holding a configuration do not each compile the copy and
    // destruction of its JSON member.
    MkAppConfig(const MkAppConfig &other);
    MkAppConfig(MkAppConfig &&other) noexcept;
    MkAppConfig &operator=(const MkAppConfig &other);
    MkAppConfig &operator=(MkAppConfig &&other) noexcept;
    ~MkAppConfig();

    const QList<MkWorkspaceConfig> &localWorkspaces() const { return m_localWorkspaces; }
    const std::optional<QString> &lastActiveLocalWorkspaceId() const
    {
        return m_lastActiveLocalWorkspaceId;
    }
    MkStartupWorkspaceKind startupWorkspaceKind() const { return m_startupWorkspaceKind; }
    MkUiLanguage uiLanguage() const { return m_uiLanguage; }
    MkAppThemeMode themeMode() const { return m_themeMode; }
    MkMotionMode motionMode() const { return m_motionMode; }
    bool onboardingCompleted() const { return m_onboardingCompleted; }
    bool eInkModeEnabled() const { return m_eInkModeEnabled; }
    const std::optional<QString> &documentFontFamily() const { return m_documentFontFamily; }
    const std::optional<QString> &documentCjkFontFamily() const { return m_documentCjkFontFamily; }
    double documentZoomScale() const { return m_documentZoomScale; }
    // The hot-key service's own JSON object, stored and handed back as it is.
    const std::optional<MkJson> &summonHotKey() const { return m_summonHotKey; }
    const MkKeyBindingOverrides &keyBindingOverrides() const { return m_keyBindingOverrides; }
    bool documentAutosaveEnabled() const { return m_documentAutosaveEnabled; }
    bool spellCheckEnabled() const { return m_spellCheckEnabled; }
    bool autoPairMarkdownSyntaxEnabled() const { return m_autoPairMarkdownSyntaxEnabled; }
    // A set kept in the order it was given; written in the order of autoPairSymbolChoices().
    const QStringList &autoPairMarkdownSyntaxSymbols() const
    {
        return m_autoPairMarkdownSyntaxSymbols;
    }
    bool autoCorrectTypingEnabled() const { return m_autoCorrectTypingEnabled; }
    MkCustomDictionaryDestination customDictionaryDestination() const
    {
        return m_customDictionaryDestination;
    }
    // URL with the placeholder "{word}".
    const QString &lookupUrlTemplate() const { return m_lookupUrlTemplate; }
    // URL with the placeholder "{query}".
    const QString &onlineSearchUrlTemplate() const { return m_onlineSearchUrlTemplate; }
    const MkContextMenuPreferences &contextMenuPreferences() const
    {
        return m_contextMenuPreferences;
    }
    const ReviewModelProfile &defaultReviewModelProfile() const
    {
        return m_defaultReviewModelProfile;
    }
    MkMediaStorageMode mediaStorageMode() const { return m_mediaStorageMode; }
    const QString &mediaStoragePath() const { return m_mediaStoragePath; }
    // None: the built-in rules of plain-text outlines apply.
    const std::optional<QList<MkRawOutlineRuleConfig>> &rawOutlineRules() const
    {
        return m_rawOutlineRules;
    }
    // A set kept in the order it was given; written in the enumeration's order.
    const QList<MkWorkspacePanel> &enabledWorkspacePanels() const
    {
        return m_enabledWorkspacePanels;
    }
    bool isWorkspacePanelEnabled(MkWorkspacePanel panel) const;
    const QList<WorkspaceIndexExcludeRule> &workspaceIndexExcludeRules() const
    {
        return m_workspaceIndexExcludeRules;
    }
    bool workspaceIndexExcludeRulesInitialized() const
    {
        return m_workspaceIndexExcludeRulesInitialized;
    }

    // The fields copyWith may replace; an empty optional keeps the current value, and the
    // inner optional of the four fields that may be none tells "clear" apart from "keep".
    // Use designated initializers: config.copyWith({.themeMode = MkAppThemeMode::black}).
    struct Changes
    {
        std::optional<QList<MkWorkspaceConfig>> localWorkspaces = std::nullopt;
        std::optional<std::optional<QString>> lastActiveLocalWorkspaceId = std::nullopt;
        std::optional<MkStartupWorkspaceKind> startupWorkspaceKind = std::nullopt;
        std::optional<MkUiLanguage> uiLanguage = std::nullopt;
        std::optional<MkAppThemeMode> themeMode = std::nullopt;
        std::optional<MkMotionMode> motionMode = std::nullopt;
        std::optional<bool> eInkModeEnabled = std::nullopt;
        std::optional<std::optional<QString>> documentFontFamily = std::nullopt;
        std::optional<std::optional<QString>> documentCjkFontFamily = std::nullopt;
        std::optional<double> documentZoomScale = std::nullopt; // taken as given, without clamping
        std::optional<std::optional<MkJson>> summonHotKey = std::nullopt;
        std::optional<MkKeyBindingOverrides> keyBindingOverrides = std::nullopt;
        std::optional<bool> documentAutosaveEnabled = std::nullopt;
        std::optional<bool> spellCheckEnabled = std::nullopt;
        std::optional<bool> autoPairMarkdownSyntaxEnabled = std::nullopt;
        std::optional<QStringList> autoPairMarkdownSyntaxSymbols = std::nullopt;
        std::optional<bool> autoCorrectTypingEnabled = std::nullopt;
        std::optional<MkCustomDictionaryDestination> customDictionaryDestination = std::nullopt;
        std::optional<QString> lookupUrlTemplate = std::nullopt;
        std::optional<QString> onlineSearchUrlTemplate = std::nullopt;
        std::optional<MkContextMenuPreferences> contextMenuPreferences = std::nullopt;
        std::optional<ReviewModelProfile> defaultReviewModelProfile = std::nullopt;
        std::optional<MkMediaStorageMode> mediaStorageMode = std::nullopt;
        std::optional<QString> mediaStoragePath = std::nullopt;
        // Present rules can be replaced by other rules but not removed.
        std::optional<QList<MkRawOutlineRuleConfig>> rawOutlineRules = std::nullopt;
        std::optional<QList<MkWorkspacePanel>> enabledWorkspacePanels = std::nullopt;
        std::optional<QList<WorkspaceIndexExcludeRule>> workspaceIndexExcludeRules = std::nullopt;
        std::optional<bool> workspaceIndexExcludeRulesInitialized = std::nullopt;
    };

    // `onboardingCompleted` always carries over. Duplicates in the given sets are dropped.
    MkAppConfig copyWith(const Changes &changes) const;
    MkAppConfig copyWith() const;

    // Reads a decoded JSON object. Raises MkFormatException for a schemaVersion that is not an
    // integer and for the keys whose wrong type makes the document unreadable,
    // MkUnsupportedStorageFormatVersionException for a version outside 2..3 (a missing one
    // counts as 1); every other key falls back to its own default. The clock names exclusion
    // rules stored without an id.
    static MkAppConfig fromJson(const MkJson &object, const MkClock &clock = MkClock::system());
    MkJson toJson() const;

    // The JSON text without indentation, which tells whether two configurations differ.
    QByteArray fingerprint() const;

private:
    QList<MkWorkspaceConfig> m_localWorkspaces;
    std::optional<QString> m_lastActiveLocalWorkspaceId;
    MkStartupWorkspaceKind m_startupWorkspaceKind = MkStartupWorkspaceKind::none;
    MkUiLanguage m_uiLanguage = MkUiLanguage::system;
    MkAppThemeMode m_themeMode = MkAppThemeMode::light;
    MkMotionMode m_motionMode = MkMotionMode::system;
    bool m_onboardingCompleted = false;
    bool m_eInkModeEnabled = false;
    std::optional<QString> m_documentFontFamily;
    std::optional<QString> m_documentCjkFontFamily;
    double m_documentZoomScale = 1.0;
    std::optional<MkJson> m_summonHotKey;
    MkKeyBindingOverrides m_keyBindingOverrides;
    bool m_documentAutosaveEnabled = false;
    bool m_spellCheckEnabled = false;
    bool m_autoPairMarkdownSyntaxEnabled = true;
    QStringList m_autoPairMarkdownSyntaxSymbols;
    bool m_autoCorrectTypingEnabled = true;
    MkCustomDictionaryDestination m_customDictionaryDestination =
        MkCustomDictionaryDestination::device;
    QString m_lookupUrlTemplate;
    QString m_onlineSearchUrlTemplate;
    MkContextMenuPreferences m_contextMenuPreferences;
    ReviewModelProfile m_defaultReviewModelProfile = ReviewModelProfile::defaultProfile();
    MkMediaStorageMode m_mediaStorageMode = MkMediaStorageMode::embedded;
    QString m_mediaStoragePath;
    std::optional<QList<MkRawOutlineRuleConfig>> m_rawOutlineRules;
    QList<MkWorkspacePanel> m_enabledWorkspacePanels;
    QList<WorkspaceIndexExcludeRule> m_workspaceIndexExcludeRules;
    bool m_workspaceIndexExcludeRulesInitialized = false;
};

// Installs the two default exclusion rules (dot folders, sync conflicts) once: unchanged when
// already done, else a copy whose rules are exactly those two and whose flag is set.
MkAppConfig initializeWorkspaceFileRules(const MkAppConfig &config);
