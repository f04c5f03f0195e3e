#pragma once

#include "config/mk_workspace_config.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "todo/mk_todo_item.h"
#include "workspace/controller/mk_workspace_return_target.h"
#include "workspace/mk_recent_document.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkDocumentPaneController;
class MkKeyEventNormalizer;
class QScrollArea;
class ReviewCardBackEditorWidget;
class ReviewSessionViewModel;

// What the page content hands the views of the centre that the workspace page builds: the start
// page, the agenda, the review summary, the review session and the review card's source note.
// An action that is empty is not available: its control is disabled or hidden.

struct MkWorkspaceStartPageInputs
{
    using Command = std::function<void()>;

    // A local or a cloud workspace is active: the day's overview instead of the welcome.
    bool hasWorkspace = false;
    std::optional<QString> workspaceName;
    // The active local workspace's root; none for a cloud workspace.
    std::optional<QString> rootDirectory;
    bool isCloudWorkspace = false;
    // Files scanned by the running index synchronisation.
    std::optional<qint64> indexScanCount;
    // Cards of the files not excluded from review.
    int dueCardCount = 0;
    int totalCardCount = 0;
    int overdueTodoCount = 0;
    int upcomingTodoCount = 0;
    // Overdue, upcoming and unscheduled todos together.
    int openTodoCount = 0;
    QList<MkRecentDocument> recentDocuments;
    QList<MkWorkspaceConfig> localWorkspaces;
    std::function<void(const MkWorkspaceConfig &workspace)> onOpenWorkspace;
    Command onAddWorkspace;
    Command onSwitchWorkspace;
    Command onNewNote;
    Command onOpenTodayDailyNote;
    Command onSearchNotes;
    Command onStartReview;
    Command onStartCustomRecall;
    Command onOpenAgenda;
    std::function<void(const MkRecentDocument &document)> onOpenRecentDocument;
    Command onClearRecentDocuments;
    // A recent note's folder label is being dragged sideways: true at pointer down, false at up
    // or cancel.
    std::function<void(bool active)> onHorizontalScrollActiveChanged;
};

struct MkWorkspaceAgendaPageInputs
{
    QList<TodoItem> overdueTodos;
    QList<TodoItem> upcomingTodos;
    QList<TodoItem> unscheduledTodos;
    // The active local workspace's root; none for a cloud workspace, whose paths open as stored.
    std::optional<QString> rootDirectory;
    // Kept by the page content, so the agenda's scroll offset outlives the agenda page; the page
    // shows its group cards in it while it is shown.
    QScrollArea *scrollController = nullptr;
    std::function<WorkspaceReturnTarget(const QString &subtitle,
                                        std::function<void()> restoreViewState)>
        buildReturnTarget;
    std::function<void(const QString &path, int lineIndex, const WorkspaceReturnTarget &target)>
        openTodo;
    std::function<void()> onClose;
    // What "now" is for the date groups; the system clock when none.
    const MkClock *clock = nullptr;
};

struct MkWorkspaceReviewSummaryPageInputs
{
    std::function<void()> onClose;
};

struct MkWorkspaceReviewSessionInputs
{
    ReviewSessionViewModel *viewModel = nullptr;
    std::function<QCoro::Task<void>()> onExit;
    std::function<QCoro::Task<void>()> onOpenSource;
    // The page's handle on the answer editor, which the review page fills.
    QPointer<ReviewCardBackEditorWidget> *answerEditorKey = nullptr;
    std::function<void()> onEditorChanged;
    bool spellCheckEnabled = false;
    bool autoPairEnabled = true;
    QStringList autoPairCharacters;
    bool autocorrectEnabled = false;
    MkKeyEventNormalizer *keyEventNormalizer = nullptr;
    bool eInkMode = false;
    MkReviewScheduleProvider initialSchedule;
};

struct MkWorkspaceReviewSourceInputs
{
    // None while no source is open.
    MkDocumentPaneController *pane = nullptr;
    bool isSaving = false;
    std::function<QCoro::Task<bool>()> onSave;
    std::function<QCoro::Task<void>()> onReturn;
};

// The centre views, each given by the page: it updates its view with the inputs and returns it.
// The content takes the returned view as its child and keeps it while it is shown. An empty
// factory leaves that surface empty.
struct MkWorkspacePageViews
{
    std::function<QWidget *(const MkWorkspaceStartPageInputs &)> startPage;
    std::function<QWidget *(const MkWorkspaceAgendaPageInputs &)> agendaPage;
    std::function<QWidget *(const MkWorkspaceReviewSummaryPageInputs &)> reviewSummaryPage;
    std::function<QWidget *(const MkWorkspaceReviewSessionInputs &)> reviewSession;
    std::function<QWidget *(const MkWorkspaceReviewSourceInputs &)> reviewSource;
};
