/*
 * Opens, closes, moves and re-paths the workspace's document panes and keeps the recent files of
 * its local workspaces. Closing runs in two phases: the affected panes are confirmed one after
 * another, and the closing itself starts after the last yes. Changes to the recent files are
 * transforms queued on one chain; each is applied to the stored configuration first and reaches
 * the view model after the write succeeded. Most operations suspend, and the controller or a pane
 * can be gone on return, so both are held in QPointers and tested again before use. Surface,
 * cloud, review and note actions come from getters that may be empty or return null, and the steps
 * that need them are then skipped or answered with a cautious default.
 */
#include "workspace/controller/mk_workspace_document_session_controller.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "config/mk_app_config_store.h"
#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_document_scope_controller.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_recent_document.h"
#include "workspace/mk_workspace_view_model.h"

#include <QFileInfo>

#include <memory>

// The five collaborators tested here are used below without null checks, so a missing one is
// refused at construction. The remaining dependencies are optional and are tested where they are
// used.
MkWorkspaceDocumentSessionController::MkWorkspaceDocumentSessionController(
    MkWorkspaceDocumentSessionDependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.documents || !m_dependencies.split || !m_dependencies.scopeController
        || !m_dependencies.viewModel || !m_dependencies.configStore) {
        throw MkArgumentException(
            QStringLiteral("The document session needs its documents, split, scopes, view model "
                           "and configuration store."));
    }
}

// Without a getter the page counts as mounted.
bool MkWorkspaceDocumentSessionController::isMounted() const
{
    return !m_dependencies.isMounted || m_dependencies.isMounted();
}

// The view model can still remember a last local workspace while a cloud one is active. The cloud
// check comes first so that recent files and draft marks are not booked on that local workspace.
std::optional<QString> MkWorkspaceDocumentSessionController::activeLocalWorkspaceId() const
{
    if (m_dependencies.viewModel->activeCloudWorkspaceId()) {
        return std::nullopt;
    }
    return m_dependencies.viewModel->lastActiveLocalWorkspaceId();
}

WorkspaceDocumentActions *MkWorkspaceDocumentSessionController::documentActions() const
{
    return m_dependencies.documentActions ? m_dependencies.documentActions() : nullptr;
}

MkWorkspaceSurfaceController *MkWorkspaceDocumentSessionController::surfaceController() const
{
    return m_dependencies.surfaceController ? m_dependencies.surfaceController() : nullptr;
}

void MkWorkspaceDocumentSessionController::restoreStartPage()
{
    if (MkWorkspaceSurfaceController *surface = surfaceController()) {
        surface->restoreStartPageForPristineDocument();
    }
}

// True for the untouched state alone: one document, no split, and a primary pane without a backing
// file or unsaved changes. An untitled note with typed text fails on the last test.
bool MkWorkspaceDocumentSessionController::hasSinglePristineDocument() const
{
    const MkDocumentPaneController *primary = primaryController();
    return m_dependencies.documents->controllers().size() == 1 && !m_dependencies.split->isSplit()
           && primary && !primary->openFileMonitor().backing() && !primary->isDirty();
}

MkDocumentPaneController *MkWorkspaceDocumentSessionController::activeController() const
{
    return m_dependencies.split->activeController();
}

MkDocumentPaneController *MkWorkspaceDocumentSessionController::primaryController() const
{
    return m_dependencies.split->primaryController();
}

// ---- opening ----

