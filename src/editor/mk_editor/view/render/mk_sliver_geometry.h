#pragma once

#include <QtGlobal>

#include <optional>

// What a scroll segment reports after its layout: how far it scrolls, how much of the viewport
// it paints and occupies, how far it may paint at most, where it takes hits, what it laid out
// in the cache area, and, instead of all that, a correction of the scroll offset after which
// the scroll view lays out again.
struct MkSliverGeometry
{
    qreal scrollExtent = 0;
    qreal paintExtent = 0;
    qreal layoutExtent = 0;
    qreal maxPaintExtent = 0;
    qreal hitTestExtent = 0;
    qreal cacheExtent = 0;
    bool visible = false;
    bool hasVisualOverflow = false;
    std::optional<qreal> scrollOffsetCorrection;

    // Nothing to scroll, paint or hit.
    static MkSliverGeometry zero() { return {}; }
    // Only a correction: the scroll view moves the offset by `amount` and lays out again.
    static MkSliverGeometry correction(qreal amount);
    // The common case: layout and hit-test extents equal to the paint extent, visible when it
    // paints anything.
    static MkSliverGeometry forExtents(qreal scrollExtent, qreal paintExtent, qreal cacheExtent,
                                       qreal maxPaintExtent, bool hasVisualOverflow = false);

    MkSliverGeometry copyWith(std::optional<qreal> scrollExtent = std::nullopt,
                              std::optional<qreal> paintExtent = std::nullopt,
                              std::optional<qreal> layoutExtent = std::nullopt,
                              std::optional<qreal> maxPaintExtent = std::nullopt,
                              std::optional<qreal> hitTestExtent = std::nullopt,
                              std::optional<qreal> cacheExtent = std::nullopt,
                              std::optional<bool> visible = std::nullopt,
                              std::optional<bool> hasVisualOverflow = std::nullopt) const;

    bool operator==(const MkSliverGeometry &) const = default;
};
