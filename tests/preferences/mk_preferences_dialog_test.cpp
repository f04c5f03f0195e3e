/*
 * Tests the dialog as a whole: its frame in the desktop and touch layouts, its settings controls,
 * and the key binding and hot key editors. Controls are driven by clicks, key presses or menu
 * choices, and the results are read from the widgets, from the dialog's current settings and from
 * the operations recorded by the fixture. One parameterised suite checks that a control shows its
 * new value before the matching operation starts; another runs binding texts through validation.
 * Some controls are rebuilt after a change of language or hot key, so pointers to them have to be
 * fetched again afterwards.
 */
#include "preferences/mk_preferences_dialog.h"

#include "preferences/key_bindings/mk_hot_key_recorder.h"
#include "preferences/key_bindings/mk_hotkey_preferences_panel.h"
#include "preferences/mk_mobile_preferences_section.h"
#include "preferences/mk_preferences_category_navigation.h"
#include "preferences/mk_preferences_dialog_title_bar.h"
#include "preferences/mk_preferences_widgets.h"
#include "preferences/mk_preferences_dialog_fixture.h"
#include "preferences/sections/mk_editing_preferences_section.h"
#include "preferences/sections/mk_general_preferences_section.h"
#include "preferences/sections/mk_media_storage_preferences_section.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_elided_label.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// Picks an entry as a user would. Qt emits activated only for user interaction, so
// setCurrentIndex() alone would not send it and the signal is emitted by hand. A value the menu
// lacks fails the assertion, which leaves this helper but not the calling test.
void choose(QComboBox *menu, int value)
{
    const int index = menu->findData(value);
    ASSERT_GE(index, 0);
    menu->setCurrentIndex(index);
    Q_EMIT menu->activated(index);
}

// Finds a chip by object name, which holds the plain symbol; the visible label can differ, as in
// "[ ]" for "[". Returns null for an unknown symbol, and the callers use the result unchecked.
PreferencesChip *chipOf(PreferencesDialog &dialog, const QString &symbol)
{
    for (PreferencesChip *chip : dialog.editingSection()->autoPairChips()) {
        if (chip->objectName() == symbol) {
            return chip;
        }
    }
    return nullptr;
}

using PreferencesDialogFrameTest = PreferencesDialogFixture;

TEST_F(PreferencesDialogFrameTest, SevenTilesInCategoryOrderWithIconsAndTitles)
{
    open();
    const QStringList titles{"General",  "Editor",   "Workspace",  "Recall",
                             "Database", "Keyboard", "Diagnostics"};
    PreferencesCategoryNavigation *navigation = dialog->navigation();
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->width(), 160);
    int previousTop = -1;
    for (PreferencesCategory category : kPreferencesCategories) {
        PreferencesCategoryTile *tile = navigation->tile(category);
        // The enumerator's number selects the title, while the y check below follows
        // kPreferencesCategories, so labels and layout must agree on one order.
        EXPECT_EQ(tile->text(), titles.at(int(category)));
        // A misspelt icon name would otherwise show up only as a missing glyph.
        EXPECT_TRUE(mkHasMaterialIcon(preferencesCategoryIcon(category), MkMaterialIconStyle::outlined))
            << preferencesCategoryIcon(category).toStdString();
        EXPECT_GT(tile->y(), previousTop);
        previousTop = tile->y();
        EXPECT_EQ(tile->isChecked(), category == PreferencesCategory::general);
    }
    EXPECT_EQ(toString(PreferencesCategory::recall), "PreferencesCategory.recall");
    // No category given: general, with its section shown.
    EXPECT_EQ(dialog->category(), PreferencesCategory::general);
    EXPECT_TRUE(dialog->generalSection()->isVisible());
    EXPECT_EQ(dialog->titleBar()->titleLabel()->text(), "Preferences");
    EXPECT_EQ(dialog->closeButton()->toolTip(), "Close");
}

TEST_F(PreferencesDialogFrameTest, TappingTheSelectedTileChangesNothing)
{
    open();
    PreferencesCategoryNavigation *navigation = dialog->navigation();
    // A checkable tile could uncheck itself on a second click; the selected one has to stay
    // checked and its section visible.
    QTest::mouseClick(navigation->tile(PreferencesCategory::general), Qt::LeftButton);
    EXPECT_EQ(dialog->category(), PreferencesCategory::general);
    EXPECT_TRUE(navigation->tile(PreferencesCategory::general)->isChecked());
    EXPECT_TRUE(dialog->generalSection()->isVisible());

    QTest::mouseClick(navigation->tile(PreferencesCategory::keyboard), Qt::LeftButton);
    EXPECT_EQ(dialog->category(), PreferencesCategory::keyboard);
    EXPECT_TRUE(dialog->hotkeyPanel()->isVisible());
    QTest::mouseClick(navigation->tile(PreferencesCategory::keyboard), Qt::LeftButton);
    EXPECT_EQ(dialog->category(), PreferencesCategory::keyboard);
    EXPECT_TRUE(navigation->tile(PreferencesCategory::keyboard)->isChecked());
    EXPECT_FALSE(navigation->tile(PreferencesCategory::general)->isChecked());
    // Moving between categories is not a setting, so no operation may run.
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(PreferencesDialogFrameTest, TheCloseButtonCallsTheCloser)
{
    open();
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closes, 1);
}

