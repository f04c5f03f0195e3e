/*
 * Checks the review statistics in two time zones, at a frozen noon shortly after a clock change.
 * The first group puts cards and events into a real index with SQL and asks it for a summary:
 * counts, delays and due cards. The second group skips the database and hands rows straight to the
 * trend builder, which turns them into one entry per local day. Both share a fixture that sets the
 * zone before it computes any local time. Day arithmetic goes through calendar day numbers,
 * because a day here can last 23 or 25 hours.
 */
#include "search/index/mk_search_index.h"
#include "search/mk_search_index_test_access.h"
#include "search/review/mk_srs_review_trend_builder.h"

#include "srs/scheduling/mk_review_time.h"
#include "support/mk_scoped_time_zone.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Two zones with daylight saving, each with a frozen "now" whose ranges cross a change: Berlin
// falls back on 27 October 2024; São Paulo skipped the midnight of 4 November 2018 (its day
// begins at 01:00).
struct ZoneCase
{
    const char *zone;
    int year;
    int month;
    int day;
    // The day of the change, the fourth of the 7-day range: its first instant and its length.
    const char *changeDayStart;
    int changeDayHours;
};

// With 30 October as today, the seven days run from the 24th to the 30th, and index 3 is the 27th.
// With 7 November they start on the 1st, and index 3 is the 4th.
const ZoneCase kZones[] = {
    {"Europe/Berlin", 2024, 10, 30, "2024-10-27T00:00:00.000", 25},
    {"America/Sao_Paulo", 2018, 11, 7, "2018-11-04T01:00:00.000", 23},
};

// Keeps the part after the slash, "Berlin" or "Sao_Paulo", because a slash is not allowed in the
// name of a test parameter.
std::string zoneName(const testing::TestParamInfo<ZoneCase> &info)
{
    return QString::fromLatin1(info.param.zone).section(u'/', 1).toStdString();
}

class ReviewStatisticsTest : public testing::TestWithParam<ZoneCase>
{
protected:
    // The initialisers depend on each other in the order of the members: the local noon is
    // computed after the zone is set, and the index is opened with that frozen clock. Moving
    // m_zone below m_clock would compute "now" in the machine's own zone.
    ReviewStatisticsTest()
        : m_zone(GetParam().zone),
          m_clock(*MkDateTime::local(GetParam().year, GetParam().month, GetParam().day, 12, 0)),
          m_index(SearchIndex::openAtPath(m_folder.filePath("notes_fts.sqlite"), {}, m_clock))
    {
    }

    SearchIndex &index() { return *m_index; }
    MkSqliteDatabase &database() { return SearchIndexWriteAccess::database(*m_index); }
    qint64 todayNumber() const { return localReviewDayNumber(m_clock.now()); }
    MkDateTime today() const { return localReviewDay(m_clock.now()); }
    // That many local days before today, at the given local time.
    MkDateTime daysAgo(int days, int hour = 12, int minute = 0, int second = 0) const
    {
        // Counts back in calendar days and not in steps of 24 hours, which would shift the hour
        // across a clock change. Negative values give days after today. The default of noon avoids
        // the hours that a change skips or repeats.
        const MkCalendarDate date = mkCivilFromDays(todayNumber() - days);
        return *MkDateTime::local(date.year, date.month, date.day, hour, minute, second);
    }

