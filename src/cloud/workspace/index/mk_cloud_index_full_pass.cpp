// The full pass of the cloud index: the worker's complete listing brought into the search index.
#include "cloud/workspace/index/mk_cloud_index_controller.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_worker.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "search/content/mk_search_markdown_decoder.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"

#include <QFile>
#include <QPointer>
#include <QSet>

#include <exception>
#include <utility>

// The worker opens its own SearchIndex from the database path instead of borrowing the
// controller's, so the index object of the interface thread is not used from another thread.
// Everything the work needs is copied into the lambda, which therefore does not depend on the
// controller staying alive while it runs.
QCoro::Task<void> MkCloudIndexController::indexContentInWorker(
    QString databasePath, QString text, MkDateTime modifiedAt, QString logicalPath,
    QString logicalRoot, qint64 size, std::optional<MkMarkdownSemanticSnapshot> snapshot)
{
    auto work = [databasePath, text, modifiedAt, logicalPath, logicalRoot, size, snapshot]() {
        const std::unique_ptr<SearchIndex> index = SearchIndex::openAtPath(databasePath);
        try {
            index->upsertMarkdownContent(text, modifiedAt, logicalPath, logicalRoot, size,
                                         snapshot);
        } catch (...) {
            // Both ways out dispose the index. The rethrow passes the original error on once the
            // index has been closed.
            index->dispose();
            throw;
        }
        index->dispose();
    };
    co_await mkRunInWorker(std::move(work));
}

// None means that there is no file at this path. A file that exists but cannot be opened or read
// throws from readCachedFile, so callers can tell a missing copy from a broken one.
std::optional<QByteArray> MkCloudIndexController::readCachedCopy(const QString &cachePath)
{
    QFile file(cachePath);
    if (!file.exists()) {
        return std::nullopt;
    }
    return readCachedFile(cachePath);
}

QByteArray MkCloudIndexController::readCachedFile(const QString &cachePath)
{
    QFile file(cachePath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read the cached cloud file"),
                                    cachePath, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and has no way of reporting an error, so without this check
    // a half-read note would be indexed as if it were complete.
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read the cached cloud file"),
                                    cachePath, file.errorString());
    }
    return bytes;
}

