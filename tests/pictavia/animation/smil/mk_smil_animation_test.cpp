/*
 * Exercises SmilAnimation without a clock: what its constructor accepts, how a value is computed
 * from a progress, and how it reaches a node. computeValue yields a value, applyValue stores it as
 * the animated value over the attribute's base, and clearValue uncovers the base again, so the
 * tests call them in that order and read the node in between. The later tests cover the text,
 * equality and hash of timing conditions, and the formatting and scaling of microsecond durations.
 */
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_timing_condition.h"
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

#include <QSet>

#include <limits>

namespace {

// The defaults describe a linear replace animation with invalid from and to and no value list,
// which the constructor accepts. Cases must name fields in declaration order, so a reordering here
// can break them.
struct SmilModelSetup
{
    SmilCalcMode calcMode = SmilCalcMode::linear;
    SvgAttributeType type = SvgAttributeType::number;
    SmilAdditiveMode additive = SmilAdditiveMode::replace;
    std::optional<QVariantList> values = {};
    std::optional<QList<double>> keyTimes = {};
    std::optional<QList<CubicBezier>> keySplines = {};
    QVariant from = {};
    QVariant to = {};
};

// The attribute name is x whatever the type. The default argument is evaluated at each call, so
// animations built without a node don't share one.
SmilAnimation smilModelAnimation(const SmilModelSetup &setup,
                                 std::shared_ptr<SvgNode> node = std::make_shared<SvgNode>(QStringLiteral("rect")))
{
    SmilAnimationOptions options;
    options.from = setup.from;
    options.to = setup.to;
    // The constructor takes key splines before key times, the reverse of the struct's order.
    return SmilAnimation(false, setup.additive, QStringLiteral("x"), setup.type, 0, setup.calcMode,
                         2 * kSmilMicrosecondsPerSecond, SmilFillMode::remove, setup.keySplines,
                         setup.keyTimes, 1.0, std::move(node), SmilAnimationType::animate,
                         setup.values, std::move(options));
}

// Going through double makes the variants hold doubles even when a caller writes whole numbers
// such as {0, 10, 30}.
QVariantList smilModelNumbers(std::initializer_list<double> numbers)
{
    QVariantList values;
    for (double number : numbers) {
        values.append(number);
    }
    return values;
}

} // namespace

TEST(SmilAnimation, ConstructorChecksKeyTimesAndSplinesAgainstTheValues)
{
    const CubicBezier curve(0.42, 0, 0.58, 1);
    const QString keyTimesMessage = QStringLiteral("keyTimes length must match values length");
    const QString splineMessage =
        QStringLiteral("For spline mode, keySplines length must be values.length - 1");
    struct Case
    {
        const char *what;
        SmilModelSetup setup;
        QString message; // empty when the animation is built
    };
    // Key times must match the values one to one, and spline mode needs a curve per gap, so 3
    // values need 3 key times or 2 curves. Neither check applies without a value list, and curves
    // aren't counted outside spline mode: the last row passes 3 curves for 2 values.
    const Case cases[] = {
        {"three values, two key times",
         {.values = smilModelNumbers({0, 1, 2}), .keyTimes = QList<double>{0, 1}},
         keyTimesMessage},
        {"spline with one curve for three values",
         {.calcMode = SmilCalcMode::spline, .values = smilModelNumbers({0, 1, 2}),
          .keySplines = QList<CubicBezier>{curve}},
         splineMessage},
        {"spline without curves",
         {.calcMode = SmilCalcMode::spline, .values = smilModelNumbers({0, 1, 2})},
         splineMessage},
        {"spline with one curve per interval",
         {.calcMode = SmilCalcMode::spline, .values = smilModelNumbers({0, 1, 2}),
          .keySplines = QList<CubicBezier>{curve, curve}},
         {}},
        {"spline without values", {.calcMode = SmilCalcMode::spline}, {}},
        {"key times without values", {.keyTimes = QList<double>{0, 0.5, 1}}, {}},
        {"curves for a mode that does not use them",
         {.values = smilModelNumbers({0, 1}), .keySplines = QList<CubicBezier>{curve, curve, curve}},
         {}},
    };
    for (const Case &each : cases) {
        if (each.message.isEmpty()) {
            EXPECT_NO_THROW(smilModelAnimation(each.setup)) << each.what;
            continue;
        }
        // The message is compared too, which EXPECT_THROW alone can't do. If construction
        // succeeds, ADD_FAILURE records it and the loop goes on.
        try {
            smilModelAnimation(each.setup);
            ADD_FAILURE() << each.what << ": built";
        } catch (const MkArgumentException &error) {
            EXPECT_EQ(error.message(), each.message) << each.what;
        }
    }
}

