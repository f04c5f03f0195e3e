#include "srs/cards/mk_srs_date.h"

#include "editor/mk_editor/document/links/mk_todo_date.h"

QString formatSrsDate(const MkDateTime &time)
{
    if (time.isUtc()) {
        const MkDateTime truncated =
            MkDateTime::fromMillisecondsSinceEpoch(time.millisecondsSinceEpoch(), true);
        return truncated.toIso8601String();
    }
    // The todo date text writes the same padded calendar date before its time of day.
    return formatTodoDate(time).section(u' ', 0, 0);
}
