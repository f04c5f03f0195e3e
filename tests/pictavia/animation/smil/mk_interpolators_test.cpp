/*
 * Checks how SMIL animation values are computed, from blending two values up to the value of a
 * whole animation at a given iteration and progress. Most tests walk a table of cases, first
 * calling Interpolators directly and then going through a SmilAnimation built from a small setup
 * struct. Timing curves, paced key times, distances and the four-decimal number text are also
 * tested on their own. Helpers wrap plain literals into QVariants, and as Qt 6 does not treat a
 * text as equal to a number, an expected value pins down the type of the result as well as its
 * content.
 */
#include "pictavia/src/animation/smil/mk_interpolators.h"

#include "pictavia/src/animation/mk_svg_color.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_cubic_bezier.h"
#include "pictavia/src/animation/smil/mk_distance_calculator.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_step_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

QVariant interpolatorsText(const char *text)
{
    return QString::fromLatin1(text);
}

// Takes the channels in the order red, green, blue, alpha, while SvgColor::fromArgb wants alpha
// first. The call below reorders them, so (255, 0, 0, 128) is a half-transparent red.
QVariant interpolatorsColor(int red, int green, int blue, int alpha)
{
    return QVariant::fromValue(SvgColor::fromArgb(alpha, red, green, blue));
}

// Stores the list under the metatype QList<double>, which differs from QVariantList. The
// comparison in the tests would fail if the numbers were wrapped one by one.
QVariant interpolatorsList(QList<double> numbers)
{
    return QVariant::fromValue(numbers);
}

// Builds the text for failure messages. Number lists are spelled out element by element; other
// values get their type name in front, so that a text 10 and a double 10 can be told apart when a
// comparison fails on the type alone.
std::string interpolatorsShown(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QList<double>>()) {
        QStringList numbers;
        for (double number : value.value<QList<double>>()) {
            numbers.append(QString::number(number));
        }
        return "[" + numbers.join(QStringLiteral(", ")).toStdString() + "]";
    }
    return QString(QString::fromLatin1(value.typeName()) + QStringLiteral(" ") + svgValueText(value)).toStdString();
}

// Describes one animation by the parts a case cares about, the rest keeping the defaults below.
// Cases fill it with designated initialisers, which C++20 accepts only in declaration order, so
// moving a field here breaks the cases that name it together with its neighbours.
struct InterpolatorsSetup
{
    SmilAnimationType type = SmilAnimationType::animate;
    SmilCalcMode calcMode = SmilCalcMode::linear;
    SvgAttributeType attributeType = SvgAttributeType::number;
    bool accumulate = false;
    // An unset optional means that the attribute is absent, which differs from a list that is
    // present but empty.
    std::optional<QVariantList> values = {};
    std::optional<QList<double>> keyTimes = {};
    std::optional<QList<CubicBezier>> keySplines = {};
    std::optional<QList<StepTiming>> keySteps = {};
    // For from, to and by, an invalid QVariant plays the role of the absent attribute, so a case
    // can leave out from and give only to or by.
    QVariant from = {};
    QVariant to = {};
    QVariant by = {};
};

// Turns a setup into an animation of attribute x that lasts one second. The default argument is
// evaluated anew at each call, so a case without its own node gets a fresh rect on which x was not
// set, and therefore no base value to start from.
SmilAnimation interpolatorsAnimation(const InterpolatorsSetup &setup,
                                     std::shared_ptr<SvgNode> node = std::make_shared<SvgNode>(QStringLiteral("rect")))
{
    // from, to, by and the steps travel in the options object; values, key times and splines are
    // constructor arguments of their own.
    SmilAnimationOptions options;
    options.from = setup.from;
    options.to = setup.to;
    options.by = setup.by;
    options.keySteps = setup.keySteps;
    return SmilAnimation(setup.accumulate, SmilAdditiveMode::replace, QStringLiteral("x"), setup.attributeType, 0,
                         setup.calcMode, kSmilMicrosecondsPerSecond, SmilFillMode::freeze, setup.keySplines,
                         setup.keyTimes, 1.0, std::move(node), setup.type, setup.values, std::move(options));
}

