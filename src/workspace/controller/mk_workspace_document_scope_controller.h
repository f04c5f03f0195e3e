#pragma once

#include "config/mk_workspace_config.h"
#include "workspace/controller/mk_document_workspace_scope.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class MkCloudDocumentOpenController;
class MkDocumentPaneController;
class MkWorkspaceViewModel;

// Answers which workspace an open document belongs to. The answer decides which documents close
// with a workspace, which files enter the recent list and what the shell highlights. Besides
// the path rule it keeps one mark per untitled pane started as a new note of a local workspace,
// from the new note until the pane first gets a file or shows a cloud note, or is closed.
class MkWorkspaceDocumentScopeController
{
public:
    // The active local workspace; none while a cloud workspace or no workspace is active.
    using ActiveLocalWorkspace = std::function<std::optional<MkWorkspaceConfig>()>;
    // The cloud scope of a pane of a registered cloud workspace, else none.
    using CloudScopeLookup =
        std::function<std::optional<MkCloudWorkspaceDocumentScope>(const MkDocumentPaneController &)>;

    explicit MkWorkspaceDocumentScopeController(ActiveLocalWorkspace activeLocalWorkspace,
                                                CloudScopeLookup cloudScope = {});

    // The page's cloud lookup: the pane's cloud reference when its workspace is registered in
    // the view model, flagged when that workspace is the active one. Both must outlive it.
    static CloudScopeLookup cloudScopeLookupOf(const MkCloudDocumentOpenController &openController,
                                               const MkWorkspaceViewModel &viewModel);

    // Drops the pane's draft mark once it has a file or shows a cloud note.
    MkDocumentWorkspaceScope scopeFor(const MkDocumentPaneController &pane);
    // Replaces an older mark.
    void markLocalWorkspaceDraft(const MkDocumentPaneController &pane, const QString &workspaceId);
    void detach(const MkDocumentPaneController &pane);
    std::optional<QString> draftMarkOf(const MkDocumentPaneController &pane) const;

    // Local documents and drafts belong to the active workspace, cloud ones when their workspace
    // is the active one, standalone ones never.
    static bool belongsToActiveWorkspace(const MkDocumentWorkspaceScope &scope);

private:
    using DraftMark = std::pair<QPointer<const MkDocumentPaneController>, QString>;

    // Marks of panes that are gone are dropped first, so a new pane at a freed address never
    // inherits one.
    void pruneDraftMarks() const;
    int draftMarkIndex(const MkDocumentPaneController &pane) const;

    ActiveLocalWorkspace m_activeLocalWorkspace;
    CloudScopeLookup m_cloudScope;
    mutable QList<DraftMark> m_draftMarks;
};
