/*
 * Builds the editing preferences: switches, the dictionary menu, the chips for paired symbols and
 * the context-menu actions with their URL fields. The constructor wires each control to a setter
 * that may be empty, and update() shows a Values snapshot without reporting it back. Changes thus
 * travel one way, from control to setter to owner, and return through update(). The last snapshot
 * is kept, because a context-menu switch reports the whole set of preferences and not just its own
 * flag.
 */
#include "preferences/sections/mk_editing_preferences_section.h"

#include "config/mk_app_config.h"
#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "ui/controls/mk_wrapping_row.h"
#include "ui/mk_view_context.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Example addresses of a dictionary site and a search engine, shown as the fields' hints.
const QString kLookupHint = QStringLiteral("https://www.merriam-webster.com/dictionary/{word}");
// Only a hint for an empty field: it is never part of the field's text and so is not reported as a
// template.
const QString kOnlineSearchHint = QStringLiteral("https://duckduckgo.com/?q={query}");

// The plain text format keeps Qt from guessing that a text is rich text and interpreting it.
QLabel *plainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A label above its field and a line below it, all left aligned.
void addField(QVBoxLayout *group, QLabel *label, QWidget *field, QLabel *description)
{
    // Each field gets its own column with a spacing of 4, so label, field and description stand
    // closer together than the rows of the group.
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(label);
    column->addWidget(field, 0, Qt::AlignLeft);
    column->addWidget(description);
    group->addLayout(column);
}

} // namespace

// The opening bracket alone stands for the pair in the settings; this adds the closing one for
// display. A symbol other than these three is shown unchanged.
QString EditingPreferencesSection::autoPairSymbolLabel(const QString &symbol)
{
    if (symbol == QLatin1String("[")) {
        return QStringLiteral("[ ]");
    }
    if (symbol == QLatin1String("(")) {
        return QStringLiteral("( )");
    }
    if (symbol == QLatin1String("{")) {
        return QStringLiteral("{ }");
    }
    return symbol;
}

// Both URL fields must be non-null, since they are configured here without a check.
EditingPreferencesSection::EditingPreferencesSection(Setters setters,
                                                     QLineEdit *lookupUrlTemplateField,
                                                     QLineEdit *onlineSearchUrlTemplateField,
                                                     QWidget *parent)
    : QWidget(parent), m_setters(std::move(setters)), m_lookupField(lookupUrlTemplateField),
      m_onlineSearchField(onlineSearchUrlTemplateField)
{
    // Makes the handler of a plain on/off switch from a pointer to its setter. The setter is
    // looked up when the switch is used, and an empty one is skipped.
    const auto report = [this](std::function<void(bool)> Setters::*setter) {
        return [this, setter](bool on) {
            if (const std::function<void(bool)> &set = m_setters.*setter) {
                set(on);
            }
        };
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_heading = mkPreferencesHeading(this);
    layout->addWidget(m_heading);
    QVBoxLayout *group = mkPreferencesIndentedGroup(layout);
    m_autosave = new PreferencesSwitchRow(report(&Setters::setDocumentAutosaveEnabled), this);
    m_autoCorrect = new PreferencesSwitchRow(report(&Setters::setAutoCorrectTypingEnabled), this);
    m_spellCheck = new PreferencesSwitchRow(report(&Setters::setSpellCheckEnabled), this);
    group->addWidget(m_autosave);
    group->addWidget(m_autoCorrect);
    group->addWidget(m_spellCheck);

    m_dictionaryLabel = plainLabel(this);
    m_dictionary = new QComboBox(this);
    m_dictionary->setEditable(false);
    m_dictionary->setFixedWidth(kFieldWidth);
    // The entries carry their enum value as data and get their texts in update(), which addresses
    // them by position: 0 has to stay the device and 1 the workspace.
    m_dictionary->addItem(QString(), int(MkCustomDictionaryDestination::device));
    m_dictionary->addItem(QString(), int(MkCustomDictionaryDestination::workspace));
    // QComboBox emits activated for a choice by the user and not for setCurrentIndex(), so showing
    // a value in update() does not come back here.
    connect(m_dictionary, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && m_setters.setCustomDictionaryDestination) {
            m_setters.setCustomDictionaryDestination(
                MkCustomDictionaryDestination(m_dictionary->itemData(index).toInt()));
        }
    });
    m_dictionaryDescription = mkPreferencesDescription(this);
    addField(group, m_dictionaryLabel, m_dictionary, m_dictionaryDescription);

    m_autoPair = new PreferencesSwitchRow(report(&Setters::setAutoPairMarkdownSyntaxEnabled), this);
    group->addWidget(m_autoPair);
    auto *chips = new MkWrappingRow(this, 8, 8);
    chips->setContentsMargins(16, 0, 0, 0);
    // One chip for each available symbol, in the order of the choices; autoPairChips() keeps that
    // order.
    for (const QString &symbol : MkAppConfig::autoPairSymbolChoices()) {
        auto *chip = new PreferencesChip(autoPairSymbolLabel(symbol), chips);
        // The object name holds the bare symbol, such as "[", while the chip's label reads "[ ]".
        // update() compares this name with the enabled symbols, so changing it would leave the
        // chip unticked.
        chip->setObjectName(symbol);
        // clicked brings the chip's new checked state, and setChecked() does not emit it.
        connect(chip, &QAbstractButton::clicked, this, [this, symbol](bool on) {
            if (m_setters.setAutoPairMarkdownSyntaxSymbol) {
                m_setters.setAutoPairMarkdownSyntaxSymbol(symbol, on);
            }
        });
        chips->add(chip);
        m_chips.append(chip);
    }
    group->addWidget(chips);

    m_contextMenuHeading = mkPreferencesHeading(this);
    layout->addWidget(m_contextMenuHeading);
    QVBoxLayout *contextMenu = mkPreferencesIndentedGroup(layout);
    // The setter takes the complete context-menu preferences. They are derived from the last
    // snapshot with one action changed, so switching the word lookup off leaves the online search
    // as update() last showed it.
    const auto showAction = [this](MkContextMenuAction action) {
        return [this, action](bool on) {
            if (m_setters.setContextMenuPreferences) {
                m_setters.setContextMenuPreferences(
                    m_values.contextMenuPreferences.withActionVisibility(action, on));
            }
        };
    };
    m_lookupWord = new PreferencesSwitchRow(showAction(MkContextMenuAction::lookupWord), this);
    contextMenu->addWidget(m_lookupWord);
    m_lookupLabel = plainLabel(this);
    // From here on the field is a child of this section and is destroyed with it, unless it is
    // moved to another parent first.
    m_lookupField->setParent(this);
    m_lookupField->setFixedWidth(kFieldWidth);
    m_lookupField->setPlaceholderText(kLookupHint);
    // Asks an input method, such as an on-screen keyboard, for URL characters; it does not check
    // what is typed.
    m_lookupField->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_lookupDescription = mkPreferencesDescription(this);
    addField(contextMenu, m_lookupLabel, m_lookupField, m_lookupDescription);
    // textChanged also fires when code sets the text, so a template the dialog fills in after this
    // point is reported like a typed one.
    connect(m_lookupField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_setters.setLookupUrlTemplate) {
            m_setters.setLookupUrlTemplate(text);
        }
    });

    m_onlineSearch = new PreferencesSwitchRow(showAction(MkContextMenuAction::onlineSearch), this);
    contextMenu->addWidget(m_onlineSearch);
    m_onlineSearchLabel = plainLabel(this);
    m_onlineSearchField->setParent(this);
    m_onlineSearchField->setFixedWidth(kFieldWidth);
    m_onlineSearchField->setPlaceholderText(kOnlineSearchHint);
    m_onlineSearchField->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_onlineSearchDescription = mkPreferencesDescription(this);
    addField(contextMenu, m_onlineSearchLabel, m_onlineSearchField, m_onlineSearchDescription);
    connect(m_onlineSearchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_setters.setOnlineSearchUrlTemplate) {
            m_setters.setOnlineSearchUrlTemplate(text);
        }
    });
}

