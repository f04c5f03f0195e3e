/*
 * Turns CSS keyframes into SMIL animations, at most one for each animated property. For each
 * property, convert has createSmilAnimation collect the value texts, the sorted key times and a
 * timing, which comes from the keyframes' own timing functions or else from the animation's. The
 * lists have to agree in length: n values go with n key times and with n - 1 splines or steps, one
 * for each interval between neighbors. A property that cannot be converted gives a null pointer
 * and is left out, while the others go on.
 */
#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"

#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// Values that cannot be blended: always discrete.
bool cssToSmilIsNonInterpolable(const QString &property)
{
    static const QSet<QString> properties = {
        QStringLiteral("visibility"),     QStringLiteral("display"),        QStringLiteral("fill-rule"),
        QStringLiteral("stroke-linecap"), QStringLiteral("stroke-linejoin"), QStringLiteral("pointer-events"),
        QStringLiteral("clip-rule"),      QStringLiteral("text-anchor"),    QStringLiteral("dominant-baseline"),
        QStringLiteral("alignment-baseline"),
    };
    return properties.contains(property);
}

// Given to an interval without a curve when others have one, since the spline list needs an entry
// for each interval.
constexpr CubicBezier kCssToSmilLinearCurve(0, 0, 1, 1);
// Stands in for linear in an interval beside stepped ones: a staircase too fine to see.
constexpr StepTiming kCssToSmilFineSteps{1000, false};

} // namespace

QList<std::shared_ptr<SmilAnimation>> CssToSmilConverter::convert(const CssKeyframes &keyframes,
                                                                  const CssAnimation &animation,
                                                                  const std::shared_ptr<SvgNode> &node)
{
    QList<std::shared_ptr<SmilAnimation>> animations;
    for (const auto &[property, values] : extractAnimatedProperties(keyframes)) {
        if (std::shared_ptr<SmilAnimation> converted = createSmilAnimation(
                animation, property, inferAttributeType(property), keyframes, node, values)) {
            animations.append(std::move(converted));
        }
    }
    return animations;
}

std::shared_ptr<SmilAnimation> CssToSmilConverter::createSmilAnimation(const CssAnimation &animation,
                                                                       const QString &property,
                                                                       SvgAttributeType type,
                                                                       const CssKeyframes &keyframes,
                                                                       const std::shared_ptr<SvgNode> &node,
                                                                       const QStringList &values)
{
    if (values.isEmpty()) {
        return nullptr;
    }
    QVariantList texts;
    texts.reserve(values.size());
    // Decides both whether the values are normalized and whether the result is an
    // animateTransform, so the two cannot disagree.
    const bool isTransform = property == u"transform" && type == SvgAttributeType::transform;
    try {
        for (const QString &value : values) {
            texts.append(isTransform ? normalizeCssTransform(value) : value);
        }
    } catch (const MkFormatException &) {
        // A transform number that cannot be written: the property is not animated.
        return nullptr;
    }
    TimingConversion timing;
    // Such values have nothing in between, so their timing functions are not read at all. A single
    // value has no interval either and keeps the default timing.
    if (cssToSmilIsNonInterpolable(property) || type == SvgAttributeType::string || type == SvgAttributeType::url) {
        timing.calcMode = SmilCalcMode::discrete;
    } else if (values.size() >= 2) {
        timing = convertKeyframeTimings(animation, property, keyframes, values.size());
    }
    SmilAnimationOptions options;
    options.isPaused = animation.isPaused();
    options.keySteps = std::move(timing.keySteps);
    options.playbackDirection = convertDirection(animation.direction);
    try {
        // The splines are moved out of timing here and the steps were moved out above. calcMode is
        // a separate member, so it can be read in the same call whatever order the arguments are
        // evaluated in.
        return std::make_shared<SmilAnimation>(
            false, SmilAdditiveMode::replace, property, type, animation.delay, timing.calcMode, animation.duration,
            convertFillMode(animation.fillMode), std::move(timing.keySplines), extractKeyTimes(keyframes, property),
            animation.iterationCount, node,
            isTransform ? SmilAnimationType::animateTransform : SmilAnimationType::animate, std::move(texts),
            std::move(options));
    } catch (const std::exception &) {
        // Key times that do not fit the values: one offset declared the property twice.
        return nullptr;
    }
}

