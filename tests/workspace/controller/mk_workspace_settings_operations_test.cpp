/*
 * Runs the settings controller's apply operations against a harness and checks where each setting
 * lands: in the page's in-memory values, in the open document panes and in the configuration read
 * back from storage. Each test waits for the operation with mkWaitFor before looking at any of
 * these, because the operations are coroutines. One parameterised suite puts several operations
 * through the same persistence check; the single tests cover trimmed or defaulted input, refused
 * input, a save that fails, and effects on tabs, key maps and index syncs. The harness is a
 * fixture member, so each test starts with its own.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "key_commands/mk_key_command_id.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/support/mk_settings_controller_harness.h"
#include "support/mk_test_process.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// values() hands out a reference to live state, so a test that needs an earlier value has to copy
// the field before it runs the operation, as the outline and profile tests do with `before`.
// panes() returns the list itself by value, but the controllers in it are the live ones.
class WorkspaceSettingsOperationsTest : public testing::Test
{
protected:
    const MkWorkspacePageSettings::Values &values() const { return harness.workspace.settings.values(); }
    QList<MkDocumentPaneController *> panes() const { return harness.workspace.documents.controllers(); }
    WorkspaceSettingsController &settings() { return *harness.settings; }

    // A held lock fails a write after half a second instead of the product's two.
    MkSettingsControllerHarness harness{{}, std::chrono::milliseconds(500)};
};

// One persisting operation and the field it writes.
struct PersistCase
{
    // Becomes the last part of the generated test name, so GoogleTest needs it to be unique within
    // the suite and made of letters, digits or underscores.
    const char *name;
    // Returns the controller's own task without waiting for it; the test body does the waiting.
    std::function<QCoro::Task<void>(WorkspaceSettingsController &)> apply;
    // Adds the one field that `apply` should have written to a change set that already holds the
    // other store's edits.
    std::function<void(MkAppConfig::Changes &)> expectedChange;
};

class WorkspaceSettingsPersistTest : public WorkspaceSettingsOperationsTest,
                                     public testing::WithParamInterface<PersistCase>
{
};

// A second store edits the configuration first, then the operation under test saves. If that save
// wrote back a copy read earlier, the second store's edits would be lost. For the "theme" case the
// result must be the starting configuration plus e-ink mode on, zoom 1.3 and the black theme, and
// nothing else.
TEST_P(WorkspaceSettingsPersistTest, WritesOnlyItsFieldOverWhatAnotherStoreChanged)
{
    // These must be the folders that the harness's store uses as well. With other folders the
    // e-ink and zoom edits would never turn up in harness.stored(), and the comparison below would
    // fail.
    MkAppConfigStore other(MkAppConfigLocations::fixed(
        harness.workspace.m_folder.filePath(QStringLiteral("exe")),
        harness.workspace.m_folder.filePath(QStringLiteral("config"))));
    // Taken before either write, so the expected configuration can be built up from a state that
    // neither has touched.
    const MkAppConfig before = harness.stored();
    // The store hands the callback a configuration and takes back the one to save; copyWith alters
    // just the fields set in `changes`.
    mkWaitFor(other.update([](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.eInkModeEnabled = true;
        changes.documentZoomScale = 1.3;
        return config.copyWith(changes);
    }));

    mkWaitFor(GetParam().apply(settings()));

    MkAppConfig::Changes expected;
    expected.eInkModeEnabled = true;
    expected.documentZoomScale = 1.3;
    GetParam().expectedChange(expected);
    // Comparing fingerprints instead of single fields also catches an operation that changes a
    // setting it has no business with.
    EXPECT_EQ(QString::fromUtf8(harness.stored().fingerprint()),
              QString::fromUtf8(before.copyWith(expected).fingerprint()));
    EXPECT_TRUE(harness.messages.isEmpty());
}

// A new persisting operation joins the check as one more PersistCase here, with the call and the
// field it should change. The lambda at the end turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Operations, WorkspaceSettingsPersistTest,
    testing::Values(
        PersistCase{"language",
                    [](WorkspaceSettingsController &s) { return s.applyUiLanguage(MkUiLanguage::german); },
                    [](MkAppConfig::Changes &c) { c.uiLanguage = MkUiLanguage::german; }},
        PersistCase{"theme",
                    [](WorkspaceSettingsController &s) { return s.applyAppThemeMode(MkAppThemeMode::black); },
                    [](MkAppConfig::Changes &c) { c.themeMode = MkAppThemeMode::black; }},
        PersistCase{"spellCheck",
                    [](WorkspaceSettingsController &s) { return s.applySpellCheckEnabled(true); },
                    [](MkAppConfig::Changes &c) { c.spellCheckEnabled = true; }},
        PersistCase{"symbols",
                    [](WorkspaceSettingsController &s) {
                        // "$" is passed twice on purpose: the stored list keeps the first of equal
                        // symbols in the order given, so {$, *, $} becomes {$, *}.
                        return s.applyAutoPairMarkdownSyntaxSymbols(
                            {QStringLiteral("$"), QStringLiteral("*"), QStringLiteral("$")});
                    },
                    [](MkAppConfig::Changes &c) {
                        c.autoPairMarkdownSyntaxSymbols = QStringList{QStringLiteral("$"), QStringLiteral("*")};
                    }},
        PersistCase{"dictionary",
                    [](WorkspaceSettingsController &s) {
                        return s.applyCustomDictionaryDestination(MkCustomDictionaryDestination::workspace);
                    },
                    [](MkAppConfig::Changes &c) {
                        c.customDictionaryDestination = MkCustomDictionaryDestination::workspace;
                    }},
        PersistCase{"contextMenu",
                    [](WorkspaceSettingsController &s) {
                        return s.applyContextMenuPreferences(
                            MkContextMenuPreferences({MkContextMenuAction::onlineSearch}));
                    },
                    [](MkAppConfig::Changes &c) {
                        c.contextMenuPreferences = MkContextMenuPreferences({MkContextMenuAction::onlineSearch});
                    }},
        PersistCase{"profile",
                    [](WorkspaceSettingsController &s) {
                        // The engine's own default is used because the controller lets a profile
                        // it refuses escape as an exception, as the last test of this suite shows
                        // with another one.
                        return s.applyDefaultReviewModelProfile(ReviewEngine::defaultProfile());
                    },
                    [](MkAppConfig::Changes &c) { c.defaultReviewModelProfile = ReviewEngine::defaultProfile(); }}),
    [](const testing::TestParamInfo<PersistCase> &info) { return info.param.name; });

// With false as the second argument the operation still updates the page's values but leaves the
// stored configuration as it was, which the equal fingerprints show.
TEST_F(WorkspaceSettingsOperationsTest, WithoutPersistingNothingIsWritten)
{
    const MkAppConfig before = harness.stored();
    mkWaitFor(settings().applySpellCheckEnabled(true, false));
    mkWaitFor(settings().applyUiLanguage(MkUiLanguage::french, false));
    EXPECT_TRUE(values().spellCheckEnabled);
    EXPECT_EQ(values().uiLanguage, MkUiLanguage::french);
    EXPECT_EQ(harness.stored().fingerprint(), before.fingerprint());
}

// A setting takes effect in the editors even when it can't be saved. The test makes the write fail
// by letting another process hold the configuration lock for the whole operation.
TEST_F(WorkspaceSettingsOperationsTest, AHeldConfigLockStillSwitchesSpellCheckingAndSaysTheSaveFailed)
{
    // Has to be the very file the store locks, here the active configuration file's path with
    // ".lock" added; otherwise the write would go through and no failure would be seen.
    const QString lockFile = harness.workspace.configStore.activeFile() + QStringLiteral(".lock");
    QProcess holder;
    // flock takes the exclusive lock and then runs the shell command, which prints a word and
    // blocks on `read`. The lock stays held for as long as that shell waits for input. The test
    // needs flock on the PATH.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-x"), lockFile, QStringLiteral("-c"),
                  QStringLiteral("echo held; read line")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    // A started process need not hold the lock yet. "held" is printed only once flock has it, so
    // waiting for that output rules out a race with the save below.
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_TRUE(holder.readAllStandardOutput().contains("held"));

    QSignalSpy told(&panes().constFirst()->editorAdapter(), &NoteEditorAdapter::changed);
    // Returns normally although the save fails: the failure comes back as a message, not as an
    // exception, which mkWaitFor would pass on.
    mkWaitFor(settings().applySpellCheckEnabled(true));
    EXPECT_TRUE(panes().constFirst()->spellCheckEnabled());
    EXPECT_GT(told.count(), 0);
    EXPECT_EQ(harness.messages, QStringList{WorkspaceSettingsController::kConfigSaveFailed});

    // The holder lets go once its input ends.
    holder.closeWriteChannel();
    EXPECT_TRUE(mkChildEnded(holder, 10000));
    // Read after the holder has ended. The pane has spell checking on while storage still says
    // off, so a failed save neither undoes the live change nor gets written later by the time of
    // this check.
    EXPECT_FALSE(harness.stored().spellCheckEnabled());
}

TEST_F(WorkspaceSettingsOperationsTest, SpellCheckingOffTellsOnlyThePaneThatHadItOn)
{
    // The new tab gives a second pane next to the one the harness starts with, which stays first
    // in the list.
    MkDocumentPaneController &second =
        harness.workspace.openInNewTab(harness.workspace.writeNote(QStringLiteral("b.md")));
    MkDocumentPaneController &first = *panes().constFirst();
    // Set on the pane directly, past the settings controller, so that the two panes differ. It
    // must come before the spies are created, or its own notification would be counted as one from
    // the operation.
    first.setSpellCheckEnabled(true);
    ASSERT_FALSE(second.spellCheckEnabled());
    QSignalSpy firstTold(&first.editorAdapter(), &NoteEditorAdapter::changed);
    QSignalSpy secondTold(&second.editorAdapter(), &NoteEditorAdapter::changed);

    mkWaitFor(settings().applySpellCheckEnabled(false));
    EXPECT_FALSE(first.spellCheckEnabled());
    EXPECT_GT(firstTold.count(), 0);
    // The second pane was off already, so it gets no change signal; telling it anyway would
    // announce a change that did not happen.
    EXPECT_EQ(secondTold.count(), 0);
}

// A template of nothing but spaces counts as no template, and the built-in one takes its place in
// the values, in every pane and in storage.
TEST_F(WorkspaceSettingsOperationsTest, ABlankLookupTemplateStoresAndHandsOnTheBuiltInOne)
{
    harness.workspace.openInNewTab(harness.workspace.writeNote(QStringLiteral("b.md")));
    // Stores a custom template first. Without this step the default found below could simply be
    // the value the test started with.
    mkWaitFor(settings().applyLookupUrlTemplate(QStringLiteral("https://x.example/{word}")));
    mkWaitFor(settings().applyLookupUrlTemplate(QStringLiteral("   ")));
    EXPECT_EQ(values().lookupUrlTemplate, MkAppConfig::defaultLookupUrlTemplate());
    for (MkDocumentPaneController *pane : panes()) {
        EXPECT_EQ(pane->lookupUrlTemplate(), MkAppConfig::defaultLookupUrlTemplate());
    }
    EXPECT_EQ(harness.stored().lookupUrlTemplate(), MkAppConfig::defaultLookupUrlTemplate());

    // For a template with content only the outer spaces go: two in front and one behind are
    // dropped, and the {query} placeholder is kept.
    mkWaitFor(settings().applyOnlineSearchUrlTemplate(QStringLiteral("  https://s.example/{query} ")));
    EXPECT_EQ(harness.stored().onlineSearchUrlTemplate(), QStringLiteral("https://s.example/{query}"));
    EXPECT_EQ(panes().constFirst()->onlineSearchUrlTemplate(),
              QStringLiteral("https://s.example/{query}"));
}

// Trimming turns "  media  " into "media", while an empty name falls back to "_data". The fallback
// replaces the folder name alone; the storage mode passed in is kept.
TEST_F(WorkspaceSettingsOperationsTest, MediaFolderIsTrimmedOrDefaulted)
{
    mkWaitFor(settings().applyMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("  media  ")));
    EXPECT_EQ(harness.stored().mediaStoragePath(), QStringLiteral("media"));
    EXPECT_EQ(panes().constFirst()->mediaFolderName(), QStringLiteral("media"));
    mkWaitFor(settings().applyMediaStorage(MkMediaStorageMode::relativePath, QString()));
    EXPECT_EQ(harness.stored().mediaStoragePath(), QStringLiteral("_data"));
    EXPECT_EQ(harness.stored().mediaStorageMode(), MkMediaStorageMode::relativePath);
}

TEST_F(WorkspaceSettingsOperationsTest, DisablingTheTodoPanelHidesItsTabAndStoresTheOthers)
{
    mkWaitFor(settings().applyWorkspacePanelEnabled(MkWorkspacePanel::todo, false));
    EXPECT_FALSE(harness.workspace.viewModel.isLeftPanelTabEnabled(MkLeftPanelTab::todo));
    // List equality also compares order, so this fixes the order in which the remaining five
    // panels are stored.
    EXPECT_EQ(harness.stored().enabledWorkspacePanels(),
              (QList<MkWorkspacePanel>{MkWorkspacePanel::outline, MkWorkspacePanel::recall,
                                       MkWorkspacePanel::folder, MkWorkspacePanel::files,
                                       MkWorkspacePanel::fulltext}));

    mkWaitFor(settings().applyWorkspacePanelEnabled(MkWorkspacePanel::todo, true));
    EXPECT_TRUE(harness.workspace.viewModel.isLeftPanelTabEnabled(MkLeftPanelTab::todo));
    EXPECT_EQ(harness.stored().enabledWorkspacePanels().size(), 6);

    // The set is read from the tabs: one switched off elsewhere is not stored as on.
    harness.workspace.viewModel.setRightPanelTabEnabled(MkRightPanelTab::search, false);
    // Recall is on already, so the call matters here for the save it causes. The search tab on the
    // right stands for the `files` panel, and with that tab off `files` must be missing from the
    // stored set.
    mkWaitFor(settings().applyWorkspacePanelEnabled(MkWorkspacePanel::recall, true));
    EXPECT_FALSE(harness.stored().enabledWorkspacePanels().contains(MkWorkspacePanel::files));
}

TEST_F(WorkspaceSettingsOperationsTest, ExcludeRulesDropBlankPatternsAndSynchroniseTheLocalRoot)
{
    // The two rules share their type and last argument, so the blank pattern is what sets r2 apart
    // and gets it dropped.
    const WorkspaceIndexExcludeRule kept(QStringLiteral("r1"), WorkspaceIndexExcludeRuleType::pathPattern,
                                         QStringLiteral("node_modules/"), true);
    const WorkspaceIndexExcludeRule blank(QStringLiteral("r2"), WorkspaceIndexExcludeRuleType::pathPattern,
                                          QStringLiteral("   "), true);
    mkWaitFor(settings().applyWorkspaceIndexExcludeRules({kept, blank}));
    const MkAppConfig stored = harness.stored();
    EXPECT_EQ(stored.workspaceIndexExcludeRules(), QList<WorkspaceIndexExcludeRule>{kept});
    EXPECT_TRUE(stored.workspaceIndexExcludeRulesInitialized());
    EXPECT_EQ(values().workspaceIndexExcludeRules, QList<WorkspaceIndexExcludeRule>{kept});
    EXPECT_EQ(harness.excludeRules, QList<WorkspaceIndexExcludeRule>{kept});
    // Stops the test here if nothing was synced, since constFirst() on an empty list is undefined.
    // Exactly one sync is expected for the whole list of rules, not one for each.
    ASSERT_EQ(harness.syncs.size(), 1);
    EXPECT_EQ(harness.syncs.constFirst().first, harness.workspace.root());
    EXPECT_EQ(harness.syncs.constFirst().second, WorkspaceSyncReason::settingsChanged);
}

TEST_F(WorkspaceSettingsOperationsTest, ExcludeRulesWithoutAnActiveWorkspaceStartNothing)
{
    // Leaves no active workspace and an empty list, so there is no root to synchronise.
    harness.workspace.viewModel.setLocalWorkspaces(std::nullopt, {});
    bool rebuilt = false;
    // Stands in for the cloud index rebuild and just records that it was called; co_return is what
    // makes the lambda a coroutine. The rules are still stored below, but neither a sync nor a
    // rebuild may follow.
    harness.workspace.viewModel.rebuildCloudSearchIndex = [&rebuilt]() -> QCoro::Task<void> {
        rebuilt = true;
        co_return;
    };
    const WorkspaceIndexExcludeRule rule(QStringLiteral("r1"), WorkspaceIndexExcludeRuleType::pathPattern,
                                         QStringLiteral("build/"), true);
    mkWaitFor(settings().applyWorkspaceIndexExcludeRules({rule}));
    EXPECT_EQ(harness.stored().workspaceIndexExcludeRules(), QList<WorkspaceIndexExcludeRule>{rule});
    EXPECT_TRUE(harness.syncs.isEmpty());
    EXPECT_FALSE(rebuilt);
}

// One bad rule rejects the whole list, including the valid rule before it. Levels run from 1 to 6,
// so 7 is refused, and the message counts rules from 1: the entry at index 1 is reported as "Rule
// 2".
TEST_F(WorkspaceSettingsOperationsTest, OutlineRulesWithABadLevelChangeNothing)
{
    const QList<MkOutlineRule> before = values().rawOutlineRules;
    const MkAppConfig storedBefore = harness.stored();
    mkWaitFor(settings().applyRawOutlineRules(
        {MkOutlineRule(QStringLiteral("Part *"), 1, MkOutlinePatternSyntax::simple),
         MkOutlineRule(QStringLiteral("Chapter *"), 7, MkOutlinePatternSyntax::simple)}));
    EXPECT_EQ(harness.messages,
              QStringList{QStringLiteral("Rule 2 must use a heading level from 1 to 6.")});
    EXPECT_EQ(values().rawOutlineRules, before);
    EXPECT_EQ(harness.stored().fingerprint(), storedBefore.fingerprint());
}

TEST_F(WorkspaceSettingsOperationsTest, AcceptedOutlineRulesReachPlainTextPanesAndAreStoredTrimmed)
{
    // Of the four lines only "Part One" and "Part Two" match the pattern "Part *", which gives the
    // two outline items expected below.
    const QString note = harness.workspace.writeNote(QStringLiteral("book.txt"),
                                                     "Intro\nPart One\nbody\nPart Two\n");
    // Opened before the rules are applied, so the operation has to reach a pane that is already
    // showing the note.
    MkDocumentPaneController &pane = harness.workspace.openInNewTab(note);
    mkWaitFor(settings().applyRawOutlineRules(
        {MkOutlineRule(QStringLiteral("  Part *  "), 2, MkOutlinePatternSyntax::simple)}));
    const QList<MkOutlineRule> expected{
        MkOutlineRule(QStringLiteral("Part *"), 2, MkOutlinePatternSyntax::simple)};
    EXPECT_EQ(values().rawOutlineRules, expected);
    EXPECT_EQ(pane.outlineRules(), std::optional<QList<MkOutlineRule>>(expected));
    const QList<NoteOutlineItem> items = pane.outlineItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).level(), 2);
    // Storage keeps the rules in their own config type and as an optional; the assertion that
    // follows guards the dereference.
    const std::optional<QList<MkRawOutlineRuleConfig>> stored = harness.stored().rawOutlineRules();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, (QList<MkRawOutlineRuleConfig>{
                           {QStringLiteral("Part *"), 2, MkOutlinePatternSyntax::simple}}));
    EXPECT_TRUE(harness.messages.isEmpty());
}

TEST_F(WorkspaceSettingsOperationsTest, KeyOverridesReachTheKeyActionsAndEveryEditorAndAreStored)
{
    harness.workspace.openInNewTab(harness.workspace.writeNote(QStringLiteral("b.md")));
    const QString code = toCode(MkKeyCommandId::editorScrollTop);
    // Overrides are keyed by the command's code, and each code maps to a list of sequences. "t t"
    // is a single sequence of two strokes, so the lookups below pass both strokes together.
    const MkKeyBindingOverrides overrides{{code, {QStringLiteral("t t")}}};
    mkWaitFor(settings().applyKeyBindingOverrides(overrides));
    const QList<MkKeyStroke> strokes = MkKeySequence::parse(QStringLiteral("t t"))->strokes();
    EXPECT_EQ(values().keyBindingOverrides, overrides);
    EXPECT_EQ(values().resolvedKeymap.resolveSequence(MkKeyCommandScope::editorView, strokes),
              MkKeyCommandId::editorScrollTop);
    // The page's keymap operation received the same map.
    ASSERT_EQ(harness.keymaps.size(), 1);
    EXPECT_EQ(harness.keymaps.constFirst().resolveSequence(MkKeyCommandScope::editorView, strokes),
              MkKeyCommandId::editorScrollTop);
    EXPECT_EQ(harness.stored().keyBindingOverrides(), overrides);
}

// Unlike a bad outline rule, which ends in a message, a refused profile throws, and the exception
// travels through the task and mkWaitFor to the caller. The page's value must still be the old one
// afterwards.
TEST_F(WorkspaceSettingsOperationsTest, AProfileTheEngineRefusesPropagatesAndChangesNothing)
{
    const ReviewModelProfile before = values().defaultReviewModelProfile;
    EXPECT_ANY_THROW(mkWaitFor(settings().applyDefaultReviewModelProfile(
        ReviewModelProfile(QStringLiteral("9.9")))));
    EXPECT_EQ(values().defaultReviewModelProfile, before);
}

} // namespace
