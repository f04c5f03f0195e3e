/*
 * Appends review batches to this installation's daily log and decodes event files of three formats
 * back into events. The append runs as an optimistic loop: read the log, merge the batch in
 * memory, replace the file only if its bytes are still those read, then read it back and look for
 * the batch id. A lost race or a lease time-out leads back to the read, so a merge is never
 * written over newer content. The static file helpers get paths, limits and known ids as arguments
 * and touch no store state.
 */
#include "srs/review_events/mk_local_review_event_store.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "srs/review_events/mk_local_review_event_layout.h"
#include "srs/review_events/mk_review_event_archive.h"
#include "srs/review_events/mk_review_event_automatic_window.h"
#include "srs/review_events/mk_review_event_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <QCoroTimer>

#include <chrono>

#include <unistd.h>

MkLocalReviewEventStore::MkLocalReviewEventStore(QString rootPath, qsizetype maxBatchBytes,
                                                 MkReviewEventClientIdStore &clientIds,
                                                 const MkClock &clock)
    : m_rootPath(std::move(rootPath)), m_maxBatchBytes(maxBatchBytes), m_clientIds(clientIds),
      m_clock(clock)
{
}

const QRegularExpression &MkLocalReviewEventStore::dateFolderPattern()
{
    // Checks the shape only: "2024-13-99" matches, so a match does not prove that the date exists.
    // The static is built on the first call and shared afterwards.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}-\\d{2}-\\d{2}")));
    return pattern;
}

const QRegularExpression &MkLocalReviewEventStore::dailyLogPattern()
{
    return MkLocalReviewEventLayout::dailyLogFilePattern();
}

const QRegularExpression &MkLocalReviewEventStore::monthlyLogPattern()
{
    return MkLocalReviewEventLayout::monthlyLogFilePattern();
}