    // Writes the row with plain SQL instead of the store, so a test can plant states that are not
    // valid.
    void insertEvent(const QString &id, const QString &path, const MkDateTime &at,
                     std::optional<int> offset, const QString &state = "[3,1,2]")
    {
        MkSqliteStatement insert = database().prepare(
            "INSERT INTO srs_review_events(id, path, at, due, offset, model, state) "
            "VALUES (?, ?, ?, ?, ?, '6.0', ?);");
        insert.bindText(1, id);
        insert.bindText(2, path);
        insert.bindText(3, at.toUtc().toIso8601String());
        // A fixed due time three days after the review; what the tests vary is the offset, which
        // is stored in its own column.
        insert.bindText(4, at.toUtc().addSeconds(3 * 86400).toIso8601String());
        if (offset) {
            insert.bindInt64(5, *offset);
        } else {
            insert.bindNull(5);
        }
        insert.bindText(6, state);
        insert.run();
    }
    void insertCard(const QString &id, const QString &path, std::optional<QString> due = {},
                    std::optional<QString> reviewedAt = {}, std::optional<QString> model = {})
    {
        // Several cards can share a file: the entry is inserted for the first one and the insert
        // is ignored for the next. The card below then finds the entry's id through the path.
        MkSqliteStatement entry = database().prepare(
            "INSERT OR IGNORE INTO search_entries(type, path, parent_path, entry_name, extension) "
            "VALUES ('file', ?, '', ?, '.md');");
        entry.bindText(1, path);
        entry.bindText(2, path);
        entry.run();
        MkSqliteStatement card = database().prepare(
            "INSERT INTO srs_cards(entry_id, card_id, file_path, line_index, front, back, "
            "due_date, reviewed_at, model) SELECT id, ?, path, 0, 'Q', '', ?, ?, ? "
            "FROM search_entries WHERE path = ?;");
        card.bindText(1, id);
        // An absent value becomes NULL and not an empty string, so a card without a due date looks
        // like a new one.
        auto bindOptional = [&card](int index, const std::optional<QString> &text) {
            text ? card.bindText(index, *text) : card.bindNull(index);
        };
        bindOptional(2, due);
        bindOptional(3, reviewedAt);
        bindOptional(4, model);
        card.bindText(5, path);
        card.run();
    }

    SrsReviewSummary summary(ReviewSummaryRange range, const QSet<QString> &files = {"a.md"})
    {
        return index().loadSrsReviewSummary(range, files);
    }

private:
    // Members are destroyed from the bottom up, so the index closes before the clock it was given,
    // the zone and finally the folder with its database file go away.
    QTemporaryDir m_folder;
    MkScopedTimeZone m_zone;
    MkManualClock m_clock;
    std::unique_ptr<SearchIndex> m_index;
};

// The first ten characters of the local time are the date alone, such as 2024-10-30, which gives a
// due value without a time of day.
QString dateText(const MkDateTime &time)
{
    return time.toLocal().toIso8601String().left(10);
}

using SrsReviewSummaryTest = ReviewStatisticsTest;

// Reviews are reduced to one per card and local day before anything is counted. If both counted,
// the average delay would be 2.5 days and the first one would appear as very late.
TEST_P(SrsReviewSummaryTest, TwoReviewsOfACardOnOneDayCountAsTheLaterOne)
{
    insertCard("c1", "a.md");
    insertEvent("c1", "a.md", daysAgo(1, 9), 5, "[1,0.5,2]");
    insertEvent("c1", "a.md", daysAgo(1, 18), 0, "[3,1.5,2]");

    const SrsReviewSummary result = summary(ReviewSummaryRange::last7Days);

    EXPECT_EQ(result.reviewedCount(), 1);
    EXPECT_EQ(result.ratingCounts(), (QMap<SrsRating, int>{{SrsRating::good, 1}}));
    EXPECT_EQ(result.onTimeCount(), 1);
    EXPECT_EQ(result.veryLateCount(), 0);
    EXPECT_EQ(result.averageDelay().count(), 0);
    // Index 6 is today, so yesterday's review is found at index 5.
    EXPECT_EQ(result.trendDays()[5].ratingCounts(), (QMap<SrsRating, int>{{SrsRating::good, 1}}));
}

