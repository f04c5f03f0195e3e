#include "srs/review_events/mk_review_event_automatic_window.h"

#include "srs/review_events/mk_review_event_batch_layout.h"

QString MkReviewEventAutomaticWindow::currentUtcDate(const MkDateTime &now)
{
    return MkReviewEventBatchLayout::calendarDate(now.toUtc());
}

QString MkReviewEventAutomaticWindow::oldestIncludedUtcDate(const MkDateTime &now)
{
    // UTC days have no daylight-saving change, so 19 × 86,400 s back from midnight is the date.
    const MkDateTime oldest = now.toUtc().startOfDay().addSeconds(-(kDays - 1) * 86'400LL);
    return MkReviewEventBatchLayout::calendarDate(oldest);
}

bool MkReviewEventAutomaticWindow::includesUtcDate(const QString &date, const MkDateTime &now)
{
    return oldestIncludedUtcDate(now) <= date && date <= currentUtcDate(now);
}
