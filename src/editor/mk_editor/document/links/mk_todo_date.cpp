/*
 * Writes a due time to the minute from zero-padded calendar fields; seconds are dropped.
 */
#include "editor/mk_editor/document/links/mk_todo_date.h"

#include <cstdlib>

namespace {

QString padded(int value, int width)
{
    // The sign stays outside the padding: -5 at width 4 becomes "-0005", not "00-5".
    const QString digits = QString::number(std::abs(value)).rightJustified(width, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

QString formatTodoDate(const MkDateTime &time)
{
    return padded(time.year(), 4) + QLatin1Char('-') + padded(time.month(), 2) + QLatin1Char('-')
         + padded(time.day(), 2) + QLatin1Char(' ') + padded(time.hour(), 2) + QLatin1Char(':')
         + padded(time.minute(), 2);
}