TEST(SmilAnimation, PacedValuesGetKeyTimesFromTheirDistancesOnlyWhenNoneAreGiven)
{
    // The steps are 10 and 20 out of a total of 30, so the middle time is 10 / 30 = 1/3. The first
    // and last must be exactly 0 and 1, so they get no tolerance.
    const SmilAnimation paced =
        smilModelAnimation({.calcMode = SmilCalcMode::paced, .values = smilModelNumbers({0, 10, 30})});
    ASSERT_TRUE(paced.pacedKeyTimes());
    ASSERT_EQ(paced.pacedKeyTimes()->size(), 3);
    EXPECT_EQ(paced.pacedKeyTimes()->at(0), 0.0);
    EXPECT_NEAR(paced.pacedKeyTimes()->at(1), 1.0 / 3, 1e-12);
    EXPECT_EQ(paced.pacedKeyTimes()->at(2), 1.0);

    // Three ways to get no paced times: the caller's own key times win, a single value has no
    // distance to measure, and linear mode doesn't use them.
    EXPECT_FALSE(smilModelAnimation({.calcMode = SmilCalcMode::paced,
                                     .values = smilModelNumbers({0, 10, 30}),
                                     .keyTimes = QList<double>{0, 0.5, 1}})
                     .pacedKeyTimes());
    EXPECT_FALSE(
        smilModelAnimation({.calcMode = SmilCalcMode::paced, .values = smilModelNumbers({7})}).pacedKeyTimes());
    EXPECT_FALSE(smilModelAnimation({.values = smilModelNumbers({0, 10, 30})}).pacedKeyTimes());
}

TEST(SmilAnimation, AnAdditiveSumOnAMissingAttributeWritesTheRawValueAndCreatesTheAttribute)
{
    struct Case
    {
        SvgAttributeType type;
        QVariant from;
        QVariant to;
        QVariant expectedBase; // invalid: the animated value itself
    };
    // The base expected once the animation has created the attribute is a neutral one, such as 0
    // for numbers and lengths. A QVariant holding an empty list still counts as valid, so just the
    // default-constructed one in the string row selects the written value.
    const Case cases[] = {
        {SvgAttributeType::number, 0.0, 10.0, 0.0},
        {SvgAttributeType::length, 0.0, 10.0, 0.0},
        {SvgAttributeType::transform, QStringLiteral("rotate(0)"), QStringLiteral("rotate(90)"), QString()},
        {SvgAttributeType::list, QStringLiteral("0 0"), QStringLiteral("2 4"), QVariant::fromValue(QList<double>())},
        {SvgAttributeType::string, QStringLiteral("a"), QStringLiteral("b"), {}},
    };
    for (const Case &each : cases) {
        const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
        SmilAnimation animation = smilModelAnimation(
            {.type = each.type, .additive = SmilAdditiveMode::sum, .from = each.from, .to = each.to}, node);
        // Compute before applying: applyValue creates the attribute, and this check needs it to be
        // absent. With no base to add to, the sum must equal the raw value.
        const QVariant written = animation.computeValue(0, 1);
        EXPECT_EQ(written, animation.computeRawValue(0, 1)) << toString(each.type).toStdString();
        animation.applyValue(written);
        const AnimatableSvgAttribute *created = node->attribute(QStringLiteral("x"));
        ASSERT_NE(created, nullptr) << toString(each.type).toStdString();
        EXPECT_EQ(created->type(), each.type);
        EXPECT_EQ(created->baseValue(), each.expectedBase.isValid() ? each.expectedBase : written)
            << toString(each.type).toStdString();
        EXPECT_TRUE(created->isAnimated());
        EXPECT_EQ(node->getAttributeValue(QStringLiteral("x")), written) << toString(each.type).toStdString();
    }
}

