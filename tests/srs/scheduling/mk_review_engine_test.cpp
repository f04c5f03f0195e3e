/*
 * Exercises the review engine from outside: rating, projection and initial schedules, the
 * migration of legacy cards, and the time, rating and equality helpers these rest on. Cases with
 * real scheduling go through the built-in engine, while a scripted model returns results that the
 * real models would not, so that the engine's own checks are reached. A rating takes a schedule
 * and an instant and gives a transition holding the next schedule, which the cases compare field
 * by field or whole. Cases about local days first set a scoped time zone, because the local dates
 * are built from it.
 */
#include "srs/scheduling/mk_review_engine.h"
#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_time.h"

#include "srs/mk_srs_test_support.h"
#include "support/mk_scoped_time_zone.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

// The fixed instant is in UTC because stored review times are, so expected schedules can be
// compared with it directly.
const MkDateTime kReviewed = utcAt(2024, 3, 1, 10);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A model that answers whatever the test tells it, to reach the engine's checks of results.
class ScriptedModel final : public ReviewModel
{
public:
    explicit ScriptedModel(std::function<ReviewModelResult(const MkDateTime &)> answer,
                           QList<double> initial = {})
        : m_answer(std::move(answer)), m_initial(std::move(initial))
    {
    }
    QString id() const override { return QStringLiteral("test"); }
    QList<ReviewModelParameter> parameters() const override { return {}; }
    // Both validators accept any values, so a failure seen with this model comes from the engine
    // and not from the model.
    void validateParameters(const QList<double> &) const override {}
    void validateState(const QList<double> &) const override {}
    QList<double> createInitialState(const QList<double> &) const override { return m_initial; }
    ReviewModelResult calculate(const ReviewSchedule &, SrsRating,
                                const MkDateTime &now) const override
    {
        // The answer receives the rating instant the engine passes in, which lets a case return a
        // due time that is acceptable, or spoil only its UTC flag.
        return m_answer(now);
    }

private:
    std::function<ReviewModelResult(const MkDateTime &)> m_answer;
    QList<double> m_initial;
};

// Registers the scripted model alone and names it as the engine's default, so a card without a
// model, such as ReviewSchedule(), is rated by it. The initial list is what createInitialState
// returns.
ReviewEngine scriptedEngine(std::function<ReviewModelResult(const MkDateTime &)> answer,
                            QList<double> initial = {})
{
    return ReviewEngine(
        ReviewModelRegistry({std::make_shared<ScriptedModel>(std::move(answer), initial)}),
        QStringLiteral("test"));
}

ReviewTransition rate(const ReviewSchedule &schedule, SrsRating rating, const MkDateTime &at)
{
    return ReviewEngine::builtIn().rate(schedule, rating, at);
}

} // namespace

TEST(ReviewEngineTest, OneThreeCardIsDueAtMostSixtyDaysAfterItsReview)
{
    // The stored due is 90 days after the review, but a "1.3" card is treated as due after at most
    // 60. The rating on day 61 therefore has offset 61 - 60 = 1.
    const ReviewSchedule card(QStringLiteral("1.3"), plusDays(kReviewed, 90), kReviewed, 0,
                              {3, 0, 30});
    // Rated 61 days after its review: one day late against the capped due, not 29 days early.
    const MkDateTime at = plusDays(kReviewed, 61);
    const ReviewSchedule next = rate(card, SrsRating::good, at).schedule;
    EXPECT_EQ(next.offset(), 1);
    EXPECT_EQ(next.reviewedAt(), at);
    // Good does not lift the memory above 30, so a card already there keeps its state.
    EXPECT_EQ(next.state(), (QList<double>{3, 0, 30}));

    // A "6.0" card keeps its long due.
    const ReviewSchedule fsrs(QStringLiteral("6.0"), plusDays(kReviewed, 90), kReviewed, 0,
                              {3, 0.9, 90, 5});
    // Without the cap the offset is 61 - 90 = -29 days, that is, 29 days early.
    EXPECT_EQ(rate(fsrs, SrsRating::good, at).schedule.offset(), -29);
}

