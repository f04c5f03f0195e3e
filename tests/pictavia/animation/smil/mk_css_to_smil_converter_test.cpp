/*
 * Checks the conversion of CSS keyframes plus an animation declaration into SMIL animations, one
 * per animated property. The first tests build keyframes by hand and look at order, targets, types
 * and empty input. Others call the transform normaliser, the single-property factory and the
 * timing function conversion on their own. The table tests from the middle on start from CSS text,
 * which a local helper parses and converts, so they also rely on the keyframe and animation
 * parsers.
 */
#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"

#include "pictavia/src/animation/mk_svg_dom.h"

#include "pictavia/animation/mk_css_keyframe_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

TEST(CssToSmilConverter, ConvertsEachAnimatedPropertyInOrderOfFirstAppearance)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"), QStringLiteral("box"));
    // The keyframes are listed with offset 1 before offset 0 on purpose: the values must come out
    // by offset, red before blue, while the animations follow the order in which the properties
    // are declared.
    const CssKeyframes keyframes{QStringLiteral("pulse"),
                                 {cssTestKeyframe(1, {{"opacity", "1"}, {"fill", "blue"}}),
                                  cssTestKeyframe(0, {{"opacity", "0"}, {"fill", "red"}})}};
    CssAnimation animation;
    animation.name = QStringLiteral("pulse");
    // Durations are in microseconds, so this is 1.5 seconds.
    animation.duration = 1'500'000;
    const QList<std::shared_ptr<SmilAnimation>> animations = CssToSmilConverter::convert(keyframes, animation, node);
    // Stops the test here if the count is wrong, because the indexing below would otherwise read
    // past the end.
    ASSERT_EQ(animations.size(), 2);
    EXPECT_EQ(animations[0]->attributeName(), "opacity");
    EXPECT_EQ(animations[0]->attributeType(), SvgAttributeType::number);
    EXPECT_EQ(animations[0]->values(), (QVariantList{QStringLiteral("0"), QStringLiteral("1")}));
    EXPECT_EQ(animations[1]->attributeName(), "fill");
    EXPECT_EQ(animations[1]->attributeType(), SvgAttributeType::color);
    EXPECT_EQ(animations[1]->values(), (QVariantList{QStringLiteral("red"), QStringLiteral("blue")}));
    for (const std::shared_ptr<SmilAnimation> &converted : animations) {
        EXPECT_EQ(converted->targetNode(), node);
        EXPECT_EQ(converted->dur(), 1'500'000);
        EXPECT_FALSE(converted->isPaused());
    }
}

TEST(CssToSmilConverter, CarriesThePausedPlayState)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("circle"));
    CssAnimation animation;
    // Capitals show that the play state is compared without regard to letter case.
    animation.playState = QStringLiteral("PAUSED");
    ASSERT_TRUE(animation.isPaused());
    const QList<std::shared_ptr<SmilAnimation>> animations = CssToSmilConverter::convert(
        CssKeyframes{QStringLiteral("spin"), {cssTestKeyframe(0, {{"transform", "rotate(0)"}})}}, animation, node);
    // A single keyframe is enough to give an animation.
    ASSERT_EQ(animations.size(), 1);
    EXPECT_TRUE(animations.first()->isPaused());
    EXPECT_EQ(animations.first()->attributeType(), SvgAttributeType::transform);
}

TEST(CssToSmilConverter, KeyframesWithoutDeclarationsGiveNoAnimation)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    const CssAnimation animation;
    EXPECT_TRUE(CssToSmilConverter::convert(CssKeyframes{QStringLiteral("none"), {}}, animation, node).isEmpty());
    EXPECT_TRUE(CssToSmilConverter::convert(
                    CssKeyframes{QStringLiteral("blank"), {cssTestKeyframe(0, {}), cssTestKeyframe(1, {})}}, animation,
                    node)
                    .isEmpty());
    // With no values there is nothing to animate, and the factory answers null rather than an
    // empty animation, so its callers have to check the pointer.
    EXPECT_EQ(CssToSmilConverter::createSmilAnimation(animation, QStringLiteral("opacity"), SvgAttributeType::number,
                                                      CssKeyframes{}, node, {}),
              nullptr);
}

