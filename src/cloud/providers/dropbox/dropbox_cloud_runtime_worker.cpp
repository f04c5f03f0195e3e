/*
 * Builds the Dropbox provider for a sync worker out of two sources: the bootstrap configuration,
 * which names the client and hosts, and the workspace settings, which name the root folder. The
 * entry routine hands mkRunCloudProviderEntry two callbacks, one that makes a provider factory
 * from the settings and one that starts the worker with it. The API service and its provider are
 * created only when that factory is called with a request runner.
 */
#include "cloud/providers/dropbox/dropbox_cloud_runtime_worker.h"

#include "cloud/providers/dropbox/dropbox_cloud_provider_api.h"
#include "cloud/providers/mk_cloud_provider_entry_settings.h"

// A missing key yields an empty string here, and DropboxCloudProviderApi reads an empty root path
// as the whole Dropbox. The presence of both keys must therefore be checked before this is called.
MkDropboxWorkspaceConfig mkDropboxWorkspaceConfig(const QHash<QString, QString> &settings)
{
    return MkDropboxWorkspaceConfig {settings.value(QStringLiteral("rootItemId")),
                                     settings.value(QStringLiteral("rootPath"))};
}

MkCloudProviderFactory dropboxCloudProviderFactory(QVariantMap configuration,
                                                   MkDropboxWorkspaceConfig workspace,
                                                   const MkClock &clock)
{
    // The clock is captured as a pointer and must outlive the factory and the providers it makes.
    // The other captures are copies that a call leaves intact, so each call builds a service and
    // provider of its own.
    return [configuration = std::move(configuration), workspace = std::move(workspace),
            clock = &clock](MkCloudProviderRequestRunner runner) -> std::unique_ptr<MkCloudProviderApi> {
        DropboxApiServiceOptions options;
        options.apiBase = mkOptionalCloudFactorySetting(configuration, QStringLiteral("apiBase"),
                                                        DropboxApiServiceOptions::defaultApiBase());
        options.contentBase = mkOptionalCloudFactorySetting(
            configuration, QStringLiteral("contentBase"),
            DropboxApiServiceOptions::defaultContentBase());
        options.requestRunner = std::move(runner);
        options.clock = clock;
        auto service = std::make_shared<const DropboxApiService>(
            mkRequiredCloudFactorySetting(configuration, QStringLiteral("clientId")),
            std::move(options));
        return std::make_unique<DropboxCloudProviderApi>(std::move(service), workspace, *clock);
    };
}

void dropboxCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                    const MkCloudRuntimeWorkerEnvironment &environment)
{
    // Dereferenced when the factory is built, so it must not be null.
    const MkClock *clock = environment.clock;
    const QVariantMap configuration = bootstrap.configuration;
    mkRunCloudProviderEntry(
        bootstrap, lifetime, QStringLiteral("dropbox"),
        [clock, configuration](const QHash<QString, QString> &settings) {
            return dropboxCloudProviderFactory(configuration, mkDropboxWorkspaceConfig(settings),
                                               *clock);
        },
        [environment](const MkCloudWorkerBootstrap &start, QObject &owner,
                      MkCloudProviderFactory factory, const QString &providerId) {
            startMkCloudRuntimeWorker(start, owner, factory, providerId, environment);
        });
}
