#pragma once

#include "editor/mk_editor/view/render/mk_box_constraints.h"

// What the scroll view tells a scroll segment (sliver) of a vertical list: how far the
// segment's start lies above the viewport's top, how much of the viewport is left to paint, and
// the cache area around it in which content is laid out although it is not visible.
struct MkSliverConstraints
{
    // How far the segment's start lies above the viewport's leading edge (0 or more).
    qreal scrollOffset = 0;
    // The viewport's extent that is left from the segment's first visible pixel on.
    qreal remainingPaintExtent = 0;
    // The width of the list.
    qreal crossAxisExtent = 0;
    // The viewport's whole height.
    qreal viewportMainAxisExtent = 0;
    // Where the cache area begins relative to the scroll offset (0 or negative).
    qreal cacheOrigin = 0;
    // The cache area's extent from the cache origin on.
    qreal remainingCacheExtent = 0;

    // The part of the segment's content range [from, to) that lies in the painted range
    // [scrollOffset, scrollOffset + remainingPaintExtent).
    qreal paintExtentBetween(qreal from, qreal to) const;
    // The part of [from, to) that lies in the cache area
    // [scrollOffset + cacheOrigin, that + remainingCacheExtent).
    qreal cacheExtentBetween(qreal from, qreal to) const;
    // Constraints for a box child: the list's width, tight, and a height range.
    MkBoxConstraints asBoxConstraints(qreal minExtent = 0,
                                      qreal maxExtent = MkBoxConstraints::kInfinity) const;

    bool operator==(const MkSliverConstraints &) const = default;
};
