/*
 * Makes work on a path exclusive between processes by taking flock locks on lock files. A resource
 * turns the path into a key and a lock file name, a handle opens and locks that file, and the
 * service repeats the non-blocking attempt until it succeeds or time runs out. Sets of leases are
 * taken in key order and released in reverse. Lock files are left in place after release: if one
 * were deleted while in use, a newcomer would create and lock a different file under the same
 * name, and two holders could run at once.
 */
#include "coordination/mk_cross_process_lease_service.h"

#include "filesystem/mk_private_folder.h"
#include "foundation/mk_time.h"
#include "persistence/mk_app_storage_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Paths that differ only in letter case share a lease, even where the file system tells them
// apart; the cost is a needless wait.
QString MkCrossProcessLeaseResource::normalizeKey(const QString &path, const MkPathRules &rules)
{
    return rules.absolute(path).toLower();
}

QString MkCrossProcessLeaseResource::hashKey(const QString &normalisedKey)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    // Each 16-bit unit is mixed in whole, so the result differs from an FNV-1a over bytes. The
    // product wraps modulo 2^64, which is well defined for unsigned values.
    for (QChar unit : normalisedKey) {
        hash ^= unit.unicode();
        hash *= 0x100000001b3ULL;
    }
    return formatHash(hash);
}

// The hash 255 gives "00000000000000ff"; a hash with all bits set reads as -1 and gives
// "00000000000000-1".
QString MkCrossProcessLeaseResource::formatHash(quint64 hash)
{
    const qint64 signedHash = static_cast<qint64>(hash);
    QString digits;
    if (signedHash < 0) {
        // The magnitude of the most negative value does not fit a signed integer; the unsigned
        // negation gives its digits all the same.
        digits = QStringLiteral("-") + QString::number(0 - hash, 16);
    } else {
        digits = QString::number(hash, 16);
    }
    // Padding never cuts: a minus sign before 16 digits makes 17 characters.
    return digits.rightJustified(16, u'0');
}

MkCrossProcessLeaseResource MkCrossProcessLeaseResource::path(const QString &path,
                                                              const MkPathRules &rules,
                                                              const QString &lockFolder)
{
    const QString key = normalizeKey(path, rules);
    const QString folder =
        lockFolder.isEmpty() ? MkCrossProcessLeaseService::defaultLockFolder() : lockFolder;
    // The hash gives a short file name without separators, however long the path is.
    return {key, folder + u'/' + hashKey(key) + QStringLiteral(".lock"), path};
}

MkCrossProcessLeaseResource
MkCrossProcessLeaseResource::explicitLockFile(const QString &lockFilePath,
                                              const QString &description, const MkPathRules &rules)
{
    // The prefix keeps these keys apart from those of path resources. Only the key is lower-cased;
    // the file is opened under the name given.
    return {QStringLiteral("lock-file:") + normalizeKey(lockFilePath, rules), lockFilePath,
            description};
}

// The source is left with -1, so its destructor cannot close the descriptor and drop the lock that
// moved here.
MkLeaseHandle::MkLeaseHandle(MkLeaseHandle &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_path(std::move(other.m_path))
{
}

MkLeaseHandle &MkLeaseHandle::operator=(MkLeaseHandle &&other) noexcept
{
    if (this != &other) {
        // A lease this handle still holds ends here. Without the self-check, a self-move would
        // lose its own lease.
        close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

MkLeaseHandle::~MkLeaseHandle()
{
    // Closing also ends the lock, so an exception cannot leave a lease behind; an unlock error
    // goes unreported on this route.
    close();
}

// Only opens the file; the lease is not held until tryLock returns true.
MkLeaseHandle MkLeaseHandle::open(const MkCrossProcessLeaseResource &resource)
{
    MkLeaseHandle handle;
    handle.m_path = resource.lockFilePath;
    const QByteArray native = QFile::encodeName(resource.lockFilePath);
    // Close-on-exec: a window launched as a new process must not inherit a held lease.
    const auto openLockFile = [&native] {
        // O_NOFOLLOW makes the call fail when the lock file itself is a symbolic link.
        return ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                      0600);
    };
    handle.m_descriptor = openLockFile();
    // Only a missing folder earns a second attempt; any other error is raised below.
    if (handle.m_descriptor < 0 && errno == ENOENT) {
        // The folder is made when first missing; the per-user one privately again.
        const QString folder = QFileInfo(resource.lockFilePath).absolutePath();
        // defaultLockFolder checks its folder once per process, so one removed since then has to
        // be made private again here.
        if (folder == MkCrossProcessLeaseService::defaultLockFolder()) {
            mkEnsurePrivateFolder(folder, QStringLiteral("lock folder"));
        } else if (!QDir().mkpath(folder)) {
            throw MkFileSystemException(QStringLiteral("Could not create lock folder"), folder);
        }
        handle.m_descriptor = openLockFile();
    }
    if (handle.m_descriptor < 0) {
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not open lock file"),
                                               resource.lockFilePath, errno);
    }
    return handle;
}

bool MkLeaseHandle::tryLock()
{
    while (true) {
        if (::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        // A signal interrupted the call, which says nothing about the lock.
        if (errno == EINTR) {
            continue;
        }
        if (errno == EWOULDBLOCK) {
            return false;
        }
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not lock file"), m_path,
                                               errno);
    }
}

void MkLeaseHandle::release()
{
    if (m_descriptor < 0) {
        return;
    }
    const int result = ::flock(m_descriptor, LOCK_UN);
    // Saved first, because close can overwrite errno.
    const int unlockError = errno;
    close();
    if (result != 0) {
        throw MkFileSystemException::fromErrno(QStringLiteral("Could not unlock file"), m_path,
                                               unlockError);
    }
}

void MkLeaseHandle::close() noexcept
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        // Forgetting the number matters: the system may reuse it, and a second close would then
        // hit an unrelated file.
        m_descriptor = -1;
    }
}

