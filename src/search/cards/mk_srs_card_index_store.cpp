/*
 * Keeps the cards of each indexed note as rows of srs_cards and answers queries for all cards, due
 * cards, per-note and total counts, and shared ids. Writing replaces all rows of one note and
 * hands complete reviews found on its cards to the review-event store. Reading turns rows back
 * into cards and caps the due date of the older models, leaving the stored value alone. The due
 * queries share one SQL condition and one DueRule, so the list and the counts follow the same
 * rule. A note needs its search entry before its cards can be stored.
 */
#include "search/cards/mk_srs_card_index_store.h"

#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_entry_store.h"
#include "search/index/mk_search_paths.h"
#include "search/index/mk_search_write_retry.h"
#include "search/review/mk_srs_review_event_store.h"
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/cards/mk_srs_date.h"
#include "srs/review_events/mk_srs_review_event.h"
#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_model_v13.h"
#include "srs/scheduling/mk_review_time.h"

#include <QHash>

#include <algorithm>

namespace {

constexpr qint64 kModelV13DueCapSeconds = ReviewModelV13::kMaximumDueSeconds;

// srsCardFromRow reads these columns by position, counted from 0, so a change of order here must
// be made there too.
const QString kCardColumns = QStringLiteral(
    "SELECT file_path, card_id, line_index, front, back, heading, due_date, reviewed_at, offset, "
    "model, state FROM srs_cards");

// Due: new; a due date not after today; a due instant before tomorrow; or a card of the older
// models whose effective due (60 days after its last review) falls before tomorrow.
const QString kDueCondition = QStringLiteral(
    "(due_date IS NULL "
    "OR (instr(due_date, 'T') = 0 AND due_date <= ?1) "
    "OR (instr(due_date, 'T') > 0 AND due_date < ?2) "
    "OR ((model IS NULL OR model IN (?3, ?4, ?5)) AND reviewed_at IS NOT NULL "
    "AND ((instr(reviewed_at, 'T') = 0 AND reviewed_at < ?6) "
    "OR (instr(reviewed_at, 'T') > 0 AND reviewed_at < ?7))))");

// A card without a model counts as one of the older models. This set has to agree with the model
// test in kDueCondition, or a card could be selected as due and still carry an uncapped date.
bool hasModelV13DueCap(const std::optional<QString> &model)
{
    return !model || isLegacyReviewModelId(*model) || *model == kReviewModelIdV13;
}

// Needs both dates, as the cap counts from the last review. A card reviewed on 1 January 2025 and
// due on 1 May reads as due on 2 March, 60 days after the review; a due date at or before the cap
// is kept.
SrsCard withEffectiveModelV13Due(const SrsCard &card)
{
    const ReviewSchedule &schedule = card.schedule();
    if (!hasModelV13DueCap(schedule.model()) || !schedule.due() || !schedule.reviewedAt()) {
        return card;
    }
    const MkDateTime cap = schedule.reviewedAt()->addSeconds(kModelV13DueCapSeconds);
    if (!(*schedule.due() > cap)) {
        return card;
    }
    return card.copyWith(std::nullopt, schedule.copyWith(std::nullopt, std::optional(cap)));
}

std::optional<MkDateTime> storedDate(const MkSqliteStatement &row, int column)
{
    if (row.isNull(column)) {
        return std::nullopt;
    }
    // "YYYY-MM-DD" reads as local midnight, an instant with "Z" as UTC.
    return MkDateTime::parseIso8601(row.columnText(column));
}

// Keeps NULL apart from empty text, so a missing value reads back as missing.
std::optional<QString> storedText(const MkSqliteStatement &row, int column)
{
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.columnText(column));
}

// Binds NULL explicitly because SQLite keeps bindings across a reset: leaving it out would give a
// card the value of the card before it.
void bindOptionalText(MkSqliteStatement &statement, int index, const std::optional<QString> &text)
{
    if (text) {
        statement.bindText(index, *text);
    } else {
        statement.bindNull(index);
    }
}

} // namespace

// Holds the limits as text because SQLite compares the stored dates as text, which works only
// within one format. "2025-03-02" sorts before an instant such as "2025-03-02T08:00:00Z", so plain
// dates and instants have separate limits.
struct SrsCardIndexStore::DueRule
{
    QString today;
    QString tomorrowStart;
    QString staleDate;
    QString staleInstant;

