#pragma once

#include "cloud/mk_cloud_sync_status.h"
#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/mk_network_connectivity_monitor.h"
#include "cloud/review_events/mk_cloud_review_event_import_result.h"
#include "cloud/runtime/protocol/mk_cloud_conflict_records.h"
#include "cloud/runtime/mk_cloud_provider_api.h"
#include "cloud/runtime/mk_cloud_provider_module.h"
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"
#include "cloud/runtime/protocol/mk_cloud_receipt_records.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_event.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/protocol/mk_cloud_source_records.h"
#include "cloud/workspace/mk_cloud_built_in_provider_environment.h"
#include "cloud/workspace/mk_cloud_cached_file.h"
#include "cloud/workspace/mk_cloud_folder_clipboard.h"
#include "cloud/workspace/mk_cloud_runtime_handle.h"
#include "cloud/workspace/mk_cloud_value_notifier.h"
#include "cloud/workspace/dialogs/mk_cloud_folder_picker_dialogs.h"
#include "cloud/workspace/dialogs/mk_cloud_sync_interval_dialog.h"
#include "config/mk_startup_workspace_kind.h"
#include "editor/note_editor/mk_note_media_insert_result.h"
#include "foundation/mk_serial_chain.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "persistence/mk_storage_format_versions.h"
#include "workspace/mk_indexed_document_location.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>

#include <array>
#include <map>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class MkAppConfig;
enum class MkCloudConflictChoice;
class MkAppConfigStore;
class MkCloudDocumentOpenController;
class MkCloudBuiltInProviderModules;
struct DropboxSession;
class MkCloudFileCache;
class MkCloudIndexController;
class MkCloudProviderRegistry;
class MkCloudReviewEventStore;
class MkCloudRuntimeReviewEventStore;
class MkCloudWorkspaceController;
class MkCloudWorkspaceRegistryObserver;
class MkDirectoryWatchPlatform;
class MkDocumentPaneController;
class MkLoopbackBrowserSignIn;
struct MkCloudSavedNoteIndexing;
class MkCloudSignInDialogs;
class MkRecentDocument;
class MkUrlOpener;
class MkWorkspaceConfig;
class MkWorkspaceViewModel;
class SearchIndex;
class WorkspaceFileActions;
class WorkspaceIndexExcludeRule;
class QWidget;
struct MkDocumentSaveAttempt;

// What the workspace page hands the cloud workspace actions: callbacks into its other
// controllers (the actions reach them no other way), the stores it owns, and the clock, timers
// and worker start that tests replace.
struct MkCloudWorkspaceActionsDependencies
{
    MkWorkspaceViewModel *workspaceViewModel = nullptr;
    MkAppConfigStore *appConfigStore = nullptr;
    MkCloudWorkspaceStore *cloudWorkspaceStore = nullptr;
    MkCloudDocumentOpenController *documentOpenController = nullptr;

    std::function<QObject *()> currentContext;
    std::function<WorkspaceFileActions *()> workspaceFileActions;
    std::function<QCoro::Task<bool>()> closeAllDocumentsForWorkspaceSwitch;
    std::function<QCoro::Task<void>(bool syncOnOpen)> openActiveWorkspaceIndex;
    std::function<QCoro::Task<std::shared_ptr<SearchIndex>>(QString workspaceId)> openWorkspaceIndex;
    std::function<QCoro::Task<void>(MkCloudCachedFile file)> openCachedMarkdownFile;
    std::function<QCoro::Task<void>(MkCloudCachedFile file, QString anchor)>
        openCachedMarkdownFileAtAnchor;
    std::function<QCoro::Task<void>(MkCloudCachedFile file,
                                    std::optional<MkIndexedDocumentLocation> location)>
        openCachedIndexedDocument;
    std::function<QCoro::Task<void>(MkCloudCachedFile file)> openCreatedMarkdownFile;
    std::function<QCoro::Task<void>(MkCloudCachedFile file)> openCachedMarkdownFileInNewTab;
    std::function<QCoro::Task<void>(MkCloudCachedFile file)> openCachedMarkdownFileInSplitView;
    std::function<void()> showFilesPanel;
    std::function<void(const QString &message)> showMessage;
    // The error and the rebuild of the store it names (its message on failure, or none).
    std::function<void(MkUnsupportedStorageFormatVersionException error,
                       std::function<QCoro::Task<std::optional<QString>>()> rebuild)>
        showStorageFormatError;
    std::function<void()> onIndexContentChanged;
    std::function<QList<WorkspaceIndexExcludeRule>()> indexExcludeRules;
    std::function<QCoro::Task<void>()> flushAutosaves;

    // The provider modules; none: the six built-in ones.
    std::function<MkCloudProviderRegistry()> providerRegistry;
    // What the built-in modules sign in and keep credentials with; none: the system's browser
    // sign-in and credential store, without credential prompts.
    std::optional<MkCloudBuiltInProviderEnvironment> builtInProviders;
    // Starts a workspace's worker; none: the real runtime.
    MkCloudRuntimeSpawner spawnRuntime;
    // The local data root; none: the program's.
    std::function<QCoro::Task<QString>()> localDataRoot;
    const MkClock *clock = &MkClock::system();
    const MkTimerFactory *timers = &MkTimerFactory::system();
    // Where connectivity readings come from; none: the system's.
    std::optional<MkNetworkConnectivityMonitor::Platform> connectivityPlatform;

    // Browsing: opens items' web pages; none: the system's browser.
    MkUrlOpener *urlOpener = nullptr;

    // Removal: deletes a workspace's search index storage; none: its folder below the local
    // data root.
    std::function<QCoro::Task<void>(QString workspaceId)> deleteWorkspaceIndex;
    // Watches the registry file's folder for other windows' changes; none: the system's.
    MkDirectoryWatchPlatform *registryWatchPlatform = nullptr;
};

// The one object through which a window works with cloud workspaces: the sync worker of the
// active cloud workspace with its attached sign-in, the sign-in state shared with other windows,
// the window's review-history imports, and the notifiers that the cloud views follow. Its
// behaviour is split over part files by concern; the state they share is declared here. Lives on
// the interface thread.
class MkCloudWorkspaceActions : public QObject
{
    Q_OBJECT

public:
    static inline const QString kReminderWorkspaceUnavailable =
        QStringLiteral("The cloud workspace for this reminder is unavailable.");
    static inline const QString kRegistryNotLoaded =
        QStringLiteral("Could not load cloud workspace configuration.");
    static inline const QString kNoActiveCloudWorkspace =
        QStringLiteral("No cloud workspace is active.");
    static inline const QString kCacheUnavailable =
        QStringLiteral("The local cloud cache is unavailable for this session.");
    static inline const QString kSignInNotSaved = QStringLiteral(
        "The cloud workspace is connected for this session, but Mnemark could not save the sign-in "
        "securely.");
    static constexpr qint64 kMaximumCacheBytes = 2'147'483'648;
    static constexpr int kMaximumCacheEntries = 4096;
    static constexpr qint64 kMaximumFileBytes = 67'108'864;
    static constexpr std::chrono::seconds kStatusReadTimeout {2};
    static constexpr qint64 kReviewBatchBytes = 4'194'304;