// Merges the timing of the single intervals into one result, as an animation has one calcMode for
// all of them. With three values, "ease-in" on the first keyframe and "linear" on the second, the
// result is spline mode with the ease-in curve followed by the linear one.
CssToSmilConverter::TimingConversion CssToSmilConverter::convertKeyframeTimings(const CssAnimation &animation,
                                                                                const QString &property,
                                                                                const CssKeyframes &keyframes,
                                                                                qsizetype valueCount)
{
    // Interval i eases with the timing function of the i-th keyframe that declares the property;
    // there are at least as many of them as values.
    QList<const CssKeyframe *> declaring;
    for (const CssKeyframe &keyframe : keyframes.keyframes) {
        if (keyframe.properties.find(property)) {
            declaring.append(&keyframe);
        }
    }
    // Intervals run in order of offset, which need not be the order of the keyframes in the
    // source. The stable sort keeps source order for equal offsets. The pointers refer into
    // keyframes, which is not changed meanwhile.
    std::stable_sort(declaring.begin(), declaring.end(),
                     [](const CssKeyframe *a, const CssKeyframe *b) { return a->offset < b->offset; });
    QList<TimingConversion> intervals;
    // The last keyframe starts no interval, so its timing function is not used: three values read
    // the first two keyframes.
    for (qsizetype index = 0; index < valueCount - 1 && index < declaring.size(); ++index) {
        // A keyframe without its own timing function takes the animation's. The count of 2 stands
        // for one interval, so each result holds at most one spline or step.
        intervals.append(
            convertTimingFunction(declaring[index]->timingFunction.value_or(animation.timingFunction), 2));
    }
    const auto any = [&intervals](auto test) { return std::any_of(intervals.cbegin(), intervals.cend(), test); };
    // Asked before steps: a single curved interval puts the whole animation into spline mode.
    if (any([](const TimingConversion &each) { return each.calcMode == SmilCalcMode::spline; })) {
        QList<CubicBezier> splines;
        for (const TimingConversion &each : std::as_const(intervals)) {
            splines.append(each.keySplines && !each.keySplines->isEmpty() ? each.keySplines->first()
                                                                          : kCssToSmilLinearCurve);
        }
        return {SmilCalcMode::spline, std::move(splines), std::nullopt};
    }
    if (any([](const TimingConversion &each) { return each.keySteps.has_value(); })) {
        QList<StepTiming> steps;
        for (const TimingConversion &each : std::as_const(intervals)) {
            // An interval without steps still needs an entry, or the later ones would shift to the
            // wrong intervals.
            steps.append(each.keySteps && !each.keySteps->isEmpty() ? each.keySteps->first() : kCssToSmilFineSteps);
        }
        return {SmilCalcMode::linear, std::nullopt, std::move(steps)};
    }
    // Every interval linear or discrete: the animation's own timing decides alone, so a
    // keyframe's step-start or step-end gives way to it.
    return convertTimingFunction(animation.timingFunction, valueCount);
}

// Takes one time from each keyframe that declares the property and keeps duplicates, so the count
// is that of the declaring keyframes. Sorting puts the times in the ascending order key times
// need.
QList<double> CssToSmilConverter::extractKeyTimes(const CssKeyframes &keyframes, const QString &property)
{
    QList<double> times;
    for (const CssKeyframe &keyframe : keyframes.keyframes) {
        if (keyframe.properties.find(property)) {
            times.append(keyframe.offset);
        }
    }
    std::stable_sort(times.begin(), times.end());
    return times;
}

CssToSmilConverter::TimingConversion CssToSmilConverter::convertTimingFunction(const QString &text,
                                                                               qsizetype valueCount)
{
    // Without two values there is no interval; returning here also keeps valueCount - 1 positive
    // for splineTiming and stepTiming.
    if (valueCount <= 1) {
        return {};
    }
    // Lowered once, so the comparisons below can be exact.
    const QString timing = mkTrim(text).toLower();
    if (timing == u"linear") {
        return {};
    }
    // Both keywords give the same discrete mode, without a step list.
    if (timing == u"step-start" || timing == u"step-end") {
        return {SmilCalcMode::discrete, std::nullopt, std::nullopt};
    }
    // The named easings are the fixed curves CSS defines for them, so from here on they are
    // handled like a written cubic-bezier().
    if (timing == u"ease") {
        return splineTiming(CubicBezier(0.25, 0.1, 0.25, 1.0), valueCount);
    }
    if (timing == u"ease-in") {
        return splineTiming(CubicBezier(0.42, 0, 1, 1), valueCount);
    }
    if (timing == u"ease-out") {
        return splineTiming(CubicBezier(0, 0, 0.58, 1), valueCount);
    }
    if (timing == u"ease-in-out") {
        return splineTiming(CubicBezier(0.42, 0, 0.58, 1), valueCount);
    }
    if (timing.startsWith(u"steps(")) {
        const std::optional<StepTiming> step = parseSteps(timing);
        // A steps() text that cannot be read still jumps between values, whereas an unreadable
        // curve or unknown name below falls back to linear.
        return step ? stepTiming(*step, valueCount) : TimingConversion{SmilCalcMode::discrete, std::nullopt, std::nullopt};
    }
    const std::optional<CubicBezier> curve = parseCubicBezier(timing);
    return curve ? splineTiming(*curve, valueCount) : TimingConversion{};
}

