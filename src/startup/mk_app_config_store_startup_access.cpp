/*
 * Adapts the application configuration store to the narrow interface that start-up uses. Paths and
 * rebuilds are forwarded to the shared store, while the theme is parsed directly from the given
 * JSON without touching the store.
 */
#include "startup/mk_app_config_store_startup_access.h"

#include "config/mk_app_config.h"
#include "config/mk_app_config_store.h"

MkAppConfigStoreStartupAccess::MkAppConfigStoreStartupAccess(
    std::shared_ptr<MkAppConfigStore> store)
    : m_store(std::move(store))
{
}

QString MkAppConfigStoreStartupAccess::appConfigFile() const
{
    return m_store->appConfigFile();
}

QString MkAppConfigStoreStartupAccess::userConfigFile() const
{
    return m_store->userConfigFile();
}

MkAppThemeMode MkAppConfigStoreStartupAccess::themeModeFromJson(const MkJson &object) const
{
    // The whole configuration is parsed to obtain the theme, so an error raised by fromJson
    // reaches the caller unchanged.
    return MkAppConfig::fromJson(object).themeMode();
}

QCoro::Task<std::optional<QString>> MkAppConfigStoreStartupAccess::rebuildUnsupportedVersion(
    MkUnsupportedStorageFormatVersionException error)
{
    co_return co_await m_store->rebuildUnsupportedVersion(error);
}
