/*
 * Checks how starting, answering, leaving and summarising a review move the workspace between its
 * documents and the review session. The real actions run over a real session, surface and pane
 * lifecycle, while two fake coordinators record the calls that reach them. A start suspends the
 * documents first and then calls a coordinator; whether a session exists afterwards decides
 * between showing it and resuming the documents. The fixture's flags decide whether saving an
 * answer or resolving the review source succeeds, and its counters show which steps ran.
 */
#include "workspace/actions/mk_review_workspace_actions.h"

#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"
#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_document_lifecycle_controller.h"
#include "workspace/support/mk_workspace_harness.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records each start and runs what the test gives it: start a session, refuse, or throw.
class FakeReviewCoordinator final : public ReviewCoordinator
{
public:
    using ReviewCoordinator::ReviewCoordinator;

    QCoro::Task<void> startReview(QStringList paths) override
    {
        // Recorded before onStart runs, so a start that throws is still listed.
        calls.append(QStringLiteral("review:") + paths.join(u','));
        if (onStart) {
            onStart();
        }
        co_return;
    }
    // Writes the exclusion setting into the record, since that is what tells the two kinds of
    // recall start apart.
    QCoro::Task<void> startCustomRecall(QStringList paths, bool applyExclusions) override
    {
        calls.append(QStringLiteral("recall:") + paths.join(u',')
                     + (applyExclusions ? QStringLiteral(":exclusions on")
                                        : QStringLiteral(":exclusions off")));
        if (onStart) {
            onStart();
        }
        co_return;
    }
    QCoro::Task<void> exit() override
    {
        // Unlike the starts, this goes on to the real coordinator, so the session really ends and
        // a test can see it become idle.
        calls.append(QStringLiteral("exit"));
        co_await ReviewCoordinator::exit();
    }

    QStringList calls;
    // Left empty, it makes the start return without creating a session, which is how the tests
    // express a refusal.
    std::function<void()> onStart;
};

// Its starts only record and never touch the local session. Its custom recall takes no exclusion
// setting, so the record holds nothing but the paths.
class FakeCloudReviewCoordinator final : public MkCloudWorkspaceReviewCoordinator
{
public:
    bool isAvailable() const override { return available; }
    bool active() const override { return running; }
    QCoro::Task<void> startReview(QStringList paths) override
    {
        calls.append(QStringLiteral("review:") + paths.join(u','));
        co_return;
    }
    QCoro::Task<void> startCustomRecall(QStringList paths) override
    {
        calls.append(QStringLiteral("recall:") + paths.join(u','));
        co_return;
    }
    QCoro::Task<void> exit() override
    {
        calls.append(QStringLiteral("exit"));
        co_return;
    }

    // Separate switches, because the first decides where starts go and the second where an exit
    // goes.
    bool available = false;
    bool running = false;
    QStringList calls;
};

class ReviewWorkspaceActionsTest : public testing::Test
{
protected:
    // Most dependencies lead to real objects of the harness, so the tests can check the outcome.
    // Suspending and resuming are counted on the way to the real lifecycle controller, and saving
    // and resolving answer with the flags below.
    ReviewWorkspaceActionsTest()
    {
        ReviewWorkspaceActionsDependencies dependencies;
        dependencies.coordinator = &coordinator;
        dependencies.session = &h.reviewSession;
        dependencies.saveAnswerBeforeTransition = [this]() -> QCoro::Task<bool> {
            ++answerSaves;
            co_return answerSaved;
        };
        dependencies.showDocumentPage = [this] { h.surface->showDocumentPage(); };
        dependencies.showReviewSession = [this] {
            mkShowReviewSession(h.viewModel, panels, *h.surface);
        };
        dependencies.showReviewSummaryPage = [this] { h.surface->showReviewSummaryPage(); };
        dependencies.suspendForReview = [this] {
            ++suspensions;
            return lifecycle.suspendForReview();
        };
        dependencies.resumePresentedDocuments = [this] {
            ++resumptions;
            return lifecycle.resumePresentedDocuments();
        };
        dependencies.resolveReviewSourceBeforeExit = [this]() -> QCoro::Task<bool> {
            co_return sourceResolved;
        };
        dependencies.cloudCoordinator = &cloud;
        actions = std::make_unique<ReviewWorkspaceActions>(std::move(dependencies));
        // The left panel starts hidden, so that finding it visible later proves that showing the
        // session opened it.
        h.viewModel.setLeftPanelVisible(false);
    }

