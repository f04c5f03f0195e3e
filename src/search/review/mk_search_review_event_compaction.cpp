// The compaction of the review-event table: every layout that older versions wrote is copied
// into the current one. Rows whose values do not convert are dropped without a message.

#include "foundation/mk_exceptions.h"
#include "foundation/mk_sqlite_database.h"
#include "search/index/mk_search_schema_support.h"
#include "srs/review_events/mk_review_state_text.h"
#include "srs/scheduling/mk_review_time.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <optional>

namespace {

// The table shapes that can be told apart by column names. detectLayout picks one and convertRow
// reads each in its own way; for unknown no row is copied.
enum class CompactedLayout
{
    current,
    compactWithLastDue,
    genericState,
    easeFactor,
    unknown,
};

// One value of an old row, as SQLite stored it.
struct CompactionValue
{
    // Tells which of the members below was filled; the others keep their defaults. A column that
    // does not exist and a stored NULL both leave it at null.
    MkSqliteColumnType type = MkSqliteColumnType::null;
    std::int64_t integer = 0;
    double real = 0;
    QString text;

    // Stored text only: a number is not turned into text, so a numeric id or path counts as
    // absent.
    std::optional<QString> asText() const
    {
        return type == MkSqliteColumnType::text ? std::optional<QString>(text) : std::nullopt;
    }
    // Integers and reals only. Text that looks like a number gives none here; migrationRating
    // parses such text itself.
    std::optional<double> asNumber() const
    {
        if (type == MkSqliteColumnType::integer) {
            return double(integer);
        }
        if (type == MkSqliteColumnType::real) {
            return real;
        }
        return std::nullopt;
    }
};

// Reads the row the statement currently stands on, by column name. It keeps references to the
// statement and the column map, so it must not outlive either, and its values change with the next
// step.
class CompactionRow
{
public:
    CompactionRow(const MkSqliteStatement &statement, const QHash<QString, int> &columns)
        : m_statement(statement), m_columns(columns)
    {
    }

