// The import of an earlier release's review history: every legacy search database is read (never
// written), each review is converted to the current event row, and the rows are merged into the
// current search database of their workspace with the retention cut-off and the imported ids.

#include "config/mk_app_config.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "foundation/mk_paths.h"
#include "foundation/mk_sqlite_database.h"
#include "persistence/mk_storage_format_versions.h"
#include "srs/review_events/mk_review_state_text.h"
#include "srs/scheduling/mk_review_time.h"
#include "srs/scheduling/mk_srs_rating.h"
#include "startup/mk_windows_legacy_storage_migration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// The same file name is used on both sides: for the databases looked up under the legacy search
// root and for the target that mergeLegacyReviewHistoryUnderLeases builds per workspace.
const QString kLegacyDatabaseName = QStringLiteral("notes_fts.sqlite");
// These metadata keys are read from the source databases and written to the target, so changing
// one would orphan values already stored under it.
const QString kCutoffKey = QStringLiteral("srs.review-events.retention-cutoff.v1");
const QString kContentIdsKey = QStringLiteral("local.review-events.imported-content.v1");
const QString kItemIdsKey = QStringLiteral("onedrive.review-events.imported-items.v1");
// Version 1 content ids carry no source, so they are filed under this map key. If the merged
// result becomes version 2, the key is written out as a source of its own.
const QString kVersionOneSource = QStringLiteral(".");

// One value of a legacy row, as SQLite stored it.
struct LegacyReviewValue
{
    // A default-constructed value is an SQL NULL, which legacyOffset relies on when it returns an
    // empty result.
    MkSqliteColumnType type = MkSqliteColumnType::null;
    std::int64_t integer = 0;
    double real = 0;
    // Filled for text and for blob values; `type` tells the two apart when the value is bound
    // again.
    QString text;

    static LegacyReviewValue ofText(QString value)
    {
        LegacyReviewValue result;
        result.type = MkSqliteColumnType::text;
        result.text = std::move(value);
        return result;
    }
    static LegacyReviewValue ofInteger(std::int64_t value)
    {
        LegacyReviewValue result;
        result.type = MkSqliteColumnType::integer;
        result.integer = value;
        return result;
    }
    // Goes by storage class alone: the text "3" yields none here, so a caller that accepts numbers
    // in text form has to parse them itself.
    std::optional<double> number() const
    {
        if (type == MkSqliteColumnType::integer) {
            return double(integer);
        }
        if (type == MkSqliteColumnType::real) {
            return real;
        }
        return std::nullopt;
    }
    std::optional<QString> textValue() const
    {
        return type == MkSqliteColumnType::text ? std::optional<QString>(text) : std::nullopt;
    }
    // NULL comes out as the word "null", which suits error messages. Callers that parse the result
    // must test for NULL first.
    QString displayText() const
    {
        switch (type) {
        case MkSqliteColumnType::integer:
            return QString::number(integer);
        case MkSqliteColumnType::real:
            return QString::number(real);
        case MkSqliteColumnType::text:
        case MkSqliteColumnType::blob:
            return text;
        case MkSqliteColumnType::null:
            return QStringLiteral("null");
        }
        return {};
    }
    // Writes the value back with the storage class it was read with. `index` is the SQLite
    // parameter number, which starts at 1.
    void bind(MkSqliteStatement &statement, int index) const
    {
        switch (type) {
        case MkSqliteColumnType::integer:
            statement.bindInt64(index, integer);
            break;
        case MkSqliteColumnType::real:
            statement.bindDouble(index, real);
            break;
        case MkSqliteColumnType::text:
            statement.bindText(index, text);
            break;
        case MkSqliteColumnType::blob:
            statement.bindBlob(index, text.toUtf8());
            break;
        case MkSqliteColumnType::null:
            statement.bindNull(index);
            break;
        }
    }
};

// Asks for the column type before fetching, because SQLite converts a value to whatever type is
// requested and the original class would be lost. The result holds its own data, so it stays
// usable after the statement steps on.
LegacyReviewValue readLegacyValue(const MkSqliteStatement &statement, int column)
{
    LegacyReviewValue value;
    value.type = statement.columnType(column);
    switch (value.type) {
    case MkSqliteColumnType::integer:
        value.integer = statement.columnInt64(column);
        break;
    case MkSqliteColumnType::real:
        value.real = statement.columnDouble(column);
        break;
    case MkSqliteColumnType::text:
    case MkSqliteColumnType::blob:
        value.text = statement.columnText(column);
        break;
    case MkSqliteColumnType::null:
        break;
    }
    return value;
}

// The seven values of one row in the order id, path, at, due, offset, model, state.
struct LegacyReviewEvent
{
    QList<LegacyReviewValue> values;
    // The instant whose text is the third entry of `values`. Keeping it as a time lets the merge
    // compare it with the cut-off without parsing again.
    MkDateTime reviewedAt;
};

using LegacyIdsBySource = QMap<QString, QSet<QString>>;

// Imported content ids grouped by source. `versionTwo` decides which JSON shape mergeReviewSources
// writes, since version 1 has no room for sources.
struct LegacyContentIds
{
    LegacyIdsBySource sources;
    bool versionTwo = false;
};

