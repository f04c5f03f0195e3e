/*
 * Wires a Google Drive provider into the shared worker start-up. Workspace settings are turned
 * into a configuration first, which yields a factory; that factory builds the service and the
 * provider once it is given a request runner. The environment's clock is used by pointer
 * throughout, so it must not be null and must outlive the provider.
 */
#include "cloud/providers/google_drive/google_drive_cloud_runtime_worker.h"

#include "cloud/providers/google_drive/google_drive_cloud_provider_api.h"
#include "cloud/providers/mk_cloud_provider_entry_settings.h"

MkGoogleDriveWorkspaceConfig mkGoogleDriveWorkspaceConfig(const QHash<QString, QString> &settings)
{
    // Tells a missing key from an empty value: an absent "driveId" gives no value, while a stored
    // empty one gives an empty string. A missing "rootItemId" has no such distinction and becomes
    // an empty string.
    const auto optional = [&settings](const char *key) -> std::optional<QString> {
        const QString name = QString::fromLatin1(key);
        return settings.contains(name) ? std::optional<QString>(settings.value(name)) : std::nullopt;
    };
    return MkGoogleDriveWorkspaceConfig {settings.value(QStringLiteral("rootItemId")),
                                         optional("driveId"), optional("resourceKey")};
}

MkGoogleDriveServiceSettings mkGoogleDriveServiceSettings(const QVariantMap &configuration,
                                                          const MkCloudProviderBuildSettings &fallback)
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // of the struct.
    return MkGoogleDriveServiceSettings {
        mkOptionalCloudFactorySetting(configuration, QStringLiteral("clientId"),
                                      fallback.googleDriveClientId),
        mkOptionalCloudFactorySetting(configuration, QStringLiteral("clientSecret"),
                                      fallback.googleDriveClientSecret),
        mkOptionalCloudFactorySetting(configuration, QStringLiteral("apiBase"),
                                      fallback.googleDriveApiBase),
        mkOptionalCloudFactorySetting(configuration, QStringLiteral("uploadBase"),
                                      fallback.googleDriveUploadBase),
    };
}

void googleDriveCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                        const MkCloudRuntimeWorkerEnvironment &environment)
{
    // The lambdas below hold copies of the pointer and the map, since they may run after the
    // bootstrap reference is gone.
    const MkClock *clock = environment.clock;
    const QVariantMap configuration = bootstrap.configuration;
    mkRunCloudProviderEntry(
        bootstrap, lifetime, QStringLiteral("google_drive"),
        [clock, configuration](const QHash<QString, QString> &settings) -> MkCloudProviderFactory {
            const MkGoogleDriveWorkspaceConfig workspace = mkGoogleDriveWorkspaceConfig(settings);
            return [configuration, workspace, clock](MkCloudProviderRequestRunner runner) {
                // Read only now, so that a bad value reaches the spawning side as the start error.
                const MkGoogleDriveServiceSettings service = mkGoogleDriveServiceSettings(configuration);
                // The sign-in endpoints and the transport keep their defaults; only the two base
                // addresses, the runner and the clock are set.
                GoogleDriveApiServiceOptions options;
                options.apiBase = service.apiBase;
                options.uploadBase = service.uploadBase;
                options.requestRunner = std::move(runner);
                options.clock = clock;
                // Each call of the factory creates a separate service, owned by the provider built
                // with it.
                return std::make_unique<GoogleDriveCloudProviderApi>(
                    std::make_shared<const GoogleDriveApiService>(service.clientId,
                                                                  service.clientSecret, options),
                    workspace, *clock);
            };
        },
        [environment](const MkCloudWorkerBootstrap &start, QObject &owner,
                      MkCloudProviderFactory factory, const QString &providerId) {
            // The environment is bound here because the shared entry passes just the other four
            // arguments.
            startMkCloudRuntimeWorker(start, owner, factory, providerId, environment);
        });
}
