/*
 * Runs the storage steps that precede the first screen, as coroutines over a start-up store and a
 * legacy migration. The migration steps and the search-index rebuild share one migration object,
 * created when first needed. A version error leaves loadStartupConfiguration as an exception, and
 * rebuildUnsupportedVersion takes such an error to deal with it. The controller must outlive its
 * running tasks, which reach it through this.
 */
#include "startup/mk_app_bootstrap_controller.h"

#include "startup/mk_startup_config_store.h"

MkAppBootstrapController::MkAppBootstrapController(std::shared_ptr<MkStartupConfigStore> store,
                                                   MigrationFactory migrationFactory)
    : m_store(std::move(store)), m_migrationFactory(std::move(migrationFactory))
{
}

std::unique_ptr<MkLegacyStorageMigration> MkAppBootstrapController::defaultMigration()
{
    return std::make_unique<MkNoLegacyStorageMigration>();
}

MkLegacyStorageMigration &MkAppBootstrapController::migration()
{
    // Made once and kept, so later steps meet the same object; the factory must not return null.
    if (!m_migration) {
        m_migration = m_migrationFactory();
    }
    return *m_migration;
}

QCoro::Task<bool> MkAppBootstrapController::needsStorageMigration()
{
    MkLegacyStorageMigration &legacy = migration();
    // A requested history import is reason enough on its own, and needsMigration is then not
    // asked.
    if (co_await legacy.hasRequestedReviewHistoryImport()) {
        co_return true;
    }
    co_return co_await legacy.needsMigration();
}

QCoro::Task<void> MkAppBootstrapController::migrateStorage()
{
    MkLegacyStorageMigration &legacy = migration();
    // The import starts only after the migration has finished; an exception from the migration
    // skips it.
    co_await legacy.migrateForCurrentRelease(false);
    co_await legacy.importRequestedReviewHistory();
}

QCoro::Task<MkAppBootstrapConfiguration> MkAppBootstrapController::loadStartupConfiguration()
{
    std::optional<MkStartupConfig> loaded;
    try {
        loaded = co_await m_store->load();
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (...) {
        // Any other start-up configuration problem must not keep the program from starting.
    }
    const MkStartupConfig fallback(1, MkAppThemeMode::light);
    // The store is handed on even when the fallback is used.
    co_return MkAppBootstrapConfiguration {loaded.value_or(fallback), m_store};
}

// The error is taken by value so that the coroutine keeps its own copy while suspended.
QCoro::Task<std::optional<QString>>
MkAppBootstrapController::rebuildUnsupportedVersion(
    MkUnsupportedStorageFormatVersionException error)
{
    if (error.format() == MkStorageFormat::searchIndex) {
        // An incompatible legacy review-history database met by the migration's import: migrate
        // without it; there is nothing to back up.
        MkLegacyStorageMigration &legacy = migration();
        // Asked again because this path can be entered when no migration is due; the result is
        // none either way.
        if (co_await legacy.needsMigration()) {
            co_await legacy.migrateForCurrentRelease(true);
        }
        co_return std::nullopt;
    }
    co_return co_await m_store->rebuildUnsupportedVersion(error);
}