    // An item whose opening is in progress: item id and workspace id.
    using OpeningItem = QPair<QString, QString>;

    explicit MkCloudWorkspaceActions(MkCloudWorkspaceActionsDependencies dependencies = {},
                                     QObject *parent = nullptr);
    ~MkCloudWorkspaceActions() override;

    // Notifiers the views follow.
    MkCloudValueNotifier<qint64> &cloudStateRevision() { return m_cloudStateRevision; }
    MkCloudValueNotifier<MkCloudSyncStatus> &syncStatus() { return m_syncStatus; }
    MkCloudValueNotifier<std::optional<MkCloudDocumentSyncStatus>> &activeDocumentSyncStatusNotifier()
    {
        return m_activeDocumentSyncStatus;
    }
    MkCloudValueNotifier<std::optional<MkCloudFolderClipboard>> &folderClipboard()
    {
        return m_folderClipboard;
    }
    MkCloudValueNotifier<QSet<QString>> &authorizedWorkspaceIds() { return m_authorizedWorkspaceIds; }
    MkCloudValueNotifier<QSet<OpeningItem>> &openingItems() { return m_openingItems; }

    // Services built once.
    MkCloudWorkspaceController &controller() { return *m_controller; }
    MkCloudIndexController &localIndexController() { return *m_localIndexController; }
    const MkCloudProviderRegistry &providerRegistry() const { return *m_providerRegistry; }
    MkCloudFileCache &fileCache() { return *m_fileCache; }

    // The running worker while it serves the active cloud workspace, else none: a worker still
    // running for a workspace left behind is never used.
    MkCloudRuntimeClient *activeCloudRuntime() const;
    // The same client under a share of the runtime: a request that waits on it keeps it alive
    // while a new sync interval or a locked sign-in replaces the runtime.
    std::shared_ptr<MkCloudRuntimeClient> sharedCloudRuntime() const;
    // The view model's active cloud workspace.
    std::optional<MkCloudWorkspaceConfig> activeCloudWorkspace() const;
    MkCloudDocumentOpenController *documentOpenController() const
    {
        return m_dependencies.documentOpenController;
    }
    // The attached session of the active workspace until it expires.
    std::optional<MkCloudProviderSession> activeSession() const;
    std::shared_ptr<MkCloudReviewEventStore> activeReviewEventStore() const;
    bool isWorkspaceAuthorized(const QString &workspaceId) const;
    // Assigns a changed copy of the set, so listeners hear of it even when nothing changed.
    void setWorkspaceAuthorized(const QString &workspaceId, bool authorized);
    // "Cloud" for a provider without a module.
    QString providerDisplayName(const QString &providerId) const;
    // "authorization:<pid>:<identity hash>": this window as the source of shared states.
    QString authorizationEventSourceInstanceId() const;
    quint64 identityHash() const { return m_identityHash; }

    // The worker's settings for the workspace, in order (without the runtime's own keys); a later
    // key replaces an earlier one where that stood.
    QCoro::Task<MkCloudWorkerSettings> cloudRuntimeSettings(MkCloudWorkspaceConfig workspace);
    QCoro::Task<QString> cloudRuntimeDirectory(QString workspaceId);
    // The worker of the workspace, started when needed; none when the workspace is not active,
    // not signed in here, or the start failed (reported).
    QCoro::Task<MkCloudRuntimeClient *> ensureCloudRuntime(MkCloudWorkspaceConfig workspace);
    QCoro::Task<void> attachConnectedWorkspace(qint64 activationGeneration,
                                               std::shared_ptr<SearchIndex> searchIndex,
                                               MkCloudProviderSession session,
                                               MkCloudWorkspaceConfig workspace);
    QCoro::Task<MkCloudProviderSession> refreshProviderSession(MkCloudWorkspaceConfig workspace,
                                                              QString credential);
    QCoro::Task<void> closeCloudRuntime();
    // Forgets the attached session and closes the worker.
    QCoro::Task<void> deactivateCloudRuntime();

    bool isCurrentWorkspaceActivation(const MkCloudWorkspaceConfig &workspace,
                                      qint64 generation) const;
    qint64 activationGeneration() const { return m_activationGeneration; }
    // Makes later activations, restores and attaches of the older generation stale.
    qint64 beginActivationGeneration() { return ++m_activationGeneration; }
    void cancelSessionRestoreRetry();
    qint64 reviewStoreGeneration() const { return m_reviewStoreGeneration; }

    // Shared sign-in state and the provider account's refresh lease: `action` runs while this
    // window holds the account's lease; `onWaiting` once when another holds it first.
    template <typename T>
    QCoro::Task<T> withProviderRefreshLease(MkCloudWorkspaceConfig workspace,
                                            std::function<QCoro::Task<T>()> action,
                                            std::function<void()> onWaiting = {});
    // "refresh:<pid>:<identity hash>:<workspace id>".
    QString refreshLeaseOwner(const QString &workspaceId) const;
    QCoro::Task<std::optional<MkCloudRuntimeAuthorizationState>>
    readSharedAuthorizationState(MkCloudWorkspaceConfig workspace);
    QCoro::Task<MkCloudRuntimeAuthorizationState>
    recordSharedAuthorizationState(MkCloudWorkspaceConfig workspace,
                                   MkCloudRuntimeAuthorizationStatus status,
                                   bool notifyRevocation = false);
    // To be called while the caller holds the lease.
    QCoro::Task<void> revokeStoredAuthorizationUnderLease(MkCloudWorkspaceConfig workspace);
    QCoro::Task<void> deleteStoredAuthorization(MkCloudWorkspaceConfig workspace);
    // Whether the session's refresh credential is stored now. A failure is logged, and shown
    // always with `showFailure`, else once per workspace until a store succeeds.
    QCoro::Task<bool> persistSession(MkCloudWorkspaceConfig workspace,
                                     MkCloudProviderSession session, bool showFailure);
    QCoro::Task<void> applyInteractiveAuthorization(MkCloudWorkspaceConfig workspace,
                                                    MkCloudProviderSession session);

