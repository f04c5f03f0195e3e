#pragma once

#include "cloud/runtime/protocol/mk_cloud_reply_port.h"
#include "foundation/mk_exceptions.h"
#include "srs/cards/mk_srs_card.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <optional>

// The worker's message protocol: the card and rating forms of the commands, the error reply and
// the start message of a worker.

// A card with its schedule. Raises MkFormatException on a required field missing or of the wrong
// type, and "Cloud card schedule is missing." when the schedule is no map.
QVariantMap mkSrsCardToMessage(const SrsCard &card);
SrsCard mkSrsCardFromMessage(const QVariantMap &message);

// A rating travels as its numeric code; any finite whole number equal to a code decodes, and
// anything else raises MkFormatException `Unknown SRS rating "<value>".`.
QVariant mkCloudRatingToMessage(SrsRating rating);
SrsRating mkCloudRatingFromMessage(const QVariant &value);

// Error texts crossing from the worker are cut to this many UTF-16 code units.
inline constexpr qsizetype kMkCloudErrorTextLimit = 500;

// The text cut to its first 500 code units when it is longer.
QString mkCloudShortenedErrorText(const QString &text);
// {"error": the failure's shown text (mkShownExceptionText), shortened}.
QVariantMap mkCloudErrorReply(std::exception_ptr failure);

// The start message of a worker: where it sends its command port (or {"error": text}) once it is
// ready, where it publishes its events, and its configuration map.
struct MkCloudWorkerBootstrap
{
    MkCloudReplyPort handshakePort {};
    MkCloudReplyPort eventPort {};
    QVariantMap configuration {};
};
