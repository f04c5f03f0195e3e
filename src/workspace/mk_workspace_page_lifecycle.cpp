// The workspace page's life: activation, the start-up after the first frame, the application's
// and the window's events, the listener that keeps the views current, closing the workspace and
// tear-down.

#include "workspace/mk_workspace_page.h"
#include "workspace/mk_workspace_page_objects.h"

#include "cloud/workspace/mk_cloud_folder_panel.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "config/mk_app_config_observer.h"
#include "config/mk_app_config_store.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_autosave_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "logging/mk_detached_task.h"
#include "editor/doc_type/mk_doc_type_resolver.h"
#include "editor/doc_type/mk_doc_types.h"
#include "editor/note_editor/backing/mk_android_content_document_backing.h"
#include "platform/android_documents/mk_android_document_service.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "ui/mk_view_context.h"
#include "ui/note_editor/mk_unsaved_changes_dialog.h"
#include "cloud/mk_cloud_workspace_store.h"
#include "persistence/mk_storage_format_versions.h"
#include "platform/app/mk_app_activity_controller.h"
#include "platform/window/mk_window_manager.h"
#include "search/controller/mk_note_search_controller.h"
#include "spell_check/mk_custom_dictionary_controller.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "todo/mk_todo_reminder_service.h"
#include "ui/app/mk_completion.h"
#include "ui/mk_frame_callback.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/actions/mk_summon_hot_key_actions.h"
#include "workspace/actions/mk_workspace_key_actions.h"
#include "workspace/actions/mk_workspace_startup_config_actions.h"
#include "workspace/controller/mk_image_viewer_controller.h"
#include "workspace/controller/mk_workspace_document_lifecycle_controller.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_lifecycle_controller.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/mk_workspace_view_model_connector.h"
#include "workspace/widgets/mk_right_panel.h"
#include "workspace/widgets/page/mk_workspace_page_frame.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include <QCoroSignal>

