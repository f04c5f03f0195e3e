/*
 * Builds the folder paths and file names of the review history and holds the patterns that
 * recognise those names again. Each folder is derived from the one above it, so a change to the
 * feature root moves the whole tree. The name builders and the patterns must change together, or
 * files already written would no longer be found.
 */
#include "srs/review_events/mk_local_review_event_layout.h"

#include "foundation/mk_paths.h"
#include "srs/review_events/mk_review_event_batch_layout.h"

QString MkLocalReviewEventLayout::featureRoot(const QString &root)
{
    return MkPathRules::host().join(root, QStringList {QStringLiteral(".mnemark"),
                                                       QStringLiteral("review-events")});
}

QString MkLocalReviewEventLayout::versionRoot(const QString &root)
{
    return MkPathRules::host().join(featureRoot(root), QStringLiteral("v1"));
}

QString MkLocalReviewEventLayout::inboxRoot(const QString &root)
{
    return MkPathRules::host().join(versionRoot(root), QStringLiteral("inbox"));
}

QString MkLocalReviewEventLayout::clientLogRoot(const QString &root)
{
    return MkPathRules::host().join(featureRoot(root), QStringLiteral("v2"));
}

// Converts before formatting: 23:30 on 14 March at UTC-5 is 04:30 UTC on the 15th, so the 15th is
// the date used.
QString MkLocalReviewEventLayout::utcDate(const MkDateTime &time)
{
    return MkReviewEventBatchLayout::calendarDate(time.toUtc());
}

QString MkLocalReviewEventLayout::dailyLogFileName(const MkDateTime &time, const QString &clientId)
{
    return utcDate(time) + QLatin1Char('_') + clientId + QStringLiteral(".jsonl");
}

QString MkLocalReviewEventLayout::monthlyLogFileName(const MkDateTime &time,
                                                     const QString &clientId)
{
    // Zero padding keeps the widths that the monthly pattern demands: March 2024 gives 2024_03_.
    const MkDateTime utc = time.toUtc();
    return QStringLiteral("%1_%2_")
               .arg(utc.year(), 4, 10, QLatin1Char('0'))
               .arg(utc.month(), 2, 10, QLatin1Char('0'))
         + clientId + QStringLiteral(".jsonl");
}

// No name fits both log patterns: the fifth character is a hyphen here and an underscore in a
// monthly name.
const QRegularExpression &MkLocalReviewEventLayout::dailyLogFilePattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(\\d{4}-\\d{2}-\\d{2})_(c1_[0-9a-f]{32})\\.jsonl")));
    return pattern;
}

const QRegularExpression &MkLocalReviewEventLayout::monthlyLogFilePattern()
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(\\d{4})_(\\d{2})_(c1_[0-9a-f]{32})\\.jsonl")));
    return pattern;
}

const QRegularExpression &MkLocalReviewEventLayout::clientIdPattern()
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("c1_[0-9a-f]{32}")));
    return pattern;
}
