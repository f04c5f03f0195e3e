#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"

#include <QString>
#include <QVariant>

// The record a node keeps per attribute: the document's base value and, while an animation drives
// it, the animated value that readers see instead. Animation never changes the base value.
class AnimatableSvgAttribute
{
public:
    AnimatableSvgAttribute(QString name, QVariant baseValue, SvgAttributeType type);

    const QString &name() const { return m_name; }
    const QVariant &baseValue() const { return m_baseValue; }
    SvgAttributeType type() const { return m_type; }
    const QVariant &animatedValue() const { return m_animatedValue; }
    bool isAnimated() const { return m_isAnimated; }
    // The animated value while animated, else the base value.
    const QVariant &currentValue() const { return m_isAnimated ? m_animatedValue : m_baseValue; }

    void setAnimatedValue(QVariant value);
    void clearAnimation();

    // "AnimatableSvgAttribute(x: 10, animated: false)".
    QString toString() const;

private:
    QString m_name;
    QVariant m_baseValue;
    SvgAttributeType m_type;
    QVariant m_animatedValue;
    bool m_isAnimated = false;
};
