/*
 * Builds the geometry values that segments report: a bare scroll correction, a plain result in
 * which one paint extent fills several fields, or a changed copy of an existing result.
 */
#include "editor/mk_editor/view/render/mk_sliver_geometry.h"

MkSliverGeometry MkSliverGeometry::correction(qreal amount)
{
    // The other fields keep their defaults; the amount is what marks this as a correction.
    MkSliverGeometry geometry;
    geometry.scrollOffsetCorrection = amount;
    return geometry;
}

MkSliverGeometry MkSliverGeometry::forExtents(qreal scrollExtent, qreal paintExtent,
                                              qreal cacheExtent, qreal maxPaintExtent,
                                              bool hasVisualOverflow)
{
    MkSliverGeometry geometry;
    geometry.scrollExtent = scrollExtent;
    geometry.paintExtent = paintExtent;
    // The paint extent also serves as layout and hit-test extent: 80 painted pixels take up 80 and
    // can be hit over 80, and a paint extent of 0 makes the segment invisible.
    geometry.layoutExtent = paintExtent;
    geometry.maxPaintExtent = maxPaintExtent;
    geometry.hitTestExtent = paintExtent;
    geometry.cacheExtent = cacheExtent;
    geometry.visible = paintExtent > 0;
    geometry.hasVisualOverflow = hasVisualOverflow;
    return geometry;
}

MkSliverGeometry MkSliverGeometry::copyWith(std::optional<qreal> scrollExtent,
                                            std::optional<qreal> paintExtent,
                                            std::optional<qreal> layoutExtent,
                                            std::optional<qreal> maxPaintExtent,
                                            std::optional<qreal> hitTestExtent,
                                            std::optional<qreal> cacheExtent,
                                            std::optional<bool> visible,
                                            std::optional<bool> hasVisualOverflow) const
{
    // Starting from a full copy carries over `scrollOffsetCorrection`, which has no parameter
    // here.
    MkSliverGeometry geometry = *this;
    // An argument that holds 0 or false still replaces the field; only an empty one keeps it.
    // Nothing is derived, so a new paint extent of 0 leaves `visible` as it was unless that is
    // passed too.
    geometry.scrollExtent = scrollExtent.value_or(this->scrollExtent);
    geometry.paintExtent = paintExtent.value_or(this->paintExtent);
    geometry.layoutExtent = layoutExtent.value_or(this->layoutExtent);
    geometry.maxPaintExtent = maxPaintExtent.value_or(this->maxPaintExtent);
    geometry.hitTestExtent = hitTestExtent.value_or(this->hitTestExtent);
    geometry.cacheExtent = cacheExtent.value_or(this->cacheExtent);
    geometry.visible = visible.value_or(this->visible);
    geometry.hasVisualOverflow = hasVisualOverflow.value_or(this->hasVisualOverflow);
    return geometry;
}
