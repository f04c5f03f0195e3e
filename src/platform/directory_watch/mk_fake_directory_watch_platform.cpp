/*
 * Imitates folder watching without touching the disk. The platform and its subscriptions share one
 * State: a subscription enters the live list when constructed and leaves it when cancelled or
 * destroyed, and counts, file lists and deliveries are all worked out from that list. A held
 * cancellation parks on a promise in the same State until the platform releases it, and its
 * subscription counts as live until then.
 */
#include "platform/directory_watch/mk_fake_directory_watch_platform.h"

#include "foundation/mk_exceptions.h"

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>

#include <algorithm>
#include <list>
#include <vector>

struct MkFakeDirectoryWatchPlatform::State
{
    // Not owned: callers hold the subscriptions, so each must take itself off the list before it
    // goes away.
    std::list<Subscription *> live;
    QSet<QString> failingFolders;
    bool holdCancellations = false;
    std::vector<std::shared_ptr<QPromise<void>>> heldCancellations;
    int subscriptionsMade = 0;
};

class MkFakeDirectoryWatchPlatform::Subscription : public MkDirectoryWatchSubscription
{
public:
    Subscription(std::shared_ptr<State> state, QString folder, QStringList files,
                 EventCallback onEvent)
        : m_state(std::move(state)), m_folder(std::move(folder)), m_files(std::move(files)),
          m_onEvent(std::move(onEvent))
    {
        m_state->live.push_back(this);
    }

    // Does nothing after a finished cancel, which removed the pointer already. The shared State
    // keeps this valid even when the platform was destroyed first.
    ~Subscription() override { m_state->live.remove(this); }

    void addFile(const QString &path) override { m_files.append(path); }
    void removeFile(const QString &path) override { m_files.removeOne(path); }

    QCoro::Task<void> cancel() override
    {
        // While parked here the subscription is still live and still gets events. It must outlive
        // the wait, because the code after it uses m_state.
        if (m_state->holdCancellations) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            m_state->heldCancellations.push_back(promise);
            QFuture<void> released = promise->future();
            co_await released;
        }
        m_state->live.remove(this);
    }

    const QString &folder() const { return m_folder; }
    const QStringList &files() const { return m_files; }
    void deliver(const MkDirectoryEvent &event) const { m_onEvent(event); }

private:
    std::shared_ptr<State> m_state;
    QString m_folder;
    QStringList m_files;
    EventCallback m_onEvent;
};

MkFakeDirectoryWatchPlatform::MkFakeDirectoryWatchPlatform() : m_state(std::make_shared<State>())
{
}

MkFakeDirectoryWatchPlatform::~MkFakeDirectoryWatchPlatform()
{
    // Lets parked cancel calls finish, since nobody could release them once the platform is gone.
    releaseCancellations();
}

std::unique_ptr<MkDirectoryWatchSubscription>
MkFakeDirectoryWatchPlatform::subscribe(const QString &folder, const QStringList &files,
                                        EventCallback onEvent)
{
    // Thrown before the counter and the live list change, so a refused folder leaves no trace in
    // either.
    if (m_state->failingFolders.contains(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not watch folder"), folder);
    }
    ++m_state->subscriptionsMade;
    return std::make_unique<Subscription>(m_state, folder, files, std::move(onEvent));
}

void MkFakeDirectoryWatchPlatform::failFolder(const QString &folder)
{
    m_state->failingFolders.insert(folder);
}

void MkFakeDirectoryWatchPlatform::holdCancellations(bool hold)
{
    // Setting this to false affects later cancellations only; those already parked still wait for
    // releaseCancellations().
    m_state->holdCancellations = hold;
}

void MkFakeDirectoryWatchPlatform::releaseCancellations()
{
    // The list is emptied before any promise finishes, so a cancellation that is parked as a
    // consequence goes into the new list and does not disturb this loop. With two parked, both
    // finish and the pending count drops to 0.
    const auto held = std::exchange(m_state->heldCancellations, {});
    for (const std::shared_ptr<QPromise<void>> &promise : held) {
        promise->finish();
    }
}

int MkFakeDirectoryWatchPlatform::pendingCancellationCount() const
{
    return static_cast<int>(m_state->heldCancellations.size());
}

int MkFakeDirectoryWatchPlatform::liveSubscriptionCount(const QString &folder) const
{
    return static_cast<int>(std::count_if(m_state->live.begin(), m_state->live.end(),
                                          [&](const Subscription *subscription) {
                                              return subscription->folder() == folder;
                                          }));
}

int MkFakeDirectoryWatchPlatform::liveSubscriptionCount() const
{
    return static_cast<int>(m_state->live.size());
}

int MkFakeDirectoryWatchPlatform::subscriptionsMade() const
{
    return m_state->subscriptionsMade;
}

QStringList MkFakeDirectoryWatchPlatform::watchedFiles(const QString &folder) const
{
    QStringList files;
    for (const Subscription *subscription : m_state->live) {
        if (subscription->folder() == folder) {
            files += subscription->files();
        }
    }
    files.sort();
    return files;
}

void MkFakeDirectoryWatchPlatform::deliver(const QString &folder, const MkDirectoryEvent &event)
{
    // A listener may cancel a subscription while events are delivered; walk a copy.
    const std::list<Subscription *> live = m_state->live;
    for (const Subscription *subscription : live) {
        // The copy may hold pointers to subscriptions that an earlier listener destroyed, so the
        // pointer is looked up before it is used. If A's listener destroys B, B is skipped; one
        // added meanwhile is not in the copy and misses this event.
        const bool stillLive = std::find(m_state->live.begin(), m_state->live.end(), subscription)
                               != m_state->live.end();
        if (stillLive && subscription->folder() == folder) {
            subscription->deliver(event);
        }
    }
}
