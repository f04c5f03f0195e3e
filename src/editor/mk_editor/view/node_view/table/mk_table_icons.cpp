/*
 * Draws four icons with plain QPainter calls on a grid of 24 units across the given square, so
 * shapes and line widths scale together. The unit comes from the width alone, so the rectangle has
 * to be square for the icons to sit centred. Each function saves the painter's state and restores
 * it, which keeps its pen, brush and antialiasing from reaching the caller's later drawing.
 */
#include "editor/mk_editor/view/node_view/table/mk_table_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace MkTableIcons {

void paintViewColumn(QPainter &painter, const QRectF &square, const QColor &color)
{
    const double unit = square.width() / 24;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2 * unit));
    painter.setBrush(Qt::NoBrush);
    const QRectF frame = square.adjusted(3 * unit, 5 * unit, -3 * unit, -5 * unit);
    painter.drawRoundedRect(frame, unit, unit);
    for (int line = 1; line <= 2; ++line) {
        // On a square of 24 the frame spans 3 to 21, so the two lines stand at 9 and 15.
        const double x = frame.left() + frame.width() * line / 3;
        painter.drawLine(QPointF(x, frame.top()), QPointF(x, frame.bottom()));
    }
    painter.restore();
}

void paintVisibilityOff(QPainter &painter, const QRectF &square, const QColor &color)
{
    const double unit = square.width() / 24;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QPointF centre = square.center();
    QPainterPath eye;
    eye.moveTo(centre.x() - 10 * unit, centre.y());
    // A quadratic curve rises only half way to its control point, so the eye is 20 units wide but
    // 9 high, and the pupil of radius 3 fits inside.
    eye.quadTo(centre.x(), centre.y() - 9 * unit, centre.x() + 10 * unit, centre.y());
    eye.quadTo(centre.x(), centre.y() + 9 * unit, centre.x() - 10 * unit, centre.y());
    painter.drawPath(eye);
    painter.drawEllipse(centre, 3 * unit, 3 * unit);
    painter.drawLine(QPointF(square.left() + 3 * unit, square.top() + 3 * unit),
                     QPointF(square.right() - 3 * unit, square.bottom() - 3 * unit));
    painter.restore();
}

void paintDragIndicator(QPainter &painter, const QRectF &square, const QColor &color)
{
    const double unit = square.width() / 24;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 3; ++row) {
            // The dots' centres lie at 9 and 15 across and at 6, 12 and 18 down, evenly around the
            // middle at 12.
            const QPointF dot(square.left() + (9 + 6 * column) * unit,
                              square.top() + (6 + 6 * row) * unit);
            painter.drawEllipse(dot, 2 * unit, 2 * unit);
        }
    }
    painter.restore();
}

void paintDragHandle(QPainter &painter, const QRectF &square, const QColor &color)
{
    const double unit = square.width() / 24;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The bars cover 8 to 10 and 14 to 16, equally far from the middle.
    painter.drawRect(QRectF(square.left() + 4 * unit, square.top() + 8 * unit, 16 * unit, 2 * unit));
    painter.drawRect(QRectF(square.left() + 4 * unit, square.top() + 14 * unit, 16 * unit, 2 * unit));
    painter.restore();
}

} // namespace MkTableIcons
