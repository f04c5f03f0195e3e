/*
 * Drives SvgTimeline with small animations and checks the begin times, active states and attribute
 * values that come out. The helpers build a node and animations bound to it; constructing the
 * timeline resolves begin times, and seek() or triggerEvent() then moves them while the tests read
 * results back from the shared animation and node pointers. Times are microseconds, so 1'500'000
 * is 1.5 s. The order of seeks matters: several tests first stop inside an interval so that the
 * next seek is seen leaving it. Debug messages are checked through a process-wide Qt message
 * handler that is swapped in for a scope.
 */
#include "pictavia/src/animation/smil/mk_svg_timeline.h"

#include "foundation/mk_exceptions.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QStringList>

#include <limits>

namespace {

constexpr SmilDuration kTimelineSecond = kSmilMicrosecondsPerSecond;

// The defaults describe a plain run from 0 to 1 over 2 s, starting at 0, so a test names just what
// differs. Designated initializers must follow the member order here, so moving a member breaks
// the callers that set it together with a neighbour.
struct TimelineSetup
{
    std::optional<QString> id = {};
    QString attribute = QStringLiteral("x");
    double from = 0;
    double to = 1;
    SmilDuration begin = 0;
    SmilDuration dur = 2 * kTimelineSecond;
    double repeatCount = 1;
    SmilFillMode fill = SmilFillMode::remove;
    SmilAdditiveMode additive = SmilAdditiveMode::replace;
    QList<TimingCondition> beginConditions = {};
};

// Settings that SmilAnimation takes through its options travel in the options object; the others
// are positional constructor arguments, where a swap of neighbours of like type would still
// compile. The playback direction is left at its default, so a test that needs another one builds
// its animation directly.
std::shared_ptr<SmilAnimation> timelineAnimation(const TimelineSetup &setup,
                                                 const std::shared_ptr<SvgNode> &node)
{
    SmilAnimationOptions options;
    options.id = setup.id;
    options.from = setup.from;
    options.to = setup.to;
    options.beginConditions = setup.beginConditions;
    return std::make_shared<SmilAnimation>(false, setup.additive, setup.attribute,
                                           SvgAttributeType::number, setup.begin,
                                           SmilCalcMode::linear, setup.dur, setup.fill,
                                           std::nullopt, std::nullopt, setup.repeatCount, node,
                                           SmilAnimationType::animate, std::nullopt,
                                           std::move(options));
}

// The base value 3 lies outside the default 0 to 1 range, so a test can tell an attribute at rest
// from an animated one.
std::shared_ptr<SvgNode> timelineNode()
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    node->setAttribute(QStringLiteral("x"), 3.0, QStringLiteral("3"), SvgAttributeType::number);
    return node;
}

// Reads through the node rather than the animation, so the result includes whatever the timeline
// has combined onto the base value.
double timelineX(const SvgNode &node)
{
    return node.getAttributeValue(QStringLiteral("x")).toDouble();
}

// The repeat number stays unset; a test that waits for a certain repeat fills it in afterwards.
SyncbaseCondition timelineSyncbase(const char *id, SyncbaseType type, SmilDuration offset = 0)
{
    return SyncbaseCondition {QString::fromUtf8(id), type, offset, std::nullopt};
}

// Collects the debug prints made while it lives.
class TimelineDebugCapture
{
public:
    // The handler is installed while m_previous is initialized, before m_messages exists.
    // s_current is still null then, so a message arriving in between is dropped instead of being
    // appended to an unbuilt list.
    TimelineDebugCapture() : m_previous(qInstallMessageHandler(&TimelineDebugCapture::handle))
    {
        s_current = this;
    }
    ~TimelineDebugCapture()
    {
        // Cleared before the old handler returns, so a message in between does not reach an object
        // that is being destroyed.
        s_current = nullptr;
        qInstallMessageHandler(m_previous);
    }
    // A copy would restore the handler a second time and clear s_current under the first object,
    // so copying is ruled out.
    TimelineDebugCapture(const TimelineDebugCapture &) = delete;
    TimelineDebugCapture &operator=(const TimelineDebugCapture &) = delete;

