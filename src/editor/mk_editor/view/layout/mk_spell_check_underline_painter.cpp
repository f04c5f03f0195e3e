/*
 * Draws each row's dashes as separate lines within one saved painter state.
 */
#include "editor/mk_editor/view/layout/mk_spell_check_underline_painter.h"

#include <QLineF>
#include <QPainter>
#include <QPen>

#include <algorithm>

void MkSpellCheckUnderlinePainter::paint(QPainter &painter, const QSizeF &) const
{
    if (m_rects.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(kColor), kStrokeWidth);
    // The default square cap would add 0.6 px to both ends of a dash and narrow the gaps.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    for (const QRectF &rect : m_rects) {
        const double y = rect.bottom() + 1;
        // A row from 0 to 12 gets dashes at 0 to 3, 5 to 8 and 10 to 12.
        for (double x = rect.left(); x < rect.right(); x += kDashStep)
            painter.drawLine(QLineF(x, y, std::min(x + kDashLength, rect.right()), y));
    }
    painter.restore();
}

bool MkSpellCheckUnderlinePainter::shouldRepaint(const MkSpellCheckUnderlinePainter &previous) const
{
    return m_rects != previous.m_rects;
}
