#include "workspace/widgets/mk_left_panel.h"

#include "logging/mk_detached_task.h"

#include "editor/note_editor/mk_opened_note_actions.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/coordinator/mk_review_coordinator.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_review_workspace_actions.h"
#include "workspace/actions/mk_workspace_document_actions.h"
#include "workspace/actions/mk_workspace_panel_actions.h"
#include "workspace/controller/mk_workspace_document_scope_controller.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/mk_workspace_page_bindings.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_note_history_panel.h"
#include "workspace/panels/mk_outline_panel.h"
#include "workspace/panels/mk_todo_panel.h"
#include "workspace/panels/review/mk_review_panel.h"
#include "workspace/widgets/mk_side_panel_tab_row.h"

#include <QEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

// What the recall and todo tabs need to know of the open note.
struct MkLeftPanel::NoteContext
{
    // Null when there are no document actions or no pane is active; the note fields below then
    // keep their defaults.
    MkDocumentPaneController *pane = nullptr;
    bool hasNoWorkspace = true;
    // Set for a note of a local workspace, a note of the active cloud workspace (its remote path),
    // or a standalone file while no workspace is active.
    std::optional<QString> currentNotePath;
    // True for a standalone file opened while a workspace is active; currentNotePath is then
    // empty.
    bool isOutsideWorkspace = false;
    bool localRootKnown = false;
    bool reviewAvailable = false;
};

// The panels are created as children of the base class's stack, which exists by then because the
// base is constructed first. Their order in the stack does not matter, since refresh selects them
// by widget and not by index.
MkLeftPanel::MkLeftPanel(QWidget *parent)
    : SidePanelHostFrame(parent)
    , m_outline(new OutlinePanel(stack()))
    , m_review(new ReviewPanel(stack()))
    , m_todo(new TodoPanel(stack()))
    , m_notes(new NoteHistoryPanel(stack()))
{
    stack()->addWidget(m_outline);
    stack()->addWidget(m_review);
    stack()->addWidget(m_todo);
    stack()->addWidget(m_notes);
}

MkLeftPanel::~MkLeftPanel() = default;

// New bindings can bring another view model, so the subscription is pointed at the current one
// each time. The explicit refresh is needed because the state can differ while the model has
// nothing to notify.
void MkLeftPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    MkWorkspaceViewModel *model = viewModel();
    m_viewModelSubscription.follow(model, this, [this] { refresh(); });
    refresh();
}

// Null exactly when there are no bindings. refresh relies on this: its null check also covers
// noteContext and the refresh methods of the panels, which dereference the bindings without a test
// of their own.
MkWorkspaceViewModel *MkLeftPanel::viewModel() const
{
    return m_inputs.bindings != nullptr ? &m_inputs.bindings->coreBindings.viewModel : nullptr;
}

void MkLeftPanel::close()
{
    if (MkWorkspaceViewModel *model = viewModel()) {
        mkCloseSidePanel(*model, m_inputs.bindings->panelActions, MkWorkspaceSidePanel::left);
    }
}

// Recall for a note opened without a workspace: saves the captured pane's file, then starts a
// custom recall with that single path. It ends quietly when there is no pane, no bindings or no
// file path, or when the save does not succeed.
QCoro::Task<void> MkLeftPanel::startStandaloneCurrentMnemark()
{
    // A local copy, because a refresh during the save may put another pane into m_capturedPane.
    const QPointer<MkDocumentPaneController> pane = m_capturedPane;
    if (pane == nullptr || m_inputs.bindings == nullptr || !pane->filePath()) {
        co_return;
    }
    OpenedNoteActions *opened = m_inputs.bindings->openedNoteActions;
    ReviewWorkspaceActions *review = m_inputs.bindings->reviewActions;
    // Copied before the wait, so the recall gets the path the pane had when the action began.
    const QString path = *pane->filePath();
    // The recall below receives a path and not the edited text, so it must not start when the save
    // failed.
    if (opened == nullptr || !co_await opened->saveSourceFile(false, pane)) {
        co_return;
    }
    if (review != nullptr) {
        // A missing coordinator skips just the restoring of bindings; the recall is started either
        // way.
        if (ReviewCoordinator *coordinator = review->reviewCoordinator()) {
            coordinator->restoreLocalSessionBindings();
        }
        // Built without a braced list: g++ 12 cannot keep one alive across the await.
        QStringList files;
        files.append(path);
        co_await review->startCustomRecall(std::move(files));
    }
}

