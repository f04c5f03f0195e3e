// The cloud workspace actions: folder listings from the worker's cache, opening cloud items,
// indexed documents and recent notes.
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"

#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "cloud/workspace/mk_cloud_cached_file_builder.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_document_reference.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "cloud/workspace/mk_cloud_workspace_log.h"
#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_shared_future.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"
#include "workspace/mk_recent_document.h"
#include "workspace/mk_workspace_side_panel.h"
#include "workspace/mk_workspace_view_model.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <QCoroFuture>

#include <exception>

namespace {

const QString kBrowsingRuntimeArea = QStringLiteral("cloud runtime");
const QString kBrowsingWorkspaceArea = QStringLiteral("cloud workspace");

// "/" or backslashes as separators; empty segments dropped.
QStringList browsingPathSegments(const QString &path)
{
    QString slashed = path;
    slashed.replace(u'\\', u'/');
    // For example, "Work\Plans//2024/" gives Work, Plans, 2024. An empty path gives an empty list,
    // which openIndexedDirectory treats as the workspace root.
    return slashed.split(u'/', Qt::SkipEmptyParts);
}

QList<MkCloudProviderItem> browsingItemsOf(const MkCloudDirectorySnapshot &snapshot)
{
    QList<MkCloudProviderItem> items;
    items.reserve(snapshot.entries.size());
    for (const MkCloudDirectoryEntry &entry : snapshot.entries) {
        items.append(MkCloudWorkspaceActions::itemForDirectoryEntry(entry));
    }
    return items;
}

} // namespace

// Folder loading -------------------------------------------------------------------------------

QCoro::Task<QList<MkCloudProviderItem>>
MkCloudWorkspaceActions::loadDirectory(MkCloudWorkspaceConfig workspace, MkCloudProviderSession,
                                       QString parentRemotePath, QString parentItemId,
                                       bool forceRefresh)
{
    // Shared, so that the client stays while a new sync interval replaces the runtime.
    const std::shared_ptr<MkCloudRuntimeClient> runtime = sharedCloudRuntime();
    // Fails when no runtime is running or when it serves another workspace, so a listing is not
    // read from the wrong cache after a switch. The session argument has no name because the
    // listing comes through the runtime.
    if (runtime == nullptr || runtime->workspaceId() != workspace.id()) {
        throw MkCloudWorkspaceRuntimeException(kRuntimeUnavailableForWorkspace);
    }
    if (!forceRefresh) {
        const std::optional<MkCloudDirectorySnapshot> cached =
            co_await runtime->cachedDirectorySnapshot(parentRemotePath);
        if (cached) {
            const qint64 age = m_clock.now().microsecondsSinceEpoch()
                               - cached->recordedAt.microsecondsSinceEpoch();
            // A stale listing is still returned at once, and the refresh runs behind it. The age
            // is in microseconds, so a listing recorded 60 seconds ago has an age of 60,000,000.
            // The runtime is compared again because it may have been replaced while the cache was
            // read.
            if (age > kDirectoryStaleMicroseconds && activeCloudRuntime() == runtime.get()) {
                refreshDirectoryInBackground(parentItemId, parentRemotePath, runtime.get());
            }
            co_return browsingItemsOf(*cached);
        }
    }
    // Reached on a forced refresh or when the folder is not cached. Here the caller waits for the
    // worker and receives its failure as an exception.
    const MkCloudDirectorySnapshot fresh =
        co_await refreshDirectory(parentItemId, parentRemotePath, runtime.get());
    co_return browsingItemsOf(fresh);
}

