/*
 * Loads, updates and rebuilds the configuration file, each under a cross-process lease on a lock
 * file beside it. Loading falls back to the newest readable temporary sibling left by a save, and
 * to the defaults when there is neither a file nor a sibling. Updates first queue on a
 * process-wide chain, then take the lease, reread the file, transform it and replace it. An
 * unsupported version is passed to the caller, who may hand the exception to
 * rebuildUnsupportedVersion() to get a current file and a backup. The store must outlive its
 * running tasks, since their actions capture `this`.
 */
#include "config/mk_app_config_store.h"

#include "config/mk_unsupported_version_backup.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "persistence/mk_persisted_file.h"
#include "persistence/mk_storage_format_versions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QStringDecoder>

#include <QCoroFuture>

#include <algorithm>
#include <memory>

namespace {

// The lease on the lock file could not be had in time: another process holds the configuration.
class MkConfigLockException : public MkFileSystemException
{
public:
    explicit MkConfigLockException(const QString &file)
        : MkFileSystemException(QStringLiteral("Could not acquire shared config lock"), file)
    {
    }
};

// All stores of the process share one chain, so updates through different store objects never
// overlap. It only ever holds futures that finish without an error.
struct MutationChain
{
    // Guards only the exchange of the tail and is never held across a suspension.
    QMutex mutex;
    // Starts out finished, so the first update has nothing to wait for.
    QFuture<void> tail = QtFuture::makeReadyFuture();
};

MutationChain &mutationChain()
{
    static MutationChain chain;
    return chain;
}

template <typename T>
QCoro::Task<T> withConfigLock(QString file, std::chrono::milliseconds timeout,
                              std::function<QCoro::Task<T>()> action)
{
    // For "mnemark.config.json" the lock file is "mnemark.config.json.lock" in the same folder.
    // The lock has a file of its own because the configuration file is replaced while the lease is
    // held.
    const QList<MkCrossProcessLeaseResource> resources{
        MkCrossProcessLeaseResource::explicitLockFile(file + QLatin1String(".lock"), file)};
    // Only a time-out of our own lock becomes the lock failure; the action's own leases (those of
    // the safe replacement) time out with their own error.
    auto started = std::make_shared<bool>(false);
    // The flag is shared by pointer because a std::function can be copied, and a copy must still
    // set the flag that the handler below reads.
    std::function<QCoro::Task<T>()> marked = [started, action = std::move(action)]() {
        *started = true;
        return action();
    };
    try {
        if constexpr (std::is_void_v<T>) {
            co_await MkCrossProcessLeaseService::instance().withLeases(
                resources, std::move(marked), timeout);
            co_return;
        } else {
            co_return co_await MkCrossProcessLeaseService::instance().withLeases(
                resources, std::move(marked), timeout);
        }
    } catch (const MkCrossProcessLeaseTimeoutException &) {
        if (*started) {
            throw;
        }
        throw MkConfigLockException(file);
    }
}

QByteArray readFileBytes(const QString &file)
{
    return mkReadPersistedFile(file, QStringLiteral("App config"),
                               QStringLiteral("Could not read app config"));
}

// Bad UTF-8 and a top level other than an object raise a format error here, before any key is
// looked at.
MkJson decodeObject(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw MkFormatException(QString::fromUtf8("App config is not valid UTF-8"));
    }
    MkJson object = mkJsonParse(text, QString::fromUtf8("app config"));
    if (!object.is_object()) {
        throw MkFormatException(QString::fromUtf8("App config must be a JSON object"));
    }
    return object;
}

MkAppConfig readConfig(const QString &file)
{
    return MkAppConfigStore::decode(readFileBytes(file));
}

// The configuration of `file`, or none when it cannot be read for any reason but an unsupported
// version, which the caller must see to offer the rebuild.
std::optional<MkAppConfig> tryReadConfig(const QString &file)
{
    try {
        return readConfig(file);
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

struct RecoveryCandidate
{
    QString path;
    QDateTime modified;
};

QList<RecoveryCandidate> recoveryCandidates(const QString &file)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString configName = rules.fileName(file);
    QList<RecoveryCandidate> candidates;
    // Links are skipped: a candidate is only ever a file this program wrote.
    const QFileInfoList entries =
        QDir(rules.parent(file))
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile() || entry.isSymLink() ||
            !MkAppConfigStore::isRecoveryCandidateName(entry.fileName(), configName)) {
            continue;
        }
        const QDateTime modified = entry.lastModified();
        // Without a valid time the file cannot be ranked against the others.
        if (!modified.isValid()) {
            continue;
        }
        candidates.append({entry.absoluteFilePath(), modified});
    }
    return candidates;
}