TEST(ReviewEngineTest, CardWithoutModelIsRatedAndLeftAsOneThree)
{
    // A card with neither dates nor state gets a first rating: good gives 3 days. The offset stays
    // absent rather than 0, because there was no earlier due to be late or early against.
    const ReviewSchedule next = rate(ReviewSchedule(), SrsRating::good, kReviewed).schedule;
    EXPECT_EQ(next, ReviewSchedule(QStringLiteral("1.3"), plusDays(kReviewed, 3), kReviewed,
                                   std::nullopt, {3, 0, 3}));
}

TEST(ReviewEngineTest, LegacyEaseStateIsMigratedBeforeTheCalculation)
{
    // The old ease of 2.5 does not survive the migration. The memory comes from the distance
    // between review and due, here 10 days.
    const ReviewSchedule legacy(QStringLiteral("1.2"), plusDays(kReviewed, 10), kReviewed,
                                std::nullopt, {3, 2.5});
    // Migrated to [3, 0, 10]; good from memory 10 gives round(30 - 20 e^(-1/6)) = 13.
    const ReviewSchedule next = rate(legacy, SrsRating::good, plusDays(kReviewed, 10)).schedule;
    EXPECT_EQ(next.model(), QStringLiteral("1.3"));
    EXPECT_EQ(next.state(), (QList<double>{3, 0, 13}));
    // The card is rated 10 days after its review, which is its due day, so the offset is 0.
    EXPECT_EQ(next.offset(), 0);

    // Due equal to its review: migrated to an empty state, then a first rating.
    const ReviewSchedule sameDay(QStringLiteral("1.1"), kReviewed, kReviewed, std::nullopt,
                                 {4, 2.5});
    // The interval is 0 days, which is no valid memory, so easy gives the first-rating value of 5.
    EXPECT_EQ(rate(sameDay, SrsRating::easy, kReviewed).schedule.state(),
              (QList<double>{4, 0, 5}));
    // No model at all counts as legacy too.
    const ReviewSchedule unnamed(std::nullopt, plusDays(kReviewed, 4), kReviewed, std::nullopt,
                                 {2, 1.3});
    // The interval of 4 days becomes the memory, and hard keeps three quarters of it: 4 x 0.75 =
    // 3.
    EXPECT_EQ(rate(unnamed, SrsRating::hard, kReviewed).schedule.state(),
              (QList<double>{2, 0, 3}));
}

