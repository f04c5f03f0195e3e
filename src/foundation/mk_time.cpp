/*
 * Converts between calendar fields and microseconds since 1970, in UTC or in the system's local
 * zone, and reads and writes the ISO 8601 form. Building from fields, calendar moves and parsing
 * all meet in fromFields, which rolls excess fields over and gives nullopt when the instant is out
 * of range. UTC values use plain day arithmetic, local ones go through mktime and localtime_r. The
 * getters run the other way through fields(), which breaks the instant down on each call. The
 * system clock at the end supplies wall time as a local value and a separate monotonic count.
 */
#include "foundation/mk_time.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kSecondsPerDay = 86'400;

// Rounds towards minus infinity, where C++ division truncates towards zero. The second before the
// epoch thus falls on day -1: -1 / 86400 is 0, and the step down makes it -1. Instants before 1970
// depend on this.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 quotient = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --quotient;
    }
    return quotient;
}

// Never negative for a positive divisor: floorMod(-1, 7) is -1 - (-1 * 7) = 6.
qint64 floorMod(qint64 a, qint64 b)
{
    return a - floorDiv(a, b) * b;
}

// Both ends of the range are included.
bool inRange(qint64 microseconds)
{
    return microseconds >= -MkDateTime::kMaxMicrosecondsSinceEpoch
           && microseconds <= MkDateTime::kMaxMicrosecondsSinceEpoch;
}

std::tm localTm(qint64 seconds)
{
    std::tm result {};
    const std::time_t time = static_cast<std::time_t>(seconds);
    // localtime_r fills the caller's struct instead of a shared buffer, so threads do not
    // overwrite each other's result.
    localtime_r(&time, &result);
    return result;
}

} // namespace

// Expects a month from 1 to 12, but the day is simply added, so day 0 is the last day of the month
// before. January and February count as months of the previous year, which puts the leap day at
// the end of the counted year.
qint64 mkDaysFromCivil(qint64 year, qint64 month, qint64 day)
{
    // Howard Hinnant's days_from_civil, valid over the whole proleptic Gregorian range.
    year -= month <= 2 ? 1 : 0;
    // An era is 400 years, always 146097 days, after which the calendar repeats.
    const qint64 era = floorDiv(year, 400);
    const qint64 yearOfEra = year - era * 400;
    // Months are numbered from March = 0, and (153 * m + 2) / 5 gives the days before month m: 31
    // for April (m = 1), 306 for January (m = 10).
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. That date has era 4 and day of era
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of mkDaysFromCivil: shifts the count back to 0000-03-01, then peels off era, year
// and month.
MkCalendarDate mkCivilFromDays(qint64 days)
{
    days += 719468;
    const qint64 era = floorDiv(days, 146097);
    const qint64 dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing by 365. For day 0 this is (135080 - 92 + 3 - 0) /
    // 365 = 369. The last term matters only on day 146096, the era's last, which would otherwise
    // land in year 400.
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthPart = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * monthPart + 2) / 5 + 1;
    // Back from March-based months: 0 to 9 are March to December, 10 and 11 are January and
    // February, which belong to the next civil year.
    const qint64 month = monthPart < 10 ? monthPart + 3 : monthPart - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)};
}

// Positive when b is the later date. Only dates are counted, so clock changes have no effect:
// 2024-02-28 to 2024-03-01 is 2.
qint64 mkCalendarDaysBetween(const MkCalendarDate &a, const MkCalendarDate &b)
{
    return mkDaysFromCivil(b.year, b.month, b.day) - mkDaysFromCivil(a.year, a.month, a.day);
}

// One instant broken down for display, as fields() fills it. weekday runs from 1 for Monday to 7
// for Sunday, and offsetSeconds is the distance east of UTC, 0 for UTC values.
struct MkDateTime::Fields
{
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int microsecondOfSecond;
    int weekday;
    qint64 offsetSeconds;
};

// The flag selects how the instant is broken down into fields; it does not shift the count.
MkDateTime MkDateTime::fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc)
{
    MkDateTime value;
    value.m_microseconds = microseconds;
    value.m_utc = utc;
    return value;
}

MkDateTime MkDateTime::fromMillisecondsSinceEpoch(qint64 milliseconds, bool utc)
{
    return fromMicrosecondsSinceEpoch(milliseconds * 1000, utc);
}

