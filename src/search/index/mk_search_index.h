#pragma once

#include "foundation/mk_sqlite_database.h"
#include "foundation/mk_time.h"
#include "search/cards/mk_srs_card_edit_id_handler.h"
#include "search/cards/mk_srs_card_id_document_update.h"
#include "search/cards/mk_srs_card_id_file_updater.h"
#include "search/cards/mk_srs_card_id_normalizer.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "search/content/mk_markdown_semantic_snapshot.h"
#include "search/index/mk_search_entry_store.h"
#include "search/index/mk_search_fts_store.h"
#include "search/index/mk_search_index_metadata_store.h"
#include "search/index/mk_search_metadata_store.h"
#include "search/index/mk_search_write_retry.h"
#include "search/review/mk_srs_review_event_store.h"
#include "search/sync/mk_search_sync_worker.h"
#include "search/sync/mk_workspace_index_sync.h"
#include "search/todos/mk_todo_index_store.h"

#include <QHash>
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
// One note to index: its text, where it lies and what its file status says.
struct SearchMarkdownFile
{
    QString markdown;
    MkDateTime modifiedAt;
    QString path;
    QString rootDirectory;
    qint64 size = 0;
};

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
    // Opens (creating it if missing) and brings the schema up to date. The clock decides what
    // is due and overdue; it must outlive the index.
    // The worker options set how synchronisations run (stall limit, progress interval, the
    // worker's entry and file system).
    static std::unique_ptr<SearchIndex> openAtPath(const QString &path,
                                                   SearchIndexRetryPolicy retry = {},
                                                   const MkClock &clock = MkClock::system(),
                                                   SearchSyncWorkerOptions syncWorker = {});
    // Deletes search/workspaces/<id> with everything in it; a missing folder is no error.
    static QCoro::Task<void> deleteWorkspaceStorage(QString workspaceId);
    static void deleteWorkspaceStorageInLocalDataRoot(const QString &localDataRoot,
                                                      const QString &workspaceId);

    // Closes the connection; the index must not be used afterwards.
    void dispose();
    // Stops the connection for good, from any thread while it is open: the running statement
    // fails, the open transaction rolls back, and nothing else begins.
    void cancel();
    const QString &databasePath() const { return m_path; }

    std::optional<QString> metadataValue(const QString &key) override;
    // Changes whenever another connection committed to the database since the last call on
    // this one; this connection's own commits leave it as it is. Lets a reader keep what it
    // decoded from the file until someone else writes.
    qint64 dataVersion();
    void setMetadataValue(const QString &key, const QString &value) override;

    // The rows of one note: entry, full-text rows, cards and todos, as one write. The note is
    // understood before the write begins; a snapshot that still matches the text supplies the
    // cards and todos. Absolute paths outside the root raise an argument error.
    void upsertMarkdownContent(const QString &markdown, const MkDateTime &modifiedAt,
                               const QString &path, const QString &rootDirectory, qint64 size,
                               const std::optional<MkMarkdownSemanticSnapshot> &snapshot = {});
    // Every note prepared first, then all written in one bulk write, in list order.
    void upsertMarkdownContentBatch(
        const QList<SearchMarkdownFile> &files,
        const QHash<QString, MkMarkdownSemanticSnapshot> &snapshotsByPath = {});
    void upsertFolder(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                      const QString &rootDirectory);
    // Many writes in one transaction; entry, folder and note writes inside join it (removals
    // do not: they run in transactions of their own).
    void runBulkWrite(const std::function<void()> &action);
    // A file that is not a note: its entry row alone.
    void upsertFileEntry(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                         const QString &rootDirectory);
    // Entry, full-text rows, cards and todos of one workspace-relative path, in one transaction
    // of its own (never inside a bulk write).
    void removeEntry(const QString &relativePath);
    // With `recursive`, every indexed path of the subtree, deepest first, each in its own
    // transaction, so a failure part-way keeps the earlier removals.
    void removePath(const QString &path, const QString &rootDirectory, bool recursive);

    // Synchronisation with the files on disk. The asynchronous forms run on a worker thread of
    // their own with its own connection and complete when it has exited; the caller keeps the
    // index alive until then. A full synchronisation or rebuild whose worker is silent for the
    // stall limit fails with MkTimeoutException "Search sync isolate stopped after no progress".
    QCoro::Task<void> syncDirectory(QString rootDirectory,
                                    QList<WorkspaceIndexExcludeRule> excludeRules,
                                    std::function<void(qint64)> onProgress = {});
    QCoro::Task<void> rebuildDirectory(QString rootDirectory,
                                       QList<WorkspaceIndexExcludeRule> excludeRules = {},
                                       std::function<void(qint64)> onProgress = {});
    QCoro::Task<void> syncSubtree(QString subtreePath, QString rootDirectory,
                                  QList<WorkspaceIndexExcludeRule> excludeRules);
    // The same on the calling thread; see WorkspaceIndexSync.
    bool syncDirectorySync(const QString &rootDirectory,
                           const QList<WorkspaceIndexExcludeRule> &excludeRules,
                           const std::function<void(qint64)> &onProgress = {},
                           WorkspaceIndexSyncStats *stats = nullptr);
    void rebuildDirectorySync(const QString &rootDirectory,
                              const QList<WorkspaceIndexExcludeRule> &excludeRules,
                              const std::function<void(qint64)> &onProgress = {},
                              WorkspaceIndexSyncStats *stats = nullptr);
    void syncSubtreeSync(const QString &subtreePath, const QString &rootDirectory,
                         const QList<WorkspaceIndexExcludeRule> &excludeRules);
    // One path or one note, re-indexed or removed on the calling thread.
    QCoro::Task<void> upsertPath(QString path, QString rootDirectory,
                                 QList<WorkspaceIndexExcludeRule> excludeRules);
    QCoro::Task<void> upsertMarkdownFile(QString path, QString rootDirectory,
                                         QList<WorkspaceIndexExcludeRule> excludeRules);
    // The worker's entry: opens its own index on the message's database, runs the
    // synchronisation and the card-heading back-fill, and sends one final result.
    static void syncIsolateEntry(SearchSyncStartMessage message, SearchSyncReplyPort port);

    // File-name search; see SearchEntryStore::searchFiles.
    QList<FileSystemSearchResult> searchFiles(const QString &query,
                                              std::optional<qsizetype> limit = {},
                                              const std::optional<FileModifiedDateRange> &range = {});
    // Full-text search; see SearchFtsStore::query.
    QList<FullTextSearchResult> query(const QString &text,
                                      const std::optional<FileModifiedDateRange> &range = {});

    qint64 totalFileCount();
    qint64 markdownFileCount();
    QHash<QString, IndexedNoteMetadata> loadMetadata();
    QList<TodoItem> loadAllTodos();
    TodoStats loadTodoStats();
    QList<SrsCard> loadAllSrsCards();
    QList<SrsCard> loadDueSrsCards();
    QList<SrsCardFileStat> loadSrsCardFiles();
    SrsCardCacheStats loadSrsCardStats();
    QList<SrsCardIdCollision> loadSrsCardIdCollisions();
    // False for a path outside the root.
    bool hasSrsCardIdCollisionForFile(const QString &path, const QString &rootDirectory);

    // Card-id claims and collision resolution. Both hold the leases "<database path>.full-sync"
    // and "<database path>.card-identity", so they exclude each other and full synchronisations
    // in every process.
    // The claim plan for a note (empty for a path outside the root), without writing.
    SrsCardIdPlan planSrsCardIdsForEditedFile(const QString &path, const QString &rootDirectory);
    // After a save: the empty result at once, without a lease, when none of the note's ids is
    // used elsewhere; otherwise the claim.
    SrsCardEditIdResult claimSrsCardIdsForEditedFile(const QString &path,
                                                     const QString &rootDirectory);
    SrsCardIdPlan planSrsCardIdCollisionResolution(const QHash<QString, SrsCard> &owners);
    SrsCardIdResolutionResult resolveSrsCardIdCollisions(const QString &rootDirectory,
                                                         const QHash<QString, SrsCard> &owners);
    // Once per root: re-parses every indexed note so card rows carry their headings.
    void backfillSrsCardHeadingsIfNeeded(const QString &rootDirectory);

    // Review events, each call one write. Events before the retention cutoff are skipped.
    void recordSrsReviewEvent(const SrsReviewEvent &event);
    void recordSrsReviewEvents(QList<SrsReviewEvent> events);
    // For events each read back from their own JSON form already (decoded batches hold them so).
    void recordNormalizedSrsReviewEvents(QList<SrsReviewEvent> events);
    // Deletes events before the cutoff, which never moves back: an earlier cutoff than the
    // held one deletes by the held one. Returns the number deleted.
    qint64 deleteSrsReviewEventsOlderThan(const MkDateTime &cutoff);
    std::optional<MkDateTime> srsReviewEventRetentionCutoff() const { return m_srsReviewEventCutoff; }

    QStringList loadSrsReviewEventCardIds();
    QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &ids);
    qint64 countOrphanedSrsReviewEvents();
    qint64 countSrsReviewEventsOlderThan(const MkDateTime &cutoff);
    // The review statistics of the notes at these workspace-relative paths.
    SrsReviewSummary loadSrsReviewSummary(ReviewSummaryRange range, const QSet<QString> &filePaths);
    // One statement in SQLite's own transaction.
    qint64 deleteOrphanedSrsReviewEvents();

