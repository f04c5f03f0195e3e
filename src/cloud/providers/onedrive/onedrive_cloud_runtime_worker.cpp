/*
 * Connects the generic cloud worker start-up to OneDrive. The entry routine hands the shared
 * runner two callbacks: one turns the checked entry settings into a provider factory, the other
 * starts the worker with that factory. The factory, when called with a request runner, reads the
 * service settings, builds the Graph service and wraps it in the provider API. Clock and timers
 * are passed along as pointers throughout, so both must outlive everything built here.
 */
#include "cloud/providers/onedrive/onedrive_cloud_runtime_worker.h"

#include "cloud/providers/mk_cloud_provider_entry_settings.h"
#include "cloud/providers/onedrive/onedrive_cloud_provider_api.h"

MkCloudWorkspaceConfig mkOneDriveWorkspaceConfig(const QHash<QString, QString> &settings)
{
    // The constructor takes its values by position, and QHash::value gives an empty string for a
    // key that is absent, so nothing is rejected here.
    return MkCloudWorkspaceConfig(settings.value(QStringLiteral("workspaceId")),
                                  QStringLiteral("onedrive"), QString(), QString(),
                                  settings.value(QStringLiteral("driveId")),
                                  settings.value(QStringLiteral("rootItemId")), QString());
}

MkOneDriveServiceSettings mkOneDriveServiceSettings(const QVariantMap &configuration)
{
    return MkOneDriveServiceSettings {
        mkRequiredCloudFactorySetting(configuration, QStringLiteral("clientId")),
        mkOptionalCloudFactorySetting(configuration, QStringLiteral("graphBase"),
                                      OneDriveGraphServiceOptions::defaultGraphBase())};
}

MkCloudProviderFactory oneDriveCloudProviderFactory(QVariantMap configuration,
                                                    MkCloudWorkspaceConfig workspace,
                                                    const MkClock &clock,
                                                    const MkTimerFactory &timers)
{
    // The settings and workspace are owned by the closure and only copied out of it, so the
    // factory can be called repeatedly. The clock and timers are held by address only.
    return [configuration = std::move(configuration), workspace = std::move(workspace),
            clock = &clock, timers = &timers](
               MkCloudProviderRequestRunner runner) -> std::unique_ptr<MkCloudProviderApi> {
        const MkOneDriveServiceSettings settings = mkOneDriveServiceSettings(configuration);
        OneDriveGraphServiceOptions options;
        options.graphBase = settings.graphBase;
        // With a runner set, the service sends its requests through a coordinated transport
        // instead of a plain one.
        options.requestRunner = std::move(runner);
        options.clock = clock;
        options.timers = timers;
        auto service = std::make_shared<const OneDriveGraphService>(settings.clientId,
                                                                    std::move(options));
        return std::make_unique<OneDriveCloudProviderApi>(std::move(service), workspace, *clock);
    };
}

void oneDriveCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                     const MkCloudRuntimeWorkerEnvironment &environment)
{
    // Both pointers are dereferenced in the factory callback below, so the environment must supply
    // them.
    const MkClock *clock = environment.clock;
    const MkTimerFactory *timers = environment.timers;
    const QVariantMap configuration = bootstrap.configuration;
    mkRunCloudProviderEntry(
        bootstrap, lifetime, QStringLiteral("onedrive"),
        [clock, timers, configuration](const QHash<QString, QString> &settings) {
            return oneDriveCloudProviderFactory(configuration, mkOneDriveWorkspaceConfig(settings),
                                                *clock, *timers);
        },
        [environment](const MkCloudWorkerBootstrap &start, QObject &owner,
                      MkCloudProviderFactory factory, const QString &providerId) {
            startMkCloudRuntimeWorker(start, owner, factory, providerId, environment);
        });
}
