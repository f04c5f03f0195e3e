/*
 * Connects the views' start-up interfaces to the bootstrap controller and the start-up store,
 * converting between the two sets of settings types. mkCreateAppBootstrap() builds the chain from
 * the bottom up: configuration store, access layer, start-up store, controller, adapter. The
 * settings store handed to the views wraps the controller's own store, so both work on the same
 * object.
 */
#include "ui/app/mk_startup_bootstrap_adapter.h"

#include "config/mk_app_config_store.h"
#include "search/index/mk_search_index_schema.h"
#include "startup/mk_app_bootstrap_controller.h"
#include "startup/mk_app_config_store_startup_access.h"
#include "startup/mk_startup_config_store.h"
#include "startup/mk_windows_legacy_storage_migration.h"

MkStartupConfigSettingsStore::MkStartupConfigSettingsStore(std::shared_ptr<MkStartupConfigStore> store)
    : m_store(std::move(store))
{
}

QCoro::Task<void> MkStartupConfigSettingsStore::setThemeMode(MkAppThemeMode mode)
{
    co_await m_store->setThemeMode(mode);
}

QCoro::Task<void> MkStartupConfigSettingsStore::markOnboardingCompleted()
{
    co_await m_store->markOnboardingCompleted();
}

QCoro::Task<void> MkStartupConfigSettingsStore::persistMigration(MkStartupSettings settings)
{
    MkStartupConfig config(settings.onboardingVersion, settings.themeMode);
    co_await m_store->persistMigration(config);
}

// The settings store is made from m_controller, since the parameter has been moved from by then;
// this relies on m_controller being declared first.
MkAppBootstrapControllerBootstrap::MkAppBootstrapControllerBootstrap(
    std::shared_ptr<MkAppBootstrapController> controller)
    : m_controller(std::move(controller))
    , m_settingsStore(std::make_shared<MkStartupConfigSettingsStore>(m_controller->store()))
{
}

QCoro::Task<bool> MkAppBootstrapControllerBootstrap::needsStorageMigration()
{
    co_return co_await m_controller->needsStorageMigration();
}

QCoro::Task<void> MkAppBootstrapControllerBootstrap::migrateStorage()
{
    co_await m_controller->migrateStorage();
}

QCoro::Task<MkAppBootstrapResult> MkAppBootstrapControllerBootstrap::loadStartupConfiguration()
{
    MkAppBootstrapConfiguration loaded = co_await m_controller->loadStartupConfiguration();
    // The stored version is a 64-bit number and is capped at 1 << 30 before it is narrowed: 3
    // stays 3, while 5000000000 becomes 1073741824. A plain cast could turn a large value into a
    // negative one, which would count as not completed.
    MkStartupSettings settings;
    // Onboarding versions are small counts; anything beyond int is "completed" all the same.
    settings.onboardingVersion =
        static_cast<int>(std::min<qint64>(loaded.config.onboardingVersion(), 1 << 30));
    settings.themeMode = loaded.config.themeMode();
    // Every result carries the same shared settings store.
    co_return MkAppBootstrapResult{settings, m_settingsStore};
}

QCoro::Task<std::optional<QString>> MkAppBootstrapControllerBootstrap::rebuildUnsupportedVersion(
    MkUnsupportedStorageFormatVersionException exception)
{
    co_return co_await m_controller->rebuildUnsupportedVersion(exception);
}

std::shared_ptr<MkAppBootstrap> mkCreateAppBootstrap(
    MkAppConfigLocations locations, const MkAppStoragePaths::Environment &environment)
{
    auto appConfigStore = std::make_shared<MkAppConfigStore>(std::move(locations));
    auto startupStore = std::make_shared<MkStartupConfigStore>(
        std::make_shared<MkAppConfigStoreStartupAccess>(std::move(appConfigStore)));
    // Stays in use when no Windows folders are found below.
    MkAppBootstrapController::MigrationFactory migration =
        MkAppBootstrapController::defaultMigration;
    if (const auto folders = MkAppStoragePaths::windowsAppDataDirectories(environment)) {
        // The folders are copied into the factory, because the optional they come from ends with
        // this block and the controller keeps the factory for longer.
        migration = [folders = *folders]() -> std::unique_ptr<MkLegacyStorageMigration> {
            return std::make_unique<MkWindowsLegacyStorageMigration>(
                folders.local, folders.roaming,
                [](MkSqliteDatabase &database) { ensureSearchIndexSchema(database); });
        };
    }
    return std::make_shared<MkAppBootstrapControllerBootstrap>(std::make_shared<MkAppBootstrapController>(
        std::move(startupStore), std::move(migration)));
}
