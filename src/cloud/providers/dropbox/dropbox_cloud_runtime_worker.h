#pragma once

#include "cloud/providers/dropbox/mk_dropbox_workspace_config.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include <QHash>
#include <QVariantMap>

// The workspace record of a Dropbox worker's settings.
MkDropboxWorkspaceConfig mkDropboxWorkspaceConfig(const QHash<QString, QString> &settings);

// The provider factory: reads "clientId", "apiBase" and "contentBase" of `configuration` only
// when the worker calls it.
MkCloudProviderFactory dropboxCloudProviderFactory(QVariantMap configuration,
                                                   MkDropboxWorkspaceConfig workspace,
                                                   const MkClock &clock);

// The first routine of a Dropbox workspace's sync worker. Reads "workspaceId", "accountId",
// "rootItemId", "rootPath" and an optional "namespaceId"; when one is missing or not text
// nothing starts.
void dropboxCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                    const MkCloudRuntimeWorkerEnvironment &environment = {});
