/*
 * Draws a vertical line at the drop position, or nothing without a rectangle, and asks for a
 * repaint only when that rectangle changes.
 */
#include "editor/mk_editor/view/layout/mk_drop_caret_painter.h"

#include <QColor>
#include <QPainter>
#include <QPen>

void MkDropCaretPainter::paint(QPainter &painter, const QSizeF &) const
{
    if (!m_rect) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(kColor), kStrokeWidth, Qt::SolidLine, Qt::RoundCap));
    // A rectangle from 10 to 12 puts the line at 11, so its 2 px stroke fills it.
    const double x = m_rect->left() + 1;
    painter.drawLine(QPointF(x, m_rect->top()), QPointF(x, m_rect->bottom()));
    painter.restore();
}

bool MkDropCaretPainter::shouldRepaint(const MkDropCaretPainter &previous) const
{
    return m_rect != previous.m_rect;
}
