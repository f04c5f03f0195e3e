#pragma once

#include "cloud/workspace/mk_cloud_runtime_handle.h"
#include "config/mk_app_config_locations.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_host.h"
#include "platform/app/mk_app_lifecycle_state.h"
#include "platform/audio_recording/mk_audio_recorder.h"
#include "ui/app/mk_app_environment.h"
#include "ui/note_export/mk_pdf_export_controller.h"
#include "workspace/controller/mk_workspace_surface.h"
#include "workspace/widgets/page/mk_workspace_page_content.h"
#include "workspace/widgets/page/mk_workspace_page_frame.h"
#include "foundation/mk_exceptions.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ActiveEditorActions;
class DailyNoteActions;
class MkAndroidContentDocumentBacking;
class MkWorkspacePage;
class MkAndroidDocumentService;
class MkAppActivityController;
class MkAppAssets;
class MkAppConfigObserver;
class MkAppConfigStore;
class MkClipboard;
class MkCloudDocumentOpenController;
class MkCloudDocumentSaveController;
class MkCloudSignInDialogs;
class MkCloudWorkspaceStore;
class MkCloudWorkspaceActions;
class MkCloudWorkspaceReviewCoordinator;
class MkLoopbackBrowserSignIn;
class ReviewSummaryController;
class ReviewSummaryPage;
class MkCustomDictionaryController;
class MkDocumentAutosaveController;
class MkDocumentPaneController;
class MkDocumentsController;
class MkFileDialogs;
class MkKeyEventNormalizer;
class MkSafeFileOperations;
class MkSecureCredentialStorage;
class MkUrlOpener;
class MkWindowManager;
class MkWorkspaceDocumentLifecycleController;
class MkWorkspaceSurfacePlaceholder;
class MkImageViewerController;
class MkWorkspaceDocumentPaneFactory;
class MkWorkspaceDocumentScopeController;
class MkWorkspaceDocumentSessionController;
class MkWorkspacePageSettings;
class MkWorkspaceSurfaceController;
class MkWorkspaceViewModel;
class MobileBackActions;
class NoteExportController;
class NoteSearchController;
class OpenedNoteActions;
class ReviewEngine;
class NoteSearchReviewCoordinatorSearch;
class ReviewCoordinator;
class ReviewCardBackEditorWidget;
class ReviewSessionViewModel;
class ReviewSessionWidget;
class ReviewSourceDocumentView;
class ReviewWorkspaceActions;
class TodoReminderService;
class TodoReminderNavigationActions;
class AgendaPage;
class WorkspaceDocumentActions;
class WorkspaceEditorSplitController;
class WorkspaceFileActions;
class WorkspaceHelpActions;
class WorkspaceKeyActions;
class SummonHotKeyActions;
class MkGlobalHotKeyService;
class WorkspaceLifecycleController;
class WorkspacePanelActions;
class WorkspaceSettingsController;
class WorkspaceStartupConfigActions;
struct MkEditorServices;
struct NoteSearchControllerOptions;
struct WorkspaceCoreBindings;
struct WorkspacePageBindings;
template <typename Targets>
class WorkspaceViewModelConnectorOf;
struct WorkspaceRuntimeTargets;

// The platform pieces the workspace page works through. Each one left empty is this machine's
// own: the page's window, the system's dialogs, clipboard and files, the program's storage
// folders and logger. Tests replace them; whatever is given must outlive the page.
struct MkWorkspacePageServices
{
    MkWindowManager *windowManager = nullptr;
    MkFileDialogs *fileDialogs = nullptr;
    MkClipboard *clipboard = nullptr;
    const MkSafeFileOperations *safeFiles = nullptr;
    std::optional<MkAppConfigLocations> configLocations;
    // How long after the last edit autosave starts; none: the autosave controller's own.
    std::optional<std::chrono::milliseconds> autosaveIdleDelay;
    // The folder picker of "Add workspace..."; none when dismissed.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> chooseFolder;
    PdfExportController::SettingsPrompt pdfSettingsPrompt;
    MkAudioRecorderFactory audioRecorders;
    // Makes the Mermaid engine's hidden web page; none: diagrams say that no web engine is
    // available. The program hands in its web engine page, which the views do not link.
    MkMermaidRenderHostFactory mermaidRenderHosts;
    // Flushes and stops the log writer before the window closes.
    std::function<QCoro::Task<void>()> shutdownLogger;
    // The user's documents folder, where the first run makes the default workspace.
    std::optional<QString> documentsFolder;
    // The welcome note, help documents, icon and licences; the bundle beside the executable.
    std::shared_ptr<const MkAppAssets> assets;
    MkUrlOpener *urlOpener = nullptr;
    MkGlobalHotKeyService *globalHotKeys = nullptr;
    // Where the cloud providers keep their sign-ins; none: the system's keychain.
    MkSecureCredentialStorage *cloudCredentialStorage = nullptr;
    // Starts a cloud workspace's sync worker; none: the real runtime.
    MkCloudRuntimeSpawner spawnCloudRuntime;
    // The application's lifecycle state when the page is made; the running application's when
    // none.
    std::optional<MkAppLifecycleState> initialLifecycleState;
    // Documents the platform hands over; the process-wide service when none.
    MkAndroidDocumentService *androidDocuments = nullptr;
    // Told of each long-lived object as the page builds it, under its member's name ("runtime
    // constructed" once all are), and of each step of tear-down as it runs. A test may throw
    // from the first to see a page whose construction stopped there.
    std::function<void(MkWorkspacePage &page, const QString &member)> onBuilt;
    std::function<void(const QString &step)> onDisposed;
};