// The rating is the first number of the state and must be a whole number in range: 2.5, 5 and
// unreadable text give none, 4 gives easy. The review and its offset still count without a rating.
TEST_P(SrsReviewSummaryTest, UnratedStatesAndMissingOffsetsCountAsReviewedOnly)
{
    insertCard("c1", "a.md");
    insertEvent("c1", "a.md", daysAgo(1), 1, "[2.5,1]");
    insertEvent("c1", "a.md", daysAgo(2), 1, "[5,1]");
    insertEvent("c1", "a.md", daysAgo(3), 1, "not json");
    insertEvent("c1", "a.md", daysAgo(4), std::nullopt, "[4,1]");

    const SrsReviewSummary result = summary(ReviewSummaryRange::last7Days);

    EXPECT_EQ(result.reviewedCount(), 4);
    EXPECT_EQ(result.ratingCounts(), (QMap<SrsRating, int>{{SrsRating::easy, 1}}));
    EXPECT_EQ(result.slightlyLateCount(), 3);
    EXPECT_EQ(result.onTimeCount() + result.earlyCount() + result.veryLateCount(), 0);
    // Three offsets of one day average to 24 hours. The fourth review has no offset and is left
    // out of the divisor; with it, the result would be 18 hours.
    EXPECT_EQ(result.averageDelay(), std::chrono::hours(24));
}

TEST_P(SrsReviewSummaryTest, TheSevenDayRangeStartsAtLocalMidnightSixDaysAgo)
{
    insertCard("c1", "a.md");
    insertCard("c2", "a.md");
    // Today and the six days before it make seven. Going through the day number gives the true
    // first instant of that day.
    const MkDateTime start = localReviewDayStart(todayNumber() - 6);
    insertEvent("c1", "a.md", start, 0);
    insertEvent("c2", "a.md", start.addSeconds(-1), 0);

    // The range is measured from a clock at noon, so an exact match with the start of the day
    // shows that it does not simply go back a number of hours.
    EXPECT_EQ(*SrsReviewEventStore::summaryRangeStart(ReviewSummaryRange::last7Days,
                                                      MkManualClock(daysAgo(0))),
              start);
    EXPECT_EQ(summary(ReviewSummaryRange::last7Days).reviewedCount(), 1);
    EXPECT_EQ(summary(ReviewSummaryRange::all).reviewedCount(), 2);
}

// "moved" counts through its card in a.md although its event names another path, and "gone" counts
// through its path although it has no card. "stranger" has neither and stays out, even of the
// wider call.
TEST_P(SrsReviewSummaryTest, EventsCountByTheirPathOrByACardIdOfTheFiles)
{
    insertCard("moved", "a.md");
    insertCard("other", "b.md");
    insertEvent("moved", "deleted/old.md", daysAgo(1), 0);
    insertEvent("gone", "a.md", daysAgo(2), 0);
    insertEvent("other", "b.md", daysAgo(3), 0);
    insertEvent("stranger", "excluded.md", daysAgo(4), 0);

    EXPECT_EQ(summary(ReviewSummaryRange::all).reviewedCount(), 2);
    EXPECT_EQ(summary(ReviewSummaryRange::all, {"a.md", "b.md"}).reviewedCount(), 3);
}

TEST_P(SrsReviewSummaryTest, DueNowAndOverdueFollowTheEffectiveDueDay)
{
    // The "capped" card was reviewed 100 days ago and is due 100 days from now by its stored date.
    // The sixty-day limit for older models moves its effective due day to 40 days ago, so it is
    // overdue.
    const MkDateTime reviewed = daysAgo(100).toUtc();
    insertCard("new", "a.md");
    insertCard("today", "a.md", dateText(today()), std::nullopt, QString("6.0"));
    insertCard("capped", "a.md", reviewed.addSeconds(200 * 86400).toIso8601String(),
               reviewed.toIso8601String(), QString("1.2"));
    insertCard("future", "a.md", dateText(daysAgo(-1)), std::nullopt, QString("6.0"));
    // Due at 23:00 yesterday is only 13 hours before the frozen noon, yet overdue, because whole
    // local days are compared.
    insertCard("yesterday", "a.md", daysAgo(1, 23).toUtc().toIso8601String(), std::nullopt,
               QString("6.0"));

    const SrsReviewSummary result = summary(ReviewSummaryRange::last7Days);

    // New, today, capped and yesterday are due now. Only the last two are overdue: a card without
    // a due date or due today is not late.
    EXPECT_EQ(result.dueNowCount(), 4);
    EXPECT_EQ(result.overdueCount(), 2);
}