    // Review history of other devices.
    void importReviewEventsInBackground(QString indexPath, qint64 reviewStoreGeneration,
                                        std::shared_ptr<MkCloudReviewEventStore> store,
                                        QString workspaceId);
    // The background import in flight, or an invalid future.
    QFuture<void> reviewImport() const { return m_reviewImport; }
    // A full import of the active workspace, after any background import.
    QCoro::Task<void> syncAllReviewEvents();

    QCoro::Task<void> openIndexedDocument(QString indexPath,
                                          std::optional<MkIndexedDocumentLocation> location);
    QCoro::Task<void> openIndexedDocumentInNewTab(QString indexPath);
    QCoro::Task<void> openIndexedDocumentInSplitView(QString indexPath);
    QCoro::Task<void> openIndexedDirectory(QString indexPath);
    QCoro::Task<void> showAddWorkspaceDialog();
    QCoro::Task<void> showWorkspaceSwitcher();
    QCoro::Task<void> refreshSearchIndex();
    QCoro::Task<void> rebuildSearchIndex();
    // New File: asks for a name and creates an empty note in the folder, then opens it.
    QCoro::Task<void> createFileInCurrentFolder(std::optional<QStringList> existingNames = std::nullopt,
                                                std::optional<QString> parentItemId = std::nullopt,
                                                std::optional<QString> parentRemotePath = std::nullopt);
    // Makes the reminder's cloud workspace the active one and opens the note at the line.
    QCoro::Task<void> openTodoReminder(QString path, int lineIndex, QString workspaceId);
    // The registry start-up loaded, without the workspaces whose removal was committed (their
    // removal is finished here, or retried).
    QCoro::Task<MkCloudWorkspaceRegistry>
    prepareLoadedCloudWorkspaceRegistry(MkCloudWorkspaceRegistry registry);
    // Activates the workspace at start-up without blocking the interface; a failure is only
    // logged. Announced through backgroundActivationRequested first.
    QFuture<void> activateWorkspaceInBackground(MkCloudWorkspaceConfig workspace);

    // Today's daily note of the active cloud workspace, created with its folder when missing:
    // opened in edit mode, or the Markdown added to its cached copy and queued for upload without
    // opening it (refused while it is open); true when that happened. Every failure is one
    // message.
    QCoro::Task<bool> openTodayDailyNote();
    QCoro::Task<bool> appendToTodayDailyNote(QString markdown);

    // Adds an opened cached file to the active cloud workspace's recent documents.
    virtual QCoro::Task<void> recordRecentDocument(MkCloudCachedFile file);
    QCoro::Task<void> openRecentDocument(MkRecentDocument entry);
    QCoro::Task<void> clearRecentDocuments();

    // The sync state of the active pane's document while it is a note of the active cloud
    // workspace, else none.
    const std::optional<MkCloudDocumentSyncStatus> &activeDocumentSyncStatus() const
    {
        return m_activeDocumentSyncStatus.value();
    }
    // Reads the sync state of the active pane's document; without `force` not again for the
    // document already shown. Only the answer to the latest request is shown.
    QCoro::Task<void> refreshActiveDocumentSyncStatus(bool force = false);

    // The remote paths of the open cloud notes, which the active workspace's worker keeps fresh.
    void setOpenFileWorkingSet(QSet<QString> remotePaths);
    const QSet<QString> &openFileWorkingSet() const { return m_openFileRemotePaths; }

    // None when the pane is not a tracked cloud note; else whether saving it as a new cloud
    // file succeeded.
    QCoro::Task<std::optional<bool>> saveTrackedDocumentAs(MkDocumentPaneController &pane,
                                                           MkDocumentSaveAttempt attempt);
    // The cloud index's two steps after a Markdown cloud note was written, through this object's
    // index while it lasts; saves and Save As both index through them.
    MkCloudSavedNoteIndexing savedNoteIndexing();
    // Stores a medium beside a tracked note of the active cloud workspace; `handled` false for
    // any other pane, which then stores it itself.
    QCoro::Task<MkRelativeMediaWriteResult>
    writeTrackedRelativeMedia(MkDocumentPaneController &pane, QByteArray bytes, QString fileName,
                              QString mimeType);
    // A relative link or resource of a tracked cloud note, resolved through the worker's cache:
    // whether the link was handled here (false: the ordinary link handling takes it), the cached
    // copy's path (none, silently, when it cannot be had).
    QCoro::Task<bool> openTrackedRelativeMarkdownLink(MkDocumentPaneController &pane, QString target,
                                                      QString anchor);
    QCoro::Task<std::optional<QString>> resolveTrackedRelativeResource(MkDocumentPaneController &pane,
                                                                      QString reference);

    // Adding cloud workspaces: workspace ids, the cross-window registration claim, the six add
    // flows and the folder choices they make.
    struct RegistrationClaim
    {
        bool allowed = false;
        // The heartbeat goes before the connection it touches.
        std::unique_ptr<MkCloudRuntimeMailbox> mailbox;
        std::shared_ptr<MkSingleShotTimer> heartbeat;

        // Stops the heartbeat, removes the claim row and closes the connection; failures are
        // logged. Again: nothing.
        void release();
    };
    static constexpr std::chrono::seconds kRegistrationHeartbeat {2};
    static inline const QString kRegistrationBlockedByRemoval = QStringLiteral(
        "Wait for the other Mnemark window to finish removing this cloud workspace, then try "
        "adding it again.");
    // "<provider>-" and the FNV-1a hash of "<provider>:<account>:<root>" over UTF-16 units.
    static QString providerWorkspaceId(const QString &provider, const QString &account,
                                       const QString &root);
    // "onedrive-" and the hash of "<drive id>:<root item id>".
    static QString workspaceId(const QString &driveId, const QString &rootItemId);
    QCoro::Task<std::shared_ptr<RegistrationClaim>> beginWorkspaceRegistration(MkCloudWorkspaceConfig config);
    // Closes the documents, claims, stores, signs in, indexes and attaches the new workspace.
    // Failures after the claim reach the caller.
    QCoro::Task<void> registerProviderWorkspace(MkCloudWorkspaceConfig config,
                                                MkCloudProviderSession session);
    // The same steps, with the sign-in handed over only after both search indexes are open.
    QCoro::Task<void> registerOneDriveWorkspace(MkCloudWorkspaceConfig config,
                                                MkCloudProviderSession session);
    QCoro::Task<void> addOneDriveWorkspace();
    QCoro::Task<void> addDropboxWorkspace();
    QCoro::Task<void> addGoogleDriveWorkspace();
    QCoro::Task<void> addBaiduPanWorkspace();
    QCoro::Task<void> addWebDavWorkspace();
    QCoro::Task<void> addS3Workspace();
    // The dialogs of adding; in tests a page of their own.
    MkCloudSignInDialogs &signInDialogs();

