/*
 * Packs review events into gzip archives and reads them back, with the archive id as the check
 * that joins the two directions. Creation digests a header without the id plus the event lines;
 * writing puts those same lines under a header that carries the id. Reading inflates, parses,
 * rebuilds the digested text according to the file's version and compares digests. Both directions
 * share the line helpers, so a change in what they emit changes new ids and makes stored version 2
 * archives fail verification.
 */
#include "srs/review_events/mk_review_event_archive.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_gzip.h"
#include "foundation/mk_json.h"
#include "srs/review_events/mk_review_event_codec.h"
#include "srs/review_events/mk_review_event_text.h"

#include <QRegularExpression>

namespace {

[[noreturn]] void failArchive(const QString &message)
{
    throw MkFormatException(message);
}

// The pattern fixes the shape, and the appended "-01" lets the date check judge the month:
// "2024-13" has the right shape, but "2024-13-01" is no date.
void validateUploadMonth(const QString &month)
{
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("\\d{4}-\\d{2}")));
    if (!shape.match(month).hasMatch()
        || !mkReviewEventIsCalendarDate(month + QStringLiteral("-01"))) {
        failArchive(QStringLiteral("Review-event archive upload month is invalid."));
    }
}

QByteArray archiveHeaderLine(int version, const QString &uploadMonth,
                             const QString *archiveId = nullptr)
{
    MkJson header = MkJson::object();
    // The members are written in the order they are set here, and the digest covers those bytes,
    // so this order is part of the format.
    header["schema"] = MkReviewEventArchive::kSchema;
    header["version"] = version;
    // Left out for the digest, as an id cannot be part of the text it is computed from.
    if (archiveId) {
        header["archiveId"] = mkJsonFromString(*archiveId);
    }
    header["uploadMonth"] = mkJsonFromString(uploadMonth);
    return mkJsonCompact(header) + '\n';
}

QByteArray archiveEventLines(const QList<SrsReviewEvent> &events)
{
    // Every line ends in a newline, the last one too, and the digest includes it.
    QByteArray lines;
    for (const SrsReviewEvent &event : events) {
        lines += mkJsonCompact(MkReviewEventCodec::eventToJson(event));
        lines += '\n';
    }
    return lines;
}

} // namespace

MkReviewEventArchive::MkReviewEventArchive(QString archiveId, QString uploadMonth,
                                           QList<SrsReviewEvent> events)
    : m_archiveId(std::move(archiveId)), m_uploadMonth(std::move(uploadMonth)),
      m_events(std::move(events))
{
}

MkReviewEventArchive MkReviewEventArchive::fromEvents(const QList<SrsReviewEvent> &events,
                                                      const QString &uploadMonth)
{
    validateUploadMonth(uploadMonth);
    // The empty and count checks below apply to the united list, not to the argument as passed.
    QList<SrsReviewEvent> union_ = MkReviewEventCodec::canonicalUnion(events);
    if (union_.isEmpty()) {
        throw MkArgumentException::invalidValue(QStringLiteral("events"),
                                                QStringLiteral("must not be empty"));
    }
    if (union_.size() > kMaxEvents) {
        throw MkArgumentException::invalidValue(QStringLiteral("events"),
                                                QString::number(union_.size()),
                                                QStringLiteral("contains too many review events"));
    }
    const QByteArray payload = archiveHeaderLine(2, uploadMonth) + archiveEventLines(union_);
    if (payload.size() > kMaxUncompressedBytes) {
        throw MkArgumentException::invalidValue(
            QStringLiteral("events"), QString::number(payload.size()),
            QStringLiteral("archive exceeds the uncompressed size limit"));
    }
    return MkReviewEventArchive(mkReviewEventDigest(payload), uploadMonth, std::move(union_));
}

QByteArray MkReviewEventArchive::toGzipBytes() const
{
    // Writes the stored canonical events unchanged, so a reader can rebuild the digested payload
    // from them by dropping the id from the header.
    return mkGzipCompress(archiveHeaderLine(2, m_uploadMonth, &m_archiveId)
                          + archiveEventLines(m_events));
}

