#include "search/index/mk_search_index.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_sqlite_exception.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "persistence/mk_app_storage_paths.h"
#include "search/index/mk_search_index_schema.h"
#include "search/content/mk_search_markdown_decoder.h"
#include "search/index/mk_search_paths.h"
#include "search/sync/mk_workspace_sync_metadata.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "srs/cards/mk_card_parser.h"
#include "todo/mk_todo_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSearchFolder = QStringLiteral("search");
const QString kWorkspacesFolder = QStringLiteral("workspaces");
// A workspace id with this prefix starts from a copy of the global index when it has no database
// of its own yet; see openInLocalDataRoot.
const QString kLegacyPrefix = QStringLiteral("legacy-");

// Refuses an empty id and one that spans several folders, such as "a/b". The open functions skip
// this check for an empty id, which there means the global index; the delete functions do not, so
// an empty id cannot reach the folder removal.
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
    // Both paths are made absolute by the same rules before they are compared, so the containment
    // test below works on like forms.
    const QString workspaces =
        rules.absolute(rules.join(localDataRoot, {kSearchFolder, kWorkspacesFolder}));
    const QString target = rules.absolute(rules.join(workspaces, workspaceId));
    const std::optional<QString> relative = rules.relativeWithinRoot(target, workspaces);
    // A result of "." means the target is the workspaces folder itself, as an id of "." would
    // give. It has to be refused as well as a path outside, because
    // deleteWorkspaceStorageInLocalDataRoot removes the returned folder with everything in it,
    // which would take the other workspaces along.
    if (!relative || *relative == QLatin1String(".")) {
        throw MkArgumentException::invalidValue(
            QStringLiteral("workspaceId"), workspaceId,
            QStringLiteral("Resolved outside the search workspace directory."));
    }
    return target;
}

// mkpath also creates missing parents and succeeds when the folder already exists, so reopening an
// index passes through here without effect.
void createFolder(const QString &folder)
{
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
    // A partial copy may remain from a run that ended before the rename; it is dropped so that the
    // backup starts from nothing.
    QFile::remove(partial);
    {
        // The inner scope closes the global database before the rename. The timeout lets the
        // backup wait up to five seconds for a lock held by another connection.
        MkSqliteDatabase global(globalPath);
        global.setBusyTimeout(std::chrono::milliseconds(5000));
        global.backupTo(partial);
    }
    // QFile::rename does not overwrite an existing file. If a database has appeared under the
    // final name in the meantime, it is kept, the partial copy is removed and the call throws.
    if (!QFile::rename(partial, databasePath)) {
        QFile::remove(partial);
        throw MkFileSystemException(QStringLiteral("Could not copy the legacy search index"),
                                    databasePath);
    }
}

} // namespace

