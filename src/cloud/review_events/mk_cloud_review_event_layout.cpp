/*
 * Builds the cloud names of review-event logs and folders and takes the patterns that recognise
 * them from the local layout. Names are put together here but matched there, so a change to either
 * side has to keep both in step.
 */
#include "cloud/review_events/mk_cloud_review_event_layout.h"

#include "srs/review_events/mk_local_review_event_layout.h"

QString MkCloudReviewEventLayout::dailyLogFileName(const MkReviewEventBatch &batch,
                                                   const QString &clientId)
{
    // The client id in the name gives each device its own log for a date.
    return batch.dailyFolderDate() + QLatin1Char('_') + clientId + QStringLiteral(".jsonl");
}

QStringList MkCloudReviewEventLayout::dailyFolderSegments(const MkReviewEventBatch &batch)
{
    return {QStringLiteral(".mnemark"), QStringLiteral("review-events"), QStringLiteral("daily"),
            batch.dailyFolderDate()};
}

QStringList MkCloudReviewEventLayout::clientLogFolderSegments()
{
    return {QStringLiteral(".mnemark"), QStringLiteral("review-events"), QStringLiteral("v2")};
}

const QRegularExpression &MkCloudReviewEventLayout::dailyLogFilePattern()
{
    return MkLocalReviewEventLayout::dailyLogFilePattern();
}

const QRegularExpression &MkCloudReviewEventLayout::monthlyLogFilePattern()
{
    return MkLocalReviewEventLayout::monthlyLogFilePattern();
}

const QRegularExpression &MkCloudReviewEventLayout::clientIdPattern()
{
    return MkLocalReviewEventLayout::clientIdPattern();
}
