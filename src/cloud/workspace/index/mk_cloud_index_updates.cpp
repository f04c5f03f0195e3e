// Item-by-item updates of the cloud index between full passes: remote changes reported by the
// worker and the interface's own saves, renames, deletions and new folders.
#include "cloud/workspace/index/mk_cloud_index_controller.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "search/content/mk_search_markdown_decoder.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"

#include <QPointer>

// Ends the running pass and waits until it is over, so the caller can write to the index and
// manifest without the pass overwriting them. The generation goes up before the wait, so the pass
// finds itself outdated at its next check. The result is false when the controller is gone or the
// workspace is no longer active after the wait.
QCoro::Task<bool> MkCloudIndexController::supersede(QString workspaceId, bool clearViewProgress)
{
    QPointer<MkCloudIndexController> self(this);
    ++m_generation;
    if (const std::shared_ptr<MkCloudRuntimeClient> client = runtime()) {
        // The pass may be suspended on its listing; without the cancellation the wait below could
        // last as long as the scan.
        client->cancelIndexScan();
    }
    // The outdated pass will not clear the display itself, since it does so only while it is
    // current.
    if (clearViewProgress) {
        clearProgress();
    }
    try {
        co_await waitForCurrentPass();
    } catch (...) {
        // The pass reported its own failure.
    }
    co_return self && isStillActive(workspaceId);
}

// Common start of the methods that record a single item. It gives back the configuration and index
// to work with once the running pass has ended, or none when the workspace is not active or was
// left during the wait.
QCoro::Task<std::optional<MkCloudIndexController::RecordingStart>>
MkCloudIndexController::beginRecording(QString workspaceId)
{
    if (!hasActiveRuntimeFor(workspaceId)) {
        co_return std::nullopt;
    }
    // Copied before the wait, because the active members may change while this is suspended.
    RecordingStart started {*m_activeConfig, m_activeIndex};
    if (!co_await supersede(workspaceId, true)) {
        co_return std::nullopt;
    }
    co_return started;
}

// The manifest must be saved before the restart: the new pass loads the stored manifest as its
// starting point and would otherwise miss what was just recorded.
void MkCloudIndexController::finishRecording(const MkCloudWorkspaceConfig &config,
                                             std::shared_ptr<SearchIndex> index,
                                             const CloudManifest &manifest, bool restart)
{
    saveManifest(index, manifest);
    notifyIndexChanged();
    if (restart && isStillActive(config.id())) {
        start(std::move(index), config);
    }
}

// Indexes the text that was just uploaded, so nothing is downloaded again. The result only tells
// whether a card id collision was found; false also covers an excluded path and every case in
// which nothing could be recorded.
QCoro::Task<bool> MkCloudIndexController::recordUploadedMarkdown(MkCloudProviderItem item,
                                                                 QString text,
                                                                 MkCloudDocumentReference reference,
                                                                 MkCloudUploadIndexing indexing)
{
    const QString workspaceId = reference.workspaceId;
    QPointer<MkCloudIndexController> self(this);
    const std::optional<RecordingStart> started = co_await beginRecording(workspaceId);
    if (!started) {
        co_return false;
    }
    // These refer into started, which lives as long as the coroutine, so they stay valid across
    // the awaits below.
    const MkCloudWorkspaceConfig &config = started->config;
    const std::shared_ptr<SearchIndex> &index = started->index;
    const QString root = logicalRoot(workspaceId);
    const std::optional<QString> path = logicalPath(workspaceId, reference.remotePath);
    if (!path) {
        co_return false;
    }
    // An exclude rule may have been added since the note was indexed, so whatever the index and
    // manifest still hold for it is removed.
    if (isExcluded(false, *path, root, excludeRules())) {
        CloudManifest manifest = loadManifest(index);
        removeDerivedPath(*index, false, root, manifest, reference.remotePath);
        finishRecording(config, index, manifest, indexing.restartIndexing);
        co_return false;
    }
    // The fallback counts UTF-8 bytes, not characters: "é" has length 1 as a QString but takes 2
    // bytes, which is how file sizes are measured.
    const qint64 size = item.size.value_or(text.toUtf8().size());
    co_await indexContentInWorker(index->databasePath(), text, modificationTime(item.modifiedAt),
                                  *path, root, size, indexing.semanticSnapshot);
    if (!self) {
        co_return false;
    }
    // Loaded after the await, so the entry is added to the manifest as it is now and not to a copy
    // from before the indexing.
    CloudManifest manifest = loadManifest(index);
    manifest.insertOrAssign(reference.remotePath, CloudManifestEntry::fromItem(item, true));
    saveManifest(index, manifest);
    notifyIndexChanged();
    // Asked after the note's content has been written, so its own cards are part of the
    // comparison, and before the restarted pass begins to change the index. The query is skipped
    // unless the caller wants it. This is why finishRecording is not used here.
    const bool collides =
        indexing.checkSrsCardIdCollision && index->hasSrsCardIdCollisionForFile(*path, root);
    if (indexing.restartIndexing && isStillActive(workspaceId)) {
        start(index, config);
    }
    co_return collides;
}

