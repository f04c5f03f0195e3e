#pragma once

#include "config/mk_app_config_store.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "platform/app/mk_app_assets.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/file_dialogs/mk_fake_file_dialogs.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/controller/mk_workspace_document_pane_factory.h"
#include "workspace/controller/mk_workspace_document_scope_controller.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_view_model.h"

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

class MkCloudDocumentOpenController;

// Assets in memory whose text reads can be held until released.
class MkHoldableAppAssets : public MkFakeAppAssets
{
public:
    void hold();
    void release();
    QCoro::Task<QString> loadText(QString key) const override;

private:
    std::shared_ptr<QPromise<void>> m_held;
};

// The document objects of a workspace page wired as the page wires them, over real files in a
// temporary folder, with the unsaved-changes question answered from a script. The local
// workspace "ws" has the folder "root" as its root and is active.
class MkWorkspaceHarness
{
public:
    static inline const QString kWorkspaceId = QStringLiteral("ws");

    // `configLockTimeout` is how long the configuration store waits for another process's lock.
    explicit MkWorkspaceHarness(
        std::chrono::milliseconds configLockTimeout = MkAppConfigStore::kLockTimeout);
    ~MkWorkspaceHarness();

    QString root() const { return m_folder.filePath(QStringLiteral("root")); }
    QString outside() const { return m_folder.filePath(QStringLiteral("outside")); }
    // Writes a file below the root (or anywhere, for an absolute path) and gives its path.
    QString writeNote(const QString &relativePath, const QByteArray &bytes = "text\n") const;
    QString writeOutside(const QString &name, const QByteArray &bytes = "text\n") const;
    // Opens the file into the active pane through the opened-note actions.
    void openInActivePane(const QString &path);
    // A new tab after the active one, holding the file.
    MkDocumentPaneController &openInNewTab(const QString &path);
    static void makeDirty(MkDocumentPaneController &pane);
    // The stored configuration's entry of the workspace.
    MkWorkspaceConfig storedWorkspace();
    // A coordinator's dependencies with the session alone: no index, no panes, no dialog.
    static ReviewCoordinatorDependencies sessionOnly(ReviewSessionViewModel *session)
    {
        ReviewCoordinatorDependencies dependencies;
        dependencies.reviewSession = session;
        return dependencies;
    }
    // The review actions over the harness's session, coordinator and surface.
    ReviewWorkspaceActionsDependencies reviewDependencies()
    {
        ReviewWorkspaceActionsDependencies dependencies;
        dependencies.coordinator = &reviewCoordinator;
        dependencies.session = &reviewSession;
        dependencies.showDocumentPage = [this] { surface->showDocumentPage(); };
        dependencies.showReviewSession = [this] { surface->showReviewSessionPage(); };
        dependencies.showReviewSummaryPage = [this] { surface->showReviewSummaryPage(); };
        return dependencies;
    }

    QTemporaryDir m_folder;
    // The panes' clipboard, so no test touches the system's.
    MkFakeClipboard clipboard;
    // The panes' open and save dialogs: cancelled unless a test scripts an answer.
    MkFakeFileDialogs fileDialogs;
    // The help documents the session opens; none is set until a test sets it.
    std::shared_ptr<MkHoldableAppAssets> assets = std::make_shared<MkHoldableAppAssets>();
    MkEditorServices services;
    MkWorkspacePageSettings settings;
    MkWorkspaceDocumentPaneFactory factory;
    MkDocumentsController documents;
    MkWorkspaceViewModel viewModel;
    MkAppConfigStore configStore;
    MkWorkspaceDocumentScopeController scopes;
    ReviewSessionViewModel reviewSession;
    ReviewCoordinator reviewCoordinator{sessionOnly(&reviewSession)};
    ReviewWorkspaceActions reviewActions{reviewDependencies()};
    std::unique_ptr<OpenedNoteActions> openedNoteActions;
    std::unique_ptr<WorkspaceEditorSplitController> split;
    std::unique_ptr<WorkspaceDocumentActions> documentActions;
    std::unique_ptr<MkWorkspaceSurfaceController> surface;
    std::unique_ptr<MkWorkspaceDocumentSessionController> session;

    // Answers of the unsaved-changes question, in order; cancel once they run out.
    QList<NoteCloseDecision> decisions;
    int confirmations = 0;
    // Answers of the return-to-agenda question (none: dismissed); the messages it was asked with.
    QList<std::optional<NoteCloseDecision>> returnDecisions;
    QStringList returnQuestions;
    QStringList messages;
    bool mounted = true;
    // The cloud document objects that the session and the opened-note saves reach, as the page
    // binds them; none unless a test sets them.
    MkCloudDocumentOpenController *cloudDocumentOpenController = nullptr;
    OpenedNoteActionsDependencies::TrackedSaveHook trackedSave;
};
