/*
 * Converts review cards, their schedules and ratings to and from the maps that commands carry, and
 * builds the error reply for a failure. A card is encoded with its schedule as a nested map, and
 * decoding takes that map out first and rebuilds the schedule from it while the card is
 * constructed. Missing required data raises, while several schedule fields tolerate absence. Error
 * texts pass through one shortening step before they enter a reply.
 */
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "foundation/mk_exceptions.h"

#include <cmath>

namespace {

QVariant cardTimeOrNull(const std::optional<MkDateTime> &time)
{
    // As the card holds it: UTC times end in Z, local ones carry no suffix.
    return time ? QVariant(time->toIso8601String()) : QVariant();
}

QVariantMap scheduleToMessage(const ReviewSchedule &schedule)
{
    // The numbers are copied one by one because the message holds a list of QVariant, not a list
    // of double; their order is kept, as scheduleFromMessage reads them back by position.
    QVariantList state;
    state.reserve(schedule.state().size());
    for (const double value : schedule.state()) {
        state.append(value);
    }
    return {
        {QStringLiteral("model"), mkCloudMessageValue(schedule.model())},
        {QStringLiteral("due"), cardTimeOrNull(schedule.due())},
        {QStringLiteral("review"), cardTimeOrNull(schedule.reviewedAt())},
        {QStringLiteral("offset"), mkCloudMessageValue(schedule.offset())},
        {QStringLiteral("state"), state},
    };
}

ReviewSchedule scheduleFromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "card schedule");
    QList<double> state;
    // An element that yields no number is skipped without an error, so the values after it move
    // up: if the second of three gives none, the schedule gets two values.
    for (const QVariant &element : fields.list(QStringLiteral("state"))) {
        if (const std::optional<double> number = mkCloudMessageNumber(element)) {
            state.append(*number);
        }
    }
    return ReviewSchedule(fields.optionalText(QStringLiteral("model")),
                          fields.lenientTime(QStringLiteral("due")),
                          fields.lenientTime(QStringLiteral("review")),
                          fields.optionalInteger(QStringLiteral("offset")), std::move(state));
}

} // namespace

QVariantMap mkSrsCardToMessage(const SrsCard &card)
{
    return {
        {QStringLiteral("id"), mkCloudMessageValue(card.id())},
        {QStringLiteral("filePath"), card.filePath()},
        {QStringLiteral("front"), card.front()},
        {QStringLiteral("back"), card.back()},
        {QStringLiteral("lineIndex"), qlonglong(card.lineIndex())},
        {QStringLiteral("heading"), mkCloudMessageValue(card.heading())},
        {QStringLiteral("questionLineCount"), qlonglong(card.questionLineCount())},
        {QStringLiteral("hasQuestionMedia"), card.hasQuestionMedia()},
        {QStringLiteral("hideAnswerTables"), card.hideAnswerTables()},
        {QStringLiteral("schedule"), scheduleToMessage(card.schedule())},
    };
}

// The keys must match those of mkSrsCardToMessage, and the arguments are positional, so a change
// in the SrsCard constructor has to be followed here.
SrsCard mkSrsCardFromMessage(const QVariantMap &message)
{
    const MkCloudMessageFields fields(message, "card");
    const std::optional<QVariantMap> schedule = fields.mapOrNone(QStringLiteral("schedule"));
    // Checked before the card's own fields are read, so a message that lacks both the schedule and
    // a required text reports the schedule.
    if (!schedule) {
        throw MkFormatException(QStringLiteral("Cloud card schedule is missing."));
    }
    // A message without questionLineCount gives a card with a one-line question; lineIndex has no
    // such fallback and raises when it is missing.
    return SrsCard(fields.optionalText(QStringLiteral("id")),
                   fields.requiredText(QStringLiteral("filePath")),
                   fields.requiredText(QStringLiteral("front")),
                   fields.requiredText(QStringLiteral("back")),
                   qsizetype(fields.requiredInteger(QStringLiteral("lineIndex"))),
                   fields.optionalText(QStringLiteral("heading")),
                   int(fields.optionalInteger(QStringLiteral("questionLineCount")).value_or(1)),
                   fields.flag(QStringLiteral("hasQuestionMedia")),
                   fields.flag(QStringLiteral("hideAnswerTables")), scheduleFromMessage(*schedule));
}

QVariant mkCloudRatingToMessage(SrsRating rating)
{
    return qlonglong(srsRatingCode(rating));
}

SrsRating mkCloudRatingFromMessage(const QVariant &value)
{
    // The value is read as a double first, so an integer and a floating-point form of the same
    // code take the same path.
    if (const std::optional<double> number = mkCloudMessageNumber(value)) {
        if (const std::optional<SrsRating> rating = srsRatingFromCode(*number)) {
            return *rating;
        }
    }
    // Both failures end here, a value that is no number and a number without a rating; a null
    // value shows as empty quotes, since its toString gives an empty text.
    throw MkFormatException(QStringLiteral("Unknown SRS rating \"") + value.toString()
                            + QStringLiteral("\"."));
}

QString mkCloudShortenedErrorText(const QString &text)
{
    // A text of exactly 500 code units passes whole, and one of 501 loses its last unit.
    return text.size() > kMkCloudErrorTextLimit ? text.left(kMkCloudErrorTextLimit) : text;
}

// Takes an exception_ptr, so a catch-all handler can pass on a failure whose type it does not
// know.
QVariantMap mkCloudErrorReply(std::exception_ptr failure)
{
    return {{QStringLiteral("error"), mkCloudShortenedErrorText(mkShownExceptionText(failure))}};
}
