/*
 * Keeps the list of registered cloud workspaces in a JSON file that several windows may open at
 * once. Reading goes from bytes to UTF-8 text to JSON, then through the schema version check and
 * entry filter in fromJson; writing goes back through toJson and encode to a whole-file
 * replacement. Changes first take their turn in a queue of the process and then the file's lock,
 * while loading and rebuilding take the lock directly. The file is read inside the locked action,
 * so a change starts from what is stored then. The times at which this process released locks are
 * shared by all stores.
 */
#include "cloud/mk_cloud_workspace_store.h"

#include "config/mk_app_config_store.h"
#include "config/mk_unsupported_version_backup.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_serial_chain.h"
#include "foundation/mk_type_exception.h"
#include "persistence/mk_persisted_file.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace {

// Selects the version rules used here and tells this registry's version errors from those of
// another format.
constexpr MkStorageFormat kFormat = MkStorageFormat::cloudWorkspaceRegistry;

// Every store of the process queues its changes here, so two stores never interleave theirs.
MkSerialChain &mutationTail()
{
    static MkSerialChain chain;
    return chain;
}

// Another process waiting for a registry lock tries it every 10 ms. Taking the lock again right
// after letting it go would win every time, so a burst of this process's changes would keep the
// other one out until it gave up; this process waits two of those tries first.
constexpr std::chrono::milliseconds kLockHandOver{20};

// Release times keyed by the registry's path. Any thread may ask for them, so the map is touched
// only with the mutex held.
struct LockReleases
{
    QMutex mutex;
    QHash<QString, std::chrono::steady_clock::time_point> byFile;
};

LockReleases &lockReleases()
{
    // Built at the first use and shared by every store, because the pause concerns the process as
    // a whole and not one store object.
    static LockReleases releases;
    return releases;
}

// Returns how much of the hand-over pause is still left for this file, and zero for a file whose
// lock was not released before. Released 5 ms ago gives 20 - 5 = 15 ms; released 20 ms ago or
// earlier gives 0.
std::chrono::milliseconds lockHandOverWait(const QString &file)
{
    LockReleases &releases = lockReleases();
    const QMutexLocker locker(&releases.mutex);
    const auto found = releases.byFile.constFind(file);
    if (found == releases.byFile.constEnd()) {
        return std::chrono::milliseconds(0);
    }
    // The steady clock does not jump when the system time is set, so the difference cannot turn
    // negative. The cast drops fractions: 19.9 ms counts as 19 and still waits 1 ms.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - *found);
    return since >= kLockHandOver ? std::chrono::milliseconds(0) : kLockHandOver - since;
}

// Notes when this process let the file's lock go, also when the change under it failed.
class LockReleaseStamp
{
public:
    explicit LockReleaseStamp(QString file) : m_file(std::move(file)) {}
    // A copy would record the release a second time when it is destroyed, so copying is ruled out.
    LockReleaseStamp(const LockReleaseStamp &) = delete;
    LockReleaseStamp &operator=(const LockReleaseStamp &) = delete;
    ~LockReleaseStamp()
    {
        LockReleases &releases = lockReleases();
        const QMutexLocker locker(&releases.mutex);
        releases.byFile.insert(m_file, std::chrono::steady_clock::now());
    }

private:
    QString m_file;
};

// Treats an absent or null version as the one the format table assumes, and raises when the
// version is present but not an integer or when the table does not support it.
qint64 validateCloudWorkspaceRegistrySchemaVersion(const MkJson &object)
{
    const auto found = object.find("schemaVersion");
    const bool missing = found == object.end() || found->is_null();
    const std::optional<qint64> version = missing
        ? std::optional<qint64>(MkStorageFormatVersions::lookup(kFormat).assumedWhenMissing)
        : mkJsonAsInteger(*found);
    if (!version) {
        throw MkFormatException(
            QStringLiteral("Cloud workspace registry schemaVersion must be an integer"));
    }
    MkStorageFormatVersions::require(kFormat, *version);
    return *version;
}

