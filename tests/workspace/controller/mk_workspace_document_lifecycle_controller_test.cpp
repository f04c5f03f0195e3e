/*
 * Checks which document panes are suspended and which stay active while tabs are switched, split,
 * covered by a review, closed or changed on disk. The controller under test works on the harness's
 * document list and split, so most tests only move tabs through the harness and then read each
 * pane's lifecycle state. mkSettleEvents lets the effects of such a move finish before the state
 * is read, while the review calls are coroutines and are awaited with mkWaitFor.
 */
#include "workspace/controller/mk_workspace_document_lifecycle_controller.h"

#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

namespace {

class MkWorkspaceDocumentLifecycleTest : public testing::Test
{
protected:
    static bool isSuspended(const MkDocumentPaneController *pane)
    {
        return pane->lifecycleState() == MkDocumentPaneLifecycleState::suspended;
    }

    MkWorkspaceHarness harness;
    // Built from the harness's documents and split, so it must be declared after the harness: it
    // is then created later and destroyed earlier.
    MkWorkspaceDocumentLifecycleController lifecycle{harness.documents, *harness.split};
};

TEST_F(MkWorkspaceDocumentLifecycleTest, OnlyTheShownTabStaysActive)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkDocumentPaneController *first = harness.documents.controllers().constFirst();
    MkDocumentPaneController &second = harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));
    mkSettleEvents();
    EXPECT_TRUE(isSuspended(first));
    EXPECT_FALSE(isSuspended(&second));

    // Showing the first tab again has to swap both states: it wakes, and the tab it replaces is
    // suspended.
    harness.split->showDocumentInActivePane(*first);
    mkSettleEvents();
    EXPECT_FALSE(isSuspended(first));
    EXPECT_TRUE(isSuspended(&second));
}

TEST_F(MkWorkspaceDocumentLifecycleTest, BothShownTabsOfASplitStayActive)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkDocumentPaneController &second = harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));
    MkDocumentPaneController &third = harness.openInNewTab(harness.writeNote(QStringLiteral("c.md")));
    // Moves b.md into the second pane and leaves c.md shown in the primary one. Only a.md is then
    // hidden, so it alone is suspended.
    harness.session->splitDocumentDown(second);
    mkSettleEvents();
    EXPECT_FALSE(isSuspended(harness.split->primaryController()));
    EXPECT_FALSE(isSuspended(&second));
    EXPECT_TRUE(isSuspended(harness.documents.controllers().constFirst()));
    EXPECT_EQ(harness.split->primaryController(), &third);
}

TEST_F(MkWorkspaceDocumentLifecycleTest, AReviewSuspendsEveryTabAndItsEndWakesTheShownOnes)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkDocumentPaneController *hidden = harness.documents.controllers().constFirst();
    MkDocumentPaneController &shown = harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));

    mkWaitFor(lifecycle.suspendForReview());
    EXPECT_TRUE(lifecycle.isSuspendedForReview());
    EXPECT_TRUE(isSuspended(hidden));
    EXPECT_TRUE(isSuspended(&shown));

    // Ending the review does not restore every pane: the tab hidden behind b.md stays suspended.
    mkWaitFor(lifecycle.resumePresentedDocuments());
    EXPECT_TRUE(isSuspended(hidden));
    EXPECT_FALSE(isSuspended(&shown));
}

TEST_F(MkWorkspaceDocumentLifecycleTest, TheDocumentPageShownDuringAReviewWakesTheShownTabOnly)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkDocumentPaneController *hidden = harness.documents.controllers().constFirst();
    MkDocumentPaneController &shown = harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));
    mkSettleEvents();

    // The review starts from the document page and then covers it.
    mkWaitFor(lifecycle.suspendForReview());
    lifecycle.setDocumentPageShown(false);
    mkSettleEvents();
    EXPECT_TRUE(isSuspended(&shown));

    lifecycle.setDocumentPageShown(true);
    mkSettleEvents();
    // The review flag and the pane states are separate: the shown tab is awake although the review
    // has not ended.
    EXPECT_TRUE(lifecycle.isSuspendedForReview());
    EXPECT_FALSE(isSuspended(&shown));
    EXPECT_TRUE(isSuspended(hidden));

    lifecycle.setDocumentPageShown(false);
    mkSettleEvents();
    EXPECT_TRUE(isSuspended(&shown));

    // The next review suspends the shown tab although the document page shows.
    mkWaitFor(lifecycle.resumePresentedDocuments());
    // A page that already shows when a review starts does not spare its tab. Within a review, the
    // tab wakes when the page is shown again.
    lifecycle.setDocumentPageShown(true);
    mkWaitFor(lifecycle.suspendForReview());
    EXPECT_TRUE(isSuspended(&shown));
}

// A hidden tab is suspended and takes no save of its own accord; closing it with "Save" writes it.
TEST_F(MkWorkspaceDocumentLifecycleTest, AHiddenTabClosedWithSaveIsWritten)
{
    const QString path = harness.writeNote(QStringLiteral("a.md"), "old\n");
    harness.openInActivePane(path);
    MkDocumentPaneController *hidden = harness.documents.controllers().constFirst();
    // The edit is made while the tab is still shown, so the tab is hidden with unsaved text.
    mkTypeAtNoteStart(*hidden, QStringLiteral("mine "));
    harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));
    mkSettleEvents();
    // Stops here if the tab is still active, since closing it would then not test the suspended
    // case.
    ASSERT_TRUE(isSuspended(hidden));

    // Supplies the answer for the close prompt, and the count below checks that it was asked
    // exactly once.
    harness.decisions = {NoteCloseDecision::save};
    mkWaitFor(harness.session->closeDocument(*hidden));
    EXPECT_EQ(harness.confirmations, 1);
    // "mine " typed before "old" gives "mine old"; the compared text has no final newline, though
    // the note was written with one.
    EXPECT_EQ(mkReadTestFile(path), "mine old");
    EXPECT_EQ(harness.documents.controllers().size(), 1);
}

TEST_F(MkWorkspaceDocumentLifecycleTest, ATabChangedOnDiskWhileSuspendedShowsTheNewTextWhenShown)
{
    const QString path = harness.writeNote(QStringLiteral("a.md"), "old\n");
    harness.openInActivePane(path);
    MkDocumentPaneController *first = harness.documents.controllers().constFirst();
    harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));
    mkSettleEvents();
    ASSERT_TRUE(isSuspended(first));
    // Rewritten only after the tab is known to be suspended, so the new text has to be picked up
    // on waking.
    harness.writeNote(QStringLiteral("a.md"), "new text\n");

    harness.split->showDocumentInActivePane(*first);
    // No review is running here. Awaiting the resume lets the shown tab finish waking before its
    // text is read.
    mkWaitFor(lifecycle.resumePresentedDocuments());
    EXPECT_FALSE(isSuspended(first));
    EXPECT_TRUE(first->exportSource().startsWith(QStringLiteral("new text")));
}

TEST_F(MkWorkspaceDocumentLifecycleTest, AfterDisposalNothingIsSuspendedAnyMore)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkDocumentPaneController *first = harness.documents.controllers().constFirst();
    // After this, suspendForReview still completes but leaves the pane active.
    lifecycle.dispose();
    mkWaitFor(lifecycle.suspendForReview());
    EXPECT_FALSE(isSuspended(first));
    // Opening another tab hides the first one, which would suspend it if the controller were still
    // at work.
    harness.session->createNewTabAfterDocument(*first);
    mkSettleEvents();
    EXPECT_FALSE(isSuspended(first));
}

} // namespace
