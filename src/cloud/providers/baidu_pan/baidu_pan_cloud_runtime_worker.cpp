/*
 * Turns the bootstrap of a sync worker into a running Baidu Pan provider. The entry routine hands
 * mkRunCloudProviderEntry two callbacks: one makes a provider factory from the workspace settings,
 * the other starts the runtime with that factory. The factory then builds the API service and the
 * adapter around it once a request runner is given to it. The clock travels through these steps as
 * a bare pointer that nothing here owns, so it must outlive the provider.
 */
#include "cloud/providers/baidu_pan/baidu_pan_cloud_runtime_worker.h"

#include "cloud/providers/baidu_pan/baidu_pan_cloud_provider_api.h"
#include "cloud/providers/mk_cloud_provider_entry_settings.h"

MkBaiduPanWorkspaceConfig mkBaiduPanWorkspaceConfig(const QHash<QString, QString> &settings)
{
    // An absent key comes back as a null string, so this function does not itself report a missing
    // setting.
    return MkBaiduPanWorkspaceConfig {settings.value(QStringLiteral("rootItemId")),
                                      settings.value(QStringLiteral("rootPath"))};
}

MkBaiduPanServiceSettings mkBaiduPanServiceSettings(const QVariantMap &configuration)
{
    // The values are matched to the struct by position and share one type, so a swapped pair would
    // still compile. They are read from top to bottom, so when several are missing the error names
    // the first.
    return MkBaiduPanServiceSettings {
        mkRequiredCloudFactorySetting(configuration, QStringLiteral("clientId")),
        mkRequiredCloudFactorySetting(configuration, QStringLiteral("clientSecret")),
        mkRequiredCloudFactorySetting(configuration, QStringLiteral("appFolderName")),
        mkOptionalCloudFactorySetting(configuration, QStringLiteral("apiBase"),
                                      BaiduPanApiServiceOptions::defaultApiBase()),
        mkOptionalCloudFactorySetting(configuration, QStringLiteral("uploadBase"),
                                      BaiduPanApiServiceOptions::defaultUploadBase()),
    };
}

MkCloudProviderFactory baiduPanCloudProviderFactory(QVariantMap configuration,
                                                    MkBaiduPanWorkspaceConfig workspace,
                                                    const MkClock &clock)
{
    // The captures stay unchanged by a call, so the factory can be called again with another
    // runner.
    return [configuration = std::move(configuration), workspace = std::move(workspace),
            clock = &clock](MkCloudProviderRequestRunner runner) -> std::unique_ptr<MkCloudProviderApi> {
        // Read only now, so that a bad value reaches the spawning side as the start error.
        const MkBaiduPanServiceSettings settings = mkBaiduPanServiceSettings(configuration);
        BaiduPanApiServiceOptions options;
        options.apiBase = settings.apiBase;
        options.uploadBase = settings.uploadBase;
        options.requestRunner = std::move(runner);
        options.clock = clock;
        auto service = std::make_shared<const BaiduPanApiService>(
            settings.appFolderName, settings.clientId, settings.clientSecret, std::move(options));
        return std::make_unique<BaiduPanCloudProviderApi>(std::move(service), workspace, *clock);
    };
}

void baiduPanCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                     const MkCloudRuntimeWorkerEnvironment &environment)
{
    const MkClock *clock = environment.clock;
    const QVariantMap configuration = bootstrap.configuration;
    // Both callbacks capture by value and do not depend on this function's locals. The clock
    // pointer is dereferenced in the first one, so it must be set by then.
    mkRunCloudProviderEntry(
        bootstrap, lifetime, QStringLiteral("baidu_pan"),
        [clock, configuration](const QHash<QString, QString> &settings) {
            return baiduPanCloudProviderFactory(configuration, mkBaiduPanWorkspaceConfig(settings),
                                                *clock);
        },
        [environment](const MkCloudWorkerBootstrap &start, QObject &owner,
                      MkCloudProviderFactory factory, const QString &providerId) {
            startMkCloudRuntimeWorker(start, owner, factory, providerId, environment);
        });
}
