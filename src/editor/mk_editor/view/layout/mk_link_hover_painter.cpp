/*
 * Draws the rows' boxes through the shared rounded fill; the colour is fixed, so only the
 * rectangles decide a repaint.
 */
#include "editor/mk_editor/view/layout/mk_link_hover_painter.h"

#include "editor/mk_editor/view/layout/mk_rounded_rect_fill.h"

void MkLinkHoverPainter::paint(QPainter &painter, const QSizeF &) const
{
    mkFillRoundedRects(painter, m_rects, kColor, QMarginsF(1, 1, 1, 1), kCornerRadius);
}

bool MkLinkHoverPainter::shouldRepaint(const MkLinkHoverPainter &previous) const
{
    return m_rects != previous.m_rects;
}
