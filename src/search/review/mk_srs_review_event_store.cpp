/*
 * Writes, reads, counts and deletes the review events in srs_review_events. Every write checks the
 * retention cutoff and then runs one upsert keyed by card id and instant; the plain record calls
 * normalise events through the codec first, while the normalized variant expects that done.
 * Reading skips rows that do not form an event. Each delete counts first with the same condition
 * and returns that count.
 */
#include "search/review/mk_srs_review_event_store.h"

#include "foundation/mk_json.h"
#include "foundation/mk_sqlite_database.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <algorithm>
#include <cmath>

namespace {

// Starts at FROM so that counting and deleting can each put their own verb in front and still
// select the same rows: events whose id has no card in srs_cards.
const QString kOrphanCondition = QStringLiteral(
    "FROM srs_review_events AS event WHERE NOT EXISTS ( "
    "SELECT 1 FROM srs_cards WHERE srs_cards.card_id = event.id );");

// Stored instants are canonical texts with milliseconds, compared as text. A cutoff with
// microseconds is bound rounded up to the next millisecond, so "at < cutoff" by text says the
// same as the instants do (an event one microsecond before the cutoff is older than it).
QString cutoffText(const MkDateTime &cutoff)
{
    const qint64 micros = cutoff.microsecondsSinceEpoch();
    // Division truncates toward zero, which already rounds negative values up, so only a positive
    // remainder adds one: 1500 gives 2, 2000 gives 2 and -1500 gives -1.
    const qint64 millis = micros / 1000 + (micros % 1000 > 0 ? 1 : 0);
    return MkDateTime::fromMillisecondsSinceEpoch(millis, true).toIso8601String();
}

// None for NULL, for a number and for text that is not ISO 8601.
std::optional<MkDateTime> storedInstant(const MkSqliteStatement &row, int column)
{
    if (row.columnType(column) != MkSqliteColumnType::text) {
        return std::nullopt;
    }
    return MkDateTime::parseIso8601(row.columnText(column));
}

} // namespace

SrsReviewEventStore::SrsReviewEventStore(MkSqliteDatabase &database,
                                         RetentionCutoff retentionCutoff, const MkClock &clock)
    : m_database(database), m_retentionCutoff(std::move(retentionCutoff)), m_clock(clock)
{
}

void SrsReviewEventStore::recordSrsReviewEvent(const SrsReviewEvent &event)
{
    MkSqliteStatement insert = prepareInsert();
    // The cutoff is asked for at each write, not kept. Without a callback, or when it returns
    // none, no event is too old.
    recordSrsReviewEvent(insert, event, m_retentionCutoff ? m_retentionCutoff() : std::nullopt);
}

void SrsReviewEventStore::recordSrsReviewEvents(const QList<SrsReviewEvent> &events)
{
    // Asked once, so the whole batch is measured against the same cutoff.
    const std::optional<MkDateTime> cutoff =
        m_retentionCutoff ? m_retentionCutoff() : std::nullopt;
    // One statement for all of them: parsing it again for each event costs more than the insert.
    MkSqliteStatement insert = prepareInsert();
    // Events are written one by one in list order, so when an invalid one raises, the inserts
    // before it have already run.
    for (const SrsReviewEvent &event : events) {
        recordSrsReviewEvent(insert, event, cutoff);
    }
}

// Skips the round trip through the codec that recordSrsReviewEvent makes. The events must already
// have the form it produces, because paths and instants are stored as they come.
void SrsReviewEventStore::recordNormalizedSrsReviewEvents(const QList<SrsReviewEvent> &events)
{
    const std::optional<MkDateTime> cutoff =
        m_retentionCutoff ? m_retentionCutoff() : std::nullopt;
    MkSqliteStatement insert = prepareInsert();
    for (const SrsReviewEvent &event : events) {
        // An event exactly at the cutoff is kept, in line with the "at < ?" of the delete.
        if (!cutoff || !(event.at() < *cutoff)) {
            insertNormalized(insert, event);
        }
    }
}

// Recording the same id and instant again overwrites the other columns instead of failing or
// adding a row. The order of the placeholders is the order of the binds in insertNormalized.
MkSqliteStatement SrsReviewEventStore::prepareInsert()
{
    return m_database.prepare(QStringLiteral(
        "INSERT INTO srs_review_events( id, path, at, due, offset, model, state ) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id, at) DO UPDATE SET path = excluded.path, "
        "due = excluded.due, offset = excluded.offset, model = excluded.model, "
        "state = excluded.state;"));
}

void SrsReviewEventStore::recordSrsReviewEvent(MkSqliteStatement &insert,
                                               const SrsReviewEvent &event,
                                               const std::optional<MkDateTime> &cutoff)
{
    // Checked before the round trip, so an expired event is skipped without being validated.
    if (cutoff && event.at() < *cutoff) {
        return;
    }
    // Through the JSON form and back: the path becomes workspace-relative with "/", both
    // instants canonical UTC, and an invalid event raises before anything is written.
    insertNormalized(insert,
                     MkReviewEventCodec::eventFromJson(MkReviewEventCodec::eventToJson(event)));
}

