#pragma once

#include "foundation/mk_time.h"
#include "srs/scheduling/mk_review_model_parameter.h"
#include "srs/scheduling/mk_review_schedule.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QList>
#include <QString>

// What a model answers to a rating: the new due instant and the new state.
struct ReviewModelResult
{
    MkDateTime due;
    QList<double> state;
};

// A scheduling model. Models are constant objects reached only through ReviewEngine, which
// checks the profile, the card's schedule and the result around every call.
class ReviewModel
{
public:
    virtual ~ReviewModel() = default;

    virtual QString id() const = 0;
    // Empty when the model has none.
    virtual QList<ReviewModelParameter> parameters() const = 0;
    // Raises InvalidReviewModelProfileException when the values do not suit the model.
    virtual void validateParameters(const QList<double> &values) const = 0;
    // Raises InvalidReviewStateException when a non-empty state is not one of the model's.
    virtual void validateState(const QList<double> &state) const = 0;
    // The state of a card that was never rated.
    virtual QList<double> createInitialState(const QList<double> &values) const = 0;
    virtual ReviewModelResult calculate(const ReviewSchedule &schedule, SrsRating rating,
                                        const MkDateTime &now) const = 0;
};
