#pragma once

#include "srs/scheduling/mk_review_model_profile.h"
#include "srs/scheduling/mk_review_model_registry.h"
#include "srs/scheduling/mk_review_schedule.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QList>
#include <QString>

// The schedule that a rating produced.
struct ReviewTransition
{
    ReviewSchedule schedule;
};

// The schedule that a rating would produce.
struct ReviewProjection
{
    SrsRating rating = SrsRating::again;
    ReviewSchedule schedule;
};

// Creates, rates and previews schedules through the registry's models, and checks everything
// that passes between a card and a model: the profile, the card's schedule and the model's
// result. Also carries the rules for older cards: models "1.1" and "1.2" are rated by "1.3",
// their [rating, ease] state converted first, and "1.3" cards are due at most 60 days after
// their last review. Immutable; any thread may use it.
//
// Failures raise UnsupportedReviewModelException, InvalidReviewModelProfileException or
// InvalidReviewStateException, and change nothing.
class ReviewEngine
{
public:
    ReviewEngine(ReviewModelRegistry registry, QString defaultModelId);

    // The built-in registry with "1.3" for schedules that name no model.
    static ReviewEngine builtIn();
    // Model "1.3" with 0.9 for each of its parameters, of which it has none.
    static ReviewModelProfile defaultProfile();

    const ReviewModelRegistry &registry() const { return m_registry; }
    const QString &defaultModelId() const { return m_defaultModelId; }

    // The schedule of a new card: the model's id and initial state, no dates.
    ReviewSchedule initialSchedule(const ReviewModelProfile &profile) const;
    ReviewTransition rate(const ReviewSchedule &schedule, SrsRating rating,
                          const MkDateTime &reviewedAt) const;
    // One projection per rating, again to easy; raises what rate raises for any of them.
    QList<ReviewProjection> project(const ReviewSchedule &schedule, const MkDateTime &at) const;

private:
    QString activeModelId(const std::optional<QString> &model) const;
    static void validateProfile(const ReviewModelProfile &profile, const ReviewModel &model);
    static ReviewSchedule migrateLegacyEaseState(const ReviewSchedule &schedule);

    ReviewModelRegistry m_registry;
    QString m_defaultModelId;
};
