#pragma once

#include <QRectF>

#include <algorithm>

#include <optional>

// The mask composition under way: how deep masks nest and the region of the innermost one, in
// device coordinates, so regions measured in different user spaces compare.
struct MaskNestingContext
{
    int nestingDepth = 1;
    QRectF maskRegion;

    // The overlap with the region; none when they do not overlap.
    std::optional<QRectF> computeIntersection(const QRectF &region) const
    {
        const QRectF overlap(QPointF(std::max(maskRegion.left(), region.left()),
                                     std::max(maskRegion.top(), region.top())),
                             QPointF(std::min(maskRegion.right(), region.right()),
                                     std::min(maskRegion.bottom(), region.bottom())));
        if (!(overlap.left() < overlap.right()) || !(overlap.top() < overlap.bottom())) {
            return std::nullopt;
        }
        return overlap;
    }
    MaskNestingContext withChildMask(const QRectF &region) const
    {
        return {nestingDepth + 1, region};
    }
};

// Whether a mask works on its content's luminance or on its alpha.
enum class SvgMaskType { luminance, alpha };

// Installs a nesting context for the paint for its lifetime, then puts the earlier one back,
// also when an error leaves.
class MaskNestingScope
{
public:
    explicit MaskNestingScope(std::optional<MaskNestingContext> context);
    ~MaskNestingScope();
    MaskNestingScope(const MaskNestingScope &) = delete;
    MaskNestingScope &operator=(const MaskNestingScope &) = delete;

private:
    std::optional<MaskNestingContext> m_previous;
};