// The main screen of the application and the composition root of the workspace: it builds
// every long-lived object of the workspace once, in a fixed order, handing each the objects
// built before it and getters of those built after it; it follows the application's and the
// window's events, runs the start-up after the first frame, and rebuilds its views once per
// event-loop turn whenever one of its controllers notifies. Everything it builds lives as long
// as the page and is taken apart by it. Interface thread.
class MkWorkspacePage final : public QWidget
{
    Q_OBJECT

public:
    explicit MkWorkspacePage(MkWorkspacePageArguments arguments,
                             MkWorkspacePageServices services = {}, QWidget *parent = nullptr);
    ~MkWorkspacePage() override;

    const MkWorkspacePageArguments &arguments() const { return m_arguments; }
    // Between construction and tear-down.
    bool isMounted() const { return !m_disposed; }
    bool isStartupFinished() const { return m_startupFinished; }
    // How many times the views were rebuilt.
    int rebuildCount() const { return m_rebuildCount; }

    // The transient message bar: one second, queued behind a bar that is showing.
    void showMessage(const QString &message);
    // Closes the active workspace after asking about its unsaved notes.
    QCoro::Task<void> closeWorkspace();
    // Asks for a rebuild after the current event-loop turn; many requests make one rebuild.
    void scheduleRebuild();

    // The objects of the workspace, for the views around the page and for tests.
    MkWorkspaceViewModel &viewModel() const;
    MkAppConfigStore &configStore() const;
    MkDocumentsController &documents() const;
    WorkspaceEditorSplitController &split() const;
    MkWorkspaceSurfaceController &surfaceController() const;
    MkWorkspaceDocumentSessionController &session() const;
    OpenedNoteActions &openedNoteActions() const;
    WorkspaceFileActions &fileActions() const;
    WorkspaceLifecycleController &lifecycleController() const;
    MkDocumentAutosaveController &autosave() const;
    NoteSearchController &searchController() const;
    NoteExportController &noteExportController() const;
    PdfExportController &pdfExportController() const;
    WorkspaceSettingsController &settingsController() const;
    MkWorkspacePageSettings &settings() const;
    MkImageViewerController &imageViewer() const;
    ReviewSessionViewModel &reviewSession() const;
    MkAppConfigObserver &appConfigObserver() const;
    MkAppActivityController &activityController() const;
    MobileBackActions &mobileBackActions() const;
    const WorkspacePageBindings &bindings() const;
    MkWorkspacePageFrame *frame() const { return m_frame; }
    MkWorkspacePageContent *content() const { return m_content; }
    // The split view's active pane.
    MkDocumentPaneController *activeController() const;

    // The application's lifecycle state changed.
    void handleAppLifecycleState(MkAppLifecycleState state);
    // Asks before leaving the review answer editor with unsaved changes.
    QCoro::Task<void> confirmLeaveReviewAnswerEditMode();
    // The focus of the workspace's commands while no editor has it: the frame.
    QWidget *commandFocusNode() const;
    static inline const QString kCommandFocusName = QStringLiteral("Workspace command focus");

    // Fails with MkStateException naming the member when it is not built yet, or already is.
    template <typename T>
    static T &required(const std::unique_ptr<T> &member, const char *name);
    template <typename T>
    static void assignOnce(std::unique_ptr<T> &member, std::unique_ptr<T> value, const char *name);

Q_SIGNALS:
    // Every message the page shows, as it is shown.
    void messageShown(const QString &message);

private:
    // assignOnce, then tells the observer of construction.
    template <typename T>
    void assign(std::unique_ptr<T> &member, std::unique_ptr<T> value, const char *name);
    void reportBuilt(const QString &member);
    void reportDisposed(const QString &step);

