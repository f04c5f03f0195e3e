#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::startReview(QStringList)
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::startCustomRecall(QStringList)
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::exit()
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::resolveCardIdCollisions()
{
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::flushPendingReviewEvents()
{
    co_return;
}