// No files means no matching cards or events, but a chart still needs its seven days, so the list
// is full length with zero counts.
TEST_P(SrsReviewSummaryTest, AnEmptyFileSetGivesAnEmptySummaryWithBareTrendDays)
{
    insertCard("c1", "a.md");
    insertEvent("c1", "a.md", daysAgo(1), 2);

    const SrsReviewSummary result = summary(ReviewSummaryRange::last7Days, {});

    EXPECT_EQ(result.counts(), SrsReviewSummary::Counts{});
    EXPECT_TRUE(result.ratingCounts().isEmpty());
    EXPECT_EQ(result.averageDelay().count(), 0);
    ASSERT_EQ(result.trendDays().size(), 7);
    for (const SrsReviewTrendDay &day : result.trendDays()) {
        EXPECT_EQ(day.reviewedCount(), 0);
        EXPECT_EQ(day.dueCount(), 0);
    }
}

TEST_P(SrsReviewSummaryTest, AverageDelayIsTheMeanOffsetInWholeMicroseconds)
{
    struct Case
    {
        QList<int> offsets;
        qint64 microseconds;
    };
    // The offsets 1, 2 and 2 average to 5/3 days, which is 40 hours. For 3/7 of a day the exact
    // value is 37,028,571,428.57 microseconds, and the fraction is dropped.
    const QList<Case> cases{
        {{1, 2, 2}, 40LL * 3600 * 1'000'000},
        {{1, 1, 1, 0, 0, 0, 0}, 37'028'571'428},
        {{-1, 0, 0}, -28'800'000'000},
        // Toward zero, not toward negative infinity.
        {{-1, 0, 0, 0, 0, 0, 0}, -12'342'857'142},
    };
    for (const Case &entry : cases) {
        // The ids c0, c1 and so on return in each case, so rows of the previous case must go
        // first.
        database().exec("DELETE FROM srs_review_events;");
        for (qsizetype index = 0; index < entry.offsets.size(); ++index) {
            insertEvent("c" + QString::number(index), "a.md", daysAgo(1), entry.offsets[index]);
        }
        EXPECT_EQ(summary(ReviewSummaryRange::all).averageDelay().count(), entry.microseconds);
    }
}

// Offsets of 1 and 2 days are slightly late, 3 and more very late. Early and on time make 4 of 8,
// hence 0.5; counting the review without an offset as well would give 4 of 9.
TEST_P(SrsReviewSummaryTest, OnScheduleRateTakesEarlyAndOnTimeAmongAllWithAnOffset)
{
    const QList<int> offsets{-1, -2, -5, 0, 1, 2, 3, 9};
    for (qsizetype index = 0; index < offsets.size(); ++index) {
        insertEvent("c" + QString::number(index), "a.md", daysAgo(2), offsets[index]);
    }
    insertEvent("first", "a.md", daysAgo(2), std::nullopt);

    const SrsReviewSummary result = summary(ReviewSummaryRange::last7Days);

    EXPECT_EQ(result.earlyCount(), 3);
    EXPECT_EQ(result.onTimeCount(), 1);
    EXPECT_EQ(result.slightlyLateCount(), 2);
    EXPECT_EQ(result.veryLateCount(), 2);
    EXPECT_DOUBLE_EQ(result.onScheduleRate(), 0.5);
    // A summary without reviews has nothing to divide by and reports 0.
    EXPECT_DOUBLE_EQ(SrsReviewSummary().onScheduleRate(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Zones, SrsReviewSummaryTest, testing::ValuesIn(kZones), zoneName);

// The trend, built from rows directly.
class SrsReviewTrendBuilderTest : public ReviewStatisticsTest
{
protected:
    QList<SrsReviewTrendDay> trend(ReviewSummaryRange range,
                                   QList<SrsReviewSummaryCardRow> cards = {},
                                   QList<SrsReviewTimelineRow> timeline = {},
                                   QMap<MkDateTime, QMap<SrsRating, int>> ratings = {})
    {
        // Takes the range start from the same function as the store, so these tests and the
        // summary agree on where a range begins.
        return SrsReviewTrendBuilder(
                   range, SrsReviewEventStore::summaryRangeStart(range, clockAtNow()), ratings,
                   cards, timeline, today())
            .build();
    }
    MkManualClock clockAtNow() const { return MkManualClock(daysAgo(0)); }

    // Days before today on which the trend counts a due card, oldest first.
    QList<int> dueDaysAgo(const QList<SrsReviewTrendDay> &days) const
    {
        // A day is listed once for each due card, so two cards due on one day show up as a
        // repeated number and cannot pass unnoticed.
        QList<int> ago;
        for (const SrsReviewTrendDay &day : days) {
            for (int count = 0; count < day.dueCount(); ++count) {
                ago.append(int(todayNumber() - localReviewDayNumber(day.date())));
            }
        }
        return ago;
    }
    static SrsReviewSummaryCardRow cardRow(const QString &id, std::optional<MkDateTime> due,
                                           std::optional<MkDateTime> reviewedAt = {},
                                           std::optional<QString> model = QString("6.0"))
    {
        return SrsReviewSummaryCardRow{id, "a.md", due, reviewedAt, model};
    }
    // The next due time is set to three days after the review. A positive offset means late: 5
    // with a review 2 days ago puts its due day 7 days ago.
    SrsReviewTimelineRow review(const QString &id, int daysBefore, std::optional<int> offset,
                                int hour = 12) const
    {
        return SrsReviewTimelineRow{id, "a.md",
                                    offset ? std::optional<qint64>(*offset) : std::nullopt,
                                    daysAgo(daysBefore, hour), daysAgo(daysBefore - 3)};
    }
};

TEST_P(SrsReviewTrendBuilderTest, RangesGiveOneDayPerLocalDayEndingToday)
{
    // Without cards or reviews the open range has no earlier day to start from and shrinks to
    // today alone.
    for (const auto &[range, length] : {std::pair(ReviewSummaryRange::last7Days, 7),
                                        std::pair(ReviewSummaryRange::last30Days, 30),
                                        std::pair(ReviewSummaryRange::all, 1)}) {
        const QList<SrsReviewTrendDay> days = trend(range);
        ASSERT_EQ(days.size(), length);
        EXPECT_EQ(days.last().date(), today());
        for (qsizetype index = 0; index < days.size(); ++index) {
            const MkDateTime expected = localReviewDayStart(todayNumber() - (length - 1) + index);
            EXPECT_EQ(days[index].date(), expected);
            // The stored date must already be the first instant of its day, including the day that
            // begins at 01:00.
            EXPECT_EQ(days[index].date().startOfDay(), expected);
            EXPECT_EQ(days[index].dueCount(), 0);
        }
    }
}

TEST_P(SrsReviewTrendBuilderTest, TheDayOfTheChangeBeginsAtItsFirstInstant)
{
    const QList<SrsReviewTrendDay> days = trend(ReviewSummaryRange::last7Days);
    ASSERT_EQ(days.size(), 7);
    EXPECT_EQ(days[3].date().toLocal().toIso8601String(), GetParam().changeDayStart);
    // The distance between two day starts is the length of the day: 25 hours are 90,000,000,000
    // microseconds, 23 hours are 82,800,000,000. Adding 24 hours per day would miss both.
    EXPECT_EQ(days[4].date().microsecondsSinceEpoch() - days[3].date().microsecondsSinceEpoch(),
              qint64(GetParam().changeDayHours) * 3600 * 1'000'000);
}

TEST_P(SrsReviewTrendBuilderTest, AllStartsAtTheEarliestPastCandidate)
{
    const QList<SrsReviewTrendDay> days =
        trend(ReviewSummaryRange::all, {cardRow("later", daysAgo(-20))},
              {review("old", 40, 3)});
    // The review was 40 days ago and 3 days late, so its due day was 43 days ago; with today that
    // makes 44 days. The card due in 20 days lies ahead and does not move the start.
    ASSERT_EQ(days.size(), 44);
    EXPECT_EQ(days.first().date(), localReviewDayStart(todayNumber() - 43));
}

TEST_P(SrsReviewTrendBuilderTest, CardsWithoutReviewsCountFromTheirDueDay)
{
    // A card that has neither a due date nor a review counts today only, while one with a past due
    // date counts on each day since. Days before the range are cut off, so 120 days late fills
    // just the seven shown.
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last7Days, {cardRow("new", std::nullopt)})),
              QList<int>{0});
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last7Days, {cardRow("due", daysAgo(3, 8))})),
              (QList<int>{3, 2, 1, 0}));
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last7Days, {cardRow("late", daysAgo(120))})),
              (QList<int>{6, 5, 4, 3, 2, 1, 0}));
}