// Activation connects the page to its controllers, the application and the window, then launches
// start-up as a detached coroutine. Change signals from the editor side meet in onEditorChanged,
// which ends in scheduleRebuild. Two flags gate the reactions: m_runtimeActive lets application
// and window events through, and m_startupFinished holds back configuration checks and announced
// documents until start-up has run. The coroutines keep a QPointer to the page and test it after
// suspending, because the page may be destroyed meanwhile. dispose clears the flags and cuts the
// connections before it takes the controllers down.
void MkWorkspacePage::activateWorkspaceRuntime()
{
    m_runtimeActive = true;
    // Seeded before the listeners are connected, so that the first change notice is not mistaken
    // for a switch to the start page.
    m_lastStartPageVisible = isStartPageVisible();
    m_objects->viewModelConnector->attach();
    // The callback stored in the view model captures this plain pointer instead of the page, so it
    // must not be called once the session controller is gone.
    MkWorkspaceDocumentSessionController *sessionController = &session();
    viewModel().openRecentDocument = [sessionController](const MkRecentDocument &entry) {
        return sessionController->openRecentDocument(entry);
    };

    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // The cast gives null when the application object has no GUI part, and then no state changes
    // are followed.
    if (application) {
        m_listeners.append(connect(application, &QGuiApplication::applicationStateChanged, this,
                                   [this](Qt::ApplicationState state) {
                                       handleAppLifecycleState(mkAppLifecycleStateFrom(state));
                                   }));
    }
    m_listeners.append(connect(&viewModel(), &MkWorkspaceViewModel::changed, this,
                               [this] { refreshCustomDictionaryWorkspace(); }));
    // The slot takes no arguments, so signals with different parameters can share this helper and
    // end in the same handler.
    const auto listen = [this](const auto *sender, auto signal) {
        m_listeners.append(connect(sender, signal, this, [this] { onEditorChanged(); }));
    };
    listen(&split(), &WorkspaceEditorSplitController::changed);
    listen(&documents(), &MkDocumentsController::changed);
    listen(&surfaceController(), &MkWorkspaceSurfaceController::changed);
    listen(&viewModel(), &MkWorkspaceViewModel::changed);
    listen(m_objects->reviewSession.get(), &ReviewSessionViewModel::changed);
    // A note shown during a review, or after it finished, takes input and saves.
    m_listeners.append(connect(&surfaceController(), &MkWorkspaceSurfaceController::changed, this,
                               [this] {
                                   m_objects->documentLifecycleController->setDocumentPageShown(
                                       surfaceController().selectedSurface()
                                       == MkWorkspaceSurface::document);
                               }));
    // The document area is styled with the page's own copy of the theme: a new theme, and each
    // step of its blend, styles it anew.
    if (MkViewContext *context = MkViewContext::of(this)) {
        m_listeners.append(
            connect(context, &MkViewContext::changed, this, [this] { scheduleRebuild(); }));
    }
    // A settings change is a rebuild of the page with the new values.
    m_listeners.append(connect(&settings(), &MkWorkspacePageSettings::changed, this,
                               [this] { scheduleRebuild(); }));

    // The receiver is the lifecycle controller, so Qt drops this connection when that controller
    // is destroyed, even though the page's list still holds its handle.
    m_listeners.append(
        connect(m_objects->activityController.get(), &MkAppActivityController::changed,
                m_objects->lifecycleController.get(),
                [this] { lifecycleController().syncReviewTimingWithAppActivity(); }));
    // The lifecycle controller follows the window itself; the page keeps the key and
    // configuration reactions.
    lifecycleController().attachWindowListener();
    m_listeners.append(connect(m_windowManager, &MkWindowManager::focused, this,
                               [this] { onWindowFocus(); }));
    m_listeners.append(connect(m_windowManager, &MkWindowManager::blurred, this,
                               [this] { onWindowBlur(); }));
    m_listeners.append(connect(m_windowManager, &MkWindowManager::minimized, this,
                               [this] { onWindowMinimize(); }));
    m_listeners.append(connect(m_windowManager, &MkWindowManager::restored, this,
                               [this] { onWindowRestore(); }));
    m_cloudStatusRefreshEnabled = true;
    // Documents announced before start-up has finished wait for its own drain.
    m_documentAvailableSubscription =
        connect(&androidDocuments(), &MkAndroidDocumentService::documentAvailable, this, [this] {
            // The announcement carries no request here: the drain is started with nullopt and
            // fetches the pending documents from the service itself.
            if (m_startupFinished) {
                mkRunDetached(drainAndroidDocuments(std::nullopt),
                              QStringLiteral("Android document open failed"),
                              QStringLiteral("file-open"));
            }
        });
    // Called once by hand, because the connections above react only to later changes.
    m_objects->cloudWorkspaceActions->refreshActiveDocumentSyncStatus();

    mkRunDetached(lifecycleController().syncInitialDesktopWindowActivity(),
                  QStringLiteral("Could not read the window's state"), QStringLiteral("startup"));
    mkRunDetached(initializeAfterFirstFrame(), QStringLiteral("Workspace startup failed"),
                  QStringLiteral("startup"));

    // Focus is settled only once there is a frame. Outside the start page, a widget within the
    // page that already has focus keeps it; the active pane asks for focus only when focus is
    // nowhere or elsewhere.
    afterFirstFrame([this] {
        if (isStartPageVisible()) {
            commandFocusNode()->setFocus();
        } else if (QApplication::focusWidget() == nullptr || !isAncestorOf(QApplication::focusWidget())) {
            if (MkDocumentPaneController *pane = activeController()) {
                pane->requestFocus();
            }
        }
    });
}

// Each call waits for the next frame, not just the page's very first one. Callers capture a bare
// this in their callbacks, which relies on the guard here: a page destroyed or unmounted before
// the frame means the callback is dropped.
void MkWorkspacePage::afterFirstFrame(std::function<void()> callback)
{
    QPointer<MkWorkspacePage> guard(this);
    mkAfterNextFrame(this, [guard, callback = std::move(callback)] {
        if (guard && guard->isMounted()) {
            callback();
        }
    });
}

