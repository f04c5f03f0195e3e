#include "workspace/controller/mk_workspace_surface_controller.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/view/widget/document/mk_painted_icon.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "platform/window/mk_frame_scheduler.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPainterPath>
#include <QPointer>

namespace {

// An outlined calendar page with two lines of a note on it.
QIcon agendaReturnIcon()
{
    QPen pen(QColor(0x42, 0x42, 0x42));
    pen.setWidthF(1.6);
    pen.setCapStyle(Qt::RoundCap);
    return mkPaintedIcon(24, pen, [](QPainter &painter, qreal side) {
        // Coordinates are given on a 24-unit grid and scaled to the painted side: with a side of
        // 48 the unit is 2, so the page outline starts at (8, 10) and measures 32 by 30.
        const qreal unit = side / 24;
        painter.drawRoundedRect(QRectF(4 * unit, 5 * unit, 16 * unit, 15 * unit), 2 * unit,
                                2 * unit);
        painter.drawLine(QPointF(4 * unit, 9.5 * unit), QPointF(20 * unit, 9.5 * unit));
        painter.drawLine(QPointF(8.5 * unit, 3 * unit), QPointF(8.5 * unit, 6.5 * unit));
        painter.drawLine(QPointF(15.5 * unit, 3 * unit), QPointF(15.5 * unit, 6.5 * unit));
        painter.drawLine(QPointF(7.5 * unit, 13 * unit), QPointF(16.5 * unit, 13 * unit));
        painter.drawLine(QPointF(7.5 * unit, 16.5 * unit), QPointF(13 * unit, 16.5 * unit));
    });
}

// Works on its own copy, so the caller's path stays as it was. "a\b.md" and "a/b.md" come out
// equal, while differences in letter case remain.
QString forwardSlashes(QString path)
{
    return path.replace(u'\\', u'/');
}

} // namespace

MkWorkspaceSurfaceController::MkWorkspaceSurfaceController(
    MkWorkspaceSurfaceControllerDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
}

MkWorkspaceSurfaceController::~MkWorkspaceSurfaceController()
{
    // Has to run here, while the members still exist, because taking the review pane apart goes
    // through m_dependencies.
    dispose();
}

bool MkWorkspaceSurfaceController::isStartPageVisible() const
{
    // Worked out on each call and not stored, so the start page gives way as soon as the document
    // stops being pristine, with m_startPageRequested left set. Another selected surface hides it
    // as well.
    return m_selectedSurface == MkWorkspaceSurface::document && m_startPageRequested && isPristine();
}

MkWorkspaceSurface MkWorkspaceSurfaceController::surface() const
{
    return isStartPageVisible() ? MkWorkspaceSurface::start : m_selectedSurface;
}

bool MkWorkspaceSurfaceController::isDocumentShowing() const
{
    return m_selectedSurface == MkWorkspaceSurface::document && !isStartPageVisible();
}

void MkWorkspaceSurfaceController::selectSurface(MkWorkspaceSurface surface)
{
    // Silent when the surface is already selected. The start-page flag is not touched, so
    // selecting the document surface can still end up showing the start page.
    if (m_selectedSurface != surface) {
        m_selectedSurface = surface;
        notifyListeners();
    }
}

void MkWorkspaceSurfaceController::showDocumentPage()
{
    selectSurface(MkWorkspaceSurface::document);
}

void MkWorkspaceSurfaceController::showReviewSessionPage()
{
    selectSurface(MkWorkspaceSurface::reviewSession);
}

void MkWorkspaceSurfaceController::showReviewSummaryPage()
{
    selectSurface(MkWorkspaceSurface::reviewSummary);
}

void MkWorkspaceSurfaceController::showUntitledDocument()
{
    // Does not go through selectSurface(): moving from the start page to the draft keeps the
    // document surface selected, so that method would see no change and the centre would not be
    // rebuilt.
    m_selectedSurface = MkWorkspaceSurface::document;
    m_startPageRequested = false;
    notifyListeners();
}

void MkWorkspaceSurfaceController::requestStartPageFocus()
{
    if (m_dependencies.requestStartPageFocus) {
        m_dependencies.requestStartPageFocus();
    }
}

