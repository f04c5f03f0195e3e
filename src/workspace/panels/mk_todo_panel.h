#pragma once

#include "foundation/mk_time.h"
#include "search/todos/mk_todo_index_store.h"
#include "todo/mk_todo_item.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class MkWorkspaceViewModel;
class PanelHeader;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TodoPanelList;

// The todo panel of the left side panel: the totals of the workspace's todos with the agenda and
// refresh buttons, and below them the todos of the note in the active pane, its open ones as rows
// and its done and cancelled ones in a section that folds. While no workspace is active the host
// passes the open note's own todos and the panel shows no header or totals. A view: it keeps no
// todo data beyond its inputs and acts only through them; an action left empty is not offered.
class TodoPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        MkWorkspaceViewModel *viewModel = nullptr;
        TodoStats todoStats;
        QList<TodoItem> overdueTodos;
        QList<TodoItem> upcomingTodos;
        QList<TodoItem> unscheduledTodos;
        QList<TodoItem> doneTodos;
        QList<TodoItem> cancelledTodos;
        // The saved note in the active pane; none when no saved note is open.
        std::optional<QString> currentNotePath;
        bool workspaceInactive = false;
        std::function<void(const QString &path, int lineIndex)> onOpenLine;
        std::function<void()> onRefresh;
        std::function<void()> onOpenAgenda;
        // What "now" is for the due texts and the today count; the system clock when none.
        const MkClock *clock = nullptr;
    };

    explicit TodoPanel(QWidget *parent = nullptr);
    ~TodoPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // Whether the section of the note's closed todos is unfolded; it starts folded and stays as
    // it is while the panel lives.
    bool isClosedSectionUnfolded() const { return m_closedUnfolded; }

    // The parts, for the tests; the header and totals are hidden while no workspace is active.
    PanelHeader *header() const { return m_header; }
    QWidget *summary() const { return m_summary; }
    QWidget *divider() const { return m_divider; }
    QToolButton *agendaButton() const { return m_agendaButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QWidget *progress() const { return m_progress; }
    QScrollArea *list() const { return m_list; }
    // The painted rows inside the list.
    TodoPanelList *rows() const { return m_rows; }

protected:
    void changeEvent(QEvent *event) override;

private:

    void rebuild();
    void rebuildHeader();
    void rebuildList();
    // The note's todos among `lists`, by line index, for stored paths without a local root.
    QList<TodoItem> currentFileTodos(const QList<const QList<TodoItem> *> &lists) const;
    // The open note's open and closed todos through the by-note grouping of the index lists.
    std::pair<QList<TodoItem>, QList<TodoItem>> currentFileTodosByNote(const QString &key);
    std::function<void()> openAction(const TodoItem &todo) const;
    std::optional<QString> localRoot() const;
    const MkClock &clock() const { return m_inputs.clock ? *m_inputs.clock : MkClock::system(); }

    // What the header shows, to skip it when a rebuild changes none of it.
    struct HeaderState
    {
        bool shown = false;
        bool agenda = false;
        std::optional<qint64> scanned;
        TodoStats stats;
        qsizetype todayCount = 0;
        // The catalogue the texts came from: another language rebuilds them.
        const void *texts = nullptr;

        bool operator==(const HeaderState &) const = default;
    };

    // The index lists grouped by note key, rebuilt only when the lists are new data: the view
    // model hands out the same shared lists at every rebuild until the index changes, so a
    // rebuild looks one note up instead of scanning the workspace's todos. The copies keep the
    // grouped data alive, so equal data pointers always mean the same lists.
    struct NoteGrouping
    {
        QList<TodoItem> lists[5];
        bool folds = false;
        QHash<QString, QList<TodoItem>> open;
        QHash<QString, QList<TodoItem>> closed;
    };

    Inputs m_inputs;
    std::optional<NoteGrouping> m_noteGrouping;
    std::optional<HeaderState> m_shownHeader;
    bool m_closedUnfolded = false;
    QColor m_iconColor;
    PanelHeader *m_header;
    QToolButton *m_agendaButton;
    QToolButton *m_refreshButton;
    QWidget *m_progress;
    QLabel *m_progressCount;
    QWidget *m_summary;
    QWidget *m_totals;
    QLabel *m_activeCount;
    QLabel *m_overdueCount;
    QLabel *m_todayCount;
    QWidget *m_divider;
    QLabel *m_currentNoteLabel;
    QScrollArea *m_list;
    TodoPanelList *m_rows;
};
