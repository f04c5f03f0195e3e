#include "workspace/panels/mk_agenda_page.h"

#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "support/mk_scoped_time_zone.h"
#include "ui/controls/mk_elided_label.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_workspace_harness.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

class AgendaPageTest : public MkWorkspaceWidgetTest
{
protected:
    AgendaPageTest() : zone("Europe/Berlin"), clock(*MkDateTime::local(2024, 5, 4, 12, 0))
    {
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
        in.buildReturnTarget = [this](const QString &subtitle, std::function<void()> restore) {
            restoreViewState = std::move(restore);
            return WorkspaceReturnTarget{QStringLiteral("Agenda"), {}, {}, subtitle};
        };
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

    QList<QWidget *> cards() const
    {
        return scrollArea->widget()->findChildren<QWidget *>(QStringLiteral("agendaGroupCard"),
                                                             Qt::FindDirectChildrenOnly);
    }

    QStringList cardTitles() const
    {
        QStringList titles;
        for (QWidget *card : cards()) {
            titles.append(card->findChild<QLabel *>(QStringLiteral("agendaGroupTitle"))->text()
                          + u' '
                          + card->findChild<QLabel *>(QStringLiteral("agendaGroupCount"))->text());
        }
        return titles;
    }

    QList<QWidget *> rows() const
    {
        return scrollArea->widget()->findChildren<QWidget *>(QStringLiteral("agendaTodoRow"));
    }

    // Due column, title and location of each row, in order.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (QWidget *row : rows()) {
            texts.append(row->findChild<QLabel *>(QStringLiteral("agendaTodoDue"))->text() + u'|'
                         + row->findChild<MkElidedLabel *>(QStringLiteral("agendaTodoTitle"))->text()
                         + u'|'
                         + row->findChild<MkElidedLabel *>(QStringLiteral("agendaTodoLocation"))
                               ->text());
        }
        return texts;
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
    EXPECT_FALSE(scrollArea->isVisible());
    EXPECT_TRUE(cards().isEmpty());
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
    EXPECT_TRUE(rows()[0]->findChild<QLabel *>(QStringLiteral("agendaTodoDue"))
                    ->property("overdue")
                    .toBool());
    EXPECT_FALSE(rows()[1]->findChild<QLabel *>(QStringLiteral("agendaTodoDue"))
                     ->property("overdue")
                     .toBool());
}

TEST_F(AgendaPageTest, TappingARowOpensTheJoinedPathWithTheTitleAsSubtitle)
{
    MkWorkspaceAgendaPageInputs in = inputs();
    in.unscheduledTodos = {todo(QStringLiteral("notes/b.md"), 4, QStringLiteral("Call back"),
                                std::nullopt),
                           todo(QStringLiteral("../escape.md"), 0, QStringLiteral("Outside"),
                                std::nullopt)};
    show(std::move(in));
    ASSERT_EQ(rows().size(), 2);
    click(rows()[0]);
    EXPECT_EQ(opened, QStringList{QStringLiteral("/w/notes/b.md:4 Call back")});
    // Listed, but an index path that leaves the root opens nothing.
    click(rows()[1]);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AgendaPageTest, ACloudWorkspacePassesTheStoredPathUnchanged)
{
    MkWorkspaceAgendaPageInputs in = inputs();
    in.rootDirectory.reset();
    in.unscheduledTodos = {todo(QStringLiteral("notes/b.md"), 4, QStringLiteral("Remote"),
                                std::nullopt)};
    show(std::move(in));
    click(rows()[0]);
    EXPECT_EQ(opened, QStringList{QStringLiteral("notes/b.md:4 Remote")});
}

TEST_F(AgendaPageTest, ReturningRestoresTheOffsetClampedToAShorterList)
{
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
    QWidget *row = rows()[20];
    scrollArea->ensureWidgetVisible(row, 0, 0);
    const int offset = bar->value();
    click(row);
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
    EXPECT_LT(bar->maximum(), offset);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(AgendaPageTest, TheScrollAreaGoesBackToItsOwnerWithTheAgenda)
{
    MkWorkspaceAgendaPageInputs in = inputs();
    in.unscheduledTodos = {todo(QStringLiteral("n.md"), 0, QStringLiteral("One"), std::nullopt)};
    show(std::move(in));
    EXPECT_EQ(scrollArea->parentWidget(), page);
    delete page;
    EXPECT_EQ(scrollArea->parentWidget(), &window);
    EXPECT_FALSE(scrollArea->isVisible());
}

// The agenda driven by the surface controller over real notes, as the page content wires it.
TEST(AgendaPageFlowTest, ATodoOpensItsNoteWithTheAgendaReturnBarAndComesBack)
{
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
    std::optional<QCoro::Task<void>> opening;
    in.openTodo = [surface, &opening](const QString &path, int line,
                                      const WorkspaceReturnTarget &target) {
        opening.emplace(surface->openAgendaTodo(path, line, target));
    };
    page->setInputs(std::move(in));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    surface->showAgendaPage();

    QWidget *row = scrollArea->widget()->findChild<QWidget *>(QStringLiteral("agendaTodoRow"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(opening);
    mkWaitFor(std::move(*opening));
    mkSettleEvents();

    EXPECT_EQ(surface->selectedSurface(), MkWorkspaceSurface::document);
    ASSERT_TRUE(surface->returnTarget());
    EXPECT_EQ(surface->returnTarget()->label, QStringLiteral("Agenda"));
    EXPECT_EQ(surface->returnTarget()->subtitle, QStringLiteral("Call"));
    ASSERT_NE(harness.split->activeController(), nullptr);
    EXPECT_EQ(harness.split->activeController()->filePath(), note);

    surface->returnTarget()->onReturn();
    mkSettleEvents();
    EXPECT_EQ(surface->selectedSurface(), MkWorkspaceSurface::agenda);
    EXPECT_FALSE(surface->returnTarget());
}

} // namespace