TEST(SmilAnimation, AnAdditiveSumBuildsOnTheBaseValueAndReplaceDoesNot)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    node->setAttribute(QStringLiteral("x"), 100.0, QStringLiteral("100"), SvgAttributeType::number);
    const SmilModelSetup setup{.from = 0.0, .to = 10.0};
    // Halfway from 0 to 10 is 5, and replace ignores the base of 100, while the sum below gives
    // 100 + 5.
    EXPECT_EQ(smilModelAnimation(setup, node).computeValue(0, 0.5), QVariant(5.0));
    SmilModelSetup sum = setup;
    sum.additive = SmilAdditiveMode::sum;
    const SmilAnimation additive = smilModelAnimation(sum, node);
    EXPECT_EQ(additive.computeValue(0, 0.5), QVariant(105.0));
    // The priority model passes the sum of lower animations as the base.
    EXPECT_EQ(additive.applyAdditiveWithBase(5.0, 20.0), QVariant(25.0));
    // An invalid base falls back to the attribute's own, 100 + 5, while an invalid value adds
    // nothing and returns the passed base of 20.
    EXPECT_EQ(additive.applyAdditiveWithBase(5.0, QVariant()), QVariant(105.0));
    EXPECT_EQ(additive.applyAdditiveWithBase(QVariant(), 20.0), QVariant(20.0));

    // Colours do not add up: a sum leaves the base colour in place.
    const QVariant red = QVariant::fromValue(SvgColor(0xffff0000u));
    node->setAttribute(QStringLiteral("fill"), red, QStringLiteral("red"), SvgAttributeType::color);
    SmilAnimationOptions options;
    options.from = QStringLiteral("blue");
    options.to = QStringLiteral("lime");
    const SmilAnimation colour(false, SmilAdditiveMode::sum, QStringLiteral("fill"), SvgAttributeType::color, 0,
                               SmilCalcMode::linear, kSmilMicrosecondsPerSecond, SmilFillMode::freeze, std::nullopt,
                               std::nullopt, 1.0, node, SmilAnimationType::animateColor, std::nullopt, options);
    EXPECT_EQ(colour.computeValue(0, 0.5), red);
    // The raw value skips the sum, so the blend shows: halfway from blue to lime, green and blue
    // are both 127.5, rounded to 128.
    EXPECT_EQ(colour.computeRawValue(0, 0.5), QVariant::fromValue(SvgColor::fromArgb(255, 0, 128, 128)));
}

TEST(SmilAnimation, AfterClearingTheAttributeReadsItsBaseValueAgain)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    node->setAttribute(QStringLiteral("x"), 10.0, QStringLiteral("10"), SvgAttributeType::number);
    SmilAnimation animation = smilModelAnimation({.from = 0.0, .to = 50.0}, node);
    // Half of 50 is 25, which covers the base of 10 without overwriting it; that lets clearValue
    // bring 10 back.
    animation.applyValue(animation.computeValue(0, 0.5));
    EXPECT_EQ(node->getAttributeValue(QStringLiteral("x")), QVariant(25.0));
    EXPECT_EQ(node->attribute(QStringLiteral("x"))->toString(), u"AnimatableSvgAttribute(x: 25, animated: true)");
    animation.clearValue();
    EXPECT_EQ(node->getAttributeValue(QStringLiteral("x")), QVariant(10.0));
    EXPECT_EQ(node->attribute(QStringLiteral("x"))->toString(), u"AnimatableSvgAttribute(x: 10, animated: false)");
    // The source text is kept apart from the typed value and comes through the apply and clear
    // unchanged.
    EXPECT_EQ(node->getRawAttributeValue(QStringLiteral("x")), u"10");

    // Clearing an attribute the node does not have creates nothing.
    SmilAnimation other = smilModelAnimation({}, std::make_shared<SvgNode>(QStringLiteral("circle")));
    other.clearValue();
    EXPECT_EQ(other.targetNode()->attribute(QStringLiteral("x")), nullptr);
}

