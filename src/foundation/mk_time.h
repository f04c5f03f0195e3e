#pragma once

#include <QString>
#include <QtGlobal>

#include <compare>
#include <optional>

// A calendar date without time or zone.
struct MkCalendarDate
{
    int year = 1970;
    int month = 1;
    int day = 1;

    auto operator<=>(const MkCalendarDate &) const = default;
};

// An instant with microsecond precision, seen either in UTC or in the local time zone.
// QDateTime holds milliseconds only, and node ids, batch ids and review events keep
// microseconds, so this is the program's one time type.
class MkDateTime
{
public:
    // Instants that the stored formats accept: ±100,000,000 days around the epoch.
    static constexpr qint64 kMaxMicrosecondsSinceEpoch = 8'640'000'000'000'000'000LL;

    MkDateTime() = default;

    static MkDateTime fromMicrosecondsSinceEpoch(qint64 microseconds, bool utc = false);
    static MkDateTime fromMillisecondsSinceEpoch(qint64 milliseconds, bool utc = false);
    // Fields are normalised like mktime (month 13 is January of the next year); none when the
    // result lies outside the supported range.
    static std::optional<MkDateTime> utc(int year, int month = 1, int day = 1, int hour = 0,
                                         int minute = 0, int second = 0, int millisecond = 0,
                                         int microsecond = 0);
    static std::optional<MkDateTime> local(int year, int month = 1, int day = 1, int hour = 0,
                                           int minute = 0, int second = 0, int millisecond = 0,
                                           int microsecond = 0);

    // ISO-8601 as the stored formats write it: "2024-03-05T07:08:09.123Z", with three more
    // digits when the microseconds are not zero, and without "Z" for local time.
    QString toIso8601String() const;
    // Accepts "YYYY-MM-DD", optionally followed by " " or "T" and a time "HH[:MM[:SS[.fraction]]]"
    // and a zone "Z" or "±HH[:MM]"; with a zone the result is UTC, else local. The basic forms
    // without separators are accepted too. None for anything else.
    static std::optional<MkDateTime> parseIso8601(const QString &text);

    qint64 microsecondsSinceEpoch() const { return m_microseconds; }
    qint64 millisecondsSinceEpoch() const;
    bool isUtc() const { return m_utc; }
    MkDateTime toUtc() const { return fromMicrosecondsSinceEpoch(m_microseconds, true); }
    MkDateTime toLocal() const { return fromMicrosecondsSinceEpoch(m_microseconds, false); }

    // Fields in this value's zone.
    int year() const;
    int month() const;
    int day() const;
    int hour() const;
    int minute() const;
    int second() const;
    int millisecond() const;
    int microsecond() const;
    // 1 = Monday … 7 = Sunday.
    int weekday() const;
    MkCalendarDate date() const;
    // Offset from UTC of this instant in the local zone (0 for UTC values).
    qint64 utcOffsetSeconds() const;

    MkDateTime addMicroseconds(qint64 microseconds) const;
    MkDateTime addSeconds(qint64 seconds) const { return addMicroseconds(seconds * 1'000'000); }
    // Calendar days: the same wall-clock time n days later in this value's zone, so a day across a
    // daylight-saving change is 23 or 25 hours long.
    MkDateTime addCalendarDays(int days) const;
    // Midnight at the start of this value's day, in its zone.
    MkDateTime startOfDay() const;

    bool operator==(const MkDateTime &other) const = default;
    // Instants compare by time only; the zone does not order them.
    std::strong_ordering operator<=>(const MkDateTime &other) const
    {
        return m_microseconds <=> other.m_microseconds;
    }
    bool isAtSameMomentAs(const MkDateTime &other) const
    {
        return m_microseconds == other.m_microseconds;
    }

private:
    struct Fields;
    Fields fields() const;
    static std::optional<MkDateTime> fromFields(bool utc, qint64 year, qint64 month, qint64 day,
                                                qint64 hour, qint64 minute, qint64 second,
                                                qint64 microsecondOfSecond);

    qint64 m_microseconds = 0;
    bool m_utc = false;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
qint64 mkDaysFromCivil(qint64 year, qint64 month, qint64 day);
MkCalendarDate mkCivilFromDays(qint64 days);
// Days between two calendar dates (b - a).
qint64 mkCalendarDaysBetween(const MkCalendarDate &a, const MkCalendarDate &b);

// The source of "now". Wall-clock time for stored instants, a monotonic reading for time-outs and
// debounces. Logic that depends on time takes a clock so tests need not sleep.
class MkClock
{
public:
    virtual ~MkClock() = default;
    virtual MkDateTime now() const = 0;
    virtual qint64 monotonicMicroseconds() const = 0;

    static const MkClock &system();
};

// A clock that moves only when told; for tests.
class MkManualClock : public MkClock
{
public:
    explicit MkManualClock(MkDateTime start = MkDateTime::fromMicrosecondsSinceEpoch(0, true))
        : m_now(start)
    {
    }

    MkDateTime now() const override { return m_now; }
    qint64 monotonicMicroseconds() const override { return m_monotonic; }

    void setNow(MkDateTime now) { m_now = now; }
    void advanceMicroseconds(qint64 microseconds)
    {
        m_now = m_now.addMicroseconds(microseconds);
        m_monotonic += microseconds;
    }
    void advanceMilliseconds(qint64 milliseconds) { advanceMicroseconds(milliseconds * 1000); }

private:
    MkDateTime m_now;
    qint64 m_monotonic = 0;
};