// The stores and callbacks hold references to m_database or capture `this`, so the object has to
// stay at one address; openAtPath therefore hands it out in a unique_ptr. The cutoff is passed to
// m_reviews as a function, not a value, because it is loaded in the body below and moves later.
// m_syncWorker has to be declared before m_workspaceSync, whose initialiser reads its fields.
SearchIndex::SearchIndex(QString path, MkSqliteDatabase database, SearchIndexRetryPolicy retry,
                         const MkClock &clock, SearchSyncWorkerOptions syncWorker)
    : m_path(std::move(path)),
      m_database(std::move(database)),
      m_retry(std::move(retry)),
      m_metadata(m_database, m_retry),
      m_entries(m_database),
      m_fts(m_database),
      m_reviews(m_database, [this] { return m_srsReviewEventCutoff; }, clock),
      m_srsCards(m_database, m_reviews, clock),
      m_todos(m_database, clock),
      m_srsCardIdFiles(SrsCardIdMarkdownUpdater(),
                       [this](const QString &file, const QString &root) {
                           upsertMarkdownFileSync(file, root);
                       }),
      m_srsCardEdits(
          m_srsCards, m_srsCardIdFiles,
          [this](const QString &file, const QString &root) { upsertMarkdownFileSync(file, root); },
          [this] { return m_reviews.loadSrsReviewEventCardIds(); }),
      m_srsCardIds(
          m_entries, m_metadata, m_srsCards, m_srsCardIdFiles,
          [this](const QString &file, const QString &root) { upsertMarkdownFileSync(file, root); },
          [this] { return m_reviews.loadSrsReviewEventCardIds(); }),
      m_clock(clock),
      m_syncWorker(std::move(syncWorker)),
      m_workspaceSync(
          WorkspaceIndexSyncOperations{
              [this] { return m_entries.loadMetadata(); },
              [this] { clearRebuildableIndexData(); },
              [this](const QString &root) { recordRebuildCompleted(root); },
              [this](const std::function<void()> &action) { runBulkWrite(action); },
              [this](const QString &path, const MkDateTime &modifiedAt, qint64 size,
                     const QString &root) { upsertFolder(path, modifiedAt, size, root); },
              [this](const QString &path, const MkDateTime &modifiedAt, qint64 size,
                     const QString &root) { upsertFileEntry(path, modifiedAt, size, root); },
              [this](const QString &relativePath) { removeEntry(relativePath); },
              [this](const QString &path, const WorkspaceEntryStatus &status,
                     const QString &markdown, const QString &root) {
                  upsertMarkdown(path, status.modifiedAt(), status.size, markdown, root);
              }},
          WorkspaceIndexSyncOptions{m_syncWorker.progressInterval, m_syncWorker.fileSystem,
                                    [this] { return m_database.isCancelled(); }},
          clock)
{
    // The retention cutoff survives a restart through the metadata table. A missing value and one
    // that does not parse both leave m_srsReviewEventCutoff empty, which
    // deleteSrsReviewEventsOlderThan treats as no earlier cutoff.
    if (const std::optional<QString> stored = m_metadata.metadataValue(kRetentionCutoffKey)) {
        if (const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(*stored)) {
            m_srsReviewEventCutoff = parsed->toUtc();
        }
    }
}

SearchIndex::~SearchIndex() = default;

// The parameters are taken by value so that the coroutine owns them across the co_await. A bad id
// is refused before the data root is looked up; an empty id is let through and opens the global
// index.
QCoro::Task<std::unique_ptr<SearchIndex>> SearchIndex::open(QString workspaceId,
                                                            SearchIndexRetryPolicy retry)
{
    if (!workspaceId.isEmpty()) {
        requireSingleSegmentId(workspaceId);
    }
    const QString localDataRoot = co_await MkAppStoragePaths::localDataRoot();
    co_return openInLocalDataRoot(localDataRoot, workspaceId, std::move(retry));
}

// With an empty id the database lies directly in the search folder, otherwise in
// search/workspaces/<id>. The folder has to exist before the copy or the open, since SQLite
// creates a database file but not its parent folder.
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
    // The copy is made just once per workspace: as soon as the workspace has its own file, the
    // first exists check fails and the global one is left alone. For "legacy-a" with no file yet
    // and a global index present, the copy is taken and then opened like any other database.
    if (workspaceId.startsWith(kLegacyPrefix) && !QFileInfo::exists(databasePath)
        && QFileInfo::exists(globalPath)) {
        copyLegacyDatabase(globalPath, databasePath);
    }
    return openAtPath(databasePath, std::move(retry));
}

std::unique_ptr<SearchIndex> SearchIndex::openAtPath(const QString &path,
                                                     SearchIndexRetryPolicy retry,
                                                     const MkClock &clock,
                                                     SearchSyncWorkerOptions syncWorker)
{
    MkSqliteDatabase database(path);
    // Schema work may meet another process that holds the lock, so it runs with a fixed wait of
    // five seconds. The policy's own timeout replaces it only afterwards, and from then on works
    // together with the retries in beginImmediateWithRetry.
    database.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    // Has to come before the constructor, which already reads the metadata table.
    ensureSearchIndexSchema(database);
    database.setBusyTimeout(retry.busyTimeout);
    return std::unique_ptr<SearchIndex>(
        new SearchIndex(path, std::move(database), std::move(retry), clock, std::move(syncWorker)));
}

QCoro::Task<void> SearchIndex::deleteWorkspaceStorage(QString workspaceId)
{
    requireSingleSegmentId(workspaceId);
    const QString localDataRoot = co_await MkAppStoragePaths::localDataRoot();
    deleteWorkspaceStorageInLocalDataRoot(localDataRoot, workspaceId);
}