// Refreshes one folder through the worker and lets callers that ask for the same folder at the
// same time share one request.
QCoro::Task<MkCloudDirectorySnapshot>
MkCloudWorkspaceActions::refreshDirectory(QString parentItemId, QString parentRemotePath,
                                          MkCloudRuntimeClient *runtime)
{
    // The null character keeps the two parts apart. Without it, workspace "ab" with path "c" and
    // workspace "a" with path "bc" would both give "abc" and share a result.
    const QString key = runtime->workspaceId() + QChar(u'\0') + parentRemotePath;
    const auto pending = m_directoryRefreshes.constFind(key);
    if (pending != m_directoryRefreshes.constEnd()) {
        // The future is copied out of the entry, as the entry is removed while this caller is
        // still waiting.
        const QFuture<MkCloudDirectorySnapshot> shared = pending->result;
        co_return co_await shared;
    }
    // The worker stays alive while its request runs, even when the runtime is closed meanwhile.
    std::shared_ptr<MkCloudRuntimeHandle> keepAlive =
        m_cloudRuntime && &m_cloudRuntime->client() == runtime ? m_cloudRuntime : nullptr;
    const quint64 id = ++m_nextDirectoryRefreshId;
    QPointer<MkCloudWorkspaceActions> self(this);
    const QFuture<MkCloudDirectorySnapshot> result = mkStartShared<MkCloudDirectorySnapshot>(
        [self, id, key, runtime, keepAlive, parentItemId,
         parentRemotePath]() -> QCoro::Task<MkCloudDirectorySnapshot> {
            std::exception_ptr failure;
            MkCloudDirectorySnapshot snapshot;
            try {
                snapshot = co_await runtime->refreshDirectory(parentRemotePath, parentItemId);
            } catch (...) {
                failure = std::current_exception();
            }
            // Only the refresh that made the entry removes it.
            if (self) {
                const auto held = self->m_directoryRefreshes.constFind(key);
                if (held != self->m_directoryRefreshes.constEnd() && held->id == id) {
                    self->m_directoryRefreshes.remove(key);
                }
            }
            // The failure is held back until the entry is gone and then rethrown to everyone
            // sharing the future, so the next call starts a new request instead of joining a
            // failed one.
            if (failure) {
                std::rethrow_exception(failure);
            }
            co_return snapshot;
        });
    // Work that ended without waiting has already passed its own removal step. Inserting it now
    // would leave a finished result under the key, and later refreshes would keep getting that old
    // listing.
    if (!result.isFinished()) {
        m_directoryRefreshes.insert(key, DirectoryRefresh {id, result});
    }
    co_return co_await result;
}

// Refreshes a folder whose cached listing was already handed out, then reloads the view if it
// still shows that folder. A failed refresh is only logged, as the user already has a listing.
void MkCloudWorkspaceActions::refreshDirectoryInBackground(QString parentItemId,
                                                           QString parentRemotePath,
                                                           MkCloudRuntimeClient *runtime)
{
    QPointer<MkCloudWorkspaceActions> self(this);
    // Read now, because the failure log needs it after a wait, when the runtime may no longer
    // exist.
    const QString workspaceId = runtime->workspaceId();
    // The values travel as parameters, which live in the coroutine's frame. Captures would end
    // with this function while the detached work still runs.
    auto run = [](QPointer<MkCloudWorkspaceActions> self, QString parentItemId,
                  QString parentRemotePath, MkCloudRuntimeClient *runtime,
                  QString workspaceId) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        try {
            co_await self->refreshDirectory(parentItemId, parentRemotePath, runtime);
        } catch (...) {
            mkLogCloudWorkspaceFailure(QStringLiteral("Could not refresh cached cloud directory metadata"),
                                       kBrowsingRuntimeArea,
                                       QStringLiteral("workspace=") + workspaceId
                                           + QStringLiteral(" folder=") + parentRemotePath,
                                       std::current_exception());
            co_return;
        }
        // The user may have moved to another folder or workspace during the refresh. The reload is
        // then skipped, so it does not disturb what is shown now.
        if (!self || self->activeCloudRuntime() != runtime
            || self->controllerParentRemotePath() != parentRemotePath) {
            co_return;
        }
        co_await self->m_controller->refresh(false);
    };
    mkRunDetached(run(self, std::move(parentItemId), std::move(parentRemotePath), runtime,
                      workspaceId),
                  QStringLiteral("Could not reload a refreshed cloud folder"), kBrowsingRuntimeArea);
}

QString MkCloudWorkspaceActions::controllerParentRemotePath() const
{
    return MkCloudWorkspaceController::remotePathOf(m_controller->locations());
}

// Reads the cache of the active runtime without asking for a refresh. An empty result means either
// that no runtime is active or that the folder is not cached, and the caller cannot tell which.
QCoro::Task<std::optional<MkCloudDirectorySnapshot>>
MkCloudWorkspaceActions::cachedDirectorySnapshot(QString parentRemotePath)
{
    MkCloudRuntimeClient *runtime = activeCloudRuntime();
    if (runtime == nullptr) {
        co_return std::nullopt;
    }
    std::optional<MkCloudDirectorySnapshot> snapshot =
        co_await runtime->cachedDirectorySnapshot(parentRemotePath);
    co_return snapshot;
}

