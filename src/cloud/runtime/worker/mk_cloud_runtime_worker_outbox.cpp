/*
 * Queues local changes for upload to a cloud folder: document saves, card ratings, review-event
 * batches and the folding of daily notes into month notes. Bytes go to writeSnapshot along with a
 * PublicationStep, and that step records the snapshot's path in a store row. A document save
 * starts held back, its id in heldBackDocumentSaveIds, until it is released or discarded. The
 * daily-note code builds on these saves and chains its item operations by dependency id. Methods
 * share m_state and may suspend at a co_await, so what was checked before one can have changed
 * after it.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/review_events/mk_cloud_review_event_layout.h"
#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_merge.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_names.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_json.h"
#include "srs/cards/mk_card_parser.h"
#include "srs/cards/mk_srs_card_id.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QStringDecoder>

namespace {

// Equals 4 * 1024 * 1024 bytes. It bounds both a batch received in a message and one built from
// staged events; a batch of exactly this size passes, as both tests use a plain greater-than.
constexpr qsizetype kMaximumReviewEventBatchBytes = 4'194'304;
// Limits a slice in flushStagedReviewEventBatches: 120 staged events of one session become slices
// of 50, 50 and 20.
constexpr qsizetype kMaximumStagedEventsPerBatch = 50;

// Used for both checks in enqueueBackgroundDocumentSave, the one before queueing and the one at
// replacement, so the caller gets the same error whenever the change came.
const QString kChangedBeforeUpdating =
    QStringLiteral("The cached cloud document changed before updating.");
const QString kIdentityChanged = QStringLiteral("The cached cloud document identity changed.");

// A byte string, or a list whose elements are all integers 0 to 255; none otherwise.
std::optional<QByteArray> bytesOrNone(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    if (value.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QVariantList list = value.toList();
    QByteArray bytes;
    bytes.reserve(list.size());
    for (const QVariant &element : list) {
        const std::optional<qint64> number = mkCloudMessageInteger(element);
        // One bad element rejects the whole value, so a shortened array never gets through: [0,
        // 255] gives two bytes, [0, 256] gives none. An empty list gives an empty byte array,
        // which is a valid value and not none.
        if (!number || *number < 0 || *number > 255) {
            return std::nullopt;
        }
        bytes.append(char(*number));
    }
    return bytes;
}

// Returns none just for a missing file. A file that exists but cannot be opened throws, so callers
// do not mistake a lock or a permission problem for absence.
std::optional<QByteArray> readBytesIfPresent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Existence is asked after the open has failed, which leaves no gap between a check and
        // the open in which the file could vanish unnoticed.
        if (!file.exists()) {
            return std::nullopt;
        }
        throw MkFileSystemException(QStringLiteral("Could not read file"), path, file.errorString());
    }
    return file.readAll();
}

// Throws on malformed input instead of letting replacement characters into text that is later
// written back. The Stateless flag makes a sequence cut off at the end an error too, where a
// stateful decoder would wait for more bytes.
QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object; the conversion to QString does the work. hasError()
    // therefore has a meaning only after this assignment, so do not replace QString with auto.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw MkFormatException(QStringLiteral("The cached cloud document is not valid UTF-8 text."));
    }
    return text;
}

// Compares exactly and in order, with no tolerance. NaN equals nothing, itself included, so a list
// that holds one never matches.
bool sameNumbers(const QList<double> &a, const QList<double> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype index = 0; index < a.size(); ++index) {
        if (!(a.at(index) == b.at(index))) {
            return false;
        }
    }
    return true;
}

} // namespace

// The file name comes from the batch and this client's id. Both batch methods call
// dailyLogFileName with the same arguments for the row's itemName, so a change to the naming here
// must be made there too.
QString MkCloudRuntimeWorkerCore::reviewEventRemotePath(const MkReviewEventBatch &batch) const
{
    const QString folder = MkCloudReviewEventLayout::clientLogFolderSegments().join(QLatin1Char('/'));
    return validRemotePath(folder + QLatin1Char('/')
                           + MkCloudReviewEventLayout::dailyLogFileName(
                               batch, m_state.reviewEventClientId));
}

// Turns the loose message into checked values, then shares enqueueDocumentSaveOf with the
// background path. The save it queues stays held until commitDocumentSave or discardDocumentSave
// is called with the returned operationId.
QCoro::Task<QVariantMap> MkCloudRuntimeWorkerCore::enqueueDocumentSave(QVariantMap message)
{
    const MkCloudMessageFields fields(message, "enqueueDocumentSave");
    const QString remotePath = validRemotePath(fields.requiredText(QStringLiteral("remotePath")));
    const QString itemId = fields.requiredText(QStringLiteral("itemId"));
    const QString itemName = fields.requiredText(QStringLiteral("itemName"));
    const std::optional<QString> baseETag = fields.optionalText(QStringLiteral("baseETag"));
    const std::optional<QByteArray> bytes = bytesOrNone(message.value(QStringLiteral("bytes")));
    if (!bytes) {
        throw MkStateException(QStringLiteral("The document snapshot is invalid."));
    }
    co_return co_await enqueueDocumentSaveOf(remotePath, itemId, itemName, baseETag, *bytes);
}

// Writes the bytes to a snapshot file and queues a held save that points to it. The working copy
// is not touched here: replacing it is left to the caller, and the hold covers the time until that
// is done.
QCoro::Task<QVariantMap> MkCloudRuntimeWorkerCore::enqueueDocumentSaveOf(
    QString remotePath, QString itemId, QString itemName, std::optional<QString> baseETag,
    QByteArray bytes)
{
    State &state = m_state;
    // Checked before anything is written, so a refused document leaves neither a snapshot nor a
    // row. A document of exactly the maximum size passes.
    if (bytes.size() > state.maximumFileBytes) {
        throw MkStateException(QStringLiteral("The document is too large for the cloud cache."));
    }
    const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(remotePath);
    // A path without a cached row is accepted here. A row with another item id means the path now
    // names a different cloud item, and saving to it would overwrite the wrong one.
    if (row && row->itemId != itemId) {
        throw MkStateException(kIdentityChanged);
    }
    const QString id = operationId(std::nullopt, remotePath, m_clock.now().toUtc());
    // Filled by the step and read once writeSnapshot has returned. Shared ownership keeps the
    // value alive for both the step and this coroutine.
    auto optimistic = std::make_shared<std::optional<MkCloudSourceSnapshot>>();
    // Captures copies, because the step is moved into writeSnapshot and runs there. A coroutine
    // lambda keeps its captures in the closure and not in its own frame, so the closure must
    // outlive the task it returns.
    PublicationStep step = [this, id, remotePath, itemId, itemName, row, baseETag,
                            optimistic](QString path) -> QCoro::Task<void> {
        State &state = m_state;
        MkCloudPendingDocumentMutation save;
        save.id = id;
        save.workspaceId = state.workspaceId;
        save.remotePath = remotePath;
        save.itemId = itemId;
        save.itemName = itemName;
        // The cache's revision is what the working copy was read from.
        save.baseEtag = row && row->eTag ? row->eTag : baseETag;
        save.localSnapshotPath = path;
        save.originInstanceId = state.instanceId;
        changeAndEmitStatus([&] { state.store->enqueueDocumentMutation(save); });
        // Added after the store has taken the row: if queueing throws, no id without a row is left
        // in the held set.
        state.heldBackDocumentSaveIds.insert(id);
        *optimistic = state.store->sourceSnapshot(remotePath);
        // The answer dereferences this value, so a missing row has to stop the step here.
        if (!*optimistic) {
            throw MkStateException(QStringLiteral("The queued cloud save has no cached file."));
        }
        co_return;
    };
    const QString snapshotPath =
        co_await writeSnapshot(bytes, itemId, itemName, std::move(step), QStringLiteral("local-") + id);
    co_return QVariantMap {{QStringLiteral("operationId"), id},
                           {QStringLiteral("snapshot"), (*optimistic)->toMessage()},
                           {QStringLiteral("localSnapshotPath"), snapshotPath}};
}

// Updates a cached document without its caller writing the file: it replaces the working copy
// itself, provided the file still holds expectedBytes. The order is check, queue a held save,
// replace the file, release the save. Queueing first means the new bytes already have a snapshot
// and a row when the file changes; a replacement that fails takes the row back out.
QCoro::Task<QVariantMap> MkCloudRuntimeWorkerCore::enqueueBackgroundDocumentSave(QVariantMap message)
{
    State &state = m_state;
    const QVariant snapshotValue = message.value(QStringLiteral("snapshot"));
    const std::optional<QByteArray> expected =
        bytesOrNone(message.value(QStringLiteral("expectedBytes")));
    const std::optional<QByteArray> bytes = bytesOrNone(message.value(QStringLiteral("bytes")));
    // Both byte values must be present, but either may be empty, since an empty document is valid
    // content.
    if (snapshotValue.typeId() != QMetaType::QVariantMap || !expected || !bytes) {
        throw MkStateException(QStringLiteral("The background document update is invalid."));
    }
    const MkCloudSourceSnapshot snapshot = MkCloudSourceSnapshot::fromMessage(snapshotValue.toMap());
    const QString remotePath = validRemotePath(snapshot.remotePath);
    const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(remotePath);
    // The cached row must exist here, unlike in enqueueDocumentSaveOf, because its cachePath is
    // the file to replace. Paths are cleaned before comparing, so "a/./b" and "a/b" count as the
    // same.
    if (!row || row->itemId != snapshot.itemId
        || QDir::cleanPath(row->cachePath) != QDir::cleanPath(snapshot.cachePath)) {
        throw MkStateException(kIdentityChanged);
    }
    const QString workingCopy = row->cachePath;
    const QString expectedDigest = digest(*expected);
    // A missing working copy counts as changed, while an unreadable one throws. The closure holds
    // its own path and digest, as it is copied into the verify step below.
    const auto holdsExpected = [workingCopy, expectedDigest] {
        const std::optional<QByteArray> current = readBytesIfPresent(workingCopy);
        return current && digest(*current) == expectedDigest;
    };
    // Stops early, before a snapshot and a row are made. It does not replace the check in verify,
    // since the file can change during the co_await in between.
    if (!holdsExpected()) {
        throw MkStateException(kChangedBeforeUpdating);
    }
    const QVariantMap answer =
        co_await enqueueDocumentSaveOf(row->remotePath, row->itemId, row->itemName, row->eTag, *bytes);
    const QString id = answer.value(QStringLiteral("operationId")).toString();

    // Three outcomes are told apart below: an exception, a refused replacement that leaves
    // replaced false, and success.
    std::exception_ptr failure;
    bool replaced = false;
    try {
        // Runs the comparison again as part of the replacement itself, so an edit made while the
        // save was being queued is not overwritten.
        MkVerifyBeforeReplace verify = [holdsExpected]() -> QCoro::Task<bool> {
            co_return holdsExpected();
        };
        replaced = co_await MkSafeFileOperations::instance().replaceBytes(workingCopy, *bytes,
                                                                          std::move(verify));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The bytes may have landed before the error, as when only the clean-up failed.
        const std::optional<QByteArray> current = readBytesIfPresent(workingCopy);
        // The file decides whether the error matters. If it holds the new bytes, the method goes
        // on as after a success; otherwise the queued save is dropped before the rethrow, so that
        // nothing uploads bytes the working copy never received.
        if (!current || digest(*current) != digest(*bytes)) {
            discardHeldBackgroundDocumentSave(id);
            std::rethrow_exception(failure);
        }
    } else if (!replaced) {
        discardHeldBackgroundDocumentSave(id);
        throw MkStateException(kChangedBeforeUpdating);
    }
    // The row keeps the ETag read at the start: the new bytes exist only locally so far, and no
    // newer cloud revision is known here.
    state.store->saveSourceSnapshot(
        {row->remotePath, row->itemId, row->itemName, row->cachePath, row->eTag, true});
    const QVariant hold = message.value(QStringLiteral("holdAfterCommit"));
    // Only a real boolean true holds the save. A missing value, the text "true" or the number 1
    // all release it at once.
    const bool released = !(hold.typeId() == QMetaType::Bool && hold.toBool());
    if (released) {
        state.heldBackDocumentSaveIds.remove(id);
        state.store->releaseHeldDocumentMutation(id);
    }
    emitStatus();
    pruneSnapshots();
    // While the save is held, no sync is asked for. The caller that set holdAfterCommit must
    // release the save and see to the sync, as combineDailyMonth and combineDailyNotesCore do
    // between them.
    if (released) {
        scheduleSync();
    }
    co_return answer;
}

// Takes back a save whose working copy was not replaced. The row is dropped before pruneSnapshots
// runs, so that pruning sees the store without it.
void MkCloudRuntimeWorkerCore::discardHeldBackgroundDocumentSave(const QString &id)
{
    m_state.heldBackDocumentSaveIds.remove(id);
    m_state.store->discardDocumentMutation(id);
    emitStatus();
    pruneSnapshots();
}

// Call this once the working copy holds the saved bytes. It lifts the hold both in memory and in
// the store before asking for a sync, so that the pass finds the save released.
void MkCloudRuntimeWorkerCore::commitDocumentSave(const QString &id)
{
    m_state.heldBackDocumentSaveIds.remove(id);
    // The held row and its snapshot are durable, and so is the working copy that now holds the
    // snapshot's bytes; should a power loss undo the release, the start-up repair releases the
    // save again, as it finds the two equal.
    changeAndEmitStatus([&] { m_state.store->releaseHeldDocumentMutation(id); },
                        StoreFlush::leftToNextCommit);
    scheduleSync();
}

// The counterpart of commitDocumentSave for a save that is not to go ahead. It asks for no sync,
// as it leaves nothing new to upload.
void MkCloudRuntimeWorkerCore::discardDocumentSave(const QString &id)
{
    m_state.heldBackDocumentSaveIds.remove(id);
    changeAndEmitStatus([&] { m_state.store->discardHeldDocumentMutation(id); });
}

// Throws unless the event tells the same story as the rating sent with it: card id, path, time,
// rating and resulting schedule. enqueueCardRating calls it before it writes anything, so a
// mismatch leaves both file and store untouched.
void MkCloudRuntimeWorkerCore::validateReviewEvent(const SrsReviewEvent &event,
                                                   const SrsCard &expected, SrsRating rating,
                                                   const MkDateTime &reviewedAt,
                                                   const SrsCard &updated)
{
    const ReviewSchedule &schedule = updated.schedule();
    // Compares moments and not their notation: 10:00 UTC and 12:00 at +02:00 are equal. An updated
    // card without a due time cannot match any event.
    const bool sameDue = schedule.due() && event.due().isAtSameMomentAs(*schedule.due());
    // A card whose written id is no valid one is rated under a fresh id, as without one.
    const bool matches = updated.id() && event.id() == *updated.id()
                         && (!SrsCardId::isValid(expected.id()) || expected.id() == updated.id())
                         && event.path() == expected.filePath()
                         && event.at().isAtSameMomentAs(reviewedAt) && event.rating() == rating
                         && event.offset() == schedule.offset() && sameDue
                         && schedule.model() && event.model() == *schedule.model()
                         && sameNumbers(event.state(), schedule.state());
    if (!matches) {
        throw MkStateException(
            QStringLiteral("The portable review event does not match its card rating."));
    }
}

// Writes a rating into the card's cached Markdown and queues it. Unlike a document save it is not
// held: the working copy is replaced inside the publication step, just before the row is queued.
// The answer is either staleCard, with nothing changed, or the operation id, the new snapshot and
// the card as written.
QCoro::Task<QVariantMap> MkCloudRuntimeWorkerCore::enqueueCardRating(QVariantMap message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "enqueueCardRating");
    const MkCloudSourceSnapshot snapshot =
        MkCloudSourceSnapshot::fromMessage(fields.requiredMap(QStringLiteral("snapshot")));
    const std::optional<MkCloudSourceSnapshot> row = state.store->sourceSnapshot(snapshot.remotePath);
    // The paths are compared as they stand, without cleaning, so the caller has to send back the
    // cachePath exactly as it was given.
    if (!row || row->cachePath != snapshot.cachePath || !QFileInfo::exists(row->cachePath)) {
        throw MkStateException(QStringLiteral("The review source snapshot is no longer current."));
    }
    const SrsCard expected = mkSrsCardFromMessage(fields.requiredMap(QStringLiteral("expected")));
    const SrsCard updated = mkSrsCardFromMessage(fields.requiredMap(QStringLiteral("updated")));
    const MkDateTime reviewedAt = fields.requiredUtcTime(QStringLiteral("reviewedAt"));
    const SrsRating rating = mkCloudRatingFromMessage(message.value(QStringLiteral("rating")));
    std::optional<SrsReviewEvent> reviewEvent;
    std::optional<QString> sessionKey;
    // The event is optional: a value that is not a map is ignored and the rating is queued without
    // one. An event that is present needs a non-empty session key, or the whole rating is refused.
    if (const QVariant eventValue = message.value(QStringLiteral("reviewEvent"));
        eventValue.typeId() == QMetaType::QVariantMap) {
        const QVariant keyValue = message.value(QStringLiteral("reviewSessionKey"));
        if (keyValue.typeId() != QMetaType::QString || keyValue.toString().isEmpty()) {
            throw MkStateException(QStringLiteral("The portable review event has no session key."));
        }
        sessionKey = keyValue.toString();
        // The codec reads parsed JSON, so the variant map is written out as text and parsed again.
        const QByteArray json = QJsonDocument::fromVariant(eventValue).toJson(QJsonDocument::Compact);
        reviewEvent = MkReviewEventCodec::eventFromJson(mkJsonParse(json, QStringLiteral("Review event")));
        validateReviewEvent(*reviewEvent, expected, rating, reviewedAt, updated);
    }
    // The file can vanish after the exists() test above. That gives the same "no longer current"
    // error, while a file that cannot be opened is reported as a file error.
    const std::optional<QByteArray> workingBytes = readBytesIfPresent(row->cachePath);
    if (!workingBytes) {
        throw MkStateException(QStringLiteral("The review source snapshot is no longer current."));
    }
    const std::optional<SrsCardMarkdownUpdate> update =
        CardParser::updateCardInMarkdown(strictUtf8(*workingBytes), updated, expected, m_clock);
    // A card that could not be updated in the text is an ordinary answer and not an exception, so
    // the caller can tell it from a failure. Nothing has been written at this point.
    if (!update) {
        co_return QVariantMap {{QStringLiteral("staleCard"), true}};
    }
    // Built from the card id, the path and the review time. A card without an id contributes an
    // empty string, so the other two have to tell its ratings apart.
    const QString id = operationId(expected.id().value_or(QString()), snapshot.remotePath, reviewedAt);
    const QByteArray bytes = update->markdown.toUtf8();
    auto optimistic = std::make_shared<std::optional<MkCloudSourceSnapshot>>();
    // The card as it was put into the Markdown. The row and the answer use this one and not the
    // message's updated card, so that they agree with the file.
    const SrsCard written = update->card;
    PublicationStep step = [this, id, snapshot, expected, written, reviewedAt, rating, reviewEvent,
                            sessionKey, bytes, workingCopy = row->cachePath,
                            optimistic](QString path) -> QCoro::Task<void> {
        State &state = m_state;
        // Comes before the row is queued: if the replacement throws, no rating is queued for text
        // the working copy does not hold.
        co_await replaceWorkingCopy(bytes, workingCopy);
        MkCloudPendingCardMutation mutation;
        mutation.id = id;
        mutation.workspaceId = state.workspaceId;
        mutation.remotePath = snapshot.remotePath;
        mutation.itemId = snapshot.itemId;
        mutation.itemName = snapshot.itemName;
        mutation.baseEtag = snapshot.eTag;
        mutation.localSnapshotPath = path;
        mutation.originInstanceId = state.instanceId;
        mutation.expectedCard = expected;
        mutation.updatedCard = written;
        mutation.reviewedAt = reviewedAt;
        mutation.rating = rating;
        // The rating, its event and the session key go to the store in one call. For a rating
        // without an event the last two are both none.
        state.store->enqueueCardMutation(mutation, reviewEvent, sessionKey);
        *optimistic = state.store->sourceSnapshot(snapshot.remotePath);
        if (!*optimistic) {
            throw MkStateException(QStringLiteral("The queued card rating has no cached file."));
        }
    };
    co_await writeSnapshot(bytes, snapshot.itemId, snapshot.itemName, std::move(step),
                           QStringLiteral("local-") + id);
    emitStatus();
    // After the answer is built: the pass must not run ahead of the reply.
    scheduleSyncOnNextTurn();
    co_return QVariantMap {{QStringLiteral("operationId"), id},
                           {QStringLiteral("snapshot"), (*optimistic)->toMessage()},
                           {QStringLiteral("card"), mkSrsCardToMessage(written)}};
}

// Queues a finished batch received as bytes. The batch id serves as the row id, and
// insertReviewEventBatch reports whether a row was added, which decides whether a status and a
// sync follow.
QCoro::Task<void> MkCloudRuntimeWorkerCore::enqueueReviewEventBatch(QVariantMap message)
{
    State &state = m_state;
    const QVariant bytesValue = message.value(QStringLiteral("bytes"));
    const std::optional<QByteArray> bytes = bytesOrNone(bytesValue);
    if (!bytes) {
        throw MkStateException(QStringLiteral("The cloud review-event batch is invalid."));
    }
    // Tested before parsing, so that an oversized input costs no parse.
    if (bytes->size() > kMaximumReviewEventBatchBytes) {
        throw MkStateException(QStringLiteral("The cloud review-event batch is too large."));
    }
    const MkReviewEventBatch batch = MkReviewEventBatch::fromJsonBytes(*bytes);
    const QString fileName =
        MkCloudReviewEventLayout::dailyLogFileName(batch, state.reviewEventClientId);
    const QString remotePath = reviewEventRemotePath(batch);
    auto inserted = std::make_shared<bool>(false);
    PublicationStep step = [this, batch, fileName, remotePath, inserted](QString path) -> QCoro::Task<void> {
        MkCloudPendingReviewEventBatch row;
        row.id = batch.batchId();
        row.workspaceId = m_state.workspaceId;
        row.remotePath = remotePath;
        row.itemName = fileName;
        row.localSnapshotPath = path;
        row.createdAt = batch.createdAt().toUtc();
        *inserted = m_state.store->insertReviewEventBatch(row);
        co_return;
    };
    // Stores the bytes as received and not a new serialization of the parsed batch, which serves
    // here for the names, the id and the creation time.
    co_await writeSnapshot(*bytes, QStringLiteral("review-event-") + batch.batchId(), fileName,
                           std::move(step), batch.batchId());
    if (*inserted) {
        emitStatus(state.session ? std::nullopt : std::optional<QString>(QStringLiteral("offline")));
        scheduleSync();
    }
    pruneSnapshots();
}

// Turns staged events into batches, one per slice, and commits each before starting the next. An
// error therefore ends the flush with earlier slices committed and the rest still staged. With 60
// events of one session followed by 5 of another, the slices hold 50, 10 and 5.
QCoro::Task<void> MkCloudRuntimeWorkerCore::flushStagedReviewEventBatches()
{
    State &state = m_state;
    const QList<MkCloudStagedReviewEvent> staged = state.store->stagedReviewEvents();
    if (staged.isEmpty()) {
        co_return;
    }
    // Already ordered by session key; a slice never crosses into another session.
    QList<QList<MkCloudStagedReviewEvent>> slices;
    for (const MkCloudStagedReviewEvent &event : staged) {
        // The order of the tests matters: isEmpty() guards last(), and first() has an element
        // because a new slice gets its event right after it is appended.
        if (slices.isEmpty() || slices.last().first().sessionKey != event.sessionKey
            || slices.last().size() >= kMaximumStagedEventsPerBatch) {
            slices.append(QList<MkCloudStagedReviewEvent> {});
        }
        slices.last().append(event);
    }
    for (const QList<MkCloudStagedReviewEvent> &slice : slices) {
        QList<SrsReviewEvent> events;
        QStringList ids;
        for (const MkCloudStagedReviewEvent &event : slice) {
            events.append(event.event);
            ids.append(event.id);
        }
        const MkReviewEventBatch batch = MkReviewEventBatch::fromEvents(events, m_clock);
        const QByteArray bytes = batch.toJsonBytes();
        if (bytes.size() > kMaximumReviewEventBatchBytes) {
            throw MkStateException(QStringLiteral("The staged cloud review-event batch is too large."));
        }
        const QString fileName =
            MkCloudReviewEventLayout::dailyLogFileName(batch, state.reviewEventClientId);
        const QString remotePath = reviewEventRemotePath(batch);
        PublicationStep step = [this, batch, fileName, remotePath, ids](QString path) -> QCoro::Task<void> {
            MkCloudPendingReviewEventBatch row;
            row.id = batch.batchId();
            row.workspaceId = m_state.workspaceId;
            row.remotePath = remotePath;
            row.itemName = fileName;
            row.localSnapshotPath = path;
            row.createdAt = batch.createdAt().toUtc();
            // Hands over the batch row together with the ids of exactly the staged events it
            // contains. enqueueReviewEventBatch has no such ids to settle and uses a plain insert.
            m_state.store->commitStagedReviewEventBatch(row, ids);
            co_return;
        };
        co_await writeSnapshot(bytes, QStringLiteral("review-event-") + batch.batchId(), fileName,
                               std::move(step), batch.batchId());
    }
    emitStatus(state.session ? std::nullopt : std::optional<QString>(QStringLiteral("offline")));
    pruneSnapshots();
    scheduleSync();
}

namespace {

// Strict: a month note that is not valid UTF-8 is not merged into.
std::optional<QString> dailyNotesStrictText(const QByteArray &bytes)
{
    // Returns none where strictUtf8 throws, so that one bad note does not end the whole run. Empty
    // bytes decode to empty text and not to none, which combineDailyMonth needs when there is no
    // month note yet.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// Returns none for any open failure, unlike readBytesIfPresent: here a missing and a locked file
// are handled alike, as a note that cannot be merged.
std::optional<QByteArray> dailyNotesReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

// The body passed to runWithDeltaPaused returns nothing, so the result travels through a shared
// receipt that is copied out once the body has finished.
QCoro::Task<MkCloudDailyNoteCombineReceipt> MkCloudRuntimeWorkerCore::combineDailyNotes(QVariantMap message)
{
    auto receipt = std::make_shared<MkCloudDailyNoteCombineReceipt>();
    std::function<QCoro::Task<void>()> body = [this, message, receipt]() -> QCoro::Task<void> {
        *receipt = co_await combineDailyNotesCore(message);
    };
    co_await runWithDeltaPaused(std::move(body));
    co_return *receipt;
}

// Groups the day notes by month and folds the months one after another. A month that answers false
// has all its notes counted as failed, and the next one still runs. Status, pruning and sync come
// once at the end, after all months are queued.
QCoro::Task<MkCloudDailyNoteCombineReceipt> MkCloudRuntimeWorkerCore::combineDailyNotesCore(QVariantMap message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    const QString folderPath = validDirectoryPath(fields.textOrEmpty(QStringLiteral("parentRemotePath")));
    const QString folderItemId = fields.textOrEmpty(QStringLiteral("parentItemId"));
    // Requires the daily folder itself, its name compared without regard to case, with an item id
    // from the cloud. An id beginning with "local:" is refused as not yet synchronized.
    if (folderPath.compare(kMkDailyNoteFolderName, Qt::CaseInsensitive) != 0 || folderItemId.isEmpty()
        || folderItemId.startsWith(QLatin1String("local:"))) {
        throw MkStateException(QStringLiteral("Open the synchronized daily folder first."));
    }
    const QString today = mkDailyNoteDateKey(fields.requiredUtcTime(QStringLiteral("today")).date());
    QList<MkCloudDirectoryEntry> listing;
    // With a session the listing is refreshed first. Without one the cached listing has to do, and
    // if there is none the call fails instead of treating the folder as empty.
    if (state.session) {
        const MkCloudDirectorySnapshot refreshed = co_await refreshDirectory(folderPath, folderItemId);
        listing = refreshed.entries;
    } else {
        const std::optional<MkCloudDirectorySnapshot> cached = state.store->directorySnapshot(folderPath);
        if (!cached) {
            throw MkStateException(QStringLiteral("The daily folder is not available offline."));
        }
        listing = cached->entries;
    }
    QMap<QString, QList<std::pair<QString, MkCloudDirectoryEntry>>> months;
    for (const MkCloudDirectoryEntry &entry : listing) {
        if (entry.isFolder) {
            continue;
        }
        const std::optional<MkDailyNoteFileDate> date = mkParseDailyNoteFileName(entry.itemName);
        // Today's note stays out and remains in the daily folder. Every other parsed date is
        // taken, later dates included.
        if (date && date->date != today) {
            months[date->monthKey].append({date->date, entry});
        }
    }
    auto receipt = std::make_shared<MkCloudDailyNoteCombineReceipt>();
    if (months.isEmpty()) {
        co_return *receipt;
    }
    for (auto month = months.cbegin(); month != months.cend(); ++month) {
        QList<std::pair<QString, MkCloudDirectoryEntry>> days = month.value();
        // Sorts by the date key, so the merge receives the days in order; entries with the same
        // key keep their order in the listing. The QMap already yields the months by ascending
        // key.
        std::stable_sort(days.begin(), days.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<MkCloudDirectoryEntry> notes;
        for (const auto &day : days) {
            notes.append(day.second);
        }
        // False means the month was given up before it touched the receipt, so all its notes are
        // counted here. True means the receipt already has its counts.
        if (!co_await combineDailyMonth(month.key(), notes, listing, folderPath, folderItemId, receipt)) {
            receipt->failedCount += notes.size();
        }
    }
    emitStatus();
    pruneSnapshots();
    scheduleSync();
    co_return *receipt;
}

// Checks everything that can rule the month out, merges in memory, then queues the month note, the
// archive folder if needed and one move per day, in that order. It returns false only before its
// first change to the receipt; keep it so, because the caller then adds every note of the month as
// failed.
QCoro::Task<bool> MkCloudRuntimeWorkerCore::combineDailyMonth(
    QString monthKey, QList<MkCloudDirectoryEntry> notes, QList<MkCloudDirectoryEntry> listing,
    QString dailyFolderPath, QString dailyFolderItemId,
    std::shared_ptr<MkCloudDailyNoteCombineReceipt> receipt)
{
    State &state = m_state;
    std::optional<MkCloudDirectoryEntry> archiveFolder;
    for (const MkCloudDirectoryEntry &entry : listing) {
        if (entry.itemName.compare(monthKey, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // A plain file that already has the month's name stands where the archive folder would go,
        // so the month is left alone.
        if (!entry.isFolder) {
            co_return false;
        }
        archiveFolder = entry;
    }
    // The archive folder has no cloud id yet, so the moves could not name it as their parent.
    if (archiveFolder && archiveFolder->itemId.startsWith(QLatin1String("local:"))) {
        co_return false;
    }
    QSet<QString> taken;
    if (archiveFolder) {
        QList<MkCloudDirectoryEntry> archived;
        bool listed = true;
        try {
            if (state.session) {
                const MkCloudDirectorySnapshot refreshed =
                    co_await refreshDirectory(archiveFolder->remotePath, archiveFolder->itemId);
                archived = refreshed.entries;
            } else if (const std::optional<MkCloudDirectorySnapshot> cached =
                           state.store->directorySnapshot(archiveFolder->remotePath)) {
                archived = cached->entries;
            }
        } catch (...) {
            listed = false;
        }
        if (!listed) {
            co_return false;
        }
        // Stored in lower case, the form in which availableDailyArchiveName looks names up.
        for (const MkCloudDirectoryEntry &entry : archived) {
            taken.insert(entry.itemName.toLower());
        }
    }
    const QString monthNoteName = mkDailyNoteFileName(monthKey);
    const QSet<QString> open = allOpenFileWorkingSet();
    std::optional<MkCloudDirectoryEntry> monthNote;
    for (const MkCloudDirectoryEntry &entry : listing) {
        if (!entry.isFolder && entry.itemName.compare(monthNoteName, Qt::CaseInsensitive) == 0) {
            monthNote = entry;
            break;
        }
    }
    // An open month note may be in use by an editor, so it is not rewritten underneath it; the
    // whole month is given up for this run.
    if (monthNote && open.contains(monthNote->remotePath)) {
        co_return false;
    }
    std::optional<MkCloudSourceSnapshot> monthRow;
    QByteArray monthBytes;
    if (monthNote) {
        bool read = false;
        try {
            // The row and the bytes read here later become the snapshot and expectedBytes of the
            // background save. A change to the month note after this read thus stops the save
            // instead of being overwritten.
            monthRow = co_await acquireFile(monthNote->remotePath, monthNote->itemId,
                                            monthNote->itemName, monthNote->eTag,
                                            monthNote->size.value_or(0), false, false);
            if (const std::optional<QByteArray> bytes = dailyNotesReadBytes(monthRow->cachePath)) {
                monthBytes = *bytes;
                read = true;
            }
        } catch (...) {
            read = false;
        }
        if (!read) {
            co_return false;
        }
    }
    QList<MkDailyNoteMergeSource> sources;
    QHash<QString, MkCloudDirectoryEntry> noteOfDay;
    for (const MkCloudDirectoryEntry &note : notes) {
        // The dereference relies on combineDailyNotesCore, which passes on just those entries
        // whose names parsed.
        const QString day = mkParseDailyNoteFileName(note.itemName)->date;
        noteOfDay.insert(day, note);
        std::optional<QString> text;
        // A note that is open, cannot be fetched or is not valid UTF-8 goes in without text and is
        // not dropped from the list, so the merge still sees its day.
        if (!open.contains(note.remotePath)) {
            try {
                const MkCloudSourceSnapshot row =
                    co_await acquireFile(note.remotePath, note.itemId, note.itemName, note.eTag,
                                         note.size.value_or(0), false, false);
                if (const std::optional<QByteArray> bytes = dailyNotesReadBytes(row.cachePath)) {
                    text = dailyNotesStrictText(*bytes);
                }
            } catch (...) {
                text.reset();
            }
        }
        sources.append({day, text});
    }
    // Without a month note the bytes are empty and decode to empty text, so this gives up only on
    // an existing note with bad UTF-8.
    const std::optional<QString> monthText = dailyNotesStrictText(monthBytes);
    if (!monthText) {
        co_return false;
    }
    MkDailyNoteMergeResult merged;
    try {
        // has_value() lets the merge tell a missing month note from an existing empty one, as both
        // arrive with empty text.
        merged = mkMergeDailyNotesIntoMonth(*monthText, sources, monthNote.has_value(), monthKey);
    } catch (...) {
        co_return false;
    }
    // From here on the method must return true. In a month of 5 notes with 2 failed days, a later
    // false would make the caller add 5 more and report 7.
    receipt->failedCount += merged.failedDates.size();
    // Skipped days are archived like added ones. Failed days are in neither list, so their notes
    // stay in the daily folder.
    const QStringList archivedDays = merged.addedDates + merged.skippedDates;
    if (archivedDays.isEmpty()) {
        co_return true;
    }
    const QByteArray mergedBytes = merged.markdown.toUtf8();
    // Nothing is queued for a month note that would be too large. With 3 added and 1 skipped day,
    // 4 more count as failed, and the other two counters stay as they were because they are raised
    // only below.
    if (mergedBytes.size() > state.maximumFileBytes) {
        receipt->failedCount += archivedDays.size();
        co_return true;
    }
    receipt->addedCount += merged.addedDates.size();
    receipt->skippedCount += merged.skippedDates.size();

    QString monthOperationId;
    if (monthNote) {
        QVariantMap save;
        save.insert(QStringLiteral("snapshot"), monthRow->toMessage());
        save.insert(QStringLiteral("expectedBytes"), monthBytes);
        save.insert(QStringLiteral("bytes"), mergedBytes);
        // Holds the save so that it does not go out on its own while the folder and the moves that
        // depend on it are still being queued.
        save.insert(QStringLiteral("holdAfterCommit"), true);
        const QVariantMap answer = co_await enqueueBackgroundDocumentSave(save);
        monthOperationId = answer.value(QStringLiteral("operationId")).toString();
    } else {
        const QString path = dailyFolderPath + QLatin1Char('/') + monthNoteName;
        const MkCloudItemMutationReceipt created = co_await enqueueOfflineCreate(
            mergedBytes, false, monthNoteName, dailyFolderItemId, dailyFolderPath, path);
        monthOperationId = created.operationId.value_or(QString());
    }
    const QString archivePath = dailyFolderPath + QLatin1Char('/') + monthKey;
    QString archiveItemId;
    // The moves depend on the last step queued before them. With an existing archive folder that
    // is the month note's operation; with a new one it is the folder's creation, which itself
    // names the month note's operation. Either way the chain starts with the note that holds the
    // merged text.
    QString dependency = monthOperationId;
    if (archiveFolder) {
        archiveItemId = archiveFolder->itemId;
    } else {
        const MkCloudItemMutationReceipt folder = co_await enqueueOfflineCreate(
            QByteArray(), true, monthKey, dailyFolderItemId, dailyFolderPath, archivePath,
            monthOperationId);
        archiveItemId = folder.change.itemId;
        dependency = folder.operationId.value_or(QString());
    }
    for (const QString &day : archivedDays) {
        const MkCloudDirectoryEntry note = noteOfDay.value(day);
        const QString archiveName = availableDailyArchiveName(note.itemName, taken);
        enqueueDependentArchiveMove(note, archiveItemId, archivePath, archiveName, dependency);
        ++receipt->queuedSourceArchiveCount;
    }
    // Released last, when every move is already in the store. The sync is left to
    // combineDailyNotesCore, which asks for it after the last month.
    state.heldBackDocumentSaveIds.remove(monthOperationId);
    state.store->releaseHeldDocumentMutation(monthOperationId);
    receipt->targetOperationIds.append(monthOperationId);
    co_return true;
}

// Finds a name not yet in taken, ignoring case, and adds it there, so that a second note in the
// same run cannot get it too. With "a.md" and "a_2.md" taken, "A.md" becomes "A_3.md".
QString MkCloudRuntimeWorkerCore::availableDailyArchiveName(const QString &name, QSet<QString> &taken)
{
    // The last dot starts the extension, so "a.b.md" is numbered as "a.b_2.md". A name without a
    // dot has an empty extension and gets the number at its end.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    const QString stem = name.left(name.size() - extension.size());
    QString candidate = name;
    for (int counter = 2; taken.contains(candidate.toLower()); ++counter) {
        candidate = stem + QLatin1Char('_') + QString::number(counter) + extension;
    }
    taken.insert(candidate.toLower());
    return candidate;
}

// Queues the move of one day note into the archive folder, expressed as a rename with a new
// parent. The operation it depends on must be queued first, as its id is both part of this move's
// id and the stored dependency.
void MkCloudRuntimeWorkerCore::enqueueDependentArchiveMove(const MkCloudDirectoryEntry &entry,
                                                           const QString &archiveFolderItemId,
                                                           const QString &archiveFolderPath,
                                                           const QString &archiveName,
                                                           const QString &dependencyId)
{
    State &state = m_state;
    // The NUL between id and path keeps them apart: without it "ab" with "c" and "a" with "bc"
    // would give the same digest. The key depends on the entry alone, so the same entry and
    // dependency give the same move id.
    const QString key = digest((entry.itemId + QChar(u'\0') + entry.remotePath).toUtf8()).left(20);
    MkCloudPendingItemOperation move;
    move.id = dependencyId + QStringLiteral(":archive:") + key;
    move.workspaceId = state.workspaceId;
    move.kind = MkCloudItemMutationKind::rename;
    // This is the destination; where the note lies now is kept in source.
    move.remotePath = archiveFolderPath + QLatin1Char('/') + archiveName;
    move.source = entry;
    move.parentRemotePath = archiveFolderPath;
    move.parentItemId = archiveFolderItemId;
    move.destinationName = archiveName;
    move.createdAt = m_clock.now().toUtc();
    move.dependencyId = dependencyId;
    move.originInstanceId = state.instanceId;
    state.store->enqueueItemOperation(move);
}
