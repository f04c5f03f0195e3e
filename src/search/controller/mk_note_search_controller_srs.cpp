// The search controller's card and review-history operations: the card cache, the removal of
// cards of excluded notes, card-id claims and resolutions, review recording and the entry points
// of the review-history maintenance and summary.
#include "search/controller/mk_note_search_controller.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_paths.h"
#include "logging/mk_app_log_catch.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"
#include "srs/review_events/mk_local_review_event_store.h"
#include "srs/review_events/mk_review_event_batch.h"

#include <QFileInfo>

namespace {

const QString kSrsSearchArea = QStringLiteral("search");

QString srsPathDetails(const QString &path, const QString &rootDirectory)
{
    return QStringLiteral("path=") + path + QStringLiteral(" root=") + rootDirectory;
}

} // namespace

// Card cache --------------------------------------------------------------------------------

bool NoteSearchController::isSrsCacheFresh() const
{
    // An unset expiry counts as stale, and so does the exact moment of expiry.
    return m_srsCacheExpiresAt && m_clock.now() < *m_srsCacheExpiresAt;
}

// Has to run before a cached value is looked at, because it may discard it. The expiry is set only
// when there is none, so repeated reads do not prolong the lifetime.
void NoteSearchController::prepareSrsCache()
{
    if (!isSrsCacheFresh()) {
        invalidateSrsCache();
    }
    removeExcludedSrsEntries();
    if (!m_srsCacheExpiresAt) {
        // The clock type adds a plain count of microseconds, so a lifetime of 30 seconds is passed
        // as 30000000.
        m_srsCacheExpiresAt = m_clock.now().addMicroseconds(
            std::chrono::duration_cast<std::chrono::microseconds>(m_options.srsCacheLifetime)
                .count());
    }
}

// Queries the index only when the cache holds no value after preparation. Without an open index
// the result is a default one, and nothing is cached.
SrsCardCacheStats NoteSearchController::loadSrsCardStats()
{
    if (!m_index) {
        return {};
    }
    prepareSrsCache();
    if (!m_srsCardStats) {
        m_srsCardStats = m_index->loadSrsCardStats();
    }
    return *m_srsCardStats;
}

// Shares its expiry with the card statistics. With a lifetime of 30 seconds, files loaded 20
// seconds after the statistics are stale 10 seconds later, together with them.
QList<SrsCardFileStat> NoteSearchController::loadSrsCardFiles()
{
    if (!m_index) {
        return {};
    }
    prepareSrsCache();
    if (!m_srsCardFiles) {
        m_srsCardFiles = m_index->loadSrsCardFiles();
    }
    return *m_srsCardFiles;
}

// Not cached: each call queries the index. The removal started just before is queued and not
// awaited, so cards of excluded notes may still be in this result.
QList<SrsCard> NoteSearchController::loadAllSrsCards()
{
    if (!m_index) {
        return {};
    }
    removeExcludedSrsEntries();
    return m_index->loadAllSrsCards();
}

QList<SrsCard> NoteSearchController::loadDueSrsCards()
{
    if (!m_index) {
        return {};
    }
    removeExcludedSrsEntries();
    return m_index->loadDueSrsCards();
}

QList<SrsCardIdCollision> NoteSearchController::loadSrsCardIdCollisions()
{
    if (!m_index) {
        return {};
    }
    removeExcludedSrsEntries();
    return m_index->loadSrsCardIdCollisions();
}

// Reads the review history directly, without the card cache and without looking for excluded
// notes.
QStringList NoteSearchController::loadSrsReviewEventCardIds()
{
    return m_index ? m_index->loadSrsReviewEventCardIds() : QStringList();
}

QList<SrsReviewEvent>
NoteSearchController::loadSrsReviewEventsForCardIds(const QSet<QString> &cardIds)
{
    return m_index ? m_index->loadSrsReviewEventsForCardIds(cardIds) : QList<SrsReviewEvent>();
}

