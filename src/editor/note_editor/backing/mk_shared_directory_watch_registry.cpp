/*
 * Shares one platform watch per folder among its listeners. The registry maps a folder's key to a
 * watch, each listener gets a lease, and cancelling the lease removes the listener. Removing the
 * last one cancels the platform subscription and then takes the watch out of the map. Cancelling
 * takes time, so a listener that arrives meanwhile waits for it before subscribing again, and the
 * list of listeners is checked anew after the wait.
 */
#include "editor/note_editor/backing/mk_shared_directory_watch_registry.h"

#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_shared_future.h"

#include <QCoroFuture>

#include <vector>

QCoro::Task<void> SharedDirectoryWatchLease::cancel()
{
    // Moved out before the wait, so a second cancel finds nothing to do, while the local pointer
    // keeps the watch alive until the removal ends.
    std::shared_ptr<SharedDirectoryWatch> watch = std::move(m_watch);
    m_watch.reset();
    if (watch) {
        co_await watch->removeListener(m_listenerNumber);
    }
}

SharedDirectoryWatch::SharedDirectoryWatch(
    MkDirectoryWatchPlatform &platform, QString folderPath,
    std::function<void(const SharedDirectoryWatch *)> unregister)
    : m_platform(platform), m_folderPath(std::move(folderPath)), m_unregister(std::move(unregister))
{
}

QCoro::Task<std::shared_ptr<SharedDirectoryWatchLease>>
SharedDirectoryWatch::addListener(SharedDirectoryWatchListener listener)
{
    std::shared_ptr<SharedDirectoryWatch> self = shared_from_this();
    const int number = m_nextListenerNumber++;
    const QString file = listener.file;
    // Registered before any wait, so a removal that is still cancelling finds the list filled and
    // keeps the watch in the map.
    m_listeners.emplace(number, std::move(listener));
    if (m_nativeSubscription) {
        m_nativeSubscription->addFile(file);
    }
    if (m_pendingCancellation) {
        QFuture<void> cancellation = m_pendingCancellation->done;
        co_await cancellation;
    }
    std::exception_ptr failure;
    try {
        startNativeWatchIfNeeded();
    } catch (const MkFileSystemException &) {
        // The exception is kept for later because a coroutine cannot wait inside a catch block.
        failure = std::current_exception();
    }
    if (failure) {
        // A listener without a lease could never be removed and would keep the watch forever.
        co_await removeListener(number);
        std::rethrow_exception(failure);
    }
    co_return std::make_shared<SharedDirectoryWatchLease>(self, number);
}

void SharedDirectoryWatch::startNativeWatchIfNeeded()
{
    // Several callers can reach this after the same cancellation; the first one subscribes with
    // the files of all listeners and the others find the subscription in place.
    if (m_listeners.empty() || m_nativeSubscription) {
        return;
    }
    QStringList files;
    for (const auto &[number, listener] : m_listeners) {
        files.append(listener.file);
    }
    // The watch owns the subscription, so a strong pointer in its callback could keep both alive
    // forever.
    std::weak_ptr<SharedDirectoryWatch> weak = weak_from_this();
    m_nativeSubscription =
        m_platform.subscribe(m_folderPath, files, [weak](const MkDirectoryEvent &event) {
            if (const std::shared_ptr<SharedDirectoryWatch> watch = weak.lock()) {
                watch->deliver(event);
            }
        });
}

void SharedDirectoryWatch::deliver(const MkDirectoryEvent &event) const
{
    // A listener removed while this event is delivered still receives it.
    std::vector<std::function<void(const MkDirectoryEvent &)>> listeners;
    // The callbacks are copied because a listener may add or remove listeners while it runs, which
    // would disturb a loop over the map.
    listeners.reserve(m_listeners.size());
    for (const auto &[number, listener] : m_listeners) {
        listeners.push_back(listener.onEvent);
    }
    for (const auto &onEvent : listeners) {
        onEvent(event);
    }
}

