/*
 * Draws all the boxes with one painter setup, and touches nothing when the list is empty.
 */
#include "editor/mk_editor/view/layout/mk_rounded_rect_fill.h"

#include <QColor>
#include <QPainter>

void mkFillRoundedRects(QPainter &painter, const QList<QRectF> &rects, MkArgb color,
                        const QMarginsF &growth, double cornerRadius)
{
    if (rects.isEmpty()) {
        return;
    }
    // Paired with the restore below, so the pen, brush and render hint do not leak into later
    // drawing.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    for (const QRectF &rect : rects) {
        painter.drawRoundedRect(rect + growth, cornerRadius, cornerRadius);
    }
    painter.restore();
}
