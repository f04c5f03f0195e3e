/*
 * Sorts a pane into one of four scopes: cloud document, file of the active local workspace, draft
 * of that workspace, or standalone. The cloud lookup is asked first, then the file path, and the
 * draft mark decides for a pane without a path. Asking is not free of effects: a pane found to be
 * a cloud note or to have a file loses its mark, so the mark cannot come back into play if the
 * pane is emptied later.
 */
#include "workspace/controller/mk_workspace_document_scope_controller.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_paths.h"
#include "workspace/mk_workspace_view_model.h"

MkWorkspaceDocumentScopeController::MkWorkspaceDocumentScopeController(
    ActiveLocalWorkspace activeLocalWorkspace, CloudScopeLookup cloudScope)
    : m_activeLocalWorkspace(std::move(activeLocalWorkspace)), m_cloudScope(std::move(cloudScope))
{
}

MkWorkspaceDocumentScopeController::CloudScopeLookup
MkWorkspaceDocumentScopeController::cloudScopeLookupOf(
    const MkCloudDocumentOpenController &openController, const MkWorkspaceViewModel &viewModel)
{
    return [&openController, &viewModel](const MkDocumentPaneController &pane)
               -> std::optional<MkCloudWorkspaceDocumentScope> {
        const std::optional<MkCloudDocumentReference> reference =
            openController.resourceReferenceForController(pane);
        if (!reference) {
            return std::nullopt;
        }
        // A reference whose workspace is not registered yields none, and scopeFor then judges the
        // pane by its path. A registered but inactive workspace still yields a cloud scope, with
        // its flag false.
        for (const MkCloudWorkspaceConfig &workspace : viewModel.cloudWorkspaces()) {
            if (workspace.id() == reference->workspaceId) {
                return MkCloudWorkspaceDocumentScope{
                    reference->itemId, reference->remotePath,
                    viewModel.activeCloudWorkspaceId() == reference->workspaceId};
            }
        }
        return std::nullopt;
    };
}

void MkWorkspaceDocumentScopeController::pruneDraftMarks() const
{
    m_draftMarks.removeIf([](const DraftMark &mark) { return mark.first.isNull(); });
}

int MkWorkspaceDocumentScopeController::draftMarkIndex(const MkDocumentPaneController &pane) const
{
    pruneDraftMarks();
    for (int index = 0; index < int(m_draftMarks.size()); ++index) {
        if (m_draftMarks.at(index).first == &pane) {
            return index;
        }
    }
    return -1;
}

MkDocumentWorkspaceScope
MkWorkspaceDocumentScopeController::scopeFor(const MkDocumentPaneController &pane)
{
    if (m_cloudScope) {
        if (std::optional<MkCloudWorkspaceDocumentScope> cloud = m_cloudScope(pane)) {
            detach(pane);
            return *cloud;
        }
    }
    const std::optional<MkWorkspaceConfig> workspace =
        m_activeLocalWorkspace ? m_activeLocalWorkspace() : std::nullopt;
    const std::optional<QString> &path = pane.filePath();
    if (!path) {
        // The mark counts while its own workspace is active. With a mark for "a" and "b" active
        // the pane is standalone, but the mark stays, so the pane is a draft again once "a" is
        // active.
        if (workspace && draftMarkOf(pane) == workspace->id()) {
            return MkLocalWorkspaceDraftScope{};
        }
        return MkStandaloneDocumentScope{};
    }
    detach(pane);
    // Tests the active workspace's root alone: a file under the root of another local workspace is
    // standalone here.
    if (workspace && isMkPathWithinRoot(*path, workspace->rootDirectory())) {
        return MkLocalWorkspaceDocumentScope{workspace->id()};
    }
    return MkStandaloneDocumentScope{};
}

void MkWorkspaceDocumentScopeController::markLocalWorkspaceDraft(const MkDocumentPaneController &pane,
                                                                 const QString &workspaceId)
{
    const int index = draftMarkIndex(pane);
    if (index >= 0) {
        m_draftMarks[index].second = workspaceId;
    } else {
        m_draftMarks.append({QPointer<const MkDocumentPaneController>(&pane), workspaceId});
    }
}

void MkWorkspaceDocumentScopeController::detach(const MkDocumentPaneController &pane)
{
    const int index = draftMarkIndex(pane);
    if (index >= 0) {
        m_draftMarks.removeAt(index);
    }
}

std::optional<QString>
MkWorkspaceDocumentScopeController::draftMarkOf(const MkDocumentPaneController &pane) const
{
    const int index = draftMarkIndex(pane);
    return index >= 0 ? std::optional<QString>(m_draftMarks.at(index).second) : std::nullopt;
}

bool MkWorkspaceDocumentScopeController::belongsToActiveWorkspace(
    const MkDocumentWorkspaceScope &scope)
{
    if (const auto *cloud = std::get_if<MkCloudWorkspaceDocumentScope>(&scope)) {
        return cloud->isActiveWorkspace;
    }
    // Local and draft scopes are accepted without comparing ids because scopeFor hands them out
    // for the workspace active at that moment. A scope kept across a workspace change must
    // therefore be asked for again.
    return !std::holds_alternative<MkStandaloneDocumentScope>(scope);
}
