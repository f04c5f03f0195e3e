#include "workspace/panels/mk_agenda_page.h"

#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "support/mk_scoped_time_zone.h"
#include "workspace/panels/mk_agenda_list.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_workspace_harness.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

// Fixes the zone to Berlin and the time to noon on 4 May 2024, so that the split into overdue,
// today and tomorrow gives the same result on every machine and day.
class AgendaPageTest : public MkWorkspaceWidgetTest
{
protected:
    // Members are initialized in the order of their declaration, so zone has to stay declared
    // before clock: the local noon is then worked out with the Berlin zone already set.
    AgendaPageTest() : zone("Europe/Berlin"), clock(*MkDateTime::local(2024, 5, 4, 12, 0))
    {
        // The area begins as a hidden child of the window. The page makes it its own child while
        // it shows the agenda, so the window is the owner it has to return to.
        scrollArea = new QScrollArea(&window);
        scrollArea->hide();
        page = new AgendaPage(&window);
        layout->addWidget(page);
    }

    static TodoItem todo(const QString &path, qsizetype line, const QString &title,
                         std::optional<MkDateTime> due, TodoStatus status = TodoStatus::todo)
    {
        return TodoItem(path, line, title, {}, due, std::nullopt, status);
    }

    MkWorkspaceAgendaPageInputs inputs()
    {
        MkWorkspaceAgendaPageInputs in;
        in.rootDirectory = QStringLiteral("/w");
        in.scrollController = scrollArea;
        in.clock = &clock;
        // Keeps the restore function in the fixture instead of in the target, so that a test can
        // play the return itself at the moment it chooses.
        in.buildReturnTarget = [this](const QString &subtitle, std::function<void()> restore) {
            restoreViewState = std::move(restore);
            return WorkspaceReturnTarget{QStringLiteral("Agenda"), {}, {}, subtitle};
        };
        // Path, line and subtitle go into one string, so that a single comparison covers what was
        // opened and what the return target says.
        in.openTodo = [this](const QString &path, int line, const WorkspaceReturnTarget &target) {
            opened.append(path + u':' + QString::number(line) + u' ' + target.subtitle);
        };
        in.onClose = [this] { ++closes; };
        return in;
    }

    void show(MkWorkspaceAgendaPageInputs in)
    {
        page->setInputs(std::move(in));
        showWindow();
    }

    AgendaList *list() const { return page->list(); }

    QStringList cardTitles() const { return list()->groupHeaders(); }

    qsizetype rowCount() const { return list()->rowCount(); }

    // Due column, title and location of each row, in order.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (qsizetype index = 0; index < rowCount(); ++index) {
            const AgendaList::ShownRow row = list()->shownRow(index);
            texts.append(row.due + u'|' + row.titleLines.join(u' ') + u'|' + row.location);
        }
        return texts;
    }

    // A click on a row, after it was scrolled into view.
    void clickRow(qsizetype index)
    {
        const QRect rect = list()->shownRow(index).rect;
        // The margin is a whole row height on both sides of the row's centre, which brings the
        // full row into view and not just its middle.
        scrollArea->ensureVisible(rect.center().x(), rect.center().y(), 0, rect.height());
        settleEvents();
        // Read again because scrolling can measure more rows, and a row above that grows moves
        // this one down.
        const QRect shown = list()->shownRow(index).rect;
        QTest::mouseClick(list(), Qt::LeftButton, {}, QPoint(20, shown.center().y()));
        settleEvents();
    }

    static void click(QWidget *widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(20, widget->height() / 2));
        settleEvents();
    }

    const MkScopedTimeZone zone;
    MkManualClock clock;
    QScrollArea *scrollArea = nullptr;
    AgendaPage *page = nullptr;
    QStringList opened;
    // Stays empty until a return target has been built, so a test has to check it before calling
    // it.
    std::function<void()> restoreViewState;
    int closes = 0;
};

