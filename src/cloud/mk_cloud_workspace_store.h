#pragma once

#include "cloud/mk_cloud_workspace_config.h"
#include "foundation/mk_time.h"
#include "persistence/mk_storage_format_versions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class MkAppConfigStore;
class MkSafeFileOperations;

// The registered cloud workspaces, in file order, and the one that was active last.
struct MkCloudWorkspaceRegistry
{
    QList<MkCloudWorkspaceConfig> workspaces;
    std::optional<QString> lastActiveWorkspaceId;

    static int currentSchemaVersion();

    // Checks "schemaVersion" (absent or null is version 1), then keeps the workspaces that name
    // an id, a provider, an account and a root item, the first of each id, and the last active
    // id only while one of them has it. A version outside the supported range raises
    // MkUnsupportedStorageFormatVersionException, a version that is not an integer
    // MkFormatException, a text field of another type MkTypeException.
    static MkCloudWorkspaceRegistry fromJson(const MkJson &object);
    // "schemaVersion" (the current one), "workspaces", "lastActiveWorkspaceId" (null for none).
    MkJson toJson() const;

    // A copy with the given fields changed. An inner none clears the last active id, while an
    // outer none keeps it.
    MkCloudWorkspaceRegistry copyWith(
        std::optional<QList<MkCloudWorkspaceConfig>> workspaces = std::nullopt,
        std::optional<std::optional<QString>> lastActiveWorkspaceId = std::nullopt) const;

    // The workspace named by `lastActiveWorkspaceId`, if it is registered.
    const MkCloudWorkspaceConfig *lastActiveWorkspace() const;
};

// Reads and changes the cloud workspace registry file that every window of the program shares.
// Each access holds the file's lock file, and every change is a read-transform-write of the whole
// file; changes of all stores in this process run one after another in the order asked.
class MkCloudWorkspaceStore
{
public:
    static inline const QString kPortableFileName = QStringLiteral("mnemark.cloud-workspaces.json");
    static inline const QString kUserFileName = QStringLiteral("cloud-workspaces.json");
    static constexpr std::chrono::milliseconds kLockTimeout{2000};

    using Transform = std::function<MkCloudWorkspaceRegistry(const MkCloudWorkspaceRegistry &)>;

    // `configStore` only places the registry beside the configuration files; it must outlive the
    // store.
    explicit MkCloudWorkspaceStore(const MkAppConfigStore &configStore,
                                   const MkSafeFileOperations &files = defaultFiles(),
                                   const MkClock &clock = MkClock::system(),
                                   std::chrono::milliseconds lockTimeout = kLockTimeout);
    virtual ~MkCloudWorkspaceStore() = default;

    // "mnemark.cloud-workspaces.json" beside the portable configuration file, and
    // "cloud-workspaces.json" beside the user's one.
    QString appFile() const;
    QString userFile() const;
    // The portable file when it or the portable configuration exists, else the user file;
    // found at the first call and kept for the store's lifetime.
    QString resolveActiveFile();
    // How long a load or an update waits for another process's lock before it fails.
    std::chrono::milliseconds lockTimeout() const { return m_lockTimeout; }

    // The empty registry when there is no file. Raises MkUnsupportedStorageFormatVersionException
    // for a registry this version cannot read, and the lease's time-out when the lock stays busy.
    virtual QCoro::Task<MkCloudWorkspaceRegistry> load();
    // Applies `transform` to the stored registry (the empty one when there is no file) and writes
    // the result; the file is left as it was when reading, the transform or writing fails.
    virtual QCoro::Task<void> update(Transform transform);
    // Forgets the active cloud workspace; rewrites nothing when there is no file or no active id.
    virtual QCoro::Task<void> clearActiveWorkspaceIfPresent();
    // Backs the unsupported file up and rewrites it in the current version, keeping what this
    // version reads (workspaces of version 1 are migrated). The backup's path, or none when there
    // was nothing to rebuild. MkArgumentException for another format's error.
    virtual QCoro::Task<std::optional<QString>>
    rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error);

    // The file's text: two-space indentation and one final line feed.
    static QByteArray encode(const MkCloudWorkspaceRegistry &registry);

private:
    static const MkSafeFileOperations &defaultFiles();

    template <typename T>
    QCoro::Task<T> withLock(QString file, std::function<QCoro::Task<T>()> action);
    QCoro::Task<void> enqueueMutation(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> write(QString file, MkCloudWorkspaceRegistry registry);
    QCoro::Task<std::optional<QString>> rebuildUnderLock(QString file, qint64 foundVersion);

    const MkAppConfigStore &m_configStore;
    const MkSafeFileOperations &m_files;
    const MkClock &m_clock;
    std::chrono::milliseconds m_lockTimeout;
    std::optional<QString> m_activeFile;
};
