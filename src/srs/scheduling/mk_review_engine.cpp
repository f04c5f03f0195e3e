/*
 * Runs a rating as a fixed sequence: resolve the model, bring an older card into the form that
 * model takes, check the state, calculate, check the answer and build a new schedule. The work is
 * done on copies, so an exception leaves the caller's schedule as it was. Previews go through the
 * same rate method as real ratings and therefore follow the same rules.
 */
#include "srs/scheduling/mk_review_engine.h"

#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_model_v13.h"
#include "srs/scheduling/mk_review_time.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinimumLegacyEase = 1.3;

// True for an empty list, so a caller that needs a state to be present must test for that
// separately.
bool allFinite(const QList<double> &values)
{
    return std::all_of(values.cbegin(), values.cend(), [](double v) { return std::isfinite(v); });
}

} // namespace

ReviewEngine::ReviewEngine(ReviewModelRegistry registry, QString defaultModelId)
    : m_registry(std::move(registry)), m_defaultModelId(std::move(defaultModelId))
{
}

ReviewEngine ReviewEngine::builtIn()
{
    return ReviewEngine(ReviewModelRegistry::builtIn(), kReviewModelIdV13);
}

ReviewModelProfile ReviewEngine::defaultProfile()
{
    QList<double> values;
    for (const ReviewModelParameter &parameter : ReviewModelV13().parameters()) {
        Q_UNUSED(parameter);
        values.append(0.9);
    }
    return ReviewModelProfile(kReviewModelIdV13, values);
}

// The default is applied before the legacy test, so a legacy default id is mapped to "1.3" as
// well. Other ids pass through unchanged, and it is left to the registry to refuse unknown ones.
QString ReviewEngine::activeModelId(const std::optional<QString> &model) const
{
    const QString id = model.value_or(m_defaultModelId);
    return isLegacyReviewModelId(id) ? QString(kReviewModelIdV13) : id;
}

void ReviewEngine::validateProfile(const ReviewModelProfile &profile, const ReviewModel &model)
{
    const QList<ReviewModelParameter> parameters = model.parameters();
    const QList<double> &values = profile.parameters();
    // The count is compared first because the loop below indexes both lists together. The model's
    // own check comes last and can rely on the right number of values, each within its range.
    if (values.size() != parameters.size()) {
        throw InvalidReviewModelProfileException(QStringLiteral("model %1 requires %2 parameters")
                                                     .arg(model.id())
                                                     .arg(parameters.size()));
    }
    for (qsizetype index = 0; index < values.size(); ++index) {
        if (!parameters[index].accepts(values[index])) {
            throw InvalidReviewModelProfileException(
                QStringLiteral("parameter ") + parameters[index].name
                + QStringLiteral(" is outside its valid range"));
        }
    }
    model.validateParameters(values);
}

ReviewSchedule ReviewEngine::initialSchedule(const ReviewModelProfile &profile) const
{
    // A profile that names a legacy model is resolved to "1.3" before its values are checked, and
    // the new card stores the resolved model's id rather than the old one.
    const ReviewModel &model = m_registry.resolve(activeModelId(profile.model()));
    validateProfile(ReviewModelProfile(model.id(), profile.parameters()), model);
    // A copy of its own, so the schedule never shares a buffer with the model's answer.
    const QList<double> created = model.createInitialState(profile.parameters());
    const QList<double> state(created.cbegin(), created.cend());
    if (!allFinite(state)) {
        throw InvalidReviewStateException(QStringLiteral("an initial state requires finite values"));
    }
    // An empty initial state is allowed and skips these checks. Any other must begin with the
    // unrated code, which keeps a new card distinct from one that carries a rating.
    if (!state.isEmpty()) {
        if (state.first() != kUnratedStateCode) {
            throw InvalidReviewStateException(
                QStringLiteral("the first initial-state value must be the unrated code"));
        }
        model.validateState(state);
    }
    return ReviewSchedule(model.id(), std::nullopt, std::nullopt, std::nullopt, state);
}

