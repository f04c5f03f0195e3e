/*
 * Reads the host's file system for the index walker: one entry's status, a file's bytes, or a
 * folder's entries one at a time. Paths are converted between QString and the native form here.
 * Statuses and listings report a link as a link instead of following it. A missing entry is an
 * ordinary answer and an unlistable folder gives a null listing, while other failures to read a
 * status or a file are thrown.
 */
#include "search/sync/mk_workspace_index_file_system.h"

#include "foundation/mk_exceptions.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#endif

#include <chrono>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Windows paths are UTF-16, so both directions avoid the narrow code page; elsewhere Qt's file
// name encoding is used both ways, so that a listed path can be opened again.
fs::path toNativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdU16String());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromNativePath(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdU16String(path.u16string());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

WorkspaceEntryType typeOf(fs::file_type type)
{
    switch (type) {
    case fs::file_type::not_found:
        return WorkspaceEntryType::missing;
    case fs::file_type::regular:
        return WorkspaceEntryType::file;
    case fs::file_type::directory:
        return WorkspaceEntryType::folder;
    case fs::file_type::symlink:
        return WorkspaceEntryType::link;
    // Covers devices, sockets and pipes as well as a type that could not be determined.
    default:
        return WorkspaceEntryType::other;
    }
}

[[noreturn]] void throwStatusError(const QString &path, const std::error_code &error)
{
    MkFileSystemException exception(QStringLiteral("Could not read the file status"), path,
                                    QString::fromStdString(error.message()));
    exception.setOsErrorCode(error.value());
    throw exception;
}

class HostFolderListing : public WorkspaceFolderListing
{
public:
    explicit HostFolderListing(fs::directory_iterator iterator) : m_iterator(std::move(iterator)) {}

    std::optional<WorkspaceListedEntry> next() override
    {
        // The iterator already stands on the first entry when it is handed in, so only later calls
        // advance it. A caller must stop at the first none, since incrementing an end iterator is
        // undefined.
        if (m_started) {
            std::error_code error;
            m_iterator.increment(error);
            if (error) {
                m_iterator = fs::directory_iterator();
            }
        }
        m_started = true;
        if (m_iterator == fs::directory_iterator()) {
            return std::nullopt;
        }
        std::error_code error;
        const fs::file_status status = m_iterator->symlink_status(error);
        return WorkspaceListedEntry{fromNativePath(m_iterator->path()),
                                    error ? WorkspaceEntryType::other : typeOf(status.type())};
    }

private:
    fs::directory_iterator m_iterator;
    bool m_started = false;
};

} // namespace

WorkspaceEntryStatus WorkspaceIndexFileSystem::status(const QString &path) const
{
#ifdef Q_OS_UNIX
    // One lstat gives type, time and size; the walk reads a status per entry.
    struct stat buffer;
    if (::lstat(QFile::encodeName(path).constData(), &buffer) != 0) {
        // errno is copied at once because later calls may overwrite it. A path whose parent is a
        // plain file (ENOTDIR) counts as missing, like one that does not exist.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return {};
        }
        throwStatusError(path, std::error_code(error, std::generic_category()));
    }
    WorkspaceEntryStatus result;
    if (S_ISREG(buffer.st_mode)) {
        result.type = WorkspaceEntryType::file;
    } else if (S_ISDIR(buffer.st_mode)) {
        result.type = WorkspaceEntryType::folder;
    } else if (S_ISLNK(buffer.st_mode)) {
        result.type = WorkspaceEntryType::link;
    } else {
        result.type = WorkspaceEntryType::other;
    }
    if (result.type == WorkspaceEntryType::file || result.type == WorkspaceEntryType::folder) {
        // For example 1,999,999 ns gives 1 ms, and -1 ns gives -(1,000,000 / 1,000,000) = -1 ms,
        // where plain division would give 0.
        const qint64 nanoseconds = qint64(buffer.st_mtim.tv_sec) * 1'000'000'000 + buffer.st_mtim.tv_nsec;
        // Whole milliseconds, rounded down also before the epoch.
        result.modifiedAtMs = nanoseconds >= 0 ? nanoseconds / 1'000'000
                                               : -((-nanoseconds + 999'999) / 1'000'000);
        result.size = result.type == WorkspaceEntryType::file ? qint64(buffer.st_size) : 0;
    }
    return result;
#else
    const fs::path native = toNativePath(path);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(native, error);
    // Tested before the error, because a missing entry can come with an error code set as well.
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (error) {
        throwStatusError(path, error);
    }
    WorkspaceEntryStatus result;
    result.type = typeOf(status.type());
    if (result.type != WorkspaceEntryType::file && result.type != WorkspaceEntryType::folder) {
        return result;
    }
    // Not a link here, so following it reads the entry itself.
    const fs::file_time_type written = fs::last_write_time(native, error);
    if (error) {
        throwStatusError(path, error);
    }
    // floor rounds towards the past also before the epoch, which a plain duration_cast would not,
    // so the value agrees with the Unix branch.
    result.modifiedAtMs = std::chrono::floor<std::chrono::milliseconds>(
                              std::chrono::file_clock::to_sys(written).time_since_epoch())
                              .count();
    if (result.type == WorkspaceEntryType::file) {
        const std::uintmax_t size = fs::file_size(native, error);
        if (error) {
            throwStatusError(path, error);
        }
        result.size = static_cast<qint64>(size);
    }
    return result;
#endif
}

QByteArray WorkspaceIndexFileSystem::readAll(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read the note"), path,
                                    file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll() has no error result of its own: an empty or short array may be a failed read, and
    // only error() tells that from an empty file.
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read the note"), path,
                                    file.errorString());
    }
    return bytes;
}

std::unique_ptr<WorkspaceFolderListing> WorkspaceIndexFileSystem::list(const QString &folder) const
{
    std::error_code error;
    fs::directory_iterator iterator(toNativePath(folder), error);
    // WorkspaceWalk takes null as a folder with nothing in it and goes on.
    if (error) {
        return nullptr;
    }
    return std::make_unique<HostFolderListing>(std::move(iterator));
}

std::shared_ptr<const WorkspaceIndexFileSystem> WorkspaceIndexFileSystem::host()
{
    // Initialising a local static is thread-safe, and the object holds no state, so all callers
    // can share it.
    static const auto instance = std::make_shared<const WorkspaceIndexFileSystem>();
    return instance;
}
