#include "workspace/panels/mk_todo_panel.h"

#include "support/mk_scoped_time_zone.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/panels/mk_todo_panel_list.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_panel_header.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

namespace {

// The alpha byte is part of the value, because QColor::rgba() returns alpha too and a bare RGB
// number would not compare equal.
constexpr QRgb kRed = 0xFFD32F2F;

class TodoPanelTest : public MkWorkspaceWidgetTest
{
protected:
    TodoPanelTest() : zone("Europe/Berlin"), clock(*MkDateTime::local(2024, 5, 4, 12, 0))
    {
        panel = new TodoPanel(&window);
        layout->addWidget(panel);
        viewModel.setLocalWorkspaces(QStringLiteral("w"),
                                     {MkWorkspaceConfig(QStringLiteral("w"), QStringLiteral("W"),
                                                        QStringLiteral("/w"))});
    }

    static TodoItem todo(const QString &path, qsizetype line, const QString &title,
                         std::optional<MkDateTime> due, TodoStatus status = TodoStatus::todo)
    {
        return TodoItem(path, line, title, {}, due, std::nullopt, status);
    }

    // Inputs for the local workspace "/w" with its note "notes/a.md" open.
    TodoPanel::Inputs inputs()
    {
        TodoPanel::Inputs in;
        in.viewModel = &viewModel;
        in.currentNotePath = QStringLiteral("/w/notes/a.md");
        // Joins path and line into one string, so a single comparison covers both arguments.
        in.onOpenLine = [this](const QString &path, int line) {
            opened.append(path + u':' + QString::number(line));
        };
        in.onRefresh = [this] { ++refreshes; };
        in.onOpenAgenda = [this] { ++agendaOpens; };
        in.clock = &clock;
        return in;
    }

    // For the first inputs of a test, as it also shows the window. Later inputs in the same test
    // go straight to setInputs().
    void show(TodoPanel::Inputs in)
    {
        panel->setInputs(std::move(in));
        showWindow();
    }

    using Row = TodoPanelList::ShownRow;

    QList<Row> rows() const { return panel->rows()->shownRows(); }

    static QString titleOf(const Row &row) { return row.title; }

    static QColor iconColorOf(const Row &row) { return row.iconColor; }

    // A missing message and an empty one both come out as an empty string, so isEmpty() here means
    // that no message text is shown.
    QString message() const { return panel->rows()->message().value_or(QString()); }

    std::optional<TodoPanelList::ShownHeader> closedSection() const
    {
        return panel->rows()->closedHeader();
    }

    // The rectangle is in the coordinates of panel->rows(), the widget that gets the click. Only y
    // is taken from it; x stays 20 pixels from the left edge. Events are settled afterwards, so a
    // rebuild caused by the click is done before the next check.
    void clickAt(const QRect &rect)
    {
        QTest::mouseClick(panel->rows(), Qt::LeftButton, {}, QPoint(20, rect.center().y()));
        settleEvents();
    }

    void click(const Row &row) { clickAt(row.rect); }

    // Overload for real widgets such as the two header buttons, with y taken from the widget's own
    // height. The widget has to be wider than 20 pixels, or the click falls outside it.
    static void click(QWidget *widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, widget->height() / 2));
        settleEvents();
    }

    // Has to stay declared before clock. Members are initialised in declaration order, so the zone
    // is in place when local(2024, 5, 4, 12, 0) is evaluated for the clock.
    const MkScopedTimeZone zone;
    MkManualClock clock;
    MkWorkspaceViewModel viewModel;
    TodoPanel *panel = nullptr;
    QStringList opened;
    int refreshes = 0;
    int agendaOpens = 0;
};

