#pragma once

#include "theme/mk_argb.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;

// The rounded background under inline code runs, one pixel taller than the run's rows above
// and below.
class MkInlineCodeBackgroundPainter
{
public:
    static constexpr double kCornerRadius = 3;

    MkInlineCodeBackgroundPainter(MkArgb color, QList<QRectF> rects)
        : m_color(color), m_rects(std::move(rects))
    {
    }

    MkArgb color() const { return m_color; }
    const QList<QRectF> &rects() const { return m_rects; }
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const MkInlineCodeBackgroundPainter &previous) const;

private:
    MkArgb m_color;
    QList<QRectF> m_rects;
};
