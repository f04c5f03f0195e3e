/*
 * Checks the "6.0" model through the built-in engine against fixed numbers and a file of reference
 * sequences. A card starts as an unrated code with a retention and, once rated, carries rating,
 * retention, stability and difficulty; the interval follows from stability and retention. The
 * helpers create such cards, rate them and read the interval back from the dates. Calls made
 * directly on the model cover the interval arithmetic and its own parameter check.
 */
#include "srs/scheduling/mk_review_engine.h"
#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_fsrs6.h"

#include "foundation/mk_json.h"
#include "srs/mk_srs_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const MkDateTime kStart = utcAt(2024, 5, 1, 9, 30);
// Stability and difficulty come from floating-point powers and exponentials, whose last bits may
// differ between math libraries, so they are compared within this margin. Intervals are whole days
// and compared exactly.
constexpr double kTolerance = 1e-8;
constexpr qint64 kMicrosecondsPerDay = 86'400'000'000LL;

// The retention must lie from 0.70 through 0.99, or the engine throws before a card exists.
ReviewSchedule newCard(double retention = 0.9)
{
    return ReviewEngine::builtIn().initialSchedule(
        ReviewModelProfile(QStringLiteral("6.0"), {retention}));
}

ReviewSchedule rate(const ReviewSchedule &schedule, SrsRating rating, const MkDateTime &at)
{
    return ReviewEngine::builtIn().rate(schedule, rating, at).schedule;
}

// Needs both dates, which a rated card has; on a new card the dereference would be undefined. The
// division cuts off part days.
qint64 intervalDays(const ReviewSchedule &schedule)
{
    return (schedule.due()->microsecondsSinceEpoch()
            - schedule.reviewedAt()->microsecondsSinceEpoch())
         / kMicrosecondsPerDay;
}

void expectStateFailure(const ReviewSchedule &schedule, const MkDateTime &at, const char *message)
{
    try {
        ReviewEngine::builtIn().rate(schedule, SrsRating::good, at);
        ADD_FAILURE() << "accepted, expected " << message;
    } catch (const InvalidReviewStateException &error) {
        // detail() is the text without the "Invalid review state: " prefix that message() puts
        // before it.
        EXPECT_EQ(error.detail(), QString::fromUtf8(message));
    }
}

} // namespace

TEST(ReviewModelFsrs6Test, NewCardCarriesTheProfileRetention)
{
    EXPECT_EQ(newCard(), ReviewSchedule(QStringLiteral("6.0"), std::nullopt, std::nullopt,
                                        std::nullopt, {0, 0.9}));
    EXPECT_EQ(newCard(0.8).state(), (QList<double>{0, 0.8}));
}

TEST(ReviewModelFsrs6Test, FirstRatingsStartFromTheWeights)
{
    // At retention 0.9 the interval is the stability rounded to whole days, but at least one:
    // 0.212 gives 1, 2.3065 gives 2 and 8.2956 gives 8. The difficulty for easy sits exactly on
    // its lower bound of 1.
    const struct {
        SrsRating rating;
        double stability;
        double difficulty;
        qint64 interval;
    } cases[] = {
        {SrsRating::again, 0.212, 6.4133, 1},
        {SrsRating::hard, 1.2931, 5.11217071, 1},
        {SrsRating::good, 2.3065, 2.11810397, 2},
        {SrsRating::easy, 8.2956, 1, 8},
    };
    for (const auto &testCase : cases) {
        const ReviewSchedule next = rate(newCard(), testCase.rating, kStart);
        ASSERT_EQ(next.state().size(), 4);
        EXPECT_EQ(next.state()[0], srsRatingCode(testCase.rating));
        // Compared exactly, since the retention is carried over and not calculated.
        EXPECT_EQ(next.state()[1], 0.9);
        EXPECT_NEAR(next.state()[2], testCase.stability, kTolerance);
        EXPECT_NEAR(next.state()[3], testCase.difficulty, kTolerance);
        EXPECT_EQ(intervalDays(next), testCase.interval);
        // A first rating has no earlier due, so there is no offset to count.
        EXPECT_EQ(next.offset(), std::nullopt);
    }
}