// Keeps each entry as text inside the QVariantList, so reading "10" as a number is left to the
// code under test.
QVariantList interpolatorsValues(std::initializer_list<const char *> texts)
{
    QVariantList values;
    for (const char *text : texts) {
        values.append(QString::fromLatin1(text));
    }
    return values;
}

} // namespace

// Calls interpolate once per row and compares value and type. The rows cover what happens when one
// side or both cannot be read: numbers and colours fall back to the readable side, and with
// neither readable to 0 or opaque black.
TEST(Interpolators, InterpolatesEachKindOfValue)
{
    const SvgAttributeType number = SvgAttributeType::number;
    const SvgAttributeType color = SvgAttributeType::color;
    const SvgAttributeType list = SvgAttributeType::list;
    const SvgAttributeType transform = SvgAttributeType::transform;
    const SvgAttributeType path = SvgAttributeType::path;
    struct Case
    {
        // Endpoints may be texts or values already in parsed form. Mixing both in one row, as with
        // "50%" and 100.0, shows that the two forms blend: halfway between 50 and 100 is 75.
        QVariant a;
        QVariant b;
        SvgAttributeType type;
        // Rows may leave the range 0 to 1. A path at 7 reads as at 1, and NaN on a text selects
        // the second value, as it would if the test were whether t is below 0.5.
        double t;
        // Text results are compared character by character, including separators. Transforms of
        // matching kinds are written with spaces, as in translate(15.0000 15.0000), while
        // mismatched lists use a comma, as in translate(5.0000, 0.0000).
        QVariant expected;
    };
    // Some numbers behind the rows: red to blue at 0.5 gives 127.5 per channel, rounded to 128. A
    // text list drops pieces it cannot read, so "1, x, 2" is {1, 2}, but an unreadable element of
    // a QVariantList counts as 0, so {1, x} and {3, 4} meet at {2, 2}. translate(10) has y 0,
    // hence (0 + 30) / 2 = 15. Lines morph as cubics with control points at the thirds: ends 10
    // and 20 meet at 15, with controls at 5 and 10.
    const Case cases[] = {
        // Numbers drop their units, never convert them.
        {interpolatorsText("10px"), interpolatorsText("20px"), number, 0.5, 15.0},
        {interpolatorsText("10px"), interpolatorsText("auto"), number, 0.5, 10.0},
        {interpolatorsText("auto"), interpolatorsText("10px"), number, 0, 10.0},
        {interpolatorsText("50%"), 100.0, SvgAttributeType::length, 0.5, 75.0},
        {interpolatorsText("auto"), interpolatorsText("none"), number, 0.5, 0.0},
        // Colours, channel by channel, halves away from zero.
        {interpolatorsText("#f00"), interpolatorsText("#0000ff"), color, 0.5, interpolatorsColor(128, 0, 128, 255)},
        {interpolatorsText("#ff000080"), interpolatorsText("#ff000080"), color, 0.3, interpolatorsColor(255, 0, 0, 128)},
        {interpolatorsText("#f008"), interpolatorsText("#f008"), color, 0.3, interpolatorsColor(255, 0, 0, 136)},
        {interpolatorsText("rgba(0,0,0,2)"), interpolatorsText("rgba(0,0,0,2)"), color, 0.5, interpolatorsColor(0, 0, 0, 255)},
        {interpolatorsText("rgba(255, 0, 0, 0.5)"), interpolatorsText("red"), color, 0, interpolatorsColor(255, 0, 0, 128)},
        {interpolatorsText("hsl(0,100%,50%)"), interpolatorsText("blue"), color, 0.5, interpolatorsColor(128, 0, 128, 255)},
        {interpolatorsText("rgb(100%, 0%, 0%)"), interpolatorsText("rgb(0 0 255)"), color, 0.5, interpolatorsColor(128, 0, 128, 255)},
        {interpolatorsText("transparent"), interpolatorsText("white"), color, 0.5, interpolatorsColor(128, 128, 128, 128)},
        {interpolatorsText("nonsense"), interpolatorsText("#00ff00"), color, 0.2, interpolatorsColor(0, 255, 0, 255)},
        {interpolatorsText("#12345"), interpolatorsText("red"), color, 0.2, interpolatorsColor(255, 0, 0, 255)},
        {interpolatorsText("currentColor"), interpolatorsText("#zzz"), color, 0.5, interpolatorsColor(0, 0, 0, 255)},
        {interpolatorsColor(0, 0, 0, 0), interpolatorsColor(200, 100, 50, 255), color, 0.5, interpolatorsColor(100, 50, 25, 128)},
        // Number lists.
        {interpolatorsText("1 2 3"), interpolatorsText("3,4,5"), list, 0.5, interpolatorsList({2, 3, 4})},
        {interpolatorsText("1 2"), interpolatorsText("3,4,5"), list, 0.4, interpolatorsList({1, 2})},
        {interpolatorsText("1 2"), interpolatorsText("3,4,5"), list, 0.5, interpolatorsList({3, 4, 5})},
        {interpolatorsText("1, x, 2"), interpolatorsList({3, 6}), SvgAttributeType::points, 0.5, interpolatorsList({2, 4})},
        {QVariantList{1.0, QStringLiteral("x")}, interpolatorsText("3 4"), list, 0.5, interpolatorsList({2, 2})},
        {interpolatorsText(""), interpolatorsText("nothing"), list, 0.5, interpolatorsList({})},
        // Transform lists.
        {interpolatorsText("none"), interpolatorsText("rotate(90)"), transform, 0.5, interpolatorsText("rotate(45.0000)")},
        {interpolatorsText("none"), interpolatorsText(" NONE "), transform, 0.5, interpolatorsText("translate(0, 0)")},
        {interpolatorsText("translate(10)"), interpolatorsText("translate(20, 30)"), transform, 0.5,
         interpolatorsText("translate(15.0000 15.0000)")},
        {interpolatorsText("scale(2)"), interpolatorsText("scale(1 3)"), transform, 0, interpolatorsText("scale(2.0000 2.0000)")},
        {interpolatorsText("translate(0 0) rotate(10)"), interpolatorsText("translate(10 20) rotate(30)"), transform, 0.5,
         interpolatorsText("translate(5.0000 10.0000) rotate(20.0000)")},
        {interpolatorsText("translate(10, 0)"), interpolatorsText("rotate(90)"), transform, 0.5,
         interpolatorsText("translate(5.0000, 0.0000) rotate(45.0000)")},
        {interpolatorsText("bogus"), interpolatorsText("scale(3)"), transform, 0.5, interpolatorsText("scale(2.0000, 2.0000)")},
        {interpolatorsText("bogus"), interpolatorsText("junk"), transform, 0.5, interpolatorsText("translate(0, 0)")},
        {interpolatorsText("rotate(90)"), interpolatorsText("scale(1)"), transform, 1, interpolatorsText("")},
        // Path data.
        {interpolatorsText("M0 0 L10 10"), interpolatorsText("M0 0 C1 1 2 2 3 3"), path, 0.49, interpolatorsText("M0 0 L10 10")},
        {interpolatorsText("M0 0 L10 10"), interpolatorsText("M0 0 C1 1 2 2 3 3"), path, 0.5, interpolatorsText("M0 0 C1 1 2 2 3 3")},
        {interpolatorsText("M0 0 L10 0"), interpolatorsText("M0 0 L20 0"), path, 0.5,
         interpolatorsText("M0.0000,0.0000 C5.0000,0.0000 10.0000,0.0000 15.0000,0.0000")},
        {interpolatorsText("M0 0 l10 0 z"), interpolatorsText("M10 10 L30 10 Z"), path, 0.5,
         interpolatorsText("M5.0000,5.0000 C10.0000,5.0000 15.0000,5.0000 20.0000,5.0000 "
                           "C15.0000,5.0000 10.0000,5.0000 5.0000,5.0000 Z")},
        {interpolatorsText("M0 0 L10 0"), interpolatorsText("M0 0 L20 0"), path, 7,
         interpolatorsText("M0.0000,0.0000 C6.6667,0.0000 13.3333,0.0000 20.0000,0.0000")},
        {interpolatorsText("M0 0 L"), interpolatorsText("M0 0 L20 0"), path, 0.4, interpolatorsText("M0 0 L")},
        {interpolatorsText(""), interpolatorsText("M0 0 L20 0"), path, 0.6, interpolatorsText("M0 0 L20 0")},
        // Texts and references switch halfway.
        {interpolatorsText("a"), interpolatorsText("b"), SvgAttributeType::string, 0.49, interpolatorsText("a")},
        {interpolatorsText("a"), interpolatorsText("b"), SvgAttributeType::url, 0.5, interpolatorsText("b")},
        {interpolatorsText("a"), interpolatorsText("b"), SvgAttributeType::string, std::nan(""), interpolatorsText("b")},
    };
    for (const Case &each : cases) {
        const QVariant result = Interpolators::interpolate(each.a, each.b, each.type, each.t);
        // The row has no name, so the message prints both endpoints and the progress to identify
        // it.
        EXPECT_EQ(result, each.expected) << interpolatorsShown(each.a) << " to " << interpolatorsShown(each.b)
                                         << " at " << each.t << " gave " << interpolatorsShown(result);
    }
}