TEST_F(AgendaPageTest, WithoutOpenTodosShowsOnlyTheHeaderAndTheEmptyText)
{
    show(inputs());
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("agendaTitle"))->text(),
              QStringLiteral("Agenda"));
    EXPECT_TRUE(page->emptyText()->isVisible());
    EXPECT_EQ(page->emptyText()->text(), QStringLiteral("No active todos in the agenda."));
    // The text takes the place of the list: with nothing to show, the scroll area itself is
    // hidden.
    EXPECT_FALSE(scrollArea->isVisible());
    EXPECT_EQ(list()->groupCount(), 0);
    click(page->closeButton());
    EXPECT_EQ(closes, 1);
}

TEST_F(AgendaPageTest, ListsGroupsInOrderWithDueTextsAndStoredLocations)
{
    MkWorkspaceAgendaPageInputs in = inputs();
    // The view model's split of all todos: done and cancelled ones never reach the agenda.
    const MkTodoLists lists = MkWorkspaceViewModel::sortTodos(
        {todo(QStringLiteral("a.md"), 3, QStringLiteral("Late"), MkDateTime::local(2024, 5, 4, 9, 0)),
         todo(QStringLiteral("notes/b.md"), 0, QStringLiteral("Tonight"),
              MkDateTime::local(2024, 5, 4, 23, 59)),
         todo(QStringLiteral("notes/b.md"), 9, QStringLiteral("Midnight"),
              MkDateTime::local(2024, 5, 5, 0, 0)),
         todo(QStringLiteral("c.md"), 1, QStringLiteral("Finished"),
              MkDateTime::local(2024, 5, 4, 18, 0), TodoStatus::done),
         todo(QStringLiteral("c.md"), 2, QStringLiteral("Dropped"), std::nullopt,
              TodoStatus::cancelled),
         todo(QStringLiteral("c.md"), 4, QStringLiteral("Whenever"), std::nullopt)},
        clock);
    in.overdueTodos = lists.overdue;
    in.upcomingTodos = lists.upcoming;
    in.unscheduledTodos = lists.unscheduled;
    show(std::move(in));

    EXPECT_FALSE(page->emptyText()->isVisible());
    EXPECT_EQ(cardTitles(), (QStringList{QStringLiteral("Overdue 1"), QStringLiteral("Today 1"),
                                         QStringLiteral("Tomorrow 1"), QStringLiteral("No date 1")}));
    EXPECT_EQ(rowTexts(), (QStringList{QStringLiteral("09:00|Late|a.md:4"),
                                       QStringLiteral("23:59|Tonight|notes/b.md:1"),
                                       QStringLiteral("5/5|Midnight|notes/b.md:10"),
                                       QStringLiteral("Any|Whenever|c.md:5")}));
    // Both rows are due on 4 May, so the flag follows the time of day: 09:00 has passed at noon,
    // 23:59 has not.
    EXPECT_TRUE(list()->shownRow(0).overdue);
    EXPECT_FALSE(list()->shownRow(1).overdue);
}

TEST_F(AgendaPageTest, TappingARowOpensTheJoinedPathWithTheTitleAsSubtitle)
{
    MkWorkspaceAgendaPageInputs in = inputs();
    in.unscheduledTodos = {todo(QStringLiteral("notes/b.md"), 4, QStringLiteral("Call back"),
                                std::nullopt),
                           todo(QStringLiteral("../escape.md"), 0, QStringLiteral("Outside"),
                                std::nullopt)};
    show(std::move(in));
    ASSERT_EQ(rowCount(), 2);
    clickRow(0);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/w/notes/b.md:4 Call back")});
    // Listed, but an index path that leaves the root opens nothing.
    clickRow(1);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AgendaPageTest, ACloudWorkspacePassesTheStoredPathUnchanged)
{
    MkWorkspaceAgendaPageInputs in = inputs();
    in.rootDirectory.reset();
    in.unscheduledTodos = {todo(QStringLiteral("notes/b.md"), 4, QStringLiteral("Remote"),
                                std::nullopt)};
    show(std::move(in));
    clickRow(0);
    EXPECT_EQ(opened, QStringList{QStringLiteral("notes/b.md:4 Remote")});
}

