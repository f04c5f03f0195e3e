/*
 * Fills each rectangle flat, passing the colour with the call, so the painter's pen and brush need
 * no saving.
 */
#include "editor/mk_editor/view/layout/mk_search_highlight_painter.h"

#include <QColor>
#include <QPainter>

void MkSearchHighlightPainter::paint(QPainter &painter, const QSizeF &) const
{
    const QColor match = QColor::fromRgba(kMatchColor);
    const QColor active = QColor::fromRgba(kActiveMatchColor);
    for (const MkSearchHighlightRect &entry : m_rects) {
        painter.fillRect(entry.rect, entry.active ? active : match);
    }
}

bool MkSearchHighlightPainter::shouldRepaint(const MkSearchHighlightPainter &previous) const
{
    // Entries compare their active flag too, so selecting another match repaints.
    return m_rects != previous.m_rects;
}
