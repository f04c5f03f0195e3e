#pragma once

#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"

#include <QList>
#include <QString>

#include <QCoroTask>
#include <QCoroTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <vector>

// A resource that a lease makes exclusive: a path (which need not exist) or an explicit lock
// file beside the data it guards.
struct MkCrossProcessLeaseResource
{
    QString key;
    QString lockFilePath;
    QString description;

    // Lock files of path resources live in the per-user lock folder (see defaultLockFolder).
    static MkCrossProcessLeaseResource path(const QString &path,
                                            const MkPathRules &rules = MkPathRules::host(),
                                            const QString &lockFolder = {});
    static MkCrossProcessLeaseResource explicitLockFile(const QString &lockFilePath,
                                                        const QString &description,
                                                        const MkPathRules &rules = MkPathRules::host());

    // Absolute, normalised and lower-cased, so every process forms the same key.
    static QString normalizeKey(const QString &path, const MkPathRules &rules);
    // 64-bit FNV-1a over the UTF-16 units, written as signed hexadecimal padded to 16.
    static QString hashKey(const QString &normalisedKey);
    // The hash's text form: signed, lower-case hex, left-padded with "0" to 16 characters
    // (zeros go before a "-").
    static QString formatHash(quint64 hash);
};

class MkCrossProcessLeaseTimeoutException : public MkFileSystemException
{
public:
    explicit MkCrossProcessLeaseTimeoutException(const QString &description)
        : MkFileSystemException(QStringLiteral("Timed out waiting for cross-process lease"),
                                description)
    {
    }
};

// One open lock file with an exclusive lock on the whole file. The lock belongs to this open
// handle (flock), so two acquisitions in one process exclude each other like two processes.
class MkLeaseHandle
{
public:
    MkLeaseHandle() = default;
    MkLeaseHandle(MkLeaseHandle &&other) noexcept;
    MkLeaseHandle &operator=(MkLeaseHandle &&other) noexcept;
    MkLeaseHandle(const MkLeaseHandle &) = delete;
    MkLeaseHandle &operator=(const MkLeaseHandle &) = delete;
    ~MkLeaseHandle();

    // Creates the folder and opens the lock file (created when missing, never truncated).
    static MkLeaseHandle open(const MkCrossProcessLeaseResource &resource);
    // One non-blocking attempt: true when locked, false when another handle holds it.
    bool tryLock();
    // Unlocks, then closes; the handle is closed also when unlocking fails (then raised).
    void release();
    void close() noexcept;
    bool isOpen() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
    QString m_path;
};

// Exclusive leases on named resources across all processes of the program. Resources are taken
// in ascending key order so overlapping sets never wait for each other in a circle.
class MkCrossProcessLeaseService
{
public:
    static const MkCrossProcessLeaseService &instance();

    // The per-user lock folder "<local data root>/locks": found by every process of the user,
    // whatever its session, and never by another user, who could otherwise block our saves.
    // Created 0700; a link, a folder of another user or anything but a folder is refused with
    // "Lock folder is not a private folder of this user".
    static QString defaultLockFolder();
    // The same rule under a given local data root.
    static QString lockFolderUnder(const QString &localDataRoot);

    static QList<MkCrossProcessLeaseResource>
    orderedResources(const QList<MkCrossProcessLeaseResource> &resources);

    template <typename Action>
    auto withLeases(QList<MkCrossProcessLeaseResource> resources, Action action,
                    std::chrono::milliseconds timeout,
                    std::chrono::milliseconds retryDelay = std::chrono::milliseconds(10)) const
        -> std::invoke_result_t<Action>;

    template <typename Action>
    auto withPathLeases(QStringList paths, Action action,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(200),
                        std::chrono::milliseconds retryDelay = std::chrono::milliseconds(10)) const
    {
        return withLeases(pathResources(paths), std::move(action), timeout, retryDelay);
    }

    // True when the action ran; false (without running it) when a lease was busy.
    template <typename Action>
    QCoro::Task<bool> tryWithLeases(QList<MkCrossProcessLeaseResource> resources,
                                    Action action) const;
    template <typename Action>
    QCoro::Task<bool> tryWithPathLeases(QStringList paths, Action action) const
    {
        return tryWithLeases(pathResources(paths), std::move(action));
    }