void MkWorkspaceSurfaceController::restoreStartPageForPristineDocument()
{
    if (!isPristine()) {
        return;
    }
    // Without a mounted page only the wish is recorded; there is nothing to rebuild or focus yet.
    if (!isMounted()) {
        m_startPageRequested = true;
        return;
    }
    // A repeated request does not rebuild the centre, but focus is still asked for below.
    if (!m_startPageRequested) {
        m_startPageRequested = true;
        notifyListeners();
    }
    requestStartPageFocus();
}

void MkWorkspaceSurfaceController::resetAfterWorkspaceSwitch()
{
    // The review pane goes without the unsaved-changes question, which belongs to
    // resolveReviewSourceBeforeExit(). The start-page request is kept, so a pristine document
    // after the switch can show the start page.
    disposeReviewSource();
    m_selectedSurface = MkWorkspaceSurface::document;
    m_returnTarget.reset();
    notifyListeners();
}

void MkWorkspaceSurfaceController::showAgendaPage(bool preserveOrigin)
{
    // The origin must be read before the surface changes: once the agenda is selected,
    // isStartPageVisible() is false and closeAgendaPage() would no longer know to bring the start
    // page back.
    if (!preserveOrigin) {
        m_agendaOpenedFromStartPage = isStartPageVisible();
    }
    m_selectedSurface = MkWorkspaceSurface::agenda;
    m_returnTarget.reset();
    notifyListeners();
}

QCoro::Task<void> MkWorkspaceSurfaceController::closeAgendaPage()
{
    // An agenda opened from anywhere but the start page just uncovers the documents; nothing is
    // closed.
    if (!m_agendaOpenedFromStartPage) {
        showDocumentPage();
        co_return;
    }
    // Both objects can be destroyed while the close waits for the user's answer, so they are held
    // by pointers that turn null.
    QPointer<MkWorkspaceSurfaceController> self(this);
    QPointer<MkDocumentPaneController> pane(m_dependencies.activePane ? m_dependencies.activePane()
                                                                      : nullptr);
    // The note opened from the agenda goes, so the start page it was opened from comes back.
    if (pane && (pane->openFileMonitor().backing() || pane->isDirty())
        && m_dependencies.closeDocument) {
        co_await m_dependencies.closeDocument(*pane);
    }
    // If the close was cancelled or other documents remain open, the document is not pristine. The
    // agenda then stays, and the remembered origin stays with it for the next attempt.
    if (!self || !isMounted() || !isPristine()) {
        co_return;
    }
    m_selectedSurface = MkWorkspaceSurface::document;
    m_startPageRequested = true;
    m_agendaOpenedFromStartPage = false;
    notifyListeners();
    requestStartPageFocus();
}

// Parameters are taken by value so that they live in the coroutine's frame across the suspensions.
// Without an active cloud workspace the whole job goes to openLineWithReturnTarget(); otherwise
// the note is opened through the cloud actions and the result is checked afterwards.
QCoro::Task<void> MkWorkspaceSurfaceController::openAgendaTodo(QString path, int lineIndex,
                                                               WorkspaceReturnTarget target)
{
    MkWorkspaceViewModel *viewModel = m_dependencies.viewModel ? m_dependencies.viewModel()
                                                               : nullptr;
    if (!viewModel || !viewModel->activeCloudWorkspaceId()) {
        co_await openLineWithReturnTarget(std::move(path), lineIndex, std::move(target));
        co_return;
    }
    MkCloudWorkspaceActions *cloud = m_dependencies.cloudWorkspaceActions
                                         ? m_dependencies.cloudWorkspaceActions()
                                         : nullptr;
    if (!cloud) {
        co_return;
    }
    QPointer<MkWorkspaceSurfaceController> self(this);
    const MkIndexedDocumentLocation location{MkIndexedDocumentLocationKind::line, lineIndex};
    co_await cloud->openIndexedDocument(path, location);
    if (!self || !isMounted()) {
        co_return;
    }
    // The open hands back no result here, so success is judged by what the active pane holds now.
    // The getters are asked after the await because the active pane may have changed meanwhile.
    MkCloudDocumentOpenController *open = m_dependencies.cloudDocumentOpenController
                                              ? m_dependencies.cloudDocumentOpenController()
                                              : nullptr;
    MkDocumentPaneController *active = m_dependencies.activePane ? m_dependencies.activePane()
                                                                 : nullptr;
    if (!open || !active) {
        co_return;
    }
    const std::optional<MkCloudDocumentReference> reference = open->referenceForController(*active);
    // Both sides are brought to forward slashes, so the separator style alone cannot make the
    // right note look like another one. On a mismatch neither the surface nor an earlier return
    // target changes.
    if (reference && forwardSlashes(reference->remotePath) == forwardSlashes(path)) {
        m_returnTarget = std::move(target);
        // The open token ties the way back to this particular opening of the note; returnTarget()
        // compares it with the active pane's token.
        m_returnTargetNote = active->openToken();
        m_selectedSurface = MkWorkspaceSurface::document;
        notifyListeners();
    }
}