TEST(ReviewEngineTest, FailureTableTexts)
{
    // The lambdas that capture by reference use this engine, so it has to outlive the table. Cases
    // with a scripted model build their own engine and capture nothing.
    const ReviewEngine engine = ReviewEngine::builtIn();
    // Builds a "1.2" card with valid dates, so a failing case can be blamed on the state it passes
    // in.
    const auto legacy = [](QList<double> state) {
        return ReviewSchedule(QStringLiteral("1.2"), plusDays(kReviewed, 10), kReviewed,
                              std::nullopt, std::move(state));
    };
    // Each text is the full message, including the prefix for its kind of failure. The case with
    // {3, 0, NaN} would also break the memory rule of model 1.3, so its text shows that finiteness
    // is checked first. The case with {3, 2.5} under "1.3" has the shape of a legacy state, but
    // migration goes by the model name and the state is refused.
    const struct {
        const char *what;
        std::function<void()> action;
        const char *text;
    } cases[] = {
        {"unknown model",
         [&] { engine.rate(ReviewSchedule(QStringLiteral("x"), {}, {}, {}, {}), SrsRating::good,
                           kReviewed); },
         "Unsupported review model \"x\"."},
        {"unknown profile model",
         [&] { engine.initialSchedule(ReviewModelProfile(QStringLiteral("9.9"))); },
         "Unsupported review model \"9.9\"."},
        {"profile count",
         [&] { engine.initialSchedule(ReviewModelProfile(QStringLiteral("1.3"), {0.9})); },
         "Invalid review model profile: model 1.3 requires 0 parameters"},
        {"profile range",
         [&] { engine.initialSchedule(ReviewModelProfile(QStringLiteral("6.0"), {0.995})); },
         "Invalid review model profile: parameter desiredRetention is outside its valid range"},
        {"initial not finite",
         [] {
             // The first value is the unrated code 0, so the NaN after it is the one thing wrong
             // here.
             scriptedEngine([](const MkDateTime &now) { return ReviewModelResult {now, {1}}; },
                            {0, kNaN})
                 .initialSchedule(ReviewModelProfile(QStringLiteral("test")));
         },
         "Invalid review state: an initial state requires finite values"},
        {"initial rated",
         [] {
             // An initial state must start with 0. A 3 would claim that the new card had already
             // been rated good.
             scriptedEngine([](const MkDateTime &now) { return ReviewModelResult {now, {1}}; },
                            {3})
                 .initialSchedule(ReviewModelProfile(QStringLiteral("test")));
         },
         "Invalid review state: the first initial-state value must be the unrated code"},
        {"state not finite",
         [&] { engine.rate(ReviewSchedule(QStringLiteral("1.3"), {}, {}, {}, {3, 0, kNaN}),
                           SrsRating::good, kReviewed); },
         "Invalid review state: state values must be finite"},
        {"legacy ease too low", [&] { engine.rate(legacy({3, 1.2}), SrsRating::good, kReviewed); },
         "Invalid review state: a legacy model 1.1 or 1.2 state requires a rating and valid ease"},
        {"legacy rating not whole",
         [&] { engine.rate(legacy({2.5, 2.5}), SrsRating::good, kReviewed); },
         "Invalid review state: a legacy model 1.1 or 1.2 state requires a rating and valid ease"},
        {"1.3 with two values",
         [&] { engine.rate(ReviewSchedule(QStringLiteral("1.3"), plusDays(kReviewed, 3),
                                          kReviewed, {}, {3, 2.5}),
                           SrsRating::good, kReviewed); },
         "Invalid review state: model 1.3 requires an interval-memory state"},
        {"result empty",
         [] {
             // The due time is the UTC instant the engine passed in, so the empty state is what
             // gets refused.
             scriptedEngine([](const MkDateTime &now) { return ReviewModelResult {now, {}}; })
                 .rate(ReviewSchedule(), SrsRating::good, kReviewed);
         },
         "Invalid review state: a model result requires finite state values"},
        {"result not finite",
         [] {
             scriptedEngine([](const MkDateTime &now) { return ReviewModelResult {now, {3, kNaN}}; })
                 .rate(ReviewSchedule(), SrsRating::good, kReviewed);
         },
         "Invalid review state: a model result requires finite state values"},
        {"result other rating",
         [] {
             // The state says hard (2) while good (3) was applied. Accepting it would store a
             // rating the user did not give.
             scriptedEngine([](const MkDateTime &now) { return ReviewModelResult {now, {2}}; })
                 .rate(ReviewSchedule(), SrsRating::good, kReviewed);
         },
         "Invalid review state: the first state value must match the applied rating"},
        {"result local due",
         [] {
             // The instant is unchanged and the state matches good. Only the local flag differs,
             // and that is enough for a refusal.
             scriptedEngine(
                 [](const MkDateTime &now) { return ReviewModelResult {now.toLocal(), {3}}; })
                 .rate(ReviewSchedule(), SrsRating::good, kReviewed);
         },
         "Invalid review state: model due time must be UTC"},
    };
    for (const auto &testCase : cases) {
        try {
            testCase.action();
            // Reached when the action returned normally. ADD_FAILURE does not stop the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << testCase.what << ": no failure";
        } catch (const MkException &error) {
            // Catching the base type keeps one table for several exception types; the types
            // themselves are checked in the next test.
            EXPECT_EQ(error.message(), QString::fromUtf8(testCase.text)) << testCase.what;
        }
    }
}