    // The registry of this window: loaded once, shown in the view model and followed through an
    // observer; concurrent callers share one load. A window whose observer could not start
    // loads again at every call.
    QCoro::Task<MkCloudWorkspaceRegistry> ensureCloudWorkspaceRegistryLoaded();
    // Shows the registry start-up read and follows the file from then on; none: loads it.
    QCoro::Task<void> startCloudWorkspaceRegistryObservation(std::optional<MkCloudWorkspaceRegistry> registry);
    // A registry another window wrote: reconciled after the ones reported before it; only the
    // newest reaches the view model. The observer's callback.
    QCoro::Task<void> enqueueCloudWorkspaceRegistryReconciliation(MkCloudWorkspaceRegistry registry);
    // Finishes the removals that were committed but not completed, wherever they started; the
    // registry without those workspaces, even when a completion must be retried.
    QCoro::Task<MkCloudWorkspaceRegistry> recoverInterruptedWorkspaceRemovals(MkCloudWorkspaceRegistry registry);
    static constexpr std::chrono::seconds kRegistryPollInterval {15};
    static constexpr std::chrono::milliseconds kRegistryDebounce {200};
    static constexpr std::chrono::seconds kRemovalRecoveryRetry {2};
    static constexpr std::chrono::seconds kRemovalClaimRenewal {5};
    static inline const QString kRemovalClaimLost =
        QStringLiteral("The cloud workspace removal claim was lost.");
    static inline const QString kInvalidSnapshotDirectory =
        QStringLiteral("Invalid cloud runtime snapshot directory.");
    static inline const QString kRemovalFinishingElsewhere =
        QStringLiteral("Finishing cloud workspace removal in another window.");
    // The configuration's last active local workspace, else its first, else none.
    static std::optional<MkWorkspaceConfig> preferredLocalWorkspace(const MkAppConfig &config);
    // The registry without `removedIds`; a removed last active workspace gives way to none when
    // a local workspace is preferred, else to the first remaining cloud workspace.
    static MkCloudWorkspaceRegistry registryWithoutCloudWorkspaces(const MkCloudWorkspaceRegistry &registry,
                                                                  const QSet<QString> &removedIds,
                                                                  const MkAppConfig &config);
    bool hasRemovalRecoveryScheduled(const QString &workspaceId) const;
    // Whether this window follows the registry file.
    bool isObservingRegistry() const { return bool(m_registryObserver); }
    // Asks, then removes the workspace from this device under its mailbox's removal claim: its
    // sign-in, runtime data, cache, search index and registry entry. Cloud files stay.
    QCoro::Task<void> removeCloudWorkspace(MkCloudWorkspaceConfig workspace);

    // Ends all further work: closes the worker and releases the services. Again: nothing.
    QCoro::Task<void> dispose();
    bool isDisposed() const { return m_disposed; }

    // Browsing: folder listings from the worker's cache, opening items, recent cloud notes.
    static inline const QString kRuntimeUnavailableForWorkspace =
        QStringLiteral("The cloud runtime is unavailable for this workspace.");
    static inline const QString kOnlyTextFiles = QStringLiteral("Only text files can be opened.");
    static inline const QString kSignInToAccess =
        QStringLiteral("Sign in to access this cloud workspace.");
    static inline const QString kIndexedItemUnavailable = QStringLiteral(
        "This cloud item is no longer available. Refresh the cloud index and try again.");
    static inline const QString kRecentNoteUnavailable =
        QStringLiteral("This recent cloud note is no longer available.");
    static inline const QString kRecentCacheUnavailable =
        QStringLiteral("The cloud cache is not available yet.");
    // A listing older than this is shown and refreshed behind the user's back.
    static constexpr qint64 kDirectoryStaleMicroseconds = 30'000'000;
    // The controller's directory loader: the cached listing when the worker has one, else the
    // provider's through the worker.
    QCoro::Task<QList<MkCloudProviderItem>> loadDirectory(MkCloudWorkspaceConfig workspace,
                                                          MkCloudProviderSession session,
                                                          QString parentRemotePath,
                                                          QString parentItemId, bool forceRefresh);
    // The provider's listing through the worker; concurrent calls for one folder share a request.
    QCoro::Task<MkCloudDirectorySnapshot> refreshDirectory(QString parentItemId,
                                                           QString parentRemotePath,
                                                           MkCloudRuntimeClient *runtime);
    // None when the folder was never listed or no runtime serves the active workspace.
    QCoro::Task<std::optional<MkCloudDirectorySnapshot>>
    cachedDirectorySnapshot(QString parentRemotePath);
    QCoro::Task<void> openCachedDirectoryEntry(MkCloudDirectoryEntry entry);
    QCoro::Task<void> openCachedDirectoryEntryInNewTab(MkCloudDirectoryEntry entry);
    QCoro::Task<void> openCachedDirectoryEntryInSplitView(MkCloudDirectoryEntry entry);
    // A folder opens in the controller, a text file in the active pane.
    QCoro::Task<void> openItem(MkCloudProviderItem item);
    QCoro::Task<void> openItemInNewTab(MkCloudProviderItem item);
    QCoro::Task<void> openItemInSplitView(MkCloudProviderItem item);
    bool canOpenFile(const MkCloudProviderItem &item) const;
    QCoro::Task<void> openCloudItemInBrowser(QString webAddress);
    QCoro::Task<void> removeRecentDocument(MkRecentDocument entry);
    MkWorkspaceViewModel *workspaceViewModel() const { return m_dependencies.workspaceViewModel; }