private:
    friend class SearchIndexWriteAccess;

    struct PreparedMarkdown;

    SearchIndex(QString path, MkSqliteDatabase database, SearchIndexRetryPolicy retry,
                const MkClock &clock, SearchSyncWorkerOptions syncWorker = {});

    static PreparedMarkdown prepareMarkdown(const SearchMarkdownFile &file,
                                            const MkMarkdownSemanticSnapshot *snapshot);
    void upsertParsedMarkdownContent(const PreparedMarkdown &note);
    QStringList cardIdentityLeasePaths() const;
    // Re-indexing from a file status (the card-id handlers and the walker use these).
    void upsertMarkdown(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                        const QString &markdown, const QString &rootDirectory);
    void upsertMarkdownFileSync(const QString &path, const QString &rootDirectory);

    // A write: its own immediate transaction, or part of the enclosing bulk write.
    void runIndexWrite(const QString &operation, const std::function<void()> &action);
    void runInImmediateTransaction(const QString &operation, const std::function<void()> &action);
    void beginImmediateWithRetry(const QString &operation);

    // Rebuild support: the rebuildable rows and their metadata go in one transaction; the
    // completion time is stored once the walk has run.
    void clearRebuildableIndexData();
    void recordRebuildCompleted(const QString &rootDirectory);
    QCoro::Task<void> runSyncIsolate(QList<WorkspaceIndexExcludeRule> excludeRules, bool rebuild,
                                     QString rootDirectory, std::function<void(qint64)> onProgress,
                                     std::optional<QString> subtreePath);

    QString m_path;
    MkSqliteDatabase m_database;
    SearchIndexRetryPolicy m_retry;
    int m_bulkWriteDepth = 0;
    std::optional<MkDateTime> m_srsReviewEventCutoff;
    SearchMetadataStore m_metadata;
    SearchEntryStore m_entries;
    SearchFtsStore m_fts;
    SrsReviewEventStore m_reviews;
    SrsCardIndexStore m_srsCards;
    TodoIndexStore m_todos;
    SrsCardIdFileUpdater m_srsCardIdFiles;
    SrsCardEditIdHandler m_srsCardEdits;
    SrsCardIdNormalizer m_srsCardIds;
    const MkClock &m_clock;
    SearchSyncWorkerOptions m_syncWorker;
    WorkspaceIndexSync m_workspaceSync;
};
