#include "srs/cards/mk_srs_date.h"

#include <cstdlib>

namespace {

QString padded(int value, int width)
{
    const QString digits = QString::number(std::abs(value)).rightJustified(width, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace

QString formatSrsDate(const MkDateTime &time)
{
    if (time.isUtc()) {
        const MkDateTime truncated =
            MkDateTime::fromMillisecondsSinceEpoch(time.millisecondsSinceEpoch(), true);
        return truncated.toIso8601String();
    }
    const MkCalendarDate date = time.date();
    return padded(date.year, 4) + QLatin1Char('-') + padded(date.month, 2) + QLatin1Char('-')
         + padded(date.day, 2);
}
