#pragma once

#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_time.h"
#include "search/mk_search_index_metadata_store.h"
#include "search/mk_search_metadata_store.h"
#include "search/mk_search_write_retry.h"
#include "search/mk_srs_review_event_store.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// One open connection to one workspace's search database and the stores that read and write
// its tables. Every write is its own immediate transaction, retried while another connection
// holds the lock, or part of an enclosing bulk write; every process that shares the file meets
// only in SQLite (write-ahead log, busy timeout, immediate transactions).
//
// Metadata keys of the index: "workspace_full_sync_completed_at::<root>",
// "srs_heading_backfill_v2:<root>", "srs.review-events.retention-cutoff.v1",
// "local.review-events.imported-content.v1", "cloud.remote-manifest.v1",
// "cloud.review-events.imported-items.v1" and "onedrive.review-events.imported-items.v1".
//
// An index is used from one thread at a time; a worker opens its own on the same file.
class SearchIndex : public SearchIndexMetadataStore
{
public:
    static inline const QString kRetentionCutoffKey =
        QStringLiteral("srs.review-events.retention-cutoff.v1");
    static inline const QString kDatabaseFileName = QStringLiteral("notes_fts.sqlite");

    ~SearchIndex() override;
    SearchIndex(const SearchIndex &) = delete;
    SearchIndex &operator=(const SearchIndex &) = delete;

    // The database of a workspace under the local data root: search/workspaces/<id>, or the
    // global search/notes_fts.sqlite for an empty id. An id beginning with "legacy-" starts from
    // a copy of the global file while its own file is missing. Raises MkArgumentException for
    // an id that is not a single path segment.
    static QCoro::Task<std::unique_ptr<SearchIndex>> open(QString workspaceId,
                                                          SearchIndexRetryPolicy retry = {});
    // The same below a given local data root.
    static std::unique_ptr<SearchIndex> openInLocalDataRoot(const QString &localDataRoot,
                                                            const QString &workspaceId,
                                                            SearchIndexRetryPolicy retry = {});
    // Opens (creating it if missing) and brings the schema up to date.
    static std::unique_ptr<SearchIndex> openAtPath(const QString &path,
                                                   SearchIndexRetryPolicy retry = {});
    // Deletes search/workspaces/<id> with everything in it; a missing folder is no error.
    static QCoro::Task<void> deleteWorkspaceStorage(QString workspaceId);
    static void deleteWorkspaceStorageInLocalDataRoot(const QString &localDataRoot,
                                                      const QString &workspaceId);

    // Closes the connection; the index must not be used afterwards.
    void dispose();
    const QString &databasePath() const { return m_path; }

    std::optional<QString> metadataValue(const QString &key) override;
    void setMetadataValue(const QString &key, const QString &value) override;

    // Review events, each call one write. Events before the retention cutoff are skipped.
    void recordSrsReviewEvent(const SrsReviewEvent &event);
    void recordSrsReviewEvents(QList<SrsReviewEvent> events);
    // Deletes events before the cutoff, which never moves back: an earlier cutoff than the
    // held one deletes by the held one. Returns the number deleted.
    qint64 deleteSrsReviewEventsOlderThan(const MkDateTime &cutoff);
    std::optional<MkDateTime> srsReviewEventRetentionCutoff() const { return m_srsReviewEventCutoff; }

    QStringList loadSrsReviewEventCardIds();
    QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &ids);
    qint64 countOrphanedSrsReviewEvents();
    qint64 countSrsReviewEventsOlderThan(const MkDateTime &cutoff);
    // One statement in SQLite's own transaction.
    qint64 deleteOrphanedSrsReviewEvents();

private:
    friend class SearchIndexWriteAccess;

    SearchIndex(QString path, MkSqliteDatabase database, SearchIndexRetryPolicy retry);

    // A write: its own immediate transaction, or part of the enclosing bulk write.
    void runIndexWrite(const QString &operation, const std::function<void()> &action);
    void runInImmediateTransaction(const QString &operation, const std::function<void()> &action);
    void beginImmediateWithRetry(const QString &operation);
    // Many writes in one transaction; writes inside join it.
    void runBulkWrite(const std::function<void()> &action);

    QString m_path;
    MkSqliteDatabase m_database;
    SearchIndexRetryPolicy m_retry;
    int m_bulkWriteDepth = 0;
    std::optional<MkDateTime> m_srsReviewEventCutoff;
    SearchMetadataStore m_metadata;
    SrsReviewEventStore m_reviews;
};