// Runs in stages: wait for the first frame, load the configuration, open waiting documents, then
// rebuild and start the background services. An unsupported storage format ends it early, while
// any other configuration failure is logged and start-up goes on without a configuration.
QCoro::Task<void> MkWorkspacePage::initializeAfterFirstFrame()
{
    QPointer<MkWorkspacePage> guard(this);
    // The completion is tested first because a signal that has already fired would never resume
    // the wait.
    if (m_arguments.firstFrame && !m_arguments.firstFrame->isCompleted()) {
        co_await qCoro(m_arguments.firstFrame.get(), &MkCompletion::completed);
    }
    // The guard has to be tested before isMounted, which is a member call and must not run on a
    // destroyed page.
    if (!guard || !isMounted()) {
        co_return;
    }
    std::optional<MkAppConfig> config;
    std::optional<MkCloudWorkspaceRegistry> cloudRegistry;
    try {
        const WorkspaceStartupResult result =
            co_await m_objects->startupConfigActions->initialize();
        config = result.appConfig;
        cloudRegistry = result.activeCloudRegistry;
    } catch (const MkUnsupportedStorageFormatVersionException &error) {
        if (guard && isMounted() && m_arguments.showStorageFormatError) {
            WorkspaceStartupConfigActions *startup = m_objects->startupConfigActions.get();
            // Copied because the rebuild callback may run after this handler has ended, when the
            // caught reference is no longer valid.
            const MkUnsupportedStorageFormatVersionException unsupported = error;
            m_arguments.showStorageFormatError(unsupported, [startup, unsupported] {
                return startup->rebuildUnsupportedVersion(unsupported);
            });
        }
        // Leaving here keeps m_startupFinished false, so configuration checks and document
        // announcements stay without effect.
        co_return;
    } catch (...) {
        // Execution continues below with config and cloudRegistry empty, so the configuration
        // observer is not started.
        mkLogCurrentException(QStringLiteral("startup"),
                              QStringLiteral("Workspace startup configuration failed"));
    }
    if (!guard || !isMounted()) {
        co_return;
    }
    // Awaited before start-up is marked finished, so the document the page was launched with is
    // handled ahead of the rebuild and the background services.
    co_await drainAndroidDocuments(m_arguments.initialDocumentRequest);
    if (!guard || !isMounted()) {
        co_return;
    }
    // From here on refreshObservedAppConfig does its work and an announced document starts a
    // drain.
    m_startupFinished = true;
    rebuild();
    // The observer begins from the configuration just loaded; without one there is nothing to
    // compare later states with.
    if (config) {
        m_objects->appConfigObserver->start(*config);
    }
    afterFirstFrame([this] {
        if (m_arguments.onWorkspaceRestored) {
            m_arguments.onWorkspaceRestored();
        }
    });
    // These tasks are detached, so start-up does not wait for the search index or the reminders,
    // and a failure in one does not stop the others.
    mkRunDetached(searchController().open(), QStringLiteral("Could not open the search index"),
                  QStringLiteral("startup"));
    mkRunDetached(m_objects->todoReminderService->initialize(),
                  QStringLiteral("Could not set up todo reminders"),
                  QStringLiteral("todo reminders"));
    if (viewModel().activeCloudWorkspace()) {
        scheduleActiveCloudWorkspaceBootstrap();
        mkRunDetached(
            m_objects->cloudWorkspaceActions->startCloudWorkspaceRegistryObservation(cloudRegistry),
            QStringLiteral("Could not observe the cloud workspace registry"),
            QStringLiteral("cloud workspace registry"));
    }
    mkRunDetached(lifecycleController().reportAndroidFullyDrawnAfterNextFrame(),
                  QStringLiteral("Could not report the first drawing"), QStringLiteral("startup"));
}

void MkWorkspacePage::scheduleActiveCloudWorkspaceBootstrap()
{
    // The workspace is looked up inside the callback, not before it, so one closed or replaced
    // before the frame arrives is not activated by mistake.
    afterFirstFrame([this] {
        if (const std::optional<MkCloudWorkspaceConfig> workspace =
                viewModel().activeCloudWorkspace()) {
            m_objects->cloudWorkspaceActions->activateWorkspaceInBackground(*workspace);
        }
    });
}

MkAndroidDocumentService &MkWorkspacePage::androidDocuments() const
{
    // Both the subscription and the drain go through this accessor, so they talk to the same
    // service whether it was injected or is the shared instance.
    return m_services.androidDocuments ? *m_services.androidDocuments
                                       : MkAndroidDocumentService::instance();
}

