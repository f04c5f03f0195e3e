/*
 * Drives the controls of the preferences window and checks where each change ends up: in the
 * window, in the page's live settings and in the configuration file. The store writes into a
 * temporary folder through a file replacement that counts writes, can run a hook just before each
 * one and can be told to fail. Tests open the window, operate a control as a user would, and then
 * call stored(), which waits for the pending writes and reads the configuration back. A derived
 * fixture adds a fake hot key service to follow a summon hot key from recording to clearing.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "config/mk_app_config_store.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "foundation/mk_manual_timer_factory.h"
#include "platform/file_replacement/mk_fake_file_replacement_platform.h"
#include "platform/global_hot_keys/mk_fake_global_hot_key_service.h"
#include "preferences/key_bindings/mk_hot_key_recorder.h"
#include "preferences/key_bindings/mk_hotkey_preferences_panel.h"
#include "preferences/mk_preferences_widgets.h"
#include "preferences/sections/mk_editing_preferences_section.h"
#include "preferences/sections/mk_general_preferences_section.h"
#include "preferences/sections/mk_media_storage_preferences_section.h"
#include "preferences/sections/mk_recall_preferences_section.h"
#include "srs/cards/mk_card_parser.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_summon_hot_key_actions.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/support/mk_settings_controller_harness.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The replacement under the configuration's writes: counts them, lets a test look at the
// window at the moment of each write, and can refuse them all.
class RecordingReplacement final : public MkFakeFileReplacementPlatform
{
public:
    std::optional<MkFileReplacementFailure> replace(const QString &replacedPath,
                                                    const QString &replacementPath) const override
    {
        // Counted before the base class is asked, so a refused replacement counts as a write too.
        ++writes;
        // The hook runs before the file is replaced, so whatever it sees on screen was there ahead
        // of the write. An unset hook is skipped, because calling an empty std::function throws.
        if (beforeWrite) {
            beforeWrite();
        }
        return MkFakeFileReplacementPlatform::replace(replacedPath, replacementPath);
    }

    // Mutable because replace() is const in the interface.
    mutable int writes = 0;
    std::function<void()> beforeWrite;
};

// Picks the entry whose item data equals the value, as a user's click would. Works only for menus
// with integer data; findData gives -1 when there is no match, and the assertion then leaves this
// helper but not the calling test.
void choose(QComboBox *menu, int value)
{
    const int index = menu->findData(value);
    ASSERT_GE(index, 0);
    menu->setCurrentIndex(index);
    // Qt sends activated only for a user's choice and not for setCurrentIndex, so the signal is
    // emitted by hand; without it a listener on activated would never hear of the change.
    Q_EMIT menu->activated(index);
}

class WorkspacePreferencesSettingsTest : public testing::Test
{
protected:
    WorkspacePreferencesSettingsTest()
        : harness([this](WorkspaceSettingsControllerDependencies &dependencies) {
              dependencies.pageContext = [this] { return &page; };
              dependencies.configStore = &store;
              dependencies.setUiLanguage = [this](MkUiLanguage language) {
                  languages.append(language);
              };
          })
    {
        page.resize(1000, 700);
        MkViewContext::install(&page, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page.show();
        // The first write creates the file; from then on every write replaces it.
        mkWaitFor(store.update([](const MkAppConfig &config) { return config; }));
        // Setup writes must not show up in a test's count.
        replacement.writes = 0;
    }

    ~WorkspacePreferencesSettingsTest() override
    {
        harness.settings->closePreferences();
        page.hide();
        QApplication::processEvents();
    }

    // Without a category the window chooses its own starting page. The returned reference is good
    // only until the preferences are closed.
    PreferencesDialog &open(std::optional<PreferencesCategory> category = std::nullopt)
    {
        harness.settings->openPreferences(category);
        QApplication::processEvents();
        return *harness.settings->preferencesDialog();
    }

    // Reads the configuration back after the writes already under way. The update that changes
    // nothing queues behind them, so waiting for it waits for them as well. It replaces the file
    // once itself, which any count of writes has to allow for.
    MkAppConfig stored()
    {
        mkWaitFor(store.update([](const MkAppConfig &config) { return config; }));
        return mkWaitFor(store.load());
    }

    // The order of these members matters: the store is built from files, files from the
    // replacement, and the locations from the folder. The harness comes last because it receives
    // the address of the store and callbacks that use page and languages, and so it is also
    // destroyed first.
    QTemporaryDir folder;
    RecordingReplacement replacement;
    MkSafeFileOperations files{MkCrossProcessLeaseService::instance(), replacement};
    MkAppConfigStore store{MkAppConfigLocations::fixed(folder.filePath(QStringLiteral("exe")),
                                                       folder.filePath(QStringLiteral("roaming"))),
                           files};
    QWidget page;
    QList<MkUiLanguage> languages;
    std::unique_ptr<SummonHotKeyActions> summon;
    MkSettingsControllerHarness harness;
};

// One setting to run through the window: how to change it, how to recognise the change on screen,
// and how to recognise it afterwards in the configuration and the live settings.
struct PreferencesPersistCase
{
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores,
    // and must be unique within the suite.
    const char *name;
    std::optional<PreferencesCategory> category;
    std::function<void(PreferencesDialog &)> change;
    // What the window shows once the change was made.
    std::function<bool(PreferencesDialog &)> shows;
    // Gets both the configuration read back from the store and the page's live values; a case may
    // ignore the second.
    std::function<bool(const MkAppConfig &, const MkWorkspacePageSettings::Values &)> applied;
};

class WorkspacePreferencesPersistTest : public WorkspacePreferencesSettingsTest,
                                        public testing::WithParamInterface<PreferencesPersistCase>
{
};

// Samples the control at the moment of each write, which shows the order of the two steps: a
// control that waited for the write to finish would still show its old value in the first sample.
TEST_P(WorkspacePreferencesPersistTest, TheControlShowsTheValueBeforeItIsWrittenWithPersisting)
{
    const PreferencesPersistCase &setting = GetParam();
    PreferencesDialog &dialog = open(setting.category);
    QList<bool> shownAtWrite;
    replacement.beforeWrite = [&] { shownAtWrite.append(setting.shows(dialog)); };
    setting.change(dialog);
    const MkAppConfig config = stored();
    // The hook refers to local variables of this test, so it is removed before they go out of
    // scope; the fixture's later writes must not call it.
    replacement.beforeWrite = {};
    ASSERT_FALSE(shownAtWrite.isEmpty()) << "nothing was written";
    // The earliest sample is the one that matters. Later ones are taken when the new value has
    // long been on screen, among them the sample from the write inside stored().
    EXPECT_TRUE(shownAtWrite.first());
    EXPECT_TRUE(setting.applied(config, harness.workspace.settings.values()));
}

// Each case starts from a fresh configuration, so changes are made against the defaults. Language,
// spell check, auto pair, and recall model are checked in the live page settings as well; theme,
// media mode and key binding are checked in the configuration alone.
INSTANTIATE_TEST_SUITE_P(
    TheSetters, WorkspacePreferencesPersistTest,
    testing::Values(
        PreferencesPersistCase{"language", std::nullopt,
                    [](PreferencesDialog &d) {
                        choose(d.generalSection()->languageMenu(), int(MkUiLanguage::german));
                    },
                    [](PreferencesDialog &d) {
                        return d.generalSection()->languageMenu()->currentData().toInt()
                               == int(MkUiLanguage::german);
                    },
                    [](const MkAppConfig &c, const MkWorkspacePageSettings::Values &v) {
                        return c.uiLanguage() == MkUiLanguage::german
                               && v.uiLanguage == MkUiLanguage::german;
                    }},
        PreferencesPersistCase{"theme", std::nullopt,
                    [](PreferencesDialog &d) {
                        choose(d.generalSection()->themeMenu(), int(MkAppThemeMode::black));
                    },
                    [](PreferencesDialog &d) {
                        return d.generalSection()->themeMenu()->currentData().toInt()
                               == int(MkAppThemeMode::black);
                    },
                    [](const MkAppConfig &c, const MkWorkspacePageSettings::Values &) {
                        return c.themeMode() == MkAppThemeMode::black;
                    }},
        PreferencesPersistCase{"spellCheck", PreferencesCategory::editor,
                    [](PreferencesDialog &d) { d.spellCheckBox()->click(); },
                    [](PreferencesDialog &d) { return d.spellCheckBox()->isChecked(); },
                    [](const MkAppConfig &c, const MkWorkspacePageSettings::Values &v) {
                        // A single click must turn the setting on, so this case relies on spell
                        // check being off by default.
                        return c.spellCheckEnabled() && v.spellCheckEnabled;
                    }},
        PreferencesPersistCase{"autoPairSymbol", PreferencesCategory::editor,
                    // "*" is one of the default symbols.
                    [](PreferencesDialog &d) { d.editingSection()->autoPairChips().first()->click(); },
                    [](PreferencesDialog &d) {
                        return !d.editingSection()->autoPairChips().first()->isChecked();
                    },
                    [](const MkAppConfig &c, const MkWorkspacePageSettings::Values &v) {
                        // The symbol "*" has to be gone while "$" stays, which tells the removal
                        // of one symbol from the loss of the whole list.
                        return !c.autoPairMarkdownSyntaxSymbols().contains("*")
                               && !v.autoPairMarkdownSyntaxSymbols.contains("*")
                               && c.autoPairMarkdownSyntaxSymbols().contains("$");
                    }},
        PreferencesPersistCase{"mediaMode", PreferencesCategory::editor,
                    [](PreferencesDialog &d) {
                        choose(d.mediaStorageSection()->modeMenu(), int(MkMediaStorageMode::absolutePath));
                    },
                    [](PreferencesDialog &d) { return d.mediaFolderField()->isEnabled(); },
                    [](const MkAppConfig &c, const MkWorkspacePageSettings::Values &) {
                        return c.mediaStorageMode() == MkMediaStorageMode::absolutePath;
                    }},
        PreferencesPersistCase{"recallModel", PreferencesCategory::recall,
                    [](PreferencesDialog &d) {
                        // This menu carries strings as item data, so choose(), which looks up
                        // integers, can't be used; the steps are the same.
                        QComboBox *menu = d.recallSection()->modelMenu();
                        const int index = menu->findData(QStringLiteral("6.0"));
                        menu->setCurrentIndex(index);
                        Q_EMIT menu->activated(index);
                    },
                    [](PreferencesDialog &d) {
                        // Choosing the model also rebuilds the parameter fields: one is left, and
                        // it shows the default 0.9 with two decimals as "0.90".
                        return d.recallSection()->parameterFields().size() == 1
                               && d.recallSection()->parameterFields().first()->field()->text()
                                      == QStringLiteral("0.90");
                    },
                    [](const MkAppConfig &c, const MkWorkspacePageSettings::Values &v) {
                        const ReviewModelProfile fsrs6(QStringLiteral("6.0"), {0.9});
                        return c.defaultReviewModelProfile() == fsrs6
                               && v.defaultReviewModelProfile == fsrs6;
                    }},
        PreferencesPersistCase{"keyBinding", PreferencesCategory::keyboard,
                    [](PreferencesDialog &d) {
                        // Setting the text alone isn't a user's entry; the Return key commits it
                        // as the new binding.
                        QLineEdit *field =
                            d.hotkeyPanel()->row(MkKeyCommandId::workspaceToggleRightPanel)->field();
                        field->setText(QStringLiteral("Ctrl+Shift+R"));
                        QTest::keyClick(field, Qt::Key_Return);
                    },
                    [](PreferencesDialog &d) {
                        // The reset button is enabled only for a command that differs from its
                        // default, so it shows that the override has been taken over.
                        return d.hotkeyPanel()
                            ->row(MkKeyCommandId::workspaceToggleRightPanel)
                            ->resetButton()
                            ->isEnabled();
                    },
                    [](const MkAppConfig &c, const MkWorkspacePageSettings::Values &) {
                        // The whole map is compared, so an extra override for another command
                        // would fail the case too.
                        return c.keyBindingOverrides()
                               == MkKeyBindingOverrides{{"workspace.toggleRightPanel", {"Ctrl+Shift+R"}}};
                    }}),
    [](const testing::TestParamInfo<PreferencesPersistCase> &info) { return std::string(info.param.name); });

TEST_F(WorkspacePreferencesSettingsTest, AFailedWriteShowsCouldNotSaveConfigAndTheControlKeepsTheValue)
{
    PreferencesDialog &dialog = open(PreferencesCategory::editor);
    // Turned on after the fixture's setup write and the opening of the window, so that only the
    // write caused by the click is refused.
    replacement.failAlwaysWith(5);
    dialog.spellCheckBox()->click();
    // The failure is reported asynchronously, so the messages are polled every 10 ms for up to 300
    // rounds, about three seconds, and the wait ends with the first message. stored() is no help
    // here, since its own write would be refused as well.
    for (int wait = 0; wait < 300 && harness.messages.isEmpty(); ++wait) {
        QTest::qWait(10);
    }
    EXPECT_EQ(harness.messages, QStringList{"Could not save config"});
    // A failed write doesn't roll anything back: the box and the live settings both keep the new
    // value.
    EXPECT_TRUE(dialog.spellCheckBox()->isChecked());
    EXPECT_TRUE(harness.workspace.settings.values().spellCheckEnabled);
}

TEST_F(WorkspacePreferencesSettingsTest, TypingInTheLookupFieldWritesOncePerChange)
{
    PreferencesDialog &dialog = open(PreferencesCategory::editor);
    dialog.lookupUrlField()->clear();
    (void)stored();
    // Reset only after the read-back has waited for the write that clearing the field caused;
    // otherwise that write could land in the count for the typing.
    replacement.writes = 0;
    QTest::keyClicks(dialog.lookupUrlField(), QStringLiteral("abc"));
    const MkAppConfig config = stored();
    // The read-back above writes once more.
    EXPECT_EQ(replacement.writes, 3 + 1);
    EXPECT_EQ(config.lookupUrlTemplate(), "abc");
}

TEST_F(WorkspacePreferencesSettingsTest, ClearedFieldsApplyTheirDefaultsAndStayEmpty)
{
    PreferencesDialog &dialog = open(PreferencesCategory::editor);
    choose(dialog.mediaStorageSection()->modeMenu(), int(MkMediaStorageMode::relativePath));
    // A real value is entered before clearing, so the default has to replace something. Without
    // this step the field might have been empty all along and nothing would have changed.
    dialog.mediaFolderField()->setText(QStringLiteral("media"));
    dialog.mediaFolderField()->clear();
    dialog.lookupUrlField()->setText(QStringLiteral("https://example.org/{word}"));
    dialog.lookupUrlField()->clear();
    const MkAppConfig config = stored();
    // The default goes to the configuration and the live settings but not into the field: "media",
    // then empty, gives "_data" in both places while the user still sees an empty field.
    EXPECT_EQ(dialog.mediaFolderField()->text(), "");
    EXPECT_EQ(config.mediaStoragePath(), "_data");
    EXPECT_EQ(harness.workspace.settings.values().mediaStoragePath, "_data");
    EXPECT_EQ(dialog.lookupUrlField()->text(), "");
    EXPECT_EQ(config.lookupUrlTemplate(), MkAppConfig::defaultLookupUrlTemplate());
    EXPECT_EQ(harness.workspace.settings.values().lookupUrlTemplate,
              MkAppConfig::defaultLookupUrlTemplate());
}

TEST_F(WorkspacePreferencesSettingsTest, ASecondOpeningKeepsTheCopiesOfTheSettings)
{
    PreferencesDialog &dialog = open(PreferencesCategory::editor);
    dialog.spellCheckBox()->click();
    // The window is already open, so this call keeps it and ignores the category it is given.
    harness.settings->openPreferences(PreferencesCategory::general);
    EXPECT_EQ(harness.settings->preferencesDialog(), &dialog);
    EXPECT_EQ(dialog.category(), PreferencesCategory::editor);
    EXPECT_TRUE(dialog.spellCheckBox()->isChecked());
    // The window holds its own copy of the settings; rebuilding it from an older state would lose
    // the click made above.
    EXPECT_TRUE(dialog.current().spellCheckEnabled);
}

TEST_F(WorkspacePreferencesSettingsTest, ACardMadeAfterwardsInTheEditorGetsTheChosenProfile)
{
    // The profile is looked up each time a schedule is asked for, not once when the provider is
    // set. That is what lets a pane opened before the choice use the new profile.
    harness.workspace.services.initialScheduleProvider = [this] {
        return harness.reviewEngine.initialSchedule(
            harness.workspace.settings.values().defaultReviewModelProfile);
    };
    // The note is opened before the profile is chosen, on purpose: an editor that had remembered
    // the profile at opening would fail the comparison below.
    MkDocumentPaneController &pane = harness.workspace.openInNewTab(
        harness.workspace.writeNote(QStringLiteral("rivers.md"), "Which river is longest?\n"));
    PreferencesDialog &dialog = open(PreferencesCategory::recall);
    QComboBox *menu = dialog.recallSection()->modelMenu();
    const int index = menu->findData(QStringLiteral("6.0"));
    menu->setCurrentIndex(index);
    Q_EMIT menu->activated(index);
    QLineEdit *retention = dialog.recallSection()->parameterFields().first()->field();
    // Selecting everything first makes the typed text replace the default "0.90" instead of being
    // added to it.
    retention->selectAll();
    // The comma is typed as a decimal separator, so "0,85" has to be read as 0.85.
    QTest::keyClicks(retention, QStringLiteral("0,85"));
    const ReviewModelProfile chosen(QStringLiteral("6.0"), {0.85});
    EXPECT_EQ(stored().defaultReviewModelProfile(), chosen);

    ASSERT_NE(pane.editor(), nullptr);
    pane.editor()->execute(ToggleCardTagCommand());
    // The card is parsed from the exported source, which shows that the schedule was written into
    // the note's text and not just kept in the editor.
    const QList<SrsCard> cards = CardParser::parseMarkdown(pane.exportSource(), QStringLiteral("rivers.md"));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.first().schedule(), harness.reviewEngine.initialSchedule(chosen));
    // Checked apart from the schedule comparison, so that two schedules without a model can't pass
    // as equal.
    EXPECT_EQ(cards.first().schedule().model(), std::optional<QString>(QStringLiteral("6.0")));
}

class WorkspacePreferencesHotKeyTest : public WorkspacePreferencesSettingsTest
{
protected:
    WorkspacePreferencesHotKeyTest()
    {
        SummonHotKeyActionsDependencies dependencies;
        dependencies.configStore = &store;
        dependencies.window = [this] { return &page; };
        dependencies.service = &service;
        dependencies.timers = &timers;
        summon = std::make_unique<SummonHotKeyActions>(std::move(dependencies));
    }

    MkManualClock clock;
    // Built on the clock, which is why the clock is declared before it.
    MkManualTimerFactory timers{clock};
    MkFakeGlobalHotKeyService service;
};

TEST_F(WorkspacePreferencesHotKeyTest, ClearRemovesTheRegistration)
{
    // The fixture's own harness was built without the summon callbacks, so this test makes a
    // second one on the same page and store.
    MkSettingsControllerHarness withSummon([this](WorkspaceSettingsControllerDependencies &dependencies) {
        dependencies.pageContext = [this] { return &page; };
        dependencies.configStore = &store;
        dependencies.summonHotKey = [this] { return summon->hotKey(); };
        dependencies.applyHotKey = [this](std::optional<MkHotKey> key, bool persist) {
            return summon->applyHotKey(std::move(key), persist);
        };
    });
    withSummon.settings->openPreferences(PreferencesCategory::keyboard);
    PreferencesDialog &dialog = *withSummon.settings->preferencesDialog();
    HotkeyPreferencesPanel *panel = dialog.hotkeyPanel();
    // With no hot key registered there is nothing to clear.
    EXPECT_FALSE(panel->clearButton()->isEnabled());

    // The recorder is clicked first so that it takes the key press that follows as a new hot key.
    QTest::mouseClick(panel->recorder(), Qt::LeftButton);
    QTest::keyClick(panel->recorder(), Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    QApplication::processEvents();
    ASSERT_EQ(service.registeredKeys().size(), 1);
    EXPECT_EQ(service.registeredKeys().first().keyId, 109);
    EXPECT_TRUE(panel->clearButton()->isEnabled());
    EXPECT_TRUE(stored().summonHotKey().has_value());

    // Clearing has to reach four places, each checked below: the registration with the service,
    // the clear button, the recorder's display and the stored configuration.
    QTest::mouseClick(panel->clearButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(service.registeredKeys().isEmpty());
    EXPECT_FALSE(panel->clearButton()->isEnabled());
    EXPECT_FALSE(panel->recorder()->hotKey().has_value());
    EXPECT_FALSE(stored().summonHotKey().has_value());
    // The fixture's destructor closes only the window of its own harness, so this one is closed
    // here.
    withSummon.settings->closePreferences();
}

} // namespace