    const QStringList &messages() const { return m_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // Warnings and other message types are neither stored nor passed on to the previous
        // handler while a capture lives.
        if (type == QtDebugMsg && s_current) {
            s_current->m_messages.append(message);
        }
    }

    // The Qt handler is a plain function pointer without a context argument, so the live object
    // has to be found through a static. There is one slot, so captures must not overlap.
    static inline TimelineDebugCapture *s_current = nullptr;
    QtMessageHandler m_previous;
    QStringList m_messages;
};

} // namespace

TEST(SvgTimeline, TotalDurationAndSeekClamping)
{
    // With no animations there is nothing to play and the total is 0, unlike the next case, where
    // animations exist but have no positive length.
    EXPECT_EQ(SvgTimeline({}).totalDuration(), 0);

    const auto node = timelineNode();
    // Durations of 0 and -1 give no usable end, and the expected total is then a fixed 10 s.
    SvgTimeline atZero({timelineAnimation({.dur = 0}, node), timelineAnimation({.dur = -1}, node)});
    EXPECT_EQ(atZero.totalDuration(), 10 * kTimelineSecond);

    // One endless animation is enough to make the total the indefinite time.
    SvgTimeline endless({timelineAnimation({.repeatCount = std::numeric_limits<double>::infinity()}, node)});
    EXPECT_EQ(endless.totalDuration(), kSmilIndefiniteTime);

    // The begin counts towards the total: 1 s of waiting plus 2 s of running is 3 s. Seeks are
    // held to 0 through 3 s, so -1 s lands on 0 and 7 s lands on 3 s.
    SvgTimeline finite({timelineAnimation({.begin = 1 * kTimelineSecond}, node)});
    EXPECT_EQ(finite.totalDuration(), 3 * kTimelineSecond);
    finite.seek(-1 * kTimelineSecond);
    EXPECT_EQ(finite.currentTime(), 0);
    finite.seek(7 * kTimelineSecond);
    EXPECT_EQ(finite.currentTime(), 3 * kTimelineSecond);
}

TEST(SvgTimeline, SyncbaseBeginFollowsTheEndWhenItIsSeen)
{
    const auto node = timelineNode();
    const auto other = std::make_shared<SvgNode>(QStringLiteral("circle"));
    // a runs from 1 s to 3 s. The dependent b waits for that end plus 1 s, so before anything
    // plays its begin is predicted as 4 s, and its declared begin of 0 is not used.
    const auto a = timelineAnimation({.id = QStringLiteral("a"), .begin = 1 * kTimelineSecond}, node);
    const auto b = timelineAnimation(
        {.begin = 0, .beginConditions = {timelineSyncbase("a", SyncbaseType::end, 1 * kTimelineSecond)}},
        other);
    SvgTimeline timeline({a, b});
    EXPECT_EQ(b->resolvedBegin(), 4 * kTimelineSecond);

    // This stop inside a's interval lets the timeline see a active, so that the next seek counts
    // as its end.
    timeline.seek(2 * kTimelineSecond);
    EXPECT_TRUE(a->active());
    EXPECT_FALSE(b->active());
    // The frame after a's end comes late, at 3.5 s: b now begins a second after that.
    timeline.seek(3'500'000);
    EXPECT_FALSE(a->active());
    EXPECT_EQ(b->resolvedBegin(), 4'500'000);
    // b stays inactive at 4.4 s, past the predicted 4 s, which shows that the moved begin has
    // replaced the prediction. At 4.5 s exactly it is active, so the begin itself belongs to the
    // interval.
    timeline.seek(4'400'000);
    EXPECT_FALSE(b->active());
    timeline.seek(4'500'000);
    EXPECT_TRUE(b->active());
}

