/*
 * Runs regular expressions over the source text and answers true at the first hit. The SMIL
 * element patterns go first, and the CSS ones are tried only when none of those match. A still
 * picture is therefore the slowest case, as all eight searches must fail.
 */
#include "pictavia/src/animation/mk_animation_detector.h"

#include <QRegularExpression>

namespace {

// Built on first use and shared afterwards; the searches stop at the first match.
bool animationDetectorFinds(const QRegularExpression &pattern, const QString &source)
{
    return pattern.match(source).hasMatch();
}

} // namespace

bool AnimationDetector::hasAnimations(const QString &source)
{
    return hasSmilAnimations(source) || hasCssAnimations(source);
}

bool AnimationDetector::hasSmilAnimations(const QString &source)
{
    // The whitespace or ">" after the name ends it, so "<animateTransform " does not match here
    // and needs its own pattern below.
    static const QRegularExpression animatePattern(QStringLiteral("<animate[\\s>]"));
    static const QRegularExpression animateTransformPattern(QStringLiteral("<animateTransform[\\s>]"));
    static const QRegularExpression animateMotionPattern(QStringLiteral("<animateMotion[\\s>]"));
    static const QRegularExpression setPattern(QStringLiteral("<set[\\s>]"));
    static const QRegularExpression animateColorPattern(QStringLiteral("<animateColor[\\s>]"));
    return animationDetectorFinds(animatePattern, source)
        || animationDetectorFinds(animateTransformPattern, source)
        || animationDetectorFinds(animateMotionPattern, source)
        || animationDetectorFinds(setPattern, source)
        || animationDetectorFinds(animateColorPattern, source);
}

bool AnimationDetector::hasCssAnimations(const QString &source)
{
    static const QRegularExpression keyframesPattern(QStringLiteral("@keyframes\\s+"));
    // The colon catches the shorthand "animation: spin 2s" and the hyphen catches longhands such
    // as "animation-name". Nothing anchors the start, so "-webkit-animation:" matches too.
    static const QRegularExpression animationPropertyPattern(
        QStringLiteral("animation[\\s]*[:-]"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression transitionPropertyPattern(
        QStringLiteral("transition[\\s]*[:-]"), QRegularExpression::CaseInsensitiveOption);
    return animationDetectorFinds(keyframesPattern, source)
        || animationDetectorFinds(animationPropertyPattern, source)
        || animationDetectorFinds(transitionPropertyPattern, source);
}
