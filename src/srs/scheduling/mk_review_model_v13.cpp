/*
 * Computes the next due time and memory from a schedule, a rating and the current time. calculate
 * measures the planned interval, takes the memory from the state or else from that interval, and
 * lets the rating change it. The result depends on the arguments alone, as the model keeps no data
 * between calls. The state it returns is the one the next call reads its memory from.
 */
#include "srs/scheduling/mk_review_model_v13.h"

#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_time.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kMinimumMemory = 1;
constexpr qint64 kMaximumMemory = 60;

// Marker 0 in the second place identifies this model's own state; a state of another shape makes
// memoryInterval fall back to the planned interval.
bool isIntervalMemoryState(const QList<double> &state)
{
    return state.size() == 3 && state[1] == 0;
}

} // namespace

QString ReviewModelV13::id() const
{
    return kReviewModelIdV13;
}

void ReviewModelV13::validateParameters(const QList<double> &values) const
{
    if (!values.isEmpty()) {
        throw InvalidReviewModelProfileException(
            QStringLiteral("model 1.3 has no configurable parameters"));
    }
}

void ReviewModelV13::validateState(const QList<double> &state) const
{
    if (state.size() != 3) {
        throw InvalidReviewStateException(
            QStringLiteral("model 1.3 requires an interval-memory state"));
    }
    if (!srsRatingFromCode(state[0])) {
        throw InvalidReviewStateException(
            QStringLiteral("model 1.3 rating must be an integer from 1 through 4"));
    }
    if (state[1] != 0) {
        throw InvalidReviewStateException(
            QStringLiteral("model 1.3 interval-memory state requires marker 0"));
    }
    const double memory = state[2];
    // Accepts [3, 0, 12], but refuses a memory of 12.5, 0 or 61.
    if (!std::isfinite(memory) || memory != std::round(memory) || memory < kMinimumMemory
        || memory > kMaximumMemory) {
        throw InvalidReviewStateException(
            QStringLiteral("model 1.3 memory interval must be a whole day from 1 through 60"));
    }
}

QList<double> ReviewModelV13::createInitialState(const QList<double> &values) const
{
    validateParameters(values);
    return {};
}

qint64 ReviewModelV13::intervalDays(const ReviewSchedule &schedule)
{
    if (!schedule.due() || !schedule.reviewedAt()) {
        return 0;
    }
    const qint64 span = schedule.due()->microsecondsSinceEpoch()
                      - schedule.reviewedAt()->microsecondsSinceEpoch();
    // Whole elapsed days, rounded down: a due 36 hours after the review counts as 1. A due before
    // the review counts as 0.
    return span < 0 ? 0 : span / kMkMicrosecondsPerDay;
}

qint64 ReviewModelV13::memoryInterval(const ReviewSchedule &schedule, qint64 intervalDays)
{
    if (isIntervalMemoryState(schedule.state())) {
        const double remembered = std::round(schedule.state()[2]);
        // Clamped because calculate does not validate the state first: a stored 75 is used as 60.
        return static_cast<qint64>(std::clamp(remembered, double(kMinimumMemory),
                                              double(kMaximumMemory)));
    }
    // An interval of 0 days becomes a memory of 1, and one of 90 becomes 60.
    return std::clamp(intervalDays, kMinimumMemory, kMaximumMemory);
}

qint64 ReviewModelV13::boundedIncrease(qint64 memory, qint64 cap, qint64 floor, double k)
{
    // A memory above the cap drops to it: good on 45 gives 30.
    if (memory >= cap) {
        return cap;
    }
    const double capValue = static_cast<double>(cap);
    const double memoryValue = static_cast<double>(memory);
    // Closes part of the gap to the cap, a larger part for a larger k. From 10, good (cap 30, k
    // 0.5) gives 30 - 20 * 0.846 = 13.07, so 13; easy (cap 60, k 1.6) gives 21.7, so 22.
    const double estimate =
        std::round(capValue - (capValue - memoryValue) * std::exp(-k * memoryValue / capValue));
    // At least one day is gained even when the estimate rounds back to the old memory: good on 29
    // estimates 29 but returns 30. Good on 1 estimates 1 and is lifted to the floor of 3.
    return std::min(cap, std::max(floor, std::max(memory + 1, static_cast<qint64>(estimate))));
}

qint64 ReviewModelV13::nextMemoryInterval(qint64 memory, SrsRating rating, bool first)
{
    // A first rating has fixed results and ignores the memory.
    if (first) {
        switch (rating) {
        case SrsRating::again:
            return 1;
        case SrsRating::hard:
            return 2;
        case SrsRating::good:
            return 3;
        case SrsRating::easy:
            return 5;
        }
    }
    const double memoryValue = static_cast<double>(memory);
    switch (rating) {
    case SrsRating::again:
        // Halves round away from zero, so 5 becomes 3; 1 stays 1.
        return std::max<qint64>(1, static_cast<qint64>(std::round(memoryValue * 0.5)));
    case SrsRating::hard:
        // 10 becomes 8 and 40 is held to 15, while 1 rises to the minimum of 2.
        return std::max<qint64>(
            2, std::min<qint64>(15, static_cast<qint64>(std::round(memoryValue * 0.8))));
    case SrsRating::good:
        return boundedIncrease(memory, 30, 3, 0.5);
    case SrsRating::easy:
        return boundedIncrease(memory, 60, 5, 1.6);
    }
    return memory;
}

ReviewModelResult ReviewModelV13::calculate(const ReviewSchedule &schedule, SrsRating rating,
                                            const MkDateTime &now) const
{
    const MkDateTime utcNow = now.toUtc();
    const qint64 days = intervalDays(schedule);
    const qint64 memory = memoryInterval(schedule, days);
    // A card without a due is first whatever its state holds. With a due, an interval under one
    // day counts as first only if the state does not have three values.
    const bool first = !schedule.due() || (days == 0 && schedule.state().size() != 3);
    const qint64 next = nextMemoryInterval(memory, rating, first);
    // Again comes back the next day, though the memory keeps the halved interval.
    const qint64 dueDays = rating == SrsRating::again ? 1 : next;
    // Days are 86,400 elapsed seconds from now, not local calendar days. Again on a memory of 10
    // is due in one day and stores [1, 0, 5], so a following good starts from 5.
    return ReviewModelResult {utcNow.addSeconds(dueDays * 86'400),
                              {double(srsRatingCode(rating)), 0.0, double(next)}};
}
