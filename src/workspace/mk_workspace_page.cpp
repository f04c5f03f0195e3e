/*
 * Sets up the workspace page, keeps its views supplied with data and answers questions about what
 * is on screen. The constructor makes an empty frame and content, has the runtime objects built
 * and activated, then runs the first rebuild. From then on a change asks for a rebuild through a
 * zero-delay timer, and the rebuild hands settings, borrowed object pointers and callbacks first
 * to the content and then to the frame. The accessors read one shared set of owned objects: the
 * reference getters throw while their object is absent, a few pointer getters return null instead.
 * Tear-down depends on order, because the views hold raw pointers into that set.
 */
#include "workspace/mk_workspace_page.h"
#include "workspace/mk_workspace_page_objects.h"

#include "srs/review_summary/mk_review_summary_controller.h"
#include "srs/review_summary/mk_review_summary_page.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "cloud/workspace/mk_cloud_document_save_controller.h"
#include "cloud/workspace/mk_cloud_sign_in_dialogs.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"
#include "config/mk_app_config_observer.h"
#include "config/mk_app_config_store.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_autosave_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"
#include "key_commands/mk_key_event_normalizer.h"
#include "logging/mk_detached_task.h"
#include "platform/app/mk_app_activity_controller.h"
#include "platform/browser_sign_in/mk_loopback_browser_sign_in.h"
#include "platform/file_dialogs/mk_file_dialogs.h"
#include "platform/window/mk_window_manager.h"
#include "search/controller/mk_note_search_controller.h"
#include "spell_check/mk_custom_dictionary_controller.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "srs/review_session/coordinator/mk_review_coordinator_search.h"
#include "srs/review_session/answer_editor/mk_review_card_back_editor_widget.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_review_session_widget.h"
#include "srs/review_session/page/mk_review_source_document_view.h"
#include "srs/scheduling/mk_review_engine.h"
#include "theme/mk_theme_data.h"
#include "todo/mk_todo_reminder_service.h"
#include "workspace/panels/mk_agenda_page.h"
#include "ui/appearance/mk_motion.h"
#include "ui/controls/mk_snack_bar.h"
#include "ui/mk_view_context.h"
#include "ui/note_export/mk_note_export_controller.h"
#include "workspace/actions/mk_active_editor_actions.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_summon_hot_key_actions.h"
#include "workspace/actions/mk_todo_reminder_navigation_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/actions/mk_workspace_help_actions.h"
#include "workspace/actions/mk_workspace_key_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/actions/mk_workspace_startup_config_actions.h"
#include "workspace/controller/mk_image_viewer_controller.h"
#include "workspace/controller/mk_workspace_document_lifecycle_controller.h"
#include "workspace/controller/mk_workspace_document_pane_factory.h"
#include "workspace/controller/mk_workspace_document_scope_controller.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_lifecycle_controller.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/helpers/mk_workspace_page_rules.h"
#include "workspace/mk_mobile_back_actions.h"
#include "workspace/mk_workspace_core_bindings.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/mk_workspace_view_model_connector.h"
#include "workspace/panels/mk_workspace_start_page.h"
#include "workspace/widgets/page/mk_workspace_page_content.h"
#include "workspace/widgets/page/mk_workspace_page_frame.h"

#include "l10n/mk_app_localizations.h"

#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The observer gets the page itself, so it can inspect a half-built page. An exception it throws
// is not caught here: during construction it reaches the constructor's handler, which takes the
// page apart.
void MkWorkspacePage::reportBuilt(const QString &member)
{
    if (m_services.onBuilt) {
        m_services.onBuilt(*this, member);
    }
}

// Passes the step's name alone, unlike the construction hook, which also hands over the page.
void MkWorkspacePage::reportDisposed(const QString &step)
{
    if (m_services.onDisposed) {
        m_services.onDisposed(step);
    }
}