// A folder that does not exist counts as deleted. On failure removeRecursively may have removed
// part of the content already, so the exception does not mean that the folder is unchanged. Close
// an open index on this workspace first: some platforms refuse to delete open files.
void SearchIndex::deleteWorkspaceStorageInLocalDataRoot(const QString &localDataRoot,
                                                        const QString &workspaceId)
{
    requireSingleSegmentId(workspaceId);
    const QString target = workspaceStorageFolder(localDataRoot, workspaceId);
    QDir folder(target);
    if (folder.exists() && !folder.removeRecursively()) {
        throw MkFileSystemException(QStringLiteral("Could not delete the search index folder"),
                                    target);
    }
}

// Closes the connection that all stores share, so no store may be used after this, although the
// object itself still exists.
void SearchIndex::dispose()
{
    m_database.close();
}

// Besides reaching the database, this is what m_workspaceSync sees: its options poll isCancelled
// on the same connection, so a running sync can stop between its steps.
void SearchIndex::cancel()
{
    m_database.cancel();
}

std::optional<QString> SearchIndex::metadataValue(const QString &key)
{
    return m_metadata.metadataValue(key);
}

qint64 SearchIndex::dataVersion()
{
    MkSqliteStatement statement = m_database.prepare(QStringLiteral("PRAGMA data_version;"));
    return statement.step() ? statement.columnInt64(0) : 0;
}

void SearchIndex::setMetadataValue(const QString &key, const QString &value)
{
    m_metadata.setMetadataValue(key, value);
}

// Runs the action in a transaction of its own, or directly when a bulk write is already open,
// since SQLite does not nest BEGIN. In the second case the action is committed or undone with the
// whole bulk write. `operation` is used for the log entry of a failed BEGIN and is ignored inside
// a bulk write.
void SearchIndex::runIndexWrite(const QString &operation, const std::function<void()> &action)
{
    if (m_bulkWriteDepth < 1) {
        runInImmediateTransaction(operation, action);
    } else {
        action();
    }
}

// Does not look at m_bulkWriteDepth, so it must not be called while a transaction is open.
// IMMEDIATE takes the write lock at the start; the action then cannot read first and fail to get
// the lock at its first write.
void SearchIndex::runInImmediateTransaction(const QString &operation,
                                            const std::function<void()> &action)
{
    beginImmediateWithRetry(operation);
    commitSearchTransaction(m_database, action);
}

// Tries BEGIN IMMEDIATE up to kBeginAttempts times, waiting writeRetryDelay between tries. An
// error other than a busy lock is logged and rethrown at once. The action has not started at this
// point, so repeating is free of side effects.
void SearchIndex::beginImmediateWithRetry(const QString &operation)
{
    for (int attempt = 0;; ++attempt) {
        try {
            m_database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
            return;
        } catch (const MkSqliteException &error) {
            // Attempts count from 0, hence the minus one: with a limit of 3, attempts 0 and 1 wait
            // and go round again, and attempt 2 logs and throws without a further wait.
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

// Puts many writes into one transaction: while the action runs, runIndexWrite and upsertFolder see
// the raised depth and open none of their own. Bulk writes cannot be nested, and the action must
// not call removeEntry or clearRebuildableIndexData, which begin their own transaction.
void SearchIndex::runBulkWrite(const std::function<void()> &action)
{
    runInImmediateTransaction(QStringLiteral("bulkSyncWrite"), [this, &action] {
        // Lowers the depth in a destructor so that this also happens when the action throws. If
        // the depth stayed at 1, later writes would take themselves for part of a bulk write and
        // run without a transaction.
        struct DepthGuard
        {
            int &depth;
            ~DepthGuard() { --depth; }
        };
        ++m_bulkWriteDepth;
        DepthGuard guard{m_bulkWriteDepth};
        // The full-text rows go in last, all together; on a failure they are forgotten with
        // the rolled-back transaction.
        struct HeldRowsGuard
        {
            SearchFtsStore &fts;
            ~HeldRowsGuard() { fts.dropHeldRows(); }
        };
        m_fts.holdInserts();
        // Declared after the depth guard and so destroyed before it. It runs on success too, when
        // the rows have already been inserted.
        HeldRowsGuard held{m_fts};
        action();
        // Still inside the transaction, so the held text rows are committed together with the
        // entries they belong to. If this throws, the whole bulk write fails.
        m_fts.insertHeldRows();
    });
}

void SearchIndex::recordSrsReviewEvent(const SrsReviewEvent &event)
{
    runIndexWrite(QStringLiteral("recordSrsReviewEvent card=") + event.id(),
                  [this, &event] { m_reviews.recordSrsReviewEvent(event); });
}

void SearchIndex::recordSrsReviewEvents(QList<SrsReviewEvent> events)
{
    // Returns before any BEGIN, so an empty list neither takes the write lock nor waits for one.
    if (events.isEmpty()) {
        return;
    }
    runIndexWrite(QStringLiteral("recordSrsReviewEvents count=") + QString::number(events.size()),
                  [this, &events] { m_reviews.recordSrsReviewEvents(events); });
}

void SearchIndex::recordNormalizedSrsReviewEvents(QList<SrsReviewEvent> events)
{
    if (events.isEmpty()) {
        return;
    }
    runIndexWrite(QStringLiteral("recordSrsReviewEvents count=") + QString::number(events.size()),
                  [this, &events] { m_reviews.recordNormalizedSrsReviewEvents(events); });
}

// Deletes old review events and remembers how far back history has been cut. The cutoff only moves
// forward. With day 60 held, a call for day 30 is raised to day 60 and deletes up to there again
// without rewriting the metadata; a call for day 90 deletes up to day 90 and stores it.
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
                      // The deletion and the new cutoff share one transaction, so the stored
                      // cutoff cannot claim a deletion that was rolled back.
                      deleted = m_reviews.deleteSrsReviewEventsOlderThan(effective);
                      if (advances) {
                          m_metadata.setMetadataValue(kRetentionCutoffKey,
                                                      effective.toIso8601String());
                      }
                  });
    // Set only after the write has returned: if it throws, the value in memory stays as it was.
    // m_reviews reads this member through the function given to it in the constructor, so the new
    // cutoff applies to it from here on.
    m_srsReviewEventCutoff = effective;
    return deleted;
}

