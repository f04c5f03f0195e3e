#include "todo/mk_agenda_groups.h"

QList<MkAgendaGroup> mkAgendaGroups(const QList<TodoItem> &overdue,
                                    const QList<TodoItem> &upcoming,
                                    const QList<TodoItem> &unscheduled, const MkClock &clock)
{
    // The local midnights that start today, tomorrow, the day after and the seventh day on, as
    // instants: a todo's group then takes three comparisons instead of its own local date.
    const MkDateTime today = clock.now().toLocal().startOfDay();
    const qint64 tomorrow = today.addCalendarDays(1).microsecondsSinceEpoch();
    const qint64 dayAfterTomorrow = today.addCalendarDays(2).microsecondsSinceEpoch();
    const qint64 weekEnd = today.addCalendarDays(7).microsecondsSinceEpoch();
    const qint64 todayStart = today.microsecondsSinceEpoch();

    QList<MkAgendaGroup> groups{
        {MkAgendaGroupKind::overdue, overdue},      {MkAgendaGroupKind::today, {}},
        {MkAgendaGroupKind::tomorrow, {}},          {MkAgendaGroupKind::thisWeek, {}},
        {MkAgendaGroupKind::later, {}},             {MkAgendaGroupKind::noDate, unscheduled},
    };
    auto groupOf = [&groups](MkAgendaGroupKind kind) -> QList<TodoItem> & {
        return groups[static_cast<qsizetype>(kind)].todos;
    };
    for (const TodoItem &todo : upcoming) {
        if (!todo.dueDate()) {
            continue;
        }
        const qint64 due = todo.dueDate()->microsecondsSinceEpoch();
        // An upcoming todo that is due before today (the clock moved on since the lists were
        // made) lies before the week's end, as its day does.
        const MkAgendaGroupKind kind =
            due >= todayStart && due < tomorrow          ? MkAgendaGroupKind::today
            : due >= tomorrow && due < dayAfterTomorrow ? MkAgendaGroupKind::tomorrow
            : due < weekEnd                              ? MkAgendaGroupKind::thisWeek
                                                         : MkAgendaGroupKind::later;
        groupOf(kind).append(todo);
    }
    groups.removeIf([](const MkAgendaGroup &group) { return group.todos.isEmpty(); });
    return groups;
}
