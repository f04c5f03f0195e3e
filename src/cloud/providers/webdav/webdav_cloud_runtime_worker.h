#pragma once

#include "cloud/providers/webdav/mk_webdav_workspace_config.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include <QHash>

// The workspace record of a WebDAV worker's settings.
MkWebDavWorkspaceConfig mkWebDavWorkspaceConfig(const QHash<QString, QString> &settings);

// The first routine of a WebDAV workspace's sync worker. Reads "serverUrl", "workspaceId",
// "accountId", "rootItemId" and "rootPath"; when one is missing or not text nothing starts.
void webDavCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                   const MkCloudRuntimeWorkerEnvironment &environment = {});
