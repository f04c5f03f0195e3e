#include "cloud/mk_cloud_workspace_store.h"

#include "foundation/mk_exceptions.h"

const MkCloudWorkspaceConfig *MkCloudWorkspaceRegistry::lastActiveWorkspace() const
{
    if (!lastActiveWorkspaceId) {
        return nullptr;
    }
    for (const MkCloudWorkspaceConfig &workspace : workspaces) {
        if (workspace.id() == *lastActiveWorkspaceId) {
            return &workspace;
        }
    }
    return nullptr;
}

QCoro::Task<MkCloudWorkspaceRegistry> MkCloudWorkspaceStore::load()
{
    co_return MkCloudWorkspaceRegistry{};
}

QCoro::Task<std::optional<QString>>
MkCloudWorkspaceStore::rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error)
{
    throw MkArgumentException::invalidValue(QStringLiteral("error.format"),
                                            mkStorageFormatName(error.format()),
                                            QStringLiteral("No cloud workspace registry to rebuild"));
    co_return std::nullopt;
}

QCoro::Task<void> MkCloudWorkspaceStore::clearActiveWorkspaceIfPresent()
{
    co_return;
}
