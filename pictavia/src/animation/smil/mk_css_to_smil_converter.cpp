#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"

#include "foundation/mk_exceptions.h"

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
    QVariantList texts;
    texts.reserve(values.size());
    const bool isTransform = property == u"transform" && type == SvgAttributeType::transform;
    try {
        for (const QString &value : values) {
            texts.append(isTransform ? normalizeCssTransform(value) : value);
        }
    } catch (const MkFormatException &) {
        // A transform number that cannot be written: the property is not animated.
        return nullptr;
    }
    SmilAnimationOptions options;
    options.isPaused = animation.isPaused();
    return std::make_shared<SmilAnimation>(
        false, SmilAdditiveMode::replace, property, type, 0, SmilCalcMode::linear, animation.duration,
        SmilFillMode::remove,
        std::nullopt, std::nullopt, 1.0, node, SmilAnimationType::animate, std::move(texts),
        std::move(options));
}
