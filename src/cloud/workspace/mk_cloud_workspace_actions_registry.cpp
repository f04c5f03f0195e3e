// The cloud workspace actions: the registry of this window.
#include "cloud/workspace/mk_cloud_workspace_actions.h"

#include "workspace/mk_workspace_view_model.h"

#include <algorithm>

// In its least form: no observation of the file, so every call reads it again, as an unobserved
// window does.
QCoro::Task<MkCloudWorkspaceRegistry> MkCloudWorkspaceActions::ensureCloudWorkspaceRegistryLoaded()
{
    if (m_dependencies.cloudWorkspaceStore == nullptr) {
        co_return MkCloudWorkspaceRegistry {};
    }
    const MkCloudWorkspaceRegistry loaded = co_await m_dependencies.cloudWorkspaceStore->load();
    MkCloudWorkspaceRegistry registry = co_await prepareLoadedCloudWorkspaceRegistry(loaded);
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    if (!m_disposed && model != nullptr) {
        std::optional<QString> active = model->activeCloudWorkspaceId();
        const bool stillListed = active && std::any_of(registry.workspaces.cbegin(), registry.workspaces.cend(),
                                                       [&](const MkCloudWorkspaceConfig &workspace) {
                                                           return workspace.id() == *active;
                                                       });
        model->setCloudWorkspaces(stillListed ? active : std::nullopt, registry.workspaces);
    }
    co_return registry;
}

QCoro::Task<void> MkCloudWorkspaceActions::refreshCloudWorkspaceRegistryObservation()
{
    // No observer runs yet.
    co_return;
}

QCoro::Task<void> MkCloudWorkspaceActions::disposeRegistryObservation()
{
    co_return;
}