std::optional<MkDateTime> MkDateTime::fromFields(bool utc, qint64 year, qint64 month, qint64 day,
                                                 qint64 hour, qint64 minute, qint64 second,
                                                 qint64 microsecondOfSecond)
{
    // Generous bounds keep the arithmetic below far from overflow.
    constexpr qint64 kFieldLimit = 1'000'000'000LL;
    for (qint64 field : {year, month, day, hour, minute, second}) {
        if (field > kFieldLimit || field < -kFieldLimit) {
            return std::nullopt;
        }
    }
    if (microsecondOfSecond > kFieldLimit * 1000 || microsecondOfSecond < -kFieldLimit * 1000) {
        return std::nullopt;
    }
    // Carries months into years before the day count is made: month 13 of 2024 becomes January
    // 2025, and month 0 becomes December 2023 (floorDiv(-1, 12) = -1, floorMod(-1, 12) + 1 = 12).
    const qint64 normalisedYear = year + floorDiv(month - 1, 12);
    const qint64 normalisedMonth = floorMod(month - 1, 12) + 1;
    // Counting from the first of the month lets any day number roll over: 30 February 2024 is 29
    // days after the 1st, so 1 March.
    const qint64 days = mkDaysFromCivil(normalisedYear, normalisedMonth, 1) + day - 1;
    qint64 seconds = 0;
    if (utc) {
        seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    } else {
        // The day number is turned back into a real date, so mktime gets a month and day already
        // in range. Excess hours, minutes and seconds are left for mktime to carry.
        const MkCalendarDate date = mkCivilFromDays(days);
        std::tm parts {};
        parts.tm_year = date.year - 1900;
        parts.tm_mon = date.month - 1;
        parts.tm_mday = date.day;
        // The bounds above make these casts exact, since 1,000,000,000 fits in a 32-bit int.
        parts.tm_hour = static_cast<int>(hour);
        parts.tm_min = static_cast<int>(minute);
        parts.tm_sec = static_cast<int>(second);
        // A negative value asks mktime to work out whether daylight saving time applies at that
        // moment.
        parts.tm_isdst = -1;
        // -1 is also a valid time (one second before the epoch); an untouched weekday tells
        // the failure apart.
        parts.tm_wday = -1;
        const std::time_t time = std::mktime(&parts);
        if (parts.tm_wday == -1) {
            return std::nullopt;
        }
        seconds = static_cast<qint64>(time);
    }
    // Tested in seconds first, because multiplying an unchecked count by a million could overflow.
    // The extra second leaves the exact decision to inRange, once the microseconds are added.
    const qint64 limitSeconds = kMaxMicrosecondsSinceEpoch / kMicrosPerSecond + 1;
    if (seconds > limitSeconds || seconds < -limitSeconds) {
        return std::nullopt;
    }
    const qint64 microseconds = seconds * kMicrosPerSecond + microsecondOfSecond;
    if (!inRange(microseconds)) {
        return std::nullopt;
    }
    return fromMicrosecondsSinceEpoch(microseconds, utc);
}

// Widened to 64 bits before the multiplication; 5 ms and 7 µs arrive as 5007.
std::optional<MkDateTime> MkDateTime::utc(int year, int month, int day, int hour, int minute,
                                          int second, int millisecond, int microsecond)
{
    return fromFields(true, year, month, day, hour, minute, second,
                      qint64(millisecond) * 1000 + microsecond);
}

std::optional<MkDateTime> MkDateTime::local(int year, int month, int day, int hour, int minute,
                                            int second, int millisecond, int microsecond)
{
    return fromFields(false, year, month, day, hour, minute, second,
                      qint64(millisecond) * 1000 + microsecond);
}

MkDateTime::Fields MkDateTime::fields() const
{
    // Flooring keeps the fraction positive before the epoch: -1 µs is second -1 with 999999 µs,
    // shown as 23:59:59.999999 on 1969-12-31.
    const qint64 seconds = floorDiv(m_microseconds, kMicrosPerSecond);
    const int microsecondOfSecond = static_cast<int>(floorMod(m_microseconds, kMicrosPerSecond));
    if (m_utc) {
        const qint64 days = floorDiv(seconds, kSecondsPerDay);
        const qint64 secondOfDay = floorMod(seconds, kSecondsPerDay);
        const MkCalendarDate date = mkCivilFromDays(days);
        // 1970-01-01 was a Thursday.
        const int weekday = static_cast<int>(floorMod(days + 3, 7)) + 1;
        // With Monday as 1, day 0 gives (0 + 3) mod 7 + 1 = 4, Thursday.
        return {date.year,
                date.month,
                date.day,
                static_cast<int>(secondOfDay / 3600),
                static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60),
                microsecondOfSecond,
                weekday,
                0};
    }
    const std::tm parts = localTm(seconds);
    // std::tm counts years from 1900, months from 0 and Sunday as 0, all shifted here. tm_gmtoff
    // is the offset in force at this very instant, daylight saving included.
    return {parts.tm_year + 1900,
            parts.tm_mon + 1,
            parts.tm_mday,
            parts.tm_hour,
            parts.tm_min,
            parts.tm_sec,
            microsecondOfSecond,
            parts.tm_wday == 0 ? 7 : parts.tm_wday,
            static_cast<qint64>(parts.tm_gmtoff)};
}

