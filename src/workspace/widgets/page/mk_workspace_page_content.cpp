/*
 * Chooses the view the workspace page shows under its return bar and supplies it with data.
 * setInputs() settles the selected surface, stores the inputs and calls one build method, which
 * fills an input struct, gets a widget from the matching builder in views or uses the editor area,
 * and ends in show(). Callbacks capture raw controller pointers, so the controllers have to
 * outlive the views that hold them. A missing controller or builder leads to unset callbacks or an
 * empty page, not to an error.
 */
#include "workspace/widgets/page/mk_workspace_page_content.h"

#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_review_coordinator.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/mk_review_exclusion.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_motion.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_daily_note_actions.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/controller/mk_workspace_document_session_controller.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_layout_controller.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_editor_area.h"
#include "workspace/widgets/mk_workspace_return_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

const QString kContentLogArea = QStringLiteral("workspace");

// Runs a coroutine action from a click; its failure is logged, never thrown into the loop.
template <typename Start>
std::function<void()> detachedCommand(QString failure, Start start)
{
    // The closure owns both the text and the starter, so it can outlive the caller. start() runs
    // at each click, which gives every click a coroutine of its own.
    return [failure = std::move(failure), start = std::move(start)] {
        mkAwaitAndLog(kContentLogArea, failure, start());
    };
}

} // namespace

QStringList MkWorkspacePageContent::defaultAutoPairCharacters()
{
    return {QStringLiteral("*"), QStringLiteral("$"), QStringLiteral("`"), QStringLiteral("["),
            QStringLiteral("("), QStringLiteral("{")};
}

MkWorkspacePageContent::MkWorkspacePageContent(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_returnBar(new WorkspaceReturnBar(this))
    , m_body(new QWidget(this))
    , m_stack(new QStackedLayout(m_body))
    , m_empty(new QWidget(m_body))
    , m_editorArea(new WorkspaceEditorArea(m_body))
    , m_agendaScrollArea(new QScrollArea(this))
{
    // This scroll area is in no layout. buildAgenda() hands it to the agenda view, and until then
    // it must not show up as a loose child in the corner.
    m_agendaScrollArea->hide();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_returnBar);
    m_layout->addWidget(m_body, 1);
    m_returnBar->hide();
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_editorArea);
    // The blank page is current from the start, so currentView() answers null until a build method
    // shows something.
    m_stack->setCurrentWidget(m_empty);

}

MkWorkspacePageContent::~MkWorkspacePageContent() = default;

void MkWorkspacePageContent::setInputs(Inputs inputs)
{
    // The surface is settled before the inputs are moved from. It also means that a refused start
    // surface throws while the previous inputs and view are still in place.
    MkWorkspaceSurfaceController *surface = inputs.surfaceController;
    // An explicit surface wins over the controller's selection. With neither given, the page falls
    // back to the document surface.
    const MkWorkspaceSurface selected =
        inputs.surface          ? *inputs.surface
        : surface != nullptr    ? surface->selectedSurface()
                                : MkWorkspaceSurface::document;
    if (selected == MkWorkspaceSurface::start) {
        throw MkStateException(kStartSurfaceError);
    }
    m_inputs = std::move(inputs);
    const bool isCompact = isMkCompactWorkspace(*this);
    switch (selected) {
    // The start value was already refused above; it is listed so that the switch covers the whole
    // enum.
    case MkWorkspaceSurface::start:
    case MkWorkspaceSurface::document:
        buildDocumentSurface(isCompact);
        return;
    case MkWorkspaceSurface::agenda:
        // Only the document surface offers the way back, so the other surfaces hide the bar that
        // an earlier build may have left visible.
        m_returnBar->hide();
        buildAgenda();
        return;
    case MkWorkspaceSurface::reviewSummary:
        m_returnBar->hide();
        buildReviewSummary();
        return;
    case MkWorkspaceSurface::reviewSession:
        m_returnBar->hide();
        buildReviewSession();
        return;
    }
}

