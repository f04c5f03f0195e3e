#pragma once

#include "search/review/mk_review_summary_range.h"
#include "search/review/mk_srs_review_trend_builder.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QList>
#include <QMap>

#include <chrono>

// The review statistics of a set of notes for one range: reviews counted once per card and
// local day with their adherence to the schedule and their ratings, the mean delay, the cards
// due now and overdue, and the daily trend.
class SrsReviewSummary
{
public:
    struct Counts
    {
        // Reviews in the range, at most one per card and local day.
        int reviewedCount = 0;
        // Of those: offset below 0, 0, 1 or 2, and 3 or more.
        int earlyCount = 0;
        int onTimeCount = 0;
        int slightlyLateCount = 0;
        int veryLateCount = 0;
        // Cards of the notes whose effective due day lies before today, and those due today or
        // earlier or without a due date.
        int overdueCount = 0;
        int dueNowCount = 0;

        bool operator==(const Counts &) const = default;
    };

    // The empty summary: what a workspace without a search index shows.
    SrsReviewSummary() = default;
    SrsReviewSummary(ReviewSummaryRange range, Counts counts, QMap<SrsRating, int> ratingCounts,
                     QList<SrsReviewTrendDay> trendDays, std::chrono::microseconds averageDelay)
        : m_range(range), m_counts(counts), m_ratingCounts(std::move(ratingCounts)),
          m_trendDays(std::move(trendDays)), m_averageDelay(averageDelay)
    {
    }

    ReviewSummaryRange range() const { return m_range; }
    int reviewedCount() const { return m_counts.reviewedCount; }
    int earlyCount() const { return m_counts.earlyCount; }
    int onTimeCount() const { return m_counts.onTimeCount; }
    int slightlyLateCount() const { return m_counts.slightlyLateCount; }
    int veryLateCount() const { return m_counts.veryLateCount; }
    int overdueCount() const { return m_counts.overdueCount; }
    int dueNowCount() const { return m_counts.dueNowCount; }
    const Counts &counts() const { return m_counts; }
    // Counted reviews by rating; a rating without reviews has no entry.
    const QMap<SrsRating, int> &ratingCounts() const { return m_ratingCounts; }
    // Oldest day first.
    const QList<SrsReviewTrendDay> &trendDays() const { return m_trendDays; }
    // The mean offset of the counted reviews that have one, truncated toward zero; zero when
    // none has.
    std::chrono::microseconds averageDelay() const { return m_averageDelay; }

    // Early and on-time reviews among all reviews with an offset, from 0 to 1; 0 without any.
    double onScheduleRate() const;

    bool operator==(const SrsReviewSummary &) const = default;

private:
    ReviewSummaryRange m_range = ReviewSummaryRange::last7Days;
    Counts m_counts;
    QMap<SrsRating, int> m_ratingCounts;
    QList<SrsReviewTrendDay> m_trendDays;
    std::chrono::microseconds m_averageDelay{0};
};
