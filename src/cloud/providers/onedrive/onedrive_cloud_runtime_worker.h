#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

// What the factory of a OneDrive worker builds its Graph service from.
struct MkOneDriveServiceSettings
{
    QString clientId;
    QString graphBase;

    bool operator==(const MkOneDriveServiceSettings &) const = default;
};

// The workspace record of a OneDrive worker's entry settings: the workspace id, the drive id as
// the provider account and the root item id, empty when the settings give none.
MkCloudWorkspaceConfig mkOneDriveWorkspaceConfig(const QHash<QString, QString> &settings);

// "clientId" (required) and "graphBase" (the Graph v1.0 base when absent) of the worker
// settings. MkArgumentException for a missing client id or a value that is not text.
MkOneDriveServiceSettings mkOneDriveServiceSettings(const QVariantMap &configuration);

// The provider factory: reads the service settings only when the worker calls it.
MkCloudProviderFactory oneDriveCloudProviderFactory(QVariantMap configuration,
                                                    MkCloudWorkspaceConfig workspace,
                                                    const MkClock &clock,
                                                    const MkTimerFactory &timers);

// The first routine of a OneDrive workspace's sync worker. Reads "workspaceId", "driveId" and
// the optional "rootItemId"; when one is missing or not text nothing starts.
void oneDriveCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                     const MkCloudRuntimeWorkerEnvironment &environment = {});