// Adds the second value onto the first. Where the two cannot be summed, the first comes back as it
// was given, so "5" plus "auto" stays the text "5" while "5" plus "10px" becomes the double 15.
TEST(Interpolators, AddsByKind)
{
    struct Case
    {
        QVariant a;
        QVariant b;
        SvgAttributeType type;
        QVariant expected;
    };
    // Lists sum element by element only when their lengths agree: {1, 2} and {10, 20} give {11,
    // 22}, but "1 2" with "10" stays as written. Transforms are joined as texts, first operand
    // first, trimmed and without "none"; the order matters because transforms do not commute.
    // Colours, paths and plain strings keep the first operand.
    const Case cases[] = {
        {interpolatorsText("5"), interpolatorsText("10px"), SvgAttributeType::number, 15.0},
        {interpolatorsText("5"), interpolatorsText("auto"), SvgAttributeType::length, interpolatorsText("5")},
        {interpolatorsColor(10, 20, 30, 255), interpolatorsText("red"), SvgAttributeType::color, interpolatorsColor(10, 20, 30, 255)},
        {interpolatorsText("rotate(10)"), interpolatorsText("none"), SvgAttributeType::transform, interpolatorsText("rotate(10)")},
        {interpolatorsText(" none "), interpolatorsText("scale(2)"), SvgAttributeType::transform, interpolatorsText("scale(2)")},
        {interpolatorsText("rotate(10) "), interpolatorsText(" scale(2)"), SvgAttributeType::transform,
         interpolatorsText("rotate(10) scale(2)")},
        {interpolatorsText("1 2"), interpolatorsText("10,20"), SvgAttributeType::list, interpolatorsList({11, 22})},
        {interpolatorsText("1 2"), interpolatorsText("10"), SvgAttributeType::points, interpolatorsText("1 2")},
        {interpolatorsText("M0 0"), interpolatorsText("M1 1"), SvgAttributeType::path, interpolatorsText("M0 0")},
        {interpolatorsText("a"), interpolatorsText("b"), SvgAttributeType::string, interpolatorsText("a")},
    };
    for (const Case &each : cases) {
        const QVariant result = Interpolators::add(each.a, each.b, each.type);
        EXPECT_EQ(result, each.expected) << interpolatorsShown(each.a) << " + " << interpolatorsShown(each.b)
                                         << " gave " << interpolatorsShown(result);
    }
}