QStringList SearchIndex::loadSrsReviewEventCardIds()
{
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
    return m_reviews.countSrsReviewEventsOlderThan(cutoff);
}

// Goes straight to the store, without runIndexWrite, so this method adds neither a transaction nor
// the retries on a busy lock.
qint64 SearchIndex::deleteOrphanedSrsReviewEvents()
{
    return m_reviews.deleteOrphanedSrsReviewEvents();
}

// Note content ------------------------------------------------------------------------------

struct SearchIndex::PreparedMarkdown
{
    // All that a note needs for its rows, worked out before a transaction is opened. It carries
    // its own copy of the file data, so a batch can collect many of these and write them later.
    SearchMarkdownFile file;
    MkPlainTextExtraction extraction;
    QList<SrsCard> cards;
    QList<TodoItem> todos;
};

SearchIndex::PreparedMarkdown SearchIndex::prepareMarkdown(const SearchMarkdownFile &file,
                                                           const MkMarkdownSemanticSnapshot *snapshot)
{
    // Refused before any work: a row outside the root would be stored as "../...".
    relativeSearchPath(file.path, file.rootDirectory);
    PreparedMarkdown note{file, MkPlainTextExtractor::extractMarkdown(
                                    MkMarkdownAssetCodec::extractBody(file.markdown), file.path),
                          {}, {}};
    const bool useSnapshot = snapshot && snapshot->matchesSource(file.markdown);
    if (useSnapshot && snapshot->cards()) {
        for (const SrsCard &card : *snapshot->cards()) {
            // Built anew so that the card carries file.path, the path being indexed; all other
            // fields come from the snapshot.
            note.cards.append(SrsCard(card.id(), file.path, card.front(), card.back(),
                                      card.lineIndex(), card.heading(), card.questionLineCount(),
                                      card.hasQuestionMedia(), card.hideAnswerTables(),
                                      card.schedule()));
        }
    } else {
        note.cards = CardParser::parseMarkdown(file.markdown, file.path);
    }
    if (useSnapshot && snapshot->todos()) {
        for (const TodoItem &todo : *snapshot->todos()) {
            note.todos.append(TodoItem(file.path, todo.lineIndex(), todo.title(), todo.details(),
                                       todo.dueDate(), todo.remind(), todo.status()));
        }
    } else {
        note.todos = TodoParser::parseMarkdown(file.markdown, file.path);
    }
    return note;
}

