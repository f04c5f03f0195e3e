/*
 * Checks the "1.3" model, whose state is a rating, a marker 0 and a memory in whole days. Cases
 * build a card with a given memory, rate it through the built-in engine and read back the new
 * memory or the distance to the due date. The two usually agree, but again brings the card back
 * after one day whatever memory is left. The rest covers cards with dates but no state, malformed
 * states and the absence of parameters.
 */
#include "srs/scheduling/mk_review_engine.h"
#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_v13.h"

#include "srs/mk_srs_test_support.h"

#include <gtest/gtest.h>

namespace {

const MkDateTime kV13Now = utcAt(2024, 5, 1, 9, 30);

// Keeps dates and state in step: the due lies as many days after the review as the memory says.
ReviewSchedule rated(double rating, double memory, const MkDateTime &reviewedAt = kV13Now)
{
    return ReviewSchedule(QStringLiteral("1.3"), plusDays(reviewedAt, memory), reviewedAt, 0,
                          {rating, 0, memory});
}

double memoryAfter(const ReviewSchedule &schedule, SrsRating rating)
{
    // By default the card was reviewed at this same instant, so it is rated early. The new memory
    // depends on the old one and the rating, not on the time that has passed.
    const ReviewSchedule next =
        ReviewEngine::builtIn().rate(schedule, rating, kV13Now).schedule;
    // value(2) answers 0 for a shorter state, which is no valid memory, so the comparison fails
    // instead of reading out of range.
    return next.state().value(2);
}

qint64 daysUntilDue(const ReviewSchedule &schedule)
{
    return (schedule.due()->microsecondsSinceEpoch()
            - schedule.reviewedAt()->microsecondsSinceEpoch())
         / 86'400'000'000LL;
}

} // namespace

TEST(ReviewModelV13Test, FirstRatingsGiveOneTwoThreeAndFiveDays)
{
    const ReviewEngine engine = ReviewEngine::builtIn();
    const ReviewSchedule fresh = engine.initialSchedule(ReviewEngine::defaultProfile());
    EXPECT_EQ(fresh, ReviewSchedule(QStringLiteral("1.3"), std::nullopt, std::nullopt,
                                    std::nullopt, {}));
    const struct {
        SrsRating rating;
        qint64 days;
        QList<double> state;
    } cases[] = {
        {SrsRating::again, 1, {1, 0, 1}},
        {SrsRating::hard, 2, {2, 0, 2}},
        {SrsRating::good, 3, {3, 0, 3}},
        {SrsRating::easy, 5, {4, 0, 5}},
    };
    for (const auto &testCase : cases) {
        const ReviewSchedule next = engine.rate(fresh, testCase.rating, kV13Now).schedule;
        // Comparing whole schedules also checks that the offset stays absent after a first rating.
        EXPECT_EQ(next, ReviewSchedule(QStringLiteral("1.3"), plusDays(kV13Now, testCase.days), kV13Now,
                                       std::nullopt, testCase.state));
    }
}

TEST(ReviewModelV13Test, FromMemoryThreeEachRatingMovesTheMemory)
{
    const ReviewSchedule three = rated(3, 3);
    // Half of 3 is 1.5, which rounds up to 2. Hard gives 3 x 0.75 = 2.25 and also ends at 2.
    EXPECT_EQ(memoryAfter(three, SrsRating::again), 2);
    EXPECT_EQ(memoryAfter(three, SrsRating::hard), 2);
    EXPECT_EQ(memoryAfter(three, SrsRating::good), 4);
    EXPECT_EQ(memoryAfter(three, SrsRating::easy), 7);
    // Again keeps the halved memory but comes back the next day.
    const ReviewSchedule again = ReviewEngine::builtIn().rate(three, SrsRating::again, kV13Now).schedule;
    // The memory is 2 days here, so due date and state differ on purpose after again.
    EXPECT_EQ(daysUntilDue(again), 1);
}

TEST(ReviewModelV13Test, RepeatedRatingsApproachTheirCaps)
{
    // Good levels off at 30 and easy at 60. The repeated last value in each list shows that the
    // cap holds once it is reached.
    const struct {
        SrsRating rating;
        double start;
        QList<double> memories;
    } cases[] = {
        {SrsRating::good, 3, {4, 6, 8, 11, 14, 17, 20, 23, 25, 27, 28, 29, 30, 30}},
        {SrsRating::easy, 5, {12, 25, 42, 54, 59, 60, 60}},
    };
    for (const auto &testCase : cases) {
        ReviewSchedule schedule = rated(srsRatingCode(testCase.rating), testCase.start);
        QList<double> memories;
        for (qsizetype step = 0; step < testCase.memories.size(); ++step) {
            // Copied before the schedule is replaced, so each rating falls exactly on the due of
            // the one before it.
            const MkDateTime at = *schedule.due();
            schedule = ReviewEngine::builtIn().rate(schedule, testCase.rating, at).schedule;
            memories.append(schedule.state()[2]);
            // For good and easy the due follows the memory day for day.
            EXPECT_EQ(daysUntilDue(schedule), qint64(schedule.state()[2]));
        }
        EXPECT_EQ(memories, testCase.memories);
    }
}