// Passes the entry's own remote path along. Without it openDocumentItem would build the path from
// the folder the controller shows, which need not be the folder that holds this entry.
QCoro::Task<void> MkCloudWorkspaceActions::openCachedDirectoryEntry(MkCloudDirectoryEntry entry)
{
    const QString remotePath = entry.remotePath;
    co_await openDocumentItem(itemForDirectoryEntry(entry), defaultCachedFileOpener(), remotePath);
}

QCoro::Task<void> MkCloudWorkspaceActions::openCachedDirectoryEntryInNewTab(MkCloudDirectoryEntry entry)
{
    const QString remotePath = entry.remotePath;
    co_await openDocumentItem(itemForDirectoryEntry(entry),
                              m_dependencies.openCachedMarkdownFileInNewTab, remotePath);
}

QCoro::Task<void>
MkCloudWorkspaceActions::openCachedDirectoryEntryInSplitView(MkCloudDirectoryEntry entry)
{
    const QString remotePath = entry.remotePath;
    co_await openDocumentItem(itemForDirectoryEntry(entry),
                              m_dependencies.openCachedMarkdownFileInSplitView, remotePath);
}

// Guards openIndexedDirectoryUnguarded, so its failures end here as messages. A runtime exception
// carries text that is shown as it is; anything else is logged in detail and shown in general
// words.
QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDirectory(QString indexPath)
{
    if (m_dependencies.workspaceViewModel == nullptr) {
        co_return;
    }
    const std::optional<MkCloudWorkspaceConfig> workspace =
        m_dependencies.workspaceViewModel->activeCloudWorkspace();
    if (!workspace) {
        co_return;
    }
    const QString provider = providerDisplayName(workspace->provider());
    try {
        co_await openIndexedDirectoryUnguarded(*workspace, indexPath);
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        showMessage(error.message());
    } catch (...) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not open an indexed cloud folder"),
                                   kBrowsingWorkspaceArea,
                                   QStringLiteral("workspace=") + workspace->id() + QStringLiteral(" path=")
                                       + indexPath,
                                   std::current_exception());
        showMessage(QStringLiteral("Could not open this ") + provider + QStringLiteral(" folder."));
    }
}

// Turns an index path into a chain of folder locations by walking it from the root, one listing
// per segment, and then opens the whole chain in the controller.
QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDirectoryUnguarded(MkCloudWorkspaceConfig workspace,
                                                                        QString path)
{
    QPointer<MkCloudWorkspaceActions> self(this);
    const QString provider = providerDisplayName(workspace.provider());
    // Gives the walk a running runtime. Activation can also end normally without one, for instance
    // when the workspace is not authorized, hence the check that follows.
    co_await activateWorkspace(workspace);
    if (!self) {
        co_return;
    }
    const std::shared_ptr<MkCloudRuntimeClient> runtime = sharedCloudRuntime();
    if (runtime == nullptr || runtime->workspaceId() != workspace.id()) {
        showMessage(QStringLiteral("The ") + provider + QStringLiteral(" folder cache is not available yet."));
        co_return;
    }
    // A runtime replaced during a wait serves no more of this walk.
    const auto stillServed = [&] { return self && activeCloudRuntime() == runtime.get(); };
    const QStringList segments = browsingPathSegments(path);
    for (const QString &segment : segments) {
        // The segments are matched against folder names, so relative steps have no meaning here.
        // The whole path is checked before the first listing is read.
        if (segment == QStringLiteral(".") || segment == QStringLiteral("..")) {
            showMessage(QStringLiteral("This ") + provider + QStringLiteral(" folder path is invalid."));
            co_return;
        }
    }
    QList<MkCloudFolderLocation> locations {MkCloudFolderLocation {workspace.rootItemId(), workspace.name()}};
    QString currentItemId = workspace.rootItemId();
    QString currentRemotePath;
    // Take "Work/Plans". The first round looks for Work in the root listing, whose remote path is
    // empty; the second looks for Plans in the listing of Work's remote path. The locations then
    // hold the root, Work and Plans. An empty path skips the loop and opens the root.
    for (const QString &segment : segments) {
        const bool ready = m_controller->status() == MkCloudWorkspaceStatus::ready;
        std::optional<MkCloudDirectorySnapshot> snapshot =
            co_await runtime->cachedDirectorySnapshot(currentRemotePath);
        if (!stillServed()) {
            co_return;
        }
        // Only a ready workspace asks the worker for a listing. Otherwise the walk relies on the
        // cache alone and ends at the first folder it cannot find there.
        if (!snapshot && ready) {
            snapshot = co_await refreshDirectory(currentItemId, currentRemotePath, runtime.get());
        }
        std::optional<MkCloudDirectoryEntry> found = entryNamed(snapshot, segment);
        // A cached listing may be older than the folder, or may still hold a file under this name.
        // One fresh listing is fetched before the folder is reported as gone.
        if ((!found || !found->isFolder) && ready) {
            const MkCloudDirectorySnapshot fresh =
                co_await refreshDirectory(currentItemId, currentRemotePath, runtime.get());
            found = entryNamed(fresh, segment);
        }
        if (!stillServed()) {
            co_return;
        }
        if (!found || !found->isFolder) {
            showMessage(QStringLiteral("This ") + provider
                        + QStringLiteral(" folder is no longer available. Refresh the cloud index "
                                         "and try again."));
            co_return;
        }
        locations.append(MkCloudFolderLocation {found->itemId, found->itemName});
        // The next round needs both: the remote path to find the listing and the item id for a
        // refresh. They come from the entry found, not from the text of the index path.
        currentItemId = found->itemId;
        currentRemotePath = found->remotePath;
    }
    co_await m_controller->openFolderPath(locations);
    // Opening the folders waits, and the user may have switched workspace meanwhile. The files
    // panel is then not forced to the front.
    if (!self || m_dependencies.workspaceViewModel->activeCloudWorkspaceId() != workspace.id()) {
        co_return;
    }
    m_dependencies.workspaceViewModel->setActiveRightPanelTab(MkRightPanelTab::files);
    if (m_dependencies.showFilesPanel) {
        m_dependencies.showFilesPanel();
    }
}

