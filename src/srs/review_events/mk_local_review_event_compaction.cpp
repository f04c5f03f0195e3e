/*
 * Folds old review-event files into fewer, larger ones and deletes a source only after its content
 * has been read back from the new file. One pass merges this client's daily logs of past days into
 * monthly logs; the next turns inbox files from before the automatic window into gzip archives by
 * month. The entry point fixes the dates and the client id, takes a lease on the feature root and
 * runs both passes in a worker, log pass first, then joins their results. Both passes get
 * everything they need as arguments.
 */
#include "srs/review_events/mk_local_review_event_store.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_worker.h"
#include "srs/review_events/mk_local_review_event_layout.h"
#include "srs/review_events/mk_review_event_archive.h"
#include "srs/review_events/mk_review_event_automatic_window.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Bounds the tries when the monthly log changes between its read and its replacement. If the last
// try is refused too, the daily logs stay for a later run.
constexpr int kMonthlyLogAttempts = 4;
// Events per archive file: 25,000 events of one month give three archives of 10,000, 10,000 and
// 5,000.
constexpr qsizetype kArchiveChunkEvents = 10'000;

// Keeps the order of first appearance: [a, b] with [b, c, c] becomes [a, b, c]. The set grows
// along with the list, so a repeat within `more` is dropped as well.
void appendUniqueIds(QStringList &ids, const QStringList &more)
{
    QSet<QString> present(ids.cbegin(), ids.cend());
    for (const QString &id : more) {
        if (!present.contains(id)) {
            present.insert(id);
            ids.append(id);
        }
    }
}

void createFolder(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not create review-event folder"),
                                    folder);
    }
}

// A daily log as it was read. The raw bytes are kept beside the decoded batches because the
// removal later compares them with the file on disk.
struct DailyLogRead
{
    QString path;
    QByteArray bytes;
    MkReviewEventLogSnapshot snapshot;
};

} // namespace

// Counts are plain sums, so the two results must describe separate work; id lists are joined
// without repeats. Neither operand changes.
MkReviewEventCompactionResult
MkReviewEventCompactionResult::mergedWith(const MkReviewEventCompactionResult &other) const
{
    MkReviewEventCompactionResult merged = *this;
    merged.compactedFileCount += other.compactedFileCount;
    merged.writtenFileCount += other.writtenFileCount;
    merged.compactedEventCount += other.compactedEventCount;
    merged.failedFileCount += other.failedFileCount;
    appendUniqueIds(merged.writtenContentIds, other.writtenContentIds);
    appendUniqueIds(merged.removedContentIds, other.removedContentIds);
    return merged;
}

QCoro::Task<MkReviewEventCompactionResult> MkLocalReviewEventStore::compactEligibleInbox() const
{
    // The clock is read once, before anything is awaited, so both date limits belong to the same
    // moment even if the work runs past midnight UTC.
    const MkDateTime now = m_clock.now().toUtc();
    const QString oldest = MkReviewEventAutomaticWindow::oldestIncludedUtcDate(now);
    const QString today = MkLocalReviewEventLayout::utcDate(now);
    const QString clientId = co_await m_clientIds.loadShared();
    const QString root = m_rootPath;
    const qsizetype maxBatchBytes = m_maxBatchBytes;
    const QStringList leased {MkLocalReviewEventLayout::featureRoot(root)};
    MkReviewEventCompactionResult result;
    // The closure writes `result` by reference, which holds because this coroutine's frame stays
    // alive until the awaited lease call completes. The inner work captures by value, as it runs
    // in a worker.
    auto compact = [&result, root, clientId, today, oldest, maxBatchBytes]() -> QCoro::Task<void> {
        // A named closure: GCC 12 destroys temporaries inside a co_await expression twice.
        auto work = [root, clientId, today, oldest, maxBatchBytes] {
            const MkReviewEventCompactionResult logs =
                compactClientDailyLogsSync(root, clientId, today, maxBatchBytes);
            // An exception from the log pass ends the work before this line, so the inbox is then
            // untouched.
            return logs.mergedWith(compactInboxSync(root, oldest, maxBatchBytes));
        };
        QCoro::Task<MkReviewEventCompactionResult> compacting = mkRunInWorker(std::move(work));
        result = co_await std::move(compacting);
    };
    // One compaction per root at a time; a busy lease means another process is at it.
    const bool ran =
        co_await MkCrossProcessLeaseService::instance().tryWithPathLeases(leased, compact);
    co_return ran ? result : MkReviewEventCompactionResult();
}