// The holder of the workspace objects is created in the initialiser list, empty, so getters can
// test its members from the first line of the body without checking the holder itself.
MkWorkspacePage::MkWorkspacePage(MkWorkspacePageArguments arguments,
                                 MkWorkspacePageServices services, QWidget *parent)
    : QWidget(parent),
      m_arguments(std::move(arguments)),
      m_services(std::move(services)),
      m_objects(std::make_unique<Objects>())
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // The frame is the command focus node, which exists before anything of the workspace.
    buildViews();
    // C++ does not run the destructor of an object whose constructor throws, so the handler has to
    // do the destructor's work itself. Left to QWidget, the child views would be deleted only
    // after the members, and so after the objects they point to.
    try {
        constructWorkspaceRuntime();
        // Set before the report, so that if the observer throws on "runtime constructed",
        // tear-down already sees the runtime as complete.
        m_runtimeConstructed = true;
        reportBuilt(QStringLiteral("runtime constructed"));
        activateWorkspaceRuntime();
    } catch (...) {
        // What was built is taken apart in its order; the views refer to it, so they go first.
        dispose();
        delete m_frame;
        // Both pointers are QPointers. If the content had become a child of the frame, deleting
        // the frame has already cleared this one, and deleting null does nothing.
        delete m_content;
        // Passes the original exception on, so the caller learns the cause and never receives a
        // page.
        throw;
    }
    // The first rebuild runs directly and not through the timer, so the views have their inputs
    // when the constructor returns.
    rebuild();
}

// Runs only for a page whose constructor finished. The owned objects are still alive throughout
// this body; as members they are destroyed after it, and the QWidget base after them.
MkWorkspacePage::~MkWorkspacePage()
{
    dispose();
    // The views refer to the objects below; they go first.
    delete m_frame;
    delete m_content;
}

// Like the other reference getters below, throws MkStateException when the object is absent. Code
// that may run before construction ends should call it at the moment of use and not keep the
// reference from an earlier attempt.
MkWorkspaceViewModel &MkWorkspacePage::viewModel() const
{
    return required(m_objects->workspaceViewModel, "workspaceViewModel");
}

MkAppConfigStore &MkWorkspacePage::configStore() const
{
    return required(m_objects->appConfigStore, "appConfigStore");
}

MkDocumentsController &MkWorkspacePage::documents() const
{
    return required(m_objects->documentsController, "documentsController");
}

WorkspaceEditorSplitController &MkWorkspacePage::split() const
{
    return required(m_objects->editorSplitController, "editorSplitController");
}

MkWorkspaceSurfaceController &MkWorkspacePage::surfaceController() const
{
    return required(m_objects->surfaceController, "surfaceController");
}

MkWorkspaceDocumentSessionController &MkWorkspacePage::session() const
{
    return required(m_objects->documentSessionController, "documentSessionController");
}

OpenedNoteActions &MkWorkspacePage::openedNoteActions() const
{
    return required(m_objects->openedNoteActions, "openedNoteActions");
}

WorkspaceFileActions &MkWorkspacePage::fileActions() const
{
    return required(m_objects->workspaceFileActions, "workspaceFileActions");
}

WorkspaceLifecycleController &MkWorkspacePage::lifecycleController() const
{
    return required(m_objects->lifecycleController, "lifecycleController");
}

MkDocumentAutosaveController &MkWorkspacePage::autosave() const
{
    return required(m_objects->documentAutosaveController, "documentAutosaveController");
}

NoteSearchController &MkWorkspacePage::searchController() const
{
    return required(m_objects->searchController, "searchController");
}

NoteExportController &MkWorkspacePage::noteExportController() const
{
    return required(m_objects->noteExportController, "noteExportController");
}

PdfExportController &MkWorkspacePage::pdfExportController() const
{
    return required(m_objects->pdfExportController, "pdfExportController");
}

WorkspaceSettingsController &MkWorkspacePage::settingsController() const
{
    return required(m_objects->settingsController, "settingsController");
}

MkWorkspacePageSettings &MkWorkspacePage::settings() const
{
    return required(m_objects->settings, "settings");
}

MkImageViewerController &MkWorkspacePage::imageViewer() const
{
    return required(m_objects->imageViewer, "imageViewer");
}

ReviewSessionViewModel &MkWorkspacePage::reviewSession() const
{
    return required(m_objects->reviewSession, "reviewSession");
}