// Shows the snapshot and the current language's texts. The two URL fields are left alone, so an
// update during typing does not disturb their text or cursor.
void EditingPreferencesSection::update(const Values &values)
{
    // Stored for the context-menu switches, whose next report starts from these preferences.
    m_values = values;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_heading->setText(texts.preferencesEditingSection());
    m_autosave->setTexts(texts.preferencesDocumentAutosave(),
                         texts.preferencesDocumentAutosaveDescription());
    m_autosave->setOn(values.documentAutosaveEnabled);
    m_autoCorrect->setTexts(texts.preferencesAutoCorrection(),
                            texts.preferencesAutoCorrectionDescription());
    m_autoCorrect->setOn(values.autoCorrectTypingEnabled);
    m_spellCheck->setTexts(texts.preferencesSpellCheck(), texts.preferencesSpellCheckDescription());
    m_spellCheck->setOn(values.spellCheckEnabled);

    m_dictionaryLabel->setText(texts.preferencesCustomDictionarySaveTo());
    m_dictionary->setItemText(0, texts.preferencesCustomDictionaryDevice());
    m_dictionary->setItemText(1, texts.preferencesCustomDictionaryWorkspace());
    {
        // Keeps the change of index from being announced to listeners. The entry is found by its
        // data; for a value without an entry findData() gives -1, which clears the selection.
        const QSignalBlocker blocker(m_dictionary);
        m_dictionary->setCurrentIndex(m_dictionary->findData(int(values.customDictionaryDestination)));
    }
    m_dictionaryDescription->setText(texts.preferencesCustomDictionaryDescription());

    m_autoPair->setTexts(texts.preferencesAutoPairMarkdownSyntax(),
                         texts.preferencesAutoPairMarkdownSyntaxDescription());
    m_autoPair->setOn(values.autoPairMarkdownSyntaxEnabled);
    for (PreferencesChip *chip : m_chips) {
        // setChecked() would otherwise emit toggled for a change the user did not make.
        const QSignalBlocker blocker(chip);
        chip->setChecked(values.autoPairMarkdownSyntaxSymbols.contains(chip->objectName()));
        // With pairing switched off the chips are disabled but keep their ticks, so the chosen
        // symbols stay visible.
        chip->setEnabled(values.autoPairMarkdownSyntaxEnabled);
    }

    m_contextMenuHeading->setText(texts.preferencesContextMenu());
    m_lookupWord->setTexts(texts.uiLookUpWord(), texts.uiShowInTextContextMenus());
    m_lookupWord->setOn(values.contextMenuPreferences.shows(MkContextMenuAction::lookupWord));
    m_lookupLabel->setText(texts.uiLookUpWordURL());
    // The placeholder is passed in as an argument, so the translated sentence cannot alter the
    // literal {word}.
    m_lookupDescription->setText(
        texts.uiUseWordWhereTheSelectedWordShouldAppear(QStringLiteral("{word}")));
    m_onlineSearch->setTexts(texts.uiSearchOnline(), texts.uiShowInTextContextMenus());
    m_onlineSearch->setOn(values.contextMenuPreferences.shows(MkContextMenuAction::onlineSearch));
    m_onlineSearchLabel->setText(texts.uiOnlineSearchURL());
    m_onlineSearchDescription->setText(
        texts.uiUseQueryWhereTheSearchTextShouldAppear(QStringLiteral("{query}")));
}
