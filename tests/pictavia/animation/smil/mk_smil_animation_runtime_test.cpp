/*
 * Checks how an animation turns document time into an active span, an iteration and a value on its
 * node. A helper builds an animation of x on a small rect node, updateForTime moves it to a chosen
 * time, and the tests read back the animation's state and the attribute. The node carries the
 * effect from one update to the next, so the order of updates matters. Times are whole
 * microseconds.
 */
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr SmilDuration kRuntimeSecond = kSmilMicrosecondsPerSecond;

// The defaults describe one forward run from 0 s to 2 s that leaves nothing behind. Designated
// initializers must name fields in declaration order, so reordering them can break the case
// tables.
struct RuntimeSetup
{
    SmilDuration dur = 2 * kRuntimeSecond;
    SmilDuration begin = 0;
    double repeatCount = 1;
    SmilFillMode fill = SmilFillMode::remove;
    SmilPlaybackDirection direction = SmilPlaybackDirection::normal;
    std::optional<SmilDuration> end = {};
    std::optional<SmilDuration> repeatDur = {};
    bool paused = false;
};

// An animation of x from 0 to 1, so the value written is the directed progress.
std::shared_ptr<SmilAnimation> runtimeAnimation(const RuntimeSetup &setup,
                                                const std::shared_ptr<SvgNode> &node)
{
    SmilAnimationOptions options;
    options.from = 0.0;
    options.to = 1.0;
    options.end = setup.end;
    options.repeatDur = setup.repeatDur;
    options.playbackDirection = setup.direction;
    options.isPaused = setup.paused;
    // The two adjacent nullopts are the key splines and key times and the later one is the value
    // list, so from and to alone set the values.
    return std::make_shared<SmilAnimation>(false, SmilAdditiveMode::replace, QStringLiteral("x"),
                                           SvgAttributeType::number, setup.begin,
                                           SmilCalcMode::linear, setup.dur, setup.fill, std::nullopt,
                                           std::nullopt, setup.repeatCount, node,
                                           SmilAnimationType::animate, std::nullopt,
                                           std::move(options));
}

std::shared_ptr<SvgNode> runtimeNode()
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    // The base 7 lies outside the animated range 0 to 1, so it can't be confused with an animated
    // value.
    node->setAttribute(QStringLiteral("x"), 7.0, QStringLiteral("7"), SvgAttributeType::number);
    return node;
}

// The value the node shows for x: the animated one while animated, else the base 7.
double runtimeShown(const SvgNode &node)
{
    return node.getAttributeValue(QStringLiteral("x")).toDouble();
}

} // namespace

TEST(SmilAnimationRuntime, DurationsFollowCountRepeatDurAndEnd)
{
    constexpr double indefinite = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *what;
        RuntimeSetup setup;
        SmilDuration active;
    };
    // The active duration is the simple duration times the count, cut by repeatDur and by end
    // minus begin. A count of 5 gives 5 * 2 s = 10 s, which repeatDur cuts to 3 s. A later end
    // doesn't lengthen it: count 1 with end 3 s stays at 2 s. An end before the begin gives 3 - 4
    // = -1 s, held at 0.
    const Case cases[] = {
        {"count 2.5", {.repeatCount = 2.5}, 5 * kRuntimeSecond},
        {"repeatDur 3 s under count 5", {.repeatCount = 5, .repeatDur = 3 * kRuntimeSecond}, 3 * kRuntimeSecond},
        {"indefinite count cut by end 3 s", {.repeatCount = indefinite, .end = 3 * kRuntimeSecond}, 3 * kRuntimeSecond},
        {"count 1 with a later end", {.repeatCount = 1, .end = 3 * kRuntimeSecond}, 2 * kRuntimeSecond},
        {"indefinite count alone", {.repeatCount = indefinite}, kSmilIndefiniteTime},
        {"indefinite count under repeatDur", {.repeatCount = indefinite, .repeatDur = 7 * kRuntimeSecond}, 7 * kRuntimeSecond},
        {"end before the begin", {.begin = 4 * kRuntimeSecond, .end = 3 * kRuntimeSecond}, 0},
        {"no simple duration", {.dur = 0, .repeatCount = indefinite}, 0},
        {"NaN count", {.repeatCount = std::numeric_limits<double>::quiet_NaN()}, kSmilIndefiniteTime},
    };
    for (const Case &testCase : cases) {
        const auto animation = runtimeAnimation(testCase.setup, runtimeNode());
        EXPECT_EQ(animation->computeActiveDuration(), testCase.active) << testCase.what;
        // For the end before the begin this expects the begin itself, 4 s, and not the requested
        // end of 3 s.
        EXPECT_EQ(animation->getEffectiveEndTime(), testCase.setup.begin + testCase.active)
            << testCase.what;
    }
}