TEST(ReviewModelFsrs6Test, SecondRatingAfterTwoDaysUsesRetrievability)
{
    const ReviewSchedule good = rate(newCard(), SrsRating::good, kStart);
    const MkDateTime twoDaysLater = plusDays(kStart, 2);

    // Stability grows from 2.3065 to 10.964, which rounds to 11 days. The rating falls on the due
    // day, hence the offset of 0 below.
    const ReviewSchedule goodAgain = rate(good, SrsRating::good, twoDaysLater);
    EXPECT_NEAR(goodAgain.state()[2], 10.96433194, kTolerance);
    EXPECT_NEAR(goodAgain.state()[3], 2.11121424, kTolerance);
    EXPECT_EQ(intervalDays(goodAgain), 11);
    EXPECT_EQ(goodAgain.offset(), 0);

    // Starts again from the same first review, not from goodAgain, so both results have the same
    // past. Forgetting cuts the stability to 0.608 and raises the difficulty from 2.1 to 7.4.
    const ReviewSchedule forgotten = rate(good, SrsRating::again, twoDaysLater);
    EXPECT_NEAR(forgotten.state()[2], 0.6075801, kTolerance);
    EXPECT_NEAR(forgotten.state()[3], 7.39450274, kTolerance);
}

TEST(ReviewModelFsrs6Test, SameDayRatingsUseTheShortTermPath)
{
    const ReviewSchedule good = rate(newCard(), SrsRating::good, kStart);
    // One minute short of 24 hours. In UTC this is already the next date, so the short-term path
    // goes by elapsed time and not by the calendar.
    const MkDateTime almostADay = kStart.addSeconds(23 * 3600 + 59 * 60);
    EXPECT_NEAR(rate(good, SrsRating::again, almostADay).state()[2], 0.77508398, kTolerance);
    // Hard and good leave the stability as it was, while again lowers it and easy raises it. Good
    // after two full days gave 10.96 instead.
    EXPECT_NEAR(rate(good, SrsRating::hard, almostADay).state()[2], 2.3065, kTolerance);
    EXPECT_NEAR(rate(good, SrsRating::good, almostADay).state()[2], 2.3065, kTolerance);
    EXPECT_GT(rate(good, SrsRating::easy, almostADay).state()[2], 2.3065);
}

TEST(ReviewModelFsrs6Test, RetentionScalesIntervals)
{
    // The modifier is 1 at 0.9, so there the stability equals the interval in days. A higher
    // retention shortens intervals and a lower one lengthens them.
    EXPECT_NEAR(ReviewModelFsrs6::intervalModifier(0.9), 1, kTolerance);
    EXPECT_NEAR(ReviewModelFsrs6::intervalModifier(0.99), 0.06869839, kTolerance);
    EXPECT_NEAR(ReviewModelFsrs6::intervalModifier(0.70), 9.28791122, kTolerance);
    EXPECT_EQ(ReviewModelFsrs6::nextInterval(36500, 0.70), 36500);
    EXPECT_EQ(ReviewModelFsrs6::nextInterval(0.001, 0.99), 1);
}

TEST(ReviewModelFsrs6Test, InvalidStatesAndDatesFailWithTheirMessages)
{
    const MkDateTime reviewedAt = kStart;
    const MkDateTime due = plusDays(kStart, 5);
    // Lies after the review and before the due, so the rating time itself is valid in the cases
    // that use it.
    const MkDateTime later = plusDays(kStart, 3);
    const auto schedule = [&](QList<double> state) {
        return ReviewSchedule(QStringLiteral("6.0"), due, reviewedAt, 0, std::move(state));
    };
    expectStateFailure(schedule({3, 0.9, 0.0005, 5}), later,
                       "model 6.0 stability must be from 0.001 through 36500");
    expectStateFailure(schedule({3, 0.9, 5, 10.5}), later,
                       "model 6.0 difficulty must be from 1 through 10");
    expectStateFailure(schedule({2.5, 0.9, 5, 5}), later,
                       "model 6.0 rating must be an integer from 1 through 4");
    expectStateFailure(schedule({3, 0.995, 5, 5}), later,
                       "model 6.0 desired retention must be from 0.70 through 0.99");
    // This state breaks two rules, as an unrated card must not have dates either. The expected
    // text shows that the retention is checked first.
    expectStateFailure(schedule({0, 0.65}), later,
                       "model 6.0 desired retention must be from 0.70 through 0.99");
    expectStateFailure(schedule({3, 0.9, 5}), later,
                       "model 6.0 requires rating, retention, stability, and difficulty");
    expectStateFailure(schedule({0, 0.9}), later,
                       "an unrated model 6.0 card cannot have review dates");
    // One second before the prior review is enough. Elapsed time must not be negative.
    expectStateFailure(schedule({3, 0.9, 5, 5}), reviewedAt.addSeconds(-1),
                       "a model 6.0 review cannot precede the prior review");
    // The state is complete here and the due is missing; the next case has both dates and no
    // state. Both end in the same message.
    expectStateFailure(ReviewSchedule(QStringLiteral("6.0"), std::nullopt, reviewedAt, 0,
                                      {3, 0.9, 5, 5}),
                       later, "a reviewed model 6.0 card requires its complete state and dates");
    expectStateFailure(ReviewSchedule(QStringLiteral("6.0"), due, reviewedAt, 0, {}), later,
                       "a reviewed model 6.0 card requires its complete state and dates");
}

