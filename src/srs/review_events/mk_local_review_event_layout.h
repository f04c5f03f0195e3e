#pragma once

#include "foundation/mk_time.h"

#include <QRegularExpression>
#include <QString>

// Where a workspace keeps its review history, below a root folder R:
//   .mnemark/review-events                                   the feature root (compaction lease)
//   .mnemark/review-events/v1/inbox/<YYYY-MM-DD>/<HHMMSSmmm>-<batch id>.json   older batch files
//   .mnemark/review-events/v1/<YYYY>/<YYYY-MM>/<archive id>.jsonl.gz            archives
//   .mnemark/review-events/v2/<YYYY-MM-DD>_<client id>.jsonl                    daily logs
//   .mnemark/review-events/v2/<YYYY>_<MM>_<client id>.jsonl                     monthly logs
// Every date and time in a name is UTC.
class MkLocalReviewEventLayout
{
public:
    MkLocalReviewEventLayout() = delete;

    static QString featureRoot(const QString &root);
    static QString versionRoot(const QString &root);
    static QString inboxRoot(const QString &root);
    static QString clientLogRoot(const QString &root);

    static QString utcDate(const MkDateTime &time);
    static QString dailyLogFileName(const MkDateTime &time, const QString &clientId);
    static QString monthlyLogFileName(const MkDateTime &time, const QString &clientId);

    // The whole name of a daily log: group 1 the date, group 2 the client id.
    static const QRegularExpression &dailyLogFilePattern();
    // The whole name of a monthly log: year, month, client id.
    static const QRegularExpression &monthlyLogFilePattern();
    // A review-event client id.
    static const QRegularExpression &clientIdPattern();
};
