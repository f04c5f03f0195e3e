#include "editor/mk_editor/view/layout/mk_link_hover_painter.h"

#include <QColor>
#include <QPainter>

void MkLinkHoverPainter::paint(QPainter &painter, const QSizeF &) const
{
    if (m_rects.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kColor));
    for (const QRectF &rect : m_rects) {
        painter.drawRoundedRect(rect.adjusted(-1, -1, 1, 1), kCornerRadius, kCornerRadius);
    }
    painter.restore();
}

bool MkLinkHoverPainter::shouldRepaint(const MkLinkHoverPainter &previous) const
{
    return m_rects != previous.m_rects;
}
