#pragma once

#include "pictavia/src/animation/mk_svg_attribute_type.h"

#include <QString>
#include <QStringList>

#include <memory>

class SvgNode;

// One SMIL animation of a node's attribute: what it drives and the values it runs through. The
// timing (key times, calc mode, splines, direction, fill, repeats) is not held yet; the CSS
// conversion fills what there is.
struct SmilAnimation
{
    // Animations keep their target alive: a script may take the node out of the tree.
    std::shared_ptr<SvgNode> targetNode;
    QString attributeName;
    SvgAttributeType attributeType = SvgAttributeType::string;
    QStringList values;
    // Milliseconds.
    double duration = 0;
    bool isPaused = false;
};
