#include "workspace/actions/mk_daily_note_actions.h"

QCoro::Task<void> DailyNoteActions::openTodayDailyNote()
{
    co_return;
}

QCoro::Task<void> DailyNoteActions::saveActiveContentToTodayDailyNote()
{
    co_return;
}

QCoro::Task<void> DailyNoteActions::combineDailyNotesIntoMonthlyNotes()
{
    co_return;
}
