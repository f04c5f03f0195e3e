#include "todo/mk_agenda_groups.h"

#include "support/mk_scoped_time_zone.h"

#include <gtest/gtest.h>

namespace {

TodoItem todo(const char *title, std::optional<MkDateTime> due)
{
    return TodoItem(QStringLiteral("n.md"), 0, QString::fromUtf8(title), {}, due, std::nullopt,
                    TodoStatus::todo);
}

// Dereferences the result, so it may only be called with a local time for which MkDateTime::local
// has a value.
MkDateTime localTime(int year, int month, int day, int hour, int minute)
{
    return *MkDateTime::local(year, month, day, hour, minute);
}

QList<MkAgendaGroupKind> kinds(const QList<MkAgendaGroup> &groups)
{
    QList<MkAgendaGroupKind> result;
    for (const MkAgendaGroup &group : groups) {
        result.append(group.kind);
    }
    return result;
}

struct GroupCase
{
    const char *name;
    int year;
    int month;
    int day;
    // Days after today and the local time of the upcoming todo.
    int daysOn;
    int hour;
    int minute;
    MkAgendaGroupKind expected;
};

TEST(MkAgendaGroupsTest, UpcomingTodosGoByTheirLocalCalendarDay)
{
    const MkScopedTimeZone zone("Europe/Berlin");
    // Counted from today, 0 is today, 1 tomorrow, 2 to 6 this week and 7 or more later. From 4
    // May, 10 May at 23:59 is still this week and 11 May at 00:00 is later.
    const GroupCase cases[] = {
        {"later today", 2024, 5, 4, 0, 18, 0, MkAgendaGroupKind::today},
        {"the last minute of today", 2024, 5, 4, 0, 23, 59, MkAgendaGroupKind::today},
        {"midnight tomorrow", 2024, 5, 4, 1, 0, 0, MkAgendaGroupKind::tomorrow},
        {"two days on", 2024, 5, 4, 2, 9, 0, MkAgendaGroupKind::thisWeek},
        {"six days on", 2024, 5, 4, 6, 23, 59, MkAgendaGroupKind::thisWeek},
        {"seven days on", 2024, 5, 4, 7, 0, 0, MkAgendaGroupKind::later},
        {"a month on", 2024, 5, 4, 30, 9, 0, MkAgendaGroupKind::later},
        // The 25-hour day when summer time ends and the 23-hour day when it begins.
        {"after the long day", 2024, 10, 27, 1, 9, 0, MkAgendaGroupKind::tomorrow},
        {"after the short day", 2024, 3, 31, 1, 9, 0, MkAgendaGroupKind::tomorrow},
        {"a week across the long day", 2024, 10, 21, 6, 23, 30, MkAgendaGroupKind::thisWeek},
        {"a week across the short day", 2024, 3, 25, 7, 0, 30, MkAgendaGroupKind::later},
    };
    for (const GroupCase &c : cases) {
        SCOPED_TRACE(c.name);
        const MkDateTime today = localTime(c.year, c.month, c.day, 12, 0);
        const MkManualClock clock(today);
        // Steps by calendar days and not by 24 hours: from 27 October, a day of 25 hours, one step
        // must land on 28 October.
        const MkDateTime day = today.startOfDay().addCalendarDays(c.daysOn);
        const TodoItem item = todo(c.name, localTime(day.year(), day.month(), day.day(), c.hour,
                                                 c.minute));
        const QList<MkAgendaGroup> groups = mkAgendaGroups({}, {item}, {}, clock);
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0].kind, c.expected);
        EXPECT_EQ(groups[0].todos(), QList<TodoItem>{item});
    }
}

TEST(MkAgendaGroupsTest, GroupsComeInOrderWithoutEmptyOnesAndKeepTheInputOrder)
{
    const MkScopedTimeZone zone("Europe/Berlin");
    const MkManualClock clock(localTime(2024, 5, 4, 12, 0));
    const TodoItem overdue = todo("overdue", localTime(2024, 5, 4, 9, 0));
    // Falls after laterB by date but comes first in the input, so sorting by date would swap the
    // two in the later group.
    const TodoItem laterA = todo("later a", localTime(2024, 6, 1, 9, 0));
    const TodoItem laterB = todo("later b", localTime(2024, 5, 20, 9, 0));
    const TodoItem today = todo("today", localTime(2024, 5, 4, 13, 0));
    const TodoItem week = todo("week", localTime(2024, 5, 8, 13, 0));
    const TodoItem undated = todo("undated", std::nullopt);
    const TodoItem undatedUpcoming = todo("undated upcoming", std::nullopt);

    const QList<MkAgendaGroup> groups =
        mkAgendaGroups({overdue}, {laterA, today, undatedUpcoming, laterB, week}, {undated}, clock);
    EXPECT_EQ(kinds(groups), (QList<MkAgendaGroupKind>{
                                 MkAgendaGroupKind::overdue, MkAgendaGroupKind::today,
                                 MkAgendaGroupKind::thisWeek, MkAgendaGroupKind::later,
                                 MkAgendaGroupKind::noDate}));
    EXPECT_EQ(groups[0].todos(), QList<TodoItem>{overdue});
    EXPECT_EQ(groups[3].todos(), (QList<TodoItem>{laterA, laterB}));
    // An upcoming todo without a date belongs to no group.
    EXPECT_EQ(groups[4].todos(), QList<TodoItem>{undated});

    EXPECT_TRUE(mkAgendaGroups({}, {}, {}, clock).isEmpty());
    EXPECT_EQ(kinds(mkAgendaGroups({}, {}, {undated}, clock)),
              QList<MkAgendaGroupKind>{MkAgendaGroupKind::noDate});
}

} // namespace
