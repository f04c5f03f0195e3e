#pragma once

#include "cloud/workspace/mk_cloud_cached_file.h"

#include <QString>

#include <QCoroTask>

#include <functional>

class MkCloudRuntimeClient;
class MkCloudWorkspaceConfig;
struct MkCloudProviderItem;
struct MkCloudSourceSnapshot;

// Builds the cached files that every cloud action opens: by acquiring an item through the
// window's active runtime, or from a snapshot the runtime already returned.
class MkCloudCachedFileBuilder
{
public:
    static inline const QString kSignInRequired =
        QStringLiteral("Sign in to access this cloud workspace.");
    static inline const QString kRuntimeUnavailable =
        QStringLiteral("The cloud runtime is unavailable for this workspace.");

    MkCloudCachedFileBuilder(std::function<bool(const QString &workspaceId)> isWorkspaceAuthorized,
                             std::function<MkCloudRuntimeClient *()> activeCloudRuntime);

    // The worker may hand out the copy it has without asking the provider. Fails with
    // MkCloudFileCacheException before any request while signed out or without a runtime;
    // errors of the runtime pass through.
    QCoro::Task<MkCloudCachedFile> acquireCachedFile(MkCloudProviderItem item, QString remotePath,
                                                     MkCloudWorkspaceConfig workspace) const;
    static MkCloudCachedFile cachedFileForSnapshot(const MkCloudWorkspaceConfig &workspace,
                                                   const MkCloudSourceSnapshot &snapshot);

private:
    std::function<bool(const QString &workspaceId)> m_isWorkspaceAuthorized;
    std::function<MkCloudRuntimeClient *()> m_activeCloudRuntime;
};
