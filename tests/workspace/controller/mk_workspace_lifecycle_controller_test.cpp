/*
 * Drives the workspace lifecycle controller through app states, window signals and direct exit
 * calls, with its collaborators replaced by counters and switches. On an exit the unsaved-changes
 * questions come first, then the review-event flush, and the window closes last; a cancel ends the
 * sequence early. App and window states also feed a shared activity object, whose changes start
 * and stop the review stopwatch. Tests that rely on signals let the event loop settle before they
 * look at work that runs in coroutines.
 */
#include "workspace/controller/mk_workspace_lifecycle_controller.h"

#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/mk_pane_test_files.h"
#include "editor/note_editor/mk_scripted_document_backing.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "platform/app/mk_app_activity_controller.h"
#include "platform/window/mk_window_manager.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QPromise>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Builds the controller with recording callbacks. The harness, activity and window are declared
// before the controller, so they are destroyed after it and its pointers to them stay valid for
// its whole life.
class WorkspaceLifecycleControllerTest : public testing::Test
{
protected:
    WorkspaceLifecycleControllerTest()
    {
        WorkspaceLifecycleControllerDependencies dependencies;
        dependencies.viewModel = &harness.viewModel;
        dependencies.documents = &harness.documents;
        dependencies.activity = &activity;
        dependencies.windowManager = &window;
        // Looked up on each call, because tests replace the harness's actions after the controller
        // has been built.
        dependencies.openedNoteActions = [this] { return harness.openedNoteActions.get(); };
        dependencies.isMounted = [this] { return harness.mounted; };
        dependencies.syncRoot = [this](QString root, WorkspaceSyncReason reason) -> QCoro::Task<void> {
            syncs.append({root, reason});
            co_return;
        };
        dependencies.flushAutosave = [this]() -> QCoro::Task<void> {
            ++autosaveFlushes;
            co_return;
        };
        dependencies.flushReviewEvents = [this]() -> QCoro::Task<void> {
            ++reviewFlushes;
            // Without a promise the flush completes at once. With one, it stays suspended between
            // the two counters, so a test can tell a started flush from a finished one.
            if (reviewFlush) {
                QFuture<void> held = reviewFlush->future();
                co_await held;
            }
            ++reviewFlushesDone;
        };
        // Short enough for the test of a hanging flush to wait out the whole limit.
        dependencies.reviewFlushLimit = std::chrono::milliseconds(200);
        dependencies.shutdownLogger = [this]() -> QCoro::Task<void> {
            // The body is a coroutine, so the exception is kept in the task and surfaces where the
            // controller awaits it, not at the call.
            if (loggerFails) {
                throw std::runtime_error("log writer gone");
            }
            co_return;
        };
        dependencies.reviewTimingActive = [this](bool active) { timing.append(active); };
        lifecycle = std::make_unique<WorkspaceLifecycleController>(std::move(dependencies));
        // Needed before any test emits a window signal; it also makes the window hold back its own
        // closing.
        lifecycle->attachWindowListener();
        // The controller is the context object, so the connection ends with it and the lambda
        // cannot run on a destroyed controller.
        QObject::connect(&activity, &MkAppActivityController::changed, lifecycle.get(),
                         [this] { lifecycle->syncReviewTimingWithAppActivity(); });
    }

    // Opened-note actions whose unsaved-changes question answers from `decisions`, in turn.
    void answerQuestionsWith(QList<NoteCloseDecision> decisions)
    {
        // Counting restarts with each new list, so the counter is also the index of the next
        // answer.
        questions = 0;
        harness.openedNoteActions = std::make_unique<OpenedNoteActions>([&] {
            OpenedNoteActionsDependencies dependencies;
            dependencies.activePane = [this] { return harness.split->activeController(); };
            dependencies.confirmUnsavedChanges = [this, decisions]() -> QCoro::Task<NoteCloseDecision> {
                const int index = static_cast<int>(questions++);
                // Questions beyond the list are answered with cancel, so an unexpected extra
                // question stops the exit and shows up as a window that did not close.
                co_return index < decisions.size() ? decisions.at(index) : NoteCloseDecision::cancel;
            };
            return dependencies;
        }());
    }

