/*
 * Builds one trend entry for each local day from a start day through today, joining the ratings
 * handed in with due counts rebuilt from past reviews. The start day is settled first, because it
 * sizes the due buckets and serves as their index base. Events are then grouped by card, sorted
 * and reduced to one per day, and each gap between reviews becomes a span of due days. Cards
 * without a usable event are added from their current due alone. Spans include both end days, and
 * all day arithmetic is done on whole day numbers.
 */
#include "search/review/mk_srs_review_trend_builder.h"

#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_model_v13.h"
#include "srs/scheduling/mk_review_time.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace {

// Days that no instant of the time type reaches; an offset beyond them is no real review day,
// and subtracting it could overflow.
constexpr qint64 kTrendDayLimit = 100'000'000;

// A positive offset means the review came late: day 100 with offset 3 had been due on day 97, and
// with offset -2 on day 102.
std::optional<qint64> movedBackDays(qint64 day, qint64 offset)
{
    if (offset > kTrendDayLimit || offset < -kTrendDayLimit) {
        return std::nullopt;
    }
    return day - offset;
}

// Cards and events must build their key the same way, or a timeline would not find its card. A
// missing or empty id falls back to the path.
QString trendCardKey(const std::optional<QString> &id, const QString &path)
{
    return id && !id->isEmpty() ? *id : path;
}

} // namespace

int SrsReviewTrendDay::reviewedCount() const
{
    // Iterating a QMap yields its values, so this adds up the counts and not the rating keys; an
    // empty map gives 0.
    return std::accumulate(m_ratingCounts.cbegin(), m_ratingCounts.cend(), 0);
}

std::optional<MkDateTime> srsEffectiveModelV13Due(const std::optional<MkDateTime> &due,
                                                  const std::optional<MkDateTime> &reviewedAt,
                                                  const std::optional<QString> &model)
{
    if (!due || !reviewedAt) {
        return due;
    }
    // A missing model falls through to the cap, as do the legacy models and V13 itself; a card of
    // a different model keeps its stored due.
    if (model && !isLegacyReviewModelId(*model) && *model != kReviewModelIdV13) {
        return due;
    }
    // The cap runs from the last review: with a limit of 60 days, a due 90 days after the review
    // moves to 60, while one after 30 days stays.
    const MkDateTime cap = reviewedAt->addSeconds(ReviewModelV13::kMaximumDueSeconds);
    return *due > cap ? cap : *due;
}

// One review on a card's timeline: the exact time serves for sorting, the day numbers for the
// spans.
struct SrsReviewTrendBuilder::TimelineEvent
{
    MkDateTime at;
    qint64 reviewDay = 0;
    // The day on which the card had been due before this review.
    std::optional<qint64> dueDay;
};

// Due counts of the days from the trend's start through today.
class SrsReviewTrendBuilder::DueBuckets
{
public:
    // Both ends have a bucket, so start 100 and today 106 give 7. The start must not lie after
    // today, which trendStartDay ensures.
    DueBuckets(qint64 start, qint64 today) : m_start(start), m_counts(today - start + 1, 0) {}

    // Every day from `begin` through `end` that is on or after the due day counts the card once.
    void addDueSpan(qint64 due, qint64 end, qint64 begin)
    {
        if (begin > end) {
            return;
        }
        // Clipping to the window keeps the index below in bounds. With start 100, begin 100, due
        // 103 and end 105, days 103 to 105 are counted; a due day after the end counts none.
        const qint64 first = std::max({begin, due, m_start});
        const qint64 last = std::min(end, m_start + m_counts.size() - 1);
        for (qint64 day = first; day <= last; ++day) {
            ++m_counts[day - m_start];
        }
    }

    QList<int> counts() const { return m_counts; }

private:
    qint64 m_start;
    QList<int> m_counts;
};

SrsReviewTrendBuilder::SrsReviewTrendBuilder(ReviewSummaryRange range,
                                             std::optional<MkDateTime> rangeStart,
                                             QMap<MkDateTime, QMap<SrsRating, int>> ratingsByDay,
                                             QList<SrsReviewSummaryCardRow> cardRows,
                                             QList<SrsReviewTimelineRow> timelineRows,
                                             MkDateTime today)
    : m_range(range), m_rangeStart(rangeStart), m_ratingsByDay(std::move(ratingsByDay)),
      m_cardRows(std::move(cardRows)), m_timelineRows(std::move(timelineRows)), m_today(today)
{
}

QList<SrsReviewTrendDay> SrsReviewTrendBuilder::build() const
{
    const qint64 today = localReviewDayNumber(m_today);
    const qint64 start = trendStartDay(today);
    const QList<int> buckets = reconstructedDueBuckets(today, start);
    QHash<qint64, QMap<SrsRating, int>> ratings;
    for (auto entry = m_ratingsByDay.cbegin(); entry != m_ratingsByDay.cend(); ++entry) {
        ratings.insert(localReviewDayNumber(entry.key()), entry.value());
    }
    QList<SrsReviewTrendDay> days;
    days.reserve(today - start + 1);
    for (qint64 day = start; day <= today; ++day) {
        // A day without rated reviews gets an empty map, so the trend has no gaps. Buckets are
        // indexed from the start day, not from day 0.
        days.append(SrsReviewTrendDay(localReviewDayStart(day), ratings.value(day),
                                      buckets[day - start]));
    }
    return days;
}

