// The todo views over a large workspace: one build of the todo panel for the current note
// (picking the note's todos out of every list and laying out its rows) plus one grouping of the
// agenda, against a plain loop over the same todos that compares each path string with the
// note's. Prints milliseconds (cold run, and the lowest of seven medians of five warm runs) and
// the ratio of the medians; the goal is at most 3, since both run on the interface thread at
// every rebuild.
// Also prints one build of the whole agenda page over the same todos (its list measures and
// draws only the rows near the view), with its ratio to the same loop.
//
//   todo_views_bench [--todos N]     (default 20,000 todos in 2,000 notes)
#include "bench/support/mk_timed_runs.h"
#include "theme/mk_app_themes.h"
#include "todo/mk_agenda_groups.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_agenda_page.h"
#include "workspace/panels/mk_todo_panel.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kTodosPerNote = 10;
// Rounds of timed runs per figure; the round with the lowest median counts, since on a shared
// machine a round is often cut by other work.
constexpr int kRounds = 7;

template<typename Run, typename After>
MkTimedRuns bestRound(Run run, After after)
{
    MkTimedRuns best = mkTimeRuns(run, after);
    for (int round = 1; round < kRounds; ++round) {
        const MkTimedRuns next = mkTimeRuns(run, after);
        if (next.medianMilliseconds < best.medianMilliseconds) {
            best.medianMilliseconds = next.medianMilliseconds;
        }
    }
    return best;
}

template<typename Run>
MkTimedRuns bestRound(Run run)
{
    return bestRound(run, [] {});
}

QString notePath(int note)
{
    return QStringLiteral("notes/%1/note-%2.md").arg(note % 40).arg(note);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int todoCount = 20'000;
    const QStringList arguments = application.arguments();
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index) {
        if (arguments[index] == QStringLiteral("--todos")) {
            todoCount = std::max(kTodosPerNote, arguments[index + 1].toInt());
        }
    }
    const int notes = todoCount / kTodosPerNote;

    // A fifth overdue, half upcoming over the next two months, the rest without a date; every
    // tenth done or cancelled.
    const MkManualClock clock(*MkDateTime::local(2024, 5, 4, 12, 0));
    QRandomGenerator random(17);
    QList<TodoItem> all;
    for (int note = 0; note < notes; ++note) {
        for (int line = 0; line < kTodosPerNote; ++line) {
            const int kind = random.bounded(10);
            std::optional<MkDateTime> due;
            if (kind < 2) {
                due = clock.now().addSeconds(-qint64(random.bounded(30 * 86'400)));
            } else if (kind < 7) {
                due = clock.now().addSeconds(random.bounded(60 * 86'400));
            }
            const TodoStatus status = random.bounded(10) == 0 ? TodoStatus::done : TodoStatus::todo;
            all.append(TodoItem(notePath(note), line * 3, QStringLiteral("Todo %1").arg(line), {},
                                due, std::nullopt, status));
        }
    }
    const MkTodoLists lists = MkWorkspaceViewModel::sortTodos(all, clock);

    QWidget window;
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    MkWorkspaceViewModel viewModel(clock);
    viewModel.setLocalWorkspaces(QStringLiteral("w"),
                                 {MkWorkspaceConfig(QStringLiteral("w"), QStringLiteral("W"),
                                                    QStringLiteral("/w"))});
    auto *windowLayout = new QHBoxLayout(&window);
    auto *panel = new TodoPanel(&window);
    windowLayout->addWidget(panel);
    auto *agendaArea = new QScrollArea(&window);
    agendaArea->hide();
    auto *agenda = new AgendaPage(&window);
    windowLayout->addWidget(agenda);
    window.resize(1100, 800);
    window.show();
    const QString current = notePath(notes / 2);
    TodoPanel::Inputs inputs;
    inputs.viewModel = &viewModel;
    inputs.todoStats = lists.stats();
    inputs.overdueTodos = lists.overdue;
    inputs.upcomingTodos = lists.upcoming;
    inputs.unscheduledTodos = lists.unscheduled;
    inputs.doneTodos = lists.done;
    inputs.cancelledTodos = lists.cancelled;
    inputs.currentNotePath = QStringLiteral("/w/") + current;
    inputs.onOpenLine = [](const QString &, int) {};
    inputs.clock = &clock;

    qsizetype groupedTodos = 0;
    const MkTimedRuns views = bestRound([&] {
        panel->setInputs(inputs);
        for (const MkAgendaGroup &group :
             mkAgendaGroups(lists.overdue, lists.upcoming, lists.unscheduled, clock)) {
            groupedTodos += group.size();
        }
    }, [] { QApplication::processEvents(); });

    // The two parts on their own, to see where the time goes.
    const MkTimedRuns panelOnly = bestRound([&] { panel->setInputs(inputs); },
                                             [] { QApplication::processEvents(); });
    const MkTimedRuns groupingOnly = bestRound([&] {
        groupedTodos += mkAgendaGroups(lists.overdue, lists.upcoming, lists.unscheduled, clock).size();
    });

    MkWorkspaceAgendaPageInputs agendaInputs;
    agendaInputs.overdueTodos = lists.overdue;
    agendaInputs.upcomingTodos = lists.upcoming;
    agendaInputs.unscheduledTodos = lists.unscheduled;
    agendaInputs.rootDirectory = QStringLiteral("/w");
    agendaInputs.scrollController = agendaArea;
    agendaInputs.openTodo = [](const QString &, int, const WorkspaceReturnTarget &) {};
    agendaInputs.clock = &clock;
    const MkTimedRuns agendaPage = bestRound([&] { agenda->setInputs(agendaInputs); },
                                              [] { QApplication::processEvents(); });

    qsizetype matches = 0;
    const MkTimedRuns plain = bestRound([&] {
        for (const QList<TodoItem> *list : {&lists.overdue, &lists.upcoming, &lists.unscheduled,
                                            &lists.done, &lists.cancelled}) {
            for (const TodoItem &todo : *list) {
                matches += todo.path() == current ? 1 : 0;
            }
        }
    });

    std::printf("todo_views_bench: %d todos in %d notes, %lld of them in the current note\n",
                todoCount, notes, static_cast<long long>(matches / (6 * kRounds)));
    std::printf("  panel build + agenda grouping  cold %8.3f ms  median %8.3f ms\n",
                views.coldMilliseconds, views.medianMilliseconds);
    std::printf("  plain loop over the paths      cold %8.3f ms  median %8.3f ms\n",
                plain.coldMilliseconds, plain.medianMilliseconds);
    std::printf("  ratio %.2f (goal <= 3)   [%lld groups]\n",
                views.medianMilliseconds / std::max(plain.medianMilliseconds, 1e-6),
                static_cast<long long>(
                    mkAgendaGroups(lists.overdue, lists.upcoming, lists.unscheduled, clock).size()));
    std::printf("    of which the panel build     cold %8.3f ms  median %8.3f ms\n",
                panelOnly.coldMilliseconds, panelOnly.medianMilliseconds);
    std::printf("    and the agenda grouping      cold %8.3f ms  median %8.3f ms\n",
                groupingOnly.coldMilliseconds, groupingOnly.medianMilliseconds);
    std::printf("  agenda page build              cold %8.3f ms  median %8.3f ms  ratio %.2f\n",
                agendaPage.coldMilliseconds, agendaPage.medianMilliseconds,
                agendaPage.medianMilliseconds / std::max(plain.medianMilliseconds, 1e-6));
    return 0;
}
