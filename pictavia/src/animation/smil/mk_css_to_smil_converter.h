#pragma once

#include "pictavia/src/animation/css/mk_css_animations.h"
#include "pictavia/src/animation/smil/mk_cubic_bezier.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"
#include "pictavia/src/animation/smil/mk_step_timing.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class SvgNode;

// Turns one CSS animation of a node and its @keyframes rule into SMIL animations, one per
// animated property, so CSS and SMIL animations run through the same engine.
class CssToSmilConverter
{
public:
    CssToSmilConverter() = delete;

    // The animations in the order the properties first appear in the keyframes; empty when the
    // keyframes declare nothing.
    static QList<std::shared_ptr<SmilAnimation>> convert(const CssKeyframes &keyframes,
                                                         const CssAnimation &animation,
                                                         const std::shared_ptr<SvgNode> &node);

    // One timing function converted for a number of values: the calc mode with one curve or one
    // step timing per interval, or neither.
    struct TimingConversion
    {
        SmilCalcMode calcMode = SmilCalcMode::linear;
        std::optional<QList<CubicBezier>> keySplines;
        std::optional<QList<StepTiming>> keySteps;
    };

    // The SMIL animation of one property: values and key times from the keyframes that declare
    // it, the calc mode and easing from their timing functions (a keyframe's own before the
    // animation's). Null when it cannot be built (no values, key times that do not fit them).
    static std::shared_ptr<SmilAnimation> createSmilAnimation(const CssAnimation &animation,
                                                              const QString &property,
                                                              SvgAttributeType type,
                                                              const CssKeyframes &keyframes,
                                                              const std::shared_ptr<SvgNode> &node,
                                                              const QStringList &values);

    // A CSS transform value as the engine's transform list: units and angles resolved to user
    // units and degrees ("translateX(10px)" is "translate(10, 0)", "rotate(0.25turn)"
    // "rotate(90)"), "none" the empty text. Functions with unbalanced parentheses or too few
    // matrix numbers are left out; when none is left the trimmed text comes back unchanged.
    // Throws MkFormatException for a number that is infinite.
    static QString normalizeCssTransform(const QString &text);

    // Keywords, cubic-bezier() with x clamped to 0..1, and steps(n[, start|end]) with n at least
    // 1; other steps() texts are discrete, anything else linear, as is everything for fewer than
    // two values.
    static TimingConversion convertTimingFunction(const QString &text, qsizetype valueCount);

private:
    static QList<double> extractKeyTimes(const CssKeyframes &keyframes, const QString &property);
    static std::optional<CubicBezier> parseCubicBezier(const QString &text);
    static std::optional<StepTiming> parseSteps(const QString &text);
    static TimingConversion splineTiming(const CubicBezier &curve, qsizetype valueCount);
    static TimingConversion stepTiming(const StepTiming &step, qsizetype valueCount);
    static TimingConversion convertKeyframeTimings(const CssAnimation &animation, const QString &property,
                                                   const CssKeyframes &keyframes, qsizetype valueCount);
    static SmilFillMode convertFillMode(const QString &text);
    static SmilPlaybackDirection convertDirection(const QString &text);
};