QWidget *MkWorkspacePageContent::currentView() const
{
    QWidget *current = m_stack->currentWidget();
    return current == m_empty ? nullptr : current;
}

// Collects the status of the documents in one pane for its tabs. Without a split controller or
// document actions the list is empty, which buildDocumentSurface() treats like a pane with no
// documents.
QList<MkOpenDocumentStatus> MkWorkspacePageContent::statusDocuments(int paneIndex) const
{
    const WorkspaceEditorSplitController *split = m_inputs.splitController;
    const WorkspaceDocumentActions *actions =
        m_inputs.bindings != nullptr ? m_inputs.bindings->documentActions : nullptr;
    if (split == nullptr || actions == nullptr) {
        return {};
    }
    const MkWorkspaceViewModel &viewModel = m_inputs.bindings->coreBindings.viewModel;
    const std::optional<MkWorkspaceConfig> local = viewModel.activeLocalWorkspace();
    // The root is passed only for a local workspace; for a cloud workspace, or none, it stays
    // unset.
    const std::optional<QString> root =
        local ? std::optional<QString>(local->rootDirectory()) : std::nullopt;
    // Index 0 means the primary pane and any other index the secondary one. While there is no
    // secondary controller, index 1 also takes the primary as the active one.
    MkDocumentPaneController *active = paneIndex == 0 ? split->primaryController()
                                       : split->secondaryController() != nullptr
                                           ? split->secondaryController()
                                           : split->primaryController();
    return actions->statusDocumentsForControllers(active, split->paneControllers(paneIndex), root);
}

void MkWorkspacePageContent::buildDocumentSurface(bool isCompact)
{
    MkWorkspaceSurfaceController *surface = m_inputs.surfaceController;
    // The bar is settled before the early returns below, so it is right for the blank page and the
    // start page as well as for the editor.
    if (surface != nullptr && surface->returnTarget()) {
        m_returnBar->setInputs({*surface->returnTarget(), [surface] { surface->dismissReturnTarget(); }});
        m_returnBar->show();
    } else {
        m_returnBar->hide();
    }
    // Until the page is initialised it stays blank, so neither the start page nor an empty editor
    // flashes up first.
    if (!m_inputs.pageInitialised) {
        show(nullptr);
        return;
    }
    if (surface != nullptr && surface->isStartPageVisible()) {
        show(m_inputs.views.startPage ? m_inputs.views.startPage(startPageInputs()) : nullptr);
        return;
    }

    const QList<MkOpenDocumentStatus> primary = statusDocuments(0);
    const WorkspaceEditorSplitController *split = m_inputs.splitController;
    // Decides whether the tab strip carries the back and overflow buttons. In the compact layout
    // two primary documents or a split are enough; one document without a split gives false, and
    // so does any wide layout.
    const bool compactParts =
        isCompact && ((split != nullptr && split->isSplit()) || primary.size() > 1);

    WorkspaceEditorArea::Inputs area;
    area.splitController = m_inputs.splitController;
    area.primaryDocuments = primary;
    area.secondaryDocuments = statusDocuments(1);
    MkWorkspaceDocumentSessionController *session = m_inputs.documentSession;
    WorkspaceEditorSplitController *splitController = m_inputs.splitController;
    // Without the controller the action stays unset, and the same goes for the session actions
    // below. The callbacks that take a pane ignore a null one, because the controllers take it by
    // reference.
    if (splitController != nullptr) {
        area.actions.showInPane = [splitController](MkDocumentPaneController *pane, int index) {
            if (pane != nullptr) {
                splitController->showDocumentInPane(*pane, index);
            }
        };
    }
    if (session != nullptr) {
        // Closing is a coroutine, so it is started with mkAwaitAndLog(). The actions for a new
        // tab, a move or a split are plain calls that finish before the callback returns.
        area.actions.close = [session](MkDocumentPaneController *pane) {
            if (pane != nullptr) {
                mkAwaitAndLog(kContentLogArea, QStringLiteral("Could not close the document"),
                              session->closeDocument(*pane));
            }
        };
        area.actions.closeOthers = [session](MkDocumentPaneController *pane) {
            if (pane != nullptr) {
                mkAwaitAndLog(kContentLogArea, QStringLiteral("Could not close the documents"),
                              session->closeOtherDocuments(*pane));
            }
        };
        area.actions.closeAll = detachedCommand(QStringLiteral("Could not close the documents"),
                                                [session] { return session->closeAllDocuments(); });
        area.actions.newTabAfter = [session](MkDocumentPaneController *pane, int index) {
            if (pane != nullptr) {
                session->createNewTabAfterDocumentInPane(*pane, index);
            }
        };
        area.actions.moveToOtherPane = [session](MkDocumentPaneController *pane, int index) {
            if (pane != nullptr) {
                session->moveDocumentToOtherPane(*pane, index);
            }
        };
        area.actions.splitDown = [session](MkDocumentPaneController *pane) {
            if (pane != nullptr) {
                session->splitDocumentDown(*pane);
            }
        };
    }
    if (compactParts) {
        // Creates the buttons only when there are none, so a rebuild that still needs them passes
        // the same two widgets on. After a stretch in the other branch the pointers are null and
        // new buttons are made.
        ensureCompactButtons();
        area.leading = m_backButton.data();
        area.trailing = m_overflowButton.data();
    } else {
        // The tab strip deletes the buttons it is no longer given.
        m_backButton = nullptr;
        m_overflowButton = nullptr;
    }
    // Runs once the buttons are settled in either branch, because the editor area receives them as
    // part of these inputs.
    m_editorArea->setInputs(std::move(area));
    show(m_editorArea);
}