// Everything taken from one source database, held in memory so that reading the sources is
// finished before the target is opened.
struct LegacyReviewSnapshot
{
    QList<LegacyReviewEvent> events;
    std::optional<MkDateTime> reviewCutoff;
    LegacyContentIds contentIds;
    QSet<QString> itemIds;
};

// The table shapes that can be converted, recognised by their column names in
// readLegacyReviewSnapshot.
enum class LegacyReviewLayout
{
    compact,
    generic,
    legacy,
};

// The order is shared with the values of LegacyReviewEvent and with the parameters of the INSERT
// in mergeReviewSources, so the three have to change together.
const QStringList &compactColumns()
{
    static const QStringList columns{"id", "path", "at", "due", "offset", "model", "state"};
    return columns;
}

// convertLegacyRow finds a column by its position in this list. A name it asks for must therefore
// be listed here, or the lookup gives -1.
const QStringList &genericColumns()
{
    static const QStringList columns{
        "card_id",        "file_path",         "line_index",           "front",
        "heading",        "reviewed_at",       "rating",               "action",
        "previous_model", "previous_due_date", "previous_reviewed_at", "previous_state",
        "next_model",     "next_due_date",     "next_reviewed_at",     "next_state",
        "session_started_at", "session_mode"};
    return columns;
}

// This shape has no model or state column; convertLegacyRow builds both, the state from the rating
// and `next_ease_factor`.
const QStringList &legacyColumns()
{
    static const QStringList columns{
        "card_id",           "file_path",     "line_index",           "front",
        "heading",           "scheduled_due_date", "reviewed_at",     "rating",
        "action",            "previous_interval", "previous_ease_factor", "next_due_date",
        "next_interval",     "next_ease_factor", "session_started_at", "session_mode"};
    return columns;
}

const QStringList &layoutColumns(LegacyReviewLayout layout)
{
    switch (layout) {
    case LegacyReviewLayout::compact:
        return compactColumns();
    case LegacyReviewLayout::generic:
        return genericColumns();
    case LegacyReviewLayout::legacy:
        return legacyColumns();
    }
    // Reached only by a value outside the enumerators, as the switch returns for each of them.
    return compactColumns();
}

// Table_info returns no rows for a table that does not exist, so an empty list means "no such
// table". readLegacyReviewSnapshot uses that to detect a database without metadata.
QStringList legacyTableColumns(MkSqliteDatabase &database, const QString &pragma)
{
    QStringList names;
    MkSqliteStatement statement = database.prepare(pragma);
    int nameColumn = -1;
    for (int column = 0; column < statement.columnCount(); ++column) {
        if (statement.columnName(column) == QLatin1String("name")) {
            nameColumn = column;
        }
    }
    while (statement.step()) {
        names.append(statement.columnText(nameColumn));
    }
    return names;
}

// Additional columns and a different column order are accepted; only a missing name makes a layout
// unsuitable.
bool containsAllColumns(const QStringList &columns, const QStringList &wanted)
{
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const QString &name) { return columns.contains(name); });
}

// None means that the key has no row. The table itself must exist, or preparing the query fails.
std::optional<QString> readMetadataValue(MkSqliteDatabase &database, const QString &key)
{
    MkSqliteStatement statement =
        database.prepare(QStringLiteral("SELECT value FROM search_metadata WHERE key = ?;"));
    statement.bindText(1, key);
    if (!statement.step()) {
        return std::nullopt;
    }
    return statement.columnText(0);
}

// Inserts the key or replaces its value, so callers need not know whether it was there. It opens
// no transaction and takes part in the caller's.
void writeMetadataValue(MkSqliteDatabase &database, const QString &key, const QString &value)
{
    MkSqliteStatement statement = database.prepare(QStringLiteral(
        "INSERT INTO search_metadata(key, value) VALUES (?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"));
    statement.bindText(1, key);
    statement.bindText(2, value);
    statement.run();
}

// A missing cut-off and an unreadable one both count as none, so a damaged value removes no
// reviews.
std::optional<MkDateTime> parseCutoff(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(*text);
    return parsed ? std::optional<MkDateTime>(parsed->toUtc()) : std::nullopt;
}

// Applies the same conversion that convertLegacyRow uses for `at`. The cut-off is compared with
// that column as text, so both must be written in the same form.
QString normalizedReviewTime(const MkDateTime &time)
{
    return canonicalReviewInstant(time).toIso8601String();
}

// Gives an object or none: absent, empty, malformed and non-object texts are all treated alike.
// Only format errors are absorbed; other exceptions pass through.
std::optional<MkJson> parseIdObject(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    try {
        MkJson json = mkJsonParse(*text, QStringLiteral("imported ids"));
        if (json.is_object()) {
            return json;
        }
    } catch (const MkFormatException &) {
        // Unreadable ids count as none.
    }
    return std::nullopt;
}