MkAppConfigObserver &MkWorkspacePage::appConfigObserver() const
{
    return required(m_objects->appConfigObserver, "appConfigObserver");
}

MkAppActivityController &MkWorkspacePage::activityController() const
{
    return required(m_objects->activityController, "applicationActivityController");
}

MobileBackActions &MkWorkspacePage::mobileBackActions() const
{
    return required(m_objects->mobileBackActions, "mobileBackActions");
}

const WorkspacePageBindings &MkWorkspacePage::bindings() const
{
    return required(m_objects->bindings, "bindings");
}

QWidget *MkWorkspacePage::commandFocusNode() const
{
    return m_frame;
}

// Returns null while the split controller does not exist, where split() would throw, so it can be
// asked at any stage of construction.
MkDocumentPaneController *MkWorkspacePage::activeController() const
{
    return m_objects->editorSplitController ? m_objects->editorSplitController->activeController()
                                            : nullptr;
}

MkDocumentPaneController *MkWorkspacePage::primaryController() const
{
    return m_objects->editorSplitController ? m_objects->editorSplitController->primaryController()
                                            : nullptr;
}

// A note opened from a review card takes precedence over the split view's active pane. Needs the
// surface controller, so it throws before that is built, unlike activeController().
MkDocumentPaneController *MkWorkspacePage::activeInteractionController() const
{
    if (MkDocumentPaneController *source = surfaceController().reviewSourcePane()) {
        return source;
    }
    return activeController();
}

MkWorkspaceSurface MkWorkspacePage::workspaceSurface() const
{
    return surfaceController().surface();
}

bool MkWorkspacePage::isStartPageVisible() const
{
    return surfaceController().isStartPageVisible();
}

// Asks for the selected surface, whereas workspaceSurface() returns surface(); the two are
// separate questions to the controller and should not be swapped.
bool MkWorkspacePage::isDocumentPageVisible() const
{
    return surfaceController().selectedSurface() == MkWorkspaceSurface::document;
}

// Wider than isDocumentPageVisible(): it is also true when a review source pane is open while
// another surface is selected.
bool MkWorkspacePage::isDocumentInteractionVisible() const
{
    return isDocumentPageVisible() || surfaceController().reviewSourcePane() != nullptr;
}

// Null unless the review surface is showing, no source note is open, and the session has reached
// the card's back. Even then the result can be null, because the review page fills the pointer and
// it clears itself when the editor is destroyed.
ReviewCardBackEditorWidget *MkWorkspacePage::shownAnswerEditor() const
{
    const bool onReview = workspaceSurface() == MkWorkspaceSurface::reviewSession;
    if (!onReview || surfaceController().reviewSourcePane() != nullptr || !m_objects->reviewSession
        || m_objects->reviewSession->state() != ReviewSessionState::showingBack) {
        return nullptr;
    }
    return m_answerEditor.data();
}

// A workspace with an empty root directory counts as no local root, so callers never receive an
// empty path.
std::optional<QString> MkWorkspacePage::activeLocalRoot() const
{
    const std::optional<MkWorkspaceConfig> workspace = viewModel().activeLocalWorkspace();
    if (!workspace || workspace->rootDirectory().isEmpty()) {
        return std::nullopt;
    }
    return workspace->rootDirectory();
}

std::optional<QString> MkWorkspacePage::exportFolder() const
{
    return MkWorkspacePageRules::exportFolder(viewModel().currentDirectory(), activeLocalRoot());
}

// Does nothing once the page is torn down, so late callbacks may call it freely. The signal goes
// out before the bar is requested, so listeners hear of a message without waiting for its turn on
// screen.
void MkWorkspacePage::showMessage(const QString &message)
{
    if (!isMounted()) {
        return;
    }
    Q_EMIT messageShown(message);
    MkMotion::showSnackBar(this, MkSnackBar{message, std::chrono::milliseconds(1000)});
}