// Computes values through a whole animation, so that key times, calc mode, easing and accumulation
// act together before the endpoints are blended.
TEST(Interpolators, AnimationValuesFollowCalcModeKeyTimesAndAccumulation)
{
    // The gaps of 10 and 20 are uneven on purpose of the comparison: with even key times the value
    // 20 comes at progress 0.75, with paced ones already at 2/3, since 2/3 of the total distance
    // 30 is 20.
    const QVariantList abc = interpolatorsValues({"0", "10", "30"});
    struct Case
    {
        const char *what;
        InterpolatorsSetup setup;
        // Counts from 0. With accumulation, iteration 2 of a run from 0 to 10 adds two full runs:
        // 2 * 10 + 5 = 25 at progress 0.5.
        int iteration;
        double progress;
        QVariant expected;
        // Zero demands the exact double, which the row about the last of four values relies on.
        // Rows that go through a curve or a division set their own margin.
        double tolerance = 0;
    };
    // Further numbers: discrete mode splits three values into thirds, so 0.7 falls into the last
    // and gives "30". Four steps turn 0.3 into 0.25, hence 25. Accumulating over values adds the
    // last one per finished iteration: 10 + 30 = 40. Discrete from-to holds the first value until
    // progress 1, and with to alone there is no value before then. Discrete and set rows return
    // the text as given, whereas blended rows return doubles; set also ignores accumulation.
    const Case cases[] = {
        {"one value at any progress", {.values = interpolatorsValues({"7"})}, 0, 0.3, interpolatorsText("7")},
        {"four values at 1 give the last exactly", {.values = interpolatorsValues({"0", "0.1", "0.7", "0.3"})}, 0, 1, 0.3},
        {"evenly spaced", {.values = abc}, 0, 0.75, 20.0},
        {"keyTimes boundary, linear", {.values = abc, .keyTimes = QList<double>{0, 0.5, 1}}, 0, 0.5, 10.0},
        {"keyTimes boundary, discrete",
         {.calcMode = SmilCalcMode::discrete, .values = abc, .keyTimes = QList<double>{0, 0.5, 1}}, 0, 0.5,
         interpolatorsText("10")},
        {"keyTimes from 0.2 at 0.1", {.values = abc, .keyTimes = QList<double>{0.2, 0.6, 1}}, 0, 0.1, 1.0},
        {"discrete without keyTimes", {.calcMode = SmilCalcMode::discrete, .values = abc}, 0, 0.7, interpolatorsText("30")},
        {"discrete at 1", {.calcMode = SmilCalcMode::discrete, .values = abc}, 0, 1, interpolatorsText("30")},
        {"discrete from-to before 1",
         {.calcMode = SmilCalcMode::discrete, .from = interpolatorsText("a"), .to = interpolatorsText("b")}, 0, 0.99,
         interpolatorsText("a")},
        {"discrete from-to at 1",
         {.calcMode = SmilCalcMode::discrete, .from = interpolatorsText("a"), .to = interpolatorsText("b")}, 0, 1,
         interpolatorsText("b")},
        {"discrete to only before 1", {.calcMode = SmilCalcMode::discrete, .to = interpolatorsText("b")}, 0, 0.5, QVariant()},
        {"paced", {.calcMode = SmilCalcMode::paced, .values = abc}, 0, 2.0 / 3, 20.0, 1e-9},
        {"spline", {.calcMode = SmilCalcMode::spline, .values = interpolatorsValues({"0", "100"}),
                    .keySplines = QList<CubicBezier>{CubicBezier(0.25, 0.1, 0.25, 1.0)}}, 0, 0.5, 80.24, 0.01},
        {"steps", {.values = interpolatorsValues({"0", "100"}), .keySteps = QList<StepTiming>{{4, false}}}, 0, 0.3, 25.0},
        {"from-to", {.from = 0.0, .to = 10.0}, 0, 0.25, 2.5},
        {"from-by", {.from = interpolatorsText("5"), .by = interpolatorsText("10")}, 0, 0.5, 10.0},
        {"to only, no base", {.to = 10.0}, 0, 0.5, 10.0},
        {"accumulate in iteration 2", {.accumulate = true, .from = 0.0, .to = 10.0}, 2, 0.5, 25.0},
        {"accumulate of values", {.accumulate = true, .values = abc}, 1, 0.5, 40.0},
        {"accumulate off", {.from = 0.0, .to = 10.0}, 2, 0.5, 5.0},
        {"set", {.type = SmilAnimationType::set, .accumulate = true, .to = interpolatorsText("on")}, 3, 0.2,
         interpolatorsText("on")},
    };
    for (const Case &each : cases) {
        const QVariant result = interpolatorsAnimation(each.setup).computeRawValue(each.iteration, each.progress);
        // The margin applies only if both sides are doubles. A result of another type goes to the
        // strict comparison and fails there, instead of being converted to a number that happens
        // to fit.
        if (each.expected.typeId() == QMetaType::Double && result.typeId() == QMetaType::Double) {
            EXPECT_NEAR(result.toDouble(), each.expected.toDouble(), each.tolerance) << each.what;
        } else {
            EXPECT_EQ(result, each.expected) << each.what << " gave " << interpolatorsShown(result);
        }
    }
}

