/*
 * Checks how a pane's document is sorted into a scope: local workspace file, workspace draft,
 * cloud document or standalone. The fixture's scope() asks the harness's scope controller about
 * the pane that is active at that moment, so a test first puts a file or a draft mark there and
 * then reads the answer. The last two tests build their own controller from two callbacks, one for
 * the active local workspace and one for the cloud scope.
 */
#include "workspace/controller/mk_workspace_document_scope_controller.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "foundation/mk_async.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

namespace {

class MkWorkspaceDocumentScopeTest : public testing::Test
{
protected:
    MkDocumentPaneController &activePane() { return *harness.split->activeController(); }
    MkDocumentWorkspaceScope scope() { return harness.scopes.scopeFor(activePane()); }

    MkWorkspaceHarness harness;
};

TEST_F(MkWorkspaceDocumentScopeTest, AFileInsideTheRootBelongsToTheWorkspace)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("sub/a.md")));
    EXPECT_EQ(scope(), MkDocumentWorkspaceScope(MkLocalWorkspaceDocumentScope{MkWorkspaceHarness::kWorkspaceId}));
    EXPECT_TRUE(MkWorkspaceDocumentScopeController::belongsToActiveWorkspace(scope()));
}

TEST_F(MkWorkspaceDocumentScopeTest, AFileOutsideTheRootIsStandalone)
{
    harness.openInActivePane(harness.writeOutside(QStringLiteral("x.md")));
    EXPECT_TRUE(std::holds_alternative<MkStandaloneDocumentScope>(scope()));
    EXPECT_FALSE(MkWorkspaceDocumentScopeController::belongsToActiveWorkspace(scope()));
}

TEST_F(MkWorkspaceDocumentScopeTest, TheSameFileIsStandaloneOnceAnotherWorkspaceIsActive)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    // The file stays open in the same pane; only the active workspace id changes, to one rooted at
    // the outside folder. The scope must therefore follow the current active workspace and not the
    // one in force when the file was opened.
    harness.viewModel.setLocalWorkspaces(
        QStringLiteral("other"),
        {MkWorkspaceConfig(MkWorkspaceHarness::kWorkspaceId, QStringLiteral("Root"), harness.root()),
         MkWorkspaceConfig(QStringLiteral("other"), QStringLiteral("Other"), harness.outside())});
    EXPECT_TRUE(std::holds_alternative<MkStandaloneDocumentScope>(scope()));
}

TEST_F(MkWorkspaceDocumentScopeTest, AnUntitledPaneIsADraftOnlyWhenMarkedForTheActiveWorkspace)
{
    EXPECT_TRUE(std::holds_alternative<MkStandaloneDocumentScope>(scope()));

    // A mark carries a workspace id and counts only when that id is the active one.
    harness.scopes.markLocalWorkspaceDraft(activePane(), QStringLiteral("other"));
    EXPECT_TRUE(std::holds_alternative<MkStandaloneDocumentScope>(scope()));

    harness.scopes.markLocalWorkspaceDraft(activePane(), MkWorkspaceHarness::kWorkspaceId);
    EXPECT_TRUE(std::holds_alternative<MkLocalWorkspaceDraftScope>(scope()));
    EXPECT_TRUE(MkWorkspaceDocumentScopeController::belongsToActiveWorkspace(scope()));
}

TEST_F(MkWorkspaceDocumentScopeTest, TheDraftMarkGoesOnceThePaneHasAFile)
{
    harness.scopes.markLocalWorkspaceDraft(activePane(), MkWorkspaceHarness::kWorkspaceId);
    harness.openInActivePane(harness.writeOutside(QStringLiteral("x.md")));
    EXPECT_TRUE(std::holds_alternative<MkStandaloneDocumentScope>(scope()));

    // An untitled pane is the state in which a mark would count again, so this shows the mark is
    // gone and not just hidden behind the file.
    activePane().closeSourceFile();
    EXPECT_FALSE(harness.scopes.draftMarkOf(activePane()).has_value());
    EXPECT_TRUE(std::holds_alternative<MkStandaloneDocumentScope>(scope()));
}

TEST_F(MkWorkspaceDocumentScopeTest, ACloudScopeWinsAndDropsTheDraftMark)
{
    const MkCloudWorkspaceDocumentScope cloud{QStringLiteral("item"), QStringLiteral("/a.md"), true};
    // This lookup ignores the pane it is given, so any pane asked about here has a cloud scope.
    MkWorkspaceDocumentScopeController scopes(
        [this] { return harness.viewModel.activeLocalWorkspace(); },
        [cloud](const MkDocumentPaneController &) { return std::optional(cloud); });
    scopes.markLocalWorkspaceDraft(activePane(), MkWorkspaceHarness::kWorkspaceId);

    EXPECT_EQ(scopes.scopeFor(activePane()), MkDocumentWorkspaceScope(cloud));
    EXPECT_FALSE(scopes.draftMarkOf(activePane()).has_value());
    EXPECT_FALSE(MkWorkspaceDocumentScopeController::belongsToActiveWorkspace(
        MkCloudWorkspaceDocumentScope{QStringLiteral("item"), QStringLiteral("/a.md"), false}));
}

} // namespace

namespace {

TEST_F(MkWorkspaceDocumentScopeTest, ThePagesCloudLookupFindsNoTrackedCloudNoteYet)
{
    MkCloudDocumentOpenController openController;
    // No cloud note was opened through openController, so the lookup has nothing to offer and the
    // file under the root gets its local scope.
    MkWorkspaceDocumentScopeController scopes(
        [this] { return harness.viewModel.activeLocalWorkspace(); },
        MkWorkspaceDocumentScopeController::cloudScopeLookupOf(openController, harness.viewModel));
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    EXPECT_TRUE(std::holds_alternative<MkLocalWorkspaceDocumentScope>(scopes.scopeFor(activePane())));
}

} // namespace
