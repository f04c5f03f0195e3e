// The composition root of the workspace page: every long-lived object, built once in a fixed
// order. An object that needs one built later gets a getter that reads the member when called;
// no getter is called while building, so the order has no cycles.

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

#include <QGuiApplication>
#include <QPointer>

#include <QCoroFuture>

// Builds the controller from five callbacks that look things up when called, so a change of
// workspace or setting needs no new controller. Two of them go through
// m_objects->customDictionaryController, the slot this method's result is assigned to, so they
// work only once constructWorkspaceRuntime has stored it. The settings that another one reads are
// created later still, in constructDocumentObjects.
std::unique_ptr<MkCustomDictionaryController> MkWorkspacePage::makeCustomDictionaryController()
{
    using WordSet = std::optional<QSet<QString>>;
    // The active cloud workspace's runtime: none is reachable from the page yet, so a cloud
    // workspace's dictionary counts as unavailable and adding to it fails.
    const auto cloudRuntime = []() -> MkCloudWorkspaceRuntime * { return nullptr; };
    // Serves both as the path and as the test for a local workspace: nullopt means no local
    // workspace is active, and the callers below then turn to the cloud branch.
    const auto localFile = [this]() -> std::optional<QString> {
        const std::optional<MkWorkspaceConfig> local = viewModel().activeLocalWorkspace();
        if (!local) {
            return std::nullopt;
        }
        return MkCustomDictionaryStore::workspaceDictionaryFile(local->rootDirectory());
    };
    // The key is worked out afresh on each call from whichever local and cloud workspaces the view
    // model reports at that moment, not from those active when the controller was built.
    auto workspaceKey = [this]() -> std::optional<QString> {
        return MkWorkspacePageRules::customDictionaryIdentity(viewModel().activeLocalWorkspace(),
                                                              viewModel().activeCloudWorkspace());
    };
    // A coroutine lambda. The captures stay in the closure, not in the coroutine frame, so whoever
    // holds this function must keep it alive until the task has finished. The word is taken by
    // value, which puts it in the frame and keeps it valid across the co_await. The two helpers
    // are captured by copy because the originals end with this method.
    auto addWorkspaceWord = [this, localFile, cloudRuntime](QString word) -> QCoro::Task<WordSet> {
        // The local file is tried first, so it wins if the view model were to report both kinds of
        // workspace. The optional lives in the coroutine frame, so the path passed on stays valid
        // while the store works.
        if (const std::optional<QString> file = localFile()) {
            co_return co_await m_objects->customDictionaryController->store().addWord(*file, word);
        }
        if (MkCloudWorkspaceRuntime *runtime = cloudRuntime()) {
            co_return co_await runtime->addCustomDictionaryWord(word);
        }
        co_return std::nullopt;
    };
    auto destination = [this] { return m_objects->settings->values().customDictionaryDestination; };
    // Tries the sources in the same order as addWorkspaceWord. Keep the two in step: if one
    // preferred the cloud and the other the file, words would be added in one place and read from
    // another.
    auto loadWorkspaceWords = [this, localFile, cloudRuntime]() -> QCoro::Task<WordSet> {
        if (const std::optional<QString> file = localFile()) {
            co_return co_await m_objects->customDictionaryController->store().read(*file);
        }
        if (MkCloudWorkspaceRuntime *runtime = cloudRuntime()) {
            co_return co_await runtime->loadCustomDictionary();
        }
        co_return std::nullopt;
    };
    auto onSaveFailed = [this] { showMessage(QStringLiteral("Could not save custom dictionary")); };
    return std::make_unique<MkCustomDictionaryController>(
        std::move(workspaceKey), std::move(addWorkspaceWord), std::move(destination),
        std::move(loadWorkspaceWords), std::move(onSaveFailed));
}

// Runs the building steps in dependency order. What a later step takes with get() or by reference
// must already exist, while what it reaches through a lambda may still be unbuilt. When adding an
// object, check which of the two its users rely on before choosing its place.
void MkWorkspacePage::constructWorkspaceRuntime()
{
    // A lifecycle state supplied through the services takes precedence over what Qt reports. The
    // Qt state is read in both cases, since the argument of value_or is evaluated before the call.
    assign(m_objects->activityController,
           std::make_unique<MkAppActivityController>(m_services.initialLifecycleState.value_or(
               mkAppLifecycleStateFrom(QGuiApplication::applicationState()))),
           "applicationActivityController");
    assign(m_objects->workspaceViewModel, std::make_unique<MkWorkspaceViewModel>(),
           "workspaceViewModel");
    // Must come before constructDocumentObjects, which copies this pointer and that of the key
    // event normalizer into the editor services. Built after it, they would leave null pointers
    // there.
    assign(m_objects->customDictionaryController, makeCustomDictionaryController(),
           "customDictionaryController");
    assign(m_objects->keyEventNormalizer, std::make_unique<MkKeyEventNormalizer>(),
           "keyEventNormalizer");
    assign(m_objects->reviewEngine, std::make_unique<ReviewEngine>(ReviewEngine::builtIn()),
           "reviewEngine");
    // Creates the settings, the pane factory, the first pane and the document controllers, which
    // the next two steps take as plain pointers or references.
    constructDocumentObjects();
    constructWorkspaceControllers();
    // Needs the step before it: the search controller, the configuration store and the surrounding
    // controllers are dereferenced or copied while the session objects are being built.
    constructSessionObjects();
    constructActions();
    // Has to stay last, because constructBindings copies raw pointers out of m_objects. An object
    // stored after that point would remain null in the bindings, even though m_objects itself held
    // it.
    constructBindings();
}

