#pragma once

#include "persistence/mk_storage_format_versions.h"
#include "startup/mk_app_bootstrap_configuration.h"
#include "startup/mk_legacy_storage_migration.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkStartupConfigStore;

// The decisions before the first screen: whether an earlier release's data must be migrated
// first, running that migration, loading the start-up configuration (falling back to a finished
// onboarding with the light theme for every problem but an unsupported version), and rebuilding
// a stored format whose version is unsupported.
class MkAppBootstrapController
{
public:
    using MigrationFactory = std::function<std::unique_ptr<MkLegacyStorageMigration>()>;

    // The migration is made on first use.
    explicit MkAppBootstrapController(std::shared_ptr<MkStartupConfigStore> store,
                                      MigrationFactory migrationFactory = defaultMigration);

    static std::unique_ptr<MkLegacyStorageMigration> defaultMigration();

    QCoro::Task<bool> needsStorageMigration();
    QCoro::Task<void> migrateStorage();
    // Raises MkUnsupportedStorageFormatVersionException; every other failure gives the fallback.
    QCoro::Task<MkAppBootstrapConfiguration> loadStartupConfiguration();
    QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error);

    const std::shared_ptr<MkStartupConfigStore> &store() const { return m_store; }

private:
    MkLegacyStorageMigration &migration();

    std::shared_ptr<MkStartupConfigStore> m_store;
    MigrationFactory m_migrationFactory;
    std::unique_ptr<MkLegacyStorageMigration> m_migration;
};