TEST_P(SrsReviewTrendBuilderTest, AReviewServesTheDaysFromItsDueDayThroughItsDay)
{
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last30Days, {}, {review("late", 2, 5)})),
              (QList<int>{7, 6, 5, 4, 3, 2}));
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last30Days, {}, {review("onTime", 2, 0)})),
              QList<int>{2});
    // Two days early means the due day would be today, after the review itself, so the card was
    // never waiting and no day counts.
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last30Days, {}, {review("early", 2, -2)})),
              QList<int>{});
}

// The later review comes first in the list, so the choice must follow the time and not the
// position. The morning one, 5 days late, would have marked days 7 to 2.
TEST_P(SrsReviewTrendBuilderTest, TwoReviewsOnOneDayReplayAsTheLaterOne)
{
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last30Days, {},
                               {review("c", 2, 0, 18), review("c", 2, 5, 9)})),
              QList<int>{2});
}

TEST_P(SrsReviewTrendBuilderTest, AfterItsLastReviewACardCountsFromItsCurrentDue)
{
    // The review on its due day marks day 10. The card's current due date then starts a new span 3
    // days ago that runs to today, with nothing between.
    const QList<SrsReviewTimelineRow> timeline{review("c", 10, 0)};
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last30Days,
                               {cardRow("c", daysAgo(3, 6), daysAgo(10))}, timeline)),
              (QList<int>{10, 3, 2, 1, 0}));
    // Without its row the card stops after its last review.
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last30Days, {}, timeline)), QList<int>{10});
}

