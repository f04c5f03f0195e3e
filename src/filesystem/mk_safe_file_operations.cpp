#include "filesystem/mk_safe_file_operations.h"

#include "filesystem/mk_flushed_files.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QCoroTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kTemporaryNameAttempts = 100;
constexpr int kReplaceAttempts = 7;
constexpr std::chrono::milliseconds kSharingViolationDelay = 12ms;
constexpr qsizetype kCompareChunkSize = 65536;
// File systems with a two-second time grain (FAT) still see a step of this size.
constexpr qint64 kDetectableStepNanoseconds = 2'000'000'000;
// ext4, btrfs, XFS and tmpfs all allow 255 bytes per name.
constexpr qint64 kFallbackNameLimitBytes = 255;
constexpr qsizetype kStemHashDigits = 8;
// The longest extension a shortened stem keeps, dot included.
constexpr qsizetype kMaxKeptExtensionLength = 16;
const QLatin1String kTemporaryMarker(".mnemark_");
const QLatin1String kTemporarySuffix(".tmp");

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// An open descriptor that is closed with its owner.
class OwnedDescriptor
{
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int descriptor) : m_descriptor(descriptor) {}
    OwnedDescriptor(OwnedDescriptor &&other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    OwnedDescriptor &operator=(OwnedDescriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_descriptor = std::exchange(other.m_descriptor, -1);
        }
        return *this;
    }
    OwnedDescriptor(const OwnedDescriptor &) = delete;
    OwnedDescriptor &operator=(const OwnedDescriptor &) = delete;
    ~OwnedDescriptor() { reset(); }

    int get() const { return m_descriptor; }
    void reset()
    {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
    }

private:
    int m_descriptor = -1;
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open descriptor still is the file at `path`, links not followed.
bool descriptorIsAt(int descriptor, const QString &path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0
           && ::lstat(nativePath(path).constData(), &named) == 0 && sameFile(opened, named);
}

enum class LockAttempt { locked, busy, unsupported };

LockAttempt tryLockExclusively(int descriptor)
{
    while (true) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return LockAttempt::locked;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EWOULDBLOCK ? LockAttempt::busy : LockAttempt::unsupported;
    }
}

enum class EntryType { absent, regularFile, symbolicLink, other };

struct Entry
{
    EntryType type = EntryType::absent;
    struct stat status {};
};

// The entry itself, symbolic links not followed; errors other than "not there" are raised.
Entry inspect(const QString &path)
{
    Entry entry;
    if (::lstat(nativePath(path).constData(), &entry.status) != 0) {
        if (errno == ENOENT) {
            return entry;
        }
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not inspect file"), path,
                                               errno);
    }
    if (S_ISLNK(entry.status.st_mode)) {
        entry.type = EntryType::symbolicLink;
    } else if (S_ISREG(entry.status.st_mode)) {
        entry.type = EntryType::regularFile;
    } else {
        entry.type = EntryType::other;
    }
    return entry;
}

bool existsAsAnything(const QString &path)
{
    struct stat status {};
    return ::lstat(nativePath(path).constData(), &status) == 0;
}

void tryDelete(const QString &path)
{
    // Leftover temporaries are harmless; a failed clean-up must not hide the real outcome.
    if (existsAsAnything(path)) {
        ::unlink(nativePath(path).constData());
    }
}

void checkRegularFileLength(const QString &path, qint64 length, const QString &message)
{
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size != length) {
        throw MkFileSystemException(message, path);
    }
}

bool readFully(int descriptor, char *buffer, qsizetype length)
{
    qsizetype done = 0;
    while (done < length) {
        const ssize_t count = ::read(descriptor, buffer + done, static_cast<size_t>(length - done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += count;
    }
    return true;
}

// Whether `path` is a regular file (links not followed) holding exactly `bytes`; any error
// counts as a mismatch.
bool regularFileMatchesBytes(const QString &path, const QByteArray &bytes)
{
    const int descriptor = ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status {};
    bool matches = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
                   && status.st_size == bytes.size();
    QByteArray chunk(kCompareChunkSize, Qt::Uninitialized);
    for (qsizetype offset = 0; matches && offset < bytes.size(); offset += kCompareChunkSize) {
        const qsizetype length = qMin(kCompareChunkSize, bytes.size() - offset);
        matches = readFully(descriptor, chunk.data(), length)
                  && std::memcmp(chunk.constData(), bytes.constData() + offset,
                                 static_cast<size_t>(length))
                         == 0;
    }
    ::close(descriptor);
    return matches;
}

// The permission bits a newly created file gets from the process's umask. The umask can only
// be read race-free from /proc; setting and restoring it would race with other threads.
mode_t defaultNewFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    // Files of /proc report a size of 0, so read to the end instead of testing atEnd().
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint parsed = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) {
                    mask = static_cast<mode_t>(parsed);
                }
                break;
            }
        }
    }
    return 0666 & ~mask;
}