// With a base value of 20 on the node, to = 40 runs from 20 to 40 and passes 30 halfway; by = 10
// runs from 20 to 30 and passes 25. Without a base, the earlier table expects a lone to of 10 to
// give 10 at progress 0.5.
TEST(Interpolators, AFromlessAnimationStartsFromTheBaseValue)
{
    // Both animations share this node, so the second expectation also relies on computeRawValue
    // leaving the stored attribute at 20.
    const auto node = std::make_shared<SvgNode>(QStringLiteral("rect"));
    node->setAttribute(QStringLiteral("x"), 20.0, QStringLiteral("20"), SvgAttributeType::number);
    EXPECT_EQ(interpolatorsAnimation({.to = 40.0}, node).computeRawValue(0, 0.5), QVariant(30.0));
    EXPECT_EQ(interpolatorsAnimation({.by = 10.0}, node).computeRawValue(0, 0.5), QVariant(25.0));
}

// Tests the easing functions without an animation around them. transform takes the time fraction
// and returns the eased progress.
TEST(Interpolators, TimingCurves)
{
    const CubicBezier ease(0.25, 0.1, 0.25, 1.0);
    // The input is the x coordinate of the curve, not its parameter, so the parameter has to be
    // solved for first. That is why this and the two end points are compared with a margin.
    EXPECT_NEAR(ease.transform(0.5), 0.8024, 1e-4);
    EXPECT_NEAR(ease.transform(0), 0, 1e-6);
    EXPECT_NEAR(ease.transform(1), 1, 1e-6);
    // With both control points on the diagonal the curve is the identity. The result must equal
    // the input exactly, also for inputs outside 0 to 1, which are passed through without
    // clamping.
    const CubicBezier linear(0, 0, 1, 1);
    for (double x : {-0.5, 0.0, 0.37, 1.0, 2.0}) {
        EXPECT_EQ(linear.transform(x), x);
    }
    // An overshooting curve overshoots.
    EXPECT_GT(CubicBezier(0.5, 1.8, 0.5, 1).transform(0.5), 1.0);
    // Whole numbers keep one decimal in the text: 1 is written as 1.0.
    EXPECT_EQ(ease.toString(), u"CubicBezier(0.25, 0.1, 0.25, 1.0)");

    struct Case
    {
        StepTiming steps;
        double x;
        double expected;
    };
    // With four steps, 0.3 * 4 = 1.2 lies in the second step: jumping at the end gives 1/4,
    // jumping at the start 2/4. At 0 the start variant still yields 0, and a negative input does
    // too. A step count of zero or less switches stepping off, so the input comes back unchanged.
    const Case cases[] = {
        {{4, false}, 0.3, 0.25}, {{4, true}, 0.3, 0.5},   {{4, true}, 0.99, 1},
        {{4, false}, 0.99, 0.75}, {{4, false}, 0, 0},     {{4, true}, 0, 0},
        {{4, false}, 1, 1},       {{4, true}, -3, 0},     {{1, false}, 0.5, 0},
        {{0, false}, 0.4, 0.4},   {{-2, true}, 0.4, 0.4}, {{0, true}, 1, 1},
    };
    for (const Case &each : cases) {
        EXPECT_DOUBLE_EQ(each.steps.transform(each.x), each.expected)
            << each.steps.steps << (each.steps.jumpStart ? " start" : " end") << " at " << each.x;
    }
}

