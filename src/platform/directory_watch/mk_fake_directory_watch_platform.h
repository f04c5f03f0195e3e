#pragma once

#include "platform/directory_watch/mk_directory_watch_platform.h"

#include <QSet>

#include <memory>

// In-memory folder watching for tests: events are delivered when the test says so, folders can
// be made unwatchable, and cancellations can be held back to test what happens meanwhile.
class MkFakeDirectoryWatchPlatform : public MkDirectoryWatchPlatform
{
public:
    MkFakeDirectoryWatchPlatform();
    ~MkFakeDirectoryWatchPlatform() override;

    std::unique_ptr<MkDirectoryWatchSubscription>
    subscribe(const QString &folder, const QStringList &files, EventCallback onEvent) override;

    // Later subscriptions to `folder` raise a file-system error.
    void failFolder(const QString &folder);

    // While held, a cancellation does not complete until releaseCancellations().
    void holdCancellations(bool hold);
    void releaseCancellations();
    int pendingCancellationCount() const;

    // Subscriptions that are live: made and not yet cancelled to the end.
    int liveSubscriptionCount(const QString &folder) const;
    int liveSubscriptionCount() const;
    // Every subscribe call that succeeded, cancelled ones included.
    int subscriptionsMade() const;
    // The closely watched files of the folder's live subscriptions, sorted, each as often as it
    // was added.
    QStringList watchedFiles(const QString &folder) const;

    // Delivers `event` to every live subscription of `folder`.
    void deliver(const QString &folder, const MkDirectoryEvent &event);

private:
    class Subscription;
    struct State;

    std::shared_ptr<State> m_state;
};