// Gives the temporary file the destination's permission bits and makes its content and
// metadata durable, so the rename that follows can never publish an empty or wrongly
// readable file after a power loss.
void prepareForRename(const QString &temporaryPath, mode_t permissions)
{
    const int descriptor =
        ::open(nativePath(temporaryPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not open temporary file"),
                                               temporaryPath, errno);
    }
    if (::fchmod(descriptor, permissions & 07777) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw MkFileSystemException::fromErrno(
            QStringLiteral("Could not set permissions of temporary file"), temporaryPath, error);
    }
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not flush temporary file"),
                                               temporaryPath, error);
    }
    ::close(descriptor);
}

bool hasPermissions(int descriptor, mode_t permissions)
{
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && (status.st_mode & 07777) == (permissions & 07777);
}

// Makes a rename in the folder of `path` durable. Some file systems refuse to flush a folder;
// the rename has happened either way, so that is not an error.
void syncFolderOf(const QString &path)
{
    const QString folder = MkPathRules::host().parent(path);
    const int descriptor =
        ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

void renameOntoAbsent(const QString &temporaryPath, const QString &destination)
{
    if (std::rename(nativePath(temporaryPath).constData(), nativePath(destination).constData())
        != 0) {
        throw MkFileSystemException::fromErrno(
            QStringLiteral("Could not move temporary file onto destination"), destination, errno);
    }
}

struct FileMetadata
{
    struct timespec accessed {};
    struct timespec modified {};
    mode_t permissions = 0;
};

FileMetadata metadataOf(const struct stat &status)
{
    return {status.st_atim, status.st_mtim, status.st_mode & 07777};
}

qint64 toNanoseconds(const struct timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

struct timespec fromNanoseconds(qint64 nanoseconds)
{
    struct timespec time {};
    time.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    time.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    if (time.tv_nsec < 0) {
        time.tv_sec -= 1;
        time.tv_nsec += 1'000'000'000;
    }
    return time;
}

void setTimes(const QString &path, const struct timespec *accessed,
              const struct timespec *modified)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = times[0];
    if (accessed) {
        times[0] = *accessed;
    }
    if (modified) {
        times[1] = *modified;
    }
    if (::utimensat(AT_FDCWD, nativePath(path).constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not set file times"), path,
                                               errno);
    }
}

qint64 modifiedNanoseconds(const QString &path)
{
    struct stat status {};
    if (::lstat(nativePath(path).constData(), &status) != 0) {
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not inspect file"), path,
                                               errno);
    }
    return toNanoseconds(status.st_mtim);
}

// Watchers and the open-notes code detect a change by a later modification time, so the new
// one must be later than the old even when the clock is behind.
void finalizeReplacementMetadata(const QString &destination, const FileMetadata &earlier,
                                 const MkClock &clock)
{
    const qint64 previous = toNanoseconds(earlier.modified);
    const qint64 now = clock.now().microsecondsSinceEpoch() * 1000;
    const qint64 next = now > previous ? now : previous + kDetectableStepNanoseconds;
    struct timespec time = fromNanoseconds(next);
    setTimes(destination, nullptr, &time);
    if (modifiedNanoseconds(destination) <= previous) {
        time = fromNanoseconds(previous + kDetectableStepNanoseconds);
        setTimes(destination, nullptr, &time);
        if (modifiedNanoseconds(destination) <= previous) {
            throw MkFileSystemException(
                QStringLiteral("File contents changed but its modification time did not advance"),
                destination);
        }
    }
    try {
        setTimes(destination, &earlier.accessed, nullptr);
    } catch (const MkFileSystemException &) {
        // The access time is a courtesy; the content is in place.
    }
}

