#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "persistence/mk_storage_format_versions.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// The registered cloud workspaces and the one that was active last.
struct MkCloudWorkspaceRegistry
{
    QList<MkCloudWorkspaceConfig> workspaces;
    std::optional<QString> lastActiveWorkspaceId;

    // The workspace named by `lastActiveWorkspaceId`, if it is registered.
    const MkCloudWorkspaceConfig *lastActiveWorkspace() const;
};

// Reads and changes the cloud workspace registry. No cloud workspace can be registered yet, so
// there is never a registry file: it loads as the empty registry and nothing is written.
class MkCloudWorkspaceStore
{
public:
    virtual ~MkCloudWorkspaceStore() = default;

    // Raises MkUnsupportedStorageFormatVersionException for a registry this version cannot
    // read.
    virtual QCoro::Task<MkCloudWorkspaceRegistry> load();
    // The backup's path; an argument error, since there is no registry file to rebuild.
    virtual QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error);
    // Forgets the active cloud workspace while a registry file exists.
    virtual QCoro::Task<void> clearActiveWorkspaceIfPresent();
};
