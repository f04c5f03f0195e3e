/*
 * Runs the passes that fill the search index of the active cloud workspace, and answers path
 * lookups from the manifest those passes leave in the index. start() records workspace, index and
 * a new generation together, then launches a pass carrying that number; refresh() goes through
 * start(), while rebuild() first waits out the older pass and empties the logical root. After a
 * wait, a step compares its own generation with the shared one before it writes, so bumping the
 * counter is enough to retire older work. Manifest reads go through a one-entry cache, which has
 * to be dropped whenever the stored text is rewritten here.
 */
#include "cloud/workspace/index/mk_cloud_index_controller.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "foundation/mk_shared_future.h"
#include "search/controller/mk_note_search_workspace_model.h"
#include "search/index/mk_search_index.h"

#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <QCoroFuture>

// The view model is held by reference, so it must outlive the controller. The three callbacks may
// be empty; their callers test them before use.
MkCloudIndexController::MkCloudIndexController(RuntimeProvider runtimeProvider,
                                               NoteSearchWorkspaceModel &viewModel,
                                               std::function<void()> onIndexChanged,
                                               ExcludeRulesProvider excludeRulesProvider,
                                               std::chrono::milliseconds contentIndexPause,
                                               qint64 maximumIndexedContentBytes,
                                               MkCloudIndexEnvironment environment,
                                               QObject *parent)
    : QObject(parent), m_runtimeProvider(std::move(runtimeProvider)), m_viewModel(viewModel),
      m_onIndexChanged(std::move(onIndexChanged)),
      m_excludeRulesProvider(std::move(excludeRulesProvider)),
      m_contentIndexPause(contentIndexPause),
      m_maximumIndexedContentBytes(maximumIndexedContentBytes), m_environment(environment)
{
}

MkCloudIndexController::~MkCloudIndexController() = default;

// Logical paths -------------------------------------------------------------------------------

const MkPathRules &MkCloudIndexController::logicalPathRules()
{
    // Built once, on the first call. The Windows style is fixed because logical paths start with a
    // drive letter and use backslashes whatever the host is.
    static const MkPathRules rules(MkPathStyle::windows);
    return rules;
}

QString MkCloudIndexController::logicalRoot(const QString &workspaceId)
{
    return kLogicalIndexFolder + u'\\' + workspaceId;
}

QString MkCloudIndexController::logicalSegment(const QString &segment)
{
    if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
        return QString::fromUtf8(QUrl::toPercentEncoding(segment));
    }
    // A backslash left in place would read as a separator and split one remote name into two
    // levels: "a\b.md" becomes "a_b.md".
    QString mapped = segment;
    mapped.replace(u'\\', u'_');
    return mapped;
}

// Empty segments are skipped, so "/Notes//a.md" in workspace "ws1" gives
// C:\.mnemark-cloud-index\ws1\Notes\a.md, and an empty remote path gives the logical root itself.
// Callers must handle the empty result, since such an item has no place in the index.
std::optional<QString> MkCloudIndexController::logicalPath(const QString &workspaceId,
                                                           const QString &remotePath)
{
    QString path = logicalRoot(workspaceId);
    for (const QString &segment : remotePath.split(u'/', Qt::SkipEmptyParts)) {
        // "a/../b.md" would fold onto "b.md", another item's entry.
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return std::nullopt;
        }
        // Appended rather than joined, so a segment such as "D:" never restarts the path.
        path += u'\\' + logicalSegment(segment);
    }
    return path;
}

// Shared steps --------------------------------------------------------------------------------

std::shared_ptr<MkCloudRuntimeClient> MkCloudIndexController::runtime() const
{
    return m_runtimeProvider ? m_runtimeProvider() : nullptr;
}

bool MkCloudIndexController::isViewModelActive(const QString &workspaceId) const
{
    const std::optional<MkCloudWorkspaceConfig> active = m_viewModel.activeCloudWorkspace();
    return active && active->id() == workspaceId;
}

// Ignores the generation, unlike isCurrent(): it still holds after a newer pass of the same
// workspace has begun, so it suits deciding whether to restart but not whether an older pass may
// write.
bool MkCloudIndexController::isStillActive(const QString &workspaceId) const
{
    return m_activeConfig && m_activeConfig->id() == workspaceId && isViewModelActive(workspaceId);
}

// The generation retires a pass even when the same workspace was started again; the view model
// test also catches a switch of workspace that has not yet reached stop() or start().
bool MkCloudIndexController::isCurrent(qint64 generation, const MkCloudWorkspaceConfig &config) const
{
    return generation == m_generation && m_activeWorkspaceId == config.id()
           && isViewModelActive(config.id());
}

