/*
 * Checks that an exclusion pattern typed into the preferences window travels the whole way to the
 * search index. The fixture wires the settings controller's callbacks to the search controller of
 * its base class: new rules go to setWorkspaceIndexExcludeRules, and the sync that follows goes to
 * syncRoot, with its reason noted. Tests type a pattern, pump events until the index reflects it,
 * then compare indexed files, sync reasons and the stored configuration.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "search/controller/mk_note_search_controller_test_support.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "workspace/support/mk_settings_controller_harness.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A pattern added in the preferences reaches a real search index of the active workspace.
class WorkspacePreferencesExclusionsTest : public NoteSearchControllerFixture
{
protected:
    WorkspacePreferencesExclusionsTest()
        : harness([this](WorkspaceSettingsControllerDependencies &dependencies) {
              dependencies.pageContext = [this] { return &page; };
              dependencies.setWorkspaceIndexExcludeRules =
                  [this](const QList<WorkspaceIndexExcludeRule> &rules) {
                      controller->setWorkspaceIndexExcludeRules(rules);
                  };
              dependencies.syncRoot = [this](QString root, WorkspaceSyncReason reason) {
                  reasons.append(reason);
                  return controller->syncRoot(std::move(root), reason);
              };
          })
    {
        page.resize(1000, 700);
        MkViewContext::install(&page, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        page.show();
        // The index serves the harness's active workspace.
        const QString root = harness.workspace.root();
        model.workspaces = {MkWorkspaceConfig(MkWorkspaceHarness::kWorkspaceId, QStringLiteral("Notes"), root)};
        model.activeId = MkWorkspaceHarness::kWorkspaceId;
        write(root, QStringLiteral("a.md"), QStringLiteral("[Longest river?](mk:card)\n\nThe Nile.\n"));
        write(root, QStringLiteral("archive/old.md"),
              QStringLiteral("[River through Dresden?](mk:card)\n\nThe Elbe.\n"));
        make();
        openIndex();
        // This startup sync calls the search controller directly, past the recording callback, so
        // reasons is still empty when a test begins.
        mkWaitFor(controller->syncRoot(root, WorkspaceSyncReason::startup));
    }

    ~WorkspacePreferencesExclusionsTest() override
    {
        // The window is closed and its queued events run while page and harness still exist.
        harness.settings->closePreferences();
        page.hide();
        QApplication::processEvents();
    }

    QStringList cardFiles()
    {
        QStringList paths;
        for (const SrsCardFileStat &file : controller->loadSrsCardFiles()) {
            paths.append(file.filePath);
        }
        // Sorted so that comparisons don't depend on the order in which the index returns files.
        paths.sort();
        return paths;
    }

    void addPattern(const QString &pattern)
    {
        harness.settings->openPreferences(PreferencesCategory::database);
        QApplication::processEvents();
        QLineEdit *field = harness.settings->preferencesDialog()->workspaceExcludePatternField();
        field->setText(pattern);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The harness is declared last because its callbacks use page and reasons; it is therefore
    // also destroyed before them.
    QWidget page;
    QList<WorkspaceSyncReason> reasons;
    MkSettingsControllerHarness harness;
};

TEST_F(WorkspacePreferencesExclusionsTest, AnAddedFolderPatternTakesItsNotesOutOfTheIndex)
{
    ASSERT_EQ(cardFiles(), QStringList({"a.md", "archive/old.md"}));
    addPattern(QStringLiteral("archive/"));
    // The sync runs asynchronously, so the index is polled until only a.md is left.
    ASSERT_TRUE(pumpSearchEventsUntil([&] { return cardFiles() == QStringList{"a.md"}; }))
        << cardFiles().join(u',').toStdString();
    EXPECT_EQ(reasons, QList<WorkspaceSyncReason>{WorkspaceSyncReason::settingsChanged});
    const MkAppConfig stored = harness.stored();
    EXPECT_TRUE(stored.workspaceIndexExcludeRulesInitialized());
    ASSERT_FALSE(stored.workspaceIndexExcludeRules().isEmpty());
    // Only the last rule is compared, since a new pattern is appended behind whatever rules the
    // list already holds.
    EXPECT_EQ(stored.workspaceIndexExcludeRules().last().pattern(), "archive/");
    EXPECT_TRUE(harness.messages.isEmpty());
}

TEST_F(WorkspacePreferencesExclusionsTest, WithoutAWorkspaceNothingSyncs)
{
    harness.workspace.viewModel.setLocalWorkspaces(std::nullopt, {});
    addPattern(QStringLiteral("archive/"));
    // An absence can't be awaited, so events run for 100 ms to give an unwanted sync the time to
    // be recorded.
    pumpSearchEventsFor(100);
    EXPECT_TRUE(reasons.isEmpty());
    EXPECT_EQ(harness.stored().workspaceIndexExcludeRules().last().pattern(), "archive/");
}

} // namespace