    // Blocking variants for code that already does blocking file work.
    template <typename Action>
    auto withLeasesSync(const QList<MkCrossProcessLeaseResource> &resources, Action action,
                        std::chrono::milliseconds timeout) const -> std::invoke_result_t<Action>;
    template <typename Action>
    auto withPathLeasesSync(const QStringList &paths, Action action,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(2500)) const
    {
        return withLeasesSync(pathResources(paths), std::move(action), timeout);
    }

    QList<MkCrossProcessLeaseResource> pathResources(const QStringList &paths) const;

    // Building blocks of the variants above.
    QCoro::Task<MkLeaseHandle> acquire(MkCrossProcessLeaseResource resource,
                                       std::chrono::milliseconds timeout,
                                       std::chrono::milliseconds retryDelay) const;
    MkLeaseHandle acquireSync(const MkCrossProcessLeaseResource &resource,
                              std::chrono::milliseconds timeout) const;
    // Releases in reverse order; the first release error is returned, not thrown.
    static std::exception_ptr releaseAll(std::vector<MkLeaseHandle> &handles);
};

template <typename Action>
auto MkCrossProcessLeaseService::withLeases(QList<MkCrossProcessLeaseResource> resources,
                                            Action action, std::chrono::milliseconds timeout,
                                            std::chrono::milliseconds retryDelay) const
    -> std::invoke_result_t<Action>
{
    using Result = typename std::invoke_result_t<Action>::value_type;
    const QList<MkCrossProcessLeaseResource> ordered = orderedResources(resources);
    std::vector<MkLeaseHandle> handles;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result {};
    try {
        for (const MkCrossProcessLeaseResource &resource : ordered) {
            handles.push_back(co_await acquire(resource, timeout, retryDelay));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        try {
            if constexpr (std::is_void_v<Result>) {
                co_await action();
            } else {
                result = co_await action();
            }
        } catch (...) {
            error = std::current_exception();
        }
    }
    const std::exception_ptr releaseError = releaseAll(handles);
    if (error) {
        std::rethrow_exception(error);
    }
    if (releaseError) {
        std::rethrow_exception(releaseError);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*result);
    }
}

template <typename Action>
QCoro::Task<bool> MkCrossProcessLeaseService::tryWithLeases(
    QList<MkCrossProcessLeaseResource> resources, Action action) const
{
    const QList<MkCrossProcessLeaseResource> ordered = orderedResources(resources);
    std::vector<MkLeaseHandle> handles;
    try {
        for (const MkCrossProcessLeaseResource &resource : ordered) {
            MkLeaseHandle handle = MkLeaseHandle::open(resource);
            if (!handle.tryLock()) {
                handle.close();
                if (std::exception_ptr releaseError = releaseAll(handles)) {
                    std::rethrow_exception(releaseError);
                }
                co_return false;
            }
            handles.push_back(std::move(handle));
        }
    } catch (...) {
        releaseAll(handles);
        throw;
    }
    std::exception_ptr error;
    try {
        co_await action();
    } catch (...) {
        error = std::current_exception();
    }
    const std::exception_ptr releaseError = releaseAll(handles);
    if (error) {
        std::rethrow_exception(error);
    }
    if (releaseError) {
        std::rethrow_exception(releaseError);
    }
    co_return true;
}

template <typename Action>
auto MkCrossProcessLeaseService::withLeasesSync(
    const QList<MkCrossProcessLeaseResource> &resources, Action action,
    std::chrono::milliseconds timeout) const -> std::invoke_result_t<Action>
{
    using Result = std::invoke_result_t<Action>;
    const QList<MkCrossProcessLeaseResource> ordered = orderedResources(resources);
    std::vector<MkLeaseHandle> handles;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result {};
    try {
        for (const MkCrossProcessLeaseResource &resource : ordered) {
            handles.push_back(acquireSync(resource, timeout));
        }
        if constexpr (std::is_void_v<Result>) {
            action();
        } else {
            result = action();
        }
    } catch (...) {
        error = std::current_exception();
    }
    const std::exception_ptr releaseError = releaseAll(handles);
    if (error) {
        std::rethrow_exception(error);
    }
    if (releaseError) {
        std::rethrow_exception(releaseError);
    }
    if constexpr (!std::is_void_v<Result>) {
        return std::move(*result);
    }
}
