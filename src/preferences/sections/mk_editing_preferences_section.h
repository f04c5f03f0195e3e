/*
 * Declares the editing page and its two-way contract with the owner: Values flows in through
 * update(), and single changes flow out through Setters. The owner is expected to store a reported
 * change and call update() with a full snapshot. The URL templates are the exception, as their
 * text lives in the fields handed to the constructor and has no place in Values.
 */
#pragma once

#include "config/mk_context_menu_preferences.h"
#include "spell_check/mk_custom_dictionary_destination.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>

class PreferencesChip;
class PreferencesSwitchRow;
class QComboBox;
class QLabel;
class QLineEdit;

// Autosave, autocorrect, spell check, the custom dictionary's destination, Markdown auto-pairing
// and the two context-menu actions with their URL templates. The template fields belong to the
// dialog, which hands them in; every edit of their text is reported.
class EditingPreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    // A full snapshot; the defaults here are what update() would show for members the caller does
    // not fill in.
    struct Values
    {
        bool documentAutosaveEnabled = false;
        bool autoCorrectTypingEnabled = true;
        bool spellCheckEnabled = false;
        MkCustomDictionaryDestination customDictionaryDestination =
            MkCustomDictionaryDestination::device;
        // Holds the visibility of both actions, and a switch reports a changed copy of it.
        MkContextMenuPreferences contextMenuPreferences;
        bool autoPairMarkdownSyntaxEnabled = true;
        // The symbols whose chips are ticked, in bare form such as "[" and not "[ ]".
        QStringList autoPairMarkdownSyntaxSymbols;
    };
    // Each setter may be empty, in which case the control still moves but nothing is reported.
    struct Setters
    {
        std::function<void(bool)> setDocumentAutosaveEnabled;
        std::function<void(bool)> setAutoCorrectTypingEnabled;
        std::function<void(bool)> setSpellCheckEnabled;
        std::function<void(MkCustomDictionaryDestination)> setCustomDictionaryDestination;
        std::function<void(bool)> setAutoPairMarkdownSyntaxEnabled;
        // Reports one symbol with its new state; the receiver has to merge it into the list of
        // enabled symbols.
        std::function<void(const QString &symbol, bool on)> setAutoPairMarkdownSyntaxSymbol;
        // Receives the complete preferences, not only the action that was switched.
        std::function<void(MkContextMenuPreferences)> setContextMenuPreferences;
        // Called with the whole text after each change, so it sees half-typed and empty templates
        // too.
        std::function<void(const QString &)> setLookupUrlTemplate;
        std::function<void(const QString &)> setOnlineSearchUrlTemplate;
    };

    // Shared by the dictionary menu and both URL fields, so their edges line up.
    static constexpr int kFieldWidth = 420;

    // The two fields are the dialog's; the section places them.
    EditingPreferencesSection(Setters setters, QLineEdit *lookupUrlTemplateField,
                              QLineEdit *onlineSearchUrlTemplateField, QWidget *parent = nullptr);

    void update(const Values &values);

    // "[" is shown as "[ ]", "(" as "( )" and "{" as "{ }".
    static QString autoPairSymbolLabel(const QString &symbol);

    PreferencesSwitchRow *autosaveSwitch() const { return m_autosave; }
    PreferencesSwitchRow *autoCorrectSwitch() const { return m_autoCorrect; }
    PreferencesSwitchRow *spellCheckSwitch() const { return m_spellCheck; }
    QComboBox *dictionaryMenu() const { return m_dictionary; }
    PreferencesSwitchRow *autoPairSwitch() const { return m_autoPair; }
    // In the order of the symbols.
    const QList<PreferencesChip *> &autoPairChips() const { return m_chips; }
    PreferencesSwitchRow *lookupWordSwitch() const { return m_lookupWord; }
    PreferencesSwitchRow *onlineSearchSwitch() const { return m_onlineSearch; }

private:
    Setters m_setters;
    // The last snapshot passed to update(), and default values before that; the context-menu
    // switches build their reports on it.
    Values m_values;
    QLabel *m_heading = nullptr;
    PreferencesSwitchRow *m_autosave = nullptr;
    PreferencesSwitchRow *m_autoCorrect = nullptr;
    PreferencesSwitchRow *m_spellCheck = nullptr;
    QLabel *m_dictionaryLabel = nullptr;
    QComboBox *m_dictionary = nullptr;
    QLabel *m_dictionaryDescription = nullptr;
    PreferencesSwitchRow *m_autoPair = nullptr;
    // The chips are owned by the row that holds them; this list is for updating them and for
    // access from outside.
    QList<PreferencesChip *> m_chips;
    QLabel *m_contextMenuHeading = nullptr;
    PreferencesSwitchRow *m_lookupWord = nullptr;
    QLabel *m_lookupLabel = nullptr;
    // Supplied by the caller and made a child of this section in the constructor.
    QLineEdit *m_lookupField = nullptr;
    QLabel *m_lookupDescription = nullptr;
    PreferencesSwitchRow *m_onlineSearch = nullptr;
    QLabel *m_onlineSearchLabel = nullptr;
    QLineEdit *m_onlineSearchField = nullptr;
    QLabel *m_onlineSearchDescription = nullptr;
};