TEST(CssToSmilConverter, CssTransformsBecomeTheEnginesTransformLists)
{
    // Units are turned into plain numbers: 1in is 96, 2em is 32 at 16 each, 0.25turn is 90 degrees
    // and 200grad is 180. A percentage only loses its sign. Missing arguments are filled in, so
    // scale(2) becomes scale(2, 2) and translate(10px) gets a y of 0. No more than four decimals
    // remain, and a tiny negative number becomes 0, not -0. An unknown or unclosed function is
    // returned as it is, while an unreadable angle counts as 0.
    const std::pair<const char *, const char *> cases[] = {
        {"translateX(10px)", "translate(10, 0)"},
        {"translateY(-2.5px)", "translate(0, -2.5)"},
        {"rotate(0.25turn)", "rotate(90)"},
        {"scale(2)", "scale(2, 2)"},
        {"scaleY(3)", "scale(1, 3)"},
        {"translate(1in, 2em)", "translate(96, 32)"},
        {"translate(50%)", "translate(50, 0)"},
        {"rotate(45deg) translate(10px)", "rotate(45) translate(10, 0)"},
        {"ROTATE(90deg 5px 5px)", "rotate(90, 5, 5)"},
        {"none", ""},
        {"  ", ""},
        {"matrix(1, 0, 0, 1)", "matrix(1, 0, 0, 1)"},
        {"matrix(1,0,0,1,10,20)", "matrix(1, 0, 0, 1, 10, 20)"},
        {"perspective(none)", "perspective(0)"},
        {"perspective(2cm)", "perspective(75.59)"},
        {"translate(calc(10px + 5px))", "translate(15, 0)"},
        {"rotate(1rad)", "rotate(57.2958)"},
        {"skewX(200grad)", "skewX(180)"},
        {"rotate3d(1, 0, 0, 90deg)", "rotate3d(1, 0, 0, 90)"},
        {"translate(33.33333px) translate(0.00001px, -0.00001px)", "translate(33.3333, 0) translate(0, 0)"},
        {"translate(10px", "translate(10px"},
        {"rotate(oops)", "rotate(0)"},
        {"wobble(3)", "wobble(3)"},
    };
    for (const auto &[css, expected] : cases) {
        // The CSS text is streamed so that a failure names its row.
        EXPECT_EQ(CssToSmilConverter::normalizeCssTransform(QString::fromLatin1(css)), QString::fromLatin1(expected))
            << css;
    }
}

TEST(CssToSmilConverter, TransformValuesAreNormalisedAndAnInfiniteNumberDropsTheProperty)
{
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    const CssAnimation animation;
    // The second keyframe says "x" while the value list passed below says rotate(0.5turn). The
    // result holds the latter, which shows that the factory takes its values from the list and not
    // from the declarations.
    const CssKeyframes spin{QStringLiteral("spin"),
                            {cssTestKeyframe(0, {{"transform", "none"}}), cssTestKeyframe(1, {{"transform", "x"}})}};
    const std::shared_ptr<SmilAnimation> converted = CssToSmilConverter::createSmilAnimation(
        animation, QStringLiteral("transform"), SvgAttributeType::transform, spin, node,
        {QStringLiteral("none"), QStringLiteral("rotate(0.5turn)")});
    ASSERT_NE(converted, nullptr);
    // "none" becomes empty text, the form of a transform list without entries, and half a turn
    // becomes 180 degrees.
    EXPECT_EQ(converted->values(), (QVariantList{QString(), QStringLiteral("rotate(180)")}));
    // 1e400 lies beyond the range of a double, about 1.8e308, and reads as infinity. One such
    // value drops the whole property, even though scale(1) is fine.
    EXPECT_EQ(CssToSmilConverter::createSmilAnimation(animation, QStringLiteral("transform"),
                                                      SvgAttributeType::transform, spin, node,
                                                      {QStringLiteral("scale(1e400)"), QStringLiteral("scale(1)")}),
              nullptr);
    // Other properties keep their texts.
    const std::shared_ptr<SmilAnimation> opacity = CssToSmilConverter::createSmilAnimation(
        animation, QStringLiteral("opacity"), SvgAttributeType::number,
        CssKeyframes{QStringLiteral("fade"), {cssTestKeyframe(0, {{"opacity", " 0.5 "}})}}, node,
        {QStringLiteral(" 0.5 ")});
    ASSERT_NE(opacity, nullptr);
    // The spaces around 0.5 are still there, so trimming and rewriting are limited to transforms.
    EXPECT_EQ(opacity->values(), (QVariantList{QStringLiteral(" 0.5 ")}));
}

