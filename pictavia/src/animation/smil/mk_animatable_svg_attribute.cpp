/*
 * Switches an attribute between its base value and an animated one; a flag, not the state of the
 * QVariant, tells which is current.
 */
#include "pictavia/src/animation/smil/mk_animatable_svg_attribute.h"

#include <utility>

AnimatableSvgAttribute::AnimatableSvgAttribute(QString name, QVariant baseValue,
                                               SvgAttributeType type)
    : m_name(std::move(name)), m_baseValue(std::move(baseValue)), m_type(type)
{
}

// Setting an invalid QVariant still counts as animating: currentValue then returns it instead of
// the base value.
void AnimatableSvgAttribute::setAnimatedValue(QVariant value)
{
    m_animatedValue = std::move(value);
    m_isAnimated = true;
}

void AnimatableSvgAttribute::clearAnimation()
{
    m_animatedValue = QVariant();
    m_isAnimated = false;
}

QString AnimatableSvgAttribute::toString() const
{
    return QStringLiteral("AnimatableSvgAttribute(") + m_name + QStringLiteral(": ")
           + svgValueText(currentValue()) + QStringLiteral(", animated: ")
           + (m_isAnimated ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}