bool MkCloudIndexController::hasActiveRuntimeFor(const QString &workspaceId) const
{
    const std::shared_ptr<MkCloudRuntimeClient> client = runtime();
    return m_activeConfig && m_activeIndex && client && m_activeConfig->id() == workspaceId
           && isViewModelActive(workspaceId);
}

QList<WorkspaceIndexExcludeRule> MkCloudIndexController::excludeRules() const
{
    return m_excludeRulesProvider ? m_excludeRulesProvider() : QList<WorkspaceIndexExcludeRule>();
}

bool MkCloudIndexController::isExcluded(bool isDirectory, const QString &logicalPath,
                                        const QString &logicalRoot,
                                        const QList<WorkspaceIndexExcludeRule> &rules) const
{
    return isWorkspaceIndexExcluded(logicalPath, logicalRoot, rules, isDirectory,
                                    logicalPathRules());
}

bool MkCloudIndexController::isMarkdownFile(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".markdown"));
}

// An item without a time gets the epoch in UTC, so it compares as older than any item dated after
// 1970 and the result never depends on the local time zone.
MkDateTime MkCloudIndexController::modificationTime(const std::optional<MkDateTime> &time)
{
    return time ? time->toUtc() : MkDateTime::fromMicrosecondsSinceEpoch(0, true);
}

namespace {

// Directory entries and remote changes carry the same item fields.
template <typename Record>
MkCloudProviderItem cloudIndexItemOf(const Record &record)
{
    MkCloudProviderItem item;
    item.id = record.itemId;
    item.name = record.itemName;
    item.isFolder = record.isFolder;
    item.eTag = record.eTag;
    item.webUrl = record.webUrl;
    item.size = record.size;
    item.modifiedAt = record.lastModifiedAt;
    return item;
}

} // namespace

MkCloudProviderItem MkCloudIndexController::itemOfEntry(const MkCloudDirectoryEntry &entry)
{
    return cloudIndexItemOf(entry);
}

MkCloudProviderItem MkCloudIndexController::itemOfChange(const MkCloudRemoteChange &change)
{
    return cloudIndexItemOf(change);
}

void MkCloudIndexController::removeManifestSubtree(CloudManifest &manifest,
                                                   const QString &remotePath, bool isFolder)
{
    manifest.remove(remotePath);
    if (!isFolder) {
        return;
    }
    // The trailing slash limits the match to real descendants: removing "Notes" drops "Notes/a.md"
    // but keeps "Notes 2/a.md".
    const QString prefix = remotePath + u'/';
    for (const QString &key : manifest.keys()) {
        if (key.startsWith(prefix)) {
            manifest.remove(key);
        }
    }
}

// Changes the index at once but the manifest only in memory; the caller has to save it. A remote
// path without a logical path has no index entry to remove, yet its manifest entry still goes.
void MkCloudIndexController::removeDerivedPath(SearchIndex &index, bool isFolder,
                                               const QString &logicalRoot, CloudManifest &manifest,
                                               const QString &remotePath)
{
    // Recovers the id by cutting the fixed folder and one backslash: the folder has 23 characters,
    // so the id starts at position 24. This relies on the root having been built by logicalRoot().
    const QString workspaceId = logicalRoot.mid(kLogicalIndexFolder.size() + 1);
    if (const std::optional<QString> path = logicalPath(workspaceId, remotePath)) {
        index.removePath(*path, logicalRoot, isFolder);
    }
    removeManifestSubtree(manifest, remotePath, isFolder);
}

void MkCloudIndexController::restartAfterIdentityHandling(const MkCloudWorkspaceConfig &config,
                                                          std::shared_ptr<SearchIndex> index)
{
    if (isStillActive(config.id())) {
        start(std::move(index), config);
    }
}

void MkCloudIndexController::clearProgress()
{
    m_viewModel.setFullTextIndexing(false);
    // No count at all, as opposed to the 0 that a rebuild sets when it begins.
    m_viewModel.setFullTextIndexScanCount(std::nullopt);
}

void MkCloudIndexController::notifyIndexChanged()
{
    if (m_onIndexChanged) {
        m_onIndexChanged();
    }
}

QCoro::Task<void> MkCloudIndexController::waitForCurrentPass()
{
    // Copied because start() or rebuild() may replace the member during the wait; the caller then
    // still waits for the pass it found. A pass that has already finished returns at once, so its
    // failure does not surface here.
    QFuture<void> pass = m_currentPass;
    if (!pass.isValid() || pass.isFinished()) {
        co_return;
    }
    co_await pass;
}

