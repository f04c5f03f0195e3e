#pragma once

#include "config/mk_app_config_locations.h"
#include "persistence/mk_app_storage_paths.h"
#include "ui/app/mk_app_bootstrap.h"

#include <memory>

class MkAppBootstrapController;
class MkStartupConfigStore;

// The start-up file of this machine as the root view writes it.
class MkStartupConfigSettingsStore final : public MkStartupSettingsStore
{
public:
    explicit MkStartupConfigSettingsStore(std::shared_ptr<MkStartupConfigStore> store);

    QCoro::Task<void> setThemeMode(MkAppThemeMode mode) override;
    QCoro::Task<void> markOnboardingCompleted() override;
    QCoro::Task<void> persistMigration(MkStartupSettings settings) override;

private:
    std::shared_ptr<MkStartupConfigStore> m_store;
};

// The bootstrap controller of this machine behind the views' bootstrap interface.
class MkAppBootstrapControllerBootstrap final : public MkAppBootstrap
{
public:
    explicit MkAppBootstrapControllerBootstrap(std::shared_ptr<MkAppBootstrapController> controller);

    QCoro::Task<bool> needsStorageMigration() override;
    QCoro::Task<void> migrateStorage() override;
    QCoro::Task<MkAppBootstrapResult> loadStartupConfiguration() override;
    QCoro::Task<std::optional<QString>> rebuildUnsupportedVersion(
        MkUnsupportedStorageFormatVersionException exception) override;

private:
    std::shared_ptr<MkAppBootstrapController> m_controller;
    std::shared_ptr<MkStartupSettingsStore> m_settingsStore;
};

// The start-up configuration store over a new application configuration store (both finding
// their files through `locations`) and the bootstrap controller over it. Where the Windows
// roots apply (read from `environment`), the controller migrates earlier Windows releases' data.
std::shared_ptr<MkAppBootstrap> mkCreateAppBootstrap(
    MkAppConfigLocations locations = MkAppConfigLocations::system(),
    const MkAppStoragePaths::Environment &environment = MkAppStoragePaths::processEnvironment());