// Opening items ---------------------------------------------------------------------------------

MkCloudWorkspaceActions::CachedFileOpener MkCloudWorkspaceActions::defaultCachedFileOpener()
{
    // The page's own opener wins when there is one, and is returned unwrapped. Recording a recent
    // note is then not done here, unlike in the fallback below.
    if (m_dependencies.openCachedMarkdownFile) {
        return m_dependencies.openCachedMarkdownFile;
    }
    // Without the page's opener the file opens in the active pane and becomes a recent note.
    QPointer<MkCloudWorkspaceActions> self(this);
    return [self](MkCloudCachedFile file) -> QCoro::Task<void> {
        if (!self || self->m_dependencies.documentOpenController == nullptr) {
            co_return;
        }
        QCoro::Task<bool> opening = self->m_dependencies.documentOpenController->openInActiveTab(file);
        const bool shown = co_await std::move(opening);
        // A file that the controller did not show is not added to the recent notes.
        if (shown && self) {
            co_await self->recordRecentDocument(file);
        }
    };
}

// Decides from the name and the MIME type alone, before any content is fetched. It says that the
// item may be text, not that it is.
bool MkCloudWorkspaceActions::canOpenFile(const MkCloudProviderItem &item) const
{
    return !item.isFolder && MkDocTypes::resolver().isPotentialTextFileName(item.name, item.mimeType);
}

QCoro::Task<void> MkCloudWorkspaceActions::openItem(MkCloudProviderItem item)
{
    if (item.isFolder) {
        co_await m_controller->openFolder(item);
        co_return;
    }
    // The missing path tells openDocumentItem to build one from the folders now shown, which fits
    // because the item was picked from that listing.
    co_await openDocumentItem(item, defaultCachedFileOpener(), std::nullopt);
}

QCoro::Task<void> MkCloudWorkspaceActions::openItemInNewTab(MkCloudProviderItem item)
{
    co_await openDocumentItem(item, m_dependencies.openCachedMarkdownFileInNewTab, std::nullopt);
}

QCoro::Task<void> MkCloudWorkspaceActions::openItemInSplitView(MkCloudProviderItem item)
{
    co_await openDocumentItem(item, m_dependencies.openCachedMarkdownFileInSplitView, std::nullopt);
}

