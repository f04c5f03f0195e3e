#pragma once

#include "config/mk_app_config.h"
#include "config/mk_app_config_locations.h"
#include "foundation/mk_time.h"
#include "persistence/mk_storage_format_versions.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class MkSafeFileOperations;

// The file that holds the application configuration: found once per store (the portable file
// beside the executable when it exists, else the user file), read and written under a lock file
// shared by every process of the program, recovered from the temporary siblings an interrupted
// replacement leaves behind, and changed only by transformations that run one at a time.
class MkAppConfigStore
{
public:
    static inline const QString kPortableFileName = QStringLiteral("mnemark.config.json");
    static inline const QString kUserFileName = QStringLiteral("config.json");
    static constexpr std::chrono::milliseconds kLockTimeout{2000};

    explicit MkAppConfigStore(MkAppConfigLocations locations = MkAppConfigLocations::system(),
                              const MkSafeFileOperations &files = defaultFiles(),
                              const MkClock &clock = MkClock::system(),
                              std::chrono::milliseconds lockTimeout = kLockTimeout);

    // The two candidate files; neither touches the disk. userConfigFile raises the storage-path
    // error when the roaming data root cannot be determined.
    QString appConfigFile() const;
    QString userConfigFile() const;
    // How long a load or an update waits for another process's lock before it fails.
    std::chrono::milliseconds lockTimeout() const { return m_lockTimeout; }

    // The file this store reads and writes: the portable file when it existed at the first
    // call, else the user file; kept for the store's lifetime.
    QString activeFile();

    // The active file's configuration, from a recovery candidate when the file is unreadable,
    // or the default configuration when there is no file (nothing is written then). Raises
    // MkUnsupportedStorageFormatVersionException for a version this program cannot read.
    QCoro::Task<MkAppConfig> load();

    // Reads the stored configuration (without recovery: a damaged file makes the update fail),
    // applies `transform` and writes the result, all under the lock. Updates of every store in
    // this process run one after another in the order requested; a failed one does not stop
    // the next.
    QCoro::Task<void> update(std::function<MkAppConfig(const MkAppConfig &)> transform);

    // Backs the unsupported file up and rewrites it in the current version, keeping every
    // setting this version reads. Gives the backup's path, or none when there was nothing to
    // rebuild. Raises MkArgumentException for another format's error, and MkFileSystemException
    // "App config changed while rebuilding its storage format" when the file changed meanwhile.
    QCoro::Task<std::optional<QString>> rebuildUnsupportedVersion(
        MkUnsupportedStorageFormatVersionException error);

    // The configuration's file text: two-space indentation and a final line feed.
    static QByteArray encode(const MkAppConfig &config);
    // Builds the configuration from the file's bytes (UTF-8 JSON object).
    static MkAppConfig decode(const QByteArray &bytes);

    // Whether `fileName` names a temporary sibling that a replacement of the file named
    // `configFileName` left behind (".config.json.mnemark_<pid>_<time>_<n>.tmp").
    static bool isRecoveryCandidateName(const QString &fileName, const QString &configFileName);

private:
    static const MkSafeFileOperations &defaultFiles();

    QCoro::Task<MkAppConfig> loadWithRecovery(QString file);
    QCoro::Task<void> applyUpdate(std::function<MkAppConfig(const MkAppConfig &)> transform);
    QCoro::Task<std::optional<QString>> rebuildUnderLock(QString file, qint64 foundVersion);
    QCoro::Task<void> write(QString file, MkAppConfig config);

    MkAppConfigLocations m_locations;
    const MkSafeFileOperations &m_files;
    const MkClock &m_clock;
    std::chrono::milliseconds m_lockTimeout;
    std::optional<QString> m_activeFile;
};
