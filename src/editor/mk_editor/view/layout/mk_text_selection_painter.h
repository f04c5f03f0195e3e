#pragma once

#include "theme/mk_argb.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;

// Fills the selected text's rectangles with a translucent blue above the text.
class MkTextSelectionPainter
{
public:
    static constexpr MkArgb kColor = 0x553399FF;

    explicit MkTextSelectionPainter(QList<QRectF> rects) : m_rects(std::move(rects)) {}

    const QList<QRectF> &rects() const { return m_rects; }
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const MkTextSelectionPainter &previous) const;

private:
    QList<QRectF> m_rects;
};