SrsReviewSummary NoteSearchController::loadSrsReviewSummary(ReviewSummaryRange range,
                                                            const QSet<QString> &filePaths)
{
    if (!m_index) {
        // With no index open the summary is empty but still carries the requested range, so a
        // caller can show it like any other.
        return SrsReviewSummary(range, {}, {}, {}, std::chrono::microseconds(0));
    }
    return m_index->loadSrsReviewSummary(range, filePaths);
}

// Deletes nothing. The two counts come from separate queries and correspond to the two separate
// deletions further down.
SrsReviewHistoryCleanupPreview
NoteSearchController::previewSrsReviewHistoryCleanup(const MkDateTime &cutoff)
{
    if (!m_index) {
        return {};
    }
    SrsReviewHistoryCleanupPreview preview;
    preview.olderThanCount = m_index->countSrsReviewEventsOlderThan(cutoff);
    preview.orphanedCount = m_index->countOrphanedSrsReviewEvents();
    return preview;
}

// Cards of excluded notes -------------------------------------------------------------------

void NoteSearchController::removeExcludedSrsEntries()
{
    // Checking the rules here spares the index query when nothing can be excluded.
    const std::optional<QString> root = searchRootDirectory();
    if (!m_index || !root || m_excludeRules.isEmpty()) {
        return;
    }
    const MkPathRules &rules = MkPathRules::host();
    QStringList excluded;
    // Asks the index directly. The controller's own loadSrsCardFiles prepares the cache, which
    // calls this method again, and the two would recurse without end.
    for (const SrsCardFileStat &file : m_index->loadSrsCardFiles()) {
        // Rules are matched against the full path, whereas the relative path is what gets
        // collected, since the index removes entries by it.
        const QString path = rules.join(*root, file.filePath);
        for (const WorkspaceIndexExcludeRule &rule : m_excludeRules) {
            if (rule.matches(path, *root, false)) {
                excluded.append(file.filePath);
                // One matching rule is enough; going on could list the same file twice.
                break;
            }
        }
    }
    if (!excluded.isEmpty()) {
        // Left to run: the query that found them still answers at once.
        QCoro::Task<void> removal = runExcludedSrsEntryRemoval(excluded);
    }
}

// Takes the list by value because the coroutine outlives the caller's local list.
QCoro::Task<void> NoteSearchController::runExcludedSrsEntryRemoval(QStringList relativePaths)
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    auto job = [index, relativePaths] {
        for (const QString &relativePath : relativePaths) {
            index->removeEntry(relativePath);
        }
    };
    // The outcome is kept in a flag so that the controller is checked once, after the try block,
    // before either branch uses it.
    bool failed = false;
    try {
        const QString label = QStringLiteral("removeExcludedSrsEntries count=")
                              + QString::number(relativePaths.size());
        co_await m_writeQueue.run(std::move(job), label);
    } catch (...) {
        mkLogCurrentException(kSrsSearchArea,
                              QStringLiteral("Could not remove excluded SRS entries"));
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        show(QStringLiteral("Could not update text search index"));
    } else {
        // Figures cached before the removal still count the removed cards, so the next read has to
        // load them again.
        invalidateSrsCache();
    }
}

// Card ids ----------------------------------------------------------------------------------

