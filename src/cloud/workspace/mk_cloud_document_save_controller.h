#pragma once

#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "cloud/workspace/mk_cloud_saved_note_indexing.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkCloudDocumentOpenController;
class MkCloudRuntimeClient;
class MkCloudWorkspaceActions;
class MkCloudWorkspaceConfig;
class MkDocumentPaneController;
class MkWorkspaceViewModel;
struct MkDocumentSaveAttempt;

// What the save controller needs of the page. Every getter may answer none.
struct MkCloudDocumentSaveDependencies
{
    MkCloudDocumentOpenController *openController = nullptr;
    // The id of the cloud workspace the folder panel shows.
    std::function<std::optional<QString>()> currentWorkspaceId;
    // The cloud index controller's two calls after a Markdown save; unset, saves are not indexed.
    MkCloudSavedNoteIndexing::RecordUploadedMarkdown recordUploadedMarkdown;
    MkCloudSavedNoteIndexing::ClaimCardIds claimCardIdsForEditedDocument;
    std::function<QList<MkCloudWorkspaceConfig>()> cloudWorkspaces;
    std::function<void(const QString &message)> showMessage;
    std::function<MkCloudRuntimeClient *()> activeCloudRuntime;

    // As a window binds them: the workspace that the actions' folder controller shows, their
    // cloud index and active runtime, and the view model's cloud workspaces. The actions may go
    // first; the getters then answer none.
    static MkCloudDocumentSaveDependencies
    of(MkCloudDocumentOpenController &openController, MkCloudWorkspaceActions &actions,
       const MkWorkspaceViewModel &viewModel, std::function<void(const QString &message)> showMessage);
};

// Saves panes that show tracked cloud notes: the bytes go into the worker's outbox as a held
// save, then over the cached copy, and only then is the save released for upload, so the worker
// never uploads what the editor did not keep.
class MkCloudDocumentSaveController
{
public:
    explicit MkCloudDocumentSaveController(MkCloudDocumentSaveDependencies dependencies = {});

    // None when the pane is not a tracked cloud note (the pane saves locally); true when nothing
    // needed saving or the save went through; false when it was refused or failed, the pane
    // then keeps its edits.
    QCoro::Task<std::optional<bool>> saveIfTracked(MkDocumentPaneController &pane,
                                                   MkDocumentSaveAttempt attempt);

    // "OneDrive", "WebDAV", ...: the first segment of the workspace's display root path.
    static QString providerNameOf(const MkCloudWorkspaceConfig &workspace);

private:
    QCoro::Task<bool> saveThroughRuntime(MkDocumentSaveAttempt attempt, MkDocumentPaneController &pane,
                                         QString provider, MkCloudDocumentReference reference,
                                         MkCloudRuntimeClient &runtime);
    void show(const QString &message) const;

    MkCloudDocumentSaveDependencies m_dependencies;
};