    // Construction, in the fixed order.
    void constructWorkspaceRuntime();
    void constructDocumentObjects();
    void constructWorkspaceControllers();
    void constructSessionObjects();
    void constructActions();
    void constructBindings();
    void buildViews();

    // Life cycle.
    void activateWorkspaceRuntime();
    QCoro::Task<void> initializeAfterFirstFrame();
    void scheduleActiveCloudWorkspaceBootstrap();
    QCoro::Task<void> drainAndroidDocuments(std::optional<MkAndroidDocumentRequest> initial);
    QCoro::Task<void> openAndroidDocument(MkAndroidDocumentRequest request);
    MkAndroidDocumentService &androidDocuments() const;
    void afterFirstFrame(std::function<void()> callback);
    void onEditorChanged();
    void listFolderWithoutWorkspace();
    void refreshObservedAppConfig();
    void refreshCustomDictionaryWorkspace();
    std::unique_ptr<MkCustomDictionaryController> makeCustomDictionaryController();
    void requestStartPageFocus();
    void applyResolvedKeymapToEditors();
    void onWindowFocus();
    void onWindowBlur();
    void onWindowMinimize();
    void onWindowRestore();
    void rebuild();
    void dispose();

    // Getters read when called.
    MkDocumentPaneController *primaryController() const;
    MkDocumentPaneController *activeInteractionController() const;
    MkWorkspaceSurface workspaceSurface() const;
    bool isStartPageVisible() const;
    bool isDocumentPageVisible() const;
    bool isDocumentInteractionVisible() const;
    // The answer editor of the card whose back the review page shows, while no note is open
    // beside it; the workspace's editing commands go there.
    ReviewCardBackEditorWidget *shownAnswerEditor() const;
    std::optional<QString> activeLocalRoot() const;
    std::optional<QString> exportFolder() const;
    QWidget *context() { return this; }

    MkWorkspacePageArguments m_arguments;
    MkWorkspacePageServices m_services;

    // The objects of the workspace, in the order they are built. They are declared in
    // mk_workspace_page_objects.h: fifty owners of incomplete types here would cost every unit
    // that includes this header about a second to compile.
    struct Objects;
    std::unique_ptr<Objects> m_objects;

    MkWindowManager *m_windowManager = nullptr;
    QPointer<MkWorkspacePageFrame> m_frame;
    QPointer<MkWorkspacePageContent> m_content;
    QPointer<QWidget> m_startPage;
    QPointer<AgendaPage> m_agendaPage;
    QPointer<ReviewSummaryPage> m_reviewSummaryPage;
    QPointer<ReviewSessionWidget> m_reviewSessionWidget;
    QPointer<ReviewSourceDocumentView> m_reviewSourceView;
    // The review card's answer editor, filled by the review page while it shows one.
    QPointer<ReviewCardBackEditorWidget> m_answerEditor;
    QList<QMetaObject::Connection> m_listeners;
    QMetaObject::Connection m_documentAvailableSubscription;

    double m_lastWindowWidth = 0.0;
    bool m_startupFinished = false;
    bool m_rebuildScheduled = false;
    bool m_cloudStatusRefreshEnabled = false;
    bool m_lastStartPageVisible = false;
    bool m_runtimeConstructed = false;
    bool m_runtimeActive = false;
    bool m_disposed = false;
    bool m_androidDrainRunning = false;
    bool m_androidDrainAgain = false;
    // The folder the folder panel lists while no workspace is active.
    std::optional<QString> m_lastListedFolder;
    int m_rebuildCount = 0;
};

template <typename T>
T &MkWorkspacePage::required(const std::unique_ptr<T> &member, const char *name)
{
    if (!member) {
        throw MkStateException(QStringLiteral("The workspace page's %1 is not built yet.")
                                   .arg(QString::fromLatin1(name)));
    }
    return *member;
}

template <typename T>
void MkWorkspacePage::assignOnce(std::unique_ptr<T> &member, std::unique_ptr<T> value,
                                 const char *name)
{
    if (member) {
        throw MkStateException(QStringLiteral("The workspace page's %1 is already built.")
                                   .arg(QString::fromLatin1(name)));
    }
    member = std::move(value);
}

template <typename T>
void MkWorkspacePage::assign(std::unique_ptr<T> &member, std::unique_ptr<T> value,
                             const char *name)
{
    assignOnce(member, std::move(value), name);
    reportBuilt(QString::fromLatin1(name));
}