void MkLeftPanel::refresh()
{
    MkWorkspaceViewModel *model = viewModel();
    // A nested call is dropped, not queued.
    if (model == nullptr || m_refreshing) {
        return;
    }
    // Setting a panel's inputs can notify the view model, which lands here again.
    m_refreshing = true;
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkTextTheme panelText = mkSidePanelTextTheme(theme, m_inputs.state.documentZoomScale);
    // Starts from this widget's own font. Starting from the stack's would feed the result of the
    // previous refresh back into the next.
    const QFont panelFont = mkFontFromTextStyle(panelText.bodyMedium, QWidget::font());
    // Setting a font passes it on to the child widgets and sends them change events, so it is done
    // only when it differs.
    if (stack()->font() != panelFont) {
        stack()->setFont(panelFont);
    }

    QList<SidePanelTabRow::Tab> tabs;
    // The icons are those of the panels' menu entries.
    const std::tuple<MkLeftPanelTab, QString, QString> labels[] = {
        {MkLeftPanelTab::outline, texts.panelOutline(), QStringLiteral("format_list_bulleted")},
        {MkLeftPanelTab::review, texts.panelRecall(), QStringLiteral("psychology")},
        {MkLeftPanelTab::todo, texts.panelTodo(), QStringLiteral("check_box")},
        {MkLeftPanelTab::notes, texts.uiRecent(), QStringLiteral("history")},
    };
    // The order of the array is the order of the tabs; a tab the model reports as unavailable is
    // skipped.
    for (const auto &[tab, label, icon] : labels) {
        if (model->isLeftPanelTabAvailable(tab)) {
            tabs.append({label, icon, model->activeLeftPanelTab() == tab,
                         [model, tab] { model->setActiveLeftPanelTab(tab); }});
        }
    }
    tabRow()->setInputs(tabs, mkFontFromTextStyle(panelText.labelLarge, QWidget::font()),
                        texts.tooltipHideLeftPanel(), [this] { close(); });

    const NoteContext context = noteContext();
    // Kept for startStandaloneCurrentMnemark, which runs later from a callback of the recall
    // panel. It is updated whichever tab is active.
    m_capturedPane = context.pane;
    // In each case the panel gets its inputs before it is raised, so it does not come up with
    // those of an earlier turn.
    switch (model->activeLeftPanelTab()) {
    case MkLeftPanelTab::outline:
        refreshOutline();
        stack()->setCurrentWidget(m_outline);
        break;
    case MkLeftPanelTab::review:
        refreshReview(context);
        stack()->setCurrentWidget(m_review);
        break;
    case MkLeftPanelTab::todo:
        refreshTodo(context);
        stack()->setCurrentWidget(m_todo);
        break;
    case MkLeftPanelTab::notes:
        refreshNotes();
        stack()->setCurrentWidget(m_notes);
        break;
    }
    update();
    m_refreshing = false;
}