// Compares the complete listing with the stored manifest and the rows already in the index, and
// touches only what differs. Every co_await may return to a destroyed controller, another
// workspace or a newer pass, hence the repeated checks. Index rows go in before the manifest that
// describes them is saved, so an interrupted pass repeats work instead of skipping it.
QCoro::Task<void> MkCloudIndexController::indexWorkspace(qint64 generation,
                                                         std::shared_ptr<SearchIndex> index,
                                                         MkCloudWorkspaceConfig config)
{
    QPointer<MkCloudIndexController> self(this);
    const std::shared_ptr<MkCloudRuntimeClient> client = runtime();
    // Tested before the progress display is switched on, so this early return has nothing to
    // clear.
    if (!client || client->workspaceId() != config.id()) {
        co_return;
    }
    const QString workspaceId = config.id();
    const QString root = logicalRoot(workspaceId);
    const QList<WorkspaceIndexExcludeRule> rules = excludeRules();
    const MkClock &clock = *m_environment.clock;
    const qint64 progressInterval =
        std::chrono::duration_cast<std::chrono::microseconds>(kProgressInterval).count();
    // The starting manifest stays as loaded and is what items are compared with. The working one
    // takes the changes and is what gets saved.
    CloudManifest starting;
    CloudManifest working;
    QHash<QString, IndexedNoteMetadata> indexedPaths;
    QSet<QString> seen;
    qint64 scanned = 0;
    // Unsaved changes, and of those the ones that cost a download: plain entries are cheap to
    // redo, and saving the whole manifest every twenty of them made a large first pass write
    // the growing manifest thousands of times.
    int changes = 0;
    int downloadedChanges = 0;
    qint64 lastYield = clock.monotonicMicroseconds();
    // Folder and plain file rows wait here and are written together in one transaction, before
    // anything else touches the index and at least once per step on the interface thread.
    struct PendingPlainWrite
    {
        bool isFolder = false;
        QString path;
        MkDateTime modifiedAt;
        qint64 size = 0;
    };
    QList<PendingPlainWrite> pendingPlain;
    const auto flushPlainWrites = [&] {
        if (pendingPlain.isEmpty()) {
            return;
        }
        // The queue is emptied before the write, so a batch whose write throws is not tried again
        // by the flush in the failure handling.
        const QList<PendingPlainWrite> batch = std::exchange(pendingPlain, {});
        index->runBulkWrite([&] {
            for (const PendingPlainWrite &write : batch) {
                if (write.isFolder) {
                    index->upsertFolder(write.path, write.modifiedAt, write.size, root);
                } else {
                    index->upsertFileEntry(write.path, write.modifiedAt, write.size, root);
                }
            }
        });
    };
    qint64 lastReport = clock.monotonicMicroseconds();
    bool reportedDotPath = false;
    // self comes first: after a suspension the controller may be gone, and isCurrent must not be
    // called on it then.
    const auto stillCurrent = [&] { return self && isCurrent(generation, config); };
    // Compares the client object itself, so a new client for the same workspace also ends the
    // pass.
    const auto sameRuntime = [&] { return self && runtime() == client; };

    m_viewModel.setFullTextIndexing(true);
    m_viewModel.setFullTextIndexScanCount(0);

    std::exception_ptr failure;
    try {
        starting = loadManifest(index);
        working = starting;
        indexedPaths = index->loadMetadata();
        const MkCloudIndexScanResult listing = co_await client->scanIndex();
        // An incomplete listing stops the pass before its first item, because an item missing from
        // it could not be taken as deleted.
        bool stopped = !stillCurrent() || !sameRuntime() || !listing.isComplete;
        for (qsizetype position = 0; !stopped && position < listing.entries.size(); ++position) {
            if (!stillCurrent()) {
                stopped = true;
                break;
            }
            const MkCloudDirectoryEntry &entry = listing.entries[position];
            const QString &remotePath = entry.remotePath;
            const MkCloudProviderItem item = itemOfEntry(entry);
            ++scanned;
            const std::optional<QString> path = logicalPath(workspaceId, remotePath);
            // A path without any segment, such as "/", names no item. Skipped items are not marked
            // as seen, so a row left under such a path goes in the final sweep. The log gets one
            // line per pass, however many items are skipped.
            if (!path || remotePath.split(u'/', Qt::SkipEmptyParts).isEmpty()) {
                if (!reportedDotPath) {
                    reportedDotPath = true;
                    MkAppLogger::error(
                        QStringLiteral("Left a cloud item with a relative path segment out of "
                                       "the index"),
                        kLogArea,
                        MkAppLogExtras {QStringLiteral("workspace=%1 path=%2")
                                            .arg(workspaceId, remotePath)});
                }
                continue;
            }
            if (isExcluded(entry.isFolder, *path, root, rules)) {
                // Rows still waiting are written first; a queued row for this path would otherwise
                // come back after the removal.
                flushPlainWrites();
                removeDerivedPath(*index, entry.isFolder, root, working, remotePath);
                ++changes;
                continue;
            }
            // Looked up in the starting manifest, so entries recorded earlier in this same pass do
            // not influence the decision.
            const std::optional<CloudManifestEntry> previous =
                starting.contains(remotePath) ? std::optional(starting.value(remotePath))
                                              : std::nullopt;
            const MkDateTime modifiedAt = modificationTime(entry.lastModifiedAt);
            const qint64 indexSize = entry.size.value_or(0);
            seen.insert(remotePath);
            // Removes the path before adding the plain row, so that text indexed from an earlier
            // state of the note does not stay searchable.
            const auto replaceWithFileEntry = [&](qint64 size) {
                flushPlainWrites();
                index->removePath(*path, root, false);
                index->upsertFileEntry(*path, modifiedAt, size, root);
            };

            // A matching manifest entry is not enough: the index must hold the row too, so a row
            // that got lost is written again. Markdown files are left out, so a note recorded
            // without content, for instance because it was too large, is judged afresh against the
            // size limit below.
            const bool unchangedPlainEntry = previous && !previous->indexedContent
                                             && previous->matches(item)
                                             && indexedPaths.contains(remotePath)
                                             && (entry.isFolder || !isMarkdownFile(entry.itemName));
            if (unchangedPlainEntry) {
                // Rewriting it would store the same row; the working manifest keeps the entry.
            } else if (entry.isFolder) {
                // A file has become a folder. The flush keeps the order of writes, and the old row
                // must go before the folder row is queued.
                if (previous && !previous->isFolder) {
                    flushPlainWrites();
                    index->removePath(*path, root, false);
                }
                pendingPlain.append(PendingPlainWrite {true, *path, modifiedAt, indexSize});
                working.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, false));
                ++changes;
            } else if (!isMarkdownFile(entry.itemName)) {
                // Something else used to be at this path, either a note with indexed text or a
                // folder, and its row is cleared before the plain one is queued.
                if (previous && (previous->indexedContent || previous->isFolder)) {
                    flushPlainWrites();
                    index->removePath(*path, root, false);
                }
                pendingPlain.append(PendingPlainWrite {false, *path, modifiedAt, indexSize});
                working.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, false));
                ++changes;
            } else if (previous && previous->matches(item) && previous->indexedContent
                       && indexedPaths.contains(remotePath)) {
                // Unchanged: the working manifest keeps the previous entry.
            } else if (entry.size && *entry.size > m_maximumIndexedContentBytes) {
                // The listed size settles the matter, so the note is not downloaded. It can still
                // be found as a file, without its text.
                replaceWithFileEntry(indexSize);
                working.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, false));
                ++changes;
            } else {
                // The worker is about to write to the same database through its own index, and the
                // download suspends this pass; queued rows must not wait across either.
                flushPlainWrites();
                const MkCloudSourceSnapshot snapshot = co_await client->acquireFile(
                    remotePath, entry.itemId, entry.itemName, entry.eTag, entry.size);
                if (!stillCurrent() || !sameRuntime()) {
                    stopped = true;
                    break;
                }
                const QByteArray bytes = readCachedFile(snapshot.cachePath);
                ++downloadedChanges;
                // Checked again on the real bytes, since the listing may give no size or a
                // different one. A note of exactly the maximum size is still indexed.
                if (bytes.size() > m_maximumIndexedContentBytes) {
                    replaceWithFileEntry(bytes.size());
                    working.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, false));
                    ++changes;
                } else {
                    const QString text = decodeSearchMarkdownBytes(bytes).text;
                    co_await indexContentInWorker(index->databasePath(), text, modifiedAt, *path,
                                                  root, entry.size.value_or(bytes.size()));
                    // Stopping here leaves the note indexed but missing from the working manifest
                    // as an indexed entry, so a later pass does it once more.
                    if (!stillCurrent()) {
                        stopped = true;
                        break;
                    }
                    working.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, true));
                    ++changes;
                    co_await pause(m_contentIndexPause);
                    if (!self) {
                        co_return;
                    }
                }
            }

            const qint64 now = clock.monotonicMicroseconds();
            // Both values are in microseconds. The count includes excluded and skipped items,
            // though those go on to the next item before reaching this report.
            if (now - lastReport >= progressInterval) {
                m_viewModel.setFullTextIndexScanCount(scanned);
                lastReport = now;
            }
            if (downloadedChanges >= kChangesPerManifestSave) {
                // The saved manifest must not list plain entries whose rows are still queued, so
                // these are written first.
                flushPlainWrites();
                saveManifest(index, working);
                notifyIndexChanged();
                changes = 0;
                downloadedChanges = 0;
            }
            // Long runs of plain entries answer no request, so let the interface breathe.
            if (clock.monotonicMicroseconds() - lastYield >= kLongestStepMicroseconds) {
                flushPlainWrites();
                co_await yieldToEventLoop();
                if (!self) {
                    co_return;
                }
                // Taken after resuming, so time spent by other work in the event loop does not
                // count towards the next step.
                lastYield = clock.monotonicMicroseconds();
            }
        }

        // Removing what was not seen is only right after the whole listing has been walked. After
        // an early stop, unvisited items would look deleted.
        if (!stopped && stillCurrent() && sameRuntime()) {
            flushPlainWrites();
            // If the index holds a.md and b.md and the listing only a.md, then b.md leaves both
            // the index and the manifest here.
            for (auto indexed = indexedPaths.cbegin(); indexed != indexedPaths.cend(); ++indexed) {
                if (!seen.contains(indexed.key())) {
                    index->removeEntry(indexed.key());
                    working.remove(indexed.key());
                }
            }
            // Catches manifest entries without an index row, which the loop above cannot reach.
            for (const QString &key : working.keys()) {
                if (!seen.contains(key)) {
                    working.remove(key);
                }
            }
            saveManifest(index, working);
            notifyIndexChanged();
        }
    } catch (...) {
        // Kept for later, so that the controller is known to exist before the handling uses its
        // members.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }

    std::exception_ptr handlingFailure;
    if (failure) {
        // The inner block logs the failure of the pass, which goes no further. The outer one holds
        // back an error from logging or saving until the progress display has been cleared, and
        // only that error reaches the caller.
        try {
            try {
                std::rethrow_exception(failure);
            } catch (...) {
                mkLogCurrentException(kLogArea, QStringLiteral("Could not update cloud local index"),
                                      QStringLiteral("workspace=") + workspaceId);
            }
            // Keeps the progress made since the last save, unless a newer pass has taken over the
            // manifest.
            if (isCurrent(generation, config) && changes > 0) {
                flushPlainWrites();
                saveManifest(index, working);
                notifyIndexChanged();
            }
        } catch (...) {
            handlingFailure = std::current_exception();
        }
    }
    // An outdated pass leaves the display alone, as it may already show the progress of its
    // successor.
    if (isCurrent(generation, config)) {
        clearProgress();
    }
    if (handlingFailure) {
        std::rethrow_exception(handlingFailure);
    }
}
