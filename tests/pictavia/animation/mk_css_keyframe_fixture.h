#pragma once

#include "pictavia/src/animation/css/mk_css_animations.h"

#include <initializer_list>
#include <utility>

// A keyframe at the offset with the declarations in the order given.
inline CssKeyframe cssTestKeyframe(double offset,
                                   std::initializer_list<std::pair<const char *, const char *>> declarations)
{
    CssKeyframe keyframe;
    keyframe.offset = offset;
    for (const auto &[name, value] : declarations) {
        keyframe.properties.insertOrAssign(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    return keyframe;
}
