#pragma once

#include <QString>

#include <array>

class AppLocalizations;

// The groups the preferences are shown in, in this order.
enum class PreferencesCategory { general, editor, workspace, recall, database, keyboard, diagnostics };

inline constexpr std::array<PreferencesCategory, 7> kPreferencesCategories{
    PreferencesCategory::general,  PreferencesCategory::editor,   PreferencesCategory::workspace,
    PreferencesCategory::recall,   PreferencesCategory::database, PreferencesCategory::keyboard,
    PreferencesCategory::diagnostics};

// "PreferencesCategory.recall".
QString toString(PreferencesCategory category);

// The title shown on the category's tile and section header.
QString preferencesCategoryTitle(const AppLocalizations &texts, PreferencesCategory category);
// The outlined Material glyph of the category's tile.
QString preferencesCategoryIcon(PreferencesCategory category);
