#pragma once

#include "foundation/mk_time.h"
#include "todo/mk_todo_item.h"

#include <QList>
#include <QString>

#include <optional>

// The due texts of the todo views, read against the clock's local date. Tomorrow is the next
// calendar day, so on the two daylight-saving days of a year it is still the day after today.

// "Today 09:00", "Tomorrow 00:00" or the month and day with the time, "5/9 14:30".
QString mkTodoPanelDueText(const MkDateTime &due, const MkClock &clock = MkClock::system());

// The agenda's column: the time "09:30" (a bare date's 23:59 too), or the month and day "12/24"
// for a todo due exactly at midnight; `anyText` without a due date. The group tells the day.
QString mkAgendaDueText(const std::optional<MkDateTime> &due, const QString &anyText);

// How many of the todos are due on the clock's local date; those due earlier today and already
// overdue count, todos without a date never do.
qsizetype mkTodayTodoCount(const QList<TodoItem> &overdue, const QList<TodoItem> &upcoming,
                           const MkClock &clock = MkClock::system());

// The local calendar date `days` after `date`.
MkCalendarDate mkCalendarDateAfter(const MkCalendarDate &date, int days);