    // Opens an in-memory document in the pane and waits until it is open. The caller gets the
    // backing to count how often it is read.
    std::shared_ptr<MkScriptedDocumentBacking> openScripted(MkDocumentPaneController &pane,
                                                            const QString &name)
    {
        auto backing = std::make_shared<MkScriptedDocumentBacking>(name, QStringLiteral("text"));
        mkWaitFor(pane.openSourceDocumentBacking(
            backing, MkDocumentBackingSnapshot::ofText(QStringLiteral("text")), MkDocTypes::markdown()));
        return backing;
    }

    MkWorkspaceHarness harness;
    MkAppActivityController activity{MkAppLifecycleState::resumed};
    MkFakeWindowManager window;
    std::unique_ptr<WorkspaceLifecycleController> lifecycle;
    QList<std::pair<QString, WorkspaceSyncReason>> syncs;
    int autosaveFlushes = 0;
    int reviewFlushes = 0;
    int reviewFlushesDone = 0;
    qsizetype questions = 0;
    bool loggerFails = false;
    QList<bool> timing;
    // Holds the review-event flush until finished.
    std::shared_ptr<QPromise<void>> reviewFlush;
};

TEST_F(WorkspaceLifecycleControllerTest, AResumeReadsEachOpenFileOnceAndSynchronisesTheRoot)
{
    auto first = openScripted(*harness.documents.controllers().constFirst(), QStringLiteral("a.md"));
    auto second = openScripted(harness.documents.createControllerAfter(nullptr), QStringLiteral("b.md"));
    // Opening may read the backing too, so the baselines are taken only after that has settled;
    // the test then looks at the difference.
    mkSettleEvents();
    const int firstReads = first->readCount();
    const int secondReads = second->readCount();

    lifecycle->handleAppLifecycleState(MkAppLifecycleState::resumed);
    mkSettleEvents();
    EXPECT_EQ(first->readCount(), firstReads + 1);
    EXPECT_EQ(second->readCount(), secondReads + 1);
    ASSERT_EQ(syncs.size(), 1);
    EXPECT_EQ(syncs.constFirst().second, WorkspaceSyncReason::appResumed);
    // Flushing belongs to leaving the foreground; coming back must not trigger it.
    EXPECT_EQ(autosaveFlushes, 0);
}

TEST_F(WorkspaceLifecycleControllerTest, AResumeWithoutAnExistingRootStartsNoSynchronisation)
{
    // The active workspace now points at a folder that this test does not create, so there is no
    // root to synchronise.
    harness.viewModel.setLocalWorkspaces(
        QStringLiteral("gone"), {MkWorkspaceConfig(QStringLiteral("gone"), QStringLiteral("Gone"),
                                                   harness.root() + QStringLiteral("/missing"))});
    lifecycle->handleAppLifecycleState(MkAppLifecycleState::resumed);
    EXPECT_TRUE(syncs.isEmpty());
}

TEST_F(WorkspaceLifecycleControllerTest, LeavingTheForegroundFlushesWhatIsBuffered)
{
    lifecycle->handleAppLifecycleState(MkAppLifecycleState::paused);
    mkSettleEvents();
    EXPECT_EQ(autosaveFlushes, 1);
    EXPECT_EQ(reviewFlushes, 1);
    EXPECT_FALSE(activity.isActive());

    // Minimising and losing focus each flush once more, on top of the flush from pausing: 1 + 1 +
    // 1 = 3. Regaining focus and being restored add none.
    Q_EMIT window.minimized();
    Q_EMIT window.blurred();
    EXPECT_EQ(reviewFlushes, 3);
    Q_EMIT window.focused();
    Q_EMIT window.restored();
    EXPECT_EQ(reviewFlushes, 3);
    lifecycle->handleAppLifecycleState(MkAppLifecycleState::resumed);
    // Focus and the restored window came back while the app was still paused, so resuming was the
    // last condition missing.
    EXPECT_TRUE(activity.isActive());
}