// The common way to open a file, used by the listing, the index and the recent notes. It checks
// the item and the sign-in, marks the item as opening, gets a cached copy, hands it to the given
// opener and starts a check for a newer version. Failures after the mark end as a message and do
// not reach the caller.
QCoro::Task<void> MkCloudWorkspaceActions::openDocumentItem(MkCloudProviderItem item,
                                                            CachedFileOpener open,
                                                            std::optional<QString> remotePath)
{
    if (!canOpenFile(item)) {
        showMessage(kOnlyTextFiles);
        co_return;
    }
    const std::optional<MkCloudWorkspaceConfig> found = m_controller->workspace();
    if (!found) {
        showMessage(kNoActiveCloudWorkspace);
        co_return;
    }
    const MkCloudWorkspaceConfig workspace = *found;
    if (!isWorkspaceAuthorized(workspace.id())) {
        showMessage(kSignInToAccess);
        co_return;
    }
    const OpeningItem record {item.id, workspace.id()};
    // A second request for the same item, such as a repeated click, is dropped without a message
    // while the first still runs. The record includes the workspace id, so equal item ids in two
    // workspaces do not block each other.
    if (m_openingItems.value().contains(record)) {
        co_return;
    }
    QSet<OpeningItem> opening = m_openingItems.value();
    opening.insert(record);
    m_openingItems.setValue(std::move(opening));

    QPointer<MkCloudWorkspaceActions> self(this);
    std::optional<QString> failure;
    try {
        QString path;
        if (remotePath) {
            path = *remotePath;
        } else {
            QStringList names;
            const QList<MkCloudFolderLocation> &locations = m_controller->locations();
            // Starts at 1 because the first location is the workspace root, whose name is not part
            // of the remote path. With the root, Work and Plans shown, a.md gives
            // "Work/Plans/a.md"; in the root itself it gives "a.md".
            for (qsizetype i = 1; i < locations.size(); ++i) {
                names.append(locations[i].name);
            }
            names.append(item.name);
            path = names.join(u'/');
        }
        // The builder receives functions instead of values, so it can ask for the sign-in state
        // and the runtime at the moment it needs them.
        const MkCloudCachedFileBuilder builder(
            [this](const QString &workspaceId) { return isWorkspaceAuthorized(workspaceId); },
            [this] { return activeCloudRuntime(); });
        const MkCloudCachedFile cachedFile = co_await builder.acquireCachedFile(item, path, workspace);
        // With an empty opener the copy is still acquired and validated, but this function does
        // not show it.
        if (open) {
            co_await open(cachedFile);
        }
        if (self) {
            bumpCloudStateRevision();
            MkCloudRuntimeClient *runtime = activeCloudRuntime();
            // The runtime is looked up again after the waits, and must still serve this workspace.
            // The check runs detached, so the document is usable before the answer arrives.
            if (runtime != nullptr && runtime->workspaceId() == workspace.id()) {
                mkRunDetached(validateOpenedCloudFile(cachedFile, item, runtime, workspace),
                              QStringLiteral("Could not validate an opened cloud document"),
                              kBrowsingWorkspaceArea);
            }
        }
    } catch (const MkCloudFileCacheException &error) {
        failure = error.message();
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("Could not open \"") + item.name + QStringLiteral("\" from ")
                  + providerDisplayName(workspace.provider()) + u'.';
    }
    if (!self) {
        co_return;
    }
    // Released before the message, which cannot fail here, so the record never stays behind.
    QSet<OpeningItem> done = m_openingItems.value();
    // The set is read anew, not restored from the copy made at the start, because other items may
    // have been added or removed during the waits.
    done.remove(record);
    m_openingItems.setValue(std::move(done));
    if (failure) {
        showMessage(*failure);
    }
}