QCoro::Task<void> MkCloudIndexController::pause(std::chrono::milliseconds delay)
{
    if (delay.count() <= 0) {
        co_return;
    }
    // Shared because a QPromise cannot be copied, and both the timer callback and this coroutine
    // hold it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Kept in a local so that the timer lives in the coroutine frame until the wait is over.
    const std::unique_ptr<MkSingleShotTimer> timer =
        m_environment.timers->createSingleShotTimer([promise] { promise->finish(); });
    timer->start(delay);
    co_await future;
}

QCoro::Task<void> MkCloudIndexController::yieldToEventLoop()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // A zero timeout fires once the event loop has handled what is already queued. It uses Qt's
    // timer directly, so it does not depend on the environment's timer factory.
    QTimer::singleShot(0, [promise] { promise->finish(); });
    co_await future;
}

// The manifest --------------------------------------------------------------------------------

const CloudManifest &MkCloudIndexController::readManifest(const std::shared_ptr<SearchIndex> &index)
{
    // Read before the text on purpose: if another connection writes in between, the cache keeps
    // the older version, and the next call notices the difference and checks the text again.
    const qint64 version = index->dataVersion();
    if (m_manifestCache && m_manifestCache->index.lock() == index
        && m_manifestCache->dataVersion == version) {
        return m_manifestCache->manifest;
    }
    const QString stored = index->metadataValue(kManifestKey).value_or(QString());
    // A new version alone does not prove that the manifest changed, as other data may have been
    // written. Comparing the text avoids decoding a large manifest again.
    if (!m_manifestCache || m_manifestCache->index.lock() != index
        || m_manifestCache->text != stored) {
        m_manifestCache = ManifestCache {index, version, stored, decodeCloudManifest(stored)};
    }
    // Records the version just checked. With a cache from version 7 and the same text at version
    // 8, the next call at 8 returns without reading the text.
    m_manifestCache->dataVersion = version;
    return m_manifestCache->manifest;
}

// `manifest` must not be the reference returned by readManifest(): dropping the cache destroys
// that object before it is encoded. Pass a copy, such as the one from loadManifest().
void MkCloudIndexController::saveManifest(const std::shared_ptr<SearchIndex> &index,
                                          const CloudManifest &manifest)
{
    // Dropped rather than replaced: copying a large manifest on every save of a pass costs more
    // than decoding it once when it is next read.
    dropManifestCache();
    index->setMetadataValue(kManifestKey, m_manifestEncoder.encode(manifest));
}

void MkCloudIndexController::dropManifestCache()
{
    m_manifestCache.reset();
}

// Lifecycle -----------------------------------------------------------------------------------

QFuture<void> MkCloudIndexController::startPass(std::shared_ptr<SearchIndex> index,
                                                MkCloudWorkspaceConfig config)
{
    // Fixed at launch, so the pass keeps its own number when the member moves on. The captured
    // index pointer likewise keeps the index alive after stop() releases the member.
    const qint64 generation = m_generation;
    QPointer<MkCloudIndexController> self(this);
    return mkStartShared<void>([self, generation, index, config]() -> QCoro::Task<void> {
        if (self) {
            co_await self->indexWorkspace(generation, index, config);
        }
    });
}

QFuture<void> MkCloudIndexController::start(std::shared_ptr<SearchIndex> index,
                                            MkCloudWorkspaceConfig config)
{
    // Has to come before startPass(), which reads the counter. If a pass runs with 4, this makes
    // it 5: the old pass fails isCurrent() from here on and the new one passes it.
    ++m_generation;
    m_activeWorkspaceId = config.id();
    m_activeConfig = config;
    m_activeIndex = index;
    m_currentPass = startPass(std::move(index), std::move(config));
    return m_currentPass;
}

// Does not wait for the running pass and leaves m_currentPass in place, so others can still wait
// for it to end. The scan is cancelled even if no workspace is active.
void MkCloudIndexController::stop()
{
    if (const std::shared_ptr<MkCloudRuntimeClient> client = runtime()) {
        client->cancelIndexScan();
    }
    ++m_generation;
    m_activeWorkspaceId.reset();
    m_activeConfig.reset();
    m_activeIndex.reset();
    m_manifestEncoder.clear();
    clearProgress();
}

QFuture<void> MkCloudIndexController::refresh()
{
    const std::shared_ptr<MkCloudRuntimeClient> client = runtime();
    // The client's own workspace id is compared too, because the provider may already hand out the
    // runtime of another workspace, whose scan must not be cancelled from here.
    if (!m_activeConfig || !m_activeIndex || !client
        || client->workspaceId() != m_activeConfig->id()
        || !isViewModelActive(m_activeConfig->id())) {
        return QtFuture::makeReadyFuture();
    }
    client->cancelIndexScan();
    return start(m_activeIndex, *m_activeConfig);
}

