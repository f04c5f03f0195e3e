#pragma once

#include <QRectF>

#include <algorithm>

// The thumb of a horizontal scroll bar under a window onto wider content: where it lies, and the
// offsets that a press beside it and a drag of it ask for (not yet clamped to the extent).
struct MkHorizontalScrollThumb
{
    static constexpr double kMinimumLength = 24;

    double window = 0;
    double content = 0;
    double offset = 0;
    // The bar's top edge and thickness in the owner's coordinates.
    double top = 0;
    double thickness = 6;

    double extent() const { return std::max(0.0, content - window); }
    double length() const
    {
        return std::clamp(window * window / content, std::min(kMinimumLength, window), window);
    }
    QRectF rect() const
    {
        const double travel = window - length();
        const double left = extent() > 0 ? travel * offset / extent() : 0;
        return QRectF(left, top, length(), thickness);
    }
    // A press beside the thumb brings the thumb's middle to x.
    double offsetCentredAt(double x) const
    {
        const double travel = window - length();
        return travel > 0 ? (x - length() / 2) / travel * extent() : offset;
    }
    // The thumb dragged by dx from where it lay at `startOffset`.
    double offsetDraggedBy(double startOffset, double dx) const
    {
        const double travel = window - length();
        return travel > 0 ? startOffset + dx / travel * extent() : startOffset;
    }
};
