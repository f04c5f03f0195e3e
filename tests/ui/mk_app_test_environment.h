#pragma once

#include "config/mk_app_config.h"
#include "config/mk_app_config_locations.h"
#include "l10n/mk_system_locales.h"
#include "ui/app/mk_app_bootstrap.h"
#include "ui/app/mk_app_environment.h"
#include "ui/app/mk_placeholder_pages.h"
#include "ui/appearance/mk_platform_appearance.h"
#include "workspace/support/mk_temporary_storage_roots.h"

#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// The start-up file in memory; every call is recorded, and writes can be made to fail.
class FakeStartupSettingsStore final : public MkStartupSettingsStore
{
public:
    MkStartupSettings stored;
    bool failWrites = false;
    QStringList calls;

    QCoro::Task<void> setThemeMode(MkAppThemeMode mode) override;
    QCoro::Task<void> markOnboardingCompleted() override;
    QCoro::Task<void> persistMigration(MkStartupSettings settings) override;
};

// Answers as set up; the hooks run inside the calls.
class FakeAppBootstrap final : public MkAppBootstrap
{
public:
    std::shared_ptr<FakeStartupSettingsStore> store = std::make_shared<FakeStartupSettingsStore>();
    MkStartupSettings settings;
    bool needsMigration = false;
    std::function<void()> onNeedsStorageMigration;
    std::function<void()> onMigrateStorage;
    // Raised by every load while set.
    std::optional<MkUnsupportedStorageFormatVersionException> unsupported;
    std::function<std::optional<QString>(const MkUnsupportedStorageFormatVersionException &)> onRebuild;
    QStringList calls;

    QCoro::Task<bool> needsStorageMigration() override;
    QCoro::Task<void> migrateStorage() override;
    QCoro::Task<MkAppBootstrapResult> loadStartupConfiguration() override;
    QCoro::Task<std::optional<QString>> rebuildUnsupportedVersion(
        MkUnsupportedStorageFormatVersionException exception) override;
};

// An environment of fakes: the real workspace page over temporary storage roots, the onboarding
// stand-in, counted quit actions and deferred start-up.
struct TestAppEnvironment
{
    TestAppEnvironment();

    MkTemporaryStorageRoots storage;
    // The workspace page reads its settings from the application configuration of the
    // temporary roots; this writes it.
    void storeAppConfig(const MkAppConfig::Changes &changes);
    MkAppConfigLocations configLocations() const;
    MkFakePlatformAppearance platform;
    MkFakeSystemLocales locales{QStringList{QStringLiteral("en-US")}};
    std::shared_ptr<FakeAppBootstrap> bootstrap = std::make_shared<FakeAppBootstrap>();
    int deferredStartups = 0;
    int quitApps = 0;
    int quitRestoredApps = 0;
    MkAppEnvironment environment;
};
