/*
 * Checks and stores an animation's parameters and connects its computed values to the target
 * element's attribute. The constructor rejects key times and key splines that do not fit the
 * values, so the value computation can index them by interval. computeValue takes the raw value
 * and adds the attribute's base value when the additive mode asks for it. applyValue then writes
 * the result as the animated value beside the base value, and clearValue takes it away again.
 * Without a target node there is no base value, and both writes do nothing.
 */
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"
#include "pictavia/src/animation/smil/mk_distance_calculator.h"
#include "pictavia/src/animation/smil/mk_interpolators.h"
#include "pictavia/src/animation/smil/mk_motion_path.h"
#include "foundation/mk_exceptions.h"

#include <utility>

// The checks in the body read the members, because the parameters have been moved from by then.
SmilAnimation::SmilAnimation(bool accumulate, SmilAdditiveMode additive, QString attributeName,
                             SvgAttributeType attributeType, SmilDuration begin,
                             SmilCalcMode calcMode, SmilDuration dur, SmilFillMode fill,
                             std::optional<QList<CubicBezier>> keySplines,
                             std::optional<QList<double>> keyTimes, double repeatCount,
                             std::shared_ptr<SvgNode> targetNode, SmilAnimationType type,
                             std::optional<QVariantList> values, SmilAnimationOptions options)
    : m_type(type)
    , m_targetNode(std::move(targetNode))
    , m_attributeName(std::move(attributeName))
    , m_attributeType(attributeType)
    , m_values(std::move(values))
    , m_keyTimes(std::move(keyTimes))
    , m_keySplines(std::move(keySplines))
    , m_dur(dur)
    , m_begin(begin)
    , m_repeatCount(repeatCount)
    , m_fill(fill)
    , m_calcMode(calcMode)
    , m_additive(additive)
    , m_accumulate(accumulate)
    , m_options(std::move(options))
{
    if (!m_values) {
        return;
    }
    // This holds in every calc mode, and for motion animations too, where the values are key
    // points: three values need three key times.
    if (m_keyTimes && m_keyTimes->size() != m_values->size()) {
        throw MkArgumentException(QStringLiteral("keyTimes length must match values length"));
    }
    // Each spline eases one interval between two neighbouring values, so four values need three
    // splines. computeValuesBasedValue relies on this when it indexes the splines without a size
    // check.
    if (m_calcMode == SmilCalcMode::spline
        && (!m_keySplines || m_values->size() != m_keySplines->size() + 1)) {
        throw MkArgumentException(
            QStringLiteral("For spline mode, keySplines length must be values.length - 1"));
    }
    // Key times given explicitly win over generated ones. With fewer than two values there is no
    // distance to pace.
    if (m_calcMode == SmilCalcMode::paced && !m_keyTimes && m_values->size() >= 2) {
        m_pacedKeyTimes = generatePacedKeyTimes(*m_values, m_attributeType);
    }
}

QVariant SmilAnimation::computeValue(int iteration, double progress) const
{
    return applyAdditive(computeRawValue(iteration, progress));
}

QVariant SmilAnimation::targetBaseValue() const
{
    if (!m_targetNode) {
        return {};
    }
    const AnimatableSvgAttribute *attribute = m_targetNode->attribute(m_attributeName);
    return attribute ? attribute->baseValue() : QVariant();
}

// A base of 100 and a raw number of 20 give 120 in an additive mode. Without a base the raw value
// stands alone.
QVariant SmilAnimation::applyAdditive(const QVariant &raw) const
{
    if (!raw.isValid() || m_additive == SmilAdditiveMode::replace) {
        return raw;
    }
    const QVariant base = targetBaseValue();
    return base.isValid() ? Interpolators::add(base, raw, m_attributeType) : raw;
}

QVariant SmilAnimation::applyAdditiveWithBase(const QVariant &value, const QVariant &base) const
{
    // An animation without a value passes the base through, so the sum of the lower animations is
    // not lost.
    if (!value.isValid()) {
        return base;
    }
    if (m_additive == SmilAdditiveMode::replace) {
        return value;
    }
    const QVariant effectiveBase = base.isValid() ? base : targetBaseValue();
    return effectiveBase.isValid() ? Interpolators::add(effectiveBase, value, m_attributeType) : value;
}

// The neutral types get a base that adds nothing to a sum. The others have no such value here, so
// the animated value itself becomes the base.
QVariant SmilAnimation::identityBaseValueFor(const QVariant &animated) const
{
    switch (m_attributeType) {
    case SvgAttributeType::number:
    case SvgAttributeType::length:
        return 0.0;
    case SvgAttributeType::transform:
        return QString();
    case SvgAttributeType::points:
    case SvgAttributeType::list:
        return QVariant::fromValue(QList<double>());
    case SvgAttributeType::color:
    case SvgAttributeType::path:
    case SvgAttributeType::string:
    case SvgAttributeType::url:
        break;
    }
    return animated;
}

void SmilAnimation::applyValue(const QVariant &value)
{
    if (!m_targetNode) {
        return;
    }
    AnimatableSvgAttribute *attribute = m_targetNode->attribute(m_attributeName);
    // An attribute created here is not removed by clearValue, which only ends its animation and so
    // leaves it with the base value given here.
    if (!attribute) {
        m_targetNode->setAttribute(m_attributeName, identityBaseValueFor(value), std::nullopt,
                                   m_attributeType);
        attribute = m_targetNode->attribute(m_attributeName);
    }
    // The second lookup is checked as well, since it may still find no attribute.
    if (attribute) {
        attribute->setAnimatedValue(value);
    }
}

void SmilAnimation::clearValue()
{
    if (!m_targetNode) {
        return;
    }
    if (AnimatableSvgAttribute *attribute = m_targetNode->attribute(m_attributeName)) {
        attribute->clearAnimation();
    }
}

QString SmilAnimation::toString() const
{
    // The leading :: is needed because the member toString hides the free functions of the same
    // name.
    return QStringLiteral("SmilAnimation(type: ") + ::toString(m_type) + QStringLiteral(", attribute: ")
           + m_attributeName + QStringLiteral(", dur: ") + smilDurationText(m_dur)
           + QStringLiteral(", active: ") + (m_active ? QStringLiteral("true") : QStringLiteral("false"))
           + QLatin1Char(')');
}