    // Item operations the folder panel offers. Each asks what it needs, checks names here, hands
    // the change to the worker's outbox and brings open notes, the index and the listing up to
    // date; every outcome is one message. The optional folder values come from the panel while
    // it browses cached listings, else from the controller.
    void cutItemToClipboard(const MkCloudProviderItem &item);
    void copyItemToClipboard(const MkCloudProviderItem &item);
    // Into the folder `target`, or the current folder when none.
    bool canPasteInto(const std::optional<MkCloudProviderItem> &target) const;
    QCoro::Task<void> pasteIntoCurrentFolder();
    QCoro::Task<void> pasteClipboardInto(std::optional<MkCloudProviderItem> target);
    QCoro::Task<void> renameItem(MkCloudProviderItem item, std::optional<QStringList> existingNames,
                                 std::optional<QString> parentItemId,
                                 std::optional<QString> parentRemotePath,
                                 std::optional<QString> remotePath);
    QCoro::Task<void> deleteItem(MkCloudProviderItem item, std::optional<QString> remotePath);
    QCoro::Task<void> createFolderInCurrentFolder(std::optional<QStringList> existingNames,
                                                  std::optional<QString> parentItemId,
                                                  std::optional<QString> parentRemotePath);
    QCoro::Task<void> combineDailyNotes(QString parentItemId, QString parentRemotePath);
    // 1 to 255 UTF-16 units, not "." or "..", no final ".", none of " * : < > ? / \ |.
    static bool isValidCloudItemName(const QString &name);
    // The worker's error texts of a name taken and of a revision that moved on.
    static bool isNameConflictMessage(const QString &text);
    static bool isVersionConflictMessage(const QString &text);
    // The text before the last "/", empty when there is none.
    static QString parentRemotePathOf(const QString &remotePath);
    // A name without extension gets ".md".
    static QString sourceFileNameForCreation(const QString &name);
    // Activation and session restore.
    static inline const QString kRuntimeNotAvailable =
        QStringLiteral("The cloud runtime is not available.");
    static inline const QString kDocumentStatusUnreadable =
        QStringLiteral("The document cloud status could not be read.");
    static inline const QString kCloudSearchNotRebuilt =
        QStringLiteral("Could not rebuild cloud search index.");
    enum class SessionRestoreOutcome { restored, invalidCredential, temporarilyUnavailable, noCredential };
    static inline const QString kProviderNotSupported =
        QStringLiteral("This cloud workspace provider is not supported.");
    static inline const QString kConfigNotSaved = QStringLiteral("Could not save config");
    static constexpr std::array<std::chrono::seconds, 4> kSessionRestoreRetryDelays = {
        std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(30),
        std::chrono::seconds(60)};
    // Shows the workspace's folder, renews its sign-in and starts its worker. A second call for
    // a workspace whose activation is in flight gets that activation; activations run in order,
    // and one overtaken by a newer call does nothing.
    QFuture<void> activateWorkspace(MkCloudWorkspaceConfig workspace);
    // Switches the window from what it shows to the cloud workspace.
    QCoro::Task<void> activateCloudWorkspace(MkCloudWorkspaceConfig workspace);
    // Renews the session from the stored credential under the account's refresh lease; never
    // fails. A call while a restore of the workspace runs gets that restore's outcome.
    QFuture<SessionRestoreOutcome> restoreSession(MkCloudWorkspaceConfig workspace,
                                                  std::optional<qint64> activationGeneration = std::nullopt,
                                                  std::function<void()> onWaitingForPeer = {});
    void scheduleSessionRestore(const MkCloudWorkspaceConfig &workspace);
    bool hasSessionRestoreRetry() const { return bool(m_sessionRestoreRetryTimer); }
    int sessionRestoreRetryAttempt() const { return m_sessionRestoreRetryAttempt; }
    // Not connected, counts kept.
    void markSessionRestoreOffline(bool retrying);
    QCoro::Task<void> persistStartupWorkspaceKind(MkStartupWorkspaceKind kind);
    void reportUnsupportedStorageVersion(const MkUnsupportedStorageFormatVersionException &error);
    // Marks the workspace not signed in here; the active one loses its worker and session and is
    // shown disconnected.
    QCoro::Task<void> lockWorkspaceAuthorization(MkCloudWorkspaceConfig workspace);

    // Runtime events and remote changes.
    QCoro::Task<void> applyRemoteChanges(QList<MkCloudRemoteChange> changes);
    QCoro::Task<void> recordSynchronizedSnapshot(MkCloudSourceSnapshot snapshot);
    // Another window signed out of the workspace or found its credential invalid.
    QCoro::Task<void> applyPeerAuthorizationRevocation(MkCloudWorkspaceConfig workspace);
    // Handlers of shared-authorization events run one at a time in arrival order.
    void enqueueAuthorizationEvent(std::function<QCoro::Task<void>()> handler);
    static MkCloudProviderItem itemForRemoteChange(const MkCloudRemoteChange &change);
    static MkCloudProviderItem itemForDirectoryEntry(const MkCloudDirectoryEntry &entry);

    // The open-file working set: the resources (images, linked notes) a pane's cloud note uses.
    void setResourceRemotePaths(MkDocumentPaneController &pane, QSet<QString> remotePaths);
    // The set the worker keeps fresh: open notes and their resources.
    QSet<QString> openFileWorkingSetWithResources() const;

    // Reconnecting, logging out, the synchronization interval and the sync queue of the active
    // cloud workspace. Each reports only through messages.
    static inline const QString kWaitingForPeerReconnect =
        QStringLiteral("Waiting for another Mnemark instance to finish reconnecting.");
    static inline const QString kTemporarilyUnavailable = QStringLiteral(
        "The cloud workspace is temporarily unavailable. Mnemark will retry automatically.");
    static inline const QString kReconnectFailed =
        QStringLiteral("Could not reconnect to the cloud workspace.");
    static inline const QString kAuthorizationNotCleared =
        QStringLiteral("Could not clear the saved cloud authorization.");
    static inline const QString kSyncIntervalNotSaved =
        QStringLiteral("Could not save the synchronization interval.");
    static constexpr std::array<int, 6> kSyncIntervalPresets = {60, 120, 300, 600, 1800, 3600};
    static constexpr std::chrono::seconds kSyncQueueReadTimeout {2};
    // Renews the stored sign-in, else signs in again with the workspace's own account.
    QCoro::Task<void> reconnectActiveWorkspace();
    // Revokes and deletes the stored sign-in and shows the workspace signed out.
    QCoro::Task<void> logOutActiveWorkspace();
    // Asks how often the worker polls for remote changes, stores it and restarts the worker.
    QCoro::Task<void> configureActiveWorkspaceSyncInterval();
    // The sync queue dialog over the worker's queue and diagnostics; completes when it closed.
    QCoro::Task<void> showCloudSyncQueue();
    // "Every <s> seconds", "Every minute", "Every <m> minutes".
    static QString syncIntervalDurationLabel(int seconds);

    // Conflicts: the dialogs of the active worker's conflicted item changes, then card ratings,
    // then notes, one sequence at a time; the sync queue's Resolve.
    QCoro::Task<void> showPendingCloudConflicts();

Q_SIGNALS:
    void activeDocumentSyncStatusChanged();
    void backgroundActivationRequested(const QString &workspaceId);

private:
    struct PendingReviewImport
    {
        QString indexPath;
        qint64 reviewStoreGeneration = 0;
        std::shared_ptr<MkCloudReviewEventStore> store;
        QString workspaceId;
    };

