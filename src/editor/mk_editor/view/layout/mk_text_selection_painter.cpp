/*
 * Paints from the rectangle list alone, ignoring the given size; a repaint is due when that list
 * differs, even just in order.
 */
#include "editor/mk_editor/view/layout/mk_text_selection_painter.h"

#include <QColor>
#include <QPainter>

void MkTextSelectionPainter::paint(QPainter &painter, const QSizeF &) const
{
    const QColor color = QColor::fromRgba(kColor);
    for (const QRectF &rect : m_rects) {
        painter.fillRect(rect, color);
    }
}

bool MkTextSelectionPainter::shouldRepaint(const MkTextSelectionPainter &previous) const
{
    return m_rects != previous.m_rects;
}