void MkWorkspacePageContent::buildAgenda()
{
    // The bindings are required here because the view model comes from them and is read without a
    // further check.
    if (!m_inputs.views.agendaPage || m_inputs.bindings == nullptr) {
        show(nullptr);
        return;
    }
    const MkWorkspaceViewModel &viewModel = m_inputs.bindings->coreBindings.viewModel;
    MkWorkspaceAgendaPageInputs agenda;
    agenda.overdueTodos = viewModel.overdueTodos();
    agenda.upcomingTodos = viewModel.upcomingTodos();
    agenda.unscheduledTodos = viewModel.unscheduledTodos();
    // Only a local workspace has a root directory; otherwise the field keeps its default.
    if (const std::optional<MkWorkspaceConfig> local = viewModel.activeLocalWorkspace()) {
        agenda.rootDirectory = local->rootDirectory();
    }
    // The same scroll area goes in at each build, so the agenda is not given a different one when
    // its data changes.
    agenda.scrollController = m_agendaScrollArea;
    if (MkWorkspaceSurfaceController *surface = m_inputs.surfaceController) {
        agenda.buildReturnTarget = [surface](const QString &subtitle,
                                             std::function<void()> restore) {
            return surface->buildAgendaReturnTarget(subtitle, std::move(restore));
        };
        agenda.openTodo = [surface](const QString &path, int line,
                                      const WorkspaceReturnTarget &target) {
            mkAwaitAndLog(kContentLogArea, QStringLiteral("Could not open the todo"),
                          surface->openAgendaTodo(path, line, target));
        };
        agenda.onClose = detachedCommand(QStringLiteral("Could not close the agenda"),
                                         [surface] { return surface->closeAgendaPage(); });
    }
    show(m_inputs.views.agendaPage(agenda));
}

void MkWorkspacePageContent::buildReviewSummary()
{
    if (!m_inputs.views.reviewSummaryPage) {
        show(nullptr);
        return;
    }
    MkWorkspaceReviewSummaryPageInputs summary;
    ReviewWorkspaceActions *review =
        m_inputs.bindings != nullptr ? m_inputs.bindings->reviewActions : nullptr;
    // The review actions are preferred for closing. Without them the surface controller simply
    // goes back to the document page, and with neither the callback stays unset.
    if (review != nullptr) {
        summary.onClose = [review] { review->closeReviewSummaryPage(); };
    } else if (MkWorkspaceSurfaceController *surface = m_inputs.surfaceController) {
        summary.onClose = [surface] { surface->showDocumentPage(); };
    }
    show(m_inputs.views.reviewSummaryPage(summary));
}

