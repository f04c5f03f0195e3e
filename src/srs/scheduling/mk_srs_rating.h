#pragma once

#include <QString>

#include <optional>

// The four answers of a review. The code is how a rating is stored in state vectors and events;
// the name is how legacy link fields and legacy events spell it. Code 0 is no rating: it marks a
// state that was never rated.
enum class SrsRating
{
    again = 1,
    hard = 2,
    good = 3,
    easy = 4,
};

inline constexpr double kUnratedStateCode = 0;

inline int srsRatingCode(SrsRating rating) { return static_cast<int>(rating); }
// The rating whose code equals the value: only finite whole numbers match, so 3 and 3.0 give
// good while 2.5, 0, 5 and NaN give none.
std::optional<SrsRating> srsRatingFromCode(double value);
// "again", "hard", "good", "easy".
QString srsRatingName(SrsRating rating);
// The rating of exactly that name (case-sensitive); none for anything else.
std::optional<SrsRating> srsRatingFromName(const QString &name);
