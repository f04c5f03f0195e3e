/*
 * Follows a single call, applyLoadedConfig, and checks everything a loaded configuration reaches:
 * page values, panes, tabs, the hot key, index exclusions and synchronisation. It also checks the
 * way back, since values the page cannot use are replaced for display but kept in the returned
 * configuration. Most tests mark the configuration as already initialised, because an unmarked one
 * makes the load add default exclusions and write them to the store.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "srs/scheduling/mk_review_engine.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/support/mk_settings_controller_harness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Marks the exclusions as set up, so a load has no reason to add the defaults. The changes are
// taken by value, so a caller can alter its own copy and use it for another load.
MkAppConfig initialized(MkAppConfig::Changes changes = {})
{
    changes.workspaceIndexExcludeRulesInitialized = true;
    return MkAppConfig().copyWith(changes);
}

// Built anew on each call with equal contents, so one copy can be stored as JSON and another
// compared with what was registered.
MkHotKey controlAltM()
{
    MkHotKey key;
    key.identifier = QStringLiteral("summon");
    key.keyId = 109;
    key.modifiers = QList<MkHotKeyModifier>{MkHotKeyModifier::control, MkHotKeyModifier::alt};
    return key;
}

class WorkspaceSettingsLoadTest : public testing::Test
{
protected:
    // Returns the configuration as applied, which can differ from the argument, for example by the
    // added default exclusions.
    MkAppConfig load(const MkAppConfig &config)
    {
        return mkWaitFor(harness.settings->applyLoadedConfig(config));
    }

    // Two members are called settings: harness.settings is the controller under test, while
    // harness.workspace.settings holds the values the page shows.
    const MkWorkspacePageSettings::Values &values() const { return harness.workspace.settings.values(); }

    MkSettingsControllerHarness harness;
};

// The stored rules are optional because a missing list and an empty one lead to different results.
// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct OutlineRulesCase
{
    const char *name;
    std::optional<QList<MkRawOutlineRuleConfig>> stored;
    QList<MkOutlineRule> expected;
};

// Adds the parameter through WithParamInterface, because the base fixture already derives from
// testing::Test.
class WorkspaceSettingsLoadOutlineTest : public WorkspaceSettingsLoadTest,
                                         public testing::WithParamInterface<OutlineRulesCase>
{
};

TEST_P(WorkspaceSettingsLoadOutlineTest, StoredRulesOrTheBuiltInOnesReachThePageAndThePanes)
{
    MkAppConfig::Changes changes;
    changes.rawOutlineRules = GetParam().stored;
    load(initialized(changes));
    EXPECT_EQ(values().rawOutlineRules, GetParam().expected);
    EXPECT_EQ(harness.workspace.documents.controllers().constFirst()->rawOutlineRules(),
              GetParam().expected);
}

// Covers the three outcomes: a missing list gives the built-in rules, an empty one gives none, and
// a stored "Part *" at level 2 arrives as the matching outline rule.
INSTANTIATE_TEST_SUITE_P(
    Rules, WorkspaceSettingsLoadOutlineTest,
    testing::Values(
        OutlineRulesCase{"missing", std::nullopt, MkDocumentPaneController::defaultRawOutlineRules()},
        OutlineRulesCase{"empty", QList<MkRawOutlineRuleConfig>{}, {}},
        OutlineRulesCase{"stored",
                         QList<MkRawOutlineRuleConfig>{
                             {QStringLiteral("Part *"), 2, MkOutlinePatternSyntax::simple}},
                         {MkOutlineRule(QStringLiteral("Part *"), 2, MkOutlinePatternSyntax::simple)}}),
    [](const testing::TestParamInfo<OutlineRulesCase> &info) { return info.param.name; });

// Needs no fixture, as the function is static. Instantiated tests carry the prefix "Rules/" in
// their suite name, so this plain test does not mix with them.
TEST(WorkspaceSettingsLoadOutlineTest, BuiltInRulesAreTheSixDefaults)
{
    const QList<MkOutlineRule> rules = WorkspaceSettingsController::effectiveRawOutlineRules(std::nullopt);
    // Fatal, so the reads at fixed positions below cannot go past the end of the list.
    ASSERT_EQ(rules.size(), 6);
    EXPECT_EQ(rules.at(0), MkOutlineRule(QStringLiteral("# {*}"), 1, MkOutlinePatternSyntax::simple));
    EXPECT_EQ(rules.at(4), MkOutlineRule(QStringLiteral("chap. *"), 1, MkOutlinePatternSyntax::simple));
    EXPECT_EQ(rules.at(5).syntax(), MkOutlinePatternSyntax::regex);
}

struct StoredZoomCase
{
    double stored;
    double shown;
};

class WorkspaceSettingsLoadZoomTest : public WorkspaceSettingsLoadTest,
                                      public testing::WithParamInterface<StoredZoomCase>
{
};

TEST_P(WorkspaceSettingsLoadZoomTest, StoredZoomIsShownClampedAndKeptAsStored)
{
    MkAppConfig::Changes changes;
    changes.documentZoomScale = GetParam().stored;
    // Puts the same zoom into the file before the load, so a load that wrote the clamped value
    // back would be noticed.
    harness.store(changes);
    const MkAppConfig applied = load(initialized(changes));
    EXPECT_EQ(values().documentZoomScale, GetParam().shown);
    EXPECT_EQ(applied.documentZoomScale(), GetParam().stored);
    // The file keeps the number as it was written (reading clamps it).
    QFile file(harness.workspace.configStore.activeFile());
    // Parses the file itself instead of asking the store, whose clamped answer would hide the
    // number really written.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const MkJson stored = MkJson::parse(file.readAll().toStdString());
    EXPECT_EQ(stored.at("documentZoomScale").get<double>(), GetParam().stored);
}

// Each stored number differs from the one shown (2.5 becomes 1.8, 0.55 becomes 0.7, 1.05 becomes
// 1.1, 1.04 becomes 1.0), so mixing up the two fails in every case.
INSTANTIATE_TEST_SUITE_P(Scales, WorkspaceSettingsLoadZoomTest,
                         testing::Values(StoredZoomCase{2.5, 1.8}, StoredZoomCase{0.55, 0.7},
                                         StoredZoomCase{1.05, 1.1}, StoredZoomCase{1.04, 1.0}));

TEST_F(WorkspaceSettingsLoadTest, AnUnsupportedReviewModelShowsTheDefaultProfileAndKeepsTheStoredOne)
{
    MkAppConfig::Changes changes;
    // The model name is one the review engine does not support, so the page has to fall back while
    // the returned configuration keeps the name.
    changes.defaultReviewModelProfile = ReviewModelProfile(QStringLiteral("9.9"), {0.5});
    const MkAppConfig applied = load(initialized(changes));
    EXPECT_EQ(values().defaultReviewModelProfile, ReviewEngine::defaultProfile());
    EXPECT_EQ(applied.defaultReviewModelProfile().model(), QStringLiteral("9.9"));
}

TEST_F(WorkspaceSettingsLoadTest, WithoutAnActiveWorkspaceOrItsRootNothingIsSynchronised)
{
    // The plain case first: workspace and root both exist, so one request is recorded. It shows
    // that the empty lists further down come from what was taken away.
    load(initialized());
    ASSERT_EQ(harness.syncs.size(), 1);
    EXPECT_EQ(harness.syncs.constFirst().first, harness.workspace.root());
    EXPECT_EQ(harness.syncs.constFirst().second, WorkspaceSyncReason::settingsChanged);

    // Emptied so that the next check sees only the requests of the load that follows.
    harness.syncs.clear();
    ASSERT_TRUE(QDir(harness.workspace.root()).removeRecursively());
    load(initialized());
    EXPECT_TRUE(harness.syncs.isEmpty());

    harness.workspace.viewModel.setLocalWorkspaces(std::nullopt, {});
    load(initialized());
    EXPECT_TRUE(harness.syncs.isEmpty());
}

TEST_F(WorkspaceSettingsLoadTest, TheDefaultExclusionsAreAddedOnceAndAFlaggedConfigurationIsKept)
{
    const MkAppConfig applied = load(MkAppConfig());
    ASSERT_EQ(applied.workspaceIndexExcludeRules().size(), 2);
    EXPECT_EQ(applied.workspaceIndexExcludeRules().at(0).id(), QStringLiteral("default-dot-folders"));
    EXPECT_EQ(applied.workspaceIndexExcludeRules().at(1).id(),
              QStringLiteral("default-sync-conflict"));
    // The same two rules must arrive in three places: the index callback, the returned
    // configuration and the store.
    EXPECT_EQ(harness.excludeRules, applied.workspaceIndexExcludeRules());
    EXPECT_EQ(harness.stored().workspaceIndexExcludeRules(), applied.workspaceIndexExcludeRules());

    const MkAppConfig flagged = initialized();
    const MkAppConfig again = load(flagged);
    // Comparing fingerprints covers the configuration as a whole, so a change to some other
    // setting would be caught as well.
    EXPECT_EQ(again.fingerprint(), flagged.fingerprint());
    // The first load left two rules here, so the flagged load must have passed on its empty list
    // in their place.
    EXPECT_TRUE(harness.excludeRules.isEmpty());
}

TEST_F(WorkspaceSettingsLoadTest, PanelsWithoutFileSearchHideOnlyThatTab)
{
    MkAppConfig::Changes changes;
    // File search is the panel left out. Full-text search has its own entry, so its tab must stay
    // even though both sit in the right panel.
    changes.enabledWorkspacePanels = QList<MkWorkspacePanel>{
        MkWorkspacePanel::outline, MkWorkspacePanel::recall, MkWorkspacePanel::todo,
        MkWorkspacePanel::folder, MkWorkspacePanel::fulltext};
    load(initialized(changes));
    const MkWorkspaceViewModel &viewModel = harness.workspace.viewModel;
    EXPECT_FALSE(viewModel.isRightPanelTabEnabled(MkRightPanelTab::search));
    EXPECT_TRUE(viewModel.isRightPanelTabEnabled(MkRightPanelTab::files));
    EXPECT_TRUE(viewModel.isRightPanelTabEnabled(MkRightPanelTab::fullTextSearch));
    EXPECT_TRUE(viewModel.isLeftPanelTabEnabled(MkLeftPanelTab::todo));
}

TEST_F(WorkspaceSettingsLoadTest, AStoredSummonHotKeyIsRegisteredWithoutPersistingAndABrokenOneIsSkipped)
{
    MkAppConfig::Changes changes;
    // The configuration holds the hot key as plain JSON, so a malformed one can get as far as the
    // load and has to be dealt with there.
    changes.summonHotKey = std::optional<MkJson>(controlAltM().toJson());
    load(initialized(changes));
    ASSERT_EQ(harness.hotKeys.size(), 1);
    EXPECT_EQ(harness.hotKeys.constFirst().first, controlAltM());
    // The second value tells whether the key should be saved. It came from the configuration, so
    // saving it again is not asked for.
    EXPECT_FALSE(harness.hotKeys.constFirst().second);

    changes.summonHotKey = std::optional<MkJson>(MkJson{{"identifier", "summon"}, {"key", "M"}});
    load(initialized(changes));
    // Still the one entry from the first load: the broken key was neither registered nor allowed
    // to stop the load.
    EXPECT_EQ(harness.hotKeys.size(), 1);
}

TEST_F(WorkspaceSettingsLoadTest, LoadingPushesEditorSettingsIntoThePanesAndWritesOnlyTheDefaultRules)
{
    // Opened before the load, because the settings are pushed into the panes that are open at that
    // moment.
    MkDocumentPaneController &second =
        harness.workspace.openInNewTab(harness.workspace.writeNote(QStringLiteral("b.txt")));
    MkAppConfig::Changes changes;
    changes.spellCheckEnabled = true;
    changes.autoCorrectTypingEnabled = false;
    changes.autoPairMarkdownSyntaxEnabled = false;
    changes.autoPairMarkdownSyntaxSymbols = QStringList{QStringLiteral("*")};
    changes.lookupUrlTemplate = QStringLiteral("https://words.example/?w={word}");
    changes.mediaStorageMode = MkMediaStorageMode::relativePath;
    changes.mediaStoragePath = QStringLiteral("pictures");
    changes.documentAutosaveEnabled = true;
    changes.keyBindingOverrides = MkKeyBindingOverrides{{QStringLiteral("scrollToTop"), {}}};
    changes.documentZoomScale = 1.4;
    // Taken before the load as the base of the last check: this configuration plus the default
    // exclusions is all the file may contain afterwards. If the load also stored its own values,
    // such as the zoom of 1.4, the fingerprints would differ.
    const MkAppConfig before = harness.stored();
    // Deliberately loaded without the initialised flag, so the load does write, and the test can
    // tell what goes into that write.
    load(MkAppConfig().copyWith(changes));

    for (MkDocumentPaneController *pane : harness.workspace.documents.controllers()) {
        EXPECT_TRUE(pane->spellCheckEnabled());
        EXPECT_FALSE(pane->autoCorrectTypingEnabled());
        EXPECT_FALSE(pane->autoPairMarkdownSyntaxEnabled());
        EXPECT_EQ(pane->autoPairMarkdownSyntaxSymbols(), QStringList{QStringLiteral("*")});
        EXPECT_EQ(pane->lookupUrlTemplate(), QStringLiteral("https://words.example/?w={word}"));
        EXPECT_EQ(pane->mediaFolderName(), QStringLiteral("pictures"));
    }
    EXPECT_TRUE(second.spellCheckEnabled());
    EXPECT_FALSE(harness.autosave.isEmpty());
    // Only the last call counts here, since one load may push autosave more than once.
    EXPECT_TRUE(harness.autosave.constLast());
    ASSERT_FALSE(harness.keymaps.isEmpty());
    EXPECT_EQ(values().keyBindingOverrides, changes.keyBindingOverrides);

    // The file gained the default exclusions and nothing of what was loaded.
    EXPECT_EQ(harness.stored().fingerprint(), initializeWorkspaceFileRules(before).fingerprint());
}

} // namespace
