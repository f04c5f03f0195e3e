/*
 * Gives each preferences category its qualified name, its translated title and the name of its
 * icon. The qualified name is looked up by the enumerator's numeric value, while title and icon
 * are chosen by switch, so a new category needs an entry in all three.
 */
#include "preferences/mk_preferences_category.h"

#include "l10n/mk_app_localizations.h"

QString toString(PreferencesCategory category)
{
    // The order must follow the enumeration, since the value is the index: recall is 3 and gives
    // "PreferencesCategory.recall". A value above 6 makes at() throw.
    static const std::array<const char *, 7> names{"general",  "editor",   "workspace",  "recall",
                                                   "database", "keyboard", "diagnostics"};
    return QStringLiteral("PreferencesCategory.")
           + QLatin1String(names.at(static_cast<std::size_t>(category)));
}

QString preferencesCategoryTitle(const AppLocalizations &texts, PreferencesCategory category)
{
    switch (category) {
    case PreferencesCategory::general:
        return texts.preferencesCategoryGeneral();
    case PreferencesCategory::editor:
        return texts.preferencesCategoryEditor();
    case PreferencesCategory::workspace:
        return texts.preferencesCategoryWorkspace();
    case PreferencesCategory::recall:
        // Shares the text of the recall panel, so changing that text renames the category too.
        return texts.panelRecall();
    case PreferencesCategory::database:
        return texts.preferencesCategoryDatabase();
    case PreferencesCategory::keyboard:
        return texts.preferencesCategoryKeyboard();
    case PreferencesCategory::diagnostics:
        return texts.preferencesCategoryDiagnostics();
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString preferencesCategoryIcon(PreferencesCategory category)
{
    switch (category) {
    case PreferencesCategory::general:
        return QStringLiteral("tune");
    case PreferencesCategory::editor:
        return QStringLiteral("edit_note");
    case PreferencesCategory::workspace:
        return QStringLiteral("folder");
    case PreferencesCategory::recall:
        return QStringLiteral("psychology");
    case PreferencesCategory::database:
        return QStringLiteral("storage");
    case PreferencesCategory::keyboard:
        return QStringLiteral("keyboard");
    case PreferencesCategory::diagnostics:
        return QStringLiteral("monitor_heart");
    }
    return {};
}
