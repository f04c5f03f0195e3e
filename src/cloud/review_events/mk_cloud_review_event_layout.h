#pragma once

#include "srs/review_events/mk_review_event_batch.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Where a cloud workspace keeps review history: the daily logs of each device under
// ".mnemark/review-events/v2", and the older per-batch folders. The names are the local
// workspace's, so both read each other's logs.
class MkCloudReviewEventLayout
{
public:
    MkCloudReviewEventLayout() = delete;

    // "<dailyFolderDate>_<client id>.jsonl".
    static QString dailyLogFileName(const MkReviewEventBatch &batch, const QString &clientId);
    // ".mnemark", "review-events", "daily", <dailyFolderDate>: the older per-batch layout.
    static QStringList dailyFolderSegments(const MkReviewEventBatch &batch);
    // ".mnemark", "review-events", "v2": the folder of the daily and monthly logs.
    static QStringList clientLogFolderSegments();

    // Group 1 the date, group 2 the client id.
    static const QRegularExpression &dailyLogFilePattern();
    // Year, month, client id.
    static const QRegularExpression &monthlyLogFilePattern();
    static const QRegularExpression &clientIdPattern();
};
