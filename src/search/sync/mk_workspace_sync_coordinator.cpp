/*
 * Turns requests for a full workspace synchronisation into at most one waiting request and one
 * running attempt. A request is first judged by the policy; it is then skipped, started at once or
 * parked behind the timer, and its caller holds a future for the outcome. An attempt passes
 * through the exclusive queue, then the full-sync lease, then a second policy check, and only then
 * synchronises the root and stores the completion time. The shared state is held by the
 * coordinator and by each running coroutine, so an attempt under way can finish after the
 * coordinator is gone.
 */
#include "search/sync/mk_workspace_sync_coordinator.h"

#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "logging/mk_app_log_catch.h"
#include "search/index/mk_search_index_metadata_store.h"
#include "search/sync/mk_workspace_sync_metadata.h"

#include <QPromise>

#include <QCoroFuture>

#include <exception>
#include <optional>

// One caller's request, shared between the pending slot and the coroutines that serve it. It keeps
// the index store alive until the attempt has read and written its metadata.
struct WorkspaceSyncCoordinator::Request
{
    std::shared_ptr<QPromise<void>> completion;
    std::shared_ptr<SearchIndexMetadataStore> index;
    WorkspaceSyncReason reason = WorkspaceSyncReason::manualRefresh;
    QString rootDirectory;
};

// Reached through a shared pointer because attempts and the timer callback can run when the
// coordinator no longer exists.
struct WorkspaceSyncCoordinator::State
{
    WorkspaceSyncPolicy policy;
    RunExclusive runExclusive;
    TryRunWithFullSyncLease tryRunWithFullSyncLease;
    SyncRootNow syncRootNow;
    const MkClock &clock;
    // One timer for the whole life of the coordinator: the pending request waits while it runs.
    // Its callback must not destroy it, so it is never replaced.
    std::unique_ptr<MkSingleShotTimer> pendingTimer;
    // Null when nothing waits. An attempt takes the request out of here before it starts, so a
    // request is either pending or being served.
    std::shared_ptr<Request> pendingRequest;
    // Set from the start of an attempt to its end, including the time it spends waiting in the
    // queue and for the lease.
    std::optional<QFuture<void>> runningSync;
};

namespace {

// Gives a skipped request with no attempt to join a future that is already finished, so its caller
// never waits.
QFuture<void> completedSyncFuture()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Finishes the promise at most once; a second call does nothing. A null error means success.
void completeSyncPromise(QPromise<void> &promise, std::exception_ptr error)
{
    if (promise.future().isFinished()) {
        return;
    }
    if (error) {
        promise.setException(error);
    }
    promise.finish();
}

} // namespace

WorkspaceSyncCoordinator::WorkspaceSyncCoordinator(WorkspaceSyncPolicy policy,
                                                   RunExclusive runExclusive,
                                                   TryRunWithFullSyncLease tryRunWithFullSyncLease,
                                                   SyncRootNow syncRootNow, const MkClock &clock,
                                                   const MkTimerFactory &timers)
    : m_state(std::make_shared<State>(
        State{policy, std::move(runExclusive), std::move(tryRunWithFullSyncLease),
              std::move(syncRootNow), clock, nullptr, nullptr, std::nullopt}))
{
    // The state owns the timer and the timer owns this callback, so a strong pointer here would
    // form a cycle and the state would never be freed. A callback that fires after the state is
    // gone does nothing.
    const std::weak_ptr<State> weakState = m_state;
    m_state->pendingTimer = timers.createSingleShotTimer([weakState] {
        if (const std::shared_ptr<State> state = weakState.lock()) {
            startAttempt(state);
        }
    });
}

WorkspaceSyncCoordinator::~WorkspaceSyncCoordinator()
{
    // A request nobody will serve any more still completes for whoever waits on it.
    cancelPendingFullSync();
}

QFuture<void>
WorkspaceSyncCoordinator::requestFullSync(std::shared_ptr<SearchIndexMetadataStore> index,
                                          WorkspaceSyncReason reason, const QString &rootDirectory)
{
    // The stored time is read and the policy asked before the pending request is touched. If the
    // read throws or the decision is to skip, an earlier request keeps its place and its timer.
    // For example, a start-up request waiting its 5 seconds survives a resume that is skipped as
    // fresh.
    const MkDateTime now = m_state->clock.now();
    const std::optional<MkDateTime> lastFullSyncAt =
        WorkspaceSyncMetadata::loadLastFullSyncAt(*index, rootDirectory);
    const WorkspaceSyncDecision decision =
        m_state->policy.decide(m_state->runningSync.has_value(), lastFullSyncAt, now, reason);
    if (decision.kind == WorkspaceSyncDecisionKind::skip) {
        return m_state->runningSync ? *m_state->runningSync : completedSyncFuture();
    }
    // Only now is the older request replaced: its future finishes without an error and without a
    // synchronisation.
    cancelPendingFullSync();
    auto request = std::make_shared<Request>();
    request->completion = std::make_shared<QPromise<void>>();
    request->completion->start();
    request->index = std::move(index);
    request->reason = reason;
    request->rootDirectory = rootDirectory;
    m_state->pendingRequest = request;
    const QFuture<void> future = request->completion->future();
    // With the default policy a manual refresh has delay 0 and starts here, while a resume has
    // 2000 ms and goes to the timer.
    if (decision.delay <= std::chrono::milliseconds(0)) {
        startAttempt(m_state);
    } else {
        m_state->pendingTimer->start(decision.delay);
    }
    return future;
}

