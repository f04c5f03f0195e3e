/*
 * Wraps a child segment in leading and trailing space by translating the incoming constraints into
 * the child's coordinates, then folding the child's geometry back together with the visible and
 * cached parts of both insets.
 */
#include "editor/mk_editor/view/render/mk_render_inset_sliver.h"

#include <algorithm>

MkRenderInsetSliver::MkRenderInsetSliver(qreal top, qreal bottom,
                                         std::shared_ptr<MkRenderSliver> child)
    : MkRenderProxySliver(std::move(child)), m_top(std::max<qreal>(0, top)),
      m_bottom(std::max<qreal>(0, bottom))
{
}

void MkRenderInsetSliver::setInsets(qreal top, qreal bottom)
{
    // Clamped before the comparison, so a negative inset on a segment that already has 0 causes no
    // new layout.
    top = std::max<qreal>(0, top);
    bottom = std::max<qreal>(0, bottom);
    if (top == m_top && bottom == m_bottom)
        return;
    m_top = top;
    m_bottom = bottom;
    markNeedsLayout();
}

void MkRenderInsetSliver::performLayout()
{
    const MkSliverConstraints &incoming = constraints();
    MkRenderSliver *content = child();
    const qreal beforePaint = incoming.paintExtentBetween(0, m_top);
    const qreal beforeCache = incoming.cacheExtentBetween(0, m_top);
    // Without a child the two insets still take up their scroll space as one empty stretch.
    if (!content) {
        const qreal extent = m_top + m_bottom;
        setGeometry(MkSliverGeometry::forExtents(extent, incoming.paintExtentBetween(0, extent),
                                                 incoming.cacheExtentBetween(0, extent), extent));
        return;
    }

    MkSliverConstraints inner = incoming;
    // The child's own scrolling starts once the top inset has passed: with a top of 20, an offset
    // of 50 reaches the child as 30, and an offset of 5 as 0.
    inner.scrollOffset = std::max<qreal>(0, incoming.scrollOffset - m_top);
    inner.cacheOrigin = std::min<qreal>(0, incoming.cacheOrigin + m_top);
    inner.remainingPaintExtent = std::max<qreal>(0, incoming.remainingPaintExtent - beforePaint);
    inner.remainingCacheExtent = std::max<qreal>(0, incoming.remainingCacheExtent - beforeCache);
    const MkSliverGeometry childGeometry = content->layout(inner);
    // A correction is handed up alone; the child's other geometry and its offset are left unused
    // in this pass.
    if (childGeometry.scrollOffsetCorrection) {
        setGeometry(MkSliverGeometry::correction(*childGeometry.scrollOffsetCorrection));
        return;
    }

    const qreal childEnd = m_top + childGeometry.scrollExtent;
    const qreal afterPaint = incoming.paintExtentBetween(childEnd, childEnd + m_bottom);
    const qreal afterCache = incoming.cacheExtentBetween(childEnd, childEnd + m_bottom);
    MkSliverGeometry geometry;
    geometry.scrollExtent = childEnd + m_bottom;
    // The bottom inset follows the child's layout extent, so it may lie under what the child
    // paints beyond that: with 10 before, child paint 60, layout 40 and 15 after, this gives 10 +
    // max(60, 55) = 70, and the layout extent below gives 65.
    geometry.paintExtent = std::min(
        beforePaint + std::max(childGeometry.paintExtent, childGeometry.layoutExtent + afterPaint),
        incoming.remainingPaintExtent);
    geometry.layoutExtent =
        std::min(beforePaint + childGeometry.layoutExtent + afterPaint, geometry.paintExtent);
    geometry.maxPaintExtent = m_top + childGeometry.maxPaintExtent + m_bottom;
    geometry.hitTestExtent = beforePaint + childGeometry.hitTestExtent;
    geometry.cacheExtent =
        std::min(beforeCache + childGeometry.cacheExtent + afterCache, incoming.remainingCacheExtent);
    geometry.visible = geometry.paintExtent > 0;
    geometry.hasVisualOverflow = childGeometry.hasVisualOverflow;
    setGeometry(geometry);
    // Only the visible part of the top inset pushes the child down.
    content->setOffset({0, beforePaint});
}