// Builds what a document needs, from the inside out: editor services, page settings, image viewer,
// pane factory, first pane, and then the controllers that manage the panes. Each stage hands its
// pointers to the next, so the stages can't be swapped freely.
void MkWorkspacePage::constructDocumentObjects()
{
    auto services = std::make_unique<MkEditorServices>();
    services->customDictionaryController = m_objects->customDictionaryController.get();
    services->keyEventNormalizer = m_objects->keyEventNormalizer.get();
    services->pluginRegistrationController = &MkPluginRegistrationController::instance();
    services->mermaidRenderHostFactory = m_services.mermaidRenderHosts;
    services->svgPictures = &MkPictaviaSvgPictureFactory::instance();
    // The default review profile is read when a schedule is asked for, so a changed setting
    // applies to the next request. It also lets this lambda be set up here, before the settings
    // object is created further down.
    services->initialScheduleProvider = [this] {
        return m_objects->reviewEngine->initialSchedule(
            m_objects->settings->values().defaultReviewModelProfile);
    };
    services->clipboard = m_services.clipboard;
    // The page makes its own dialogs only if the services bring none. They are kept in m_objects
    // because the editor services hold just a raw pointer to them. The window is looked up when a
    // dialog needs it, as the page may sit in another window by then.
    if (!m_services.fileDialogs) {
        m_objects->ownFileDialogs = std::make_unique<MkQtFileDialogs>([this] { return window(); });
    }
    services->fileDialogs =
        m_services.fileDialogs ? m_services.fileDialogs : m_objects->ownFileDialogs.get();
    assign(m_objects->editorServices, std::move(services), "editorServices");

    // The page's copies of the settings; the loaded configuration reaches them through the
    // settings controller.
    m_objects->settings = std::make_unique<MkWorkspacePageSettings>();
    // Seeds the values before the pane factory receives the settings, so that the first pane is
    // already created with the page's language, theme, motion mode and outline rules in place.
    m_objects->settings->change([this](MkWorkspacePageSettings::Values &values) {
        values.uiLanguage = m_arguments.uiLanguage;
        values.themeMode = m_arguments.themeMode;
        values.motionMode = m_arguments.motionMode;
        values.rawOutlineRules = MkDocumentPaneController::defaultRawOutlineRules();
    });
    // The layout controller is the program's constant one; the page copies its three inputs
    // beside it.
    reportBuilt(QStringLiteral("workspaceLayoutController"));

    // The image viewer opens above this page; every pane shows its images there.
    assign(m_objects->imageViewer, std::make_unique<MkImageViewerController>([this] {
               return static_cast<QWidget *>(this);
           }),
           "imageViewerController");

    // The services and settings are passed as plain pointers and so must exist by now. The two
    // cloud objects come later and are passed as getters, which can return null until then.
    MkWorkspaceDocumentPaneFactoryDependencies factory;
    factory.services = m_objects->editorServices.get();
    factory.settings = m_objects->settings.get();
    factory.safeFiles = m_services.safeFiles;
    factory.cloudWorkspaceActions = [this] { return m_objects->cloudWorkspaceActions.get(); };
    factory.cloudDocumentOpenController = [this] {
        return m_objects->cloudDocumentOpenController.get();
    };
    // A pending key text that arrives before the key actions exist is dropped, not queued.
    factory.keyCommandPendingHandler = [this](const QString &text) {
        if (m_objects->keyActions) {
            m_objects->keyActions->setPendingKeyCommand(text);
        }
    };
    // The key actions are built later; the panes' editors reach them once they are.
    factory.workspaceKeyCommandHandler = [this](const QString &commandId) {
        // The null check comes first, so without key actions the result is false and the command
        // counts as not handled here. With them, the result is whatever the dispatch reports.
        return m_objects->keyActions
            && m_objects->keyActions->dispatchWorkspaceCommandCode(commandId);
    };
    factory.viewImageRequestHandler = m_objects->imageViewer->viewImageRequestHandler();
    // Panes can report changes while the page is still being put together, the first one being
    // created a few lines below. The flag keeps those reports from reaching onEditorChanged before
    // the runtime is active.
    factory.paneChanged = [this] {
        if (m_runtimeActive) {
            onEditorChanged();
        }
    };
    assign(m_objects->documentPaneFactory,
           std::make_unique<MkWorkspaceDocumentPaneFactory>(std::move(factory)),
           "documentPaneFactory");

    // The first pane exists before the documents controller, which never sees an empty list.
    MkWorkspaceDocumentPaneFactory *panes = m_objects->documentPaneFactory.get();
    // Comes from the same factory that the documents controller later uses to create and dispose
    // of panes, so the first pane can be disposed of like its successors.
    auto firstPane = panes->create();
    reportBuilt(QStringLiteral("firstPane"));
    // Both callbacks capture the factory as a raw pointer instead of going through the page, so
    // the factory has to outlive the documents controller. The first pane is moved in, and the
    // controller owns it from here on.
    assign(m_objects->documentsController,
           std::make_unique<MkDocumentsController>(
               [panes] { return panes->create(); },
               [panes](MkDocumentPaneController &pane) { panes->dispose(pane); },
               std::move(firstPane)),
           "documentsController");
    // Holds the documents controller by reference and must be built after it. The mounted check
    // and the opening of files are callbacks, the latter because the opened note actions are built
    // only in constructSessionObjects.
    assign(m_objects->editorSplitController,
           std::make_unique<WorkspaceEditorSplitController>(
               *m_objects->documentsController, [this] { return isMounted(); },
               [this](QString path) {
                   return openedNoteActions().openSourceFileAtPath(std::move(path));
               }),
           "editorSplitController");
    assign(m_objects->documentLifecycleController,
           std::make_unique<MkWorkspaceDocumentLifecycleController>(
               *m_objects->documentsController, *m_objects->editorSplitController),
           "documentLifecycleController");

    // The callbacks that open files return the task of the called method directly and are not
    // coroutines themselves. Their captures are therefore not needed once the call has returned,
    // unlike those of a coroutine lambda.
    WorkspaceDocumentActionsDependencies actions;
    actions.documents = m_objects->documentsController.get();
    actions.activePane = [this] { return activeController(); };
    actions.showDocumentInActivePane = [this](MkDocumentPaneController &pane) {
        split().showDocumentInActivePane(pane);
    };
    actions.openSourceFileAtPath = [this](QString path) {
        return openedNoteActions().openSourceFileAtPath(std::move(path));
    };
    actions.openMarkdownFileAtAnchor = [this](QString path, std::optional<QString> anchor) {
        return openedNoteActions().openMarkdownFileAtAnchor(std::move(path), std::move(anchor));
    };
    actions.openMarkdownFileAtSearchBlock = [this](QString path, std::optional<int> block,
                                                   QString searchText) {
        return openedNoteActions().openMarkdownFileAtSearchBlock(std::move(path), block,
                                                                 std::move(searchText));
    };
    actions.openMarkdownFileAtLine = [this](QString path, int line) {
        return openedNoteActions().openMarkdownFileAtLine(std::move(path), line);
    };
    // Gives nullopt for a pane without a cloud reference. The open controller is used here without
    // a null check and is built in constructSessionObjects, so this must not be called before that
    // step is done.
    actions.cloudRemotePath =
        [this](const MkDocumentPaneController &pane) -> std::optional<QString> {
        const std::optional<MkCloudDocumentReference> reference =
            m_objects->cloudDocumentOpenController->referenceForController(pane);
        return reference ? std::optional<QString>(reference->remotePath) : std::nullopt;
    };
    assign(m_objects->documentActions,
           std::make_unique<WorkspaceDocumentActions>(std::move(actions)), "documentActions");
}

