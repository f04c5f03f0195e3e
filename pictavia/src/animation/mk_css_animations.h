#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QList>
#include <QString>

#include <optional>

// One keyframe of a @keyframes rule: its offset (0 for "from", 1 for "to"), its declarations and
// its own timing function.
struct CssKeyframe
{
    double offset = 0;
    SvgOrderedMap<QString> properties;
    std::optional<QString> timingFunction;
};

// One @keyframes rule: its name and keyframes sorted by offset.
struct CssKeyframes
{
    QString name;
    QList<CssKeyframe> keyframes;
};

// Every "@keyframes <name> {" block of a style text (found ignoring letter case) whose braces
// balance, in text order; an unbalanced block ends the scan. Reading the keyframes of a block's
// body is not built yet, so each rule comes with an empty list.
QList<CssKeyframes> parseKeyframes(const QString &text);