TEST_F(PreferencesDialogFrameTest, TheTitleIsADragZoneOnlyWithADragCallback)
{
    open();
    EXPECT_FALSE(dialog->titleBar()->hasTitleDrag());
    QList<QPointF> moves;
    // Starts from a copy of the dialog's own inputs, so that only the drag callback is new when
    // they are set again.
    PreferencesDialog::Inputs inputs = dialog->inputs();
    inputs.titleDrag = [&](const QPointF &delta) { moves.append(delta); };
    dialog->setInputs(std::move(inputs));
    QWidget *zone = dialog->titleBar()->dragZone();
    EXPECT_EQ(zone->cursor().shape(), Qt::SizeAllCursor);
    QTest::mousePress(zone, Qt::LeftButton, {}, QPoint(20, 10));
    // Sent by hand because the event must report the left button as held, which QTest::mouseMove()
    // has no argument for. The button that caused the event is none, as is usual for a move.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 30), zone->mapToGlobal(QPointF(50, 30)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(zone, &move);
    QTest::mouseRelease(zone, Qt::LeftButton, {}, QPoint(50, 30));
    // The release is at the point of the last move and adds nothing. The one report is the
    // distance from the press: (50, 30) less (20, 10) is (30, 20).
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves.first(), QPointF(30, 20));
}

TEST_F(PreferencesDialogFrameTest, TheTouchLayoutHasSixSectionsAndHelpWithoutKeyboard)
{
    open({}, std::nullopt, true);
    // The touch layout replaces the tile column with expandable sections, so neither the
    // navigation nor the keyboard panel exists and both accessors return null.
    EXPECT_EQ(dialog->navigation(), nullptr);
    EXPECT_EQ(dialog->hotkeyPanel(), nullptr);
    QStringList titles;
    for (MobilePreferencesSection *section : dialog->mobileSections()) {
        titles.append(section->title());
        EXPECT_FALSE(section->isExpanded());
    }
    EXPECT_EQ(titles, QStringList({"General", "Editor", "Workspace", "Recall", "Database",
                                   "Diagnostics", "Help & About"}));
    EXPECT_EQ(dialog->mobileSectionOf(PreferencesCategory::keyboard), nullptr);

    // A tap on a header opens its section, a second one closes it.
    MobilePreferencesSection *editor = dialog->mobileSectionOf(PreferencesCategory::editor);
    editor->header()->click();
    EXPECT_TRUE(editor->isExpanded());
    EXPECT_TRUE(dialog->editingSection()->isVisible());
    editor->header()->click();
    EXPECT_FALSE(editor->isExpanded());
}

TEST_F(PreferencesDialogFrameTest, TouchLayoutOpensTheGivenCategoryAndHelpAtTheEnd)
{
    // Recall is opened as the given category and help by its own flag, so two sections are
    // expanded at once while the others keep to their own state.
    open({}, PreferencesCategory::recall, true, true);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->mobileSectionOf(PreferencesCategory::recall)->isExpanded());
    EXPECT_FALSE(dialog->mobileSectionOf(PreferencesCategory::general)->isExpanded());
    MobilePreferencesSection *help = dialog->mobileSections().last();
    EXPECT_TRUE(help->isExpanded());
    QScrollBar *bar = dialog->mobileScrollArea()->verticalScrollBar();
    // Needed for the next check to mean anything: without overflow both value and maximum would be
    // 0 and compare equal.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    help->header()->click();
    EXPECT_FALSE(help->isExpanded());
}

TEST_F(PreferencesDialogFrameTest, TheGeneralMenusAreNarrowerInTheTouchLayout)
{
    open({}, PreferencesCategory::general, true);
    const int available = dialog->mobileScrollArea()->viewport()->width();
    // In the touch layout the width follows the viewport, less 48 pixels in all; in the desktop
    // layout below it is fixed.
    EXPECT_EQ(dialog->generalSection()->languageMenu()->width(), available - 32 - 16);
    // The touch dialog has to be gone before another is opened on the same page.
    dialog.reset();
    open();
    EXPECT_EQ(dialog->generalSection()->languageMenu()->width(), 260);
    EXPECT_EQ(dialog->generalSection()->themeMenu()->width(), 260);
}

// ---- every setter: the control first, then the operation ----

struct SetterCase
{
    // Becomes the last part of the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    // Works the control the way a user would, and must lead to exactly one operation.
    std::function<void(PreferencesDialog &)> change;
    // Tells whether the control shows the new value. It is asked twice: when the operation starts
    // and after it has ended.
    std::function<bool(PreferencesDialog &)> shows;
    // The complete record expected, operation name and values as the fixture's describe() writes
    // them.
    QString applied;
};

class PreferencesSetterTest : public PreferencesDialogFixture,
                              public testing::WithParamInterface<SetterCase>
{
};

// Starting values that give the cases something to change: with "*" and "_" selected, adding "~"
// records "*,_,~"; the relative path mode keeps the folder field enabled, so typing x after
// "media" gives "mediax".
PreferencesDialog::Settings setterSettings()
{
    PreferencesDialog::Settings settings;
    settings.autoPairMarkdownSyntaxSymbols = {QStringLiteral("*"), QStringLiteral("_")};
    settings.mediaStorageMode = MkMediaStorageMode::relativePath;
    settings.mediaStoragePath = QStringLiteral("media");
    return settings;
}