TEST_F(AgendaPageTest, ReturningRestoresTheOffsetClampedToAShorterList)
{
    // A low window makes the 40 rows overflow by more than the 400 pixels that the test scrolls.
    window.resize(640, 300);
    QList<TodoItem> many;
    for (int line = 0; line < 40; ++line) {
        many.append(todo(QStringLiteral("n.md"), line, QStringLiteral("Todo %1").arg(line),
                         std::nullopt));
    }
    MkWorkspaceAgendaPageInputs in = inputs();
    in.unscheduledTodos = many;
    show(std::move(in));
    QScrollBar *bar = scrollArea->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(400);
    settleEvents();
    // Read back instead of taken as 400, since measuring the newly shown rows can shift the bar.
    const int offset = bar->value();
    // The first row wholly in view.
    qsizetype shown = 0;
    while (shown < rowCount() && list()->shownRow(shown).rect.top() < offset) {
        ++shown;
    }
    ASSERT_LT(shown, rowCount());
    const QRect row = list()->shownRow(shown).rect;
    ASSERT_LE(row.bottom(), offset + scrollArea->viewport()->height());
    // Clicks directly, because clickRow calls ensureVisible and could change the very offset that
    // is to be restored.
    QTest::mouseClick(list(), Qt::LeftButton, {}, QPoint(20, row.center().y()));
    settleEvents();
    EXPECT_EQ(opened.size(), 1);
    ASSERT_TRUE(restoreViewState);

    // Back at the agenda with the same list: the offset comes back.
    bar->setValue(0);
    restoreViewState();
    EXPECT_EQ(bar->value(), offset);

    // With a shorter list the offset is clamped to what the list allows.
    MkWorkspaceAgendaPageInputs shorter = inputs();
    shorter.unscheduledTodos = many.mid(0, 8);
    page->setInputs(std::move(shorter));
    settleEvents();
    bar->setValue(0);
    restoreViewState();
    // Proves that the old offset is out of reach with 8 rows, so the next check really tests the
    // clamping.
    EXPECT_LT(bar->maximum(), offset);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AgendaPageTest, OnlyRowsNearTheViewAreMeasuredAndWhatIsShownStaysInPlace)
{
    window.resize(640, 300);
    // Six repeats make 282 characters, too many for two lines at this width, so the title has to
    // be cut.
    const QString longTitle = QStringLiteral("Write the long quarterly summary for the board ").repeated(6);
    QList<TodoItem> many;
    for (int line = 0; line < 3000; ++line) {
        many.append(todo(QStringLiteral("n.md"), line,
                         line % 3 == 0 ? longTitle : QStringLiteral("Todo %1").arg(line),
                         std::nullopt));
    }
    MkWorkspaceAgendaPageInputs in = inputs();
    in.unscheduledTodos = many;
    show(std::move(in));
    ASSERT_EQ(rowCount(), 3000);
    EXPECT_GT(list()->measuredRowCount(), 0);
    // Measuring the text of all 3000 rows would be slow, so the bound fails if the list stops
    // limiting itself to the rows around the view.
    EXPECT_LT(list()->measuredRowCount(), 200);

    // A long title takes two lines, the second cut with an ellipsis; a short one takes one.
    const AgendaList::ShownRow first = list()->shownRow(0);
    ASSERT_EQ(first.titleLines.size(), 2);
    EXPECT_TRUE(first.titleLines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(list()->shownRow(1).titleLines, QStringList{QStringLiteral("Todo 1")});
    EXPECT_GT(first.rect.height(), list()->shownRow(1).rect.height());

    // Jumping into the middle measures the rows around it, some of which grow; the row that was
    // scrolled to stays at the top of the view.
    QScrollBar *bar = scrollArea->verticalScrollBar();
    // Rows between the first view and this one have not been measured yet, so this position rests
    // on estimated heights.
    const int estimatedTop = list()->shownRow(1500).rect.top();
    bar->setValue(estimatedTop);
    settleEvents();
    // Rows above row 1500 turned out taller than estimated and pushed it down. The bar has to move
    // by the same amount, or the row would slip away from the top of the view.
    EXPECT_GT(list()->shownRow(1500).rect.top(), estimatedTop);
    EXPECT_EQ(list()->shownRow(1500).rect.top(), bar->value());
    // Counts the rows of both places visited; the rows jumped over in between must not be
    // measured.
    EXPECT_LT(list()->measuredRowCount(), 400);
}

TEST_F(AgendaPageTest, TheScrollAreaGoesBackToItsOwnerWithTheAgenda)
{
    MkWorkspaceAgendaPageInputs in = inputs();
    in.unscheduledTodos = {todo(QStringLiteral("n.md"), 0, QStringLiteral("One"), std::nullopt)};
    show(std::move(in));
    EXPECT_EQ(scrollArea->parentWidget(), page);
    // Deleting the page also takes it out of the window's children, so it is not deleted twice.
    // The scroll area must have left the page by then, or it would be destroyed with it and the
    // checks below would read a dead object.
    delete page;
    EXPECT_EQ(scrollArea->parentWidget(), &window);
    EXPECT_FALSE(scrollArea->isVisible());
}

// The agenda driven by the surface controller over real notes, as the page content wires it.
TEST(AgendaPageFlowTest, ATodoOpensItsNoteWithTheAgendaReturnBarAndComesBack)
{
    // Declared before the window so that it outlives the page, whose callbacks hold a bare pointer
    // to the surface controller.
    MkWorkspaceHarness harness;
    const QString note = harness.writeNote(QStringLiteral("notes/b.md"),
                                           "# B\n\nline\n[Call](mk:todo)\n");
    QWidget window;
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    auto *layout = new QVBoxLayout(&window);
    auto *scrollArea = new QScrollArea(&window);
    scrollArea->hide();
    auto *page = new AgendaPage(&window);
    layout->addWidget(page);

    MkWorkspaceSurfaceController *surface = harness.surface.get();
    MkWorkspaceAgendaPageInputs in;
    in.rootDirectory = harness.root();
    in.scrollController = scrollArea;
    in.unscheduledTodos = {TodoItem(QStringLiteral("notes/b.md"), 3, QStringLiteral("Call"), {},
                                    std::nullopt, std::nullopt, TodoStatus::todo)};
    in.buildReturnTarget = [surface](const QString &subtitle, std::function<void()> restore) {
        return surface->buildAgendaReturnTarget(subtitle, std::move(restore));
    };
    // Opening a note is a coroutine, so the click can return before it has finished. Keeping the
    // task lets the test wait for its end, and an empty optional shows that the click never
    // reached openTodo.
    std::optional<QCoro::Task<void>> opening;
    in.openTodo = [surface, &opening](const QString &path, int line,
                                      const WorkspaceReturnTarget &target) {
        opening.emplace(surface->openAgendaTodo(path, line, target));
    };
    page->setInputs(std::move(in));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    surface->showAgendaPage();

    // The page installs its list as the widget of the scroll area it was given, so the list can be
    // reached from there.
    auto *list = qobject_cast<AgendaList *>(scrollArea->widget());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 1);
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(20, list->shownRow(0).rect.center().y()));
    ASSERT_TRUE(opening);
    mkWaitFor(std::move(*opening));
    mkSettleEvents();

    EXPECT_EQ(surface->selectedSurface(), MkWorkspaceSurface::document);
    ASSERT_TRUE(surface->returnTarget());
    EXPECT_EQ(surface->returnTarget()->label, QStringLiteral("Agenda"));
    EXPECT_EQ(surface->returnTarget()->subtitle, QStringLiteral("Call"));
    ASSERT_NE(harness.split->activeController(), nullptr);
    EXPECT_EQ(harness.split->activeController()->filePath(), note);

    // Runs the return action that the controller built, which leads back to the agenda and also
    // clears the return target.
    surface->returnTarget()->onReturn();
    mkSettleEvents();
    EXPECT_EQ(surface->selectedSurface(), MkWorkspaceSurface::agenda);
    EXPECT_FALSE(surface->returnTarget());
}

} // namespace
