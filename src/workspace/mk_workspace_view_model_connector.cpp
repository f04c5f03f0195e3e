/*
 * Runs the synchronisation or rebuild of a local search root's index, then has the view model
 * refresh its search results. Both operations pass their task through one coroutine, which logs a
 * failure instead of passing it on. The sync drops the resulting task, while the rebuild returns
 * it for the caller to await.
 */
#include "workspace/mk_workspace_view_model_connector.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "logging/mk_app_log_catch.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"

#include <QPointer>

namespace {

const QString kConnectorLogArea = QStringLiteral("search");

// The view model may be gone by the time the index work completes.
QCoro::Task<void> refreshResultsAfter(QCoro::Task<void> work, QPointer<MkWorkspaceViewModel> model,
                                      QString failureMessage)
{
    try {
        co_await std::move(work);
    } catch (...) {
        // The exception ends here, so the refresh below runs after failed work too.
        mkLogCurrentException(kConnectorLogArea, failureMessage);
    }
    if (model) {
        model->refreshSearchResults();
    }
}

} // namespace

std::optional<QString> WorkspaceViewModelConnectorBase::localSearchRoot() const
{
    return m_coreBindings.viewModel.searchRootDirectory();
}

void WorkspaceViewModelConnectorBase::startRootSync(const QString &root) const
{
    // Not awaited: the synchronisation finishes on its own and cleans up after itself.
    refreshResultsAfter(m_coreBindings.searchController.runSyncRoot(
                            root, WorkspaceSyncReason::manualRefresh),
                        QPointer<MkWorkspaceViewModel>(&m_coreBindings.viewModel),
                        QStringLiteral("Could not update text search index"));
}

QCoro::Task<void> WorkspaceViewModelConnectorBase::rebuildRootAndRefresh(QString root) const
{
    return refreshResultsAfter(m_coreBindings.searchController.runRebuildRoot(std::move(root)),
                               QPointer<MkWorkspaceViewModel>(&m_coreBindings.viewModel),
                               QStringLiteral("Could not rebuild search database"));
}

// Gives a caller that is not a coroutine a finished task to return when there is no root to work
// on.
QCoro::Task<void> WorkspaceViewModelConnectorBase::completed()
{
    co_return;
}

// Supplies the member definitions for the header's extern declaration; the includes above complete
// the target types whose methods the slots call.
template class WorkspaceViewModelConnectorOf<WorkspaceRuntimeTargets>;