// Drops empty texts and elements that give no text, and the set folds duplicates: ["a", "", "a"]
// becomes just "a".
QSet<QString> nonEmptyTexts(const MkJson &list)
{
    QSet<QString> ids;
    for (const MkJson &element : list) {
        if (const std::optional<QString> id = mkJsonAsString(element); id && !id->isEmpty()) {
            ids.insert(*id);
        }
    }
    return ids;
}

// Accepts both stored shapes, a flat `contentIds` list for version 1 and a `sources` object for
// version 2. Any other version, or none, gives an empty result, so the ids of an unknown shape are
// not carried over.
LegacyContentIds parseContentIds(const std::optional<QString> &text)
{
    LegacyContentIds result;
    const std::optional<MkJson> json = parseIdObject(text);
    if (!json) {
        return result;
    }
    const std::optional<qint64> version = mkJsonInteger(*json, "version");
    if (version == 1) {
        if (const MkJson *list = mkJsonArray(*json, "contentIds")) {
            result.sources.insert(kVersionOneSource, nonEmptyTexts(*list));
        }
    } else if (version == 2) {
        if (const MkJson *sources = mkJsonObject(*json, "sources")) {
            result.versionTwo = true;
            // With {"a": ["x", ""], "b": 3}, source "a" gets the id "x" and "b" is skipped because
            // it is not an array.
            for (auto it = sources->begin(); it != sources->end(); ++it) {
                if (it.value().is_array()) {
                    result.sources[QString::fromStdString(it.key())].unite(nonEmptyTexts(it.value()));
                }
            }
        }
    }
    return result;
}

// Only version 1 exists for item ids here; another version or a missing list counts as no ids.
QSet<QString> parseItemIds(const std::optional<QString> &text)
{
    const std::optional<MkJson> json = parseIdObject(text);
    if (!json || mkJsonInteger(*json, "version") != 1) {
        return {};
    }
    const MkJson *list = mkJsonArray(*json, "itemIds");
    return list ? nonEmptyTexts(*list) : QSet<QString>();
}

// A QSet iterates in no fixed order. Sorting makes the same ids always produce the same stored
// text.
MkJson sortedIdList(const QSet<QString> &ids)
{
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    return mkJsonFromStringList(sorted);
}

