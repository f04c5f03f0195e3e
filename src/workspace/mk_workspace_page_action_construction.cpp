// The workspace page's actions: what its menus, keys and panels call, built last, over the
// objects the rest of its construction made.

#include "workspace/mk_workspace_page.h"
#include "workspace/mk_workspace_page_objects.h"

#include "srs/review_summary/mk_review_summary_controller.h"

#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"
#include "config/mk_app_config_observer.h"
#include "config/mk_app_config_store.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/pane/mk_document_autosave_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/mk_editor/mk_document_workspace_request.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "logging/mk_app_log_catch.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"
#include "logging/mk_detached_task.h"
#include "platform/app/mk_app_activity_controller.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/credential_storage/mk_secure_credential_storage.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "search/controller/mk_note_search_controller.h"
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "onboarding/mk_onboarding_page.h"
#include "spell_check/mk_custom_dictionary_controller.h"
#include "srs/dialogs/mk_card_id_collision_dialog.h"
#include "srs/dialogs/mk_review_history_maintenance_dialog.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/scheduling/mk_review_engine.h"
#include "todo/mk_todo_reminder_service.h"
#include "workspace/actions/mk_todo_reminder_navigation_actions.h"
#include "ui/mermaid/mk_pictavia_svg_picture_factory.h"
#include "ui/media/mk_audio_recorder_bar.h"
#include "ui/media/mk_insert_image_url_dialog.h"
#include "ui/media/mk_qt_audio_recorder.h"
#include "ui/mk_qt_file_dialogs.h"
#include "ui/mk_qt_window_manager.h"
#include "ui/note_editor/mk_unsaved_changes_dialog.h"
#include "ui/note_export/mk_note_export_controller.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/helpers/mk_launch_task.h"
#include "workspace/helpers/mk_workspace_page_rules.h"
#include "workspace/actions/mk_workspace_help_actions.h"
#include "workspace/actions/mk_summon_hot_key_actions.h"
#include "workspace/actions/mk_workspace_key_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/actions/mk_workspace_startup_config_actions.h"
#include "workspace/controller/mk_image_viewer_controller.h"
#include "workspace/controller/mk_workspace_document_lifecycle_controller.h"
#include "workspace/controller/mk_workspace_document_pane_factory.h"
#include "workspace/controller/mk_workspace_document_scope_controller.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_layout_controller.h"
#include "workspace/controller/mk_workspace_lifecycle_controller.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_mobile_back_actions.h"
#include "workspace/mk_workspace_core_bindings.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/mk_workspace_view_model_connector.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>

#include <QCoroFuture>

