/*
 * Checks date and time values held as microseconds since the epoch together with a UTC or local
 * flag, their ISO text in both directions, calendar arithmetic and a hand-driven clock. Tests of
 * local time use a fixture that switches the process to one fixed zone and restores the old one
 * afterwards, because their expected texts and offsets hold only there. The other tests use UTC
 * values, plain day counts or explicit offsets and so don't depend on the machine's zone.
 */
#include "foundation/mk_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Local-time tests run in a zone with daylight saving, where days are 23 or 25 hours long.
class BerlinTime : public testing::Test
{
protected:
    void SetUp() override
    {
        const char *previous = std::getenv("TZ");
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after the setenv below. No value records that TZ was not set, which is not the same as
        // set but empty.
        m_previous = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library read TZ again; changing the variable alone need not reach its zone
        // data.
        tzset();
    }
    // The zone belongs to the whole process, so leaving it changed would reach later tests. This
    // also runs after a failed assertion in the test body.
    void TearDown() override
    {
        if (m_previous) {
            setenv("TZ", m_previous->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> m_previous;
};

TEST(MkDateTimeTest, IsoTextKeepsMicrosecondsOnlyWhenPresent)
{
    const auto plain = MkDateTime::utc(2024, 3, 5, 7, 8, 9, 123);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->toIso8601String(), QStringLiteral("2024-03-05T07:08:09.123Z"));
    const auto micro = MkDateTime::utc(2024, 3, 5, 7, 8, 9, 123, 456);
    EXPECT_EQ(micro->toIso8601String(), QStringLiteral("2024-03-05T07:08:09.123456Z"));
    // One microsecond before the epoch must borrow from the second: rounding toward zero would
    // give second 0 with a negative fraction instead of 23:59:59.999999 of the day before.
    EXPECT_EQ(MkDateTime::fromMicrosecondsSinceEpoch(-1, true).toIso8601String(),
              QStringLiteral("1969-12-31T23:59:59.999999Z"));
}

struct ParseCase
{
    const char *text;
    std::optional<qint64> utcMicroseconds; // none: must not parse
    // The expected isUtc() of the result. It is true for texts with an offset as well, since they
    // are converted to UTC, and is not looked at when parsing must fail.
    bool utc;
};

class ParseTest : public testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseTest, ParsesStoredForms)
{
    const ParseCase &c = GetParam();
    const auto parsed = MkDateTime::parseIso8601(QString::fromUtf8(c.text));
    // Fatal on purpose: past this line both optionals are known to agree, so testing parsed alone
    // is enough before reading the two.
    ASSERT_EQ(parsed.has_value(), c.utcMicroseconds.has_value()) << c.text;
    if (parsed) {
        EXPECT_EQ(parsed->microsecondsSinceEpoch(), *c.utcMicroseconds) << c.text;
        EXPECT_EQ(parsed->isUtc(), c.utc) << c.text;
    }
}

// Offsets are subtracted: 08:08:09+01:00 is 07:08:09 UTC, and midnight at -0130 is 01:30 UTC, 5400
// seconds or 5400000000 microseconds. A seventh fraction digit is cut off, so .1234567 gives
// 123456.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTest,
    testing::Values(ParseCase {"2024-03-05T07:08:09.123456Z", 1709622489123456, true},
                    ParseCase {"2024-03-05T07:08:09.1234567Z", 1709622489123456, true},
                    ParseCase {"2024-03-05T07:08:09Z", 1709622489000000, true},
                    ParseCase {"2024-03-05 08:08:09+01:00", 1709622489000000, true},
                    ParseCase {"20240305T070809Z", 1709622489000000, true},
                    ParseCase {"1970-01-01T00:00:00-0130", 5400000000, true},
                    ParseCase {"2024-03-05T07:08:09.123Zx", std::nullopt, false},
                    ParseCase {"2024-3-05", std::nullopt, false},
                    ParseCase {"", std::nullopt, false},
                    ParseCase {"yesterday", std::nullopt, false}));

// The canonical stored form takes a shortcut past the regular expression; written with a blank
// for the "T" the same text takes the general path, and both must agree.
TEST(MkDateTimeTest, TheCanonicalFormParsesAsTheGeneralPathDoes)
{
    // Out-of-range fields such as 02-30T25:61:61 are included because both paths must carry them
    // over alike, not merely accept them.
    for (const char *text : {"2024-03-05T07:08:09.123Z", "2024-03-05T07:08:09.123456Z",
                             "1969-12-31T23:59:59.999Z", "0000-01-01T00:00:00.000Z",
                             "2024-02-30T25:61:61.000Z", "2024-13-01T00:00:00.000Z",
                             "9999-12-31T23:59:59.999999Z"}) {
        const QString canonical = QString::fromLatin1(text);
        QString general = canonical;
        // Index 10 is the "T" after the ten characters of the date.
        general[10] = u' ';
        const std::optional<MkDateTime> fast = MkDateTime::parseIso8601(canonical);
        // Without this check two failed parses would compare equal and pass.
        ASSERT_TRUE(fast) << text;
        EXPECT_EQ(fast, MkDateTime::parseIso8601(general)) << text;
        EXPECT_TRUE(fast->isUtc()) << text;
    }
    // Nearly canonical texts. A letter among the digits or an "X" as separator is refused, while
    // four fraction digits miss the canonical lengths of three and six but still parse; the
    // endsWith test picks out that one.
    for (const char *text : {"2024-03-05T07:08:09.12aZ", "2024-03-05T07:0x:09.123Z",
                             "2024-03-05X07:08:09.123Z", "2024-03-05T07:08:09.1234Z"}) {
        EXPECT_EQ(MkDateTime::parseIso8601(QString::fromLatin1(text)).has_value(),
                  QString::fromLatin1(text).endsWith(QLatin1String("1234Z")))
            << text;
    }
}