// Empty or malformed text gives none. The caller still has to test the number for being finite.
std::optional<double> parseLegacyDecimal(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Accepts a rating stored as a number or as a name. A number that is no known code is refused
// rather than tried as a name, and NULL or a blob is refused too.
SrsRating legacyRatingCode(const LegacyReviewValue &value)
{
    if (const std::optional<double> number = value.number()) {
        if (const std::optional<SrsRating> rating = srsRatingFromCode(*number)) {
            return *rating;
        }
    } else if (const std::optional<QString> text = value.textValue()) {
        if (const std::optional<SrsRating> rating = srsRatingFromName(*text)) {
            return *rating;
        }
    }
    throw MkFormatException(QStringLiteral("Invalid legacy review rating \"") + value.displayText()
                            + QStringLiteral("\"."));
}

// The first number of a state is its rating code, and it is checked here. The returned list is
// never empty, so callers may use first() directly.
QList<double> reviewStateNumbers(const LegacyReviewValue &value)
{
    const std::optional<QString> text = value.textValue();
    if (!text || text->isEmpty()) {
        throw MkFormatException(QStringLiteral("Review history has no resulting state."));
    }
    const std::optional<QList<double>> state = mkParseReviewStateText(*text);
    if (!state || state->isEmpty() || !srsRatingFromCode(state->first())) {
        throw MkFormatException(QStringLiteral("Review history state is invalid."));
    }
    return *state;
}

// Only text can be a date here; a number in a date column counts as no date and is not read as a
// timestamp.
std::optional<MkDateTime> legacyDate(const LegacyReviewValue &value)
{
    const std::optional<QString> text = value.textValue();
    return text ? MkDateTime::parseIso8601(*text) : std::nullopt;
}

// Day offset between the review and the date it had been due. Without a readable earlier date the
// result is NULL, not 0, which would claim that the review was on time.
LegacyReviewValue legacyOffset(const MkDateTime &reviewedAt, const LegacyReviewValue &due)
{
    if (const std::optional<MkDateTime> earlier = legacyDate(due)) {
        return LegacyReviewValue::ofInteger(localReviewDayOffset(reviewedAt, *earlier));
    }
    return {};
}

// Turns backslashes into slashes, so "notes\a.md" is stored as "notes/a.md". Values that are not
// text pass unchanged.
LegacyReviewValue portablePath(LegacyReviewValue value)
{
    if (value.type == MkSqliteColumnType::text) {
        value.text.replace(u'\\', u'/');
    }
    return value;
}

// The review instant plus whole days of 24 hours, none for a negative count or a sum outside
// the time type's range (the addition would overflow).
std::optional<MkDateTime> legacyDueAfterInterval(const MkDateTime &reviewedAt,
                                                 const LegacyReviewValue &interval)
{
    const std::optional<double> days = interval.number();
    // The negated comparison also catches NaN, for which `>= 0` is false. Intervals stored as text
    // end here as well, because number() gives none for them.
    if (!days || !(*days >= 0) || !std::isfinite(*days)) {
        return std::nullopt;
    }
    // Part days are dropped: an interval of 2.9 puts the due time exactly 48 hours after the
    // review.
    const double whole = std::trunc(*days);
    const double maxDays = double(MkDateTime::kMaxMicrosecondsSinceEpoch) / kMkMicrosecondsPerDay;
    // This coarse limit keeps the cast and the product below within bounds; the exact check is
    // made on the sum. It is twice the range because a review before 1970 starts from a negative
    // count and can take a longer interval.
    if (whole > 2 * maxDays) {
        return std::nullopt;
    }
    const qint64 micros =
        reviewedAt.microsecondsSinceEpoch() + qint64(whole) * kMkMicrosecondsPerDay;
    if (micros > MkDateTime::kMaxMicrosecondsSinceEpoch) {
        return std::nullopt;
    }
    return MkDateTime::fromMicrosecondsSinceEpoch(micros, true);
}

// Turns the current row into the seven values of the compact layout, whatever layout it came from.
// A row that cannot be converted throws instead of being skipped, which ends the read of its
// database and so the merge of that workspace before its target is opened.
LegacyReviewEvent convertLegacyRow(LegacyReviewLayout layout, const MkSqliteStatement &row,
                                   const QString &databasePath)
{
    const QStringList &columns = layoutColumns(layout);
    // The position in the layout's list equals the result column only because the SELECT is built
    // from the same list.
    const auto value = [&](const char *name) {
        return readLegacyValue(row, int(columns.indexOf(QLatin1String(name))));
    };
    const LegacyReviewValue reviewText =
        value(layout == LegacyReviewLayout::compact ? "at" : "reviewed_at");
    // NULL reaches the parser as an empty text instead of the word "null" that displayText would
    // give.
    const QString timeText =
        reviewText.type == MkSqliteColumnType::null ? QString() : reviewText.displayText();
    const std::optional<MkDateTime> parsedTime = MkDateTime::parseIso8601(timeText);
    if (!parsedTime) {
        throw MkFormatException(QStringLiteral("Invalid legacy review timestamp in ")
                                + databasePath);
    }
    LegacyReviewEvent event;
    // Id and `at` together identify a review in the target, so differently written times have to
    // be brought to one form before they are compared or stored.
    event.reviewedAt = canonicalReviewInstant(*parsedTime);
    const LegacyReviewValue at = LegacyReviewValue::ofText(event.reviewedAt.toIso8601String());
    switch (layout) {
    // The columns already match the current row. Only the time is rewritten; the other values keep
    // their stored type and content.
    case LegacyReviewLayout::compact:
        event.values = {value("id"), value("path"), at,          value("due"),
                        value("offset"), value("model"), value("state")};
        break;
    case LegacyReviewLayout::generic: {
        const std::optional<MkDateTime> due = legacyDate(value("next_due_date"));
        const LegacyReviewValue model = value("next_model");
        // NULL and empty text are refused as a model. A model stored as a number passes and stays
        // a number.
        if (!due || model.type == MkSqliteColumnType::null || model.displayText().isEmpty()) {
            throw MkFormatException(
                QStringLiteral("Generic review history is missing its resulting schedule."));
        }
        const QList<double> state = reviewStateNumbers(value("next_state"));
        // The rating is stored twice in this layout, and the two must agree: a rating of 3 beside
        // a state that starts with 4 is refused. After this check the rating needs no place of its
        // own in the new row.
        if (state.first() != srsRatingCode(legacyRatingCode(value("rating")))) {
            throw MkFormatException(
                QStringLiteral("Generic review history rating does not match its state."));
        }
        // The offset is measured against the due date before this review, while `due` takes the
        // one after it. The state is written anew from its parsed numbers, so its text form does
        // not depend on the source.
        event.values = {value("card_id"),
                        portablePath(value("file_path")),
                        at,
                        LegacyReviewValue::ofText(normalizedReviewTime(*due)),
                        legacyOffset(event.reviewedAt, value("previous_due_date")),
                        model,
                        LegacyReviewValue::ofText(mkReviewStateJson(state))};
        break;
    }
    case LegacyReviewLayout::legacy: {
        std::optional<MkDateTime> due = legacyDate(value("next_due_date"));
        // The stored due date wins. The interval is used only when that date is absent or
        // unreadable.
        if (!due) {
            due = legacyDueAfterInterval(event.reviewedAt, value("next_interval"));
        }
        if (!due) {
            throw MkFormatException(
                QStringLiteral("Legacy review history is missing its resulting due time."));
        }
        const SrsRating rating = legacyRatingCode(value("rating"));
        const LegacyReviewValue easeValue = value("next_ease_factor");
        // Applies only when the ease column is NULL; a value that is present but unreadable is
        // refused below and does not fall back to this.
        std::optional<double> ease = 2.5;
        if (easeValue.type != MkSqliteColumnType::null) {
            // An ease kept as text is accepted too: "2.3" becomes 2.3, while "abc" becomes none
            // and is refused by the next check.
            ease = easeValue.number() ? easeValue.number()
                                      : parseLegacyDecimal(easeValue.displayText());
        }
        // Infinity and NaN have no JSON form, so they must not get into the state text.
        if (!ease || !std::isfinite(*ease)) {
            throw MkFormatException(QStringLiteral("Review history state is invalid."));
        }
        // Rows of this layout name no model, so all of them get "1.1". The state has two numbers,
        // the rating code and the ease: a row with code 3 and a NULL ease gets 3 and 2.5.
        event.values = {value("card_id"),
                        portablePath(value("file_path")),
                        at,
                        LegacyReviewValue::ofText(normalizedReviewTime(*due)),
                        legacyOffset(event.reviewedAt, value("scheduled_due_date")),
                        LegacyReviewValue::ofText(QStringLiteral("1.1")),
                        LegacyReviewValue::ofText(
                            mkReviewStateJson({double(srsRatingCode(rating)), *ease}))};
        break;
    }
    }
    return event;
}

// Runs `work` inside "BEGIN…COMMIT", rolling back and raising on any failure.
template <typename Work>
void inLegacyTransaction(MkSqliteDatabase &database, const QString &begin, Work work)
{
    // Stands outside the guarded part: if BEGIN itself fails, there is no transaction to roll back
    // and the error goes straight to the caller.
    database.exec(begin);
    mkCommitOrRollBack(database, work);
}

// Reads one source database completely or throws. Events and metadata are read in one transaction,
// so they belong to the same state of the file even if another process writes to it meanwhile.
LegacyReviewSnapshot readLegacyReviewSnapshot(const QString &path)
{
    MkSqliteDatabase database(path, MkSqliteDatabase::OpenMode::readOnly);
    // Waits up to five seconds for a lock held by another connection before the read fails as
    // busy.
    database.exec(QStringLiteral("PRAGMA busy_timeout = 5000;"));
    MkSqliteStatement versionStatement = database.prepare(QStringLiteral("PRAGMA user_version;"));
    const qint64 version = versionStatement.step() ? versionStatement.columnInt64(0) : 0;
    versionStatement = MkSqliteStatement();
    // The version is checked before any table is touched, so a format that is not supported is
    // reported as such and not as a missing column.
    if (!MkStorageFormatVersions::lookup(MkStorageFormat::searchIndex).supports(version)) {
        throw MkUnsupportedStorageFormatVersionException(MkStorageFormat::searchIndex, version);
    }
    LegacyReviewSnapshot snapshot;
    inLegacyTransaction(database, QStringLiteral("BEGIN;"), [&] {
        const QStringList columns =
            legacyTableColumns(database, QStringLiteral("PRAGMA table_info(srs_review_events);"));
        // The first layout whose columns are all present is taken, so a table that satisfies
        // several counts as the earliest one tested. A missing or foreign table fits none and is
        // refused.
        LegacyReviewLayout layout;
        if (containsAllColumns(columns, compactColumns())) {
            layout = LegacyReviewLayout::compact;
        } else if (containsAllColumns(columns, genericColumns())) {
            layout = LegacyReviewLayout::generic;
        } else if (containsAllColumns(columns, legacyColumns())) {
            layout = LegacyReviewLayout::legacy;
        } else {
            throw MkFormatException(QStringLiteral("Unsupported legacy review schema in ") + path);
        }
        // Columns are selected by name in list order, so their order in the table does not matter
        // to convertLegacyRow.
        MkSqliteStatement rows = database.prepare(
            QStringLiteral("SELECT ") + layoutColumns(layout).join(QStringLiteral(", "))
            + QStringLiteral(" FROM srs_review_events;"));
        while (rows.step()) {
            snapshot.events.append(convertLegacyRow(layout, rows, path));
        }
        // A database of a version without the metadata table simply holds none.
        if (!legacyTableColumns(database, QStringLiteral("PRAGMA table_info(search_metadata);"))
                 .isEmpty()) {
            snapshot.reviewCutoff = parseCutoff(readMetadataValue(database, kCutoffKey));
            snapshot.contentIds = parseContentIds(readMetadataValue(database, kContentIdsKey));
            snapshot.itemIds = parseItemIds(readMetadataValue(database, kItemIdsKey));
        }
    });
    return snapshot;
}

// Merges the sources into one target in a single transaction: cut-off first, then events, then
// ids. The order of `sources` matters, because for the same id and time the later source
// overwrites the earlier one.
void mergeReviewSources(const QString &target, const QStringList &sources,
                        const MkWindowsLegacyStorageMigration::SearchIndexSchema &ensureSchema)
{
    // All sources are read and converted before the folder or the target is created, so an
    // unreadable source leaves this target untouched.
    QList<LegacyReviewSnapshot> snapshots;
    for (const QString &source : sources) {
        snapshots.append(readLegacyReviewSnapshot(source));
    }
    const QString folder = QFileInfo(target).absolutePath();
    // SQLite creates a missing database file but not its folder. mkpath also succeeds when the
    // folder is already there.
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not create the search index folder"),
                                    folder);
    }
    MkSqliteDatabase database(target);
    // Has to run before the statements below, which expect both the event table and the metadata
    // table.
    ensureSchema(database);
    // IMMEDIATE takes the write lock at the start. The metadata is read, extended and written
    // back, and with a plain BEGIN another writer could change it in between.
    inLegacyTransaction(database, QStringLiteral("BEGIN IMMEDIATE;"), [&] {
        std::optional<MkDateTime> cutoff = parseCutoff(readMetadataValue(database, kCutoffKey));
        for (const LegacyReviewSnapshot &snapshot : snapshots) {
            // The latest cut-off wins, counting the target's own. With 1 January in the target and
            // 1 March in one source, all reviews before 1 March go, including those from sources
            // without a cut-off.
            if (snapshot.reviewCutoff && (!cutoff || *snapshot.reviewCutoff > *cutoff)) {
                cutoff = snapshot.reviewCutoff;
            }
        }
        if (cutoff) {
            const QString text = normalizedReviewTime(*cutoff);
            // Removes rows the target already had. The comparison is strict, so a review exactly
            // at the cut-off stays; the loop over the new events uses the same rule.
            MkSqliteStatement remove =
                database.prepare(QStringLiteral("DELETE FROM srs_review_events WHERE at < ?;"));
            remove.bindText(1, text);
            remove.run();
            writeMetadataValue(database, kCutoffKey, text);
        }
        // A review already present with the same id and time is replaced, not duplicated, so the
        // import can be repeated without adding rows.
        MkSqliteStatement insert = database.prepare(QStringLiteral(
            "INSERT INTO srs_review_events(id, path, at, due, offset, model, state) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id, at) DO UPDATE SET "
            "path = excluded.path, due = excluded.due, offset = excluded.offset, "
            "model = excluded.model, state = excluded.state;"));
        for (const LegacyReviewSnapshot &snapshot : snapshots) {
            for (const LegacyReviewEvent &event : snapshot.events) {
                if (cutoff && event.reviewedAt < *cutoff) {
                    continue;
                }
                // Binds all seven parameters each time, NULLs included, so nothing remains from
                // the previous event. SQLite counts parameters from 1, hence the shift.
                for (int index = 0; index < event.values.size(); ++index) {
                    event.values[index].bind(insert, index + 1);
                }
                insert.run();
                // The prepared statement must be reset before new values can be bound for the next
                // event.
                insert.reset();
            }
        }

        // The target's own ids are the starting point. Without them the writes below would replace
        // what is stored instead of extending it.
        QSet<QString> itemIds = parseItemIds(readMetadataValue(database, kItemIdsKey));
        LegacyContentIds contentIds = parseContentIds(readMetadataValue(database, kContentIdsKey));
        for (const LegacyReviewSnapshot &snapshot : snapshots) {
            itemIds.unite(snapshot.itemIds);
            // One version 2 contributor is enough to make the result version 2, because a flat
            // list would lose the sources.
            contentIds.versionTwo = contentIds.versionTwo || snapshot.contentIds.versionTwo;
            for (auto it = snapshot.contentIds.sources.begin();
                 it != snapshot.contentIds.sources.end(); ++it) {
                // Creates the entry when the source is new. A version 1 target with "a" merged
                // with a version 2 source x holding "b" ends as "." with "a" and x with "b".
                contentIds.sources[it.key()].unite(it.value());
            }
        }
        // With no ids the key is left as it is and no empty list is written.
        if (!itemIds.isEmpty()) {
            MkJson value = MkJson::object();
            value["version"] = 1;
            value["itemIds"] = sortedIdList(itemIds);
            writeMetadataValue(database, kItemIdsKey, QString::fromUtf8(mkJsonCompact(value)));
        }
        if (!contentIds.versionTwo) {
            // Without version 2 this is the only key the map can hold, because parseContentIds
            // fills other keys only together with `versionTwo`.
            const QSet<QString> ids = contentIds.sources.value(kVersionOneSource);
            if (!ids.isEmpty()) {
                MkJson value = MkJson::object();
                value["version"] = 1;
                value["contentIds"] = sortedIdList(ids);
                writeMetadataValue(database, kContentIdsKey,
                                   QString::fromUtf8(mkJsonCompact(value)));
            }
        } else {
            MkJson sourcesJson = MkJson::object();
            bool anyIds = false;
            // QMap iterates its keys sorted.
            for (auto it = contentIds.sources.begin(); it != contentIds.sources.end(); ++it) {
                // A source with an empty list is written along with the others, but only if at
                // least one source has an id.
                anyIds = anyIds || !it.value().isEmpty();
                sourcesJson[it.key().toStdString()] = sortedIdList(it.value());
            }
            if (anyIds) {
                MkJson value = MkJson::object();
                value["version"] = 2;
                value["sources"] = std::move(sourcesJson);
                writeMetadataValue(database, kContentIdsKey,
                                   QString::fromUtf8(mkJsonCompact(value)));
            }
        }
    });
}