// Merges requests. If three controllers notify in one turn, the first sets the flag and starts the
// timer, the other two return early, and the rebuild count rises by one.
void MkWorkspacePage::scheduleRebuild()
{
    if (!isMounted() || m_rebuildScheduled) {
        return;
    }
    m_rebuildScheduled = true;
    QPointer<MkWorkspacePage> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (!guard) {
            return;
        }
        // Cleared before rebuilding, so a request made during the rebuild starts a new timer.
        // Cleared afterwards, that request would be dropped and the views could stay stale.
        guard->m_rebuildScheduled = false;
        // The page may have been torn down between the request and this turn, while the widget
        // itself still exists.
        if (guard->isMounted()) {
            guard->rebuild();
        }
    });
}

// Runs before any workspace object exists, so the views are only created here; they receive their
// inputs in rebuild().
void MkWorkspacePage::buildViews()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Not added to the layout: rebuild() passes it to the frame, which is the page's only laid-out
    // widget.
    m_content = new MkWorkspacePageContent(this);
    m_frame = new MkWorkspacePageFrame(this);
    // With no editor focused the frame takes the keys: the workspace's commands reach it there.
    m_frame->setFocusPolicy(Qt::StrongFocus);
    m_frame->setAccessibleName(kCommandFocusName);
    layout->addWidget(m_frame);
}