QCoro::Task<void> SharedDirectoryWatch::removeListener(int listenerNumber)
{
    std::shared_ptr<SharedDirectoryWatch> self = shared_from_this();
    const auto found = m_listeners.find(listenerNumber);
    if (found == m_listeners.end()) {
        co_return;
    }
    const QString file = found->second.file;
    m_listeners.erase(found);
    if (m_nativeSubscription) {
        m_nativeSubscription->removeFile(file);
    }
    if (!m_listeners.empty()) {
        co_return;
    }
    // Taken out before the wait, so a listener that arrives meanwhile does not add its file to a
    // subscription that is ending.
    std::shared_ptr<MkDirectoryWatchSubscription> subscription = std::move(m_nativeSubscription);
    m_nativeSubscription.reset();
    if (!subscription) {
        m_unregister(this);
        co_return;
    }
    const quint64 cancellationNumber = ++m_cancellationsStarted;
    QFuture<void> cancellation = mkStartShared<void>([subscription]() -> QCoro::Task<void> {
        try {
            co_await subscription->cancel();
        } catch (const std::exception &) {
            // Errors of the event source are not the listeners' concern.
        }
    });
    m_pendingCancellation = PendingCancellation {cancellationNumber, cancellation};
    co_await cancellation;
    // Another cancellation may have begun during the wait. If this is number 1 and number 2 is now
    // pending, the entry must stay for those who wait for number 2.
    if (m_pendingCancellation && m_pendingCancellation->number == cancellationNumber) {
        m_pendingCancellation.reset();
    }
    if (m_listeners.empty()) {
        m_unregister(this);
        co_return;
    }
    try {
        startNativeWatchIfNeeded();
    } catch (const MkFileSystemException &) {
        // The listener that came meanwhile starts the watch itself and hears of the failure.
    }
}

SharedDirectoryWatchRegistry::SharedDirectoryWatchRegistry(MkDirectoryWatchPlatform &platform,
                                                           const MkPathRules &rules)
    : m_platform(platform), m_rules(rules), m_watches(std::make_shared<Watches>())
{
}

SharedDirectoryWatchRegistry &SharedDirectoryWatchRegistry::instance()
{
    static SharedDirectoryWatchRegistry registry;
    return registry;
}

QString SharedDirectoryWatchRegistry::keyFor(const QString &folderPath) const
{
    return MkLocalDocumentBacking::identityForPath(folderPath, m_rules);
}

QCoro::Task<std::shared_ptr<SharedDirectoryWatchLease>>
SharedDirectoryWatchRegistry::watch(QString folderPath, SharedDirectoryWatchListener listener)
{
    const QString folder = m_rules.absolute(folderPath);
    const QString key = keyFor(folder);
    std::shared_ptr<SharedDirectoryWatch> watch = m_watches->value(key);
    if (!watch) {
        // The map holds the watch and the watch holds this callback, so a shared pointer to the
        // map would form a cycle.
        std::weak_ptr<Watches> watches = m_watches;
        watch = std::make_shared<SharedDirectoryWatch>(
            m_platform, folder, [watches, key](const SharedDirectoryWatch *unregistering) {
                const std::shared_ptr<Watches> live = watches.lock();
                // The key may already belong to a newer watch of the same folder, which an older
                // one must not remove.
                if (live && live->value(key).get() == unregistering) {
                    live->remove(key);
                }
            });
        // Inserted before the listener is added, so a second caller for this folder finds the same
        // watch even while the first still waits.
        m_watches->insert(key, watch);
    }
    co_return co_await watch->addListener(std::move(listener));
}

std::shared_ptr<SharedDirectoryWatch>
SharedDirectoryWatchRegistry::watchFor(const QString &folderPath) const
{
    return m_watches->value(keyFor(m_rules.absolute(folderPath)));
}