TEST(ReviewEngineTest, ExceptionsAreOfTheirTypes)
{
    const ReviewEngine engine = ReviewEngine::builtIn();
    EXPECT_THROW(engine.rate(ReviewSchedule(QStringLiteral("x"), {}, {}, {}, {}), SrsRating::good,
                             kReviewed),
                 UnsupportedReviewModelException);
    // Model 1.3 takes no parameters, so a single value is already one too many.
    EXPECT_THROW(engine.initialSchedule(ReviewModelProfile(QStringLiteral("1.3"), {1})),
                 InvalidReviewModelProfileException);
    EXPECT_THROW(engine.rate(ReviewSchedule(QStringLiteral("1.3"), {}, {}, {}, {1}),
                             SrsRating::good, kReviewed),
                 InvalidReviewStateException);
    try {
        // Resolving an unknown id throws and carries the id in the exception, whereas find answers
        // a null pointer for one.
        engine.registry().resolve(QStringLiteral("2.0"));
        ADD_FAILURE();
    } catch (const UnsupportedReviewModelException &error) {
        EXPECT_EQ(error.modelId(), QStringLiteral("2.0"));
    }
}

TEST(ReviewEngineTest, InitialSchedulesOfTheBuiltInModels)
{
    const ReviewEngine engine = ReviewEngine::builtIn();
    EXPECT_EQ(ReviewEngine::defaultProfile(), ReviewModelProfile(QStringLiteral("1.3")));
    EXPECT_EQ(engine.initialSchedule(ReviewModelProfile(QStringLiteral("1.3"))),
              ReviewSchedule(QStringLiteral("1.3"), {}, {}, {}, {}));
    // A retired model's profile creates a "1.3" card.
    EXPECT_EQ(engine.initialSchedule(ReviewModelProfile(QStringLiteral("1.2"))).model(),
              QStringLiteral("1.3"));
    // A new "6.0" card already has a state: the unrated code 0, then the retention from the
    // profile. A new "1.3" card has an empty one.
    EXPECT_EQ(engine.initialSchedule(ReviewModelProfile(QStringLiteral("6.0"), {0.9})).state(),
              (QList<double>{0, 0.9}));

    QStringList ids;
    for (const auto &model : engine.registry().models()) {
        ids.append(model->id());
    }
    // The order of registration is checked too. The retired ids are absent from the registry,
    // although a profile naming "1.2" still works because it is turned into "1.3".
    EXPECT_EQ(ids, (QStringList{QStringLiteral("1.3"), QStringLiteral("6.0")}));
    EXPECT_EQ(engine.registry().find(QStringLiteral("1.1")), nullptr);
}

TEST(ReviewEngineTest, RatingTimeIsCanonical)
{
    // The input is a local time of 5 milliseconds and 999 microseconds. The engine must convert it
    // to UTC and drop the microseconds, giving 5 milliseconds exactly.
    const MkDateTime at = utcAt(2024, 3, 2, 10, 0, 0, 5, 999).toLocal();
    const ReviewSchedule next = rate(ReviewSchedule(), SrsRating::again, at).schedule;
    EXPECT_EQ(next.reviewedAt(), utcAt(2024, 3, 2, 10, 0, 0, 5));
    EXPECT_TRUE(next.reviewedAt()->isUtc());
    // The due time is counted from the canonical instant, not the raw one: again gives one day,
    // with the same 5 milliseconds.
    EXPECT_EQ(next.due(), utcAt(2024, 3, 3, 10, 0, 0, 5));
}

TEST(ReviewEngineTest, ProjectionGivesOneScheduleForEachRating)
{
    const ReviewEngine engine = ReviewEngine::builtIn();
    const ReviewSchedule card(QStringLiteral("1.3"), plusDays(kReviewed, 3), kReviewed, 0,
                              {3, 0, 3});
    const QList<ReviewProjection> projections = engine.project(card, plusDays(kReviewed, 3));
    // Stops here on a wrong size, because the loop below indexes four entries.
    ASSERT_EQ(projections.size(), 4);
    // From memory 3, again gives 1.5 and hard 2.25, both of which round to 2. Good gives 4 and
    // easy 7.
    const QList<double> memories {2, 2, 4, 7};
    for (int index = 0; index < 4; ++index) {
        // The projections come in the order of their codes, again (1) to easy (4).
        EXPECT_EQ(srsRatingCode(projections[index].rating), index + 1);
        EXPECT_EQ(projections[index].schedule.state()[2], memories[index]);
    }
    // The marker in the second place must be 0. A broken state makes the whole projection throw
    // instead of leaving out single ratings.
    const ReviewSchedule broken(QStringLiteral("1.3"), {}, {}, {}, {3, 1, 3});
    EXPECT_THROW(engine.project(broken, kReviewed), InvalidReviewStateException);
}

