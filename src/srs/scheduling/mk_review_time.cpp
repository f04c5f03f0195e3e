/*
 * Converts between instants and the local calendar days used for scheduling. Day arithmetic takes
 * the local date, turns it into a day number, adds or subtracts there, and only then goes back to
 * an instant.
 */
#include "srs/scheduling/mk_review_time.h"

MkDateTime canonicalReviewInstant(const MkDateTime &time)
{
    return MkDateTime::fromMillisecondsSinceEpoch(time.millisecondsSinceEpoch(), true);
}

MkDateTime localReviewDay(const MkDateTime &time)
{
    return time.toLocal().startOfDay();
}

qint64 localReviewDayOffset(const MkDateTime &a, const MkDateTime &b)
{
    // Only the dates count: from 23:30 to 00:30 the next morning is 1 day, though one hour has
    // passed.
    return mkCalendarDaysBetween(b.toLocal().date(), a.toLocal().date());
}

MkDateTime addLocalReviewDays(const MkDateTime &time, qint64 days)
{
    const MkCalendarDate date = time.toLocal().date();
    // Far beyond the supported range of ±100,000,000 days; keeps the sum from overflowing.
    constexpr qint64 kDayLimit = 1'000'000'000LL;
    if (days > kDayLimit || days < -kDayLimit) {
        return localReviewDay(time);
    }
    const MkCalendarDate target = mkCivilFromDays(mkDaysFromCivil(date.year, date.month, date.day)
                                                  + days);
    // local gives no value for a date it cannot represent; the instant's own day then stands in.
    return MkDateTime::local(target.year, target.month, target.day).value_or(localReviewDay(time));
}

qint64 localReviewDayNumber(const MkDateTime &time)
{
    const MkCalendarDate date = time.toLocal().date();
    return mkDaysFromCivil(date.year, date.month, date.day);
}

MkDateTime localReviewDayStart(qint64 dayNumber)
{
    const MkCalendarDate date = mkCivilFromDays(dayNumber);
    // A day number that cannot be represented yields the 1970 epoch instead of an error.
    return MkDateTime::local(date.year, date.month, date.day)
        .value_or(MkDateTime::fromMicrosecondsSinceEpoch(0));
}