// Writes the four parts of one note and has to run inside a transaction, or a failure halfway
// would leave new text beside old cards. Callers go through runIndexWrite or runBulkWrite.
void SearchIndex::upsertParsedMarkdownContent(const PreparedMarkdown &note)
{
    const SearchMarkdownFile &file = note.file;
    // The entry comes first because the full-text rows are placed by its id and repeat its path
    // and name.
    const SearchEntryRecord entry =
        m_entries.upsertFileEntry(file.modifiedAt, file.path, file.rootDirectory, file.size);
    m_fts.upsertFile(note.extraction.blocks, entry, note.extraction.title);
    m_srsCards.replaceSrsCardsForFile(note.cards, file.path, file.rootDirectory, false);
    m_todos.replaceTodosForFile(file.path, file.rootDirectory, note.todos);
}

void SearchIndex::upsertMarkdownContent(const QString &markdown, const MkDateTime &modifiedAt,
                                        const QString &path, const QString &rootDirectory,
                                        qint64 size,
                                        const std::optional<MkMarkdownSemanticSnapshot> &snapshot)
{
    // Prepared before the transaction: a path outside the root or a parse failure throws here,
    // with nothing written and no lock taken.
    const PreparedMarkdown note =
        prepareMarkdown(SearchMarkdownFile{markdown, modifiedAt, path, rootDirectory, size},
                        snapshot ? &*snapshot : nullptr);
    runIndexWrite(QStringLiteral("upsertMarkdownContent path=") + path,
                  [this, &note] { upsertParsedMarkdownContent(note); });
}

// All notes are prepared before the bulk write starts, so one that cannot be prepared stops the
// batch while the index is still untouched. After that the batch is written as a whole or not at
// all. The price is that every parsed note is in memory at the same time.
void SearchIndex::upsertMarkdownContentBatch(
    const QList<SearchMarkdownFile> &files,
    const QHash<QString, MkMarkdownSemanticSnapshot> &snapshotsByPath)
{
    if (files.isEmpty()) {
        return;
    }
    QList<PreparedMarkdown> notes;
    notes.reserve(files.size());
    for (const SearchMarkdownFile &file : files) {
        // Looked up by the exact path string of the file. A file without a snapshot gets a null
        // pointer and is parsed from its text.
        const auto found = snapshotsByPath.constFind(file.path);
        notes.append(prepareMarkdown(file, found == snapshotsByPath.cend() ? nullptr : &*found));
    }
    runBulkWrite([this, &notes] {
        for (const PreparedMarkdown &note : notes) {
            upsertParsedMarkdownContent(note);
        }
    });
}

void SearchIndex::upsertMarkdown(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                                 const QString &markdown, const QString &rootDirectory)
{
    upsertMarkdownContent(markdown, modifiedAt, path, rootDirectory, size);
}

// Indexes a note from what is on disk. The card-id helpers receive this as their callback, so a
// file whose ids they have changed can be brought back in step with the index.
void SearchIndex::upsertMarkdownFileSync(const QString &path, const QString &rootDirectory)
{
    const QFileInfo info(path);
    const SearchMarkdownDecodeResult decoded = readSearchMarkdownFileSync(path);
    upsertMarkdown(path,
                   MkDateTime::fromMillisecondsSinceEpoch(
                       info.lastModified().toMSecsSinceEpoch(), true),
                   info.size(), decoded.text, rootDirectory);
}

void SearchIndex::upsertFolder(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                               const QString &rootDirectory)
{
    const SearchEntryRecord entry = m_entries.upsertFolder(modifiedAt, path, rootDirectory, size);
    // The second argument is true outside a bulk write, where the store has to open a transaction
    // itself. Inside one it must be false, because a transaction is already open.
    m_fts.upsertFolder(entry, m_bulkWriteDepth < 1);
}

void SearchIndex::upsertFileEntry(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                                  const QString &rootDirectory)
{
    m_entries.upsertFileEntry(modifiedAt, path, rootDirectory, size);
}

// Removal ------------------------------------------------------------------------------------