    // The numbers are those written in kDueCondition, so this fits each query that contains the
    // condition, wherever it stands in the SQL.
    void bind(MkSqliteStatement &statement) const
    {
        statement.bindText(1, today);
        statement.bindText(2, tomorrowStart);
        statement.bindText(3, kReviewModelIdV11);
        statement.bindText(4, kReviewModelIdV12);
        statement.bindText(5, kReviewModelIdV13);
        statement.bindText(6, staleDate);
        statement.bindText(7, staleInstant);
    }
};

SrsCardIndexStore::SrsCardIndexStore(MkSqliteDatabase &database, SrsReviewEventStore &reviews,
                                     const MkClock &clock, const MkPathRules &rules)
    : m_database(database), m_reviews(reviews), m_clock(clock), m_rules(rules)
{
}

// Reads the clock once, so all four limits belong to the same moment. On 2 March 2025 the stale
// date is 59 days back, 2 January: a review on 1 January is below it, and its 60 days end today.
// The stale instant is the start of tomorrow minus the cap, which applies the same rule to exact
// times.
SrsCardIndexStore::DueRule SrsCardIndexStore::dueRule() const
{
    const MkDateTime now = m_clock.now().toLocal();
    const MkDateTime tomorrowStart = addLocalReviewDays(now, 1).toUtc();
    return DueRule{formatSrsDate(now), formatSrsDate(tomorrowStart),
                   formatSrsDate(addLocalReviewDays(now, -59)),
                   formatSrsDate(tomorrowStart.addSeconds(-kModelV13DueCapSeconds))};
}

void SrsCardIndexStore::replaceSrsCardsForFile(const QList<SrsCard> &cards, const QString &path,
                                               const QString &rootPath, bool withinTransaction)
{
    const QString searchPath = relativeSearchPath(path, rootPath, m_rules);
    // Without a search entry there is no entry_id to store, so the call ends without writing or
    // deleting anything.
    const std::optional<qint64> found = SearchEntryStore::entryIdForPath(m_database, searchPath);
    if (!found) {
        return;
    }
    const qint64 entryId = *found;
    // SQLite refuses BEGIN inside an open transaction, so a caller that already has one must pass
    // false and commit the rows itself.
    if (!withinTransaction) {
        writeCards(cards, entryId, searchPath);
        return;
    }
    // IMMEDIATE takes the write lock at once instead of at the first write, so a conflict with
    // another writer shows before any row is touched.
    m_database.exec(QStringLiteral("BEGIN IMMEDIATE;"));
    commitSearchTransaction(m_database,
                            [&] { writeCards(cards, entryId, searchPath); });
}

