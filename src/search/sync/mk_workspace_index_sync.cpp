/*
 * Brings the search index in line with the workspace on disk through the callbacks in
 * m_operations. A full run walks the root, compares each entry's time and size with the stored
 * metadata, queues a write for what differs, and then removes the rows the walk did not meet; a
 * rebuild clears the index first and goes the same way. A subtree run writes what it finds without
 * comparing, and the two coroutines refresh a single path. The synchronous runs poll for
 * cancellation between steps and end with an exception when stopped.
 */
#include "search/sync/mk_workspace_index_sync.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_worker.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "search/content/mk_search_markdown_decoder.h"
#include "search/index/mk_search_paths.h"
#include "search/queries/mk_file_system_search.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kSyncArea = QStringLiteral("search sync");

// Call this only from a catch block: the error text comes from the exception being handled.
void logSyncError(const QString &message, const QString &details)
{
    MkAppLogExtras extras;
    extras.details = details;
    extras.error = mkAppLogErrorText(std::current_exception());
    MkAppLogger::error(message, kSyncArea, extras);
}

} // namespace

// Walk ------------------------------------------------------------------------------------------

WorkspaceWalk::WorkspaceWalk(const QString &folder, QString rootDirectory,
                             QList<WorkspaceIndexExcludeRule> excludeRules,
                             std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem,
                             const MkPathRules &rules)
    : m_rootDirectory(std::move(rootDirectory)),
      m_excludeRules(std::move(excludeRules)),
      m_fileSystem(std::move(fileSystem)),
      m_rules(rules),
      m_folders{folder},
      m_startIsReserved(isMkWorkspaceMetadataPath(folder, m_rootDirectory, rules))
{
}

// Walks depth first with a stack of folders and at most one open listing. A folder is returned
// before its contents, which are listed only after the current listing is used up; the start
// folder itself is not returned. Once both stack and listing are empty, further calls keep giving
// none.
std::optional<WorkspaceListedEntry> WorkspaceWalk::next()
{
    for (;;) {
        if (!m_listing) {
            if (m_folders.empty()) {
                return std::nullopt;
            }
            const QString folder = std::move(m_folders.back());
            m_folders.pop_back();
            // A folder that cannot be listed is left out, subtree and all.
            m_listing = m_fileSystem->list(folder);
            continue;
        }
        std::optional<WorkspaceListedEntry> entry = m_listing->next();
        if (!entry) {
            m_listing.reset();
            continue;
        }
        // A link to a folder has type link, so it is returned but not entered, and a cycle of
        // links cannot trap the walk.
        const bool isFolder = entry->type == WorkspaceEntryType::folder;
        // Below a start folder that is not reserved, an entry is reserved only by its own name;
        // the full test per entry would cost as much as reading its status.
        const qsizetype slash = m_rules.isWindows()
                                  ? std::max(entry->path.lastIndexOf(u'/'), entry->path.lastIndexOf(u'\\'))
                                  : entry->path.lastIndexOf(u'/');
        // In "/w/a/note.md" the last slash is at 4, so the name is "note.md"; without a slash the
        // index is -1 and the whole path is the name.
        const QStringView name = QStringView(entry->path).sliced(slash + 1);
        if (m_startIsReserved
            || name.compare(kMkWorkspaceMetadataFolderName, Qt::CaseInsensitive) == 0
            || isWorkspaceIndexExcluded(entry->path, m_rootDirectory, m_excludeRules, isFolder,
                                        m_rules)) {
            continue;
        }
        // Pushed only after the tests above, so nothing below a reserved or excluded folder is
        // listed.
        if (isFolder) {
            m_folders.push_back(entry->path);
        }
        return entry;
    }
}

// Batches ---------------------------------------------------------------------------------------

// Deferred writes, committed 25 to a transaction. A full run logs and drops a failed batch (its
// entries stay changed, so the next run writes them again); a subtree run raises its error.
class WorkspaceIndexSync::Batch
{
public:
    // Nothing flushes on destruction: the owner must call flush() at the end, and writes still
    // pending when an exception unwinds are discarded. The queued writes refer to the sync object,
    // which must outlive the batch.
    Batch(const WorkspaceIndexSync &sync, QString rootDirectory, bool dropFailedBatches,
          WorkspaceIndexSyncStats *stats)
        : m_sync(sync),
          m_rootDirectory(std::move(rootDirectory)),
          m_dropFailedBatches(dropFailedBatches),
          m_stats(stats)
    {
    }

    void enqueue(std::function<void()> write)
    {
        m_pending.push_back(std::move(write));
        if (qsizetype(m_pending.size()) >= kBatchSize) {
            flush();
        }
    }