// Sorts the open note into one of the workspace cases. For example, a standalone /a/n.md with no
// workspace gives currentNotePath = /a/n.md and isOutsideWorkspace = false; the same file beside
// an active workspace gives no path and isOutsideWorkspace = true. Needs non-null bindings.
MkLeftPanel::NoteContext MkLeftPanel::noteContext() const
{
    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    const MkWorkspaceViewModel &model = bindings.coreBindings.viewModel;
    NoteContext context;
    context.pane =
        bindings.documentActions != nullptr ? bindings.documentActions->activePane() : nullptr;
    context.hasNoWorkspace = !model.hasActiveWorkspace();
    const std::optional<QString> &root = m_inputs.state.workspaceRootDirectory;
    context.localRootKnown = root && !root->isEmpty();
    // The cloud review coordinator reports no running runtime yet, so a cloud workspace's review
    // is not available.
    context.reviewAvailable = context.localRootKnown;
    // The workspace fields are already filled in, so the panels can show workspace data with no
    // note open.
    if (context.pane == nullptr) {
        return context;
    }
    // Without a scope controller the note counts as standalone.
    const MkDocumentWorkspaceScope scope = bindings.documentScopeController != nullptr
        ? bindings.documentScopeController->scopeFor(*context.pane)
        : MkDocumentWorkspaceScope(MkStandaloneDocumentScope{});
    if (std::holds_alternative<MkLocalWorkspaceDocumentScope>(scope)) {
        context.currentNotePath = context.pane->filePath();
    } else if (const auto *cloud = std::get_if<MkCloudWorkspaceDocumentScope>(&scope)) {
        // A note of a cloud workspace that is not the active one gets neither a path nor the
        // outside flag.
        if (cloud->isActiveWorkspace) {
            context.currentNotePath = cloud->remotePath;
        }
    } else if (std::holds_alternative<MkStandaloneDocumentScope>(scope)) {
        if (context.hasNoWorkspace) {
            context.currentNotePath = context.pane->filePath();
        } else {
            // A pane with no opened file, unlike a standalone file, is not reported as outside the
            // workspace.
            context.isOutsideWorkspace = context.pane->hasOpenedFile();
        }
    }
    return context;
}

// Hands over the outline items and rules. The callback for changing rules is set only when rules
// are present and there is a settings controller to apply them.
void MkLeftPanel::refreshOutline()
{
    const WorkspaceLeftPanelState &state = m_inputs.state;
    WorkspaceSettingsController *settings = m_inputs.bindings->settingsController;
    OutlinePanel::Inputs inputs{state.outlineItems, viewModel(), state.outlineRules,
                                state.outlineRuleError, {}};
    if (state.outlineRules && settings != nullptr) {
        // The panel keeps this callback, possibly longer than the controller lives, so the pointer
        // is guarded and tested again on use.
        inputs.applyRules = [settings = QPointer<WorkspaceSettingsController>(settings)](
                                const QList<MkOutlineRule> &rules) {
            if (settings) {
                mkRunDetached(settings->applyRawOutlineRules(rules),
                              QStringLiteral("Could not apply outline rules"),
                              QStringLiteral("outline"));
            }
        };
    }
    m_outline->setInputs(std::move(inputs));
}