    static bool isSuspended(const MkDocumentPaneController *pane)
    {
        return pane->lifecycleState() == MkDocumentPaneLifecycleState::suspended;
    }
    // Two open notes, the second shown; both are what a start must suspend.
    void openTwoNotes()
    {
        h.openInActivePane(h.writeNote(QStringLiteral("a.md")));
        // Taken before the second note opens, while the first pane is the one in the list. Opening
        // the second note suspends it, which the assertions below confirm before a test relies on
        // it.
        hidden = h.documents.controllers().constFirst();
        shown = &h.openInNewTab(h.writeNote(QStringLiteral("b.md")));
        mkSettleEvents();
        ASSERT_TRUE(isSuspended(hidden));
        ASSERT_FALSE(isSuspended(shown));
    }
    // A session over a note of three cards, as a coordinator that accepts the start makes it.
    void startSessionOnStart(ReviewSessionMode mode = ReviewSessionMode::scheduled)
    {
        const QString relative = QStringLiteral("cards.md");
        h.writeNote(relative, "[One](mk:card)\n1\n\n[Two](mk:card)\n2\n\n[Three](mk:card)\n3\n");
        // The note is read and parsed when the start runs, not when the test prepares it. The
        // cards come in file order, One, Two, Three, and later tests rely on that order.
        coordinator.onStart = [this, relative, mode] {
            QFile file(h.root() + u'/' + relative);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            h.reviewSession.startWithCards(
                CardParser::parseMarkdown(QString::fromUtf8(file.readAll()), relative), mode,
                h.root());
        };
    }

    // Declared first because the lifecycle, the panels and the coordinator are built from its
    // parts, and it must outlive them.
    MkWorkspaceHarness h;
    MkWorkspaceDocumentLifecycleController lifecycle{h.documents, *h.split};
    double width = 1200;
    WorkspacePanelActions panels{h.viewModel, [this] { return width; }};
    FakeReviewCoordinator coordinator{MkWorkspaceHarness::sessionOnly(&h.reviewSession)};
    FakeCloudReviewCoordinator cloud;
    std::unique_ptr<ReviewWorkspaceActions> actions;
    MkDocumentPaneController *hidden = nullptr;
    MkDocumentPaneController *shown = nullptr;
    int suspensions = 0;
    int resumptions = 0;
    int answerSaves = 0;
    // Both flags allow the step by default; a test sets one to false to hold a transition back.
    bool answerSaved = true;
    bool sourceResolved = true;
};

TEST_F(ReviewWorkspaceActionsTest, AStartSuspendsEveryPaneAndShowsTheSessionBesideTheReviewTab)
{
    openTwoNotes();
    startSessionOnStart();
    mkWaitFor(actions->startReview({QStringLiteral("cards.md")}));

    EXPECT_EQ(coordinator.calls, QStringList{QStringLiteral("review:cards.md")});
    EXPECT_EQ(h.reviewSession.state(), ReviewSessionState::showingFront);
    EXPECT_TRUE(isSuspended(hidden));
    EXPECT_TRUE(isSuspended(shown));
    // An accepted start must leave the documents suspended, so nothing may be resumed here.
    EXPECT_EQ(resumptions, 0);
    EXPECT_EQ(h.surface->surface(), MkWorkspaceSurface::reviewSession);
    EXPECT_TRUE(h.viewModel.leftPanelVisible());
    EXPECT_EQ(h.viewModel.activeLeftPanelTab(), MkLeftPanelTab::review);
}

// No onStart is set, so the coordinator returns without a session. The documents were already
// suspended by then, which is why one resume has to follow. The first tab was suspended before the
// start as well and must stay so.
TEST_F(ReviewWorkspaceActionsTest, ARefusedStartResumesOnlyTheShownTabsAndKeepsTheSurface)
{
    openTwoNotes();
    // Remembered before the start, because a refusal must leave the user on whatever surface was
    // showing.
    const MkWorkspaceSurface before = h.surface->surface();
    mkWaitFor(actions->startCustomRecall({}));

    EXPECT_EQ(suspensions, 1);
    EXPECT_EQ(resumptions, 1);
    EXPECT_TRUE(isSuspended(hidden));
    EXPECT_FALSE(isSuspended(shown));
    EXPECT_EQ(h.surface->surface(), before);
    EXPECT_FALSE(h.viewModel.leftPanelVisible());
}