namespace {

// The animations of "@keyframes k { <body> }" under "animation: k 1s <animation>" on a rect.
QList<std::shared_ptr<SmilAnimation>> cssToSmilConvert(const char *body, const char *animation)
{
    // Going through the parsers lets the tables hold CSS text instead of prepared objects.
    const QList<CssKeyframes> rules =
        parseKeyframes(QStringLiteral("@keyframes k { ") + QString::fromUtf8(body) + QStringLiteral(" }"));
    // The fixed "1s" takes the place of the duration, so a time in the case's own text is read as
    // the delay.
    const QList<CssAnimation> animations =
        parseMultipleAnimationsFromStyle(QStringLiteral("animation: k 1s ") + QString::fromUtf8(animation));
    // Each case must give exactly one rule and one animation. If not, the failure is recorded with
    // the texts and an empty list goes back, which the callers' own ASSERT checks then catch
    // before reading an element.
    if (rules.size() != 1 || animations.size() != 1) {
        ADD_FAILURE() << body << " / " << animation;
        return {};
    }
    return CssToSmilConverter::convert(rules.first(), animations.first(), std::make_shared<SvgNode>(QStringLiteral("rect")));
}

} // namespace

TEST(CssToSmilConverter, KeyTimesCalcModesAndEasingFromTheTimingFunctions)
{
    // These are the control points that the CSS keywords stand for. Ease is also the default,
    // which the first row shows by giving no timing function at all.
    const CubicBezier ease(0.25, 0.1, 0.25, 1.0);
    const CubicBezier easeIn(0.42, 0, 1, 1);
    const CubicBezier linear(0, 0, 1, 1);
    // A row that leaves out keySplines or keySteps expects that none are set, so a conversion that
    // fills them needlessly fails too.
    struct Case
    {
        const char *body;
        const char *animation;
        const char *property;
        QList<double> keyTimes;
        SmilCalcMode calcMode;
        std::optional<QList<CubicBezier>> keySplines = std::nullopt;
        std::optional<QList<StepTiming>> keySteps = std::nullopt;
    };
    // Key times belong to the property: in the fill and opacity rows fill has only 0 and 1,
    // although another keyframe stands at 0.5. Three values make two intervals, and each interval
    // has its own spline or step entry. When a keyframe overrides the timing, the other interval
    // is written in the same form: linear becomes the curve (0, 0, 1, 1) beside a spline, and 1000
    // steps beside a step. Curve x values are limited to 0 through 1, so 1.5 and -1 become 1 and
    // 0, while y stays 2.
    const Case cases[] = {
        {"0% { opacity: 0 } 100% { opacity: 1 }", "", "opacity", {0, 1}, SmilCalcMode::spline, QList{ease}},
        {"0% { visibility: hidden } 100% { visibility: visible }", "ease-in", "visibility", {0, 1},
         SmilCalcMode::discrete},
        {"0% { visibility: hidden } 100% { visibility: visible }", "steps(3)", "visibility", {0, 1},
         SmilCalcMode::discrete},
        {"0% { fill: red; opacity: 0 } 50% { opacity: 1 } 100% { fill: blue; opacity: 0 }", "linear", "fill",
         {0, 1}, SmilCalcMode::linear},
        {"0% { fill: red; opacity: 0 } 50% { opacity: 1 } 100% { fill: blue; opacity: 0 }", "linear", "opacity",
         {0, 0.5, 1}, SmilCalcMode::linear},
        {"0% { opacity: 0; animation-timing-function: ease-in } 50% { opacity: 1 } 100% { opacity: 0 }", "linear",
         "opacity", {0, 0.5, 1}, SmilCalcMode::spline, QList{easeIn, linear}},
        {"0% { opacity: 0 } 50% { opacity: 1 } 100% { opacity: 0 }", "steps(4)", "opacity", {0, 0.5, 1},
         SmilCalcMode::linear, std::nullopt, QList{StepTiming{4, false}, StepTiming{4, false}}},
        {"0% { opacity: 0; animation-timing-function: steps(2, start) } 50% { opacity: 1 } 100% { opacity: 0 }",
         "linear", "opacity", {0, 0.5, 1}, SmilCalcMode::linear, std::nullopt,
         QList{StepTiming{2, true}, StepTiming{1000, false}}},
        {"0% { opacity: 0 } 100% { opacity: 1 }", "steps(0.5)", "opacity", {0, 1}, SmilCalcMode::discrete},
        {"0% { opacity: 0 } 100% { opacity: 1 }", "steps(2, jump-end)", "opacity", {0, 1}, SmilCalcMode::discrete},
        {"0% { opacity: 0 } 100% { opacity: 1 }", "steps(0)", "opacity", {0, 1}, SmilCalcMode::discrete},
        {"0% { opacity: 0 } 100% { opacity: 1 }", "STEPS( 3 , END )", "opacity", {0, 1}, SmilCalcMode::linear,
         std::nullopt, QList{StepTiming{3, false}}},
        {"0% { opacity: 0 } 100% { opacity: 1 }", "step-start", "opacity", {0, 1}, SmilCalcMode::discrete},
        {"0% { opacity: 0 } 100% { opacity: 1 }", "cubic-bezier(1.5, 2, -1, 0)", "opacity", {0, 1},
         SmilCalcMode::spline, QList{CubicBezier(1, 2, 0, 0)}},
        {"0% { opacity: 0 } 100% { opacity: 1 }", "cubic-bezier(0.1, 0.2, 0.3)", "opacity", {0, 1},
         SmilCalcMode::linear},
        {"0% { opacity: 0; animation-timing-function: step-end } 100% { opacity: 1 }", "linear", "opacity", {0, 1},
         SmilCalcMode::linear},
        // One value has no interval to ease.
        {"50% { opacity: 1 }", "ease", "opacity", {0.5}, SmilCalcMode::linear},
    };
    for (const Case &each : cases) {
        // Adds the row's texts to each failure in the loop body, including the ASSERT.
        SCOPED_TRACE(std::string(each.body) + " / " + each.animation + " / " + each.property);
        const QList<std::shared_ptr<SmilAnimation>> animations = cssToSmilConvert(each.body, each.animation);
        // Looks the animation up by name, since some rows animate two properties and check only
        // one of them.
        const auto found = std::find_if(animations.cbegin(), animations.cend(), [&](const auto &animation) {
            return animation->attributeName() == QString::fromLatin1(each.property);
        });
        // Must come before the iterator is dereferenced below.
        ASSERT_NE(found, animations.cend());
        const SmilAnimation &animation = **found;
        EXPECT_EQ(animation.type(), SmilAnimationType::animate);
        EXPECT_EQ(animation.keyTimes(), each.keyTimes);
        // SMIL pairs each value with one key time, so the two lists have to be equally long.
        EXPECT_EQ(animation.values()->size(), each.keyTimes.size());
        EXPECT_EQ(animation.calcMode(), each.calcMode);
        EXPECT_EQ(animation.keySplines(), each.keySplines);
        EXPECT_EQ(animation.keySteps(), each.keySteps);
    }
    // Declared twice at one offset: one value but two key times, so the property is left out.
    const QList<std::shared_ptr<SmilAnimation>> twice =
        cssToSmilConvert("0% { x: 0; opacity: 0 } 50% { x: 1 } 50% { x: 2 } 100% { x: 3; opacity: 1 }", "");
    // Leaving out x does not cost the other property: opacity has one value at 0% and one at 100%
    // and converts as usual.
    ASSERT_EQ(twice.size(), 1);
    EXPECT_EQ(twice.first()->attributeName(), QStringLiteral("opacity"));
}

