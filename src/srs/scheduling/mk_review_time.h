#pragma once

#include "foundation/mk_time.h"

// A day of elapsed time, as intervals and stabilities count it (not a calendar day).
inline constexpr qint64 kMkMicrosecondsPerDay = 86'400LL * 1'000'000;

// Review time. Every instant that schedules and review events keep is canonical; the days that
// users see are local calendar days, computed from local dates so that a day across a
// daylight-saving change still counts as one day.

// The instant in UTC, truncated to whole milliseconds toward negative infinity.
MkDateTime canonicalReviewInstant(const MkDateTime &time);
// Local midnight at the start of the local calendar day of the instant.
MkDateTime localReviewDay(const MkDateTime &time);
// Calendar days from the local date of `b` to the local date of `a` (positive when `a` is later).
qint64 localReviewDayOffset(const MkDateTime &a, const MkDateTime &b);
// Local midnight of the local calendar day `days` after that of the instant (negative goes back).
// A day outside the time type's range leaves the instant's own day.
MkDateTime addLocalReviewDays(const MkDateTime &time, qint64 days);
// The local calendar date of an instant as days since 1970-01-01, and back to the first instant
// of such a day (local midnight, or the first instant after a skipped midnight). Day counting on
// these numbers is calendar arithmetic, free of daylight-saving steps.
qint64 localReviewDayNumber(const MkDateTime &time);
MkDateTime localReviewDayStart(qint64 dayNumber);