qint64 MkDateTime::millisecondsSinceEpoch() const
{
    // Floors as well, so -1 µs belongs to millisecond -1, not 0.
    return floorDiv(m_microseconds, 1000);
}

// Each getter repeats the whole breakdown, for local values with a time zone lookup; members that
// need several parts call fields() once instead.
int MkDateTime::year() const { return fields().year; }
int MkDateTime::month() const { return fields().month; }
int MkDateTime::day() const { return fields().day; }
int MkDateTime::hour() const { return fields().hour; }
int MkDateTime::minute() const { return fields().minute; }
int MkDateTime::second() const { return fields().second; }
// The fraction is split in two: 123456 µs gives millisecond 123 and microsecond 456.
int MkDateTime::millisecond() const { return fields().microsecondOfSecond / 1000; }
int MkDateTime::microsecond() const { return fields().microsecondOfSecond % 1000; }
int MkDateTime::weekday() const { return fields().weekday; }
qint64 MkDateTime::utcOffsetSeconds() const { return fields().offsetSeconds; }

MkCalendarDate MkDateTime::date() const
{
    const Fields parts = fields();
    return {parts.year, parts.month, parts.day};
}

// Adds elapsed time. On a local value a day's worth of microseconds can change the hour shown when
// the clocks change; addCalendarDays works on the fields instead.
MkDateTime MkDateTime::addMicroseconds(qint64 microseconds) const
{
    return fromMicrosecondsSinceEpoch(m_microseconds + microseconds, m_utc);
}

MkDateTime MkDateTime::addCalendarDays(int days) const
{
    const Fields parts = fields();
    // The day may run past the month's end and fromFields carries it: 31 January plus 1 is day 32,
    // so 1 February. The local wall time is rebuilt for the new date, so the step need not be 24
    // hours.
    const auto moved = fromFields(m_utc, parts.year, parts.month, qint64(parts.day) + days,
                                  parts.hour, parts.minute, parts.second, parts.microsecondOfSecond);
    // Returns the value unchanged when the target cannot be represented.
    return moved.value_or(*this);
}

MkDateTime MkDateTime::startOfDay() const
{
    const Fields parts = fields();
    // Local midnight is looked up anew rather than found by subtracting the time of day, because
    // the offset may have changed since midnight.
    return fromFields(m_utc, parts.year, parts.month, parts.day, 0, 0, 0, 0).value_or(*this);
}

