#pragma once

#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>

// An icon drawn in code at twice its size, so it stays sharp on high-density screens and takes
// the colour scheme's colours; `draw` gets the painter with `pen` set and the icon's side.
template<typename Draw>
QIcon mkPaintedIcon(int size, const QPen &pen, Draw &&draw)
{
    constexpr qreal kRatio = 2;
    QPixmap pixmap(QSize(size, size) * kRatio);
    pixmap.setDevicePixelRatio(kRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    draw(painter, qreal(size));
    painter.end();
    return QIcon(pixmap);
}
