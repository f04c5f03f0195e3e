/*
 * Turns the worker's state into messages, watches the link to the cloud provider and manages the
 * files of the cloud cache. Events are completed in publishEvent and go on to the port and the
 * mailbox, unless a capture or a hold redirects them. Reachability is proven by a probe: success
 * starts synchronization and polling, failure repeats the probe after growing delays. New cache
 * files are written and recorded under the same cross-process lock that pruning takes, so pruning
 * cannot delete a file in between. Cooldowns live in the request coordinator and delay both probes
 * and retries.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_shared_future.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace {

constexpr std::chrono::seconds kPublicationLeaseTimeout {5};
constexpr std::chrono::seconds kReachabilityRetryCap {60};
const QString kCooldownStateKey = QStringLiteral("provider_rate_limit_cooldown_until");
const QString kSessionExpiredMessage = QStringLiteral("The cloud provider session expired.");

// Maps the status of a stored operation to the queue-entry state with the same text code. A status
// without such a counterpart throws with the caller's message, so a resolved row cannot pass as a
// waiting one.
template <typename Status>
MkCloudSyncQueueEntryState queueState(Status status, const QString &resolvedFailure)
{
    const std::optional<MkCloudSyncQueueEntryState> state =
        mkCloudEnumFromCode<MkCloudSyncQueueEntryState>(toCode(status));
    if (!state) {
        throw MkStateException(resolvedFailure);
    }
    return *state;
}

// Rounds up to whole milliseconds, so a timer armed with the result does not fire before the
// moment it waits for: 1,500 microseconds give (1500 + 999) / 1000 = 2 ms, and 2,000 also give 2
// ms.
std::chrono::milliseconds millisecondsBetween(const MkDateTime &from, const MkDateTime &to)
{
    return std::chrono::milliseconds(
        (to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch() + 999) / 1000);
}

} // namespace

// Gives no value only when the file does not exist; one that exists but cannot be opened throws.
// Callers treat a missing file as "no copy to compare", and an unreadable one must not be taken
// for that.
std::optional<QByteArray> MkCloudRuntimeWorkerCore::readFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists()) {
            return std::nullopt;
        }
        throw MkFileSystemException(QStringLiteral("Could not read file"), path, file.errorString());
    }
    return file.readAll();
}

// Publishes an event about one save or rating. The counts are read from the store during the call,
// so callers change the row first and emit afterwards; otherwise listeners would get the totals
// from before the change.
void MkCloudRuntimeWorkerCore::emitEvent(MkCloudRuntimeEventKind kind,
                                         const MkCloudPendingContentMutation &operation,
                                         const std::optional<QString> &message,
                                         const std::optional<MkCloudSourceSnapshot> &snapshot)
{
    const MkCloudPendingMutation &base = mkCloudContentRow(operation);
    const MkCloudOperationStore::Counts counts = m_state.store->unresolvedCounts();
    publishEvent({
        {QStringLiteral("kind"), toCode(kind)},
        {QStringLiteral("workspaceId"), m_state.workspaceId},
        {QStringLiteral("operationId"), base.id},
        {QStringLiteral("operationOriginInstanceId"), mkCloudMessageValue(base.originInstanceId)},
        {QStringLiteral("remotePath"), base.remotePath},
        {QStringLiteral("snapshot"), snapshot ? QVariant(snapshot->toMessage()) : QVariant()},
        {QStringLiteral("message"), mkCloudMessageValue(message)},
        {QStringLiteral("pendingCount"), counts.pending},
        {QStringLiteral("conflictCount"), counts.conflicts},
    });
}

void MkCloudRuntimeWorkerCore::emitGeneral(MkCloudRuntimeEventKind kind,
                                           const std::optional<QString> &message,
                                           const std::optional<QString> &operationOriginInstanceId,
                                           const QList<MkCloudRemoteChange> &remoteChanges)
{
    const MkCloudOperationStore::Counts counts = m_state.store->unresolvedCounts();
    publishEvent({
        {QStringLiteral("kind"), toCode(kind)},
        {QStringLiteral("workspaceId"), m_state.workspaceId},
        {QStringLiteral("remoteChanges"), mkCloudMessageList(remoteChanges)},
        {QStringLiteral("message"), mkCloudMessageValue(message)},
        {QStringLiteral("operationOriginInstanceId"), mkCloudMessageValue(operationOriginInstanceId)},
        {QStringLiteral("pendingCount"), counts.pending},
        {QStringLiteral("conflictCount"), counts.conflicts},
    });
}

void MkCloudRuntimeWorkerCore::emitStatus(const std::optional<QString> &message)
{
    publishEvent(statusMessage(message));
}

QVariantMap MkCloudRuntimeWorkerCore::statusMessage(const std::optional<QString> &message)
{
    const MkCloudOperationStore::Counts counts = m_state.store->unresolvedCounts();
    return {
        {QStringLiteral("kind"), toCode(MkCloudRuntimeEventKind::status)},
        {QStringLiteral("workspaceId"), m_state.workspaceId},
        {QStringLiteral("isConnected"), isProviderConnected()},
        {QStringLiteral("message"), mkCloudMessageValue(message)},
        {QStringLiteral("pendingCount"), counts.pending},
        {QStringLiteral("conflictCount"), counts.conflicts},
    };
}

// Fills in what the publisher left out and keeps values already present, so an event with an id
// keeps it. A new id joins the coordinator generation and a running number: generation "g1" at
// sequence 7 gives "g1:7" and leaves 8 for the next event.
QVariantMap MkCloudRuntimeWorkerCore::completedEvent(QVariantMap event)
{
    if (event.value(QStringLiteral("kind")) == QLatin1String("status")
        && !event.contains(QStringLiteral("isConnected"))) {
        event.insert(QStringLiteral("isConnected"), isProviderConnected());
    }
    if (!event.contains(QStringLiteral("sourceInstanceId"))) {
        event.insert(QStringLiteral("sourceInstanceId"), m_state.instanceId);
    }
    if (!event.contains(QStringLiteral("eventId"))) {
        event.insert(QStringLiteral("eventId"), m_state.coordinatorGeneration + QLatin1Char(':')
                                                    + QString::number(m_state.eventSequence++));
    }
    return event;
}

// Applies a store change and publishes the resulting status as one unit. If the change throws, the
// transaction call does not return normally and nothing is sent to the port.
void MkCloudRuntimeWorkerCore::changeAndEmitStatus(const std::function<void()> &change,
                                                   StoreFlush flush)
{
    State &state = m_state;
    // An outer publishTogether or captureEvents already decides where events go. Capturing again
    // here would replace the outer list and clear it at the end, losing what it had gathered.
    if (state.heldMailboxEvents || state.capturedEvents) {
        change();
        emitStatus();
        return;
    }
    // The mailbox lives in the store's file: the change and its status event commit together,
    // and reach the port once they have.
    QList<QVariantMap> events;
    const auto body = [&](MkSqliteDatabase &database) {
        events = captureEvents([&] {
            change();
            emitStatus();
        });
        MkCloudRuntimeMailbox::appendEventsWithin(database, events, m_clock);
    };
    if (flush == StoreFlush::leftToNextCommit) {
        state.store->inOneUnflushedTransaction(body);
    } else {
        state.store->inOneTransaction(body);
    }
    for (const QVariantMap &event : std::as_const(events)) {
        m_eventPort.send(event);
    }
}

// Completes the event first, so the port and the mailbox carry the same id. An active capture
// takes the event and sends nothing; a hold lets it reach the port at once and delays just the
// mailbox row; with neither, both get it immediately.
void MkCloudRuntimeWorkerCore::publishEvent(QVariantMap event)
{
    event = completedEvent(std::move(event));
    if (m_state.capturedEvents) {
        m_state.capturedEvents->append(event);
        return;
    }
    m_eventPort.send(event);
    if (m_state.heldMailboxEvents) {
        m_state.heldMailboxEvents->append(event);
    } else {
        m_state.mailbox->appendEvent(event);
    }
}

// Collects the mailbox rows of several events so that they are appended in one call. A nested call
// only runs its function, because the outermost one owns the list and writes it.
void MkCloudRuntimeWorkerCore::publishTogether(const std::function<void()> &publish)
{
    if (m_state.heldMailboxEvents) {
        publish();
        return;
    }
    m_state.heldMailboxEvents.emplace();
    std::exception_ptr failure;
    try {
        publish();
    } catch (...) {
        // The failure is kept until the rows are written: events published before it have already
        // reached the port, so the mailbox must receive them too.
        failure = std::current_exception();
    }
    const QList<QVariantMap> events = *std::exchange(m_state.heldMailboxEvents, std::nullopt);
    if (!events.isEmpty()) {
        m_state.mailbox->appendEvents(events);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Returns the events the function published, neither sent nor stored; the caller must do both. On
// a throw the list is cleared, or later events would be swallowed by a stale capture. Calls must
// not nest, since a second one replaces the first one's list.
QList<QVariantMap> MkCloudRuntimeWorkerCore::captureEvents(const std::function<void()> &publish)
{
    m_state.capturedEvents.emplace();
    try {
        publish();
    } catch (...) {
        m_state.capturedEvents.reset();
        throw;
    }
    return *std::exchange(m_state.capturedEvents, std::nullopt);
}

bool MkCloudRuntimeWorkerCore::isProviderConnected() const
{
    const State &state = m_state;
    return state.networkAvailable && state.session && m_clock.now() < state.session->expiresAt
           && m_provider->isReachable();
}

QString MkCloudRuntimeWorkerCore::scanKey() const
{
    return m_coordinator->scopeId() + QLatin1Char(':') + m_state.workspaceId;
}

QVariantMap MkCloudRuntimeWorkerCore::diagnosticsMessage()
{
    const State &state = m_state;
    const MkDateTime now = m_clock.now().toUtc();
    const MkCloudProviderRequestDiagnostics scope = m_coordinator->diagnostics(
        now, m_policy, m_provider->changeCursorStateKey(), scanKey());
    // Sorts a copy and leaves the worker's own list as it is. The comparison is on text, so lane
    // "10" comes before lane "2".
    QList<QVariantMap> lanes = state.activeContentLanes;
    std::sort(lanes.begin(), lanes.end(), [](const QVariantMap &a, const QVariantMap &b) {
        return a.value(QStringLiteral("laneId")).toString()
               < b.value(QStringLiteral("laneId")).toString();
    });
    QVariantList laneList;
    for (const QVariantMap &lane : lanes) {
        laneList.append(lane);
    }
    const std::optional<MkDateTime> cooldown = m_coordinator->blockedUntil(now);
    return {
        {QStringLiteral("workspaceId"), state.workspaceId},
        {QStringLiteral("providerId"), m_provider->providerId()},
        {QStringLiteral("coordinatorProcessId"), QString::number(QCoreApplication::applicationPid())},
        {QStringLiteral("coordinatorGeneration"), state.coordinatorGeneration},
        {QStringLiteral("isSynchronizing"), state.syncLoopRunning},
        {QStringLiteral("maximumFileLanes"), qlonglong(state.maximumFileLanes)},
        {QStringLiteral("activeFileLanes"), laneList},
        {QStringLiteral("activeProviderRequests"), qlonglong(scope.activePermits)},
        {QStringLiteral("maximumProviderRequests"), qlonglong(scope.maximumConcurrentRequests)},
        {QStringLiteral("providerRequestBudgetUsed"), mkCloudMessageValue(scope.windowRequestCount)},
        {QStringLiteral("providerRequestBudgetCapacity"),
         mkCloudMessageValue(scope.requestsPerWindow)},
        {QStringLiteral("providerRequestBudgetResetAt"), mkCloudUtcTextOrNull(scope.windowEndsAt)},
        {QStringLiteral("backgroundScanEnabled"), state.deltaPollingInterval.has_value()},
        {QStringLiteral("nextProviderScanAt"),
         state.deltaPollingInterval ? mkCloudUtcTextOrNull(scope.nextScanAllowedAt) : QVariant()},
        {QStringLiteral("providerCooldownUntil"), mkCloudUtcTextOrNull(cooldown)},
    };
}

// Each item kind needs a queue-entry kind with the same code, because the converted value is used
// directly; a status goes through queueState, which throws for a resolved one. The name shown is
// the destination name, so a waiting rename appears under its new name.
MkCloudSyncQueueEntry
MkCloudRuntimeWorkerCore::itemQueueEntry(const MkCloudPendingItemOperation &operation)
{
    return {
        .id = operation.id,
        .kind = *mkCloudEnumFromCode<MkCloudSyncQueueEntryKind>(toCode(operation.kind)),
        .state = queueState(operation.status,
                            QStringLiteral("Resolved item operation appeared in the sync queue.")),
        .remotePath = operation.remotePath,
        .itemName = operation.destinationName,
        .message = operation.lastError,
    };
}

MkCloudSyncQueueEntry
MkCloudRuntimeWorkerCore::reviewEventQueueEntry(const MkCloudPendingReviewEventBatch &batch)
{
    return {
        .id = batch.id,
        .kind = MkCloudSyncQueueEntryKind::reviewEventBatch,
        .state = queueState(
            batch.status,
            QStringLiteral("A synchronized review-event batch appeared in the sync queue.")),
        .remotePath = batch.remotePath,
        .itemName = batch.itemName,
        .message = batch.lastError,
    };
}

MkCloudSyncQueueEntry
MkCloudRuntimeWorkerCore::contentQueueEntry(const MkCloudPendingContentMutation &operation)
{
    const MkCloudPendingMutation &base = mkCloudContentRow(operation);
    return {
        .id = base.id,
        .kind = std::holds_alternative<MkCloudPendingCardMutation>(operation)
                    ? MkCloudSyncQueueEntryKind::cardRating
                    : MkCloudSyncQueueEntryKind::documentSave,
        .state = queueState(base.status,
                            QStringLiteral("Resolved content operation appeared in sync queue.")),
        .remotePath = base.remotePath,
        .itemName = base.itemName,
        .message = std::nullopt,
    };
}

// Staged reviews are not yet a batch, so one entry stands for each session and tells how many
// reviews it has. The separate key list keeps the order of first appearance, which QHash would
// not: events for A, B, A give A with 2 reviews, then B with 1.
QList<MkCloudSyncQueueEntry> MkCloudRuntimeWorkerCore::stagedReviewSessionQueueEntries()
{
    QStringList sessionKeys;
    QHash<QString, qsizetype> counts;
    for (const MkCloudStagedReviewEvent &staged : m_state.store->stagedReviewEvents()) {
        if (!counts.contains(staged.sessionKey)) {
            sessionKeys.append(staged.sessionKey);
        }
        ++counts[staged.sessionKey];
    }
    QList<MkCloudSyncQueueEntry> entries;
    for (const QString &key : sessionKeys) {
        const qsizetype count = counts.value(key);
        entries.append({
            .id = QStringLiteral("staged-review-session:") + key,
            .kind = MkCloudSyncQueueEntryKind::reviewEventBatch,
            .state = MkCloudSyncQueueEntryState::pending,
            .remotePath = QStringLiteral(".mnemark/review-events/v2"),
            .itemName = QStringLiteral("Review history"),
            .message = count == 1 ? QStringLiteral("1 review waiting for its session batch")
                                  : QString::number(count)
                                        + QStringLiteral(" reviews waiting for their session batch"),
        });
    }
    return entries;
}

// A repeated value is ignored, so only real changes reset the connection. The provider is marked
// unreachable whichever way the network went: its old state proves nothing now, and
// startReachabilityProbe would return early if it still counted as reachable.
void MkCloudRuntimeWorkerCore::setNetworkAvailable(bool available)
{
    State &state = m_state;
    if (state.networkAvailable == available) {
        return;
    }
    state.networkAvailable = available;
    state.remoteChangePollTimer->cancel();
    cancelReachabilityRetry();
    m_provider->markUnreachable();
    if (available && state.session) {
        emitStatus(QStringLiteral("retrying"));
        startReachabilityProbe();
    } else {
        emitStatus(QStringLiteral("offline"));
    }
}

// Arms the timer only if a probe is useful and none is running or waiting, so repeated calls
// neither add timers nor push back the one already set.
void MkCloudRuntimeWorkerCore::scheduleReachabilityProbe()
{
    State &state = m_state;
    if (state.closed || !state.networkAvailable || !state.session || m_provider->isReachable()
        || state.reachabilityRetryTimer->isActive() || state.reachabilityProbeRunning) {
        return;
    }
    // The wait doubles with each failed attempt: count 0 gives 2 s, 1 gives 4 s and 4 gives 32 s.
    // From 5 on the exponent stays at 6, and the cap cuts its 64 s to 60.
    const int exponent = std::min(state.reachabilityAttemptCount + 1, 6);
    std::chrono::milliseconds delay =
        std::min<std::chrono::milliseconds>(std::chrono::seconds(1LL << exponent),
                                            kReachabilityRetryCap);
    const MkDateTime now = m_clock.now();
    // A probe is a provider request too, so a cooldown that outlasts the backoff moves it to the
    // cooldown's end. With 4 s of backoff and 30 s of cooldown left, the wait is 30 s.
    if (const std::optional<MkDateTime> blocked = m_coordinator->blockedUntil(now.toUtc());
        blocked && millisecondsBetween(now, *blocked) > delay) {
        delay = millisecondsBetween(now, *blocked);
    }
    state.reachabilityRetryTimer->start(delay);
}

void MkCloudRuntimeWorkerCore::startReachabilityProbe()
{
    State &state = m_state;
    state.reachabilityRetryTimer->cancel();
    if (state.closed || !state.networkAvailable || !state.session || m_provider->isReachable()
        || state.reachabilityProbeRunning) {
        return;
    }
    state.reachabilityProbeRunning = true;
    state.reachabilityProbe = mkStartShared<void>([this]() -> QCoro::Task<void> {
        try {
            co_await probeProviderReachability();
        } catch (...) {
            // The probe reports its own failures as events.
        }
        State &state = m_state;
        // The flag must fall before scheduleReachabilityProbe is called, which does nothing while
        // it is set.
        state.reachabilityProbeRunning = false;
        if (state.closed || !state.session || m_provider->isReachable()) {
            co_return;
        }
        // Counting comes first, so the first failure after a reset waits 4 s: the count is 1 and
        // the exponent 2.
        ++state.reachabilityAttemptCount;
        scheduleReachabilityProbe();
    });
}

void MkCloudRuntimeWorkerCore::cancelReachabilityRetry()
{
    m_state.reachabilityRetryTimer->cancel();
    m_state.reachabilityAttemptCount = 0;
}

// Makes one check, local conditions first and the provider second, and reports provider failures
// as events. Afterwards startReachabilityProbe decides from the session and the provider's state
// whether to try again.
QCoro::Task<void> MkCloudRuntimeWorkerCore::probeProviderReachability()
{
    State &state = m_state;
    if (!state.networkAvailable) {
        m_provider->markUnreachable();
        emitStatus(QStringLiteral("offline"));
        co_return;
    }
    if (!state.session || state.session->expiresAt < m_clock.now()) {
        dropSession(true);
        cancelReachabilityRetry();
        emitGeneral(MkCloudRuntimeEventKind::authenticationRequired, kSessionExpiredMessage);
        emitStatus(QStringLiteral("offline"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        co_await m_provider->checkReachability();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const MkCloudProviderException &error) {
            // Only a refused sign-in ends the session here. Other errors fall through to the
            // status below and leave the session in place for the next probe.
            if (error.kind() == MkCloudProviderErrorKind::authenticationRequired) {
                dropSession(true);
                cancelReachabilityRetry();
                emitGeneral(MkCloudRuntimeEventKind::authenticationRequired, error.message());
                emitStatus(QStringLiteral("offline"));
                co_return;
            }
        } catch (...) {
        }
        emitStatus(state.networkAvailable ? QStringLiteral("retrying") : QStringLiteral("offline"));
        co_return;
    }
    // The network may have gone while the check was suspended; a success from before that must not
    // start a synchronization.
    if (!state.networkAvailable) {
        m_provider->markUnreachable();
        emitStatus(QStringLiteral("offline"));
        co_return;
    }
    scheduleSync();
    const bool polling = state.remoteChangePoll && !state.remoteChangePoll->isFinished();
    if (!polling && state.deltaPollingInterval) {
        scheduleDeltaPoll(std::chrono::milliseconds(0));
    }
}

void MkCloudRuntimeWorkerCore::extendProviderCooldown(std::chrono::milliseconds duration)
{
    m_coordinator->recordRateLimit(QStringLiteral("provider rate limit"), duration);
}

// Returns true while a cooldown runs, after arming the retry timer for its end, so the caller can
// stop without making a request. A cooldown that ends exactly now counts as over.
bool MkCloudRuntimeWorkerCore::deferForProviderCooldown()
{
    const MkDateTime now = m_clock.now().toUtc();
    const std::optional<MkDateTime> blocked = m_coordinator->blockedUntil(now);
    if (!blocked || !(now < *blocked)) {
        return false;
    }
    scheduleRetryTimer(millisecondsBetween(now, *blocked));
    return true;
}

// Moves a cooldown from this workspace's stored state to the coordinator, as the time still left:
// an end at 12:00:30 read at 12:00:10 is recorded as 20 s. A past or unparsable value is ignored,
// and the key is removed in each case, so the transfer happens once.
void MkCloudRuntimeWorkerCore::restoreProviderCooldown()
{
    MkCloudOperationStore &store = *m_state.store;
    if (const std::optional<QString> stored = store.runtimeState(kCooldownStateKey)) {
        const MkDateTime now = m_clock.now().toUtc();
        if (const std::optional<MkDateTime> until = MkDateTime::parseIso8601(*stored);
            until && now < *until) {
            m_coordinator->recordRateLimit(QStringLiteral("migrated workspace provider cooldown"),
                                           millisecondsBetween(now, *until));
        }
    }
    store.removeRuntimeState(kCooldownStateKey);
}

void MkCloudRuntimeWorkerCore::scheduleRetryTimer(std::chrono::milliseconds delay)
{
    // Starting a running timer again replaces its earlier arming.
    m_state.retryTimer->start(delay);
}

void MkCloudRuntimeWorkerCore::cancelRetryTimer()
{
    m_state.retryTimer->cancel();
}

// Derives the name from item and revision; the item's own name affects only the extension. The
// zero character keeps the pairs "ab" + "c" and "a" + "bc" apart. "Plan.MD" adds ".md", while an
// ending that is not 1 to 12 letters or digits, as in "v1.final draft", adds nothing.
QString MkCloudRuntimeWorkerCore::cacheFileName(const QString &itemId, const QString &itemName,
                                                const QString &revision)
{
    static const QRegularExpression extensionPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.[a-z0-9]{1,12}")));
    QString name = digest((itemId + QChar(u'\0') + revision).toUtf8());
    const qsizetype dot = itemName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString extension = itemName.mid(dot).toLower();
        if (extensionPattern.match(extension).hasMatch()) {
            name += extension;
        }
    }
    return name;
}

QList<MkCrossProcessLeaseResource> MkCloudRuntimeWorkerCore::publicationLeases() const
{
    return {MkCrossProcessLeaseResource::explicitLockFile(
        m_state.snapshotPublicationLeasePath, QStringLiteral("cloud cache publication"))};
}

// Makes sure the file for this item and revision exists, then runs the step before the lease is
// given up. The step is where a caller records the path, and a prune that came before it would
// find a file without a row.
QCoro::Task<QString> MkCloudRuntimeWorkerCore::writeSnapshot(QByteArray bytes, QString itemId,
                                                             QString itemName, PublicationStep step,
                                                             QString revision)
{
    const QString path =
        QDir(m_state.cacheDirectory).filePath(cacheFileName(itemId, itemName, revision));
    // Named, not temporaries: this compiler mishandles temporaries inside co_await.
    const QList<MkCrossProcessLeaseResource> leases = publicationLeases();
    auto publish = [path, bytes, step]() -> QCoro::Task<void> {
        // A file of this name already holds these bytes: the name is the item and revision.
        if (!QFileInfo::exists(path)) {
            co_await MkSafeFileOperations::instance().replaceBytes(path, bytes);
        }
        co_await step(path);
    };
    co_await MkCrossProcessLeaseService::instance().withLeases(leases, std::move(publish),
                                                               kPublicationLeaseTimeout);
    co_return path;
}

// Replaces an existing working copy at its own path, so users of that path go on seeing the
// document. Only without a row, or with its file gone, does it fall back to writeSnapshot, and
// only then do the revision and item name matter.
QCoro::Task<QString> MkCloudRuntimeWorkerCore::writeWorkingCopy(
    QByteArray bytes, std::optional<MkCloudSourceSnapshot> row, QString itemId, QString itemName,
    PublicationStep step, QString revision, std::optional<QString> expectedExistingDigest)
{
    if (!row || !QFileInfo::exists(row->cachePath)) {
        co_return co_await writeSnapshot(std::move(bytes), std::move(itemId), std::move(itemName),
                                         std::move(step), std::move(revision));
    }
    const QString path = row->cachePath;
    const QList<MkCrossProcessLeaseResource> leases = publicationLeases();
    MkVerifyBeforeReplace verify;
    if (expectedExistingDigest) {
        // Compares the file's present content with the digest the caller knew earlier; a file that
        // has vanished counts as changed too. Without an expected digest this check is not
        // installed.
        verify = [path, expectedExistingDigest]() -> QCoro::Task<bool> {
            const std::optional<QByteArray> current = readFileBytes(path);
            co_return current && digest(*current) == *expectedExistingDigest;
        };
    }
    auto replace = [path, bytes, step, verify]() -> QCoro::Task<void> {
        const bool replaced = co_await MkSafeFileOperations::instance().replaceBytes(path, bytes, verify);
        if (!replaced) {
            // Another process wrote the file since it was read: never overwritten blindly.
            throw MkStateException(QStringLiteral("The cached cloud document changed during download."));
        }
        co_await step(path);
    };
    co_await MkCrossProcessLeaseService::instance().withLeases(leases, std::move(replace),
                                                               kPublicationLeaseTimeout);
    co_return path;
}

QCoro::Task<void> MkCloudRuntimeWorkerCore::replaceWorkingCopy(QByteArray bytes, QString path)
{
    if (const std::optional<QByteArray> current = readFileBytes(path);
        current && digest(*current) == digest(bytes)) {
        co_return;
    }
    const MkSafeFileOperations &files = MkSafeFileOperations::instance();
    co_await files.replaceBytes(path, bytes);
}

// Prunes rows first and unreferenced files second, so files released by the first step go in the
// same pass. Paths in the working sets, or listed as active in the mailbox, are handed over as
// protected.
void MkCloudRuntimeWorkerCore::pruneSnapshots()
{
    try {
        MkCrossProcessLeaseService::instance().withLeasesSync(
            publicationLeases(),
            [this] {
                const QSet<QString> protectedPaths =
                    m_state.reviewWorkingSet + m_state.openFileWorkingSet
                    + m_state.mailbox->activeReviewAndOpenFileWorkingPaths();
                m_state.store->pruneIdleSourceSnapshots(m_state.maximumCacheBytes,
                                                        m_state.maximumCacheEntries, protectedPaths);
                cleanupUnreferencedSnapshots();
            },
            std::chrono::milliseconds(0));
    } catch (const MkCrossProcessLeaseTimeoutException &) {
        // Another process is publishing or pruning; the next prune catches up.
    }
}

// Deletes cache files that the store does not retain. Both sides are made absolute and cleaned
// because the match is on text: "cache/../cache/a" and "cache/a" would otherwise differ, and a
// file in use would be deleted.
void MkCloudRuntimeWorkerCore::cleanupUnreferencedSnapshots()
{
    // Limits deletion to names of the form cacheFileName builds, 64 hex digits and an optional
    // short extension, so other files in the directory are left alone.
    static const QRegularExpression cacheFilePattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-f0-9]{64}(?:\\.[a-z0-9]{1,12})?")));
    QSet<QString> retained;
    for (const QString &path : m_state.store->retainedCachePaths()) {
        retained.insert(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    }
    const QFileInfoList entries = QDir(m_state.cacheDirectory)
                                      .entryInfoList(QDir::Files | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isFile()
            || !cacheFilePattern.match(entry.fileName()).hasMatch()) {
            continue;
        }
        if (!retained.contains(QDir::cleanPath(entry.absoluteFilePath()))) {
            // A file that cannot be deleted now is tried again by a later cleanup.
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

// An origin such as "instance:4711:main" is live when 4711 is in the set. A missing origin splits
// into one empty part, fails the length test and counts as not live.
bool MkCloudRuntimeWorkerCore::heldByLiveInstance(const MkCloudPendingDocumentMutation &save,
                                                  const QSet<QString> &liveProcessIds) const
{
    const QStringList origin = save.originInstanceId.value_or(QString()).split(QLatin1Char(':'));
    return origin.size() >= 2 && origin.first() == QLatin1String("instance")
           && liveProcessIds.contains(origin.at(1));
}

// Brings held and queued saves back in line with the cached working copies. Held saves are settled
// first, because a released one may join the queue that the second part reads. Then each path with
// a queued save gets its working copy rewritten from the last save listed for it.
void MkCloudRuntimeWorkerCore::restorePendingDocumentWorkingCopies()
{
    MkCloudOperationStore &store = *m_state.store;
    // Another running instance may still commit its held saves; its interface keeps a client
    // "client:<pid>:..." alive in the mailbox.
    QSet<QString> liveProcessIds;
    for (const QString &client : m_state.mailbox->liveClientIds()) {
        const QStringList parts = client.split(QLatin1Char(':'));
        if (parts.size() >= 2 && parts.first() == QLatin1String("client")) {
            liveProcessIds.insert(parts.at(1));
        }
    }
    for (const MkCloudPendingDocumentMutation &save : store.heldDocumentMutations()) {
        if (heldByLiveInstance(save, liveProcessIds)) {
            continue;
        }
        const std::optional<MkCloudSourceSnapshot> row = store.sourceSnapshot(save.remotePath);
        const std::optional<QByteArray> workingCopy =
            row ? readFileBytes(row->cachePath) : std::nullopt;
        const std::optional<QByteArray> saved = readFileBytes(save.localSnapshotPath);
        // Equal bytes show that the save reached the working copy, so it is released. If either
        // file is missing or they differ, the save is discarded and the working copy stays as it
        // is.
        if (workingCopy && saved && digest(*workingCopy) == digest(*saved)) {
            store.releaseHeldDocumentMutation(save.id);
        } else {
            store.discardHeldDocumentMutation(save.id);
        }
    }
    QStringList paths;
    QHash<QString, MkCloudPendingDocumentMutation> newestSave;
    for (const MkCloudPendingContentMutation &operation : store.queuedMutations()) {
        if (const auto *save = std::get_if<MkCloudPendingDocumentMutation>(&operation)) {
            if (!newestSave.contains(save->remotePath)) {
                paths.append(save->remotePath);
            }
            newestSave.insert(save->remotePath, *save);
        }
    }
    for (const QString &path : paths) {
        const MkCloudPendingDocumentMutation &save = newestSave.value(path);
        const std::optional<MkCloudSourceSnapshot> row = store.sourceSnapshot(path);
        if (!row) {
            continue;
        }
        const std::optional<QByteArray> saved = readFileBytes(save.localSnapshotPath);
        if (!saved) {
            continue;
        }
        const std::optional<QByteArray> workingCopy = readFileBytes(row->cachePath);
        if (workingCopy && digest(*workingCopy) == digest(*saved)) {
            continue;
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(*saved);
        // Stops before writing: the decoder puts replacement characters where bytes are invalid,
        // so the working copy would no longer match the save.
        if (decoder.hasError()) {
            throw MkFormatException(QStringLiteral("A queued cloud save is not valid UTF-8 text."));
        }
        MkSafeFileOperations::instance().replaceStringSync(row->cachePath, text);
    }
}