qint64 SrsReviewTrendBuilder::trendStartDay(qint64 today) const
{
    if (m_range != ReviewSummaryRange::all) {
        // Capping at today keeps at least one day in the trend.
        return m_rangeStart ? std::min(localReviewDayNumber(*m_rangeStart), today) : today;
    }
    qint64 start = today;
    // Lowers the start to the given day if it is earlier. Absent days, days after today and days
    // below the limit are ignored, so an implausible date cannot stretch the trend over millions
    // of days.
    auto consider = [&start, today](std::optional<qint64> day) {
        if (day && *day <= today && *day >= -kTrendDayLimit) {
            start = std::min(start, *day);
        }
    };
    for (auto entry = m_ratingsByDay.cbegin(); entry != m_ratingsByDay.cend(); ++entry) {
        consider(localReviewDayNumber(entry.key()));
    }
    for (const SrsReviewSummaryCardRow &row : m_cardRows) {
        if (const std::optional<MkDateTime> due =
                srsEffectiveModelV13Due(row.due, row.reviewedAt, row.model)) {
            consider(localReviewDayNumber(*due));
        }
    }
    for (const SrsReviewTimelineRow &row : m_timelineRows) {
        if (row.at) {
            const qint64 reviewDay = localReviewDayNumber(*row.at);
            if (row.offset) {
                // The trend has to reach back to when the card fell due: a review on day 200 with
                // offset 5 pulls the start to day 195.
                consider(movedBackDays(reviewDay, *row.offset));
            }
            consider(reviewDay);
        }
        if (row.due) {
            consider(localReviewDayNumber(*row.due));
        }
    }
    return start;
}

QList<int> SrsReviewTrendBuilder::reconstructedDueBuckets(qint64 today, qint64 start) const
{
    // An entry holding no day means that the card exists without a due date, whereas a missing
    // entry means that there is no card for the key.
    QHash<QString, std::optional<qint64>> cardDues;
    for (const SrsReviewSummaryCardRow &row : m_cardRows) {
        const std::optional<MkDateTime> due =
            srsEffectiveModelV13Due(row.due, row.reviewedAt, row.model);
        cardDues.insert(trendCardKey(row.id, row.path),
                        due ? std::optional(localReviewDayNumber(*due)) : std::nullopt);
    }
    QHash<QString, QList<TimelineEvent>> timelines;
    for (const SrsReviewTimelineRow &row : m_timelineRows) {
        // An event without a time cannot be placed. If a card has no other events, it gets no
        // timeline and is treated below like one never reviewed.
        if (!row.at) {
            continue;
        }
        const qint64 reviewDay = localReviewDayNumber(*row.at);
        timelines[trendCardKey(row.id, row.path)].append(
            TimelineEvent{*row.at, reviewDay,
                          row.offset ? movedBackDays(reviewDay, *row.offset) : std::nullopt});
    }

    DueBuckets buckets(start, today);
    for (auto timeline = timelines.begin(); timeline != timelines.end(); ++timeline) {
        // Orders by the parsed instant. Equal instants keep their incoming order, and the last one
        // of a day is the one that survives the reduction.
        std::stable_sort(timeline->begin(), timeline->end(),
                         [](const TimelineEvent &a, const TimelineEvent &b) { return a.at < b.at; });
        const auto card = cardDues.constFind(timeline.key());
        const bool hasCard = card != cardDues.cend();
        addDueCountsForTimeline(buckets, hasCard ? *card : std::nullopt, today,
                                dedupeEventsByDay(*timeline), hasCard, start);
    }
    for (const SrsReviewSummaryCardRow &row : m_cardRows) {
        const QString key = trendCardKey(row.id, row.path);
        if (!timelines.contains(key)) {
            // Without a review to end it, the card stays due from its due day through today. A
            // card without a due date counts for today only.
            buckets.addDueSpan(cardDues.value(key).value_or(today), today, start);
        }
    }
    return buckets.counts();
}

// Walks the reviews in day order, giving each the days since the previous one. With start 100,
// today 110, reviews on day 103 (due 101) and day 108 (due 107) and a current due of 110, the card
// counts on days 101 to 103, 107, 108 and 110.
void SrsReviewTrendBuilder::addDueCountsForTimeline(DueBuckets &buckets,
                                                    std::optional<qint64> cardDue, qint64 today,
                                                    const QList<TimelineEvent> &events,
                                                    bool hasCard, qint64 start)
{
    for (qsizetype index = 0; index < events.size(); ++index) {
        const TimelineEvent &event = events[index];
        // Starting the day after the previous review keeps the spans apart, so a card counts at
        // most once per day.
        const qint64 begin =
            index == 0 ? start : std::max(events[index - 1].reviewDay + 1, start);
        const qint64 end = std::min(event.reviewDay, today);
        if (event.dueDay) {
            buckets.addDueSpan(*event.dueDay, end, begin);
        }
    }
    // After the last review only the card's current due can make it due again; events whose card
    // is gone add nothing beyond that review.
    if (hasCard && !events.isEmpty() && cardDue) {
        buckets.addDueSpan(*cardDue, today, std::max(events.last().reviewDay + 1, start));
    }
}

QList<SrsReviewTrendBuilder::TimelineEvent>
SrsReviewTrendBuilder::dedupeEventsByDay(QList<TimelineEvent> events)
{
    // Events come sorted by time, so the last of a day is the one that stays.
    QMap<qint64, TimelineEvent> byDay;
    for (const TimelineEvent &event : events) {
        // Inserting replaces the day's earlier event, and the map returns its values by ascending
        // day, the order that the span calculation relies on.
        byDay.insert(event.reviewDay, event);
    }
    return byDay.values();
}
