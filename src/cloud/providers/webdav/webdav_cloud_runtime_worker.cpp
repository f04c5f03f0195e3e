/*
 * Starts the sync worker of a WebDAV workspace by giving the shared entry routine two callbacks.
 * The first turns the text settings into a factory that builds an API service around the request
 * runner and a provider on top of it; the second passes that factory to the worker's start
 * routine.
 */
#include "cloud/providers/webdav/webdav_cloud_runtime_worker.h"

#include "cloud/providers/mk_cloud_provider_entry_settings.h"
#include "cloud/providers/webdav/webdav_cloud_provider_api.h"

MkWebDavWorkspaceConfig mkWebDavWorkspaceConfig(const QHash<QString, QString> &settings)
{
    return MkWebDavWorkspaceConfig {settings.value(QStringLiteral("rootItemId"))};
}

void webDavCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                   const MkCloudRuntimeWorkerEnvironment &environment)
{
    // The provider keeps a reference to this clock, so it must be set and must outlive every
    // provider the factory makes.
    const MkClock *clock = environment.clock;
    mkRunCloudProviderEntry(
        bootstrap, lifetime, QStringLiteral("webdav"),
        [clock](const QHash<QString, QString> &settings) -> MkCloudProviderFactory {
            const QString serverUrl = settings.value(QStringLiteral("serverUrl"));
            const MkWebDavWorkspaceConfig configuration = mkWebDavWorkspaceConfig(settings);
            // Captures copies, because the settings are only borrowed for the outer call.
            return [serverUrl, configuration, clock](MkCloudProviderRequestRunner runner) {
                // A bad server URL fails here, inside the start routine, which reports it.
                auto service = std::make_shared<const WebDavApiService>(serverUrl, std::move(runner));
                return std::make_unique<WebDavCloudProviderApi>(service, configuration, *clock);
            };
        },
        [environment](const MkCloudWorkerBootstrap &start, QObject &owner,
                      MkCloudProviderFactory factory, const QString &providerId) {
            startMkCloudRuntimeWorker(start, owner, factory, providerId, environment);
        });
}