// Tries the candidates from newest to oldest: with siblings of 10:00, 10:05 and 10:02, an
// unreadable 10:05 is passed over and 10:02 wins. A candidate of an unsupported version ends the
// search with its exception instead.
std::optional<MkAppConfig> newestValidRecoveryConfig(const QString &file)
{
    QList<RecoveryCandidate> candidates = recoveryCandidates(file);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const RecoveryCandidate &a, const RecoveryCandidate &b) {
                         return a.modified > b.modified;
                     });
    for (const RecoveryCandidate &candidate : candidates) {
        if (std::optional<MkAppConfig> config = tryReadConfig(candidate.path)) {
            return config;
        }
    }
    return std::nullopt;
}

// Call this only under the configuration lock and once the main file is known to be good. Earlier,
// it could delete the last readable copy or the temporary file of another process's save. A file
// that cannot be removed is left behind without an error.
void deleteRecoveryTemporaryFiles(const QString &file)
{
    for (const RecoveryCandidate &candidate : recoveryCandidates(file)) {
        QFile::remove(candidate.path);
    }
}

// For updates: a missing file starts from the defaults, but an unreadable one raises, so an update
// does not overwrite settings it could not read.
MkAppConfig loadFromFileOrDefault(const QString &file)
{
    if (!QFileInfo::exists(file)) {
        return MkAppConfig();
    }
    return readConfig(file);
}

} // namespace

MkAppConfigStore::MkAppConfigStore(MkAppConfigLocations locations,
                                   const MkSafeFileOperations &files, const MkClock &clock,
                                   std::chrono::milliseconds lockTimeout)
    : m_locations(std::move(locations)), m_files(files), m_clock(clock), m_lockTimeout(lockTimeout)
{
}

const MkSafeFileOperations &MkAppConfigStore::defaultFiles()
{
    return MkSafeFileOperations::instance();
}

QString MkAppConfigStore::appConfigFile() const
{
    return MkPathRules::host().join(m_locations.executableFolder(), kPortableFileName);
}

QString MkAppConfigStore::userConfigFile() const
{
    return MkPathRules::host().join(m_locations.userConfigDirectory(), kUserFileName);
}

// An existing portable file wins over the user's file. The choice is made on the first call and
// kept, so loads, updates and the observer's watch on this store agree on one path, even if a
// portable file appears later.
QString MkAppConfigStore::activeFile()
{
    if (!m_activeFile) {
        const QString portable = appConfigFile();
        m_activeFile = QFileInfo::exists(portable) ? portable : userConfigFile();
    }
    return *m_activeFile;
}

QByteArray MkAppConfigStore::encode(const MkAppConfig &config)
{
    return mkJsonDump(config.toJson(), 2, true);
}

MkAppConfig MkAppConfigStore::decode(const QByteArray &bytes)
{
    return MkAppConfig::fromJson(decodeObject(bytes));
}

bool MkAppConfigStore::isRecoveryCandidateName(const QString &fileName,
                                               const QString &configFileName)
{
    // The safe replacement's own recogniser, so both agree on what a temporary sibling is.
    return mkIsSaveTemporaryOf(fileName, configFileName);
}

QCoro::Task<MkAppConfig> MkAppConfigStore::load()
{
    // Even a load takes the lock, because recovery may write the file and delete its temporary
    // siblings.
    const QString file = activeFile();
    std::function<QCoro::Task<MkAppConfig>()> action = [this, file]() {
        return loadWithRecovery(file);
    };
    co_return co_await withConfigLock<MkAppConfig>(file, m_lockTimeout, std::move(action));
}

// A readable file wins and its leftovers are deleted. Otherwise the newest readable leftover is
// written back and returned. With no such leftover, a broken file raises its own error, while a
// missing one yields the defaults without creating a file.
QCoro::Task<MkAppConfig> MkAppConfigStore::loadWithRecovery(QString file)
{
    const bool exists = QFileInfo::exists(file);
    if (exists) {
        if (std::optional<MkAppConfig> config = tryReadConfig(file)) {
            deleteRecoveryTemporaryFiles(file);
            co_return std::move(*config);
        }
    }
    std::optional<MkAppConfig> recovered = newestValidRecoveryConfig(file);
    if (!recovered) {
        if (exists) {
            co_return readConfig(file); // raises the file's own error
        }
        co_return MkAppConfig();
    }
    // Written before the leftovers are deleted, so that a failure in between still leaves the
    // recovered copy on disk.
    co_await write(file, *recovered);
    deleteRecoveryTemporaryFiles(file);
    co_return std::move(*recovered);
}