void SearchIndex::removeEntry(const QString &relativePath)
{
    // Begins directly instead of through runIndexWrite, so this must not be called inside a bulk
    // write.
    beginImmediateWithRetry(QStringLiteral("removeEntry path=") + relativePath);
    commitSearchTransaction(m_database, [this, &relativePath] {
        // The id has to be read before deleteEntry removes the row that holds it; without it the
        // full-text rows could no longer be found, as they are addressed by entry id. A path with
        // no entry skips this step, while the deletes by path below still run.
        if (const std::optional<qint64> id = m_entries.entryIdForPath(relativePath)) {
            m_fts.deleteRows(*id);
        }
        m_srsCards.deleteForFile(relativePath);
        m_todos.deleteForFile(relativePath);
        m_entries.deleteEntry(relativePath);
    });
}

// A recursive removal takes its paths from the index, not from the disk, so it also works once the
// folder is gone. Each path is removed in its own transaction: if one fails, those before it stay
// removed, and calling again continues with the rest.
void SearchIndex::removePath(const QString &path, const QString &rootDirectory, bool recursive)
{
    const QString relative = relativeSearchPath(path, rootDirectory);
    if (!recursive) {
        removeEntry(relative);
        return;
    }
    for (const QString &indexed : m_entries.pathsInSubtree(relative)) {
        removeEntry(indexed);
    }
}

// Reads --------------------------------------------------------------------------------------

QList<FileSystemSearchResult> SearchIndex::searchFiles(
    const QString &query, std::optional<qsizetype> limit,
    const std::optional<FileModifiedDateRange> &range)
{
    return m_entries.searchFiles(query, limit, range);
}

QList<FullTextSearchResult> SearchIndex::query(const QString &text,
                                               const std::optional<FileModifiedDateRange> &range)
{
    return m_fts.query(text, range);
}

qint64 SearchIndex::totalFileCount()
{
    return m_entries.totalFileCount();
}

qint64 SearchIndex::markdownFileCount()
{
    return m_entries.markdownFileCount();
}

QHash<QString, IndexedNoteMetadata> SearchIndex::loadMetadata()
{
    return m_entries.loadMetadata();
}

QList<TodoItem> SearchIndex::loadAllTodos()
{
    return m_todos.loadAllTodos();
}

TodoStats SearchIndex::loadTodoStats()
{
    return m_todos.loadTodoStats();
}

QList<SrsCard> SearchIndex::loadAllSrsCards()
{
    return m_srsCards.loadAllSrsCards();
}

QList<SrsCard> SearchIndex::loadDueSrsCards()
{
    return m_srsCards.loadDueSrsCards();
}

QList<SrsCardFileStat> SearchIndex::loadSrsCardFiles()
{
    return m_srsCards.loadSrsCardFiles();
}

SrsCardCacheStats SearchIndex::loadSrsCardStats()
{
    return m_srsCards.loadSrsCardStats();
}

QList<SrsCardIdCollision> SearchIndex::loadSrsCardIdCollisions()
{
    return m_srsCards.loadSrsCardIdCollisions();
}

bool SearchIndex::hasSrsCardIdCollisionForFile(const QString &path, const QString &rootDirectory)
{
    // relativeSearchPath refuses paths outside the root, so they are answered here first: a file
    // that does not belong to the workspace has no collision.
    if (!isMkPathWithinRoot(path, rootDirectory, searchPathRulesForRoot(rootDirectory))) {
        return false;
    }
    return m_srsCards.hasSrsCardIdCollisionForFile(relativeSearchPath(path, rootDirectory));
}

// Card-id claims and resolution -----------------------------------------------------------------

QStringList SearchIndex::cardIdentityLeasePaths() const
{
    // Built from the database path, so each index opened with the same path string asks for the
    // same two leases, and different workspaces do not block each other. For a path ending in
    // "a.db" they end in "a.db.full-sync" and "a.db.card-identity".
    return {m_path + QStringLiteral(".full-sync"), m_path + QStringLiteral(".card-identity")};
}

SrsCardIdPlan SearchIndex::planSrsCardIdsForEditedFile(const QString &path,
                                                       const QString &rootDirectory)
{
    if (!isMkPathWithinRoot(path, rootDirectory, searchPathRulesForRoot(rootDirectory))) {
        return {};
    }
    return m_srsCardEdits.planForEditedFile(relativeSearchPath(path, rootDirectory));
}

