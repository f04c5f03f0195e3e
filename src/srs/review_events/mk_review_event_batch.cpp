#include "srs/review_events/mk_review_event_batch.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_json.h"
#include "srs/review_events/mk_review_event_batch_layout.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_text.h"

namespace {

MkJson batchEventsJson(const QList<SrsReviewEvent> &events)
{
    MkJson array = MkJson::array();
    for (const SrsReviewEvent &event : events) {
        array.push_back(MkReviewEventCodec::eventToJson(event));
    }
    return array;
}

MkJson batchPayload(MkJson createdAt, const QString &dailyFolderDate, MkJson events)
{
    MkJson payload = MkJson::object();
    payload["createdAt"] = std::move(createdAt);
    payload["dailyFolderDate"] = mkJsonFromString(dailyFolderDate);
    payload["events"] = std::move(events);
    return payload;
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
    const MkDateTime createdAt = clock.now().toUtc();
    const QString date = MkReviewEventBatchLayout::calendarDate(createdAt);
    const MkJson payload =
        batchPayload(mkJsonFromString(createdAt.toIso8601String()), date, batchEventsJson(union_));
    return MkReviewEventBatch(mkReviewEventDigest(mkJsonCompact(payload)), createdAt, date,
                              std::move(union_));
}

QByteArray MkReviewEventBatch::toJsonBytes() const
{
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
    const MkJson *rawEvents = mkJsonArray(document, "events");
    if (!rawEvents || rawEvents->empty()) {
        failBatch("Review-event batch must contain at least one event.");
    }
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
    const MkDateTime createdAtUtc = createdAt->toUtc();
    // Version 1 digested its values as they were written; version 2 digests the canonical form,
    // so only a document written in exactly that form verifies.
    const MkJson payload =
        *version == 1 ? batchPayload(document.at("createdAt"), *date, *rawEvents)
                      : batchPayload(mkJsonFromString(createdAtUtc.toIso8601String()), *date,
                                     batchEventsJson(events));
    if (mkReviewEventDigest(mkJsonCompact(payload)) != *batchId) {
        failBatch("Review-event batch identity is invalid.");
    }
    if (*version == 1) {
        return MkReviewEventBatch(*batchId, createdAtUtc, *date,
                                  MkReviewEventCodec::canonicalUnion(events));
    }
    // The digested events are already each event's own JSON form: re-read them from there. An
    // event written in that form reads back as it was just read.
    QList<SrsReviewEvent> reRead;
    reRead.reserve(events.size());
    const MkJson &canonicalEvents = payload.at("events");
    for (qsizetype position = 0; position < events.size(); ++position) {
        const MkJson &canonical = canonicalEvents[std::size_t(position)];
        reRead.append(canonical == (*rawEvents)[std::size_t(position)]
                          ? events.at(position)
                          : MkReviewEventCodec::eventFromJson(canonical));
    }
    return MkReviewEventBatch(*batchId, createdAtUtc, *date,
                              MkReviewEventCodec::unionOfReRead(reRead));
}
