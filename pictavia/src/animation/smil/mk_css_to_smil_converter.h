#pragma once

#include "pictavia/src/animation/mk_css_animations.h"
#include "pictavia/src/animation/smil/mk_smil_animation.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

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

    // The SMIL animation of one property, or null when it cannot be built (no values).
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
};