const MkCrossProcessLeaseService &MkCrossProcessLeaseService::instance()
{
    static const MkCrossProcessLeaseService service;
    return service;
}

QString MkCrossProcessLeaseService::lockFolderUnder(const QString &localDataRoot)
{
    const QString folder = MkPathRules::host().join(localDataRoot, QStringLiteral("locks"));
    mkEnsurePrivateFolder(folder, QStringLiteral("lock folder"));
    return folder;
}

QString MkCrossProcessLeaseService::defaultLockFolder()
{
    // The local data root is the same for every process of the user, inside the login session
    // or not, and only the user can write there; /tmp and /run/user are neither.
    static const QString root = MkAppStoragePaths::localDataRootSync();
    // Checked once a process: only the user can change the local data root.
    static const QString folder = lockFolderUnder(root);
    return folder;
}

// Duplicates have to go as well as the order being fixed: a second handle on the same lock file
// would wait for the first one of the same set until it timed out.
QList<MkCrossProcessLeaseResource>
MkCrossProcessLeaseService::orderedResources(const QList<MkCrossProcessLeaseResource> &resources)
{
    // QMap orders QString keys by UTF-16 code units; the last resource of a key wins.
    QMap<QString, MkCrossProcessLeaseResource> byKey;
    for (const MkCrossProcessLeaseResource &resource : resources) {
        byKey.insert(resource.key, resource);
    }
    return byKey.values();
}

QList<MkCrossProcessLeaseResource>
MkCrossProcessLeaseService::pathResources(const QStringList &paths) const
{
    QList<MkCrossProcessLeaseResource> resources;
    resources.reserve(paths.size());
    for (const QString &path : paths) {
        resources.append(MkCrossProcessLeaseResource::path(path));
    }
    return resources;
}

// The timeout covers this one resource, so a set of three may wait up to about three times as
// long. The lock is tried before the clock is read, so a zero timeout still makes one attempt.
QCoro::Task<MkLeaseHandle>
MkCrossProcessLeaseService::acquire(MkCrossProcessLeaseResource resource,
                                    std::chrono::milliseconds timeout,
                                    std::chrono::milliseconds retryDelay) const
{
    MkLeaseHandle handle = MkLeaseHandle::open(resource);
    const MkClock &clock = MkClock::system();
    // The monotonic clock keeps the wait unaffected by changes to the system time.
    const qint64 started = clock.monotonicMicroseconds();
    const qint64 timeoutMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    while (!handle.tryLock()) {
        if (clock.monotonicMicroseconds() - started >= timeoutMicroseconds) {
            handle.close();
            throw MkCrossProcessLeaseTimeoutException(resource.description);
        }
        // Suspends only this coroutine; the thread stays free for other work. The deadline is
        // checked between sleeps, so the wait can overrun by about one delay.
        co_await QCoro::sleepFor(retryDelay);
    }
    co_return handle;
}

// Blocks the calling thread between attempts. A lease held by a coroutine that must resume on this
// same thread cannot be released meanwhile, so waiting for it ends in the timeout.
MkLeaseHandle MkCrossProcessLeaseService::acquireSync(const MkCrossProcessLeaseResource &resource,
                                                      std::chrono::milliseconds timeout) const
{
    MkLeaseHandle handle = MkLeaseHandle::open(resource);
    const MkClock &clock = MkClock::system();
    const qint64 started = clock.monotonicMicroseconds();
    const qint64 timeoutMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    while (!handle.tryLock()) {
        if (clock.monotonicMicroseconds() - started >= timeoutMicroseconds) {
            handle.close();
            throw MkCrossProcessLeaseTimeoutException(resource.description);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return handle;
}

// One failure does not stop the rest from being released. The result is null when every release
// succeeded, and callers raise it only if the action itself did not fail.
std::exception_ptr MkCrossProcessLeaseService::releaseAll(std::vector<MkLeaseHandle> &handles)
{
    std::exception_ptr first;
    for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle) {
        try {
            handle->release();
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            }
        }
    }
    // Leaves the caller's vector empty, so a repeated call does nothing.
    handles.clear();
    return first;
}
