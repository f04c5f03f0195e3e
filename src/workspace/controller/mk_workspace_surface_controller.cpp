#include "workspace/controller/mk_workspace_surface_controller.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_workspace_actions.h"
#include "editor/mk_editor/view/widget/document/mk_painted_icon.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_detached_task.h"
#include "platform/window/mk_frame_scheduler.h"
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
    dispose();
}

bool MkWorkspaceSurfaceController::isStartPageVisible() const
{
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
    if (!isMounted()) {
        m_startPageRequested = true;
        return;
    }
    if (!m_startPageRequested) {
        m_startPageRequested = true;
        notifyListeners();
    }
    requestStartPageFocus();
}

void MkWorkspaceSurfaceController::resetAfterWorkspaceSwitch()
{
    m_selectedSurface = MkWorkspaceSurface::document;
    m_returnTarget.reset();
    notifyListeners();
}

void MkWorkspaceSurfaceController::showAgendaPage(bool preserveOrigin)
{
    if (!preserveOrigin) {
        m_agendaOpenedFromStartPage = isStartPageVisible();
    }
    m_selectedSurface = MkWorkspaceSurface::agenda;
    m_returnTarget.reset();
    notifyListeners();
}

QCoro::Task<void> MkWorkspaceSurfaceController::closeAgendaPage()
{
    if (!m_agendaOpenedFromStartPage) {
        showDocumentPage();
        co_return;
    }
    QPointer<MkWorkspaceSurfaceController> self(this);
    QPointer<MkDocumentPaneController> pane(m_dependencies.activePane ? m_dependencies.activePane()
                                                                      : nullptr);
    // The note opened from the agenda goes, so the start page it was opened from comes back.
    if (pane && (pane->openFileMonitor().backing() || pane->isDirty())
        && m_dependencies.closeDocument) {
        co_await m_dependencies.closeDocument(*pane);
    }
    if (!self || !isMounted() || !isPristine()) {
        co_return;
    }
    m_selectedSurface = MkWorkspaceSurface::document;
    m_startPageRequested = true;
    m_agendaOpenedFromStartPage = false;
    notifyListeners();
    requestStartPageFocus();
}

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
    MkCloudDocumentOpenController *open = m_dependencies.cloudDocumentOpenController
                                              ? m_dependencies.cloudDocumentOpenController()
                                              : nullptr;
    MkDocumentPaneController *active = m_dependencies.activePane ? m_dependencies.activePane()
                                                                 : nullptr;
    if (!open || !active) {
        co_return;
    }
    const std::optional<MkCloudDocumentReference> reference = open->referenceForController(*active);
    if (reference && forwardSlashes(reference->remotePath) == forwardSlashes(path)) {
        m_returnTarget = std::move(target);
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
    MkDocumentPaneController *active = m_dependencies.activePane ? m_dependencies.activePane()
                                                                 : nullptr;
    // A refused or failed open leaves the surface as it was.
    if (active && active->filePath() == path) {
        m_returnTarget = std::move(target);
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
    QPointer<MkWorkspaceSurfaceController> self(this);
    return WorkspaceReturnTarget{
        texts.uiAgenda(), agendaReturnIcon(),
        [self, restoreViewState = std::move(restoreViewState)] {
            if (self) {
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
            const bool saved = opened && co_await opened->saveSourceFile();
            if (!self || !saved) {
                co_return;
            }
        }
        // Don't save: the edits stay in their tab.
    }
    if (!isMounted()) {
        co_return;
    }
    showAgendaPage(true);
    restoreAfterNextFrame(std::move(restoreViewState));
}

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

void MkWorkspaceSurfaceController::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    disconnect(this, &MkWorkspaceSurfaceController::changed, nullptr, nullptr);
}