// Asks the worker for the current version of a file that is already open, and compares eTags. A
// changed file is reloaded when the open document has no local edits; with unsaved edits the user
// is only told.
QCoro::Task<void> MkCloudWorkspaceActions::validateOpenedCloudFile(MkCloudCachedFile cachedFile,
                                                                   MkCloudProviderItem item,
                                                                   MkCloudRuntimeClient *runtime,
                                                                   MkCloudWorkspaceConfig workspace)
{
    QPointer<MkCloudWorkspaceActions> self(this);
    // Holds the worker for the length of the request, in the way refreshDirectory does. If the
    // runtime was already replaced, there is nothing to hold and the pointer stays null.
    std::shared_ptr<MkCloudRuntimeHandle> keepAlive =
        m_cloudRuntime && &m_cloudRuntime->client() == runtime ? m_cloudRuntime : nullptr;
    // The answer counts only while the same runtime and the same workspace are active. The object
    // is tested first because the other two conditions read its members.
    const auto stillActive = [&] {
        return self && self->activeCloudRuntime() == runtime
               && self->activeCloudWorkspaceId() == workspace.id();
    };
    try {
        const MkCloudSourceSnapshot snapshot =
            co_await runtime->acquireFile(cachedFile.remotePath, cachedFile.itemId,
                                          cachedFile.itemName, cachedFile.eTag, item.size, false,
                                          true);
        // An equal eTag means the cached copy is current, so neither the document nor the state
        // revision is touched.
        if (!stillActive() || snapshot.eTag == cachedFile.eTag) {
            co_return;
        }
        // What a synchronized snapshot tells the open panes; the index follows the worker's
        // synchronized event.
        if (m_dependencies.documentOpenController != nullptr) {
            m_dependencies.documentOpenController->recordSynchronizedVersion(
                snapshot.eTag, snapshot.itemId, snapshot.itemName, workspace.providerAccountId(),
                snapshot.remotePath, workspace.id());
            // The state decides what may happen to the open text. Clean allows a reload and dirty
            // leads to a message only; any other state leaves the document as it is.
            const MkCloudTrackedDocumentState state =
                m_dependencies.documentOpenController->trackedDocumentState(
                    snapshot.itemId, workspace.providerAccountId(), workspace.id());
            if (state == MkCloudTrackedDocumentState::clean) {
                MkCloudCachedFile fresh =
                    MkCloudCachedFileBuilder::cachedFileForSnapshot(workspace, snapshot);
                // The MIME type is carried over from the copy that was opened, so the reload
                // treats the file as the same type.
                fresh.mimeType = cachedFile.mimeType;
                QCoro::Task<bool> reloading =
                    m_dependencies.documentOpenController->refreshRemoteFile(fresh);
                co_await std::move(reloading);
            } else if (state == MkCloudTrackedDocumentState::dirty) {
                showMessage(u'"' + snapshot.itemName + QStringLiteral("\" changed in ")
                            + providerDisplayName(workspace.provider())
                            + QStringLiteral(". Your unsaved local edits were kept."));
            }
        }
        if (self) {
            bumpCloudStateRevision();
        }
    } catch (...) {
        mkLogCloudWorkspaceFailure(QStringLiteral("Could not validate an opened cloud document"),
                                   kBrowsingWorkspaceArea,
                                   QStringLiteral("workspace=") + workspace.id() + QStringLiteral(" item=")
                                       + cachedFile.itemId + QStringLiteral(" path=") + cachedFile.remotePath,
                                   std::current_exception());
        // The failure is logged in any case, but a message appears only if the user is still in
        // the workspace it is about.
        if (stillActive()) {
            showMessage(QStringLiteral("Could not check \"") + item.name
                        + QStringLiteral("\" for cloud updates. The cached copy remains open."));
        }
    }
}

QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDocumentWith(QString indexPath,
                                                                   CachedFileOpener open)
{
    // The index path is a key into the local index, not a remote path. The controller maps it to
    // the item and its remote path. With no controller the result is the same as for an unknown
    // path.
    const std::optional<MkCloudIndexedItem> indexed =
        m_localIndexController ? m_localIndexController->indexedItemForPath(indexPath) : std::nullopt;
    if (!indexed) {
        showMessage(kIndexedItemUnavailable);
        co_return;
    }
    const QString remotePath = indexed->remotePath;
    co_await openDocumentItem(indexed->item, std::move(open), remotePath);
}

QCoro::Task<void>
MkCloudWorkspaceActions::openIndexedDocument(QString indexPath,
                                             std::optional<MkIndexedDocumentLocation> location)
{
    const auto openAt = m_dependencies.openCachedIndexedDocument;
    CachedFileOpener open;
    if (openAt) {
        // Binds the location to the opener, because openDocumentItem passes on only the file. The
        // function is copied into the lambda, so it does not reach back into this object.
        open = [openAt, location](MkCloudCachedFile file) { return openAt(std::move(file), location); };
    }
    co_await openIndexedDocumentWith(std::move(indexPath), std::move(open));
}

QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDocumentInNewTab(QString indexPath)
{
    co_await openIndexedDocumentWith(std::move(indexPath),
                                     m_dependencies.openCachedMarkdownFileInNewTab);
}

QCoro::Task<void> MkCloudWorkspaceActions::openIndexedDocumentInSplitView(QString indexPath)
{
    co_await openIndexedDocumentWith(std::move(indexPath),
                                     m_dependencies.openCachedMarkdownFileInSplitView);
}

