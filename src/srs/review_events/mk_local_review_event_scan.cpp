/*
 * Finds review-event files below a root and reads those whose content the caller does not know
 * yet. A full scan walks both storage trees; an automatic one picks inbox folders and logs by the
 * dates in their names. The sorted paths then go one by one through a check by name, a read and an
 * optional time filter, and the events left over are joined into one canonical union. The
 * coroutine at the end fixes the time and hands this work to a worker.
 */
#include "srs/review_events/mk_local_review_event_store.h"

#include "foundation/mk_worker.h"
#include "srs/review_events/mk_local_review_event_layout.h"
#include "srs/review_events/mk_review_event_automatic_window.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Each suffix needs its own test, since a name ending in .jsonl does not end in .json, nor one in
// .jsonl.gz in .jsonl. Case is ignored.
bool isReviewEventFileName(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".json")) || lower.endsWith(QLatin1String(".jsonl"))
        || lower.endsWith(QLatin1String(".jsonl.gz"));
}

// The months (YYYY-MM) of the window's 20 days.
QSet<QString> windowMonths(const MkDateTime &now)
{
    QSet<QString> months;
    // Steps back from today one day at a time. On 5 March 2024 the last step reaches 15 February,
    // so the set holds 2024-03 and 2024-02.
    for (int day = 0; day < MkReviewEventAutomaticWindow::kDays; ++day) {
        months.insert(MkLocalReviewEventLayout::utcDate(now.addSeconds(-day * 86'400LL)).left(7));
    }
    return months;
}

} // namespace

QStringList MkLocalReviewEventStore::eventFiles(const QString &root, MkReviewEventScanScope scope,
                                                const MkDateTime &now)
{
    QStringList files;
    if (scope == MkReviewEventScanScope::full) {
        const QStringList roots {MkLocalReviewEventLayout::versionRoot(root),
                                 MkLocalReviewEventLayout::clientLogRoot(root)};
        for (const QString &folder : roots) {
            if (!QFileInfo(folder).isDir()) {
                continue;
            }
            // Without FollowSymlinks the walk never enters a linked folder; NoSymLinks leaves
            // linked files out too.
            QDirIterator walk(folder, QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                              QDirIterator::Subdirectories);
            while (walk.hasNext()) {
                const QString path = walk.next();
                if (isReviewEventFileName(walk.fileName())) {
                    files.append(path);
                }
            }
        }
    } else {
        const QString inbox = MkLocalReviewEventLayout::inboxRoot(root);
        for (const QFileInfo &day : directEntries(inbox, QDir::Dirs)) {
            // The form is checked first, so only names shaped like a date reach the window test.
            if (!dateFolderPattern().match(day.fileName()).hasMatch()
                || !MkReviewEventAutomaticWindow::includesUtcDate(day.fileName(), now)) {
                continue;
            }
            for (const QFileInfo &file : directEntries(day.filePath(), QDir::Files)) {
                if (file.fileName().toLower().endsWith(QLatin1String(".json"))) {
                    files.append(file.filePath());
                }
            }
        }
        const QSet<QString> months = windowMonths(now);
        for (const QFileInfo &file :
             directEntries(MkLocalReviewEventLayout::clientLogRoot(root), QDir::Files)) {
            const QString name = file.fileName();
            const QRegularExpressionMatch daily = dailyLogPattern().match(name);
            const QRegularExpressionMatch monthly = monthlyLogPattern().match(name);
            // A daily log is chosen by its own day, a monthly log when its month holds at least
            // one day of the window. A chosen monthly log can therefore also hold batches older
            // than the window. Its name has underscores, so year and month are joined with a
            // hyphen to match the set.
            if ((daily.hasMatch()
                 && MkReviewEventAutomaticWindow::includesUtcDate(daily.captured(1), now))
                || (monthly.hasMatch()
                    && months.contains(monthly.captured(1) + QLatin1Char('-')
                                       + monthly.captured(2)))) {
                files.append(file.filePath());
            }
        }
    }
    // Directory order depends on the file system; sorting makes the files be read in the same
    // order everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

MkLocalReviewEventImportResult MkLocalReviewEventStore::readUnseenSync(
    const QString &root, const QSet<QString> &knownContentIds,
    const std::optional<MkDateTime> &eventCutoff, MkReviewEventScanScope scope,
    const MkDateTime &now, qsizetype maxBatchBytes)
{
    MkLocalReviewEventImportResult result;
    const QStringList files = eventFiles(root, scope, now);
    // Only an automatic scan passes the time on to the file reader; a full scan passes none.
    const std::optional<MkDateTime> automaticNow =
        scope == MkReviewEventScanScope::automatic ? std::optional<MkDateTime>(now)
                                                   : std::nullopt;
    QList<SrsReviewEvent> collected;
    for (const QString &path : files) {
        // When the name alone yields a known id, the file is not opened, but the id still counts
        // as met.
        const std::optional<QString> named = contentIdFromName(QFileInfo(path).fileName());
        if (named && knownContentIds.contains(*named)) {
            result.contentIds.insert(*named);
            continue;
        }
        try {
            const FileRead read = readEventFile(path, knownContentIds, automaticNow,
                                                maxBatchBytes);
            // Ids are recorded before the cutoff is applied, so a file counts as met even when all
            // its events are too old to be returned.
            result.contentIds.unite(QSet<QString>(read.contentIds.cbegin(),
                                                  read.contentIds.cend()));
            for (const SrsReviewEvent &event : read.events) {
                // The cutoff is inclusive: an event at exactly that time is kept.
                if (!eventCutoff || event.at() >= *eventCutoff) {
                    collected.append(event);
                }
            }
        } catch (const std::exception &) {
            // A file that cannot be read adds neither ids nor events, and the scan goes on with
            // the next one.
            ++result.failedFileCount;
        }
    }
    result.events = MkReviewEventCodec::canonicalUnion(collected);
    // Counts all listed files, including those skipped by name and those that failed.
    result.discoveredFileCount = int(files.size());
    return result;
}

QCoro::Task<MkLocalReviewEventImportResult>
MkLocalReviewEventStore::readUnseen(QSet<QString> knownContentIds,
                                    std::optional<MkDateTime> eventCutoff,
                                    MkReviewEventScanScope scope) const
{
    // Taken before the worker starts, so the whole scan judges the window by one moment.
    const MkDateTime now = m_clock.now().toUtc();
    const std::optional<MkDateTime> cutoff =
        eventCutoff ? std::optional<MkDateTime>(eventCutoff->toUtc()) : std::nullopt;
    const QString root = m_rootPath;
    const qsizetype maxBatchBytes = m_maxBatchBytes;
    // Copies only: the worker shares nothing with this store. The closure is a named local
    // because GCC 12 destroys temporaries inside a co_await expression twice.
    auto scan = [root, knownContentIds, cutoff, scope, now, maxBatchBytes] {
        return readUnseenSync(root, knownContentIds, cutoff, scope, now, maxBatchBytes);
    };
    QCoro::Task<MkLocalReviewEventImportResult> scanning = mkRunInWorker(std::move(scan));
    co_return co_await std::move(scanning);
}