// Builds the services and controllers around the documents. The order inside matters in several
// places: the configuration store comes before the cloud store, the surface controller before the
// reminder navigation, the search controller before the core bindings, and the help actions before
// the settings controller.
void MkWorkspacePage::constructWorkspaceControllers()
{
    // The service comes first because the search controller takes a reference to it, while the
    // navigation its callback uses is built further down. The callback has no null check, so no
    // reminder target may be opened until this method has got that far.
    assign(m_objects->todoReminderService,
           std::make_unique<TodoReminderService>([this](TodoReminderTarget target) {
               return m_objects->todoReminderNavigationActions->open(std::move(target));
           }),
           "todoReminderService");
    assign(m_objects->appConfigStore,
           std::make_unique<MkAppConfigStore>(
               m_services.configLocations.value_or(MkAppConfigLocations::system())),
           "appConfigStore");
    assign(m_objects->cloudWorkspaceStore,
           std::make_unique<MkCloudWorkspaceStore>(*m_objects->appConfigStore),
           "cloudWorkspaceStore");
    SummonHotKeyActionsDependencies summon;
    summon.configStore = m_objects->appConfigStore.get();
    // A change reported while the page is not mounted schedules no rebuild.
    summon.changed = [this] {
        if (isMounted()) {
            scheduleRebuild();
        }
    };
    summon.window = [this] { return window(); };
    summon.service = m_services.globalHotKeys;
    assign(m_objects->summonHotKeyActions, std::make_unique<SummonHotKeyActions>(std::move(summon)),
           "summonHotKeyActions");

    // Takes getters throughout, even for objects that already exist, such as the document actions
    // and the view model. It can therefore be built before the session objects that it also
    // reaches.
    MkWorkspaceSurfaceControllerDependencies surface;
    surface.context = [this] { return context(); };
    surface.isMounted = [this] { return isMounted(); };
    surface.activePane = [this] { return activeController(); };
    surface.documentActions = [this] { return m_objects->documentActions.get(); };
    surface.openedNoteActions = [this] { return m_objects->openedNoteActions.get(); };
    surface.cloudWorkspaceActions = [this] { return m_objects->cloudWorkspaceActions.get(); };
    surface.cloudDocumentOpenController = [this] {
        return m_objects->cloudDocumentOpenController.get();
    };
    surface.viewModel = [this] { return m_objects->workspaceViewModel.get(); };
    surface.reviewSession = [this] { return m_objects->reviewSession.get(); };
    // Creating and disposing both go to the page's pane factory, so a pane made for a surface must
    // be given back through disposePane and not simply deleted.
    surface.createPane = [this] { return m_objects->documentPaneFactory->create(); };
    surface.disposePane = [this](MkDocumentPaneController &pane) {
        m_objects->documentPaneFactory->dispose(pane);
    };
    surface.showMessage = [this](const QString &message) { showMessage(message); };
    surface.closeDocument = [this](MkDocumentPaneController &pane) {
        return session().closeDocument(pane);
    };
    // Answers false while the session controller does not exist yet. The check must stay on the
    // left, because session() is evaluated only if it succeeds.
    surface.hasSinglePristineDocument = [this] {
        return m_objects->documentSessionController && session().hasSinglePristineDocument();
    };
    surface.requestStartPageFocus = [this] { requestStartPageFocus(); };
    surface.confirmReturn = [this](QString message) {
        return MkUnsavedChangesDialog::confirmWithMessage(context(), std::move(message));
    };
    assign(m_objects->surfaceController,
           std::make_unique<MkWorkspaceSurfaceController>(std::move(surface)), "surfaceController");

    // The view model, surface controller and document actions are passed as plain pointers here,
    // which is why this block stands after the surface controller. The cloud actions are not built
    // yet and get a getter.
    TodoReminderNavigationDependencies reminders;
    reminders.isMounted = [this] { return isMounted(); };
    reminders.isWorkspaceInitialized = [this] { return m_startupFinished; };
    reminders.viewModel = m_objects->workspaceViewModel.get();
    reminders.surfaceController = m_objects->surfaceController.get();
    reminders.documentActions = m_objects->documentActions.get();
    reminders.cloudWorkspaceActions = [this] { return m_objects->cloudWorkspaceActions.get(); };
    reminders.showMessage = [this](const QString &message) { showMessage(message); };
    assign(m_objects->todoReminderNavigationActions,
           std::make_unique<TodoReminderNavigationActions>(std::move(reminders)),
           "todoReminderNavigationActions");

    // The window width is read on each request, so the panel actions work with the last width the
    // page recorded and not with the one at building time.
    assign(m_objects->workspacePanelActions,
           std::make_unique<WorkspacePanelActions>(
               *m_objects->workspaceViewModel, [this] { return m_lastWindowWidth; },
               MkWorkspaceLayoutController::instance()),
           "workspacePanelActions");

    NoteSearchControllerOptions searchOptions;
    assign(m_objects->searchController,
           std::make_unique<NoteSearchController>(
               [this] { return isMounted(); },
               [this](const QString &message) { showMessage(message); },
               *m_objects->todoReminderService, *m_objects->workspaceViewModel,
               std::move(searchOptions)),
           "searchController");

    // The members are given by position, so the order here must follow the declaration of
    // WorkspaceCoreBindings. The search operations are made from the search controller, which has
    // to exist by now.
    assign(m_objects->coreBindings,
           std::make_unique<WorkspaceCoreBindings>(WorkspaceCoreBindings{
               *m_objects->workspaceViewModel, m_objects->appConfigStore.get(),
               WorkspaceSearchOperations::of(*m_objects->searchController),
               &MkWorkspaceLayoutController::instance(), m_objects->keyEventNormalizer.get()}),
           "coreBindings");
    WorkspaceHelpActionsDependencies help;
    // Gives null while the page is not mounted, so that a dialog or page does not get a parent
    // that is out of use. Users of this context must expect null.
    help.pageContext = [this] { return isMounted() ? context() : nullptr; };
    help.openWelcomeDocument = [this](QString displayName, QString loadErrorMessage) {
        return session().openWelcome(std::move(displayName), std::move(loadErrorMessage));
    };
    // The callback receives the language code first, but openQuickStart wants the display name
    // first. Both are strings, so the compiler would not notice a mix-up: for "de" and "Quick
    // start" the session must be given "Quick start", then "de". The Markdown reference below
    // swaps them in the same way.
    help.openQuickStartDocument = [this](QString languageCode, QString displayName,
                                         QString loadErrorMessage) {
        return session().openQuickStart(std::move(displayName), std::move(languageCode),
                                        std::move(loadErrorMessage));
    };
    help.openMarkdownReferenceDocument = [this](QString languageCode, QString displayName,
                                                QString loadErrorMessage) {
        return session().openMarkdownReference(std::move(displayName), std::move(languageCode),
                                               std::move(loadErrorMessage));
    };
    help.urlOpener = m_services.urlOpener;
    help.assets = m_services.assets;
    // The asset source is copied into the closure by name, so this factory does not depend on the
    // page object.
    help.createOnboardingPage = [assets = m_services.assets](MkOnboardingPageArguments arguments,
                                                             QWidget *parent) {
        return new MkOnboardingPage(std::move(arguments), parent, assets);
    };
    assign(m_objects->helpActions, std::make_unique<WorkspaceHelpActions>(std::move(help)),
           "helpActions");

    WorkspaceSettingsControllerDependencies settings;
    settings.settings = m_objects->settings.get();
    settings.viewModel = m_objects->workspaceViewModel.get();
    settings.configStore = m_objects->appConfigStore.get();
    settings.openPanes = [this] { return documents().controllers(); };
    settings.showMessage = [this](const QString &message) { showMessage(message); };
    // Without an autosave controller the change is not lost: the controller is built later, in
    // constructSessionObjects, and takes its starting state from the page settings.
    settings.setAutosaveEnabled = [this](bool enabled) {
        if (m_objects->documentAutosaveController) {
            m_objects->documentAutosaveController->setEnabled(enabled);
        }
    };
    // The keymap passed in is ignored here, and applyResolvedKeymapToEditors is called without it.
    settings.applyKeymap = [this](const MkResolvedKeymap &) { applyResolvedKeymapToEditors(); };
    settings.setUiLanguage = m_arguments.setUiLanguage;
    settings.setAppThemeMode = m_arguments.setAppThemeMode;
    settings.setMotionMode = m_arguments.setMotionMode;
    settings.setWorkspaceIndexExcludeRules = [this](const QList<WorkspaceIndexExcludeRule> &rules) {
        searchController().setWorkspaceIndexExcludeRules(rules);
    };
    settings.syncRoot = [this](QString root, WorkspaceSyncReason reason) {
        return searchController().syncRoot(std::move(root), reason);
    };
    settings.reviewEngine = m_objects->reviewEngine.get();
    settings.summonHotKey = [this] { return m_objects->summonHotKeyActions->hotKey(); };
    settings.applyHotKey = [this](std::optional<MkHotKey> hotKey, bool persist) {
        return m_objects->summonHotKeyActions->applyHotKey(std::move(hotKey), persist);
    };
    settings.pageContext = [this]() -> QWidget * { return isMounted() ? context() : nullptr; };
    settings.helpActions = m_objects->helpActions.get();
    settings.openLogFolder = [this]() -> QCoro::Task<void> {
        if (m_objects->workspaceFileActions) {
            co_await m_objects->workspaceFileActions->openLogFolder();
        }
    };
    // The cloud path needs both an active cloud workspace and the cloud actions. If either is
    // missing, the local review events are synchronized instead. The workspace is looked up when
    // the sync starts, not when the settings controller is built.
    settings.syncAllReviewEvents = [this]() -> QCoro::Task<void> {
        // A cloud workspace's history lives in every device's logs on the server.
        if (viewModel().activeCloudWorkspace() && m_objects->cloudWorkspaceActions) {
            co_await m_objects->cloudWorkspaceActions->syncAllReviewEvents();
        } else {
            co_await searchController().syncAllLocalReviewEvents();
        }
    };
    // The dialog's operations are made from the search controller at the time of the request. The
    // context, the message callback and the sync callback come from the request, so the dialog
    // reports to whoever opened it.
    settings.showReviewHistoryMaintenanceDialog = [this](MkReviewHistoryMaintenanceRequest request) {
        return showReviewHistoryMaintenanceDialog(
            request.context, ReviewHistoryMaintenanceOperations::of(searchController()),
            std::move(request.showMessage), std::move(request.syncAllReviewEvents));
    };
    assign(m_objects->settingsController,
           std::make_unique<WorkspaceSettingsController>(std::move(settings)),
           "settingsController");
}