// Opens a web address given by the provider in the system browser. Every way to fail ends in a
// message, and none throws to the caller.
QCoro::Task<void> MkCloudWorkspaceActions::openCloudItemInBrowser(QString webAddress)
{
    const std::optional<MkCloudWorkspaceConfig> workspace = m_controller->workspace();
    const QString provider = providerDisplayName(workspace ? workspace->provider() : QString());
    const QUrl url(webAddress, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // Only web schemes pass. Text such as "notes/a" can be a valid relative URL but has an empty
    // scheme, so it is refused, as is any scheme that would start something other than a web page.
    if (!url.isValid() || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))) {
        showMessage(provider + QStringLiteral(" did not return a valid web address."));
        co_return;
    }
    bool opened = false;
    try {
        MkUrlOpener &opener =
            m_dependencies.urlOpener != nullptr ? *m_dependencies.urlOpener : MkUrlOpener::system();
        // The system opener works through a native plugin that has to be registered before its
        // first use. An opener supplied through the dependencies skips this step.
        if (m_dependencies.urlOpener == nullptr) {
            const MkEnsurePluginRegistered ensureRegistered = mkSharedPluginRegistration();
            co_await ensureRegistered(MkNativePlugin::urlOpener);
        }
        opened = opener.openUrl(url);
    } catch (...) {
        // An exception is treated like an opener that returns false, so both lead to the same
        // message.
        opened = false;
    }
    if (!opened) {
        showMessage(QStringLiteral("Could not open this item in ") + provider + u'.');
    }
}

// Recent notes and reminders --------------------------------------------------------------------

QCoro::Task<void> MkCloudWorkspaceActions::recordRecentDocument(MkCloudCachedFile file)
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    if (model == nullptr) {
        co_return;
    }
    const std::optional<MkCloudWorkspaceConfig> active = model->activeCloudWorkspace();
    // Opening a file takes time, so the file may belong to a workspace or an account that is no
    // longer active. It is then left out of the list of the one that is.
    if (!active || active->id() != file.workspaceId
        || active->providerAccountId() != file.providerAccountId) {
        co_return;
    }
    // The model is changed first, because persistRecentDocuments reads the list back from it.
    // Saving before this line would store the list without the new note.
    model->addCloudRecentDocument(MkCloudRecentDocument(file.itemId, file.remotePath, file.itemName));
    co_await persistRecentDocuments(active->id());
}

QCoro::Task<void> MkCloudWorkspaceActions::removeRecentDocument(MkRecentDocument entry)
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    const std::optional<MkCloudWorkspaceConfig> active =
        model != nullptr ? model->activeCloudWorkspace() : std::nullopt;
    // An entry of another workspace is ignored, since the list changed and saved here is that of
    // the active one.
    if (!active || entry.workspaceId() != active->id()) {
        co_return;
    }
    model->removeRecentDocument(entry);
    co_await persistRecentDocuments(active->id());
}

QCoro::Task<void> MkCloudWorkspaceActions::clearRecentDocuments()
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    const std::optional<MkCloudWorkspaceConfig> active =
        model != nullptr ? model->activeCloudWorkspace() : std::nullopt;
    if (!active) {
        co_return;
    }
    model->clearRecentDocuments();
    co_await persistRecentDocuments(active->id());
}

// Copies the recent notes of one workspace from the view model into the stored registry. The
// callers change the model first and then call this; a failed save shows a message and leaves the
// model as it is.
QCoro::Task<void> MkCloudWorkspaceActions::persistRecentDocuments(QString workspaceId)
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    if (model == nullptr || m_dependencies.cloudWorkspaceStore == nullptr) {
        co_return;
    }
    // The optional keeps two cases apart: a workspace that the model does not know, where nothing
    // is saved, and one with an empty list, which must be saved so that cleared notes do not come
    // back.
    std::optional<QList<MkCloudRecentDocument>> recent;
    for (const MkCloudWorkspaceConfig &workspace : model->cloudWorkspaces()) {
        if (workspace.id() == workspaceId) {
            recent = workspace.recentDocuments();
        }
    }
    if (!recent) {
        co_return;
    }
    const QList<MkCloudRecentDocument> kept = *recent;
    bool failed = false;
    try {
        // The change is written as a function of the registry the store passes in, so it replaces
        // one workspace's notes in that registry and leaves its other workspaces as they are. If
        // the id is not found there, the list of workspaces stays the same.
        const MkCloudWorkspaceStore::Transform replaceRecent =
            [workspaceId, kept](const MkCloudWorkspaceRegistry &registry) {
                QList<MkCloudWorkspaceConfig> workspaces = registry.workspaces;
                for (MkCloudWorkspaceConfig &workspace : workspaces) {
                    if (workspace.id() == workspaceId) {
                        workspace = workspace.copyWith(kept);
                    }
                }
                return registry.copyWith(std::move(workspaces));
            };
        co_await m_dependencies.cloudWorkspaceStore->update(replaceRecent);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        showMessage(QStringLiteral("Could not save recent notes"));
    }
}