// Key times for paced mode are the running distance divided by the total. When some distance
// cannot be measured, there are no key times rather than partly filled ones.
TEST(Interpolators, PacedKeyTimesAndDistances)
{
    struct Case
    {
        const char *what;
        QVariantList values;
        SvgAttributeType type;
        std::optional<QList<double>> expected;
    };
    // Numbers: gaps 10 and 20 of 30 give 0, 1/3, 1; a total of 0 falls back to even spacing.
    // Colours use the straight-line distance of red, green and blue: (30, 40) makes 50, then 150
    // in blue, so 50 / 200 = 0.25, and the alpha changes add nothing. Transforms work likewise, 50
    // for the translation and 150 for the rotation. skewY adds no distance, so the last two times
    // of the scale row are both 1.
    const Case cases[] = {
        {"numbers", interpolatorsValues({"0", "10", "30"}), SvgAttributeType::number, QList<double>{0, 1.0 / 3, 1}},
        {"no distance", interpolatorsValues({"5", "5", "5"}), SvgAttributeType::number, QList<double>{0, 0.5, 1}},
        {"a text that is no number", interpolatorsValues({"0", "auto"}), SvgAttributeType::number, std::nullopt},
        {"an infinite distance", interpolatorsValues({"0", "1e400", "1"}), SvgAttributeType::number, std::nullopt},
        {"colour texts", interpolatorsValues({"red", "blue"}), SvgAttributeType::color, std::nullopt},
        {"colours",
         {interpolatorsColor(0, 0, 0, 255), interpolatorsColor(30, 40, 0, 0), interpolatorsColor(30, 40, 150, 255)},
         SvgAttributeType::color,
         QList<double>{0, 0.25, 1}},
        {"transforms", interpolatorsValues({"", "translate(30 40)", "translate(30 40) rotate(150)"}),
         SvgAttributeType::transform, QList<double>{0, 0.25, 1}},
        {"scales weigh a hundredfold", interpolatorsValues({"scale(1)", "scale(1.5)", "scale(1.5) skewY(80)"}),
         SvgAttributeType::transform, QList<double>{0, 1, 1}},
        {"paths", interpolatorsValues({"M0 0 L10 0", "M0 0 L10 0", "M0 10 L10 10"}), SvgAttributeType::path,
         QList<double>{0, 0, 1}},
        {"blank path", interpolatorsValues({"M0 0 L10 0", " "}), SvgAttributeType::path, std::nullopt},
    };
    for (const Case &each : cases) {
        const std::optional<QList<double>> keyTimes = generatePacedKeyTimes(each.values, each.type);
        // The assertion must come before the lists are read, because dereferencing an empty
        // optional is undefined. It ends the whole test on failure, so later rows are not run.
        ASSERT_EQ(keyTimes.has_value(), each.expected.has_value()) << each.what;
        if (!keyTimes) {
            continue;
        }
        // Guards the index loop below: at() on the shorter list would run past its end.
        ASSERT_EQ(keyTimes->size(), each.expected->size()) << each.what;
        for (qsizetype index = 0; index < keyTimes->size(); ++index) {
            EXPECT_NEAR(keyTimes->at(index), each.expected->at(index), 1e-9) << each.what << " at " << index;
        }
        // The last key time has to be exactly 1, without the margin used above, whatever rounding
        // the running sums leave behind.
        EXPECT_EQ(keyTimes->last(), 1.0) << each.what;
    }
    // A path's distance: the difference of the lengths plus the mean distance of the points.
    EXPECT_NEAR(DistanceCalculatorFactory::create(SvgAttributeType::path)
                    .distance(interpolatorsText("M0 0 L10 0"), interpolatorsText("M0 0 L20 0")),
                10 + 5, 1e-9);
    // For strings the distance is that of the leading numbers with the unit dropped: |3 - (-4)| =
    // 7.
    EXPECT_EQ(DistanceCalculatorFactory::create(SvgAttributeType::string)
                  .distance(interpolatorsText("3px"), interpolatorsText("-4")),
              7);
}