TEST(SrsRatingTest, CodesAreWholeNumbersFromOneToFour)
{
    EXPECT_EQ(srsRatingFromCode(4.0), SrsRating::easy);
    EXPECT_EQ(srsRatingFromCode(3), SrsRating::good);
    EXPECT_EQ(srsRatingFromCode(1), SrsRating::again);
    // Fractions are refused rather than rounded. NaN and infinity must be caught before a
    // conversion to an integer, which would be undefined for them.
    for (const double value : {4.5, 2.5, 0.0, 5.0, -1.0, kNaN,
                               std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(srsRatingFromCode(value), std::nullopt) << value;
    }
    EXPECT_EQ(srsRatingFromName(QStringLiteral("hard")), SrsRating::hard);
    // Names match in lower case only, so "Hard" is not a rating.
    EXPECT_EQ(srsRatingFromName(QStringLiteral("Hard")), std::nullopt);
    EXPECT_EQ(srsRatingName(SrsRating::again), QStringLiteral("again"));
}

TEST(ReviewScheduleTest, EqualityAndHash)
{
    const ReviewSchedule a(QStringLiteral("1.3"), kReviewed, kReviewed, 0, {3, 0, 3});
    EXPECT_EQ(a, a.copyWith());
    // In copyWith an empty optional keeps the old value. Here only the review time changes, to the
    // same instant flagged as local, and that already makes the schedules unequal.
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, std::optional<MkDateTime>(kReviewed.toLocal())));
    // The offset is an optional inside an optional: the outer one says that it is being set, the
    // empty inner one clears it.
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, std::nullopt,
                            std::optional<std::optional<qint64>>(std::optional<qint64>())));
    EXPECT_NE(a, a.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            QList<double>{3, 0}));
    const ReviewSchedule withNaN(std::nullopt, {}, {}, {}, {kNaN});
    // Values compare as doubles do, so a NaN in the state makes a schedule unequal even to itself.
    EXPECT_NE(withNaN, withNaN);
    EXPECT_EQ(qHash(a), qHash(a.copyWith()));
    // 0.0 and -0.0 compare equal, so they must hash alike or equal schedules could land in
    // different hash buckets.
    EXPECT_EQ(qHash(ReviewSchedule({}, {}, {}, {}, {0.0})),
              qHash(ReviewSchedule({}, {}, {}, {}, {-0.0})));
}

TEST(ReviewTimeTest, CanonicalInstantFloorsToTheMillisecondInUtc)
{
    // Rounding goes down, not toward zero: -500 microseconds becomes -1000, where a plain integer
    // division would give 0.
    EXPECT_EQ(canonicalReviewInstant(MkDateTime::fromMicrosecondsSinceEpoch(-500)),
              MkDateTime::fromMicrosecondsSinceEpoch(-1000, true));
    EXPECT_EQ(canonicalReviewInstant(MkDateTime::fromMicrosecondsSinceEpoch(1999, false)),
              MkDateTime::fromMicrosecondsSinceEpoch(1000, true));
}

