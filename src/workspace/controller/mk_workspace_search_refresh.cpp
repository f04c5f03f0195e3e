/*
 * Awaits an index synchronisation in a detached coroutine, then has the view model recompute its
 * searches.
 */
#include "workspace/controller/mk_workspace_search_refresh.h"

#include "foundation/mk_exceptions.h"
#include "logging/mk_app_logger.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>

namespace {

// Takes the task by value so that the coroutine frame owns it while nobody holds the returned
// task.
QCoro::Task<void> synchronizeThenRefresh(QCoro::Task<void> synchronization,
                                         QPointer<MkWorkspaceViewModel> viewModel)
{
    try {
        co_await synchronization;
    } catch (...) {
        MkAppLogger::error(QStringLiteral("Workspace index synchronisation failed: ")
                               + mkExceptionText(std::current_exception()),
                           QStringLiteral("workspace"));
    }
    // The view model can be destroyed during the wait, which empties the pointer.
    if (viewModel) {
        viewModel->refreshSearchResults();
    }
}

} // namespace

void mkRefreshSearchResultsAfter(QCoro::Task<void> synchronization, MkWorkspaceViewModel &viewModel)
{
    synchronizeThenRefresh(std::move(synchronization), QPointer<MkWorkspaceViewModel>(&viewModel));
}
