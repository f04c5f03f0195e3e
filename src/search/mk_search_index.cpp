/*
 * Opens the search database of a workspace, or the global one for an empty id, and gives access to
 * its metadata and review events over a single connection. Opening settles the folder, may seed
 * the file from the global database, migrates the schema, and only then builds the object, which
 * reads its retention cutoff from the metadata. Review writes passed through runIndexWrite get
 * their own immediate transaction, or join the one that runBulkWrite has open.
 */
#include "search/mk_search_index.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_sqlite_exception.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "persistence/mk_app_storage_paths.h"
#include "search/mk_search_index_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSearchFolder = QStringLiteral("search");
const QString kWorkspacesFolder = QStringLiteral("workspaces");
const QString kLegacyPrefix = QStringLiteral("legacy-");

// Runs before the id becomes part of a path, so that an id with separators cannot lead to another
// folder.
void requireSingleSegmentId(const QString &workspaceId)
{
    if (!MkPathRules::isSinglePathSegment(workspaceId)) {
        throw MkArgumentException::invalidValue(
            QStringLiteral("workspaceId"), workspaceId,
            QStringLiteral("Must be a single non-empty path segment."));
    }
}

// search/workspaces/<id> below the root, made absolute and normalised; it must lie inside the
// workspaces folder.
QString workspaceStorageFolder(const QString &localDataRoot, const QString &workspaceId)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString workspaces =
        rules.absolute(rules.join(localDataRoot, {kSearchFolder, kWorkspacesFolder}));
    const QString target = rules.absolute(rules.join(workspaces, workspaceId));
    const std::optional<QString> relative = rules.relativeWithinRoot(target, workspaces);
    // "." would mean the workspaces folder itself, and deleting that would take every workspace's
    // index with it.
    if (!relative || *relative == QLatin1String(".")) {
        throw MkArgumentException::invalidValue(
            QStringLiteral("workspaceId"), workspaceId,
            QStringLiteral("Resolved outside the search workspace directory."));
    }
    return target;
}

void createFolder(const QString &folder)
{
    // mkpath also succeeds when the folder is already there, so reopening an index passes.
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not create the search index folder"),
                                    folder);
    }
}

// A consistent copy of the global database, taken through SQLite so that what its write-ahead
// log holds is copied too; copying the three files by hand could tear while another process
// writes. The copy appears under its name only when complete.
void copyLegacyDatabase(const QString &globalPath, const QString &databasePath)
{
    const QString partial = databasePath + QStringLiteral(".legacy-copy");
    // Clears what an interrupted earlier copy may have left under this name.
    QFile::remove(partial);
    {
        // The connection to the global database lives only in this block and is gone before the
        // rename.
        MkSqliteDatabase global(globalPath);
        global.setBusyTimeout(std::chrono::milliseconds(5000));
        global.backupTo(partial);
    }
    // QFile::rename does not overwrite. If the target has appeared in the meantime, it stays as it
    // is, the copy is dropped and the opening fails.
    if (!QFile::rename(partial, databasePath)) {
        QFile::remove(partial);
        throw MkFileSystemException(QStringLiteral("Could not copy the legacy search index"),
                                    databasePath);
    }
}

} // namespace

// The two stores work on m_database, so it must be initialised before them. The review store gets
// a function instead of a date, so it sees the cutoff as it stands at each call, including one
// moved later by deleteSrsReviewEventsOlderThan.
SearchIndex::SearchIndex(QString path, MkSqliteDatabase database, SearchIndexRetryPolicy retry)
    : m_path(std::move(path)),
      m_database(std::move(database)),
      m_retry(std::move(retry)),
      m_metadata(m_database, m_retry),
      m_reviews(m_database, [this] { return m_srsReviewEventCutoff; })
{
    if (const std::optional<QString> stored = m_metadata.metadataValue(kRetentionCutoffKey)) {
        // A stored value that does not parse leaves the cutoff unset, as if none had been
        // recorded.
        if (const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(*stored)) {
            m_srsReviewEventCutoff = parsed->toUtc();
        }
    }
}

SearchIndex::~SearchIndex() = default;

QCoro::Task<std::unique_ptr<SearchIndex>> SearchIndex::open(QString workspaceId,
                                                            SearchIndexRetryPolicy retry)
{
    // An empty id is valid here and selects the global database, so it skips the check.
    if (!workspaceId.isEmpty()) {
        requireSingleSegmentId(workspaceId);
    }
    const QString localDataRoot = co_await MkAppStoragePaths::localDataRoot();
    co_return openInLocalDataRoot(localDataRoot, workspaceId, std::move(retry));
}

