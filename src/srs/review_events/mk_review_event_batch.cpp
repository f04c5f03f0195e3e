/*
 * Creates, writes and reads review-event batches, each identified by a digest over its creation
 * time, daily folder date and events. Reading recomputes that digest and refuses a document whose
 * id differs. Version 1 digests the values as the document holds them, version 2 their canonical
 * form. A version 2 document whose events are already canonical takes a short route that digests
 * them as read; otherwise the canonical JSON is rebuilt first. Both routes must agree, so the
 * event writer, the canonical check and the direct payload text have to change together.
 */
#include "srs/review_events/mk_review_event_batch.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "srs/review_events/mk_review_event_batch_layout.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_text.h"

#include <QAnyStringView>
#include <QUtf8StringView>

#include <array>
#include <bit>
#include <limits>
#include <string_view>

namespace {

MkJson batchEventsJson(const QList<SrsReviewEvent> &events)
{
    // Keeps the order of the list, on which the digest depends.
    MkJson array = MkJson::array();
    for (const SrsReviewEvent &event : events) {
        array.push_back(MkReviewEventCodec::eventToJson(event));
    }
    return array;
}

// This is the digest's input: schema, version and batch id are not in it. The creation time comes
// as JSON instead of text so that version 1 can pass its value on untouched. Member order is part
// of the digested bytes.
MkJson batchPayload(MkJson createdAt, const QString &dailyFolderDate, MkJson events)
{
    MkJson payload = MkJson::object();
    payload["createdAt"] = std::move(createdAt);
    payload["dailyFolderDate"] = mkJsonFromString(dailyFolderDate);
    payload["events"] = std::move(events);
    return payload;
}

// Whether `raw` is written exactly as `MkReviewEventCodec::eventToJson(event)` writes it: the
// same members in the same order, of the same types, with the same values, so that both dump to
// the same bytes. The line holding `raw` is valid UTF-8, so equal texts have equal bytes.
bool isWrittenCanonically(const MkJson &raw, const SrsReviewEvent &event)
{
    // With the count equal and each key matched by position, all seven members are known to be
    // present, so the at() calls below cannot miss. The order must stay that of eventToJson. A
    // false result is no error; it only sends the batch down the longer route.
    static constexpr std::array<std::string_view, 7> kKeys {"id",     "path",  "at",   "due",
                                                            "offset", "model", "state"};
    if (!raw.is_object() || raw.size() != kKeys.size()) {
        return false;
    }
    std::size_t position = 0;
    for (auto member = raw.begin(); member != raw.end(); ++member, ++position) {
        if (member.key() != kKeys[position]) {
            return false;
        }
    }
    // Compares the UTF-8 text in the JSON directly with the UTF-16 string, without building a
    // temporary QString for each field.
    const auto sameText = [&raw](const char *key, const QString &expected) {
        const MkJson &value = raw.at(key);
        return value.is_string()
            && QAnyStringView::equal(QUtf8StringView(value.get_ref<const std::string &>()),
                                     expected);
    };
    // Compares the spelling, not the moment: another way of writing the same instant would dump to
    // other bytes and so must not pass.
    const auto sameInstant = [&raw](const char *key, const MkDateTime &expected) {
        const MkJson &value = raw.at(key);
        return value.is_string()
            && value.get_ref<const std::string &>()
                   == mkReviewEventUtcText(expected.millisecondsSinceEpoch());
    };
    if (!sameText("id", event.id()) || !sameText("path", event.path())
        || !sameText("model", event.model()) || !sameInstant("at", event.at())
        || !sameInstant("due", event.due())) {
        return false;
    }
    const MkJson &offset = raw.at("offset");
    // The range test has to come before the signed read: 9223372036854775808 is one above the
    // qint64 maximum and would wrap to the lowest negative value, which could then equal a real
    // offset. A number written as 5.0 is a float and fails too.
    if (event.offset()) {
        if (!offset.is_number_integer()
            || (offset.is_number_unsigned()
                && offset.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            || offset.get<qint64>() != *event.offset()) {
            return false;
        }
    } else if (!offset.is_null()) {
        // An event without an offset must carry an explicit null, since the member itself is
        // required.
        return false;
    }
    const MkJson &state = raw.at("state");
    const QList<double> &values = event.state();
    if (!state.is_array() || state.size() != std::size_t(values.size())) {
        return false;
    }
    // An integer 1 in the array fails although it equals 1.0, because the two are written
    // differently.
    for (qsizetype index = 0; index < values.size(); ++index) {
        const MkJson &value = state[std::size_t(index)];
        // Bits, not values: 0.0 and -0.0 are equal but are written differently.
        if (!value.is_number_float()
            || std::bit_cast<quint64>(value.get<double>())
                   != std::bit_cast<quint64>(values[index])) {
            return false;
        }
    }
    return true;
}

// The bytes `mkJsonCompact(batchPayload(createdAt, dailyFolderDate, rawEvents))` gives, without
// copying the events into a payload first.
QByteArray payloadBytes(const QString &createdAt, const QString &dailyFolderDate,
                        const MkJson &rawEvents)
{
    // Names and order must match batchPayload exactly. The strings still go through mkJsonCompact,
    // so their quoting and escapes are the same as in a full dump.
    return QByteArrayLiteral("{\"createdAt\":") + mkJsonCompact(mkJsonFromString(createdAt))
         + QByteArrayLiteral(",\"dailyFolderDate\":")
         + mkJsonCompact(mkJsonFromString(dailyFolderDate)) + QByteArrayLiteral(",\"events\":")
         + mkJsonCompact(rawEvents) + '}';
}

[[noreturn]] void failBatch(const char *message)
{
    throw MkFormatException(QString::fromUtf8(message));
}

} // namespace

MkReviewEventBatch::MkReviewEventBatch(QString batchId, MkDateTime createdAt,
                                       QString dailyFolderDate, QList<SrsReviewEvent> events)
    : m_batchId(std::move(batchId)), m_createdAt(createdAt),
      m_dailyFolderDate(std::move(dailyFolderDate)), m_events(std::move(events))
{
}

MkReviewEventBatch MkReviewEventBatch::fromEvents(const QList<SrsReviewEvent> &events,
                                                  const MkClock &clock)
{
    QList<SrsReviewEvent> union_ = MkReviewEventCodec::canonicalUnion(events);
    if (union_.isEmpty()) {
        throw MkArgumentException::invalidValue(QStringLiteral("events"),
                                                QStringLiteral("must not be empty"));
    }
    // The clock is read once and the date is derived from that instant, so the two cannot fall on
    // different sides of midnight.
    const MkDateTime createdAt = clock.now().toUtc();
    const QString date = MkReviewEventBatchLayout::calendarDate(createdAt);
    const MkJson payload =
        batchPayload(mkJsonFromString(createdAt.toIso8601String()), date, batchEventsJson(union_));
    // The creation time is part of the digest, so the same events batched at another time get
    // another id. The digest uses `payload`, which holds its own copy of the events, so moving the
    // list here is harmless.
    return MkReviewEventBatch(mkReviewEventDigest(mkJsonCompact(payload)), createdAt, date,
                              std::move(union_));
}

QByteArray MkReviewEventBatch::toJsonBytes() const
{
    // The creation time, date and events are produced by the same calls as in fromEvents; if one
    // of them were formatted differently here, reading the document back would fail the identity
    // check.
    MkJson document = MkJson::object();
    document["schema"] = kSchema;
    document["version"] = 2;
    document["batchId"] = mkJsonFromString(m_batchId);
    document["createdAt"] = mkJsonFromString(m_createdAt.toUtc().toIso8601String());
    document["dailyFolderDate"] = mkJsonFromString(m_dailyFolderDate);
    document["events"] = batchEventsJson(m_events);
    return mkJsonCompact(document);
}

MkReviewEventBatch MkReviewEventBatch::fromJsonBytes(const QByteArray &bytes)
{
    const MkJson document =
        mkReviewEventParseJson(bytes, QStringLiteral("Invalid review-event JSON: "));
    if (!document.is_object()) {
        failBatch("Review-event batch must be a JSON object.");
    }
    const std::optional<QString> schema = mkJsonString(document, "schema");
    const std::optional<double> version = mkJsonNumber(document, "version");
    if (schema != QLatin1String(kSchema) || !version || (*version != 1 && *version != 2)) {
        failBatch("Unsupported review-event batch schema.");
    }
    const std::optional<QString> batchId = mkJsonString(document, "batchId");
    if (!batchId || batchId->isEmpty()) {
        failBatch("Review-event field \"batchId\" is invalid.");
    }
    const std::optional<QString> createdAtText = mkJsonString(document, "createdAt");
    // Missing, empty and unparsable text all end as an empty optional and share the one error
    // below.
    const std::optional<MkDateTime> createdAt =
        createdAtText && !createdAtText->isEmpty() ? MkDateTime::parseIso8601(*createdAtText)
                                                   : std::nullopt;
    if (!createdAt) {
        failBatch("Review-event field \"createdAt\" is invalid.");
    }
    const std::optional<QString> date = mkJsonString(document, "dailyFolderDate");
    if (!date || date->isEmpty()) {
        failBatch("Review-event field \"dailyFolderDate\" is invalid.");
    }
    if (!mkReviewEventIsCalendarDate(*date)) {
        failBatch("Review-event daily folder date is invalid.");
    }
    // Points into `document` without copying, so it is valid only as long as that object lives.
    const MkJson *rawEvents = mkJsonArray(document, "events");
    if (!rawEvents || rawEvents->empty()) {
        failBatch("Review-event batch must contain at least one event.");
    }
    // Tested on the raw array, before memory is reserved or an event is parsed; duplicates
    // therefore count towards the limit.
    if (static_cast<qsizetype>(rawEvents->size()) > kMaxEvents) {
        failBatch("Review-event batch contains too many events.");
    }
    QList<SrsReviewEvent> events;
    events.reserve(static_cast<qsizetype>(rawEvents->size()));
    for (const MkJson &rawEvent : *rawEvents) {
        if (!rawEvent.is_object()) {
            failBatch("Review event must be a JSON object.");
        }
        events.append(MkReviewEventCodec::eventFromJson(rawEvent));
    }
    // Brings a time written with another offset to UTC. The version 2 digest uses this UTC text,
    // whereas version 1 uses the value as found in the document.
    const MkDateTime createdAtUtc = createdAt->toUtc();
    if (*version == 2) {
        // All or nothing: a single event in another form sends the whole batch to the longer
        // route. The spelling of the creation time plays no part, as the digested text is made
        // from the UTC value in either case.
        const bool canonical = [&] {
            for (qsizetype position = 0; position < events.size(); ++position) {
                if (!isWrittenCanonically((*rawEvents)[std::size_t(position)],
                                          events.at(position))) {
                    return false;
                }
            }
            return true;
        }();
        if (canonical) {
            // Written in the form the digest covers, as every writer of version 2 does: the
            // events are digested as read, and each reads back as itself.
            const QByteArray digested =
                payloadBytes(createdAtUtc.toIso8601String(), *date, *rawEvents);
            if (mkReviewEventDigest(digested) != *batchId) {
                failBatch("Review-event batch identity is invalid.");
            }
            return MkReviewEventBatch(*batchId, createdAtUtc, *date,
                                      MkReviewEventCodec::unionOfReRead(events));
        }
    }
    // Version 1 digested its values as they were written; version 2 digests the canonical form,
    // so only a document written in exactly that form verifies.
    const MkJson payload =
        *version == 1 ? batchPayload(document.at("createdAt"), *date, *rawEvents)
                      : batchPayload(mkJsonFromString(createdAtUtc.toIso8601String()), *date,
                                     batchEventsJson(events));
    // Checked before any event is handed out, on this route as on the short one, so a batch object
    // exists only for a document whose id matched.
    if (mkReviewEventDigest(mkJsonCompact(payload)) != *batchId) {
        failBatch("Review-event batch identity is invalid.");
    }
    // Version 1 events were digested as written and may not be in canonical form, so they go
    // through the full canonicalUnion. unionOfReRead gets only events that equal what their
    // canonical JSON reads back as.
    if (*version == 1) {
        return MkReviewEventBatch(*batchId, createdAtUtc, *date,
                                  MkReviewEventCodec::canonicalUnion(events));
    }
    // The digested events are already each event's own JSON form: re-read them from there. An
    // event written in that form reads back as it was just read.
    QList<SrsReviewEvent> reRead;
    reRead.reserve(events.size());
    // Refers into `payload`, which must outlive the loop. It was built from `events` one for one,
    // so the same position names the same event in all three lists.
    const MkJson &canonicalEvents = payload.at("events");
    for (qsizetype position = 0; position < events.size(); ++position) {
        // The comparison below is by JSON value, so 1 and 1.0 count as equal there, unlike in
        // isWrittenCanonically. That is enough at this point: the digest has already been checked,
        // and the result only decides whether an event is parsed again.
        const MkJson &canonical = canonicalEvents[std::size_t(position)];
        reRead.append(canonical == (*rawEvents)[std::size_t(position)]
                          ? events.at(position)
                          : MkReviewEventCodec::eventFromJson(canonical));
    }
    return MkReviewEventBatch(*batchId, createdAtUtc, *date,
                              MkReviewEventCodec::unionOfReRead(reRead));
}
