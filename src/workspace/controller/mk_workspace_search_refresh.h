#pragma once

#include <QCoroTask>

class MkWorkspaceViewModel;

// Lets an index synchronisation run on without waiting for it and recomputes the view model's
// searches when it ends, also after a failure: the search controller reports its own failures,
// and any other error is logged here.
void mkRefreshSearchResultsAfter(QCoro::Task<void> synchronization, MkWorkspaceViewModel &viewModel);