TEST(CssToSmilConverter, TimingFunctionsForACountOfValues)
{
    using Conversion = CssToSmilConverter::TimingConversion;
    const CubicBezier easeOut(0, 0, 0.58, 1);
    const CubicBezier easeInOut(0.42, 0, 0.58, 1);
    // The field values counts animation values, not intervals, so a row with 3 expects two
    // splines.
    struct Case
    {
        const char *text;
        qsizetype values;
        Conversion expected;
    };
    // Conversion{} is the plain result for input that gives no easing: a single value, an unknown
    // name or a curve with an unreadable number. Names and step positions are read without regard
    // to case or outer spaces. A steps() count that is not a positive whole number, such as -2,
    // falls back to discrete, whereas a positive count gives linear mode with one step entry per
    // interval.
    const Case cases[] = {
        {"ease", 1, Conversion{}},
        {"wobble", 3, Conversion{}},
        {" EASE-OUT ", 2, Conversion{SmilCalcMode::spline, QList{easeOut}, std::nullopt}},
        {"ease-in-out", 3, Conversion{SmilCalcMode::spline, QList{easeInOut, easeInOut}, std::nullopt}},
        {"step-end", 3, Conversion{SmilCalcMode::discrete, std::nullopt, std::nullopt}},
        {"steps(3, Start)", 2, Conversion{SmilCalcMode::linear, std::nullopt, QList{StepTiming{3, true}}}},
        // Digits past the range of a count take one step.
        {"steps(99999999999)", 2, Conversion{SmilCalcMode::linear, std::nullopt, QList{StepTiming{1, false}}}},
        {"steps(-2)", 2, Conversion{SmilCalcMode::discrete, std::nullopt, std::nullopt}},
        {"cubic-bezier(0.1, x, 0.3, 1)", 2, Conversion{}},
    };
    for (const Case &each : cases) {
        // Comparing the three parts one by one shows in a failure which of them differs.
        const Conversion conversion = CssToSmilConverter::convertTimingFunction(QString::fromLatin1(each.text), each.values);
        EXPECT_EQ(conversion.calcMode, each.expected.calcMode) << each.text;
        EXPECT_EQ(conversion.keySplines, each.expected.keySplines) << each.text;
        EXPECT_EQ(conversion.keySteps, each.expected.keySteps) << each.text;
    }
}

