#pragma once

#include "cloud/mk_network_connectivity_monitor.h"
#include "cloud/runtime/mk_cloud_provider_registry.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "foundation/mk_single_shot_timer.h"

#include <QString>

#include <memory>

// Connectivity that is always there and never changes.
class MkBenchQuietConnectivity : public MkConnectivitySource
{
public:
    QCoro::Task<QList<MkConnectivityKind>> check() override
    {
        co_return QList<MkConnectivityKind> {MkConnectivityKind::wifi};
    }
    std::unique_ptr<MkConnectivitySubscription> subscribe(ChangeCallback, ErrorCallback) override
    {
        struct Quiet : MkConnectivitySubscription
        {
            QCoro::Task<void> cancel() override { co_return; }
        };
        return std::make_unique<Quiet>();
    }
};

// Cloud workspace actions that start no worker and reach no provider: no provider modules, a
// local data root of the caller's and quiet connectivity (which must outlive the actions).
inline MkCloudWorkspaceActionsDependencies mkBenchCloudActionsDependencies(MkConnectivitySource &connectivity,
                                                                           const QString &dataRoot)
{
    MkCloudWorkspaceActionsDependencies dependencies;
    dependencies.providerRegistry = [] { return MkCloudProviderRegistry({}); };
    dependencies.localDataRoot = [dataRoot]() -> QCoro::Task<QString> { co_return dataRoot; };
    MkNetworkConnectivityMonitor::Platform platform;
    platform.source = &connectivity;
    platform.ensureReady = []() -> QCoro::Task<void> { co_return; };
    platform.timers = &MkTimerFactory::system();
    platform.log = [](const QString &, const QString &) {};
    platform.observeApplicationState = false;
    dependencies.connectivityPlatform = platform;
    return dependencies;
}