TEST(SmilAnimation, AnAnimationOfANodeTakenOutOfTheTreeStaysUsable)
{
    auto parent = std::make_shared<SvgNode>(QStringLiteral("g"));
    auto child = std::make_shared<SvgNode>(QStringLiteral("rect"));
    parent->addChild(child);
    SmilAnimation animation = smilModelAnimation({.from = 0.0, .to = 10.0}, child);
    // A script removes the subtree: only the animation still holds the node.
    child.reset();
    // The animation's shared_ptr keeps the rect alive once the group is gone. The rect must not
    // own its parent or keep a stale pointer to it, so parent() has to read null afterwards.
    parent.reset();
    animation.applyValue(animation.computeValue(0, 1));
    EXPECT_EQ(animation.targetNode()->getAttributeValue(QStringLiteral("x")), QVariant(10.0));
    EXPECT_EQ(animation.targetNode()->parent(), nullptr);
}

TEST(SmilAnimation, TextForms)
{
    SmilAnimation animation = smilModelAnimation({});
    EXPECT_EQ(animation.toString(),
              u"SmilAnimation(type: SmilAnimationType.animate, attribute: x, dur: 0:00:02.000000, active: false)");
    animation.setActive(true);
    EXPECT_TRUE(animation.toString().endsWith(u"active: true)"));

    struct Case
    {
        TimingCondition condition;
        const char *text;
    };
    // Millisecond offsets are cut towards zero, so 1'500 and -1'500 microseconds print as 1ms and
    // -1ms. A syncbase text leaves out a zero offset and a missing repeat count. Event conditions
    // print the offset as a full duration instead, and btn doesn't appear in the text.
    const Case cases[] = {
        {SyncbaseCondition{QStringLiteral("a"), SyncbaseType::repeat, kSmilMicrosecondsPerSecond, 2},
         "SyncbaseCondition(id: a, type: SyncbaseType.repeat, repeat: 2, offset: 1000ms)"},
        {SyncbaseCondition{QStringLiteral("a"), SyncbaseType::begin, 0, std::nullopt},
         "SyncbaseCondition(id: a, type: SyncbaseType.begin)"},
        {SyncbaseCondition{QStringLiteral("b"), SyncbaseType::end, -500'000, std::nullopt},
         "SyncbaseCondition(id: b, type: SyncbaseType.end, offset: -500ms)"},
        {OffsetCondition{1'500}, "OffsetCondition(1ms)"},
        {OffsetCondition{-1'500}, "OffsetCondition(-1ms)"},
        {EventCondition{QStringLiteral("click"), kSmilMicrosecondsPerSecond, QStringLiteral("btn")},
         "EventCondition(click, offset: 0:00:01.000000)"},
        {EventCondition{QStringLiteral("mouseover"), -200'000, std::nullopt},
         "EventCondition(mouseover, offset: -0:00:00.200000)"},
        {IndefiniteCondition::instance, "IndefiniteCondition()"},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(toString(each.condition), QString::fromLatin1(each.text));
    }
}

TEST(SmilAnimation, EqualConditionsAreEqualAndHashAlike)
{
    const SyncbaseCondition repeat{QStringLiteral("a"), SyncbaseType::repeat, 1'000, 2};
    const TimingCondition pairs[][2] = {
        {OffsetCondition{2'000'000}, OffsetCondition{2'000'000}},
        {repeat, SyncbaseCondition{QStringLiteral("a"), SyncbaseType::repeat, 1'000, 2}},
        {SyncbaseCondition{QStringLiteral("a"), SyncbaseType::repeat, 0, std::nullopt},
         SyncbaseCondition{QStringLiteral("a"), SyncbaseType::repeat, 0, std::nullopt}},
        {EventCondition{QStringLiteral("click"), 0, QStringLiteral("btn")},
         EventCondition{QStringLiteral("click"), 0, QStringLiteral("btn")}},
        {IndefiniteCondition{}, IndefiniteCondition::instance},
    };
    for (const auto &pair : pairs) {
        EXPECT_EQ(pair[0], pair[1]) << toString(pair[0]).toStdString();
        // Equal conditions must hash alike, with a seed as well as without, or a QSet could keep
        // duplicates.
        EXPECT_EQ(qHash(pair[0]), qHash(pair[1])) << toString(pair[0]).toStdString();
        EXPECT_EQ(qHash(pair[0], 7), qHash(pair[1], 7)) << toString(pair[0]).toStdString();
    }
    // Each pair differs in a single field or in kind. A missing repeat count is not the same as 0,
    // and a zero offset is not an indefinite condition. Hashes aren't compared here because
    // unequal values may collide.
    const TimingCondition different[][2] = {
        {OffsetCondition{1}, OffsetCondition{2}},
        {repeat, SyncbaseCondition{QStringLiteral("a"), SyncbaseType::repeat, 1'000, std::nullopt}},
        {repeat, SyncbaseCondition{QStringLiteral("a"), SyncbaseType::repeat, 1'000, 0}},
        {repeat, SyncbaseCondition{QStringLiteral("b"), SyncbaseType::repeat, 1'000, 2}},
        {repeat, SyncbaseCondition{QStringLiteral("a"), SyncbaseType::end, 1'000, 2}},
        {EventCondition{QStringLiteral("click"), 0, std::nullopt},
         EventCondition{QStringLiteral("click"), 0, QStringLiteral("btn")}},
        {OffsetCondition{0}, IndefiniteCondition::instance},
    };
    for (const auto &pair : different) {
        EXPECT_NE(pair[0], pair[1]) << toString(pair[0]).toStdString();
    }
    const QSet<TimingCondition> set{OffsetCondition{5}, OffsetCondition{5}, repeat, repeat,
                                    IndefiniteCondition::instance};
    EXPECT_EQ(set.size(), 3);
}

TEST(SmilAnimation, DurationTextsAndScaledDurations)
{
    // Hours are neither padded nor wrapped into days, and the sign stands before the whole text:
    // 3'723'000'001 is 3600 s + 120 s + 3 s and one microsecond. The indefinite time is a finite
    // number that prints as 876000 hours. The minimum has a magnitude of 2^63, which a signed
    // 64-bit integer can't hold, so formatting it by plain negation would overflow.
    const std::pair<SmilDuration, const char *> texts[] = {
        {0, "0:00:00.000000"},
        {2 * kSmilMicrosecondsPerSecond, "0:00:02.000000"},
        {3'723'000'001, "1:02:03.000001"},
        {-500'000, "-0:00:00.500000"},
        {kSmilIndefiniteTime, "876000:00:00.000000"},
        {std::numeric_limits<SmilDuration>::min(), "-2562047788:00:54.775808"},
    };
    for (const auto &[duration, text] : texts) {
        EXPECT_EQ(smilDurationText(duration), QString::fromLatin1(text)) << duration;
    }
    struct Case
    {
        SmilDuration duration;
        double factor;
        SmilDuration expected;
    };
    // Products round to the nearest microsecond with halves going away from zero, so 1.5 gives 2
    // and -1.5 gives -2. One second times 1e20 is 1e26, too large for 64 bits, and converting such
    // a double directly would be undefined, so the result is held at plus or minus
    // kSmilIndefiniteTime. NaN gives 0.
    const Case products[] = {
        {1, 1.5, 2},
        {1, -1.5, -2},
        {1, 2.4999, 2},
        {kSmilMicrosecondsPerSecond, 0.5, 500'000},
        {kSmilMicrosecondsPerSecond, 1e20, kSmilIndefiniteTime},
        {kSmilMicrosecondsPerSecond, std::numeric_limits<double>::infinity(), kSmilIndefiniteTime},
        {kSmilMicrosecondsPerSecond, -1e20, -kSmilIndefiniteTime},
        {kSmilMicrosecondsPerSecond, std::nan(""), 0},
    };
    for (const Case &each : products) {
        EXPECT_EQ(smilScaledDuration(each.duration, each.factor), each.expected) << each.factor;
    }
}