TEST(CssToSmilConverter, FillDirectionPlayStateRepeatAndDelay)
{
    const double infinite = std::numeric_limits<double>::infinity();
    // The defaults describe a plain "k 1s" animation, so a row needs to state only what its text
    // changes. The fields are filled by position, which is why a row about the delay also spells
    // out fill, direction, pause and count.
    struct Case
    {
        const char *animation;
        SmilFillMode fill = SmilFillMode::remove;
        SmilPlaybackDirection direction = SmilPlaybackDirection::normal;
        bool paused = false;
        double repeatCount = 1;
        SmilDuration begin = 0;
    };
    // A fractional count is kept as 2.5, and an endless one is the infinity of double, which
    // compares equal to itself. The "-1s" row follows the fixed duration of 1s, so it is the delay
    // and gives a begin of -1,000,000 microseconds.
    const Case cases[] = {
        {"forwards", SmilFillMode::freeze},
        {"backwards", SmilFillMode::backwards},
        {"both", SmilFillMode::both},
        {"alternate-reverse", SmilFillMode::remove, SmilPlaybackDirection::alternateReverse},
        {"alternate", SmilFillMode::remove, SmilPlaybackDirection::alternate},
        {"reverse", SmilFillMode::remove, SmilPlaybackDirection::reverse},
        {"paused", SmilFillMode::remove, SmilPlaybackDirection::normal, true},
        {"infinite", SmilFillMode::remove, SmilPlaybackDirection::normal, false, infinite},
        {"2.5", SmilFillMode::remove, SmilPlaybackDirection::normal, false, 2.5},
        {"-1s", SmilFillMode::remove, SmilPlaybackDirection::normal, false, 1, -1'000'000},
    };
    for (const Case &each : cases) {
        const QList<std::shared_ptr<SmilAnimation>> animations =
            cssToSmilConvert("from { opacity: 0 } to { opacity: 1 }", each.animation);
        // Guards the call to first() below, which must not run on an empty list.
        ASSERT_EQ(animations.size(), 1) << each.animation;
        const SmilAnimation &animation = *animations.first();
        EXPECT_EQ(animation.fill(), each.fill) << each.animation;
        EXPECT_EQ(animation.playbackDirection(), each.direction) << each.animation;
        EXPECT_EQ(animation.isPaused(), each.paused) << each.animation;
        EXPECT_EQ(animation.repeatCount(), each.repeatCount) << each.animation;
        EXPECT_EQ(animation.begin(), each.begin) << each.animation;
        // These last three checks are the same for each row: whatever the extra keyword, the
        // duration stays one second and the animation replaces the base value without accumulating
        // over repeats.
        EXPECT_EQ(animation.dur(), 1'000'000) << each.animation;
        EXPECT_EQ(animation.additive(), SmilAdditiveMode::replace) << each.animation;
        EXPECT_FALSE(animation.accumulate()) << each.animation;
    }
    // A transform animates as animateTransform with the engine's transform texts.
    const QList<std::shared_ptr<SmilAnimation>> spin =
        cssToSmilConvert("from { transform: rotate(0deg) } to { transform: rotate(0.5turn) }", "linear");
    // The type separates this case from the opacity rows, which give a plain animate. Both end
    // points are rewritten, so 0deg loses its unit and 0.5turn becomes 180.
    ASSERT_EQ(spin.size(), 1);
    EXPECT_EQ(spin.first()->type(), SmilAnimationType::animateTransform);
    EXPECT_EQ(spin.first()->values(), (QVariantList{QStringLiteral("rotate(0)"), QStringLiteral("rotate(180)")}));
}
