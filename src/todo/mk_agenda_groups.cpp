#include "todo/mk_agenda_groups.h"

QList<TodoItem> MkAgendaGroup::todos() const
{
    if (!positions) {
        return source;
    }
    QList<TodoItem> picked;
    picked.reserve(positions->size());
    for (const qsizetype position : *positions) {
        picked.append(source.at(position));
    }
    return picked;
}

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

    // Today, tomorrow, this week and later.
    QList<qsizetype> picked[4];
    for (qsizetype position = 0; position < upcoming.size(); ++position) {
        const std::optional<MkDateTime> &dueDate = upcoming.at(position).dueDate();
        if (!dueDate) {
            continue;
        }
        const qint64 due = dueDate->microsecondsSinceEpoch();
        // An upcoming todo that is due before today (the clock moved on since the lists were
        // made) lies before the week's end, as its day does.
        const int slot = due >= todayStart && due < tomorrow          ? 0
                         : due >= tomorrow && due < dayAfterTomorrow ? 1
                         : due < weekEnd                              ? 2
                                                                      : 3;
        picked[slot].append(position);
    }

    QList<MkAgendaGroup> groups;
    if (!overdue.isEmpty()) {
        groups.append({MkAgendaGroupKind::overdue, overdue, std::nullopt});
    }
    const MkAgendaGroupKind kinds[] = {MkAgendaGroupKind::today, MkAgendaGroupKind::tomorrow,
                                       MkAgendaGroupKind::thisWeek, MkAgendaGroupKind::later};
    for (int slot = 0; slot < 4; ++slot) {
        if (!picked[slot].isEmpty()) {
            groups.append({kinds[slot], upcoming, std::move(picked[slot])});
        }
    }
    if (!unscheduled.isEmpty()) {
        groups.append({MkAgendaGroupKind::noDate, unscheduled, std::nullopt});
    }
    return groups;
}