// Takes the old path out of the index and manifest first, then adds the new one where that needs
// no content. The old path goes even when the new one is excluded or has no logical path.
QCoro::Task<void> MkCloudIndexController::recordRenamedItem(MkCloudProviderItem item,
                                                            QString remotePath,
                                                            QString oldRemotePath,
                                                            QString workspaceId)
{
    const std::optional<RecordingStart> started = co_await beginRecording(workspaceId);
    if (!started) {
        co_return;
    }
    const MkCloudWorkspaceConfig &config = started->config;
    const std::shared_ptr<SearchIndex> &index = started->index;
    const QString root = logicalRoot(workspaceId);
    if (const std::optional<QString> oldPath = logicalPath(workspaceId, oldRemotePath)) {
        index->removePath(*oldPath, root, item.isFolder);
    }
    CloudManifest manifest = loadManifest(index);
    // Runs also when the old path has no logical path, so the manifest does not keep entries for
    // it.
    removeManifestSubtree(manifest, oldRemotePath, item.isFolder);
    const std::optional<QString> path = logicalPath(workspaceId, remotePath);
    if (path && !isExcluded(item.isFolder, *path, root, excludeRules())) {
        const MkDateTime modifiedAt = modificationTime(item.modifiedAt);
        // Folders and plain files need only a row, so they can be found at once. A note gets no
        // manifest entry here, and that absence makes the restarted pass fetch and index it.
        if (item.isFolder) {
            index->upsertFolder(*path, modifiedAt, item.size.value_or(0), root);
            manifest.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, false));
        } else if (!isMarkdownFile(item.name)) {
            index->upsertFileEntry(*path, modifiedAt, item.size.value_or(0), root);
            manifest.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, false));
        }
        // A note, and everything below a folder, comes back with the restarted pass.
    }
    finishRecording(config, index, manifest, true);
}

// Removes the item itself from the index and manifest, then lets a new pass settle the rest. The
// manifest entry goes even when the path has no logical form.
QCoro::Task<void> MkCloudIndexController::recordDeletedItem(QString remotePath, QString workspaceId)
{
    const std::optional<RecordingStart> started = co_await beginRecording(workspaceId);
    if (!started) {
        co_return;
    }
    const MkCloudWorkspaceConfig &config = started->config;
    const std::shared_ptr<SearchIndex> &index = started->index;
    if (const std::optional<QString> path = logicalPath(workspaceId, remotePath)) {
        index->removePath(*path, logicalRoot(workspaceId), false);
    }
    CloudManifest manifest = loadManifest(index);
    manifest.remove(remotePath);
    // Entries below a deleted folder leave with the restarted pass, which no longer lists them.
    finishRecording(config, index, manifest, true);
}

QCoro::Task<void> MkCloudIndexController::recordCreatedFolder(MkCloudProviderItem item,
                                                              QString remotePath,
                                                              QString workspaceId)
{
    // Tested before beginRecording, so that an item of the wrong kind does not interrupt the
    // running pass.
    if (!item.isFolder) {
        co_return;
    }
    const std::optional<RecordingStart> started = co_await beginRecording(workspaceId);
    if (!started) {
        co_return;
    }
    const MkCloudWorkspaceConfig &config = started->config;
    const std::shared_ptr<SearchIndex> &index = started->index;
    const QString root = logicalRoot(workspaceId);
    const std::optional<QString> path = logicalPath(workspaceId, remotePath);
    if (!path) {
        co_return;
    }
    CloudManifest manifest = loadManifest(index);
    // An excluded folder gets no row, and anything recorded for it earlier is removed. The
    // manifest is saved and the pass restarted in both cases.
    if (isExcluded(true, *path, root, excludeRules())) {
        removeDerivedPath(*index, true, root, manifest, remotePath);
    } else {
        index->upsertFolder(*path, modificationTime(item.modifiedAt), item.size.value_or(0), root);
        manifest.insertOrAssign(remotePath, CloudManifestEntry::fromItem(item, false));
    }
    finishRecording(config, index, manifest, true);
}