// Opens the initial request, if there is one, then keeps taking pending requests until none is
// left. m_androidDrainRunning admits one loop at a time, and a call that arrives meanwhile only
// leaves a mark for the running loop. Start-up passes its initial request before announcements are
// allowed to start a drain.
QCoro::Task<void>
MkWorkspacePage::drainAndroidDocuments(std::optional<MkAndroidDocumentRequest> initial)
{
    // One document at a time: an announcement during an open is taken once that open is done.
    if (m_androidDrainRunning) {
        m_androidDrainAgain = true;
        co_return;
    }
    m_androidDrainRunning = true;
    QPointer<MkWorkspacePage> guard(this);
    std::optional<MkAndroidDocumentRequest> current = std::move(initial);
    try {
        // Suppose A is being opened when B is announced after start-up: the announcement sets
        // m_androidDrainAgain and returns. Once A is done, the loop takes and opens B, then finds
        // nothing pending. The mark is still set, so it is cleared and the service is asked once
        // more before the loop ends.
        while (guard && isMounted()) {
            if (!current) {
                current = co_await androidDocuments().takePendingOpen();
                // The running flag belongs to the page, so with the page gone there is nothing to
                // reset.
                if (!guard) {
                    co_return;
                }
            }
            if (current) {
                co_await openAndroidDocument(*current);
                // Emptied so that the next pass asks the service instead of opening the same
                // document again.
                current.reset();
                continue;
            }
            if (!m_androidDrainAgain) {
                break;
            }
            m_androidDrainAgain = false;
        }
    } catch (...) {
        // Without this reset, one failure would make every later call return at the top as if a
        // drain were still running. The exception is passed on for the caller to report.
        if (guard) {
            m_androidDrainRunning = false;
        }
        throw;
    }
    if (guard) {
        m_androidDrainRunning = false;
    }
}

// Shows the document if it is already open, otherwise reads it, resolves its type and hands it to
// a pane. Until the backing is handed over, each early exit has to close it. The request is taken
// by value so that it lives in the coroutine's frame across the suspensions.
QCoro::Task<void> MkWorkspacePage::openAndroidDocument(MkAndroidDocumentRequest request)
{
    QPointer<MkWorkspacePage> guard(this);
    auto backing = std::make_shared<MkAndroidContentDocumentBacking>(request, androidDocuments());
    // The new backing is needed here only for its identity. When a pane already holds that
    // document, the backing is closed and the existing pane is shown, so the same document is not
    // open twice.
    if (MkDocumentPaneController *open = documents().controllerForIdentity(backing->identity())) {
        co_await backing->close();
        if (!guard || !isMounted()) {
            co_return;
        }
        split().showDocumentInActivePane(*open);
        surfaceController().showDocumentPage();
        co_return;
    }
    // It captures nothing and takes the shared pointer as a parameter, so the coroutine's own
    // frame keeps the backing alive even when the close is detached and outlasts this function.
    const auto closeBacking = [](std::shared_ptr<MkAndroidContentDocumentBacking> toClose)
        -> QCoro::Task<void> { co_await toClose->close(); };
    try {
        const MkDocumentBackingReadResult read = co_await backing->read();
        if (!guard || !isMounted()) {
            co_await closeBacking(backing);
            co_return;
        }
        // A read can fail without throwing, in which case the result has no snapshot.
        if (!read.snapshot) {
            co_await closeBacking(backing);
            showMessage(QStringLiteral("Could not read the selected document"));
            co_return;
        }
        // The type is resolved from the text together with the display name and MIME type, since a
        // content document need not have a file path to judge by.
        const std::optional<MkResolvedSourceFile> resolved = MkDocTypes::resolver().resolveSourceText(
            read.snapshot->source(), request.displayName, request.mimeType);
        if (!resolved) {
            co_await closeBacking(backing);
            if (guard) {
                showMessage(QStringLiteral("The selected document is not supported text"));
            }
            co_return;
        }
        MkDocumentPaneController &target = documents().openTargetController();
        // The pane may be destroyed while the document is opening, independently of the page, so
        // it gets a guard of its own.
        QPointer<MkDocumentPaneController> pane(&target);
        co_await target.openSourceDocumentBacking(backing, *read.snapshot, resolved->docType);
        if (!guard || !isMounted() || !pane) {
            co_return;
        }
        split().showDocumentInActivePane(*pane);
        surfaceController().showDocumentPage();
        pane->requestFocus();
    } catch (...) {
        // The exception stops here and is not thrown on, so the drain can continue with the next
        // pending document.
        mkLogCurrentException(QStringLiteral("file-open"),
                              QStringLiteral("Android document open failed"));
        // C++ does not allow co_await inside a catch handler, so the close is started as a
        // detached task.
        mkRunDetached(closeBacking(backing), QStringLiteral("Could not close a document"),
                      QStringLiteral("file-open"));
        if (guard && isMounted()) {
            showMessage(QStringLiteral("Could not open the selected document"));
        }
    }
}

