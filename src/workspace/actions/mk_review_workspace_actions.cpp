#include "workspace/actions/mk_review_workspace_actions.h"

QCoro::Task<void> ReviewWorkspaceActions::startReview(QStringList)
{
    co_return;
}

QCoro::Task<void> ReviewWorkspaceActions::startCustomRecall(QStringList)
{
    co_return;
}

QCoro::Task<void> ReviewWorkspaceActions::exitReviewPage()
{
    co_return;
}