QCoro::Task<void> MkWorkspaceSurfaceController::openLineWithReturnTarget(
    QString path, int lineIndex, WorkspaceReturnTarget target)
{
    WorkspaceDocumentActions *actions = m_dependencies.documentActions
                                            ? m_dependencies.documentActions()
                                            : nullptr;
    if (!actions) {
        co_return;
    }
    QPointer<MkWorkspaceSurfaceController> self(this);
    co_await actions->openLine(path, lineIndex);
    if (!self || !isMounted()) {
        co_return;
    }
    // Asked for only after the open has finished, since the open may activate another pane. The
    // paths are then compared by the host's rules and not as plain strings.
    MkDocumentPaneController *active = m_dependencies.activePane ? m_dependencies.activePane()
                                                                 : nullptr;
    // A refused or failed open leaves the surface as it was.
    if (active && active->filePath() && MkPathRules::host().equals(*active->filePath(), path)) {
        m_returnTarget = std::move(target);
        m_returnTargetNote = active->openToken();
        m_selectedSurface = MkWorkspaceSurface::document;
        notifyListeners();
    }
}

WorkspaceReturnTarget
MkWorkspaceSurfaceController::buildAgendaReturnTarget(const QString &subtitle,
                                                      std::function<void()> restoreViewState)
{
    const AppLocalizations &texts =
        MkViewContext::localizationsOf(m_dependencies.context ? m_dependencies.context() : nullptr);
    // The target can be stored and used long after this call, so its callback must not assume that
    // the controller is still alive.
    QPointer<MkWorkspaceSurfaceController> self(this);
    return WorkspaceReturnTarget{
        texts.uiAgenda(), agendaReturnIcon(),
        [self, restoreViewState = std::move(restoreViewState)] {
            if (self) {
                // The callback is an ordinary function and cannot await, so the coroutine runs
                // detached. It gets a copy of restoreViewState, which leaves the target usable
                // again after a cancelled return.
                mkRunDetached(self->returnToAgenda(restoreViewState),
                              QStringLiteral("Could not return to the agenda"),
                              QStringLiteral("workspace"));
            }
        },
        subtitle};
}

QCoro::Task<void> MkWorkspaceSurfaceController::returnToAgenda(std::function<void()> restoreViewState)
{
    QPointer<MkWorkspaceSurfaceController> self(this);
    MkDocumentPaneController *active = m_dependencies.activePane ? m_dependencies.activePane()
                                                                 : nullptr;
    if (active && active->isDirty()) {
        const AppLocalizations &texts = MkViewContext::localizationsOf(
            m_dependencies.context ? m_dependencies.context() : nullptr);
        // Stays empty when there is no question to ask or the dialog was dismissed; both count as
        // cancel below, so a dirty note is not left without an explicit answer.
        std::optional<NoteCloseDecision> decision;
        if (m_dependencies.confirmReturn) {
            decision = co_await m_dependencies.confirmReturn(texts.uiReturnToAgendaUnsaved());
        }
        if (!self || !isMounted() || !decision || *decision == NoteCloseDecision::cancel) {
            co_return;
        }
        if (*decision == NoteCloseDecision::save) {
            OpenedNoteActions *opened = m_dependencies.openedNoteActions
                                            ? m_dependencies.openedNoteActions()
                                            : nullptr;
            // Missing note actions count as a failed save, and a failed save keeps the user on the
            // note.
            const bool saved = opened && co_await opened->saveSourceFile();
            if (!self || !saved) {
                co_return;
            }
        }
        // Don't save: the edits stay in their tab.
    }
    // Checked again because the save above may have suspended, and because a clean note reaches
    // this point without an earlier check.
    if (!isMounted()) {
        co_return;
    }
    // The origin is preserved because the note is on screen now: reading it afresh would record
    // that the agenda was not opened from the start page, and closing the agenda would then behave
    // differently.
    showAgendaPage(true);
    restoreAfterNextFrame(std::move(restoreViewState));
}