// The parameters are taken by value because a coroutine may still use them after the caller's own
// objects are gone.
QCoro::Task<void> MkAppConfigStore::write(QString file, MkAppConfig config)
{
    const QString folder = MkPathRules::host().parent(file);
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QString::fromUtf8("Could not create the app config folder"),
                                    folder);
    }
    co_await m_files.replaceBytes(file, encode(config));
}

// Updates run in the order in which they enter the chain. With A, B and C started in a row, A
// finds a finished tail, B waits for A's future and C for B's.
QCoro::Task<void> MkAppConfigStore::update(
    std::function<MkAppConfig(const MkAppConfig &)> transform)
{
    MutationChain &chain = mutationChain();
    auto finished = std::make_shared<QPromise<void>>();
    finished->start();
    QFuture<void> previous;
    {
        // Reading the old tail and installing the new one must be a single step; otherwise two
        // updates could wait on the same predecessor and then overlap.
        QMutexLocker locker(&chain.mutex);
        previous = std::exchange(chain.tail, finished->future());
    }
    if (!previous.isFinished()) {
        co_await previous;
    }
    std::exception_ptr error;
    try {
        co_await applyUpdate(std::move(transform));
    } catch (...) {
        error = std::current_exception();
    }
    // Finished on failure as well, and before the error is raised again; otherwise the updates
    // queued behind this one would wait forever.
    finished->finish();
    if (error) {
        std::rethrow_exception(error);
    }
}

QCoro::Task<void> MkAppConfigStore::applyUpdate(
    std::function<MkAppConfig(const MkAppConfig &)> transform)
{
    const QString file = activeFile();
    std::function<QCoro::Task<void>()> action = [this, file, transform = std::move(transform)]() {
        // The file is read inside the lock, so the transform sees what other processes saved last.
        // If reading or the transform raises, nothing is written.
        return write(file, transform(loadFromFileOrDefault(file)));
    };
    co_await withConfigLock<void>(file, m_lockTimeout, std::move(action));
}

QCoro::Task<std::optional<QString>> MkAppConfigStore::rebuildUnsupportedVersion(
    MkUnsupportedStorageFormatVersionException error)
{
    // An exception about another storage format is refused before the configuration file is
    // touched.
    if (error.format() != MkStorageFormat::appConfig) {
        throw MkArgumentException::invalidValue(QStringLiteral("error.format"),
                                                mkStorageFormatName(error.format()));
    }
    const QString file = activeFile();
    const qint64 foundVersion = error.foundVersion();
    std::function<QCoro::Task<std::optional<QString>>()> action = [this, file, foundVersion]() {
        return rebuildUnderLock(file, foundVersion);
    };
    co_return co_await withConfigLock<std::optional<QString>>(file, m_lockTimeout,
                                                              std::move(action));
}

// Returns the backup, or none when there was nothing to rebuild: the file is gone or has become
// readable. The file is examined again because it may have changed between the caller's failed
// load and this lock.
QCoro::Task<std::optional<QString>> MkAppConfigStore::rebuildUnderLock(QString file,
                                                                       qint64 foundVersion)
{
    if (!QFileInfo::exists(file)) {
        co_return std::nullopt;
    }
    const QByteArray bytes = readFileBytes(file);
    MkJson object = decodeObject(bytes);
    try {
        // Only whether this raises matters; the result is dropped. Errors other than an
        // unsupported version leave the function with the file untouched.
        MkAppConfig::fromJson(object, m_clock);
        co_return std::nullopt; // supported by now: another process rebuilt it
    } catch (const MkUnsupportedStorageFormatVersionException &unsupported) {
        if (unsupported.format() != MkStorageFormat::appConfig) {
            throw;
        }
    }

    // Relabels the document so that fromJson() accepts it. A file of version 4, outside the
    // accepted 2..3, is reread as the current version and keeps the settings that can still be
    // read.
    object["schemaVersion"] = MkStorageFormatVersions::lookup(MkStorageFormat::appConfig).current;
    MkAppConfig rebuilt;
    try {
        rebuilt = MkAppConfig::fromJson(object, m_clock);
    } catch (const std::exception &) {
        // Defaults take over when the relabelled document is still unreadable; the original bytes
        // are handed to the backup call below.
        rebuilt = MkAppConfig();
    }
    const QString backup = co_await mkReplaceWithUnsupportedVersionBackup(
        m_files, file, bytes, foundVersion, QString::fromUtf8(encode(rebuilt)),
        QString::fromUtf8("App config changed while rebuilding its storage format"), m_clock);
    // Leftovers may carry the unsupported version too, and a later recovery would stop at them.
    deleteRecoveryTemporaryFiles(file);
    co_return backup;
}