// Goes month by month: reads the daily logs, merges their batches into the month's log, reads that
// log back, and only then removes the daily logs. A month whose merge fails, or whose check finds
// a batch missing, is passed over with its daily logs in place, and the next month is still tried.
MkReviewEventCompactionResult MkLocalReviewEventStore::compactClientDailyLogsSync(
    const QString &root, const QString &clientId, const QString &today, qsizetype maxBatchBytes)
{
    MkReviewEventCompactionResult result;
    const QString logRoot = MkLocalReviewEventLayout::clientLogRoot(root);
    if (!QFileInfo(logRoot).isDir()) {
        return result;
    }
    // Month (YYYY-MM) to its eligible daily logs, months ascending, logs by path.
    QMap<QString, QStringList> months;
    for (const QFileInfo &entry : directEntries(logRoot, QDir::Files)) {
        const QRegularExpressionMatch match = dailyLogPattern().match(entry.fileName());
        // Only this installation's logs of earlier days: other clients' logs are theirs.
        if (match.hasMatch() && match.captured(2) == clientId && match.captured(1) < today) {
            // ISO dates order as text, so 2024-03-14 comes before 2024-03-15, and the first seven
            // characters give the month key 2024-03. The strict comparison leaves today's log
            // alone.
            months[match.captured(1).left(7)].append(entry.filePath());
        }
    }
    const MkSafeFileOperations &files = MkSafeFileOperations::instance();
    for (auto month = months.cbegin(); month != months.cend(); ++month) {
        QList<DailyLogRead> logs;
        QList<MkReviewEventBatch> batches;
        for (const QString &path : month.value()) {
            try {
                DailyLogRead log {path, mkReadReviewEventFile(path), {}};
                log.snapshot = MkReviewEventLogCodec::decode(log.bytes, maxBatchBytes);
                // A log without batches, or with bytes beyond the part decoded as complete, is
                // refused: merging and then deleting it would lose the undecoded rest.
                if (log.snapshot.batches.isEmpty()
                    || log.snapshot.completeBytes.size() < log.bytes.size()) {
                    throw MkFormatException(
                        QStringLiteral("Review-event daily log is incomplete."));
                }
                // Must come before the move below, which may leave the log's snapshot empty.
                batches += log.snapshot.batches;
                logs.append(std::move(log));
            } catch (const std::exception &) {
                // One unreadable log does not hold up its month. The others still merge, and this
                // one stays on disk because it never enters `logs`.
                ++result.failedFileCount;
            }
        }
        if (logs.isEmpty()) {
            continue;
        }
        // The key 2024-03 splits into year 2024 and month 3, which gives a target name starting
        // with 2024_03_.
        const MkDateTime monthStart =
            MkDateTime::utc(month.key().left(4).toInt(), month.key().mid(5, 2).toInt())
                .value_or(MkDateTime());
        const QString target =
            QDir(logRoot).filePath(MkLocalReviewEventLayout::monthlyLogFileName(monthStart,
                                                                                clientId));
        bool replaced = false;
        bool failed = false;
        // Each try reads the target, merges into what it found, and asks for a replacement on
        // condition that the target has not changed since. After a refusal the next try starts
        // from the newer content, so batches written by another party in between are kept.
        for (int attempt = 0; attempt < kMonthlyLogAttempts && !replaced; ++attempt) {
            try {
                const std::optional<QByteArray> found = mkReadReviewEventFileIfExists(target);
                // A missing target reads as empty, so the first merge of a month starts from
                // nothing.
                const QByteArray baseline = found.value_or(QByteArray());
                const MkReviewEventLogSnapshot snapshot =
                    MkReviewEventLogCodec::decode(baseline, maxBatchBytes);
                if (snapshot.completeBytes.size() < baseline.size()) {
                    throw MkFormatException(
                        QStringLiteral("Review-event monthly log is incomplete."));
                }
                const QByteArray content = MkReviewEventLogCodec::merge(snapshot, batches);
                replaced = files.replaceStringSync(target, QString::fromUtf8(content), [&] {
                    const std::optional<QByteArray> current =
                        mkReadReviewEventFileIfExists(target);
                    // A target that is still missing fits only an empty baseline; one that exists
                    // must have exactly the bytes that were merged.
                    return current ? *current == baseline : baseline.isEmpty();
                });
            } catch (const std::exception &) {
                // An exception ends the tries and counts once for the month, however many daily
                // logs it has.
                ++result.failedFileCount;
                failed = true;
                break;
            }
        }
        if (failed || !replaced) {
            continue;
        }
        // Reads the stored file again instead of relying on `content`, so the daily logs go only
        // when each of their batch ids is really found on disk.
        const MkReviewEventLogSnapshot merged =
            MkReviewEventLogCodec::decode(mkReadReviewEventFile(target), maxBatchBytes);
        const QSet<QString> mergedIds = merged.batchIds();
        QStringList monthIds;
        for (const MkReviewEventBatch &batch : batches) {
            monthIds.append(batch.batchId());
        }
        const bool complete = std::all_of(monthIds.cbegin(), monthIds.cend(),
                                          [&](const QString &id) { return mergedIds.contains(id); });
        if (!complete) {
            // Here each daily log that was read counts as failed, since none of them will be
            // removed.
            result.failedFileCount += int(logs.size());
            continue;
        }
        // Recorded before the removals, so the ids are reported even when a daily log has to stay.
        appendUniqueIds(result.writtenContentIds, monthIds);
        for (const DailyLogRead &log : logs) {
            // Under the lease that the append's replacement takes too, and only when unchanged:
            // a batch appended after the log was read keeps the log for a later run.
            MkCrossProcessLeaseService::instance().withPathLeasesSync({log.path}, [&] {
                const std::optional<QByteArray> current = mkReadReviewEventFileIfExists(log.path);
                if (current && *current == log.bytes && QFile::remove(log.path)) {
                    ++result.compactedFileCount;
                    for (const MkReviewEventBatch &batch : log.snapshot.batches) {
                        result.compactedEventCount += int(batch.events().size());
                    }
                } else {
                    ++result.failedFileCount;
                }
            });
        }
        ++result.writtenFileCount;
    }
    return result;
}