// Keeps file order and drops unusable entries silently, so one incomplete workspace does not make
// the others unreadable. No "workspaces" array gives an empty list.
QList<MkCloudWorkspaceConfig> readWorkspaces(const MkJson &object)
{
    QList<MkCloudWorkspaceConfig> workspaces;
    const MkJson *entries = mkJsonArray(object, "workspaces");
    if (!entries) {
        return workspaces;
    }
    for (const MkJson &entry : *entries) {
        if (!entry.is_object()) {
            continue;
        }
        MkCloudWorkspaceConfig workspace = MkCloudWorkspaceConfig::fromJson(entry);
        const bool incomplete = workspace.id().isEmpty() || workspace.provider().isEmpty()
            || workspace.providerAccountId().isEmpty() || workspace.rootItemId().isEmpty();
        // Compares with the kept entries alone. If id A comes first without a root item, then
        // complete, then complete again, the second entry is kept: the first was never added, and
        // the third repeats it.
        const bool repeated =
            std::any_of(workspaces.cbegin(), workspaces.cend(),
                        [&](const MkCloudWorkspaceConfig &kept) { return kept.id() == workspace.id(); });
        if (!incomplete && !repeated) {
            workspaces.append(std::move(workspace));
        }
    }
    return workspaces;
}

// Returns whatever JSON value the text holds; the callers check that it is an object.
MkJson decodeObject(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what runs the decoder, so the error flag means something only
    // after this line. Invalid bytes would otherwise turn into replacement characters and be
    // parsed as if they belonged to the text.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw MkFormatException(QStringLiteral("Cloud workspace registry is not valid UTF-8"));
    }
    return mkJsonParse(text, QStringLiteral("cloud workspace registry"));
}

QByteArray readFileBytes(const QString &file)
{
    return mkReadPersistedFile(file, QStringLiteral("Cloud workspace registry"),
                               QStringLiteral("Could not read cloud workspace registry"));
}

// Only a missing file stands for the empty registry. A file that exists but cannot be read or
// parsed raises, so an update cannot replace it with a nearly empty one.
MkCloudWorkspaceRegistry loadFromFileOrDefault(const QString &file)
{
    if (!QFileInfo::exists(file)) {
        return MkCloudWorkspaceRegistry();
    }
    const MkJson object = decodeObject(readFileBytes(file));
    if (!object.is_object()) {
        throw MkTypeException(QStringLiteral("Cloud workspace registry must be a JSON object"));
    }
    return MkCloudWorkspaceRegistry::fromJson(object);
}