QCoro::Task<void> MkWorkspaceDocumentSessionController::openFileInNewTab(QString path)
{
    // A file that is already open is brought forward instead of getting a second tab.
    WorkspaceDocumentActions *actions = documentActions();
    if (actions && actions->showOpenDocumentForPath(path)) {
        co_return;
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    // The file is read and decoded before a tab is made, so an unsupported file leaves no empty
    // tab behind. The text read here is handed to the pane further down.
    const std::optional<MkResolvedSourceFile> resolved =
        co_await MkDocTypes::resolver().resolveAndReadLocalPath(path);
    if (!self) {
        co_return;
    }
    if (!resolved) {
        if (m_dependencies.showMessage) {
            m_dependencies.showMessage(OpenedNoteActions::onlyUtf8TextMessage());
        }
        co_return;
    }
    // The file may have been opened while it was read.
    actions = documentActions();
    // The actions are fetched again because the object got before the await may have been replaced
    // or destroyed meanwhile.
    if (actions && actions->showOpenDocumentForPath(path)) {
        co_return;
    }
    QPointer<MkDocumentPaneController> pane(
        &m_dependencies.documents->openTargetController(true));
    m_dependencies.split->activatePrimaryPane();
    m_dependencies.split->showDocumentInActivePane(*pane);
    // The exception is carried out of the handler and sorted afterwards: text that cannot be
    // decoded becomes a message, anything else goes on to whoever awaits this open.
    std::exception_ptr error;
    try {
        co_await pane->openSourceFileAtPath(path, resolved->docType, std::nullopt, std::nullopt,
                                            resolved->sourceText);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (!OpenedNoteActions::isUndecodableTextError(error)) {
            std::rethrow_exception(error);
        }
        // The new, empty tab stays.
        if (self && m_dependencies.showMessage) {
            m_dependencies.showMessage(OpenedNoteActions::onlyUtf8TextMessage());
        }
        co_return;
    }
    if (!self || !pane) {
        co_return;
    }
    pane->requestFocus();
    // The pane may have ended up with another file or none while the open was suspended, so the
    // path is recorded when the pane really holds it.
    if (pane->filePath() == path) {
        co_await recordRecentFile(*pane, path);
    }
}

// Reports opened when the dropped file is on show, whether it was open before or has just been
// loaded. Missing actions, a controller or page that went away, and an active pane that ends up
// with another file are all reported as cancelled; other results of the open are passed on as they
// are.
QCoro::Task<MkOpenSourceFileResult>
MkWorkspaceDocumentSessionController::openDroppedFile(QString path)
{
    WorkspaceDocumentActions *actions = documentActions();
    if (!actions) {
        co_return MkOpenSourceFileResult::cancelled;
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    if (!actions->showOpenDocumentForPath(path)) {
        OpenedNoteActions *opened = m_dependencies.openedNoteActions
                                        ? m_dependencies.openedNoteActions()
                                        : nullptr;
        if (!opened) {
            co_return MkOpenSourceFileResult::cancelled;
        }
        // The drop target tells the user about a file that is not text, once.
        const MkOpenSourceFileResult result =
            co_await opened->openSourceFileAtPath(path, /*reportUnsupportedText=*/false);
        if (!self || !isMounted()) {
            co_return MkOpenSourceFileResult::cancelled;
        }
        if (result != MkOpenSourceFileResult::opened) {
            co_return result;
        }
        const MkDocumentPaneController *active = activeController();
        const QString shown = active && active->filePath() ? *active->filePath() : QString();
        // Compared by the host's path rules, not character by character, so two spellings that the
        // platform treats as one path still match.
        if (shown.isEmpty() || !MkPathRules::host().equals(shown, path)) {
            co_return MkOpenSourceFileResult::cancelled;
        }
    }
    if (MkWorkspaceSurfaceController *surface = surfaceController()) {
        surface->showDocumentPage();
    }
    co_return MkOpenSourceFileResult::opened;
}

// Puts the new tab into the primary pane even if the given document is shown in the second one;
// createNewTabAfterDocumentInPane keeps to a given pane instead.
void MkWorkspaceDocumentSessionController::createNewTabAfterDocument(MkDocumentPaneController &pane)
{
    MkDocumentPaneController &created = m_dependencies.documents->createControllerAfter(&pane);
    m_dependencies.split->activatePrimaryPane();
    m_dependencies.split->showDocumentInActivePane(created);
    created.requestFocus();
}

void MkWorkspaceDocumentSessionController::createNewTabInActivePane()
{
    if (MkDocumentPaneController *active = activeController()) {
        createNewTabAfterDocumentInPane(*active, m_dependencies.split->activePane());
    }
}

void MkWorkspaceDocumentSessionController::createNewTabAfterDocumentInPane(
    MkDocumentPaneController &pane, int paneIndex)
{
    MkDocumentPaneController &created = m_dependencies.documents->createControllerAfter(&pane);
    m_dependencies.split->showDocumentInPane(created, paneIndex, &pane);
    created.requestFocus();
}

// With a cloud workspace active the note becomes a file in the current cloud folder. Otherwise the
// active pane is reused: its document is closed after confirmation and the pane turns into an
// untitled note. With no active pane nothing happens.
QCoro::Task<void> MkWorkspaceDocumentSessionController::createWorkspaceNote()
{
    if (m_dependencies.viewModel->activeCloudWorkspaceId()) {
        if (MkCloudWorkspaceActions *cloud = m_dependencies.cloudWorkspaceActions
                                                 ? m_dependencies.cloudWorkspaceActions()
                                                 : nullptr) {
            co_await cloud->createFileInCurrentFolder();
        }
        co_return;
    }
    QPointer<MkDocumentPaneController> pane(activeController());
    if (!pane) {
        co_return;
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    const bool confirmed = co_await confirmCloseDocument(*pane);
    if (!confirmed || !self || !pane) {
        co_return;
    }
    // A mark from an earlier draft goes first. The new one is set at the very end, after the file
    // is closed, because scopeFor drops the mark of a pane that still has a file. With no local
    // workspace active the note stays unmarked and thus standalone.
    m_dependencies.scopeController->detach(*pane);
    pane->closeSourceFile();
    pane->setInteractionMode(NoteInteractionMode::edit);
    if (MkWorkspaceSurfaceController *surface = surfaceController()) {
        surface->showUntitledDocument();
    }
    pane->requestFocus();
    if (const std::optional<QString> workspaceId = activeLocalWorkspaceId()) {
        m_dependencies.scopeController->markLocalWorkspaceDraft(*pane, *workspaceId);
    }
}

// ---- closing ----

QCoro::Task<bool> MkWorkspaceDocumentSessionController::confirmCloseDocument(
    MkDocumentPaneController &pane)
{
    OpenedNoteActions *opened = m_dependencies.openedNoteActions
                                    ? m_dependencies.openedNoteActions()
                                    : nullptr;
    if (!opened) {
        // Without anyone to ask, unsaved changes are never dropped.
        co_return !pane.isDirty();
    }
    co_return co_await opened->confirmCloseIfDirty(true, &pane);
}

// Asks nothing, so the caller must already have the user's consent. The draft mark, the tab and
// the split's reference to the pane are all released here; leaving one out would keep a trace of a
// closed document.
void MkWorkspaceDocumentSessionController::closeConfirmed(MkDocumentPaneController &pane)
{
    m_dependencies.scopeController->detach(pane);
    m_dependencies.documents->closeController(pane);
    m_dependencies.split->removeDocumentReference(pane);
}

void MkWorkspaceDocumentSessionController::closeAllConfirmed(const PaneList &targets)
{
    for (const QPointer<MkDocumentPaneController> &target : targets) {
        // A pane can be closed or destroyed by other means while later panes are being confirmed;
        // such entries are skipped.
        if (target && !target->isDisposed()) {
            closeConfirmed(*target);
        }
    }
}

// The reference is used up to the first await; after it the QPointer is what counts. A pane that
// was closed during the question is not closed twice.
QCoro::Task<void> MkWorkspaceDocumentSessionController::closeDocument(MkDocumentPaneController &pane)
{
    QPointer<MkDocumentPaneController> target(&pane);
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    const bool confirmed = co_await confirmCloseDocument(pane);
    if (!confirmed || !self || !target || target->isDisposed()) {
        co_return;
    }
    closeConfirmed(*target);
    restoreStartPage();
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::closeActiveFile()
{
    if (MkDocumentPaneController *active = activeController()) {
        co_await closeDocument(*active);
    }
}

// Gives a snapshot of guarded pointers, so the controllers list can change during the
// confirmations. A tab opened after the snapshot is not among the targets and stays open.
MkWorkspaceDocumentSessionController::PaneList MkWorkspaceDocumentSessionController::openPanes() const
{
    PaneList panes;
    for (MkDocumentPaneController *pane : m_dependencies.documents->controllers()) {
        panes.append(pane);
    }
    return panes;
}

// Closes nothing itself. If the third of five panes is refused, the last two are not asked and all
// five stay open. Panes gone by their turn are skipped, and an empty list counts as confirmed.
QCoro::Task<bool> MkWorkspaceDocumentSessionController::confirmAll(PaneList targets)
{
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    for (const QPointer<MkDocumentPaneController> &target : targets) {
        if (!target || target->isDisposed()) {
            continue;
        }
        const bool confirmed = co_await confirmCloseDocument(*target);
        if (!self || !confirmed) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::closeOtherDocuments(
    MkDocumentPaneController &keep)
{
    QPointer<MkDocumentPaneController> kept(&keep);
    PaneList targets = openPanes();
    targets.removeAll(kept);
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    const bool confirmed = co_await confirmAll(targets);
    if (!confirmed || !self) {
        co_return;
    }
    // The kept document is put on show before the others go, so the active pane does not lose its
    // document to the closing that follows.
    if (kept && !kept->isDisposed()) {
        m_dependencies.split->showDocumentInActivePane(*kept);
    }
    closeAllConfirmed(targets);
    restoreStartPage();
}

// False means that nothing was closed here, either because a confirmation was refused or because
// the controller went away. Callers such as the workspace switch rely on this to stop.
QCoro::Task<bool> MkWorkspaceDocumentSessionController::closeAllDocumentsIfConfirmed()
{
    const PaneList targets = openPanes();
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    const bool confirmed = co_await confirmAll(targets);
    if (!confirmed || !self) {
        co_return false;
    }
    closeAllConfirmed(targets);
    m_dependencies.split->resetToActiveDocument();
    restoreStartPage();
    co_return true;
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::closeAllDocuments()
{
    co_await closeAllDocumentsIfConfirmed();
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::exitReviewPage()
{
    if (ReviewWorkspaceActions *review = m_dependencies.reviewWorkspaceActions
                                             ? m_dependencies.reviewWorkspaceActions()
                                             : nullptr) {
        co_await review->exitReviewPage();
    }
}

// Closes every document, standalone ones included, then leaves the review page and resets the
// surface. After a refusal neither the review page nor the surface is touched. False can also mean
// that the controller vanished while the review page was being left, when the documents are
// already closed.
QCoro::Task<bool> MkWorkspaceDocumentSessionController::closeAllDocumentsForWorkspaceSwitch()
{
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    const bool closed = co_await closeAllDocumentsIfConfirmed();
    if (!closed || !self) {
        co_return false;
    }
    co_await exitReviewPage();
    if (!self) {
        co_return false;
    }
    if (MkWorkspaceSurfaceController *surface = surfaceController()) {
        surface->resetAfterWorkspaceSwitch();
    }
    co_return true;
}

// Closes the active workspace's files, drafts and cloud notes and leaves standalone documents
// open. It has to run while the workspace is still active, since the scopes are worked out against
// the active one.
QCoro::Task<bool>
MkWorkspaceDocumentSessionController::closeActiveWorkspaceDocumentsForWorkspaceClose()
{
    PaneList targets;
    for (const QPointer<MkDocumentPaneController> &pane : openPanes()) {
        if (MkWorkspaceDocumentScopeController::belongsToActiveWorkspace(
                m_dependencies.scopeController->scopeFor(*pane))) {
            targets.append(pane);
        }
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    const bool confirmed = co_await confirmAll(targets);
    if (!confirmed || !self) {
        co_return false;
    }
    // The review page is left before the documents are closed, the reverse of the workspace
    // switch. Nothing suspends after this point, so closing and resetting run as one uninterrupted
    // step.
    co_await exitReviewPage();
    if (!self) {
        co_return false;
    }
    closeAllConfirmed(targets);
    m_dependencies.split->resetToActiveDocument();
    restoreStartPage();
    if (MkWorkspaceSurfaceController *surface = surfaceController()) {
        surface->resetAfterWorkspaceSwitch();
    }
    co_return true;
}

// ---- panes ----

void MkWorkspaceDocumentSessionController::moveDocumentToOtherPane(MkDocumentPaneController &pane,
                                                                   int paneIndex)
{
    if (!m_dependencies.split->isSplit()) {
        return;
    }
    // The index is the pane the document is in now: 0 leads to 1, anything else leads to 0.
    m_dependencies.split->showDocumentInPane(pane, paneIndex == 0 ? 1 : 0);
    pane.requestFocus();
}

void MkWorkspaceDocumentSessionController::splitDocumentDown(MkDocumentPaneController &pane)
{
    m_dependencies.split->showDocumentInPane(pane, 1);
    pane.requestFocus();
}

// ---- recent files ----

QCoro::Task<void> MkWorkspaceDocumentSessionController::recordRecentFile(MkDocumentPaneController &pane,
                                                                        QString path)
{
    // Decided now, not when the queued step runs.
    const std::optional<QString> workspaceId = activeLocalWorkspaceId();
    // Kept in a named variable because the pointer taken from it below points into it.
    const MkDocumentWorkspaceScope scope = m_dependencies.scopeController->scopeFor(pane);
    const auto *local = std::get_if<MkLocalWorkspaceDocumentScope>(&scope);
    // Standalone files, drafts and cloud notes are not listed; the file must lie in the active
    // local workspace.
    if (!workspaceId || !local || local->workspaceId != *workspaceId) {
        co_return;
    }
    // Moves the path to the front without duplicating it: opening b with a, b, c stored gives b,
    // a, c. The length limit is applied later, when the transform runs on the stored list.
    RecentFilesTransform record = [path](const QStringList &old) {
        QStringList updated{path};
        for (const QString &entry : old) {
            if (entry != path) {
                updated.append(entry);
            }
        }
        return updated;
    };
    co_await updateRecentFiles(std::move(record), *workspaceId);
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::openRecentDocument(MkRecentDocument entry)
{
    if (entry.kind() == MkRecentDocumentKind::cloud) {
        if (MkCloudWorkspaceActions *cloud = m_dependencies.cloudWorkspaceActions
                                                 ? m_dependencies.cloudWorkspaceActions()
                                                 : nullptr) {
            co_await cloud->openRecentDocument(entry);
        }
        co_return;
    }
    co_await openRecentFile(entry.path());
}

// Opens the file if it still exists, otherwise drops its entry from the list. A path that is now a
// folder counts as missing too. Without an active local workspace there is no list to change and a
// missing file is passed over silently.
QCoro::Task<void> MkWorkspaceDocumentSessionController::openRecentFile(QString path)
{
    const std::optional<QString> workspaceId = activeLocalWorkspaceId();
    bool exists = false;
    try {
        exists = QFileInfo(path).isFile();
    } catch (...) {
        exists = false;
    }
    if (!isMounted()) {
        co_return;
    }
    if (exists) {
        if (WorkspaceDocumentActions *actions = documentActions()) {
            co_await actions->openPath(path);
        }
        co_return;
    }
    if (workspaceId) {
        RecentFilesTransform forget = [path](const QStringList &old) {
            QStringList kept = old;
            kept.removeAll(path);
            return kept;
        };
        co_await updateRecentFiles(std::move(forget), *workspaceId);
    }
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::clearRecentDocuments()
{
    if (m_dependencies.viewModel->activeCloudWorkspaceId()) {
        if (MkCloudWorkspaceActions *cloud = m_dependencies.cloudWorkspaceActions
                                                 ? m_dependencies.cloudWorkspaceActions()
                                                 : nullptr) {
            co_await cloud->clearRecentDocuments();
        }
        co_return;
    }
    if (const std::optional<QString> workspaceId = activeLocalWorkspaceId()) {
        // Clearing goes through the same queue as the other changes, so a record queued earlier
        // cannot bring an entry back afterwards.
        RecentFilesTransform clear = [](const QStringList &) { return QStringList(); };
        co_await updateRecentFiles(std::move(clear), *workspaceId);
    }
}

namespace {

// The read-transform-write of one workspace's list; `remembered` receives the new list, none
// when the stored configuration has no such workspace.
std::function<MkAppConfig(const MkAppConfig &)>
recentFilesUpdate(std::function<QStringList(const QStringList &)> transform, QString workspaceId,
                  std::shared_ptr<std::optional<QStringList>> remembered)
{
    // Runs on the configuration the store passes in, not on the view model's copy, so the
    // transform starts from what is stored. Other workspaces are carried over unchanged.
    return [transform = std::move(transform), workspaceId = std::move(workspaceId),
            remembered = std::move(remembered)](const MkAppConfig &config) {
        QList<MkWorkspaceConfig> workspaces = config.localWorkspaces();
        for (MkWorkspaceConfig &workspace : workspaces) {
            if (workspace.id() != workspaceId) {
                continue;
            }
            // Cuts from the end, where the oldest entries are, because new ones are put in front.
            const QStringList updated =
                transform(workspace.recentFiles()).mid(0, MkWorkspaceConfig::kMaxRecentFiles);
            *remembered = updated;
            // An unchanged list returns the configuration as it came. The result was noted before
            // this test, so the view model is still brought in line with it.
            if (updated == workspace.recentFiles()) {
                return config;
            }
            workspace = workspace.copyWith(updated);
            MkAppConfig::Changes changes;
            changes.localWorkspaces = workspaces;
            return config.copyWith(changes);
        }
        return config;
    };
}

} // namespace

QCoro::Task<void> MkWorkspaceDocumentSessionController::updateRecentFiles(
    RecentFilesTransform transform, QString workspaceId)
{
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    MkAppConfigStore *store = m_dependencies.configStore;
    // The lambda is not a coroutine itself. It passes copies to a function that takes its
    // arguments by value, so the running step does not read captures of a closure that may already
    // be gone.
    std::function<QCoro::Task<void>()> step = [self, store, transform, workspaceId] {
        return runRecentFilesUpdate(self, store, transform, workspaceId);
    };
    // Built before the await: GCC 12 miscompiles temporaries inside co_await expressions.
    QCoro::Task<void> queued = m_recentFilesChain.append(std::move(step));
    co_await queued;
}

// Writes first and shows afterwards, so the view model does not display a list that failed to be
// saved. The store is passed on its own because the write does not ask whether the controller
// still exists; just the message and the view model update do.
QCoro::Task<void> MkWorkspaceDocumentSessionController::runRecentFilesUpdate(
    QPointer<MkWorkspaceDocumentSessionController> self, MkAppConfigStore *store,
    RecentFilesTransform transform, QString workspaceId)
{
    // Shared between this step and the update function, which is moved into the store; this is how
    // the new list gets back here.
    auto remembered = std::make_shared<std::optional<QStringList>>();
    std::function<MkAppConfig(const MkAppConfig &)> update =
        recentFilesUpdate(std::move(transform), workspaceId, remembered);
    bool failed = false;
    try {
        co_await store->update(std::move(update));
    } catch (...) {
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        // Both the file and the shown list keep what they had.
        if (self->m_dependencies.showMessage) {
            self->m_dependencies.showMessage(kRecentFilesSaveFailed);
        }
        co_return;
    }
    // Stays empty when the workspace is not in the stored configuration, and then the shown list
    // is left alone.
    if (self->isMounted() && *remembered) {
        self->m_dependencies.viewModel->applyLocalWorkspaceRecentFiles(**remembered, workspaceId);
    }
}

// Compares the lists of workspaces found on both sides, order of entries included. A workspace
// known to one side alone is no difference.
bool MkWorkspaceDocumentSessionController::hasDifferentKnownRecentFiles(const MkAppConfig &config) const
{
    for (const MkWorkspaceConfig &known : m_dependencies.viewModel->localWorkspaces()) {
        for (const MkWorkspaceConfig &observed : config.localWorkspaces()) {
            if (observed.id() == known.id()) {
                if (observed.recentFiles() != known.recentFiles()) {
                    return true;
                }
                break;
            }
        }
    }
    return false;
}

// Takes up recent files that changed in the stored configuration from outside. The comparison up
// front keeps unrelated configuration changes out of the queue.
QCoro::Task<void> MkWorkspaceDocumentSessionController::reconcileObservedAppConfig(MkAppConfig config)
{
    if (!hasDifferentKnownRecentFiles(config)) {
        co_return;
    }
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    std::function<QCoro::Task<void>()> step = [self, config] {
        return adoptObservedRecentFiles(self, config);
    };
    // After this process's own pending updates.
    QCoro::Task<void> queued = m_recentFilesChain.append(std::move(step));
    co_await queued;
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::adoptObservedRecentFiles(
    QPointer<MkWorkspaceDocumentSessionController> self, MkAppConfig config)
{
    // Compared again because updates queued earlier have run by now and may have brought the view
    // model to the observed state.
    if (!self || !self->isMounted() || !self->hasDifferentKnownRecentFiles(config)) {
        co_return;
    }
    std::optional<MkAppConfig> loaded;
    try {
        // The observed configuration served to detect a change; the lists adopted come from a
        // fresh load, as the observed one may have grown old while this step waited.
        loaded = co_await self->m_dependencies.configStore->load();
    } catch (...) {
        // Another process's change is only adopted when it can be read.
        co_return;
    }
    if (!self || !self->isMounted()) {
        co_return;
    }
    MkWorkspaceViewModel &viewModel = *self->m_dependencies.viewModel;
    // A copy, so that applying a list to the view model cannot disturb the loop.
    const QList<MkWorkspaceConfig> known = viewModel.localWorkspaces();
    for (const MkWorkspaceConfig &workspace : known) {
        for (const MkWorkspaceConfig &stored : loaded->localWorkspaces()) {
            if (stored.id() == workspace.id()) {
                viewModel.applyLocalWorkspaceRecentFiles(stored.recentFiles(), workspace.id());
                break;
            }
        }
    }
}

// ---- moved paths ----

std::optional<QString> MkWorkspaceDocumentSessionController::pathAfterLocalMove(
    const QString &path, const QString &source, const QString &destination)
{
    const MkPathRules &rules = MkPathRules::host();
    const std::optional<QString> relative = mkRelativePathWithinRoot(path, source, rules);
    if (!relative) {
        return std::nullopt;
    }
    if (*relative == QStringLiteral(".")) {
        return destination;
    }
    return rules.normalize(rules.join(destination, *relative));
}

// Pairs each open file at or below the source with its new path. Panes without a file are left
// out.
QList<MkWorkspaceDocumentSessionController::LocalDocumentMove>
MkWorkspaceDocumentSessionController::localDocumentMoves(const QString &destination,
                                                         const QString &source) const
{
    QList<LocalDocumentMove> moves;
    for (MkDocumentPaneController *pane : m_dependencies.documents->controllers()) {
        if (!pane->filePath()) {
            continue;
        }
        if (const std::optional<QString> moved =
                pathAfterLocalMove(*pane->filePath(), source, destination)) {
            moves.append(LocalDocumentMove{pane, *moved});
        }
    }
    return moves;
}

QCoro::Task<bool> MkWorkspaceDocumentSessionController::confirmLocalPathMove(QString path)
{
    // Source and destination are the same here, which maps each path onto itself; the call just
    // finds the open documents that the move would touch.
    const QList<LocalDocumentMove> affected = localDocumentMoves(path, path);
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    // Asked for one document after another; the first refusal gives false, and with no open
    // document affected the move is confirmed at once.
    for (const LocalDocumentMove &move : affected) {
        if (!move.pane || move.pane->isDisposed()) {
            continue;
        }
        const bool confirmed = co_await confirmCloseDocument(*move.pane);
        if (!self || !confirmed) {
            co_return false;
        }
    }
    co_return true;
}

// Loads the note from its new path and puts back what the reader had: caret line, selection, mode
// and scroll position. All of it is captured before the open, which replaces the pane's content.
QCoro::Task<void> MkWorkspaceDocumentSessionController::reopenMovedDocument(
    MkDocumentPaneController &target, QString path)
{
    QPointer<MkDocumentPaneController> pane(&target);
    const NoteInteractionMode mode = pane->interactionMode();
    const std::optional<MkSourceSelectionBookmark> selection =
        pane->captureSourceSelectionBookmark();
    const std::optional<int> caretLine = pane->currentCaretLineNumber();
    pane->rememberScrollOffset();
    const std::shared_ptr<const MkDocType> docType = pane->docType();
    co_await pane->openSourceFileAtPath(path, docType, caretLine);
    // If the pane was closed or shows another file after the await, the saved state does not
    // belong to it and is dropped.
    if (!pane || pane->isDisposed() || !pane->filePath()
        || !MkPathRules::host().equals(*pane->filePath(), path)) {
        co_return;
    }
    if (selection) {
        pane->restoreSourceSelectionBookmark(*selection);
    }
    // Opening shows the note for reading; the mode it had comes back, pushed into the editor.
    pane->setInteractionMode(mode);
    pane->restoreRememberedScrollOffset();
}

// Called with the paths of a move that has been carried out, as the notes are read from their new
// place. The list of affected panes is fixed at the start; a pane closed in the meantime is
// skipped. The recent list follows once the open notes are done.
QCoro::Task<void> MkWorkspaceDocumentSessionController::reconcileLocalPathMove(
    QString sourcePath, QString destinationPath)
{
    const QList<LocalDocumentMove> moves = localDocumentMoves(destinationPath, sourcePath);
    QPointer<MkWorkspaceDocumentSessionController> self(this);
    for (const LocalDocumentMove &move : moves) {
        if (!move.pane || move.pane->isDisposed()) {
            continue;
        }
        // An error propagates: the notes after it and the recent list stay as they were.
        co_await reopenMovedDocument(*move.pane, move.path);
        if (!self) {
            co_return;
        }
    }
    co_await reconcileRecentFilesAfterLocalPathMove(destinationPath, sourcePath);
}

QCoro::Task<void> MkWorkspaceDocumentSessionController::reconcileRecentFilesAfterLocalPathMove(
    QString destination, QString source)
{
    const std::optional<QString> workspaceId = activeLocalWorkspaceId();
    if (!workspaceId) {
        co_return;
    }
    // Rewrites the affected entries in place and leaves the others. After moving a.md to b.md, the
    // list a.md, c.md, b.md becomes b.md, c.md.
    RecentFilesTransform afterMove = [source, destination](const QStringList &old) {
        QStringList updated;
        for (const QString &entry : old) {
            const QString mapped = pathAfterLocalMove(entry, source, destination).value_or(entry);
            // A moved entry that meets one already there keeps the place of the first.
            if (!updated.contains(mapped)) {
                updated.append(mapped);
            }
        }
        return updated;
    };
    co_await updateRecentFiles(std::move(afterMove), *workspaceId);
}
