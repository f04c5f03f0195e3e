// The cloud workspace actions: which activation is current.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

bool MkCloudWorkspaceActions::isCurrentWorkspaceActivation(const MkCloudWorkspaceConfig &workspace,
                                                           qint64 generation) const
{
    return !m_disposed && generation == m_activationGeneration
        && activeCloudWorkspaceId() == workspace.id();
}