// A version-1 entry kept its account and root in the metadata.
std::optional<MkJson> migrateVersionOneWorkspace(const MkJson &entry)
{
    MkJson migrated = entry;
    const MkJson *oldMetadata = mkJsonObject(entry, "metadata");
    MkJson metadata = oldMetadata ? *oldMetadata : MkJson::object();
    const std::string provider = mkJsonString(entry, "provider").value_or(QString()).toStdString();
    // A missing key becomes JSON null, so the three new fields are set in every case and the
    // reader decides whether the entry is complete.
    const auto metadataValue = [&metadata](const char *key) {
        const auto found = metadata.find(key);
        return found == metadata.end() ? MkJson() : *found;
    };
    static const std::array<const char *, 5> accountIdProviders = {
        "dropbox", "google_drive", "baidu_pan", "webdav", "s3"};
    if (provider == "onedrive") {
        migrated["providerAccountId"] = metadataValue("driveId");
    } else if (std::find(accountIdProviders.begin(), accountIdProviders.end(), provider)
               != accountIdProviders.end()) {
        migrated["providerAccountId"] = metadataValue("accountId");
    } else {
        // Without an account the entry does not pass the reader, so a workspace of any other
        // provider is dropped.
        migrated["providerAccountId"] = nullptr;
    }
    migrated["rootItemId"] = metadataValue("rootItemId");
    migrated["rootPath"] = metadataValue("rootPath");
    // Erased after the values were copied out, so each is stored in one place. "driveId" goes for
    // onedrive alone, as for other providers it was not moved anywhere.
    metadata.erase("accountId");
    metadata.erase("rootItemId");
    metadata.erase("rootPath");
    if (provider == "onedrive") {
        metadata.erase("driveId");
    }
    migrated["metadata"] = std::move(metadata);

    // Wrapped as a registry of one workspace so that fromJson applies its usual checks. Reading
    // entries one by one also means that an entry that raises is lost alone and does not take the
    // rest along.
    MkJson single = MkJson::object();
    single["schemaVersion"] = MkCloudWorkspaceRegistry::currentSchemaVersion();
    single["workspaces"] = MkJson::array({std::move(migrated)});
    try {
        const MkCloudWorkspaceRegistry read = MkCloudWorkspaceRegistry::fromJson(single);
        if (read.workspaces.isEmpty()) {
            return std::nullopt;
        }
        return read.workspaces.first().toJson();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

int MkCloudWorkspaceRegistry::currentSchemaVersion()
{
    return MkStorageFormatVersions::lookup(kFormat).current;
}

// The version is checked before any other field, so a file of an unsupported version reports that
// and not some field whose form has changed.
MkCloudWorkspaceRegistry MkCloudWorkspaceRegistry::fromJson(const MkJson &object)
{
    validateCloudWorkspaceRegistrySchemaVersion(object);
    MkCloudWorkspaceRegistry registry;
    registry.workspaces = readWorkspaces(object);
    registry.lastActiveWorkspaceId = mkCloudRegistryText(object, "lastActiveWorkspaceId");
    // Looked up among the kept workspaces: if the active id belongs to an entry that was filtered
    // out, it is forgotten here.
    if (!registry.lastActiveWorkspace()) {
        registry.lastActiveWorkspaceId.reset();
    }
    return registry;
}

MkJson MkCloudWorkspaceRegistry::toJson() const
{
    MkJson object = MkJson::object();
    object["schemaVersion"] = currentSchemaVersion();
    MkJson entries = MkJson::array();
    for (const MkCloudWorkspaceConfig &workspace : workspaces) {
        entries.push_back(workspace.toJson());
    }
    object["workspaces"] = std::move(entries);
    object["lastActiveWorkspaceId"] =
        lastActiveWorkspaceId ? MkJson(lastActiveWorkspaceId->toStdString()) : MkJson();
    return object;
}

MkCloudWorkspaceRegistry MkCloudWorkspaceRegistry::copyWith(
    std::optional<QList<MkCloudWorkspaceConfig>> newWorkspaces,
    std::optional<std::optional<QString>> newLastActiveWorkspaceId) const
{
    MkCloudWorkspaceRegistry copy = *this;
    if (newWorkspaces) {
        copy.workspaces = std::move(*newWorkspaces);
    }
    if (newLastActiveWorkspaceId) {
        copy.lastActiveWorkspaceId = std::move(*newLastActiveWorkspaceId);
    }
    return copy;
}

// The pointer leads into this registry's own list, so it is good only while the registry lives and
// its list is unchanged.
const MkCloudWorkspaceConfig *MkCloudWorkspaceRegistry::lastActiveWorkspace() const
{
    if (!lastActiveWorkspaceId) {
        return nullptr;
    }
    for (const MkCloudWorkspaceConfig &workspace : workspaces) {
        if (workspace.id() == *lastActiveWorkspaceId) {
            return &workspace;
        }
    }
    return nullptr;
}

// Keeps references to the file operations and the clock as well, so these must also outlive the
// store.
MkCloudWorkspaceStore::MkCloudWorkspaceStore(const MkAppConfigStore &configStore,
                                             const MkSafeFileOperations &files,
                                             const MkClock &clock,
                                             std::chrono::milliseconds lockTimeout)
    : m_configStore(configStore), m_files(files), m_clock(clock), m_lockTimeout(lockTimeout)
{
}

// Defined here because the header only declares MkSafeFileOperations and cannot call it.
const MkSafeFileOperations &MkCloudWorkspaceStore::defaultFiles()
{
    return MkSafeFileOperations::instance();
}

QString MkCloudWorkspaceStore::appFile() const
{
    const MkPathRules &rules = MkPathRules::host();
    return rules.join(rules.parent(m_configStore.appConfigFile()), kPortableFileName);
}

QString MkCloudWorkspaceStore::userFile() const
{
    const MkPathRules &rules = MkPathRules::host();
    return rules.join(rules.parent(m_configStore.userConfigFile()), kUserFileName);
}

// The choice is cached so that a portable file appearing later does not switch a running store
// from one registry to another. With neither portable file present at the first call, the user
// file stays in use.
QString MkCloudWorkspaceStore::resolveActiveFile()
{
    if (!m_activeFile) {
        const QString portable = appFile();
        const bool portableMode =
            QFileInfo::exists(portable) || QFileInfo::exists(m_configStore.appConfigFile());
        m_activeFile = portableMode ? portable : userFile();
    }
    return *m_activeFile;
}

QByteArray MkCloudWorkspaceStore::encode(const MkCloudWorkspaceRegistry &registry)
{
    return mkJsonDump(registry.toJson(), 2, true);
}

// Waits out the hand-over pause, then runs the action while holding the lock file, for example
// "cloud-workspaces.json.lock". The pause comes before the lease is asked for and is not part of
// the lock time-out. Parameters are taken by value because the coroutine goes on using them after
// it has been suspended.
template <typename T>
QCoro::Task<T> MkCloudWorkspaceStore::withLock(QString file, std::function<QCoro::Task<T>()> action)
{
    const std::chrono::milliseconds handOver = lockHandOverWait(file);
    if (handOver.count() > 0) {
        co_await QCoro::sleepFor(handOver);
    }
    const QList<MkCrossProcessLeaseResource> resources{
        MkCrossProcessLeaseResource::explicitLockFile(file + QStringLiteral(".lock"), file)};
    // Must be a named local made before the await: it is destroyed when withLeases has finished,
    // and that is the moment to record. A temporary would record the time before the lock was even
    // taken.
    const LockReleaseStamp stamp(file);
    co_return co_await MkCrossProcessLeaseService::instance().withLeases(
        resources, std::move(action), m_lockTimeout);
}

QCoro::Task<void> MkCloudWorkspaceStore::enqueueMutation(std::function<QCoro::Task<void>()> action)
{
    co_await mutationTail().append(std::move(action));
}

// Expects the caller to hold the file's lock. mkpath also succeeds when the folder is already
// there, so a first write and later ones take the same path.
QCoro::Task<void> MkCloudWorkspaceStore::write(QString file, MkCloudWorkspaceRegistry registry)
{
    const QString folder = MkPathRules::host().parent(file);
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(
            QStringLiteral("Could not create the cloud workspace registry folder"), folder);
    }
    co_await m_files.replaceString(file, QString::fromUtf8(encode(registry)));
}

QCoro::Task<MkCloudWorkspaceRegistry> MkCloudWorkspaceStore::load()
{
    const QString file = resolveActiveFile();
    // The file is read when the action runs, with the lock held. The inner lambda captures nothing
    // and takes the registry as a parameter, so the value lives in the coroutine's own frame and
    // not in a closure that may be gone.
    std::function<QCoro::Task<MkCloudWorkspaceRegistry>()> action = [file]() {
        return [](MkCloudWorkspaceRegistry registry) -> QCoro::Task<MkCloudWorkspaceRegistry> {
            co_return registry;
        }(loadFromFileOrDefault(file));
    };
    co_return co_await withLock<MkCloudWorkspaceRegistry>(file, std::move(action));
}

// The mutations are named before they are awaited: a lambda made inside a co_await expression is
// destroyed twice by the compilers this builds with.
QCoro::Task<void> MkCloudWorkspaceStore::update(Transform transform)
{
    const QString file = resolveActiveFile();
    std::function<QCoro::Task<void>()> mutation = [this, file, transform = std::move(transform)]() {
        std::function<QCoro::Task<void>()> action = [this, file, transform]() {
            // Reading and transforming finish before write is called, so an exception from either
            // leaves the file untouched.
            return write(file, transform(loadFromFileOrDefault(file)));
        };
        return withLock<void>(file, std::move(action));
    };
    co_await enqueueMutation(std::move(mutation));
}

QCoro::Task<void> MkCloudWorkspaceStore::clearActiveWorkspaceIfPresent()
{
    const QString file = resolveActiveFile();
    std::function<QCoro::Task<void>()> mutation = [this, file]() -> QCoro::Task<void> {
        // Checked when the change gets its turn, and before locking, so without a registry there
        // is neither a wait for the lock nor a new file.
        if (!QFileInfo::exists(file)) {
            return []() -> QCoro::Task<void> { co_return; }();
        }
        std::function<QCoro::Task<void>()> action = [this, file]() -> QCoro::Task<void> {
            const MkCloudWorkspaceRegistry registry = loadFromFileOrDefault(file);
            // An id that names no kept workspace was already reset while reading, so such a file
            // is not rewritten either. The lambda is no coroutine itself and therefore returns a
            // finished task.
            if (!registry.lastActiveWorkspaceId) {
                return []() -> QCoro::Task<void> { co_return; }();
            }
            // The empty optional of QString fills the outer optional and so clears the id; a plain
            // nullopt in its place would keep it.
            return write(file, registry.copyWith(std::nullopt, std::optional<QString>()));
        };
        return withLock<void>(file, std::move(action));
    };
    co_await enqueueMutation(std::move(mutation));
}

// Takes just the format and the found version from the error. The content is read anew under the
// lock, since another window may have changed the file after the error was raised.
QCoro::Task<std::optional<QString>>
MkCloudWorkspaceStore::rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error)
{
    if (error.format() != kFormat) {
        throw MkArgumentException::invalidValue(QStringLiteral("error.format"),
                                                mkStorageFormatName(error.format()));
    }
    const QString file = resolveActiveFile();
    const qint64 foundVersion = error.foundVersion();
    std::function<QCoro::Task<std::optional<QString>>()> action = [this, file, foundVersion]() {
        return rebuildUnderLock(file, foundVersion);
    };
    co_return co_await withLock<std::optional<QString>>(file, std::move(action));
}