// Late and early ratings count local calendar days, whatever the length of those days.
TEST(ReviewTimeTest, OffsetsCountLocalCalendarDaysAcrossDaylightSaving)
{
    for (const char *zone : {"Europe/Berlin", "America/Sao_Paulo"}) {
        // Has to stand before the table, because localAt reads the zone in force when the cases
        // are built.
        const MkScopedTimeZone timeZone(zone);
        // The first case is rated 40 minutes after its due but past midnight, so it counts as one
        // day late. The second is over 15 hours early on the same date and counts as 0. The last
        // uses 01:10 because São Paulo skipped the hour after midnight on 15 October 2017.
        const struct {
            MkDateTime due;
            MkDateTime ratedAt;
            qint64 offset;
        } cases[] = {
            {localAt(2024, 5, 6, 23, 30), localAt(2024, 5, 7, 0, 10), 1},
            {localAt(2024, 5, 6, 23, 30), localAt(2024, 5, 6, 8, 0), 0},
            {localAt(2024, 5, 6, 23, 30), localAt(2024, 5, 4, 23, 59), -2},
            // Berlin springs forward on 31 March 2024, São Paulo fell back on 17 February 2018.
            {localAt(2024, 3, 30, 23, 30), localAt(2024, 3, 31, 0, 10), 1},
            {localAt(2024, 3, 31, 23, 30), localAt(2024, 3, 29, 22, 0), -2},
            {localAt(2018, 2, 17, 23, 30), localAt(2018, 2, 18, 0, 10), 1},
            {localAt(2018, 2, 18, 23, 30), localAt(2018, 2, 16, 23, 0), -2},
            {localAt(2017, 10, 14, 23, 30), localAt(2017, 10, 15, 1, 10), 1},
        };
        for (const auto &testCase : cases) {
            // The dates are stored in UTC, so the engine has to go back to local time to count
            // days. Three days between review and due stay well below the 60-day cap, which would
            // otherwise move the due.
            const ReviewSchedule card(QStringLiteral("1.3"), testCase.due.toUtc(),
                                      plusDays(testCase.due, -3).toUtc(), 0, {3, 0, 3});
            const ReviewSchedule next =
                ReviewEngine::builtIn().rate(card, SrsRating::good, testCase.ratedAt).schedule;
            EXPECT_EQ(next.offset(), testCase.offset)
                << zone << " due " << testCase.due.toIso8601String().toStdString() << " rated "
                << testCase.ratedAt.toIso8601String().toStdString();
        }
    }
}

TEST(ReviewTimeTest, LocalDaysStartAtLocalMidnight)
{
    const MkScopedTimeZone timeZone("Europe/Berlin");
    const MkDateTime beforeChange = localAt(2024, 3, 30, 15, 45);
    EXPECT_EQ(localReviewDay(beforeChange.toUtc()), localAt(2024, 3, 30));
    // The result is flagged local even though the input was UTC.
    EXPECT_FALSE(localReviewDay(beforeChange.toUtc()).isUtc());
    // The time of day is dropped: 15:45 plus one day is the next midnight, not 15:45 on the next
    // day.
    EXPECT_EQ(addLocalReviewDays(beforeChange, 1), localAt(2024, 3, 31));
    EXPECT_EQ(addLocalReviewDays(beforeChange, 2), localAt(2024, 4, 1));
    // The day of the change is 23 hours long.
    EXPECT_EQ(addLocalReviewDays(beforeChange, 2).microsecondsSinceEpoch()
                  - addLocalReviewDays(beforeChange, 1).microsecondsSinceEpoch(),
              23LL * 3600 * 1'000'000);
    // 2024 is a leap year, so 30 days before 30 March is 29 February.
    EXPECT_EQ(addLocalReviewDays(beforeChange, -30), localAt(2024, 2, 29));
    EXPECT_EQ(addLocalReviewDays(localAt(2024, 12, 31, 12), 1), localAt(2025, 1, 1));
    // The first argument is the later day. Just 23 hours and 10 minutes pass between the two, yet
    // two midnights are crossed.
    EXPECT_EQ(localReviewDayOffset(localAt(2024, 4, 1, 0, 5), localAt(2024, 3, 30, 23, 55)), 2);
    // Far outside the supported range, the day stays.
    EXPECT_EQ(addLocalReviewDays(beforeChange, std::numeric_limits<qint64>::max()),
              localAt(2024, 3, 30));
}