SrsCardEditIdResult SearchIndex::claimSrsCardIdsForEditedFile(const QString &path,
                                                              const QString &rootDirectory)
{
    // This check also covers a path outside the root, which gives false. In both cases the result
    // is empty and no lease is requested.
    if (!hasSrsCardIdCollisionForFile(path, rootDirectory)) {
        return {};
    }
    return m_srsCardEdits.claimIdsForEditedFile(path, cardIdentityLeasePaths(), rootDirectory);
}

SrsCardIdPlan SearchIndex::planSrsCardIdCollisionResolution(const QHash<QString, SrsCard> &owners)
{
    return m_srsCardIds.planResolution(owners);
}

SrsCardIdResolutionResult SearchIndex::resolveSrsCardIdCollisions(
    const QString &rootDirectory, const QHash<QString, SrsCard> &owners)
{
    return m_srsCardIds.resolveSrsCardIdCollisions(rootDirectory, owners,
                                                   cardIdentityLeasePaths());
}

void SearchIndex::backfillSrsCardHeadingsIfNeeded(const QString &rootDirectory)
{
    m_srsCardIds.backfillSrsCardHeadingsIfNeeded(rootDirectory);
}

SrsReviewSummary SearchIndex::loadSrsReviewSummary(ReviewSummaryRange range,
                                                   const QSet<QString> &filePaths)
{
    return m_reviews.loadSrsReviewSummary(range, filePaths);
}

// Synchronisation ---------------------------------------------------------------------------------

void SearchIndex::clearRebuildableIndexData()
{
    // Done before the transaction so that the metadata table is there when its rebuild-dependent
    // values are cleared at the end.
    m_metadata.ensureTable();
    runInImmediateTransaction(QStringLiteral("clearRebuildableIndexData"), [this] {
        m_fts.clear();
        m_srsCards.clear();
        m_todos.clear();
        m_entries.clear();
        clearRebuildDependentSearchMetadata(m_database);
    });
}

void SearchIndex::recordRebuildCompleted(const QString &rootDirectory)
{
    WorkspaceSyncMetadata::saveLastFullSyncAt(m_metadata, rootDirectory, m_clock.now());
}

// Runs in the calling thread on this object's connection. syncDirectory is the variant for callers
// that must not block; it passes the work to a worker.
bool SearchIndex::syncDirectorySync(const QString &rootDirectory,
                                    const QList<WorkspaceIndexExcludeRule> &excludeRules,
                                    const std::function<void(qint64)> &onProgress,
                                    WorkspaceIndexSyncStats *stats)
{
    return m_workspaceSync.syncDirectorySync(rootDirectory, excludeRules, onProgress, stats);
}

void SearchIndex::rebuildDirectorySync(const QString &rootDirectory,
                                       const QList<WorkspaceIndexExcludeRule> &excludeRules,
                                       const std::function<void(qint64)> &onProgress,
                                       WorkspaceIndexSyncStats *stats)
{
    m_workspaceSync.rebuildDirectorySync(rootDirectory, excludeRules, onProgress, stats);
}

void SearchIndex::syncSubtreeSync(const QString &subtreePath, const QString &rootDirectory,
                                  const QList<WorkspaceIndexExcludeRule> &excludeRules)
{
    m_workspaceSync.syncSubtreeSync(subtreePath, rootDirectory, excludeRules);
}

// Uses this object's own m_workspaceSync and connection, unlike syncDirectory, rebuildDirectory
// and syncSubtree, which go through runSyncIsolate.
QCoro::Task<void> SearchIndex::upsertPath(QString path, QString rootDirectory,
                                          QList<WorkspaceIndexExcludeRule> excludeRules)
{
    return m_workspaceSync.upsertPath(std::move(path), std::move(rootDirectory),
                                      std::move(excludeRules));
}

QCoro::Task<void> SearchIndex::upsertMarkdownFile(QString path, QString rootDirectory,
                                                  QList<WorkspaceIndexExcludeRule> excludeRules)
{
    return m_workspaceSync.upsertMarkdownFile(std::move(path), std::move(rootDirectory),
                                              std::move(excludeRules));
}

QCoro::Task<void> SearchIndex::syncDirectory(QString rootDirectory,
                                             QList<WorkspaceIndexExcludeRule> excludeRules,
                                             std::function<void(qint64)> onProgress)
{
    return runSyncIsolate(std::move(excludeRules), false, std::move(rootDirectory),
                          std::move(onProgress), std::nullopt);
}

