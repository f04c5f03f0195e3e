/*
 * Translates ratings to and from their stored numbers and names. Input that matches no rating
 * gives an empty optional, not an exception.
 */
#include "srs/scheduling/mk_srs_rating.h"

#include <cmath>

std::optional<SrsRating> srsRatingFromCode(double value)
{
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined.
    if (!std::isfinite(value) || value != std::round(value) || value < 1 || value > 4) {
        return std::nullopt;
    }
    return static_cast<SrsRating>(static_cast<int>(value));
}

QString srsRatingName(SrsRating rating)
{
    switch (rating) {
    case SrsRating::again:
        return QStringLiteral("again");
    case SrsRating::hard:
        return QStringLiteral("hard");
    case SrsRating::good:
        return QStringLiteral("good");
    case SrsRating::easy:
        return QStringLiteral("easy");
    }
    return QString();
}

std::optional<SrsRating> srsRatingFromName(const QString &name)
{
    // Searches through srsRatingName, so both directions share one set of spellings.
    for (const SrsRating rating : {SrsRating::again, SrsRating::hard, SrsRating::good,
                                   SrsRating::easy}) {
        if (name == srsRatingName(rating)) {
            return rating;
        }
    }
    return std::nullopt;
}
