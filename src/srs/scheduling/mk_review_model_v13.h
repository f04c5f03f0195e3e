#pragma once

#include "srs/scheduling/mk_review_model.h"

// Model "1.3", the default: a bounded interval memory without parameters. A card remembers one
// whole number of days from 1 to 60, which good moves towards 30, easy towards 60, hard down to
// at most 15 and again to half. It also schedules cards of the retired models "1.1" and "1.2".
//
// State: [] never rated, or [rating code, 0, memory interval].
class ReviewModelV13 final : public ReviewModel
{
public:
    // A card of this model (or "1.1", "1.2", none) is never due later than this after its last
    // review; the engine, the card queries and the statistics all cap its due here.
    static constexpr qint64 kMaximumDueSeconds = 60LL * 86'400;

    QString id() const override;
    QList<ReviewModelParameter> parameters() const override { return {}; }
    void validateParameters(const QList<double> &values) const override;
    void validateState(const QList<double> &state) const override;
    QList<double> createInitialState(const QList<double> &values) const override;
    ReviewModelResult calculate(const ReviewSchedule &schedule, SrsRating rating,
                                const MkDateTime &now) const override;

private:
    static qint64 intervalDays(const ReviewSchedule &schedule);
    static qint64 memoryInterval(const ReviewSchedule &schedule, qint64 intervalDays);
    static qint64 boundedIncrease(qint64 memory, qint64 cap, qint64 floor, double k);
    static qint64 nextMemoryInterval(qint64 memory, SrsRating rating, bool first);
};
