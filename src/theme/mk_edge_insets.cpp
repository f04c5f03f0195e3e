/*
 * Scales and blends insets one side at a time, in brace lists that fill the members by position
 * and so must keep the order left, top, right, bottom.
 */
#include "theme/mk_edge_insets.h"

#include "theme/mk_argb.h"

MkEdgeInsets MkEdgeInsets::scale(double factor) const
{
    return {left * factor, top * factor, right * factor, bottom * factor};
}

MkEdgeInsets MkEdgeInsets::lerp(const MkEdgeInsets &other, double t) const
{
    return {mkLerpDouble(left, other.left, t), mkLerpDouble(top, other.top, t),
        mkLerpDouble(right, other.right, t), mkLerpDouble(bottom, other.bottom, t)};
}
