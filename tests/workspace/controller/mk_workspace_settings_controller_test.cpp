/*
 * Checks how changed settings travel from the controller to the page's values, the open panes and
 * the configuration store, and what happens when the store cannot be written. The fixture connects
 * the controller to the harness's page, panes and store, and replaces its other outlets with
 * callbacks that record what they get. Most changes show on the page at once while the write is
 * still pending, so tests read the page directly but read the store through stored(), which first
 * lets the pending writes finish.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class WorkspaceSettingsControllerTest : public testing::Test
{
protected:
    // The controller gets plain pointers into the harness and callbacks that write into the
    // fixture's lists, so it must not be used beyond the fixture's life.
    WorkspaceSettingsControllerTest()
    {
        WorkspaceSettingsControllerDependencies dependencies;
        dependencies.settings = &harness.settings;
        dependencies.viewModel = &harness.viewModel;
        dependencies.configStore = &harness.configStore;
        dependencies.openPanes = [this] { return harness.documents.controllers(); };
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        // Appends each call, so a test can see how often autosave was pushed as well as its value.
        dependencies.setAutosaveEnabled = [this](bool enabled) { autosave.append(enabled); };
        // Replaces the list, so it holds the rules of the latest call only.
        dependencies.setWorkspaceIndexExcludeRules =
            [this](const QList<WorkspaceIndexExcludeRule> &rules) { excludeRules = rules; };
        // A coroutine that takes its arguments by value, which keeps them in its own frame. It
        // records the request and finishes without suspending, so no index work runs in these
        // tests.
        dependencies.syncRoot = [this](QString root, WorkspaceSyncReason reason) -> QCoro::Task<void> {
            syncs.append({root, reason});
            co_return;
        };
        settings = std::make_unique<WorkspaceSettingsController>(std::move(dependencies));
    }

    // Waits for the writes started without waiting, which run before this one.
    MkAppConfig stored()
    {
        mkWaitFor(harness.configStore.update([](const MkAppConfig &config) { return config; }));
        return mkWaitFor(harness.configStore.load());
    }

    double zoom() const { return harness.settings.values().documentZoomScale; }

    // Puts a directory where the configuration file was, so the path can no longer be opened as a
    // file. The file has to exist beforehand, because its removal is asserted.
    void breakConfigFile()
    {
        const QString file = harness.configStore.activeFile();
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QDir().mkpath(file));
    }

    // Declared before the controller and therefore destroyed after it, which keeps the pointers
    // the controller holds into it valid.
    MkWorkspaceHarness harness;
    std::unique_ptr<WorkspaceSettingsController> settings;
    QStringList messages;
    QList<bool> autosave;
    QList<WorkspaceIndexExcludeRule> excludeRules;
    QList<std::pair<QString, WorkspaceSyncReason>> syncs;
};

struct ZoomCase
{
    double stored;
    double shown;
};

class WorkspaceZoomClampTest : public testing::TestWithParam<ZoomCase>
{
};

TEST_P(WorkspaceZoomClampTest, ZoomIsTheNearestTenthWithinItsRange)
{
    // Compares the doubles exactly: the result has to be the same number as the literal, with no
    // rounding remainder left over.
    EXPECT_EQ(WorkspaceSettingsController::clampDocumentZoomScale(GetParam().stored),
              GetParam().shown);
}

// The range is 0.7 to 1.8. 1.04 rounds down to 1.0 and 1.05 up to 1.1; 0.2 and 0.55 are lifted to
// the lower end, 3 and 2.5 cut to the upper, and 1.3 passes unchanged.
INSTANTIATE_TEST_SUITE_P(Scales, WorkspaceZoomClampTest,
                         testing::Values(ZoomCase{1.04, 1.0}, ZoomCase{1.05, 1.1},
                                         ZoomCase{0.2, 0.7}, ZoomCase{3, 1.8},
                                         ZoomCase{2.5, 1.8}, ZoomCase{0.55, 0.7},
                                         ZoomCase{1.3, 1.3}));

TEST_F(WorkspaceSettingsControllerTest, TenZoomInsEndAtTheMaximumOnScreenAndStored)
{
    // From 1.0, eight steps of a tenth reach 1.8, so the last two must leave the zoom where it is.
    for (int step = 0; step < 10; ++step) {
        settings->zoomDocumentIn();
    }
    EXPECT_EQ(zoom(), 1.8);
    EXPECT_EQ(stored().documentZoomScale(), 1.8);

    // Two changes without a wait between them: the reset goes to 1.0 and the step to 0.9, and the
    // later one must be what ends up stored.
    settings->resetDocumentZoom();
    settings->zoomDocumentOut();
    EXPECT_EQ(zoom(), 0.9);
    EXPECT_EQ(stored().documentZoomScale(), 0.9);
}

TEST_F(WorkspaceSettingsControllerTest, ZoomingPastTheLimitWritesNothing)
{
    mkWaitFor(settings->applyDocumentZoomScale(0.7));
    // Changes the store behind the controller's back. The page stays at 0.7, so if the step below
    // wrote its clamped value, the stored 1.2 would turn into 0.7.
    mkWaitFor(harness.configStore.update([](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.documentZoomScale = 1.2;
        return config.copyWith(changes);
    }));
    settings->zoomDocumentOut();
    EXPECT_EQ(zoom(), 0.7);
    EXPECT_EQ(stored().documentZoomScale(), 1.2);
}

TEST_F(WorkspaceSettingsControllerTest, AFailedZoomWriteKeepsTheZoomAndSaysSo)
{
    breakConfigFile();
    mkWaitFor(settings->applyDocumentZoomScale(1.4));
    // The page is not rolled back when the write fails; the message is the only sign of it.
    EXPECT_EQ(zoom(), 1.4);
    EXPECT_EQ(messages, QStringList{WorkspaceSettingsController::kConfigSaveFailed});
}

TEST_F(WorkspaceSettingsControllerTest, FontsApplyAtOnceAndAreStored)
{
    settings->selectDocumentFont(QStringLiteral("Serif"));
    settings->selectDocumentCjkFont(QStringLiteral("Noto"));
    // Read before anything is waited for, so the page must have changed ahead of the write.
    EXPECT_EQ(harness.settings.values().documentFontFamily, QStringLiteral("Serif"));
    EXPECT_EQ(stored().documentFontFamily(), QStringLiteral("Serif"));
    EXPECT_EQ(stored().documentCjkFontFamily(), QStringLiteral("Noto"));

    // No value removes the stored family, which is different from storing an empty name.
    settings->selectDocumentFont(std::nullopt);
    EXPECT_FALSE(stored().documentFontFamily().has_value());
}

TEST_F(WorkspaceSettingsControllerTest, MediaStorageReachesEveryPaneAndTheConfiguration)
{
    // Opens another pane, so the loop below covers more than the one the harness starts with.
    harness.session->createNewTabAfterDocument(*harness.documents.controllers().constFirst());
    // A path of blanks falls back to "_data", and both the panes and the store must get that name
    // instead of the blanks.
    mkWaitFor(settings->applyMediaStorage(MkMediaStorageMode::relativePath, QStringLiteral("  ")));
    for (MkDocumentPaneController *pane : harness.documents.controllers()) {
        EXPECT_EQ(pane->mediaStorageMode(), MkMediaStorageMode::relativePath);
        EXPECT_EQ(pane->mediaFolderName(), QStringLiteral("_data"));
    }
    EXPECT_EQ(stored().mediaStorageMode(), MkMediaStorageMode::relativePath);
    EXPECT_EQ(stored().mediaStoragePath(), QStringLiteral("_data"));

    // The last argument turns the write off: the page takes the trimmed "media", while the store
    // keeps the relative mode from before.
    mkWaitFor(settings->applyMediaStorage(MkMediaStorageMode::absolutePath, QStringLiteral(" media "),
                                          false));
    EXPECT_EQ(harness.settings.values().mediaStoragePath, QStringLiteral("media"));
    EXPECT_EQ(stored().mediaStorageMode(), MkMediaStorageMode::relativePath);
}

TEST_F(WorkspaceSettingsControllerTest, ALoadedConfigurationReachesThePageAndThePanes)
{
    MkAppConfig::Changes changes;
    changes.documentAutosaveEnabled = true;
    changes.spellCheckEnabled = true;
    // Above the upper limit on purpose, so the shown 1.8 can be told apart from the 2.5 that the
    // returned configuration keeps.
    changes.documentZoomScale = 2.5;
    changes.documentFontFamily = std::optional<QString>(QStringLiteral("Mono"));
    changes.mediaStorageMode = MkMediaStorageMode::relativePath;
    changes.mediaStoragePath = QStringLiteral("assets");
    // Tabs whose panel is not listed have to end up disabled, such as the file search, although
    // full-text search is on.
    changes.enabledWorkspacePanels =
        QList<MkWorkspacePanel>{MkWorkspacePanel::outline, MkWorkspacePanel::folder,
                                MkWorkspacePanel::fulltext};
    // Without this flag the load would add the default exclusions and write them to the store.
    changes.workspaceIndexExcludeRulesInitialized = true;
    const MkAppConfig applied = mkWaitFor(settings->applyLoadedConfig(MkAppConfig().copyWith(changes)));

    const MkWorkspacePageSettings::Values &values = harness.settings.values();
    EXPECT_EQ(values.documentZoomScale, 1.8);
    EXPECT_EQ(values.documentFontFamily, QStringLiteral("Mono"));
    // A single load pushes autosave twice, both times with the loaded value.
    EXPECT_EQ(autosave, (QList<bool>{true, true}));
    // The loaded configuration says nothing about outline rules, so the built-in ones are used.
    EXPECT_EQ(values.rawOutlineRules, MkDocumentPaneController::defaultRawOutlineRules());
    MkDocumentPaneController *pane = harness.documents.controllers().constFirst();
    EXPECT_TRUE(pane->spellCheckEnabled());
    EXPECT_EQ(pane->mediaFolderName(), QStringLiteral("assets"));
    EXPECT_TRUE(harness.viewModel.isLeftPanelTabEnabled(MkLeftPanelTab::outline));
    EXPECT_FALSE(harness.viewModel.isLeftPanelTabEnabled(MkLeftPanelTab::review));
    EXPECT_TRUE(harness.viewModel.isRightPanelTabEnabled(MkRightPanelTab::files));
    EXPECT_FALSE(harness.viewModel.isRightPanelTabEnabled(MkRightPanelTab::search));
    EXPECT_TRUE(harness.viewModel.isRightPanelTabEnabled(MkRightPanelTab::fullTextSearch));
    // The stored zoom is not rewritten, and loading writes nothing else back.
    EXPECT_EQ(applied.documentZoomScale(), 2.5);
    EXPECT_EQ(stored().documentZoomScale(), 1.0);
    // The active workspace's root exists, so its index is synchronised.
    ASSERT_EQ(syncs.size(), 1);
    EXPECT_EQ(syncs.constFirst().second, WorkspaceSyncReason::settingsChanged);
}

TEST_F(WorkspaceSettingsControllerTest, AnEmptyRuleListMeansNoOutlineRules)
{
    MkAppConfig::Changes changes;
    // A list that is present but empty is a choice and must stay empty; only a missing list brings
    // the built-in rules.
    changes.rawOutlineRules = QList<MkRawOutlineRuleConfig>{};
    changes.workspaceIndexExcludeRulesInitialized = true;
    mkWaitFor(settings->applyLoadedConfig(MkAppConfig().copyWith(changes)));
    EXPECT_TRUE(harness.settings.values().rawOutlineRules.isEmpty());
    EXPECT_TRUE(harness.documents.controllers().constFirst()->rawOutlineRules().isEmpty());
}

TEST_F(WorkspaceSettingsControllerTest, TheDefaultExclusionsAreAddedOnce)
{
    const MkAppConfig applied = mkWaitFor(settings->applyLoadedConfig(MkAppConfig()));
    ASSERT_EQ(applied.workspaceIndexExcludeRules().size(), 2);
    EXPECT_EQ(applied.workspaceIndexExcludeRules().at(0).id(), QStringLiteral("default-dot-folders"));
    EXPECT_EQ(excludeRules.size(), 2);
    // The flag is stored along with the rules, which is what stops a later load from adding them
    // again.
    EXPECT_TRUE(stored().workspaceIndexExcludeRulesInitialized());

    MkAppConfig::Changes changes;
    // Flagged but without rules, like a configuration whose defaults were removed: they must not
    // come back.
    changes.workspaceIndexExcludeRulesInitialized = true;
    const MkAppConfig again = mkWaitFor(settings->applyLoadedConfig(MkAppConfig().copyWith(changes)));
    EXPECT_TRUE(again.workspaceIndexExcludeRules().isEmpty());
}

TEST_F(WorkspaceSettingsControllerTest, AFailedWriteOfTheExclusionsKeepsThemInMemory)
{
    breakConfigFile();
    const MkAppConfig applied = mkWaitFor(settings->applyLoadedConfig(MkAppConfig()));
    EXPECT_EQ(applied.workspaceIndexExcludeRules().size(), 2);
    // Unlike a failed zoom write, this failure stays silent, and the rules still apply to the
    // returned configuration.
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
