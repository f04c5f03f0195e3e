/*
 * Gathers the review statistics for a set of note paths in one pass over the cards and two over
 * the events. The card pass comes first, because it collects the card ids by which the event
 * filter recognises reviews stored under another path. The first event pass counts reviews and
 * ratings, and the second collects the rows for the due history. Days are compared as local day
 * numbers throughout. The card and timeline rows end up moved into the trend builder, so whatever
 * else needs them has to run before that.
 */
#include "search/review/mk_srs_review_event_store.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "foundation/mk_sqlite_database.h"
#include "srs/scheduling/mk_review_time.h"

#include <QHash>
#include <QPair>
#include <QSet>

namespace {

// A NULL or numeric column gives no time instead of an error, so one odd row does not fail the
// whole summary.
std::optional<MkDateTime> summaryTime(const MkSqliteStatement &row, int column)
{
    if (row.columnType(column) != MkSqliteColumnType::text) {
        return std::nullopt;
    }
    return MkDateTime::parseIso8601(row.columnText(column));
}

std::optional<QString> summaryText(const MkSqliteStatement &row, int column)
{
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.columnText(column));
}

// A value stored as a real or as text counts as no offset. Such a review still adds to the
// reviewed count, but to none of the timing counts nor to the mean.
std::optional<qint64> summaryOffset(const MkSqliteStatement &row, int column)
{
    return row.columnType(column) == MkSqliteColumnType::integer
               ? std::optional<qint64>(row.columnInt64(column))
               : std::nullopt;
}

// The rating that a stored state vector begins with; none for anything that is not a JSON list
// starting with a rating code (the unrated code 0, 2.5 or 5 included).
std::optional<SrsRating> ratingFromState(const MkSqliteStatement &row, int column)
{
    if (row.columnType(column) != MkSqliteColumnType::text) {
        return std::nullopt;
    }
    try {
        const MkJson state = mkJsonParse(row.columnBlob(column), QStringLiteral("review state"));
        if (!state.is_array() || state.empty() || !state.front().is_number()) {
            return std::nullopt;
        }
        // Read as a double so that 2.5 reaches the lookup whole; an integer read would cut it to
        // 2.
        return srsRatingFromCode(state.front().get<double>());
    } catch (const MkFormatException &) {
        return std::nullopt;
    }
}

// The mean of whole days in microseconds, truncated toward zero without overflowing: the
// quotient and the remainder of the day total are scaled separately.
std::chrono::microseconds averageDelayOf(qint64 totalDays, qint64 count)
{
    if (count == 0) {
        return std::chrono::microseconds(0);
    }
    // Division and remainder both truncate toward zero, so the two parts share a sign. For
    // example, 7 days over 3 reviews give 2 whole days and a remainder of 1, which adds a third of
    // a day; -7 over 2 gives -3 and -1, so -3.5 days.
    const qint64 whole = totalDays / count;
    const qint64 remainder = totalDays % count;
    return std::chrono::microseconds(whole * kMkMicrosecondsPerDay
                                     + remainder * kMkMicrosecondsPerDay / count);
}

} // namespace

std::optional<MkDateTime> SrsReviewEventStore::summaryRangeStart(ReviewSummaryRange range,
                                                                 const MkClock &clock)
{
    const MkDateTime today = localReviewDay(clock.now());
    switch (range) {
    case ReviewSummaryRange::last7Days:
        // Today is itself one of the days, so moving back 6 from the 10th gives the 4th, which
        // makes seven days with both ends included.
        return addLocalReviewDays(today, -6);
    case ReviewSummaryRange::last30Days:
        return addLocalReviewDays(today, -29);
    case ReviewSummaryRange::all:
        break;
    }
    return std::nullopt;
}