std::optional<CubicBezier> CssToSmilConverter::parseCubicBezier(const QString &text)
{
    // Each %1 is replaced by the white space class. The captured part cannot contain ")", and the
    // anchors allow nothing before or after the call.
    static const QRegularExpression pattern(
        QStringLiteral("\\Acubic-bezier\\(%1*([^)]+)%1*\\)\\z").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QStringList pieces = match.captured(1).split(u',');
    if (pieces.size() != 4) {
        return std::nullopt;
    }
    QList<double> numbers;
    for (const QString &piece : pieces) {
        const std::optional<double> number = svgReadDouble(piece);
        if (!number) {
            return std::nullopt;
        }
        numbers.append(*number);
    }
    // The x values are progress in time and have to stay from 0 to 1, while y may go beyond to
    // overshoot: (-0.5, 2, 1.2, -1) becomes (0, 2, 1, -1).
    return CubicBezier(std::clamp(numbers[0], 0.0, 1.0), numbers[1], std::clamp(numbers[2], 0.0, 1.0), numbers[3]);
}

std::optional<StepTiming> CssToSmilConverter::parseSteps(const QString &text)
{
    // The position is optional, but only start and end are accepted; another word makes the whole
    // match fail.
    static const QRegularExpression pattern(
        QStringLiteral("\\Asteps\\(%1*(\\d+)(?:%1*,%1*(start|end))?%1*\\)\\z").arg(QString::fromUtf16(kMkEcmaWhiteSpaceClass)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(mkTrim(text));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool read = false;
    const int count = match.captured(1).toInt(&read);
    // steps(0) has no steps to take; it is read like any other steps() text that does not fit.
    if (read && count < 1) {
        return std::nullopt;
    }
    // Digits too large for an int leave read false and count as one step. Without a position the
    // second capture is empty, which means end: "steps(4)" gives 4 and false, "steps(4, start)"
    // gives 4 and true.
    return StepTiming{read ? count : 1, match.captured(2).compare(QLatin1String("start"), Qt::CaseInsensitive) == 0};
}

// Repeats the curve for each interval: four values get three copies. valueCount has to be at least
// 1, or the list size would be negative.
CssToSmilConverter::TimingConversion CssToSmilConverter::splineTiming(const CubicBezier &curve, qsizetype valueCount)
{
    return {SmilCalcMode::spline, QList<CubicBezier>(valueCount - 1, curve), std::nullopt};
}

// The mode stays linear and the steps shape the progress within each interval; discrete mode would
// jump only from value to value.
CssToSmilConverter::TimingConversion CssToSmilConverter::stepTiming(const StepTiming &step, qsizetype valueCount)
{
    return {SmilCalcMode::linear, std::nullopt, QList<StepTiming>(valueCount - 1, step)};
}

// CSS and SMIL name the same thing differently here: forwards, which holds the last value after
// the end, is SMIL's freeze.
SmilFillMode CssToSmilConverter::convertFillMode(const QString &text)
{
    const QString mode = text.toLower();
    if (mode == u"forwards") {
        return SmilFillMode::freeze;
    }
    if (mode == u"backwards") {
        return SmilFillMode::backwards;
    }
    if (mode == u"both") {
        return SmilFillMode::both;
    }
    // "none" and unknown words end here: the effect goes when the animation ends.
    return SmilFillMode::remove;
}

SmilPlaybackDirection CssToSmilConverter::convertDirection(const QString &text)
{
    const QString direction = mkTrim(text).toLower();
    if (direction == u"reverse") {
        return SmilPlaybackDirection::reverse;
    }
    if (direction == u"alternate") {
        return SmilPlaybackDirection::alternate;
    }
    if (direction == u"alternate-reverse") {
        return SmilPlaybackDirection::alternateReverse;
    }
    // Reached for "normal", for empty text and for words not known here.
    return SmilPlaybackDirection::normal;
}