    // Shared accessors.
    const MkCloudProviderModule *findProviderModule(const QString &providerId) const;
    // Raises the registry's unsupported-provider error.
    const MkCloudProviderModule &providerModule(const QString &providerId) const;
    std::optional<QString> activeCloudWorkspaceId() const;
    void showMessage(const QString &message) const;
    void bumpCloudStateRevision();
    void resetSyncStatus();

    // Runtime part.
    int savedSyncIntervalChoice(const MkCloudWorkspaceConfig &workspace) const;
    int defaultSyncIntervalSeconds(const MkCloudWorkspaceConfig &workspace) const;
    QCoro::Task<MkCloudRuntimeClient *> startCloudRuntime(MkCloudWorkspaceConfig workspace);
    QCoro::Task<void> applyInitialStatus(std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                         QString workspaceId);
    void handleCloudRuntimeEvent(const MkCloudRuntimeEvent &event);
    void handleNetworkAvailabilityChanged(bool available);
    QCoro::Task<void> reattachActiveSession(std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                            MkCloudWorkspaceConfig workspace);
    // What the worker's attachProviderSession takes.
    static QVariantMap sessionAttachment(const MkCloudProviderSession &session);
    void handleAppResumed();

    // Activation, restore and event parts.
    QCoro::Task<void> runActivation(MkCloudWorkspaceConfig workspace, qint64 generation);
    QCoro::Task<SessionRestoreOutcome> restoreSessionOnce(MkCloudWorkspaceConfig workspace,
                                                          qint64 generation,
                                                          std::function<void()> onWaitingForPeer);
    QCoro::Task<SessionRestoreOutcome> restoreSessionUnderLease(MkCloudWorkspaceConfig workspace,
                                                                qint64 generation);
    QCoro::Task<void> discardInvalidAuthorization(MkCloudWorkspaceConfig workspace);
    QCoro::Task<void> reconcileOpenRemoteChanges(QList<MkCloudRemoteChange> changes,
                                                 std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                                 MkCloudWorkspaceConfig workspace);
    QCoro::Task<void> importReviewHistoryOfActiveWorkspace();
    // The handler runs in the authorization chain if the workspace is still the active one then.
    void enqueueWhileActive(QString workspaceId,
                            std::function<QCoro::Task<void>(MkCloudWorkspaceConfig active)> handler);
    // Stops the cloud index and reopens the search index without a cloud workspace.
    QCoro::Task<void> releaseCloudIndex();
    // The active workspace without its session: shown disconnected, nothing pending.
    QCoro::Task<void> showWorkspaceSignedOut(MkCloudWorkspaceConfig workspace);
    // The active workspace once activated and connected, else none after saying why.
    QCoro::Task<std::optional<MkCloudWorkspaceConfig>> activateForCloudSearch(QString action);
    void applyOpenFileWorkingSet();
    void disposeNotifiers();

    // Calls into the parts of conflicts, recent documents and the registry, which fill them.
    virtual QCoro::Task<void> handleCloudConflict(MkCloudRuntimeEvent event);
    virtual QCoro::Task<void> showPendingDocumentConflicts();
    virtual QCoro::Task<void> persistRecentDocuments(QString workspaceId);
    virtual QCoro::Task<void> refreshCloudWorkspaceRegistryObservation();
    // Removal recovery timers, the registry observer and the reconciliation chain.
    virtual QCoro::Task<void> disposeRegistryObservation();

    // Conflicts part. A sequence shows one dialog per conflict of its kind, oldest first, and
    // ends when the user cancels, the active worker changes or a resolution fails.
    enum class ConflictKind { document, cardRating, itemMutation };
    QCoro::Task<void> showPendingCardRatingConflicts();
    QCoro::Task<void> showPendingItemMutationConflicts();
    QCoro::Task<void> runConflictSequence(ConflictKind kind);
    // One dialog and its resolution; false ends the sequence.
    QCoro::Task<bool> resolveNextDocumentConflict(std::shared_ptr<MkCloudRuntimeHandle> runtime);
    QCoro::Task<bool> resolveNextCardRatingConflict(std::shared_ptr<MkCloudRuntimeHandle> runtime);
    QCoro::Task<bool> resolveNextItemMutationConflict(std::shared_ptr<MkCloudRuntimeHandle> runtime);
    QCoro::Task<void> applyConflictResolution(MkCloudConflictChoice choice,
                                              MkCloudDocumentConflict conflict,
                                              MkCloudConflictResolutionReceipt receipt);
    QCoro::Task<void> applyRemoteDeletionResolution(MkCloudConflictChoice choice,
                                                    MkCloudDocumentConflict conflict,
                                                    MkCloudConflictResolutionReceipt receipt,
                                                    MkCloudWorkspaceConfig workspace);
    // The runtime is still the one serving the active workspace.
    bool isActiveConflictRuntime(const std::shared_ptr<MkCloudRuntimeHandle> &runtime) const;
    // The active workspace's provider name, "Cloud" without one.
    QString activeProviderDisplayName() const;
    bool m_showingConflicts = false;

    // Registry part.
    QCoro::Task<MkCloudWorkspaceRegistry> initializeCloudWorkspaceRegistry();
    QCoro::Task<void> startRegistryObserver(MkCloudWorkspaceRegistry registry);
    // Keeps the workspace open here listed, first, and active when the registry dropped it.
    void applyCloudWorkspaceRegistry(const MkCloudWorkspaceRegistry &registry);
    // True when nothing is left to do for the workspace, false when it must be tried again.
    QCoro::Task<bool> recoverCommittedWorkspaceRemoval(MkCloudWorkspaceConfig config);
    void scheduleCommittedWorkspaceRemovalRecovery(MkCloudWorkspaceConfig config);
    // Empties the operation store and deletes the cache's "snapshots" folder; the folder and
    // "operations.sqlite", which holds the removal's state row, stay.
    void purgeWorkspaceRuntimeData(const QString &runtimeDirectory);
    // The default configuration when it cannot be read.
    QCoro::Task<MkAppConfig> loadLocalConfigForRemovalRecovery();
    QString workspaceRemovalRecoverySourceId(const QString &workspaceId) const;
    QCoro::Task<void> deleteWorkspaceIndex(QString workspaceId);
    // Renews the removal claim every 5 s; a renewal that changes no row sets `claimLost`.
    std::shared_ptr<MkSingleShotTimer> startRemovalClaimRenewal(MkCloudRuntimeMailbox &mailbox,
                                                                qint64 generation, QString source,
                                                                std::shared_ptr<bool> claimLost);

    // Lifecycle part.
    QCoro::Task<void> runReviewImport(PendingReviewImport request);
    void finishReviewImport(quint64 importId);