void finalizeIgnoringErrors(const QString &destination, const FileMetadata &earlier,
                            const MkClock &clock)
{
    try {
        finalizeReplacementMetadata(destination, earlier, clock);
    } catch (const MkFileSystemException &) {
        // The content is complete; only the times could not be set.
    }
}

qint64 nameLimitOf(const QString &folder)
{
    const long limit = ::pathconf(nativePath(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : kFallbackNameLimitBytes;
}

qsizetype encodedLength(const QString &name)
{
    return QFile::encodeName(name).size();
}

QString nameHash(const QString &name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256)
                                   .toHex()
                                   .left(kStemHashDigits));
}

// The final ".xyz" of a name, kept by a shortened stem so that a restore that cannot find the
// destination still makes a file of the same kind.
QString keptExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || name.size() - dot > kMaxKeptExtensionLength) {
        return {};
    }
    return name.mid(dot);
}

// The longest prefix of `text`, cut between whole characters, whose encoded name fits `budget`.
QString prefixWithin(const QString &text, qint64 budget)
{
    qsizetype end = 0;
    while (end < text.size()) {
        qsizetype next = end + 1;
        if (text.at(end).isHighSurrogate() && next < text.size() && text.at(next).isLowSurrogate()) {
            ++next;
        }
        if (encodedLength(text.left(next)) > budget) {
            break;
        }
        end = next;
    }
    return text.left(end);
}

const QRegularExpression &shortenedStemPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A(")
                                            + QString::fromUtf16(kMkEcmaDot)
                                            + QStringLiteral("*)~([0-9a-f]{8})((?:\\.[^.]{0,15})?)\\z"));
    return pattern;
}

bool isShortenedStemOf(const QString &stem, const QString &name)
{
    if (stem == name) {
        return false;
    }
    const QRegularExpressionMatch match = shortenedStemPattern().match(stem);
    if (!match.hasMatch()) {
        return false;
    }
    const QString extension = match.captured(3);
    return keptExtension(name) == extension
           && name.chopped(extension.size()).startsWith(match.captured(1))
           && nameHash(name) == match.captured(2);
}

const QRegularExpression &saveTemporaryFileNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\A\\.(")
                                            + QString::fromUtf16(kMkEcmaDot)
                                            + QStringLiteral("+)\\.mnemark_[0-9]+_[0-9]+_[0-9]+"
                                                             "\\.tmp\\z"));
    return pattern;
}

} // namespace

namespace {

mode_t modeOf(QFileDevice::Permissions permissions)
{
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200},
        {QFileDevice::ExeOwner, 0100},  {QFileDevice::ReadGroup, 040},
        {QFileDevice::WriteGroup, 020}, {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},
        {QFileDevice::ExeOther, 01}};
    mode_t mode = 0;
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission)) {
            mode |= bit;
        }
    }
    return mode;
}

// Removes `path` when no writer holds its lock any more. The lock is taken on the file itself
// and the name checked to still be that file, so a sibling that a live writer has just created,
// or one that replaced it under the same name, is never touched.
void removeIfWriterIsGone(const QString &path)
{
    const OwnedDescriptor descriptor(
        ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (descriptor.get() < 0) {
        return;
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || tryLockExclusively(descriptor.get()) != LockAttempt::locked
        || !descriptorIsAt(descriptor.get(), path)) {
        return;
    }
    ::unlink(nativePath(path).constData());
}

// Removes the temporary siblings of `destination` whose writers are gone; a killed save would
// otherwise leave one behind each time. Failures change nothing about the replacement. Only a
// replaced file's folder is listed: a newly created file, such as each fresh cloud snapshot,
// rarely has any, and whatever a killed first save left goes with the file's next save.
void removeStaleTemporarySiblings(const QString &destination)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString folder = rules.parent(destination);
    const QString name = rules.fileName(destination);
    DIR *listing = ::opendir(nativePath(folder).constData());
    if (!listing) {
        return;
    }
    QStringList stale;
    while (const dirent *entry = ::readdir(listing)) {
        // Cheap byte checks first: a large folder holds mostly notes.
        const QByteArray entryName(entry->d_name);
        if (!entryName.startsWith('.') || !entryName.endsWith(".tmp")
            || !entryName.contains(".mnemark_")) {
            continue;
        }
        const QString decoded = QFile::decodeName(entryName);
        if (mkIsSaveTemporaryOf(decoded, name)) {
            stale.append(rules.join(folder, decoded));
        }
    }
    ::closedir(listing);
    for (const QString &path : stale) {
        removeIfWriterIsGone(path);
    }
}

} // namespace

