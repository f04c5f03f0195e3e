#pragma once

#include "editor/mk_editor/document/content/mk_offset_space.h"

#include <QtGlobal>

// An offset of a laid-out text with the side it leans to: at a soft line wrap, upstream is the
// end of the upper row and downstream the start of the lower one.
struct MkTextPosition
{
    qsizetype offset = 0;
    MkPositionAffinity affinity = MkPositionAffinity::downstream;

    bool operator==(const MkTextPosition &) const = default;
};
