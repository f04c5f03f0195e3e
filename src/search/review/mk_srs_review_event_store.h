#pragma once

#include "foundation/mk_sqlite_statement.h"
#include "foundation/mk_time.h"
#include "search/review/mk_review_summary_range.h"
#include "search/review/mk_srs_review_summary.h"
#include "srs/review_events/mk_srs_review_event.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class MkSqliteDatabase;
class MkSqliteStatement;

// The srs_review_events table of a search database: one row per review, keyed by card id and
// instant. Opens no transaction of its own: the index runs recording and the deletion of old
// events inside its write transactions, and the card index records inside its own.
class SrsReviewEventStore
{
public:
    using RetentionCutoff = std::function<std::optional<MkDateTime>()>;

    // The clock decides "today" for the review statistics; it must outlive the store.
    SrsReviewEventStore(MkSqliteDatabase &database, RetentionCutoff retentionCutoff,
                        const MkClock &clock = MkClock::system());

    // Upserts the event unless it lies before the retention cutoff. The event is normalised
    // through its JSON form first; the codec's format error is raised and nothing is written.
    void recordSrsReviewEvent(const SrsReviewEvent &event);
    // The same for each event in order, with the cutoff read once.
    void recordSrsReviewEvents(const QList<SrsReviewEvent> &events);
    // recordSrsReviewEvents of events that have each been read back from their own JSON form
    // already (as decoded review-event batches hold them), which is then not done again.
    void recordNormalizedSrsReviewEvents(const QList<SrsReviewEvent> &events);

    // Distinct card ids that have events, in SQLite's byte order.
    QStringList loadSrsReviewEventCardIds();
    // Events of the given cards ordered by instant, then id; rows that do not read back as an
    // event are left out. An empty set runs no statement.
    QList<SrsReviewEvent> loadSrsReviewEventsForCardIds(const QSet<QString> &ids);

    // Events whose card id matches no card of the index.
    qint64 countOrphanedSrsReviewEvents();
    qint64 countSrsReviewEventsOlderThan(const MkDateTime &cutoff);
    // Both return the count taken just before deleting; a count of 0 runs no delete.
    qint64 deleteOrphanedSrsReviewEvents();
    qint64 deleteSrsReviewEventsOlderThan(const MkDateTime &cutoff);

    // The review statistics of the notes at these workspace-relative paths. An event counts when
    // its path is one of them or its card id belongs to one of their cards, so reviews of cards
    // that moved between notes still count. Reads both tables whole, outside any transaction.
    SrsReviewSummary loadSrsReviewSummary(ReviewSummaryRange range, const QSet<QString> &filePaths);
    // The first instant of the range: today's local midnight moved back 6 or 29 local days; none
    // for `all`.
    static std::optional<MkDateTime> summaryRangeStart(ReviewSummaryRange range,
                                                       const MkClock &clock = MkClock::system());

private:
    MkSqliteStatement prepareInsert();
    void recordSrsReviewEvent(MkSqliteStatement &insert, const SrsReviewEvent &event,
                              const std::optional<MkDateTime> &cutoff);
    void insertNormalized(MkSqliteStatement &insert, const SrsReviewEvent &normalised);
    static std::optional<SrsReviewEvent> eventFromRow(const MkSqliteStatement &row);
    qint64 countWhere(const QString &sql, const std::optional<MkDateTime> &cutoff);

    MkSqliteDatabase &m_database;
    RetentionCutoff m_retentionCutoff;
    const MkClock &m_clock;
};
