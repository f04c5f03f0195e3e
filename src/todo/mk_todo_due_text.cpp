#include "todo/mk_todo_due_text.h"

namespace {

QString twoDigits(int value)
{
    // Width 2, base 10, filled with zeros: 9 gives "09", 14 stays "14".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

QString clockTime(const MkDateTime &local)
{
    return twoDigits(local.hour()) + u':' + twoDigits(local.minute());
}

QString monthAndDay(const MkDateTime &local)
{
    return QString::number(local.month()) + u'/' + QString::number(local.day());
}

} // namespace

MkCalendarDate mkCalendarDateAfter(const MkCalendarDate &date, int days)
{
    // Counting in whole days carries over month and year ends: 12/31 plus 1 is 1/1 of the next
    // year.
    return mkCivilFromDays(mkDaysFromCivil(date.year, date.month, date.day) + days);
}

QString mkTodoPanelDueText(const MkDateTime &due, const MkClock &clock)
{
    const MkDateTime local = due.toLocal();
    const MkCalendarDate today = clock.now().toLocal().date();
    const MkCalendarDate day = local.date();
    if (day == today) {
        return QStringLiteral("Today ") + clockTime(local);
    }
    if (day == mkCalendarDateAfter(today, 1)) {
        return QStringLiteral("Tomorrow ") + clockTime(local);
    }
    return monthAndDay(local) + u' ' + clockTime(local);
}

QString mkAgendaDueText(const std::optional<MkDateTime> &due, const QString &anyText)
{
    if (!due) {
        return anyText;
    }
    const MkDateTime local = due->toLocal();
    // Only the hour and minute decide; seconds play no part.
    if (local.hour() != 0 || local.minute() != 0) {
        return clockTime(local);
    }
    return monthAndDay(local);
}

qsizetype mkTodayTodoCount(const QList<TodoItem> &overdue, const QList<TodoItem> &upcoming,
                           const MkClock &clock)
{
    // Today as the instants between two local midnights, so no todo needs its own local date.
    const MkDateTime today = clock.now().toLocal().startOfDay();
    const qint64 start = today.microsecondsSinceEpoch();
    const qint64 end = today.addCalendarDays(1).microsecondsSinceEpoch();
    qsizetype count = 0;
    for (const QList<TodoItem> *list : {&overdue, &upcoming}) {
        for (const TodoItem &todo : *list) {
            if (todo.dueDate()) {
                const qint64 due = todo.dueDate()->microsecondsSinceEpoch();
                count += due >= start && due < end ? 1 : 0;
            }
        }
    }
    return count;
}
