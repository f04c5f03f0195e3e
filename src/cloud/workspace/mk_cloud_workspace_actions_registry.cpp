// The cloud workspace actions: the registry shared with other windows, its observation and the
// recovery of interrupted removals.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

QCoro::Task<void> MkCloudWorkspaceActions::refreshCloudWorkspaceRegistryObservation()
{
    // No observer runs yet.
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::disposeRegistryObservation()
{
    co_return;
}