    void flush()
    {
        if (m_pending.empty()) {
            return;
        }
        // The queue is emptied before anything can throw, so a failed or cancelled batch is not
        // tried again by the next flush.
        std::vector<std::function<void()>> writes;
        writes.swap(m_pending);
        m_sync.throwIfCancelled();
        try {
            m_sync.m_operations.runBulkWrite([&writes] {
                for (const std::function<void()> &write : writes) {
                    write();
                }
            });
        } catch (...) {
            // A failure during cancellation is passed on even in a full run, so that a stop ends
            // the run and is not logged as a bad batch.
            if (!m_dropFailedBatches || m_sync.isCancelled()) {
                throw;
            }
            logSyncError(QStringLiteral("Could not apply workspace search index write batch"),
                         QStringLiteral("root=%1 count=%2")
                             .arg(m_rootDirectory, QString::number(writes.size())));
            return;
        }
        // Only batches that went through are counted: 60 queued writes give batches of 25, 25 and
        // 10, so 3 commits and 60 writes.
        if (m_stats) {
            ++m_stats->commits;
            m_stats->writes += qint64(writes.size());
        }
    }

private:
    const WorkspaceIndexSync &m_sync;
    QString m_rootDirectory;
    bool m_dropFailedBatches;
    WorkspaceIndexSyncStats *m_stats;
    std::vector<std::function<void()>> m_pending;
};

// Sync ------------------------------------------------------------------------------------------

WorkspaceIndexSync::WorkspaceIndexSync(WorkspaceIndexSyncOperations operations,
                                       WorkspaceIndexSyncOptions options, const MkClock &clock,
                                       const MkPathRules &rules)
    : m_operations(std::move(operations)), m_options(std::move(options)), m_clock(clock), m_rules(rules)
{
    if (!m_options.fileSystem) {
        m_options.fileSystem = WorkspaceIndexFileSystem::host();
    }
}

WorkspaceWalk WorkspaceIndexSync::walkWorkspace(
    const QString &folder, const QString &rootDirectory,
    const QList<WorkspaceIndexExcludeRule> &excludeRules) const
{
    return WorkspaceWalk(folder, rootDirectory, excludeRules, m_options.fileSystem, m_rules);
}

bool WorkspaceIndexSync::isCancelled() const
{
    return m_options.isCancelled && m_options.isCancelled();
}

void WorkspaceIndexSync::throwIfCancelled() const
{
    if (isCancelled()) {
        throw MkStateException(QStringLiteral("The search index sync was stopped."));
    }
}

QString WorkspaceIndexSync::decodedNote(const QString &path) const
{
    return decodeSearchMarkdownBytes(m_options.fileSystem->readAll(path)).text;
}