TEST_F(ReviewWorkspaceActionsTest, AThrowingStartResumesTheDocumentsAndPassesTheErrorOn)
{
    openTwoNotes();
    coordinator.onStart = [] { throw MkStateException(QStringLiteral("no index")); };
    // Two things are required at once: the error reaches the caller, and the documents do not stay
    // suspended because of it.
    EXPECT_THROW(mkWaitFor(actions->startReview({})), MkStateException);
    EXPECT_EQ(resumptions, 1);
    EXPECT_FALSE(isSuspended(shown));
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::document);
}

// Both actions end in the same coordinator method. The current-mnemark start turns the exclusions
// off, and the custom recall turns them on.
TEST_F(ReviewWorkspaceActionsTest, TheStartsPassWhetherTheReviewExclusionsApply)
{
    mkWaitFor(actions->startCurrentMnemark({QStringLiteral("a.md")}));
    mkWaitFor(actions->startCustomRecall({QStringLiteral("a.md")}));
    EXPECT_EQ(coordinator.calls,
              (QStringList{QStringLiteral("recall:a.md:exclusions off"),
                           QStringLiteral("recall:a.md:exclusions on")}));
    EXPECT_TRUE(cloud.calls.isEmpty());
}

// The current-mnemark start arrives at the cloud coordinator as a recall, like the custom one. The
// local coordinator must not be called as well.
TEST_F(ReviewWorkspaceActionsTest, AnAvailableCloudCoordinatorTakesEveryStart)
{
    cloud.available = true;
    mkWaitFor(actions->startReview({QStringLiteral("a.md")}));
    mkWaitFor(actions->startCustomRecall({QStringLiteral("b.md")}));
    mkWaitFor(actions->startCurrentMnemark({QStringLiteral("c.md")}));
    EXPECT_EQ(cloud.calls, (QStringList{QStringLiteral("review:a.md"), QStringLiteral("recall:b.md"),
                                        QStringLiteral("recall:c.md")}));
    EXPECT_TRUE(coordinator.calls.isEmpty());
    // The fake cloud starts leave the local session without cards, so each of the three calls
    // resumes the documents.
    EXPECT_EQ(resumptions, 3);
}

TEST_F(ReviewWorkspaceActionsTest, AcceptSkipsAFrontAndRatesABackGoodOnceTheAnswerIsSaved)
{
    startSessionOnStart();
    mkWaitFor(actions->startReview({}));
    // The front is showing, so accepting skips the card without asking for an answer to be saved.
    // It still counts as reviewed, and card Two comes up.
    mkWaitFor(actions->acceptCurrentReviewCard());
    EXPECT_EQ(answerSaves, 0);
    EXPECT_EQ(h.reviewSession.reviewedCount(), 1);
    EXPECT_EQ(h.reviewSession.currentCard()->front(), QStringLiteral("Two"));

    mkWaitFor(h.reviewSession.revealBack());
    // The save is attempted but refused, so the rating must not happen: the back stays visible and
    // the count stays at 1. The same call succeeds once the flag is true again.
    answerSaved = false;
    mkWaitFor(actions->acceptCurrentReviewCard());
    EXPECT_EQ(answerSaves, 1);
    EXPECT_EQ(h.reviewSession.state(), ReviewSessionState::showingBack);
    EXPECT_EQ(h.reviewSession.reviewedCount(), 1);

    answerSaved = true;
    mkWaitFor(actions->acceptCurrentReviewCard());
    EXPECT_EQ(answerSaves, 2);
    EXPECT_EQ(h.reviewSession.reviewedCount(), 2);
    EXPECT_EQ(h.reviewSession.currentCard()->front(), QStringLiteral("Three"));
    QFile note(h.root() + QStringLiteral("/cards.md"));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    // The note was written without this text. After one skipped and one rated card it appears
    // twice, which shows that both results were stored in the file.
    EXPECT_EQ(note.readAll().count("model=1.3"), 2);
}