// Asks the case whether its control is up to date from inside the operation. A control that waited
// for the operation to finish before updating would fail here, even if it looked right at the end.
TEST_P(PreferencesSetterTest, ShowsTheValueBeforeTheOperationStarts)
{
    const SetterCase &setter = GetParam();
    open(setterSettings(), PreferencesCategory::general);
    // Three outcomes: empty when no operation ran, false when it started with the old value on
    // screen, true when the control was first.
    std::optional<bool> shownAtApply;
    beforeApply = [&](const QString &) { shownAtApply = setter.shows(*dialog); };
    setter.change(*dialog);
    ASSERT_TRUE(shownAtApply.has_value()) << "no operation started";
    EXPECT_TRUE(*shownAtApply);
    EXPECT_TRUE(setter.shows(*dialog));
    // Compares the whole list, so an extra operation fails the test as well as a wrong value.
    EXPECT_EQ(applied, QStringList{setter.applied});
}

// Each case names a control, a change, the state it must show and the record it must leave. The
// cases run on fresh dialogs with setterSettings(), so none depends on another. They open in the
// general category; the editor controls are reached without switching to their category, while the
// hot key case switches to keyboard itself.
INSTANTIATE_TEST_SUITE_P(
    EverySetter, PreferencesSetterTest,
    testing::Values(
        SetterCase{"language",
                   [](PreferencesDialog &d) {
                       choose(d.generalSection()->languageMenu(), int(MkUiLanguage::german));
                   },
                   [](PreferencesDialog &d) {
                       return d.generalSection()->languageMenu()->currentData().toInt()
                              == int(MkUiLanguage::german);
                   },
                   "uiLanguage de"},
        SetterCase{"theme",
                   [](PreferencesDialog &d) {
                       choose(d.generalSection()->themeMenu(), int(MkAppThemeMode::black));
                   },
                   [](PreferencesDialog &d) {
                       return d.generalSection()->themeMenu()->currentData().toInt()
                              == int(MkAppThemeMode::black);
                   },
                   "themeMode black"},
        SetterCase{"motion",
                   [](PreferencesDialog &d) {
                       choose(d.generalSection()->motionMenu(), int(MkMotionMode::disabled));
                   },
                   [](PreferencesDialog &d) {
                       return d.generalSection()->motionMenu()->currentData().toInt()
                              == int(MkMotionMode::disabled);
                   },
                   "motionMode disabled"},
        SetterCase{"eInk",
                   [](PreferencesDialog &d) { d.generalSection()->eInkSwitch()->switchButton()->click(); },
                   [](PreferencesDialog &d) { return d.generalSection()->eInkSwitch()->isOn(); },
                   "eInkModeEnabled true"},
        SetterCase{"autosave",
                   [](PreferencesDialog &d) { d.editingSection()->autosaveSwitch()->switchButton()->click(); },
                   [](PreferencesDialog &d) { return d.editingSection()->autosaveSwitch()->isOn(); },
                   "documentAutosaveEnabled true"},
        SetterCase{"autocorrect",
                   [](PreferencesDialog &d) {
                       // Automatic correction starts switched on, so the click turns it off; that
                       // is why the state check is negated and the record says false.
                       d.editingSection()->autoCorrectSwitch()->switchButton()->click();
                   },
                   [](PreferencesDialog &d) { return !d.editingSection()->autoCorrectSwitch()->isOn(); },
                   "autoCorrectTypingEnabled false"},
        SetterCase{"spellCheck",
                   [](PreferencesDialog &d) { d.editingSection()->spellCheckSwitch()->switchButton()->click(); },
                   [](PreferencesDialog &d) { return d.editingSection()->spellCheckSwitch()->isOn(); },
                   "spellCheckEnabled true"},
        SetterCase{"dictionary",
                   [](PreferencesDialog &d) {
                       choose(d.editingSection()->dictionaryMenu(),
                              int(MkCustomDictionaryDestination::workspace));
                   },
                   [](PreferencesDialog &d) {
                       // Reads the data behind the selected entry, not its text, so the check does
                       // not depend on the language.
                       return d.editingSection()->dictionaryMenu()->currentData().toInt()
                              == int(MkCustomDictionaryDestination::workspace);
                   },
                   "customDictionaryDestination workspace"},
        SetterCase{"lookUpWord",
                   [](PreferencesDialog &d) { d.editingSection()->lookupWordSwitch()->switchButton()->click(); },
                   [](PreferencesDialog &d) { return !d.editingSection()->lookupWordSwitch()->isOn(); },
                   "hiddenContextMenuActions [lookupWord]"},
        SetterCase{"searchOnline",
                   [](PreferencesDialog &d) {
                       // Shown actions are stored as a list of hidden ones, so switching this off
                       // adds a name to the record instead of writing false.
                       d.editingSection()->onlineSearchSwitch()->switchButton()->click();
                   },
                   [](PreferencesDialog &d) { return !d.editingSection()->onlineSearchSwitch()->isOn(); },
                   "hiddenContextMenuActions [onlineSearch]"},
        SetterCase{"autoPair",
                   [](PreferencesDialog &d) { d.editingSection()->autoPairSwitch()->switchButton()->click(); },
                   [](PreferencesDialog &d) {
                       // Turning pairing off must also disable the symbol chips before the
                       // operation starts; the first chip is taken as the sample.
                       return !d.editingSection()->autoPairSwitch()->isOn()
                              && !d.editingSection()->autoPairChips().first()->isEnabled();
                   },
                   "autoPairMarkdownSyntaxEnabled false"},
        SetterCase{"autoPairSymbol",
                   [](PreferencesDialog &d) { chipOf(d, QStringLiteral("~"))->click(); },
                   [](PreferencesDialog &d) { return chipOf(d, QStringLiteral("~"))->isChecked(); },
                   "autoPairMarkdownSyntaxSymbols *,_,~"},
        SetterCase{"mediaMode",
                   [](PreferencesDialog &d) {
                       choose(d.mediaStorageSection()->modeMenu(), int(MkMediaStorageMode::absolutePath));
                   },
                   [](PreferencesDialog &d) {
                       // The mode also changes the example in the folder field. The typed text
                       // "media" is kept and goes out with the new mode, as the record shows.
                       return d.mediaStorageSection()->modeMenu()->currentData().toInt()
                                  == int(MkMediaStorageMode::absolutePath)
                              && d.mediaFolderField()->placeholderText() == "D:\\Notes\\media";
                   },
                   "mediaStorage absolutePath \"media\""},
        SetterCase{"mediaPath",
                   [](PreferencesDialog &d) { QTest::keyClick(d.mediaFolderField(), Qt::Key_X); },
                   [](PreferencesDialog &d) { return d.mediaFolderField()->text() == "mediax"; },
                   "mediaStorage relativePath \"mediax\""},
        SetterCase{"lookupUrl",
                   [](PreferencesDialog &d) { QTest::keyClick(d.lookupUrlField(), Qt::Key_A); },
                   [](PreferencesDialog &d) { return d.lookupUrlField()->text() == "a"; },
                   "lookupUrlTemplate \"a\""},
        SetterCase{"onlineSearchUrl",
                   [](PreferencesDialog &d) { QTest::keyClick(d.onlineSearchUrlField(), Qt::Key_Q); },
                   [](PreferencesDialog &d) { return d.onlineSearchUrlField()->text() == "q"; },
                   "onlineSearchUrlTemplate \"q\""},
        SetterCase{"summonHotKey",
                   [](PreferencesDialog &d) {
                       // The recorder is worked through its panel, so the category is switched
                       // first. The click starts recording; without it the key press would be
                       // ignored.
                       d.setCategory(PreferencesCategory::keyboard);
                       MkHotKeyRecorder *recorder = d.hotkeyPanel()->recorder();
                       QTest::mouseClick(recorder, Qt::LeftButton);
                       QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
                   },
                   [](PreferencesDialog &d) {
                       // Checks the settings, modifiers included, because the record below holds
                       // only the key: 107 is the character code of a lower-case k.
                       return MkHotKeyRecorder::hotKeyText(d.current().summonHotKey) == "Ctrl+Alt+K"
                              && d.hotkeyPanel()->clearButton()->isEnabled();
                   },
                   "summonHotKey {\"keyId\":107}"}),
    [](const testing::TestParamInfo<SetterCase> &info) { return std::string(info.param.name); });

