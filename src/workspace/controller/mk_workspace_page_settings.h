#pragma once

#include "config/mk_app_config.h"
#include "config/mk_context_menu_preferences.h"
#include "config/mk_media_storage_mode.h"
#include "config/mk_workspace_index_exclude_rule.h"
#include "editor/outline/mk_outline_rule.h"
#include "key_commands/mk_key_command_registry.h"
#include "key_commands/mk_resolved_keymap.h"
#include "l10n/mk_ui_language.h"
#include "spell_check/mk_custom_dictionary_destination.h"
#include "srs/scheduling/mk_review_model_profile.h"
#include "theme/mk_app_theme_mode.h"
#include "theme/mk_motion_mode.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The editor and workspace settings in force while the workspace page is open: what the page
// draws with and what new panes are configured with. Only the settings controller changes it;
// nothing here is persisted. `changed()` after every change, which rebuilds the page.
class MkWorkspacePageSettings : public QObject
{
    Q_OBJECT

public:
    struct Values
    {
        MkUiLanguage uiLanguage = MkUiLanguage::system;
        MkAppThemeMode themeMode = MkAppThemeMode::light;
        MkMotionMode motionMode = MkMotionMode::system;
        bool eInkModeEnabled = false;
        bool documentAutosaveEnabled = false;
        bool spellCheckEnabled = false;
        bool autoCorrectTypingEnabled = true;
        bool autoPairMarkdownSyntaxEnabled = true;
        QStringList autoPairMarkdownSyntaxSymbols = MkAppConfig::defaultAutoPairSymbols();
        MkCustomDictionaryDestination customDictionaryDestination =
            MkCustomDictionaryDestination::device;
        MkContextMenuPreferences contextMenuPreferences;
        QString lookupUrlTemplate = MkAppConfig::defaultLookupUrlTemplate();
        QString onlineSearchUrlTemplate = MkAppConfig::defaultOnlineSearchUrlTemplate();
        ReviewModelProfile defaultReviewModelProfile = ReviewModelProfile::defaultProfile();
        MkMediaStorageMode mediaStorageMode = MkMediaStorageMode::embedded;
        QString mediaStoragePath = MkAppConfig::kDefaultMediaStoragePath;
        QList<MkOutlineRule> rawOutlineRules;
        QList<WorkspaceIndexExcludeRule> workspaceIndexExcludeRules;
        MkKeyBindingOverrides keyBindingOverrides;
        MkResolvedKeymap resolvedKeymap = MkKeyCommandRegistry::defaultKeymap();
        // None: the built-in family.
        std::optional<QString> documentFontFamily;
        std::optional<QString> documentCjkFontFamily;
        double documentZoomScale = 1.0;
    };

    explicit MkWorkspacePageSettings(QObject *parent = nullptr);

    const Values &values() const { return m_values; }
    // Applies `edit` to the values and notifies.
    void change(const std::function<void(Values &)> &edit);
    // Applies `edit` without notifying, for values whose readers are told directly.
    void changeQuietly(const std::function<void(Values &)> &edit);

Q_SIGNALS:
    void changed();

private:
    Values m_values;
};