struct MkSafeFileOperations::Replacement
{
    QString destination;
    QString temporaryPath;
    QByteArray bytes;
    // The writer's lock on its temporary sibling, held until the replacement is over, so that
    // the clean-up of another writer never removes it.
    OwnedDescriptor temporaryLock;
    // The permission bits of a new file: asked for, or read from the umask when first needed,
    // which an existing destination never is.
    mutable std::optional<mode_t> newFileMode;
    mode_t permissionsIfCreated() const
    {
        if (!newFileMode) {
            newFileMode = defaultNewFileMode();
        }
        return *newFileMode;
    }
    // A second link to a flushed copy rather than a file of its own.
    bool linked = false;
    // Made for a destination that did not exist: it has the new file's permissions already,
    // flushed with its content.
    bool madeWithPermissions = false;
    bool moveBegun = false;
    bool destinationExisted = false;
    FileMetadata metadata;
};

MkSafeFileOperations::MkSafeFileOperations(const MkCrossProcessLeaseService &leases,
                                           const MkFileReplacementPlatform &platform,
                                           const MkClock &clock)
    : m_leases(leases), m_platform(platform), m_clock(clock)
{
}

const MkSafeFileOperations &MkSafeFileOperations::instance()
{
    static const MkSafeFileOperations operations;
    return operations;
}

QString MkSafeFileOperations::temporaryPrefix(const QString &file) const
{
    const MkPathRules &rules = MkPathRules::host();
    return u'.' + mkSaveTemporaryStem(rules.fileName(file), nameLimitOf(rules.parent(file)))
           + kTemporaryMarker + QString::number(QCoreApplication::applicationPid()) + u'_';
}

QString MkSafeFileOperations::temporaryCandidate(const QString &file, const QString &prefix,
                                                 int attempt) const
{
    const MkPathRules &rules = MkPathRules::host();
    return rules.join(rules.parent(file),
                      prefix + QString::number(m_clock.now().microsecondsSinceEpoch()) + u'_'
                          + QString::number(attempt) + kTemporarySuffix);
}

MkSafeFileOperations::Replacement
MkSafeFileOperations::beginReplacement(const QString &file, const QByteArray &bytes,
                                       std::optional<mode_t> permissionsIfCreated) const
{
    const QString prefix = temporaryPrefix(file);
    Replacement replacement;
    replacement.destination = file;
    replacement.bytes = bytes;
    replacement.newFileMode = permissionsIfCreated;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && replacement.temporaryPath.isEmpty();
         ++attempt) {
        const QString candidate = temporaryCandidate(file, prefix, attempt);
        // Private while written; an existing destination lends its permissions right before the
        // rename, a new file gets its own before the flush.
        OwnedDescriptor descriptor(::open(nativePath(candidate).constData(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                          0600));
        if (descriptor.get() < 0) {
            if (errno != EEXIST) {
                throw MkFileSystemException::fromErrno(
                    QStringLiteral("Could not create temporary file"), candidate, errno);
            }
            continue;
        }
        // Another writer's clean-up may have found the file before it was locked and removed
        // it; the name is then given up for the next one. Where the file system has no locks,
        // no clean-up can take any sibling either.
        if (tryLockExclusively(descriptor.get()) == LockAttempt::busy
            || !descriptorIsAt(descriptor.get(), candidate)) {
            continue;
        }
        replacement.temporaryPath = candidate;
        replacement.temporaryLock = std::move(descriptor);
    }
    if (replacement.temporaryPath.isEmpty()) {
        throw MkFileSystemException(QStringLiteral("Could not reserve a temporary file"), file);
    }

    const QString &temporaryPath = replacement.temporaryPath;
    const int descriptor = replacement.temporaryLock.get();
    int writeError = 0;
    for (qsizetype done = 0; done < bytes.size() && writeError == 0;) {
        const ssize_t count = ::write(descriptor, bytes.constData() + done,
                                      static_cast<size_t>(bytes.size() - done));
        if (count < 0 && errno != EINTR) {
            writeError = errno;
        } else if (count > 0) {
            done += count;
        }
    }
    // A new file's permissions are known now; set before the flush, they need none of their own.
    if (writeError == 0 && !existsAsAnything(file)
        && ::fchmod(descriptor, replacement.permissionsIfCreated() & 07777) == 0) {
        replacement.madeWithPermissions = true;
    }
    // The content is flushed here, outside the lease, so other writers wait only for the cheap
    // metadata flush before the rename. The descriptor stays open: it holds the lock.
    if (writeError == 0 && ::fsync(descriptor) != 0) {
        writeError = errno;
    }
    if (struct stat flushed {}; writeError == 0 && ::fstat(descriptor, &flushed) == 0) {
        MkFlushedFiles::ofProcess().record(flushed);
    }
    try {
        if (writeError != 0) {
            throw MkFileSystemException::fromErrno(
                QStringLiteral("Could not write temporary file"), temporaryPath, writeError);
        }
        checkRegularFileLength(temporaryPath, bytes.size(),
                               QStringLiteral("Temporary file was not written completely"));
    } catch (...) {
        tryDelete(temporaryPath);
        throw;
    }
    return replacement;
}

