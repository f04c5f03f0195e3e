/*
 * Keeps the start-up configuration in a small JSON file whose place is chosen once and remembered
 * in m_activeFiles. Loading falls back from that file to the application configuration and then to
 * fresh defaults. The writers derive the next configuration from what is stored and pass its bytes
 * with a check to the replacement; setThemeMode and markOnboardingCompleted try again when the
 * check refuses, persistMigration does not. Loading and writing let an unsupported version escape,
 * so that rebuildUnsupportedVersion can back up the file and convert it.
 */
#include "startup/mk_startup_config_store.h"

#include "config/mk_unsupported_version_backup.h"
#include "foundation/mk_exceptions.h"
#include "persistence/mk_persisted_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kPortableStartupFileName = QStringLiteral("mnemark.startup.json");
const QString kUserStartupFileName = QStringLiteral("startup.json");

// False for a missing path and for a folder. QFileInfo follows links, so a link to a file counts
// as a file.
bool fileExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

const QString kStartupConfigName = QStringLiteral("Startup config");
const QString kAppConfigName = QStringLiteral("App config");

QByteArray readBytes(const QString &path, const QString &what)
{
    return mkReadPersistedFile(path, what, QStringLiteral("Could not read file"));
}

// JSON text of the file, decoded as strict UTF-8: the parser refuses malformed bytes.
MkJson readJson(const QString &path)
{
    return mkJsonParse(readBytes(path, kStartupConfigName), kStartupConfigName);
}

// Hands the value back so that a caller can wrap a parse in one expression. An array, a number or
// null at the top level raises MkFormatException, which loading treats like any other unusable
// file.
MkJson requireObject(MkJson value)
{
    if (!value.is_object()) {
        throw MkFormatException(QStringLiteral("Startup config must be a JSON object"));
    }
    return value;
}

// mkpath also succeeds when the folder is already there, so the writers can call this on each
// attempt.
void createFolderOf(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not create folder"), folder);
    }
}

} // namespace

MkStartupConfigStore::MkStartupConfigStore(std::shared_ptr<MkAppConfigStoreAccess> appConfigStore,
                                           const MkSafeFileOperations &fileOperations,
                                           const MkClock &clock)
    : m_appConfigStore(std::move(appConfigStore)), m_fileOperations(fileOperations), m_clock(clock)
{
}

QCoro::Task<void> MkStartupConfigStore::ensurePathInitialized()
{
    // The configuration paths need no preparation on the desktop; every operation still passes
    // through this one place, where a platform that needs it would prepare them once.
    co_return;
}

// Resolves the pair of files once, so a portable configuration that appears later does not switch
// a running program to other files. The reference points into m_activeFiles; the writers copy it
// before they suspend.
const MkStartupConfigStore::ActiveFiles &MkStartupConfigStore::resolveActiveFiles()
{
    if (!m_activeFiles) {
        // Only the portable application configuration decides, never a start-up file.
        const QString portable = m_appConfigStore->appConfigFile();
        if (fileExists(portable)) {
            m_activeFiles = ActiveFiles {
                portable, QFileInfo(portable).dir().filePath(kPortableStartupFileName)};
        } else {
            const QString user = m_appConfigStore->userConfigFile();
            m_activeFiles =
                ActiveFiles {user, QFileInfo(user).dir().filePath(kUserStartupFileName)};
        }
    }
    return *m_activeFiles;
}

QString MkStartupConfigStore::startupFile()
{
    return resolveActiveFiles().startupFile;
}

// hasThemeMode asks only whether the key is there. fromJson turns a missing theme into system, so
// without the flag a file that holds no theme would look like one that chose system.
MkStartupConfigStore::PersistedConfig MkStartupConfigStore::read(const QString &file) const
{
    const MkJson object = requireObject(readJson(file));
    return PersistedConfig {MkStartupConfig::fromJson(object), object.contains("themeMode")};
}

