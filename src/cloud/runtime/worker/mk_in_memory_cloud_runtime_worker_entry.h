#pragma once

#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

// The worker entry of the in-memory cloud, for tests, soaks and benchmarks of the sync engine.
// Besides the worker's own keys it reads "inMemoryProviderId" (the provider id the worker sees,
// "onedrive" when absent), "inMemoryProviderStatePath" (the cloud's state file shared by every
// provider on it; a private cloud in memory when absent), "inMemoryProviderLatencyMilliseconds"
// (waited before every provider call) and "shortCoordinatorTimings" (true: permits live 3 s and
// are renewed every second, for the soaks).
void inMemoryCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                     const MkCloudRuntimeWorkerEnvironment &environment = {});
