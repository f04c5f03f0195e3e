// The cloud workspace actions: browsing folders, opening items and the recent documents.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

QCoro::Task<void> MkCloudWorkspaceActions::persistRecentDocuments(QString)
{
    // Writing the recent list into the registry comes with the opening of items.
    co_return;
}