// Opens a recent note through the worker's directory data, starting the workspace first if its
// runtime is not running. Entries that are not cloud notes of the active workspace are ignored
// without a message.
QCoro::Task<void> MkCloudWorkspaceActions::openRecentDocument(MkRecentDocument entry)
{
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    const std::optional<MkCloudWorkspaceConfig> active =
        model != nullptr ? model->activeCloudWorkspace() : std::nullopt;
    if (entry.kind() != MkRecentDocumentKind::cloud || !active
        || entry.provider() != active->provider() || entry.workspaceId() != active->id()
        || !entry.itemId()) {
        co_return;
    }
    QPointer<MkCloudWorkspaceActions> self(this);
    std::optional<QString> failure;
    try {
        MkCloudRuntimeClient *runtime = activeCloudRuntime();
        if (runtime == nullptr || runtime->workspaceId() != active->id()) {
            co_await activateWorkspace(*active);
            if (!self) {
                co_return;
            }
            // Read again, because the activation may have created a new runtime. It may also have
            // ended without one, which the next check reports.
            runtime = activeCloudRuntime();
        }
        if (runtime == nullptr || runtime->workspaceId() != active->id()) {
            showMessage(kRecentCacheUnavailable);
            co_return;
        }
        const QString itemId = *entry.itemId();
        // The lookup goes by item id and not by the path kept in the entry, so a note whose path
        // has changed can still be opened at the path the worker knows.
        const std::optional<MkCloudDirectoryEntry> found =
            co_await runtime->directoryEntryForItemId(itemId);
        if (!self) {
            co_return;
        }
        if (!found || found->isFolder) {
            // An entry whose item is gone or is now a folder cannot be opened, so it is dropped
            // from the list and from the stored registry before the user is told.
            co_await removeRecentDocument(entry);
            showMessage(kRecentNoteUnavailable);
            co_return;
        }
        // Failures while opening the file are shown by openDocumentItem itself. The handlers below
        // deal with the activation and the lookup.
        co_await openCachedDirectoryEntry(*found);
    } catch (const MkCloudWorkspaceRuntimeException &error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("Could not open this recent cloud note.");
    }
    if (failure && self) {
        showMessage(*failure);
    }
}

// Brings up the workspace a reminder belongs to and opens its note at the given line. The registry
// is loaded first, because the workspace is looked up by id among those the view model knows.
QCoro::Task<void> MkCloudWorkspaceActions::openTodoReminder(QString path, int lineIndex,
                                                           QString workspaceId)
{
    QPointer<MkCloudWorkspaceActions> self(this);
    try {
        co_await ensureCloudWorkspaceRegistryLoaded();
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        if (self) {
            reportUnsupportedStorageVersion(error);
        }
        co_return;
    } catch (...) {
        if (self) {
            showMessage(kRegistryNotLoaded);
        }
        co_return;
    }
    if (!self || m_disposed) {
        co_return;
    }
    MkWorkspaceViewModel *model = m_dependencies.workspaceViewModel;
    std::optional<MkCloudWorkspaceConfig> target;
    for (const MkCloudWorkspaceConfig &workspace :
         model ? model->cloudWorkspaces() : QList<MkCloudWorkspaceConfig> {}) {
        if (workspace.id() == workspaceId) {
            target = workspace;
        }
    }
    if (!target || model == nullptr) {
        showMessage(kReminderWorkspaceUnavailable);
        co_return;
    }
    if (model->activeCloudWorkspaceId() == target->id()) {
        // Makes sure its worker runs.
        co_await activateWorkspace(*target);
    } else {
        // May ask to close the open documents; a refusal leaves the window where it is.
        co_await activateCloudWorkspace(*target);
    }
    // A switch that was refused or could not be saved returns normally, so its outcome is read
    // from the active workspace id. Without this check the path would be looked up in the index of
    // the wrong workspace.
    if (!self || m_disposed || model->activeCloudWorkspaceId() != target->id()) {
        co_return;
    }
    const MkIndexedDocumentLocation location {MkIndexedDocumentLocationKind::line, lineIndex};
    co_await openIndexedDocument(path, location);
}