TEST(ReviewModelV13Test, HardAndAgainShortenTheMemory)
{
    EXPECT_EQ(memoryAfter(rated(3, 20), SrsRating::hard), 15);
    EXPECT_EQ(memoryAfter(rated(3, 45), SrsRating::again), 23); // 22.5 rounds up
    // Good must still gain a day this close to its cap. The curve alone gives 30 - e^(-29/60) =
    // 29.4, which would round back to 29.
    EXPECT_EQ(memoryAfter(rated(3, 29), SrsRating::good), 30);
    EXPECT_EQ(memoryAfter(rated(3, 1), SrsRating::again), 1);
    EXPECT_EQ(memoryAfter(rated(3, 2), SrsRating::hard), 2);
}

TEST(ReviewModelV13Test, LinkWithoutStateIsRatedFromItsInterval)
{
    const ReviewEngine engine = ReviewEngine::builtIn();
    const MkDateTime reviewedAt = utcAt(2024, 4, 20, 12);
    // The state is empty but the dates are there, so the 8 days between them stand in for the
    // memory. The rating comes after the due, and that delay does not enter the result.
    const ReviewSchedule eightDays(QStringLiteral("1.3"), plusDays(reviewedAt, 8), reviewedAt,
                                   std::nullopt, {});
    // From memory 8: good gives round(30 - 22 e^(-2/15)) = 11, not the first rating's 3.
    EXPECT_EQ(engine.rate(eightDays, SrsRating::good, kV13Now).schedule.state(),
              (QList<double>{3, 0, 11}));

    // Review and due coincide, which leaves no interval to use, so good counts as a first rating
    // and gives 3.
    const ReviewSchedule sameDay(QStringLiteral("1.3"), reviewedAt, reviewedAt, std::nullopt, {});
    EXPECT_EQ(engine.rate(sameDay, SrsRating::good, kV13Now).schedule.state(),
              (QList<double>{3, 0, 3}));
}

TEST(ReviewModelV13Test, MalformedStatesFailWithTheirMessages)
{
    // The memory must be whole and from 1 through 60, so 61, 2.5 and 0 share one message. Rating 0
    // is the unrated code and cannot stand beside a memory.
    const struct {
        QList<double> state;
        const char *message;
    } cases[] = {
        {{3, 1, 5}, "Invalid review state: model 1.3 interval-memory state requires marker 0"},
        {{3, 0, 61},
         "Invalid review state: model 1.3 memory interval must be a whole day from 1 through 60"},
        {{3, 0, 2.5},
         "Invalid review state: model 1.3 memory interval must be a whole day from 1 through 60"},
        {{3, 0, 0},
         "Invalid review state: model 1.3 memory interval must be a whole day from 1 through 60"},
        {{5, 0, 3}, "Invalid review state: model 1.3 rating must be an integer from 1 through 4"},
        {{0, 0, 3}, "Invalid review state: model 1.3 rating must be an integer from 1 through 4"},
        {{3, 0, 3, 0}, "Invalid review state: model 1.3 requires an interval-memory state"},
    };
    for (const auto &testCase : cases) {
        // The dates are valid and in the past, which leaves the state as the one reason for the
        // failure.
        const ReviewSchedule schedule(QStringLiteral("1.3"), plusDays(kV13Now, -1), plusDays(kV13Now, -3),
                                      0, testCase.state);
        try {
            ReviewEngine::builtIn().rate(schedule, SrsRating::good, kV13Now);
            ADD_FAILURE() << "accepted " << testCase.message;
        } catch (const InvalidReviewStateException &error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(testCase.message));
        }
    }
}

TEST(ReviewModelV13Test, HasNoParameters)
{
    const ReviewModelV13 model;
    EXPECT_TRUE(model.parameters().isEmpty());
    EXPECT_EQ(model.createInitialState({}), QList<double>());
    try {
        // Asked directly, the model refuses the value with its own text. Through the engine the
        // same mistake is reported as a wrong parameter count.
        model.validateParameters({0.9});
        ADD_FAILURE();
    } catch (const InvalidReviewModelProfileException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral(
                      "Invalid review model profile: model 1.3 has no configurable parameters"));
    }
}