void SrsReviewEventStore::insertNormalized(MkSqliteStatement &insert,
                                           const SrsReviewEvent &normalised)
{
    const MkJson json = MkReviewEventCodec::eventToJson(normalised);
    if (m_database.isCancelled()) {
        // A stopped connection refuses every later statement; preparing raises its error.
        insert = prepareInsert();
    }
    // A statement that has run must be reset before SQLite accepts new bindings, and a batch
    // reuses this one for each event.
    insert.reset();
    // The optional is dereferenced unchecked here and below: eventToJson has to write id, path,
    // at, due and model as strings.
    insert.bindText(1, *mkJsonString(json, "id"));
    insert.bindText(2, *mkJsonString(json, "path"));
    insert.bindText(3, *mkJsonString(json, "at"));
    insert.bindText(4, *mkJsonString(json, "due"));
    if (const std::optional<qint64> offset = mkJsonInteger(json, "offset")) {
        insert.bindInt64(5, *offset);
    } else {
        insert.bindNull(5);
    }
    insert.bindText(6, *mkJsonString(json, "model"));
    // The state is stored as a compact JSON array, the form that eventFromRow parses back.
    insert.bindText(7, QString::fromUtf8(mkJsonCompact(json.at("state"))));
    insert.run();
}

QStringList SrsReviewEventStore::loadSrsReviewEventCardIds()
{
    MkSqliteStatement select =
        m_database.prepare(QStringLiteral("SELECT DISTINCT id FROM srs_review_events ORDER BY id;"));
    QStringList ids;
    while (select.step()) {
        ids.append(select.columnText(0));
    }
    return ids;
}

QList<SrsReviewEvent> SrsReviewEventStore::loadSrsReviewEventsForCardIds(const QSet<QString> &ids)
{
    // No ids means no events, so the database is not asked.
    if (ids.isEmpty()) {
        return {};
    }
    // A QSet has no stable order; sorting makes equal sets give the same parameter. The order of
    // the events comes from ORDER BY alone.
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    // One JSON array parameter, not one "?" per id: a large set would pass SQLite's limit on
    // bound variables.
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT id, path, at, due, offset, model, state FROM srs_review_events "
        "WHERE id IN (SELECT value FROM json_each(?)) ORDER BY at, id;"));
    select.bindText(1, QString::fromUtf8(mkJsonCompact(mkJsonFromStringList(sorted))));
    QList<SrsReviewEvent> events;
    while (select.step()) {
        // Rows that do not form an event are left out silently, so the list can be shorter than
        // the number of matching rows.
        if (std::optional<SrsReviewEvent> event = eventFromRow(select)) {
            events.append(std::move(*event));
        }
    }
    return events;
}

std::optional<SrsReviewEvent> SrsReviewEventStore::eventFromRow(const MkSqliteStatement &row)
{
    // Id, path, model and state. A declared TEXT column in SQLite can still hold a blob, so the
    // stored type is checked.
    for (const int column : {0, 1, 5, 6}) {
        if (row.columnType(column) != MkSqliteColumnType::text) {
            return std::nullopt;
        }
    }
    const std::optional<MkDateTime> at = storedInstant(row, 2);
    const std::optional<MkDateTime> due = storedInstant(row, 3);
    if (!at || !due) {
        return std::nullopt;
    }
    std::optional<qint64> offset;
    if (row.columnType(4) == MkSqliteColumnType::integer) {
        // NULL is a valid missing offset, but any other non-integer value refuses the whole row.
        offset = row.columnInt64(4);
    } else if (!row.isNull(4)) {
        return std::nullopt;
    }
    QList<double> state;
    try {
        const MkJson json = mkJsonParse(row.columnText(6), QStringLiteral("review state"));
        if (!json.is_array()) {
            return std::nullopt;
        }
        for (const MkJson &value : json) {
            if (!value.is_number()) {
                return std::nullopt;
            }
            state.append(value.get<double>());
        }
        return SrsReviewEvent(row.columnText(0), row.columnText(1), at->toUtc(), due->toUtc(),
                              offset, row.columnText(5), state);
    } catch (const MkException &) {
        // Malformed JSON or an event that construction refuses: not an event.
        return std::nullopt;
    }
}

// The SQL must hold exactly one placeholder when a cutoff is given and none otherwise.
qint64 SrsReviewEventStore::countWhere(const QString &sql, const std::optional<MkDateTime> &cutoff)
{
    MkSqliteStatement statement = m_database.prepare(sql);
    if (cutoff) {
        statement.bindText(1, cutoffText(*cutoff));
    }
    // COUNT(*) without grouping yields one row even for an empty table, so the result of the step
    // is not checked.
    statement.step();
    return statement.columnInt64(0);
}

qint64 SrsReviewEventStore::countOrphanedSrsReviewEvents()
{
    return countWhere(QStringLiteral("SELECT COUNT(*) AS count ") + kOrphanCondition,
                      std::nullopt);
}

qint64 SrsReviewEventStore::countSrsReviewEventsOlderThan(const MkDateTime &cutoff)
{
    return countWhere(
        QStringLiteral("SELECT COUNT(*) AS count FROM srs_review_events WHERE at < ?;"), cutoff);
}

qint64 SrsReviewEventStore::deleteOrphanedSrsReviewEvents()
{
    // Counted before the delete, since afterwards the rows are gone; with a count of zero no
    // DELETE runs.
    const qint64 count = countOrphanedSrsReviewEvents();
    if (count > 0) {
        m_database.exec(QStringLiteral("DELETE ") + kOrphanCondition);
    }
    return count;
}

qint64 SrsReviewEventStore::deleteSrsReviewEventsOlderThan(const MkDateTime &cutoff)
{
    const qint64 count = countSrsReviewEventsOlderThan(cutoff);
    if (count > 0) {
        MkSqliteStatement remove =
            m_database.prepare(QStringLiteral("DELETE FROM srs_review_events WHERE at < ?;"));
        // Bound through the same rounding as in the count, so both pick the same events.
        remove.bindText(1, cutoffText(cutoff));
        remove.run();
    }
    return count;
}