    // Browsing part.
    using CachedFileOpener = std::function<QCoro::Task<void>(MkCloudCachedFile file)>;
    struct DirectoryRefresh
    {
        quint64 id = 0;
        QFuture<MkCloudDirectorySnapshot> result;
    };
    QCoro::Task<void> openDocumentItem(MkCloudProviderItem item, CachedFileOpener open,
                                       std::optional<QString> remotePath);
    QCoro::Task<void> openIndexedDocumentWith(QString indexPath, CachedFileOpener open);
    QCoro::Task<void> validateOpenedCloudFile(MkCloudCachedFile cachedFile, MkCloudProviderItem item,
                                              MkCloudRuntimeClient *runtime,
                                              MkCloudWorkspaceConfig workspace);
    void refreshDirectoryInBackground(QString parentItemId, QString parentRemotePath,
                                      MkCloudRuntimeClient *runtime);
    QCoro::Task<void> openIndexedDirectoryUnguarded(MkCloudWorkspaceConfig workspace, QString path);
    QString controllerParentRemotePath() const;
    CachedFileOpener defaultCachedFileOpener();

    // Item operations part.
    QString remotePathForChild(const QString &name) const;
    QString controllerParentItemId() const;
    // Ignoring case; without `existingNames` against the controller's items.
    bool folderContains(const QString &name, const std::optional<QStringList> &existingNames,
                        const std::optional<QString> &excludingItemId) const;
    // The entry's name, else "<base> copy<ext>", "<base> copy 2<ext>", ... free in the folder.
    QString availableCopyName(const MkCloudDirectoryEntry &entry) const;
    // The trimmed name, or none when cancelled or the page went.
    QCoro::Task<std::optional<QString>> promptForCreationName(QString initialName, QString title,
                                                              std::optional<QString> confirmLabel = std::nullopt);
    QCoro::Task<bool> confirmItemDeletion(QString name);
    void setFolderClipboard(const MkCloudProviderItem &item, MkCloudFolderClipboardOperation operation);
    // The revision an open note tracks for the item, else the listing's.
    std::optional<QString> itemRevision(const MkCloudProviderItem &item,
                                        const MkCloudWorkspaceConfig &workspace) const;
    // An empty file or a folder through the worker; none after showing `existsText` for a name
    // taken, else `failedText`.
    QCoro::Task<std::optional<MkCloudItemMutationReceipt>>
    createThroughWorker(MkCloudRuntimeClient *runtime, bool isFolder, QString parentRemotePath,
                        QString parentItemId, QString name, QString existsText, QString failedText);
    // The controller reloads its cached listing when ready; otherwise the panel is told to.
    QCoro::Task<void> refreshListingAfterChange();

    // Daily notes and relative links and media parts.
    struct ResolvedCloudDailyNote
    {
        MkCloudWorkspaceConfig workspace;
        // Kept alive while the note is worked on.
        std::shared_ptr<MkCloudRuntimeHandle> runtime;
        MkCloudDirectoryEntry entry;
        // Set when this resolution created the note.
        std::optional<MkCloudItemMutationReceipt> receipt;
    };
    struct CloudMediaFolder
    {
        QString itemId;
        QString remotePath;
    };
    // Today's note, created with its folder when missing; none after a message was shown.
    QCoro::Task<std::optional<ResolvedCloudDailyNote>> resolveTodayDailyNote();
    QCoro::Task<bool> openDailyNoteEntry(MkCloudDirectoryEntry entry, MkCloudWorkspaceConfig workspace);
    // The first entry of the listing whose name equals `name` ignoring case.
    static std::optional<MkCloudDirectoryEntry> entryNamed(const std::optional<MkCloudDirectorySnapshot> &listing,
                                                           const QString &name);
    static MkCloudDirectoryEntry entryForRemoteChange(const MkCloudRemoteChange &change);
    // The active runtime while it serves the workspace, else none.
    std::shared_ptr<MkCloudRuntimeHandle> runtimeServing(const QString &workspaceId) const;
    // The file at the normalised remote path, walked from the root through cached listings (the
    // provider's when a segment is missing and a session exists); none when missing or a folder.
    QCoro::Task<std::optional<MkCloudDirectoryEntry>>
    findCloudFileAlongPath(QString path, MkCloudWorkspaceConfig workspace,
                           std::shared_ptr<MkCloudRuntimeHandle> runtime);
    QSet<QString> resourceRemotePaths(const MkDocumentPaneController &pane) const;
    // The media folder at the remote path ("" the root), made where missing.
    QCoro::Task<CloudMediaFolder> ensureCloudMediaDirectory(QString path,
                                                            std::shared_ptr<MkCloudRuntimeHandle> runtime,
                                                            MkCloudWorkspaceConfig workspace);
    // The last segment, without characters providers refuse and trailing dots; "media" when
    // nothing is left.
    static QString cloudMediaFileName(const QString &suggested);
    // `name`, else "<stem>_2<ext>", "<stem>_3<ext>", ... not among `names` ignoring case.
    static QString availableCloudMediaName(const QString &name, const QStringList &names);

    // Document actions part.
    QCoro::Task<bool> openCreatedDocumentReceipt(MkCloudItemMutationReceipt receipt,
                                                 MkCloudWorkspaceConfig workspace);
    QCoro::Task<std::optional<MkCloudSaveFolderSelection>>
    selectCloudSaveAsFolder(MkCloudRuntimeClient *runtime, MkCloudWorkspaceConfig workspace);

    // Shared authorization part.
    QString coordinationDatabasePath(const QString &runtimeDirectory) const;
    QCoro::Task<std::unique_ptr<MkCloudProviderRequestCoordinator>>
    openRefreshLeaseCoordinator(MkCloudWorkspaceConfig workspace);
    // Opens the workspace's mailbox as this window, creating its folder.
    QCoro::Task<std::unique_ptr<MkCloudRuntimeMailbox>> openAuthorizationMailbox(QString workspaceId);
    QString processIdText() const;

