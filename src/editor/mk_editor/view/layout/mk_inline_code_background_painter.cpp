/*
 * Hands the stored rectangles to the shared rounded fill, and compares colour and rectangles by
 * value to tell whether a new painter needs a repaint.
 */
#include "editor/mk_editor/view/layout/mk_inline_code_background_painter.h"

#include "editor/mk_editor/view/layout/mk_rounded_rect_fill.h"

void MkInlineCodeBackgroundPainter::paint(QPainter &painter, const QSizeF &) const
{
    mkFillRoundedRects(painter, m_rects, m_color, QMarginsF(0, 1, 0, 1), kCornerRadius);
}

bool MkInlineCodeBackgroundPainter::shouldRepaint(
    const MkInlineCodeBackgroundPainter &previous) const
{
    return m_color != previous.m_color || m_rects != previous.m_rects;
}