QCoro::Task<void> SearchIndex::rebuildDirectory(QString rootDirectory,
                                                QList<WorkspaceIndexExcludeRule> excludeRules,
                                                std::function<void(qint64)> onProgress)
{
    return runSyncIsolate(std::move(excludeRules), true, std::move(rootDirectory),
                          std::move(onProgress), std::nullopt);
}

QCoro::Task<void> SearchIndex::syncSubtree(QString subtreePath, QString rootDirectory,
                                           QList<WorkspaceIndexExcludeRule> excludeRules)
{
    return runSyncIsolate(std::move(excludeRules), false, std::move(rootDirectory), {},
                          std::move(subtreePath));
}

// Packs a sync into a message that shares nothing of this object's connection: the worker gets the
// database path and opens the file itself, since a connection with its stores is not meant to be
// used from two threads. A set subtreePath takes precedence over `rebuild`, and syncSubtree passes
// no progress callback because that kind of sync reports none.
QCoro::Task<void> SearchIndex::runSyncIsolate(QList<WorkspaceIndexExcludeRule> excludeRules,
                                              bool rebuild, QString rootDirectory,
                                              std::function<void(qint64)> onProgress,
                                              std::optional<QString> subtreePath)
{
    SearchSyncStartMessage message;
    message.dbPath = m_path;
    message.excludeRules = std::move(excludeRules);
    message.rebuild = rebuild;
    message.rootDirectory = std::move(rootDirectory);
    message.subtreePath = std::move(subtreePath);
    message.progressInterval = m_syncWorker.progressInterval;
    message.fileSystem = m_syncWorker.fileSystem;
    return mkRunSearchSyncWorker(std::move(message), m_syncWorker, std::move(onProgress));
}

// The worker's side of runSyncIsolate. It opens its own index, runs the requested sync and sends
// progress as plain numbers. The last message is the outcome: an empty QVariant for success, or a
// list of two strings, the error text first, for failure. Exceptions from the sync are turned into
// that message and do not leave the function.
void SearchIndex::syncIsolateEntry(SearchSyncStartMessage message, SearchSyncReplyPort port)
{
    QVariant result;
    std::unique_ptr<SearchIndex> index;
    try {
        SearchSyncWorkerOptions options;
        options.progressInterval = message.progressInterval;
        options.fileSystem = message.fileSystem;
        index = openAtPath(message.dbPath, {}, MkClock::system(), std::move(options));
        // From here until detachIndex the port knows the index, so a stop request can reach a sync
        // that is already running.
        port.attachIndex(index.get());
        const auto sendProgress = [&port](qint64 count) { port.send(QVariant(count)); };
        if (message.subtreePath) {
            index->syncSubtreeSync(*message.subtreePath, message.rootDirectory,
                                   message.excludeRules);
        } else if (message.rebuild) {
            index->rebuildDirectorySync(message.rootDirectory, message.excludeRules, sendProgress);
        } else {
            index->syncDirectorySync(message.rootDirectory, message.excludeRules, sendProgress);
        }
        // A stopped sync may return normally instead of throwing. Without this check it would go
        // on to the heading backfill and be reported as a success.
        if (port.isStopRequested()) {
            throw MkStateException(QStringLiteral("The search index sync was stopped."));
        }
        index->backfillSrsCardHeadingsIfNeeded(message.rootDirectory);
    } catch (...) {
        // std::current_exception is valid only while the exception is being handled, so both texts
        // are taken inside the catch block.
        const QString text = mkExceptionText(std::current_exception());
        MkAppLogExtras extras;
        extras.details = QStringLiteral("root=%1 rebuild=%2")
                             .arg(message.rootDirectory,
                                  message.rebuild ? QStringLiteral("true") : QStringLiteral("false"));
        extras.error = mkAppLogErrorText(std::current_exception());
        MkAppLogger::error(QStringLiteral("Search sync isolate failed"),
                           QStringLiteral("search sync"), extras);
        result = QVariant(QStringList{text, QString()});
    }
    // The order matters: the port first lets go of the index, so that it cannot reach a closed
    // one, then the database is closed, and only then is the outcome sent. Whoever receives it can
    // count on the worker's connection being closed. The index is null when opening it failed.
    port.detachIndex();
    if (index) {
        index->dispose();
    }
    port.send(result);
}
