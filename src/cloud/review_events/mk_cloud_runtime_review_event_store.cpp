/*
 * Carries cached copies of cloud review-event files into a search index and remembers in that
 * index's metadata which ones are done. Both public imports run the same coroutine with a
 * different scope: it scans, loads the known keys, then for each unknown file reads, filters and
 * records the events in a worker. A file's key is stored only after its events are recorded, so an
 * interrupted import is repeated rather than lost. A file that fails is logged and counted, and
 * the loop goes on with the next.
 */
#include "cloud/review_events/mk_cloud_runtime_review_event_store.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "foundation/mk_worker.h"
#include "logging/mk_app_logger.h"
#include "search/index/mk_search_index.h"
#include "srs/review_events/mk_review_event_automatic_window.h"
#include "srs/review_events/mk_review_event_batch.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_log_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace {

const QString kCloudReviewEventsArea = QStringLiteral("cloud review events");

// The text becomes part of the stored import keys. Changing it would make the logs already
// imported look new.
QString cloudReviewScopeName(MkReviewEventScanScope scope)
{
    return scope == MkReviewEventScanScope::automatic ? QStringLiteral("automatic")
                                                      : QStringLiteral("full");
}

// Adds to `keys` without clearing it, so several records can be merged into one set. A record that
// is absent, malformed or not of version 1 adds nothing.
void addCloudReviewKeys(const std::optional<QString> &stored, QSet<QString> &keys)
{
    if (!stored || stored->isEmpty()) {
        return;
    }
    const QByteArray utf8 = stored->toUtf8();
    // The last argument turns parse exceptions off: broken JSON gives a discarded value, which the
    // is_object check then rejects.
    const MkJson value =
        MkJson::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    if (!value.is_object()) {
        return;
    }
    const auto version = value.find("version");
    const auto itemIds = value.find("itemIds");
    if (version == value.end() || !version->is_number_integer() || version->get<qint64>() != 1
        || itemIds == value.end() || !itemIds->is_array()) {
        return;
    }
    for (const MkJson &itemId : *itemIds) {
        if (itemId.is_string() && !itemId.get_ref<const std::string &>().empty()) {
            keys.insert(QString::fromStdString(itemId.get<std::string>()));
        }
    }
}

void saveCloudReviewKeys(SearchIndex &index, const QSet<QString> &keys)
{
    // A QSet has no stable order; sorting makes equal sets produce equal text.
    QStringList sorted(keys.cbegin(), keys.cend());
    std::sort(sorted.begin(), sorted.end());
    MkJson value = MkJson::object();
    value["version"] = 1;
    value["itemIds"] = mkJsonFromStringList(sorted);
    // The whole set is written under the current key, so keys that were loaded from the legacy
    // record move over with the first save.
    index.setMetadataValue(MkCloudRuntimeReviewEventStore::kImportedItemsKey,
                           QString::fromUtf8(mkJsonCompact(value)));
}

QList<SrsReviewEvent> cloudReviewEventsFromCutoff(const QList<SrsReviewEvent> &events,
                                                  const std::optional<MkDateTime> &cutoff)
{
    if (!cutoff) {
        return events;
    }
    QList<SrsReviewEvent> kept;
    kept.reserve(events.size());
    for (const SrsReviewEvent &event : events) {
        // The cutoff itself is inside the kept range: only events strictly before it are dropped.
        if (!(event.at() < *cutoff)) {
            kept.append(event);
        }
    }
    return kept;
}

// The cached copy's bytes, refused as a whole above `limit`.
QByteArray readCloudReviewCopy(const QString &path, qint64 limit, const QString &tooLarge)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        throw MkFileSystemException(
            QStringLiteral("The cached review-event import source is missing."), path);
    }
    if (info.size() > limit) {
        throw MkFormatException(tooLarge);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read file"), path,
                                    file.errorString());
    }
    // One byte beyond the limit is enough to tell a file of exactly the limit from a larger one:
    // with 4,194,304 allowed, a result of 4,194,305 bytes means too large.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        // It grew after the size was read.
        throw MkFormatException(tooLarge);
    }
    return bytes;
}

