/*
 * Holds the page's runtime objects as a plain set of owning pointers, without behaviour of its
 * own. The order of the members matters: C++ destroys them in reverse, so an object may refer to
 * those declared above it until its own destructor has finished. Moving a member therefore changes
 * which objects are still alive during destruction. Each pointer is null until the page fills it,
 * and code that may run before then has to check.
 */
#pragma once

#include "workspace/mk_workspace_page.h"

#include <memory>

// The objects the workspace page builds, in the order it builds them; only the page's own sources
// see them.
struct MkWorkspacePage::Objects
{
    // Declared first and so destroyed last. Tear-down tests this pointer for null when the runtime
    // was never constructed.
    std::unique_ptr<MkAppActivityController> activityController;
    // Its openRecentDocument callback holds a plain pointer to documentSessionController, which is
    // destroyed earlier, so the callback must not run during destruction.
    std::unique_ptr<MkWorkspaceViewModel> workspaceViewModel;
    std::unique_ptr<MkCustomDictionaryController> customDictionaryController;
    std::unique_ptr<MkKeyEventNormalizer> keyEventNormalizer;
    std::unique_ptr<ReviewEngine> reviewEngine;
    std::unique_ptr<MkEditorServices> editorServices;
    std::unique_ptr<MkWorkspacePageSettings> settings;
    std::unique_ptr<MkFileDialogs> ownFileDialogs;
    // The page's window listeners connect through m_windowManager, not through this pointer.
    std::unique_ptr<MkWindowManager> ownWindowManager;
    std::unique_ptr<MkImageViewerController> imageViewer;
    std::unique_ptr<MkWorkspaceDocumentPaneFactory> documentPaneFactory;
    // Stands above the split and autosave controllers, so it is still alive while they are
    // destroyed.
    std::unique_ptr<MkDocumentsController> documentsController;
    std::unique_ptr<WorkspaceEditorSplitController> editorSplitController;
    std::unique_ptr<MkWorkspaceDocumentLifecycleController> documentLifecycleController;
    std::unique_ptr<WorkspaceDocumentActions> documentActions;
    std::unique_ptr<TodoReminderService> todoReminderService;
    std::unique_ptr<TodoReminderNavigationActions> todoReminderNavigationActions;
    std::unique_ptr<MkAppConfigStore> appConfigStore;
    std::unique_ptr<MkCloudWorkspaceStore> cloudWorkspaceStore;
    std::unique_ptr<MkWorkspaceSurfaceController> surfaceController;
    std::unique_ptr<WorkspacePanelActions> workspacePanelActions;
    std::unique_ptr<NoteSearchController> searchController;
    std::unique_ptr<WorkspaceCoreBindings> coreBindings;
    std::unique_ptr<WorkspaceHelpActions> helpActions;
    std::unique_ptr<WorkspaceSettingsController> settingsController;
    std::unique_ptr<OpenedNoteActions> openedNoteActions;
    std::unique_ptr<MkCloudDocumentOpenController> cloudDocumentOpenController;
    std::unique_ptr<MkWorkspaceDocumentScopeController> documentScopeController;
    std::unique_ptr<MkWorkspaceDocumentSessionController> documentSessionController;
    // Started only when start-up has loaded a configuration; its close is asynchronous and is not
    // awaited by tear-down.
    std::unique_ptr<MkAppConfigObserver> appConfigObserver;
    std::unique_ptr<MkDocumentAutosaveController> documentAutosaveController;
    std::unique_ptr<ActiveEditorActions> activeEditorActions;
    std::unique_ptr<NoteExportController> noteExportController;
    std::unique_ptr<PdfExportController> pdfExportController;
    std::unique_ptr<WorkspaceViewModelConnectorOf<WorkspaceRuntimeTargets>> viewModelConnector;
    // Serves as the receiver for the activity controller's change signal, so destroying it also
    // ends that connection.
    std::unique_ptr<WorkspaceLifecycleController> lifecycleController;
    std::unique_ptr<WorkspaceFileActions> workspaceFileActions;
    // What the cloud actions' provider modules sign in with; they outlive the actions.
    std::unique_ptr<MkLoopbackBrowserSignIn> cloudBrowserSignIn;
    std::unique_ptr<MkCloudSignInDialogs> cloudSignInDialogs;
    std::unique_ptr<MkCloudWorkspaceActions> cloudWorkspaceActions;
    std::unique_ptr<MkCloudDocumentSaveController> cloudDocumentSaveController;
    // The callback offered for an unsupported storage format keeps a plain pointer to this object
    // and must not outlive it.
    std::unique_ptr<WorkspaceStartupConfigActions> startupConfigActions;
    std::unique_ptr<DailyNoteActions> dailyNoteActions;
    std::unique_ptr<WorkspaceKeyActions> keyActions;
    std::unique_ptr<SummonHotKeyActions> summonHotKeyActions;
    std::unique_ptr<MobileBackActions> mobileBackActions;
    std::unique_ptr<ReviewSessionViewModel> reviewSession;
    std::unique_ptr<NoteSearchReviewCoordinatorSearch> reviewCoordinatorSearch;
    std::unique_ptr<ReviewCoordinator> reviewCoordinator;
    std::unique_ptr<MkCloudWorkspaceReviewCoordinator> cloudReviewCoordinator;
    std::unique_ptr<ReviewSummaryController> reviewSummaryController;
    std::unique_ptr<ReviewWorkspaceActions> reviewWorkspaceActions;
    std::unique_ptr<WorkspacePageBindings> bindings;
};