// First collects the old inbox files of all months, then writes and checks the archives, and
// deletes last. An exception while a folder or archive is written therefore leaves this method
// before any inbox file is gone.
MkReviewEventCompactionResult MkLocalReviewEventStore::compactInboxSync(const QString &root,
                                                                        const QString &oldest,
                                                                        qsizetype maxBatchBytes)
{
    MkReviewEventCompactionResult result;
    const QString inbox = MkLocalReviewEventLayout::inboxRoot(root);
    if (!QFileInfo(inbox).isDir()) {
        return result;
    }
    QStringList eligibleFolders;
    for (const QFileInfo &entry : directEntries(inbox, QDir::Dirs)) {
        // Folders of the automatic window stay where the automatic import reads them.
        if (dateFolderPattern().match(entry.fileName()).hasMatch() && entry.fileName() < oldest) {
            eligibleFolders.append(entry.filePath());
        }
    }
    struct InboxFile
    {
        QString path;
        QString batchId;
    };
    // One month's share of the inbox. The events are pooled for the union, while the indexes let
    // the month's files be released for deletion together.
    struct MonthEntries
    {
        QList<SrsReviewEvent> events;
        QList<qsizetype> files; // indexes into `inboxFiles`, in the order found
    };
    QList<InboxFile> inboxFiles;
    QMap<QString, MonthEntries> months;
    for (const QString &folder : eligibleFolders) {
        // The month comes from the folder's name, not from the events' own times: whatever lies in
        // 2024-03-15 is archived under 2024-03.
        const QString month = QFileInfo(folder).fileName().left(7);
        for (const QFileInfo &entry : directEntries(folder, QDir::Files)) {
            if (!entry.fileName().toLower().endsWith(QLatin1String(".json"))) {
                continue;
            }
            try {
                const FileRead read = readEventFile(entry.filePath(), {}, std::nullopt,
                                                    maxBatchBytes);
                // Exactly one content id is required, because that id is what gets reported once
                // the file is removed.
                if (read.kind != FileKind::inbox || read.contentIds.size() != 1) {
                    throw MkFormatException(QStringLiteral("Inbox file is not a session batch."));
                }
                if (read.events.isEmpty()) {
                    continue;
                }
                MonthEntries &entries = months[month];
                entries.events += read.events;
                entries.files.append(inboxFiles.size());
                inboxFiles.append({entry.filePath(), read.contentIds.first()});
            } catch (const std::exception &) {
                ++result.failedFileCount;
            }
        }
    }
    QList<qsizetype> deletable;
    for (auto month = months.cbegin(); month != months.cend(); ++month) {
        const QList<SrsReviewEvent> events = MkReviewEventCodec::canonicalUnion(month->events);
        const QString folder = MkPathRules::host().join(
            MkLocalReviewEventLayout::versionRoot(root),
            QStringList {month.key().left(4), month.key()});
        createFolder(folder);
        QSet<QString> readBack;
        for (qsizetype start = 0; start < events.size(); start += kArchiveChunkEvents) {
            const MkReviewEventArchive archive =
                MkReviewEventArchive::fromEvents(events.mid(start, kArchiveChunkEvents),
                                                 month.key());
            const QString path =
                QDir(folder).filePath(archive.archiveId() + QStringLiteral(".jsonl.gz"));
            writeImmutableFileSync(path, archive.toGzipBytes());
            // Decodes the archive again from disk. The identities found there, not the events in
            // memory, decide below whether the sources may go.
            const MkReviewEventArchive written =
                MkReviewEventArchive::fromGzipBytes(mkReadReviewEventFile(path));
            for (const SrsReviewEvent &event : written.events()) {
                readBack.insert(MkReviewEventCodec::eventIdentity(event));
            }
            appendUniqueIds(result.writtenContentIds, {written.archiveId()});
            ++result.writtenFileCount;
        }
        // Built from the events as they were read, before the union, so the check also covers what
        // the union did. Two files of 10 events with 4 identities in common give 16 here.
        QSet<QString> identities;
        for (const SrsReviewEvent &event : month->events) {
            identities.insert(MkReviewEventCodec::eventIdentity(event));
        }
        // All or nothing for a month: if a single identity is missing from its archives, none of
        // its inbox files is deleted and its events are not counted.
        if (readBack.contains(identities)) {
            deletable += month->files;
            result.compactedEventCount += int(identities.size());
        }
    }
    // An id is reported as removed only when the file was still there and its removal succeeded.
    for (const qsizetype index : deletable) {
        const InboxFile &file = inboxFiles.at(index);
        if (QFileInfo::exists(file.path) && QFile::remove(file.path)) {
            appendUniqueIds(result.removedContentIds, {file.batchId});
        }
    }
    result.compactedFileCount = int(deletable.size());
    for (auto folder = eligibleFolders.crbegin(); folder != eligibleFolders.crend(); ++folder) {
        // rmdir removes only an empty folder; one that still holds files stays.
        QDir().rmdir(*folder);
    }
    return result;
}