// The common handler for the change signals joined in activation. The dictionary and sync status
// are refreshed even while the page is unmounted; the steps after the mount check concern what the
// page shows.
void MkWorkspacePage::onEditorChanged()
{
    refreshCustomDictionaryWorkspace();
    if (m_cloudStatusRefreshEnabled) {
        m_objects->cloudWorkspaceActions->refreshActiveDocumentSyncStatus();
    }
    if (!isMounted()) {
        return;
    }
    const bool startPageVisible = isStartPageVisible();
    // Only the step from hidden to visible counts: for the readings false, true, true the
    // configuration is checked once, at the second.
    if (startPageVisible && !m_lastStartPageVisible) {
        refreshObservedAppConfig();
    }
    m_lastStartPageVisible = startPageVisible;
    listFolderWithoutWorkspace();
    scheduleRebuild();
}

void MkWorkspacePage::listFolderWithoutWorkspace()
{
    if (viewModel().hasActiveWorkspace()) {
        // Forgotten while a workspace is active, so that the same folder is listed anew after the
        // workspace is closed.
        m_lastListedFolder.reset();
        return;
    }
    std::optional<QString> folder;
    if (MkDocumentPaneController *pane = activeController(); pane && pane->filePath()) {
        folder = QFileInfo(*pane->filePath()).absolutePath();
    }
    if (folder == m_lastListedFolder) {
        return;
    }
    // Stored before the list is updated, so a change signal raised by the update finds an equal
    // folder and returns instead of listing again.
    m_lastListedFolder = folder;
    if (!folder) {
        viewModel().setFiles(std::nullopt, {});
    } else {
        fileActions().updateFileEntries(*folder);
    }
}

void MkWorkspacePage::refreshObservedAppConfig()
{
    // Events can arrive while start-up is still loading the configuration, before the observer has
    // been started.
    if (!m_startupFinished) {
        return;
    }
    mkRunDetached(m_objects->appConfigObserver->refreshNow(),
                  QStringLiteral("Could not check the configuration"), QStringLiteral("config"));
}

void MkWorkspacePage::refreshCustomDictionaryWorkspace()
{
    m_objects->customDictionaryController->activeWorkspaceChanged();
}

// Visibility is tested when the frame has passed, not at the call, because the user may have left
// the start page in between.
void MkWorkspacePage::requestStartPageFocus()
{
    afterFirstFrame([this] {
        if (isStartPageVisible() && commandFocusNode()) {
            commandFocusNode()->setFocus();
        }
    });
}

// Reaches the key actions and the panes that exist at the time of the call; a pane created
// afterwards is not covered by this loop.
void MkWorkspacePage::applyResolvedKeymapToEditors()
{
    const MkResolvedKeymap &keymap = settings().values().resolvedKeymap;
    m_objects->keyActions->setKeymap(keymap);
    for (MkDocumentPaneController *pane : documents().controllers()) {
        pane->setKeymap(keymap);
    }
}