// The direct sub-folders (links not followed) of legacy workspaces/ that hold a database.
QList<std::pair<QString, QString>> legacyWorkspaceDatabases(const QString &legacySearchRoot)
{
    namespace fs = std::filesystem;
    // Pairs of workspace id, which is the folder name, and database path.
    QList<std::pair<QString, QString>> found;
    const QString workspaces = MkPathRules::host().join(legacySearchRoot, QStringLiteral("workspaces"));
    std::error_code error;
    const fs::path native(QFile::encodeName(workspaces).toStdString());
    // The error-code overload makes a missing folder an empty result instead of an exception.
    // symlink_status does not follow links, so a linked workspaces folder is passed over too.
    if (!fs::is_directory(fs::symlink_status(native, error))) {
        return found;
    }
    std::vector<fs::path> folders;
    for (const fs::directory_entry &entry : fs::directory_iterator(native, error)) {
        // Tests the entry itself and not what a link points to, which leaves linked folders out.
        if (fs::is_directory(entry.symlink_status(error))) {
            folders.push_back(entry.path());
        }
    }
    for (const fs::path &folder : folders) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(folder.filename().native()));
        // The id names a target folder too: "..", separators and the like would reach outside
        // search/workspaces, and the earlier releases never made such folders.
        if (!MkPathRules::isSinglePathSegment(name)) {
            continue;
        }
        const QString database = MkPathRules::host().join(
            QFile::decodeName(QByteArray::fromStdString(folder.native())), kLegacyDatabaseName);
        // A workspace folder without a search database has no history to offer and is left out.
        if (QFileInfo(database).isFile()) {
            found.append({name, database});
        }
    }
    return found;
}