void MkWorkspacePageContent::buildReviewSession()
{
    MkWorkspaceSurfaceController *surface = m_inputs.surfaceController;
    // Built on the first visit and kept from then on. Making the layers again would drop the
    // session view's place in the stack.
    if (!m_reviewLayers) {
        // Two layers, one shown: the session view stays built under the card's note, so its
        // state and the answer editor's survive a visit to the note.
        m_reviewLayers = new QWidget(m_body);
        m_reviewLayers->setObjectName(QStringLiteral("reviewSurfaceLayers"));
        m_reviewLayerStack = new QStackedLayout(m_reviewLayers);
        m_reviewLayerStack->setContentsMargins(0, 0, 0, 0);
        // A blank layer to fall back on, so that the stack has a widget to show even when no
        // builder delivers one.
        m_reviewSourceEmpty = new QWidget(m_reviewLayers);
        m_reviewLayerStack->addWidget(m_reviewSourceEmpty);
    }

    MkWorkspaceReviewSessionInputs session;
    session.viewModel = m_inputs.reviewSession;
    ReviewWorkspaceActions *review =
        m_inputs.bindings != nullptr ? m_inputs.bindings->reviewActions : nullptr;
    if (review != nullptr) {
        // The coroutine is returned to the view instead of being started here, so the view can
        // wait for the exit. Opening, saving and leaving the source note work the same way.
        session.onExit = [review] { return review->exitReviewPage(); };
    }
    if (surface != nullptr) {
        session.onOpenSource = [surface] { return surface->openCurrentReviewSource(); };
    }
    session.answerEditorKey = m_inputs.answerEditorKey;
    session.onEditorChanged = m_inputs.onEditorChanged;
    session.spellCheckEnabled = m_inputs.spellCheckEnabled;
    session.autoPairEnabled = m_inputs.autoPairEnabled;
    session.autoPairCharacters = m_inputs.autoPairCharacters;
    session.autocorrectEnabled = m_inputs.autocorrectEnabled;
    session.keyEventNormalizer =
        m_inputs.bindings != nullptr ? m_inputs.bindings->coreBindings.keyEventNormalizer : nullptr;
    session.eInkMode = m_inputs.eInkMode;
    session.initialSchedule = m_inputs.initialSchedule;
    QWidget *sessionView =
        m_inputs.views.reviewSession ? m_inputs.views.reviewSession(session) : nullptr;
    // A builder that returns the same widget again leaves the stack untouched. Only a different
    // view, or null, replaces the layer.
    if (sessionView != m_reviewSessionLayer) {
        if (m_reviewSessionLayer) {
            // removeWidget() takes the view out of the stack but does not delete it; its lifetime
            // is not settled here.
            m_reviewLayerStack->removeWidget(m_reviewSessionLayer);
        }
        m_reviewSessionLayer = sessionView;
        if (sessionView != nullptr) {
            m_reviewLayerStack->insertWidget(0, sessionView);
        }
    }

    MkDocumentPaneController *source = surface != nullptr ? surface->reviewSourcePane() : nullptr;
    QWidget *sourceView = nullptr;
    // A source pane can only have come from the surface controller, so surface is not null inside
    // this block.
    if (source != nullptr && m_inputs.views.reviewSource) {
        MkWorkspaceReviewSourceInputs inputs;
        inputs.pane = source;
        inputs.isSaving = surface->isSavingReviewSource();
        inputs.onSave = [surface] { return surface->saveCurrentReviewSource(); };
        inputs.onReturn = [surface] { return surface->requestReturnFromReviewSource(); };
        sourceView = m_inputs.views.reviewSource(inputs);
    }
    // The view is added the first time it appears. A later build that gets the same widget finds
    // it in the stack and does not add it twice.
    if (sourceView != nullptr && m_reviewLayerStack->indexOf(sourceView) < 0) {
        m_reviewLayerStack->addWidget(sourceView);
    }
    // The note's layer shows exactly while the workspace holds the note's pane.
    QWidget *shown = source != nullptr ? (sourceView != nullptr ? sourceView : m_reviewSourceEmpty)
                                       : m_reviewSessionLayer.data();
    // With no session view and no source pane, shown is null, and the blank layer takes its place.
    m_reviewLayerStack->setCurrentWidget(shown != nullptr ? shown : m_reviewSourceEmpty);
    show(m_reviewLayers);
}

