#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The small icons that tables paint into their own boxes, each filling a square.
namespace MkTableIcons {

// A framed box split into three columns (a header cell that hides its whole column).
void paintViewColumn(QPainter &painter, const QRectF &square, const QColor &color);
// An eye with a slash through it (a concealed cell).
void paintVisibilityOff(QPainter &painter, const QRectF &square, const QColor &color);
// Two columns of three dots (a row's drag handle).
void paintDragIndicator(QPainter &painter, const QRectF &square, const QColor &color);
// Two horizontal bars (a column's drag handle).
void paintDragHandle(QPainter &painter, const QRectF &square, const QColor &color);

} // namespace MkTableIcons