TEST_F(BerlinTime, LocalTextHasNoZoneAndRoundTrips)
{
    const auto local = MkDateTime::local(2024, 7, 1, 12, 30);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->toIso8601String(), QStringLiteral("2024-07-01T12:30:00.000"));
    // Berlin is two hours ahead of UTC in July, so 12:30 becomes 10:30, and the offset below is
    // 7200 seconds.
    EXPECT_EQ(local->toUtc().toIso8601String(), QStringLiteral("2024-07-01T10:30:00.000Z"));
    const auto parsed = MkDateTime::parseIso8601(QStringLiteral("2024-07-01T12:30:00.000"));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->isUtc());
    EXPECT_EQ(parsed->microsecondsSinceEpoch(), local->microsecondsSinceEpoch());
    EXPECT_EQ(local->utcOffsetSeconds(), 7200);
}

TEST_F(BerlinTime, CalendarDaysKeepTheWallClockAcrossDaylightSaving)
{
    // The night of 2024-03-31 has 23 hours in Berlin, that of 2024-10-27 has 25.
    const auto spring = MkDateTime::local(2024, 3, 30, 12, 0);
    const MkDateTime nextSpring = spring->addCalendarDays(1);
    EXPECT_EQ(nextSpring.toIso8601String(), QStringLiteral("2024-03-31T12:00:00.000"));
    // Noon on the 30th is 11:00 UTC and noon on the 31st is 10:00 UTC, 23 hours later. Adding a
    // fixed 24 hours would land on 13:00.
    EXPECT_EQ(nextSpring.microsecondsSinceEpoch() - spring->microsecondsSinceEpoch(),
              23LL * 3600 * 1000000);
    const auto autumn = MkDateTime::local(2024, 10, 26, 23, 59);
    const MkDateTime nextAutumn = autumn->addCalendarDays(1);
    EXPECT_EQ(nextAutumn.toIso8601String(), QStringLiteral("2024-10-27T23:59:00.000"));
    EXPECT_EQ(nextAutumn.microsecondsSinceEpoch() - autumn->microsecondsSinceEpoch(),
              25LL * 3600 * 1000000);
    EXPECT_EQ(autumn->addCalendarDays(7).toIso8601String(),
              QStringLiteral("2024-11-02T23:59:00.000"));
    // Midnight lies before the clock change and noon after it, only 11 hours apart. Taking 12
    // hours off would give 23:00 on the 30th.
    EXPECT_EQ(nextSpring.startOfDay().toIso8601String(), QStringLiteral("2024-03-31T00:00:00.000"));
}

TEST(MkDateTimeTest, FieldsNormaliseAndRangeIsBounded)
{
    // Excess fields carry over: month 13 becomes January of the next year, and 30 February 2024, a
    // leap year, becomes 1 March. A date beyond the supported range gives no value instead.
    EXPECT_EQ(MkDateTime::utc(2024, 13, 1)->toIso8601String(), QStringLiteral("2025-01-01T00:00:00.000Z"));
    EXPECT_EQ(MkDateTime::utc(2024, 2, 30)->toIso8601String(), QStringLiteral("2024-03-01T00:00:00.000Z"));
    EXPECT_FALSE(MkDateTime::utc(300000, 1, 1));
    EXPECT_FALSE(MkDateTime::parseIso8601(QStringLiteral("+999999-01-01T00:00:00Z")));
    // Weekdays run from 1 for Monday to 7 for Sunday.
    EXPECT_EQ(MkDateTime::utc(2024, 3, 4)->weekday(), 1);
    EXPECT_EQ(MkDateTime::utc(2024, 3, 10)->weekday(), 7);
}

TEST(MkDateTimeTest, CivilDaysRoundTrip)
{
    // The day counts stand for 0000-03-01, 1969-12-31, 1970-01-01, 2024-02-29 and 9999-12-31, so
    // both signs and a leap day are covered.
    for (qint64 days : {-719468LL, -1LL, 0LL, 19782LL, 2932896LL}) {
        const MkCalendarDate date = mkCivilFromDays(days);
        EXPECT_EQ(mkDaysFromCivil(date.year, date.month, date.day), days);
    }
    EXPECT_EQ(mkCalendarDaysBetween({2024, 2, 28}, {2024, 3, 1}), 2);
}

TEST(MkDateTimeTest, ManualClockMovesOnlyWhenTold)
{
    MkManualClock clock(MkDateTime::fromMicrosecondsSinceEpoch(1000, true));
    EXPECT_EQ(clock.now().microsecondsSinceEpoch(), 1000);
    clock.advanceMilliseconds(5);
    EXPECT_EQ(clock.now().microsecondsSinceEpoch(), 6000);
    // The monotonic reading holds just the 5 ms advanced, without the 1000 microseconds the clock
    // started at.
    EXPECT_EQ(clock.monotonicMicroseconds(), 5000);
}

} // namespace