// Null until buildReviewSession() has run once, since the stack is created there.
QWidget *MkWorkspacePageContent::reviewLayer() const
{
    return m_reviewLayerStack != nullptr ? m_reviewLayerStack->currentWidget() : nullptr;
}

// Gathers what the start page shows and which commands it offers. A command whose controller or
// workspace is missing keeps an unset callback, and without bindings the struct is returned with
// its defaults.
MkWorkspaceStartPageInputs MkWorkspacePageContent::startPageInputs() const
{
    MkWorkspaceStartPageInputs start;
    if (m_inputs.bindings == nullptr) {
        return start;
    }
    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    MkWorkspaceViewModel &viewModel = bindings.coreBindings.viewModel;
    const std::optional<MkWorkspaceConfig> local = viewModel.activeLocalWorkspace();
    const std::optional<MkCloudWorkspaceConfig> cloud = viewModel.activeCloudWorkspace();
    const bool localOrCloud = local.has_value() || cloud.has_value();
    // The note operations need somewhere to put notes: a local root or the cloud workspace.
    const bool hasLocalRoot = local && !local->rootDirectory().isEmpty();

    // A local workspace with an empty root still counts as a workspace here, although hasLocalRoot
    // is false and the note commands below stay unset.
    start.hasWorkspace = localOrCloud;
    // If both kinds are active the local one gives the name, while the cloud flag below looks at
    // the cloud workspace alone.
    if (local) {
        start.workspaceName = local->name();
        start.rootDirectory = local->rootDirectory();
    } else if (cloud) {
        start.workspaceName = cloud->name();
    }
    start.isCloudWorkspace = cloud.has_value();
    start.indexScanCount = viewModel.fullTextIndexScanCount();

    // The exclusion lists come from the local configuration; a cloud workspace passes empty ones.
    const QStringList excludedFiles = local ? local->recallExcludedFilePaths() : QStringList();
    const QStringList excludedFolders = local ? local->recallExcludedFolderPaths() : QStringList();
    // The card files are loaded again at each build of the start page. Given files with 10 cards,
    // 3 due, and 5 cards, 1 due, where the second is excluded, the totals are 10 and 3.
    for (const SrsCardFileStat &file : bindings.coreBindings.searchController.runLoadSrsCardFiles()) {
        if (isReviewFileExcluded(file.filePath, excludedFiles, excludedFolders)) {
            continue;
        }
        start.totalCardCount += file.totalCount;
        start.dueCardCount += file.dueCount;
    }
    start.overdueTodoCount = static_cast<int>(viewModel.todoStats().overdueTodos);
    start.upcomingTodoCount = static_cast<int>(viewModel.todoStats().upcomingTodos);
    start.openTodoCount = static_cast<int>(viewModel.overdueTodos().size() +
                                         viewModel.upcomingTodos().size() +
                                         viewModel.unscheduledTodos().size());
    start.recentDocuments = viewModel.recentDocuments();
    start.localWorkspaces = viewModel.localWorkspaces();

    if (WorkspaceFileActions *files = m_inputs.fileActions) {
        // Only the root directory identifies the workspace to switch to; its name plays no part.
        start.onOpenWorkspace = [files](const MkWorkspaceConfig &workspace) {
            mkAwaitAndLog(kContentLogArea, QStringLiteral("Could not switch the workspace"),
                          files->switchToWorkspaceRoot(workspace.rootDirectory()));
        };
    }
    if (MkCloudWorkspaceActions *cloudActions = bindings.cloudWorkspaceActions) {
        start.onAddWorkspace =
            detachedCommand(QStringLiteral("Could not add the workspace"),
                            [cloudActions] { return cloudActions->showAddWorkspaceDialog(); });
        start.onSwitchWorkspace =
            detachedCommand(QStringLiteral("Could not switch the workspace"),
                            [cloudActions] { return cloudActions->showWorkspaceSwitcher(); });
    }
    MkWorkspaceDocumentSessionController *session = m_inputs.documentSession;
    // New note, daily note, search and agenda share this condition, so an empty local root without
    // a cloud workspace offers none of them.
    if (hasLocalRoot || cloud) {
        if (session != nullptr) {
            start.onNewNote = detachedCommand(QStringLiteral("Could not create the note"),
                                              [session] { return session->createWorkspaceNote(); });
        }
        if (DailyNoteActions *daily = bindings.dailyNoteActions) {
            start.onOpenTodayDailyNote =
                detachedCommand(QStringLiteral("Could not open the daily note"),
                                [daily] { return daily->openTodayDailyNote(); });
        }
        // Capturing the reference by value would copy the view model, so the closure takes a
        // pointer to the live one.
        MkWorkspaceViewModel *model = &viewModel;
        start.onSearchNotes = [model] { model->revealFileSearch(); };
        if (MkWorkspaceSurfaceController *surface = m_inputs.surfaceController) {
            start.onOpenAgenda = [surface] { surface->showAgendaPage(); };
        }
    }
    // A cloud workspace is not enough for a review: its coordinator also has to report that it is
    // available. A local root needs no coordinator.
    const bool canReview = hasLocalRoot || (m_inputs.cloudReviewCoordinator != nullptr &&
                                                 m_inputs.cloudReviewCoordinator->isAvailable());
    if (canReview && bindings.reviewActions != nullptr) {
        ReviewWorkspaceActions *review = bindings.reviewActions;
        start.onStartReview = detachedCommand(QStringLiteral("Could not start the review"),
                                              [review] { return review->startReview({}); });
        start.onStartCustomRecall =
            detachedCommand(QStringLiteral("Could not start the recall"),
                            [review] { return review->startCustomRecall({}); });
    }
    // Outside the workspace condition above, so recent notes can be opened and cleared with no
    // workspace active.
    if (session != nullptr) {
        start.onOpenRecentDocument = [session](const MkRecentDocument &document) {
            mkAwaitAndLog(kContentLogArea, QStringLiteral("Could not open the recent note"),
                          session->openRecentDocument(document));
        };
        start.onClearRecentDocuments =
            detachedCommand(QStringLiteral("Could not clear the recent notes"),
                            [session] { return session->clearRecentDocuments(); });
    }
    MkWorkspaceViewModel *model = &viewModel;
    // Sets the flag on the view model directly, true while the scroll is pressed and false on
    // release.
    start.onHorizontalScrollActiveChanged = [model](bool pressed) { model->locationLabelScrolling = pressed; };
    return start;
}