// Pins interpolatorFixedText to the result of QString::number with format 'f' and four decimals,
// first on chosen values and then on many generated ones.
TEST(Interpolators, FixedTextReadsAsTheGeneralFourDecimalFormOfEveryNumber)
{
    struct Case
    {
        double value;
        const char *expected;
    };
    // 0.03125 is exact in binary, so it is a true tie and goes up to 0.0313. 0.00015 is stored
    // slightly below its decimal value and therefore gives 0.0001. Negative zero loses its sign,
    // but a negative number that rounds to zero keeps it. NaN and the infinities have their own
    // spellings, which differ from the nan and inf of QString::number, so they appear only in this
    // table.
    const Case cases[] = {
        {0, "0.0000"},
        {-0.0, "0.0000"},
        {-0.00001, "-0.0000"},
        {-0.00005, "-0.0001"},
        {0.00005, "0.0001"},
        {0.00015, "0.0001"},
        {0.03125, "0.0313"},
        {2.5, "2.5000"},
        {-3.14159265, "-3.1416"},
        {12345.67895, "12345.6789"},
        {99999.99995, "99999.9999"},
        {123456789.123456, "123456789.1235"},
        {1e-20, "0.0000"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const Case &each : cases) {
        EXPECT_EQ(interpolatorFixedText(each.value), QString::fromLatin1(each.expected)) << each.value;
    }
    // Halves of the scaled value, numbers near them and everything between agree with the
    // general formatter.
    std::mt19937_64 random(192);
    // The engine has a fixed seed, so a failure comes back on the next run with the same standard
    // library.
    std::uniform_real_distribution<double> spread(-120000, 120000);
    for (int round = 0; round < 20000; ++round) {
        const double wide = spread(random);
        // Makes a number whose fifth decimal is a lone 5. For wide = 1.234, floor(123.4) + 0.5 =
        // 123.5, and divided by 10000 this is 0.01235, a tie for four decimals as far as a double
        // can hold one.
        const double half = (std::floor(wide * 100) + 0.5) / 10000;
        // nextafter moves to an adjacent double, so a shortcut that scales and rounds would show
        // up here if the scaling lost the last bit.
        for (const double value : {wide, wide / 1000, half, std::nextafter(half, 0.0), std::nextafter(half, 1e9)}) {
            // Asserts rather than expects, so that a wrong formatter stops at the first mismatch
            // instead of reporting up to 100000 of them.
            ASSERT_EQ(interpolatorFixedText(value), QString::number(value, 'f', 4)) << value;
        }
    }
}

// Runs the same calls twice. Whatever might be kept between calls must depend on both texts and on
// their order, or a result of one pair would turn up for another.
TEST(Interpolators, MorphsAndTransformsReadTheSameWhenTheirTextsComeAgain)
{
    const SvgAttributeType path = SvgAttributeType::path;
    const SvgAttributeType transform = SvgAttributeType::transform;
    const QVariant line = interpolatorsText("M0 0 L10 0");
    const QVariant longer = interpolatorsText("M0 0 L20 0");
    const QVariant curve = interpolatorsText("M0 0 C1 1 2 2 3 3");
    // Each pair keeps its own result, also when a pair cannot morph.
    for (int round = 0; round < 2; ++round) {
        // Adds the round to failure messages, which tells a wrong first computation from one that
        // goes wrong only on repetition.
        SCOPED_TRACE(round);
        EXPECT_EQ(Interpolators::interpolate(line, longer, path, 0.5),
                  interpolatorsText("M0.0000,0.0000 C5.0000,0.0000 10.0000,0.0000 15.0000,0.0000"));
        // The command kinds differ, so this pair cannot morph and switches at 0.5. At 0.4 the
        // first text comes back as written, not in the four-decimal form.
        EXPECT_EQ(Interpolators::interpolate(line, curve, path, 0.4), line);
        EXPECT_EQ(Interpolators::interpolate(longer, line, path, 0.5),
                  interpolatorsText("M0.0000,0.0000 C5.0000,0.0000 10.0000,0.0000 15.0000,0.0000"));
        // Halfway, both directions of the pair give the same text, so the order shows only away
        // from 0.5. At 1 the result must end at 10; the pair taken the wrong way round would end
        // at 20.
        EXPECT_EQ(Interpolators::interpolate(longer, line, path, 1),
                  interpolatorsText("M0.0000,0.0000 C3.3333,0.0000 6.6667,0.0000 10.0000,0.0000"));
        EXPECT_EQ(Interpolators::interpolate(interpolatorsText("rotate(0 5 5)"), interpolatorsText("rotate(90 5 5)"),
                                             transform, 0.5),
                  interpolatorsText("rotate(45.0000 5.0000 5.0000)"));
        // The reversed pair at 0.25 gives 90 - 22.5 = 67.5, while the forward pair would give
        // 22.5. The centre 5 5 is equal on both sides and stays.
        EXPECT_EQ(Interpolators::interpolate(interpolatorsText("rotate(90 5 5)"), interpolatorsText("rotate(0 5 5)"),
                                             transform, 0.25),
                  interpolatorsText("rotate(67.5000 5.0000 5.0000)"));
    }
}