// Applies a batch of reported changes. Unlike the recording methods above, it lets the running
// pass finish instead of ending it. The manifest is loaded once, altered in memory through the
// whole batch and saved at the end.
QCoro::Task<void> MkCloudIndexController::applyRemoteChanges(QList<MkCloudRemoteChange> changes,
                                                             QString workspaceId)
{
    if (changes.isEmpty() || !hasActiveRuntimeFor(workspaceId)) {
        co_return;
    }
    QPointer<MkCloudIndexController> self(this);
    const std::shared_ptr<MkCloudRuntimeClient> client = runtime();
    const std::shared_ptr<SearchIndex> index = m_activeIndex;
    co_await waitForCurrentPass();
    // The client and index were noted before the wait. If either has been replaced since, the
    // batch belongs to a state that is gone and is dropped.
    if (!self || !isStillActive(workspaceId) || runtime() != client || m_activeIndex != index) {
        co_return;
    }
    const QString root = logicalRoot(workspaceId);
    // Loaded after the wait, so it contains what the finished pass has saved.
    CloudManifest manifest = loadManifest(index);
    const QList<WorkspaceIndexExcludeRule> rules = excludeRules();
    bool changed = false;
    bool restart = false;
    for (const MkCloudRemoteChange &change : changes) {
        if (!isStillActive(workspaceId)) {
            // A switch mid-batch: the next full pass repairs what this one left.
            co_return;
        }
        const std::optional<QString> path = logicalPath(workspaceId, change.remotePath);
        // For a deleted folder the flag extends the removal to the manifest entries below it.
        if (change.kind == MkCloudRemoteChangeKind::deleted) {
            if (path) {
                index->removePath(*path, root, change.isFolder);
                removeManifestSubtree(manifest, change.remotePath, change.isFolder);
                changed = true;
            }
            continue;
        }
        // The old place is cleared before the new one is looked at, so an item moved to an
        // excluded path still disappears from its former one.
        if (change.oldRemotePath) {
            if (const std::optional<QString> oldPath = logicalPath(workspaceId, *change.oldRemotePath)) {
                index->removePath(*oldPath, root, change.isFolder);
                removeManifestSubtree(manifest, *change.oldRemotePath, change.isFolder);
                changed = true;
            }
            // Moving folder a to b removes the entry for a/x.md along with a, while this change
            // adds only b itself. The restarted pass lists b/x.md and indexes it. A moved file
            // needs no restart, as it is handled completely below.
            restart = restart || change.isFolder;
        }
        if (!path) {
            continue;
        }
        const MkCloudProviderItem item = itemOfChange(change);
        if (isExcluded(change.isFolder, *path, root, rules)) {
            removeDerivedPath(*index, change.isFolder, root, manifest, change.remotePath);
            changed = true;
            continue;
        }
        const MkDateTime modifiedAt = modificationTime(change.lastModifiedAt);
        const qint64 indexSize = change.size.value_or(0);
        if (change.isFolder) {
            index->upsertFolder(*path, modifiedAt, indexSize, root);
            manifest.insertOrAssign(change.remotePath, CloudManifestEntry::fromItem(item, false));
            changed = true;
            continue;
        }
        // Only a size reported above the limit decides here. Without a size the note goes on to
        // the download and is measured there.
        if (!isMarkdownFile(change.itemName)
            || (change.size && *change.size > m_maximumIndexedContentBytes)) {
            // The removal comes first, so text indexed while the item was still a note within the
            // limit does not remain.
            index->removePath(*path, root, false);
            index->upsertFileEntry(*path, modifiedAt, indexSize, root);
            manifest.insertOrAssign(change.remotePath, CloudManifestEntry::fromItem(item, false));
            changed = true;
            continue;
        }
        const CloudManifestEntry *known = manifest.find(change.remotePath);
        // Already indexed in this state, for example by the pass that was waited for. Skipping it
        // avoids the download and leaves changed as it is.
        if (known && known->matches(item) && known->indexedContent) {
            continue;
        }
        const MkCloudSourceSnapshot snapshot = co_await client->acquireFile(
            change.remotePath, change.itemId, change.itemName, change.eTag, change.size);
        const QByteArray bytes = readCachedFile(snapshot.cachePath);
        // The download may have taken long enough for the controller, the workspace or the client
        // to change, in which case the fetched bytes are not indexed.
        if (!self || !isStillActive(workspaceId) || runtime() != client) {
            co_return;
        }
        // Here the real length decides, so a note with a missing or too small reported size is
        // still held to the limit.
        if (bytes.size() <= m_maximumIndexedContentBytes) {
            co_await indexContentInWorker(index->databasePath(),
                                          decodeSearchMarkdownBytes(bytes).text, modifiedAt, *path,
                                          root, change.size.value_or(bytes.size()));
            if (!self) {
                co_return;
            }
            // Recorded only after the worker has finished without an error, so the entry does not
            // claim content that was never written.
            manifest.insertOrAssign(change.remotePath, CloudManifestEntry::fromItem(item, true));
        } else {
            index->removePath(*path, root, false);
            // The row takes the real length, while the manifest entry keeps the reported size,
            // which is what later comparisons use.
            index->upsertFileEntry(*path, modifiedAt, bytes.size(), root);
            manifest.insertOrAssign(change.remotePath, CloudManifestEntry::fromItem(item, false));
        }
        changed = true;
    }
    // A batch that held only known notes writes nothing and notifies nobody.
    if (changed) {
        saveManifest(index, manifest);
        notifyIndexChanged();
    }
    // One restart covers all folders moved in the batch. It comes after the save, because the new
    // pass begins from the stored manifest.
    if (restart && isStillActive(workspaceId)) {
        start(index, *m_activeConfig);
    }
}