std::optional<QString> MkLocalReviewEventStore::contentIdFromName(const QString &fileName)
{
    // Not anchored, so the id may stand anywhere in the name; the first 64 hex digits in a row
    // win, and a longer run gives its first 64. Lower-casing the name first means the returned id
    // is always in lower case.
    static const QRegularExpression pattern(QStringLiteral("([0-9a-f]{64})"));
    const QRegularExpressionMatch match = pattern.match(fileName.toLower());
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

QFileInfoList MkLocalReviewEventStore::directEntries(const QString &folder, QDir::Filters kind)
{
    // Sorting by name keeps the result independent of the order in which the file system lists
    // entries.
    return QDir(folder).entryInfoList(kind | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

MkLocalReviewEventStore::FileRead
MkLocalReviewEventStore::readEventFile(const QString &path, const QSet<QString> &knownContentIds,
                                       const std::optional<MkDateTime> &automaticNow,
                                       qsizetype maxBatchBytes)
{
    // The suffix alone picks the decoder, and it is compared in lower case. Content ids are
    // recorded even when already known, while events are handed on only for unknown ids.
    const QString name = QFileInfo(path).fileName().toLower();
    FileRead read;
    if (name.endsWith(QLatin1String(".jsonl.gz"))) {
        const MkReviewEventArchive archive =
            MkReviewEventArchive::fromGzipBytes(mkReadReviewEventFile(path));
        read.kind = FileKind::archive;
        read.contentIds.append(archive.archiveId());
        // The archive has been inflated and verified by now; a known id saves only the handing on
        // of its events.
        if (!knownContentIds.contains(archive.archiveId())) {
            read.events = archive.events();
        }
    } else if (name.endsWith(QLatin1String(".jsonl"))) {
        const MkReviewEventLogSnapshot snapshot =
            MkReviewEventLogCodec::decode(mkReadReviewEventFile(path), maxBatchBytes);
        read.kind = FileKind::log;
        for (const MkReviewEventBatch &batch : snapshot.batches) {
            // A batch outside the window leaves neither events nor an id in the result, so the
            // caller cannot take it for imported. With today at 2024-03-20, the dates 2024-03-01
            // to 2024-03-20 pass. Without automaticNow every batch passes.
            if (automaticNow
                && !MkReviewEventAutomaticWindow::includesUtcDate(batch.dailyFolderDate(),
                                                                  *automaticNow)) {
                continue;
            }
            read.contentIds.append(batch.batchId());
            if (!knownContentIds.contains(batch.batchId())) {
                read.events += batch.events();
            }
        }
    } else if (name.endsWith(QLatin1String(".json"))) {
        // Measured before reading, so that an oversized file is not loaded into memory at all.
        if (QFileInfo(path).size() > maxBatchBytes) {
            throw MkFormatException(QStringLiteral("Review-event batch exceeds its size limit."));
        }
        const QByteArray bytes = mkReadReviewEventFile(path);
        // The file may have grown since it was measured.
        if (bytes.size() > maxBatchBytes) {
            throw MkFormatException(QStringLiteral("Review-event batch exceeds its size limit."));
        }
        const MkReviewEventBatch batch = MkReviewEventBatch::fromJsonBytes(bytes);
        read.kind = FileKind::inbox;
        read.contentIds.append(batch.batchId());
        if (!knownContentIds.contains(batch.batchId())) {
            read.events = batch.events();
        }
    } else {
        throw MkFormatException(QStringLiteral("Unsupported review-event file type."));
    }
    return read;
}

void MkLocalReviewEventStore::writeImmutableFileSync(const QString &path, const QByteArray &bytes)
{
    // Writing the same bytes again counts as success, so a repeated run may pass here once more.
    // Different bytes under the same name raise an error and leave the old file as it was.
    if (const std::optional<QByteArray> existing = mkReadReviewEventFileIfExists(path)) {
        if (*existing != bytes) {
            throw MkFileSystemException(
                QStringLiteral("A different immutable review-event file already exists."), path);
        }
        return;
    }
    QFile file(path);
    // NewOnly: a file that another writer created meanwhile is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not create review-event file"), path,
                                    file.errorString());
    }
    // The order matters: flush() moves Qt's buffer to the system, and only then can fsync() push
    // it to the device. A short write stops the chain and counts as a failure.
    const bool written = file.write(bytes) == bytes.size() && file.flush()
                      && ::fsync(file.handle()) == 0;
    if (!written) {
        // Copied before close() and remove(), which may change the file's error text.
        const QString reason = file.errorString();
        file.close();
        // A half-written immutable file would block every later compaction of its month.
        file.remove();
        throw MkFileSystemException(QStringLiteral("Could not write review-event file"), path,
                                    reason);
    }
    file.close();
}

// The batch is a by-value parameter, so the coroutine frame owns it across each co_await. The
// store is reached through its members after suspension and must outlive the task.
QCoro::Task<void> MkLocalReviewEventStore::writeInboxBatch(MkReviewEventBatch batch) const
{
    // Measured before the client id is loaded or a folder made, so a refused batch leaves no
    // trace. A line of exactly the limit is accepted.
    const QByteArray line = batch.toJsonBytes();
    if (line.size() > m_maxBatchBytes) {
        throw MkFileSystemException(
            QStringLiteral("The review session is too large to save as one event batch."));
    }
    const QString clientId = co_await m_clientIds.loadShared();
    const QString folder = MkLocalReviewEventLayout::clientLogRoot(m_rootPath);
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not create review-event folder"),
                                    folder);
    }
    // Named after the batch's own creation time, not the present, so a write delayed past midnight
    // still goes to the log of the batch's day.
    const QString target =
        QDir(folder).filePath(MkLocalReviewEventLayout::dailyLogFileName(batch.createdAt(),
                                                                          clientId));
    const QList<MkReviewEventBatch> appended {batch};
    const MkSafeFileOperations &files = MkSafeFileOperations::instance();
    const std::chrono::milliseconds readRetryDelay(10);
    // Counts failed reads in a row: the first two are retried after a pause, the third is
    // rethrown.
    int readAttempts = 0;
    // Each wait is the path lease's own time-out.
    constexpr int kLeaseWaits = 25;
    // Not reset between rounds: 24 lease time-outs are sat out over the whole call and the 25th is
    // rethrown.
    int leaseWaits = 0;
    // Another process of this installation may append to the same log at any moment: the
    // replacement goes through only over the bytes this one read, else it starts again.
    for (;;) {
        QByteArray baseline;
        bool readFailed = false;
        try {
            baseline = mkReadReviewEventFileIfExists(target).value_or(QByteArray());
        } catch (const MkFileSystemException &) {
            if (readAttempts == 2) {
                throw;
            }
            // Only a flag is set here, because C++ does not allow co_await inside a catch handler.
            readFailed = true;
        }
        if (readFailed) {
            co_await QCoro::sleepFor(readRetryDelay);
            ++readAttempts;
            continue;
        }
        const MkReviewEventLogSnapshot snapshot =
            MkReviewEventLogCodec::decode(baseline, m_maxBatchBytes);
        // Makes the append repeatable: if an earlier round replaced the log but could not read it
        // back, the id is found here and the batch is not added twice.
        if (snapshot.batchIds().contains(batch.batchId())) {
            co_return;
        }
        const QByteArray content = MkReviewEventLogCodec::merge(snapshot, appended);
        // Kept in a named local, since a coroutine lambda reads its captures from the closure
        // object, which has to live until the awaited replacement ends. An absent log counts as
        // unchanged only if the baseline was empty.
        const MkVerifyBeforeReplace unchanged = [target, baseline]() -> QCoro::Task<bool> {
            const std::optional<QByteArray> current = mkReadReviewEventFileIfExists(target);
            co_return current ? *current == baseline : baseline.isEmpty();
        };
        bool replaced = false;
        try {
            replaced = co_await files.replaceBytes(target, content, unchanged);
        } catch (const MkCrossProcessLeaseTimeoutException &) {
            // Another process holds the log's lease while it appends: read again after it. A
            // lease held for longer than these waits is an error after all.
            if (++leaseWaits >= kLeaseWaits) {
                throw;
            }
        }
        if (!replaced) {
            readAttempts = 0;
            continue;
        }
        std::optional<QByteArray> written;
        try {
            written = mkReadReviewEventFileIfExists(target);
        } catch (const MkFileSystemException &) {
            readFailed = true;
        }
        if (readFailed) {
            co_await QCoro::sleepFor(readRetryDelay);
            // The failed read-back counts as the first of the three failures allowed in a row.
            readAttempts = 1;
            continue;
        }
        const MkReviewEventLogSnapshot after =
            MkReviewEventLogCodec::decode(written.value_or(QByteArray()), m_maxBatchBytes);
        // Looks for the id instead of comparing bytes, because another process may have appended
        // since the replacement.
        if (!after.batchIds().contains(batch.batchId())) {
            throw MkFileSystemException(
                QStringLiteral("Review-event daily log verification failed."), target);
        }
        co_return;
    }
}
