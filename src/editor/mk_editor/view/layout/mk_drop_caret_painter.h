#pragma once

#include "theme/mk_argb.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

class QPainter;

// Where dragged text would land: an opaque blue line down the middle of the layout's 2 px wide
// drop caret rectangle.
class MkDropCaretPainter
{
public:
    static constexpr MkArgb kColor = 0xFF2196F3;
    static constexpr double kStrokeWidth = 2;

    explicit MkDropCaretPainter(std::optional<QRectF> rect) : m_rect(rect) {}

    const std::optional<QRectF> &rect() const { return m_rect; }
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const MkDropCaretPainter &previous) const;

private:
    std::optional<QRectF> m_rect;
};