// Refreshes the existing views with new inputs and does not recreate them. Must run after the
// runtime is constructed, since settings() and surfaceController() throw otherwise. Prefer
// scheduleRebuild() for change notifications.
void MkWorkspacePage::rebuild()
{
    if (!isMounted() || !m_frame || !m_content) {
        return;
    }
    ++m_rebuildCount;
    const MkWorkspacePageSettings::Values &values = settings().values();

    MkWorkspacePageContent::Inputs content;
    // These are borrowed pointers; ownership stays with the page, which is why the views must be
    // deleted before the objects.
    content.bindings = m_objects->bindings.get();
    content.surfaceController = m_objects->surfaceController.get();
    content.documentSession = m_objects->documentSessionController.get();
    content.splitController = m_objects->editorSplitController.get();
    content.reviewSession = m_objects->reviewSession.get();
    content.cloudReviewCoordinator = m_objects->cloudReviewCoordinator.get();
    content.fileActions = m_objects->workspaceFileActions.get();
    content.pageInitialised = m_startupFinished;
    content.spellCheckEnabled = values.spellCheckEnabled;
    content.autoPairEnabled = values.autoPairMarkdownSyntaxEnabled;
    content.autoPairCharacters = values.autoPairMarkdownSyntaxSymbols;
    content.autocorrectEnabled = values.autoCorrectTypingEnabled;
    content.eInkMode = values.eInkModeEnabled;
    content.onEditorChanged = [this] { onEditorChanged(); };
    // Passes the address of the page's pointer, not its present value, so the review page can fill
    // it later and shownAnswerEditor() will see the result.
    content.answerEditorKey = &m_answerEditor;
    // Reads the settings again when called, so a changed default review profile takes effect
    // without waiting for the next rebuild. The review engine is used without a check and must
    // exist by then.
    content.initialSchedule = [this] {
        return m_objects->reviewEngine->initialSchedule(
            settings().values().defaultReviewModelProfile);
    };
    // This and the four factories below create their page on first use, then return the same
    // widget with fresh inputs, so its state survives rebuilds. If the widget is destroyed, the
    // QPointer turns null and the next call makes a new one.
    content.views.startPage = [this](const MkWorkspaceStartPageInputs &inputs) -> QWidget * {
        if (!m_startPage) {
            m_startPage = new MkWorkspaceStartPage(m_content);
        }
        // The member is declared as a plain QWidget pointer, so the cast holds only while nothing
        // but an MkWorkspaceStartPage is stored in it.
        static_cast<MkWorkspaceStartPage *>(m_startPage.data())->setInputs(inputs);
        return m_startPage;
    };
    content.views.agendaPage = [this](const MkWorkspaceAgendaPageInputs &inputs) -> QWidget * {
        if (!m_agendaPage) {
            m_agendaPage = new AgendaPage(m_content);
        }
        m_agendaPage->setInputs(inputs);
        return m_agendaPage;
    };
    content.views.reviewSummaryPage =
        [this](const MkWorkspaceReviewSummaryPageInputs &inputs) -> QWidget * {
        if (!m_reviewSummaryPage) {
            m_reviewSummaryPage = new ReviewSummaryPage(m_content);
        }
        // The controller comes from the page's own objects; only the close callback is taken from
        // the content's inputs.
        m_reviewSummaryPage->setInputs({m_objects->reviewSummaryController.get(), inputs.onClose});
        return m_reviewSummaryPage;
    };
    content.views.reviewSession =
        [this](const MkWorkspaceReviewSessionInputs &inputs) -> QWidget * {
        if (!m_reviewSessionWidget) {
            m_reviewSessionWidget = new ReviewSessionWidget(m_content);
        }
        // Copies the content's inputs into the review page's own structure, whose field names
        // partly differ. A new input has to be added here too, or it silently keeps its default.
        ReviewPageInputs page;
        page.reviewSession = inputs.viewModel;
        page.onExit = inputs.onExit;
        page.onOpenSource = inputs.onOpenSource;
        page.answerEditorKey = inputs.answerEditorKey;
        page.onEditorChanged = inputs.onEditorChanged;
        page.spellCheckEnabled = inputs.spellCheckEnabled;
        page.autoPairMarkdownSyntaxEnabled = inputs.autoPairEnabled;
        page.autoPairMarkdownSyntaxSymbols = inputs.autoPairCharacters;
        page.autoCorrectTypingEnabled = inputs.autocorrectEnabled;
        page.keyEventNormalizer = inputs.keyEventNormalizer;
        page.eInkModeEnabled = inputs.eInkMode;
        page.initialScheduleProvider = inputs.initialSchedule;
        m_reviewSessionWidget->setInputs(std::move(page));
        return m_reviewSessionWidget;
    };
    content.views.reviewSource = [this](const MkWorkspaceReviewSourceInputs &inputs) -> QWidget * {
        if (!m_reviewSourceView) {
            m_reviewSourceView = new ReviewSourceDocumentView(m_content);
        }
        // Filled by position, so the order must match the fields of the view's input structure.
        m_reviewSourceView->setInputs({inputs.pane, inputs.isSaving, inputs.onSave, inputs.onReturn});
        return m_reviewSourceView;
    };
    // Comes before the frame's inputs are gathered, so the answer editor read below reflects any
    // change this call makes to it.
    m_content->setInputs(std::move(content));

    MkWorkspacePageFrame::Inputs frame;
    frame.bindings = m_objects->bindings.get();
    // The surface, panes and answer editor are values taken at this moment; a change to them
    // reaches the frame only with the next rebuild. The callbacks further down read the page
    // whenever they are called.
    frame.surface = workspaceSurface();
    frame.activeController = activeController();
    frame.reviewSourceController = surfaceController().reviewSourcePane();
    frame.splitController = m_objects->editorSplitController.get();
    frame.documentSession = m_objects->documentSessionController.get();
    frame.reviewSession = m_objects->reviewSession.get();
    frame.reviewEditor = shownAnswerEditor();
    frame.keyActions = m_objects->keyActions.get();
    frame.isMounted = [this] { return isMounted(); };
    frame.lastWidth = [this] { return m_lastWindowWidth; };
    // The width is kept in the page, so it outlasts any single set of frame inputs.
    frame.reportWidth = [this](double width) { m_lastWindowWidth = width; };
    frame.showMessage = [this](const QString &message) { showMessage(message); };
    // The editors take their Markdown type from this theme, so the zoom reaches them here.
    MkThemeData theme = MkViewContext::themeOf(this);
    // Colours and typography are read before the extensions are replaced below, because the
    // replacement discards the old ones. The theme is a local copy, so the zoom is not written
    // back to the source and does not build up from one rebuild to the next.
    const AppColors colors = theme.appColors();
    const AppMarkdownTypography typography =
        theme.markdownTypography().scale(values.documentZoomScale);
    theme.extensions = MkThemeExtensions{colors, typography, std::nullopt};
    frame.documentTheme = theme;
    frame.documentFontFamily = values.documentFontFamily;
    frame.documentCjkFontFamily = values.documentCjkFontFamily;
    frame.documentZoomScale = values.documentZoomScale;
    frame.content = m_content;
    m_frame->setInputs(std::move(frame));
}
