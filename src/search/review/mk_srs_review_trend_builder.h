#pragma once

#include "foundation/mk_time.h"
#include "search/review/mk_review_summary_range.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One local calendar day of the review statistics' trend: the day's rated reviews by rating and
// the number of cards that were due on it.
class SrsReviewTrendDay
{
public:
    SrsReviewTrendDay() = default;
    SrsReviewTrendDay(MkDateTime date, QMap<SrsRating, int> ratingCounts, int dueCount)
        : m_date(date), m_ratingCounts(std::move(ratingCounts)), m_dueCount(dueCount)
    {
    }

    // The day's first instant: local midnight, or the first instant after a skipped midnight.
    const MkDateTime &date() const { return m_date; }
    const QMap<SrsRating, int> &ratingCounts() const { return m_ratingCounts; }
    int dueCount() const { return m_dueCount; }
    // Reviews with a rating on that day.
    int reviewedCount() const;

    bool operator==(const SrsReviewTrendDay &) const = default;

private:
    MkDateTime m_date;
    QMap<SrsRating, int> m_ratingCounts;
    int m_dueCount = 0;
};

// A srs_cards row as the statistics read it; unparseable dates are absent.
struct SrsReviewSummaryCardRow
{
    std::optional<QString> id;
    QString path;
    std::optional<MkDateTime> due;
    std::optional<MkDateTime> reviewedAt;
    std::optional<QString> model;
};

// A srs_review_events row of a card's review timeline; an unparseable time is absent, an offset
// that is not an integer too.
struct SrsReviewTimelineRow
{
    QString id;
    QString path;
    std::optional<qint64> offset;
    std::optional<MkDateTime> at;
    std::optional<MkDateTime> due;
};

// The due of a card row as the due queries see it: cards of the older models and cards without
// a model are due at most 60 days after their last review.
std::optional<MkDateTime> srsEffectiveModelV13Due(const std::optional<MkDateTime> &due,
                                                  const std::optional<MkDateTime> &reviewedAt,
                                                  const std::optional<QString> &model);

// Builds the daily trend of one summary: rated reviews per day as the summary counted them, and
// due counts reconstructed by replaying each card's review timeline (a card is due from its due
// day through the day of the review that served it, and after its last review from its current
// effective due through today). Reads no database and keeps no state.
class SrsReviewTrendBuilder
{
public:
    // `ratingsByDay` is keyed by local midnights; `today` is today's local midnight. Timeline
    // rows are those of the summarised cards, ordered by id and time, not limited to the range.
    SrsReviewTrendBuilder(ReviewSummaryRange range, std::optional<MkDateTime> rangeStart,
                          QMap<MkDateTime, QMap<SrsRating, int>> ratingsByDay,
                          QList<SrsReviewSummaryCardRow> cardRows,
                          QList<SrsReviewTimelineRow> timelineRows, MkDateTime today);

    // One day per local calendar day from the trend's start through today, oldest first.
    QList<SrsReviewTrendDay> build() const;

private:
    struct TimelineEvent;
    class DueBuckets;

    // Days are counted as days since 1970-01-01 of their local calendar date.
    qint64 trendStartDay(qint64 today) const;
    QList<int> reconstructedDueBuckets(qint64 today, qint64 start) const;
    static void addDueCountsForTimeline(DueBuckets &buckets, std::optional<qint64> cardDue,
                                        qint64 today, const QList<TimelineEvent> &events,
                                        bool hasCard, qint64 start);
    static QList<TimelineEvent> dedupeEventsByDay(QList<TimelineEvent> events);

    ReviewSummaryRange m_range;
    std::optional<MkDateTime> m_rangeStart;
    QMap<MkDateTime, QMap<SrsRating, int>> m_ratingsByDay;
    QList<SrsReviewSummaryCardRow> m_cardRows;
    QList<SrsReviewTimelineRow> m_timelineRows;
    MkDateTime m_today;
};