// The caller must pass a state of exactly two values, since both are read without a size check.
// The ease is validated but not carried over; the new state is built from the rating and the
// interval between the two dates.
ReviewSchedule ReviewEngine::migrateLegacyEaseState(const ReviewSchedule &schedule)
{
    const QList<double> &state = schedule.state();
    const std::optional<SrsRating> rating = srsRatingFromCode(state[0]);
    const double ease = state[1];
    if (!rating || !std::isfinite(ease) || ease < kMinimumLegacyEase) {
        throw InvalidReviewStateException(
            QStringLiteral("a legacy model 1.1 or 1.2 state requires a rating and valid ease"));
    }
    // Stays 0 when either date is missing. A gap of 5 days 20 hours counts as 5, and one of 20
    // hours as 0.
    qint64 intervalDays = 0;
    if (schedule.due() && schedule.reviewedAt()) {
        // Whole 24-hour periods, truncated toward zero.
        intervalDays = (schedule.due()->microsecondsSinceEpoch()
                        - schedule.reviewedAt()->microsecondsSinceEpoch())
                     / kMkMicrosecondsPerDay;
    }
    // Without at least one whole day there is no interval to carry over, so the state is emptied
    // and rate then skips validateState for it.
    if (intervalDays <= 0) {
        return schedule.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 QList<double>());
    }
    // A card rated good with a 12-day gap becomes [3, 0, 12]. When called from rate, the due date
    // has already been capped, so the upper bound only confirms the limit.
    return schedule.copyWith(
        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        QList<double> {double(srsRatingCode(*rating)), 0.0,
                       double(std::clamp<qint64>(intervalDays, 1, 60))});
}

ReviewTransition ReviewEngine::rate(const ReviewSchedule &schedule, SrsRating rating,
                                    const MkDateTime &reviewedAt) const
{
    const QString modelId = activeModelId(schedule.model());
    const ReviewModel &model = m_registry.resolve(modelId);
    // The copy carries the resolved id, so the original schedule must be asked later whether the
    // card was a legacy one.
    ReviewSchedule working = schedule.copyWith(std::optional<QString>(modelId));

    if (modelId == kReviewModelIdV13) {
        // Older links may hold longer intervals; such a card counts as due 60 days after its
        // last review.
        if (working.due() && working.reviewedAt()) {
            const MkDateTime latest =
                working.reviewedAt()->addSeconds(ReviewModelV13::kMaximumDueSeconds);
            if (*working.due() > latest) {
                working = working.copyWith(std::nullopt, std::optional<MkDateTime>(latest));
            }
        }
        // This must follow the cap above, because the migration derives its interval from the due
        // date: a 90-day gap is migrated as 60. A card that names no model counts as legacy, and a
        // state that does not have two values is left for validateState to judge.
        const bool legacyCard = !schedule.model() || isLegacyReviewModelId(*schedule.model());
        if (legacyCard && working.state().size() == 2) {
            working = migrateLegacyEaseState(working);
        }
    }

    if (!allFinite(working.state())) {
        throw InvalidReviewStateException(QStringLiteral("state values must be finite"));
    }
    if (!working.state().isEmpty()) {
        model.validateState(working.state());
    }

    // One instant serves the calculation, the day offset and the stored review date, so the three
    // cannot disagree.
    const MkDateTime now = canonicalReviewInstant(reviewedAt);
    const ReviewModelResult result = model.calculate(working, rating, now);
    const QList<double> state(result.state.cbegin(), result.state.cend());
    if (state.isEmpty() || !allFinite(state)) {
        throw InvalidReviewStateException(
            QStringLiteral("a model result requires finite state values"));
    }
    // An unknown code yields an empty optional, which never equals a rating, so this catches both
    // an invalid code and a valid code for another rating.
    if (srsRatingFromCode(state.first()) != rating) {
        throw InvalidReviewStateException(
            QStringLiteral("the first state value must match the applied rating"));
    }
    model.validateState(state);
    if (!result.due.isUtc()) {
        throw InvalidReviewStateException(QStringLiteral("model due time must be UTC"));
    }

    // Measured against the due date the card had before this rating, after any cap, not against
    // the new one. A card without a due date gets no offset.
    std::optional<qint64> offset;
    if (working.due()) {
        offset = localReviewDayOffset(now, *working.due());
    }
    return ReviewTransition {ReviewSchedule(modelId, canonicalReviewInstant(result.due), now,
                                            offset, state)};
}

QList<ReviewProjection> ReviewEngine::project(const ReviewSchedule &schedule,
                                              const MkDateTime &at) const
{
    QList<ReviewProjection> projections;
    // Each rating starts from the same unchanged schedule and instant, so the projections are
    // independent of one another.
    for (const SrsRating rating :
         {SrsRating::again, SrsRating::hard, SrsRating::good, SrsRating::easy}) {
        projections.append(ReviewProjection {rating, rate(schedule, rating, at).schedule});
    }
    return projections;
}
