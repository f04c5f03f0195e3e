#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"

QCoro::Task<void> MkCloudWorkspaceReviewCoordinator::flushPendingReviewEvents()
{
    co_return;
}