TEST(SmilAnimationRuntime, UpdatesFollowIterationsDirectionsAndFills)
{
    constexpr double indefinite = std::numeric_limits<double>::infinity();
    struct Sample
    {
        SmilDuration time;
        bool active;
        std::optional<double> shown; // none: the base value
        // Counted from 0. Once frozen it keeps the iteration of the last active sample: the
        // alternate case still expects 1 at 6 s, as at 2.5 s, although its value comes from the
        // third pass.
        int iteration;
    };
    struct Case
    {
        const char *what;
        RuntimeSetup setup;
        std::vector<Sample> samples;
    };
    // Position is the time since begin over the duration: 4.9 s / 2 s = 2.45, so iteration 2 at
    // 0.45. Alternate reverses odd iterations, so 2.5 s is 0.25 into iteration 1 and shows 0.75.
    // The active span excludes its end: 2'999'999 is active and 3 s is not. A backwards or both
    // fill shows a value before the begin while the animation is still inactive.
    const Case cases[] = {
        {"count 2.5 with freeze",
         {.repeatCount = 2.5, .fill = SmilFillMode::freeze},
         {{0, true, 0.0, 0},
          {4'900'000, true, 0.45, 2},
          {5 * kRuntimeSecond, false, 0.5, 2},
          {9 * kRuntimeSecond, false, 0.5, 2}}},
        {"count 3 alternate with freeze",
         {.repeatCount = 3, .fill = SmilFillMode::freeze, .direction = SmilPlaybackDirection::alternate},
         {{500'000, true, 0.25, 0},
          {2'500'000, true, 0.75, 1},
          {6 * kRuntimeSecond, false, 1.0, 1}}},
        {"indefinite count, end 3 s, freeze",
         {.repeatCount = indefinite, .fill = SmilFillMode::freeze, .end = 3 * kRuntimeSecond},
         {{2'999'999, true, 0.4999995, 1}, {3 * kRuntimeSecond, false, 0.5, 1}}},
        {"fill remove",
         {.fill = SmilFillMode::remove},
         {{1 * kRuntimeSecond, true, 0.5, 0}, {2 * kRuntimeSecond, false, std::nullopt, 0}}},
        {"fill backwards",
         {.begin = 1 * kRuntimeSecond, .fill = SmilFillMode::backwards},
         {{0, false, 0.0, 0}, {2 * kRuntimeSecond, true, 0.5, 0}, {3 * kRuntimeSecond, false, std::nullopt, 0}}},
        {"fill both reversed",
         {.begin = 1 * kRuntimeSecond, .fill = SmilFillMode::both, .direction = SmilPlaybackDirection::reverse},
         {{0, false, 1.0, 0}, {3 * kRuntimeSecond, false, 0.0, 0}}},
        {"alternate-reverse",
         {.repeatCount = 2, .direction = SmilPlaybackDirection::alternateReverse},
         {{500'000, true, 0.75, 0}, {2'500'000, true, 0.25, 1}}},
        {"negative begin starts part-way",
         {.begin = -1'500'000},
         {{0, true, 0.75, 0}}},
        {"a paused animation",
         {.fill = SmilFillMode::freeze, .paused = true},
         {{1 * kRuntimeSecond, false, std::nullopt, 0}, {5 * kRuntimeSecond, false, std::nullopt, 0}}},
        {"dur 0 with freeze",
         {.dur = 0, .begin = 5 * kRuntimeSecond, .fill = SmilFillMode::freeze},
         {{0, false, 1.0, 0}, {5 * kRuntimeSecond, false, 1.0, 0}, {9 * kRuntimeSecond, false, 1.0, 0}}},
        {"dur 0 with remove",
         {.dur = 0, .begin = 5 * kRuntimeSecond},
         {{0, false, std::nullopt, 0}, {5 * kRuntimeSecond, false, std::nullopt, 0}}},
    };
    for (const Case &testCase : cases) {
        const auto node = runtimeNode();
        const auto animation = runtimeAnimation(testCase.setup, node);
        for (const Sample &sample : testCase.samples) {
            animation->updateForTime(sample.time);
            const std::string where = std::string(testCase.what) + " at " + std::to_string(sample.time);
            EXPECT_EQ(animation->active(), sample.active) << where;
            EXPECT_EQ(animation->currentIteration(), sample.iteration) << where;
            // The tolerance of 1e-6 is wider than the 5e-7 between 0.4999995 and 0.5, so for that
            // pair the active flag tells the samples apart.
            EXPECT_NEAR(runtimeShown(*node), sample.shown.value_or(7.0), 1e-6) << where;
            EXPECT_EQ(node->attribute(QStringLiteral("x"))->isAnimated(), sample.shown.has_value()) << where;
        }
    }
}

TEST(SmilAnimationRuntime, FrozenPositionReportsIterationAndProgress)
{
    const auto node = runtimeNode();
    const auto alternate = runtimeAnimation({.repeatCount = 3, .fill = SmilFillMode::freeze,
                                             .direction = SmilPlaybackDirection::alternate},
                                            node);
    // Three passes of 2 s end at 6 s, so 10 s is in the frozen part. The last pass is iteration 2,
    // which runs forward, hence progress 1.
    alternate->updateForTime(10 * kRuntimeSecond);
    ASSERT_TRUE(alternate->contribution());
    EXPECT_EQ(alternate->contribution()->iteration, 2);
    EXPECT_DOUBLE_EQ(alternate->contribution()->progress, 1.0);

    const auto cut = runtimeAnimation({.repeatCount = std::numeric_limits<double>::infinity(),
                                       .fill = SmilFillMode::freeze, .end = 4 * kRuntimeSecond},
                                      node);
    cut->updateForTime(4 * kRuntimeSecond);
    // Cut at a whole number of iterations: the end of the last one, not the start of the next.
    ASSERT_TRUE(cut->contribution());
    // Plain division gives 4 s / 2 s = 2 with no remainder, which would read as iteration 2 at
    // progress 0 and freeze x at the from value.
    EXPECT_EQ(cut->contribution()->iteration, 1);
    EXPECT_DOUBLE_EQ(cut->contribution()->progress, 1.0);
}

TEST(SmilAnimationRuntime, PausedAnimationLeavesAnEarlierValueInPlace)
{
    const auto node = runtimeNode();
    const auto animation = runtimeAnimation({}, node);
    animation->updateForTime(1 * kRuntimeSecond);
    animation->setPaused(true);
    // 3 s is past the 2 s end, where fill remove would otherwise restore the base 7. The paused
    // update changes nothing, so the active flag and the 0.5 from 1 s remain.
    animation->updateForTime(3 * kRuntimeSecond);
    EXPECT_TRUE(animation->active());
    EXPECT_NEAR(runtimeShown(*node), 0.5, 1e-9);
}

TEST(SmilAnimationRuntime, AnAnimationOfAMissingAttributeCreatesIt)
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    const auto animation = runtimeAnimation({}, node);
    animation->updateForTime(1 * kRuntimeSecond);
    ASSERT_NE(node->attribute(QStringLiteral("x")), nullptr);
    EXPECT_NEAR(node->getAttributeValue(QStringLiteral("x")).toDouble(), 0.5, 1e-9);
    // Past the end the created attribute stays on the node but is no longer animated.
    animation->updateForTime(3 * kRuntimeSecond);
    EXPECT_FALSE(node->attribute(QStringLiteral("x"))->isAnimated());
}
