#pragma once

#include "foundation/mk_paths.h"
#include "platform/directory_watch/mk_directory_watch_platform.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class SharedDirectoryWatch;

// What a listener of a folder watch is: the file of the folder it cares about, which the
// platform then watches closely, and the callback that receives every event of the folder.
struct SharedDirectoryWatchListener
{
    QString file;
    std::function<void(const MkDirectoryEvent &)> onEvent;
};

// A listener's hold on a folder watch; the listener receives events until the lease is
// cancelled.
class SharedDirectoryWatchLease
{
public:
    SharedDirectoryWatchLease(std::shared_ptr<SharedDirectoryWatch> watch, int listenerNumber)
        : m_watch(std::move(watch)), m_listenerNumber(listenerNumber)
    {
    }

    // Removes the listener; a second call does nothing.
    QCoro::Task<void> cancel();
    bool isCancelled() const { return !m_watch; }

private:
    std::shared_ptr<SharedDirectoryWatch> m_watch;
    int m_listenerNumber;
};

// One watched folder: the listeners of every open file in it share one subscription of the
// platform, from the first listener until the last is removed. A listener added while that
// subscription is being cancelled waits for the cancellation, so one watch never holds two.
class SharedDirectoryWatch : public std::enable_shared_from_this<SharedDirectoryWatch>
{
public:
    SharedDirectoryWatch(MkDirectoryWatchPlatform &platform, QString folderPath,
                         std::function<void(const SharedDirectoryWatch *)> unregister);
    SharedDirectoryWatch(const SharedDirectoryWatch &) = delete;
    SharedDirectoryWatch &operator=(const SharedDirectoryWatch &) = delete;

    // Raises the platform's file-system error when the folder cannot be watched; the listener
    // is then removed again.
    QCoro::Task<std::shared_ptr<SharedDirectoryWatchLease>>
    addListener(SharedDirectoryWatchListener listener);
    QCoro::Task<void> removeListener(int listenerNumber);

    const QString &folderPath() const { return m_folderPath; }
    int listenerCount() const { return static_cast<int>(m_listeners.size()); }
    bool hasNativeSubscription() const { return m_nativeSubscription != nullptr; }

private:
    struct PendingCancellation
    {
        quint64 number = 0;
        QFuture<void> done;
    };

    void startNativeWatchIfNeeded();
    void deliver(const MkDirectoryEvent &event) const;

    MkDirectoryWatchPlatform &m_platform;
    QString m_folderPath;
    std::function<void(const SharedDirectoryWatch *)> m_unregister;
    // Ordered by number, which is the order of insertion.
    std::map<int, SharedDirectoryWatchListener> m_listeners;
    std::unique_ptr<MkDirectoryWatchSubscription> m_nativeSubscription;
    std::optional<PendingCancellation> m_pendingCancellation;
    quint64 m_cancellationsStarted = 0;
    int m_nextListenerNumber = 0;
};

// The folder watches of the process, one per folder under the folder's identity key, so two
// spellings of one folder share a watch exactly when they name the same folder.
class SharedDirectoryWatchRegistry
{
public:
    explicit SharedDirectoryWatchRegistry(
        MkDirectoryWatchPlatform &platform = MkDirectoryWatchPlatform::system(),
        const MkPathRules &rules = MkPathRules::host());
    SharedDirectoryWatchRegistry(const SharedDirectoryWatchRegistry &) = delete;
    SharedDirectoryWatchRegistry &operator=(const SharedDirectoryWatchRegistry &) = delete;

    // The registry of the process, on the system's folder watching.
    static SharedDirectoryWatchRegistry &instance();

    // Raises the platform's file-system error when the folder cannot be watched.
    QCoro::Task<std::shared_ptr<SharedDirectoryWatchLease>>
    watch(QString folderPath, SharedDirectoryWatchListener listener);

    int watchCount() const { return static_cast<int>(m_watches->size()); }
    // The watch registered for the folder, or none.
    std::shared_ptr<SharedDirectoryWatch> watchFor(const QString &folderPath) const;

private:
    using Watches = QHash<QString, std::shared_ptr<SharedDirectoryWatch>>;

    QString keyFor(const QString &folderPath) const;

    MkDirectoryWatchPlatform &m_platform;
    const MkPathRules &m_rules;
    // Shared with the watches' unregister callbacks, which may run after the registry is gone.
    std::shared_ptr<Watches> m_watches;
};