// Builds the recall panel's inputs in two steps: first the cards and the paths that describe them,
// then the callbacks, each group under its own condition. The callbacks hold QPointers to the
// review actions and settings and test them when called, since they can outlive this refresh.
void MkLeftPanel::refreshReview(const NoteContext &context)
{
    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    const WorkspaceLeftPanelState &state = m_inputs.state;
    MkWorkspaceViewModel *model = viewModel();
    const QPointer<ReviewWorkspaceActions> review(bindings.reviewActions);
    WorkspaceDocumentActions *documents = bindings.documentActions;
    const QPointer<WorkspaceSettingsController> settings(bindings.settingsController);

    ReviewPanel::Inputs inputs;
    inputs.session = state.reviewSession;
    inputs.viewModel = model;
    if (context.hasNoWorkspace) {
        // The open note's own cards, each with the note's path.
        if (context.currentNotePath && context.pane != nullptr) {
            const std::optional<MkMarkdownSemanticSnapshot> semantics =
                context.pane->completeMarkdownSemantics(std::nullopt, true, false);
            if (semantics && semantics->cards()) {
                for (const SrsCard &card : *semantics->cards()) {
                    inputs.cards.append(card.withFilePath(*context.currentNotePath));
                }
            }
        }
    } else {
        inputs.cards = bindings.coreBindings.searchController.runLoadAllSrsCards();
        inputs.cardIdCollisions =
            bindings.coreBindings.searchController.runLoadSrsCardIdCollisions();
    }
    inputs.cardFiles = state.cardFiles;
    inputs.currentNotePath = context.currentNotePath;
    inputs.isCurrentNoteOutsideWorkspace = context.isOutsideWorkspace;
    inputs.hasNoActiveWorkspace = context.hasNoWorkspace;
    inputs.rootDirectory = state.workspaceRootDirectory;
    inputs.excludedFilePaths = state.recallExcludedFilePaths;
    inputs.excludedFolderPaths = state.recallExcludedFolderPaths;
    inputs.isIndexing = model->fullTextIndexing();
    if (settings != nullptr) {
        inputs.onOpenRecallSettings = [settings] {
            if (settings) {
                settings->openPreferences(PreferencesCategory::recall);
            }
        };
    }
    // A workspace without a known local root takes neither this branch nor the next, so none of
    // the three start actions is set for it.
    if (review != nullptr && context.reviewAvailable && !context.hasNoWorkspace) {
        inputs.onRecallCurrentNote = [review](QStringList files) -> QCoro::Task<void> {
            if (review) {
                co_await review->startCurrentMnemark(std::move(files));
            }
        };
        inputs.onStartCustomRecall = [review](QStringList files) -> QCoro::Task<void> {
            if (review) {
                co_await review->startCustomRecall(std::move(files));
            }
        };
        inputs.onStartReview = [review](QStringList files) -> QCoro::Task<void> {
            if (review) {
                co_await review->startReview(std::move(files));
            }
        };
    } else if (context.hasNoWorkspace) {
        const QPointer<MkLeftPanel> self(this);
        // The file list is ignored, because the method works on the captured pane. Custom recall
        // and review stay unset without a workspace.
        inputs.onRecallCurrentNote = [self](QStringList) -> QCoro::Task<void> {
            if (self) {
                co_await self->startStandaloneCurrentMnemark();
            }
        };
    }
    if (review != nullptr && context.reviewAvailable) {
        inputs.onResolveCardIdCollisions = [review]() -> QCoro::Task<void> {
            if (review) {
                co_await review->resolveCardIdCollisions();
            }
        };
    }
    // The summary does not depend on reviewAvailable, so a workspace without a local root still
    // offers it.
    if (review != nullptr && !context.hasNoWorkspace) {
        inputs.onOpenReviewSummary = [review] {
            if (review) {
                review->openReviewSummaryPage();
            }
        };
    }
    if (review != nullptr) {
        inputs.onExit = [review]() -> QCoro::Task<void> {
            if (review) {
                co_await review->exitReviewPage();
            }
        };
    }
    if (context.pane != nullptr && context.pane->filePath() && documents != nullptr) {
        // Held by value, so the callback opens the note these inputs were built for, even if the
        // pane shows another file by then.
        const QString path = *context.pane->filePath();
        inputs.onOpenCurrentNoteLine = [documents, path](int line) {
            mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not open the line"),
                          documents->openLine(path, line));
        };
    }
    // Excluding and restoring paths goes through the settings controller, so it is offered even
    // when there are no review actions.
    if (context.localRootKnown && settings != nullptr) {
        inputs.onExcludeRecallPath = [settings](QString path, bool isFolder) -> QCoro::Task<void> {
            if (settings) {
                co_await settings->excludeRecallPath(std::move(path), isFolder);
            }
        };
        inputs.onRestoreRecallPath = [settings](QString path, bool isFolder) -> QCoro::Task<void> {
            if (settings) {
                co_await settings->restoreRecallPath(std::move(path), isFolder);
            }
        };
    }
    m_review->setInputs(std::move(inputs));
}

