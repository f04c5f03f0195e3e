#pragma once

#include "cloud/providers/s3/mk_s3_workspace_config.h"
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

// The first routine of an S3 sync worker: reads "workspaceId", "accountId", "endpointUrl",
// "region", "bucket", "rootItemId" and "rootPath" (all text) and starts the worker with an S3
// adapter. A missing or non-text setting starts nothing.
void s3CloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                               const MkCloudRuntimeWorkerEnvironment &environment = {});

// The factory the entry hands the worker: a service over the workspace's bucket and root prefix
// whose requests run under the worker's runner, and an adapter without a session. `clock` must
// outlive what the factory builds.
MkCloudProviderFactory s3CloudProviderFactory(MkS3WorkspaceConfig configuration,
                                              const MkClock &clock = MkClock::system());
