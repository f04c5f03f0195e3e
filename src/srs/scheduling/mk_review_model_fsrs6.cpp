/*
 * Schedules cards with the FSRS-6 memory model, which tracks a stability in days and a difficulty
 * from 1 to 10. A state is [0, retention] before the first rating and [rating, retention,
 * stability, difficulty] afterwards. calculate picks its formulas by that form, by the whole days
 * since the last review and by the rating; each path ends in result, which turns stability into a
 * due date. Intermediate values are rounded to eight decimals, so moving a rounding step can
 * change stored states.
 */
#include "srs/scheduling/mk_review_model_fsrs6.h"

#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_time.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The formulas address these by position, so the order is fixed: 0-3 give the first stability per
// rating, 4-7 serve difficulty, 8-10 and 15-16 successful recall, 11-14 forgetting, 17-19 ratings
// within a day, and 20 the forgetting curve. Forgetting also uses 17 and 18.
constexpr std::array<double, 21> w = {
    0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
    1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542,
};

constexpr double kMinimumStability = 0.001;
constexpr double kMaximumStability = 36500;
constexpr double kMinimumDifficulty = 1;
constexpr double kMaximumDifficulty = 10;
constexpr double kMinimumInitialStability = 0.1;
constexpr double kMaximumIntervalDays = 36500;
constexpr double kMinimumRetention = 0.70;
constexpr double kMaximumRetention = 0.99;

const ReviewModelParameter kDesiredRetention {QStringLiteral("desiredRetention"), 0.9,
                                              kMinimumRetention, kMaximumRetention, 2};

double round8(double x)
{
    // Halves go up even for negative values, such as the difficulty step of an easy rating: a
    // scaled -2.5 becomes -2, where std::round would give -3.
    return std::floor(x * 100000000 + 0.5) / 100000000;
}

double clamp(double x, double low, double high)
{
    return std::min(std::max(x, low), high);
}

// e^(ln 0.9 / -w20) - 1, rounded: 0.98034649.
double decayFactor()
{
    static const double factor = round8(std::exp(std::log(0.9) / (-w[20])) - 1);
    return factor;
}

// Not clamped: again gives 6.4133 but easy about -4.77. calculate limits the value to 1 through
// 10, while nextDifficulty uses the raw one.
double initialDifficulty(int g)
{
    return round8((w[4] - std::exp((g - 1) * w[5])) + 1);
}

double retrievability(double t, double s)
{
    // Gives 1 at t = 0 and about 0.9 when t equals s, which makes stability the number of days
    // until recall falls to 90 percent. s must be above zero, which validateState ensures.
    return round8(std::pow((decayFactor() * t) / s + 1, -w[20]));
}

// The growth term is added to 1, so a successful review does not lower stability, and a lower
// recall r raises it more. With d = 5, s = 10 and r = 0.9, hard gives about 23.2, good 32.0 and
// easy 51.3.
double recallStability(int g, double d, double s, double r)
{
    const double hardPenalty = g == 2 ? w[15] : 1;
    const double easyBonus = g == 4 ? w[16] : 1;
    return round8(clamp(s
                            * (std::exp(w[8]) * (11 - d) * std::pow(s, -w[9])
                                   * (std::exp((1 - r) * w[10]) - 1) * hardPenalty * easyBonus
                               + 1),
                        kMinimumStability, kMaximumStability));
}

double forgetStability(double d, double s, double r)
{
    const double longTerm =
        round8(clamp(std::pow(d, -w[12]) * w[11] * (std::pow(s + 1, w[13]) - 1)
                         * std::exp((1 - r) * w[14]),
                     kMinimumStability, kMaximumStability));
    const double shortTermFloor = round8(s / std::exp(w[17] * w[18]));
    // The smaller value wins, so shortTermFloor acts as an upper limit of about 95 percent of the
    // old stability. With d = 5, s = 10 and r = 0.9, it is about 9.52 and longTerm 1.39, so 1.39
    // is returned.
    return std::min(std::max(shortTermFloor, kMinimumStability), longTerm);
}

double shortTermStability(int g, double s)
{
    // Only again can lower stability here. At s = 10, again has a factor of about 0.305 and gives
    // 3.05; good has 0.903, which is raised to 1 and leaves 10.
    double increase = std::pow(s, -w[19]) * std::exp((g - 3 + w[18]) * w[17]);
    if (g >= 2) {
        increase = std::max(increase, 1.0); // hard too, not only good and easy
    }
    return round8(clamp(s * increase, kMinimumStability, kMaximumStability));
}

double nextDifficulty(int g, double d)
{
    // Good gives no step, again and hard raise difficulty, easy lowers it, and the step shrinks as
    // d nears 10. From d = 5, again steps by about 3.35 and ends near 8.34. The 0.999 below is 1 -
    // w[7], so the two must change together.
    const double step = round8((g - 3) * (-w[6]) * (10 - d) / 9);
    return clamp(round8(w[7] * initialDifficulty(4) + 0.999 * (d + step)), kMinimumDifficulty,
                 kMaximumDifficulty);
}