TEST_F(PreferencesDialogFixture, TypingInTheLookupFieldAppliesEveryChange)
{
    open({}, PreferencesCategory::editor);
    // There is no delay and no wait for Return: three key presses make three operations, each with
    // the full text so far.
    QTest::keyClicks(dialog->lookupUrlField(), QStringLiteral("abc"));
    EXPECT_EQ(applied, QStringList({"lookupUrlTemplate \"a\"", "lookupUrlTemplate \"ab\"",
                                    "lookupUrlTemplate \"abc\""}));
}

// ---- the sections ----

using PreferencesSectionsTest = PreferencesDialogFixture;

TEST_F(PreferencesSectionsTest, LanguagesAreNamedInTheirOwnLanguageUnderEveryInterfaceLanguage)
{
    open();
    // Nine names for ten entries: the first entry follows the system and is translated, so entry n
    // is compared with name n - 1.
    const QStringList own{"English", "简体中文", "繁體中文", "日本語", "한국어", "Español",
                          "Français", "Deutsch", "Português (Brasil)"};
    for (const MkLocale &locale : appLocalizationsSupportedLocales()) {
        setLanguage(locale);
        // Fetched again for each language, since a change of language may replace menus.
        QComboBox *menu = dialog->generalSection()->languageMenu();
        ASSERT_EQ(menu->count(), 10);
        // texts is replaced by setLanguage(), so this reads the catalogue of the language being
        // tested.
        EXPECT_EQ(menu->itemText(0), texts->preferencesLanguageSystem());
        for (int index = 1; index < 10; ++index) {
            EXPECT_EQ(menu->itemText(index), own.at(index - 1)) << texts->localeName().toStdString();
        }
    }
}

TEST_F(PreferencesSectionsTest, ChoosingGermanRelabelsTheThemeAndAnimationMenusAtOnce)
{
    open();
    // As the root view does: the new catalogue arrives while the choice is applied.
    beforeApply = [this](const QString &name) {
        // beforeApply is called for every recorded operation, and the theme choice at the end of
        // this test must not load the catalogue again.
        if (name == QLatin1String("uiLanguage")) {
            setLanguage(MkLocale(QStringLiteral("de")));
        }
    };
    choose(dialog->generalSection()->languageMenu(), int(MkUiLanguage::german));
    // Taken only after the language was chosen, because the theme and animation menus are made
    // anew and earlier pointers would be stale. The object name carries the language code, which
    // shows that these are the new ones.
    QComboBox *theme = dialog->generalSection()->themeMenu();
    QComboBox *motion = dialog->generalSection()->motionMenu();
    EXPECT_EQ(theme->objectName(), "theme-de");
    EXPECT_EQ(motion->objectName(), "motion-de");
    EXPECT_EQ(theme->itemText(1), texts->uiLight());
    EXPECT_EQ(theme->itemText(2), texts->uiBlack());
    EXPECT_EQ(motion->itemText(0), texts->preferencesAnimationsSystem());
    // The other checks compare with the loaded catalogue and would also pass if it were still
    // English; this one proves that the text changed.
    EXPECT_NE(motion->itemText(0), "Follow system");
    EXPECT_EQ(dialog->category(), PreferencesCategory::general);
    EXPECT_EQ(dialog->navigation()->tile(PreferencesCategory::general)->text(),
              texts->preferencesCategoryGeneral());
    EXPECT_EQ(dialog->titleBar()->titleLabel()->text(), texts->preferencesTitle());
    // The menu that was chosen from keeps its choice.
    EXPECT_EQ(dialog->generalSection()->languageMenu()->currentData().toInt(),
              int(MkUiLanguage::german));
    // The menus made anew still report.
    choose(theme, int(MkAppThemeMode::black));
    EXPECT_EQ(applied.last(), "themeMode black");
}