// Records the reviews, removes the note's old rows, then inserts the new ones. The surrounding
// transaction is what keeps a failure halfway from leaving the note with only part of its rows.
void SrsCardIndexStore::writeCards(const QList<SrsCard> &cards, qint64 entryId,
                                   const QString &searchPath)
{
    for (const SrsCard &card : cards) {
        importReviewEventFromCardTag(card, searchPath);
    }
    deleteForFile(searchPath);
    // The delete has already run, so a note that lost its last card keeps no rows.
    if (cards.isEmpty()) {
        return;
    }
    MkSqliteStatementLease lease = m_database.prepareKept(QStringLiteral(
        "INSERT INTO srs_cards(entry_id, card_id, file_path, line_index, front, back, heading, "
        "due_date, reviewed_at, offset, model, state) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
    MkSqliteStatement &insert = *lease;
    for (const SrsCard &card : cards) {
        const ReviewSchedule &schedule = card.schedule();
        // Parameters follow the INSERT list and count from 1, unlike the columns read back in
        // srsCardFromRow: card_id is 2 and file_path 3 here, but 1 and 0 there.
        insert.bindInt64(1, entryId);
        bindOptionalText(insert, 2, card.id());
        insert.bindText(3, searchPath);
        insert.bindInt64(4, card.lineIndex());
        insert.bindText(5, card.front());
        insert.bindText(6, card.back());
        bindOptionalText(insert, 7, card.heading());
        bindOptionalText(insert, 8, schedule.due() ? std::optional(formatSrsDate(*schedule.due()))
                                                   : std::nullopt);
        bindOptionalText(insert, 9,
                         schedule.reviewedAt() ? std::optional(formatSrsDate(*schedule.reviewedAt()))
                                               : std::nullopt);
        if (schedule.offset()) {
            insert.bindInt64(10, *schedule.offset());
        } else {
            insert.bindNull(10);
        }
        bindOptionalText(insert, 11, schedule.model());
        bindOptionalText(insert, 12,
                         schedule.state().isEmpty()
                             ? std::nullopt
                             : std::optional(SrsCardTagCodec::formatState(schedule.state())));
        insert.run();
        // A statement that has run must be reset before SQLite accepts the bindings of the next
        // card.
        insert.reset();
    }
}

void SrsCardIndexStore::importReviewEventFromCardTag(const SrsCard &card,
                                                     const QString &searchPath)
{
    const ReviewSchedule &schedule = card.schedule();
    // A history entry needs an id, both dates, a model and a state; only the offset may be
    // missing. A new card that was never reviewed therefore adds nothing.
    if (!card.id() || card.id()->isEmpty() || !schedule.reviewedAt() || !schedule.due()
        || !schedule.model() || schedule.state().isEmpty()) {
        return;
    }
    std::optional<SrsReviewEvent> event;
    try {
        event.emplace(*card.id(), searchPath, *schedule.reviewedAt(), *schedule.due(),
                      schedule.offset(), *schedule.model(), schedule.state());
    } catch (const SrsReviewEventFieldException &) {
        // A link whose schedule is no valid review (a state of the unrated code, say) still
        // indexes its card; it just adds nothing to the history.
        return;
    }
    m_reviews.recordSrsReviewEvent(*event);
}

void SrsCardIndexStore::deleteForFile(const QString &relativePath)
{
    MkSqliteStatementLease remove =
        m_database.prepareKept(QStringLiteral("DELETE FROM srs_cards WHERE file_path = ?;"));
    remove->bindText(1, relativePath);
    remove->run();
}

void SrsCardIndexStore::clear()
{
    m_database.exec(QStringLiteral("DELETE FROM srs_cards;"));
}

SrsCard SrsCardIndexStore::srsCardFromRow(const MkSqliteStatement &row)
{
    std::optional<qint64> offset;
    if (!row.isNull(8)) {
        offset = row.columnInt64(8);
    }
    // A state that is missing or cannot be parsed becomes an empty list, so the card still loads.
    const QList<double> state = SrsCardTagCodec::parseState(storedText(row, 10)).value_or(QList<double>{});
    ReviewSchedule schedule(storedText(row, 9), storedDate(row, 6), storedDate(row, 7), offset,
                            state);
    // The literals 1, false and false have no column behind them and are the same for every card
    // read here.
    return SrsCard(storedText(row, 1), row.columnText(0), row.columnText(3), row.columnText(4),
                   row.columnInt64(2), storedText(row, 5), 1, false, false, std::move(schedule));
}

QList<SrsCard> SrsCardIndexStore::loadCards(const QString &sql, const DueRule *rule)
{
    // A rule is passed only with SQL that contains kDueCondition; the other queries have no
    // parameters to bind.
    MkSqliteStatement select = m_database.prepare(sql);
    if (rule) {
        rule->bind(select);
    }
    QList<SrsCard> cards;
    while (select.step()) {
        cards.append(withEffectiveModelV13Due(srsCardFromRow(select)));
    }
    return cards;
}

QList<SrsCard> SrsCardIndexStore::loadAllSrsCards()
{
    return loadCards(kCardColumns + QStringLiteral(" ORDER BY file_path, line_index;"), nullptr);
}

QList<SrsCard> SrsCardIndexStore::loadDueSrsCards()
{
    const DueRule rule = dueRule();
    QList<SrsCard> cards = loadCards(
        kCardColumns + QStringLiteral(" WHERE ") + kDueCondition
            + QStringLiteral(" ORDER BY due_date IS NOT NULL, due_date, file_path, line_index;"),
        &rule);
    // SQL sorted by the stored due text, but loadCards may have capped the date, so the order is
    // made again from the cards. On 10 March 2025 a card stored as due on 1 May and capped to 2
    // March must come before one due on 5 March. Cards without a due date stay in front, and path
    // and line break ties.
    std::stable_sort(cards.begin(), cards.end(), [](const SrsCard &a, const SrsCard &b) {
        const std::optional<MkDateTime> &dueA = a.schedule().due();
        const std::optional<MkDateTime> &dueB = b.schedule().due();
        if (dueA.has_value() != dueB.has_value()) {
            return !dueA.has_value();
        }
        if (dueA && *dueA != *dueB) {
            return *dueA < *dueB;
        }
        if (a.filePath() != b.filePath()) {
            return a.filePath() < b.filePath();
        }
        return a.lineIndex() < b.lineIndex();
    });
    return cards;
}

// Counts in SQL without building cards. A note with five cards, two of them due, gives 5 and 2; a
// note without cards has no rows and is absent from the list.
QList<SrsCardFileStat> SrsCardIndexStore::loadSrsCardFiles()
{
    const DueRule rule = dueRule();
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT file_path, COUNT(*) AS total_count, SUM(CASE WHEN ")
        + kDueCondition
        + QStringLiteral(" THEN 1 ELSE 0 END) AS due_count FROM srs_cards GROUP BY file_path "
                         "ORDER BY file_path;"));
    rule.bind(select);
    QList<SrsCardFileStat> files;
    while (select.step()) {
        files.append(SrsCardFileStat{select.columnText(0), int(select.columnInt64(1)),
                                     int(select.columnInt64(2))});
    }
    return files;
}

SrsCardCacheStats SrsCardIndexStore::loadSrsCardStats()
{
    const DueRule rule = dueRule();
    MkSqliteStatement select = m_database.prepare(
        QStringLiteral("SELECT COUNT(*) AS total_count, SUM(CASE WHEN ") + kDueCondition
        + QStringLiteral(" THEN 1 ELSE 0 END) AS due_count FROM srs_cards;"));
    rule.bind(select);
    // An aggregate without GROUP BY gives exactly one row even for an empty table, so the result
    // of step needs no test.
    select.step();
    // An empty table sums to NULL, which reads as 0.
    return SrsCardCacheStats{int(select.columnInt64(0)), int(select.columnInt64(1))};
}

QList<SrsCardIdCollision> SrsCardIndexStore::loadSrsCardIdCollisions()
{
    QList<SrsCardIdCollision> groups;
    // Maps an id to its index in groups. Indexes stay valid while the list grows; pointers into it
    // might not.
    QHash<QString, qsizetype> positions;
    // Only the rows of shared ids, found on the card-id index: a review start asks this of a
    // workspace whose ids are nearly all unique.
    const QList<SrsCard> shared = loadCards(
        kCardColumns
            + QStringLiteral(" WHERE card_id IN (SELECT card_id FROM srs_cards WHERE card_id IS "
                             "NOT NULL AND card_id <> '' GROUP BY card_id HAVING COUNT(*) > 1) "
                             "ORDER BY file_path, line_index;"),
        nullptr);
    for (const SrsCard &card : shared) {
        if (!card.id() || card.id()->isEmpty()) {
            continue;
        }
        const auto found = positions.constFind(*card.id());
        if (found == positions.cend()) {
            // The size before the append is the index the new group will get. Rows with the ids b,
            // a, b, a make b group 0 and a group 1, with two cards each, and the final sort
            // returns a before b.
            positions.insert(*card.id(), groups.size());
            groups.append(SrsCardIdCollision{*card.id(), {card}});
        } else {
            groups[*found].occurrences.append(card);
        }
    }
    QList<SrsCardIdCollision> collisions;
    for (SrsCardIdCollision &group : groups) {
        if (group.occurrences.size() >= 2) {
            collisions.append(std::move(group));
        }
    }
    std::sort(collisions.begin(), collisions.end(),
              [](const SrsCardIdCollision &a, const SrsCardIdCollision &b) {
                  return a.cardId < b.cardId;
              });
    return collisions;
}

// Looks for another row with the same id, in another note or on another line of this one, so two
// copies within one note count too. The path is compared as text and must have the stored
// workspace-relative form. One match is enough, so no cards are loaded.
bool SrsCardIndexStore::hasSrsCardIdCollisionForFile(const QString &relativePath)
{
    MkSqliteStatement select = m_database.prepare(QStringLiteral(
        "SELECT 1 FROM srs_cards AS target WHERE target.file_path = ? "
        "AND target.card_id IS NOT NULL AND target.card_id <> '' AND EXISTS ("
        "SELECT 1 FROM srs_cards AS other WHERE other.card_id = target.card_id "
        "AND (other.file_path <> target.file_path OR other.line_index <> target.line_index)) "
        "LIMIT 1;"));
    select.bindText(1, relativePath);
    return select.step();
}
