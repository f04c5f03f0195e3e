#pragma once

#include "persistence/mk_storage_format_versions.h"
#include "theme/mk_app_theme_mode.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// What the root view needs of the start-up configuration: the onboarding version and the theme
// read before the first frame.
struct MkStartupSettings
{
    int onboardingVersion = 0;
    MkAppThemeMode themeMode = MkAppThemeMode::light;

    bool operator==(const MkStartupSettings &) const = default;
};

// The start-up configuration file as the root view writes it. The views see only this, so
// their tests run against an in-memory store.
class MkStartupSettingsStore
{
public:
    virtual ~MkStartupSettingsStore() = default;

    virtual QCoro::Task<void> setThemeMode(MkAppThemeMode mode) = 0;
    virtual QCoro::Task<void> markOnboardingCompleted() = 0;
    // Writes the settings loaded at start once, unless the file already holds a theme.
    virtual QCoro::Task<void> persistMigration(MkStartupSettings settings) = 0;
};

// The loaded settings with the store they came from.
struct MkAppBootstrapResult
{
    MkStartupSettings settings;
    std::shared_ptr<MkStartupSettingsStore> store;
};

// The decisions before the first screen: whether legacy storage must be migrated first, the
// migration itself, loading the start-up settings, and rebuilding a file whose format version
// this program cannot read.
class MkAppBootstrap
{
public:
    virtual ~MkAppBootstrap() = default;

    virtual QCoro::Task<bool> needsStorageMigration() = 0;
    virtual QCoro::Task<void> migrateStorage() = 0;
    // Raises MkUnsupportedStorageFormatVersionException; any other problem gives defaults.
    virtual QCoro::Task<MkAppBootstrapResult> loadStartupConfiguration() = 0;
    // The backup's path, or none.
    virtual QCoro::Task<std::optional<QString>> rebuildUnsupportedVersion(
        MkUnsupportedStorageFormatVersionException exception) = 0;
};
