/*
 * Turns a provider item, or a snapshot the runtime has returned, into the description of a cached
 * file that the editor can open. Acquiring passes the authorization check, then the runtime check,
 * then waits for the runtime's snapshot and adds the item's MIME type to the result.
 */
#include "cloud/workspace/mk_cloud_cached_file_builder.h"

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"

MkCloudCachedFileBuilder::MkCloudCachedFileBuilder(
    std::function<bool(const QString &workspaceId)> isWorkspaceAuthorized,
    std::function<MkCloudRuntimeClient *()> activeCloudRuntime)
    : m_isWorkspaceAuthorized(std::move(isWorkspaceAuthorized)),
      m_activeCloudRuntime(std::move(activeCloudRuntime))
{
}

QCoro::Task<MkCloudCachedFile>
MkCloudCachedFileBuilder::acquireCachedFile(MkCloudProviderItem item, QString remotePath,
                                            MkCloudWorkspaceConfig workspace) const
{
    // A missing callback counts as not authorized, so a builder without one refuses each
    // acquisition.
    if (!m_isWorkspaceAuthorized || !m_isWorkspaceAuthorized(workspace.id())) {
        throw MkCloudFileCacheException(kSignInRequired);
    }
    MkCloudRuntimeClient *runtime = m_activeCloudRuntime ? m_activeCloudRuntime() : nullptr;
    if (!runtime) {
        throw MkCloudFileCacheException(kRuntimeUnavailable);
    }
    const MkCloudSourceSnapshot snapshot = co_await runtime->acquireFile(
        remotePath, item.id, item.name, item.eTag, item.size, true, false);
    // Item id, name, path and revision come from the snapshot, not from the item asked for; the
    // MIME type alone is taken from the item.
    MkCloudCachedFile file = cachedFileForSnapshot(workspace, snapshot);
    file.mimeType = item.mimeType;
    co_return file;
}

MkCloudCachedFile MkCloudCachedFileBuilder::cachedFileForSnapshot(const MkCloudWorkspaceConfig &workspace,
                                                                  const MkCloudSourceSnapshot &snapshot)
{
    // The values are matched to the struct's fields by position, and several neighbours are plain
    // strings, so a swapped pair would still compile.
    return {snapshot.cachePath, workspace.id(),      workspace.providerAccountId(), snapshot.itemId,
            snapshot.itemName,  snapshot.remotePath, snapshot.eTag,                std::nullopt};
}
