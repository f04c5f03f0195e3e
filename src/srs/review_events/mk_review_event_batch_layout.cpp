/*
 * Builds the fixed-width, zero-padded date and time text that batches are named by, reading only
 * fields of the time it is given.
 */
#include "srs/review_events/mk_review_event_batch_layout.h"

#include "srs/review_events/mk_review_event_batch.h"

QString MkReviewEventBatchLayout::calendarDate(const MkDateTime &time)
{
    return QStringLiteral("%1-%2-%3")
        .arg(time.year(), 4, 10, QLatin1Char('0'))
        .arg(time.month(), 2, 10, QLatin1Char('0'))
        .arg(time.day(), 2, 10, QLatin1Char('0'));
}

QString MkReviewEventBatchLayout::batchFileName(const MkReviewEventBatch &batch)
{
    // Converted first, so the name does not depend on the zone createdAt carries; 09:05:07.042 UTC
    // gives "090507042-".
    const MkDateTime utc = batch.createdAt().toUtc();
    return QStringLiteral("%1%2%3%4-")
               .arg(utc.hour(), 2, 10, QLatin1Char('0'))
               .arg(utc.minute(), 2, 10, QLatin1Char('0'))
               .arg(utc.second(), 2, 10, QLatin1Char('0'))
               .arg(utc.millisecond(), 3, 10, QLatin1Char('0'))
         + batch.batchId() + QStringLiteral(".json");
}