MkReviewEventArchive MkReviewEventArchive::fromGzipBytes(const QByteArray &bytes)
{
    QByteArray text;
    try {
        // Both kinds of inflate failure are turned into MkFormatException, so a caller handles one
        // type for bad archive bytes.
        text = mkGzipDecompress(bytes, kMaxUncompressedBytes);
    } catch (const MkGzipSizeLimitException &) {
        failArchive(QStringLiteral("Review-event archive exceeds the uncompressed size limit."));
    } catch (const MkFormatException &error) {
        failArchive(QStringLiteral("Invalid review-event archive gzip: ") + error.message());
    }
    mkReviewEventRequireUtf8(text, QStringLiteral("Review-event archive is not valid UTF-8."));
    // These are views into `text`, which must stay alive and unchanged until the last line has
    // been parsed.
    const QList<QByteArrayView> lines = mkReviewEventLines(text);
    if (lines.size() < 2) {
        failArchive(QStringLiteral("Review-event archive must contain metadata and events."));
    }
    const MkJson header = mkReviewEventParseJson(
        lines.first(), QStringLiteral("Invalid review-event archive metadata: "));
    if (!header.is_object()) {
        failArchive(QStringLiteral("Review-event archive metadata must be a JSON object."));
    }
    const std::optional<QString> schema = mkJsonString(header, "schema");
    const std::optional<double> version = mkJsonNumber(header, "version");
    // The version is read as a double, so 2.0 passes like 2, while 1.5 is refused. A missing
    // schema is an empty optional and compares unequal.
    if (schema != QLatin1String(kSchema) || !version || (*version != 1 && *version != 2)) {
        failArchive(QStringLiteral("Unsupported review-event archive schema."));
    }
    const std::optional<QString> archiveId = mkJsonString(header, "archiveId");
    if (!archiveId || archiveId->isEmpty()) {
        failArchive(QStringLiteral("Review-event archive field \"archiveId\" is invalid."));
    }
    const std::optional<QString> uploadMonth = mkJsonString(header, "uploadMonth");
    if (!uploadMonth || uploadMonth->isEmpty()) {
        failArchive(QStringLiteral("Review-event archive field \"uploadMonth\" is invalid."));
    }
    validateUploadMonth(*uploadMonth);
    // The extra one is the header, so the limit is 500,001 lines. Blank lines count here although
    // the loop skips them; testing first avoids parsing an oversized list.
    if (lines.size() > kMaxEvents + 1) {
        failArchive(QStringLiteral("Review-event archive contains too many events."));
    }
    const bool versionOne = *version == 1;
    QList<SrsReviewEvent> events;
    // Version 1 is digested over its event lines as they stand in the file, so they are collected
    // raw: writing the parsed events out again could change the bytes.
    QByteArray versionOnePayload = versionOne ? archiveHeaderLine(1, *uploadMonth) : QByteArray();
    for (qsizetype index = 1; index < lines.size(); ++index) {
        const QByteArrayView line = lines.at(index);
        if (line.isEmpty()) {
            continue;
        }
        const QString number = QString::number(index + 1);
        const MkJson object = mkReviewEventParseJson(
            line, QStringLiteral("Invalid review event on archive line %1: ").arg(number));
        if (!object.is_object()) {
            failArchive(
                QStringLiteral("Review event on archive line %1 must be an object.").arg(number));
        }
        events.append(MkReviewEventCodec::eventFromJson(object));
        if (versionOne) {
            versionOnePayload += line;
            versionOnePayload += '\n';
        }
    }
    QList<SrsReviewEvent> union_ = MkReviewEventCodec::canonicalUnion(events);
    // For version 2 the events are written out afresh, so different spacing within a line does not
    // matter. For version 1 both spacing and line order do.
    const QByteArray payload = versionOne ? versionOnePayload
                                          : archiveHeaderLine(2, *uploadMonth)
                                                + archiveEventLines(union_);
    // The payload's header holds the upload month, so a changed month fails here just as a changed
    // event does.
    if (mkReviewEventDigest(payload) != *archiveId) {
        failArchive(QStringLiteral("Review-event archive identity is invalid."));
    }
    return MkReviewEventArchive(*archiveId, *uploadMonth, std::move(union_));
}
