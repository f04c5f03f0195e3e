/*
 * Turns three JSON shapes of a review into one SrsReviewEvent and writes just the compact shape
 * back. Reading goes from eventFromJson to one reader per shape; each checks its fields and ends
 * in construct, which normalises the path and builds the event. Merging relies on that round trip:
 * canonicalUnion writes and re-reads each event, so that times and paths are in their stored form
 * before unionOfReRead compares identities. No state is kept between calls, and input that does
 * not fit ends in MkFormatException.
 */
#include "srs/review_events/mk_review_event_codec.h"

#include "srs/scheduling/mk_review_time.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {


// Never returns, which is why callers may dereference their optional or pointer straight after the
// check that leads here.
[[noreturn]] void failField(const char *key)
{
    throw MkFormatException(QStringLiteral("Review-event field \"%1\" is invalid.")
                                .arg(QLatin1String(key)));
}

const MkJson *member(const MkJson &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A missing member, a value that is not a string and an empty string all fail alike.
QString requiredText(const MkJson &object, const char *key)
{
    const std::optional<QString> text = mkJsonString(object, key);
    if (!text || text->isEmpty()) {
        failField(key);
    }
    return *text;
}

// Returns nothing for a non-string or unreadable time and leaves it to the caller, who knows the
// key, to raise the error.
std::optional<MkDateTime> parseDateTime(const MkJson &value)
{
    const std::optional<QString> text = mkJsonAsString(value);
    if (!text) {
        return std::nullopt;
    }
    const std::optional<MkDateTime> parsed = MkDateTime::parseIso8601(*text);
    return parsed ? std::optional<MkDateTime>(parsed->toUtc()) : std::nullopt;
}

MkDateTime requiredDateTime(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    const std::optional<MkDateTime> parsed = value ? parseDateTime(*value) : std::nullopt;
    if (!parsed) {
        failField(key);
    }
    return *parsed;
}

// Only a missing member or null means "no time"; text that is present but unreadable is an error,
// so damage is not taken for absence.
std::optional<MkDateTime> optionalDateTime(const MkJson &object, const char *key)
{
    const MkJson *value = member(object, key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    const std::optional<MkDateTime> parsed = parseDateTime(*value);
    if (!parsed) {
        failField(key);
    }
    return parsed;
}

// At least one finite number is required, and genericFromJson depends on that when it calls
// first() on the result.
QList<double> requiredState(const MkJson &object)
{
    const MkJson *array = mkJsonArray(object, "state");
    if (!array || array->empty()) {
        failField("state");
    }
    QList<double> state;
    for (const MkJson &element : *array) {
        const std::optional<double> value = mkJsonAsNumber(element);
        if (!value || !std::isfinite(*value)) {
            failField("state");
        }
        state.append(*value);
    }
    return state;
}

const MkJson &requiredObject(const MkJson &object, const char *key)
{
    const MkJson *value = mkJsonObject(object, key);
    if (!value || !value->is_object()) {
        failField(key);
    }
    return *value;
}

// Accepts a numeric code or a name. A number without a matching rating is not tried as a name but
// falls through to the error below.
SrsRating requiredRating(const MkJson &object)
{
    const MkJson *value = member(object, "rating");
    if (value) {
        if (value->is_number()) {
            if (const auto rating = srsRatingFromCode(value->get<double>())) {
                return *rating;
            }
        } else if (const std::optional<QString> name = mkJsonAsString(*value)) {
            if (const auto rating = srsRatingFromName(*name)) {
                return *rating;
            }
        }
    }
    const QString text = !value                ? QStringLiteral("null")
                         : value->is_string() ? *mkJsonAsString(*value)
                                              : QString::fromUtf8(mkJsonCompact(*value));
    throw MkFormatException(QStringLiteral("Unknown review rating \"") + text
                            + QStringLiteral("\"."));
}

SrsReviewEvent construct(const QString &id, const QString &path, const MkDateTime &at,
                         const MkDateTime &due, std::optional<qint64> offset, const QString &model,
                         const QList<double> &state)
{
    // Outside the try block because it already raises MkFormatException with its own message; only
    // the constructor's field errors need translating for readers.
    const QString normalisedPath = MkReviewEventCodec::normalizeWorkspaceRelativePath(path);
    try {
        return SrsReviewEvent(id, normalisedPath, at, due, offset, model, state);
    } catch (const SrsReviewEventFieldException &error) {
        throw MkFormatException(QStringLiteral("Invalid review event: ") + error.detail()
                                + QLatin1Char('.'));
    }
}

SrsReviewEvent compactFromJson(const MkJson &object)
{
    const QString id = requiredText(object, "id");
    const QString path = requiredText(object, "path");
    const MkDateTime at = requiredDateTime(object, "at");
    const MkDateTime due = requiredDateTime(object, "due");
    std::optional<qint64> offset;
    if (const MkJson *value = member(object, "offset"); value && !value->is_null()) {
        // A value that is present but not an integer is refused, not treated as an absent offset.
        offset = mkJsonAsInteger(*value);
        if (!offset) {
            failField("offset");
        }
    }
    const QString model = requiredText(object, "model");
    const QList<double> state = requiredState(object);
    return construct(id, path, at, due, offset, model, state);
}

SrsReviewEvent genericFromJson(const MkJson &object)
{
    const SrsRating rating = requiredRating(object);
    const MkJson &next = requiredObject(object, "next");
    const QList<double> state = requiredState(next);
    // The event has no separate rating argument: the rating survives only as the first state
    // value, so the two must agree exactly. A rating with code 3 and a state starting with 4 is
    // refused.
    if (state.first() != srsRatingCode(rating)) {
        throw MkFormatException(
            QStringLiteral("Review-event rating does not match its resulting state."));
    }
    const MkJson &previous = requiredObject(object, "previous");
    const MkDateTime at = requiredDateTime(object, "reviewedAt");
    const QString id = requiredText(object, "cardId");
    const QString path = requiredText(object, "filePath");
    const MkDateTime due = requiredDateTime(next, "due");
    const std::optional<MkDateTime> previousDue = optionalDateTime(previous, "due");
    const QString model = requiredText(next, "model");
    // This form stores no offset, so it is derived from the review time and the earlier due time;
    // without an earlier due time it stays unset.
    const std::optional<qint64> offset =
        previousDue ? std::optional<qint64>(localReviewDayOffset(at, *previousDue)) : std::nullopt;
    return construct(id, path, at, due, offset, model, state);
}

SrsReviewEvent legacyFromJson(const MkJson &object)
{
    const SrsRating rating = requiredRating(object);
    const MkDateTime at = requiredDateTime(object, "reviewedAt");
    const std::optional<qint64> interval = mkJsonInteger(object, "nextInterval");
    if (!interval) {
        failField("nextInterval");
    }
    const auto numericInvalid = [] {
        throw MkFormatException(QStringLiteral("Review-event numeric values are invalid."));
    };
    // Checked even when a due date is given. With negatives gone, the computed due time cannot
    // fall before the review time, so only the upper limit needs testing below.
    if (*interval < 0) {
        numericInvalid();
    }
    const std::optional<double> ease = mkJsonNumber(object, "nextEaseFactor");
    if (!ease || !std::isfinite(*ease)) {
        failField("nextEaseFactor");
    }
    // A stored due date wins over the interval, which is used only when the date is missing or
    // null.
    std::optional<MkDateTime> due = optionalDateTime(object, "nextDueDate");
    if (!due) {
        // The interval is outside input: a due beyond the time type's range is refused rather
        // than overflowing.
        qint64 span = 0;
        qint64 micros = 0;
        // An interval of 3 adds 259,200,000,000 microseconds, exactly 72 hours. The product no
        // longer fits 64 bits from 106,751,992 days on, so multiplication and addition are both
        // checked before the range is compared.
        if (__builtin_mul_overflow(*interval, kMkMicrosecondsPerDay, &span)
            || __builtin_add_overflow(at.microsecondsSinceEpoch(), span, &micros)
            || micros > MkDateTime::kMaxMicrosecondsSinceEpoch) {
            numericInvalid();
        }
        due = MkDateTime::fromMicrosecondsSinceEpoch(micros, true);
    }
    const QString id = requiredText(object, "cardId");
    const QString path = requiredText(object, "filePath");
    const std::optional<MkDateTime> scheduled = optionalDateTime(object, "scheduledDueDate");
    const std::optional<qint64> offset =
        scheduled ? std::optional<qint64>(localReviewDayOffset(at, *scheduled)) : std::nullopt;
    // The legacy form names no model and has no state list, so the model is fixed and the state is
    // built from two fields: a rating with code 3 and an ease of 2.5 give {3, 2.5}.
    return construct(id, path, at, *due, offset, QStringLiteral("1.1"),
                     {double(srsRatingCode(rating)), *ease});
}

QString utcText(const MkDateTime &time)
{
    return canonicalReviewInstant(time).toIso8601String();
}

} // namespace

MkJson MkReviewEventCodec::eventToJson(const SrsReviewEvent &event)
{
    MkJson state = MkJson::array();
    for (const double value : event.state()) {
        state.push_back(value);
    }
    MkJson object = MkJson::object();
    object["id"] = mkJsonFromString(event.id());
    // Normalised on writing as well, so an event built elsewhere with backslashes gets the same
    // text, and therefore the same digest, as one that was read.
    object["path"] = mkJsonFromString(normalizeWorkspaceRelativePath(event.path()));
    object["at"] = mkJsonFromString(utcText(event.at()));
    object["due"] = mkJsonFromString(utcText(event.due()));
    object["offset"] = event.offset() ? MkJson(*event.offset()) : MkJson(nullptr);
    object["model"] = mkJsonFromString(event.model());
    object["state"] = std::move(state);
    return object;
}

SrsReviewEvent MkReviewEventCodec::eventFromJson(const MkJson &object)
{
    if (!object.is_object()) {
        throw MkFormatException(QStringLiteral("Review event must be an object."));
    }
    // Presence alone decides, even when the value is null: an object with a null "id" fails as
    // compact and is not tried as another form. One with both "id" and "next" is read as compact.
    if (object.contains("id")) {
        return compactFromJson(object);
    }
    if (object.contains("next")) {
        return genericFromJson(object);
    }
    return legacyFromJson(object);
}

QString MkReviewEventCodec::eventIdentity(const SrsReviewEvent &event)
{
    // The id "ab" at 5 microseconds gives "2:ab:5". The length in front, counted in UTF-16 units,
    // keeps the text unambiguous when an id itself contains colons.
    return QString::number(event.id().size()) + QLatin1Char(':') + event.id() + QLatin1Char(':')
         + QString::number(event.at().microsecondsSinceEpoch());
}

QList<SrsReviewEvent> MkReviewEventCodec::canonicalUnion(const QList<SrsReviewEvent> &events)
{
    QList<SrsReviewEvent> reRead;
    reRead.reserve(events.size());
    for (const SrsReviewEvent &event : events) {
        // Identity uses microseconds while the JSON form keeps milliseconds, so without this round
        // trip two copies that are written as the same text could count as different reviews.
        reRead.append(eventFromJson(eventToJson(event)));
    }
    return unionOfReRead(reRead);
}

QList<SrsReviewEvent> MkReviewEventCodec::unionOfReRead(const QList<SrsReviewEvent> &reRead)
{
    // Looks at time and id only, the same two values as the identity, so two events that tie here
    // are copies of one review.
    const auto before = [](const SrsReviewEvent &a, const SrsReviewEvent &b) {
        if (a.at() != b.at()) {
            return a.at() < b.at();
        }
        // Code-unit order, whatever QString's own ordering does with surrogates.
        return std::lexicographical_compare(a.id().utf16(), a.id().utf16() + a.id().size(),
                                            b.id().utf16(), b.id().utf16() + b.id().size());
    };
    // Strictly ascending events (a union read back, as most batches are) have distinct
    // identities already.
    if (std::adjacent_find(reRead.cbegin(), reRead.cend(),
                           [&before](const SrsReviewEvent &a, const SrsReviewEvent &b) {
                               // Negated so that equal neighbours are caught as well as descending
                               // ones; testing for before(b, a) would let duplicates through this
                               // shortcut.
                               return !before(a, b);
                           })
        == reRead.cend()) {
        return reRead;
    }
    // The identity of `eventIdentity`, without building its text.
    QHash<std::pair<QString, qint64>, qsizetype> positions;
    positions.reserve(reRead.size());
    QList<SrsReviewEvent> survivors;
    survivors.reserve(reRead.size());
    for (const SrsReviewEvent &normalised : reRead) {
        std::pair<QString, qint64> identity(normalised.id(),
                                            normalised.at().microsecondsSinceEpoch());
        const auto found = positions.constFind(identity);
        if (found == positions.cend()) {
            // The size before the append is the index the new event is about to get. For A, B and
            // a later copy of A, the copy overwrites index 0 and two events remain.
            positions.insert(std::move(identity), survivors.size());
            survivors.append(normalised);
        } else {
            survivors[*found] = normalised; // the last copy wins
        }
    }
    // Must come after the loop, since sorting makes the stored positions stale. Identities are
    // distinct by now, so no ties are left and the unstable sort still gives one fixed order.
    std::sort(survivors.begin(), survivors.end(), before);
    return survivors;
}

QString MkReviewEventCodec::normalizeWorkspaceRelativePath(const QString &path)
{
    QString slashed = path;
    // Done before every check, so that a leading backslash or a ".." between backslashes is
    // recognised too.
    slashed.replace(u'\\', u'/');
    const QStringList segments = slashed.split(u'/', Qt::SkipEmptyParts);
    const bool driveLetter = slashed.size() >= 2 && slashed.at(1) == u':'
                          && ((slashed.at(0) >= u'A' && slashed.at(0) <= u'Z')
                              || (slashed.at(0) >= u'a' && slashed.at(0) <= u'z'));
    // Compares whole segments: "a/../b" is refused, while "a..b" is an ordinary name.
    const bool dotSegment = std::any_of(segments.cbegin(), segments.cend(), [](const QString &s) {
        return s == QLatin1String(".") || s == QLatin1String("..");
    });
    // The leading slash is tested on the unsplit text because splitting drops empty segments and
    // would turn "/a" into a plain "a". A drive letter is refused even without a slash, as in
    // "C:a".
    if (segments.isEmpty() || slashed.startsWith(u'/') || driveLetter || dotSegment) {
        throw MkFormatException(QStringLiteral("Review-event path must be workspace-relative."));
    }
    return segments.join(u'/');
}