void MkWorkspacePage::handleAppLifecycleState(MkAppLifecycleState state)
{
    if (!m_runtimeActive) {
        return;
    }
    // Once the application is not in the foreground, a key release may go elsewhere, so key state
    // from before must not carry over into later shortcuts.
    if (state != MkAppLifecycleState::resumed) {
        m_objects->keyEventNormalizer->reset();
    }
    lifecycleController().handleAppLifecycleState(state);
    if (state == MkAppLifecycleState::resumed) {
        refreshObservedAppConfig();
    }
}

void MkWorkspacePage::onWindowFocus()
{
    if (m_runtimeActive) {
        refreshObservedAppConfig();
    }
}

// A key held while the window loses focus may be released over another window, and that release is
// not delivered here.
void MkWorkspacePage::onWindowBlur()
{
    m_objects->keyEventNormalizer->reset();
}

void MkWorkspacePage::onWindowMinimize()
{
    m_objects->keyEventNormalizer->reset();
}

void MkWorkspacePage::onWindowRestore()
{
    if (m_runtimeActive) {
        refreshObservedAppConfig();
    }
}

// Closes the documents first, then clears the view model, the stored choices, the cloud runtime
// and the search index in turn. If the documents do not close, nothing further is changed. A
// failed save is reported but does not stop the later steps, since the workspace has already gone
// from the view model.
QCoro::Task<void> MkWorkspacePage::closeWorkspace()
{
    QPointer<MkWorkspacePage> guard(this);
    if (!viewModel().hasActiveWorkspace()) {
        co_return;
    }
    const bool closed = co_await session().closeActiveWorkspaceDocumentsForWorkspaceClose();
    if (!closed || !guard || !isMounted()) {
        co_return;
    }
    MkWorkspaceViewModel &model = viewModel();
    model.resetForWorkspaceSwitch();
    // The known workspaces are passed back unchanged with an empty first argument, so closing
    // keeps the lists.
    model.setLocalWorkspaces(std::nullopt, model.localWorkspaces(), false, false);
    model.setCloudWorkspaces(std::nullopt, model.cloudWorkspaces());
    try {
        // The change is built on the configuration handed to the callback, so copyWith carries
        // over the fields not set here.
        co_await configStore().update([](const MkAppConfig &config) {
            MkAppConfig::Changes changes;
            changes.startupWorkspaceKind = MkStartupWorkspaceKind::none;
            return config.copyWith(changes);
        });
    } catch (...) {
        if (guard) {
            showMessage(WorkspaceSettingsController::kConfigSaveFailed);
        }
    }
    if (!guard || !isMounted()) {
        co_return;
    }
    try {
        co_await m_objects->cloudWorkspaceStore->clearActiveWorkspaceIfPresent();
    } catch (...) {
        if (guard) {
            showMessage(QStringLiteral("Could not save cloud workspace configuration"));
        }
    }
    if (!guard || !isMounted()) {
        co_return;
    }
    co_await m_objects->cloudWorkspaceActions->deactivateCloudRuntime();
    if (!guard || !isMounted()) {
        co_return;
    }
    // Comes last, when the view model no longer has the closed workspace as its active one.
    co_await searchController().openActiveWorkspaceIndex();
}

// An editor that is not editing needs nothing, a clean one leaves edit mode without a question,
// and a changed one asks first. The result is not returned: after a cancel the editor is still
// editing, which callers have to check for themselves.
QCoro::Task<void> MkWorkspacePage::confirmLeaveReviewAnswerEditMode()
{
    const QPointer<ReviewCardBackEditorWidget> editor = shownAnswerEditor();
    if (!editor || !editor->isEditing()) {
        co_return;
    }
    if (!editor->isDirty()) {
        editor->discardChanges();
        co_return;
    }
    QPointer<MkWorkspacePage> guard(this);
    const NoteCloseDecision decision = co_await MkUnsavedChangesDialog::confirm(context());
    // The card may have moved on while the question was open: act only on the editor asked about.
    if (!guard || !isMounted() || !editor || shownAnswerEditor() != editor.data()
        || !editor->isEditing()) {
        co_return;
    }
    switch (decision) {
    case NoteCloseDecision::save:
        co_await editor->saveAndLeaveEditMode();
        break;
    case NoteCloseDecision::discard:
        editor->discardChanges();
        break;
    // The changes and the edit mode are both left as they are.
    case NoteCloseDecision::cancel:
        break;
    }
}

