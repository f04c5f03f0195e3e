/*
 * Computes the on-schedule share from the four timing counts: 3 early, 5 on time and 2 late
 * reviews give 0.8.
 */
#include "search/review/mk_srs_review_summary.h"

double SrsReviewSummary::onScheduleRate() const
{
    const int onSchedule = m_counts.earlyCount + m_counts.onTimeCount;
    const int all = onSchedule + m_counts.slightlyLateCount + m_counts.veryLateCount;
    return all == 0 ? 0.0 : double(onSchedule) / double(all);
}