std::unique_ptr<SearchIndex> SearchIndex::openInLocalDataRoot(const QString &localDataRoot,
                                                              const QString &workspaceId,
                                                              SearchIndexRetryPolicy retry)
{
    const MkPathRules &rules = MkPathRules::host();
    const QString searchFolder = rules.join(localDataRoot, kSearchFolder);
    const QString globalPath = rules.join(searchFolder, kDatabaseFileName);
    QString folder = searchFolder;
    if (!workspaceId.isEmpty()) {
        requireSingleSegmentId(workspaceId);
        folder = workspaceStorageFolder(localDataRoot, workspaceId);
    }
    createFolder(folder);
    const QString databasePath = rules.join(folder, kDatabaseFileName);
    // Seeds a "legacy-" workspace once: as soon as it has a file of its own, the global one is no
    // longer consulted. This must come before openAtPath, which creates the file and would make
    // the test fail. The copy may have an older layout, which openAtPath then migrates.
    if (workspaceId.startsWith(kLegacyPrefix) && !QFileInfo::exists(databasePath)
        && QFileInfo::exists(globalPath)) {
        copyLegacyDatabase(globalPath, databasePath);
    }
    return openAtPath(databasePath, std::move(retry));
}

std::unique_ptr<SearchIndex> SearchIndex::openAtPath(const QString &path,
                                                     SearchIndexRetryPolicy retry)
{
    MkSqliteDatabase database(path);
    // Set before the schema step, whose immediate transaction may have to wait for another
    // connection. The policy's own timeout replaces it afterwards, so a short one does not apply
    // to the migration.
    database.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    ensureSearchIndexSchema(database);
    database.setBusyTimeout(retry.busyTimeout);
    return std::unique_ptr<SearchIndex>(
        new SearchIndex(path, std::move(database), std::move(retry)));
}

QCoro::Task<void> SearchIndex::deleteWorkspaceStorage(QString workspaceId)
{
    requireSingleSegmentId(workspaceId);
    const QString localDataRoot = co_await MkAppStoragePaths::localDataRoot();
    deleteWorkspaceStorageInLocalDataRoot(localDataRoot, workspaceId);
}

void SearchIndex::deleteWorkspaceStorageInLocalDataRoot(const QString &localDataRoot,
                                                        const QString &workspaceId)
{
    // Unlike opening, deletion refuses an empty id, so the global database cannot be removed this
    // way.
    requireSingleSegmentId(workspaceId);
    const QString target = workspaceStorageFolder(localDataRoot, workspaceId);
    QDir folder(target);
    // A folder that does not exist counts as deleted.
    if (folder.exists() && !folder.removeRecursively()) {
        throw MkFileSystemException(QStringLiteral("Could not delete the search index folder"),
                                    target);
    }
}

void SearchIndex::dispose()
{
    // The object outlives its connection here; a closed connection runs no further statements.
    m_database.close();
}

std::optional<QString> SearchIndex::metadataValue(const QString &key)
{
    return m_metadata.metadataValue(key);
}

void SearchIndex::setMetadataValue(const QString &key, const QString &value)
{
    // Needs no runIndexWrite: a single upsert is atomic by itself, and the store repeats it on a
    // busy database.
    m_metadata.setMetadataValue(key, value);
}

// SQLite has no nested BEGIN, so inside a bulk write the action runs in the open transaction and
// commits or rolls back with it. The operation name then goes unused.
void SearchIndex::runIndexWrite(const QString &operation, const std::function<void()> &action)
{
    if (m_bulkWriteDepth < 1) {
        runInImmediateTransaction(operation, action);
    } else {
        action();
    }
}