TEST_F(PreferencesSectionsTest, WithAutoPairingOffTheChipsShowTheirStateButCannotBeToggled)
{
    PreferencesDialog::Settings settings;
    settings.autoPairMarkdownSyntaxEnabled = false;
    settings.autoPairMarkdownSyntaxSymbols = {QStringLiteral("*"), QStringLiteral("[")};
    open(settings, PreferencesCategory::editor);
    QStringList labels;
    for (PreferencesChip *chip : dialog->editingSection()->autoPairChips()) {
        labels.append(chip->text());
        EXPECT_FALSE(chip->isEnabled());
        // The object name is the symbol as stored, so the two selected in the settings must be the
        // checked ones, even while disabled.
        EXPECT_EQ(chip->isChecked(), chip->objectName() == "*" || chip->objectName() == "[");
    }
    EXPECT_EQ(labels, QStringList({"*", "_", "~", "=", "$", "`", "[ ]", "( )", "{ }"}));
    // One click on an unselected chip and one on a selected chip: neither may change while pairing
    // is off.
    QTest::mouseClick(chipOf(*dialog, QStringLiteral("_")), Qt::LeftButton);
    QTest::mouseClick(chipOf(*dialog, QStringLiteral("*")), Qt::LeftButton);
    EXPECT_FALSE(chipOf(*dialog, QStringLiteral("_"))->isChecked());
    EXPECT_TRUE(chipOf(*dialog, QStringLiteral("*"))->isChecked());
    EXPECT_TRUE(applied.isEmpty());

    dialog->editingSection()->autoPairSwitch()->switchButton()->click();
    QTest::mouseClick(chipOf(*dialog, QStringLiteral("*")), Qt::LeftButton);
    EXPECT_FALSE(chipOf(*dialog, QStringLiteral("*"))->isChecked());
    // Taking "*" out of "*" and "[" leaves "[". The earlier clicks on disabled chips have left no
    // trace in the record.
    EXPECT_EQ(applied, QStringList({"autoPairMarkdownSyntaxEnabled true",
                                    "autoPairMarkdownSyntaxSymbols ["}));
}

TEST_F(PreferencesSectionsTest, InsideDocumentDisablesTheFolderFieldKeepingItsText)
{
    open(setterSettings(), PreferencesCategory::editor);
    QLineEdit *field = dialog->mediaFolderField();
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->placeholderText(), "_data");
    // Embedded media needs no folder, so the field is disabled, but its text stays and is still
    // passed to the operation. Switching back therefore restores "media" without typing.
    choose(dialog->mediaStorageSection()->modeMenu(), int(MkMediaStorageMode::embedded));
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(field->text(), "media");
    choose(dialog->mediaStorageSection()->modeMenu(), int(MkMediaStorageMode::relativePath));
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(field->text(), "media");
    EXPECT_EQ(applied, QStringList({"mediaStorage embedded \"media\"",
                                    "mediaStorage relativePath \"media\""}));
}

TEST_F(PreferencesSectionsTest, TheMenusAndFieldsOfTheEditorCategory)
{
    open({}, PreferencesCategory::editor);
    QComboBox *dictionary = dialog->editingSection()->dictionaryMenu();
    ASSERT_EQ(dictionary->count(), 2);
    EXPECT_EQ(dictionary->itemText(0), "This device");
    EXPECT_EQ(dictionary->itemText(1), "Current workspace");
    EXPECT_FALSE(dictionary->isEditable());
    EXPECT_EQ(dictionary->width(), 420);
    QComboBox *media = dialog->mediaStorageSection()->modeMenu();
    ASSERT_EQ(media->count(), 3);
    EXPECT_EQ(media->itemText(0), "Inside document");
    EXPECT_EQ(media->itemText(1), "Relative folder beside note");
    EXPECT_EQ(media->itemText(2), "Absolute folder");
    EXPECT_EQ(media->width(), 320);
    // Embedded by default: the field waits disabled.
    EXPECT_FALSE(dialog->mediaFolderField()->isEnabled());
    EXPECT_EQ(dialog->lookupUrlField()->width(), 420);
    // The example address has to show the placeholder that stands for the word.
    EXPECT_TRUE(dialog->lookupUrlField()->placeholderText().contains("{word}"));
    EXPECT_TRUE(dialog->onlineSearchUrlField()->placeholderText().contains("{query}"));
}

// ---- key bindings ----

struct KeyBindingCase
{
    // Used as the test name suffix, so letters, digits and underscores only.
    const char *name;
    MkKeyCommandId command;
    QString text;
    // None: accepted.
    std::optional<QString> error;
    // The stored texts when accepted.
    QStringList stored;
};