void WorkspaceSyncCoordinator::cancelPendingFullSync()
{
    m_state->pendingTimer->cancel();
    // The slot is emptied before the promise is finished, so code that reacts to the finished
    // future finds no pending request.
    const std::shared_ptr<Request> request = std::move(m_state->pendingRequest);
    m_state->pendingRequest = nullptr;
    if (request) {
        completeSyncPromise(*request->completion, nullptr);
    }
}

bool WorkspaceSyncCoordinator::hasPendingRequest() const
{
    return m_state->pendingRequest != nullptr;
}

bool WorkspaceSyncCoordinator::isRunning() const
{
    return m_state->runningSync.has_value();
}

// Reached from the timer or straight from a request without delay. Cancelling the timer first
// covers the second way, and an empty slot ends the call.
void WorkspaceSyncCoordinator::startAttempt(const std::shared_ptr<State> &state)
{
    state->pendingTimer->cancel();
    const std::shared_ptr<Request> request = std::move(state->pendingRequest);
    state->pendingRequest = nullptr;
    if (!request) {
        return;
    }
    // A task left to finish on its own; it sets and clears the running attempt itself.
    QCoro::Task<void> running = runAttempt(state, request);
}

// Both pointers are taken by value so that the coroutine frame owns them across each suspension;
// references could dangle once the caller returns.
QCoro::Task<void> WorkspaceSyncCoordinator::runAttempt(std::shared_ptr<State> state,
                                                       std::shared_ptr<Request> request)
{
    auto running = std::make_shared<QPromise<void>>();
    running->start();
    // Set before the first suspension, so requests made while the job is still queued are skipped
    // and join this attempt.
    state->runningSync = running->future();
    std::exception_ptr error;
    try {
        Action job = [state, request] { return runAttemptJob(state, request); };
        co_await state->runExclusive(std::move(job));
    } catch (...) {
        // The error is kept rather than rethrown, because nobody awaits this task; it reaches
        // callers through the two promises below.
        error = std::current_exception();
    }
    // Idle again before anyone waiting hears of the end, so a request made then is decided anew.
    state->runningSync.reset();
    // Those who joined the attempt are told first, then the caller whose request started it. Both
    // get the same error, or none.
    completeSyncPromise(*running, error);
    completeSyncPromise(*request->completion, error);
}

QCoro::Task<void> WorkspaceSyncCoordinator::runAttemptJob(std::shared_ptr<State> state,
                                                          std::shared_ptr<Request> request)
{
    // False when no index is open or another process synchronises: the attempt ends quietly.
    Action guarded = [state, request] { return runGuardedAttempt(state, request); };
    // The boolean result is dropped, so a lease that was not obtained completes the request
    // without an error.
    co_await state->tryRunWithFullSyncLease(std::move(guarded));
}

QCoro::Task<void> WorkspaceSyncCoordinator::runGuardedAttempt(std::shared_ptr<State> state,
                                                              std::shared_ptr<Request> request)
{
    const MkDateTime now = state->clock.now();
    const std::optional<MkDateTime> lastFullSyncAt =
        WorkspaceSyncMetadata::loadLastFullSyncAt(*request->index, request->rootDirectory);
    // Passes false for the running flag because the running attempt is this one; the real flag
    // would skip every time. The delay is ignored, having been waited out already. Example: a
    // start-up request waits 5 seconds and another process stores a completion 2 seconds before it
    // runs; that age is under 30 minutes, so it is skipped. A manual refresh would still go ahead.
    const WorkspaceSyncDecision decision =
        state->policy.decide(false, lastFullSyncAt, now, request->reason);
    if (decision.kind == WorkspaceSyncDecisionKind::skip) {
        co_return; // Another process completed one while this request waited.
    }
    const bool completed = co_await state->syncRootNow(request->rootDirectory);
    // Nothing is stored for an incomplete run, so it can't make a later start-up or resume look
    // fresh.
    if (!completed) {
        co_return;
    }
    try {
        // The clock is read again so that freshness counts from the end of the synchronisation,
        // not from its start. A failed save is only logged: the index is already synchronised, and
        // the request still completes without an error.
        WorkspaceSyncMetadata::saveLastFullSyncAt(*request->index, request->rootDirectory,
                                                  state->clock.now());
    } catch (...) {
        mkLogCurrentException(QStringLiteral("search sync"),
                              QStringLiteral("Could not save workspace sync completion metadata"),
                              QStringLiteral("root=") + request->rootDirectory);
    }
}