TEST_F(WorkspaceLifecycleControllerTest, ACancelledExitKeepsTheWindowAndASecondCloseStartsNothing)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkWorkspaceHarness::makeDirty(*harness.documents.controllers().constFirst());
    // The question stays open until the test answers it.
    auto answer = std::make_shared<QPromise<NoteCloseDecision>>();
    // The promise has to be started before it can take a result; until it finishes, the exit stays
    // suspended in the question.
    answer->start();
    int asked = 0;
    harness.openedNoteActions = std::make_unique<OpenedNoteActions>([&] {
        OpenedNoteActionsDependencies dependencies;
        dependencies.activePane = [this] { return harness.split->activeController(); };
        dependencies.confirmUnsavedChanges = [answer, &asked]() -> QCoro::Task<NoteCloseDecision> {
            ++asked;
            // A local copy of the future lives in the coroutine frame, so the wait does not depend
            // on the closure.
            QFuture<NoteCloseDecision> future = answer->future();
            co_return co_await future;
        };
        return dependencies;
    }());
    EXPECT_TRUE(window.preventsClose());

    Q_EMIT window.closeRequested();
    mkSettleEvents();
    EXPECT_TRUE(lifecycle->isExiting());
    // An exit is already under way, so this request must neither ask again nor start a second
    // sequence; the count of questions stays at 1.
    Q_EMIT window.closeRequested();
    mkSettleEvents();
    EXPECT_EQ(asked, 1);

    answer->addResult(NoteCloseDecision::cancel);
    answer->finish();
    mkSettleEvents();
    // The flag has to drop after a cancel, otherwise later close requests would be taken for
    // repeats and ignored.
    EXPECT_FALSE(lifecycle->isExiting());
    EXPECT_EQ(window.closeCount(), 0);
    EXPECT_TRUE(harness.documents.controllers().constFirst()->isDirty());
    // Nothing was written for an exit that did not happen.
    EXPECT_EQ(reviewFlushes, 0);
}

TEST_F(WorkspaceLifecycleControllerTest, AnExitWritesTheBufferedReviewEventsBeforeTheWindowCloses)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    reviewFlush = std::make_shared<QPromise<void>>();
    reviewFlush->start();
    // The note is clean, so no question comes up and the exit goes straight on to the held flush.
    Q_EMIT window.closeRequested();
    mkSettleEvents();
    EXPECT_EQ(reviewFlushes, 1);
    // The window has to wait for the flush, as closing first could lose buffered events. This
    // holds only while the flush limit has not run out.
    EXPECT_EQ(window.closeCount(), 0);

    reviewFlush->finish();
    mkSettleEvents();
    EXPECT_EQ(reviewFlushesDone, 1);
    EXPECT_EQ(window.closeCount(), 1);
}

TEST_F(WorkspaceLifecycleControllerTest, AReviewEventWriteThatHangsDelaysTheExitOnlyUpToItsLimit)
{
    reviewFlush = std::make_shared<QPromise<void>>();
    reviewFlush->start();
    // The promise is still unfinished here, so the call can return only because the 200 ms limit
    // expires.
    mkWaitFor(lifecycle->exitApp());
    EXPECT_EQ(reviewFlushes, 1);
    EXPECT_EQ(reviewFlushesDone, 0);
    EXPECT_EQ(window.closeCount(), 1);
    // Giving up the wait does not cancel the flush. Finishing it now lets the suspended coroutine
    // run to its end while the fixture it refers to still exists.
    reviewFlush->finish();
    mkSettleEvents();
    EXPECT_EQ(reviewFlushesDone, 1);
}

TEST_F(WorkspaceLifecycleControllerTest, AnExitWithCleanDocumentsClosesTheWindow)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    mkWaitFor(lifecycle->exitApp());
    EXPECT_EQ(window.closeCount(), 1);
    // The hold on closing must be released during the exit, or the window would refuse the
    // controller's own close.
    EXPECT_FALSE(window.preventsClose());
}