QString MkDateTime::toIso8601String() const
{
    const Fields parts = fields();
    QString yearText;
    // Years take four digits where they fit, otherwise a sign and at least six: 7 gives "0007",
    // -44 gives "-0044", 12345 gives "+012345".
    if (parts.year >= 0 && parts.year <= 9999) {
        yearText = QStringLiteral("%1").arg(parts.year, 4, 10, QLatin1Char('0'));
    } else if (parts.year < 0 && parts.year >= -9999) {
        yearText = QStringLiteral("-%1").arg(-parts.year, 4, 10, QLatin1Char('0'));
    } else {
        yearText = (parts.year < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                   + QStringLiteral("%1").arg(qAbs(parts.year), 6, 10, QLatin1Char('0'));
    }
    auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    auto three = [](int value) { return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')); };
    QString text = yearText + u'-' + two(parts.month) + u'-' + two(parts.day) + u'T'
                   + two(parts.hour) + u':' + two(parts.minute) + u':' + two(parts.second) + u'.'
                   + three(parts.microsecondOfSecond / 1000);
    // Microseconds appear only when they are not zero: 123456 is written ".123456" and 123000 is
    // written ".123".
    if (parts.microsecondOfSecond % 1000 != 0) {
        text += three(parts.microsecondOfSecond % 1000);
    }
    // A local value carries no suffix, and parseIso8601 reads such text as local time again.
    if (m_utc) {
        text += u'Z';
    }
    return text;
}

namespace {

// The digits of text[from, from + count), or -1 when one of them is no ASCII digit.
qint64 fixedDigits(const QString &text, qsizetype from, qsizetype count)
{
    qint64 value = 0;
    // The range must lie inside the text; parseIso8601 checks the length before it calls.
    for (qsizetype index = from; index < from + count; ++index) {
        const char16_t unit = text.at(index).unicode();
        if (unit < u'0' || unit > u'9') {
            return -1;
        }
        value = value * 10 + (unit - u'0');
    }
    return value;
}

} // namespace

std::optional<MkDateTime> MkDateTime::parseIso8601(const QString &text)
{
    // The form every stored instant is written in ("2024-03-05T07:08:09.123Z", or with six
    // digits of fraction) without the regular expression: review statistics parse hundreds of
    // thousands of them. The result is the one the general path gives.
    if ((text.size() == 24 || text.size() == 27) && text.at(4) == u'-' && text.at(7) == u'-'
        && text.at(10) == u'T' && text.at(13) == u':' && text.at(16) == u':'
        && text.at(19) == u'.' && text.back() == u'Z') {
        // 21 units are not fraction: the 20 up to and including the point, and the final "Z". That
        // leaves 3 or 6 digits.
        const qsizetype fractionDigits = text.size() - 21;
        const qint64 fields[] = {fixedDigits(text, 0, 4),  fixedDigits(text, 5, 2),
                                 fixedDigits(text, 8, 2),  fixedDigits(text, 11, 2),
                                 fixedDigits(text, 14, 2), fixedDigits(text, 17, 2),
                                 fixedDigits(text, 20, fractionDigits)};
        // A part that is not all digits does not reject the text; it falls through to the general
        // pattern.
        if (std::none_of(std::begin(fields), std::end(fields),
                         [](qint64 field) { return field < 0; })) {
            const qint64 fraction = fractionDigits == 3 ? fields[6] * 1000 : fields[6];
            return fromFields(true, fields[0], fields[1], fields[2], fields[3], fields[4],
                              fields[5], fraction);
        }
    }
    // Compiled once, on first use. The year is greedy but gives digits back: "20240305" first
    // tries "202403" and settles on 2024, 03 and 05. Group 8 is the zone as a whole, 9 to 11 its
    // sign, hours and minutes.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?\z)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // A group that took no part is empty and converts to 0, so a bare date means midnight.
    auto number = [&](int group) { return match.captured(group).toLongLong(); };
    const qint64 year = number(1);
    const qint64 month = number(2);
    const qint64 day = number(3);
    const qint64 hour = number(4);
    const qint64 minute = number(5);
    const qint64 second = number(6);
    qint64 fraction = 0;
    const QString fractionText = match.captured(7);
    // Scales the fraction to exactly six digits: "5" becomes 500000, and "1234567" is cut to
    // 123456.
    for (int digit = 0; digit < 6; ++digit) {
        fraction = fraction * 10 + (digit < fractionText.size() ? fractionText.at(digit).digitValue() : 0);
    }
    const bool hasZone = !match.captured(8).isEmpty();
    if (!hasZone) {
        return fromFields(false, year, month, day, hour, minute, second, fraction);
    }
    qint64 offsetMinutes = 0;
    if (!match.captured(9).isEmpty()) {
        // An offset without minutes counts them as 0, so "+02" is 120. A "Z" has no sign group and
        // leaves the offset at 0.
        offsetMinutes = number(10) * 60 + number(11);
        if (match.captured(9) == QLatin1String("-")) {
            offsetMinutes = -offsetMinutes;
        }
    }
    // Subtracting the offset gives UTC: 10:00+02:00 becomes minute -120 of hour 10, which
    // fromFields carries to 08:00. The offset itself is not kept.
    return fromFields(true, year, month, day, hour, minute - offsetMinutes, second, fraction);
}

namespace {

class MkSystemClock final : public MkClock
{
public:
    MkDateTime now() const override
    {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        // The false marks the value as local; the count since the epoch is the same in every zone.
        return MkDateTime::fromMicrosecondsSinceEpoch(
            std::chrono::duration_cast<std::chrono::microseconds>(since).count(), false);
    }

    // steady_clock does not jump when the system time is set, but its starting point is arbitrary,
    // so only differences between two readings mean anything.
    qint64 monotonicMicroseconds() const override
    {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    }
};

} // namespace

// The first call creates the clock, and C++ runs that initialisation once even when several
// threads arrive together.
const MkClock &MkClock::system()
{
    // Never destroyed: detached workers (a log writer left behind at exit) may still ask it for
    // the time while static destructors run.
    static const MkSystemClock *const clock = new MkSystemClock;
    return *clock;
}
