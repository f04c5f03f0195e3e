#pragma once

#include "search/sync/mk_workspace_sync_policy.h"

#include <QFuture>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

class MkClock;
class MkTimerFactory;
class SearchIndexMetadataStore;

// Applies the sync policy for one search controller: at most one request waits for its delay (a
// newer one completes it and takes its place), at most one attempt runs, as one exclusive job of
// the controller's write queue, and inside that job, holding the cross-process full-sync lease,
// the policy is asked again so that a completion stored meanwhile by another process counts.
class WorkspaceSyncCoordinator
{
public:
    using Action = std::function<QCoro::Task<void>()>;
    // Runs an action as one job of the write queue and gives its outcome.
    using RunExclusive = std::function<QCoro::Task<void>(Action)>;
    // False without running the action when no index is open or another process holds the lease.
    using TryRunWithFullSyncLease = std::function<QCoro::Task<bool>(Action)>;
    // True when the synchronisation completed.
    using SyncRootNow = std::function<QCoro::Task<bool>(QString rootDirectory)>;

    // The clock and timers must outlive the coordinator.
    WorkspaceSyncCoordinator(WorkspaceSyncPolicy policy, RunExclusive runExclusive,
                             TryRunWithFullSyncLease tryRunWithFullSyncLease,
                             SyncRootNow syncRootNow, const MkClock &clock,
                             const MkTimerFactory &timers);
    ~WorkspaceSyncCoordinator();
    WorkspaceSyncCoordinator(const WorkspaceSyncCoordinator &) = delete;
    WorkspaceSyncCoordinator &operator=(const WorkspaceSyncCoordinator &) = delete;

    // Completes once the request has been served: skipped, replaced by a newer one, or its
    // attempt ended (whose error it then carries). A skip while an attempt runs joins that
    // attempt. Raises at once when the last completion time cannot be read.
    QFuture<void> requestFullSync(std::shared_ptr<SearchIndexMetadataStore> index,
                                  WorkspaceSyncReason reason, const QString &rootDirectory);
    // Stops the pending request's timer and completes it without a synchronisation.
    void cancelPendingFullSync();

    bool hasPendingRequest() const;
    bool isRunning() const;

private:
    struct State;
    struct Request;

    static void startAttempt(const std::shared_ptr<State> &state);
    static QCoro::Task<void> runAttempt(std::shared_ptr<State> state,
                                        std::shared_ptr<Request> request);
    static QCoro::Task<void> runAttemptJob(std::shared_ptr<State> state,
                                           std::shared_ptr<Request> request);
    static QCoro::Task<void> runGuardedAttempt(std::shared_ptr<State> state,
                                               std::shared_ptr<Request> request);

    std::shared_ptr<State> m_state;
};