// Makes a view the visible one, or the blank page for null. A view joins the stack on its first
// showing, which also makes it a child of the body, and stays there when another one takes over,
// so coming back to it does not add it again.
void MkWorkspacePageContent::show(QWidget *view)
{
    QWidget *target = view != nullptr ? view : m_empty;
    if (m_stack->indexOf(target) < 0) {
        m_stack->addWidget(target);
    }
    m_stack->setCurrentWidget(target);
}

void MkWorkspacePageContent::ensureCompactButtons()
{
    // The button starts hidden as a child of this page, so it does not appear in the corner before
    // the editor area has placed it.
    const auto make = [this] {
        auto *button = new QToolButton(this);
        button->setFixedSize(kCompactButtonSize, kCompactButtonSize);
        button->setAutoRaise(true);
        button->setContentsMargins(0, 0, 0, 0);
        button->setIconSize(QSize(24, 24));
        button->hide();
        return button;
    };
    if (!m_backButton) {
        m_backButton = make();
        connect(m_backButton, &QToolButton::clicked, this,
                mkCatchingAndLogging(kContentLogArea, QStringLiteral("Could not go back"), [this] {
                    // Reads the bindings at the moment of the click, so inputs set later take
                    // effect without connecting again. The handler itself may be unset, hence the
                    // second test.
                    if (m_inputs.bindings != nullptr && m_inputs.bindings->handleBackGesture) {
                        m_inputs.bindings->handleBackGesture();
                    }
                }));
    }
    if (!m_overflowButton) {
        m_overflowButton = make();
        connect(m_overflowButton, &QToolButton::clicked, this,
                mkCatchingAndLogging(kContentLogArea, QStringLiteral("Could not open the menu"),
                                     [this] { openOverflowMenu(); }));
    }
    // Runs for existing buttons too, so a rebuild picks up a changed theme or language.
    refreshCompactButtons();
}