TEST(SvgTimeline, BeginAndRepeatEventsStartDependents)
{
    const auto node = timelineNode();
    // Three iterations of 2 s from 1 s put the repeats at 3 s and 5 s and the end at 7 s.
    const auto a = timelineAnimation({.id = QStringLiteral("a"), .begin = 1 * kTimelineSecond,
                                      .repeatCount = 3},
                                     node);
    const auto afterBegin = timelineAnimation(
        {.attribute = QStringLiteral("y"),
         .beginConditions = {timelineSyncbase("a", SyncbaseType::begin, 500'000)}},
        node);
    SyncbaseCondition secondRepeat = timelineSyncbase("a", SyncbaseType::repeat);
    // Repeats count from 1 at the end of the first iteration, so repeat 2 is predicted at 1 s + 2
    // * 2 s = 5 s.
    secondRepeat.repeat = 2;
    const auto afterRepeat = timelineAnimation(
        {.attribute = QStringLiteral("width"), .beginConditions = {secondRepeat}}, node);
    SvgTimeline timeline({a, afterBegin, afterRepeat});
    EXPECT_EQ(afterBegin->resolvedBegin(), 1'500'000);
    EXPECT_EQ(afterRepeat->resolvedBegin(), 5 * kTimelineSecond);

    // a's begin at 1 s is first noticed at 1.2 s, so the dependent moves from 1.5 s to 1.2 s + 0.5
    // s = 1.7 s.
    timeline.seek(1'200'000);
    EXPECT_EQ(afterBegin->resolvedBegin(), 1'700'000);
    // Repeats 1 and 2 pass in one jump; only the second counts for this condition.
    timeline.seek(5'300'000);
    // The begin is the time of the seek, not the nominal 5 s, and the dependent is already active
    // within that same seek.
    EXPECT_EQ(afterRepeat->resolvedBegin(), 5'300'000);
    EXPECT_TRUE(afterRepeat->active());
}

TEST(SvgTimeline, CyclesAndUnresolvedChainsAreReportedAndResolved)
{
    const auto node = timelineNode();
    {
        // The capture has to be alive before the timeline is built, because the reports come from
        // its constructor.
        TimelineDebugCapture capture;
        const auto a = timelineAnimation(
            {.id = QStringLiteral("a"), .begin = 1 * kTimelineSecond,
             .beginConditions = {timelineSyncbase("b", SyncbaseType::begin)}},
            node);
        const auto b = timelineAnimation(
            {.id = QStringLiteral("b"), .begin = 2 * kTimelineSecond,
             .beginConditions = {timelineSyncbase("a", SyncbaseType::begin)}},
            node);
        SvgTimeline timeline({a, b});
        EXPECT_EQ(capture.messages(),
                  QStringList {QStringLiteral("SMIL timing: Detected 1 animation(s) in circular "
                                              "dependency chains. Breaking cycles gracefully.")});
        // a is where the cycle closes: b takes a's declared begin, and a takes b's.
        EXPECT_EQ(b->resolvedBegin(), 1 * kTimelineSecond);
        // Going round the loop, b gets 1 s from a's declared begin, and a then gets that 1 s back
        // from b. The declared 2 s of b plays no part.
        EXPECT_EQ(a->resolvedBegin(), 1 * kTimelineSecond);
    }
    {
        TimelineDebugCapture capture;
        QList<std::shared_ptr<SmilAnimation>> chain;
        // Each animation waits for the end of the next one, and n11, without a condition, starts
        // the chain at 0. The list runs against the dependencies, so a pass in list order can
        // settle just one more link.
        for (int index = 0; index < 12; ++index) {
            TimelineSetup setup {.id = QStringLiteral("n%1").arg(index)};
            if (index < 11) {
                setup.beginConditions = {
                    SyncbaseCondition {QStringLiteral("n%1").arg(index + 1), SyncbaseType::end, 0, std::nullopt}};
            }
            chain.append(timelineAnimation(setup, node));
        }
        SvgTimeline timeline(chain);
        EXPECT_EQ(capture.messages(),
                  QStringList {QStringLiteral("SMIL timing: After 10 passes, 2 animation(s) still "
                                              "have unresolved begin times. Treating as indefinite.")});
        EXPECT_EQ(chain.at(11)->resolvedBegin(), 0);
        // Each link adds one 2 s duration: n11 begins at 0, n10 at 2 s, and n2, nine links up, at
        // 18 s. Those are ten resolved animations for ten passes, which leaves n1 and n0
        // indefinite.
        EXPECT_EQ(chain.at(2)->resolvedBegin(), 18 * kTimelineSecond);
        EXPECT_EQ(chain.at(1)->resolvedBegin(), kSmilIndefiniteTime);
        EXPECT_EQ(chain.at(0)->resolvedBegin(), kSmilIndefiniteTime);
    }
}

TEST(SvgTimeline, EventsStartAndRestartTheirAnimations)
{
    const auto node = timelineNode();
    // One condition names no target and the other names "btn", so the two tell apart which clicks
    // reach which animation. Until an event comes, both begins are indefinite.
    const auto onClick = timelineAnimation(
        {.beginConditions = {EventCondition {QStringLiteral("click"), 0, std::nullopt}}}, node);
    const auto onButton = timelineAnimation(
        {.attribute = QStringLiteral("y"),
         .beginConditions = {EventCondition {QStringLiteral("click"), 500'000, QStringLiteral("btn")}}},
        node);
    SvgTimeline timeline({onClick, onButton});
    EXPECT_TRUE(timeline.hasEventBasedAnimations());
    EXPECT_EQ(onClick->resolvedBegin(), kSmilIndefiniteTime);
    EXPECT_EQ(onButton->resolvedBegin(), kSmilIndefiniteTime);

    timeline.seek(1 * kTimelineSecond);
    // An event starts its animation at the current time and at once, without another seek. A click
    // without a target does not reach the condition that names "btn".
    timeline.triggerEvent(std::nullopt, QStringLiteral("click"));
    EXPECT_EQ(onClick->resolvedBegin(), 1 * kTimelineSecond);
    EXPECT_TRUE(onClick->active());
    EXPECT_EQ(onButton->resolvedBegin(), kSmilIndefiniteTime);

    timeline.seek(2 * kTimelineSecond);
    EXPECT_NEAR(timelineX(*node), 0.5, 1e-9);
    // The second click comes halfway, at value 0.5, and restarts the run: the begin moves to 2 s
    // and the attribute is back at 0 before any further seek.
    timeline.triggerEvent(std::nullopt, QStringLiteral("click"));
    EXPECT_EQ(onClick->resolvedBegin(), 2 * kTimelineSecond);
    EXPECT_NEAR(timelineX(*node), 0.0, 1e-9);

    timeline.triggerEvent(QStringLiteral("other"), QStringLiteral("click"));
    EXPECT_EQ(onButton->resolvedBegin(), kSmilIndefiniteTime);
    // The offset is added to the time of the event: 2 s + 0.5 s = 2.5 s. The timeline still stands
    // at 2 s, so the animation is resolved but not yet active.
    timeline.triggerEvent(QStringLiteral("btn"), QStringLiteral("click"));
    EXPECT_EQ(onButton->resolvedBegin(), 2'500'000);
    EXPECT_FALSE(onButton->active());
}

TEST(SvgTimeline, AnimationDomEventsReachListenersOfTheSource)
{
    const auto node = timelineNode();
    const auto a = timelineAnimation({.id = QStringLiteral("a"), .begin = 1 * kTimelineSecond}, node);
    // The event target here is the id of an animation, not of a node, so a's own end has to be
    // raised as an "endEvent" under the id "a".
    const auto follower = timelineAnimation(
        {.attribute = QStringLiteral("y"),
         .beginConditions = {EventCondition {QStringLiteral("endEvent"), 0, QStringLiteral("a")}}},
        node);
    SvgTimeline timeline({a, follower});
    timeline.seek(2 * kTimelineSecond);
    EXPECT_EQ(follower->resolvedBegin(), kSmilIndefiniteTime);
    // a ends at 3 s, but the event is raised by the seek that notices it, so the follower begins
    // at 3.2 s.
    timeline.seek(3'200'000);
    EXPECT_EQ(follower->resolvedBegin(), 3'200'000);
    EXPECT_TRUE(follower->active());
    // Leaving the interval backwards raises nothing.
    const auto b = timelineAnimation({.id = QStringLiteral("b"), .begin = 1 * kTimelineSecond}, node);
    const auto bFollower = timelineAnimation(
        {.attribute = QStringLiteral("y"),
         .beginConditions = {EventCondition {QStringLiteral("endEvent"), 0, QStringLiteral("b")}}},
        node);
    SvgTimeline backwards({b, bFollower});
    // b must be active first; otherwise the jump back to 0 would leave no interval and the check
    // would prove nothing.
    backwards.seek(2 * kTimelineSecond);
    backwards.seek(0);
    EXPECT_EQ(bFollower->resolvedBegin(), kSmilIndefiniteTime);
}

TEST(SvgTimeline, AnimationsOfOneAttributeCombine)
{
    // Each case puts two animations on one attribute whose base is 3. Halfway through their 2 s,
    // 10 to 20 gives 15 and 1 to 3 gives 2, so the first case expects 17, and two sums over the
    // base expect 20.
    struct Case
    {
        const char *what;
        TimelineSetup lower;
        TimelineSetup upper;
        SmilDuration time;
        double expected;
    };
    const Case cases[] = {
        {"additive sum over a replacing animation",
         {.from = 10, .to = 20},
         {.from = 1, .to = 3, .additive = SmilAdditiveMode::sum},
         1 * kTimelineSecond, 15 + 2},
        {"a replacing animation wins",
         {.from = 10, .to = 20},
         {.from = 1, .to = 3},
         1 * kTimelineSecond, 2},
        {"two sums add onto the base",
         {.from = 10, .to = 20, .additive = SmilAdditiveMode::sum},
         {.from = 1, .to = 3, .additive = SmilAdditiveMode::sum},
         1 * kTimelineSecond, 3 + 15 + 2},
        {"sequenced: the first part runs while the second waits",
         {.from = 0, .to = 10, .dur = 1 * kTimelineSecond},
         {.from = 100, .to = 110, .begin = 1 * kTimelineSecond, .dur = 1 * kTimelineSecond},
         500'000, 5},
        {"sequenced: the second part runs after the first",
         {.from = 0, .to = 10, .dur = 1 * kTimelineSecond},
         {.from = 100, .to = 110, .begin = 1 * kTimelineSecond, .dur = 1 * kTimelineSecond},
         1'500'000, 105},
        {"a frozen animation lies under the running one",
         {.from = 0, .to = 10, .dur = 1 * kTimelineSecond, .fill = SmilFillMode::freeze},
         {.from = 1, .to = 3, .begin = 1 * kTimelineSecond, .additive = SmilAdditiveMode::sum},
         2 * kTimelineSecond, 10 + 2},
        {"an ended animation over a running one leaves it alone",
         {.from = 0, .to = 10, .dur = 4 * kTimelineSecond},
         {.from = 100, .to = 110, .dur = 1 * kTimelineSecond},
         2 * kTimelineSecond, 5},
    };
    for (const Case &testCase : cases) {
        // A fresh node for each case keeps one case's animated value out of the next.
        const auto node = timelineNode();
        const auto lower = timelineAnimation(testCase.lower, node);
        const auto upper = timelineAnimation(testCase.upper, node);
        // Where both begin together, the list order decides which lies on top: the later entry is
        // applied over the earlier one.
        SvgTimeline timeline({lower, upper});
        timeline.seek(testCase.time);
        EXPECT_NEAR(timelineX(*node), testCase.expected, 1e-9) << testCase.what;
    }

    // The first runs from 0 to 1 s and the second from 2 s to 3 s, so 1.5 s falls in the gap,
    // where an ended, unfrozen animation and a waiting one both contribute nothing.
    const auto node = timelineNode();
    SvgTimeline timeline({timelineAnimation({.dur = 1 * kTimelineSecond}, node),
                          timelineAnimation({.begin = 2 * kTimelineSecond, .dur = 1 * kTimelineSecond}, node)});
    timeline.seek(1'500'000);
    // Neither shows anything: the attribute reads its base value.
    EXPECT_FALSE(node->attribute(QStringLiteral("x"))->isAnimated());
    EXPECT_DOUBLE_EQ(timelineX(*node), 3);
}

TEST(SvgTimeline, AlternatingAnimationsKeepTheirDirectionWhenCombined)
{
    const auto node = timelineNode();
    // At 1.25 s of its 2 s this one stands at 10 * 0.625 = 6.25.
    const auto lower = timelineAnimation({.from = 0, .to = 10}, node);
    SmilAnimationOptions options;
    options.from = 0.0;
    options.to = 1.0;
    options.playbackDirection = SmilPlaybackDirection::alternate;
    const auto upper = std::make_shared<SmilAnimation>(
        false, SmilAdditiveMode::sum, QStringLiteral("x"), SvgAttributeType::number, 0,
        SmilCalcMode::linear, 1 * kTimelineSecond, SmilFillMode::remove, std::nullopt, std::nullopt,
        2.0, node, SmilAnimationType::animate, std::nullopt, std::move(options));
    SvgTimeline timeline({lower, upper});
    // The second iteration is a quarter done here. Played forwards it would add 0.25 and give 6.5,
    // so the expected 7 is reached just when combining respects the direction.
    timeline.seek(1'250'000);
    // The upper one runs backwards in its second iteration: 0.75 on top of 6.25.
    EXPECT_NEAR(timelineX(*node), 6.25 + 0.75, 1e-9);
}

TEST(SvgTimeline, RateTextsAndInfo)
{
    const auto node = timelineNode();
    SvgTimeline timeline({timelineAnimation({}, node),
                          timelineAnimation({.attribute = QStringLiteral("y"), .begin = 1 * kTimelineSecond}, node)});
    // The message is checked too, so this one uses try and catch; without ADD_FAILURE a call that
    // does not throw would pass unnoticed.
    try {
        timeline.setPlaybackRate(0);
        ADD_FAILURE() << "a rate of 0 was taken";
    } catch (const MkArgumentException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Playback rate must be positive"));
    }
    EXPECT_THROW(timeline.setPlaybackRate(-1), MkArgumentException);
    // NaN needs its own check, because every ordered comparison with it is false and a test for
    // "rate <= 0" would let it through.
    EXPECT_THROW(timeline.setPlaybackRate(std::numeric_limits<double>::quiet_NaN()), MkArgumentException);
    // A refused rate leaves the old one in place.
    EXPECT_DOUBLE_EQ(timeline.playbackRate(), 1);
    timeline.setPlaybackRate(1.5);

    // The extra 400 microseconds show that the text drops to whole milliseconds, while the
    // progress is 500.4 / 3000, or 16.7%. At this time the second animation, which begins at 1 s,
    // is not yet active.
    timeline.seek(500'400);
    EXPECT_EQ(timeline.toString(), QStringLiteral("SvgTimeline(time: 500ms / 3000ms, active: 1/2, rate: 1.5x)"));
    const TimelineInfo info = timeline.getInfo();
    EXPECT_EQ(info.activeCount, 1);
    EXPECT_EQ(info.animationCount, 2);
    EXPECT_DOUBLE_EQ(info.playbackRate, 1.5);
    EXPECT_EQ(info.toString(), QStringLiteral("TimelineInfo(progress: 16.7%, active: 1/2)"));
    EXPECT_EQ(timeline.getActiveAnimations().size(), 1);
    EXPECT_EQ(TimelineInfo {}.toString(), QStringLiteral("TimelineInfo(progress: 0.0%, active: 0/0)"));
    // A whole rate still prints with one decimal.
    timeline.setPlaybackRate(1);
    EXPECT_TRUE(timeline.toString().endsWith(QStringLiteral("rate: 1.0x)")));
}