void MkLeftPanel::refreshTodo(const NoteContext &context)
{
    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    MkWorkspaceViewModel *model = viewModel();
    WorkspaceDocumentActions *documents = bindings.documentActions;

    TodoPanel::Inputs inputs;
    inputs.viewModel = model;
    if (!context.hasNoWorkspace) {
        inputs.todoStats = model->todoStats();
        inputs.overdueTodos = model->overdueTodos();
        inputs.upcomingTodos = model->upcomingTodos();
        inputs.unscheduledTodos = model->unscheduledTodos();
        inputs.doneTodos = model->doneTodos();
        inputs.cancelledTodos = model->cancelledTodos();
    } else if (context.currentNotePath && context.pane != nullptr) {
        QList<TodoItem> todos;
        const std::optional<MkMarkdownSemanticSnapshot> semantics =
            context.pane->completeMarkdownSemantics(std::nullopt, false, true);
        if (semantics && semantics->todos()) {
            for (const TodoItem &todo : *semantics->todos()) {
                // The path is added because onOpenLine needs one to open the entry's note.
                todos.append(todo.withPath(*context.currentNotePath));
            }
        }
        // Sorting goes through the view model's own static function, with the system clock as the
        // time to sort by.
        MkTodoLists lists = MkWorkspaceViewModel::sortTodos(todos, MkClock::system());
        // Must come before the moves below, which empty the lists the stats are taken from.
        inputs.todoStats = lists.stats();
        inputs.overdueTodos = std::move(lists.overdue);
        inputs.upcomingTodos = std::move(lists.upcoming);
        inputs.unscheduledTodos = std::move(lists.unscheduled);
        inputs.doneTodos = std::move(lists.done);
        inputs.cancelledTodos = std::move(lists.cancelled);
    }
    inputs.currentNotePath = context.currentNotePath;
    inputs.workspaceInactive = context.hasNoWorkspace;
    if (documents != nullptr) {
        inputs.onOpenLine = [documents](const QString &path, int line) {
            mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not open the todo"),
                          documents->openLine(path, line));
        };
    }
    // onRefresh is set in all three cases; without an active workspace it does nothing.
    if (model->activeLocalWorkspace()) {
        inputs.onRefresh = [model] {
            // Tested when the callback runs, not when it is made, since the hook may be set or
            // cleared in between.
            if (model->refreshSearchRoot) {
                model->refreshSearchRoot();
            }
        };
    } else if (model->activeCloudWorkspace()) {
        inputs.onRefresh = [model] {
            if (model->refreshCloudSearchIndex) {
                mkAwaitAndLog(QStringLiteral("workspace"),
                              QStringLiteral("Could not refresh the search index"),
                              model->refreshCloudSearchIndex());
            }
        };
    } else {
        inputs.onRefresh = [] {};
    }
    // The agenda is offered for a known local root or an active cloud workspace, and otherwise
    // left unset.
    if (context.localRootKnown || model->activeCloudWorkspace()) {
        inputs.onOpenAgenda = bindings.showAgendaPage;
    }
    m_todo->setInputs(std::move(inputs));
}

// Passes the split state and pane titles to the history panel, together with the commands that
// change them.
void MkLeftPanel::refreshNotes()
{
    const WorkspacePageBindings &bindings = *m_inputs.bindings;
    const WorkspaceLeftPanelState &state = m_inputs.state;
    NoteHistoryPanel::Inputs inputs;
    inputs.viewModel = viewModel();
    inputs.isSplit = state.isSplit;
    inputs.primaryTitle = state.primaryTitle;
    // Without a split, a secondary title still present in the state is not passed on.
    inputs.secondaryTitle = state.isSplit ? state.secondaryTitle : std::nullopt;
    inputs.activePane = state.activePaneIndex;
    // The command is copied into the callback, so it does not refer back to the bindings. An unset
    // command leaves onToggleSplit unset.
    if (const WorkspacePageBindings::AsyncCommand toggle = bindings.toggleSplit) {
        inputs.onToggleSplit = [toggle] {
            mkAwaitAndLog(QStringLiteral("workspace"), QStringLiteral("Could not split the editor"),
                          toggle());
        };
    }
    inputs.onSetActivePane = bindings.setActivePane;
    m_notes->setInputs(std::move(inputs));
}