QCoro::Task<SrsCardEditIdResult> NoteSearchController::claimSrsCardIdsForEditedFile(QString path)
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    const std::optional<QString> root = searchRootDirectory();
    // A claim reads and rewrites notes, so it stays inside the workspace like every other path.
    if (!index || !root || path.isEmpty() || !isMkPathWithinRoot(path, *root)) {
        co_return SrsCardEditIdResult();
    }
    const QString rootDirectory = *root;
    // The value returned by the job comes back through the write queue as the result of the
    // co_await below.
    auto job = [index, path, rootDirectory] {
        return index->claimSrsCardIdsForEditedFile(path, rootDirectory);
    };
    // Stays empty if the job throws, and in that case failure holds the text to show. One of the
    // two is set after the try block.
    std::optional<SrsCardEditIdResult> result;
    QString failure;
    try {
        const QString label = QStringLiteral("claimSrsCardIdsForEditedFile path=") + path;
        result = co_await m_writeQueue.run(std::move(job), label);
    } catch (const MkCrossProcessLeaseTimeoutException &) {
        mkLogCurrentException(
            kSrsSearchArea,
            QStringLiteral(
                "Could not resolve duplicate SRS card ids while the index lease was busy"),
            srsPathDetails(path, rootDirectory));
        failure = QStringLiteral("Note saved, but duplicate card IDs could not be resolved while "
                                 "another instance is updating the search index");
    } catch (...) {
        mkLogCurrentException(
            kSrsSearchArea, QStringLiteral("Could not update duplicate SRS card ids after editing"),
            srsPathDetails(path, rootDirectory));
        failure = QStringLiteral("Could not update duplicate card IDs");
    }
    // With the controller gone there are no views to refresh and nowhere to show a message, but
    // the caller still gets the ids that were claimed.
    if (!self) {
        co_return result.value_or(SrsCardEditIdResult());
    }
    if (!result) {
        show(failure);
        co_return SrsCardEditIdResult();
    }
    if (isMountedNow()) {
        refreshDerivedIndexViews();
    }
    // Unresolved duplicates are not a failure: the message asks the user to decide, and the result
    // is returned as it is.
    if (result->hasUnresolvedChanges()) {
        show(QStringLiteral("Some duplicate card IDs still need explicit resolution"));
    }
    co_return *result;
}

// The caller's chosen owners are copied into the job and handed to the index. Failures do not
// reach the caller as exceptions; they are logged, shown and returned as an empty result, which
// alone does not tell a failure from having no workspace open.
QCoro::Task<SrsCardIdResolutionResult>
NoteSearchController::resolveSrsCardIdCollisions(QHash<QString, SrsCard> chosenOwners)
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    const std::optional<QString> root = searchRootDirectory();
    if (!index || !root) {
        co_return SrsCardIdResolutionResult();
    }
    const QString rootDirectory = *root;
    auto job = [index, rootDirectory, chosenOwners] {
        return index->resolveSrsCardIdCollisions(rootDirectory, chosenOwners);
    };
    std::optional<SrsCardIdResolutionResult> result;
    try {
        const QString label = QStringLiteral("resolveSrsCardIdCollisions root=") + rootDirectory;
        result = co_await m_writeQueue.run(std::move(job), label);
    } catch (...) {
        mkLogCurrentException(kSrsSearchArea,
                              QStringLiteral("Could not resolve duplicate SRS card ids"),
                              QStringLiteral("root=") + rootDirectory);
    }
    if (!self) {
        co_return result.value_or(SrsCardIdResolutionResult());
    }
    if (!result) {
        show(QStringLiteral("Could not resolve duplicate card IDs"));
        co_return SrsCardIdResolutionResult();
    }
    // The job may have changed card ids in the index, so views built from it are refreshed before
    // the caller continues.
    if (isMountedNow()) {
        refreshDerivedIndexViews();
    }
    co_return *result;
}

// Review events -----------------------------------------------------------------------------

void NoteSearchController::recordSrsReviewEvent(SrsReviewEvent event)
{
    if (!m_index) {
        return;
    }
    // Left to run; it reports its own failure.
    QCoro::Task<void> recording = runRecordSrsReviewEvent(std::move(event));
}

QCoro::Task<void> NoteSearchController::runRecordSrsReviewEvent(SrsReviewEvent event)
{
    // Index and event are held by this coroutine and its job, so a review given just before the
    // controller closes can still be written.
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    const QString label = QStringLiteral("recordSrsReviewEvent file=") + event.path();
    auto job = [index, event] { index->recordSrsReviewEvent(event); };
    bool failed = false;
    try {
        co_await m_writeQueue.run(std::move(job), label);
    } catch (...) {
        mkLogCurrentException(QStringLiteral("srs"),
                              QStringLiteral("Could not save recall review history"));
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        show(QStringLiteral("Could not save recall review history"));
    } else {
        // The cache is dropped only after the write succeeded. Dropping it earlier would let a
        // read in between cache the old figures again.
        invalidateSrsCache();
    }
}