// Returns false, with the index untouched, when the root is not a folder; true means the walk went
// through, even if entries were skipped on the way. Errors from reading the root's status or
// loading the metadata are not caught.
bool WorkspaceIndexSync::syncDirectorySync(const QString &rootDirectory,
                                           const QList<WorkspaceIndexExcludeRule> &excludeRules,
                                           const std::function<void(qint64)> &onProgress,
                                           WorkspaceIndexSyncStats *stats)
{
    const WorkspaceIndexFileSystem &fileSystem = *m_options.fileSystem;
    if (fileSystem.status(rootDirectory).type != WorkspaceEntryType::folder) {
        return false;
    }
    const QHash<QString, IndexedNoteMetadata> known = m_operations.loadMetadata();
    QSet<QString> seen;
    seen.reserve(known.size());
    qint64 processedFiles = 0;
    const qint64 intervalMicroseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(m_options.progressInterval).count();
    qint64 lastReport = m_clock.monotonicMicroseconds();
    // Called for every walked entry and every known row, so reports keep coming with the same
    // count while nothing has changed. The clock is read only between entries, so one slow entry
    // delays the next report.
    const auto reportProgressIfDue = [&] {
        const qint64 now = m_clock.monotonicMicroseconds();
        if (now - lastReport >= intervalMicroseconds) {
            if (onProgress) {
                onProgress(processedFiles);
            }
            lastReport = now;
        }
    };
    // An entry is skipped only if both time and size match exactly; one not yet in the index
    // counts as changed.
    const auto isUnchanged = [&known](const QString &relative, const WorkspaceEntryStatus &status) {
        const auto found = known.constFind(relative);
        return found != known.cend() && found->modifiedAtMs == status.modifiedAtMs
            && found->sizeBytes == status.size;
    };

    // Walked paths are the root's text joined with names, so the relative path is what follows
    // that prefix; anything else goes through the full path rules.
    const QString rootPrefix = rootDirectory.endsWith(m_rules.separator())
                                 ? rootDirectory
                                 : rootDirectory + m_rules.separator();
    const auto relativeOf = [&](const QString &path) {
        if (path.size() > rootPrefix.size() && path.startsWith(rootPrefix)) {
            QString relative = path.sliced(rootPrefix.size());
            relative.replace(u'\\', u'/');
            return relative;
        }
        return relativeSearchPath(path, rootDirectory, m_rules);
    };

    Batch batch(*this, rootDirectory, true, stats);
    WorkspaceWalk walk = walkWorkspace(rootDirectory, rootDirectory, excludeRules);
    for (;;) {
        throwIfCancelled();
        const std::optional<WorkspaceListedEntry> entry = walk.next();
        if (!entry) {
            break;
        }
        reportProgressIfDue();
        const QString &path = entry->path;
        try {
            const WorkspaceEntryStatus status = fileSystem.status(path);
            // Links, special files and entries gone since the listing are not marked as seen, so a
            // row left from an earlier run is removed below.
            if (status.type != WorkspaceEntryType::folder && status.type != WorkspaceEntryType::file) {
                continue;
            }
            const QString relative = relativeOf(path);
            // Marked before the write is attempted: if the note cannot be read, its old row stays
            // and is not removed as stale.
            seen.insert(relative);
            if (isUnchanged(relative, status)) {
                continue;
            }
            enqueueEntryWrite(batch, path, status, rootDirectory);
            if (status.type != WorkspaceEntryType::folder) {
                ++processedFiles;
            }
        } catch (...) {
            if (isCancelled()) {
                throw;
            }
            logSyncError(QStringLiteral("Skipped workspace entry during search index sync"),
                         QStringLiteral("root=%1 path=%2").arg(rootDirectory, path));
        }
    }
    batch.flush();

    // Goes over the snapshot taken before the walk, not the index, so the removals do not disturb
    // the loop. Each removal is a call of its own, and one that fails does not keep the others
    // from being tried.
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        throwIfCancelled();
        reportProgressIfDue();
        if (seen.contains(it.key())) {
            continue;
        }
        try {
            m_operations.removeEntry(it.key());
            if (stats) {
                ++stats->removals;
            }
        } catch (...) {
            if (isCancelled()) {
                throw;
            }
            logSyncError(QStringLiteral("Could not remove stale search index entry"),
                         QStringLiteral("root=%1 path=%2").arg(rootDirectory, it.key()));
        }
    }
    return true;
}

void WorkspaceIndexSync::rebuildDirectorySync(const QString &rootDirectory,
                                              const QList<WorkspaceIndexExcludeRule> &excludeRules,
                                              const std::function<void(qint64)> &onProgress,
                                              WorkspaceIndexSyncStats *stats)
{
    throwIfCancelled();
    // Clearing comes first because the sync loads the metadata it compares with from the index as
    // it then stands.
    m_operations.clearRebuildableIndexData();
    if (syncDirectorySync(rootDirectory, excludeRules, onProgress, stats)) {
        // Completion is recorded only if the root was a folder and no stop was requested by the
        // end; otherwise the rebuild stays unrecorded.
        throwIfCancelled();
        m_operations.recordRebuildCompleted(rootDirectory);
    }
}

void WorkspaceIndexSync::enqueueEntryWrite(Batch &batch, const QString &path,
                                           const WorkspaceEntryStatus &status,
                                           const QString &rootDirectory)
{
    if (status.type == WorkspaceEntryType::folder) {
        batch.enqueue([this, path, status, rootDirectory] {
            m_operations.upsertFolder(path, status.modifiedAt(), status.size, rootDirectory);
        });
    } else if (isMarkdownFileName(path)) {
        // The note is read and decoded now, not inside the deferred write, so no file is read
        // within the bulk write, and in a full run a failed read costs this note alone. The status
        // was taken before, so a note changed in between keeps its older time and looks changed to
        // the next run.
        QString markdown = decodedNote(path);
        batch.enqueue([this, path, status, markdown = std::move(markdown), rootDirectory] {
            m_operations.upsertMarkdown(path, status, markdown, rootDirectory);
        });
    } else {
        batch.enqueue([this, path, status, rootDirectory] {
            m_operations.upsertFileEntry(path, status.modifiedAt(), status.size, rootDirectory);
        });
    }
}

void WorkspaceIndexSync::upsertPathSync(const QString &path, WorkspaceEntryType type,
                                        const QString &rootDirectory,
                                        const QList<WorkspaceIndexExcludeRule> &excludeRules,
                                        Batch &batch)
{
    // The walker has already applied the exclude rules to its entries; for a subtree's start path
    // this is the only test of them.
    if (isMkWorkspaceMetadataPath(path, rootDirectory, m_rules)
        || isWorkspaceIndexExcluded(path, rootDirectory, excludeRules,
                                    type == WorkspaceEntryType::folder, m_rules)) {
        return;
    }
    if (type != WorkspaceEntryType::folder && type != WorkspaceEntryType::file) {
        return;
    }
    // The status is read again for the values to store; the entry may have changed type or
    // vanished since the caller looked.
    const WorkspaceEntryStatus status = m_options.fileSystem->status(path);
    if (status.type == WorkspaceEntryType::folder || status.type == WorkspaceEntryType::file) {
        enqueueEntryWrite(batch, path, status, rootDirectory);
    }
}