// The agenda has only just been announced through changed(), so its view state is restored after a
// frame has passed. Requesting the frame means the callback need not wait for some other change to
// cause one.
void MkWorkspaceSurfaceController::restoreAfterNextFrame(std::function<void()> restoreViewState)
{
    if (!restoreViewState) {
        return;
    }
    MkFrameScheduler &frames = MkFrameScheduler::instance();
    QPointer<MkWorkspaceSurfaceController> self(this);
    frames.addPostFrameCallback(this, [self, restoreViewState = std::move(restoreViewState)] {
        if (self && self->isMounted()) {
            restoreViewState();
        }
    });
    frames.requestFrame();
}

const std::optional<WorkspaceReturnTarget> &MkWorkspaceSurfaceController::returnTarget() const
{
    // The method returns a reference, so the empty answer needs an object that outlives the call.
    static const std::optional<WorkspaceReturnTarget> none;
    // The start page that closing the note brought back keeps the way back too.
    if (!m_returnTarget || isStartPageVisible()) {
        return m_returnTarget;
    }
    const MkDocumentPaneController *active = m_dependencies.activePane ? m_dependencies.activePane()
                                                                       : nullptr;
    // A different note in the active pane only hides the target. It is not cleared, so it is
    // offered again when the pane with the matching token becomes active.
    return active && active->openToken() == m_returnTargetNote ? m_returnTarget : none;
}

void MkWorkspaceSurfaceController::dismissReturnTarget()
{
    if (m_returnTarget) {
        m_returnTarget.reset();
        notifyListeners();
    }
}