// Reduces a missing, unreadable or malformed file to an empty result, so that a damaged file does
// not block the write that replaces it. An unsupported version is passed on, since it must not be
// overwritten as if nothing were stored.
std::optional<MkStartupConfigStore::PersistedConfig>
MkStartupConfigStore::readPersistedConfigIfAvailable(const QString &file) const
{
    if (!fileExists(file)) {
        return std::nullopt;
    }
    // Handlers are tried in order, so the rethrowing one has to stand before the general one.
    try {
        return read(file);
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Supplies the theme where the start-up file has none. An absent file, a document that is not an
// object or a failed read gives system, so a damaged application configuration does not stop the
// start; an unsupported version still does.
MkAppThemeMode MkStartupConfigStore::readLegacyThemeMode(const QString &normalFile) const
{
    if (!fileExists(normalFile)) {
        return MkAppThemeMode::system;
    }
    try {
        const MkJson value = mkJsonParse(readBytes(normalFile, kAppConfigName), kAppConfigName);
        if (!value.is_object()) {
            return MkAppThemeMode::system;
        }
        return m_appConfigStore->themeModeFromJson(value);
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        throw;
    } catch (const std::exception &) {
        return MkAppThemeMode::system;
    }
}

// Chooses between the two files and the defaults. A start-up file with onboarding version 2 and no
// theme, beside an application configuration with a dark theme, gives {2, dark}. If that start-up
// file is malformed, the result is {1, dark}. A malformed start-up file without an application
// configuration gives {0, light}, as if neither file were there.
MkStartupConfig MkStartupConfigStore::loadEffective(const ActiveFiles &files) const
{
    if (fileExists(files.startupFile)) {
        try {
            const PersistedConfig persisted = read(files.startupFile);
            if (persisted.hasThemeMode) {
                return persisted.config;
            }
            return persisted.config.copyWith(std::nullopt, readLegacyThemeMode(files.normalFile));
        } catch (const MkUnsupportedStorageFormatVersionException &) {
            throw;
        } catch (const std::exception &) {
            // An unusable start-up file counts as absent.
        }
    }
    if (!fileExists(files.normalFile)) {
        return MkStartupConfig(0, MkAppThemeMode::light);
    }
    // An installation from before the start-up file: its onboarding is long done.
    return MkStartupConfig(1, readLegacyThemeMode(files.normalFile));
}

QCoro::Task<MkStartupConfig> MkStartupConfigStore::load()
{
    co_await ensurePathInitialized();
    co_return loadEffective(resolveActiveFiles());
}

QByteArray MkStartupConfigStore::encode(const MkStartupConfig &config)
{
    return mkJsonDump(config.toJson());
}

// Takes its arguments by value, which keeps them in the coroutine frame for the whole write. The
// result is that of replaceBytes; the retrying writers read false as a refusal by the check.
QCoro::Task<bool> MkStartupConfigStore::replace(QString file, QByteArray bytes,
                                                MkVerifyBeforeReplace verify) const
{
    // Carries the unsupported version out of the handler as a copy, because the exception it was
    // found in may be gone once the handler ends.
    std::optional<MkUnsupportedStorageFormatVersionException> unsupported;
    try {
        co_return co_await m_fileOperations.replaceBytes(file, bytes, std::move(verify));
    } catch (const MkException &error) {
        // The replacement wraps what its check raised; a version this program cannot read must
        // still reach the caller as such, so that it offers the rebuild.
        const auto *found = error.findInChain<MkUnsupportedStorageFormatVersionException>();
        if (!found) {
            throw;
        }
        unsupported.emplace(*found);
    }
    // Reached only after the handler stored a copy; the other paths have returned or thrown.
    throw *unsupported;
}

// Changes the theme and keeps the onboarding version. Each attempt loads again, so a retry builds
// on what the other writer stored. Example: {0, light} is loaded and dark is asked for; if the
// stored onboarding version has become 1 by the time of the check, the write is refused, the next
// attempt loads {1, light} and writes {1, dark}.
QCoro::Task<void> MkStartupConfigStore::setThemeMode(MkAppThemeMode mode)
{
    co_await ensurePathInitialized();
    const ActiveFiles files = resolveActiveFiles();
    for (int attempt = 0; attempt < kMaxWriteAttempts; ++attempt) {
        const MkStartupConfig current = loadEffective(files);
        if (current.themeMode() == mode) {
            // An equal theme alone does not make the write needless: it may come from the
            // application configuration or from a default, and then the start-up file still has to
            // record it.
            const std::optional<PersistedConfig> stored =
                readPersistedConfigIfAvailable(files.startupFile);
            if (stored && stored->hasThemeMode) {
                co_return;
            }
        }
        const MkStartupConfig next = current.copyWith(std::nullopt, mode);
        createFolderOf(files.startupFile);
        const QString file = files.startupFile;
        // Compares only the onboarding version, which this write carries over from its earlier
        // read. A theme stored in the meantime is overwritten by the requested one, and a missing
        // or unreadable file has nothing to protect.
        const MkVerifyBeforeReplace verify = [this, file, current]() -> QCoro::Task<bool> {
            const std::optional<PersistedConfig> stored = readPersistedConfigIfAvailable(file);
            co_return !stored || stored->config.onboardingVersion() == current.onboardingVersion();
        };
        const QByteArray bytes = encode(next);
        if (co_await replace(file, bytes, verify)) {
            co_return;
        }
    }
    throw MkFileSystemException(
        QString::fromUtf8("Startup config changed while updating the theme"), files.startupFile);
}

// Carries the loaded theme along, so {0, dark} becomes {1, dark} and {3, dark} stays as it is. The
// file is written even when nothing changes, which also records a theme that came from elsewhere.
QCoro::Task<void> MkStartupConfigStore::markOnboardingCompleted()
{
    co_await ensurePathInitialized();
    const ActiveFiles files = resolveActiveFiles();
    for (int attempt = 0; attempt < kMaxWriteAttempts; ++attempt) {
        const MkStartupConfig current = loadEffective(files);
        const MkStartupConfig next =
            current.copyWith(std::max<qint64>(current.onboardingVersion(), 1));
        createFolderOf(files.startupFile);
        const QString file = files.startupFile;
        // Refuses where the write would undo the work of another writer: the stored onboarding
        // version is above the one to be written, or the stored theme differs from the loaded one.
        // With next at 1, a stored 2 is refused while 0 or 1 passes.
        const MkVerifyBeforeReplace verify = [this, file, current, next]() -> QCoro::Task<bool> {
            const std::optional<PersistedConfig> stored = readPersistedConfigIfAvailable(file);
            if (!stored) {
                co_return true;
            }
            if (next.onboardingVersion() < stored->config.onboardingVersion()) {
                co_return false;
            }
            co_return !(stored->hasThemeMode
                        && stored->config.themeMode() != current.themeMode());
        };
        const QByteArray bytes = encode(next);
        if (co_await replace(file, bytes, verify)) {
            co_return;
        }
    }
    throw MkFileSystemException(
        QString::fromUtf8("Startup config changed while completing onboarding"),
        files.startupFile);
}

// Makes one attempt and drops the result of replace, because a refusal means that the file now
// holds a theme or a higher onboarding version, which should stay. Given {1, dark} and a file with
// version 2 but no theme, it writes {2, dark}.
QCoro::Task<void> MkStartupConfigStore::persistMigration(MkStartupConfig config)
{
    co_await ensurePathInitialized();
    const ActiveFiles files = resolveActiveFiles();
    if (fileExists(files.startupFile)) {
        std::optional<PersistedConfig> stored;
        try {
            stored = read(files.startupFile);
        } catch (const MkUnsupportedStorageFormatVersionException &) {
            throw;
        } catch (const std::exception &) {
            // Unreadable: the given configuration replaces it.
        }
        if (stored) {
            if (stored->hasThemeMode) {
                co_return;
            }
            config = config.copyWith(
                std::max(config.onboardingVersion(), stored->config.onboardingVersion()));
        }
    }
    createFolderOf(files.startupFile);
    const QString file = files.startupFile;
    // Tests both conditions again at replacement time, since another process may have written the
    // file after the read above.
    const MkVerifyBeforeReplace verify = [this, file, config]() -> QCoro::Task<bool> {
        const std::optional<PersistedConfig> stored = readPersistedConfigIfAvailable(file);
        if (!stored) {
            co_return true;
        }
        co_return !stored->hasThemeMode
            && config.onboardingVersion() >= stored->config.onboardingVersion();
    };
    const QByteArray bytes = encode(config);
    co_await replace(file, bytes, verify);
}

// Goes by the format that the error names: the application configuration is left to its own store,
// and a format other than these two raises MkArgumentException. The start-up file is read afresh,
// as it may have changed since the error arose.
QCoro::Task<std::optional<QString>>
MkStartupConfigStore::rebuildUnsupportedVersion(MkUnsupportedStorageFormatVersionException error)
{
    co_await ensurePathInitialized();
    if (error.format() == MkStorageFormat::appConfig) {
        co_return co_await m_appConfigStore->rebuildUnsupportedVersion(error);
    }
    if (error.format() != MkStorageFormat::startupConfig) {
        throw MkArgumentException::invalidValue(QStringLiteral("error.format"),
                                                mkStorageFormatName(error.format()));
    }
    const QString file = resolveActiveFiles().startupFile;
    if (!fileExists(file)) {
        co_return std::nullopt;
    }
    // The raw bytes are kept beside the parsed document because the backup step takes them as they
    // were read, not in a re-encoded form.
    const QByteArray original = readBytes(file, kStartupConfigName);
    const MkJson object = requireObject(mkJsonParse(original, QString::fromUtf8("Startup config")));
    // Serves as a probe. The expected unsupported version falls through to the rebuild, while
    // another failure, such as a negative onboardingVersion under a supported version, goes to the
    // caller.
    try {
        MkStartupConfig::fromJson(object);
        // Readable by now: another process rebuilt it.
        co_return std::nullopt;
    } catch (const MkUnsupportedStorageFormatVersionException &unsupported) {
        if (unsupported.format() != MkStorageFormat::startupConfig) {
            throw;
        }
    }
    // Changes only the version number, on a copy, and then reads the document as the current
    // format. An onboarding version of 2 and a readable theme survive this; keys that fromJson
    // does not read are dropped, because the new text comes from encode.
    MkJson current = object;
    current["schemaVersion"] =
        MkStorageFormatVersions::lookup(MkStorageFormat::startupConfig).current;
    std::optional<MkStartupConfig> rebuilt;
    try {
        rebuilt = MkStartupConfig::fromJson(current);
    } catch (const std::exception &) {
        // Settings this version cannot read start over; the backup keeps them.
    }
    // The fallback has onboarding version 1, not 0, so a user whose settings could not be carried
    // over does not see the onboarding again.
    const MkStartupConfig config = rebuilt.value_or(MkStartupConfig(1, MkAppThemeMode::light));
    const QString rebuiltText = QString::fromUtf8(encode(config));
    const QString changedMessage =
        QString::fromUtf8("Startup config changed while rebuilding its storage format");
    co_return co_await mkReplaceWithUnsupportedVersionBackup(m_fileOperations, file, original,
                                                             error.foundVersion(), rebuiltText,
                                                             changedMessage, m_clock);
}
