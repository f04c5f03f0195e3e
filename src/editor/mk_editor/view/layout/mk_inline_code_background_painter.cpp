#include "editor/mk_editor/view/layout/mk_inline_code_background_painter.h"

#include <QColor>
#include <QPainter>

void MkInlineCodeBackgroundPainter::paint(QPainter &painter, const QSizeF &) const
{
    if (m_rects.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(m_color));
    for (const QRectF &rect : m_rects) {
        painter.drawRoundedRect(rect.adjusted(0, -1, 0, 1), kCornerRadius, kCornerRadius);
    }
    painter.restore();
}

bool MkInlineCodeBackgroundPainter::shouldRepaint(
    const MkInlineCodeBackgroundPainter &previous) const
{
    return m_color != previous.m_color || m_rects != previous.m_rects;
}
