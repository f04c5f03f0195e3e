/*
 * Turns an overlay size and the remembered size and corner into a clamped rectangle, one axis at a
 * time. compute() settles the room first, then the minimum, the size and the corner, since each
 * step needs the bounds from the one before. The drag and resize functions start from those
 * laid-out values and return new remembered ones, which the caller stores and passes to compute()
 * again.
 */
#include "workspace/widgets/floating_window/mk_floating_window_layout.h"

#include <algorithm>

namespace {

constexpr double kMargin = MkFloatingWindowLayout::kMargin;

double roomFor(double extent)
{
    // An extent of 48 or less keeps its full length, as two margins would leave nothing: 500 gives
    // 452, but 40 stays 40.
    return extent > 2 * kMargin ? extent - 2 * kMargin : extent;
}

// The corner on one axis: inside the margins, or flush with the edge when the window leaves no
// more than the margin free.
double placedCoordinate(double remembered, double maxCoordinate)
{
    return maxCoordinate > kMargin ? std::clamp(remembered, kMargin, maxCoordinate) : 0.0;
}

double draggedCoordinate(double remembered, double delta, double maxCoordinate)
{
    if (maxCoordinate < kMargin) {
        return remembered;
    }
    // Starting from the clamped corner makes a drag act at once: remembered 900, maximum 500 and
    // delta -10 give 490, not 500.
    const double start = std::clamp(remembered, kMargin, maxCoordinate);
    return std::clamp(start + delta, kMargin, maxCoordinate);
}

} // namespace

MkFloatingWindowLayout MkFloatingWindowLayout::compute(const QSizeF &overlay,
                                                       const QSizeF &minSize, const QSizeF &size,
                                                       const QPointF &position, bool isMaximized)
{
    MkFloatingWindowLayout layout;
    layout.availableWidth = roomFor(overlay.width());
    layout.availableHeight = roomFor(overlay.height());
    // Capping the minimum to the room keeps the bounds of the size clamps below in order.
    layout.minWidth = std::clamp(minSize.width(), 0.0, layout.availableWidth);
    layout.minHeight = std::clamp(minSize.height(), 0.0, layout.availableHeight);
    layout.width = std::clamp(size.width(), layout.minWidth, layout.availableWidth);
    layout.height = std::clamp(size.height(), layout.minHeight, layout.availableHeight);
    layout.maxLeft = overlay.width() - layout.width - kMargin;
    layout.maxTop = overlay.height() - layout.height - kMargin;
    layout.left = placedCoordinate(position.x(), layout.maxLeft);
    layout.top = placedCoordinate(position.y(), layout.maxTop);
    layout.isMaximized = isMaximized;
    layout.windowRect = isMaximized
                            ? QRectF(QPointF(0, 0), overlay)
                            : QRectF(layout.left, layout.top, layout.width, layout.height);
    return layout;
}

QPointF MkFloatingWindowLayout::draggedPosition(const QPointF &position,
                                                const QPointF &delta) const
{
    return {draggedCoordinate(position.x(), delta.x(), maxLeft),
            draggedCoordinate(position.y(), delta.y(), maxTop)};
}

QSizeF MkFloatingWindowLayout::resizedSize(const QPointF &delta) const
{
    return {std::clamp(width + delta.x(), minWidth, availableWidth),
            std::clamp(height + delta.y(), minHeight, availableHeight)};
}