QFuture<void> MkCloudIndexController::rebuild()
{
    const std::shared_ptr<MkCloudRuntimeClient> client = runtime();
    if (!m_activeConfig || !m_activeIndex || !client
        || client->workspaceId() != m_activeConfig->id()
        || !isViewModelActive(m_activeConfig->id())) {
        return QtFuture::makeReadyFuture();
    }
    // Taken before m_currentPass is overwritten below; reading the member inside the rebuild could
    // yield the rebuild's own future, and it would wait for itself forever.
    const QFuture<void> previous = m_currentPass;
    // Bumped here because rebuild() bypasses start(). The active workspace and index stay set, so
    // isCurrent() holds for the rebuild under the new number.
    const qint64 generation = ++m_generation;
    client->cancelIndexScan();
    QPointer<MkCloudIndexController> self(this);
    std::shared_ptr<SearchIndex> index = m_activeIndex;
    MkCloudWorkspaceConfig config = *m_activeConfig;
    m_currentPass = mkStartShared<void>(
        [self, client, generation, index, previous, config]() -> QCoro::Task<void> {
            if (self) {
                co_await self->rebuildWorkspace(client, generation, index, previous, config);
            }
        });
    return m_currentPass;
}

QCoro::Task<void> MkCloudIndexController::rebuildWorkspace(std::shared_ptr<MkCloudRuntimeClient> client,
                                                           qint64 generation,
                                                           std::shared_ptr<SearchIndex> index,
                                                           QFuture<void> previousPass,
                                                           MkCloudWorkspaceConfig config)
{
    QPointer<MkCloudIndexController> self(this);
    m_viewModel.setFullTextIndexing(true);
    m_viewModel.setFullTextIndexScanCount(0);
    std::exception_ptr error;
    try {
        // The older pass writes to the same index, so clearing has to wait until it has ended;
        // otherwise it could add entries to a root that was just emptied.
        if (previousPass.isValid() && !previousPass.isFinished()) {
            try {
                co_await previousPass;
            } catch (...) {
                // The previous pass reported its own failure.
            }
        }
        // `self` is tested first because the controller may have been destroyed during the wait,
        // and the other tests read its members. A replaced runtime also ends the rebuild, as its
        // listing would come from another client.
        if (self && isCurrent(generation, config) && runtime() == client) {
            dropManifestCache();
            co_await index->rebuildDirectory(logicalRoot(config.id()));
            if (self && isCurrent(generation, config) && runtime() == client) {
                // Dropped a second time because a lookup during the wait above may have cached the
                // manifest again from before the clearing.
                dropManifestCache();
                // Announced before refilling, so that listeners do not keep showing results that
                // are gone while the pass runs.
                notifyIndexChanged();
                co_await indexWorkspace(generation, index, config);
            }
        }
    } catch (...) {
        // Held back so that progress is cleared on failure as well as success, then rethrown into
        // the returned future.
        error = std::current_exception();
    }
    // When newer work has taken over, the progress display belongs to it and is left alone.
    if (self && isCurrent(generation, config)) {
        clearProgress();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

// Lookups -------------------------------------------------------------------------------------

std::optional<MkCloudIndexedItem> MkCloudIndexController::indexedItemForPath(const QString &path)
{
    if (!m_activeIndex || !m_activeWorkspaceId || !isViewModelActive(*m_activeWorkspaceId)) {
        return std::nullopt;
    }
    QString slashed = path;
    // Both separators are accepted and empty parts dropped, so "\Notes/Sub\a.md" is looked up as
    // "Notes/Sub/a.md", the form of the manifest's keys.
    slashed.replace(u'\\', u'/');
    const QStringList segments = slashed.split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        return std::nullopt;
    }
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return std::nullopt;
        }
    }
    const QString remotePath = segments.join(u'/');
    // Points into the cached manifest, so nothing up to the last use of `entry` may read or save
    // the manifest again. The function has no waits, which keeps other work from doing so.
    const CloudManifestEntry *entry = readManifest(m_activeIndex).find(remotePath);
    if (!entry || entry->itemId.isEmpty()) {
        return std::nullopt;
    }
    MkCloudProviderItem item;
    item.id = entry->itemId;
    // The name comes from the requested path, and no web URL is filled in; callers that need one
    // must get it elsewhere.
    item.name = segments.last();
    item.isFolder = entry->isFolder;
    item.eTag = entry->eTag;
    item.size = entry->size;
    if (entry->modifiedAt) {
        item.modifiedAt = MkDateTime::parseIso8601(*entry->modifiedAt);
    }
    return MkCloudIndexedItem {item, remotePath};
}
