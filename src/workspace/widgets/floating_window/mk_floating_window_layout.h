#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Where a floating window sits inside its overlay: its room (the overlay less a 24-pixel margin
// on each side), its size and corner clamped into that room, and the rectangle it covers. The
// remembered size and corner are never changed by the clamping, so growing the overlay again
// brings the remembered size back.
struct MkFloatingWindowLayout
{
    static constexpr double kMargin = 24.0;

    double availableWidth = 0;
    double availableHeight = 0;
    double minWidth = 0;
    double minHeight = 0;
    double width = 0;
    double height = 0;
    // The largest corner that keeps the margin on the right and at the bottom.
    double maxLeft = 0;
    double maxTop = 0;
    double left = 0;
    double top = 0;
    bool isMaximized = false;
    // The whole overlay while maximised, else `width` by `height` at (`left`, `top`).
    QRectF windowRect;

    static MkFloatingWindowLayout compute(const QSizeF &overlay, const QSizeF &minSize,
                                          const QSizeF &size, const QPointF &position,
                                          bool isMaximized);

    QPointF laidOutCorner() const { return {left, top}; }
    QSizeF laidOutSize() const { return {width, height}; }

    // The remembered corner after a title drag by `delta`: the laid-out corner plus the delta,
    // kept inside the margins. An axis without room for the margin keeps its value.
    QPointF draggedPosition(const QPointF &position, const QPointF &delta) const;
    // The remembered size after a resize drag by `delta`, within the minimum and the room.
    QSizeF resizedSize(const QPointF &delta) const;
};