TEST_F(WorkspaceLifecycleControllerTest, TheInitialWindowStateReachesTheActivity)
{
    window.setState(false, true);
    // The test emits no window signal, so the activity can learn the state only from what this
    // call reads.
    mkWaitFor(lifecycle->syncInitialDesktopWindowActivity());
    EXPECT_FALSE(activity.isActive());
    // Detaching gives closing back to the window and stops listening, so the request below starts
    // no exit.
    lifecycle->detachWindowListener();
    EXPECT_FALSE(window.preventsClose());
    Q_EMIT window.closeRequested();
    mkSettleEvents();
    EXPECT_FALSE(lifecycle->isExiting());
}

TEST_F(WorkspaceLifecycleControllerTest, TheStopwatchIsSwitchedOncePerChangeOfActivity)
{
    // Each step and whether the program is active afterwards; steps that change nothing of
    // "resumed, focused, not minimised" reach the stopwatch not at all.
    Q_EMIT window.focused();
    // The first switch, to false. Minimising next changes nothing, and neither does the focus
    // after it, because the window is still minimised.
    Q_EMIT window.blurred();
    Q_EMIT window.minimized();
    Q_EMIT window.focused();
    // Now all three conditions hold again, which gives the first true.
    Q_EMIT window.restored();
    // Switches to false; hidden is just another inactive state and adds no entry, and resumed
    // gives the final true.
    lifecycle->handleAppLifecycleState(MkAppLifecycleState::inactive);
    lifecycle->handleAppLifecycleState(MkAppLifecycleState::hidden);
    lifecycle->handleAppLifecycleState(MkAppLifecycleState::resumed);
    mkSettleEvents();
    EXPECT_EQ(timing, (QList<bool>{false, true, false, true}));

    timing.clear();
    // A direct call reports the current state even if it has not changed, so the stopwatch can be
    // brought in line at any time.
    lifecycle->syncReviewTimingWithAppActivity();
    EXPECT_EQ(timing, QList<bool>{true});
}

TEST_F(WorkspaceLifecycleControllerTest, TwoDirtyNotesAskTwiceAndACancelOnTheSecondKeepsTheFirstAsAnswered)
{
    const QString first = harness.writeNote(QStringLiteral("a.md"), "first\n");
    harness.openInActivePane(first);
    MkDocumentPaneController &firstPane = *harness.documents.controllers().constFirst();
    const QString second = harness.writeNote(QStringLiteral("b.md"), "second\n");
    MkDocumentPaneController &secondPane = harness.openInNewTab(second);
    MkWorkspaceHarness::makeDirty(firstPane);
    MkWorkspaceHarness::makeDirty(secondPane);
    // The first note is saved and the second question cancels the exit, after the save has already
    // taken place.
    answerQuestionsWith({NoteCloseDecision::save, NoteCloseDecision::cancel});

    mkWaitFor(lifecycle->exitApp());
    mkSettleEvents();
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(window.closeCount(), 0);
    EXPECT_FALSE(lifecycle->isExiting());
    // The cancel does not undo the earlier answer: the first note is saved and clean, while the
    // second keeps its edit in memory only.
    EXPECT_FALSE(firstPane.isDirty());
    EXPECT_TRUE(secondPane.isDirty());
    // The note keeps no final line end once saved.
    EXPECT_EQ(mkReadTestFile(first), QByteArray("edit first"));
    EXPECT_EQ(mkReadTestFile(second), QByteArray("second\n"));

    // The window stays usable: a later exit asks again, from the start.
    answerQuestionsWith({NoteCloseDecision::discard});
    // Just the second note is still dirty, so one discard is enough. Had the first been asked
    // about again, the second question would have got the default cancel and the window would have
    // stayed open.
    mkWaitFor(lifecycle->exitApp());
    EXPECT_EQ(window.closeCount(), 1);
}

TEST_F(WorkspaceLifecycleControllerTest, ALoggerThatFailsToStopStillLetsTheWindowClose)
{
    loggerFails = true;
    // An exception leaving the exit would be thrown again by this wait and fail the test, so the
    // controller has to absorb the logger's failure and still close.
    mkWaitFor(lifecycle->exitApp());
    EXPECT_EQ(window.closeCount(), 1);
    EXPECT_FALSE(window.preventsClose());
}

} // namespace
