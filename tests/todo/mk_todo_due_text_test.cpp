#include "todo/mk_todo_due_text.h"

#include "support/mk_scoped_time_zone.h"

#include <gtest/gtest.h>

namespace {

struct DueTextCase
{
    const char *name;
    // Today, at 12:00 local time.
    MkCalendarDate today;
    // The due time, local.
    MkCalendarDate dueDay;
    int hour;
    int minute;
    const char *panelText;
    const char *agendaText;
};

// Needs the zone to be set already and a time that has a value there, as the result is
// dereferenced.
MkDateTime local(const MkCalendarDate &day, int hour, int minute)
{
    return *MkDateTime::local(day.year, day.month, day.day, hour, minute);
}

TodoItem todo(std::optional<MkDateTime> due, TodoStatus status = TodoStatus::todo)
{
    return TodoItem(QStringLiteral("n.md"), 0, QStringLiteral("t"), {}, due, std::nullopt, status);
}

TEST(MkTodoDueTextTest, PanelAndAgendaTextsByCalendarDay)
{
    const MkScopedTimeZone zone("Europe/Berlin");
    // Besides today only the next day gets a word; 3 May seen from 4 May reads 5/3. Months and
    // days carry no leading zero, hours and minutes do.
    const DueTextCase cases[] = {
        {"earlier today", {2024, 5, 4}, {2024, 5, 4}, 9, 0, "Today 09:00", "09:00"},
        {"later today", {2024, 5, 4}, {2024, 5, 4}, 18, 5, "Today 18:05", "18:05"},
        {"midnight tomorrow", {2024, 5, 4}, {2024, 5, 5}, 0, 0, "Tomorrow 00:00", "5/5"},
        {"five days on", {2024, 5, 4}, {2024, 5, 9}, 14, 30, "5/9 14:30", "14:30"},
        {"yesterday", {2024, 5, 4}, {2024, 5, 3}, 23, 59, "5/3 23:59", "23:59"},
        {"a bare date", {2024, 12, 20}, {2024, 12, 24}, 23, 59, "12/24 23:59", "23:59"},
        {"exactly midnight", {2024, 12, 20}, {2024, 12, 24}, 0, 0, "12/24 00:00", "12/24"},
        // The 25-hour day when summer time ends, and the 23-hour day when it begins.
        {"after the long day", {2024, 10, 27}, {2024, 10, 28}, 9, 0, "Tomorrow 09:00", "09:00"},
        {"after the short day", {2024, 3, 31}, {2024, 4, 1}, 9, 0, "Tomorrow 09:00", "09:00"},
        {"the day before the long day", {2024, 10, 26}, {2024, 10, 27}, 23, 0, "Tomorrow 23:00",
         "23:00"},
        {"the year's end", {2024, 12, 31}, {2025, 1, 1}, 7, 0, "Tomorrow 07:00", "07:00"},
    };
    for (const DueTextCase &c : cases) {
        SCOPED_TRACE(c.name);
        const MkManualClock clock(local(c.today, 12, 0));
        // In the midnight row this is 22:00 UTC on 4 May, so the UTC check below would say Today
        // if the zone were not applied.
        const MkDateTime due = local(c.dueDay, c.hour, c.minute);
        EXPECT_EQ(mkTodoPanelDueText(due, clock), QString::fromUtf8(c.panelText));
        EXPECT_EQ(mkAgendaDueText(due, QStringLiteral("Any")), QString::fromUtf8(c.agendaText));
        // A due time given in UTC reads in the local zone all the same.
        EXPECT_EQ(mkTodoPanelDueText(due.toUtc(), clock), QString::fromUtf8(c.panelText));
    }
}

TEST(MkTodoDueTextTest, AgendaShowsTheAnyTextWithoutADate)
{
    EXPECT_EQ(mkAgendaDueText(std::nullopt, QStringLiteral("Beliebig")), QStringLiteral("Beliebig"));
}

TEST(MkTodoDueTextTest, TodayCountTakesBothListsByLocalDate)
{
    const MkScopedTimeZone zone("Europe/Berlin");
    const MkManualClock clock(*MkDateTime::local(2024, 5, 4, 12, 0));
    const QList<TodoItem> overdue{todo(MkDateTime::local(2024, 5, 4, 9, 0)),
                                  todo(MkDateTime::local(2024, 5, 3, 23, 59))};
    const QList<TodoItem> upcoming{todo(MkDateTime::local(2024, 5, 4, 23, 59)),
                                   todo(MkDateTime::local(2024, 5, 5, 0, 0)),
                                   todo(std::nullopt)};
    EXPECT_EQ(mkTodayTodoCount(overdue, upcoming, clock), 2);
    EXPECT_EQ(mkTodayTodoCount({}, {}, clock), 0);
    // 00:30 local is still the day before in UTC: the local date decides.
    const MkManualClock justAfterMidnight(*MkDateTime::local(2024, 5, 5, 0, 30));
    EXPECT_EQ(mkTodayTodoCount(overdue, upcoming, justAfterMidnight), 1);
}

TEST(MkTodoDueTextTest, CalendarDatesRollOverMonthsAndLeapDays)
{
    EXPECT_EQ(mkCalendarDateAfter({2024, 2, 28}, 1), (MkCalendarDate{2024, 2, 29}));
    EXPECT_EQ(mkCalendarDateAfter({2023, 2, 28}, 1), (MkCalendarDate{2023, 3, 1}));
    EXPECT_EQ(mkCalendarDateAfter({2024, 12, 28}, 7), (MkCalendarDate{2025, 1, 4}));
}

} // namespace
