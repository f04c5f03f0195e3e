#pragma once

#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_time.h"
#include "persistence/mk_storage_format_versions.h"
#include "startup/mk_app_config_store_access.h"
#include "startup/mk_startup_config.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

// Reads and writes the start-up file: "mnemark.startup.json" beside the executable when the
// portable application configuration is there, else "startup.json" beside the user
// configuration. It has no lock of its own: every write is a safe replacement whose check, run
// under the file's lease, refuses when another writer got there first, and the theme and
// onboarding writes then start over from a fresh load (three attempts in all).
//
// An unsupported stored version always reaches the caller as
// MkUnsupportedStorageFormatVersionException, also when a write's check met it, so the caller
// can offer the rebuild; every other unreadable start-up file counts as absent.
class MkStartupConfigStore
{
public:
    static constexpr int kMaxWriteAttempts = 3;

    explicit MkStartupConfigStore(
        std::shared_ptr<MkAppConfigStoreAccess> appConfigStore,
        const MkSafeFileOperations &fileOperations = MkSafeFileOperations::instance(),
        const MkClock &clock = MkClock::system());

    MkStartupConfigStore(const MkStartupConfigStore &) = delete;
    MkStartupConfigStore &operator=(const MkStartupConfigStore &) = delete;

    // The effective configuration: the start-up file's, completed from the application
    // configuration where it holds no theme; {1, theme of the application configuration} for an
    // installation from before the start-up file; {0, light} on a fresh machine.
    QCoro::Task<MkStartupConfig> load();

    QCoro::Task<void> setThemeMode(MkAppThemeMode mode);
    // Raises the onboarding version to at least 1; a higher one is kept.
    QCoro::Task<void> markOnboardingCompleted();
    // Writes the configuration loaded at start into the start-up file once, unless the file
    // already holds a theme. A refused write is silent.
    QCoro::Task<void> persistMigration(MkStartupConfig config);

    // Backs up and rebuilds the start-up file (or, for the application configuration, has its
    // store do so); the backup's path, or none when there was nothing to rebuild.
    QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error);

    // The start-up file in use (resolving it on first use).
    QString startupFile();

private:
    struct ActiveFiles
    {
        QString normalFile;
        QString startupFile;
    };

    struct PersistedConfig
    {
        MkStartupConfig config;
        bool hasThemeMode;
    };

    QCoro::Task<void> ensurePathInitialized();
    const ActiveFiles &resolveActiveFiles();
    MkStartupConfig loadEffective(const ActiveFiles &files) const;
    PersistedConfig read(const QString &file) const;
    std::optional<PersistedConfig> readPersistedConfigIfAvailable(const QString &file) const;
    MkAppThemeMode readLegacyThemeMode(const QString &normalFile) const;
    static QByteArray encode(const MkStartupConfig &config);
    QCoro::Task<bool> replace(QString file, QByteArray bytes, MkVerifyBeforeReplace verify) const;

    std::shared_ptr<MkAppConfigStoreAccess> m_appConfigStore;
    const MkSafeFileOperations &m_fileOperations;
    const MkClock &m_clock;
    std::optional<ActiveFiles> m_activeFiles;
};