// Twelve days late at 2 days ago would start the span 14 days ago. The review 10 days ago cuts it,
// so it begins on the next day, 9 days ago.
TEST_P(SrsReviewTrendBuilderTest, AReviewWithoutOffsetAddsNoSpanButEndsThePreviousOne)
{
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last30Days, {},
                               {review("c", 10, std::nullopt), review("c", 2, 12)})),
              (QList<int>{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_P(SrsReviewTrendBuilderTest, TheOlderModelsCapTheCurrentDueAtSixtyDays)
{
    // Sixty days after a review 70 days ago is 10 days ago, so the card with model 1.3 is due
    // throughout the week. The one with 6.0 keeps its date 100 days ahead; otherwise each day
    // would be listed twice.
    const MkDateTime reviewed = daysAgo(70);
    const QList<SrsReviewSummaryCardRow> cards{
        cardRow("v13", daysAgo(-100), reviewed, QString("1.3")),
        cardRow("fsrs", daysAgo(-100), reviewed, QString("6.0"))};
    EXPECT_EQ(dueDaysAgo(trend(ReviewSummaryRange::last7Days, cards)),
              (QList<int>{6, 5, 4, 3, 2, 1, 0}));
}

TEST_P(SrsReviewTrendBuilderTest, RatedReviewsAppearOnTheirDay)
{
    // The keys of the ratings map are day starts, matched to the trend day with the same first
    // instant. The counts of a day are added up: 2 good and 1 again give 3.
    const QList<SrsReviewTrendDay> days =
        trend(ReviewSummaryRange::last7Days, {}, {},
              {{localReviewDayStart(todayNumber() - 1),
                {{SrsRating::good, 2}, {SrsRating::again, 1}}}});
    EXPECT_EQ(days[5].reviewedCount(), 3);
    EXPECT_EQ(days[6].reviewedCount(), 0);
}

// Registers this fixture separately from the summary tests, so each trend test also runs once per
// zone.
INSTANTIATE_TEST_SUITE_P(Zones, SrsReviewTrendBuilderTest, testing::ValuesIn(kZones), zoneName);

} // namespace