TEST_F(TodoPanelTest, ShowsTotalsAndTheOpenNotesTodosByLine)
{
    TodoPanel::Inputs in = inputs();
    const QString note = QStringLiteral("notes/a.md");
    in.overdueTodos = {todo(note, 3, QStringLiteral("Send the report"),
                            MkDateTime::local(2024, 5, 4, 9, 0))};
    // Belongs to another note, so it must not become a row although it is in the same list as
    // "Water plants".
    in.upcomingTodos = {todo(QStringLiteral("notes/b.md"), 0, QStringLiteral("Elsewhere"),
                             MkDateTime::local(2024, 5, 9, 14, 30)),
                        todo(note, 1, QStringLiteral("Water plants"),
                             MkDateTime::local(2024, 5, 5, 0, 0))};
    in.unscheduledTodos = {todo(note, 5, QStringLiteral("Someday"), std::nullopt)};
    in.todoStats.overdueTodos = 1;
    in.todoStats.upcomingTodos = 1;
    in.todoStats.unscheduledTodos = 1;
    show(std::move(in));

    EXPECT_TRUE(panel->header()->isVisible());
    EXPECT_EQ(panel->header()->titleLabel()->text(), QStringLiteral("Todo"));
    // findChildren() returns the labels in child order, so the indexes below depend on the summary
    // creating them as active, overdue, today.
    const QList<QLabel *> totals = panel->summary()->findChildren<QLabel *>();
    ASSERT_EQ(totals.size(), 3);
    EXPECT_EQ(totals[0]->text(), QStringLiteral("3 active"));
    EXPECT_EQ(totals[1]->text(), QStringLiteral("1 overdue"));
    EXPECT_EQ(totals[1]->palette().color(QPalette::WindowText).rgba(), kRed);
    EXPECT_NE(totals[0]->palette().color(QPalette::WindowText).rgba(), kRed);
    EXPECT_EQ(totals[2]->text(), QStringLiteral("1 today"));

    const QList<Row> shown = rows();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(titleOf(shown[0]), QStringLiteral("Water plants"));
    EXPECT_EQ(shown[0].due, QStringLiteral("Tomorrow 00:00"));
    EXPECT_NE(shown[0].dueColor.rgba(), kRed);
    EXPECT_EQ(titleOf(shown[1]), QStringLiteral("Send the report"));
    EXPECT_EQ(shown[1].due, QStringLiteral("Today 09:00"));
    EXPECT_EQ(shown[1].dueColor.rgba(), kRed);
    EXPECT_EQ(iconColorOf(shown[1]).rgba(), kRed);
    EXPECT_EQ(titleOf(shown[2]), QStringLiteral("Someday"));
    EXPECT_EQ(shown[2].due, std::nullopt);
    EXPECT_FALSE(closedSection().has_value());
    // Rows follow each other down the list.
    EXPECT_LT(shown[0].rect.bottom(), shown[1].rect.top() + 1);

    click(shown[1]);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/w/notes/a.md:3")});
    click(panel->agendaButton());
    click(panel->refreshButton());
    EXPECT_EQ(agendaOpens, 1);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(TodoPanelTest, OverdueTotalIsMutedAtZeroAndTheAgendaButtonNeedsItsAction)
{
    TodoPanel::Inputs in = inputs();
    // An empty callback hides the agenda button altogether. The refresh callback is still set, so
    // its button has to stay.
    in.onOpenAgenda = {};
    in.todoStats.upcomingTodos = 2;
    show(std::move(in));
    const QList<QLabel *> totals = panel->summary()->findChildren<QLabel *>();
    EXPECT_EQ(totals[0]->text(), QStringLiteral("2 active"));
    EXPECT_EQ(totals[1]->text(), QStringLiteral("0 overdue"));
    // Compared with the neighbouring label and not with a fixed colour, so the check holds for
    // whatever muted colour the theme uses. With a count of 1 the same label is red.
    EXPECT_EQ(totals[1]->palette().color(QPalette::WindowText),
              totals[0]->palette().color(QPalette::WindowText));
    EXPECT_EQ(totals[2]->text(), QStringLiteral("0 today"));
    EXPECT_FALSE(panel->agendaButton()->isVisible());
    EXPECT_TRUE(panel->refreshButton()->isVisible());
}

TEST_F(TodoPanelTest, ClosedTodosFoldIntoASectionThatTheChevronUnfolds)
{
    TodoPanel::Inputs in = inputs();
    const QString note = QStringLiteral("notes/a.md");
    in.doneTodos = {todo(note, 4, QStringLiteral("Paid"), MkDateTime::local(2024, 5, 1, 9, 0),
                         TodoStatus::done)};
    in.cancelledTodos = {todo(note, 2, QStringLiteral("Dropped"), std::nullopt,
                              TodoStatus::cancelled)};
    show(std::move(in));

    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(message().isEmpty());
    const std::optional<TodoPanelList::ShownHeader> section = closedSection();
    ASSERT_TRUE(section.has_value());
    EXPECT_EQ(section->label, QStringLiteral("Closed (2)"));
    EXPECT_FALSE(section->unfolded);

    clickAt(section->rect);
    EXPECT_TRUE(panel->isClosedSectionUnfolded());
    // Asked for again after the click, because section is a copy taken while the fold was still
    // closed.
    ASSERT_TRUE(closedSection().has_value());
    EXPECT_TRUE(closedSection()->unfolded);
    const QList<Row> shown = rows();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(titleOf(shown[0]), QStringLiteral("Dropped"));
    EXPECT_EQ(titleOf(shown[1]), QStringLiteral("Paid"));
    EXPECT_TRUE(shown[1].closed);
    EXPECT_GT(shown[0].rect.top(), closedSection()->rect.top()) << "below their header";
    // A done todo is green while open, but a closed row is always muted.
    const QColor muted = mkColor(MkViewContext::themeOf(panel).colorScheme.onSurfaceVariant);
    EXPECT_EQ(iconColorOf(shown[1]), muted);
    EXPECT_EQ(shown[1].titleColor, muted);
    EXPECT_TRUE(shown[1].struck);
    EXPECT_FALSE(shown[0].struck);

    // The fold survives new inputs.
    TodoPanel::Inputs again = inputs();
    again.doneTodos = {todo(note, 4, QStringLiteral("Paid"), std::nullopt, TodoStatus::done)};
    panel->setInputs(std::move(again));
    settleEvents();
    EXPECT_EQ(rows().size(), 1);

    clickAt(closedSection()->rect);
    EXPECT_FALSE(panel->isClosedSectionUnfolded());
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(TodoPanelTest, MessagesWithoutANoteOrWithoutItsTodos)
{
    TodoPanel::Inputs none = inputs();
    none.currentNotePath.reset();
    none.upcomingTodos = {todo(QStringLiteral("notes/a.md"), 0, QStringLiteral("x"), std::nullopt)};
    show(std::move(none));
    EXPECT_EQ(message(), QStringLiteral("No saved note open."));
    EXPECT_TRUE(rows().isEmpty());

    TodoPanel::Inputs other = inputs();
    other.unscheduledTodos = {todo(QStringLiteral("notes/b.md"), 0, QStringLiteral("x"), std::nullopt)};
    panel->setInputs(std::move(other));
    settleEvents();
    EXPECT_EQ(message(), QStringLiteral("No todos in this note."));
}

TEST_F(TodoPanelTest, WithoutAWorkspaceListsTheNotesOwnTodosWithoutHeaderOrTotals)
{
    MkWorkspaceViewModel noWorkspace;
    TodoPanel::Inputs in = inputs();
    in.viewModel = &noWorkspace;
    in.workspaceInactive = true;
    in.onOpenAgenda = {};
    in.currentNotePath = QStringLiteral("/elsewhere/n.md");
    in.unscheduledTodos = {todo(QStringLiteral("/elsewhere/n.md"), 7, QStringLiteral("Own"),
                                std::nullopt)};
    show(std::move(in));

    EXPECT_FALSE(panel->header()->isVisible());
    EXPECT_FALSE(panel->summary()->isVisible());
    EXPECT_FALSE(panel->divider()->isVisible());
    const QList<Row> shown = rows();
    ASSERT_EQ(shown.size(), 1);
    click(shown[0]);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/elsewhere/n.md:7")});
}

TEST_F(TodoPanelTest, AWorkspaceWithAnEmptyRootOpensStoredPaths)
{
    // An empty root adds nothing in front of a path, so the relative "notes/a.md" is both the open
    // note and the path that is opened, without a leading slash.
    MkWorkspaceViewModel emptyRoot;
    emptyRoot.setLocalWorkspaces(QStringLiteral("e"),
                                 {MkWorkspaceConfig(QStringLiteral("e"), QStringLiteral("E"), {})});
    TodoPanel::Inputs in = inputs();
    in.viewModel = &emptyRoot;
    // The host gives no agenda without a root.
    in.onOpenAgenda = {};
    in.currentNotePath = QStringLiteral("notes/a.md");
    in.unscheduledTodos = {todo(QStringLiteral("notes/a.md"), 2, QStringLiteral("Stored"),
                                std::nullopt)};
    show(std::move(in));
    EXPECT_FALSE(panel->agendaButton()->isVisible());
    ASSERT_EQ(rows().size(), 1);
    click(rows()[0]);
    EXPECT_EQ(opened, QStringList{QStringLiteral("notes/a.md:2")});
}

TEST_F(TodoPanelTest, AnIndexPathClimbingOutOfTheRootIsNotTheOpenNote)
{
    TodoPanel::Inputs in = inputs();
    in.currentNotePath = QStringLiteral("/w/a.md");
    in.unscheduledTodos = {todo(QStringLiteral("a.md"), 0, QStringLiteral("Inside"), std::nullopt),
                           todo(QStringLiteral("../w/a.md"), 1, QStringLiteral("Climbing out"),
                                std::nullopt)};
    show(std::move(in));
    // "../w/a.md" would name the same file, but an index path never leaves the root.
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("Inside"));
}

TEST_F(TodoPanelTest, RebuildsFollowTheOpenNoteAndNewIndexLists)
{
    // The panel keeps the lists grouped by note between rebuilds; another note, or lists that
    // changed, must still show what the lists hold now.
    TodoPanel::Inputs in = inputs();
    in.unscheduledTodos = {todo(QStringLiteral("notes/a.md"), 2, QStringLiteral("A late"), std::nullopt),
                           todo(QStringLiteral("notes/b.md"), 0, QStringLiteral("B only"), std::nullopt),
                           todo(QStringLiteral("notes/a.md"), 0, QStringLiteral("A early"), std::nullopt)};
    in.doneTodos = {todo(QStringLiteral("notes/b.md"), 4, QStringLiteral("B done"), std::nullopt,
                         TodoStatus::done)};
    // Copied before show() takes the inputs by move. The later steps start from this copy, so each
    // differs from the first state only in the fields it changes.
    const TodoPanel::Inputs kept = in;
    show(std::move(in));
    ASSERT_EQ(rows().size(), 2);
    EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("A early"));
    EXPECT_EQ(titleOf(rows()[1]), QStringLiteral("A late"));
    EXPECT_FALSE(closedSection().has_value());

    TodoPanel::Inputs other = kept;
    other.currentNotePath = QStringLiteral("/w/notes/b.md");
    // The rows are read straight after setInputs(), without settling events, so shownRows() has to
    // be up to date as soon as that call returns.
    panel->setInputs(std::move(other));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("B only"));
    EXPECT_TRUE(closedSection().has_value());

    // The same size but new contents, as after the index re-read the note.
    TodoPanel::Inputs changed = kept;
    changed.currentNotePath = QStringLiteral("/w/notes/b.md");
    changed.unscheduledTodos[1] =
        todo(QStringLiteral("notes/b.md"), 0, QStringLiteral("B renamed"), std::nullopt);
    panel->setInputs(std::move(changed));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(titleOf(rows()[0]), QStringLiteral("B renamed"));

    // This copy has notes/a.md open again. Both lists go empty, so neither rows nor a closed
    // section may remain from the earlier groupings.
    TodoPanel::Inputs emptied = kept;
    emptied.unscheduledTodos.clear();
    emptied.doneTodos.clear();
    panel->setInputs(std::move(emptied));
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(message(), QStringLiteral("No todos in this note."));
}