void MkWorkspaceSurfaceController::notifyListeners()
{
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

// May be called early and again from the destructor; the second call does nothing. Once m_disposed
// is set, isMounted() is false and notifyListeners() is silent, so suspended coroutines that check
// them stop without changing the page.
void MkWorkspaceSurfaceController::dispose()
{
    if (m_disposed) {
        return;
    }
    disposeReviewSource();
    m_disposed = true;
    disconnect(this, &MkWorkspaceSurfaceController::changed, nullptr, nullptr);
}

void MkWorkspaceSurfaceController::showMessage(const QString &message) const
{
    if (m_dependencies.showMessage) {
        m_dependencies.showMessage(message);
    }
}

QCoro::Task<void> MkWorkspaceSurfaceController::openCurrentReviewSource()
{
    ReviewSessionViewModel *session = reviewSession();
    // A source can be opened only while the back of a current card shows and no source pane exists
    // yet. A second call made during the await below still passes this test, which is why the pane
    // is tested again afterwards.
    if (session == nullptr || session->state() != ReviewSessionState::showingBack
        || !session->currentCard() || m_reviewSourcePane) {
        co_return;
    }
    QPointer<MkWorkspaceSurfaceController> self(this);
    OpenedReviewSource opened;
    // The exception is carried out of the handler so that the lifetime check comes first; showing
    // the message needs a living controller.
    std::exception_ptr failure;
    try {
        opened = co_await openReviewSourcePane();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !isMounted()) {
        co_return;
    }
    if (failure) {
        showMessage(QStringLiteral("Could not open the review source: ")
                    + mkShownExceptionText(failure));
        co_return;
    }
    if (!opened.pane) {
        co_return;
    }
    if (m_reviewSourcePane) {
        // Opened twice at once: the first one stays.
        if (m_dependencies.disposePane) {
            m_dependencies.disposePane(*opened.pane);
        }
        co_return;
    }
    // Text and pane are set together before the notification, since saveCurrentReviewSource()
    // treats a lack of either as nothing to save.
    m_reviewSourceText = std::move(opened.text);
    m_reviewSourcePane = std::move(opened.pane);
    notifyListeners();
    focusReviewSourceAfterNextFrame();
}

// Loads the card's note, checks that its type is supported and opens it in a new pane. Failures
// are thrown for openCurrentReviewSource() to show, while an empty result means the controller or
// session went away. The caller must have made sure that a review session exists, because it is
// used at once.
QCoro::Task<MkWorkspaceSurfaceController::OpenedReviewSource>
MkWorkspaceSurfaceController::openReviewSourcePane()
{
    QPointer<MkWorkspaceSurfaceController> self(this);
    QPointer<ReviewSessionViewModel> session(reviewSession());
    const ReviewSourceDocumentSnapshot snapshot = co_await session->loadCurrentSourceDocument();
    if (!self || !session) {
        co_return OpenedReviewSource{};
    }
    const std::optional<MkResolvedSourceFile> resolved =
        MkDocTypes::resolver().resolveSourceText(snapshot.source, snapshot.fileName);
    if (!resolved || !resolved->docType) {
        throw MkFormatException(QStringLiteral("The review source is not supported text."));
    }
    if (!m_dependencies.createPane) {
        throw MkStateException(QStringLiteral("The review source document is unavailable."));
    }
    std::unique_ptr<MkDocumentPaneController> pane = m_dependencies.createPane();
    // Kept and not handled on the spot, so that a thrown error and an open that ends without a
    // backing share one clean-up before the rethrow.
    std::exception_ptr failure;
    try {
        co_await pane->openSourceFileAtPath(snapshot.path, resolved->docType,
                                            static_cast<int>(snapshot.lineIndex), std::nullopt,
                                            snapshot.source);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !pane->openFileMonitor().backing()) {
        failure = std::make_exception_ptr(
            MkStateException(QStringLiteral("The review source document is unavailable.")));
    }
    if (failure || !self) {
        if (self && m_dependencies.disposePane) {
            m_dependencies.disposePane(*pane);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return OpenedReviewSource{};
    }
    // The snapshot's text goes along with the pane because it is the baseline that the first save
    // is compared against.
    co_return OpenedReviewSource{std::move(pane), snapshot.source};
}

void MkWorkspaceSurfaceController::focusReviewSourceAfterNextFrame()
{
    MkFrameScheduler &frames = MkFrameScheduler::instance();
    QPointer<MkWorkspaceSurfaceController> self(this);
    // By the time the frame has passed, the pane may have been closed or replaced, so focus is
    // given only if it is still the current review pane.
    QPointer<MkDocumentPaneController> pane(m_reviewSourcePane.get());
    frames.addPostFrameCallback(this, [self, pane] {
        if (self && pane && self->isMounted() && self->m_reviewSourcePane.get() == pane) {
            pane->requestFocus();
        }
    });
    frames.requestFrame();
}

// True means the review may go on, which includes having no source open. A clean pane is closed
// without writing; a dirty one goes through saveReviewSourceRounds() and is closed only if that
// succeeds. After a failure the pane stays open with its edits.
QCoro::Task<bool> MkWorkspaceSurfaceController::saveCurrentReviewSource()
{
    if (!m_reviewSourcePane || !m_reviewSourceText) {
        co_return true;
    }
    if (m_savingReviewSource) {
        co_return false;
    }
    QPointer<MkWorkspaceSurfaceController> self(this);
    if (!m_reviewSourcePane->isDirty()) {
        co_await finishReviewSourceEditing();
        co_return static_cast<bool>(self);
    }
    // Set before the first suspension of the save, so that a second call made meanwhile is turned
    // away.
    m_savingReviewSource = true;
    notifyListeners();
    std::exception_ptr failure;
    bool saved = false;
    try {
        co_await saveReviewSourceRounds();
        // The rounds return normally even when they were abandoned, but then they have cleared the
        // flag. A flag that is still set therefore means that the text was really saved and taken
        // over.
        saved = self && m_savingReviewSource;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        showMessage(QStringLiteral("Could not save the review source: ")
                    + mkShownExceptionText(failure));
    } else if (saved) {
        // Runs with the saving flag still set, so no other save or exit gets in while the card is
        // being revealed again.
        co_await finishReviewSourceEditing();
        if (!self) {
            co_return false;
        }
    }
    m_savingReviewSource = false;
    if (isMounted()) {
        notifyListeners();
    }
    co_return saved && !failure;
}

// Each round saves the pane's text against the text last written; edits that arrive meanwhile
// make another round. A pane replaced or a page gone ends with saving cleared.
QCoro::Task<void> MkWorkspaceSurfaceController::saveReviewSourceRounds()
{
    QPointer<MkWorkspaceSurfaceController> self(this);
    QPointer<MkDocumentPaneController> pane(m_reviewSourcePane.get());
    while (true) {
        // Fixes the text and revision for this round; whatever is typed during the awaits below
        // belongs to the next one.
        const MkDocumentSaveAttempt attempt = pane->captureSaveAttempt();
        const std::optional<QString> path = pane->filePath();
        if (!path) {
            throw MkStateException(QStringLiteral("The review source document is unavailable."));
        }
        ReviewSessionViewModel *session = reviewSession();
        if (session == nullptr) {
            throw MkStateException(QStringLiteral("The review source document is unavailable."));
        }
        co_await session->saveCurrentSourceDocument(m_reviewSourceText.value_or(QString()),
                                                    attempt.source);
        if (!self || !isMounted() || !pane || m_reviewSourcePane.get() != pane) {
            if (self) {
                m_savingReviewSource = false;
            }
            co_return;
        }
        // Moved forward as soon as the write is done, because the next round must name the text
        // now stored. With baseline "A" and edits "AB", then "ABC" during the write, round one
        // sends "A" and "AB", round two "AB" and "ABC".
        m_reviewSourceText = attempt.source;
        const bool adopted =
            co_await pane->adoptSavedSourceFile(attempt, attempt.revision, *path, attempt.source);
        if (!self || !pane || m_reviewSourcePane.get() != pane) {
            if (self) {
                m_savingReviewSource = false;
            }
            co_return;
        }
        // A refused adoption or newer edits lead to another round; only a clean pane ends the loop
        // as a success.
        if (adopted && !pane->isDirty()) {
            co_return;
        }
    }
}

QCoro::Task<bool> MkWorkspaceSurfaceController::resolveReviewSourceBeforeExit()
{
    if (!m_reviewSourcePane) {
        co_return true;
    }
    if (m_savingReviewSource) {
        co_return false;
    }
    QPointer<MkWorkspaceSurfaceController> self(this);
    if (m_reviewSourcePane->isDirty()) {
        const AppLocalizations &texts = MkViewContext::localizationsOf(
            m_dependencies.context ? m_dependencies.context() : nullptr);
        std::optional<NoteCloseDecision> decision;
        if (m_dependencies.confirmReturn) {
            decision = co_await m_dependencies.confirmReturn(texts.uiReturnToReviewUnsaved());
        }
        // No answer counts as cancel, so the pane and its edits stay.
        if (!self || !isMounted() || !decision || *decision == NoteCloseDecision::cancel) {
            co_return false;
        }
        if (*decision == NoteCloseDecision::save) {
            co_return co_await saveCurrentReviewSource();
        }
    }
    // Reached with a clean pane or after the choice to discard; the edits go with the pane and
    // nothing is written.
    co_await finishReviewSourceEditing();
    co_return static_cast<bool>(self);
}

QCoro::Task<void> MkWorkspaceSurfaceController::requestReturnFromReviewSource()
{
    // The result is not needed: on a refusal the source simply stays open.
    co_await resolveReviewSourceBeforeExit();
}

QCoro::Task<void> MkWorkspaceSurfaceController::finishReviewSourceEditing()
{
    QPointer<MkWorkspaceSurfaceController> self(this);
    ReviewSessionViewModel *session = reviewSession();
    // Remembered before returnToFront(), after which the session may have a different current card
    // to compare with.
    const std::optional<SrsCard> noted = session ? session->currentCard() : std::nullopt;
    disposeReviewSource();
    if (session != nullptr && session->state() == ReviewSessionState::showingBack) {
        session->returnToFront();
        const std::optional<SrsCard> current = session->currentCard();
        if (noted && current) {
            const bool sameId = noted->id() && noted->id() == current->id();
            const bool samePlace = noted->filePath() == current->filePath()
                                   && noted->lineIndex() == current->lineIndex();
            if (!sameId && !samePlace) {
                // The saved note no longer leads to this card; its successor shows its front.
                notifyListeners();
                co_return;
            }
        }
        // The source was opened from the back of the card, so the same card is turned over again
        // and the user returns to the side they left.
        if (session->state() == ReviewSessionState::showingFront) {
            QPointer<ReviewSessionViewModel> guard(session);
            co_await session->revealBack();
            if (!self || !guard) {
                co_return;
            }
        }
    }
    notifyListeners();
}

void MkWorkspaceSurfaceController::disposeReviewSource()
{
    // Taken out of the member first, so that reviewSourcePane() already answers none while
    // disposePane runs, and a nested call finds nothing left to dispose of.
    std::unique_ptr<MkDocumentPaneController> pane = std::move(m_reviewSourcePane);
    m_reviewSourceText.reset();
    if (!pane) {
        return;
    }
    if (m_dependencies.disposePane) {
        m_dependencies.disposePane(*pane);
    }
    // The view that shows it, or one of its own signals, may still be on the stack.
    pane.release()->deleteLater();
}