std::optional<MkSafeFileOperations::Replacement>
MkSafeFileOperations::beginLinkedReplacement(const QString &file, const QByteArray &bytes,
                                             const QString &copy) const
{
    const QString prefix = temporaryPrefix(file);
    const QByteArray nativeCopy = nativePath(copy);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const QString candidate = temporaryCandidate(file, prefix, attempt);
        if (::link(nativeCopy.constData(), nativePath(candidate).constData()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            // Another file system, no links there, or no such copy: the bytes are written.
            return std::nullopt;
        }
        OwnedDescriptor descriptor(
            ::open(nativePath(candidate).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (descriptor.get() < 0) {
            tryDelete(candidate);
            return std::nullopt;
        }
        // As for a written sibling: a clean-up that took the name first makes it the next one's.
        const LockAttempt lock = tryLockExclusively(descriptor.get());
        if (!descriptorIsAt(descriptor.get(), candidate)) {
            continue;
        }
        if (lock == LockAttempt::busy) {
            // Whoever holds the shared file's lock is still at work on it.
            ::unlink(nativePath(candidate).constData());
            return std::nullopt;
        }
        struct stat status {};
        // A copy this process flushed and nobody wrote since needs no flush; any other is
        // flushed here.
        if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_size != bytes.size() || !regularFileMatchesBytes(candidate, bytes)
            || (!MkFlushedFiles::ofProcess().holds(status) && ::fdatasync(descriptor.get()) != 0)) {
            ::unlink(nativePath(candidate).constData());
            return std::nullopt;
        }
        Replacement replacement;
        replacement.linked = true;
        replacement.destination = file;
        replacement.bytes = bytes;
        replacement.temporaryPath = candidate;
        replacement.temporaryLock = std::move(descriptor);
        return replacement;
    }
    return std::nullopt;
}

bool MkSafeFileOperations::tryReplaceExisting(const QString &temporaryPath,
                                              const QString &destination, int attempt) const
{
    const std::optional<MkFileReplacementFailure> failure =
        m_platform.replace(destination, temporaryPath);
    if (!failure) {
        return true;
    }
    if (m_platform.isSharingViolation(failure->code) && attempt < kReplaceAttempts) {
        return false;
    }
    MkFileSystemException error(failure->message, destination, failure->osError);
    error.setOsErrorCode(failure->code);
    throw error;
}

QCoro::Task<void> MkSafeFileOperations::moveOnto(QString temporaryPath, QString destination,
                                                 bool destinationExisted) const
{
    if (!destinationExisted) {
        renameOntoAbsent(temporaryPath, destination);
    } else {
        // Another program holding the file open (an indexer, a virus scanner) lets go quickly.
        for (int attempt = 1; !tryReplaceExisting(temporaryPath, destination, attempt);
             ++attempt) {
            co_await QCoro::sleepFor(kSharingViolationDelay);
        }
    }
    syncFolderOf(destination);
}

void MkSafeFileOperations::moveOntoSync(const QString &temporaryPath, const QString &destination,
                                        bool destinationExisted) const
{
    if (!destinationExisted) {
        renameOntoAbsent(temporaryPath, destination);
    } else {
        for (int attempt = 1; !tryReplaceExisting(temporaryPath, destination, attempt);
             ++attempt) {
            std::this_thread::sleep_for(kSharingViolationDelay);
        }
    }
    syncFolderOf(destination);
}

namespace {

struct DestinationState
{
    bool existed = false;
    FileMetadata metadata;
};

// The rename onto a file needs only its folder, so a file the user may not write would be
// replaced without a word. A file without any write permission bit is read-only for the
// superuser as well, as the read-only attribute is on Windows.
void checkWritable(const QString &destination, const struct stat &status)
{
    int error = 0;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        error = EACCES;
    } else if (::faccessat(AT_FDCWD, nativePath(destination).constData(), W_OK, AT_EACCESS) != 0) {
        error = errno;
    }
    if (error != 0) {
        throw MkFileSystemException::fromErrno(
            QStringLiteral("Replacement destination is read-only"), destination, error);
    }
}

// Under the lease: only an absent destination or a regular file may be replaced; a link would
// otherwise be replaced by a file and its target left stale.
DestinationState examineReplacementDestination(const QString &destination)
{
    const Entry entry = inspect(destination);
    switch (entry.type) {
    case EntryType::absent:
        return {};
    case EntryType::regularFile:
        checkWritable(destination, entry.status);
        return {true, metadataOf(entry.status)};
    case EntryType::symbolicLink:
        throw MkFileSystemException(QStringLiteral("Refusing to replace a symbolic link"),
                                    destination);
    case EntryType::other:
        break;
    }
    throw MkFileSystemException(QStringLiteral("Replacement destination is not a regular file"),
                                destination);
}

} // namespace

