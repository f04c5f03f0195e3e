/*
 * Turns the text settings of a worker into a factory for S3 adapters and starts the worker with
 * it. The entry passes two callbacks to mkRunCloudProviderEntry: one builds the factory from the
 * settings, the other starts the worker with that factory. The worker supplies a request runner
 * when it calls the factory.
 */
#include "cloud/providers/s3/s3_cloud_runtime_worker.h"

#include "cloud/providers/mk_cloud_provider_entry_settings.h"
#include "cloud/providers/s3/s3_cloud_provider_api.h"

MkCloudProviderFactory s3CloudProviderFactory(MkS3WorkspaceConfig configuration,
                                              const MkClock &clock)
{
    // The closure owns the configuration and copies it into each adapter, so the factory can be
    // called more than once. The clock is held by address.
    return [configuration = std::move(configuration),
            clock = &clock](MkCloudProviderRequestRunner runner) -> std::unique_ptr<MkCloudProviderApi> {
        S3ApiServiceOptions options;
        options.requestRunner = std::move(runner);
        options.clock = clock;
        auto service = std::make_unique<S3ApiService>(configuration.bucket,
                                                      configuration.endpointUrl,
                                                      configuration.region,
                                                      configuration.rootPrefix(), options);
        return std::make_unique<S3CloudProviderApi>(std::move(service), configuration, *clock);
    };
}

void s3CloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                               const MkCloudRuntimeWorkerEnvironment &environment)
{
    // Dereferenced when the settings are read, so it must not be null.
    const MkClock *clock = environment.clock;
    mkRunCloudProviderEntry(
        bootstrap, lifetime, QStringLiteral("s3"),
        [clock](const QHash<QString, QString> &settings) {
            MkS3WorkspaceConfig configuration;
            configuration.endpointUrl = settings.value(QStringLiteral("endpointUrl"));
            configuration.region = settings.value(QStringLiteral("region"));
            configuration.bucket = settings.value(QStringLiteral("bucket"));
            configuration.rootItemId = settings.value(QStringLiteral("rootItemId"));
            return s3CloudProviderFactory(std::move(configuration), *clock);
        },
        [&environment](const MkCloudWorkerBootstrap &start, QObject &owner,
                       MkCloudProviderFactory factory, const QString &providerId) {
            startMkCloudRuntimeWorker(start, owner, factory, providerId, environment);
        });
}
