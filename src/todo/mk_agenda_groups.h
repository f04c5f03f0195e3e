#pragma once

#include "foundation/mk_time.h"
#include "todo/mk_todo_item.h"

#include <QList>

#include <optional>

// The agenda's date groups, in the order they are shown.
enum class MkAgendaGroupKind
{
    overdue,
    today,
    tomorrow,
    thisWeek,
    later,
    noDate,
};

// One date group of the agenda with its todos in the order of their input list. The group
// shares the list its todos come from and, when it holds only some of them, keeps their
// positions: grouping a large workspace copies no todo.
struct MkAgendaGroup
{
    MkAgendaGroupKind kind = MkAgendaGroupKind::overdue;
    QList<TodoItem> source;
    // Positions in `source`, ascending; none when the group is the whole list.
    std::optional<QList<qsizetype>> positions;

    qsizetype size() const { return positions ? positions->size() : source.size(); }
    const TodoItem &at(qsizetype index) const
    {
        return positions ? source.at(positions->at(index)) : source.at(index);
    }
    // The group's todos as a list of their own.
    QList<TodoItem> todos() const;

    bool operator==(const MkAgendaGroup &) const = default;
};

// The open todos in date groups: every overdue todo under Overdue; the upcoming ones with a date
// by their local calendar day under Today, Tomorrow, This week (before the seventh day from
// today) or Later; every unscheduled todo under No date. Groups without todos are left out.
// Days are calendar days, so a daylight-saving change does not move a todo to another group.
QList<MkAgendaGroup> mkAgendaGroups(const QList<TodoItem> &overdue,
                                    const QList<TodoItem> &upcoming,
                                    const QList<TodoItem> &unscheduled,
                                    const MkClock &clock = MkClock::system());
