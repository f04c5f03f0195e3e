/*
 * Moves work between the local operation store and the cloud provider: a sync pass sends queued
 * changes out, and a poll brings remote changes in. The two give way to each other, as
 * scheduleSync waits for a running poll and startDeltaPoll defers while a pass runs or item
 * operations are open. A pass rereads the queues on each turn, serves item operations and
 * review-event batches one by one with no content upload beside them, and otherwise runs content
 * uploads in parallel, one per lane. The shared SyncPass carries running, finished and stopped
 * lanes between the methods. Work on a lane needs its IO lease first, and a failure ends as a
 * retry, a conflict or a dropped session.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/runtime/mk_cloud_http_deadline_policy.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_shared_future.h"
#include "logging/mk_app_logger.h"

#include <QTimer>

#include <QCoroFuture>

#include <cstdio>

namespace {

// Wait before the next look at a lane whose lease is held elsewhere, or at rows still marked as
// synchronizing.
constexpr std::chrono::seconds kBusyLaneRetry {1};

enum class FailureClass {
    authenticationRequired,
    providerKind,
    transport,
    format,
    other,
};

// Sorts a batch upload's failure into the rows the loop acts on.
FailureClass classifyBatchFailure(std::exception_ptr failure, MkCloudProviderErrorKind &kind)
{
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr, so the catch clauses
        // do the sorting.
        std::rethrow_exception(failure);
    } catch (const MkCloudProviderException &error) {
        // The out parameter is written for provider failures alone; in the other cases the
        // caller's preset value stays.
        kind = error.kind();
        return error.kind() == MkCloudProviderErrorKind::authenticationRequired
                   ? FailureClass::authenticationRequired
                   : FailureClass::providerKind;
    } catch (const MkCloudHttpTransportException &) {
        return FailureClass::transport;
    } catch (const MkFormatException &) {
        return FailureClass::format;
    } catch (const MkFileSystemException &) {
        // A lease time-out of the cache folder is one of these too.
        return FailureClass::format;
    } catch (...) {
        return FailureClass::other;
    }
}

} // namespace

// The item id wins over the path, so two saves of one item share a lane even if their paths
// differ. A row with id 42 gives "item:42"; a row without an id at "Decks/a.md" gives
// "path:Decks/a.md".
QString MkCloudRuntimeWorkerCore::fileSynchronizationLane(const MkCloudPendingContentMutation &operation)
{
    const MkCloudPendingMutation &row = mkCloudContentRow(operation);
    return row.itemId.isEmpty() ? QStringLiteral("path:") + row.remotePath
                                : QStringLiteral("item:") + row.itemId;
}

QString MkCloudRuntimeWorkerCore::itemSynchronizationLane(const MkCloudPendingItemOperation &operation)
{
    return QStringLiteral("path:") + operation.remotePath;
}

void MkCloudRuntimeWorkerCore::scheduleSyncOnNextTurn()
{
    // The zero timer runs the call from the event loop after the current work returns. Qt drops
    // the call if m_turnContext is destroyed first, so the captured pointer is not used after
    // that.
    QTimer::singleShot(0, m_turnContext.get(), [this] { scheduleSync(); });
}

// Starts a sync pass unless one is running, and is meant to be called freely. A call during a pass
// leaves a mark instead, and the pass starts a follow-up when it ends without a failure.
void MkCloudRuntimeWorkerCore::scheduleSync()
{
    State &state = m_state;
    if (state.closed || !state.networkAvailable) {
        return;
    }
    if (state.syncLoopRunning) {
        state.syncRerunRequested = true;
        return;
    }
    // An armed retry timer holds the pass back, so an unrelated call does not cut a back-off
    // short.
    if (deferForProviderCooldown() || state.retryTimer->isActive()) {
        return;
    }
    // A poll writes directory rows that a pass works with, so the pass waits for its end. The
    // waiter then calls this method again from the top, because the network, the cool-down or the
    // loop may have changed meanwhile.
    if (state.remoteChangePoll && !state.remoteChangePoll->isFinished()) {
        QFuture<void> poll = *state.remoteChangePoll;
        mkStartShared<void>([this, poll]() -> QCoro::Task<void> {
            try {
                co_await poll;
            } catch (...) {
                // The poll's failure ends the worker on its own.
            }
            scheduleSync();
        });
        return;
    }
    // Both flags are set before the task starts: calls from here on see a running loop, and a
    // rerun asked for during the pass is not wiped by this reset.
    state.syncLoopRunning = true;
    state.syncRerunRequested = false;
    state.syncLoop = startBackgroundTask(QStringLiteral("A cloud sync pass"), [this]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await syncPending();
        } catch (...) {
            failure = std::current_exception();
        }
        State &state = m_state;
        // After a close the flags stay as they are and a failure of the pass is dropped, so no new
        // pass starts from here.
        if (state.closed) {
            co_return;
        }
        // Cleared before the rethrow, as otherwise one failed pass would block all later ones. It
        // must also precede the scheduleSync call below, which would just set the rerun mark
        // again.
        state.syncLoopRunning = false;
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (state.syncRerunRequested) {
            state.syncRerunRequested = false;
            scheduleSync();
        }
    });
}

// Notes the lanes that must rest for the remainder of the pass and returns whether the whole pass
// has to end. It goes through the full list even after an ending result, so no stopped lane is
// missed.
bool MkCloudRuntimeWorkerCore::recordContentSyncResults(const QList<ContentSyncResult> &results,
                                                        QSet<QString> &stoppedLanes)
{
    bool ends = false;
    for (const ContentSyncResult &result : results) {
        switch (result.outcome) {
        case ContentSyncOutcome::synchronized:
            break;
        case ContentSyncOutcome::laneBlocked:
            stoppedLanes.insert(fileSynchronizationLane(result.operation));
            break;
        // A rate limit concerns more than this lane, so it stops the lane and ends the pass as
        // well.
        case ContentSyncOutcome::rateLimited:
            stoppedLanes.insert(fileSynchronizationLane(result.operation));
            ends = true;
            break;
        case ContentSyncOutcome::authenticationRequired:
            ends = true;
            break;
        }
    }
    return ends;
}

// Registers the lane as active and starts its upload without waiting for it. The caller must
// already hold the lease and have claimed the row; the outcome arrives in pass->finished, where
// awaitFirstUpload picks it up.
void MkCloudRuntimeWorkerCore::startContentUpload(const std::shared_ptr<SyncPass> &pass,
                                                  const QString &laneId,
                                                  const MkCloudPendingContentMutation &operation,
                                                  MkCloudIoLease lease)
{
    const MkCloudPendingMutation &row = mkCloudContentRow(operation);
    m_state.activeContentLanes.append({
        {QStringLiteral("laneId"), laneId},
        {QStringLiteral("operationId"), row.id},
        {QStringLiteral("kind"), std::holds_alternative<MkCloudPendingCardMutation>(operation)
                                     ? QStringLiteral("cardRating")
                                     : QStringLiteral("documentSave")},
        {QStringLiteral("remotePath"), row.remotePath},
        {QStringLiteral("itemName"), row.itemName},
    });
    // A weak pointer, because the pass itself holds the upload's future in running. A strong one
    // would tie the two together, and a pass that ended early on a failure would be kept alive by
    // its uploads.
    std::weak_ptr<SyncPass> weak = pass;
    pass->running.insert(laneId, mkStartShared<void>([this, weak, laneId, operation,
                                                      lease]() -> QCoro::Task<void> {
        std::optional<ContentSyncResult> result;
        std::exception_ptr failure;
        try {
            result = co_await synchronizeContentOperation(operation, lease);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::shared_ptr<SyncPass> pass = weak.lock();
        // The pass is gone, so nobody waits for this result.
        if (!pass) {
            co_return;
        }
        // The first failure of the pass is kept and later ones are dropped.
        if (failure && !pass->failure) {
            pass->failure = failure;
        }
        // A failed upload has no result, so a blocked one stands in for it. Without an entry here
        // awaitFirstUpload would never take the lane out of running, and draining the pass would
        // not end.
        pass->finished.append({laneId, result.value_or(ContentSyncResult {
                                          operation, ContentSyncOutcome::laneBlocked})});
        // The promise is taken out of the pass before it is finished. Finishing may resume the
        // waiter, which can put a new promise there, and clearing the field afterwards would lose
        // that one.
        if (std::shared_ptr<QPromise<void>> wake = std::exchange(pass->wake, nullptr)) {
            wake->finish();
        }
    }));
}

// Waits until at least one upload has reported, takes the oldest report and frees its lane. There
// must be a running or finished upload, or nothing would end the wait. The pass has room for one
// wake promise, so it supports one waiter at a time.
QCoro::Task<std::pair<QString, MkCloudRuntimeWorkerCore::ContentSyncResult>>
MkCloudRuntimeWorkerCore::awaitFirstUpload(std::shared_ptr<SyncPass> pass)
{
    // If a report is already there, no promise is made: an upload that finished before this call
    // would not wake it.
    while (pass->finished.isEmpty()) {
        pass->wake = std::make_shared<QPromise<void>>();
        pass->wake->start();
        QFuture<void> woken = pass->wake->future();
        co_await woken;
    }
    std::pair<QString, ContentSyncResult> first = pass->finished.takeFirst();
    // Freeing the lane lets the next turn start another operation on the same item or path.
    pass->running.remove(first.first);
    State &state = m_state;
    for (qsizetype index = 0; index < state.activeContentLanes.size(); ++index) {
        if (state.activeContentLanes.at(index).value(QStringLiteral("laneId")) == first.first) {
            state.activeContentLanes.removeAt(index);
            break;
        }
    }
    // Thrown after the lane is cleaned up, and cleared so that it is thrown once. It may stem from
    // a different upload than the one just taken, if both finished before this method resumed.
    if (pass->failure) {
        std::rethrow_exception(std::exchange(pass->failure, nullptr));
    }
    co_return first;
}

// Drains the pass, then records the results together, and returns true if one of them ends the
// pass. A failure leaves through awaitFirstUpload at once, without waiting for the uploads still
// running.
QCoro::Task<bool> MkCloudRuntimeWorkerCore::finishRunningUploads(std::shared_ptr<SyncPass> pass)
{
    QList<ContentSyncResult> results;
    while (!pass->running.isEmpty()) {
        results.append((co_await awaitFirstUpload(pass)).second);
    }
    m_state.activeContentLanes.clear();
    co_return recordContentSyncResults(results, pass->stoppedLanes);
}

// Runs one pass until the queues are empty, nothing can be started, or a result ends it. Each turn
// reads the store afresh, so operations queued during an upload are seen, and item operations
// among them go ahead of further content.
QCoro::Task<void> MkCloudRuntimeWorkerCore::syncPending()
{
    State &state = m_state;
    auto pass = std::make_shared<SyncPass>();
    std::exception_ptr failure;
    try {
        while (true) {
            if (state.closed) {
                // Uploads already started are allowed to finish; their verdict no longer matters
                // since the pass ends either way.
                co_await finishRunningUploads(pass);
                break;
            }
            // Leases live seconds: looking once a second within a pass finds every expired one
            // in time, and spares each finished upload a commit.
            if (const MkDateTime now = m_clock.now();
                !pass->recoveredAt || pass->recoveredAt->addSeconds(1) <= now) {
                state.store->recoverExpiredIoOperations(now, state.workspaceId);
                // The bound is inclusive: after a recovery at 12:00:00.000, a turn at 12:00:00.999
                // skips it and one at 12:00:01.000 runs it.
                pass->recoveredAt = now;
            }
            const QList<MkCloudPendingItemOperation> items = state.store->pendingItemOperations();
            const QList<MkCloudPendingReviewEventBatch> batches =
                state.store->pendingReviewEventBatches();
            QList<MkCloudPendingContentMutation> contents;
            for (const MkCloudPendingContentMutation &operation : state.store->pendingMutations()) {
                // Held-back saves are left out before the emptiness check, so a pass can end while
                // they still wait in the store.
                if (!state.heldBackDocumentSaveIds.contains(mkCloudContentRow(operation).id)) {
                    contents.append(operation);
                }
            }
            if (pass->running.isEmpty() && items.isEmpty() && batches.isEmpty()
                && contents.isEmpty()) {
                emitStatus();
                // The queues are empty, yet some rows are still marked as synchronizing. They may
                // return to the queue once their lease expires, so the pass looks again soon.
                if (state.store->hasSynchronizingOperations()) {
                    scheduleRetryTimer(kBusyLaneRetry);
                }
                break;
            }
            // A session that expires exactly now still counts as valid. It is reset before the
            // running uploads are awaited, and the queued rows stay in the store for a later pass.
            if (!state.session || state.session->expiresAt < m_clock.now()) {
                state.session.reset();
                if (!pass->running.isEmpty()) {
                    co_await finishRunningUploads(pass);
                }
                emitStatus(QStringLiteral("offline"));
                break;
            }
            if (!items.isEmpty() || !batches.isEmpty()) {
                // Item operations and batches can change paths and ids that uploads rely on, so
                // the uploads are drained first. If one of them ended the pass, nothing further is
                // served.
                if (!pass->running.isEmpty() && co_await finishRunningUploads(pass)) {
                    break;
                }
                // One operation per turn, with item operations before batches. Serving it may
                // change the rest of the queue, so the remaining entries of these lists are not
                // used.
                const bool goesOn = !items.isEmpty() ? co_await serveItemOperation(items.first())
                                                     : co_await serveReviewEventBatch(batches.first());
                if (goesOn) {
                    continue;
                }
                break;
            }
            for (const MkCloudPendingContentMutation &operation : contents) {
                if (pass->running.size() >= state.maximumFileLanes) {
                    break;
                }
                const QString lane = fileSynchronizationLane(operation);
                // Two saves of the item 42 both map to "item:42": the second is passed over while
                // the first runs and gets its chance on a later turn. A stopped lane stays closed
                // until the pass ends.
                if (pass->stoppedLanes.contains(lane) || pass->running.contains(lane)) {
                    continue;
                }
                // The lease and the claim in one commit: both or neither.
                const std::optional<MkCloudIoLease> lease = tryAcquireIoLease(
                    lane, QStringLiteral("contentSync"), mkCloudContentRow(operation).id);
                // Without a lease the lane is skipped but not marked as stopped, which is how the
                // check below can tell a busy lane from a failed one.
                if (!lease) {
                    continue;
                }
                // The claim counted this attempt.
                MkCloudPendingContentMutation claimed = operation;
                // The local copy was read before the claim, so its count is raised to match the
                // stored row. The visit covers both row types of the variant.
                std::visit([](auto &row) { ++row.attemptCount; }, claimed);
                startContentUpload(pass, lane, claimed, *lease);
            }
            // Content is waiting but nothing could be started, so waiting for an upload here would
            // never end.
            if (pass->running.isEmpty()) {
                emitStatus();
                if (!contents.isEmpty()) {
                    // Only lanes held elsewhere or still syncing call for a quick look again;
                    // lanes this pass stopped keep the back-off their failures armed.
                    const bool busyElsewhere = std::any_of(
                        contents.cbegin(), contents.cend(), [&pass](const auto &operation) {
                            return !pass->stoppedLanes.contains(fileSynchronizationLane(operation));
                        });
                    if (busyElsewhere || state.store->hasSynchronizingOperations()) {
                        scheduleRetryTimer(kBusyLaneRetry);
                    }
                }
                break;
            }
            // One finished upload is enough to turn the loop again, which refills the free lane or
            // lets a newly queued item operation go first.
            const std::pair<QString, ContentSyncResult> first = co_await awaitFirstUpload(pass);
            if (recordContentSyncResults({first.second}, pass->stoppedLanes)) {
                // The other uploads are still awaited, so that their results are recorded before
                // the pass closes.
                co_await finishRunningUploads(pass);
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // This clean-up runs for a good pass and a failed one alike, which is why the failure is
    // rethrown after it.
    state.activeContentLanes.clear();
    state.store->compactCompletedOperations();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Serves one create, rename or other item operation and returns true if the pass may go on. The
// operation is taken by value because the coroutine outlives the caller's list entry across its
// waits.
QCoro::Task<bool> MkCloudRuntimeWorkerCore::serveItemOperation(MkCloudPendingItemOperation operation)
{
    State &state = m_state;
    const std::optional<MkCloudIoLease> lease =
        tryAcquireIoLease(itemSynchronizationLane(operation), QStringLiteral("itemMutation"));
    if (!lease) {
        emitStatus();
        scheduleRetryTimer(kBusyLaneRetry);
        co_return false;
    }
    if (!state.store->tryMarkItemOperationSyncing(operation.id)) {
        // The row can no longer be claimed, perhaps because it changed since it was read. The
        // lease is given back by hand, as runWithIoLease is not reached, and the pass moves on to
        // a fresh read.
        state.store->releaseIoLease(*lease);
        co_return true;
    }
    ++operation.attemptCount;
    // The failure is carried out of the catch block because C++ forbids co_await inside a handler,
    // and some of the answers below need to wait. The Handling value serves the same end.
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<void>()> action = [this, operation]() -> QCoro::Task<void> {
            co_await synchronizeItemOperation(operation);
        };
        co_await runWithIoLease(*lease, std::move(action));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return true;
    }
    enum class Handling { retry, conflict, adopt, retargetCreate, retargetArchive };
    // Conflict is the starting value, so it holds for failures that no branch below reassigns: a
    // missing item, a stale revision, an oversized response or an unknown exception.
    Handling handling = Handling::conflict;
    const bool isCreate = operation.kind == MkCloudItemMutationKind::createFile
                          || operation.kind == MkCloudItemMutationKind::createFolder;
    try {
        std::rethrow_exception(failure);
    } catch (const MkCloudProviderException &error) {
        switch (error.kind()) {
        case MkCloudProviderErrorKind::authenticationRequired:
            // The row goes back to retry rather than to conflict, since nothing is wrong with the
            // operation itself. The pass ends, because the next operation would need the same
            // session.
            dropSession(true);
            state.store->markItemOperationRetry(operation.id, MkCloudOperationStore::safeError(failure));
            emitGeneral(MkCloudRuntimeEventKind::authenticationRequired, error.message());
            emitStatus(QStringLiteral("offline"));
            co_return false;
        case MkCloudProviderErrorKind::nameConflict:
            if (isCreate) {
                // Other queued operations that name this create as their dependency decide the
                // answer. If create A has a move B with dependencyId A, the existing item is
                // checked for adoption; with no such B, the create is retargeted.
                const QList<MkCloudPendingItemOperation> queued = state.store->queuedItemOperations();
                const bool hasDependents = std::any_of(
                    queued.cbegin(), queued.cend(), [&operation](const MkCloudPendingItemOperation &other) {
                        return other.id != operation.id && other.dependencyId == operation.id;
                    });
                handling = hasDependents ? Handling::adopt : Handling::retargetCreate;
            } else if (operation.kind == MkCloudItemMutationKind::rename && operation.dependencyId
                       && operation.id.contains(QLatin1String(":archive:"))) {
                // Both signs are needed, the dependency and the marker in the id. A rename that
                // lacks either is retried under its own name.
                handling = Handling::retargetArchive;
            } else {
                handling = Handling::retry;
            }
            break;
        case MkCloudProviderErrorKind::responseTooLarge:
        case MkCloudProviderErrorKind::notFound:
        case MkCloudProviderErrorKind::staleRevision:
            break;
        default:
            // Provider errors not listed above are taken as passing ones.
            handling = Handling::retry;
        }
    } catch (const MkCloudHttpTransportException &error) {
        // A refused certificate does not heal by waiting: the user has to look at it.
        const bool tls = error.networkError() == QNetworkReply::SslHandshakeFailedError;
        handling = tls ? Handling::conflict : Handling::retry;
    } catch (const MkTimeoutException &) {
        handling = Handling::retry;
    } catch (...) {
    }
    switch (handling) {
    case Handling::adopt:
        // Adoption succeeds if the existing item matches, and then the pass goes on. Otherwise the
        // row becomes a conflict with its own message in place of the provider's name conflict.
        if (co_await adoptMatchingCreatedItem(operation)) {
            co_return true;
        }
        markItemOperationConflict(
            operation, std::make_exception_ptr(MkStateException(QStringLiteral(
                           "A required archive name already exists with different content or type."))));
        co_return false;
    case Handling::retargetCreate:
        co_await retargetConflictingCreate(operation);
        co_return true;
    case Handling::retargetArchive:
        co_await retargetConflictingDailyArchiveMove(operation);
        co_return true;
    case Handling::retry:
        // Retry and conflict both end the pass, so the operations behind this one are not tried
        // right after its failure.
        scheduleItemOperationRetry(operation, failure);
        break;
    case Handling::conflict:
        markItemOperationConflict(operation, failure);
        break;
    }
    co_return false;
}

// Uploads one review-event batch along the same path as serveItemOperation and returns true if the
// pass may go on. Unlike there, a batch put into conflict does not end the pass.
QCoro::Task<bool> MkCloudRuntimeWorkerCore::serveReviewEventBatch(MkCloudPendingReviewEventBatch batch)
{
    State &state = m_state;
    const std::optional<MkCloudIoLease> lease =
        tryAcquireIoLease(QStringLiteral("path:") + batch.remotePath, QStringLiteral("reviewEventUpload"));
    if (!lease) {
        emitStatus();
        scheduleRetryTimer(kBusyLaneRetry);
        co_return false;
    }
    // A lost claim is no failure: the lease is returned and the pass reads the queue again.
    if (!state.store->tryMarkReviewEventBatchSyncing(batch.id)) {
        state.store->releaseIoLease(*lease);
        co_return true;
    }
    ++batch.attemptCount;
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<void>()> action = [this, batch]() -> QCoro::Task<void> {
            co_await synchronizeReviewEventBatch(batch);
        };
        co_await runWithIoLease(*lease, std::move(action));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return true;
    }
    // A preset for failures that do not come from the provider; it is read in the providerKind
    // case alone, where the classifier has set it.
    MkCloudProviderErrorKind kind = MkCloudProviderErrorKind::other;
    switch (classifyBatchFailure(failure, kind)) {
    case FailureClass::authenticationRequired:
        dropSession(true);
        state.store->markReviewEventBatchRetry(batch.id, MkCloudOperationStore::safeError(failure));
        emitGeneral(MkCloudRuntimeEventKind::authenticationRequired, mkExceptionText(failure));
        emitStatus(QStringLiteral("offline"));
        co_return false;
    case FailureClass::providerKind:
        // Sending the same batch again would meet the same limit, so it is set aside as a conflict
        // and the pass continues with other work.
        if (kind == MkCloudProviderErrorKind::responseTooLarge) {
            markReviewEventBatchConflict(batch, failure);
            co_return true;
        }
        scheduleReviewEventBatchRetry(batch, failure);
        co_return false;
    // This class also takes in local file system failures, which are therefore set aside and not
    // retried.
    case FailureClass::format:
        markReviewEventBatchConflict(batch, failure);
        co_return true;
    case FailureClass::transport:
    case FailureClass::other:
        scheduleReviewEventBatchRetry(batch, failure);
        co_return false;
    }
    co_return false;
}

namespace {

const QString kDetectionStateKey = QStringLiteral("review_event_detection_folders_v1");
const QString kReviewLogPresentStateKey = QStringLiteral("review_event_log_present_v2");
// Short wait of the poll while it gives way to a sync pass, and before it reads a page again whose
// parents were unknown.
constexpr std::chrono::seconds kPollDeferral {5};
// Ten minutes between two compaction runs of the daily logs.
constexpr std::chrono::seconds kReviewEventMaintenancePeriod {600};

} // namespace

// Arms the poll timer and replaces one already armed, so at most one poll is pending. Without a
// delay the configured interval applies; without an interval or a session nothing is armed.
void MkCloudRuntimeWorkerCore::scheduleDeltaPoll(std::optional<std::chrono::milliseconds> delay,
                                                 bool bypassSharedSchedule)
{
    State &state = m_state;
    if (state.closed || !state.networkAvailable || !state.deltaPollingInterval || !state.session) {
        return;
    }
    state.remoteChangePollTimer->cancel();
    // Stored beside the timer because the choice belongs to the poll that this timer will start.
    state.pollBypassesSharedSchedule = bypassSharedSchedule;
    state.remoteChangePollTimer->start(delay.value_or(*state.deltaPollingInterval));
}

// Starts a poll if none is running, or arms a later one if the moment is wrong. The actual work is
// in pollDelta.
void MkCloudRuntimeWorkerCore::startDeltaPoll(bool bypassSharedSchedule)
{
    State &state = m_state;
    if (state.closed || !state.networkAvailable
        || (state.remoteChangePoll && !state.remoteChangePoll->isFinished())) {
        return;
    }
    state.remoteChangePollTimer->cancel();
    // Open or conflicting item operations mean that the local directory is ahead of the remote
    // one. Applying a remote page now could undo what they have not sent yet, so the poll is put
    // off.
    if (state.syncLoopRunning || !state.store->pendingItemOperations().isEmpty()
        || !state.store->itemOperationConflicts().isEmpty()) {
        scheduleDeltaPoll(std::chrono::milliseconds(kPollDeferral));
        return;
    }
    const MkDateTime now = m_clock.now().toUtc();
    if (const std::optional<MkDateTime> blocked = m_coordinator->blockedUntil(now)) {
        // Rounds up to whole milliseconds, so the timer does not fire before the block ends. With
        // 1500 microseconds left, (1500 + 999) / 1000 gives 2 ms, where plain division would give
        // 1.
        const qint64 left = (blocked->microsecondsSinceEpoch() - now.microsecondsSinceEpoch() + 999) / 1000;
        scheduleDeltaPoll(std::chrono::milliseconds(std::max<qint64>(left, 0)));
        return;
    }
    state.remoteChangePoll = startBackgroundTask(
        QStringLiteral("A remote change poll"), [this, bypassSharedSchedule]() -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                co_await pollDelta(bypassSharedSchedule);
            } catch (...) {
                failure = std::current_exception();
            }
            State &state = m_state;
            // pollDelta may have armed a shorter wait of its own, which must not be replaced by
            // the full interval. After a dropped session nothing is armed.
            if (!state.closed && state.session && !state.remoteChangePollTimer->isActive()) {
                scheduleDeltaPoll();
            }
            // Rethrown after the next poll is armed, so the failure still reaches the background
            // task without costing the schedule.
            if (failure) {
                std::rethrow_exception(failure);
            }
        });
}

// Reads one page of remote changes under a lease, applies it to the stored directory, and then
// sees to review-event upkeep. Failures inside the leased part end as a status or a session event
// instead of an exception.
QCoro::Task<void> MkCloudRuntimeWorkerCore::pollDelta(bool bypassSharedSchedule)
{
    State &state = m_state;
    if (!state.session || state.session->expiresAt < m_clock.now()) {
        dropSession(true);
        emitGeneral(MkCloudRuntimeEventKind::authenticationRequired,
                    QStringLiteral("The cloud provider session expired."));
        emitStatus(QStringLiteral("offline"));
        co_return;
    }
    const QString cursorKey = m_provider->changeCursorStateKey();
    // A refused reservation ends the poll quietly, and startDeltaPoll arms the next one. The
    // bypass is for reading a page again soon after, when the interval's reservation has already
    // been used.
    if (!bypassSharedSchedule && state.deltaPollingInterval
        && !m_coordinator->tryReserveScan(*state.deltaPollingInterval, cursorKey, scanKey())) {
        co_return;
    }
    // The fixed lane name allows one change scan at a time for all who share these leases.
    const std::optional<MkCloudIoLease> lease =
        tryAcquireIoLease(QStringLiteral("workspace:change-scan"), QStringLiteral("changeScan"));
    if (!lease) {
        co_return;
    }
    // Held through a shared pointer because the closure is moved into runWithIoLease, while this
    // method reads the flag after it ends.
    auto reviewHistoryChanged = std::make_shared<bool>(false);
    std::function<QCoro::Task<void>()> poll = [this, cursorKey,
                                                reviewHistoryChanged]() -> QCoro::Task<void> {
        State &state = m_state;
        const std::optional<QString> cursor = state.store->runtimeState(cursorKey);
        const MkCloudProviderChangeBatch page =
            co_await m_provider->loadChanges(!cursor, state.rootItemId, cursor);
        // Without a stored cursor this is a first poll: it takes the starting point and applies no
        // changes.
        if (!cursor) {
            // Changes from before the first poll are what the listings already show.
            state.store->setRuntimeState(cursorKey, page.cursor);
            co_return;
        }
        QList<MkCloudDirectoryDeltaEntry> entries;
        for (const MkCloudProviderChange &change : page.changes) {
            // Review-history changes stay out of the directory. They set a flag that becomes one
            // event at the end, however many there are on the page.
            if (isReviewHistoryProviderChange(change)) {
                *reviewHistoryChanged = true;
                continue;
            }
            try {
                entries.append(directoryDeltaEntry(change));
            } catch (const MkArgumentException &) {
                // Only a path outside the workspace fails here; the rest of the page goes on.
                logSkippedRemoteChange(change.path.value_or(QString()),
                                       QStringLiteral("its path leaves the workspace"));
            }
        }
        // Collected after the page has arrived, so files opened during the request are protected
        // too.
        const QSet<QString> protectedPaths = allOpenFileWorkingSet();
        MkCloudDirectoryDeltaApplyResult result;
        // The page and its cursor commit together, so the feed moves on exactly once.
        state.store->inOneTransaction([&](MkSqliteDatabase &) {
            result = state.store->applyDirectoryDelta(entries, protectedPaths, state.rootItemId,
                                                      state.workspaceId);
            // With a parent still unknown the cursor stays where it was, so the next poll gets
            // this page again and no entry is passed over.
            if (result.unresolvedParentItemIds.isEmpty()) {
                state.store->setRuntimeState(cursorKey, page.cursor);
            }
        });
        for (const MkCloudSkippedDeltaEntry &skipped : result.skipped) {
            logSkippedRemoteChange(skipped.remotePath, skipped.reason);
        }
        if (!result.unresolvedParentItemIds.isEmpty()) {
            // The same page again, from the same cursor, once the parents may be known.
            scheduleDeltaPoll(std::chrono::milliseconds(kPollDeferral), true);
            co_return;
        }
        if (!result.changes.isEmpty()) {
            emitGeneral(MkCloudRuntimeEventKind::remoteChanges, std::nullopt, std::nullopt,
                        result.changes);
            pruneSnapshots();
        }
    };
    // Set when the leased part ends without an exception. That includes its early returns, so
    // upkeep also follows a first poll.
    bool polled = false;
    try {
        co_await runWithIoLease(*lease, std::move(poll));
        polled = true;
    } catch (const MkCloudProviderException &error) {
        switch (error.kind()) {
        case MkCloudProviderErrorKind::authenticationRequired:
            dropSession(true);
            emitGeneral(MkCloudRuntimeEventKind::authenticationRequired, error.message());
            emitStatus(QStringLiteral("offline"));
            break;
        case MkCloudProviderErrorKind::cursorExpired:
            // With the key gone, the next poll counts as a first one and takes a new starting
            // cursor instead of failing on the old one again.
            state.store->removeRuntimeState(cursorKey);
            break;
        case MkCloudProviderErrorKind::transient:
            emitStatus(networkStatusMessage());
            break;
        case MkCloudProviderErrorKind::responseTooLarge:
            emitStatus(error.message());
            break;
        // Other provider errors pass without a status; the next scheduled poll tries again.
        default:
            break;
        }
    } catch (const MkCloudHttpTransportException &) {
        emitStatus(networkStatusMessage());
    } catch (const MkTimeoutException &) {
        emitStatus(networkStatusMessage());
    } catch (...) {
        emitStatus(MkCloudOperationStore::safeError(std::current_exception()));
    }
    if (!polled) {
        co_return;
    }
    co_await runReviewEventMaintenanceIfDue();
    // Sent after the upkeep, so listeners react once the daily logs have been dealt with.
    if (*reviewHistoryChanged) {
        emitGeneral(MkCloudRuntimeEventKind::reviewHistoryChanged);
    }
}

void MkCloudRuntimeWorkerCore::logSkippedRemoteChange(const QString &remotePath,
                                                      const QString &reason) const
{
    // The log is a plain file that support sees: names stay out, only the path's shape and
    // its "." and ".." segments, which are what may be wrong with it.
    QStringList shape;
    for (const QString &segment :
         QString(remotePath).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'))) {
        shape.append(segment == QLatin1String(".") || segment == QLatin1String("..")
                         ? segment
                         : segment.isEmpty() ? QString() : QStringLiteral("*"));
    }
    MkAppLogger::error(QStringLiteral("A remote change was skipped: ") + reason,
                       QStringLiteral("cloud runtime"),
                       MkAppLogExtras {.details = QStringLiteral("provider ") + m_provider->providerId()
                                                  + QStringLiteral(", path ")
                                                  + shape.join(QLatin1Char('/'))});
}

QString MkCloudRuntimeWorkerCore::networkStatusMessage() const
{
    return m_state.networkAvailable ? QStringLiteral("retrying") : QStringLiteral("offline");
}

// Turns a provider change, which may lack an id, parent or name, into a full directory entry. Gaps
// are filled from the stored entry or from the path. An invalid path throws, and pollDelta skips
// that change.
MkCloudDirectoryDeltaEntry MkCloudRuntimeWorkerCore::directoryDeltaEntry(const MkCloudProviderChange &change)
{
    State &state = m_state;
    const std::optional<QString> remotePath =
        change.path && !change.path->isEmpty() ? std::optional(validRemotePath(*change.path))
                                               : std::nullopt;
    std::optional<MkCloudDirectoryEntry> known;
    // An id is looked up by id alone, since after a rename or move the path may belong to another
    // item. The path serves changes that come without an id.
    if (!change.itemId.isEmpty()) {
        known = state.store->directoryEntryForItemId(change.itemId);
    } else if (remotePath) {
        known = state.store->directoryEntry(*remotePath);
    }
    MkCloudDirectoryDeltaEntry entry;
    entry.itemId = !change.itemId.isEmpty() ? change.itemId : known ? known->itemId : QString();
    if (change.parentItemId) {
        entry.parentItemId = change.parentItemId;
    } else if (remotePath) {
        const QString parent = parentRemotePath(*remotePath);
        // An item at the top level has no parent path and hangs under the root id. For
        // "Decks/a.md" the id of "Decks" is looked up in the stored directory.
        entry.parentItemId = parent.isEmpty() ? std::optional(state.rootItemId)
                                              : state.store->directoryItemId(parent);
    }
    // The order matters: the change's own name is the newest, the stored one comes next, and the
    // last path segment is the fallback, such as "a.md" from "Decks/a.md".
    if (!change.name.isEmpty()) {
        entry.name = change.name;
    } else if (known) {
        entry.name = known->itemName;
    } else if (remotePath) {
        entry.name = remotePath->section(QLatin1Char('/'), -1);
    }
    // A change may arrive without the folder mark, as a deletion can, so a stored folder stays a
    // folder.
    entry.isFolder = change.isFolder || (known && known->isFolder);
    entry.deleted = change.deleted;
    entry.eTag = change.eTag;
    entry.webUrl = change.webUrl;
    entry.size = change.size;
    entry.modifiedAt = change.modifiedAt;
    return entry;
}

// Recognizes changes to the review-event folders by path, by remembered folder ids, or by name
// under a known parent. The later tests are there for changes that carry no path.
bool MkCloudRuntimeWorkerCore::isReviewHistoryProviderChange(const MkCloudProviderChange &change) const
{
    const State &state = m_state;
    if (change.path) {
        // Brings the path to one form before comparing: "\.Mnemark\Review-Events\x" becomes
        // ".mnemark/review-events/x".
        QString path = QString(*change.path).replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (path.startsWith(QLatin1Char('/'))) {
            path.remove(0, 1);
        }
        path = path.toLower();
        // The folder itself and its contents are tested apart. The closing slash keeps a neighbour
        // such as ".mnemark/review-events-old" from matching.
        if (path == QLatin1String(".mnemark/review-events")
            || path.startsWith(QLatin1String(".mnemark/review-events/"))) {
            return true;
        }
    }
    // Covers the remembered folders and their direct children; deeper items match if their own
    // parent folder is in the set.
    if (state.reviewEventFolderItemIds.contains(change.itemId)
        || (change.parentItemId && state.reviewEventFolderItemIds.contains(*change.parentItemId))) {
        return true;
    }
    const QString name = change.name.toLower();
    // The metadata folder itself counts too, since its creation, move or removal affects the
    // review events inside it.
    if (change.parentItemId == state.rootItemId && name == QLatin1String(".mnemark")) {
        return true;
    }
    return change.parentItemId == state.metadataFolderItemId && name == QLatin1String("review-events");
}

// Compacts the daily logs at most once per period, and only with a valid session and a stored mark
// that a review log is present.
QCoro::Task<void> MkCloudRuntimeWorkerCore::runReviewEventMaintenanceIfDue()
{
    State &state = m_state;
    const MkDateTime now = m_clock.now().toUtc();
    if (!state.session || state.session->expiresAt < now
        || state.store->runtimeState(kReviewLogPresentStateKey) != QLatin1String("1")) {
        co_return;
    }
    // After a run at 12:00:00, a poll at 12:09:59 returns here and one at 12:10:00 goes on. The
    // time is kept in memory, so with no earlier run the first eligible poll starts one.
    if (state.lastReviewEventMaintenanceAt
        && now.microsecondsSinceEpoch() - state.lastReviewEventMaintenanceAt->microsecondsSinceEpoch()
               < std::chrono::microseconds(kReviewEventMaintenancePeriod).count()) {
        co_return;
    }
    // Stamped before the work starts, so a failed run also waits out the full period instead of
    // repeating at each poll.
    state.lastReviewEventMaintenanceAt = now;
    try {
        co_await compactReviewEventDailyLogs(now);
    } catch (...) {
        const QString line = QStringLiteral("Could not compact cloud review-event daily logs for ")
                             + state.workspaceId + QStringLiteral(": ")
                             + MkCloudOperationStore::safeError(std::current_exception());
        // A failure is reported and goes no further, so pollDelta can still send its
        // review-history event.
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
}

// Loads the folder ids that isReviewHistoryProviderChange compares with. Missing, empty or
// otherwise versioned text leaves the current state as it is.
void MkCloudRuntimeWorkerCore::restoreReviewEventDetectionState()
{
    State &state = m_state;
    try {
        const std::optional<QString> text = state.store->runtimeState(kDetectionStateKey);
        if (!text || text->isEmpty()) {
            return;
        }
        const QVariantMap saved = mkCloudMessageFromJsonText(*text, QStringLiteral("detection state"));
        if (mkCloudMessageInteger(saved.value(QStringLiteral("version"))) != 1) {
            return;
        }
        const QVariant metadata = saved.value(QStringLiteral("metadataFolderItemId"));
        // A stored null means that the folder is unknown, so anything but a string becomes an
        // absent id and not an empty one.
        state.metadataFolderItemId = metadata.typeId() == QMetaType::QString
                                         ? std::optional(metadata.toString())
                                         : std::nullopt;
        const QVariant folders = saved.value(QStringLiteral("treeFolderItemIds"));
        if (folders.typeId() == QMetaType::QVariantList) {
            // Entries that are not strings are passed over, and the ids are added to those already
            // in the set.
            for (const QVariant &id : folders.toList()) {
                if (id.typeId() == QMetaType::QString) {
                    state.reviewEventFolderItemIds.insert(id.toString());
                }
            }
        }
    } catch (...) {
        // A damaged state is rebuilt by the next review-event scan.
    }
}

void MkCloudRuntimeWorkerCore::saveReviewEventDetectionState()
{
    State &state = m_state;
    // QSet has no fixed order, so the ids are sorted to give the same text for the same folders.
    QStringList folders(state.reviewEventFolderItemIds.cbegin(), state.reviewEventFolderItemIds.cend());
    folders.sort();
    QVariantMap saved;
    // Must match the version that restoreReviewEventDetectionState accepts, or the saved state is
    // ignored on the next load.
    saved.insert(QStringLiteral("version"), 1);
    saved.insert(QStringLiteral("metadataFolderItemId"), mkCloudMessageValue(state.metadataFolderItemId));
    saved.insert(QStringLiteral("treeFolderItemIds"), QVariant(folders).toList());
    state.store->setRuntimeState(kDetectionStateKey, mkCloudMessageJsonText(saved));
}