bool MkSafeFileOperations::settleFailure(const Replacement &replacement,
                                         std::exception_ptr cause) const
{
    const QString &destination = replacement.destination;
    const QString &temporaryPath = replacement.temporaryPath;
    QString causeText = mkExceptionTextWithReason(cause);
    if (replacement.moveBegun) {
        if (regularFileMatchesBytes(destination, replacement.bytes)) {
            tryDelete(temporaryPath);
            removeStaleTemporarySiblings(destination);
            return true;
        }
        const bool temporaryMatches = regularFileMatchesBytes(temporaryPath, replacement.bytes);
        bool destinationAbsent = false;
        try {
            destinationAbsent = inspect(destination).type == EntryType::absent;
        } catch (const MkFileSystemException &) {
            // Unknown is not absent: never rename over something we could not look at.
        }
        if (destinationAbsent && temporaryMatches) {
            try {
                prepareForRename(temporaryPath, replacement.destinationExisted
                                                    ? replacement.metadata.permissions
                                                    : replacement.permissionsIfCreated());
                renameOntoAbsent(temporaryPath, destination);
                syncFolderOf(destination);
                checkRegularFileLength(destination, replacement.bytes.size(),
                                       QStringLiteral("Recovered destination is incomplete"));
                if (replacement.destinationExisted) {
                    finalizeIgnoringErrors(destination, replacement.metadata, m_clock);
                }
                removeStaleTemporarySiblings(destination);
                return true;
            } catch (const MkFileSystemException &recoveryError) {
                causeText += QStringLiteral("; recovery failed: ") + recoveryError.message();
            }
        } else if (!temporaryMatches) {
            tryDelete(temporaryPath);
        }
    } else {
        tryDelete(temporaryPath);
    }
    const QString recoveryFiles = existsAsAnything(temporaryPath) ? temporaryPath : QString();
    throw MkFileSystemException(QStringLiteral("Safe replacement failed; recovery file(s): ")
                                    + recoveryFiles + QStringLiteral("; cause: ") + causeText,
                                destination, {}, cause);
}

QCoro::Task<bool> MkSafeFileOperations::replaceBytes(
    QString file, QByteArray bytes, MkVerifyBeforeReplace verifyBeforeReplace,
    std::optional<QFileDevice::Permissions> permissionsIfCreated) const
{
    Replacement replacement =
        beginReplacement(file, bytes,
                         permissionsIfCreated ? std::optional<mode_t>(modeOf(*permissionsIfCreated))
                                              : std::nullopt);
    co_return co_await completeReplacement(std::move(replacement), std::move(verifyBeforeReplace));
}