void MkWorkspacePageContent::refreshCompactButtons()
{
    // The two buttons are updated as a pair; if either is gone there is nothing to do until
    // ensureCompactButtons() makes it again.
    if (!m_backButton || !m_overflowButton) {
        return;
    }
    const QColor color = mkColor(MkViewContext::themeOf(this).colorScheme.onSurfaceVariant);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_backButton->setIcon(mkMaterialIcon(QStringLiteral("arrow_back"), color));
    m_backButton->setToolTip(texts.uiBack());
    m_overflowButton->setIcon(mkMaterialIcon(QStringLiteral("more_vert"), color));
    m_overflowButton->setToolTip(texts.menuPreferences());
}

void MkWorkspacePageContent::openOverflowMenu()
{
    // The menu can live on the stack because execAs() returns only once an entry is chosen or the
    // menu is closed.
    MkPopupMenu menu(this);
    // The value given here is what execAs() returns for this entry. The row's widget is cast below
    // without a check, so the entry has to come from mkPopupMenuItem().
    QWidgetAction *preferences = mkPopupMenuItem(
        &menu, MkViewContext::localizationsOf(this).menuPreferences(), kPreferencesValue);
    // The entry's row: the settings glyph, a gap, then the label, 48 high.
    auto *view = static_cast<MkPopupMenuItemView *>(preferences->defaultWidget());
    view->setFixedHeight(kMenuItemHeight);
    auto *icon = new QLabel(view);
    icon->setFixedSize(kMenuIconSize, kMenuIconSize);
    icon->setPixmap(mkMaterialIconPixmap(
        QStringLiteral("settings"), kMenuIconSize,
        mkColor(MkViewContext::themeOf(this).colorScheme.onSurface), devicePixelRatioF()));
    if (auto *row = qobject_cast<QHBoxLayout *>(view->layout())) {
        // The icon at index 0 pushes the label to index 1, and the spacing then inserted at 1
        // lands between the two.
        row->insertWidget(0, icon, 0, Qt::AlignVCenter);
        row->insertSpacing(1, kMenuIconGap);
    }
    // Opens at the lower left corner of the button, or at the page's own top left corner if the
    // button is gone.
    const std::optional<QString> chosen =
        menu.execAs<QString>(m_overflowButton ? m_overflowButton->mapToGlobal(
                                                    QPoint(0, m_overflowButton->height()))
                                              : mapToGlobal(QPoint()));
    // A menu closed without a choice gives an empty optional, which equals no value, so nothing
    // opens. The bindings are read only now because the inputs may have changed while the menu was
    // open.
    if (chosen == kPreferencesValue && m_inputs.bindings != nullptr &&
        m_inputs.bindings->settingsController != nullptr) {
        m_inputs.bindings->settingsController->openPreferences();
    }
}
