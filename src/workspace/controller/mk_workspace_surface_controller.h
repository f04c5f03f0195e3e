#pragma once

#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "workspace/controller/mk_workspace_return_target.h"
#include "workspace/controller/mk_workspace_surface.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkCloudDocumentOpenController;
class MkCloudWorkspaceActions;
class MkDocumentPaneController;
class MkWorkspaceViewModel;
class QWidget;
class ReviewSessionViewModel;
class WorkspaceDocumentActions;

// What the surface controller is handed by the composition root. Getters are asked at the
// moment of use, since most of those objects are built after this controller; an empty one
// counts as none.
struct MkWorkspaceSurfaceControllerDependencies
{
    // The page, for the catalogue's texts.
    std::function<QWidget *()> context;
    std::function<bool()> isMounted;
    // The split view's active pane.
    std::function<MkDocumentPaneController *()> activePane;
    std::function<WorkspaceDocumentActions *()> documentActions;
    std::function<OpenedNoteActions *()> openedNoteActions;
    std::function<MkCloudWorkspaceActions *()> cloudWorkspaceActions;
    std::function<MkCloudDocumentOpenController *()> cloudDocumentOpenController;
    std::function<MkWorkspaceViewModel *()> viewModel;
    std::function<ReviewSessionViewModel *()> reviewSession;
    // The pane factory's make and take-apart, for the pane of a review card's note.
    std::function<std::unique_ptr<MkDocumentPaneController>()> createPane;
    std::function<void(MkDocumentPaneController &pane)> disposePane;
    // The page's one-second message.
    std::function<void(const QString &message)> showMessage;
    // The document session's close of one document, which asks about unsaved changes.
    std::function<QCoro::Task<void>(MkDocumentPaneController &pane)> closeDocument;
    // Exactly one empty, clean document is open and the split view is off.
    std::function<bool()> hasSinglePristineDocument;
    // After the next frame, focuses the start page when it is visible.
    std::function<void()> requestStartPageFocus;
    // The unsaved-changes question with this message: save, discard, cancel, or none when the
    // dialog was dismissed.
    std::function<QCoro::Task<std::optional<NoteCloseDecision>>(QString message)> confirmReturn;
};

// What the centre of the workspace page shows (start page, documents, review, summary or
// agenda), the start-page rule (the start page stands in for a single untouched empty document)
// and the agenda's way back from a todo's note. `changed()` rebuilds the centre.
class MkWorkspaceSurfaceController : public QObject
{
    Q_OBJECT

public:
    explicit MkWorkspaceSurfaceController(MkWorkspaceSurfaceControllerDependencies dependencies,
                                          QObject *parent = nullptr);
    ~MkWorkspaceSurfaceController() override;

    // What the page handed it; its getters read the page's members when called.
    const MkWorkspaceSurfaceControllerDependencies &dependencies() const { return m_dependencies; }

    // `start` while the start page is visible, else the selected surface.
    MkWorkspaceSurface surface() const;
    // Never `start`.
    MkWorkspaceSurface selectedSurface() const { return m_selectedSurface; }
    bool isStartPageVisible() const;
    bool isDocumentShowing() const;
    // Offered only while the active pane still holds the note that was opened with it, or the
    // start page stands in for it.
    const std::optional<WorkspaceReturnTarget> &returnTarget() const;
    // The private pane in which a review card's source note is edited; none while no source is
    // being edited.
    MkDocumentPaneController *reviewSourcePane() const { return m_reviewSourcePane.get(); }
    // The note's text as last read or saved while its pane is open.
    const std::optional<QString> &reviewSourceText() const { return m_reviewSourceText; }
    bool isSavingReviewSource() const { return m_savingReviewSource; }

    void showDocumentPage();
    void showReviewSessionPage();
    void showReviewSummaryPage();
    // With `preserveOrigin` the agenda keeps whether it was opened from the start page.
    void showAgendaPage(bool preserveOrigin = false);
    QCoro::Task<void> closeAgendaPage();
    // The draft of a new note is shown instead of the start page although it is pristine.
    void showUntitledDocument();
    void restoreStartPageForPristineDocument();
    void resetAfterWorkspaceSwitch();

    // Opens a todo's note at its line and offers the way back to `target`.
    QCoro::Task<void> openAgendaTodo(QString path, int lineIndex, WorkspaceReturnTarget target);
    QCoro::Task<void> openLineWithReturnTarget(QString path, int lineIndex,
                                               WorkspaceReturnTarget target);
    // Labelled "Agenda"; its return goes back to the agenda and then restores its view.
    WorkspaceReturnTarget buildAgendaReturnTarget(const QString &subtitle,
                                                  std::function<void()> restoreViewState);
    void dismissReturnTarget();

    // Opens the note of the card whose back shows at the card's line, in a private pane that
    // replaces the review screen until the editing ends.
    QCoro::Task<void> openCurrentReviewSource();
    // Saves the open note through the review session, again while edits keep arriving, and ends
    // the editing; false when the review must not go on (a save runs or failed).
    QCoro::Task<bool> saveCurrentReviewSource();
    // Back to the review; unsaved changes are asked about first.
    QCoro::Task<void> requestReturnFromReviewSource();
    // False when the user cancels, a save runs or the save failed: the review stays.
    QCoro::Task<bool> resolveReviewSourceBeforeExit();

    bool isDisposed() const { return m_disposed; }
    void dispose();

Q_SIGNALS:
    void changed();

private:
    bool isMounted() const { return !m_disposed && (!m_dependencies.isMounted || m_dependencies.isMounted()); }
    bool isPristine() const
    {
        return m_dependencies.hasSinglePristineDocument && m_dependencies.hasSinglePristineDocument();
    }
    void selectSurface(MkWorkspaceSurface surface);
    void requestStartPageFocus();
    QCoro::Task<void> returnToAgenda(std::function<void()> restoreViewState);
    // Restores the agenda's view after the next frame, while the page is still there.
    void restoreAfterNextFrame(std::function<void()> restoreViewState);
    void notifyListeners();
    ReviewSessionViewModel *reviewSession() const
    {
        return m_dependencies.reviewSession ? m_dependencies.reviewSession() : nullptr;
    }
    void showMessage(const QString &message) const;
    struct OpenedReviewSource
    {
        std::unique_ptr<MkDocumentPaneController> pane;
        QString text;
    };
    QCoro::Task<OpenedReviewSource> openReviewSourcePane();
    QCoro::Task<void> saveReviewSourceRounds();
    void focusReviewSourceAfterNextFrame();
    QCoro::Task<void> finishReviewSourceEditing();
    void disposeReviewSource();

    MkWorkspaceSurfaceControllerDependencies m_dependencies;
    MkWorkspaceSurface m_selectedSurface = MkWorkspaceSurface::document;
    std::optional<WorkspaceReturnTarget> m_returnTarget;
    MkDocumentOpenTokenPtr m_returnTargetNote;
    bool m_startPageRequested = true;
    bool m_agendaOpenedFromStartPage = false;
    std::unique_ptr<MkDocumentPaneController> m_reviewSourcePane;
    std::optional<QString> m_reviewSourceText;
    bool m_savingReviewSource = false;
    bool m_disposed = false;
};
