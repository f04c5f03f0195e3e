// The document session's cloud files: each open picks its target pane and, once the cloud
// document open controller shows the file, adds it to the cloud workspace's recent documents.

#include "workspace/controller/mk_workspace_document_session_controller.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_text.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"

// Asks the getter on every call and stores nothing; null means there is no cloud side, and the
// opens below then end without doing anything.
MkCloudDocumentOpenController *MkWorkspaceDocumentSessionController::cloudDocumentOpenController() const
{
    return m_dependencies.cloudDocumentOpenController ? m_dependencies.cloudDocumentOpenController()
                                                      : nullptr;
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::recordCloudRecentDocument(MkCloudCachedFile file)
{
    if (MkCloudWorkspaceActions *cloud =
            m_dependencies.cloudWorkspaceActions ? m_dependencies.cloudWorkspaceActions() : nullptr) {
        co_await cloud->recordRecentDocument(std::move(file));
    }
}

// Common path of the opens into the active tab. True means that the file was shown and this object
// still existed after the recent list was written, so callers can take it as leave to go on with
// the active pane. A missing opener, a file not shown and a destroyed controller all give false.
QCoro::Task<bool> MkWorkspaceDocumentSessionController::openCloudFileInActiveTab(
    MkCloudCachedFile file, std::optional<int> initialLineNumber,
    std::optional<int> initialBlockIndex)
{
    MkCloudDocumentOpenController *opener = cloudDocumentOpenController();
    if (!opener) {
        co_return false;
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    // The file is passed unmoved because the recent entry below still needs it.
    const bool shown = co_await opener->openInActiveTab(file, initialLineNumber, initialBlockIndex);
    if (!shown || !self) {
        co_return false;
    }
    co_await recordCloudRecentDocument(std::move(file));
    // Recording suspends as well, so the controller is checked a second time.
    co_return static_cast<bool>(self);
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::openMkCloudCachedFile(MkCloudCachedFile file)
{
    co_await openCloudFileInActiveTab(std::move(file));
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::openCloudCachedIndexedDocument(
    MkCloudCachedFile file, std::optional<MkIndexedDocumentLocation> location)
{
    std::optional<int> line;
    std::optional<int> block;
    if (location) {
        (location->kind == MkIndexedDocumentLocationKind::line ? line : block) = location->index;
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    // Taken out before the open; an empty text ends the method after the file is shown, as there
    // is nothing to reveal.
    const QString searchText = location ? location->searchText : QString();
    if (!co_await openCloudFileInActiveTab(std::move(file), line, block) || !self
        || searchText.isEmpty()) {
        co_return;
    }
    if (MkDocumentPaneController *active = activeController()) {
        active->revealSearchText(searchText, block);
    }
}

// The result tells whether the file was opened, not whether the heading was reached. A missing or
// blank anchor, or no active pane, still gives true.
QCoro::Task<bool> MkWorkspaceDocumentSessionController::openMkCloudCachedFileAtAnchor(
    MkCloudCachedFile file, std::optional<QString> anchor)
{
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    if (!co_await openCloudFileInActiveTab(std::move(file))) {
        co_return false;
    }
    const QString heading = anchor ? mkTrim(*anchor) : QString();
    if (self && !heading.isEmpty()) {
        if (MkDocumentPaneController *active = activeController()) {
            active->scrollToHeadingAnchor(heading);
        }
    }
    co_return true;
}

// Prepares a file just created for typing: once it is open the document page is brought up, then
// the pane goes into edit mode and takes the focus.
QCoro::Task<void> MkWorkspaceDocumentSessionController::openCreatedCloudFile(MkCloudCachedFile file)
{
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    if (!co_await openCloudFileInActiveTab(std::move(file)) || !self) {
        co_return;
    }
    if (MkWorkspaceSurfaceController *surface = surfaceController()) {
        surface->showDocumentPage();
    }
    if (MkDocumentPaneController *active = activeController()) {
        active->setInteractionMode(NoteInteractionMode::edit);
        active->requestFocus();
    }
}

// Leaves the choice of pane to the opener, which gets one callback to make a tab and two to show a
// pane, depending on whether the file was newly opened or already had one. The recent entry is
// written after the file was shown.
QCoro::Task<void> MkWorkspaceDocumentSessionController::openCloudFileInNewTarget(
    MkCloudCachedFile file, MkCloudDocumentOpenController::PaneCallback showNewlyOpened,
    MkCloudDocumentOpenController::PaneCallback showExisting)
{
    MkCloudDocumentOpenController *opener = cloudDocumentOpenController();
    if (!opener) {
        co_return;
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    MkDocumentsController *documents = m_dependencies.documents;
    // Captures the documents controller instead of this object, so the callback does not depend on
    // the session controller surviving the await. The documents controller itself has to.
    std::function<MkDocumentPaneController &()> createTarget =
        [documents]() -> MkDocumentPaneController & { return documents->openTargetController(true); };
    const bool shown = co_await opener->openInNewTarget(file, std::move(createTarget),
                                                        std::move(showNewlyOpened),
                                                        std::move(showExisting));
    if (shown && self) {
        co_await recordCloudRecentDocument(std::move(file));
    }
}

QCoro::Task<void>
MkWorkspaceDocumentSessionController::openMkCloudCachedFileInNewTab(MkCloudCachedFile file)
{
    WorkspaceEditorSplitController *split = m_dependencies.split;
    // A new tab goes to the primary pane, which is made active first; a file that is already open
    // is shown in whichever pane is active, without that switch.
    MkCloudDocumentOpenController::PaneCallback showNewlyOpened = [split](MkDocumentPaneController &pane) {
        split->activatePrimaryPane();
        split->showDocumentInActivePane(pane);
    };
    MkCloudDocumentOpenController::PaneCallback showExisting = [split](MkDocumentPaneController &pane) {
        split->showDocumentInActivePane(pane);
    };
    co_await openCloudFileInNewTarget(std::move(file), std::move(showNewlyOpened),
                                      std::move(showExisting));
}

QCoro::Task<void>
MkWorkspaceDocumentSessionController::openMkCloudCachedFileInSplitView(MkCloudCachedFile file)
{
    WorkspaceEditorSplitController *split = m_dependencies.split;
    // One callback serves both cases, since a new and an already open file alike belong in pane 1,
    // the second of the split.
    MkCloudDocumentOpenController::PaneCallback showInSecondary = [split](MkDocumentPaneController &pane) {
        split->showDocumentInPane(pane, 1);
    };
    co_await openCloudFileInNewTarget(std::move(file), showInSecondary, showInSecondary);
}