// The events of a device log that this import records: the batches of the scope, from the
// cutoff on, one event per identity.
QList<SrsReviewEvent> eventsFromClientLog(const QString &cachePath, MkReviewEventScanScope scope,
                                          const MkDateTime &now,
                                          const std::optional<MkDateTime> &cutoff)
{
    const QByteArray bytes =
        readCloudReviewCopy(cachePath, MkCloudRuntimeReviewEventStore::kMaximumLogBytes,
                            QStringLiteral("Review-event log exceeds its size limit."));
    const MkReviewEventLogSnapshot snapshot =
        MkReviewEventLogCodec::decode(bytes, kMkReviewEventMaxLineBytes);
    // The pointers refer into `snapshot`, which stays unchanged until the function returns, so no
    // batch is copied just to be counted.
    QList<const MkReviewEventBatch *> included;
    qsizetype total = 0;
    for (const MkReviewEventBatch &batch : snapshot.batches) {
        // The automatic window works on whole batches by their date, the cutoff below on single
        // events; the full scope skips only the window.
        if (scope == MkReviewEventScanScope::full
            || MkReviewEventAutomaticWindow::includesUtcDate(batch.dailyFolderDate(), now)) {
            included.append(&batch);
            total += batch.events().size();
        }
    }
    QList<SrsReviewEvent> events;
    // An upper bound, as the cutoff may still drop events.
    events.reserve(total);
    for (const MkReviewEventBatch *batch : std::as_const(included)) {
        for (const SrsReviewEvent &event : batch->events()) {
            if (!cutoff || !(event.at() < *cutoff)) {
                events.append(event);
            }
        }
    }
    // A decoded batch holds its events as read back from their JSON form already.
    return MkReviewEventCodec::unionOfReRead(events);
}

// A legacy file holds a single batch and is read the same way in both scopes, with no automatic
// window. That is why its import key needs no scope.
QList<SrsReviewEvent> eventsFromLegacyBatch(const QString &cachePath, qint64 maximumBatchBytes,
                                            const std::optional<MkDateTime> &cutoff)
{
    const QByteArray bytes =
        readCloudReviewCopy(cachePath, maximumBatchBytes,
                            QStringLiteral("Review-event batch exceeds its size limit."));
    return cloudReviewEventsFromCutoff(MkReviewEventBatch::fromJsonBytes(bytes).events(), cutoff);
}

} // namespace

MkCloudRuntimeReviewEventStore::MkCloudRuntimeReviewEventStore(QString workspaceId,
                                                               MkCloudRuntimeClient &runtime,
                                                               qint64 maximumBatchBytes,
                                                               const MkClock &clock)
    : m_workspaceId(std::move(workspaceId)), m_runtime(runtime),
      m_maximumBatchBytes(maximumBatchBytes), m_clock(clock)
{
}

QCoro::Task<MkCloudReviewEventImportResult>
MkCloudRuntimeReviewEventStore::importUnseen(SearchIndex &index)
{
    return import(index, MkReviewEventScanScope::automatic);
}

QCoro::Task<MkCloudReviewEventImportResult> MkCloudRuntimeReviewEventStore::importAll(SearchIndex &index)
{
    return import(index, MkReviewEventScanScope::full);
}

QString MkCloudRuntimeReviewEventStore::importKey(const MkCloudReviewEventFileSnapshot &file,
                                                  MkReviewEventScanScope scope)
{
    // The item id alone marks a batch file as done, so a later revision of it under the same id is
    // not read again.
    if (!file.isClientLog) {
        return file.itemId;
    }
    const QString revision = file.revisionToken && !file.revisionToken->isEmpty()
        ? *file.revisionToken
        : QStringLiteral("unknown");
    // Item "a1" at revision "r7" gives "v2:automatic:a1@r7". The scope belongs in the key because
    // an automatic import may leave out older batches and must not pass for a full one.
    return QStringLiteral("v2:") + cloudReviewScopeName(scope) + QLatin1Char(':') + file.itemId
        + QLatin1Char('@') + revision;
}

QSet<QString> MkCloudRuntimeReviewEventStore::loadImportedKeys(SearchIndex &index)
{
    QSet<QString> keys;
    for (const QString &key : {kImportedItemsKey, kLegacyImportedItemsKey}) {
        // The try sits inside the loop, so a failure on one record does not cost the keys of the
        // other.
        try {
            addCloudReviewKeys(index.metadataValue(key), keys);
        } catch (...) {
            // An unreadable record means every file is read again, which records nothing new.
        }
    }
    return keys;
}