void WorkspaceIndexSync::syncSubtreeSync(const QString &subtreePath, const QString &rootDirectory,
                                         const QList<WorkspaceIndexExcludeRule> &excludeRules)
{
    throwIfCancelled();
    const WorkspaceEntryStatus status = m_options.fileSystem->status(subtreePath);
    if (isMkWorkspaceMetadataPath(subtreePath, rootDirectory, m_rules)
        || status.type == WorkspaceEntryType::missing) {
        m_operations.removeEntry(relativeSearchPath(subtreePath, rootDirectory, m_rules));
        return;
    }
    // Failed batches are not dropped here: the error ends the run, while batches already committed
    // stay.
    Batch batch(*this, rootDirectory, false, nullptr);
    upsertPathSync(subtreePath, status.type, rootDirectory, excludeRules, batch);
    if (status.type == WorkspaceEntryType::folder) {
        WorkspaceWalk walk = walkWorkspace(subtreePath, rootDirectory, excludeRules);
        for (;;) {
            throwIfCancelled();
            const std::optional<WorkspaceListedEntry> entry = walk.next();
            if (!entry) {
                break;
            }
            const WorkspaceEntryStatus entryStatus = m_options.fileSystem->status(entry->path);
            upsertPathSync(entry->path, entryStatus.type, rootDirectory, excludeRules, batch);
        }
    }
    batch.flush();
}

// Only the file-system reads go to a worker; the index calls run in the coroutine itself, one by
// one and without a batch. The parameters are taken by value because the task may outlive the
// caller's arguments, and this object must outlive the task.
QCoro::Task<void> WorkspaceIndexSync::upsertPath(QString path, QString rootDirectory,
                                                 QList<WorkspaceIndexExcludeRule> excludeRules)
{
    const std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem = m_options.fileSystem;
    auto readStatus = [fileSystem, path] { return fileSystem->status(path); };
    auto readBytes = [fileSystem, path] { return fileSystem->readAll(path); };
    const WorkspaceEntryStatus status = co_await mkRunInWorker(readStatus);
    if (isMkWorkspaceMetadataPath(path, rootDirectory, m_rules)
        || status.type == WorkspaceEntryType::missing
        || isWorkspaceIndexExcluded(path, rootDirectory, excludeRules,
                                    status.type == WorkspaceEntryType::folder, m_rules)) {
        m_operations.removeEntry(relativeSearchPath(path, rootDirectory, m_rules));
        co_return;
    }
    if (status.type == WorkspaceEntryType::folder) {
        m_operations.upsertFolder(path, status.modifiedAt(), status.size, rootDirectory);
    } else if (status.type == WorkspaceEntryType::file) {
        if (isMarkdownFileName(path)) {
            const QByteArray bytes = co_await mkRunInWorker(readBytes);
            m_operations.upsertMarkdown(path, status, decodeSearchMarkdownBytes(bytes).text,
                                        rootDirectory);
        } else {
            m_operations.upsertFileEntry(path, status.modifiedAt(), status.size, rootDirectory);
        }
    }
}

// Anything but a plain file loses its row here, folders and links included. The name is not
// tested, so the path is indexed as Markdown whatever its extension.
QCoro::Task<void> WorkspaceIndexSync::upsertMarkdownFile(QString path, QString rootDirectory,
                                                         QList<WorkspaceIndexExcludeRule> excludeRules)
{
    const std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem = m_options.fileSystem;
    auto readStatus = [fileSystem, path] { return fileSystem->status(path); };
    auto readBytes = [fileSystem, path] { return fileSystem->readAll(path); };
    const WorkspaceEntryStatus before = co_await mkRunInWorker(readStatus);
    if (before.type != WorkspaceEntryType::file
        || isMkWorkspaceMetadataPath(path, rootDirectory, m_rules)
        || isWorkspaceIndexExcluded(path, rootDirectory, excludeRules, false, m_rules)) {
        m_operations.removeEntry(relativeSearchPath(path, rootDirectory, m_rules));
        co_return;
    }
    const QByteArray bytes = co_await mkRunInWorker(readBytes);
    // The status after the read, so a write racing the read is caught by the next change test.
    const WorkspaceEntryStatus status = co_await mkRunInWorker(readStatus);
    m_operations.upsertMarkdown(path, status, decodeSearchMarkdownBytes(bytes).text, rootDirectory);
}
