/*
 * Starts, steers and ends review sessions, in the cloud workspace when one is available and
 * through the local coordinator otherwise. Each kind of start runs through one sequence: suspend
 * the documents, start, show the session if one is running, and resume the documents if none is.
 * Leaving a review ends the session first and then resumes the documents. The session's state, and
 * not a flag kept here, decides which of these steps apply. Objects used after an await are held
 * by QPointer and tested again.
 */
#include "workspace/actions/mk_review_workspace_actions.h"

#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>

#include <exception>

void mkShowReviewSession(MkWorkspaceViewModel &viewModel, WorkspacePanelActions &panels,
                         MkWorkspaceSurfaceController &surface)
{
    // When the review tab is not available, the left panel stays as it is and just the session
    // page is shown.
    if (viewModel.isLeftPanelTabAvailable(MkLeftPanelTab::review)) {
        viewModel.setActiveLeftPanelTab(MkLeftPanelTab::review);
        panels.setLeftPanelVisible(true);
    }
    surface.showReviewSessionPage();
}

ReviewWorkspaceActions::ReviewWorkspaceActions(ReviewWorkspaceActionsDependencies dependencies,
                                               QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

// A missing session counts as idle, so the paths that resume documents also work without one.
bool ReviewWorkspaceActions::isSessionIdle() const
{
    return m_dependencies.session == nullptr
           || m_dependencies.session->state() == ReviewSessionState::idle;
}

bool ReviewWorkspaceActions::isCloudAvailable() const
{
    return m_dependencies.cloudCoordinator != nullptr
           && m_dependencies.cloudCoordinator->isAvailable();
}

// Not a coroutine itself: it hands on the task of start(), as the other two entry points do.
QCoro::Task<void> ReviewWorkspaceActions::startReview(QStringList files)
{
    return start(StartKind::scheduled, std::move(files));
}

QCoro::Task<void> ReviewWorkspaceActions::startCustomRecall(QStringList files)
{
    return start(StartKind::recall, std::move(files));
}

QCoro::Task<void> ReviewWorkspaceActions::startCurrentMnemark(QStringList files)
{
    return start(StartKind::currentNote, std::move(files));
}

// Picks the coordinator and the call, and leaves documents and pages to start(). Without any
// coordinator it returns quietly; an idle session then makes start() resume the documents.
QCoro::Task<void> ReviewWorkspaceActions::startWith(StartKind kind, QStringList files)
{
    if (isCloudAvailable()) {
        MkCloudWorkspaceReviewCoordinator &cloud = *m_dependencies.cloudCoordinator;
        // Review exclusions of a cloud workspace are the cloud coordinator's concern.
        if (kind == StartKind::scheduled) {
            co_await cloud.startReview(std::move(files));
        } else {
            // A recall and the recall of the open note take the same call here, as the cloud
            // coordinator is given no exclusion flag.
            co_await cloud.startCustomRecall(std::move(files));
        }
        co_return;
    }
    if (m_dependencies.coordinator == nullptr) {
        co_return;
    }
    if (kind == StartKind::scheduled) {
        co_await m_dependencies.coordinator->startReview(std::move(files));
    } else {
        // The flag turns the review exclusions on: true for recall, false for currentNote.
        co_await m_dependencies.coordinator->startCustomRecall(std::move(files),
                                                               kind == StartKind::recall);
    }
}

// Wraps every start so that the documents suspended here are not left that way when no session
// comes of it. A failure of the start is passed on to the caller after that clean-up.
QCoro::Task<void> ReviewWorkspaceActions::start(StartKind kind, QStringList files)
{
    QPointer<ReviewWorkspaceActions> self(this);
    if (m_dependencies.suspendForReview) {
        co_await m_dependencies.suspendForReview();
        if (!self) {
            co_return;
        }
    }
    // C++ does not allow co_await inside a catch handler, so the exception is kept and thrown
    // again once the documents are back.
    std::exception_ptr failure;
    try {
        co_await startWith(kind, std::move(files));
    } catch (...) {
        failure = std::current_exception();
    }
    // With the object gone its callbacks are gone too, so nothing can be shown or resumed; the
    // failure still reaches the caller.
    if (!self) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return;
    }
    // Looks at the session and not at the failure: a start that threw after the session began
    // still gets its page.
    if (!isSessionIdle() && m_dependencies.showReviewSession) {
        m_dependencies.showReviewSession();
    }
    // A refused start reported why itself; either way the documents come back.
    if (isSessionIdle()) {
        co_await resume();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> ReviewWorkspaceActions::resume()
{
    if (m_dependencies.resumePresentedDocuments) {
        co_await m_dependencies.resumePresentedDocuments();
    }
}

// Without a callback there is nothing to save, and the transition may go ahead.
QCoro::Task<bool> ReviewWorkspaceActions::saveAnswer()
{
    if (!m_dependencies.saveAnswerBeforeTransition) {
        co_return true;
    }
    co_return co_await m_dependencies.saveAnswerBeforeTransition();
}

QCoro::Task<void> ReviewWorkspaceActions::acceptCurrentReviewCard()
{
    QPointer<ReviewSessionViewModel> session(m_dependencies.session);
    if (!session) {
        co_return;
    }
    // With the back not showing there is no answer edit to save, so the skip goes ahead without
    // asking.
    if (session->state() != ReviewSessionState::showingBack) {
        co_await session->skip();
        co_return;
    }
    const bool saved = co_await saveAnswer();
    // The session may have been destroyed during the save. If the save said no, the card stays on
    // its back and is not rated.
    if (session && saved) {
        co_await session->rate(SrsRating::good);
    }
}

QCoro::Task<void> ReviewWorkspaceActions::returnReviewToFront()
{
    QPointer<ReviewSessionViewModel> session(m_dependencies.session);
    if (!session || session->state() != ReviewSessionState::showingBack) {
        co_return;
    }
    const bool saved = co_await saveAnswer();
    if (session && saved) {
        session->returnToFront();
    }
}

QCoro::Task<void> ReviewWorkspaceActions::goToNextReviewCard()
{
    if (m_dependencies.session != nullptr) {
        co_await m_dependencies.session->goToNextCard();
    }
}

QCoro::Task<void> ReviewWorkspaceActions::goToPreviousReviewCard()
{
    if (m_dependencies.session != nullptr) {
        co_await m_dependencies.session->goToPreviousCard();
    }
}

// Settles the source note, ends the session, resumes the documents and shows their page, in that
// order. Each step can stop the rest.
QCoro::Task<void> ReviewWorkspaceActions::exitReviewPage()
{
    QPointer<ReviewWorkspaceActions> self(this);
    if (m_dependencies.resolveReviewSourceBeforeExit) {
        const bool resolved = co_await m_dependencies.resolveReviewSourceBeforeExit();
        // A cancelled prompt leaves the review running and the page unchanged.
        if (!self || !resolved) {
            co_return;
        }
    }
    MkCloudWorkspaceReviewCoordinator *cloud = m_dependencies.cloudCoordinator;
    // Asks active() and not isAvailable(), because what counts here is which coordinator runs the
    // review, not which one would start the next.
    if (cloud != nullptr && cloud->active()) {
        co_await cloud->exit();
    } else if (m_dependencies.coordinator != nullptr) {
        co_await m_dependencies.coordinator->exit();
    }
    // A session that is still not idle has not ended, so the documents stay suspended and the
    // review page stays up.
    if (!self || !isSessionIdle()) {
        co_return;
    }
    co_await resume();
    if (self && m_dependencies.showDocumentPage) {
        m_dependencies.showDocumentPage();
    }
}

void ReviewWorkspaceActions::openReviewSummaryPage()
{
    if (m_dependencies.showReviewSummaryPage) {
        m_dependencies.showReviewSummaryPage();
    }
}

void ReviewWorkspaceActions::closeReviewSummaryPage()
{
    if (isSessionIdle()) {
        if (m_dependencies.showDocumentPage) {
            m_dependencies.showDocumentPage();
        }
    } else if (m_dependencies.showReviewSession) {
        m_dependencies.showReviewSession();
    }
}

QCoro::Task<void> ReviewWorkspaceActions::resolveCardIdCollisions()
{
    // Goes by availability, as a start does, since collisions can be resolved without a running
    // review.
    if (isCloudAvailable()) {
        co_await m_dependencies.cloudCoordinator->resolveCardIdCollisions();
    } else if (m_dependencies.coordinator != nullptr) {
        co_await m_dependencies.coordinator->resolveCardIdCollisions();
    }
}