// Files are handled one after another, each awaited before the next, so `keys` and the index are
// not used by two files at once. `index` and this store must outlive the task.
QCoro::Task<MkCloudReviewEventImportResult>
MkCloudRuntimeReviewEventStore::import(SearchIndex &index, MkReviewEventScanScope scope)
{
    const MkCloudReviewEventScanResult scan =
        co_await m_runtime.scanReviewEventFiles(scope == MkReviewEventScanScope::full);
    QSet<QString> keys = loadImportedKeys(index);
    // Time and cutoff are taken once, so all files of a run are judged by the same limits.
    const MkDateTime now = m_clock.now().toUtc();
    const std::optional<MkDateTime> cutoff = index.srsReviewEventRetentionCutoff();

    MkCloudReviewEventImportResult result;
    // With five files scanned and one failed in the scan this is 6. If two of the five are already
    // known and one fails here, two count as imported and two as failed; the known ones appear
    // only in this total.
    result.fileCount = int(scan.failedFileCount) + int(scan.files.size());
    int failedHere = 0;
    // A pointer, because capturing the reference with [=] would copy the index itself.
    SearchIndex *const target = &index;
    for (const MkCloudReviewEventFileSnapshot &file : scan.files) {
        const QString key = importKey(file, scope);
        if (keys.contains(key)) {
            continue;
        }
        std::exception_ptr failure;
        try {
            // Local copies let the lambda own what it needs; naming m_maximumBatchBytes inside it
            // would capture `this`.
            const QString cachePath = file.cachePath;
            const bool isClientLog = file.isClientLog;
            const qint64 maximumBatchBytes = m_maximumBatchBytes;
            // Reading, decoding and writing a log of tens of megabytes stays off the interface
            // thread; the index is this import's own connection, used by one thread at a time.
            // Named, not a temporary of the co_await expression, which GCC 12 destroys twice.
            auto work = [=]() -> int {
                const QList<SrsReviewEvent> events = isClientLog
                    ? eventsFromClientLog(cachePath, scope, now, cutoff)
                    : eventsFromLegacyBatch(cachePath, maximumBatchBytes, cutoff);
                // A file with no events left after filtering still counts as imported and gets its
                // key, so it is not read again for nothing.
                if (!events.isEmpty()) {
                    // Decoded batches hold their events as read back from their JSON form.
                    target->recordNormalizedSrsReviewEvents(events);
                }
                // Counts the events handed to the index, including those it may already hold.
                return int(events.size());
            };
            const int recordedCount = co_await mkRunInWorker(std::move(work));
            result.importedFileCount += 1;
            result.eventCount += recordedCount;
            if (isClientLog) {
                // Older revisions of this log in this scope give way to the one just read.
                const QString prefix = key.left(key.indexOf(QLatin1Char('@')) + 1);
                // For "v2:automatic:a1@r7" the prefix is "v2:automatic:a1@": "v2:automatic:a1@r6"
                // goes, "v2:full:a1@r6" stays. Without this the stored set would grow with each
                // revision of a log.
                keys.removeIf([&prefix](const QString &known) { return known.startsWith(prefix); });
            }
            keys.insert(key);
            // Saved after each file rather than once at the end, so a run that stops midway keeps
            // the files it has finished.
            saveCloudReviewKeys(index, keys);
        } catch (...) {
            // Held here and logged after the handler. When reading or recording failed, no key was
            // added, so the next run tries the file again.
            failure = std::current_exception();
        }
        if (failure) {
            failedHere += 1;
            logFileFailure(file, failure);
        }
    }
    result.failedFileCount = int(scan.failedFileCount) + failedHere;
    co_return result;
}

void MkCloudRuntimeReviewEventStore::logFileFailure(const MkCloudReviewEventFileSnapshot &file,
                                                    const std::exception_ptr &failure) const
{
    MkAppLogger::error(QStringLiteral("Could not import cloud review-event file"),
                       kCloudReviewEventsArea,
                       MkAppLogExtras {QStringLiteral("workspace=") + m_workspaceId
                                           + QStringLiteral(" item=") + file.itemId
                                           + QStringLiteral(" name=") + file.itemName,
                                       mkExceptionText(failure), std::nullopt});
}