// Builds the objects that open, track and save documents. The cloud open controller precedes the
// scope controller, which is built on it, and the scope controller precedes the session
// controller, which keeps a pointer to it. The configuration observer and autosave follow, as the
// observer needs the session controller.
void MkWorkspacePage::constructSessionObjects()
{
    OpenedNoteActionsDependencies opened;
    opened.activePane = [this] { return activeController(); };
    opened.confirmUnsavedChanges = [this] { return MkUnsavedChangesDialog::confirm(context()); };
    // Evaluated now, not on demand like the lambdas around it, so the search controller must
    // already be built.
    opened.search = OpenedNoteSearchOperations::of(*m_objects->searchController);
    opened.folderPanelDirectory = [this] { return viewModel().currentDirectory(); };
    opened.workspaceRoot = [this] { return activeLocalRoot(); };
    opened.refreshAfterFileChange = [this] {
        if (m_objects->workspaceFileActions) {
            m_objects->workspaceFileActions->refreshAfterFileChange();
        }
    };
    opened.showMessage = [this](const QString &message) { showMessage(message); };
    opened.trackedSave = [this](MkDocumentPaneController &pane, MkDocumentSaveAttempt attempt) {
        return m_objects->cloudDocumentSaveController->saveIfTracked(pane, std::move(attempt));
    };
    opened.trackedSaveAs = [this](MkDocumentPaneController &pane, MkDocumentSaveAttempt attempt) {
        return m_objects->cloudWorkspaceActions->saveTrackedDocumentAs(pane, std::move(attempt));
    };
    // The recording runs detached: the caller goes on without waiting, and a failure is reported
    // under the given text instead of reaching it. With no active pane nothing is recorded.
    opened.recordRecentFile = [this](const QString &path) {
        if (MkDocumentPaneController *pane = activeController()) {
            mkRunDetached(session().recordRecentFile(*pane, path),
                          QStringLiteral("Could not record a recent note"),
                          QStringLiteral("workspace"));
        }
    };
    opened.participatesInWorkspace = [this](const MkDocumentPaneController &pane) {
        return MkWorkspaceDocumentScopeController::belongsToActiveWorkspace(
            m_objects->documentScopeController->scopeFor(pane));
    };
    opened.askImageUrl = [this] { return InsertImageUrlDialog::ask(context()); };
    // A recorder factory from the services replaces the Qt recorder. The lambda is wrapped in
    // MkAudioRecorderFactory explicitly so that both branches of the conditional have the same
    // type.
    opened.recordAudio = [this](MkDocumentPaneController &pane,
                                std::optional<DocumentPosition> position) {
        AudioRecorderBarServices services;
        services.recorders = m_services.audioRecorders
                                 ? m_services.audioRecorders
                                 : MkAudioRecorderFactory([] {
                                       return std::make_unique<MkQtAudioRecorder>();
                                   });
        services.registration = &MkPluginRegistrationController::instance();
        return showAudioRecorderOverlay(window(), pane, std::move(position), std::move(services));
    };
    assign(m_objects->openedNoteActions, std::make_unique<OpenedNoteActions>(std::move(opened)),
           "openedNoteActions");
    MkCloudDocumentOpenOperations cloudOpen;
    cloudOpen.activeController = [this] {
        return m_objects->editorSplitController->activeController();
    };
    cloudOpen.controllerForPath = [this](const QString &path) {
        return m_objects->documentsController->controllerForPath(path);
    };
    cloudOpen.showDocumentInActivePane = [this](MkDocumentPaneController &pane) {
        m_objects->editorSplitController->showDocumentInActivePane(pane);
    };
    cloudOpen.confirmCloseIfDirty = [this](MkDocumentPaneController &pane) {
        return openedNoteActions().confirmCloseIfDirty(false, &pane);
    };
    cloudOpen.closeController = [this](MkDocumentPaneController &pane) {
        m_objects->documentsController->closeController(pane);
    };
    // Changes that arrive before the cloud actions exist are ignored.
    cloudOpen.onTrackedRemotePathsChanged = [this](const QSet<QString> &paths) {
        if (m_objects->cloudWorkspaceActions) {
            m_objects->cloudWorkspaceActions->setOpenFileWorkingSet(paths);
        }
    };
    // Called with true to attach the cloud lookups to a pane and with false to remove them.
    // Removing sets empty functions for both, so a pane that stops being a cloud document no
    // longer asks the cloud actions about its links and resources.
    cloudOpen.bindCloudDocument = [this](MkDocumentPaneController &pane, bool on) {
        if (!on) {
            pane.setAsyncResourcePathResolver({});
            pane.setAsyncMarkdownLinkOpener({});
            return;
        }
        // Relative resources and links of a cloud note resolve through the worker's cache, never
        // against the cache folder the note happens to lie in.
        const QPointer<MkDocumentPaneController> target(&pane);
        pane.setAsyncResourcePathResolver(
            [this, target](QString reference) -> QCoro::Task<std::optional<QString>> {
                // The pane is held through a QPointer because it stores this function itself and
                // can be closed. Once it is gone, or while there are no cloud actions, the
                // reference is reported as unresolved.
                if (!target || !m_objects->cloudWorkspaceActions) {
                    co_return std::nullopt;
                }
                co_return co_await m_objects->cloudWorkspaceActions->resolveTrackedRelativeResource(
                    *target, std::move(reference));
            });
        pane.setAsyncMarkdownLinkOpener([this, target](QString destination) -> QCoro::Task<bool> {
            if (!target || !m_objects->cloudWorkspaceActions) {
                co_return false;
            }
            // Splits at the first '#', which itself is dropped. For "guide/setup.md#install#linux"
            // the target is "guide/setup.md" and the anchor "install#linux". Without a '#' the
            // anchor is empty, and for "#top" the target is empty and the anchor "top".
            const QString linkTarget = destination.section(u'#', 0, 0);
            const QString anchor = destination.section(u'#', 1);
            co_return co_await m_objects->cloudWorkspaceActions->openTrackedRelativeMarkdownLink(
                *target, linkTarget, anchor);
        });
    };
    assign(m_objects->cloudDocumentOpenController,
           std::make_unique<MkCloudDocumentOpenController>(std::move(cloudOpen)),
           "cloudDocumentOpenController");
    assign(m_objects->documentScopeController,
           std::make_unique<MkWorkspaceDocumentScopeController>(
               [this] { return viewModel().activeLocalWorkspace(); },
               MkWorkspaceDocumentScopeController::cloudScopeLookupOf(
                   *m_objects->cloudDocumentOpenController, *m_objects->workspaceViewModel)),
           "documentScopeController");

    // What already exists and is needed directly goes in as a pointer: documents, split, scope
    // controller, view model and configuration store. The getters cover objects that may come
    // later, such as the cloud and review actions.
    MkWorkspaceDocumentSessionDependencies sessionDependencies;
    sessionDependencies.isMounted = [this] { return isMounted(); };
    sessionDependencies.documents = m_objects->documentsController.get();
    sessionDependencies.split = m_objects->editorSplitController.get();
    sessionDependencies.documentActions = [this] { return m_objects->documentActions.get(); };
    sessionDependencies.openedNoteActions = [this] { return m_objects->openedNoteActions.get(); };
    sessionDependencies.cloudDocumentOpenController = [this] {
        return m_objects->cloudDocumentOpenController.get();
    };
    sessionDependencies.cloudWorkspaceActions = [this] {
        return m_objects->cloudWorkspaceActions.get();
    };
    sessionDependencies.reviewWorkspaceActions = [this] {
        return m_objects->reviewWorkspaceActions.get();
    };
    sessionDependencies.scopeController = m_objects->documentScopeController.get();
    sessionDependencies.viewModel = m_objects->workspaceViewModel.get();
    sessionDependencies.configStore = m_objects->appConfigStore.get();
    sessionDependencies.surfaceController = [this] { return m_objects->surfaceController.get(); };
    sessionDependencies.showMessage = [this](const QString &message) { showMessage(message); };
    sessionDependencies.assets = m_services.assets;
    assign(m_objects->documentSessionController,
           std::make_unique<MkWorkspaceDocumentSessionController>(std::move(sessionDependencies)),
           "documentSessionController");

    // The observer's callback captures the session controller itself and not the page. The session
    // controller must therefore outlive the observer, or an observed change would reach a
    // destroyed object.
    MkWorkspaceDocumentSessionController *sessionController =
        m_objects->documentSessionController.get();
    assign(m_objects->appConfigObserver,
           std::make_unique<MkAppConfigObserver>(
               *m_objects->appConfigStore,
               [sessionController](MkAppConfig config) {
                   return sessionController->reconcileObservedAppConfig(std::move(config));
               },
               MkAppConfigObserver::kPollInterval, MkAppConfigObserver::kDebounceDelay),
           "appConfigObserver");

    // The callbacks in order: report a failure, save a pane, decide whether a pane may be
    // autosaved, and, after the enabled flag, save under a new name. The flag is read once here;
    // later changes arrive through setAutosaveEnabled of the settings controller.
    assign(m_objects->documentAutosaveController,
           std::make_unique<MkDocumentAutosaveController>(
               *m_objects->documentsController,
               [this](std::exception_ptr) {
                   // The exception is not examined, so the user sees the same text whatever went
                   // wrong.
                   showMessage(QStringLiteral("Could not save changes; they remain unsaved. "
                                              "Check folder access and available disk "
                                              "space."));
               },
               [this](MkDocumentPaneController &pane) {
                   return openedNoteActions().saveSourceFile(true, &pane);
               },
               [this](const MkDocumentPaneController &pane) {
                   // No cloud runtime can run yet apart from the active cloud workspace's.
                   const std::optional<MkCloudWorkspaceConfig> running =
                       viewModel().activeCloudWorkspace();
                   // The rule gets the pane's cloud reference, if it has one, and the id of the
                   // active cloud workspace, or nullopt if none is active. Both are read at the
                   // time of the check, so the answer for a pane can change when the workspace
                   // does.
                   return MkWorkspacePageRules::canAutosaveDocument(
                       m_objects->cloudDocumentOpenController->referenceForController(pane),
                       running ? std::optional<QString>(running->id()) : std::nullopt);
               },
               m_objects->settings->values().documentAutosaveEnabled,
               [this](MkDocumentPaneController &pane) {
                   return openedNoteActions().saveSourceFileAs(&pane);
               },
               MkTimerFactory::system(), MkClock::system(),
               m_services.autosaveIdleDelay.value_or(MkDocumentAutosaveController::kIdleDelay)),
           "documentAutosaveController");
}