    // Adding part.
    QCoro::Task<std::optional<MkCloudFolderSelection>>
    selectProviderFolder(MkProviderFolderPickerDialog::LoadChildren loadChildren, QString rootItemId,
                         QString rootName);
    QCoro::Task<std::optional<MkCloudFolderSelection>> selectFolder(OneDriveIdentity identity,
                                                                   MkCloudProviderSession session);
    QCoro::Task<QString> dropboxPathForItem(DropboxSession session, QString itemId);
    QWidget *dialogParent() const;
    // Confirmation, then a true "yes"; anything else ends a flow.
    QCoro::Task<bool> confirmAdding(QString providerName);
    // One message for a failed add flow: the provider's own text, else `fallback`; nothing for a
    // cancelled browser sign-in.
    void showAddFailure(std::exception_ptr failure,
                        const std::function<std::optional<QString>(std::exception_ptr)> &providerMessage,
                        const QString &signInFallback, const QString &fallback);
    // The registration steps, which OneDrive runs in an order of its own: the registry's new
    // list, the view model switched to it, both search indexes, and the Files tab.
    QCoro::Task<QList<MkCloudWorkspaceConfig>> storeRegisteredWorkspace(MkCloudWorkspaceConfig config);
    void showRegisteredWorkspace(const MkCloudWorkspaceConfig &config,
                                 const QList<MkCloudWorkspaceConfig> &persisted);
    QCoro::Task<std::shared_ptr<SearchIndex>> openRegisteredWorkspaceIndexes(QString workspaceId);
    void finishRegistration();
    // Reconnect, log out and sync interval part.
    QCoro::Task<bool> sessionMatchesWorkspace(MkCloudWorkspaceConfig workspace,
                                              MkCloudProviderSession session);
    QList<MkCloudSyncIntervalChoice> syncIntervalChoices(const MkCloudWorkspaceConfig &workspace,
                                                         int saved) const;
    QString syncIntervalChoiceLabel(const MkCloudWorkspaceConfig &workspace, int value) const;
    // The worker restarted with the workspace's new settings, the session attached again.
    QCoro::Task<void> restartCloudRuntimeWithSession(MkCloudWorkspaceConfig workspace);

    std::unique_ptr<MkCloudSignInDialogs> m_signInDialogs;
    QPointer<QWidget> m_signInDialogsPage;

    MkCloudWorkspaceActionsDependencies m_dependencies;
    const MkClock &m_clock;
    const MkTimerFactory &m_timers;
    const quint64 m_identityHash;

    MkCloudValueNotifier<qint64> m_cloudStateRevision {0};
    MkCloudValueNotifier<MkCloudSyncStatus> m_syncStatus;
    MkCloudValueNotifier<std::optional<MkCloudDocumentSyncStatus>> m_activeDocumentSyncStatus;
    MkCloudValueNotifier<std::optional<MkCloudFolderClipboard>> m_folderClipboard;
    MkCloudValueNotifier<QSet<QString>> m_authorizedWorkspaceIds;
    MkCloudValueNotifier<QSet<OpeningItem>> m_openingItems;

    std::unique_ptr<MkCloudWorkspaceController> m_controller;
    // Only when no registry was handed in; the modules' hooks act on the services it owns.
    std::unique_ptr<MkLoopbackBrowserSignIn> m_defaultBrowserSignIn;
    // Shared with the add flows that wait on a sign-in, which may outlive the actions.
    std::shared_ptr<MkCloudBuiltInProviderModules> m_builtInProviderModules;
    std::shared_ptr<MkCloudProviderRegistry> m_providerRegistry;
    std::unique_ptr<MkCloudFileCache> m_fileCache;
    std::unique_ptr<MkCloudIndexController> m_localIndexController;
    std::unique_ptr<MkNetworkConnectivityMonitor> m_networkConnectivityMonitor;

    std::optional<MkCloudProviderSession> m_activeSession;
    std::optional<QString> m_activeSessionWorkspaceId;
    std::optional<QString> m_activeSessionProvider;
    // Each keeps the runtime it reads through alive while an import of it may run.
    std::shared_ptr<MkCloudRuntimeReviewEventStore> m_activeReviewEventStore;
    std::shared_ptr<MkCloudRuntimeHandle> m_cloudRuntime;
    QList<QMetaObject::Connection> m_runtimeEventSubscription;
    qint64 m_activationGeneration = 0;
    QFuture<void> m_reviewImport;
    quint64 m_reviewImportId = 0;
    std::optional<PendingReviewImport> m_pendingReviewImport;
    std::unique_ptr<MkSingleShotTimer> m_sessionRestoreRetryTimer;
    int m_sessionRestoreRetryAttempt = 0;
    QSet<QString> m_openFileRemotePaths;
    qint64 m_reviewStoreGeneration = 0;
    qint64 m_documentSyncStatusGeneration = 0;
    std::optional<QString> m_documentSyncStatusKey;
    bool m_networkAvailable = true;
    bool m_disposed = false;

    // Browsing part: refreshes in flight by workspace id, NUL and folder path.
    QHash<QString, DirectoryRefresh> m_directoryRefreshes;
    quint64 m_nextDirectoryRefreshId = 0;
    // Activation, restore and event state.
    // Each in-flight entry with the token of the work that made it, which alone removes it.
    QHash<QString, std::pair<quint64, QFuture<void>>> m_activations;
    MkSerialChain m_activationChain;
    QHash<QString, std::pair<quint64, QFuture<SessionRestoreOutcome>>> m_sessionRestores;
    quint64 m_inFlightToken = 0;
    MkSerialChain m_authorizationEventChain;
    std::vector<std::pair<QPointer<MkDocumentPaneController>, QSet<QString>>> m_resourceRemotePathsByPane;

    // Registry part: the registry last applied, its observer, the load in flight, the
    // reconciliation queue and the pending retries of removal completions.
    std::optional<MkCloudWorkspaceRegistry> m_registry;
    std::unique_ptr<MkCloudWorkspaceRegistryObserver> m_registryObserver;
    std::optional<QFuture<MkCloudWorkspaceRegistry>> m_registryLoad;
    quint64 m_registryLoadToken = 0;
    MkSerialChain m_registryReconciliation;
    qint64 m_registryReconciliationGeneration = 0;
    std::map<QString, std::unique_ptr<MkSingleShotTimer>> m_removalRecoveryTimers;
    QSet<QString> m_removalRecoveriesInProgress;
    // Workspaces whose renewed sign-in could not be stored and that were told so.
    QSet<QString> m_unsavedRenewalShown;
};

template <typename T>
QCoro::Task<T> MkCloudWorkspaceActions::withProviderRefreshLease(MkCloudWorkspaceConfig workspace,
                                                                 std::function<QCoro::Task<T>()> action,
                                                                 std::function<void()> onWaiting)
{
    std::unique_ptr<MkCloudProviderRequestCoordinator> coordinator =
        co_await openRefreshLeaseCoordinator(std::move(workspace));
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await coordinator->runRefresh<void>(std::move(action), std::move(onWaiting));
        } catch (...) {
            failure = std::current_exception();
        }
        coordinator->close();
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        std::optional<T> result;
        try {
            result.emplace(co_await coordinator->runRefresh<T>(std::move(action), std::move(onWaiting)));
        } catch (...) {
            failure = std::current_exception();
        }
        coordinator->close();
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return std::move(*result);
    }
}
