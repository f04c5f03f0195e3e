#include "workspace/controller/mk_workspace_surface_controller.h"

#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "platform/window/mk_frame_scheduler.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

namespace {

// The surface controller belongs to the harness along with the session, split and documents, so
// tests can change the displayed page indirectly, by acting on those, as well as by calling the
// controller.
class MkWorkspaceSurfaceControllerTest : public testing::Test
{
protected:
    MkWorkspaceSurfaceController &surface() { return *harness.surface; }

    MkWorkspaceHarness harness;
};

TEST_F(MkWorkspaceSurfaceControllerTest, TheStartPageStandsInForOnePristineDocumentOnly)
{
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::start);
    EXPECT_FALSE(surface().isDocumentShowing());

    // A split adds a second document: the editor area shows without a change of surface.
    mkWaitFor(harness.split->toggleSplit());
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);
    mkWaitFor(harness.split->toggleSplit());
    // Closing the split leaves one document, and closing all of them leaves it pristine, which is
    // the state in which the start page comes back.
    mkWaitFor(harness.session->closeAllDocuments());
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::start);

    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);
    EXPECT_TRUE(surface().isDocumentShowing());
}

// A freshly created note is as pristine as the document behind the start page, so that condition
// alone can't decide what to show. Creating a note holds the start page back, and closing the note
// lets it appear again.
TEST_F(MkWorkspaceSurfaceControllerTest, ANewNoteSuppressesTheStartPageUntilItIsClosed)
{
    mkWaitFor(harness.session->createWorkspaceNote());
    EXPECT_TRUE(harness.session->hasSinglePristineDocument());
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);

    mkWaitFor(harness.session->closeActiveFile());
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::start);
}

TEST_F(MkWorkspaceSurfaceControllerTest, ClosingBackToOneEmptyDocumentRestoresTheStartPage)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));
    // Two notes are open, so the first close leaves a.md on display; only the second leaves a
    // single empty document.
    mkWaitFor(harness.session->closeActiveFile());
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);

    mkWaitFor(harness.session->closeActiveFile());
    mkSettleEvents();
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::start);
}

TEST_F(MkWorkspaceSurfaceControllerTest, SurfaceSwitchesNotifyOnlyOnAChange)
{
    int notifications = 0;
    QObject::connect(&surface(), &MkWorkspaceSurfaceController::changed,
                     [&notifications] { ++notifications; });
    // A fresh workspace already counts as being on the document page, with the start page merely
    // standing in for it. Choosing that page therefore changes nothing and sends no signal.
    surface().showDocumentPage();
    EXPECT_EQ(notifications, 0);
    surface().showReviewSessionPage();
    surface().showReviewSessionPage();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::reviewSession);
    surface().showReviewSummaryPage();
    // selectedSurface() gives the page that was chosen, while surface() gives the one displayed
    // after the start page rule.
    EXPECT_EQ(surface().selectedSurface(), MkWorkspaceSurface::reviewSummary);
    surface().resetAfterWorkspaceSwitch();
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::start);
}

TEST_F(MkWorkspaceSurfaceControllerTest, TheAgendaOpenedFromTheStartPageClosesItsNoteOnTheWayBack)
{
    surface().showAgendaPage();
    const QString note = harness.writeNote(QStringLiteral("todo.md"), "- [ ] one\n- [ ] two\n");
    mkWaitFor(surface().openAgendaTodo(note, 1,
                                       surface().buildAgendaReturnTarget(QStringLiteral("Today"), {})));
    ASSERT_TRUE(surface().returnTarget().has_value());
    EXPECT_EQ(surface().returnTarget()->label, QStringLiteral("Agenda"));
    EXPECT_EQ(surface().returnTarget()->subtitle, QStringLiteral("Today"));
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);

    // onReturn isn't awaited, so the events have to settle before the agenda can be expected.
    // Going back also uses up the return target.
    surface().returnTarget()->onReturn();
    mkSettleEvents();
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::agenda);
    EXPECT_FALSE(surface().returnTarget().has_value());

    mkWaitFor(surface().closeAgendaPage());
    mkSettleEvents();
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::start);
    // The note was opened from an agenda that itself came from the start page, so leaving the
    // agenda must not leave the note open.
    EXPECT_FALSE(harness.documents.controllers().constFirst()->hasOpenedFile());
}

// Counterpart to the test before: here a document was open when the agenda was shown, so closing
// the agenda uncovers it with its file still loaded.
TEST_F(MkWorkspaceSurfaceControllerTest, TheAgendaOpenedFromADocumentReturnsToItUnchanged)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"));
    harness.openInActivePane(note);
    surface().showAgendaPage();
    mkWaitFor(surface().closeAgendaPage());
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);
    EXPECT_EQ(harness.documents.controllers().constFirst()->filePath(), note);
}