QCoro::Task<std::optional<QString>> MkCloudWorkspaceStore::rebuildUnderLock(QString file,
                                                                            qint64 foundVersion)
{
    if (!QFileInfo::exists(file)) {
        co_return std::nullopt;
    }
    // Kept exactly as read, because the replacement at the end takes the original bytes beside the
    // new text.
    const QByteArray bytes = readFileBytes(file);
    MkJson document = decodeObject(bytes);
    if (!document.is_object()) {
        throw MkFormatException(QStringLiteral("Cloud workspace registry must be a JSON object"));
    }
    // Reads the document just to see whether it still fails. Only an unsupported version of this
    // format leads on to the rebuild; any other error leaves the function, and the file stays as
    // it is.
    try {
        MkCloudWorkspaceRegistry::fromJson(document);
        co_return std::nullopt; // readable by now: another window rebuilt it
    } catch (const MkUnsupportedStorageFormatVersionException &unsupported) {
        if (unsupported.format() != kFormat) {
            throw;
        }
    }

    // Only version 1 needs its entries reshaped; entries of other versions go to the reader as
    // they stand. With three entries of which one is not an object and one has no account, the new
    // list holds one.
    if (foundVersion == 1) {
        MkJson workspaces = MkJson::array();
        if (const MkJson *entries = mkJsonArray(document, "workspaces")) {
            for (const MkJson &entry : *entries) {
                if (!entry.is_object()) {
                    continue;
                }
                if (std::optional<MkJson> migrated = migrateVersionOneWorkspace(entry)) {
                    workspaces.push_back(std::move(*migrated));
                }
            }
        }
        document["workspaces"] = std::move(workspaces);
    }
    // Must be set before the next read, which would otherwise raise the same version error again.
    document["schemaVersion"] = MkCloudWorkspaceRegistry::currentSchemaVersion();
    MkCloudWorkspaceRegistry rebuilt;
    try {
        rebuilt = MkCloudWorkspaceRegistry::fromJson(document);
    } catch (const std::exception &) {
        // If the content does not fit even under the current version, an empty registry is written
        // so that the program can go on.
        rebuilt = MkCloudWorkspaceRegistry();
    }
    co_return co_await mkReplaceWithUnsupportedVersionBackup(
        m_files, file, bytes, foundVersion, QString::fromUtf8(encode(rebuilt)),
        QStringLiteral("Cloud workspace registry changed while rebuilding its storage format"),
        m_clock);
}