// Opens bindings for editing by command. The parameterised cases use it, and so do the panel tests
// further down through an alias.
class KeyBindingSubmitTest : public PreferencesDialogFixture,
                             public testing::WithParamInterface<KeyBindingCase>
{
protected:
    KeyBindingRow *row(MkKeyCommandId id) { return dialog->hotkeyPanel()->row(id); }

    // Enters a text as a user would and confirms it with Return. The key press is essential, as
    // leaving the field does not submit.
    void submit(MkKeyCommandId id, const QString &text)
    {
        QLineEdit *field = row(id)->field();
        field->setFocus();
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

// Feeds one text to one command and checks either outcome. A rejected text has to leave everything
// but the message untouched; an accepted one has to reach the field, the settings operation and
// the reset button together.
TEST_P(KeyBindingSubmitTest, ValidatesAndAppliesAsThePreferencesSay)
{
    const KeyBindingCase &binding = GetParam();
    open({}, PreferencesCategory::keyboard);
    submit(binding.command, binding.text);
    KeyBindingRow *edited = row(binding.command);
    const QString code = toCode(binding.command);
    if (binding.error) {
        EXPECT_EQ(edited->errorLabel()->text(), *binding.error);
        EXPECT_TRUE(edited->errorLabel()->isVisible());
        // The rejected text stays in the field so that it can be corrected, while neither the
        // operation nor the current settings see it.
        EXPECT_EQ(edited->field()->text(), binding.text);
        EXPECT_FALSE(edited->resetButton()->isEnabled());
        EXPECT_TRUE(applied.isEmpty());
        EXPECT_FALSE(dialog->current().keyBindingOverrides.contains(code));
        return;
    }
    EXPECT_FALSE(edited->errorLabel()->isVisible());
    // One submit makes one operation, including for the cases whose stored list is empty. For
    // those the lookup below would return an empty list even if the command were missing from the
    // overrides.
    ASSERT_EQ(appliedOverrides.size(), 1);
    // Stored as typed, not normalised: "ctrl+s" keeps its lower case. The field shows the same
    // entries joined by a comma and a space.
    EXPECT_EQ(appliedOverrides.first().value(code), binding.stored);
    EXPECT_EQ(edited->field()->text(), binding.stored.join(", "));
    EXPECT_TRUE(edited->resetButton()->isEnabled());
}

// In the cases, the first braces after the text mean no error and the last hold the stored texts.
// "G, G G" is refused because G alone would fire before G G could be completed. "P" is refused as
// the start of other commands' sequences, and "P X" as an exact match. "J" is free for a workspace
// command although the editor uses it, since scopes are separate. Spaces around the plus, a slash
// and F5 are outside the accepted syntax. Blank entries are dropped, so " , ," unbinds just as the
// empty text does.
INSTANTIATE_TEST_SUITE_P(
    TheEdgeCases, KeyBindingSubmitTest,
    testing::Values(
        KeyBindingCase{"lowerCaseCtrlS", MkKeyCommandId::workspaceSave, "ctrl+s", {}, {"ctrl+s"}},
        KeyBindingCase{"duplicate", MkKeyCommandId::editorScrollDown, "J, J", "Duplicate binding.", {}},
        KeyBindingCase{"ownPrefix", MkKeyCommandId::editorScrollTop, "G, G G",
                       "One binding is a prefix of another.", {}},
        KeyBindingCase{"chordWithModifierLast", MkKeyCommandId::workspaceSave, "Ctrl+S, X+Y+Ctrl",
                       {}, {"Ctrl+S", "X+Y+Ctrl"}},
        KeyBindingCase{"prefixOfOthers", MkKeyCommandId::workspaceNewFile, "P",
                       "Conflicts with another command.", {}},
        KeyBindingCase{"usedByAnother", MkKeyCommandId::workspaceNewFile, "P X",
                       "Already used by another command.", {}},
        KeyBindingCase{"otherScopeIsFree", MkKeyCommandId::workspaceNewFile, "J", {}, {"J"}},
        KeyBindingCase{"spacedPlus", MkKeyCommandId::workspaceSave, "Ctrl + S",
                       "Use keys like I, Ctrl+S, or PageDown.", {}},
        KeyBindingCase{"slash", MkKeyCommandId::workspaceSave, "Ctrl+/",
                       "Use keys like I, Ctrl+S, or PageDown.", {}},
        KeyBindingCase{"functionKey", MkKeyCommandId::workspaceSave, "F5",
                       "Use keys like I, Ctrl+S, or PageDown.", {}},
        KeyBindingCase{"empty", MkKeyCommandId::workspaceSave, "", {}, {}},
        KeyBindingCase{"onlyCommas", MkKeyCommandId::workspaceSave, " , ,", {}, {}},
        KeyBindingCase{"defaultsOwnText", MkKeyCommandId::editorScrollDown, "J, ArrowDown", {},
                       {"J", "ArrowDown"}}),
    [](const testing::TestParamInfo<KeyBindingCase> &info) { return std::string(info.param.name); });

using KeyBindingPanelTest = KeyBindingSubmitTest;

// The panel tests use the fixture of the parameterised suite through plain TEST_F, so they have no
// parameter and must not call GetParam().
TEST_F(KeyBindingPanelTest, LowerCaseCtrlSReplacesTheDefaultsAndStillSaves)
{
    open({}, PreferencesCategory::keyboard);
    EXPECT_EQ(row(MkKeyCommandId::workspaceSave)->field()->text(), "O S, Ctrl+S, Meta+S");
    submit(MkKeyCommandId::workspaceSave, QStringLiteral("ctrl+s"));
    // Builds a keymap from the overrides just applied, to check what the keys really do and not
    // just what text was stored.
    const MkResolvedKeymap keymap = MkKeyCommandRegistry::resolve(appliedOverrides.last());
    const auto resolve = [&](const QString &text) {
        return keymap.resolveSequence(MkKeyCommandScope::workspace,
                                      MkKeySequence::parse(text)->strokes());
    };
    EXPECT_EQ(resolve("Ctrl+S"), MkKeyCommandId::workspaceSave);
    // An override replaces the whole default list and adds nothing to it: of the three defaults
    // only Ctrl+S, which was typed again, still works.
    EXPECT_EQ(resolve("Meta+S"), std::nullopt);
    EXPECT_EQ(resolve("O S"), std::nullopt);
    // "Ctrl+S, X+Y+Ctrl" binds Ctrl+S and Ctrl+Y.
    submit(MkKeyCommandId::workspaceSave, QStringLiteral("Ctrl+S, X+Y+Ctrl"));
    const MkResolvedKeymap second = MkKeyCommandRegistry::resolve(appliedOverrides.last());
    EXPECT_EQ(second.resolveSequence(MkKeyCommandScope::workspace,
                                     MkKeySequence::parse("Ctrl+Y")->strokes()),
              MkKeyCommandId::workspaceSave);
}

TEST_F(KeyBindingPanelTest, AnEmptyFieldUnbindsAndResetRestoresTheDefaults)
{
    open({}, PreferencesCategory::keyboard);
    KeyBindingRow *save = row(MkKeyCommandId::workspaceSave);
    EXPECT_FALSE(save->resetButton()->isEnabled());
    submit(MkKeyCommandId::workspaceSave, QString());
    EXPECT_EQ(save->field()->text(), "");
    EXPECT_TRUE(save->resetButton()->isEnabled());
    // An empty list means "bound to nothing". value() also returns one for a missing key, so the
    // contains() check after it is what proves that the override exists.
    EXPECT_EQ(appliedOverrides.last().value("workspace.save"), QStringList());
    EXPECT_TRUE(appliedOverrides.last().contains("workspace.save"));

    // An error is dropped by the reset too.
    submit(MkKeyCommandId::workspaceSave, QStringLiteral("Ctrl + S"));
    EXPECT_TRUE(save->errorLabel()->isVisible());
    QTest::mouseClick(save->resetButton(), Qt::LeftButton);
    EXPECT_EQ(save->field()->text(), "O S, Ctrl+S, Meta+S");
    EXPECT_FALSE(save->resetButton()->isEnabled());
    EXPECT_FALSE(save->errorLabel()->isVisible());
    // Reset removes the command from the overrides and does not store a copy of the defaults.
    EXPECT_FALSE(appliedOverrides.last().contains("workspace.save"));
}

TEST_F(KeyBindingPanelTest, TheDefaultsOwnTextStillMakesAnOverride)
{
    open({}, PreferencesCategory::keyboard);
    submit(MkKeyCommandId::editorScrollDown, QStringLiteral("J, ArrowDown"));
    // The text is not compared with the defaults: typing them by hand still counts as an override,
    // which is why the reset button becomes enabled.
    EXPECT_TRUE(appliedOverrides.last().contains("editor.view.scrollDown"));
    EXPECT_TRUE(row(MkKeyCommandId::editorScrollDown)->resetButton()->isEnabled());
    QTest::mouseClick(row(MkKeyCommandId::editorScrollDown)->resetButton(), Qt::LeftButton);
    EXPECT_TRUE(appliedOverrides.last().isEmpty());
}

TEST_F(KeyBindingPanelTest, EarlierEditsOfTheDialogCount)
{
    open({}, PreferencesCategory::keyboard);
    // "P Z" is free at first, so this is accepted and becomes part of the dialog's current
    // overrides.
    submit(MkKeyCommandId::workspaceNewTab, QStringLiteral("P Z"));
    EXPECT_FALSE(row(MkKeyCommandId::workspaceNewTab)->errorLabel()->isVisible());
    // The same keys now collide with the edit made a moment ago, not with a default, so validation
    // has to look at the current overrides. The count of 1 shows that the second submit applied
    // nothing.
    submit(MkKeyCommandId::workspaceNextTab, QStringLiteral("P Z"));
    EXPECT_EQ(row(MkKeyCommandId::workspaceNextTab)->errorLabel()->text(),
              "Already used by another command.");
    EXPECT_EQ(appliedOverrides.size(), 1);
}

TEST_F(KeyBindingPanelTest, LeavingAFieldDoesNotSubmit)
{
    open({}, PreferencesCategory::keyboard);
    QLineEdit *field = row(MkKeyCommandId::workspaceSave)->field();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral(", Ctrl+Q"));
    // Takes the focus away from the edited field. Its unsubmitted text stays as typed, and no
    // operation runs.
    row(MkKeyCommandId::workspaceNewTab)->field()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(field->text(), "O S, Ctrl+S, Meta+S, Ctrl+Q");
}

TEST_F(KeyBindingPanelTest, RowsAreLabelledAndGroupedInTableOrder)
{
    open({}, PreferencesCategory::keyboard);
    EXPECT_EQ(row(MkKeyCommandId::editorPageUp)->label()->text(), "Page up");
    EXPECT_EQ(row(MkKeyCommandId::editorPageDown)->label()->text(), "Page down");
    EXPECT_EQ(row(MkKeyCommandId::workspaceOpenFile)->label()->text(), "Open");
    EXPECT_EQ(row(MkKeyCommandId::workspaceToggleRightPanel)->label()->text(), "Toggle right panel");
    EXPECT_EQ(dialog->hotkeyPanel()->headings(),
              QStringList({"App hotkey", "Editor view hotkeys", "Workspace hotkeys",
                           "Left panel hotkeys", "Right panel hotkeys"}));
    // Each row below the one before it, in the order of the command table.
    int previous = -1;
    for (const MkKeyCommandDefinition &definition : MkKeyCommandRegistry::definitions()) {
        // Measured in the panel's coordinates, so rows can be compared even if they sit in
        // different parent widgets.
        const int top = row(definition.id)->mapTo(dialog->hotkeyPanel(), QPoint()).y();
        // Only these two groups are compared. The previous position carries over from one to the
        // other, so the order of the groups is checked along with the order of the rows.
        if (definition.group == MkKeyCommandGroup::workspace
            || definition.group == MkKeyCommandGroup::editorView) {
            EXPECT_GT(top, previous) << toCode(definition.id).toStdString();
            previous = top;
        }
    }
}

TEST_F(KeyBindingPanelTest, ClearIsEnabledOnlyWithASummonHotKey)
{
    open({}, PreferencesCategory::keyboard);
    EXPECT_FALSE(dialog->hotkeyPanel()->clearButton()->isEnabled());
    dialog.reset();
    PreferencesDialog::Settings settings;
    settings.summonHotKey = MkHotKeyRecorder::hotKeyOf(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    open(settings, PreferencesCategory::keyboard);
    HotkeyPreferencesPanel *panel = dialog->hotkeyPanel();
    MkHotKeyRecorder *before = panel->recorder();
    EXPECT_EQ(MkHotKeyRecorder::hotKeyText(before->hotKey()), "Ctrl+Alt+M");
    EXPECT_TRUE(panel->clearButton()->isEnabled());
    QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
    // Clearing is reported as an operation with an empty hot key, which the fixture writes as
    // "none".
    EXPECT_EQ(applied, QStringList{"summonHotKey none"});
    EXPECT_FALSE(panel->clearButton()->isEnabled());
    // The recorder is replaced, not emptied, so the old pointer is only compared here and must not
    // be used any more.
    EXPECT_NE(panel->recorder(), before);
    EXPECT_FALSE(panel->recorder()->hotKey().has_value());
}

TEST(MkHotKeyRecorderTest, GivesTheHotKeyOfOneChord)
{
    const std::optional<MkHotKey> letter =
        MkHotKeyRecorder::hotKeyOf(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(letter.has_value());
    // The key id of a letter is the code of its lower-case form: 109 for m.
    EXPECT_EQ(letter->keyId, 109);
    // The list has a fixed order, alt before control, whatever the order of the flags. The text
    // form uses an order of its own and gives "Ctrl+Alt+M".
    EXPECT_EQ(letter->modifiers, QList<MkHotKeyModifier>({MkHotKeyModifier::alt, MkHotKeyModifier::control}));
    EXPECT_EQ(letter->scope, MkHotKeyScope::system);
    // A function key has no character, so its id comes from the table of named keys.
    EXPECT_EQ(MkHotKeyRecorder::hotKeyOf(Qt::Key_F5, Qt::ShiftModifier)->keyId,
              MkHotKey::namedKeyId(MkNamedKey::f5));
    EXPECT_EQ(MkHotKeyRecorder::hotKeyText(MkHotKeyRecorder::hotKeyOf(Qt::Key_F5, Qt::ShiftModifier)),
              "Shift+F5");
    // A modifier pressed alone is not yet a chord, so there is no hot key; the recorder relies on
    // this to keep waiting.
    EXPECT_FALSE(MkHotKeyRecorder::hotKeyOf(Qt::Key_Control, Qt::ControlModifier).has_value());
    EXPECT_EQ(MkHotKeyRecorder::hotKeyText(std::nullopt), "");
}

TEST_F(PreferencesDialogFixture, TheRecorderTakesOneChordAfterAClick)
{
    open({}, PreferencesCategory::keyboard);
    // Valid until a chord is accepted, after which the panel holds a new recorder.
    MkHotKeyRecorder *recorder = dialog->hotkeyPanel()->recorder();
    // Without a click keys change nothing.
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(applied.isEmpty());
    QTest::mouseClick(recorder, Qt::LeftButton);
    EXPECT_TRUE(recorder->isRecording());
    // A modifier alone, then Escape, stop nothing and report nothing.
    QTest::keyClick(recorder, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(recorder->isRecording());
    // Escape ends the recording without reporting a hot key, so another click is needed before the
    // next chord.
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(applied.isEmpty());
    QTest::mouseClick(recorder, Qt::LeftButton);
    // Tab normally moves the focus to another widget; while recording it has to be taken as part
    // of the chord.
    QTest::keyClick(recorder, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(MkHotKeyRecorder::hotKeyText(dialog->current().summonHotKey), "Ctrl+Shift+Tab");
    // The recorder is made anew for the new key and shows it.
    EXPECT_EQ(MkHotKeyRecorder::hotKeyText(dialog->hotkeyPanel()->recorder()->hotKey()),
              "Ctrl+Shift+Tab");
}

} // namespace
