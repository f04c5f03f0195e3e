#pragma once

#include <QRectF>

// The mask composition under way: how deep masks nest and the region of the innermost one, in
// the user space where that mask was applied.
struct MaskNestingContext
{
    int nestingDepth = 1;
    QRectF maskRegion;
};