namespace {

// The system's folder picker.
QCoro::Task<std::optional<QString>> chooseFolderWithDialog(QPointer<QWidget> parent, QString title)
{
    // The dialog is modal and nothing here is awaited, so the task has its result by the time the
    // call returns. Qt gives an empty string when the user cancels, and that becomes nullopt, so a
    // caller that gets a value has a real choice. A parent destroyed beforehand reads as null
    // through the QPointer, and the dialog then opens without one.
    const QString folder = QFileDialog::getExistingDirectory(parent, title);
    co_return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

// Writes what both coordinators buffered; each failure is reported by its own coordinator, and
// neither stops the other.
QCoro::Task<void> flushReviewEvents(QPointer<ReviewCoordinator> local,
                                    MkCloudWorkspaceReviewCoordinator *cloud)
{
    // Either coordinator may be absent, and the missing one is skipped. The local one is tested
    // through a QPointer, but the cloud one is a raw pointer that is first used after the local
    // wait, so its owner must keep it alive until this task ends.
    if (local) {
        const QFuture<bool> written = local->flushPendingReviewEvents();
        co_await mkAwaitAndLog(QStringLiteral("review"),
                               QStringLiteral("Could not write review events"), written);
    }
    // This starts only once the local write has finished, so the two writes never overlap.
    if (cloud != nullptr) {
        co_await mkAwaitAndLog(QStringLiteral("review"),
                               QStringLiteral("Could not write review events"),
                               cloud->flushPendingReviewEvents());
    }
}

} // namespace

// Builds the objects in dependency order. A dependency passed as a raw pointer or dereferenced in
// place is read immediately, so it must already exist; one reached through a lambda is read when
// the lambda runs, which is how objects assigned further down can be named early. When moving a
// block, check which of the two forms each of its dependencies uses. The lambdas capture the page
// itself, so none of them may run after the page is gone.
void MkWorkspacePage::constructActions()
{
    ActiveEditorActionsDependencies active;
    // The editor shown is looked up on each call, since it can change or be missing between two
    // commands. The stated return type turns the widget pointer into the state interface that the
    // actions work with, and a null stays null.
    active.activeAnswerEditor = [this]() -> ReviewCardBackEditorState * {
        return shownAnswerEditor();
    };
    active.isDocumentInteractionVisible = [this] { return isDocumentInteractionVisible(); };
    active.activeInteractionPane = [this] { return activeInteractionController(); };
    // The active pane is picked when the save is asked for, not when the slot is filled. Awaiting
    // inside a coroutine of its own drops whatever saveNow yields, which gives the plain void task
    // declared here.
    active.saveActiveDocument = [this]() -> QCoro::Task<void> {
        co_await autosave().saveNow(activeController());
    };
    assign(m_objects->activeEditorActions, std::make_unique<ActiveEditorActions>(std::move(active)),
           "activeEditorActions");

    // One context serves both the note export and the PDF export. It is therefore passed on
    // without std::move in both places: moving it into the first controller would leave the second
    // with emptied functions.
    NoteExportCommandContext exportContext;
    exportContext.contextGetter = [this] { return context(); };
    exportContext.activeControllerGetter = [this] { return activeController(); };
    exportContext.initialDirectoryGetter = [this] { return exportFolder(); };
    exportContext.showMessage = [this](const QString &message) { showMessage(message); };
    // The dialogs, file access and picture factory are read once, here, unlike the getters above.
    // The editor services must have theirs set before this point, as a later replacement would not
    // reach the export controllers through this context.
    exportContext.fileDialogs = m_objects->editorServices->fileDialogs;
    exportContext.files = m_services.safeFiles;
    exportContext.svgPictures = m_objects->editorServices->svgPictures;
    assign(m_objects->noteExportController, std::make_unique<NoteExportController>(exportContext),
           "noteExportController");
    assign(m_objects->pdfExportController,
           std::make_unique<PdfExportController>(exportContext, m_services.pdfSettingsPrompt),
           "pdfExportController");

    // The connector needs the file actions and the cloud actions, which are assigned further down,
    // so it receives functions that fetch them on use. The core bindings, document actions and
    // split controller are dereferenced at once and must exist by now. Until this method has
    // finished, nothing should trigger a connector route that leads to the file or cloud actions.
    assign(m_objects->viewModelConnector,
           std::make_unique<WorkspaceViewModelConnector>(
               *m_objects->coreBindings, *m_objects->documentActions,
               [this]() -> WorkspaceFileActions & { return fileActions(); },
               [this]() -> MkCloudWorkspaceActions & {
                   return required(m_objects->cloudWorkspaceActions, "cloudWorkspaceActions");
               },
               *m_objects->editorSplitController,
               [this](const QString &path) {
                   // The callback returns nothing, so no caller could await the task. It runs
                   // detached, with a message and a log category of its own for the case that it
                   // fails.
                   mkRunDetached(session().openFileInNewTab(path),
                                 QStringLiteral("Could not open a new tab"),
                                 QStringLiteral("file-open"));
               },
               [this] { return closeWorkspace(); },
               [this](const QString &nodeId) {
                   // The pane is looked up at the time of the request, and without an active pane
                   // the request is dropped.
                   if (MkDocumentPaneController *pane = activeController()) {
                       pane->scrollToNode(nodeId);
                   }
               }),
           "viewModelConnector");

    // A window manager of the page's own is made only when the services supply none. It is given
    // the window that holds the page at this moment, so the page should already sit in its final
    // window when the actions are constructed.
    if (!m_services.windowManager) {
        m_objects->ownWindowManager = std::make_unique<MkQtWindowManager>(*window());
    }
    // This pointer owns nothing: it refers either to the supplied manager or to the one kept in
    // m_objects. It has to be set before the lifecycle dependencies below, which copy its value.
    m_windowManager =
        m_services.windowManager ? m_services.windowManager : m_objects->ownWindowManager.get();

    WorkspaceLifecycleControllerDependencies lifecycle;
    lifecycle.viewModel = m_objects->workspaceViewModel.get();
    lifecycle.documents = m_objects->documentsController.get();
    lifecycle.activity = m_objects->activityController.get();
    lifecycle.windowManager = m_windowManager;
    // Fetched at each call instead of being copied like the pointers above, so the controller sees
    // whatever object the slot holds at that time.
    lifecycle.openedNoteActions = [this] { return m_objects->openedNoteActions.get(); };
    lifecycle.isMounted = [this] { return isMounted(); };
    lifecycle.syncRoot = [this](QString root, WorkspaceSyncReason reason) {
        return searchController().syncRoot(std::move(root), reason);
    };
    lifecycle.flushAutosave = [this] { return autosave().flushAll(); };
    // Both review coordinators are assigned near the end of this method, so their pointers are
    // read when the flush runs. Copying them here would store two nulls for good. A flush that
    // comes before they exist finds nothing to write and simply completes.
    lifecycle.flushReviewEvents = [this]() -> QCoro::Task<void> {
        return flushReviewEvents(m_objects->reviewCoordinator.get(),
                                 m_objects->cloudReviewCoordinator.get());
    };
    lifecycle.shutdownLogger = m_services.shutdownLogger;
    // The lifecycle controller exists before the review session does, so an activity change can
    // arrive while there is no session. It is then ignored, and nothing is lost by that: once the
    // session is made below, its timing is set from the activity controller's current state.
    lifecycle.reviewTimingActive = [this](bool active) {
        if (m_objects->reviewSession) {
            m_objects->reviewSession->setElapsedTimingActive(active);
        }
    };
    assign(m_objects->lifecycleController,
           std::make_unique<WorkspaceLifecycleController>(std::move(lifecycle)),
           "lifecycleController");

    // The editors' two slots that need objects built since.
    m_objects->editorServices->onOpenAnchor = [this](const QString &path,
                                                     const std::optional<QString> &anchor) {
        // The editor expects no result from this slot, so the task is detached and a failure is
        // reported under the link's own message.
        mkRunDetached(m_objects->documentActions->openAnchor(path, anchor),
                      QStringLiteral("Could not open the link"), QStringLiteral("file-open"));
    };
    m_objects->editorServices->onWorkspaceRequest = [this](
                                                        const MkDocumentWorkspaceRequest &request) {
        mkRunDetached(openedNoteActions().handleWorkspaceRequest(request),
                      QStringLiteral("Could not run the editor's request"),
                      QStringLiteral("workspace"));
    };

    // The file actions and the cloud actions need each other. The cycle is broken by lambdas on
    // both sides: leaveCloudWorkspace reaches the cloud actions only when it runs, and the cloud
    // dependencies below fetch the file actions through a getter. Either one turned into a direct
    // pointer would tie the two to a fixed order of construction.
    WorkspaceFileActionsDependencies files;
    files.context = [this] { return context(); };
    files.viewModel = m_objects->workspaceViewModel.get();
    files.configStore = m_objects->appConfigStore.get();
    // The stored active workspace is cleared before the runtime is shut off, and the second step
    // waits for the first. If clearing throws, the runtime is left running. The coroutine reads
    // the captured page again after its first wait, so the function object that holds this lambda
    // must live until the task is done.
    files.leaveCloudWorkspace = [this]() -> QCoro::Task<void> {
        co_await m_objects->cloudWorkspaceStore->clearActiveWorkspaceIfPresent();
        co_await m_objects->cloudWorkspaceActions->deactivateCloudRuntime();
    };
    files.closeAllDocumentsForWorkspaceSwitch = [this] {
        return session().closeAllDocumentsForWorkspaceSwitch();
    };
    files.openActiveWorkspaceIndex = [this](bool syncOnOpen) {
        return searchController().openActiveWorkspaceIndex(syncOnOpen);
    };
    files.syncRoot = [this](QString root, WorkspaceSyncReason reason) {
        return searchController().syncRoot(std::move(root), reason);
    };
    // A picker from the services takes precedence over the system dialog. The choice between the
    // two is made once, here, while the parent widget for the dialog is looked up each time a
    // folder is asked for.
    files.chooseFolder = m_services.chooseFolder
                             ? m_services.chooseFolder
                             : [this](QString title) {
                                   return chooseFolderWithDialog(context(), std::move(title));
                               };
    files.showMessage = [this](const QString &message) { showMessage(message); };
    files.activePane = [this] { return activeController(); };
    files.confirmCloseIfDirty = [this](bool refreshSearchIndexAfterSave) {
        return openedNoteActions().confirmCloseIfDirty(refreshSearchIndexAfterSave);
    };
    // Opening a path yields a result that this slot has no use for, so the task is wrapped to
    // finish without one. It can still be awaited, unlike the detached openings above.
    files.openPath = [this](QString path) {
        return mkDiscardTaskResult(m_objects->documentActions->openPath(std::move(path)));
    };
    files.openFileInNewTab = [this](QString path) {
        return session().openFileInNewTab(std::move(path));
    };
    files.showDocumentPage = [this] { surfaceController().showDocumentPage(); };
    // The index updates go through the page's search controller, the same one the daily note
    // actions use below, so file changes from both sides end up in one index.
    files.upsertPath = [this](QString path) { return searchController().upsertPath(std::move(path)); };
    files.removePath = [this](QString path, bool recursive) {
        return searchController().removePath(std::move(path), recursive);
    };
    files.syncSubtree = [this](QString path) {
        return searchController().syncSubtree(std::move(path));
    };
    files.safeFiles = m_services.safeFiles;
    files.isMounted = [this] { return isMounted(); };
    // The question carries only the path about to be moved, while the reconciliation that follows
    // takes both source and destination. Both go to the document session, which deals with the
    // documents open under that path.
    files.confirmLocalPathMove = [this](QString path) {
        return session().confirmLocalPathMove(std::move(path));
    };
    files.reconcileLocalPathMove = [this](QString sourcePath, QString destinationPath) {
        return session().reconcileLocalPathMove(std::move(sourcePath), std::move(destinationPath));
    };
    assign(m_objects->workspaceFileActions,
           std::make_unique<WorkspaceFileActions>(std::move(files)), "workspaceFileActions");
    // The view model, the stores and the document open controller are taken as raw pointers, so
    // they must be in place by now and outlive the cloud actions.
    MkCloudWorkspaceActionsDependencies cloud;
    cloud.workspaceViewModel = m_objects->workspaceViewModel.get();
    cloud.appConfigStore = m_objects->appConfigStore.get();
    cloud.cloudWorkspaceStore = m_objects->cloudWorkspaceStore.get();
    cloud.documentOpenController = m_objects->cloudDocumentOpenController.get();
    cloud.currentContext = [this]() -> QObject * { return context(); };
    // The other half of the cycle with the file actions: the getter returns the slot's pointer at
    // the time of the call.
    cloud.workspaceFileActions = [this] { return m_objects->workspaceFileActions.get(); };
    cloud.closeAllDocumentsForWorkspaceSwitch = [this] {
        return session().closeAllDocumentsForWorkspaceSwitch();
    };
    cloud.openActiveWorkspaceIndex = [this](bool syncOnOpen) {
        return searchController().openActiveWorkspaceIndex(syncOnOpen);
    };
    cloud.openWorkspaceIndex = [this](QString workspaceId) {
        return searchController().openWorkspaceIndex(std::move(workspaceId));
    };
    cloud.openCachedMarkdownFile = [this](MkCloudCachedFile file) {
        return session().openMkCloudCachedFile(std::move(file));
    };
    // Here the lambda is a coroutine, where its neighbours just return the session's task:
    // awaiting drops the result and gives the void task the slot declares. The file and the anchor
    // are taken by value and moved on, so no reference to a caller's variable is held during the
    // wait.
    cloud.openCachedMarkdownFileAtAnchor = [this](MkCloudCachedFile file,
                                                  QString anchor) -> QCoro::Task<void> {
        co_await session().openMkCloudCachedFileAtAnchor(std::move(file), std::move(anchor));
    };
    cloud.openCachedIndexedDocument = [this](MkCloudCachedFile file,
                                             std::optional<MkIndexedDocumentLocation> location) {
        return session().openCloudCachedIndexedDocument(std::move(file), std::move(location));
    };
    cloud.openCreatedMarkdownFile = [this](MkCloudCachedFile file) {
        return session().openCreatedCloudFile(std::move(file));
    };
    cloud.openCachedMarkdownFileInNewTab = [this](MkCloudCachedFile file) {
        return session().openMkCloudCachedFileInNewTab(std::move(file));
    };
    cloud.openCachedMarkdownFileInSplitView = [this](MkCloudCachedFile file) {
        return session().openMkCloudCachedFileInSplitView(std::move(file));
    };
    // This only makes the right panel visible and passes no choice of what the panel should show.
    cloud.showFilesPanel = [this] { m_objects->workspacePanelActions->setRightPanelVisible(true); };
    cloud.showMessage = [this](const QString &message) { showMessage(message); };
    cloud.showStorageFormatError = m_arguments.showStorageFormatError;
    // The cached review data is dropped first, so that nothing set off by the refreshes after it
    // can pick up entries from before the change. Reconciling the reminders is a task, but this
    // callback is synchronous, so it runs detached and may still be under way when the callback
    // returns.
    cloud.onIndexContentChanged = [this] {
        searchController().invalidateSrsCache();
        viewModel().refreshTodoData();
        viewModel().refreshSearchResults();
        mkRunDetached(searchController().reconcileTodoReminders(),
                      QStringLiteral("Could not reconcile todo reminders"), QStringLiteral("cloud index"));
    };
    cloud.indexExcludeRules = [this] { return searchController().excludeRules(); };
    cloud.flushAutosaves = [this] { return autosave().flushAll(); };
    // With a URL opener from the services, the sign-in is built around it, using the default
    // loopback ports and the system timers; without one, the default constructor decides. The
    // object is kept in m_objects because the provider environment below is given a dereferenced
    // pointer to it, so it must be made before that.
    m_objects->cloudBrowserSignIn = m_services.urlOpener != nullptr
        ? std::make_unique<MkLoopbackBrowserSignIn>(MkLoopbackBrowserSignIn::defaultLoopbackPorts(),
                                                    *m_services.urlOpener, MkTimerFactory::system())
        : std::make_unique<MkLoopbackBrowserSignIn>();
    // The prompts below capture a raw pointer to these dialogs instead of the page. The dialogs
    // must therefore be created first, and must not be replaced while the cloud actions can still
    // ask for credentials.
    m_objects->cloudSignInDialogs = std::make_unique<MkCloudSignInDialogs>(this);
    MkCloudCredentialPrompts prompts;
    prompts.promptS3Credentials = [dialogs = m_objects->cloudSignInDialogs.get()](
                                      std::optional<QString> endpointUrl,
                                      std::optional<QString> region, std::optional<QString> bucket,
                                      std::optional<QString> prefix,
                                      std::optional<QString> accessKeyId) {
        return dialogs->promptS3Credentials(std::move(endpointUrl), std::move(region), std::move(bucket),
                                            std::move(prefix), std::move(accessKeyId));
    };
    prompts.promptWebDavCredentials =
        [dialogs = m_objects->cloudSignInDialogs.get()](QString serverUrl, QString username) {
            return dialogs->promptWebDavCredentials(std::move(serverUrl), std::move(username));
        };
    // The environment is assembled only now because it needs the sign-in object and the finished
    // prompts, which are moved in and must not be used afterwards. Credentials go to the storage
    // from the services if there is one, otherwise to the system keychain storage.
    cloud.builtInProviders.emplace(MkCloudBuiltInProviderEnvironment{
        *m_objects->cloudBrowserSignIn,
        m_services.cloudCredentialStorage ? *m_services.cloudCredentialStorage
                                          : MkKeychainCredentialStorage::system(),
        mkSharedPluginRegistration(), std::move(prompts), MkCloudProviderBuildSettings::build(),
        WebDavApiService::defaultCappedHost()});
    cloud.spawnRuntime = m_services.spawnCloudRuntime;
    assign(m_objects->cloudWorkspaceActions,
           std::make_unique<MkCloudWorkspaceActions>(std::move(cloud)), "cloudWorkspaceActions");
    // The open controller and the cloud actions are dereferenced here, so this has to come after
    // the cloud actions are assigned.
    assign(m_objects->cloudDocumentSaveController,
           std::make_unique<MkCloudDocumentSaveController>(MkCloudDocumentSaveDependencies::of(
               *m_objects->cloudDocumentOpenController, *m_objects->cloudWorkspaceActions,
               *m_objects->workspaceViewModel,
               [this](const QString &message) { showMessage(message); })),
           "cloudDocumentSaveController");

    WorkspaceStartupConfigActionsDependencies startup;
    startup.viewModel = m_objects->workspaceViewModel.get();
    startup.configStore = m_objects->appConfigStore.get();
    // Called without an argument, so the search controller's default decides whether to sync on
    // opening; the file and cloud actions pass that choice themselves.
    startup.openActiveWorkspaceIndex = [this] { return searchController().openActiveWorkspaceIndex(); };
    startup.cloudStore = m_objects->cloudWorkspaceStore.get();
    startup.settingsController = m_objects->settingsController.get();
    startup.fileActions = [this] { return m_objects->workspaceFileActions.get(); };
    startup.documentActions = m_objects->documentActions.get();
    startup.initialFilePath = [this] { return m_arguments.pathToOpen; };
    // This only tells whether a document request came with the arguments. It does not take the
    // request, so asking twice gives the same answer.
    startup.hasPendingDocumentRequest = [this] {
        return m_arguments.initialDocumentRequest.has_value();
    };
    startup.isMounted = [this] { return isMounted(); };
    startup.prepareLoadedCloudWorkspaceRegistry = [this](MkCloudWorkspaceRegistry registry) {
        return m_objects->cloudWorkspaceActions->prepareLoadedCloudWorkspaceRegistry(
            std::move(registry));
    };
    // Only a missing override falls back to the system's documents folder; an override that holds
    // an empty path is still used as it stands. Since value_or evaluates its argument first, the
    // system location is looked up even when the override wins.
    startup.documentsFolder = [this] {
        return m_services.documentsFolder.value_or(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    };
    startup.assets = m_services.assets;
    startup.safeFiles = m_services.safeFiles;
    assign(m_objects->startupConfigActions,
           std::make_unique<WorkspaceStartupConfigActions>(std::move(startup)),
           "startupConfigActions");
    DailyNoteActionsDependencies daily;
    // An active workspace without a root gives the empty path, which the actions refuse.
    daily.workspaceRoot = [this]() -> std::optional<QString> {
        // Having no active local workspace gives nullopt, which keeps that case apart from the
        // empty path of a workspace without a root. A root of /notes comes back as an optional
        // holding /notes.
        const std::optional<MkWorkspaceConfig> workspace = viewModel().activeLocalWorkspace();
        return workspace ? std::optional<QString>(workspace->rootDirectory()) : std::nullopt;
    };
    daily.activeController = [this] { return activeController(); };
    daily.openControllers = [this] { return m_objects->documentsController->controllers(); };
    daily.openPath = [this](QString path) {
        return mkDiscardTaskResult(m_objects->documentActions->openPath(std::move(path)));
    };
    // The cloud variants go straight to the cloud actions and involve neither the local root nor
    // the index callbacks below.
    daily.openCloudTodayDailyNote = [this] {
        return m_objects->cloudWorkspaceActions->openTodayDailyNote();
    };
    daily.appendToCloudTodayDailyNote = [this](QString markdown) {
        return m_objects->cloudWorkspaceActions->appendToTodayDailyNote(std::move(markdown));
    };
    daily.refreshFolderListing = [this] {
        m_objects->workspaceFileActions->refreshAfterFileChange();
    };
    daily.upsertIndexedPath = [this](QString path) {
        return searchController().upsertPath(std::move(path));
    };
    daily.removeIndexedPath = [this](QString path, bool recursive) {
        return searchController().removePath(std::move(path), recursive);
    };
    // The switch is made only when another surface is selected, so working on a note while the
    // document surface is already up does not run showDocumentPage again.
    daily.ensureDocumentSurface = [this] {
        if (surfaceController().selectedSurface() != MkWorkspaceSurface::document) {
            surfaceController().showDocumentPage();
        }
    };
    daily.showMessage = [this](const QString &message) { showMessage(message); };
    daily.safeFiles = m_services.safeFiles;
    assign(m_objects->dailyNoteActions, std::make_unique<DailyNoteActions>(std::move(daily)),
           "dailyNoteActions");
    // The key actions hold raw pointers to the editor actions, the daily note actions and the
    // panel actions. That is why they are built after the first two, and why all three must live
    // at least as long as the keys can fire.
    WorkspaceKeyActionsDependencies keys;
    keys.viewModel = m_objects->workspaceViewModel.get();
    keys.activeEditorActions = m_objects->activeEditorActions.get();
    keys.dailyNoteActions = m_objects->dailyNoteActions.get();
    keys.panelActions = m_objects->workspacePanelActions.get();
    keys.normalizer = m_objects->keyEventNormalizer.get();
    keys.createWorkspaceNote = [this] { return session().createWorkspaceNote(); };
    keys.createNewTabInActivePane = [this] { session().createNewTabInActivePane(); };
    keys.closeActiveFile = [this] { return session().closeActiveFile(); };
    keys.openSourceFile = [this] { return m_objects->openedNoteActions->openSourceFile(); };
    keys.selectPreviousTab = [this] { split().selectPreviousTab(); };
    keys.selectNextTab = [this] { split().selectNextTab(); };
    keys.toggleSplit = [this] { return split().toggleSplit(); };
    keys.setActivePane = [this](int index) { split().setActivePane(index); };
    // The questions about panes are all put to the split controller, so the active pane, its index
    // and the two documents come from one source and cannot disagree within one key press.
    keys.activePane = [this] { return split().activeController(); };
    keys.primaryDocument = [this] { return split().primaryController(); };
    keys.secondaryDocument = [this] { return split().secondaryController(); };
    keys.activePaneIndex = [this] { return split().activePane(); };
    keys.isDocumentSurface = [this] {
        return surfaceController().selectedSurface() == MkWorkspaceSurface::document;
    };
    keys.isStartPageVisible = [this] { return surfaceController().isStartPageVisible(); };
    // False both when no answer editor is shown and when one is shown but is not being edited, so
    // callers need no separate null check.
    keys.isReviewAnswerEditing = [this] {
        const ReviewCardBackEditorWidget *editor = shownAnswerEditor();
        return editor != nullptr && editor->isEditing();
    };
    // The editor is looked up again instead of being kept from the question above, because it may
    // have gone in the meantime; there is then nothing to discard.
    keys.discardReviewAnswerChanges = [this] {
        if (ReviewCardBackEditorWidget *editor = shownAnswerEditor()) {
            editor->discardChanges();
        }
    };
    assign(m_objects->keyActions, std::make_unique<WorkspaceKeyActions>(std::move(keys)),
           "keyActions");
    // Applies the keymap as the settings resolve it now. A keymap that changes later needs another
    // call to setKeymap, as this line runs only during construction.
    m_objects->keyActions->setKeymap(m_objects->settings->values().resolvedKeymap);

    MobileBackNavigation back;
    back.closePreferences = [this] { settingsController().closePreferences(); };
    // Closing the agenda is a task, but this slot returns nothing, so the back action does not
    // wait for it; closing a file and leaving a review do return tasks that can be awaited.
    back.closeAgendaPage = [this] {
        mkRunDetached(surfaceController().closeAgendaPage(),
                      QStringLiteral("Could not close the agenda"), QStringLiteral("workspace"));
    };
    back.closeActiveFile = [this] { return session().closeActiveFile(); };
    back.returnToStartPage = [this] { surfaceController().restoreStartPageForPristineDocument(); };
    // A note opened beside the review is left first; only then the review itself.
    back.leaveReview = [this]() -> QCoro::Task<void> {
        // One back request does one of the two and never both. With a source pane open, the first
        // request returns to the review; only a later one that finds reviewSourcePane() null exits
        // it. The review actions are the last object assigned in this method, so they are looked
        // up when the request runs.
        if (surfaceController().reviewSourcePane() == nullptr) {
            co_await m_objects->reviewWorkspaceActions->exitReviewPage();
        } else {
            co_await surfaceController().requestReturnFromReviewSource();
        }
    };
    back.leaveReviewAnswerEditing = [this] { return confirmLeaveReviewAnswerEditMode(); };
    back.exitApp = [this] { return lifecycleController().exitApp(); };
    assign(m_objects->mobileBackActions, std::make_unique<MobileBackActions>(std::move(back)),
           "mobileBackActions");

    // The page owns the review session and both coordinators; the review actions drive them.
    assign(m_objects->reviewSession, std::make_unique<ReviewSessionViewModel>(), "reviewSession");
    // The window's real state arrives at activation; until then only the lifecycle state counts.
    m_objects->reviewSession->setElapsedTimingActive(m_objects->activityController->isActive());
    // The coordinator's view of the search controller, an adapter rather than an object of the
    // workspace of its own.
    m_objects->reviewCoordinatorSearch =
        std::make_unique<NoteSearchReviewCoordinatorSearch>(searchController());
    // The review coordinator and the summary leave out the same files and folders.
    const auto excludedFilePaths = [this] {
        // The workspace is read on each call, so a switch of workspace or a changed exclusion
        // counts from the next load on. Without an active local workspace the list is empty, which
        // means nothing is left out.
        const std::optional<MkWorkspaceConfig> workspace = viewModel().activeLocalWorkspace();
        return workspace ? workspace->recallExcludedFilePaths() : QStringList();
    };
    const auto excludedFolderPaths = [this] {
        const std::optional<MkWorkspaceConfig> workspace = viewModel().activeLocalWorkspace();
        return workspace ? workspace->recallExcludedFolderPaths() : QStringList();
    };
    ReviewCoordinatorDependencies coordinator;
    coordinator.context = this;
    coordinator.documentControllers = [this] {
        return m_objects->documentsController->controllers();
    };
    // Copied, not moved, because the summary below takes the same two functions.
    coordinator.excludedFilePaths = excludedFilePaths;
    coordinator.excludedFolderPaths = excludedFolderPaths;
    // The search adapter and the review session are handed over as raw pointers, here and to the
    // cloud coordinator below. Both coordinators thus work on one session, and both objects must
    // outlive them.
    coordinator.searchController = m_objects->reviewCoordinatorSearch.get();
    coordinator.reviewSession = m_objects->reviewSession.get();
    coordinator.showMessage = [this](const QString &message) { showMessage(message); };
    coordinator.showResolutionDialog = showCardIdCollisionResolutionDialog;
    assign(m_objects->reviewCoordinator,
           std::make_unique<ReviewCoordinator>(std::move(coordinator)), "reviewCoordinator");
    // The summary loads its data through the search controller directly, without the coordinators'
    // adapter, and it holds no pointer to the review session.
    ReviewSummaryController::Dependencies summary;
    summary.loadCardFiles = [this] { return searchController().loadSrsCardFiles(); };
    summary.loadReviewSummary = [this](ReviewSummaryRange range, const QSet<QString> &paths) {
        return searchController().loadSrsReviewSummary(range, paths);
    };
    summary.excludedFilePaths = excludedFilePaths;
    summary.excludedFolderPaths = excludedFolderPaths;
    assign(m_objects->reviewSummaryController,
           std::make_unique<ReviewSummaryController>(std::move(summary)),
           "reviewSummaryController");
    MkCloudWorkspaceReviewCoordinatorDependencies cloudReview;
    cloudReview.cloudWorkspaceActions = m_objects->cloudWorkspaceActions.get();
    // The page sets no condition of its own for starting a cloud review: the task finishes at once
    // with true.
    cloudReview.canStartReview = []() -> QCoro::Task<bool> { co_return true; };
    // The two coordinators share one session, so when the cloud side gives it up, the local
    // coordinator has to put its own bindings back.
    cloudReview.restoreLocalBindings = [this] {
        m_objects->reviewCoordinator->restoreLocalSessionBindings();
    };
    cloudReview.searchController = m_objects->reviewCoordinatorSearch.get();
    cloudReview.reviewSession = m_objects->reviewSession.get();
    cloudReview.showMessage = [this](const QString &message) { showMessage(message); };
    cloudReview.context = this;
    cloudReview.showResolutionDialog = showCardIdCollisionResolutionDialog;
    assign(m_objects->cloudReviewCoordinator,
           std::make_unique<MkCloudWorkspaceReviewCoordinator>(std::move(cloudReview)),
           "cloudReviewCoordinator");
    ReviewWorkspaceActionsDependencies review;
    review.coordinator = m_objects->reviewCoordinator.get();
    review.session = m_objects->reviewSession.get();
    // No editor means there is nothing to save, so the answer is true and the transition may go
    // ahead. Otherwise the editor's own result is passed on, which lets a false reach the review
    // actions. This asks m_answerEditor and not shownAnswerEditor(), the lookup used for keys and
    // commands.
    review.saveAnswerBeforeTransition = [this]() -> QCoro::Task<bool> {
        const QPointer<ReviewCardBackEditorWidget> editor = m_answerEditor;
        if (!editor) {
            co_return true;
        }
        co_return co_await editor->saveForTransition();
    };
    review.showDocumentPage = [this] { surfaceController().showDocumentPage(); };
    review.showReviewSession = [this] {
        mkShowReviewSession(viewModel(), *m_objects->workspacePanelActions, surfaceController());
    };
    review.showReviewSummaryPage = [this] { surfaceController().showReviewSummaryPage(); };
    // Suspending the documents and resuming them later are both left to the one document lifecycle
    // controller, so the review actions keep no list of documents themselves.
    review.suspendForReview = [this] {
        return m_objects->documentLifecycleController->suspendForReview();
    };
    review.resumePresentedDocuments = [this] {
        return m_objects->documentLifecycleController->resumePresentedDocuments();
    };
    review.resolveReviewSourceBeforeExit = [this] {
        return surfaceController().resolveReviewSourceBeforeExit();
    };
    // Taken as a raw pointer, as the local coordinator is above, so both coordinators must be
    // assigned before these actions are built.
    review.cloudCoordinator = m_objects->cloudReviewCoordinator.get();
    assign(m_objects->reviewWorkspaceActions,
           std::make_unique<ReviewWorkspaceActions>(std::move(review)), "reviewWorkspaceActions");
}
