/*
 * Carries queued local work to the cloud provider and records what became of it. Saves, ratings,
 * renames and deletions are checked against the cloud's present state first; after success the
 * store row is marked, events go out and the cache is pruned. Failures leave the row either
 * waiting for a retry or in conflict until someone decides. A create that met an existing name can
 * be adopted or renamed, and item conflicts are resolved under the lease of their path. Past daily
 * review logs are merged into monthly ones and deleted only after a read-back.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/review_events/mk_review_event_batch_layout.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <cstdio>

namespace {

constexpr qsizetype kMaximumReviewEventLineBytes = 4'194'304;
constexpr int kMonthlyLogAttempts = 4;
const QString kReviewLogPresentKey = QStringLiteral("review_event_log_present_v2");
const QString kChangedInCloud =
    QStringLiteral("The document changed in the cloud before this local save was uploaded.");
const QString kBatchConflict =
    QStringLiteral("A pending recall-history batch could not be stored safely in the cloud provider.");

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read file"), path, file.errorString());
    }
    return file.readAll();
}

// Refuses invalid UTF-8, because the decoder would substitute replacement characters and a card
// update would then upload them in place of the original bytes.
QString strictUtf8Text(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw MkFormatException(QStringLiteral("The cloud note is not valid UTF-8 text."));
    }
    return text;
}

// Gives the provider's error kind, or nothing for other exceptions, so callers can choose by kind
// outside a handler. The pointer must hold an exception: rethrowing a null one is undefined.
std::optional<MkCloudProviderErrorKind> providerKind(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MkCloudProviderException &error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> MkCloudRuntimeWorkerCore::retryStatusMessage() const
{
    if (m_provider->isReachable()) {
        return std::nullopt;
    }
    return m_state.networkAvailable ? QStringLiteral("retrying") : QStringLiteral("offline");
}

// Runs one save or rating under its lease and turns each failure into a row state and an outcome
// for the caller. A save that cannot be reconciled with the cloud becomes a conflict, an
// authentication error ends the session, and the remaining failures are retried later. The outcome
// starts as laneBlocked, which stands if the action sets nothing else.
QCoro::Task<MkCloudRuntimeWorkerCore::ContentSyncResult>
MkCloudRuntimeWorkerCore::synchronizeContentOperation(MkCloudPendingContentMutation operation,
                                                      MkCloudIoLease lease)
{
    State &state = m_state;
    auto outcome = std::make_shared<ContentSyncOutcome>(ContentSyncOutcome::laneBlocked);
    auto upload = std::make_shared<UploadLease>(UploadLease {lease});
    std::function<QCoro::Task<void>()> action = [this, operation, outcome,
                                                 upload]() -> QCoro::Task<void> {
        State &state = m_state;
        std::exception_ptr failure;
        try {
            const bool finished =
                std::holds_alternative<MkCloudPendingDocumentMutation>(operation)
                    ? co_await synchronizeDocumentMutation(
                          std::get<MkCloudPendingDocumentMutation>(operation), upload)
                    : co_await synchronizeCardMutation(std::get<MkCloudPendingCardMutation>(operation),
                                                       upload);
            *outcome = finished ? ContentSyncOutcome::synchronized : ContentSyncOutcome::laneBlocked;
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        const MkCloudPendingMutation &row = mkCloudContentRow(operation);
        const std::optional<MkCloudProviderErrorKind> kind = providerKind(failure);
        const bool isSave = std::holds_alternative<MkCloudPendingDocumentMutation>(operation);
        if (kind == MkCloudProviderErrorKind::authenticationRequired) {
            // The row is marked for retry but no timer is armed, as further attempts would fail
            // until there is a new session.
            state.store->markRetry(row.id, MkCloudOperationStore::safeError(failure));
            // Several lanes can fail on the same ended session; only one that still finds it set
            // drops it and reports it.
            if (state.session) {
                dropSession(true);
                emitEvent(MkCloudRuntimeEventKind::authenticationRequired, operation,
                          mkExceptionText(failure));
                emitStatus(QStringLiteral("offline"));
            }
            *outcome = ContentSyncOutcome::authenticationRequired;
        } else if (kind == MkCloudProviderErrorKind::rateLimited) {
            scheduleRetry(operation, failure);
            *outcome = ContentSyncOutcome::rateLimited;
        } else if (isSave && kind == MkCloudProviderErrorKind::notFound) {
            // The file is gone from the cloud: retrying would never end, and the remote-change
            // poll cannot always tell (the file may have been renamed before it was deleted).
            markDocumentConflict(operation, MkCloudOperationStore::safeError(failure), true);
            *outcome = ContentSyncOutcome::laneBlocked;
        } else if (kind == MkCloudProviderErrorKind::responseTooLarge
                   || (isSave && kind == MkCloudProviderErrorKind::staleRevision)) {
            // A stale revision is a conflict for a save but not for a rating. The rating goes to
            // the retry below, and its next attempt downloads the newer text and applies the card
            // to that.
            markDocumentConflict(operation, MkCloudOperationStore::safeError(failure));
            *outcome = ContentSyncOutcome::laneBlocked;
        } else {
            scheduleRetry(operation, failure);
            *outcome = ContentSyncOutcome::laneBlocked;
        }
    };
    try {
        co_await runWithIoLease(lease, std::move(action), upload);
    } catch (const MkStateException &) {
        // The lease was lost after the row got its state; the row keeps it.
        co_return ContentSyncResult {operation, ContentSyncOutcome::laneBlocked};
    }
    Q_UNUSED(state);
    co_return ContentSyncResult {operation, *outcome};
}

QCoro::Task<MkCloudProviderItem> MkCloudRuntimeWorkerCore::writableItem(QString itemId)
{
    (void)requireSession();
    MkCloudProviderItem item = co_await m_provider->loadItem(itemId);
    if (item.isFolder || !item.eTag || item.eTag->isEmpty()) {
        throw MkStateException(
            QStringLiteral("The cloud provider did not provide a writable file version."));
    }
    co_return item;
}

// Uploads a save only if the cloud file still has the version the save was based on. If not, the
// remote bytes are compared with the saved ones. Equal bytes leave nothing to send, as after an
// upload that succeeded without being recorded, and the save is finished with the current item.
// Otherwise it becomes a conflict and the result is false.
QCoro::Task<bool> MkCloudRuntimeWorkerCore::synchronizeDocumentMutation(
    MkCloudPendingDocumentMutation operation, std::shared_ptr<UploadLease> lease)
{
    State &state = m_state;
    (void)requireSession();
    const MkCloudProviderItem item = co_await writableItem(operation.itemId);
    const QByteArray bytes = readWholeFile(operation.localSnapshotPath);
    if (bytes.size() > state.maximumFileBytes) {
        throw MkStateException(QStringLiteral("The document is too large for the cloud cache."));
    }
    if (operation.baseEtag && *operation.baseEtag == *item.eTag) {
        // The eTag just loaded goes along, so the provider can refuse the write if the file
        // changed after the comparison above.
        const MkCloudProviderItem written =
            co_await m_provider->replaceFileContent(bytes, item.eTag, operation.itemId);
        co_await finishSynchronized(operation, written, bytes, lease);
        co_return true;
    }
    bool finished = false;
    try {
        const QByteArray remote = co_await m_provider->downloadFile(item.id, state.maximumFileBytes);
        if (digest(remote) == digest(bytes)) {
            co_await finishSynchronized(operation, item, bytes, lease);
            finished = true;
        }
    } catch (...) {
        // Whatever went wrong while comparing, the cloud is not known to hold these bytes.
    }
    if (finished) {
        co_return true;
    }
    markDocumentConflict(operation, kChangedInCloud);
    co_return false;
}

// Applies a rating to the text now in the cloud, not to a local copy. When the parser gives no
// update, the card is looked up in that text: if it already has the new state, the rating counts
// as uploaded and no write is made. Otherwise it is a conflict, and false is returned.
QCoro::Task<bool> MkCloudRuntimeWorkerCore::synchronizeCardMutation(MkCloudPendingCardMutation operation,
                                                                   std::shared_ptr<UploadLease> lease)
{
    State &state = m_state;
    (void)requireSession();
    // The version is loaded before the text. If the file changes in between, the eTag is older
    // than the text and a conditional write is refused; in the other order, a write could replace
    // an edit that was not in the downloaded text.
    MkCloudProviderItem item = co_await writableItem(operation.itemId);
    const QByteArray remote = co_await m_provider->downloadFile(operation.itemId, state.maximumFileBytes);
    const QString text = strictUtf8Text(remote);
    const std::optional<SrsCardMarkdownUpdate> update =
        CardParser::updateCardInMarkdown(text, operation.updatedCard, operation.expectedCard, m_clock);
    if (!update) {
        const std::optional<SrsCard> match = matchingCard(
            CardParser::parseMarkdown(text, operation.remotePath), operation.updatedCard);
        if (!match || !samePersistedState(*match, operation.updatedCard)) {
            state.store->markCardMutationConflict(operation.id, !match.has_value());
            emitEvent(MkCloudRuntimeEventKind::conflict, operation,
                      QStringLiteral("A pending recall rating conflicts with a newer cloud schedule."));
            emitStatus();
            co_return false;
        }
    }
    const QByteArray bytes = update ? update->markdown.toUtf8() : QByteArray(remote);
    if (update) {
        item = co_await m_provider->replaceFileContent(bytes, item.eTag, operation.itemId);
    }
    co_await finishSynchronized(operation, item, bytes, lease);
    co_return true;
}

// Works in three steps: the store records the upload and collects the events through recordEvents,
// the collected events go to the port, and the cache is pruned. An exception in the first step
// leaves the events unsent.
QCoro::Task<void> MkCloudRuntimeWorkerCore::finishSynchronized(MkCloudPendingContentMutation operation,
                                                               MkCloudProviderItem item,
                                                               QByteArray bytes,
                                                               std::shared_ptr<UploadLease> lease)
{
    State &state = m_state;
    const MkCloudPendingMutation &row = mkCloudContentRow(operation);
    const QString eTag = item.eTag.value_or(QString());
    // The events join the mailbox in the transaction that records the upload, and reach the
    // port once it has committed: one commit fewer per upload, and never an event without it.
    auto events = std::make_shared<QList<QVariantMap>>();
    const std::function<QStringList(const MkCloudSourceSnapshot &)> recordEvents =
        [this, operation, events](const MkCloudSourceSnapshot &saved) {
            *events = captureEvents([&] {
                // While further mutations of this document wait, only the status goes out; the
                // synchronized event is left for an upload after which none remain.
                if (!saved.hasPendingMutations) {
                    emitEvent(MkCloudRuntimeEventKind::synchronized, operation, std::nullopt, saved);
                }
                emitStatus();
            });
            return MkCloudRuntimeMailbox::eventTexts(*events);
        };
    const auto markSynchronized = [this, operation, eTag, lease, recordEvents](const QString &path) {
        // A lease not yet marked as ended is ended in the same store call that records the upload.
        // endedHeld keeps the result in the object that runWithIoLease was given too. Without a
        // lease, or once it has ended, a null ending is passed.
        if (!lease || lease->endedHeld) {
            m_state.store->markSynchronized(path, eTag, operation, nullptr, recordEvents);
            return;
        }
        MkCloudIoLeaseEnding ending {lease->lease, m_clock.now().toUtc()};
        m_state.store->markSynchronized(path, eTag, operation, &ending, recordEvents);
        lease->endedHeld = ending.wasHeld;
    };
    // A document with a cache row keeps its file and path. The bytes are needed only when there is
    // no row; they are then written and marked inside writeSnapshot's lease.
    if (const std::optional<MkCloudSourceSnapshot> cached = state.store->sourceSnapshot(row.remotePath)) {
        markSynchronized(cached->cachePath);
    } else {
        PublicationStep step = [markSynchronized](QString path) -> QCoro::Task<void> {
            markSynchronized(path);
            co_return;
        };
        // When the provider gave no eTag, the content's digest serves as the revision, so the file
        // name still changes with the content.
        co_await writeSnapshot(bytes, row.itemId, row.itemName, std::move(step),
                               item.eTag && !item.eTag->isEmpty() ? *item.eTag : digest(bytes));
    }
    for (const QVariantMap &event : std::as_const(*events)) {
        m_eventPort.send(event);
    }
    pruneSnapshots();
}

// Marks the row before emitting, so the counts in the events include the conflict. A file deleted
// in the cloud gets its own store state. No timer is armed, because a conflict waits for a
// decision.
void MkCloudRuntimeWorkerCore::markDocumentConflict(const MkCloudPendingContentMutation &operation,
                                                    const QString &error, bool remoteDeleted)
{
    const MkCloudPendingMutation &row = mkCloudContentRow(operation);
    if (remoteDeleted) {
        m_state.store->markRemoteDeletedConflict(row.id, mkCloudShortenedErrorText(error));
    } else {
        m_state.store->markConflict(row.id, mkCloudShortenedErrorText(error));
    }
    emitEvent(MkCloudRuntimeEventKind::conflict, operation,
              QLatin1Char('"') + row.itemName
                  + QStringLiteral("\" changed in the cloud. The local saved version was preserved "
                                   "and was not uploaded."));
    emitStatus();
}

// Marks the row, emits the events and then arms the timer. The wait is computed from attemptCount
// as the operation carried it into this attempt, so a failure with count 0 starts from 1 s.
void MkCloudRuntimeWorkerCore::scheduleRetry(const MkCloudPendingContentMutation &operation,
                                             std::exception_ptr error)
{
    const MkCloudPendingMutation &row = mkCloudContentRow(operation);
    const QString text = MkCloudOperationStore::safeError(error);
    m_state.store->markRetry(row.id, text);
    emitEvent(MkCloudRuntimeEventKind::retryScheduled, operation, text);
    emitStatus(retryStatusMessage());
    scheduleRetryWake(row.attemptCount, error);
}

// Chooses the next wake-up in this order: backoff by attempts, the provider's own retry time in
// its place, jitter for a rate limit without such a time, and no earlier than the end of a
// cooldown. The error may be null, which leaves the plain backoff as the start.
void MkCloudRuntimeWorkerCore::scheduleRetryWake(qint64 attempts, std::exception_ptr error)
{
    using std::chrono::milliseconds;
    // Attempts 0, 1 and 3 give 1, 2 and 8 s; from 5 on it is 32 s. The clamp also keeps the shift
    // valid for negative or very large counts.
    milliseconds delay =
        std::min<milliseconds>(std::chrono::seconds(1LL << std::clamp<qint64>(attempts, 0, 5)),
                               std::chrono::seconds(60));
    std::optional<milliseconds> retryAfter;
    bool rateLimited = false;
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const MkCloudProviderException &providerError) {
        retryAfter = providerError.retryAfter();
        rateLimited = providerError.kind() == MkCloudProviderErrorKind::rateLimited;
    } catch (...) {
    }
    // The provider's time replaces the backoff even when it is shorter; a negative one becomes
    // zero.
    if (retryAfter) {
        delay = std::max(*retryAfter, milliseconds(0));
    }
    if (rateLimited) {
        if (!retryAfter) {
            const qint64 base = delay.count();
            // The random part stays below the base and keeps the sum under 60 s. A base of 8 s
            // gives a range of 8,000 ms and a wait from 8 to just under 16 s; 32 s gives 28,000 ms
            // and a wait from 32 to just under 60 s. The minimum of 1 keeps the modulo valid.
            const qint64 range = std::max<qint64>(std::min<qint64>(base, 60'000 - base), 1);
            delay += milliseconds(qint64(m_state.retryJitter() % quint64(range)));
        }
        // Recorded before the block is read below, so it counts in this delay and also holds back
        // other work that asks the coordinator.
        extendProviderCooldown(delay);
    }
    const MkDateTime now = m_clock.now().toUtc();
    if (const std::optional<MkDateTime> blocked = m_coordinator->blockedUntil(now);
        blocked && now < *blocked) {
        const milliseconds left((blocked->microsecondsSinceEpoch() - now.microsecondsSinceEpoch()
                                 + 999)
                                / 1000);
        delay = std::max(delay, left);
    }
    scheduleRetryTimer(delay);
}

// Carries out one queued create, rename or delete and, on success, records and announces it.
// Failures leave as exceptions, with the kind staleRevision when the cloud item is not the one the
// change was made against, so the caller can choose between retry and conflict.
QCoro::Task<void> MkCloudRuntimeWorkerCore::synchronizeItemOperation(MkCloudPendingItemOperation operation)
{
    State &state = m_state;
    (void)requireSession();
    switch (operation.kind) {
    case MkCloudItemMutationKind::createFile:
    case MkCloudItemMutationKind::createFolder: {
        // A parent made offline has a provisional "local:" id that the provider does not know. The
        // child must wait until the parent's create has replaced it with a real one.
        if (operation.parentItemId.startsWith(QLatin1String("local:"))) {
            throw MkStateException(
                QStringLiteral("A parent folder mutation must synchronize before its child."));
        }
        MkCloudProviderItem created;
        if (operation.kind == MkCloudItemMutationKind::createFolder) {
            created = co_await m_provider->createFolder(operation.destinationName, operation.parentItemId);
        } else {
            const QByteArray bytes = readWholeFile(operation.localSnapshotPath.value_or(QString()));
            const QString contentType = contentTypeForCloudFileName(operation.destinationName);
            created = co_await m_provider->createFile(bytes, contentType, operation.destinationName,
                                                      operation.parentItemId);
        }
        if (!operation.source || !operation.source->itemId.startsWith(QLatin1String("local:"))) {
            throw MkStateException(QStringLiteral("The pending cloud item identity is missing."));
        }
        finishCreatedItem(operation, created, operation.remotePath.section(QLatin1Char('/'), -1));
        co_return;
    }
    case MkCloudItemMutationKind::rename: {
        if (!operation.source) {
            throw MkStateException(QStringLiteral("The pending rename source is missing."));
        }
        const MkCloudDirectoryEntry source = *operation.source;
        const MkCloudProviderItem item = co_await m_provider->loadItem(source.itemId);
        // The eTags are compared only when both are known; where one is missing, just a change
        // between file and folder counts as a mismatch.
        if (item.isFolder != source.isFolder || (source.eTag && item.eTag && *source.eTag != *item.eTag)) {
            throw MkCloudProviderException(
                QStringLiteral("The cloud item changed before the offline rename synchronized."),
                MkCloudProviderErrorKind::staleRevision);
        }
        const MkCloudProviderItem moved = co_await m_provider->moveItem(
            operation.parentItemId, item.eTag, item.id, operation.destinationName);
        const MkCloudDirectoryEntry entry = directoryEntryOf(operation.remotePath, moved);
        state.store->recordTransferredItem(MkCloudItemTransferKind::move, source.remotePath,
                                           operation.parentRemotePath, operation.parentItemId, entry);
        state.store->rebindItemIdentity(operation.id, moved.id, moved.id, moved.eTag, moved.size,
                                        moved.modifiedAt, moved.webUrl);
        const MkCloudRemoteChange change =
            remoteChangeOf(MkCloudRemoteChangeKind::upserted, operation.remotePath, entry);
        emitGeneral(MkCloudRuntimeEventKind::remoteChanges, std::nullopt, std::nullopt, {change});
        emitStatus();
        pruneSnapshots();
        co_return;
    }
    case MkCloudItemMutationKind::remove: {
        if (!operation.source) {
            throw MkStateException(QStringLiteral("The pending delete source is missing."));
        }
        const MkCloudDirectoryEntry source = *operation.source;
        const std::optional<MkCloudProviderItem> item = co_await loadItemIfPresent(source.itemId);
        // An item already gone is what the delete wanted, so the operation completes with the
        // entry known locally.
        if (!item) {
            completeDeletedItemOperation(operation, source);
            co_return;
        }
        if (item->isFolder != source.isFolder || (source.eTag && item->eTag && *source.eTag != *item->eTag)) {
            throw MkCloudProviderException(
                QStringLiteral("The cloud item changed before the offline deletion synchronized."),
                MkCloudProviderErrorKind::staleRevision);
        }
        co_await m_provider->deleteItem(item->eTag, item->id);
        completeDeletedItemOperation(operation, directoryEntryOf(operation.remotePath, *item));
        co_return;
    }
    }
}

// Turns notFound into an empty result. Other errors, such as a lost connection, still throw, so
// they are not taken for a deletion.
QCoro::Task<std::optional<MkCloudProviderItem>>
MkCloudRuntimeWorkerCore::loadItemIfPresent(QString itemId)
{
    std::optional<MkCloudProviderItem> item;
    try {
        item = co_await m_provider->loadItem(itemId);
    } catch (const MkCloudProviderException &error) {
        if (error.kind() != MkCloudProviderErrorKind::notFound) {
            throw;
        }
    }
    co_return item;
}

// Replaces the provisional "local:" id with the provider's and announces the item under both, so
// listeners can find the entry they still hold. Serves fresh creates and adopted items. The
// operation must have a source, which both callers check first.
void MkCloudRuntimeWorkerCore::finishCreatedItem(const MkCloudPendingItemOperation &operation,
                                                 const MkCloudProviderItem &created,
                                                 const QString &itemName)
{
    State &state = m_state;
    const QString localId = operation.source->itemId;
    const std::optional<MkCloudSourceSnapshot> descriptor = state.store->rebindItemIdentity(
        operation.id, localId, created.id, created.eTag, created.size, created.modifiedAt,
        created.webUrl);
    MkCloudDirectoryEntry entry = directoryEntryOf(operation.remotePath, created);
    entry.itemName = itemName;
    MkCloudRemoteChange change =
        remoteChangeOf(MkCloudRemoteChangeKind::upserted, operation.remotePath, entry);
    change.oldItemId = localId;
    publishTogether([&] {
        emitGeneral(MkCloudRuntimeEventKind::remoteChanges, std::nullopt, std::nullopt, {change});
        // Only with a snapshot does a synchronized event follow. It is built by hand because
        // emitEvent expects a content mutation and this is an item operation.
        if (descriptor) {
            const MkCloudOperationStore::Counts counts = state.store->unresolvedCounts();
            publishEvent({
                {QStringLiteral("kind"), toCode(MkCloudRuntimeEventKind::synchronized)},
                {QStringLiteral("workspaceId"), state.workspaceId},
                {QStringLiteral("operationId"), operation.id},
                {QStringLiteral("remotePath"), operation.remotePath},
                {QStringLiteral("snapshot"), descriptor->toMessage()},
                {QStringLiteral("pendingCount"), counts.pending},
                {QStringLiteral("conflictCount"), counts.conflicts},
            });
        }
        emitStatus();
    });
    pruneSnapshots();
}

// Shared by a delete that was carried out and one that found the item gone. The path leaves the
// working sets before pruneSnapshots runs, because those sets protect files from pruning.
void MkCloudRuntimeWorkerCore::completeDeletedItemOperation(const MkCloudPendingItemOperation &operation,
                                                            const MkCloudDirectoryEntry &entry)
{
    State &state = m_state;
    state.store->markItemOperationResolved(operation.id, MkCloudItemOperationStatus::synced);
    // Saves of the deleted file, or below a deleted folder, would otherwise wait forever.
    discardContentOperationsBelow(operation.remotePath, entry.isFolder);
    state.store->removeRemotePath(operation.remotePath, entry.isFolder);
    state.reviewWorkingSet = removeFromWorkingSet(state.reviewWorkingSet, operation.remotePath, entry.isFolder);
    state.openFileWorkingSet =
        removeFromWorkingSet(state.openFileWorkingSet, operation.remotePath, entry.isFolder);
    const MkCloudRemoteChange change =
        remoteChangeOf(MkCloudRemoteChangeKind::deleted, operation.remotePath, entry);
    emitGeneral(MkCloudRuntimeEventKind::remoteChanges, std::nullopt, std::nullopt, {change});
    emitStatus();
    pruneSnapshots();
}

// Checks whether the cloud already has what a queued create would make, for instance after an
// attempt whose answer was lost. A folder is accepted by its name; a file must also have the same
// bytes. True means the operation is finished; false means nothing was changed and the caller must
// choose another way.
QCoro::Task<bool> MkCloudRuntimeWorkerCore::adoptMatchingCreatedItem(MkCloudPendingItemOperation operation)
{
    State &state = m_state;
    if (operation.kind != MkCloudItemMutationKind::createFile
        && operation.kind != MkCloudItemMutationKind::createFolder) {
        co_return false;
    }
    (void)requireSession();
    const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(operation.parentItemId);
    const bool expectFolder = operation.kind == MkCloudItemMutationKind::createFolder
                              || (operation.source && operation.source->isFolder);
    std::optional<MkCloudProviderItem> match;
    for (const MkCloudProviderItem &child : children) {
        // Names are compared without case, so "plan.md" matches "Plan.md"; finishCreatedItem then
        // receives the cloud's spelling.
        if (child.isFolder == expectFolder
            && child.name.compare(operation.destinationName, Qt::CaseInsensitive) == 0) {
            match = child;
            break;
        }
    }
    if (!match) {
        co_return false;
    }
    if (!match->isFolder) {
        if (!operation.localSnapshotPath) {
            co_return false;
        }
        const QByteArray local = readWholeFile(*operation.localSnapshotPath);
        const QByteArray remote = co_await m_provider->downloadFile(match->id, state.maximumFileBytes);
        if (digest(local) != digest(remote)) {
            co_return false;
        }
    }
    if (!operation.source || !operation.source->itemId.startsWith(QLatin1String("local:"))) {
        co_return false;
    }
    finishCreatedItem(operation, *match, match->name);
    co_return true;
}

// Finds a free name for a create whose own is taken and hands the new name and path to the store;
// nothing is uploaded here. Listeners get one change with both the old and the new path.
QCoro::Task<void> MkCloudRuntimeWorkerCore::retargetConflictingCreate(MkCloudPendingItemOperation operation)
{
    State &state = m_state;
    (void)requireSession();
    const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(operation.parentItemId);
    QSet<QString> taken;
    for (const MkCloudProviderItem &child : children) {
        taken.insert(child.name.toLower());
    }
    const bool isFolder = operation.kind == MkCloudItemMutationKind::createFolder
                          || (operation.source && operation.source->isFolder);
    const QString &name = operation.destinationName;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Splits off the extension so that it stays last: "Plan.md" becomes "Plan (offline
    // conflict).md". Folders have none, and neither do names whose only dot comes first: ".env"
    // becomes ".env (offline conflict)".
    const QString extension = isFolder || dot <= 0 ? QString() : name.mid(dot);
    const QString stem = name.left(name.size() - extension.size());
    QString candidate = stem + QStringLiteral(" (offline conflict)") + extension;
    // Both sides are in lower case, so a name that differs just in case counts as taken. Numbering
    // starts at 2: "Plan (offline conflict 2).md". The listing is finite, so the search ends.
    for (int counter = 2; taken.contains(candidate.toLower()); ++counter) {
        candidate = stem + QStringLiteral(" (offline conflict ") + QString::number(counter)
                    + QLatin1Char(')') + extension;
    }
    const QString newPath = operation.parentRemotePath.isEmpty()
                                ? candidate
                                : operation.parentRemotePath + QLatin1Char('/') + candidate;
    const MkCloudPendingItemOperation retargeted =
        state.store->retargetItemOperation(candidate, operation, newPath);
    state.reviewWorkingSet = moveWorkingSet(state.reviewWorkingSet, operation.remotePath, newPath, isFolder);
    state.openFileWorkingSet =
        moveWorkingSet(state.openFileWorkingSet, operation.remotePath, newPath, isFolder);
    // The store refused a create without its provisional entry, so there is one.
    MkCloudRemoteChange change = remoteChangeOf(MkCloudRemoteChangeKind::upserted, newPath,
                                                retargeted.source.value_or(MkCloudDirectoryEntry {}));
    change.oldRemotePath = operation.remotePath;
    change.itemName = candidate;
    change.isFolder = isFolder;
    emitGeneral(MkCloudRuntimeEventKind::remoteChanges,
                QStringLiteral("An offline-created item was renamed to avoid a conflict."),
                std::nullopt, {change});
}

// Renames a move into the daily-note archive whose target name is taken, using the target folder's
// listing. The source's own name is the base, and the destination name serves only if that is
// missing or empty. Unlike retargetConflictingCreate, it emits just a status.
QCoro::Task<void>
MkCloudRuntimeWorkerCore::retargetConflictingDailyArchiveMove(MkCloudPendingItemOperation operation)
{
    State &state = m_state;
    (void)requireSession();
    const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(operation.parentItemId);
    QSet<QString> taken;
    for (const MkCloudProviderItem &child : children) {
        taken.insert(child.name.toLower());
    }
    const QString base = operation.source && !operation.source->itemName.isEmpty()
                             ? operation.source->itemName
                             : operation.destinationName;
    const QString name = availableDailyArchiveName(base, taken);
    const QString newPath = operation.parentRemotePath.isEmpty()
                                ? name
                                : operation.parentRemotePath + QLatin1Char('/') + name;
    state.store->retargetItemOperation(name, operation, newPath);
    emitStatus(QStringLiteral("A daily-note archive file was renamed to avoid a conflict."));
}

void MkCloudRuntimeWorkerCore::scheduleItemOperationRetry(const MkCloudPendingItemOperation &operation,
                                                          std::exception_ptr error)
{
    const QString text = MkCloudOperationStore::safeError(error);
    m_state.store->markItemOperationRetry(operation.id, text);
    emitGeneral(MkCloudRuntimeEventKind::retryScheduled, text, operation.originInstanceId);
    emitStatus(retryStatusMessage());
    scheduleRetryWake(operation.attemptCount, error);
}

void MkCloudRuntimeWorkerCore::markItemOperationConflict(const MkCloudPendingItemOperation &operation,
                                                         std::exception_ptr error)
{
    m_state.store->markItemOperationConflict(operation.id, MkCloudOperationStore::safeError(error));
    emitGeneral(MkCloudRuntimeEventKind::conflict,
                QLatin1Char('"') + operation.remotePath
                    + QStringLiteral("\" could not apply its offline change because the cloud "
                                     "item changed."),
                operation.originInstanceId);
    emitStatus();
}

// Looks the conflict up, waits for the lease on its path and resolves it there. The first lookup
// supplies the path that names the lane; the second, under the lease, is needed because the
// conflict may have been settled during the wait.
QCoro::Task<MkCloudItemConflictResolutionReceipt>
MkCloudRuntimeWorkerCore::resolveItemMutationConflict(QVariantMap message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString id = fields.requiredText(QStringLiteral("operationId"));
    const QString resolution = fields.textOrEmpty(QStringLiteral("resolution"));
    const std::optional<MkCloudPendingItemOperation> operation = state.store->itemOperation(id);
    if (!operation || operation->status != MkCloudItemOperationStatus::conflict) {
        throw MkStateException(QStringLiteral("The cloud item conflict no longer exists."));
    }
    auto receipt = std::make_shared<MkCloudItemConflictResolutionReceipt>();
    std::function<QCoro::Task<void>()> action = [this, id, resolution, receipt]() -> QCoro::Task<void> {
        *receipt = co_await resolveItemMutationConflictUnderLease(id, resolution);
    };
    const QString lane = QStringLiteral("path:") + operation->remotePath;
    const QString kind = QStringLiteral("resolveItemConflict");
    co_await waitForIoLease(std::move(action), lane, kind);
    co_return *receipt;
}

// keepLocal makes the operation pending again and returns an empty receipt. Otherwise it is
// discarded, the local tree goes back to what the cloud has, and the receipt lists the changes.
// Renames and deletes need the cloud item for this; creates are settled from the store alone.
QCoro::Task<MkCloudItemConflictResolutionReceipt>
MkCloudRuntimeWorkerCore::resolveItemMutationConflictUnderLease(QString operationId,
                                                                 QString resolutionName)
{
    State &state = m_state;
    const std::optional<MkCloudItemMutationConflictResolution> resolution =
        mkCloudEnumFromCode<MkCloudItemMutationConflictResolution>(resolutionName);
    if (!resolution) {
        throw MkStateException(QStringLiteral("Unknown item conflict resolution."));
    }
    const std::optional<MkCloudPendingItemOperation> found = state.store->itemOperation(operationId);
    if (!found || found->status != MkCloudItemOperationStatus::conflict) {
        throw MkStateException(QStringLiteral("The cloud item conflict no longer exists."));
    }
    const MkCloudPendingItemOperation operation = *found;
    const bool keepLocal = resolution == MkCloudItemMutationConflictResolution::keepLocal;
    MkCloudItemConflictResolutionReceipt receipt;
    if (operation.kind == MkCloudItemMutationKind::rename
        || operation.kind == MkCloudItemMutationKind::remove) {
        if (!operation.source) {
            throw MkStateException(QStringLiteral("The cloud item conflict source is missing."));
        }
        const MkCloudDirectoryEntry source = *operation.source;
        (void)requireSession();
        const std::optional<MkCloudProviderItem> item = co_await loadItemIfPresent(source.itemId);
        const MkCloudDirectoryEntry current = item ? directoryEntryOf(source.remotePath, *item) : source;
        if (keepLocal) {
            if (!item) {
                throw MkStateException(
                    QStringLiteral("The cloud item was deleted and cannot apply this local change."));
            }
            // The item's present state becomes the source, so the eTag comparison in
            // synchronizeItemOperation has the current version to match on the next attempt,
            // unless the item changes again.
            state.store->retryItemOperationWithSource(operation.id, current);
        } else {
            state.store->markItemOperationResolved(operation.id, MkCloudItemOperationStatus::discarded);
            MkCloudRemoteChange change =
                remoteChangeOf(MkCloudRemoteChangeKind::upserted, source.remotePath, current);
            // With the item gone from the cloud there is nothing to restore, so the change becomes
            // a deletion at the operation's path. A rename also has its new path removed from the
            // store.
            if (!item) {
                if (operation.kind == MkCloudItemMutationKind::rename) {
                    state.store->removeRemotePath(operation.remotePath, source.isFolder);
                }
                change.kind = MkCloudRemoteChangeKind::deleted;
                change.remotePath = operation.remotePath;
            } else if (operation.kind == MkCloudItemMutationKind::remove) {
                // Records the entry again under its old parent, from the cloud's current state,
                // which undoes the offline delete.
                state.store->recordCreatedItem(parentRemotePath(source.remotePath),
                                               operation.parentItemId, current);
            } else {
                // Undoes the rename by a move the other way, from the operation's path back to the
                // source's. If the store knows no parent id for the source path, the root is used.
                state.store->recordTransferredItem(MkCloudItemTransferKind::move,
                                                   operation.remotePath,
                                                   parentRemotePath(source.remotePath),
                                                   state.store->directoryParentItemId(source.remotePath)
                                                       .value_or(state.rootItemId),
                                                   current);
                change.oldRemotePath = operation.remotePath;
            }
            receipt.changes.append(change);
        }
    } else {
        state.store->resolveDependentItemOperations(operation.id);
        if (keepLocal) {
            state.store->markItemOperationResolved(operation.id, MkCloudItemOperationStatus::pending);
        } else {
            state.store->markItemOperationResolved(operation.id, MkCloudItemOperationStatus::discarded);
            const bool isFolder = operation.kind == MkCloudItemMutationKind::createFolder
                                  || (operation.source && operation.source->isFolder);
            state.store->removeRemotePath(operation.remotePath, isFolder);
            MkCloudRemoteChange change = remoteChangeOf(
                MkCloudRemoteChangeKind::deleted, operation.remotePath,
                operation.source.value_or(MkCloudDirectoryEntry {}));
            change.isFolder = isFolder;
            receipt.changes.append(change);
        }
    }
    if (keepLocal) {
        scheduleSync();
    }
    emitStatus();
    co_return receipt;
}

// Uploads one batch after checking that the file still has the queued id and leads to the queued
// destination. The row is marked only after the provider confirms the daily log's path, so an
// unexpected answer does not count as synchronized.
QCoro::Task<void> MkCloudRuntimeWorkerCore::synchronizeReviewEventBatch(MkCloudPendingReviewEventBatch queued)
{
    State &state = m_state;
    (void)requireSession();
    const MkReviewEventBatch batch =
        MkReviewEventBatch::fromJsonBytes(readWholeFile(queued.localSnapshotPath));
    if (batch.batchId() != queued.id) {
        throw MkFormatException(QStringLiteral("The queued review-event identity changed."));
    }
    const QString dailyLog = reviewEventRemotePath(batch);
    const QString earlier = MkCloudReviewEventLayout::dailyFolderSegments(batch).join(QLatin1Char('/'))
                            + QLatin1Char('/') + MkReviewEventBatchLayout::batchFileName(batch);
    // The row may name the daily log or the batch's own file in the daily folder. Both are
    // uploaded the same way, and the receipt must name the daily log.
    if (queued.remotePath != dailyLog && queued.remotePath != earlier) {
        throw MkFormatException(QStringLiteral("The queued review-event destination changed."));
    }
    const MkCloudReviewBatchWriteReceipt receipt =
        co_await m_provider->writeReviewEventBatch(batch, state.reviewEventClientId);
    if (receipt.remotePath != dailyLog) {
        throw MkFormatException(
            QStringLiteral("The cloud provider stored the review-event batch at an unexpected path."));
    }
    state.store->markReviewEventBatchSynchronized(queued.id);
    state.store->setRuntimeState(kReviewLogPresentKey, QStringLiteral("1"));
    emitStatus();
    pruneSnapshots();
}

void MkCloudRuntimeWorkerCore::scheduleReviewEventBatchRetry(const MkCloudPendingReviewEventBatch &batch,
                                                             std::exception_ptr error)
{
    const QString text = MkCloudOperationStore::safeError(error);
    m_state.store->markReviewEventBatchRetry(batch.id, text);
    emitGeneral(MkCloudRuntimeEventKind::retryScheduled, text);
    emitStatus(retryStatusMessage());
    scheduleRetryWake(batch.attemptCount, error);
}

void MkCloudRuntimeWorkerCore::markReviewEventBatchConflict(const MkCloudPendingReviewEventBatch &batch,
                                                            std::exception_ptr error)
{
    m_state.store->markReviewEventBatchConflict(batch.id, MkCloudOperationStore::safeError(error));
    emitGeneral(MkCloudRuntimeEventKind::conflict, kBatchConflict);
    emitStatus();
}

QCoro::Task<std::optional<MkCloudProviderItem>>
MkCloudRuntimeWorkerCore::reviewEventChild(QString parentItemId, QString name)
{
    const QList<MkCloudProviderItem> children = co_await m_provider->listChildren(parentItemId);
    for (const MkCloudProviderItem &child : children) {
        if (child.name.compare(name, Qt::CaseInsensitive) == 0) {
            co_return child;
        }
    }
    co_return std::nullopt;
}

// Walks down from the root with one listing per segment and creates nothing. A missing segment, or
// a file in its place, ends the search without a result; an empty list gives the root itself.
QCoro::Task<std::optional<MkCloudProviderItem>>
MkCloudRuntimeWorkerCore::reviewEventFolder(QStringList segments)
{
    std::optional<MkCloudProviderItem> folder =
        MkCloudProviderItem {.id = m_state.rootItemId, .isFolder = true};
    for (const QString &segment : segments) {
        folder = co_await reviewEventChild(folder->id, segment);
        if (!folder || !folder->isFolder) {
            co_return std::nullopt;
        }
    }
    co_return folder;
}

// Folds this client's daily logs from before today into one file per month. Logs with another
// client id are left alone. Each month runs under its own lease, so two runs do not merge the same
// file at once.
QCoro::Task<void> MkCloudRuntimeWorkerCore::compactReviewEventDailyLogs(MkDateTime now)
{
    State &state = m_state;
    const std::optional<MkCloudProviderItem> folder =
        co_await reviewEventFolder(MkCloudReviewEventLayout::clientLogFolderSegments());
    if (!folder) {
        co_return;
    }
    const QString today = MkReviewEventBatchLayout::calendarDate(now.toUtc());
    QList<MkCloudProviderItem> logs;
    for (const MkCloudProviderItem &child : co_await m_provider->listChildren(folder->id)) {
        const QRegularExpressionMatch match =
            MkCloudReviewEventLayout::dailyLogFilePattern().match(child.name);
        // The dates are compared as text, which works for fixed-width dates with the year first:
        // "2024-05-09" sorts before "2024-05-10". The strict test leaves out today's log, which
        // may still grow.
        if (!child.isFolder && match.hasMatch() && match.captured(2) == state.reviewEventClientId
            && match.captured(1) < today) {
            logs.append(child);
        }
    }
    std::sort(logs.begin(), logs.end(),
              [](const MkCloudProviderItem &a, const MkCloudProviderItem &b) { return a.name < b.name; });
    QStringList months;
    QHash<QString, QList<MkCloudProviderItem>> logsOfMonth;
    for (const MkCloudProviderItem &log : logs) {
        // A name starting with "2024-05-09" gives the month "2024-05" and, below, the file
        // "2024_05_" plus the client id and ".jsonl".
        const QString month = log.name.left(7);
        if (!logsOfMonth.contains(month)) {
            months.append(month);
        }
        logsOfMonth[month].append(log);
    }
    for (const QString &month : months) {
        const QString monthlyName = month.left(4) + QLatin1Char('_') + month.mid(5, 2)
                                    + QLatin1Char('_') + state.reviewEventClientId
                                    + QStringLiteral(".jsonl");
        // Does not wait: a month whose lease is held elsewhere is skipped, and its daily logs stay
        // for a later run.
        const std::optional<MkCloudIoLease> lease = tryAcquireIoLease(
            QStringLiteral("path:")
                + MkCloudReviewEventLayout::clientLogFolderSegments().join(QLatin1Char('/'))
                + QLatin1Char('/') + monthlyName,
            QStringLiteral("reviewEventCompaction"));
        if (!lease) {
            continue;
        }
        std::function<QCoro::Task<void>()> action = [this, logs = logsOfMonth.value(month),
                                                     folderId = folder->id,
                                                     monthlyName]() -> QCoro::Task<void> {
            co_await compactReviewEventMonth(logs, folderId, monthlyName);
        };
        co_await runWithIoLease(*lease, std::move(action));
    }
}

// Goes through four stages: collect the complete daily logs, write the month, read it back, delete
// the logs. Deletion comes last, so a stop at an earlier point leaves the daily logs in place and
// the work can be repeated.
QCoro::Task<void> MkCloudRuntimeWorkerCore::compactReviewEventMonth(QList<MkCloudProviderItem> dailyLogs,
                                                                    QString folderItemId,
                                                                    QString monthlyName)
{
    State &state = m_state;
    QList<MkCloudProviderItem> included;
    QList<MkReviewEventBatch> batches;
    QSet<QString> includedIds;
    for (const MkCloudProviderItem &log : dailyLogs) {
        if (log.size && *log.size > state.maximumFileBytes) {
            continue;
        }
        const QByteArray bytes = co_await m_provider->downloadFile(log.id, state.maximumFileBytes);
        const MkReviewEventLogSnapshot snapshot =
            MkReviewEventLogCodec::decode(bytes, kMaximumReviewEventLineBytes);
        // The decoder must have accounted for all the bytes. A log with 900 complete bytes out of
        // 950 is left out, because deleting it later would lose the remaining 50.
        if (snapshot.batches.isEmpty() || snapshot.completeBytes.size() != bytes.size()) {
            continue;
        }
        included.append(log);
        batches.append(snapshot.batches);
        includedIds.unite(snapshot.batchIds());
    }
    if (included.isEmpty()) {
        co_return;
    }
    bool written = false;
    std::optional<MkCloudProviderItem> monthly;
    // Each attempt reads the monthly file again, so after a lost race the merge is done anew on
    // the newer content.
    for (int attempt = 0; attempt < kMonthlyLogAttempts && !written; ++attempt) {
        monthly = co_await reviewEventChild(folderItemId, monthlyName);
        const QByteArray existing =
            monthly ? co_await m_provider->downloadFile(monthly->id, state.maximumFileBytes)
                    : QByteArray();
        const MkReviewEventLogSnapshot current =
            MkReviewEventLogCodec::decode(existing, kMaximumReviewEventLineBytes);
        // A monthly file with bytes beyond its complete part is not rewritten, since the merge
        // starts from what was decoded; the daily logs stay too.
        if (current.completeBytes.size() != existing.size()) {
            co_return;
        }
        const QByteArray merged = MkReviewEventLogCodec::merge(current, batches);
        if (merged.size() > state.maximumFileBytes) {
            throw MkCloudProviderException(
                QStringLiteral("The monthly review-event log is too large to update."),
                MkCloudProviderErrorKind::responseTooLarge);
        }
        try {
            if (monthly) {
                monthly = co_await m_provider->replaceFileContent(
                    merged, monthly->eTag.value_or(QString()), monthly->id);
            } else {
                monthly = co_await m_provider->createFile(
                    merged, QStringLiteral("application/x-ndjson; charset=utf-8"), monthlyName,
                    folderItemId);
            }
            written = true;
        } catch (const MkCloudProviderException &error) {
            // nameConflict means another writer took the name after it was found free,
            // staleRevision that the file changed after it was looked up. Both are worth another
            // round; other errors end the run.
            if (error.kind() != MkCloudProviderErrorKind::nameConflict
                && error.kind() != MkCloudProviderErrorKind::staleRevision) {
                throw;
            }
        }
    }
    if (!written) {
        co_return;
    }
    const MkReviewEventLogSnapshot readBack = MkReviewEventLogCodec::decode(
        co_await m_provider->downloadFile(monthly->id, state.maximumFileBytes),
        kMaximumReviewEventLineBytes);
    // All merged batch ids must be in the stored file before a daily log may go; a single missing
    // one keeps every log.
    if (!readBack.batchIds().contains(includedIds)) {
        co_return;
    }
    for (const MkCloudProviderItem &log : included) {
        const MkCloudProviderItem now = co_await m_provider->loadItem(log.id);
        // A log that changed since it was listed may hold batches that were not merged, so it
        // stays. The listed eTag also goes with the delete, to cover a change after this check.
        if (now.isFolder || now.eTag != log.eTag) {
            continue;
        }
        co_await m_provider->deleteItem(log.eTag, log.id);
    }
}