// Finds the workspace that was last active according to a config file. A missing, unreadable or
// malformed file gives none, so the caller can try its next choice; only an unsupported format
// version is passed on as an error.
std::optional<QString> workspaceIdFromConfig(const QString &file)
{
    if (!QFileInfo::exists(file)) {
        return std::nullopt;
    }
    try {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const MkJson json = mkJsonParse(input.readAll(), QStringLiteral("app config"));
        if (!json.is_object()) {
            return std::nullopt;
        }
        const MkAppConfig config = MkAppConfig::fromJson(json);
        const std::optional<QString> &active = config.lastActiveLocalWorkspaceId();
        // The id becomes a folder name below the target search root, so it must satisfy the same
        // single-segment rule as the folders found on disk.
        if (!active || !MkPathRules::isSinglePathSegment(*active)) {
            return std::nullopt;
        }
        const QList<MkWorkspaceConfig> &workspaces = config.localWorkspaces();
        // The active id may name a workspace that is no longer in the list; such an id counts as
        // none.
        const bool listed = std::any_of(workspaces.begin(), workspaces.end(),
                                        [&](const MkWorkspaceConfig &w) { return w.id() == *active; });
        return listed ? active : std::nullopt;
    } catch (const MkUnsupportedStorageFormatVersionException &) {
        // This handler has to come before the general one, which would otherwise turn the error
        // into "no workspace" and let another config decide the owner.
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Both roots are leased: the sources are read below the first and the targets written below the
// second.
QStringList mergedPaths(const MkWindowsLegacyStorageMigration::MigrationPaths &paths)
{
    return {paths.legacySearchRoot(), paths.targetSearchRoot()};
}

} // namespace

// Only checks that files exist; whether they can be read and converted shows during the merge. The
// workspace folders are scanned only if there is no root database.
bool MkWindowsLegacyStorageMigration::hasLegacyReviewDatabase(const MigrationPaths &paths) const
{
    const QString root = MkPathRules::host().join(paths.legacySearchRoot(), kLegacyDatabaseName);
    return QFileInfo(root).isFile() || !legacyWorkspaceDatabases(paths.legacySearchRoot()).isEmpty();
}

// Runs the merge while leases on both search roots are held. `paths` is taken by value so that the
// coroutine keeps its own copy across suspension.
QCoro::Task<void> MkWindowsLegacyStorageMigration::mergeLegacyReviewHistory(MigrationPaths paths)
{
    const QStringList leased = mergedPaths(paths);
    // The captures of a coroutine lambda live in the function object and not in the coroutine's
    // frame, so the object has to outlive the task it returns.
    std::function<QCoro::Task<void>()> merge = [this, paths]() -> QCoro::Task<void> {
        mergeLegacyReviewHistoryUnderLeases(paths);
        co_return;
    };
    co_await withMigrationLeases(leased, std::move(merge));
}

// Collects the source files per workspace and merges each group into that workspace's target. It
// takes no leases itself, so it must be called through mergeLegacyReviewHistory.
void MkWindowsLegacyStorageMigration::mergeLegacyReviewHistoryUnderLeases(
    const MigrationPaths &paths)
{
    const MkPathRules &rules = MkPathRules::host();
    QList<std::pair<QString, QStringList>> sources;
    // Returns the file list for an id, adding an empty one on first use. The reference points into
    // `sources` and may dangle after the next addition, so it is used at once and not kept.
    const auto listFor = [&](const QString &id) -> QStringList & {
        for (auto &entry : sources) {
            if (entry.first == id) {
                return entry.second;
            }
        }
        sources.append({id, {}});
        return sources.last().second;
    };
    const QList<std::pair<QString, QString>> workspaces =
        legacyWorkspaceDatabases(paths.legacySearchRoot());
    for (const auto &[id, database] : workspaces) {
        listFor(id).append(database);
    }
    const QString rootDatabase = rules.join(paths.legacySearchRoot(), kLegacyDatabaseName);
    if (QFileInfo(rootDatabase).isFile()) {
        // The root database does not say whose it is. The owner is taken from the current config,
        // then from the legacy config, and last from the folder names.
        std::optional<QString> owner =
            workspaceIdFromConfig(rules.join(paths.roamingRoot, QStringLiteral("config.json")));
        if (!owner) {
            owner = workspaceIdFromConfig(
                rules.join(paths.legacyRoamingRoot, QStringLiteral("config.json")));
        }
        if (!owner) {
            QStringList legacyIds;
            for (const auto &entry : workspaces) {
                if (entry.first.startsWith(QLatin1String("legacy-"))) {
                    legacyIds.append(entry.first);
                }
            }
            // A single folder with the "legacy-" prefix settles the owner. With two of them the
            // choice would be a guess, so the owner stays open and the import fails below.
            if (legacyIds.size() == 1) {
                owner = legacyIds.first();
            }
        }
        if (!owner) {
            // Thrown before the first merge, so no target is changed when the owner is unknown,
            // not even those of workspaces with databases of their own.
            throw MkStateException(
                QStringLiteral("Could not associate the legacy root search database with a "
                               "workspace."));
        }
        // Placed first so that the workspace's own database is merged after it and wins where both
        // hold the same review.
        listFor(*owner).prepend(rootDatabase);
    }
    // Each workspace is merged in a transaction of its own. If a later one fails, the earlier ones
    // stay merged; running the import again replaces their rows and does not double them.
    for (const auto &[id, files] : sources) {
        const QString target = rules.join(
            paths.targetSearchRoot(), QStringList{QStringLiteral("workspaces"), id, kLegacyDatabaseName});
        mergeReviewSources(target, files, m_ensureSearchIndexSchema);
    }
}

// Derives the status from marker files and database files without changing anything. Completion is
// tested first because both markers can exist if the import stopped between writing one and
// removing the other.
QCoro::Task<MkLegacyReviewHistoryImportStatus>
MkWindowsLegacyStorageMigration::reviewHistoryImportStatus()
{
    const MigrationPaths paths = resolvePaths();
    if (QFileInfo::exists(paths.reviewImportCompletionMarker())) {
        co_return MkLegacyReviewHistoryImportStatus::completed;
    }
    if (QFileInfo::exists(paths.reviewImportRequestMarker())) {
        co_return MkLegacyReviewHistoryImportStatus::requested;
    }
    co_return hasLegacyReviewDatabase(paths) ? MkLegacyReviewHistoryImportStatus::available
                                             : MkLegacyReviewHistoryImportStatus::unavailable;
}

// Only records the wish as a marker file; importRequestedReviewHistory does the work when it next
// runs. After a completed import the call has no effect, and without a legacy database it throws.
QCoro::Task<void> MkWindowsLegacyStorageMigration::requestReviewHistoryImport()
{
    const MigrationPaths paths = resolvePaths();
    if (QFileInfo::exists(paths.reviewImportCompletionMarker())) {
        co_return;
    }
    if (!hasLegacyReviewDatabase(paths)) {
        throw MkStateException(QStringLiteral("No legacy review-history database was found."));
    }
    if (!QDir().mkpath(paths.localRoot)) {
        throw MkFileSystemException(QStringLiteral("Could not create migration folder"),
                                    paths.localRoot);
    }
    QFile marker(paths.reviewImportRequestMarker());
    // Only the existence of the marker is ever tested, not its text. write may do no more than
    // fill the buffer of QFile, so flush is needed to notice a failing disk here.
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate) || marker.write("requested\n") < 0
        || !marker.flush()) {
        throw MkFileSystemException(QStringLiteral("Could not write migration marker"),
                                    paths.reviewImportRequestMarker(), marker.errorString());
    }
}

// Does nothing unless a request is pending and no import has completed, so it may be called
// repeatedly.
QCoro::Task<void> MkWindowsLegacyStorageMigration::importRequestedReviewHistory()
{
    const MigrationPaths paths = resolvePaths();
    if (!QFileInfo::exists(paths.reviewImportRequestMarker())
        || QFileInfo::exists(paths.reviewImportCompletionMarker())) {
        co_return;
    }
    // Holds the failure until the request marker has been removed; after that the caller receives
    // the original exception.
    std::exception_ptr failure;
    try {
        co_await mergeLegacyReviewHistory(paths);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed request is not retried at every start; the user may ask again.
        QFile::remove(paths.reviewImportRequestMarker());
        std::rethrow_exception(failure);
    }
    // Written before the request marker is removed. If the program stops in between, both exist
    // and completion takes precedence; in the opposite order the finished import would leave no
    // trace.
    QFile completion(paths.reviewImportCompletionMarker());
    if (completion.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        completion.write("complete\n");
        completion.flush();
    }
    QFile::remove(paths.reviewImportRequestMarker());
}
