/*
 * Suspends and reactivates document panes so that their state follows the split view and a running
 * review. Signals from either controller, and the review calls, queue a numbered synchronisation
 * on one chain; when it runs, it reads the panes afresh, suspends the hidden ones and then
 * reactivates the presented ones. A synchronisation whose number is no longer the latest stops at
 * its next check.
 */
#include "workspace/controller/mk_workspace_document_lifecycle_controller.h"

#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "logging/mk_detached_task.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"

#include <QPointer>

#include <vector>

namespace {

// Awaits every started task, then raises the first error among them.
QCoro::Task<void> awaitAllOf(std::vector<QCoro::Task<void>> tasks)
{
    // An error is kept, not thrown at once, so that one failing pane does not leave the tasks
    // after it unawaited.
    std::exception_ptr firstError;
    for (QCoro::Task<void> &task : tasks) {
        try {
            co_await task;
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
}

} // namespace

MkWorkspaceDocumentLifecycleController::MkWorkspaceDocumentLifecycleController(
    MkDocumentsController &documents, WorkspaceEditorSplitController &split, QObject *parent)
    : QObject(parent), m_documents(documents), m_split(split)
{
    m_connections = {
        connect(&m_documents, &MkDocumentsController::changed, this,
                &MkWorkspaceDocumentLifecycleController::scheduleSynchronization),
        connect(&m_split, &WorkspaceEditorSplitController::changed, this,
                &MkWorkspaceDocumentLifecycleController::scheduleSynchronization)};
}

MkWorkspaceDocumentLifecycleController::~MkWorkspaceDocumentLifecycleController()
{
    dispose();
}

QCoro::Task<void> MkWorkspaceDocumentLifecycleController::suspendForReview()
{
    m_suspendedForReview = true;
    // The page counts as covered even when it is showing. It must be hidden and shown again, or
    // the review ended, before its documents wake.
    m_documentPageShownDuringReview = false;
    return enqueueSynchronization();
}

void MkWorkspaceDocumentLifecycleController::setDocumentPageShown(bool shown)
{
    if (m_documentPageShown == shown) {
        return;
    }
    m_documentPageShown = shown;
    // Review started on the shown page: hiding it leaves the flag false and queues nothing;
    // showing it again turns the flag true and reactivates the presented panes; hiding it once
    // more suspends them.
    if (m_suspendedForReview && m_documentPageShownDuringReview != shown) {
        m_documentPageShownDuringReview = shown;
        scheduleSynchronization();
    }
}

QCoro::Task<void> MkWorkspaceDocumentLifecycleController::resumePresentedDocuments()
{
    m_suspendedForReview = false;
    return enqueueSynchronization();
}

void MkWorkspaceDocumentLifecycleController::scheduleSynchronization()
{
    mkRunDetached(enqueueSynchronization(), QStringLiteral("Could not suspend or resume documents"),
                  QStringLiteral("workspace"));
}

QCoro::Task<void> MkWorkspaceDocumentLifecycleController::enqueueSynchronization()
{
    if (m_disposed) {
        // Callers still get a task they can await; it completes without touching the chain.
        return []() -> QCoro::Task<void> { co_return; }();
    }
    // The number is taken when queued, not when run. If changes 1, 2 and 3 are queued before the
    // first runs, 1 and 2 find 3 current and return, and only 3 does the work.
    const int generation = ++m_generation;
    QPointer<MkWorkspaceDocumentLifecycleController> self(this);
    return m_chain.append([self, generation]() -> QCoro::Task<void> {
        if (self) {
            co_await self->synchronize(generation);
        }
    });
}

QCoro::Task<void> MkWorkspaceDocumentLifecycleController::synchronize(int generation)
{
    if (!isCurrent(generation) || m_documents.isDisposed()) {
        co_return;
    }
    QPointer<MkWorkspaceDocumentLifecycleController> self(this);
    // Panes can be destroyed while the suspensions are awaited, so weak pointers are kept across
    // the wait. The plain pointers in presented are only compared, never dereferenced.
    QList<QPointer<MkDocumentPaneController>> panes;
    for (MkDocumentPaneController *pane : m_documents.controllers()) {
        panes.append(pane);
    }
    QList<MkDocumentPaneController *> presented;
    if (!suspendsEveryDocument()) {
        presented.append(m_split.primaryController());
        if (MkDocumentPaneController *secondary = m_split.secondaryController()) {
            presented.append(secondary);
        }
    }
    std::vector<QCoro::Task<void>> suspensions;
    for (const QPointer<MkDocumentPaneController> &pane : panes) {
        if (pane && !presented.contains(pane.data())) {
            suspensions.push_back(pane->suspend());
        }
    }
    co_await awaitAllOf(std::move(suspensions));
    // self is tested first because the wait may have outlived this object, and the other checks
    // read its members. A failed suspension has already left by exception, so nothing is
    // reactivated then.
    if (!self || !isCurrent(generation) || suspendsEveryDocument()) {
        co_return;
    }
    std::vector<QCoro::Task<void>> reactivations;
    for (const QPointer<MkDocumentPaneController> &pane : panes) {
        if (pane && !pane->isDisposed() && presented.contains(pane.data())) {
            reactivations.push_back(pane->reactivate());
        }
    }
    co_await awaitAllOf(std::move(reactivations));
}

void MkWorkspaceDocumentLifecycleController::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    ++m_generation;
    // Safe also when a controller is already gone.
    for (const QMetaObject::Connection &connection : m_connections) {
        disconnect(connection);
    }
}