// Takes the runtime down once; repeated calls return at the top. Input and listeners go first,
// then the controllers, with those that work on documents ahead of the documents controller
// itself. The objects are not freed here, only told to stop.
void MkWorkspacePage::dispose()
{
    if (m_disposed) {
        return;
    }
    m_cloudStatusRefreshEnabled = false;
    // Remembered before the flag is cleared, since the listeners need disconnecting only if
    // activation had run.
    const bool wasActive = m_runtimeActive;
    m_runtimeActive = false;
    m_disposed = true;
    // Before the runtime is constructed most of the objects are still null, so this path touches
    // only the activity controller and the frame, each after a check.
    if (!m_runtimeConstructed) {
        if (m_objects->activityController) {
            m_objects->activityController->dispose();
            reportDisposed(QStringLiteral("applicationActivityController"));
        }
        if (m_frame) {
            m_frame->clearFocus();
        }
        reportDisposed(QStringLiteral("commandFocusNode"));
        return;
    }
    if (wasActive) {
        // Cut before the controllers are disposed, so that changes they signal while stopping do
        // not reach the page's handlers.
        for (const QMetaObject::Connection &listener : m_listeners) {
            disconnect(listener);
        }
        m_listeners.clear();
        // Kept outside m_listeners, so the loop above does not cover it.
        disconnect(m_documentAvailableSubscription);
        lifecycleController().detachWindowListener();
        reportDisposed(QStringLiteral("listeners"));
    }
    // Nothing here waits: what closes asynchronously is started and finishes on its own.
    m_objects->activityController->dispose();
    reportDisposed(QStringLiteral("applicationActivityController"));
    mkRunDetached(m_objects->summonHotKeyActions->dispose(),
                  QStringLiteral("Could not let go of the summon hot key"),
                  QStringLiteral("workspace"));
    reportDisposed(QStringLiteral("summonHotKeyActions"));
    m_objects->keyActions->dispose();
    reportDisposed(QStringLiteral("keyActions"));
    settingsController().closePreferences();
    reportDisposed(QStringLiteral("settingsController"));
    if (m_frame) {
        m_frame->clearFocus();
    }
    reportDisposed(QStringLiteral("commandFocusNode"));
    surfaceController().dispose();
    reportDisposed(QStringLiteral("surfaceController"));
    mkRunDetached(m_objects->appConfigObserver->close(),
                  QStringLiteral("Could not stop watching the configuration"),
                  QStringLiteral("config"));
    reportDisposed(QStringLiteral("appConfigObserver"));
    // Ending the runtime resets the sync status; the panels must not rebuild their widgets then,
    // as the window holding them may be in its destructor.
    if (m_frame && m_frame->rightPanel()) {
        m_frame->rightPanel()->cloudFolderPanel()->stopFollowing();
    }
    mkRunDetached(m_objects->cloudWorkspaceActions->deactivateCloudRuntime(),
                  QStringLiteral("Could not end the cloud workspace"), QStringLiteral("cloud"));
    reportDisposed(QStringLiteral("cloudWorkspaceActions"));
    searchController().dispose();
    reportDisposed(QStringLiteral("searchController"));
    m_objects->documentLifecycleController->dispose();
    reportDisposed(QStringLiteral("documentLifecycleController"));
    split().dispose();
    reportDisposed(QStringLiteral("editorSplitController"));
    // Autosave is stopped while the documents controller is still there, and the documents follow
    // right after.
    autosave().dispose();
    reportDisposed(QStringLiteral("documentAutosaveController"));
    documents().dispose();
    reportDisposed(QStringLiteral("documentsController"));
    m_objects->customDictionaryController->dispose();
    reportDisposed(QStringLiteral("customDictionaryController"));
    m_objects->editorServices->dispose();
    reportDisposed(QStringLiteral("editorServices"));
    m_objects->reviewCoordinator->dispose();
    reportDisposed(QStringLiteral("reviewCoordinator"));
    m_objects->keyEventNormalizer->reset();
    reportDisposed(QStringLiteral("keyEventNormalizer"));
    imageViewer().close();
    reportDisposed(QStringLiteral("imageViewerController"));
}