QCoro::Task<bool> MkSafeFileOperations::replaceBytesWithCopy(
    QString file, QByteArray bytes, QString copy, MkVerifyBeforeReplace verifyBeforeReplace) const
{
    std::optional<Replacement> linked = beginLinkedReplacement(file, bytes, copy);
    Replacement replacement = linked ? std::move(*linked) : beginReplacement(file, bytes);
    co_return co_await completeReplacement(std::move(replacement), std::move(verifyBeforeReplace));
}

QCoro::Task<bool>
MkSafeFileOperations::completeReplacement(Replacement replacement,
                                          MkVerifyBeforeReplace verifyBeforeReplace) const
{
    const QString file = replacement.destination;
    const qsizetype length = replacement.bytes.size();
    bool underLease = false;
    auto underLeaseAction = [&]() -> QCoro::Task<bool> {
        underLease = true;
        std::exception_ptr cause;
        try {
            if (verifyBeforeReplace && !co_await verifyBeforeReplace()) {
                tryDelete(replacement.temporaryPath);
                co_return false;
            }
            const DestinationState destination = examineReplacementDestination(file);
            replacement.destinationExisted = destination.existed;
            replacement.metadata = destination.metadata;
            const mode_t permissions = destination.existed ? destination.metadata.permissions
                                                           : replacement.permissionsIfCreated();
            // A file that has the right bits already needs no flush of its own: its content and
            // bits are durable, and the folder's flush after the move makes the name so.
            const bool settled = replacement.linked || replacement.madeWithPermissions;
            if (!settled || !hasPermissions(replacement.temporaryLock.get(), permissions)) {
                prepareForRename(replacement.temporaryPath, permissions);
            }
            replacement.moveBegun = true;
            co_await moveOnto(replacement.temporaryPath, file, destination.existed);
            checkRegularFileLength(file, length,
                                   QStringLiteral("Replacement destination is incomplete"));
            if (destination.existed) {
                finalizeReplacementMetadata(file, destination.metadata, m_clock);
                removeStaleTemporarySiblings(file);
            }
            co_return true;
        } catch (...) {
            cause = std::current_exception();
        }
        co_return settleFailure(replacement, cause);
    };
    // Braced lists inside co_await trip g++ 12's coroutine lowering.
    const QStringList leasedPaths {file};
    try {
        co_return co_await m_leases.withPathLeases(leasedPaths, underLeaseAction);
    } catch (...) {
        // Failures under the lease have settled the temporary file already; a lease that could
        // not be had leaves it to us.
        if (!underLease) {
            tryDelete(replacement.temporaryPath);
        }
        throw;
    }
}

QCoro::Task<bool> MkSafeFileOperations::replaceString(QString file, QString text,
                                                      MkVerifyBeforeReplace verifyBeforeReplace) const
{
    co_return co_await replaceBytes(std::move(file), text.toUtf8(),
                                    std::move(verifyBeforeReplace));
}

bool MkSafeFileOperations::replaceStringSync(
    const QString &file, const QString &text,
    const MkVerifyBeforeReplaceSync &verifyBeforeReplace) const
{
    const QByteArray bytes = text.toUtf8();
    Replacement replacement = beginReplacement(file, bytes);
    bool underLease = false;
    auto underLeaseAction = [&]() -> bool {
        underLease = true;
        std::exception_ptr cause;
        try {
            if (verifyBeforeReplace && !verifyBeforeReplace()) {
                tryDelete(replacement.temporaryPath);
                return false;
            }
            const DestinationState destination = examineReplacementDestination(file);
            replacement.destinationExisted = destination.existed;
            replacement.metadata = destination.metadata;
            prepareForRename(replacement.temporaryPath, destination.existed
                                                            ? destination.metadata.permissions
                                                            : replacement.permissionsIfCreated());
            replacement.moveBegun = true;
            moveOntoSync(replacement.temporaryPath, file, destination.existed);
            checkRegularFileLength(file, bytes.size(),
                                   QStringLiteral("Replacement destination is incomplete"));
            if (destination.existed) {
                finalizeReplacementMetadata(file, destination.metadata, m_clock);
                removeStaleTemporarySiblings(file);
            }
            return true;
        } catch (...) {
            cause = std::current_exception();
        }
        return settleFailure(replacement, cause);
    };
    try {
        return m_leases.withPathLeasesSync({file}, underLeaseAction);
    } catch (...) {
        if (!underLease) {
            tryDelete(replacement.temporaryPath);
        }
        throw;
    }
}

