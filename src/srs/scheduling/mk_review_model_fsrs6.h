#pragma once

#include "srs/scheduling/mk_review_model.h"

// Model "6.0": FSRS-6 with fixed weights and one parameter, the desired retention. The retention
// is copied into a card's state when it is created and carried through every later state, so a
// new profile value affects only new cards. The arithmetic, including its rounding to eight
// decimals and its order of operations, is part of the model: stored states depend on it.
//
// State: [0, retention] never rated, or [rating code, retention, stability, difficulty].
class ReviewModelFsrs6 final : public ReviewModel
{
public:
    QString id() const override;
    QList<ReviewModelParameter> parameters() const override;
    void validateParameters(const QList<double> &values) const override;
    void validateState(const QList<double> &state) const override;
    QList<double> createInitialState(const QList<double> &values) const override;
    ReviewModelResult calculate(const ReviewSchedule &schedule, SrsRating rating,
                                const MkDateTime &now) const override;

    // The factor by which the retention stretches intervals (1 at 0.9).
    static double intervalModifier(double retention);
    // The interval in whole days for a stability, 1 to 36,500.
    static qint64 nextInterval(double stability, double retention);
};