    bool has(const QString &column) const { return m_columns.contains(column); }
    CompactionValue value(const QString &column) const
    {
        CompactionValue value;
        const auto found = m_columns.constFind(column);
        if (found == m_columns.cend()) {
            // An absent column reads like NULL, so callers need no separate check before asking
            // for it.
            return value;
        }
        value.type = m_statement.columnType(*found);
        switch (value.type) {
        case MkSqliteColumnType::integer:
            value.integer = m_statement.columnInt64(*found);
            break;
        case MkSqliteColumnType::real:
            value.real = m_statement.columnDouble(*found);
            break;
        case MkSqliteColumnType::text:
            value.text = m_statement.columnText(*found);
            break;
        // Other types, such as a blob, keep their type but carry no value, so asText and asNumber
        // both give none.
        default:
            break;
        }
        return value;
    }

private:
    const MkSqliteStatement &m_statement;
    const QHash<QString, int> &m_columns;
};

bool hasAll(const QStringList &columns, const QStringList &wanted)
{
    for (const QString &name : wanted) {
        if (!columns.contains(name)) {
            return false;
        }
    }
    return true;
}

// Extra columns do not matter, only missing ones, so the order of the checks decides when several
// sets fit: a table with both "offset" and "last_due" is read as current, and its stored offset is
// used instead of a derived one.
CompactedLayout detectLayout(const QStringList &columns)
{
    if (hasAll(columns, {QStringLiteral("id"), QStringLiteral("path"), QStringLiteral("at"),
                         QStringLiteral("due"), QStringLiteral("offset"), QStringLiteral("model"),
                         QStringLiteral("state")})) {
        return CompactedLayout::current;
    }
    if (hasAll(columns, {QStringLiteral("id"), QStringLiteral("path"), QStringLiteral("at"),
                         QStringLiteral("due"), QStringLiteral("last_due"),
                         QStringLiteral("model"), QStringLiteral("state")})) {
        return CompactedLayout::compactWithLastDue;
    }
    if (hasAll(columns, {QStringLiteral("card_id"), QStringLiteral("file_path"),
                         QStringLiteral("reviewed_at"), QStringLiteral("previous_due_date"),
                         QStringLiteral("next_model"), QStringLiteral("next_due_date"),
                         QStringLiteral("next_state")})) {
        return CompactedLayout::genericState;
    }
    if (hasAll(columns, {QStringLiteral("card_id"), QStringLiteral("file_path"),
                         QStringLiteral("reviewed_at"), QStringLiteral("rating"),
                         QStringLiteral("scheduled_due_date"), QStringLiteral("next_due_date"),
                         QStringLiteral("next_interval"), QStringLiteral("next_ease_factor")})) {
        return CompactedLayout::easeFactor;
    }
    return CompactedLayout::unknown;
}

// Dates stored as numbers, or as text that does not parse as ISO 8601, give none. For the review
// instant and the due date that costs the row; for the earlier due date it costs only the offset.
std::optional<MkDateTime> migrationDate(const CompactionValue &value)
{
    const std::optional<QString> text = value.asText();
    if (!text) {
        return std::nullopt;
    }
    const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(*text);
    return parsed ? std::optional<MkDateTime>(canonicalReviewInstant(*parsed)) : std::nullopt;
}

// Derives the offset that older layouts did not store, from the review instant and the due date
// that applied before the review. None is a valid outcome and is stored as NULL.
std::optional<qint64> migrationReviewOffset(const MkDateTime &reviewedAt,
                                            const CompactionValue &otherDate)
{
    const std::optional<MkDateTime> other = migrationDate(otherDate);
    return other ? std::optional<qint64>(localReviewDayOffset(reviewedAt, *other)) : std::nullopt;
}

std::optional<double> parseDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Accepts a rating as a number, as numeric text or as a name, in that order. Text that parses as a
// number is decided by its code alone and is not tried as a name afterwards.
std::optional<SrsRating> migrationRating(const CompactionValue &value)
{
    if (const std::optional<double> number = value.asNumber()) {
        return srsRatingFromCode(*number);
    }
    const std::optional<QString> text = value.asText();
    if (!text) {
        return std::nullopt;
    }
    if (const std::optional<double> number = parseDecimal(*text)) {
        return srsRatingFromCode(*number);
    }
    return srsRatingFromName(*text);
}

std::optional<QList<double>> migrationState(const CompactionValue &value)
{
    const std::optional<QString> text = value.asText();
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return mkParseReviewStateText(*text);
}

// The review instant plus whole days of 24 hours; none when the sum leaves the time type's range.
std::optional<MkDateTime> addWholeDays(const MkDateTime &reviewedAt, double days)
{
    // The fraction is cut off, not rounded: 2.9 days count as 2, and -0.5 becomes zero and passes.
    const double whole = std::trunc(days);
    constexpr double kMaxDays = double(MkDateTime::kMaxMicrosecondsSinceEpoch / kMkMicrosecondsPerDay);
    // The negated comparison refuses NaN together with negative numbers, and the upper bound
    // refuses infinity before the conversion to an integer.
    if (!(whole >= 0) || whole > 2 * kMaxDays) {
        return std::nullopt;
    }
    const qint64 micros = reviewedAt.microsecondsSinceEpoch() + qint64(whole) * kMkMicrosecondsPerDay;
    if (micros > MkDateTime::kMaxMicrosecondsSinceEpoch) {
        return std::nullopt;
    }
    return MkDateTime::fromMicrosecondsSinceEpoch(micros, true);
}

// A converted row in the terms of the current table. convertRow builds it only once everything
// except the offset is known to be present.
struct CompactedEvent
{
    QString id;
    QString path;
    MkDateTime at;
    MkDateTime due;
    std::optional<qint64> offset;
    QString model;
    QList<double> state;
};

// Reads the key fields first, then lets the layout fill due, offset, model and state, and checks
// those four together at the end. Each branch may therefore leave a value unset; whatever is
// required and still unset drops the row.
std::optional<CompactedEvent> convertRow(CompactedLayout layout, const CompactionRow &row)
{
    // The two compact layouts share the short names id, path and at; the two others use card_id,
    // file_path and reviewed_at.
    const bool compact = layout == CompactedLayout::current
                      || layout == CompactedLayout::compactWithLastDue;
    const std::optional<QString> id = row.value(compact ? QStringLiteral("id")
                                                        : QStringLiteral("card_id")).asText();
    const std::optional<QString> path =
        row.value(compact ? QStringLiteral("path") : QStringLiteral("file_path")).asText();
    const std::optional<MkDateTime> at =
        migrationDate(row.value(compact ? QStringLiteral("at") : QStringLiteral("reviewed_at")));
    if (!id || id->isEmpty() || !path || path->isEmpty() || !at) {
        return std::nullopt;
    }
    std::optional<MkDateTime> due;
    std::optional<qint64> offset;
    std::optional<QString> model;
    std::optional<QList<double>> state;
    switch (layout) {
    case CompactedLayout::current: {
        due = migrationDate(row.value(QStringLiteral("due")));
        const CompactionValue stored = row.value(QStringLiteral("offset"));
        // Any other stored type leaves the offset unset, which does not cost the row.
        if (stored.type == MkSqliteColumnType::integer) {
            offset = stored.integer;
        }
        model = row.value(QStringLiteral("model")).asText();
        state = migrationState(row.value(QStringLiteral("state")));
        break;
    }
    case CompactedLayout::compactWithLastDue:
        due = migrationDate(row.value(QStringLiteral("due")));
        offset = migrationReviewOffset(*at, row.value(QStringLiteral("last_due")));
        model = row.value(QStringLiteral("model")).asText();
        state = migrationState(row.value(QStringLiteral("state")));
        break;
    case CompactedLayout::genericState: {
        due = migrationDate(row.value(QStringLiteral("next_due_date")));
        offset = migrationReviewOffset(*at, row.value(QStringLiteral("previous_due_date")));
        model = row.value(QStringLiteral("next_model")).asText();
        const std::optional<QList<double>> next =
            migrationState(row.value(QStringLiteral("next_state")));
        // detectLayout does not ask for a rating column in this layout, so it may be absent. The
        // state then stays unset and the row is dropped below.
        const std::optional<SrsRating> rating =
            row.has(QStringLiteral("rating")) ? migrationRating(row.value(QStringLiteral("rating")))
                                              : std::nullopt;
        // The first number of a state is the rating code, so the state is taken only when it
        // agrees with the rating column: a state starting with 3 beside a rating of code 1 is
        // refused.
        if (next && !next->isEmpty() && rating && next->first() == srsRatingCode(*rating)) {
            state = next;
        }
        break;
    }
    case CompactedLayout::easeFactor: {
        due = migrationDate(row.value(QStringLiteral("next_due_date")));
        // Without a readable due date it is rebuilt from the interval: 3.7 days after the review
        // becomes exactly 3 times 24 hours after it.
        if (!due) {
            if (const std::optional<double> interval =
                    row.value(QStringLiteral("next_interval")).asNumber()) {
                due = addWholeDays(*at, *interval);
            }
        }
        offset = migrationReviewOffset(*at, row.value(QStringLiteral("scheduled_due_date")));
        // The columns this layout is recognised by include no model, so every row gets this fixed
        // one.
        model = QStringLiteral("1.1");
        const std::optional<SrsRating> rating = migrationRating(row.value(QStringLiteral("rating")));
        const std::optional<double> ease = row.value(QStringLiteral("next_ease_factor")).asNumber();
        if (rating && ease && std::isfinite(*ease)) {
            // The rating code must come first, since the check below reads the first number as a
            // rating. An infinite or NaN ease leaves the state unset.
            state = QList<double>{double(srsRatingCode(*rating)), *ease};
        }
        break;
    }
    case CompactedLayout::unknown:
        return std::nullopt;
    }
    // Applies to all layouts alike: only the offset may be missing, and the state has to start
    // with a number that is a valid rating code.
    if (!due || !model || model->isEmpty() || !state || state->isEmpty()
        || !srsRatingFromCode(state->first())) {
        return std::nullopt;
    }
    QString portablePath = *path;
    // Paths written with backslashes get the "/" form; the key is id and instant, so this cannot
    // make two rows collide.
    portablePath.replace(u'\\', u'/');
    return CompactedEvent{*id, portablePath, *at, *due, offset, *model, *state};
}

} // namespace

