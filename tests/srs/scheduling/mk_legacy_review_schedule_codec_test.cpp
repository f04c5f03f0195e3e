/*
 * Parses card question lines that carry review metadata in an older form and checks the schedule
 * decoded from them. The decode helper runs the line matcher, the metadata parser and the legacy
 * decoder in turn, and one case then passes its result to the review engine.
 */
#include "srs/scheduling/mk_legacy_review_schedule_codec.h"

#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/scheduling/mk_review_engine.h"
#include "srs/mk_srs_test_support.h"

#include <gtest/gtest.h>

namespace {

ReviewSchedule decode(const char *line)
{
    const auto match = SrsCardTagCodec::matchQuestionLine(QString::fromUtf8(line));
    // A line that does not match yields a schedule whose model is "no match", so a mistyped case
    // fails visibly instead of comparing equal to an empty schedule.
    return match ? LegacyReviewScheduleCodec::decode(SrsCardTagCodec::parseMetadata(*match))
                 : ReviewSchedule(QStringLiteral("no match"), {}, {}, {}, {});
}

} // namespace

TEST(LegacyReviewScheduleCodecTest, ReadsLegacyFields)
{
    const MkDateTime due = localAt(2023, 4, 1);
    // An explicit review time wins over due minus interval, and an unreadable "reviewed" falls
    // back to "at". Unreadable ratings and eases become 3 and 2.5; "Good" counts as unreadable
    // because names are case-sensitive.
    const struct {
        const char *line;
        ReviewSchedule expected;
    } cases[] = {
        {"Q [card](mk:id=a)", ReviewSchedule()},
        {"Q [card](mk:due=2023-04-01,interval=3,rating=easy,ease=2.7)",
         ReviewSchedule(QStringLiteral("1.2"), due, plusDays(due, -3), std::nullopt, {4, 2.7})},
        {"Q [card](mk:due=2023-04-01,reviewed=2023-03-25T08:00:00Z,interval=3)",
         ReviewSchedule(QStringLiteral("1.2"), due, utcAt(2023, 3, 25, 8), std::nullopt, {3, 2.5})},
        {"Q [card](mk:due=2023-04-01,reviewed=soon,at=2023-03-20T00:00:00Z,interval=3)",
         ReviewSchedule(QStringLiteral("1.2"), due, utcAt(2023, 3, 20), std::nullopt, {3, 2.5})},
        {"Q [card](mk:due=2023-04-01,interval=x,rating=Good,ease=wide)",
         ReviewSchedule(QStringLiteral("1.2"), due, std::nullopt, std::nullopt, {3, 2.5})},
        {"Q [card](mk:due=2023-04-01,model=1.1,offset=2,state=2:1.9,interval=3)",
         ReviewSchedule(QStringLiteral("1.1"), due, plusDays(due, -3), 2, {2, 1.9})},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(decode(testCase.line), testCase.expected) << testCase.line;
    }
}

TEST(LegacyReviewScheduleCodecTest, HugeIntervalLeavesTheReviewAbsent)
{
    // The first two values sit at the edges of qint64 and the last does not fit in it.
    for (const char *line : {"Q [card](mk:due=2023-04-01,interval=9223372036854775807)",
                             "Q [card](mk:due=2023-04-01,interval=-9223372036854775807)",
                             "Q [card](mk:due=2023-04-01,interval=200000000)",
                             "Q [card](mk:due=2023-04-01,interval=100100000)",
                             "Q [card](mk:due=2023-04-01,interval=99999999999999999999)"}) {
        const ReviewSchedule schedule = decode(line);
        EXPECT_EQ(schedule.reviewedAt(), std::nullopt) << line;
        // The due check also proves that the line matched, since the "no match" schedule has no
        // review either.
        EXPECT_EQ(schedule.due(), localAt(2023, 4, 1)) << line;
    }
}

TEST(LegacyReviewScheduleCodecTest, DecodedLegacyCardRatesAsOneThree)
{
    const ReviewSchedule legacy =
        decode("Q [card](mk:due=2023-04-01T00:00:00Z,interval=10,rating=good,ease=2.5)");
    const ReviewSchedule next =
        ReviewEngine::builtIn().rate(legacy, SrsRating::good, utcAt(2023, 4, 1, 9)).schedule;
    EXPECT_EQ(next.model(), QStringLiteral("1.3"));
    EXPECT_EQ(next.state(), (QList<double>{3, 0, 13}));
}