TEST_F(MkWorkspaceSurfaceControllerTest, AReturnTargetIsDismissedOnceAndClearedByTheAgenda)
{
    const QString note = harness.writeNote(QStringLiteral("a.md"));
    mkWaitFor(surface().openLineWithReturnTarget(
        note, 0, surface().buildAgendaReturnTarget(QStringLiteral("Overdue"), {})));
    ASSERT_TRUE(surface().returnTarget().has_value());
    int notifications = 0;
    // Connected after the note is open, so only dismissals are counted. The second one finds no
    // target and must stay silent.
    QObject::connect(&surface(), &MkWorkspaceSurfaceController::changed,
                     [&notifications] { ++notifications; });
    surface().dismissReturnTarget();
    surface().dismissReturnTarget();
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(surface().returnTarget().has_value());
}

TEST_F(MkWorkspaceSurfaceControllerTest, ATodoInANoteOpenUnderAnotherSpellingLeavesTheAgenda)
{
    const QString note = harness.writeNote(QStringLiteral("todo.md"), "- [ ] one\n");
    harness.openInActivePane(note);
    surface().showAgendaPage();

    const QString otherSpelling = harness.root() + QStringLiteral("/./sub/../todo.md");
    mkWaitFor(surface().openAgendaTodo(otherSpelling, 0,
                                       surface().buildAgendaReturnTarget({}, {})));
    EXPECT_EQ(harness.documents.controllers().constFirst()->filePath(), note);
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);
    EXPECT_TRUE(surface().returnTarget().has_value());
}

TEST_F(MkWorkspaceSurfaceControllerTest, TheWayBackToTheAgendaShowsOnlyAboveItsOwnNote)
{
    const QString todo = harness.writeNote(QStringLiteral("todo.md"), "- [ ] one\n");
    surface().showAgendaPage();
    mkWaitFor(surface().openAgendaTodo(todo, 0, surface().buildAgendaReturnTarget({}, {})));
    ASSERT_TRUE(surface().returnTarget().has_value());

    harness.openInNewTab(harness.writeNote(QStringLiteral("other.md")));
    EXPECT_FALSE(surface().returnTarget().has_value());
    harness.split->selectPreviousTab();
    EXPECT_TRUE(surface().returnTarget().has_value());

    harness.openInActivePane(harness.writeNote(QStringLiteral("third.md")));
    EXPECT_FALSE(surface().returnTarget().has_value());
}

TEST_F(MkWorkspaceSurfaceControllerTest, ARefusedOpenOfATodoKeepsTheAgenda)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    // Unsaved changes make the open ask what to do; the scripted cancel below then refuses it, so
    // the agenda stays and no return target appears.
    MkWorkspaceHarness::makeDirty(*harness.documents.controllers().constFirst());
    surface().showAgendaPage();
    harness.decisions = {NoteCloseDecision::cancel};

    mkWaitFor(surface().openAgendaTodo(harness.writeNote(QStringLiteral("todo.md")), 0,
                                       surface().buildAgendaReturnTarget({}, {})));
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::agenda);
    EXPECT_FALSE(surface().returnTarget().has_value());
}

TEST_F(MkWorkspaceSurfaceControllerTest, ReturningWithUnsavedChangesAsksFirst)
{
    const QString note = harness.writeNote(QStringLiteral("todo.md"));
    int restored = 0;
    mkWaitFor(surface().openLineWithReturnTarget(
        note, 0, surface().buildAgendaReturnTarget({}, [&restored] { ++restored; })));
    MkDocumentPaneController *pane = harness.documents.controllers().constFirst();
    MkWorkspaceHarness::makeDirty(*pane);

    // One answer is used up per question. Both an explicit cancel and no answer at all keep the
    // note on display, and the target survives for the next attempt.
    harness.returnDecisions = {NoteCloseDecision::cancel, std::nullopt};
    surface().returnTarget()->onReturn();
    mkSettleEvents();
    surface().returnTarget()->onReturn();
    mkSettleEvents();
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::document);
    EXPECT_EQ(harness.returnQuestions.size(), 2);
    EXPECT_EQ(harness.returnQuestions.constFirst(),
              QStringLiteral("Do you want to save your changes before returning to Agenda?"));

    harness.returnDecisions = {NoteCloseDecision::discard};
    surface().returnTarget()->onReturn();
    mkSettleEvents();
    // Pushes a frame through the scheduler, so work waiting for one has run before `restored` is
    // read.
    MkFrameScheduler::instance().requestFrame();
    mkSettleEvents();
    EXPECT_EQ(surface().surface(), MkWorkspaceSurface::agenda);
    // Discard here only permits leaving the page; the edits remain in the pane and it still counts
    // as dirty.
    EXPECT_TRUE(pane->isDirty());
    EXPECT_EQ(restored, 1);
}

} // namespace