void SearchIndex::runInImmediateTransaction(const QString &operation,
                                            const std::function<void()> &action)
{
    // Stays outside the try block: when BEGIN fails there is no transaction to roll back.
    beginImmediateWithRetry(operation);
    try {
        action();
        // Inside the try block because a COMMIT that fails, for instance on a lock, can leave the
        // transaction open, and the next BEGIN would then be refused.
        m_database.exec(QStringLiteral("COMMIT;"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // ROLLBACK itself fails when SQLite has already ended the transaction, as it may after a
        // full disk.
        try {
            m_database.exec(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // The action's error is the one to raise.
        }
        std::rethrow_exception(error);
    }
}

// Makes up to four attempts, numbered 0 to 3, with three pauses between them: 1,050 ms at the
// default delay, on top of SQLite's own wait in each attempt. An error other than busy or locked
// is logged and raised at once.
void SearchIndex::beginImmediateWithRetry(const QString &operation)
{
    for (int attempt = 0;; ++attempt) {
        try {
            m_database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
            return;
        } catch (const MkSqliteException &error) {
            const bool retry = isSearchIndexLockBusy(error.primaryCode())
                            && attempt < SearchIndexRetryPolicy::kBeginAttempts - 1;
            if (!retry) {
                MkAppLogExtras extras;
                extras.details = QStringLiteral("operation=%1 attempt=%2 resultCode=%3")
                                     .arg(operation, QString::number(attempt),
                                          QString::number(error.primaryCode()));
                extras.error = mkAppLogErrorText(std::current_exception());
                MkAppLogger::error(QStringLiteral("BEGIN IMMEDIATE busy"),
                                   QStringLiteral("search"), extras);
                throw;
            }
        }
        m_retry.wait(m_retry.writeRetryDelay);
    }
}

// Must not be called from within its own action, since the second BEGIN would fail. Everything the
// action writes through runIndexWrite shares this one transaction, so an error that leaves the
// action undoes all of it.
void SearchIndex::runBulkWrite(const std::function<void()> &action)
{
    runInImmediateTransaction(QStringLiteral("bulkSyncWrite"), [this, &action] {
        struct DepthGuard
        {
            int &depth;
            ~DepthGuard() { --depth; }
        };
        ++m_bulkWriteDepth;
        // Lowers the depth on an exception too; otherwise later writes would believe a transaction
        // was open and run without one. It is back down before COMMIT runs.
        DepthGuard guard{m_bulkWriteDepth};
        action();
    });
}

void SearchIndex::recordSrsReviewEvent(const SrsReviewEvent &event)
{
    runIndexWrite(QStringLiteral("recordSrsReviewEvent card=") + event.id(),
                  [this, &event] { m_reviews.recordSrsReviewEvent(event); });
}

void SearchIndex::recordSrsReviewEvents(QList<SrsReviewEvent> events)
{
    // An empty list returns before any transaction, so it never waits for the write lock.
    if (events.isEmpty()) {
        return;
    }
    runIndexWrite(QStringLiteral("recordSrsReviewEvents count=") + QString::number(events.size()),
                  [this, &events] { m_reviews.recordSrsReviewEvents(events); });
}

// The cutoff only moves forward. With 1 March held, a request for 1 February deletes up to 1 March
// and stores nothing new; a request for 1 April deletes up to 1 April and records that date. The
// deletion and the record share a transaction, so neither is kept without the other.
qint64 SearchIndex::deleteSrsReviewEventsOlderThan(const MkDateTime &cutoff)
{
    MkDateTime effective = cutoff.toUtc();
    const std::optional<MkDateTime> held = m_srsReviewEventCutoff;
    if (held && !(effective > *held)) {
        effective = *held;
    }
    const bool advances = !held || effective > *held;
    qint64 deleted = 0;
    runIndexWrite(QStringLiteral("deleteSrsReviewEventsOlderThan cutoff=")
                      + effective.toIso8601String(),
                  [&] {
                      deleted = m_reviews.deleteSrsReviewEventsOlderThan(effective);
                      if (advances) {
                          m_metadata.setMetadataValue(kRetentionCutoffKey,
                                                      effective.toIso8601String());
                      }
                  });
    // Reached only when the write did not throw, so a failed deletion leaves the earlier cutoff in
    // force.
    m_srsReviewEventCutoff = effective;
    return deleted;
}

QStringList SearchIndex::loadSrsReviewEventCardIds()
{
    // The review store reads over this index's own connection, so during a bulk write it also sees
    // rows not yet committed.
    return m_reviews.loadSrsReviewEventCardIds();
}

QList<SrsReviewEvent> SearchIndex::loadSrsReviewEventsForCardIds(const QSet<QString> &ids)
{
    return m_reviews.loadSrsReviewEventsForCardIds(ids);
}

qint64 SearchIndex::countOrphanedSrsReviewEvents()
{
    return m_reviews.countOrphanedSrsReviewEvents();
}

qint64 SearchIndex::countSrsReviewEventsOlderThan(const MkDateTime &cutoff)
{
    // Passes the cutoff on as given, whereas deleteSrsReviewEventsOlderThan may first raise it to
    // the held one; the two can thus work with different dates.
    return m_reviews.countSrsReviewEventsOlderThan(cutoff);
}

qint64 SearchIndex::deleteOrphanedSrsReviewEvents()
{
    // Calls the store directly, so this class adds neither a transaction nor the BEGIN retries
    // here.
    return m_reviews.deleteOrphanedSrsReviewEvents();
}