// Fills the bindings in two ways. Pointers are copied now and keep the value they have here, while
// commands are lambdas that find their target when invoked, so they follow the active pane and the
// current controllers.
void MkWorkspacePage::constructBindings()
{
    // The core bindings are a reference member, which must be bound at creation and can't be set
    // afterwards. The other members start out empty and are filled in one by one below.
    auto bindings =
        std::make_unique<WorkspacePageBindings>(WorkspacePageBindings{*m_objects->coreBindings});
    bindings->openedNoteActions = m_objects->openedNoteActions.get();
    // The active pane is determined when the command runs, not when the bindings are built. Being
    // a coroutine, the lambda needs the bindings that hold it to exist until the save has
    // finished.
    bindings->saveActiveDocumentAs = [this]() -> QCoro::Task<void> {
        co_await autosave().saveNow(activeController(), MkDocumentSaveIntent::saveAs);
    };
    bindings->noteExportController = m_objects->noteExportController.get();
    bindings->pdfExportController = m_objects->pdfExportController.get();
    bindings->activeEditorActions = m_objects->activeEditorActions.get();
    bindings->helpActions = m_objects->helpActions.get();
    bindings->settingsController = m_objects->settingsController.get();
    bindings->panelActions = m_objects->workspacePanelActions.get();
    bindings->documentActions = m_objects->documentActions.get();
    bindings->dailyNoteActions = m_objects->dailyNoteActions.get();
    bindings->reviewActions = m_objects->reviewWorkspaceActions.get();
    bindings->cloudWorkspaceActions = m_objects->cloudWorkspaceActions.get();
    bindings->documentScopeController = m_objects->documentScopeController.get();
    bindings->showAgendaPage = [this] { surfaceController().showAgendaPage(); };
    bindings->handleBackGesture = [this] { m_objects->mobileBackActions->handleBackGesture(); };
    bindings->exitApp = [this] { return lifecycleController().exitApp(); };
    bindings->closeActiveFile = [this] { return session().closeActiveFile(); };
    // Returns the session's task, so the caller can wait until the document is closed or the
    // closing was declined. The pane is passed by reference and is not kept by this lambda.
    bindings->closeDocument = [this](MkDocumentPaneController &pane) {
        return session().closeDocument(pane);
    };
    bindings->closeOtherDocuments = [this](MkDocumentPaneController &pane) {
        return session().closeOtherDocuments(pane);
    };
    bindings->closeAllDocuments = [this] { return session().closeAllDocuments(); };
    bindings->createWorkspaceNote = [this] { return session().createWorkspaceNote(); };
    bindings->createNewTabAfterDocument = [this](MkDocumentPaneController &pane) {
        session().createNewTabAfterDocument(pane);
    };
    bindings->createNewTabInActivePane = [this] { session().createNewTabInActivePane(); };
    bindings->toggleSplit = [this] { return split().toggleSplit(); };
    bindings->setActivePane = [this](int index) { split().setActivePane(index); };
    // With the answer editor showing, undo and redo act on it and on nothing else.
    const auto answerEditor = [this]() -> ReviewCardBackEditorState * { return shownAnswerEditor(); };
    // Both getters are called when the command is invoked, so the same command can act on the
    // answer editor at one time and on a pane at another. Redo below must get the same pair, or
    // the two would work on different targets.
    bindings->undo = WorkspacePageBindings::undoCommand(
        answerEditor, [this] { return activeInteractionController(); });
    bindings->redo = WorkspacePageBindings::redoCommand(
        answerEditor, [this] { return activeInteractionController(); });
    assign(m_objects->bindings, std::move(bindings), "bindings");
}