// Writes the session's events as one batch into the workspace's inbox and leaves the index
// untouched. The result tells whether the batch is stored, and an empty list counts as success.
QCoro::Task<bool>
NoteSearchController::writeLocalReviewEventBatch(QList<SrsReviewEvent> events,
                                                 std::optional<QString> rootDirectory)
{
    const QPointer<NoteSearchController> self(this);
    const QList<SrsReviewEvent> copied = events;
    if (copied.isEmpty()) {
        co_return true;
    }
    // An empty root is treated like a missing one, and both fall back to the workspace that is
    // open.
    std::optional<QString> root =
        rootDirectory && !rootDirectory->isEmpty() ? rootDirectory : searchRootDirectory();
    // A missing directory ends in false without a log entry or message, so the caller has to check
    // the result.
    if (!root || !QFileInfo(*root).isDir()) {
        co_return false;
    }
    bool written = false;
    try {
        const MkReviewEventBatch batch = MkReviewEventBatch::fromEvents(copied);
        const MkLocalReviewEventStore store = localReviewEventStore(*root);
        co_await store.writeInboxBatch(batch);
        // Reached only if building the batch and writing it both went through, so an exception
        // from either leaves the result false.
        written = true;
    } catch (...) {
        mkLogCurrentException(QStringLiteral("local review events"),
                              QStringLiteral("Could not write local review-event batch"),
                              QStringLiteral("root=") + *root + QStringLiteral(" events=")
                                  + QString::number(copied.size()));
    }
    if (!written && self) {
        show(QStringLiteral("Could not save this recall session to the workspace"));
    }
    co_return written;
}

// Returns the number of deleted events, 0 if no index is open. Unlike the recording above, it
// catches nothing, so a failed job throws into the awaiting caller.
QCoro::Task<qint64> NoteSearchController::deleteOrphanedSrsReviewEvents()
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    if (!index) {
        co_return 0;
    }
    auto job = [index] { return index->deleteOrphanedSrsReviewEvents(); };
    const QString label = QStringLiteral("deleteOrphanedSrsReviewEvents");
    const qint64 deleted = co_await m_writeQueue.run(std::move(job), label);
    // The cached figures are still valid when nothing was deleted.
    if (self && deleted > 0) {
        invalidateSrsCache();
    }
    co_return deleted;
}

// Works like the orphan deletion, including its exceptions. The cutoff is copied into the job, so
// it stays as given however long the job waits in the queue.
QCoro::Task<qint64> NoteSearchController::deleteSrsReviewEventsOlderThan(MkDateTime cutoff)
{
    const QPointer<NoteSearchController> self(this);
    const std::shared_ptr<SearchIndex> index = m_index;
    if (!index) {
        co_return 0;
    }
    auto job = [index, cutoff] { return index->deleteSrsReviewEventsOlderThan(cutoff); };
    const QString label =
        QStringLiteral("deleteSrsReviewEventsOlderThan cutoff=") + cutoff.toIso8601String();
    const qint64 deleted = co_await m_writeQueue.run(std::move(job), label);
    if (self && deleted > 0) {
        invalidateSrsCache();
    }
    co_return deleted;
}

// Runs the import with full scope, which rebuilds the stored content ids from this scan alone.
// Without an open workspace directory it returns quietly, and errors from the import reach the
// caller.
QCoro::Task<void> NoteSearchController::syncAllLocalReviewEvents()
{
    const std::optional<QString> root = searchRootDirectory();
    if (!root || !QFileInfo(*root).isDir()) {
        co_return;
    }
    co_await runLocalReviewEventImport(*root, MkReviewEventScanScope::full);
}
