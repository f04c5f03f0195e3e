/*
 * Supplies start-up doubles held in memory and a ready application environment for UI tests. A
 * test sets fields and hooks on the doubles, runs application code against the environment, then
 * reads back the call lists and counters. The doubles record a call before they run a hook or
 * throw, so failed attempts show up too. The real workspace page gets the same configuration
 * locations that storeAppConfig writes to.
 */
#include "mk_app_test_environment.h"

#include "config/mk_app_config_store.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "persistence/mk_app_storage_paths.h"
#include "workspace/mk_workspace_page.h"

QCoro::Task<void> FakeStartupSettingsStore::setThemeMode(MkAppThemeMode mode)
{
    calls << QString::fromUtf8("setThemeMode ") + toCode(mode);
    if (failWrites) {
        throw MkFileSystemException(QString::fromUtf8("Disk full"), QString::fromUtf8("/x"), {});
    }
    stored.themeMode = mode;
    co_return;
}

QCoro::Task<void> FakeStartupSettingsStore::markOnboardingCompleted()
{
    calls << QString::fromUtf8("markOnboardingCompleted");
    if (failWrites) {
        throw MkFileSystemException(QString::fromUtf8("Disk full"), QString::fromUtf8("/x"), {});
    }
    // Raises 0 to 1 but leaves a higher version such as 3 alone.
    stored.onboardingVersion = std::max(stored.onboardingVersion, 1);
    co_return;
}

QCoro::Task<void> FakeStartupSettingsStore::persistMigration(MkStartupSettings settings)
{
    // The version and theme go into the record itself, so a test can check what was passed; stored
    // is not touched here.
    calls << QString::fromUtf8("persistMigration %1 ").arg(settings.onboardingVersion)
            + toCode(settings.themeMode);
    if (failWrites) {
        throw MkFileSystemException(QString::fromUtf8("Disk full"), QString::fromUtf8("/x"), {});
    }
    co_return;
}

QCoro::Task<bool> FakeAppBootstrap::needsStorageMigration()
{
    calls << QString::fromUtf8("needsStorageMigration");
    // The hook runs before needsMigration is read, so it can still change the answer.
    if (onNeedsStorageMigration) {
        onNeedsStorageMigration();
    }
    co_return needsMigration;
}

QCoro::Task<void> FakeAppBootstrap::migrateStorage()
{
    calls << QString::fromUtf8("migrateStorage");
    if (onMigrateStorage) {
        onMigrateStorage();
    }
    co_return;
}

QCoro::Task<MkAppBootstrapResult> FakeAppBootstrap::loadStartupConfiguration()
{
    calls << QString::fromUtf8("loadStartupConfiguration");
    if (unsupported) {
        // Throws a copy; the field stays set until a test or hook resets it.
        throw *unsupported;
    }
    co_return MkAppBootstrapResult{settings, store};
}

QCoro::Task<std::optional<QString>> FakeAppBootstrap::rebuildUnsupportedVersion(
    MkUnsupportedStorageFormatVersionException exception)
{
    calls << QString::fromUtf8("rebuild ") + mkStorageFormatName(exception.format());
    // Stays empty without a hook, which reports a rebuild that has no backup.
    std::optional<QString> backup;
    if (onRebuild) {
        backup = onRebuild(exception);
    }
    co_return backup;
}

TestAppEnvironment::TestAppEnvironment()
{
    // The pointers and the lambdas below refer to this object's own members, so it must stay in
    // place while environment is used.
    environment.platformAppearance = &platform;
    environment.systemLocales = &locales;
    // Hands out the shared bootstrap, so the test sees the calls of whichever window asked for it.
    environment.createBootstrap = [this] { return bootstrap; };
    environment.startAfterFirstRaster = [this]() -> QCoro::Task<void> {
        ++deferredStartups;
        co_return;
    };
    environment.createWorkspacePage = [this](MkWorkspacePageArguments arguments, QWidget *parent) {
        MkWorkspacePageServices services;
        services.configLocations = configLocations();
        services.documentsFolder = storage.documentsFolder();
        // The tests' logger keeps running when a window closes.
        services.shutdownLogger = []() -> QCoro::Task<void> { co_return; };
        return new MkWorkspacePage(std::move(arguments), std::move(services), parent);
    };
    environment.createOnboardingPage = [](MkOnboardingPageArguments arguments, QWidget *parent) {
        return new MkPlaceholderOnboardingPage(std::move(arguments), parent);
    };
    environment.quitApp = [this] { ++quitApps; };
    environment.quitRestoredApp = [this] { ++quitRestoredApps; };
}

MkAppConfigLocations TestAppEnvironment::configLocations() const
{
    return MkAppConfigLocations::fixed(storage.executableFolder(),
                                       MkAppStoragePaths::roamingDataRootSync());
}

void TestAppEnvironment::storeAppConfig(const MkAppConfig::Changes &changes)
{
    MkAppConfigStore store(configLocations());
    // Waits for the write, so a page created afterwards finds the changes. They are captured by
    // value and applied to the configuration the store passes in.
    mkWaitFor(store.update([changes](const MkAppConfig &config) { return config.copyWith(changes); }));
}