TEST_F(TodoPanelTest, ACloudWorkspaceOpensTheIndexedNoteAtTheLine)
{
    MkWorkspaceViewModel cloud;
    cloud.setCloudWorkspaces(QStringLiteral("c"),
                             {MkCloudWorkspaceConfig(QStringLiteral("c"), QStringLiteral("webdav"),
                                                     QStringLiteral("C"), {}, {}, {}, {})});
    QStringList indexed;
    int panelsClosed = 0;
    // The slot is a coroutine that never suspends, and a QCoro::Task starts running at once, so
    // the path is recorded before the click helper returns.
    cloud.openIndexedDocument = [&indexed](const QString &path,
                                           const std::optional<MkIndexedDocumentLocation> &location)
        -> QCoro::Task<void> {
        indexed.append(path + u':' + QString::number(location ? location->index : -1));
        co_return;
    };
    cloud.closeMobilePanel = [&panelsClosed] {
        ++panelsClosed;
        return true;
    };
    TodoPanel::Inputs in = inputs();
    in.viewModel = &cloud;
    in.currentNotePath = QStringLiteral("notes/a.md");
    in.unscheduledTodos = {todo(QStringLiteral("notes/a.md"), 6, QStringLiteral("Remote"),
                                std::nullopt)};
    show(std::move(in));
    ASSERT_EQ(rows().size(), 1);
    click(rows()[0]);
    EXPECT_EQ(indexed, QStringList{QStringLiteral("notes/a.md:6")});
    EXPECT_EQ(panelsClosed, 1);
    // The cloud note went through the view model's openIndexedDocument, so the onOpenLine callback
    // that inputs() also provides must stay unused.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(TodoPanelTest, ARunningSynchronisationReplacesTheRefreshButtonWithItsProgress)
{
    // The running scan is known from the view model and not from the inputs: inputs() is the same
    // before and after. Once the count is cleared, the inputs are passed again to bring the panel
    // up to date.
    viewModel.setFullTextIndexScanCount(42);
    show(inputs());
    EXPECT_FALSE(panel->refreshButton()->isVisible());
    EXPECT_TRUE(panel->progress()->isVisible());
    EXPECT_TRUE(panel->progress()->findChild<QLabel *>()->text() == QStringLiteral("42"));

    viewModel.setFullTextIndexScanCount(std::nullopt);
    panel->setInputs(inputs());
    settleEvents();
    EXPECT_TRUE(panel->refreshButton()->isVisible());
    EXPECT_FALSE(panel->progress()->isVisible());
}

} // namespace