// Moves the old table aside, creates the current one under the original name, copies what converts
// and drops the old table. The table srs_review_events has to exist, or the rename fails.
void mk_search_schema::compactSrsReviewEventsTable(MkSqliteDatabase &database)
{
    // A leftover table of the same name would make the rename fail, so it goes first. The new
    // primary key allows one event per card id and instant.
    database.exec(QStringLiteral(
        "DROP TABLE IF EXISTS srs_review_events_before_v19;"
        "ALTER TABLE srs_review_events RENAME TO srs_review_events_before_v19;"
        "CREATE TABLE srs_review_events ("
        "id TEXT NOT NULL, path TEXT NOT NULL, at TEXT NOT NULL, due TEXT NOT NULL, "
        "offset INTEGER, model TEXT NOT NULL, state TEXT NOT NULL, "
        "PRIMARY KEY(id, at)) WITHOUT ROWID;"));
    // The columns are read from the renamed table; the new one would show the current layout
    // whatever the old rows look like.
    const CompactedLayout layout =
        detectLayout(tableColumns(database, QStringLiteral("srs_review_events_before_v19")));
    // For an unknown layout the copy is skipped, and the old rows go with the table dropped at the
    // end.
    if (layout != CompactedLayout::unknown) {
        MkSqliteStatement select =
            database.prepare(QStringLiteral("SELECT * FROM srs_review_events_before_v19;"));
        // SELECT * returns the columns in the old table's own order, which differs by layout, so
        // positions are looked up by name.
        QHash<QString, int> columns;
        for (int column = 0; column < select.columnCount(); ++column) {
            columns.insert(select.columnName(column), column);
        }
        // Two old rows can end up with the same id and instant once their dates are canonical.
        // REPLACE lets the one read later win where a plain INSERT would fail.
        MkSqliteStatement insert = database.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO srs_review_events(id, path, at, due, offset, model, state) "
            "VALUES (?, ?, ?, ?, ?, ?, ?);"));
        while (select.step()) {
            const std::optional<CompactedEvent> event =
                convertRow(layout, CompactionRow(select, columns));
            if (!event) {
                continue;
            }
            insert.bindText(1, event->id);
            insert.bindText(2, event->path);
            insert.bindText(3, event->at.toIso8601String());
            insert.bindText(4, event->due.toIso8601String());
            if (event->offset) {
                insert.bindInt64(5, *event->offset);
            } else {
                // SQLite keeps bindings across a reset, so the null is bound explicitly; otherwise
                // the offset of an earlier row could carry over.
                insert.bindNull(5);
            }
            insert.bindText(6, event->model);
            insert.bindText(7, mkReviewStateJson(event->state));
            insert.run();
            insert.reset();
        }
    }
    // Both statements have gone out of scope by now. SQLite refuses to drop a table while a SELECT
    // on it is still open.
    database.exec(QStringLiteral("DROP TABLE srs_review_events_before_v19;"));
}
