#pragma once

#include "theme/mk_argb.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;

// A faint rounded box under each row of the link the pointer hovers, one pixel larger than the
// row's text on every side.
class MkLinkHoverPainter
{
public:
    static constexpr MkArgb kColor = 0x183399FF;
    static constexpr double kCornerRadius = 3;

    explicit MkLinkHoverPainter(QList<QRectF> rects) : m_rects(std::move(rects)) {}

    const QList<QRectF> &rects() const { return m_rects; }
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const MkLinkHoverPainter &previous) const;

private:
    QList<QRectF> m_rects;
};
