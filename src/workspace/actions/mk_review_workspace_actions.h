#pragma once

#include <QObject>
#include <QStringList>

#include <QCoroTask>

#include <functional>

class MkCloudWorkspaceReviewCoordinator;
class MkWorkspaceSurfaceController;
class MkWorkspaceViewModel;
class ReviewCoordinator;
class ReviewSessionViewModel;
class WorkspacePanelActions;

// How the page shows a running review: the left panel on its review tab (when that tab can be
// shown) beside the session page.
void mkShowReviewSession(MkWorkspaceViewModel &viewModel, WorkspacePanelActions &panels,
                         MkWorkspaceSurfaceController &surface);

// What the review actions are handed by the composition root, which owns the session and both
// coordinators. An empty callback counts as done (or, for the answer and source checks, as
// "go on").
struct ReviewWorkspaceActionsDependencies
{
    ReviewCoordinator *coordinator = nullptr;
    ReviewSessionViewModel *session = nullptr;
    // Saves an unsaved answer edit; false when the transition must not happen.
    std::function<QCoro::Task<bool>()> saveAnswerBeforeTransition;
    std::function<void()> showDocumentPage;
    // Puts the left panel on its review tab and shows the session page.
    std::function<void()> showReviewSession;
    std::function<void()> showReviewSummaryPage;
    std::function<QCoro::Task<void>()> suspendForReview;
    std::function<QCoro::Task<void>()> resumePresentedDocuments;
    // Resolves unsaved edits of the card's note opened beside the review; false when cancelled.
    std::function<QCoro::Task<bool>()> resolveReviewSourceBeforeExit;
    MkCloudWorkspaceReviewCoordinator *cloudCoordinator = nullptr;
};

// The workspace's way into review sessions: starting a scheduled review or a recall (locally or
// in the active cloud workspace), the card moves of the review page's controls, leaving the
// review and the summary page. Open documents stay suspended while a session runs; every path
// that ends with an idle session resumes them.
class ReviewWorkspaceActions : public QObject
{
    Q_OBJECT

public:
    explicit ReviewWorkspaceActions(ReviewWorkspaceActionsDependencies dependencies = {},
                                    QObject *parent = nullptr);

    ReviewCoordinator *reviewCoordinator() const { return m_dependencies.coordinator; }
    ReviewSessionViewModel *reviewSession() const { return m_dependencies.session; }

    // A scheduled review of the due cards of the notes (the whole workspace when empty), with the
    // review exclusions.
    QCoro::Task<void> startReview(QStringList files);
    // A recall over all cards of the notes, as the index names them, with the review exclusions.
    virtual QCoro::Task<void> startCustomRecall(QStringList files);
    // The same without the review exclusions: the recall of the open note.
    QCoro::Task<void> startCurrentMnemark(QStringList files);

    // On the back: rates good once the answer edit is saved; anywhere else: skips.
    QCoro::Task<void> acceptCurrentReviewCard();
    QCoro::Task<void> returnReviewToFront();
    QCoro::Task<void> goToNextReviewCard();
    QCoro::Task<void> goToPreviousReviewCard();
    // Leaves the review page; completes at once while no review runs.
    QCoro::Task<void> exitReviewPage();

    void openReviewSummaryPage();
    // Back to the session while one runs, else to the documents.
    void closeReviewSummaryPage();
    QCoro::Task<void> resolveCardIdCollisions();

private:
    enum class StartKind { scheduled, recall, currentNote };

    QCoro::Task<void> start(StartKind kind, QStringList files);
    QCoro::Task<void> startWith(StartKind kind, QStringList files);
    bool isSessionIdle() const;
    bool isCloudAvailable() const;
    QCoro::Task<bool> saveAnswer();
    QCoro::Task<void> resume();

    ReviewWorkspaceActionsDependencies m_dependencies;
};