TEST(ReviewModelFsrs6Test, ProfileRetentionMustLieInItsRange)
{
    const ReviewEngine engine = ReviewEngine::builtIn();
    // These texts come from the engine's check against the declared parameters, which covers the
    // count and the range.
    const struct {
        QList<double> values;
        const char *message;
    } cases[] = {
        {{0.995}, "parameter desiredRetention is outside its valid range"},
        {{0.69}, "parameter desiredRetention is outside its valid range"},
        {{}, "model 6.0 requires 1 parameters"},
        {{0.9, 0.9}, "model 6.0 requires 1 parameters"},
    };
    for (const auto &testCase : cases) {
        try {
            engine.initialSchedule(ReviewModelProfile(QStringLiteral("6.0"), testCase.values));
            ADD_FAILURE() << "accepted " << testCase.message;
        } catch (const InvalidReviewModelProfileException &error) {
            EXPECT_EQ(error.detail(), QString::fromUtf8(testCase.message));
        }
    }
    try {
        // Called on the model directly, a bad value meets the model's own check, whose text names
        // the range.
        ReviewModelFsrs6().validateParameters({1.5});
        ADD_FAILURE();
    } catch (const InvalidReviewModelProfileException &error) {
        EXPECT_EQ(error.detail(),
                  QStringLiteral("model 6.0 requires desired retention from 0.70 through 0.99"));
    }
}

// Each step starts from the reference's own previous state, so last-bit differences never carry
// from one step to the next.
TEST(ReviewModelFsrs6Test, ReplaysTheReferenceSequences)
{
    QFile file(QStringLiteral(MK_FIXTURES_DIR "/srs/fsrs6_sequences.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const MkJson fixture = mkJsonParse(file.readAll());
    const MkJson &sequences = fixture.at("sequences");
    // A lower bound on the fixture keeps an emptied or cut file from passing with few comparisons.
    ASSERT_GE(sequences.size(), 200U);
    const ReviewEngine engine = ReviewEngine::builtIn();
    int steps = 0;
    for (std::size_t index = 0; index < sequences.size(); ++index) {
        const MkJson &sequence = sequences[index];
        const double retention = sequence.at("retention").get<double>();
        ReviewSchedule previous = engine.initialSchedule(
            ReviewModelProfile(QStringLiteral("6.0"), {retention}));
        MkDateTime at = kStart;
        for (const MkJson &step : sequence.at("steps")) {
            // The file gives milliseconds since the previous step, added up here. Whole
            // milliseconds survive the engine's rounding of rating times unchanged.
            at = at.addMicroseconds(step.at("elapsedMs").get<qint64>() * 1000);
            const auto rating = srsRatingFromCode(step.at("rating").get<double>());
            // Stops before the dereference below if the file holds a code outside 1 to 4.
            ASSERT_TRUE(rating);
            const ReviewSchedule next = engine.rate(previous, *rating, at).schedule;
            const double stability = step.at("stability").get<double>();
            const double difficulty = step.at("difficulty").get<double>();
            const qint64 interval = step.at("interval").get<qint64>();
            EXPECT_NEAR(next.state()[2], stability, kTolerance) << "sequence " << index;
            EXPECT_NEAR(next.state()[3], difficulty, kTolerance) << "sequence " << index;
            EXPECT_EQ(intervalDays(next), interval) << "sequence " << index;
            // The due is set to the reference interval after this review, so dates and state
            // describe the same step.
            previous = ReviewSchedule(QStringLiteral("6.0"), at.addSeconds(interval * 86'400), at,
                                      next.offset(),
                                      {double(srsRatingCode(*rating)), retention, stability,
                                       difficulty});
            ++steps;
        }
    }
    // Counts the steps really replayed, because sequences with no steps would satisfy the size
    // check above.
    EXPECT_GT(steps, 1000);
}