TEST_F(ReviewWorkspaceActionsTest, ReturnToFrontOnlyFromABackAndOnlyAfterTheAnswerIsSaved)
{
    startSessionOnStart(ReviewSessionMode::customRecall);
    mkWaitFor(actions->startCustomRecall({}));
    // On a front there is nothing to return from, so not even a save may be attempted.
    mkWaitFor(actions->returnReviewToFront());
    EXPECT_EQ(answerSaves, 0);

    mkWaitFor(h.reviewSession.revealBack());
    answerSaved = false;
    // The refused save keeps the back in view. The second attempt succeeds, which makes two saves
    // in total.
    mkWaitFor(actions->returnReviewToFront());
    EXPECT_EQ(h.reviewSession.state(), ReviewSessionState::showingBack);
    answerSaved = true;
    mkWaitFor(actions->returnReviewToFront());
    EXPECT_EQ(h.reviewSession.state(), ReviewSessionState::showingFront);
    EXPECT_EQ(answerSaves, 2);

    // Moving on and back again leads from One to Two and to One, without rating a card.
    mkWaitFor(actions->goToNextReviewCard());
    EXPECT_EQ(h.reviewSession.currentCard()->front(), QStringLiteral("Two"));
    mkWaitFor(actions->goToPreviousReviewCard());
    EXPECT_EQ(h.reviewSession.currentCard()->front(), QStringLiteral("One"));
}

TEST_F(ReviewWorkspaceActionsTest, LeavingWaitsForTheReviewSourceThenResumesAndShowsTheDocuments)
{
    openTwoNotes();
    startSessionOnStart();
    mkWaitFor(actions->startReview({}));

    // The review source is resolved before anything else changes. While that fails, the
    // coordinator gets no exit call, so its list still holds only the start, and session, surface
    // and panes stay as they were.
    sourceResolved = false;
    mkWaitFor(actions->exitReviewPage());
    EXPECT_EQ(coordinator.calls.size(), 1);
    EXPECT_EQ(h.reviewSession.state(), ReviewSessionState::showingFront);
    EXPECT_EQ(h.surface->surface(), MkWorkspaceSurface::reviewSession);
    EXPECT_TRUE(isSuspended(shown));

    sourceResolved = true;
    mkWaitFor(actions->exitReviewPage());
    EXPECT_EQ(coordinator.calls.last(), QStringLiteral("exit"));
    EXPECT_EQ(h.reviewSession.state(), ReviewSessionState::idle);
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::document);
    EXPECT_FALSE(isSuspended(shown));
    // Leaving resumes the tab that is shown and not every open one, so the background tab remains
    // suspended.
    EXPECT_TRUE(isSuspended(hidden));
}

TEST_F(ReviewWorkspaceActionsTest, ARunningCloudSessionIsLeftThroughTheCloudCoordinator)
{
    // Availability stays false here, so a running cloud session is enough to send the exit to the
    // cloud coordinator.
    cloud.running = true;
    mkWaitFor(actions->exitReviewPage());
    EXPECT_EQ(cloud.calls, QStringList{QStringLiteral("exit")});
    EXPECT_TRUE(coordinator.calls.isEmpty());
}

TEST_F(ReviewWorkspaceActionsTest, ClosingTheSummaryReturnsToARunningSessionOrToTheDocuments)
{
    // Without a session, closing the summary leads to the documents and must not open the left
    // panel.
    actions->openReviewSummaryPage();
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::reviewSummary);
    actions->closeReviewSummaryPage();
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::document);
    EXPECT_FALSE(h.viewModel.leftPanelVisible());

    startSessionOnStart();
    mkWaitFor(actions->startReview({}));
    // Undoes what the start had set, so that the checks at the end prove that closing the summary
    // selects the review tab and opens the panel again.
    h.viewModel.setActiveLeftPanelTab(MkLeftPanelTab::outline);
    h.viewModel.setLeftPanelVisible(false);
    actions->openReviewSummaryPage();
    actions->closeReviewSummaryPage();
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::reviewSession);
    EXPECT_TRUE(h.viewModel.leftPanelVisible());
    EXPECT_EQ(h.viewModel.activeLeftPanelTab(), MkLeftPanelTab::review);
}

} // namespace