// Here r is the desired retention, not the current recall. The rating goes first in the state
// because ReviewEngine compares that value with the applied rating.
ReviewModelResult result(int g, const MkDateTime &now, double r, double d, double s)
{
    const qint64 days = ReviewModelFsrs6::nextInterval(s, r);
    return ReviewModelResult {now.addSeconds(days * 86'400), {double(g), r, s, d}};
}

} // namespace

QString ReviewModelFsrs6::id() const
{
    return kReviewModelIdFsrs6;
}

QList<ReviewModelParameter> ReviewModelFsrs6::parameters() const
{
    return {kDesiredRetention};
}

void ReviewModelFsrs6::validateParameters(const QList<double> &values) const
{
    if (values.size() != 1 || !kDesiredRetention.accepts(values.first())) {
        throw InvalidReviewModelProfileException(
            QStringLiteral("model 6.0 requires desired retention from 0.70 through 0.99"));
    }
}

void ReviewModelFsrs6::validateState(const QList<double> &state) const
{
    // Must come before the range tests: NaN compares false with both bounds and would pass the
    // stability and difficulty checks.
    for (const double value : state) {
        if (!std::isfinite(value)) {
            throw InvalidReviewStateException(
                QStringLiteral("model 6.0 state values must be finite"));
        }
    }
    const auto retentionMessage =
        QStringLiteral("model 6.0 desired retention must be from 0.70 through 0.99");
    if (state.size() == 2 && state[0] == 0) {
        if (!kDesiredRetention.accepts(state[1])) {
            throw InvalidReviewStateException(retentionMessage);
        }
        return;
    }
    if (state.size() != 4) {
        throw InvalidReviewStateException(
            QStringLiteral("model 6.0 requires rating, retention, stability, and difficulty"));
    }
    if (!srsRatingFromCode(state[0])) {
        throw InvalidReviewStateException(
            QStringLiteral("model 6.0 rating must be an integer from 1 through 4"));
    }
    if (!kDesiredRetention.accepts(state[1])) {
        throw InvalidReviewStateException(retentionMessage);
    }
    if (state[2] < kMinimumStability || state[2] > kMaximumStability) {
        throw InvalidReviewStateException(
            QStringLiteral("model 6.0 stability must be from 0.001 through 36500"));
    }
    if (state[3] < kMinimumDifficulty || state[3] > kMaximumDifficulty) {
        throw InvalidReviewStateException(
            QStringLiteral("model 6.0 difficulty must be from 1 through 10"));
    }
}

QList<double> ReviewModelFsrs6::createInitialState(const QList<double> &values) const
{
    validateParameters(values);
    return {kUnratedStateCode, values.first()};
}

double ReviewModelFsrs6::intervalModifier(double retention)
{
    // Solves the forgetting curve for time, as a multiple of stability. Retention 0.9 gives about
    // 1 and 0.8 about 3.316, so a stability of 10 leads to 10 or 33 days.
    return round8((std::pow(retention, 1 / (-w[20])) - 1) / decayFactor());
}

qint64 ReviewModelFsrs6::nextInterval(double stability, double retention)
{
    // std::round rounds halves away from zero.
    const double days = std::round(stability * intervalModifier(retention));
    // A short stability still waits one day: 0.212 at retention 0.9 rounds to 0 and becomes 1.
    // Clamping before the cast also keeps the value within the integer's range.
    return static_cast<qint64>(clamp(days, 1, kMaximumIntervalDays));
}

ReviewModelResult ReviewModelFsrs6::calculate(const ReviewSchedule &schedule, SrsRating rating,
                                              const MkDateTime &now) const
{
    const MkDateTime utcNow = now.toUtc();
    const int g = srsRatingCode(rating);
    const QList<double> &state = schedule.state();
    if (state.size() == 2 && state[0] == 0) {
        if (schedule.due() || schedule.reviewedAt()) {
            throw InvalidReviewStateException(
                QStringLiteral("an unrated model 6.0 card cannot have review dates"));
        }
        // Codes 1 through 4 select the first four weights. A first rating of good at retention 0.9
        // gives stability 2.3065, difficulty about 2.12 and a due date 2 days later.
        const double stability = std::max(w[g - 1], kMinimumInitialStability);
        const double difficulty =
            clamp(initialDifficulty(g), kMinimumDifficulty, kMaximumDifficulty);
        return result(g, utcNow, state[1], difficulty, stability);
    }
    if (state.size() == 4 && schedule.due() && schedule.reviewedAt()) {
        const qint64 elapsed =
            utcNow.microsecondsSinceEpoch() - schedule.reviewedAt()->microsecondsSinceEpoch();
        if (elapsed < 0) {
            throw InvalidReviewStateException(
                QStringLiteral("a model 6.0 review cannot precede the prior review"));
        }
        // The integer division drops part days before the conversion, so 47 hours count as 1 and
        // the comparison with 0 below is exact.
        const double t = static_cast<double>(elapsed / kMkMicrosecondsPerDay);
        const double r = state[1];
        const double s = state[2];
        const double d = state[3];
        const double recall = retrievability(t, s);
        double stability = 0;
        if (t == 0) {
            stability = shortTermStability(g, s); // a second rating within 24 hours
        } else if (rating == SrsRating::again) {
            stability = forgetStability(d, s, recall);
        } else {
            stability = recallStability(g, d, s, recall);
        }
        // Stability was computed from the old difficulty; the new difficulty first takes effect at
        // the next review.
        return result(g, utcNow, r, nextDifficulty(g, d), stability);
    }
    // An empty state also ends here, since ReviewEngine does not pass one to validateState.
    throw InvalidReviewStateException(
        QStringLiteral("a reviewed model 6.0 card requires its complete state and dates"));
}
