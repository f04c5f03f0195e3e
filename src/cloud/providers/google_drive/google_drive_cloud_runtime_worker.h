#pragma once

#include "cloud/providers/google_drive/mk_google_drive_workspace_config.h"
#include "cloud/providers/mk_cloud_provider_build_settings.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

// What the factory of a Google Drive worker builds its service from.
struct MkGoogleDriveServiceSettings
{
    QString clientId;
    QString clientSecret;
    QString apiBase;
    QString uploadBase;

    bool operator==(const MkGoogleDriveServiceSettings &) const = default;
};

// The workspace record of a Google Drive worker's entry settings.
MkGoogleDriveWorkspaceConfig mkGoogleDriveWorkspaceConfig(const QHash<QString, QString> &settings);

// "clientId", "clientSecret", "apiBase" and "uploadBase" of the worker settings; each one absent
// falls back to `fallback`, the build's values unless a test names others. MkArgumentException
// for a value that is not text.
MkGoogleDriveServiceSettings mkGoogleDriveServiceSettings(
    const QVariantMap &configuration,
    const MkCloudProviderBuildSettings &fallback = MkCloudProviderBuildSettings::build());

// The first routine of a Google Drive workspace's sync worker. Reads "workspaceId",
// "accountId", "rootItemId", "rootPath" and the optional "driveId" and "resourceKey"; when one
// is missing or not text nothing starts.
void googleDriveCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                        const MkCloudRuntimeWorkerEnvironment &environment = {});
