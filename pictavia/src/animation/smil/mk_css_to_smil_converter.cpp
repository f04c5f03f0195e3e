#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"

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
    // Key times and timing functions come from the keyframes once the animation engine reads
    // them; until then only the values are carried over.
    Q_UNUSED(keyframes);
    if (values.isEmpty()) {
        return nullptr;
    }
    auto smil = std::make_shared<SmilAnimation>();
    smil->targetNode = node;
    smil->attributeName = property;
    smil->attributeType = type;
    smil->values = values;
    smil->duration = animation.duration;
    smil->isPaused = animation.isPaused();
    return smil;
}
