/*
 * Measures how much of a content range falls inside the painted or the cached window of a segment.
 */
#include "editor/mk_editor/view/render/mk_sliver_constraints.h"

#include <algorithm>

namespace {

qreal overlapOf(qreal from, qreal to, qreal start, qreal end, qreal limit)
{
    if (!(to > from) || !(end > start))
        return 0;
    // With a window of 100 to 400, the range 50 to 150 gives 150 - 100 = 50, and a range wholly
    // above gives 100 - 100 = 0.
    const qreal visible = std::clamp(to, start, end) - std::clamp(from, start, end);
    return std::clamp(visible, qreal(0), std::max(qreal(0), limit));
}

} // namespace

qreal MkSliverConstraints::paintExtentBetween(qreal from, qreal to) const
{
    return overlapOf(from, to, scrollOffset, scrollOffset + remainingPaintExtent,
                     remainingPaintExtent);
}

qreal MkSliverConstraints::cacheExtentBetween(qreal from, qreal to) const
{
    // A scroll offset of 500 and a cache origin of -250 start the window at 250.
    const qreal start = scrollOffset + cacheOrigin;
    return overlapOf(from, to, start, start + remainingCacheExtent, remainingCacheExtent);
}

MkBoxConstraints MkSliverConstraints::asBoxConstraints(qreal minExtent, qreal maxExtent) const
{
    return {crossAxisExtent, crossAxisExtent, minExtent, maxExtent};
}
