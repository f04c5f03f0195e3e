#pragma once

#include "config/mk_workspace_index_exclude_rule.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_time.h"
#include "search/index/mk_search_entry_store.h"
#include "search/sync/mk_workspace_index_file_system.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The index operations the walker writes through; the search index hands over its own.
struct WorkspaceIndexSyncOperations
{
    std::function<QHash<QString, IndexedNoteMetadata>()> loadMetadata;
    std::function<void()> clearRebuildableIndexData;
    std::function<void(const QString &rootDirectory)> recordRebuildCompleted;
    std::function<void(const std::function<void()> &action)> runBulkWrite;
    std::function<void(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                       const QString &rootDirectory)>
        upsertFolder;
    std::function<void(const QString &path, const MkDateTime &modifiedAt, qint64 size,
                       const QString &rootDirectory)>
        upsertFileEntry;
    std::function<void(const QString &relativePath)> removeEntry;
    std::function<void(const QString &path, const WorkspaceEntryStatus &status,
                       const QString &markdown, const QString &rootDirectory)>
        upsertMarkdown;
};

struct WorkspaceIndexSyncOptions
{
    // Progress goes out at most this often, and at least this often while the walk runs.
    std::chrono::milliseconds progressInterval{1000};
    std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem = WorkspaceIndexFileSystem::host();
    // Asked before each walked entry and each batch; a stopped run ends with an error.
    std::function<bool()> isCancelled;
};

// What one run did, for benchmarks and diagnostics.
struct WorkspaceIndexSyncStats
{
    qint64 commits = 0;
    qint64 writes = 0;
    qint64 removals = 0;
};

// The lazy depth-first walk below a folder: only the folders still to list are kept. Entries in
// the reserved folder and excluded entries are skipped and never entered; links are produced and
// never entered; a folder that cannot be listed is left out with everything below it.
class WorkspaceWalk
{
public:
    WorkspaceWalk(const QString &folder, QString rootDirectory,
                  QList<WorkspaceIndexExcludeRule> excludeRules,
                  std::shared_ptr<const WorkspaceIndexFileSystem> fileSystem,
                  const MkPathRules &rules = MkPathRules::host());

    std::optional<WorkspaceListedEntry> next();

private:
    QString m_rootDirectory;
    QList<WorkspaceIndexExcludeRule> m_excludeRules;
    std::shared_ptr<const WorkspaceIndexFileSystem> m_fileSystem;
    const MkPathRules &m_rules;
    std::vector<QString> m_folders;
    std::unique_ptr<WorkspaceFolderListing> m_listing;
    bool m_startIsReserved = false;
};

// Brings a workspace's index in line with its files: walks the folder, compares each entry's
// modification time and size with the stored row, writes what changed in transactions of 25
// writes and removes the rows of what is gone. The full, rebuild and subtree runs belong on a
// worker thread with an index of their own; upsertPath and upsertMarkdownFile run on the
// caller's thread, and the caller keeps this object alive until they complete.
class WorkspaceIndexSync
{
public:
    static constexpr qsizetype kBatchSize = 25;

    WorkspaceIndexSync(WorkspaceIndexSyncOperations operations, WorkspaceIndexSyncOptions options,
                       const MkClock &clock = MkClock::system(),
                       const MkPathRules &rules = MkPathRules::host());

    // False, doing nothing, when the root folder does not exist. Errors of single entries,
    // batches and removals are logged and skipped.
    bool syncDirectorySync(const QString &rootDirectory,
                           const QList<WorkspaceIndexExcludeRule> &excludeRules,
                           const std::function<void(qint64)> &onProgress = {},
                           WorkspaceIndexSyncStats *stats = nullptr);
    // Clears the rebuildable rows, synchronises, and records the completion when the root exists.
    void rebuildDirectorySync(const QString &rootDirectory,
                              const QList<WorkspaceIndexExcludeRule> &excludeRules,
                              const std::function<void(qint64)> &onProgress = {},
                              WorkspaceIndexSyncStats *stats = nullptr);
    // Writes the path and, for a folder, everything below it again; the first error ends it.
    void syncSubtreeSync(const QString &subtreePath, const QString &rootDirectory,
                         const QList<WorkspaceIndexExcludeRule> &excludeRules);
    // Re-indexes or removes one file or folder (a folder's own row only).
    QCoro::Task<void> upsertPath(QString path, QString rootDirectory,
                                 QList<WorkspaceIndexExcludeRule> excludeRules);
    // Re-indexes one note, whatever its extension, or removes its row when it is no file any
    // more, is excluded or lies in the reserved folder.
    QCoro::Task<void> upsertMarkdownFile(QString path, QString rootDirectory,
                                         QList<WorkspaceIndexExcludeRule> excludeRules);

    WorkspaceWalk walkWorkspace(const QString &folder, const QString &rootDirectory,
                                const QList<WorkspaceIndexExcludeRule> &excludeRules) const;

private:
    class Batch;

    bool isCancelled() const;
    void throwIfCancelled() const;
    void upsertPathSync(const QString &path, WorkspaceEntryType type, const QString &rootDirectory,
                        const QList<WorkspaceIndexExcludeRule> &excludeRules, Batch &batch);
    QString decodedNote(const QString &path) const;
    // Queues the row write of one folder or file whose status is known.
    void enqueueEntryWrite(Batch &batch, const QString &path, const WorkspaceEntryStatus &status,
                           const QString &rootDirectory);

    WorkspaceIndexSyncOperations m_operations;
    WorkspaceIndexSyncOptions m_options;
    const MkClock &m_clock;
    const MkPathRules &m_rules;
};