SrsReviewSummary SrsReviewEventStore::loadSrsReviewSummary(ReviewSummaryRange range,
                                                           const QSet<QString> &filePaths)
{
    const std::optional<MkDateTime> rangeStart = summaryRangeStart(range, m_clock);

    QList<SrsReviewSummaryCardRow> cardRows;
    QSet<QString> cardIds;
    MkSqliteStatement cards = m_database.prepare(QStringLiteral(
        "SELECT card_id AS id, file_path AS path, due_date AS due, reviewed_at, model "
        "FROM srs_cards;"));
    while (cards.step()) {
        QString path = cards.columnText(1);
        if (!filePaths.contains(path)) {
            continue;
        }
        // The path is moved only here, after the filter above has used it. Unreadable dates leave
        // their fields empty, but the row stays, since the card still counts towards the due
        // figures.
        SrsReviewSummaryCardRow row{summaryText(cards, 0), std::move(path), summaryTime(cards, 2),
                                    summaryTime(cards, 3), summaryText(cards, 4)};
        // A card without an id adds nothing to the set, so its events can match by path alone.
        if (row.id) {
            cardIds.insert(*row.id);
        }
        cardRows.append(std::move(row));
    }
    // Holds the id set by reference and needs it complete, so it is called only after the card
    // loop has ended.
    auto ofTheFiles = [&](const QString &id, const QString &path) {
        return filePaths.contains(path) || cardIds.contains(id);
    };

    const MkDateTime today = localReviewDay(m_clock.now());
    const qint64 todayNumber = localReviewDayNumber(today);

    // Newest first, so of several reviews of one card on one day the latest is the one counted.
    SrsReviewSummary::Counts counts;
    QMap<SrsRating, int> ratingCounts;
    QHash<qint64, QMap<SrsRating, int>> ratingsByDayNumber;
    QSet<QPair<QString, qint64>> cardDays;
    qint64 offsetTotal = 0;
    qint64 offsetCount = 0;
    MkSqliteStatement events = m_database.prepare(QStringLiteral(
        "SELECT id, path, offset, at, state FROM srs_review_events ORDER BY at DESC;"));
    while (events.step()) {
        QString id = events.columnText(0);
        if (!ofTheFiles(id, events.columnText(1))) {
            continue;
        }
        const std::optional<MkDateTime> at = summaryTime(events, 3);
        // An event without a readable time belongs to no day. It is dropped before the card and
        // day are marked as seen, so it cannot displace a readable review of the same card.
        if (!at || (rangeStart && *at < *rangeStart)) {
            continue;
        }
        const qint64 day = localReviewDayNumber(*at);
        QPair<QString, qint64> cardDay(std::move(id), day);
        if (cardDays.contains(cardDay)) {
            continue;
        }
        cardDays.insert(std::move(cardDay));
        ++counts.reviewedCount;
        // The day is already taken at this point: if the latest review has no readable rating, an
        // earlier rated one of that day does not stand in for it. The reviewed count can therefore
        // exceed the sum of the ratings.
        if (const std::optional<SrsRating> rating = ratingFromState(events, 4)) {
            ++ratingCounts[*rating];
            ++ratingsByDayNumber[day][*rating];
        }
        if (const std::optional<qint64> offset = summaryOffset(events, 2)) {
            // Early reviews enter with their negative sign and offset late ones: -2 and 4 average
            // to 1 day.
            offsetTotal += *offset;
            ++offsetCount;
            if (*offset < 0) {
                ++counts.earlyCount;
            } else if (*offset == 0) {
                ++counts.onTimeCount;
            } else if (*offset <= 2) {
                ++counts.slightlyLateCount;
            } else {
                ++counts.veryLateCount;
            }
        }
    }

    // Keeps every event of the notes, including those before the range and repeated reviews on one
    // day; the trend builder does its own clipping and reduction.
    QList<SrsReviewTimelineRow> timelineRows;
    MkSqliteStatement timeline = m_database.prepare(QStringLiteral(
        "SELECT id, path, offset, at, due FROM srs_review_events ORDER BY id, at;"));
    while (timeline.step()) {
        QString id = timeline.columnText(0);
        QString path = timeline.columnText(1);
        if (!ofTheFiles(id, path)) {
            continue;
        }
        timelineRows.append(SrsReviewTimelineRow{std::move(id), std::move(path),
                                                 summaryOffset(timeline, 2),
                                                 summaryTime(timeline, 3),
                                                 summaryTime(timeline, 4)});
    }

    for (const SrsReviewSummaryCardRow &row : cardRows) {
        const std::optional<MkDateTime> due =
            srsEffectiveModelV13Due(row.due, row.reviewedAt, row.model);
        const std::optional<qint64> dueDay =
            due ? std::optional(localReviewDayNumber(*due)) : std::nullopt;
        // With today as day 20000, a card due on day 19999 raises both counts, one due on 20000
        // only the first, and one due on 20001 neither.
        if (!dueDay || *dueDay <= todayNumber) {
            ++counts.dueNowCount;
        }
        if (dueDay && *dueDay < todayNumber) {
            ++counts.overdueCount;
        }
    }

    // The builder expects local midnights as keys, so the day numbers used for counting are turned
    // back into the first instant of their day.
    QMap<MkDateTime, QMap<SrsRating, int>> ratingsByDay;
    for (auto entry = ratingsByDayNumber.cbegin(); entry != ratingsByDayNumber.cend(); ++entry) {
        ratingsByDay.insert(localReviewDayStart(entry.key()), entry.value());
    }
    // Card and timeline rows are given away here, which is why the due counts above are taken
    // first.
    QList<SrsReviewTrendDay> trendDays =
        SrsReviewTrendBuilder(range, rangeStart, std::move(ratingsByDay), std::move(cardRows),
                              std::move(timelineRows), today)
            .build();
    return SrsReviewSummary(range, counts, std::move(ratingCounts), std::move(trendDays),
                            averageDelayOf(offsetTotal, offsetCount));
}