QCoro::Task<MkTrashResult> MkSafeFileOperations::moveToTrash(QStringList entities) const
{
    QStringList paths;
    paths.reserve(entities.size());
    for (const QString &entity : entities) {
        paths.append(MkPathRules::host().absolute(entity));
    }
    for (const QString &path : paths) {
        if (existsAsAnything(path)) {
            // A refusal shows in the result: the path is still there.
            QFile::moveToTrash(path);
        }
    }
    MkTrashResult result;
    for (const QString &path : paths) {
        if (existsAsAnything(path)) {
            result.remainingPaths.append(path);
        }
    }
    co_return result;
}

QCoro::Task<void> MkSafeFileOperations::restoreTemporaryFile(QString file) const
{
    const std::optional<QString> destination = mkSaveTemporaryDestinationPath(file);
    if (!destination) {
        throw MkFileSystemException(QStringLiteral("Not a recognized Mnemark save temporary file"),
                                    file);
    }
    auto underLeaseAction = [&]() -> QCoro::Task<void> {
        const Entry temporary = inspect(file);
        if (temporary.type != EntryType::regularFile) {
            throw MkFileSystemException(
                QStringLiteral("Save temporary path is not a regular file"), file);
        }
        const Entry target = inspect(*destination);
        if (target.type != EntryType::absent && target.type != EntryType::regularFile) {
            throw MkFileSystemException(
                QStringLiteral("Restore destination is not a replaceable file"), *destination);
        }
        const bool existed = target.type == EntryType::regularFile;
        const FileMetadata metadata = existed ? metadataOf(target.status) : FileMetadata {};
        const qint64 length = temporary.status.st_size;
        prepareForRename(file, existed ? metadata.permissions : defaultNewFileMode());
        co_await moveOnto(file, *destination, existed);
        checkRegularFileLength(*destination, length,
                               QStringLiteral("Restored destination is incomplete"));
        if (existed) {
            finalizeIgnoringErrors(*destination, metadata, m_clock);
        }
    };
    const QStringList leasedPaths {file, *destination};
    co_await m_leases.withPathLeases(leasedPaths, underLeaseAction);
}

namespace {

// The destination part of a temporary sibling's name, none for any other name.
std::optional<QString> temporaryStemOf(const QString &temporaryName)
{
    const QRegularExpressionMatch match = saveTemporaryFileNamePattern().match(temporaryName);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString stem = match.captured(1);
    if (stem.isEmpty() || stem == u'.' || stem == QLatin1String("..")) {
        return std::nullopt;
    }
    return stem;
}

} // namespace

std::optional<QString> mkSaveTemporaryDestinationPath(const QString &path)
{
    const MkPathRules &rules = MkPathRules::host();
    const std::optional<QString> stem = temporaryStemOf(rules.fileName(path));
    if (!stem) {
        return std::nullopt;
    }
    const QString folder = rules.parent(path);
    const QString literal = rules.join(folder, *stem);
    if (shortenedStemPattern().match(*stem).hasMatch() && !existsAsAnything(literal)) {
        const QStringList names = QDir(folder).entryList(
            QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            if (isShortenedStemOf(*stem, name)) {
                return rules.join(folder, name);
            }
        }
    }
    return literal;
}

bool mkIsSaveTemporaryOf(const QString &temporaryName, const QString &destinationName)
{
    const std::optional<QString> stem = temporaryStemOf(temporaryName);
    return stem && (*stem == destinationName || isShortenedStemOf(*stem, destinationName));
}

QString mkSaveTemporaryStem(const QString &destinationName, qint64 nameLimitBytes)
{
    // The longest tail any sibling can get: the marker, the process id, a 19-digit time and a
    // two-digit attempt.
    const qint64 tailBytes = kTemporaryMarker.size()
                             + QString::number(QCoreApplication::applicationPid()).size() + 1
                             + 19 + 1 + 2 + kTemporarySuffix.size();
    if (1 + encodedLength(destinationName) + tailBytes <= nameLimitBytes) {
        return destinationName;
    }
    const QString extension = keptExtension(destinationName);
    const qint64 budget =
        nameLimitBytes - 1 - tailBytes - 1 - kStemHashDigits - encodedLength(extension);
    return prefixWithin(destinationName.chopped(extension.size()), budget) + u'~'
           + nameHash(destinationName) + extension;
}
